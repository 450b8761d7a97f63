// Range commands: erase, clear the input cells, protection, range names,
// justify and the input range.
#include <algorithm>
#include <cctype>

#include "macro/worksheet_commands.h"
#include "store/cell_store.h"
#include "store/value_stack.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// Works on the cells of a chosen range and on the names that point to ranges. Commands that change
// cells first gather addresses with recordCells and then look each cell up again, so the walk over
// the records is finished before the first change. Erasing and storing go through the checked
// calls with the worksheet's protection settings. Justify rewrites a column of text to a width,
// and the input range command confines the pointer to a block after placing the window on it.
constexpr int kPromptRange = 201;
constexpr int kPromptNameCreate = 202;
constexpr int kPromptNameDelete = 203;
constexpr int kPromptNameTable = 225;
constexpr int kPromptProtect = 250;
constexpr int kPromptUnprotect = 251;
constexpr int kJoinLimit = 8192;
constexpr uint16_t kUnprotectedByFormat = 0x2000;

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
    // have.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Text that already fills the width is returned whole, not cut.
std::string padded(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The cells of `range` that have a record, one address per row a run covers.
std::vector<CellAddress> recordCells(CellStore& store, const CellRange& range) {
    std::vector<CellAddress> cells;
    store.rangeStart(range);
    while (store.rangeNextRecord()) {
        const CellRecord& rec = store.current();
        // A run that reaches past the range is cut at both ends: a run of rows 2 to 9 in a range
        // of rows 4 to 6 gives rows 4, 5 and 6.
        for (int row = std::max<int>(rec.row, range.first.row);
             row <= std::min<int>(rec.lastRow(), range.last.row); ++row)
            cells.push_back({int16_t(store.currentColumn()), int16_t(row)});
    }
    store.clearCurrent();
    return cells;
}

// A string cell counts while it holds a value; one in an error, NA or empty state does not.
bool holdsText(const CellRecord& r) {
    return r.isLabel() || (r.isString() && r.state() == CellFlags::kStateValue);
}

}  // namespace

MenuResult WorksheetCommands::eraseRange() {
    auto range = askRange(kPromptRange);
    if (!range) return MenuResult::kStay;
    int refusal = 0;
    // The loop runs over a finished list, so erasing cannot disturb the walk over the records.
    for (CellAddress c : recordCells(w_.store, *range)) {
        const int r = eraseCellValue(w_.store, c.column, c.row, w_.checks,
                                     [this](int col, int row) { w_.host.noteChanged(col, row); });
        // Erasing goes on after a refusal, and the first message is the one shown at the end.
        if (r > 0 && refusal == 0) refusal = r;
    }
    w_.store.clearCurrent();
    reportRefusal(refusal);
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kEnd;
}

// Input cells are recognised by the placeholder bits in their format, over the whole sheet. They
// are listed first and erased in a second pass.
MenuResult WorksheetCommands::clearInputCells() {
    CellStore& store = w_.store;
    const CellRange sheet{{1, 1}, {int16_t(store.lastColumn()), int16_t(store.lastRow())}};
    std::vector<CellAddress> inputs;
    for (CellAddress c : recordCells(store, sheet)) {
        // Labels have no number format, so their flags must not be read as a format index.
        if (!store.cellLocate(c.column, c.row) || store.current().isLabel()) continue;
        const int index = store.current().formatIndex();
        // The index is checked before the entry is read, since a cell may carry one beyond the
        // table.
        if (index <= store.formats().lastIndex() &&
            (store.formats().entry(index).attr & format_attr::kPlaceholderMask) != 0)
            inputs.push_back(c);
    }
    int refusal = 0;
    for (CellAddress c : inputs) {
        const int r = eraseCellValue(store, c.column, c.row, w_.checks,
                                     [this](int col, int row) { w_.host.noteChanged(col, row); });
        if (r > 0 && refusal == 0) refusal = r;
    }
    store.clearCurrent();
    reportRefusal(refusal);
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kEnd;
}

// 1049 protects and 1050 unprotects. Protecting changes just the cells that have records and
// creates none.
MenuResult WorksheetCommands::protectRange(int number) {
    const bool protect = number == 1049;
    auto range = askRange(protect ? kPromptProtect : kPromptUnprotect);
    if (!range) return MenuResult::kStay;
    CellStore& store = w_.store;
    if (!protect) {
        // Empty cells get records too: otherwise they could never take an
        // entry while the worksheet is protected.
        formatCells(
            *range, [](FormatEntry& f) { f.attr |= kUnprotectedByFormat; }, [](uint16_t&) {}, true);
    }
    // The list must be made after formatCells: the records it creates start out protected, and
    // this loop is what clears their flag. It also covers labels, whose flags the call above
    // leaves alone.
    for (CellAddress c : recordCells(store, *range)) {
        if (!store.cellLocate(c.column, c.row)) continue;
        const uint16_t flags = store.currentFlags();
        store.setFlags(protect ? uint16_t(flags | CellFlags::kProtected)
                               : uint16_t(flags & ~CellFlags::kProtected));
    }
    store.clearCurrent();
    w_.host.redraw();
    return MenuResult::kEnd;
}

