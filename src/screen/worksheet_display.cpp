/*
 * Draws the one or two worksheet windows and keeps the cell pointer painted over them. Layout
 * first divides the screen and picks the columns of each window; drawing then chooses between a
 * full redraw, a scroll that fills in the rows moved into view, and leaving the window as it is.
 * Cells are read through a per-column cache that is restarted before each batch of rows. The
 * pointer is an overlay that remembers what it covered, so it is lifted before rows are drawn or
 * scrolled and painted again afterwards with a separate call.
 */
#include "screen/worksheet_display.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "screen/text_slots.h"
#include "store/cell_address.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// What the BIOS scroll puts into rows it moves in.
constexpr std::uint8_t kScrollBlankAttribute = 0x07;

}  // namespace

WorksheetDisplay::WorksheetDisplay(Screen& screen, CellStore& store, WorksheetView& view,
                                   const FormatSettings& settings, const TextSlots& slots,
                                   const Clock& clock)
    : screen_(screen),
      store_(store),
      view_(view),
      settings_(settings),
      slots_(slots),
      clock_(clock) {}

std::string WorksheetDisplay::columnName(int column) {
    return columnLetters(column);
}

// ------------------------------------------------------------------ layout

void WorksheetDisplay::layoutWindows() {
    // Sets the shared geometry first, because the window rectangles, the row-number border and the
    // row counts below are all derived from it.
    ScreenGeometry& g = screen_.geometry();
    const bool ring = view_.menuStyle == MenuStyle::kRing;
    const bool wide = view_.wideLayout;
    if (view_.windowCount != 2) view_.windowCount = 1;
    const bool sideBySide = view_.windowCount == 2 && view_.splitVertical;

    // The strip at the right is where the mouse arrows go.
    int strip = 4;
    if (!ring || wide || sideBySide) strip = 0;
    // This test comes after the one that clears the strip, so a wide ring layout with a mouse and
    // a visible border gives up four columns even when the windows stand side by side.
    if (view_.mousePresent && wide && ring && !view_.borderOff) strip = 4;

    int height, width;
    if (!ring) {
        g.borderWidth = 0;
        g.panelLines = 2;
        // With lastScreenRow 24 and 80 columns, the narrow layout without the ring menu leaves
        // height 22 and width 72; the wide one keeps 24 and 80.
        height = wide ? g.lastScreenRow : g.lastScreenRow - 2;
        width = wide ? g.screenColumns : g.screenColumns - 8;
    } else {
        height = g.lastScreenRow;
        width = g.screenColumns;
        g.panelLines = 4;
        g.borderWidth = wide && view_.borderOff ? 0 : 4;
    }
    g.lastUsableRow = height;
    g.usableColumns = width;

    WorksheetWindow& first = view_.window(1);
    WorksheetWindow& second = view_.window(2);
    // `right` and `bottom` are inclusive, while rightEdge is one past the last column, so widths
    // come from a plain subtraction. cellsLeft skips the row numbers and equals `left` when there
    // is no border.
    auto place = [&](WorksheetWindow& w, int borderRow, int bottom, int left, int right) {
        w.borderRow = borderRow;
        w.top = borderRow + 1;
        w.bottom = bottom;
        w.left = left;
        w.right = right;
        w.cellsLeft = left + g.borderWidth;
        w.rightEdge = right + 1;
    };
    // The first window gets the whole area before any split is tried, so a split that is refused
    // below needs nothing undone.
    place(first, g.panelLines, height, 1, width - strip);
    if (view_.windowCount == 2) {
        if (sideBySide) {
            const int room = width - strip;
            int size = first.size;
            // Each window keeps room for its border and one column.
            const int least = g.borderWidth + 1;
            // With room 80 and a border of 4, sizes 5 to 75 are accepted and anything else becomes
            // 40, giving columns 1-40 and 41-80.
            if (size < least || size > room - least) size = room / 2;
            place(first, g.panelLines, height, 1, size);
            place(second, g.panelLines, height, size + 1, room);
        } else {
            int size = first.size;
            const int rows = height - g.panelLines + 1;  // border rows included
            // Below a border row and one row of cells the size is unset.
            if (size < 2) size = rows / 2;
            // The size counts the border row. With 4 panel lines and height 24 there are 21 rows;
            // an unset size becomes 10, so the first window takes rows 4-13 and the second has its
            // border on 14. A size of 20 would put that border on row 24 with no cell row under
            // it, and the split is dropped.
            const int secondBorder = g.panelLines + size;
            if (secondBorder + 1 > height) {
                view_.windowCount = 1;  // the first keeps the whole height
            } else {
                place(first, g.panelLines, secondBorder - 1, 1, width - strip);
                place(second, secondBorder, height, 1, width - strip);
            }
        }
    }
    // What is on the screen belongs to the old rectangles, so the next draw must neither scroll it
    // nor skip a window.
    view_.fullRedraw = true;
}

