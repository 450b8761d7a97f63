// Copy, transpose and move. A copied cell takes the source's value or label
// text and its format; formulas stay where they are (a cell holds a value).
// The source is read whole before anything is written, so a target that
// overlaps its source gets the source as it was.
#include <algorithm>

#include "macro/worksheet_commands.h"
#include "store/cell_store.h"
#include "store/value_stack.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// Asks for a source and a target range, reads the source into a list of cell copies, column by
// column, and then writes that list out at the target. Every write goes through the checked store
// and erase calls, whose positive results are message numbers; the first one is kept and shown
// when the work is done. After writing, both commands drop the store's current cell, report any
// refusal, recalculate and redraw.
constexpr int kPromptFrom = 222;
constexpr int kPromptTo = 223;

// Two ranges share a cell exactly when each starts no later than the other ends, in columns and in
// rows. The ends are inclusive, so ranges that share just one edge column or row can overlap.
bool overlaps(const CellRange& a, const CellRange& b) {
    return a.first.column <= b.last.column && b.first.column <= a.last.column &&
           a.first.row <= b.last.row && b.first.row <= a.last.row;
}

}  // namespace

// A cell without a record gives a copy with exists unset. A label is taken with its prefix by way
// of the value stack and carries no format; other cells bring their format even when they hold no
// value.
WorksheetCommands::CellCopy WorksheetCommands::readCell(int column, int row) {
    CellCopy c;
    CellStore& store = w_.store;
    if (!store.cellLocate(column, row)) return c;
    // The record is copied, not referenced, so its flags can still be read after the later calls
    // on the store.
    const CellRecord rec = store.current();
    c.exists = true;
    c.flags = rec.flags;
    if (rec.isLabel()) {
        store.pushLabelWithPrefix();
        c.text = w_.stack.popText();
        return c;
    }
    const int index = rec.formatIndex();
    // An index past the end of the table leaves hasFormat false, and writeCopy then lets the
    // target keep its own format.
    c.hasFormat = index <= store.formats().lastIndex();
    if (c.hasFormat) c.format = store.formats().entry(index);
    // Error, NA and empty cells stop here: their state travels in the flags and there is no value
    // to read.
    if (rec.state() != CellFlags::kStateValue) return c;
    if (rec.isString())
        c.text = store.getText();
    else if (rec.kind() == CellFlags::kKindInteger)
        c.number = rec.integerValue();
    else
        c.number = rec.doubleValue();
    return c;
}

std::vector<WorksheetCommands::CellCopy> WorksheetCommands::readRange(const CellRange& range) {
    std::vector<CellCopy> cells;
    cells.reserve(size_t(range.columnCount()) * size_t(range.rowCount()));
    for (int c = range.first.column; c <= range.last.column; ++c)
        for (int r = range.first.row; r <= range.last.row; ++r) cells.push_back(readCell(c, r));
    w_.store.clearCurrent();
    return cells;
}

// The value is written before the format, because the format is applied to the target's record and
// a blank target may not have one until then.
int WorksheetCommands::writeCopy(const CellCopy& cell, int column, int row) {
    CellStore& store = w_.store;
    ValueStack& stack = w_.stack;
    auto changed = [this](int c, int r) { w_.host.noteChanged(c, r); };
    const uint16_t state = cell.flags & CellFlags::kStateMask;
    const bool label = (cell.flags & CellFlags::kKindMask) == CellFlags::kKindLabel;
    const bool text = (cell.flags & CellFlags::kKindMask) == CellFlags::kKindString;
    int result = 0;
    // A blank source, or one that holds just a format, empties the target. Labels are singled out
    // here and again below before the state is looked at, so a label's flags are not judged by the
    // state bits.
    if (!cell.exists || (!label && state == CellFlags::kStateNoValue)) {
        result = eraseCellValue(store, column, row, w_.checks, changed);
    } else {
        if (label || (text && state == CellFlags::kStateValue))
            stack.pushText(cell.text);
        else if (state == CellFlags::kStateErr)
            stack.pushErr();
        else if (state == CellFlags::kStateNA)
            stack.pushNA();
        else
            stack.pushNumber(cell.number);
        result = storeCellValue(store, stack, column, row, w_.checks, changed,
                                label ? TextStore::kLabel : TextStore::kStringValue);
    }
    // A nonzero result leaves the target's format alone, and a blank source has none to give.
    if (result != 0 || !cell.exists || !store.cellLocate(column, row)) return result;
    if (label) {
        // The hidden and display bits come from the source; the other flags stay as the store call
        // left them.
        const uint16_t own = CellFlags::kLabelHidden | CellFlags::kLabelDisplayBit;
        if (store.current().isLabel())
            store.setFlags(uint16_t((store.currentFlags() & ~own) | (cell.flags & own)));
    } else if (cell.hasFormat) {
        store.workingFormat() = cell.format;
        store.applyFormat();
    }
    return 0;
}