MenuResult WorksheetCommands::createName() {
    auto typed = w_.prompts.askRangeName(kPromptNameCreate, true);
    if (!typed || typed->empty()) return MenuResult::kStay;
    // Names are looked up and stored in capitals, so "total" and "Total" mean the same name.
    const std::string name = upper(*typed);
    CellStore& store = w_.store;
    std::string offered;
    CellRange present;
    // A name that already exists offers its present range, so it can be confirmed or changed.
    if (store.nameRange(name, &present)) offered = rangeText(present);
    auto range = askRange(kPromptRange, offered);
    if (!range) return MenuResult::kStay;
    store.names().defineRange(name, *range);
    return MenuResult::kEnd;
}

MenuResult WorksheetCommands::deleteName() {
    auto typed = w_.prompts.askRangeName(kPromptNameDelete, true);
    if (!typed || typed->empty()) return MenuResult::kStay;
    const std::string name = upper(*typed);
    // A missing name brings a message, and the menu ends either way.
    if (!w_.store.nameDelete(name)) w_.host.showMessage(kMsgNameMissing, name);
    return MenuResult::kEnd;
}

// Each text in the range names the cell next to it: 5085 the one to the right, 5086 below, 5087 to
// the left and 5088 above.
MenuResult WorksheetCommands::nameLabels(int number) {
    static constexpr int kStep[][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const int dc = kStep[number - 5085][0], dr = kStep[number - 5085][1];
    auto range = askRange(kPromptRange);
    if (!range) return MenuResult::kStay;
    CellStore& store = w_.store;
    std::vector<std::pair<std::string, CellAddress>> names;
    bool outside = false;
    for (CellAddress c : recordCells(store, *range)) {
        if (!store.cellLocate(c.column, c.row) || !holdsText(store.current())) continue;
        const std::string text = upper(store.getText());
        if (text.empty()) continue;
        const int column = c.column + dc, row = c.row + dr;
        // A neighbour off the sheet gets no name. The rest are still named, and one beep at the
        // end tells of the misses.
        if (column < 1 || column > store.lastColumn() || row < 1 || row > store.lastRow()) {
            outside = true;
            continue;
        }
        names.push_back({text, {int16_t(column), int16_t(row)}});
    }
    // Names are defined once the reading is over, so the cell lookups and the changes to the name
    // table do not mix.
    for (auto& [text, cell] : names) store.names().defineRange(text, CellRange::single(cell));
    store.clearCurrent();
    if (outside) w_.host.beep();
    return MenuResult::kEnd;
}

MenuResult WorksheetCommands::resetNames() {
    NameTable& names = w_.store.names();
    while (names.count() > 0)
        if (!names.remove(names.nameAt(1))) break;
    return MenuResult::kEnd;
}

MenuResult WorksheetCommands::nameTable() {
    CellStore& store = w_.store;
    std::vector<std::string> entries;
    for (int row = 1; row <= store.names().count(); ++row) {
        const std::string name = store.names().nameAt(row);
        // Empty names, names that start with an exclamation mark and names without a range are
        // left out of the list.
        if (name.empty() || name[0] == '!') continue;
        CellRange range;
        if (!store.nameRange(name, &range)) continue;
        // Name and range take 16 characters each, so the second entry on a line starts at column
        // 33 unless a text is longer.
        entries.push_back(padded(name, 16) + padded(rangeText(range), 16));
    }
    if (entries.empty()) {
        w_.host.showMessage(kMsgNoNames);
        return MenuResult::kStay;
    }
    std::vector<std::string> lines;
    // Two entries share a line and an odd last one stands alone: 3 entries make 2 lines.
    for (size_t i = 0; i < entries.size(); i += 2)
        lines.push_back(entries[i] + (i + 1 < entries.size() ? entries[i + 1] : std::string()));
    w_.prompts.showList(kPromptNameTable, lines);
    return MenuResult::kEnd;
}

// Lines of at most `width` characters; a line ends at the last blank that
// fits (dropped), else at the first blank after the width, else the rest.
std::vector<std::string> justifyLines(std::string_view text, int width) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        std::string_view rest = text.substr(at);
        if (rest.size() <= size_t(width)) {
            lines.emplace_back(rest);
            break;
        }
        // One character more than the width is searched, so a blank just after a full line counts.
        // With width 5, "ab cd efg" is cut at 5 into "ab cd" and "efg".
        size_t cut = rest.substr(0, size_t(width) + 1).rfind(' ');
        // A first word longer than the width is kept whole: with width 5, "abcdefgh ij" is cut at
        // 8. A blank at position 0 is passed over too, as it would give an empty line.
        if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ', size_t(width));
        if (cut == std::string_view::npos) {
            lines.emplace_back(rest);
            break;
        }
        lines.emplace_back(rest.substr(0, cut));
        // Steps over the blank as well, so the next line does not start with it.
        at += cut + 1;
    }
    return lines;
}

