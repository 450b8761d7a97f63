/*
 * Checks how print settings move between one PrintSettings value and its three stores: the
 * application settings, the worksheet image and the worksheet's texts. encodePrintSettings writes
 * all three and decodePrintSettings reads them back, so most tests start from a filled value, send
 * it through and compare. The others cover the clear commands, the backslash codes for printers
 * and the port names.
 */
#include "print/print_settings.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The current margins, page length and setup string all differ from the defaults, so a clear that
// takes the defaults shows in each: 4 becomes 5, 76 becomes 70, 66 becomes 60.
PrintSettings sample() {
    PrintSettings p;
    p.range = {1, 2, 5, 71};
    p.borders = {1, 1, 1, 3};
    p.leftMargin = 4;
    p.rightMargin = 76;
    p.topMargin = 2;
    p.bottomMargin = 3;
    p.pageLength = 66;
    p.header = "Report|#|@";
    p.footer = "Page #";
    p.setup = "\\027E";
    p.emphasisOn = "\\027G";
    p.emphasisOff = "\\027H";
    p.topOfPage = "T";
    p.afterHeader = "A";
    p.beforeFooter = "B";
    p.unformatted = true;
    p.columnGap = 2;
    p.doubleSpacing = true;
    p.destination = 3;
    p.serialSpeed = 7;
    p.parityBits = serial_code::kParityEven;
    p.dataBitsCode = 3;
    p.stopBitsCode = serial_code::kTwoStopBits;
    p.useSpooler = true;
    p.spoolerOptions = spooler_option::kLandscape | spooler_option::kFitHorizontally;
    // In order: left, right, top and bottom margins, page length, setup string and two flags.
    p.defaults = {5, 70, 1, 1, 60, "\\015", true, true};
    return p;
}

TEST(PrintSettingsTest, EncodeThenDecodeKeepsEverySetting) {
    ApplicationSettings s;
    WorksheetImage im;
    PrintTexts texts;
    const PrintSettings p = sample();
    encodePrintSettings(p, s, im, texts);
    EXPECT_EQ(decodePrintSettings(s, im, texts), p);
}

TEST(PrintSettingsTest, SettingsLieWhereTheStoredFormatKeepsThem) {
    ApplicationSettings s;
    WorksheetImage im;
    PrintTexts texts;
    s.set(settings::spoolerOptions, 0x7700);  // the high byte is not the options'
    encodePrintSettings(sample(), s, im, texts);
    // Reads a 16-bit word with its low byte first; the shift binds tighter than the |, so no
    // brackets are needed.
    auto word = [](auto bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    EXPECT_EQ(word(im.bytes(), 6350), 1);       // print range: first column
    EXPECT_EQ(word(im.bytes(), 6356), 71);      // last row
    EXPECT_EQ(word(im.bytes(), 6154), 3);       // border range's last row
    EXPECT_EQ(word(im.bytes(), 6158), 66);      // page length
    EXPECT_EQ(word(im.bytes(), 6170), 0xFFFF);  // unformatted is -1
    EXPECT_EQ(word(s.bytes(), 192), 3);
    // The 10 is landscape, 2, plus fit horizontally, 8; encoding must keep the 0x77 already in the
    // high byte.
    EXPECT_EQ(word(s.bytes(), 296), 0x7700 | 10);
    EXPECT_EQ(word(s.bytes(), 328), 60);
    EXPECT_EQ(texts[size_t(WorksheetText::kPrintSetup)], "\\027E");
    EXPECT_EQ(texts[size_t(WorksheetText::kHeader)], "Report|#|@");
    EXPECT_EQ(texts[size_t(WorksheetText::kFooter)], "Page #");
    EXPECT_EQ(s.text(settings::emphasisOnCode), "\\027G");
}

TEST(PrintSettingsTest, TextsLongerThanTheirFieldsAreCut) {
    ApplicationSettings s;
    WorksheetImage im;
    PrintTexts texts;
    PrintSettings p;
    p.header = std::string(300, 'h');
    p.setup = std::string(50, 's');
    p.emphasisOn = std::string(45, 'e');
    encodePrintSettings(p, s, im, texts);
    const PrintSettings back = decodePrintSettings(s, im, texts);
    // Overlong texts are shortened without an error: 300 characters to 242, 50 to 40 and 45 to 40.
    EXPECT_EQ(back.header.size(), 242u);
    EXPECT_EQ(back.setup.size(), 40u);
    EXPECT_EQ(back.emphasisOn, std::string(40, 'e'));
}

TEST(PrintSettingsTest, ClearCommandsTakeThePrinterDefaults) {
    PrintSettings all = sample();
    clearAllPrintSettings(all);
    EXPECT_FALSE(all.range.isSet());
    EXPECT_FALSE(all.borders.isSet());
    EXPECT_EQ(all.header, "");
    EXPECT_EQ(all.footer, "");
    EXPECT_EQ(all.leftMargin, 5);
    EXPECT_EQ(all.rightMargin, 70);
    EXPECT_EQ(all.pageLength, 60);
    EXPECT_EQ(all.setup, "\\015");
    EXPECT_EQ(all.columnGap, 0);
    EXPECT_FALSE(all.doubleSpacing);

    // Clearing the format alone resets margins and column gap but keeps the ranges and the header,
    // which clearing everything removes.
    PrintSettings format = sample();
    clearPrintFormat(format);
    EXPECT_EQ(format.range, sample().range);
    EXPECT_EQ(format.borders, sample().borders);
    EXPECT_EQ(format.header, sample().header);
    EXPECT_EQ(format.topMargin, 1);
    EXPECT_EQ(format.columnGap, 0);
}

TEST(PrintSettingsTest, PrinterCodes) {
    // A code is a backslash and exactly three decimal digits up to 255, so \065 gives A; anything
    // else stays as typed. In \\027 the first backslash has no digits after it and is kept, and
    // the second starts the code.
    const struct {
        const char* text;
        // A std::string rather than a C string, because the byte made from \000 would end a C
        // string.
        std::string bytes;
    } cases[] = {
        {"\\027E",
         "\x1b"
         "E"},
        {"A\\065\\066", "AAB"},
        {"\\000", std::string(1, '\0')},
        {"\\255", "\xff"},
        {"\\256", "\\256"},  // no such character
        {"\\12", "\\12"},    // two digits only
        {"\\\\027", "\\\x1b"},
        {"plain", "plain"},
        {"end\\", "end\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodePrinterCodes(c.text), c.bytes) << c.text;
}

TEST(PrintSettingsTest, PortNames) {
    PrintSettings p;
    const char* names[] = {"LPT1:", "COM1:", "LPT2:", "COM2:", "LPT1", "LPT2", "LPT3", "LPT4"};
    for (int i = 0; i < 8; ++i) {
        // The destination number is the index into names. 0 and 4 are separate destinations whose
        // names differ only in the colon.
        p.destination = i;
        EXPECT_EQ(p.portName(), names[i]);
    }
}

}  // namespace
}  // namespace tarvo