// Fills win.visible from left to right, title columns first and then the columns from firstColumn
// on, until the window is full. In the current window the pass is repeated with firstColumn one
// further right until the pointer's column is in view, so this call can change the scroll
// position.
void WorksheetDisplay::layoutColumns(int w) {
    WorksheetWindow& win = view_.window(w);
    const bool current = w == view_.currentWindow;
    for (;;) {
        win.visible.clear();
        int x = win.cellsLeft;
        bool full = false;
        // Returns whether the column was placed. Once `full` is set nothing more is added, so a
        // narrow column cannot slip in behind a wide one that did not fit.
        auto add = [&](int column, bool title) {
            if (full) return false;
            const int width = view_.widthOf(column, win);
            if (x >= win.rightEdge) {
                full = true;
                return false;
            }
            if (x + width > win.rightEdge) {
                full = true;
                // A first column wider than the window is shown cut.
                if (!win.visible.empty()) return false;
                win.visible.push_back({column, x, win.rightEdge - x, title});
                x = win.rightEdge;
                return true;
            }
            win.visible.push_back({column, x, width, title});
            x += width;
            return true;
        };
        auto shown = [&](int column) { return view_.showHidden || !view_.columnHidden(column); };
        if (win.hasTitleColumns()) {
            for (int c = win.titleFirstColumn; c <= win.titleLastColumn && !full; ++c)
                if (shown(c)) add(c, true);
        }
        // The value firstColumn - 1 means that no scrolling column fits, which happens when the
        // titles use up the window.
        win.lastShownColumn = win.firstColumn - 1;
        for (int c = win.firstColumn; c <= view_.lastColumn && !full; ++c) {
            if (!shown(c)) continue;
            if (add(c, false)) win.lastShownColumn = c;
        }
        // The comparison with firstColumn guarantees an end: each round moves firstColumn one
        // right, so at the latest it reaches the pointer's column, even if that column is hidden.
        // A pointer standing in a title column is already visible and needs no scrolling.
        if (!current || view_.pointerColumn <= win.lastShownColumn ||
            view_.pointerColumn <= win.firstColumn || visibleColumn(win, view_.pointerColumn))
            break;
        ++win.firstColumn;
    }
    win.lastShownRow = std::min(view_.lastRow, win.topRow + win.scrollRows() - 1);
}

// The result points into win.visible and is invalid once layoutColumns rebuilds that list.
const VisibleColumn* WorksheetDisplay::visibleColumn(const WorksheetWindow& win, int column) const {
    for (const VisibleColumn& vc : win.visible)
        if (vc.column == column) return &vc;
    return nullptr;
}

