// The print commands over a real store and view, with scripted answers: the
// settings each command changes in the records, the questions asked, Go's
// checks and the spooler hook, and pages on a printer (codes, emphasis).
#include "print/print_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "macro/commands_fixture.h"
#include "platform/environment.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

// Stands in for the host and logs each printing on and off in order. The date is fixed, so an @ in
// a header prints the same text on every run, and no break is ever pending.
class FakePrintHost : public PrintHost {
  public:
    // Answers at once, so a print that pauses between pages cannot block the test.
    bool waitForNextPage() override {
        ++waits;
        return true;
    }
    bool breakPending() override { return false; }
    void setPrinting(bool on) override { printing.push_back(on); }
    DateTime today() override { return DateTime{1999, 12, 31}; }
    // Puts the name under dir, which the fixture's constructor sets to the temporary directory.
    std::optional<std::string> hostPath(const std::string& dosName) override {
        return dir + "/" + dosName;
    }
    int waits = 0;
    std::vector<bool> printing;
    std::string dir;
};

// Runs print commands by number on the shared command fixture. Every test starts with left margin
// 4, right margin 76, top and bottom margins 2 and a page length of 66, both as printer defaults
// and as current values.
class PrintCommandsTest : public command_test::CommandsTest {
  protected:
    PrintCommandsTest() {
        settings.set(settings::defaultLeftMargin, 4);
        settings.set(settings::defaultRightMargin, 76);
        settings.set(settings::defaultTopMargin, 2);
        settings.set(settings::defaultBottomMargin, 2);
        settings.set(settings::defaultPageLength, 66);
        print.registerIn(dispatch);
        printHost.dir = spool.path();
        // Copies the printer defaults into the current settings, so it must follow both the
        // default values and registerIn, which makes the command known to the dispatcher.
        run(5170);  // the printer defaults
    }
    // Returns a fresh copy, so a test must call it again after each command to see the change.
    PrintSettings now() const { return print.settings(); }
    // Binary mode keeps each \r\n as it was written. A printer file that does not exist reads as
    // an empty string.
    std::string printed() const {
        std::ifstream in(printer, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Members are built in the order they are declared: printer needs the path of spool, env needs
    // printer, and print is given texts, printHost and env. Keep print last.
    testing::TempDir spool;
    std::string printer = std::string(spool.path()) + "/lpt1.out";
    // Sends the first parallel port to a file in the temporary directory, which printed() reads
    // back.
    Environment env = Environment::fromMap({{"TARVO_LPT1", printer}, {"PATH", ""}});
    PrintTexts texts;
    FakePrintHost printHost;
    PrintCommands print{PrintParts{CommandWorld{*h.store, h.stack, h.view, pointer, movement,
                                                settings, image, checks, dispatch, prompts, host},
                                   texts, h.settings, printHost, env}};
};

TEST_F(PrintCommandsTest, ChoicesChangeTheirSetting) {
    // Each row pairs a command number with a test of the setting that command must leave behind.
    const struct {
        int number;
        std::function<bool(const PrintSettings&)> holds;
    } cases[] = {
        {5034, [](const PrintSettings& s) { return s.destination == 3; }},
        {5120, [](const PrintSettings& s) { return s.serialSpeed == 2; }},
        {5129, [](const PrintSettings& s) { return s.parityBits == 24; }},
        {5131, [](const PrintSettings& s) { return s.parityBits == 56; }},
        {5134, [](const PrintSettings& s) { return s.dataBitsCode == 2; }},
        {5138, [](const PrintSettings& s) { return s.stopBitsCode == 4; }},
        {5136, [](const PrintSettings& s) { return s.stopBitsCode == 0; }},
        {5104, [](const PrintSettings& s) { return s.defaults.lineFeed; }},
        {5111, [](const PrintSettings& s) { return s.defaults.waitBetweenPages; }},
        {5158, [](const PrintSettings& s) { return s.unformatted; }},
        {5160, [](const PrintSettings& s) { return s.doubleSpacing; }},
        {5168, [](const PrintSettings& s) { return s.useSpooler; }},
        {5151,
         [](const PrintSettings& s) {
             return s.leftMargin == 0 && s.topMargin == 0 && s.bottomMargin == 0 &&
                    s.rightMargin == 240;
         }},
    };
    // The commands run one after another on the same settings, so a later row can undo an earlier
    // one: 5138 sets the stop bits code to 4 and 5136 takes it back to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.number), MenuResult::kEscape) << c.number;
        EXPECT_TRUE(c.holds(now())) << c.number;
    }
    // Command 5158 ran in the loop. A true flag in the worksheet image is stored as -1, whereas
    // useSpooler in the application settings is stored as 1.
    EXPECT_EQ(image.get(image::printUnformatted), -1);  // kept in the image as stored
    EXPECT_EQ(run(5169), MenuResult::kEscapeTwice);
}

TEST_F(PrintCommandsTest, SpoolerOptionCommandsSetTheirBits) {
    // The options build up from step to step. 5276 replaces bit 1 with bit 2, and 5279 adds 4 for
    // 6. 5282 adds 8 and 16 for 30, 5280 leaves only the 8 of those two for 14, 5281 only the 16
    // for 22, and 5283 neither. 5278 then takes off the 4 and 5277 the 2.
    const struct {
        int number;
        uint8_t options;  // after the commands so far
    } steps[] = {
        {5275, 1},  {5276, 2}, {5279, 6}, {5282, 30}, {5280, 14},
        {5281, 22}, {5283, 6}, {5278, 2}, {5277, 0},
    };
    settings.set(settings::spoolerOptions, 0x5500);  // the high byte is not the options'
    for (const auto& s : steps) {
        EXPECT_EQ(run(s.number), MenuResult::kEscape);
        EXPECT_EQ(now().spoolerOptions, s.options) << s.number;
    }
    // The options are back at 0, so the whole word must equal its starting value; the nine
    // commands touched only the low byte.
    EXPECT_EQ(settings.get(settings::spoolerOptions), 0x5500);
    run(5168);
    EXPECT_EQ(settings.get(settings::useSpooler), 1);
    run(5167);
    EXPECT_EQ(settings.get(settings::useSpooler), 0);
}

TEST_F(PrintCommandsTest, NumbersAreAskedWithTheirLimits) {
    // Answers are used up in order: 10 for the left margin, 50 for the page length, 20 for the
    // default bottom margin. The fourth command finds none left, which counts as Escape.
    prompts.numbers = {10, 50, 20};
    EXPECT_EQ(run(5147), MenuResult::kEscape);
    EXPECT_EQ(now().leftMargin, 10);
    EXPECT_EQ(now().defaults.leftMargin, 4);  // a current margin only
    EXPECT_EQ(run(5156), MenuResult::kStay);
    EXPECT_EQ(now().pageLength, 50);
    // A printer default becomes the current value too.
    EXPECT_EQ(run(5109), MenuResult::kEscape);
    EXPECT_EQ(now().defaults.bottomMargin, 20);
    EXPECT_EQ(now().bottomMargin, 20);
    EXPECT_EQ(prompts.asked, (std::vector<int>{55, 52, 216}));
    // The prompts offer the values in force before each change: left margin 4, page length 66 and
    // default bottom margin 2.
    EXPECT_EQ(prompts.offeredNumbers, (std::vector<int>{4, 66, 2}));
    // Escape keeps the value.
    EXPECT_EQ(run(5148), MenuResult::kEscape);
    EXPECT_EQ(now().rightMargin, 76);
}

TEST_F(PrintCommandsTest, TextsAndTheDefaultSetupString) {
    // One answer for each prompt, in the order the commands run; the nullopt plays Escape at the
    // second 5113.
    prompts.texts = {std::string("Budget|#|@"), std::string(50, 'x'), std::string("\\027E"),
                     std::nullopt};
    EXPECT_EQ(run(5145), MenuResult::kStay);
    EXPECT_EQ(run(5155), MenuResult::kStay);
    EXPECT_EQ(now().header, "Budget|#|@");
    EXPECT_EQ(now().setup, std::string(40, 'x'));  // kept in its 40-byte field
    EXPECT_EQ(run(5113), MenuResult::kEscape);
    EXPECT_EQ(now().defaults.setup, "\\027E");
    // The new default setup string also replaces the current one, which held 40 x's until now.
    EXPECT_EQ(now().setup, "\\027E");
    EXPECT_EQ(run(5113), MenuResult::kEscape);  // Escape keeps it
    EXPECT_EQ(now().defaults.setup, "\\027E");
    // Read straight from the texts, to show where the command stores the header.
    EXPECT_EQ(texts[size_t(WorksheetText::kHeader)], "Budget|#|@");
}

TEST_F(PrintCommandsTest, RangesAndBorders) {
    // One typed range for each of the next four commands that ask for one; the last cannot be read
    // as a range.
    prompts.ranges = {"A1..E20", "B3..C9", "A1..A2", "no such"};
    EXPECT_EQ(run(5139), MenuResult::kStay);
    // A StoredRange holds first column, first row, last column, last row, so A1..E20 becomes 1, 1,
    // 5, 20.
    EXPECT_EQ(now().range, (StoredRange{1, 1, 5, 20}));
    EXPECT_EQ(run(5152), MenuResult::kEscape);  // columns only
    // From B3..C9 only columns 2 and 3 are kept. The zero rows mean that no border rows are set.
    EXPECT_EQ(now().borders, (StoredRange{2, 0, 3, 0}));
    EXPECT_EQ(run(5153), MenuResult::kEscape);  // rows, the columns kept
    // Rows 1 and 2 come from A1..A2, but its column A is ignored, so the border columns stay 2 to
    // 3.
    EXPECT_EQ(now().borders, (StoredRange{2, 1, 3, 2}));
    const int beepsBefore = beeps();
    EXPECT_EQ(run(5154), MenuResult::kEscape);  // not a range: beeps, keeps
    EXPECT_EQ(beeps(), beepsBefore + 1);
    EXPECT_EQ(now().borders, (StoredRange{2, 1, 3, 2}));
    EXPECT_EQ(run(5114), MenuResult::kStay);
    EXPECT_EQ(print.borderRowsText(), "A1..A2");
    // Only the columns were stored, so the text is made with row 1 and not with the 3 and 9 that
    // were typed.
    EXPECT_EQ(print.borderColumnsText(), "B1..C1");
    EXPECT_EQ(prompts.offers[0], "");
    EXPECT_EQ(run(5171), MenuResult::kEscape);
    EXPECT_FALSE(now().range.isSet());
    EXPECT_EQ(run(5172), MenuResult::kEscape);
    EXPECT_FALSE(now().borders.isSet());
}

TEST_F(PrintCommandsTest, GoChecksBeforeSending) {
    // No print range is set yet, and Go stops with message 220 before it looks at the page layout.
    EXPECT_EQ(run(5143), MenuResult::kStay);
    EXPECT_EQ(host.messages, (std::vector<int>{220}));
    image.set(image::printRange, StoredRange{1, 1, 2, 2});
    // The page must be longer than both margins plus 6 lines. Here that sum is 10 + 10 + 6 = 26,
    // so lengths of 25 and 26 are both refused with message 290.
    image.set(image::printTopMargin, 10);
    image.set(image::printBottomMargin, 10);
    image.set(image::printPageLength, 25);
    run(5143);
    EXPECT_EQ(host.messages.back(), 290);
    image.set(image::printPageLength, 26);  // 10 + 10 + 6 < 27 only
    run(5143);
    EXPECT_EQ(host.messages.back(), 290);
    // The right margin is still 76, so a left margin of 80 leaves no width. The page length goes
    // up to 60 so that the height check passes and only the width can fail.
    image.set(image::printLeftMargin, 80);  // nothing fits across
    image.set(image::printPageLength, 60);
    run(5143);
    EXPECT_EQ(host.messages.back(), 290);
    // The checks come before the port is opened and before the host is told of printing, so a
    // refused Go leaves neither a file nor an entry in the log.
    EXPECT_FALSE(std::filesystem::exists(printer));
    EXPECT_TRUE(printHost.printing.empty());
}

TEST_F(PrintCommandsTest, GoThroughTheSpooler) {
    image.set(image::printRange, StoredRange{1, 1, 2, 2});
    run(5168);
    // The spooler is on but no hand-off hook is set, so Go reports message 364 with a program name
    // as its detail.
    EXPECT_EQ(run(5143), MenuResult::kStay);
    EXPECT_EQ(host.messages, (std::vector<int>{364}));
    EXPECT_EQ(host.details.back(), "vrk.EXE");
    PrintSettings handed;
    // Copies the settings so that they can be compared after Go has returned.
    print.hooks().spoolerHandOff = [&](const PrintSettings& s) {
        handed = s;
        return 2;
    };
    run(5276);
    EXPECT_EQ(run(5143), MenuResult::kStay);
    EXPECT_EQ(handed.range, (StoredRange{1, 1, 2, 2}));
    // Command 5276 chose landscape just before Go, so the hook receives the settings as they stand
    // at that moment.
    EXPECT_EQ(handed.spoolerOptions, spooler_option::kLandscape);
    EXPECT_FALSE(std::filesystem::exists(printer));
}

// On a printer: the setup string first, emphasis codes around unprotected
// cells (one still on at the right margin closed there), the header's date
// of 1999 with two digits, line feeds as the defaults say.
TEST_F(PrintCommandsTest, PagesOnAPrinter) {
    // The helpers take the column first and then the row, so the cells fill A1 to B5.
    h.label(1, 1, "Name");
    h.number(2, 1, 12, testing::formatOf("G"), 0);  // unprotected
    h.label(1, 2, "|::");                           // a page break
    h.label(1, 3, "||\\027X");                      // a code row
    h.label(1, 4, "|hidden row");
    h.label(1, 5, "Last");
    h.number(2, 5, 7, testing::formatOf("G"), 0);
    image.set(image::printRange, StoredRange{1, 1, 2, 5});
    image.set(image::printLeftMargin, 0);
    image.set(image::printRightMargin, 20);
    image.set(image::printTopMargin, 0);
    image.set(image::printBottomMargin, 0);
    // Header and footer take 3 lines each, two of them blank, which leaves 8 - 6 = 2 lines a page
    // for cells.
    image.set(image::printPageLength, 8);
    texts[size_t(WorksheetText::kHeader)] = "\"@\"";
    texts[size_t(WorksheetText::kPrintSetup)] = "\\027E";
    texts[size_t(WorksheetText::kFooter)] = "|#";
    // Visible signs in place of real printer codes, so the expected output shows where emphasis
    // starts and ends.
    settings.setText(settings::emphasisOnCode, "<");
    settings.setText(settings::emphasisOffCode, ">");
    settings.set(settings::defaultLineFeed, 1);
    EXPECT_EQ(run(5143), MenuResult::kStay);
    EXPECT_EQ(run(5141), MenuResult::kStay);
    // B alone, wider than the margins: cut there, its emphasis closed there.
    image.set(image::printRange, StoredRange{2, 1, 2, 1});
    image.set(image::printRightMargin, 5);
    EXPECT_EQ(run(5142), MenuResult::kStay);
    EXPECT_EQ(run(5143), MenuResult::kStay);
    EXPECT_EQ(run(5144), MenuResult::kEnd);
    EXPECT_EQ(printed(),
              "\x1b"
              "E31-Dec-99\r\n\r\n\r\n"
              "Name     <      12 >\r\n"  // as the screen shows it
              "\r\n\r\n\r\n         1\r\n"
              "31-Dec-99\r\n\r\n\r\n"
              "\x1bX"
              "Last     <       7 >\r\n"
              "\r\n\r\n\r\n         2\r\n"
              "\x1b"
              "E31-De\r\n\r\n\r\n"
              "<     >\r\n");
    // Five commands ran but only three on and off pairs were logged, so two of them report no
    // printing to the host.
    EXPECT_EQ(printHost.printing, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_TRUE(host.messages.empty());
}

TEST(PrintHeaders, DatesAndParts) {
    // Bars split a line into left, centred and right parts, and bars after the second belong to
    // the right part: c|d. In 20 columns, Page 12 has 7 characters and starts after (20 - 7) / 2 =
    // 6 blanks. Years of the 1900s show two digits and others four. Quotes around the whole text
    // are dropped, and text beyond the width is cut.
    const struct {
        const char* text;
        int page;
        DateTime today;
        int width;
        const char* line;
    } cases[] = {
        {"Report #", 3, {1987, 3, 5}, 20, "Report 3"},
        {"@", 1, {1987, 3, 5}, 20, "05-Mar-87"},
        {"@", 1, {2000, 11, 9}, 20, "09-Nov-2000"},
        {"@", 1, {1899, 1, 1}, 20, "01-Jan-1899"},
        {"\"L|C|R\"", 1, {}, 11, "L    C    R"},
        {"|Page #", 12, {}, 20, "      Page 12"},
        {"||#", 7, {}, 10, "         7"},
        {"a|b|c|d", 1, {}, 9, "a   b c|d"},
        {"Too long for it", 1, {}, 5, "Too l"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerLine(c.text, c.page, c.today, c.width), c.line) << c.text;
}

}  // namespace
}  // namespace tarvo
