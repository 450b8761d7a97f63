/*
 * Carries out the worksheet's movement keys. movePointer runs moveOnce for the key and for
 * movement keys waiting behind it, then redraws once. moveOnce picks the handler, which changes
 * the pointer in view_ and sometimes the window's first column or top row; autoTitlesAfter and
 * scrollToPointer then bring the window into line with the pointer. An active input range or drill
 * restriction replaces the plain arrows with a search through the cell store. Handlers refuse an
 * impossible move with a beep and leave the pointer where it was.
 */
#include "screen/pointer_movement.h"

#include <algorithm>

#include "input/key_reader.h"
#include "screen/control_panel.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

// The display mark of a tab-stop cell: a format's attr bit, or a label's
// own attribute bit.
constexpr uint16_t kTabStopAttr = 0x0100;

// Strict reading order, rows first: row 2, column 5 comes before row 3, column 1, and a cell does
// not come before itself.
bool before(int row1, int column1, int row2, int column2) {
    return row1 < row2 || (row1 == row2 && column1 < column2);
}

}  // namespace

PointerMovement::PointerMovement(WorksheetView& view, PointerState& state, CellStore& store,
                                 KeyReader& keys, PointerHost& host)
    : view_(view), state_(state), store_(store), keys_(keys), host_(host) {}