// Title rows are tested first, so a row that is both a title and in the scrolled part maps to its
// title line. Zero means the row is not on the screen, and callers test for it.
int WorksheetDisplay::screenRowOf(const WorksheetWindow& w, int row) const {
    if (w.titleRowCount() > 0 && row >= w.titleFirstRow && row <= w.titleLastRow)
        return w.top + (row - w.titleFirstRow);
    if (row >= w.topRow && row <= w.lastShownRow && row - w.topRow < w.scrollRows())
        return w.scrollTop() + (row - w.topRow);
    return 0;
}

// ------------------------------------------------------------------ borders

void WorksheetDisplay::drawColumnBorder(int w) {
    const WorksheetWindow& win = view_.window(w);
    const std::uint8_t attr = screen_.colour(view_.borderOff ? colour::kNormal : colour::kBorder);
    // The blanks remove names left from an earlier layout, and with the border off and no title
    // set they are all that is drawn here.
    screen_.writeRepeated(videoCell(' ', attr), win.width(), win.borderRow, win.left);
    // A title replaces the column letters and is tested before borderOff, so it appears even when
    // the border is off.
    const int titleSlot = w == 1 ? slot::kWindow1Title : w == 2 ? slot::kWindow2Title : 0;
    if (titleSlot && slots_.isSet(titleSlot)) {
        screen_.writeText(
            win.borderRow, win.left, attr,
            expandText(slots_.text(titleSlot), win.width(), pageNumber_, clock_.now()));
        return;
    }
    if (view_.borderOff) return;
    for (const VisibleColumn& vc : win.visible) {
        std::string name = columnName(vc.column);
        if (view_.columnHidden(vc.column)) name += '*';
        const int n = static_cast<int>(name.size());
        // The name needs a blank beside it; a column too narrow shows stars.
        if (n < vc.width) {
            // The star of a hidden column counts as part of the name. In a column 9 wide, "B"
            // starts (9 - 1) / 2 = 4 columns in.
            screen_.writeText(win.borderRow, vc.screenColumn + (vc.width - n) / 2, attr, name);
        } else {
            screen_.writeText(win.borderRow, vc.screenColumn, attr, vc.width == 2 ? "**" : "*");
        }
    }
}

void WorksheetDisplay::drawRowNumber(const WorksheetWindow& win, int screenRow, int row,
                                     bool highlighted) {
    const int width = screen_.geometry().borderWidth;
    if (width <= 0) return;
    if (view_.borderOff) {
        screen_.writeRepeated(videoCell(' ', screen_.colour(colour::kNormal)), width, screenRow,
                              win.left);
        return;
    }
    const std::uint8_t attr = screen_.colour(highlighted ? colour::kNormal : colour::kBorder);
    std::string text;
    int leading = 0;
    // The number shows four digits, and the count of its leading cells in the special colour gives
    // the ten-thousands. Row 23045 shows as "3045" with two cells coloured; row 20007 shows as
    // "0007", which is why the zeros are put in.
    if (row > 9999) {
        const int last = row % 10000;
        text = std::to_string(last);
        text.insert(0, 4 - text.size(), '0');
        leading = row / 10000;
    } else {
        text = std::to_string(row);
    }
    screen_.writeField(screenRow, win.left, width, attr, text);
    if (leading > 0)
        screen_.fillAttribute(screenRow, win.left, std::min(leading, width),
                              screen_.colour(colour::kRowTenThousands));
}

// ------------------------------------------------------------------ rows

void WorksheetDisplay::resetCache(size_t slots) {
    // Entries are indexed by position in win.visible, so this must follow layoutColumns. The
    // generation kept here lets lookUp notice that records have moved since and stop using the
    // stored positions.
    cache_.assign(slots, CacheEntry{});
    cacheGeneration_ = store_.moveGeneration();
}

