// The print settings of the running application. They are kept in the
// application's settings record and worksheet image (and the worksheet's
// texts), which stay the one place they live: row insertion moves the print
// range and borders there directly. Printing decodes them into a
// PrintSettings when it starts; a command that changes one encodes it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_layout.h"

namespace tarvo {

// The worksheet section's texts: setup string, footer, header, top-of-page
// code, before-footer code, then texts that are not printing's.
using PrintTexts = std::array<std::string, kWorksheetTextCount>;

namespace print_limits {
inline constexpr int kMaxLeftRightMargin = 240;
inline constexpr int kMaxTopBottomMargin = 32;
inline constexpr int kMinPageLength = 1;
inline constexpr int kMaxPageLength = 100;
inline constexpr int kMaxColumnGap = 240;
inline constexpr int kHeaderLength = 242;
inline constexpr int kCodeLength = 40;
inline constexpr int kSerialSpeeds = 9;
}  // namespace print_limits

// Destination indexes 0-7 name these ports.
inline constexpr std::array<std::string_view, 8> kPrintPortNames = {
    "LPT1:", "COM1:", "LPT2:", "COM2:", "LPT1", "LPT2", "LPT3", "LPT4"};
// Serial speeds by index, in baud.
inline constexpr std::array<int, print_limits::kSerialSpeeds> kSerialBaud = {
    110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200};

// Serial line-control codes as the settings keep them.
namespace serial_code {
inline constexpr int kParityNone = 0, kParityOdd = 8, kParityEven = 24, kParityMark = 40,
                     kParitySpace = 56;
inline constexpr int kOneStopBit = 0, kTwoStopBits = 4;
// Data bits: code 0..3 for 5..8 bits.
}  // namespace serial_code

// Spooler option bits (the low byte of the option word).
namespace spooler_option {
inline constexpr uint8_t kPortrait = 1;
inline constexpr uint8_t kLandscape = 2;
inline constexpr uint8_t kNfd = 4;
inline constexpr uint8_t kFitHorizontally = 8;
inline constexpr uint8_t kFitVertically = 16;
}  // namespace spooler_option

// The second set that clear-all copies into the current settings; the line
// feed and wait flags exist only here.
struct PrinterDefaults {
    int leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0, pageLength = 0;
    std::string setup;
    bool lineFeed = false;
    bool waitBetweenPages = false;
    bool operator==(const PrinterDefaults&) const = default;
};

struct PrintSettings {
    StoredRange range;    // not set: firstColumn 0
    StoredRange borders;  // its columns are the border columns, its rows the border rows
    int leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0, pageLength = 0;
    std::string header, footer, setup;
    std::string emphasisOn, emphasisOff, topOfPage, afterHeader, beforeFooter;
    bool unformatted = false;
    int columnGap = 0;
    bool doubleSpacing = false;
    int destination = 0;  // index into kPrintPortNames
    int serialSpeed = 0, parityBits = 0, dataBitsCode = 0, stopBitsCode = 0;
    bool useSpooler = false;
    uint8_t spoolerOptions = 0;
    PrinterDefaults defaults;

    bool operator==(const PrintSettings&) const = default;

    bool hasBorderColumns() const { return borders.firstColumn != 0; }
    bool hasBorderRows() const { return borders.firstRow != 0; }
    std::string_view portName() const;
};

PrintSettings decodePrintSettings(const ApplicationSettings& settings, const WorksheetImage& image,
                                  const PrintTexts& texts);
// Writes every field back; texts longer than their field are cut.
void encodePrintSettings(const PrintSettings& print, ApplicationSettings& settings,
                         WorksheetImage& image, PrintTexts& texts);

// Clear all (the current settings from the printer defaults, range, borders,
// header and footer cleared, no gap, single spacing) and clear format (the
// same keeping range, borders, header and footer).
void clearPrintFormat(PrintSettings& print);
void clearAllPrintSettings(PrintSettings& print);

// A printer code string: a backslash and three decimal digits stand for the
// character of that code, anything else for itself.
std::string decodePrinterCodes(std::string_view text);

}  // namespace tarvo