// Joins the text in the range's first column, breaks it to the combined width of the range's
// columns and writes the lines back down that column.
MenuResult WorksheetCommands::justify() {
    auto asked = askRange(kPromptRange);
    if (!asked) return MenuResult::kStay;
    CellStore& store = w_.store;
    CellRange range = *asked;
    const int column = range.first.column;
    const bool oneRow = range.rowCount() == 1;
    auto isText = [&](int row) {
        // With protection on, a protected cell counts as the end of the text, so a one-row range
        // does not grow over it.
        if (!store.cellLocate(column, row) || !holdsText(store.current())) return false;
        return !(w_.checks.globalProtection &&
                 (store.currentFlags() & CellFlags::kProtected) != 0 && row != range.first.row);
    };
    // A single row stands for the paragraph below it: the range is extended down to the last text
    // cell in an unbroken block.
    if (oneRow)
        while (range.last.row < store.lastRow() && isText(range.last.row + 1)) ++range.last.row;
    std::string joined;
    for (int row = range.first.row; row <= range.last.row; ++row) {
        if (!store.cellLocate(column, row) || !holdsText(store.current())) continue;
        const std::string t = store.getText();
        if (t.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += t;
        // The joined text is capped at 8192 characters; what lies beyond is not read.
        if (joined.size() >= size_t(kJoinLimit)) {
            joined.resize(kJoinLimit);
            break;
        }
    }
    store.clearCurrent();
    int width = 0;
    // Hidden columns add nothing, so the width is what the current window shows.
    for (int c = range.first.column; c <= range.last.column; ++c)
        if (!w_.view.columnHidden(c)) width += w_.view.widthOf(c, w_.view.current());
    // With every column hidden there is no width to break at, and justifyLines needs a positive
    // one. No cell has been written at this point.
    if (width == 0) {
        w_.host.beep();
        return MenuResult::kEnd;
    }
    const std::vector<std::string> lines = justifyLines(joined, width);
    auto changed = [this](int c, int r) { w_.host.noteChanged(c, r); };
    int row = range.first.row;
    // Once set, this ends the writing and also keeps the rows that remain from being emptied.
    bool refused = false;
    for (const std::string& line : lines) {
        // A one-row range may grow into the empty cells below it.
        const bool room = row <= range.last.row ||
                          (oneRow && row <= store.lastRow() && !store.cellLocate(column, row));
        if (!room) {
            refused = true;
            break;
        }
        // The apostrophe is written as the prefix whatever default the settings name.
        w_.stack.pushText("'" + line);
        if (storeCellValue(store, w_.stack, column, row, w_.checks, changed) != 0) {
            refused = true;
            break;
        }
        ++row;
    }
    // The rows the text no longer needs are emptied.
    for (; !refused && row <= range.last.row; ++row)
        eraseCellValue(store, column, row, w_.checks, changed);
    store.clearCurrent();
    if (refused) w_.host.beep();
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kEnd;
}

MenuResult WorksheetCommands::inputRange() {
    auto range = askRange(kPromptRange);
    if (!range) return MenuResult::kStay;
    WorksheetWindow& win = w_.view.current();
    // The range must start beyond the fixed titles: with title columns up to 2, the first column
    // allowed is 3.
    const int minColumn = win.hasTitleColumns() ? win.titleLastColumn + 1 : 1;
    const int minRow = win.titleRowCount() > 0 ? win.titleLastRow + 1 : 1;
    if (range->first.column < minColumn || range->first.row < minRow) {
        w_.host.beep();
        return MenuResult::kEnd;
    }
    w_.pointer.inputRange =
        StoredRange{range->first.column, range->first.row, range->last.column, range->last.row};
    // The window is scrolled so that the first cell of the range is its top left cell, and the
    // pointer is put there.
    win.firstColumn = range->first.column;
    win.topRow = range->first.row;
    w_.view.pointerColumn = range->first.column;
    w_.view.pointerRow = range->first.row;
    CellStore& store = w_.store;
    // A cell without a record counts as protected, so both tests must hold for the first cell to
    // take input.
    const bool open = store.cellLocate(range->first.column, range->first.row) &&
                      (store.currentFlags() & CellFlags::kProtected) == 0;
    store.clearCurrent();
    // If the pointer has landed on a cell closed to input, a right key is queued to move it on.
    if (!open) w_.host.queuePendingKey(keys::right);
    w_.host.inputRangeStarted();
    w_.host.redraw();
    return MenuResult::kEnd;
}

}  // namespace tarvo