// Finds the record covering a cell and leaves it as the store's current one. With a valid slot it
// walks down the column from the last record found, which suits drawing rows from top to bottom; a
// slot of -1, a disabled cache or moved records lead to a direct search instead.
WorksheetDisplay::CellAt WorksheetDisplay::lookUp(int column, int row, int slot) {
    if (!cacheEnabled_ || slot < 0 || static_cast<size_t>(slot) >= cache_.size() ||
        store_.moveGeneration() != cacheGeneration_) {
        ++lookups_;
        if (!store_.cellLocate(column, row)) return {};
        return {true, store_.current()};
    }
    CacheEntry& e = cache_[static_cast<size_t>(slot)];
    // The walk goes forward only, so a row above the last one asked for starts the column again.
    if (!e.valid || row < e.lastAsked) {
        e = CacheEntry{};
        e.valid = true;
        ++lookups_;
        if (store_.columnStart(column, row) == CellStore::kEnd || !store_.hasCurrent()) {
            e.atEnd = true;
        } else {
            e.position = store_.currentPosition();
            e.firstRow = store_.current().row;
            e.lastRow = store_.current().lastRow();
        }
    }
    e.lastAsked = row;
    if (e.atEnd) return {};
    // This bound keeps the walk inside the column; the next position could otherwise belong to
    // other records.
    const RecordPosition end = store_.columnIndex().end(column);
    // One record can cover several rows. With records for rows 3 and 10-20, asking for row 5 steps
    // past the first and stops at the second; rows 5 to 9 are then answered as empty from firstRow
    // alone, and row 10 returns the record.
    while (row > e.lastRow) {
        const RecordPosition next = e.position.next();
        if (!(next < end)) {
            e.atEnd = true;
            return {};
        }
        ++lookups_;
        if (!store_.selectPosition(next)) {
            e.atEnd = true;
            return {};
        }
        e.position = next;
        e.firstRow = store_.current().row;
        e.lastRow = store_.current().lastRow();
    }
    // A column known empty down to its next record needs no lookup.
    if (row < e.firstRow) return {};
    // All columns share the store's single current record, so a look-up for another column has
    // usually moved it and the cached position must be selected again.
    if (!store_.hasCurrent() || !(store_.currentPosition() == e.position)) {
        ++lookups_;
        if (!store_.selectPosition(e.position)) return {};
    }
    return {true, store_.current()};
}

// getText takes no cell and works on the store's current record, so this must be called before
// another look-up moves it. For other kinds of record, and for hidden ones, the text passed on is
// empty.
std::string WorksheetDisplay::textOf(const CellRecord& record, const CellFormat& format,
                                     int width) {
    std::string text;
    if (!format.hidden && record.state() == CellFlags::kStateValue &&
        (record.isLabel() || record.isString()))
        text = store_.getText();
    return recordDisplayText(record, text, format, width, settings_);
}

std::uint8_t WorksheetDisplay::cellColour(const CellRecord& record,
                                          const CellFormat& format) const {
    // The first matching test decides. Hidden comes first so that a hidden cell does not show up
    // through its colour.
    int index = colour::kNormal;
    if (format.hidden) {
        index = colour::kNormal;
    } else if (record.flags & CellFlags::kEntryMade) {
        index = colour::kEntryMade;
    } else if (format.attr & cell_attr::kMarked) {
        index = colour::kFormatMarked;
    } else if (record.flags & CellFlags::kDrillDown) {
        index = colour::kInputMarked;
    } else if (format.unprotected) {
        index = colour::kUnprotected;
    }
    return screen_.colour(index);
}

void WorksheetDisplay::blankRow(const WorksheetWindow& win, int screenRow) {
    screen_.writeRepeated(videoCell(' ', screen_.colour(colour::kNormal)), win.width(), screenRow,
                          win.left);
}

