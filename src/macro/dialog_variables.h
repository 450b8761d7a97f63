// The index space of the dialog variable table and of the routine table:
// which setting of the system each binding number names, what kind of
// value it is and the range a dialog may give it. Resources (the compiler's
// default dialogs, an application's own) and the running program both read
// this one table, so that they agree on every number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvo {

namespace dialog_variable {
// Menus, dialogs and the macro commands' switches.
inline constexpr int kMenuStyle = 1;       // 0 ring, 1 pull-down, 2 pop-up boxes
inline constexpr int kDialogMode = 2;      // DIALOGOFF 0, DIALOGON 1, DIALOGSHOW 2
inline constexpr int kPopUpColumn = 10;    // POPUPMENU: 0 none
inline constexpr int kPopUpRow = 11;       // POPUPMENU: 0 none
inline constexpr int kEditBoxColumn = 12;  // EDITBOX: 0 the default place
inline constexpr int kEditBoxRow = 13;
inline constexpr int kInCellEditing = 14;  // INCELLON 1, INCELLOFF 0
inline constexpr int kBreakOff = 15;       // BREAKOFF 1, BREAKON 0
inline constexpr int kPassword = 16;       // the application password (masked)

// Global settings (the settings dialog of command 5026).
inline constexpr int kPunctuation = 20;  // set 1-8, as commands 5042-5049
inline constexpr int kCurrencySymbol = 21;
inline constexpr int kCurrencyPosition = 22;  // 0 before, 1 after, 2 none
inline constexpr int kNegativeParentheses = 23;
inline constexpr int kBeepOff = 24;
inline constexpr int kZeroDisplay = 25;  // 0 shown, 1 blank, 2 as the zero text
inline constexpr int kZeroText = 26;
inline constexpr int kDateOrder = 27;  // 1-4
inline constexpr int kTimeStyle = 28;  // 1-4
inline constexpr int kAutomaticRecalc = 29;
inline constexpr int kIterationCount = 30;  // 1-50
inline constexpr int kGlobalProtection = 31;
inline constexpr int kSaveScope = 32;      // 0 values, 1 both, 2 all
inline constexpr int kCombineMode = 33;    // 0 copy, 1 add, 2 subtract
inline constexpr int kColumnWidth = 34;    // the current window's default, 1-240
inline constexpr int kDefaultFormat = 35;  // its format code (shown only)
inline constexpr int kDirectory = 36;      // the current directory (shown only)
inline constexpr int kQuitConfirmation = 37;

// Print settings.
inline constexpr int kPrintRange = 50;     // custom field, routine 0
inline constexpr int kBorderColumns = 51;  // custom field, routine 1
inline constexpr int kBorderRows = 52;     // custom field, routine 2
inline constexpr int kLeftMargin = 53;
inline constexpr int kRightMargin = 54;
inline constexpr int kTopMargin = 55;
inline constexpr int kBottomMargin = 56;
inline constexpr int kPageLength = 57;
inline constexpr int kColumnGap = 58;
inline constexpr int kHeader = 59;
inline constexpr int kFooter = 60;
inline constexpr int kSetupString = 61;
inline constexpr int kUnformatted = 62;
inline constexpr int kDoubleSpacing = 63;
inline constexpr int kDestination = 64;  // port index 0-7
inline constexpr int kSerialSpeed = 65;  // index 0-8
inline constexpr int kParity = 66;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
inline constexpr int kDataBits = 67;     // 0-3 for 5-8 bits
inline constexpr int kStopBits = 68;     // 0 one, 1 two
inline constexpr int kUseSpooler = 69;
inline constexpr int kEmphasisOnCode = 70;
inline constexpr int kEmphasisOffCode = 71;
inline constexpr int kTopOfPageCode = 72;
inline constexpr int kAfterHeaderCode = 73;
inline constexpr int kBeforeFooterCode = 74;
inline constexpr int kDefaultLeftMargin = 75;
inline constexpr int kDefaultRightMargin = 76;
inline constexpr int kDefaultTopMargin = 77;
inline constexpr int kDefaultBottomMargin = 78;
inline constexpr int kDefaultPageLength = 79;
inline constexpr int kDefaultLineFeed = 80;
inline constexpr int kDefaultWait = 81;
inline constexpr int kDefaultSetupString = 82;
inline constexpr int kBorderRowsText = 83;     // as command 5114 prepares it (shown only)
inline constexpr int kBorderColumnsText = 84;  // as command 5114 prepares it (shown only)

// Graph settings (the dialog command 5174 prepares).
inline constexpr int kGraphType = 100;      // 1-7
inline constexpr int kSeriesFormatA = 101;  // 101-106: series A-F, 0-3, 4 hidden in mixed
inline constexpr int kXAxisFormat = 107;    // format code (shown only)
inline constexpr int kYAxisFormat = 108;    // format code (shown only)
inline constexpr int kXLow = 109;           // scale ends as texts
inline constexpr int kXHigh = 110;
inline constexpr int kYLow = 111;
inline constexpr int kYHigh = 112;
inline constexpr int kScaleMode = 113;     // bit 1 x manual, bit 2 y manual
inline constexpr int kGraphOptions = 114;  // bit 3 colour, bit 4 y indicator
inline constexpr int kGraphFlags = 115;    // bit 1 horizontal, bit 2 stacked
inline constexpr int kTitleFirst = 116;    // 116-119: first, second, x axis, y axis
inline constexpr int kLegendA = 120;       // 120-125: series A-F
inline constexpr int kSkipFactor = 126;    // 1-8192
}  // namespace dialog_variable

// Entries of the routine table. A custom field's action is its entry; any
// other node's action n selects entry n + 3.
namespace dialog_routine {
inline constexpr int kPrintRange = 0;  // custom fields of the print settings
inline constexpr int kBorderColumns = 1;
inline constexpr int kBorderRows = 2;
inline constexpr int kMenuStyle = 4;   // the menu-style option
inline constexpr int kPrintPage = 5;   // print dialog OK: the margins leave room
inline constexpr int kNumberText = 6;  // the text reads as a number
// The action word a node carries for an entry (custom fields aside).
constexpr int actionFor(int entry) {
    return entry - 3;
}
}  // namespace dialog_routine

enum class DialogValueKind : uint8_t { kWord, kByte, kText, kCustom };

struct DialogVariableInfo {
    int index;
    std::string_view name;  // the name sources bind a control with
    DialogValueKind kind;
    // Numbers: the range a number field accepts (any other is refused
    // with "Invalid input!"). Texts: the longest text (maximum); shown-only
    // texts have a maximum of 0.
    int minimum, maximum;
};

// Every variable of the table, by index.
std::span<const DialogVariableInfo> dialogVariableTable();
const DialogVariableInfo* dialogVariableInfo(int index);
std::optional<int> dialogVariableByName(std::string_view name);

struct DialogRoutineInfo {
    int entry;
    std::string_view name;
};
std::span<const DialogRoutineInfo> dialogRoutineTable();
// The action word of a routine named in a source (custom fields name
// their entry, any other node its action).
std::optional<int> dialogRoutineByName(std::string_view name);

}  // namespace tarvo