// Command 5094 transposes. The plain copy repeats a single cell, column or row over the target,
// while a larger block is written once from the target's first cell.
MenuResult WorksheetCommands::copyCommand(int number) {
    auto from = askRange(kPromptFrom);
    if (!from) return MenuResult::kStay;
    auto to = askRange(kPromptTo, {}, false);
    if (!to) return MenuResult::kStay;
    const CellRange src = *from, dst = *to;
    const int columns = src.columnCount(), rows = src.rowCount();
    const std::vector<CellCopy> cells = readRange(src);
    // The list runs down each column in turn. With 2 columns of 3 rows, the last cell is i = 1, j
    // = 2, at index 1 * 3 + 2 = 5.
    auto at = [&](int i, int j) -> const CellCopy& { return cells[size_t(i) * rows + j]; };
    int refusal = 0;
    auto write = [&](const CellCopy& c, int column, int row) {
        const int r = writeCopy(c, column, row);
        if (r > 0 && refusal == 0) refusal = r;
    };
    if (number == 5094) {
        // Rows and columns trade places: a source of 2 columns by 3 rows fills 3 columns by 2 rows
        // from the target's first cell. The target's last cell plays no part.
        const CellRange area{
            dst.first,
            {int16_t(dst.first.column + rows - 1), int16_t(dst.first.row + columns - 1)}};
        // Unlike the plain copy, a transpose that would touch its own source is turned down,
        // before any cell is written.
        if (overlaps(area, src)) {
            w_.host.showMessage(kMsgTransposeOverlap);
            return MenuResult::kEnd;
        }
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j) write(at(i, j), dst.first.column + j, dst.first.row + i);
    } else if (columns == 1 && rows == 1) {
        for (int c = dst.first.column; c <= dst.last.column; ++c)
            for (int r = dst.first.row; r <= dst.last.row; ++r) write(at(0, 0), c, r);
    } else if (columns == 1) {
        // The source sets the height and the target the width: A1:A3 copied to C1:D1 fills C1:C3
        // and D1:D3.
        for (int c = dst.first.column; c <= dst.last.column; ++c)
            for (int j = 0; j < rows; ++j) write(at(0, j), c, dst.first.row + j);
    } else if (rows == 1) {
        for (int r = dst.first.row; r <= dst.last.row; ++r)
            for (int i = 0; i < columns; ++i) write(at(i, 0), dst.first.column + i, r);
    } else {
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j) write(at(i, j), dst.first.column + i, dst.first.row + j);
    }
    w_.store.clearCurrent();
    reportRefusal(refusal);
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kEnd;
}

// Of the target answer just the first cell counts; the size comes from the source.
MenuResult WorksheetCommands::moveCommand() {
    auto from = askRange(kPromptFrom);
    if (!from) return MenuResult::kStay;
    auto to = askRange(kPromptTo, {}, false);
    if (!to) return MenuResult::kStay;
    const CellRange src = *from;
    const CellAddress t = to->first;
    // The same first cell means a shift of zero, so there is nothing to move.
    if (t == src.first) return MenuResult::kEnd;
    const int columns = src.columnCount(), rows = src.rowCount();
    const std::vector<CellCopy> cells = readRange(src);
    int refusal = 0;
    auto note = [&](int r) {
        if (r > 0 && refusal == 0) refusal = r;
    };
    // Moving A1:A3 to A2 gives dc = 0 and dr = 1: A2:A4 is written, and A1 is the one source cell
    // left to be emptied.
    const int dc = t.column - src.first.column, dr = t.row - src.first.row;
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            note(writeCopy(cells[size_t(i) * rows + j], src.first.column + i + dc,
                           src.first.row + j + dr));
    // What the target does not cover of the source is emptied.
    const CellRange target{t, {int16_t(src.last.column + dc), int16_t(src.last.row + dr)}};
    auto changed = [this](int c, int r) { w_.host.noteChanged(c, r); };
    for (int c = src.first.column; c <= src.last.column; ++c)
        for (int r = src.first.row; r <= src.last.row; ++r)
            if (!target.contains(c, r)) note(eraseCellValue(w_.store, c, r, w_.checks, changed));
    w_.store.clearCurrent();
    reportRefusal(refusal);
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kEnd;
}

void WorksheetCommands::reportRefusal(int message) {
    if (message > 0) w_.host.showMessage(message);
}

}  // namespace tarvo