// Shows the end of a text that starts in a column scrolled off to the left. The walk goes left
// from firstColumn and stops before the title columns. With columns 9 wide, a 20-character text
// two columns to the left has 18 characters covered, so its last 2 appear at scrollStart.
void WorksheetDisplay::drawTail(const WorksheetWindow& win, int row, int screenRow, int scrollStart,
                                int& free) {
    const int lowest = win.hasTitleColumns() ? win.titleLastColumn + 1 : 1;
    int covered = 0;
    for (int c = win.firstColumn - 1; c >= lowest; --c) {
        if (!view_.showHidden && view_.columnHidden(c)) continue;
        const int width = view_.widthOf(c, win);
        covered += width;
        CellAt cell = lookUp(c, row, -1);
        if (!cell.exists) continue;
        const CellFormat format =
            fetchCellFormat(cell.record, store_.formats(), win.defaultFormat, settings_);
        if (format.hidden) continue;
        const std::string text = textOf(cell.record, format, width);
        // The nearest cell with a visible format blocks everything further left, so a text too
        // short to reach the window ends the search.
        if (static_cast<int>(text.size()) <= covered) return;
        std::string tail = text.substr(static_cast<size_t>(covered));
        const int space = free - scrollStart;
        if (static_cast<int>(tail.size()) > space) tail.resize(static_cast<size_t>(space));
        screen_.writeText(screenRow, scrollStart, cellColour(cell.record, format), tail);
        const int end = scrollStart + static_cast<int>(tail.size());
        if (end < free)
            screen_.writeRepeated(videoCell(' ', screen_.colour(colour::kNormal)), free - end,
                                  screenRow, end);
        // Tells drawRow that the scrolling part is filled, so the title columns to its left are
        // cut there.
        free = scrollStart;
        return;
    }
}

// Works from right to left with `free` as the first column already filled. Each cell found may use
// the space up to `free`, which lets its text run over empty neighbours. With columns at 5, 14 and
// 23 and rightEdge 32, a 15-character text at 14 fills 14-28 when column 23 is empty, and is cut
// to 9 characters when it is not.
void WorksheetDisplay::drawRow(const WorksheetWindow& win, int row, int screenRow) {
    if (row < 1 || row > view_.lastRow) {
        blankRow(win, screenRow);
        return;
    }
    drawRowNumber(win, screenRow, row, false);
    const int count = static_cast<int>(win.visible.size());
    int titles = 0;
    while (titles < count && win.visible[static_cast<size_t>(titles)].title) ++titles;
    const int scrollStart =
        titles < count ? win.visible[static_cast<size_t>(titles)].screenColumn : win.rightEdge;

    int free = win.rightEdge;
    const std::uint8_t normal = screen_.colour(colour::kNormal);
    auto drawCell = [&](int i) {
        const VisibleColumn& vc = win.visible[static_cast<size_t>(i)];
        CellAt cell = lookUp(vc.column, row, i);
        if (!cell.exists) return;
        const int space = free - vc.screenColumn;
        if (space > 0) {
            const CellFormat format =
                fetchCellFormat(cell.record, store_.formats(), win.defaultFormat, settings_);
            // Formatting is offered no more than the column's own width, even beside empty cells;
            // the text that comes back is cut only at the space really available.
            const int field = std::min(space, view_.widthOf(vc.column, win));
            std::string text = textOf(cell.record, format, field);
            if (static_cast<int>(text.size()) > space) text.resize(static_cast<size_t>(space));
            screen_.writeText(screenRow, vc.screenColumn, cellColour(cell.record, format), text);
            const int end = vc.screenColumn + static_cast<int>(text.size());
            if (end < free)
                screen_.writeRepeated(videoCell(' ', normal), free - end, screenRow, end);
        }
        // Moved for every existing cell, so even one with an empty text stops a text coming from
        // the left.
        free = vc.screenColumn;
    };
    // The order matters: the scrolling columns come first, then a tail from the left if their
    // first cells are empty, and the titles last, since their texts may use whatever is still
    // free.
    for (int i = count - 1; i >= titles; --i) drawCell(i);
    if (free > scrollStart && win.firstColumn > 1) drawTail(win, row, screenRow, scrollStart, free);
    for (int i = titles - 1; i >= 0; --i) drawCell(i);
    // Cells left of `free` had no record, and blanking them removes what an earlier draw left
    // there.
    if (free > win.cellsLeft)
        screen_.writeRepeated(videoCell(' ', normal), free - win.cellsLeft, screenRow,
                              win.cellsLeft);
}