// moveOnce treats a key it has no case for as F6, so a key added here needs a case there too.
bool PointerMovement::isMovementKey(KeyCode key) {
    switch (key) {
        case keys::tab:
        case keys::shiftTab:
        case keys::f1 + 5:  // F6
        case keys::home:
        case keys::up:
        case keys::pageUp:
        case keys::left:
        case keys::right:
        case keys::end:
        case keys::down:
        case keys::pageDown:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- helpers

CellRange PointerMovement::restrictRange() const {
    CellRange all{{1, 1}, {int16_t(view_.lastColumn), int16_t(view_.lastRow)}};
    const StoredRange& r = state_.restrictRange[size_t(view_.currentWindow - 1)];
    if (!r.isSet()) return all;
    // The stored range belongs to the current window and is cut to the worksheet: with lastRow
    // 100, rows 90 to 120 become 90 to 100. An unset range means the whole worksheet.
    CellRange c = CellRange::spanning({r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow});
    c.first.column = int16_t(std::clamp<int>(c.first.column, 1, view_.lastColumn));
    c.last.column = int16_t(std::clamp<int>(c.last.column, 1, view_.lastColumn));
    c.first.row = int16_t(std::clamp<int>(c.first.row, 1, view_.lastRow));
    c.last.row = int16_t(std::clamp<int>(c.last.row, 1, view_.lastRow));
    return c;
}

bool PointerMovement::usable(int column) const {
    return column >= 1 && column <= view_.lastColumn &&
           (view_.showHidden || !view_.columnHidden(column));
}

bool PointerMovement::pointMode() const {
    return host_.mode() == mode::kPoint;
}
bool PointerMovement::titleRowsShown() const {
    return view_.current().titleRowCount() > 0;
}
bool PointerMovement::titleColumnsShown() const {
    return view_.current().hasTitleColumns();
}

// The lowest row the pointer may move up to. With titles in rows 1 to 3 and no restriction it is
// 4, but in POINT mode it is 1, because there the pointer may enter the titles.
int PointerMovement::minimumRow() const {
    int row = restrictRange().first.row;
    if (!pointMode() && titleRowsShown()) row = std::max(row, view_.current().titleLastRow + 1);
    return row;
}

int PointerMovement::minimumColumn() const {
    int column = restrictRange().first.column;
    if (!pointMode() && titleColumnsShown())
        column = std::max(column, view_.current().titleLastColumn + 1);
    return column;
}

// Skips hidden columns: with column 3 hidden, a step of 1 from column 2 gives 4. Zero means no
// usable column is left in the range; it cannot be mistaken for a column, as those count from 1.
int PointerMovement::stepColumn(int from, int delta, const CellRange& range) const {
    for (int c = from + delta; c >= range.first.column && c <= range.last.column; c += delta)
        if (usable(c)) return c;
    return 0;
}

// A record that holds neither a label nor a value, such as one kept for its format alone, counts
// as empty. cellLocate must come first, since it decides which record current() gives.
bool PointerMovement::cellEmpty(int column, int row) {
    if (!store_.cellLocate(column, row)) return true;
    const CellRecord& r = store_.current();
    return !r.isLabel() && r.state() == CellFlags::kStateNoValue;
}

namespace {

bool recordIsTabStop(const CellRecord& r, const FormatTable& formats) {
    if (r.isLabel()) return (r.flags & CellFlags::kLabelDisplayBit) != 0;
    // The index is checked against the table's last entry before the lookup, so a record with a
    // larger index is simply no tab stop.
    return r.formatIndex() <= formats.lastIndex() &&
           (formats.entry(r.formatIndex()).attr & kTabStopAttr) != 0;
}

bool recordUnprotected(const CellRecord& r) {
    return (r.flags & CellFlags::kProtected) == 0;
}
bool recordDrillDown(const CellRecord& r) {
    return (r.flags & CellFlags::kDrillDown) != 0;
}

}  // namespace

bool PointerMovement::tabStop(int column, int row) {
    return store_.cellLocate(column, row) && recordIsTabStop(store_.current(), store_.formats());
}
// A cell without a record counts as protected here, so the input walk stops on stored cells alone.
bool PointerMovement::unprotected(int column, int row) {
    return store_.cellLocate(column, row) && recordUnprotected(store_.current());
}
bool PointerMovement::drillDownCell(int column, int row) {
    return store_.cellLocate(column, row) && recordDrillDown(store_.current());
}

// The width left for scrolling columns: with 72 characters for cells and two title columns of 9 it
// is 54. Hidden title columns take nothing, and the result is at least 1.
int PointerMovement::scrollingWidth(const WorksheetWindow& win) const {
    int width = win.rightEdge - win.cellsLeft;
    if (win.hasTitleColumns())
        for (int c = win.titleFirstColumn; c <= win.titleLastColumn; ++c)
            if (usable(c)) width -= view_.widthOf(c, win);
    return std::max(width, 1);
}

// The searches walk the records of each column rather than every cell, so a
// worksheet without a single wanted cell costs one pass over its records.
template <typename Wanted>
std::optional<CellAddress> PointerMovement::findInReadingOrder(CellAddress from, bool forward,
                                                               const CellRange& range,
                                                               Wanted wanted) {
    // Per column: the first wanted row in [low, high], or the last one.
    auto firstIn = [&](int column, int low, int high) {
        // The walk relies on rows coming in rising order, so the first wanted record is the
        // answer. The predicate looks at the store's current record and must not move the store to
        // another cell.
        for (int row = store_.columnStart(column, low); row != CellStore::kEnd && row <= high;
             row = store_.columnNextRow())
            if (row >= low && wanted(store_.current())) return row;
        return 0;
    };
    // The store is walked downwards here too, so the last match is found by overwriting earlier
    // ones until the walk passes high.
    auto lastIn = [&](int column, int low, int high) {
        int found = 0;
        for (int row = store_.columnStart(column, low); row != CellStore::kEnd && row <= high;
             row = store_.columnNextRow())
            if (row >= low && wanted(store_.current())) found = row;
        return found;
    };
    std::optional<CellAddress> best;
    // Each column offers one candidate, and the one nearest the start in reading order wins: the
    // earliest when going forward, the latest when going back.
    auto offer = [&](int column, int row) {
        if (row == 0) return;
        if (!best || (forward ? before(row, column, best->row, best->column)
                              : before(best->row, best->column, row, column)))
            best = CellAddress{int16_t(column), int16_t(row)};
    };
    for (int c = range.first.column; c <= range.last.column; ++c) {
        if (!usable(c)) continue;
        if (forward) {
            // Only columns to the right of the start can still match in its own row. Going forward
            // from column 3, row 5, column 4 is searched from row 5, but columns 2 and 3 from row
            // 6.
            const int low = c > from.column ? from.row : from.row + 1;
            if (low <= range.last.row) offer(c, firstIn(c, low, range.last.row));
        } else {
            // The mirror case: going back from column 3, row 5, column 2 is searched up to row 5,
            // columns 3 and 4 up to row 4.
            const int high = c < from.column ? from.row : from.row - 1;
            if (high >= range.first.row) offer(c, lastIn(c, range.first.row, high));
        }
    }
    if (best) return best;
    // Round the corner: from the other end of the range up to the start.
    for (int c = range.first.column; c <= range.last.column; ++c) {
        if (!usable(c)) continue;
        if (forward)
            offer(c, firstIn(c, range.first.row, range.last.row));
        else
            offer(c, lastIn(c, range.first.row, range.last.row));
    }
    // This second pass covers the starting cell as well, so a lone match under the pointer is
    // returned as the start itself. Callers compare the two to tell that nothing else was found.
    return best;
}

template <typename Wanted>
std::optional<CellAddress> PointerMovement::findInColumnOrder(CellAddress from, bool forward,
                                                              const CellRange& range,
                                                              Wanted wanted) {
    auto scan = [&](int column, int low, int high) -> int {
        if (low > high) return 0;
        int found = 0;
        for (int row = store_.columnStart(column, low); row != CellStore::kEnd && row <= high;
             row = store_.columnNextRow()) {
            if (row < low || !wanted(store_.current())) continue;
            // Going forward the first match ends the scan; going back the loop runs on, so the
            // match nearest to high remains.
            found = row;
            if (forward) break;
        }
        return found;
    };
    const int width = range.last.column - range.first.column + 1;
    // The starting column is visited twice: first for the part beyond the start, and at i == width
    // for the rest, including the start. In columns 2 to 4, going forward from column 3, the
    // visits are 3, 4, 2 and 3 again.
    for (int i = 0; i <= width; ++i) {
        int c = forward ? from.column + i : from.column - i;
        if (c > range.last.column) c -= width;
        if (c < range.first.column) c += width;
        if (!usable(c)) continue;
        int low = range.first.row, high = range.last.row;
        if (i == 0) {
            if (forward)
                low = from.row + 1;
            else
                high = from.row - 1;
        } else if (i == width) {
            if (forward)
                high = from.row;
            else
                low = from.row;
        }
        if (int row = scan(c, low, high)) return CellAddress{int16_t(c), int16_t(row)};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the keys

void PointerMovement::refuse(KeyCode key) {
    host_.beep();
    // Keys typed ahead in the same direction would only beep again.
    if (!host_.macroRunning()) keys_.ring().dropLeading(key);
}

// The host's beforeMove runs before every step, but the drawing is done once for the whole run of
// keys.
void PointerMovement::movePointer(KeyCode key) {
    if (!isMovementKey(key)) return;
    for (;;) {
        host_.beforeMove();
        moveOnce(key);
        // Movement keys waiting in the ring are taken before anything is
        // drawn; PgUp and PgDn show each page.
        if (host_.macroRunning()) break;
        auto next = keys_.ring().peek();
        // The next key is only peeked at until it is known to belong to this run; any other key
        // stays in the ring for the input loop.
        if (!next || !isMovementKey(*next) || *next == keys::pageUp || *next == keys::pageDown)
            break;
        key = *keys_.ring().pop();
    }
    host_.redraw();
    WorksheetWindow& win = view_.current();
    // The window keeps its own copy of the pointer, which nextWindow reads when the user comes
    // back to it.
    win.pointerColumn = view_.pointerColumn;
    win.pointerRow = view_.pointerRow;
}

// The old position is taken before the move because autoTitlesAfter needs to know from which side
// the pointer came.
void PointerMovement::moveOnce(KeyCode key) {
    const int oldColumn = view_.pointerColumn, oldRow = view_.pointerRow;
    const bool wasEnd = state_.endMode;
    if (host_.mode() == mode::kFind) {
        // In FIND mode the host does the moving. End is ignored without a beep, and neither titles
        // nor scrolling follow here.
        if (key != keys::end && !host_.findMove(key)) refuse(key);
        return;
    }
    switch (key) {
        case keys::up:
        case keys::down:
        case keys::left:
        case keys::right:
            arrow(key);
            break;
        case keys::pageUp:
            pageUp();
            break;
        case keys::pageDown:
            pageDown();
            break;
        case keys::home:
            home();
            break;
        case keys::end:
            endKey();
            break;
        case keys::tab:
            tab(true);
            break;
        case keys::shiftTab:
            tab(false);
            break;
        default:
            nextWindow();
            break;  // F6
    }
    // End mode lasts for one following key, even if that key was refused. End itself is left out
    // because endKey has just switched the mode.
    if (key != keys::end && wasEnd) {
        state_.endMode = false;
        host_.statusChanged();
    }
    // The other window comes back with the scroll position it had, so nothing is adjusted after
    // F6.
    if (key == keys::f1 + 5) return;
    autoTitlesAfter(oldColumn, oldRow);
    scrollToPointer();
}

// The order sets the precedence: an input range or drill restriction overrides End mode, and End
// mode overrides scroll lock. When the window cannot scroll further, scrollLockArrow returns false
// and the pointer moves as usual.
void PointerMovement::arrow(KeyCode key) {
    if (state_.inputRangeActive()) return restrictedWalk(key, false);
    if (state_.drillActive()) return restrictedWalk(key, true);
    if (state_.endMode) {
        endArrow(key);
        return;
    }
    if (host_.scrollLock() && scrollLockArrow(key)) return;
    ordinaryArrow(key);
}

void PointerMovement::ordinaryArrow(KeyCode key) {
    // Titles have to go before the limits are computed. With autoTitleColumn 1 and the pointer in
    // column 2, minimumColumn() is 2 while the titles stand, and Left would be refused; once they
    // are cleared it is 1.
    const CellRange range = restrictRange();
    // Automatic titles give way before the pointer steps back over them.
    if (key == keys::left && state_.autoTitleColumn > 0 && titleColumnsShown() &&
        view_.pointerColumn == state_.autoTitleColumn + 1)
        clearColumnTitles();
    if (key == keys::up && state_.autoTitleRow > 0 && titleRowsShown() &&
        view_.pointerRow == state_.autoTitleRow + 1)
        clearRowTitles();
    switch (key) {
        case keys::left: {
            int c = stepColumn(view_.pointerColumn, -1, range);
            // stepColumn knows the restriction but not the titles, so the title limit is tested
            // separately.
            if (c == 0 || c < minimumColumn()) return refuse(key);
            view_.pointerColumn = c;
            break;
        }
        case keys::right: {
            int c = stepColumn(view_.pointerColumn, 1, range);
            if (c == 0) return refuse(key);
            view_.pointerColumn = c;
            break;
        }
        case keys::up:
            if (view_.pointerRow - 1 < minimumRow()) return refuse(key);
            --view_.pointerRow;
            break;
        default:
            if (view_.pointerRow + 1 > range.last.row) return refuse(key);
            ++view_.pointerRow;
            break;
    }
}

// Runs to the end of a block of filled cells, or across a gap to the next filled cell, or to the
// edge. With rows 1 to 4 and 8 filled, Down goes from row 1 to 4, from 4 to 8, and from 8 to the
// range's last row.
bool PointerMovement::endArrow(KeyCode key) {
    const CellRange range = restrictRange();
    const bool vertical = key == keys::up || key == keys::down;
    const int delta = key == keys::up || key == keys::left ? -1 : 1;
    int column = view_.pointerColumn, row = view_.pointerRow;
    // On failure the arguments stay unchanged, so the loop can try a step without losing its
    // place.
    auto step = [&](int& c, int& r) {
        if (vertical) {
            const int next = r + delta;
            if (next > range.last.row || next < minimumRow()) return false;
            r = next;
            return true;
        }
        const int next = stepColumn(c, delta, range);
        if (next == 0 || next < minimumColumn()) return false;
        c = next;
        return true;
    };
    bool throughEmpty = !store_.cellLocate(column, row);
    bool moved = false;
    for (;;) {
        int c = column, r = row;
        if (!step(c, r)) break;
        column = c;
        row = r;
        moved = true;
        if (cellEmpty(column, row)) {
            throughEmpty = true;
            continue;
        }
        // A filled cell reached across a gap is the target, whatever follows it.
        if (throughEmpty) break;
        // Looks one cell ahead on copies: if that cell is empty or out of range, the present one
        // is the end of the block.
        int c2 = column, r2 = row;
        if (!step(c2, r2) || cellEmpty(c2, r2)) break;
    }
    if (!moved) {
        refuse(key);
        return false;
    }
    view_.pointerColumn = column;
    view_.pointerRow = row;
    return true;
}

// Scrolls the window by one row or column and moves the pointer only as far as needed to stay
// inside. Returns false, with nothing changed, when the window is already at its limit.
bool PointerMovement::scrollLockArrow(KeyCode key) {
    WorksheetWindow& win = view_.current();
    const CellRange range = restrictRange();
    switch (key) {
        case keys::up:
            if (win.topRow <= minimumRow()) return false;
            --win.topRow;
            break;
        case keys::down:
            if (win.lastShownRow >= range.last.row) return false;
            ++win.topRow;
            break;
        case keys::left: {
            if (win.firstColumn <= minimumColumn()) return false;
            int c = stepColumn(win.firstColumn, -1, range);
            if (c == 0 || c < minimumColumn()) return false;
            win.firstColumn = c;
            break;
        }
        default: {
            if (win.lastShownColumn >= range.last.column) return false;
            int c = stepColumn(win.firstColumn, 1, range);
            if (c == 0) return false;
            win.firstColumn = c;
            if (view_.pointerColumn < win.firstColumn) view_.pointerColumn = win.firstColumn;
            break;
        }
    }
    // The clamps below read the last shown row and column, so the layout for the scrolled window
    // has to come first.
    host_.layoutColumns(view_.currentWindow);
    // The pointer rides along at the window's edges.
    if (view_.pointerRow < win.topRow) view_.pointerRow = win.topRow;
    if (view_.pointerRow > win.lastShownRow) view_.pointerRow = win.lastShownRow;
    // When no scrolling column is shown, lastShownColumn may lie before firstColumn; the pointer
    // then keeps its column.
    if (view_.pointerColumn > win.lastShownColumn && win.lastShownColumn >= win.firstColumn)
        view_.pointerColumn = win.lastShownColumn;
    host_.clampPointer();
    return true;
}

void PointerMovement::pageUp() {
    if (state_.inputRangeActive() || state_.drillActive()) return refuse(keys::pageUp);
    WorksheetWindow& win = view_.current();
    const int floor = minimumRow();
    if (view_.pointerRow <= floor) return refuse(keys::pageUp);
    const int page = std::max(win.scrollRows(), 1);
    const int row = std::max(view_.pointerRow - page, floor);
    // The window moves by the rows the pointer really moved, which keeps the pointer on its screen
    // row. With 20 rows, pointer 50 and top 41 become 30 and 21; near the top both stop at the
    // floor.
    const int moved = view_.pointerRow - row;
    view_.pointerRow = row;
    win.topRow = std::max(win.topRow - moved, floor);
}

void PointerMovement::pageDown() {
    if (state_.inputRangeActive() || state_.drillActive()) return refuse(keys::pageDown);
    WorksheetWindow& win = view_.current();
    const CellRange range = restrictRange();
    if (view_.pointerRow >= range.last.row) return refuse(keys::pageDown);
    const int page = std::max(win.scrollRows(), 1);
    const int row = std::min(view_.pointerRow + page, int(range.last.row));
    const int moved = row - view_.pointerRow;
    view_.pointerRow = row;
    // Keeps the last page full. With last row 100, 20 rows, pointer 85 and top 75, the pointer
    // goes to 100 and the top to 81 instead of 90.
    const int lastPageTop = std::max(range.last.row - page + 1, minimumRow());
    win.topRow = std::max(std::min(win.topRow + moved, lastPageTop), minimumRow());
}

void PointerMovement::home() {
    const CellRange range = restrictRange();
    if (state_.inputRangeActive()) {
        const StoredRange& in = state_.inputRange;
        view_.pointerColumn = in.firstColumn;
        view_.pointerRow = in.firstRow;
        // The corner is only a starting point: if it is protected, the walk goes on from there to
        // the next unprotected cell, or ends the input range when there is none.
        if (!unprotected(in.firstColumn, in.firstRow)) restrictedWalk(keys::down, false);
        return;
    }
    if (state_.drillActive()) {
        view_.pointerColumn = range.first.column;
        view_.pointerRow = range.first.row;
        if (!drillDownCell(range.first.column, range.first.row)) restrictedWalk(keys::right, true);
        return;
    }
    if (state_.endMode) {
        // End followed by Home goes to the restricted range's far corner, whether or not it holds
        // data, stepping left past hidden columns.
        int c = range.last.column;
        while (c > range.first.column && !usable(c)) --c;
        view_.pointerColumn = c;
        view_.pointerRow = range.last.row;
        return;
    }
    const WorksheetWindow& win = view_.current();
    // Home goes to the first cell beyond the titles, also in POINT mode, and steps right past
    // hidden columns.
    int c = win.hasTitleColumns() ? win.titleLastColumn + 1 : range.first.column;
    while (c < range.last.column && !usable(c)) ++c;
    view_.pointerColumn = c;
    view_.pointerRow = win.titleRowCount() > 0 ? win.titleLastRow + 1 : range.first.row;
    if (pointMode()) view_.fullRedraw = true;
}

void PointerMovement::endKey() {
    const CellRange range = restrictRange();
    if (state_.inputRangeActive()) {
        const StoredRange& in = state_.inputRange;
        view_.pointerColumn = in.lastColumn;
        view_.pointerRow = in.lastRow;
        if (!unprotected(in.lastColumn, in.lastRow)) restrictedWalk(keys::up, false);
        return;
    }
    if (state_.drillActive()) {
        view_.pointerColumn = range.last.column;
        view_.pointerRow = range.last.row;
        if (!drillDownCell(range.last.column, range.last.row)) restrictedWalk(keys::left, true);
        return;
    }
    // A second End switches the mode off again. Under an input range or drill restriction the key
    // has jumped to the last wanted cell above instead.
    state_.endMode = !state_.endMode;
    host_.statusChanged();
}

void PointerMovement::tab(bool forward) {
    const KeyCode key = forward ? keys::tab : keys::shiftTab;
    if (state_.inputRangeActive() || state_.drillActive()) return refuse(key);
    if (!state_.noTabStops) {
        const CellAddress from{int16_t(view_.pointerColumn), int16_t(view_.pointerRow)};
        const FormatTable& formats = store_.formats();
        auto found = findInReadingOrder(from, forward, restrictRange(), [&](const CellRecord& r) {
            return recordIsTabStop(r, formats);
        });
        // Finding the pointer's own cell means there is no other tab stop. That is remembered in
        // noTabStops, so later Tabs page by screenfuls without searching again.
        if (found && !(found->column == from.column && found->row == from.row)) {
            view_.pointerColumn = found->column;
            view_.pointerRow = found->row;
            return;
        }
        state_.noTabStops = true;
    }
    tabByScreenful(forward);
}

void PointerMovement::tabByScreenful(bool forward) {
    WorksheetWindow& win = view_.current();
    const CellRange range = restrictRange();
    if (forward) {
        // The column after the last one shown becomes both the pointer's column and the window's
        // first.
        int c = stepColumn(win.lastShownColumn, 1, range);
        if (c == 0) return refuse(keys::tab);
        view_.pointerColumn = c;
        win.firstColumn = c;
        return;
    }
    const int leftmost = minimumColumn();
    int c = stepColumn(win.firstColumn, -1, range);
    if (c == 0 || c < leftmost) return refuse(keys::shiftTab);
    view_.pointerColumn = c;
    // The page that ends just left of the old first column.
    const int room = scrollingWidth(win);
    // Adds columns leftwards while they fit. With room for 72, widths of 9 and old first column
    // 20, the pointer goes to 19 and the page starts at 12. A single column wider than the room is
    // still taken.
    int first = c, used = view_.widthOf(c, win);
    for (int k = stepColumn(c, -1, range); k != 0 && k >= leftmost; k = stepColumn(k, -1, range)) {
        used += view_.widthOf(k, win);
        if (used > room) break;
        first = k;
    }
    win.firstColumn = first;
    view_.fullRedraw = true;
}

void PointerMovement::nextWindow() {
    if (view_.windowCount != 2 || state_.inputRangeActive() || state_.drillActive())
        return refuse(keys::f1 + 5);
    WorksheetWindow& from = view_.current();
    // The pointer must be saved before currentWindow changes, because view_.current() then means
    // the other window.
    from.pointerColumn = view_.pointerColumn;
    from.pointerRow = view_.pointerRow;
    view_.currentWindow = view_.currentWindow == 1 ? 2 : 1;
    const WorksheetWindow& to = view_.current();
    view_.pointerColumn = to.pointerColumn;
    view_.pointerRow = to.pointerRow;
    view_.fullRedraw = true;
}

void PointerMovement::restrictedWalk(KeyCode key, bool drillDown) {
    CellRange range;
    if (drillDown) {
        range = restrictRange();
    } else {
        const StoredRange& in = state_.inputRange;
        range = CellRange::spanning({in.firstColumn, in.firstRow}, {in.lastColumn, in.lastRow});
    }
    const CellAddress from{int16_t(view_.pointerColumn), int16_t(view_.pointerRow)};
    // Right and Down search forward, Left and Up back. Left and Right go row by row, Up and Down
    // column by column.
    const bool forward = key == keys::right || key == keys::down;
    const bool readingOrder = key == keys::right || key == keys::left;
    auto wanted = [&](const CellRecord& r) {
        return drillDown ? recordDrillDown(r) : recordUnprotected(r);
    };
    if (drillDown) host_.setSearching(true);
    auto found = readingOrder ? findInReadingOrder(from, forward, range, wanted)
                              : findInColumnOrder(from, forward, range, wanted);
    if (drillDown) host_.setSearching(false);
    // Either nothing matched or the search came round to its start, so there is no other cell to
    // go to.
    const bool back = !found || (found->column == from.column && found->row == from.row);
    const bool startQualifies =
        range.contains(from.column, from.row) &&
        (drillDown ? drillDownCell(from.column, from.row) : unprotected(from.column, from.row));
    // With no match elsewhere and none under the pointer, the restriction could not be satisfied
    // by any key, so it is ended with a message. If the pointer's own cell qualifies, it stays
    // there without a beep.
    if (back && !startQualifies) {
        if (drillDown) {
            host_.showMessage(kMsgNoDrillDownCell);
            state_.drillRestriction = drill::kOff;
        } else {
            host_.showMessage(kMsgNoUnprotectedCell);
            state_.inputRange = StoredRange{};
            host_.inputRangeEnded();
        }
        view_.fullRedraw = true;
        return;
    }
    if (!back) {
        view_.pointerColumn = found->column;
        view_.pointerRow = found->row;
    }
    if (drillDown && state_.drillRestriction > 0 && state_.drillRestriction != drill::kRightward)
        state_.drillRestriction = drill::kOn;
}

// ---------------------------------------------------------------- titles

void PointerMovement::autoTitlesAfter(int oldColumn, int oldRow) {
    const WorksheetWindow& win = view_.current();
    // Titles appear when the pointer steps out of the columns or rows set aside for them. With
    // autoTitleColumn 2, moving from column 2 to 3 freezes the window's columns up to 2, unless
    // column 3 is the last one shown.
    const int tc = state_.autoTitleColumn, tr = state_.autoTitleRow;
    if (tc > 0 && !titleColumnsShown() && oldColumn <= tc && view_.pointerColumn == tc + 1 &&
        view_.pointerColumn != win.lastShownColumn)
        setColumnTitles();
    if (tr > 0 && !titleRowsShown() && oldRow <= tr && view_.pointerRow == tr + 1 &&
        view_.pointerRow != win.lastShownRow)
        setRowTitles();
}

bool PointerMovement::setRowTitles() {
    WorksheetWindow& win = view_.current();
    if (view_.pointerRow <= win.topRow) {
        host_.beep();
        return false;
    }
    // With top row 1 and the pointer in row 4, rows 1 to 3 become titles and scrolling starts at
    // row 4. A pointer in the top row leaves nothing to freeze, hence the beep above.
    win.titleFirstRow = win.topRow;
    win.titleLastRow = view_.pointerRow - 1;
    win.topRow = view_.pointerRow;
    view_.fullRedraw = true;
    host_.layoutColumns(view_.currentWindow);
    return true;
}

bool PointerMovement::setColumnTitles() {
    WorksheetWindow& win = view_.current();
    if (view_.pointerColumn <= win.firstColumn) {
        host_.beep();
        return false;
    }
    // The hidden columns are looked for before anything is changed, so a refusal leaves the window
    // as it was.
    for (int c = win.firstColumn; c < view_.pointerColumn; ++c) {
        if (view_.columnHidden(c)) {
            host_.showMessage(kMsgTitlesOverHidden);
            return false;
        }
    }
    win.titleFirstColumn = win.firstColumn;
    win.titleLastColumn = view_.pointerColumn - 1;
    win.firstColumn = view_.pointerColumn;
    view_.fullRedraw = true;
    host_.layoutColumns(view_.currentWindow);
    return true;
}

void PointerMovement::clearColumnTitles() {
    WorksheetWindow& win = view_.current();
    if (!win.hasTitleColumns()) return;
    const int count = win.titleLastColumn - win.titleFirstColumn + 1;
    win.titleFirstColumn = win.titleLastColumn = 0;
    // The window moves back by the number of freed columns: with titles in columns 1 and 2, a
    // first column of 10 becomes 8. The count has to be taken before the title fields are zeroed.
    win.firstColumn = std::max(win.firstColumn - count, 1);
    view_.fullRedraw = true;
    host_.layoutColumns(view_.currentWindow);
}

void PointerMovement::clearRowTitles() {
    WorksheetWindow& win = view_.current();
    if (win.titleRowCount() == 0) return;
    // Keeps the distance scrolled below the titles: with titles in rows 1 to 3, top row 4 becomes
    // 1 and top row 10 becomes 7.
    const int top = win.titleFirstRow + (win.topRow - win.titleLastRow - 1);
    win.titleFirstRow = win.titleLastRow = 0;
    win.topRow = std::max<int>(top, restrictRange().first.row);
    view_.fullRedraw = true;
    host_.layoutColumns(view_.currentWindow);
}

// ---------------------------------------------------------------- the view

void PointerMovement::scrollToPointer() {
    WorksheetWindow& win = view_.current();
    const int pc = view_.pointerColumn, pr = view_.pointerRow;
    // A pointer inside the titles is already visible, so that direction does not scroll.
    const bool inTitleColumns =
        win.hasTitleColumns() && pc >= win.titleFirstColumn && pc <= win.titleLastColumn;
    const bool inTitleRows =
        win.titleRowCount() > 0 && pr >= win.titleFirstRow && pr <= win.titleLastRow;
    // Brings the last shown column up to date before the pointer is compared with it.
    host_.layoutColumns(view_.currentWindow);
    if (!inTitleColumns) {
        if (pc < win.firstColumn) {
            win.firstColumn = pc;
        } else if (pc > win.lastShownColumn) {
            // The pointer's column becomes the rightmost one shown.
            const int room = scrollingWidth(win);
            // Widths are added from the pointer leftwards until the room is used up. With room 30,
            // widths of 9 and the pointer in column 10, columns 8 to 10 fit and 8 becomes the
            // first.
            int first = pc, used = view_.widthOf(pc, win);
            for (int c = pc - 1; c >= 1; --c) {
                if (win.hasTitleColumns() && c <= win.titleLastColumn) break;
                if (!usable(c)) continue;
                used += view_.widthOf(c, win);
                if (used > room) break;
                first = c;
            }
            win.firstColumn = first;
        }
    }
    if (!inTitleRows) {
        // With 20 rows and top row 1, a pointer in row 25 gives top row 6, which puts the pointer
        // on the last scrolling row.
        const int rows = std::max(win.scrollRows(), 1);
        if (pr < win.topRow)
            win.topRow = pr;
        else if (pr > win.topRow + rows - 1)
            win.topRow = pr - rows + 1;
    }
    // An input range keeps one more column or row of itself in view.
    if (state_.inputRangeActive()) {
        // When the pointer's column has just become the window's first and the input range goes on
        // to its left, the window starts one column earlier, unless titles or the restriction end
        // there. The rows follow the same rule.
        if (win.firstColumn == pc && pc > state_.inputRange.firstColumn && pc > minimumColumn() &&
            win.firstColumn != win.previousFirstColumn)
            win.firstColumn = std::max(pc - 1, 1);
        if (win.topRow == pr && pr > state_.inputRange.firstRow && pr > minimumRow() &&
            win.topRow != win.previousTopRow)
            win.topRow = pr - 1;
    }
    // The first column or top row may have changed since the earlier layout, so the shown columns
    // are worked out again for the drawing.
    host_.layoutColumns(view_.currentWindow);
}

}  // namespace tarvo
