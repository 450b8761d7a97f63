/*
 * Builds what a separate spooler program needs to print a worksheet range: the bytes of its data
 * file, the file names, its command tail, and the message for its result. The data starts with the
 * range and one width byte per column, then holds the cell records column by column. Walking a
 * column moves the store's current cell, and record and text are read from there, so each cell
 * must be finished before the next columnNextRow. The naming, command and result functions do not
 * touch the store.
 */
#include "print/spooler_data_file.h"

#include <array>
#include <vector>

#include "core/byte_order.h"
#include "core/message_numbers.h"
#include "platform/child_process.h"
#include "screen/cell_text.h"
#include "screen/worksheet_view.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

constexpr int kWideColumn = 120;   // from this width numbers get the widest field
constexpr int kWidestField = 240;  // the longest text a formula can make

void appendWord(std::string& out, int value) {
    appendLittle<std::uint16_t>(out, static_cast<std::uint16_t>(value));
}

// The head is row, column, kind letter and text length, seven bytes in all, and the text follows
// without a terminator. Words go low byte first, so a length of 300 is written as 2C 01.
void appendRecord(std::string& out, int row, int column, char kind, std::string_view text) {
    appendWord(out, row);
    appendWord(out, column);
    out += kind;
    appendWord(out, static_cast<int>(text.size()));
    out += text;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // A text of spaces alone becomes empty; without this return substr would be given npos and
    // throw.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// One cell's kind letter and text; nothing for a cell that gives no record.
struct SpooledCell {
    char kind = 0;
    std::string text;
};

// A label's text is taken from the store's current cell, so the store must still stand on the cell
// that `record` came from.
std::optional<SpooledCell> spooledCell(CellStore& store, const CellRecord& record, int width,
                                       const FormatEntry& windowDefault,
                                       const FormatSettings& settings) {
    if (record.state() == CellFlags::kStateNoValue) return std::nullopt;
    const CellFormat format = fetchCellFormat(record, store.formats(), windowDefault, settings);
    if (format.hidden) return std::nullopt;
    const bool isText =
        record.state() == CellFlags::kStateValue && (record.isLabel() || record.isString());
    if (!isText) {
        // Twice the column width, capped: width 9 gives a field of 18, and from width 120 on,
        // where doubling reaches 240, the field stays at 240.
        const int field = width >= kWideColumn ? kWidestField : 2 * width;
        return SpooledCell{'R', trimmed(recordDisplayText(record, {}, format, field, settings))};
    }
    const std::string text = store.getText();
    const std::uint16_t align = format.attr & format_attr::kAlignMask;
    SpooledCell cell;
    if (align == format_attr::kAlignRepeat) {
        cell.kind = 'D';
        cell.text = recordDisplayText(record, text, format, width, settings);
        cell.text.resize(static_cast<std::size_t>(width), ' ');
    } else {
        cell.kind = align == format_attr::kAlignRight    ? 'R'
                    : align == format_attr::kAlignCentre ? 'C'
                                                         : 'L';
        // The field follows the text and not the column: a label of 30 characters gets 32 even in
        // a column 9 wide.
        cell.text =
            recordDisplayText(record, text, format, static_cast<int>(text.size()) + 2, settings);
    }
    // A leading | overrides whatever kind the alignment gave and is itself dropped. Numbers have
    // returned earlier and do not get here.
    if (!cell.text.empty() && cell.text.front() == '|') {
        cell.kind = 'B';
        cell.text.erase(0, 1);
    }
    return cell;
}

// Rows of the range left out because the first column holds a label with the
// non-printing prefix there (an input cell with an empty text does not count).
std::vector<bool> excludedRows(CellStore& store, const CellRange& range) {
    std::vector<bool> out(static_cast<std::size_t>(range.last.row - range.first.row + 1), false);
    store.columnStartQuiet(range.first.column, range.first.row);
    for (int row = store.columnNextRow(); row != CellStore::kEnd && row <= range.last.row;
         row = store.columnNextRow()) {
        // Must come before the row is used as an index, which would be negative above the range.
        // For a range from row 5, row 7 sets element 2.
        if (row < range.first.row) continue;
        const CellRecord& r = store.current();
        if (!r.isLabel() || (r.flags & CellFlags::kAlignMask) != CellFlags::kAlignNonPrinting)
            continue;
        if ((r.flags & CellFlags::kInputCell) && store.getText().empty()) continue;
        out[static_cast<std::size_t>(row - range.first.row)] = true;
    }
    return out;
}

}  // namespace