// ------------------------------------------------------------------ redraw

void WorksheetDisplay::syncWindows() {
    if (view_.windowCount != 2 || !view_.syncScroll) return;
    const WorksheetWindow& cur = view_.current();
    WorksheetWindow& other = view_.window(3 - view_.currentWindow);
    // Side-by-side windows share their rows, stacked ones their columns. A position inside the
    // other window's titles or beyond the sheet is not taken over, and that window stays where it
    // is.
    if (view_.splitVertical) {
        if (cur.topRow > other.titleLastRow && cur.topRow <= view_.lastRow)
            other.topRow = cur.topRow;
    } else {
        if (cur.firstColumn > other.titleLastColumn && cur.firstColumn <= view_.lastColumn)
            other.firstColumn = cur.firstColumn;
    }
}

void WorksheetDisplay::drawFull(WorksheetWindow& win) {
    // The window number is worked out from the address, so `win` must be an element of
    // view_.windows and not a copy.
    const int w = static_cast<int>(&win - view_.windows.data()) + 1;
    layoutColumns(w);
    drawColumnBorder(w);
    resetCache(win.visible.size());
    for (int i = 0; i < win.titleRowCount() && win.top + i <= win.bottom; ++i)
        drawRow(win, win.titleFirstRow + i, win.top + i);
    for (int s = win.scrollTop(); s <= win.bottom; ++s)
        drawRow(win, win.topRow + (s - win.scrollTop()), s);
}

void WorksheetDisplay::drawWindow(int w) {
    WorksheetWindow& win = view_.window(w);
    // Scrolling can reuse the screen only if the columns are unchanged. With a mouse present every
    // draw is a full one.
    bool full = view_.fullRedraw || view_.mousePresent ||
                win.firstColumn != win.previousFirstColumn ||
                view_.showHidden != win.previousShowHidden;
    // A pointer moved past the shown columns needs the layout to follow it.
    if (!full && w == view_.currentWindow && view_.pointerColumn > win.lastShownColumn) full = true;
    if (full) {
        drawFull(win);
    } else if (win.topRow != win.previousTopRow) {
        // layoutColumns does not run on this path, so the last shown row has to be brought up to
        // date here.
        win.lastShownRow = std::min(view_.lastRow, win.topRow + win.scrollRows() - 1);
        const int d = win.topRow - win.previousTopRow;
        const int rows = win.scrollRows();
        resetCache(win.visible.size());
        // A jump of a whole window or more, or no earlier top row, leaves no row worth keeping.
        if (std::abs(d) < rows && win.previousTopRow > 0) {
            screen_.scroll(win.scrollTop(), win.left, win.bottom, win.right, d,
                           kScrollBlankAttribute);
            // Only rows uncovered by the scroll are drawn. For d = 3 and bottom 24 these are
            // screen rows 22-24; for d = -2 and scrollTop 5 they are rows 5 and 6.
            const int first = d > 0 ? win.bottom - d + 1 : win.scrollTop();
            const int last = d > 0 ? win.bottom : win.scrollTop() - d - 1;
            for (int s = first; s <= last; ++s) drawRow(win, win.topRow + (s - win.scrollTop()), s);
        } else {
            for (int s = win.scrollTop(); s <= win.bottom; ++s)
                drawRow(win, win.topRow + (s - win.scrollTop()), s);
        }
    }
    win.previousTopRow = win.topRow;
    win.previousFirstColumn = win.firstColumn;
    win.previousShowHidden = view_.showHidden;
}

// The pointer is lifted first, because a scroll would carry its colours to another row and its
// saved cells would then be put back in the wrong place. Positions are synchronised before either
// window is drawn. A frozen display returns early and keeps fullRedraw pending.
void WorksheetDisplay::drawWindows() {
    if (view_.displayFrozen) return;
    removePointer();
    syncWindows();
    for (int w = 1; w <= view_.windowCount; ++w) drawWindow(w);
    view_.fullRedraw = false;
}

void WorksheetDisplay::clampPointer() {
    WorksheetWindow& win = view_.current();
    // The rows shown follow the top row even where no draw has run since it
    // moved (a frozen display).
    win.lastShownRow = std::min(view_.lastRow, win.topRow + win.scrollRows() - 1);
    // Title cells lie outside the scrolled area but are valid places for the pointer, so rows and
    // columns are exempted separately.
    const bool titleRow = win.titleRowCount() > 0 && view_.pointerRow >= win.titleFirstRow &&
                          view_.pointerRow <= win.titleLastRow;
    if (!titleRow) {
        view_.pointerRow = std::max(view_.pointerRow, win.topRow);
        // When no row can be shown, lastShownRow lies above topRow and using it as a limit would
        // undo the previous line.
        if (win.lastShownRow >= win.topRow)
            view_.pointerRow = std::min(view_.pointerRow, win.lastShownRow);
    }
    const bool titleColumn = win.hasTitleColumns() && view_.pointerColumn >= win.titleFirstColumn &&
                             view_.pointerColumn <= win.titleLastColumn;
    // There is no limit on the right, since layoutColumns scrolls the window to follow a pointer
    // past its last column.
    if (!titleColumn && view_.pointerColumn < win.firstColumn)
        view_.pointerColumn = win.firstColumn;
}

void WorksheetDisplay::redrawRow(int w, int row) {
    if (view_.displayFrozen) return;
    const WorksheetWindow& win = view_.window(w);
    // The row may lie above those drawn last, and the list of columns may have changed size, so
    // old entries are dropped.
    resetCache(win.visible.size());
    if (win.titleRowCount() > 0 && row >= win.titleFirstRow && row <= win.titleLastRow)
        drawRow(win, row, win.top + (row - win.titleFirstRow));
    // Not an alternative to the title test: a row can appear in both parts, and then both copies
    // are redrawn.
    if (row >= win.topRow && row <= win.lastShownRow && row - win.topRow < win.scrollRows())
        drawRow(win, row, win.scrollTop() + (row - win.topRow));
}

void WorksheetDisplay::redrawPointerRow(const PointerContext& context) {
    if (view_.displayFrozen) return;
    removePointer();
    for (int w = 1; w <= view_.windowCount; ++w) redrawRow(w, view_.pointerRow);
    paintPointer(context);
}

// ------------------------------------------------------------------ pointer

void WorksheetDisplay::paintBorderHighlight(bool highlighted) {
    // Uses the place recorded in pointer_ and not the view's current one, so the old highlight can
    // be removed after the pointer has moved on.
    const WorksheetWindow& win = view_.window(pointer_.window);
    drawRowNumber(win, pointer_.row, pointer_.worksheetRow, highlighted);
    const int titleSlot = pointer_.window == 1 ? slot::kWindow1Title : slot::kWindow2Title;
    if (view_.borderOff || slots_.isSet(titleSlot)) return;
    screen_.fillAttribute(win.borderRow, pointer_.column, pointer_.width,
                          screen_.colour(highlighted ? colour::kNormal : colour::kBorder));
}