std::string spoolerDataBytes(CellStore& store, const CellRange& given, const WorksheetView& view,
                             const FormatSettings& settings) {
    const CellRange range = CellRange::spanning(given.first, given.last);
    const WorksheetWindow& window = view.current();
    std::string out(spooler_file::kMagic);
    out += '\0';
    appendWord(out, range.first.row);
    appendWord(out, range.last.row);
    appendWord(out, range.first.column);
    appendWord(out, range.last.column);
    // A hidden column keeps its byte, as 0, so the widths still line up with the column numbers;
    // it gives no records below.
    for (int c = range.first.column; c <= range.last.column; ++c)
        out += static_cast<char>(view.columnHidden(c) ? 0 : view.widthOf(c, window));

    // Done before the loop, because this walk moves the same current cell.
    const std::vector<bool> excluded = excludedRows(store, range);
    for (int c = range.first.column; c <= range.last.column; ++c) {
        if (view.columnHidden(c)) continue;
        const int width = view.widthOf(c, window);
        store.columnStartQuiet(c, range.first.row);
        for (int row = store.columnNextRow(); row != CellStore::kEnd && row <= range.last.row;
             row = store.columnNextRow()) {
            if (row < range.first.row || excluded[static_cast<std::size_t>(row - range.first.row)])
                continue;
            const CellRecord record = store.current();
            if (auto cell = spooledCell(store, record, width, window.defaultFormat, settings))
                appendRecord(out, row, c, cell->kind, cell->text);
        }
    }
    store.clearCurrent();
    // A head of zeros ends the data, so a range without printable cells still has its header, its
    // widths and this end.
    out.append(spooler_file::kRecordHeadBytes, '\0');
    return out;
}

std::string spoolerDataFileName(std::string_view startupDirectory, std::string_view programName) {
    std::string_view base = programName;
    // The directory goes first, so that a dot in a folder name is not taken for the extension:
    // D:\A.B\PROG.EXE gives PROG.
    if (const auto cut = base.find_last_of("\\/:"); cut != std::string_view::npos)
        base.remove_prefix(cut + 1);
    if (const auto dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    std::string name(startupDirectory);
    if (name.empty() || name.back() != '\\') name += '\\';
    name += base;
    name += ".vrk";
    return name;
}

std::string spoolerFormatFileName(std::string_view dataFileName) {
    std::string name(dataFileName);
    const auto dot = name.rfind('.');
    const auto cut = name.find_last_of("\\/:");
    // Cuts at the dot when it belongs to the file name: C:\A.B\X.vrk becomes C:\A.B\X.FMT, while
    // C:\A.B\X just gains .FMT.
    if (dot != std::string::npos && (cut == std::string::npos || dot > cut)) name.resize(dot);
    return name + ".FMT";
}

std::string spoolerCommandTail(std::string_view programName, std::string_view port,
                               std::uint8_t options) {
    std::string_view name = programName;
    const auto dot = name.rfind('.');
    const auto cut = name.find_last_of("\\/:");
    if (dot != std::string_view::npos && (cut == std::string_view::npos || dot > cut))
        name = name.substr(0, dot);
    // The program's directory stays in the tail and its extension goes. PROG.EXE on LPT1 with
    // options 1 + 8 + 16 gives PROG /P:LPT1 /PORT /FIT.
    std::string tail(name);
    tail += " /P:";
    tail += port;
    using namespace spooler_option;
    constexpr std::uint8_t kFitPage = kFitHorizontally | kFitVertically;
    if (options & kPortrait) tail += " /PORT";
    if (options & kLandscape) tail += " /LAND";
    if (options & kNfd) tail += " /NFD";
    if ((options & kFitPage) == kFitPage) {
        tail += " /FIT";
    } else {
        if (options & kFitHorizontally) tail += " /HORZ";
        if (options & kFitVertically) tail += " /VERT";
    }
    return tail;
}

std::optional<SpoolerReport> spoolerResultReport(int result, std::string_view dataFileName) {
    struct Row {
        int result;
        int message;
    };
    static constexpr std::array<Row, 9> kByResult{
        {{10, kMsgFileNotFound},
         {53, kMsgFileNotFound},
         {76, kMsgFileNotFound},
         {11, kMsgSpoolerPrinting},
         {12, kMsgSpoolerPrinting},
         {57, kMsgOutOfPaper},
         {68, kMsgOutOfPaper},
         {75, kMsgSpoolerError},
         {child_result::kSwapFailed, kMsgSpoolerNotStarted}}};
    // Handled apart from the table because this report names the program, not the format file.
    if (result == child_result::kNotFound) return SpoolerReport{kMsgFileNotFound, "vrk.EXE"};
    for (const Row& row : kByResult) {
        if (row.result != result) continue;
        if (row.message == kMsgSpoolerNotStarted) return SpoolerReport{row.message, {}};
        return SpoolerReport{row.message, spoolerFormatFileName(dataFileName)};
    }
    // A result without a row gives no report, so a further result needs its own row and a larger
    // array size.
    return std::nullopt;
}

}  // namespace tarvo