void WorksheetDisplay::paintPointer(const PointerContext& context) {
    if (view_.displayFrozen) return;
    // Without this the cells saved below could already carry pointer colours, and restoring them
    // would leave a mark behind.
    removePointer();
    if (highlight_ && !context.findMode) return paintRangeHighlight(*highlight_);
    if (view_.pointerOff || context.findMode || context.anchoredRange) return;
    const WorksheetWindow& win = view_.current();
    const VisibleColumn* vc = visibleColumn(win, view_.pointerColumn);
    const int row = screenRowOf(win, view_.pointerRow);
    if (!vc || row == 0) return;
    const int width = std::min(vc->width, win.rightEdge - vc->screenColumn);
    if (width <= 0) return;

    bool unprotected = false;
    ++lookups_;
    // An empty cell has no record and gets the normal pointer colour.
    if (store_.cellLocate(view_.pointerColumn, view_.pointerRow))
        unprotected = (store_.current().flags & CellFlags::kProtected) == 0;

    pointer_.painted = true;
    pointer_.window = view_.currentWindow;
    pointer_.row = row;
    pointer_.column = vc->screenColumn;
    pointer_.width = width;
    pointer_.worksheetRow = view_.pointerRow;
    pointer_.worksheetColumn = view_.pointerColumn;
    // The covered cells are copied before the attribute is changed; removePointer relies on this
    // copy and on the width stored with it.
    pointer_.saved.resize(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        pointer_.saved[static_cast<size_t>(i)] = screen_.video().cell(row, vc->screenColumn + i);
    screen_.fillAttribute(
        row, vc->screenColumn, width,
        screen_.colour(unprotected ? colour::kPointerUnprotected : colour::kPointer));
    paintBorderHighlight(true);
    screen_.setCursor(row, vc->screenColumn + vc->width / 2);
}

void WorksheetDisplay::paintRangeHighlight(const CellRange& range) {
    const WorksheetWindow& win = view_.current();
    const std::uint8_t attr = screen_.colour(colour::kPointer);
    pointer_.rangeSaved.clear();
    for (const VisibleColumn& vc : win.visible) {
        if (vc.column < range.first.column || vc.column > range.last.column) continue;
        const int width = std::min(vc.width, win.rightEdge - vc.screenColumn);
        for (int r = range.first.row; r <= range.last.row; ++r) {
            const int row = screenRowOf(win, r);
            if (row == 0) {
                // Past the last shown row nothing further down is visible, so the loop can end. A
                // row hidden above the scrolled part is merely skipped, because later rows may
                // still be on the screen.
                if (r > win.lastShownRow) break;
                continue;
            }
            for (int i = 0; i < width; ++i) {
                const int c = vc.screenColumn + i;
                pointer_.rangeSaved.push_back({row, c, screen_.video().cell(row, c)});
            }
            screen_.fillAttribute(row, vc.screenColumn, width, attr);
        }
    }
    pointer_.painted = true;
    pointer_.range = true;
    pointer_.window = view_.currentWindow;
    if (const VisibleColumn* vc = visibleColumn(win, view_.pointerColumn)) {
        if (const int row = screenRowOf(win, view_.pointerRow))
            screen_.setCursor(row, vc->screenColumn + vc->width / 2);
    }
}

void WorksheetDisplay::removePointer() {
    // A frozen display is left exactly as it stands, pointer and all.
    if (!pointer_.painted || view_.displayFrozen) return;
    pointer_.painted = false;
    // A range has no border highlight and does not fill in the single-cell fields, so this path
    // returns before they are used.
    if (pointer_.range) {
        pointer_.range = false;
        // Restored in reverse, so that a cell saved twice gets its first copy.
        for (auto it = pointer_.rangeSaved.rbegin(); it != pointer_.rangeSaved.rend(); ++it)
            screen_.video().setCell(it->row, it->column, it->cell);
        pointer_.rangeSaved.clear();
        return;
    }
    for (int i = 0; i < pointer_.width; ++i)
        screen_.video().setCell(pointer_.row, pointer_.column + i,
                                pointer_.saved[static_cast<size_t>(i)]);
    // The border was not saved as cells; its row number is redrawn and its column name recoloured.
    paintBorderHighlight(false);
}

}  // namespace tarvo
