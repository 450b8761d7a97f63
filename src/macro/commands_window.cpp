// Column widths and hiding, titles, the split into two windows, and go-to.
#include <algorithm>

#include "macro/worksheet_commands.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

constexpr int kPromptWidth = 173;
constexpr int kPromptColumns = 246;
constexpr int kPromptDefaultWidth = 212;
constexpr int kPromptHide = 239;
constexpr int kPromptShow = 238;
constexpr int kPromptGoto = 2;
constexpr int kMinWidth = 1;
constexpr int kMaxWidth = 240;

}  // namespace

// Limits the answer to 1 to 240 and passes show on with the question, so the caller can apply a
// width while it is still being chosen.
std::optional<int> WorksheetCommands::askWidth(int prompt, int current,
                                               const std::function<void(int)>& show) {
    NumberQuestion q{prompt, current, kMinWidth, kMaxWidth, show};
    return w_.prompts.askNumber(q);
}

// Number 1001 changes the window's default width. 5065 and 5066 ask for a range of columns, other
// numbers take the pointer's column; 5064 and 5066 then write 0 without asking for a width.
MenuResult WorksheetCommands::widthCommand(int number) {
    WorksheetView& view = w_.view;
    if (number == 1001) {
        WorksheetWindow& win = view.current();
        const int before = win.defaultWidth;
        // The callback writes the proposed width straight into the window, so the old one has to
        // be put back when the question is left.
        auto width = askWidth(kPromptDefaultWidth, view.widthOf(0, win), [&](int n) {
            win.defaultWidth = n;
            w_.host.redraw();
        });
        win.defaultWidth = width ? *width : before;
        w_.host.redraw();
        return width ? MenuResult::kEnd : MenuResult::kStay;
    }
    int first = view.pointerColumn, last = view.pointerColumn;
    if (number == 5065 || number == 5066) {
        auto range = askRange(kPromptColumns);
        if (!range) return MenuResult::kStay;
        first = range->first.column;
        last = std::min<int>(range->last.column, kWorksheetColumns);
    }
    // Columns count from 1 and the array from 0. The range above is cut to kWorksheetColumns,
    // which keeps a larger answer from indexing past it.
    auto widthSlot = [&](int c) -> std::uint8_t& { return view.columnWidth[size_t(c - 1)]; };
    auto setAll = [&](int n) {
        for (int c = first; c <= last; ++c) widthSlot(c) = std::uint8_t(n);
    };
    if (number == 5064 || number == 5066) {
        // 0 lies below kMinWidth, so it cannot come from an answered width question and stays
        // distinct from one.
        setAll(0);
        w_.host.redraw();
        return MenuResult::kEnd;
    }
    // The widths may differ from column to column and the callback overwrites them all, so a copy
    // of each is kept for a cancelled question.
    std::vector<std::uint8_t> before;
    for (int c = first; c <= last; ++c) before.push_back(widthSlot(c));
    auto width = askWidth(kPromptWidth, view.widthOf(first, view.current()), [&](int n) {
        setAll(n);
        w_.host.redraw();
    });
    if (width) {
        setAll(*width);
    } else {
        for (int c = first; c <= last; ++c) widthSlot(c) = before[size_t(c - first)];
    }
    w_.host.redraw();
    return width ? MenuResult::kEnd : MenuResult::kStay;
}

MenuResult WorksheetCommands::hideCommand(int number) {
    const bool hide = number == 1010;
    auto range = askRange(hide ? kPromptHide : kPromptShow);
    if (!range) return MenuResult::kStay;
    const int last = std::min<int>(range->last.column, kWorksheetColumns);
    for (int c = range->first.column; c <= last; ++c) w_.view.setColumnHidden(c, hide);
    w_.host.redraw();
    return MenuResult::kEnd;
}

MenuResult WorksheetCommands::titlesCommand(int number) {
    PointerMovement& m = w_.movement;
    switch (number) {
        case 1014:
            // Both at once: neither is set unless the pointer allows both.
            if (w_.view.pointerRow <= w_.view.current().topRow ||
                w_.view.pointerColumn <= w_.view.current().firstColumn) {
                w_.host.beep();
                break;
            }
            // Row titles are set only if the column titles were accepted, so a refusal of the
            // first leaves the second alone.
            if (m.setColumnTitles()) m.setRowTitles();
            break;
        case 1015:
            m.setRowTitles();
            break;
        case 1016:
            m.setColumnTitles();
            break;
        default:
            m.clearRowTitles();
            m.clearColumnTitles();
            break;
    }
    w_.host.redraw();
    return MenuResult::kEnd;
}

// 5067 splits at the pointer's row and 5068 at its column, 5069 and 5070 switch joint scrolling,
// and other numbers return to one window.
MenuResult WorksheetCommands::windowCommand(int number) {
    WorksheetView& view = w_.view;
    switch (number) {
        case 5067:
        case 5068: {
            if (view.windowCount == 2) {
                w_.host.beep();
                return MenuResult::kEnd;
            }
            WorksheetWindow& win = view.current();
            int size = 0;
            if (number == 5067) {
                // Turns the pointer's row into a screen row: with scrollTop 5, topRow 10 and the
                // pointer in row 14 it is 9. A split on or outside the window's edges is refused.
                const int screenRow = win.scrollTop() + (view.pointerRow - win.topRow);
                if (view.pointerRow < win.topRow || screenRow <= win.top ||
                    screenRow >= win.bottom) {
                    w_.host.beep();
                    return MenuResult::kEnd;
                }
                size = screenRow - win.borderRow;
            } else {
                // Stays 0 when the pointer's column is not among the visible ones or shows just as
                // a title; the comparison with cellsLeft then turns the split down.
                int screenColumn = 0;
                for (const VisibleColumn& vc : win.visible)
                    if (vc.column == view.pointerColumn && !vc.title)
                        screenColumn = vc.screenColumn;
                if (screenColumn <= win.cellsLeft) {
                    w_.host.beep();
                    return MenuResult::kEnd;
                }
                size = screenColumn - win.left;
            }
            // The second window starts as a copy of the first, so it must be made before win.size
            // changes. Its list of visible columns belongs to the other place on the screen and is
            // emptied.
            WorksheetWindow& second = view.window(2);
            second = win;
            second.visible.clear();
            if (number == 5067)
                second.topRow = view.pointerRow;
            else
                second.firstColumn = view.pointerColumn;
            second.pointerColumn = view.pointerColumn;
            second.pointerRow = view.pointerRow;
            win.size = size;
            view.currentWindow = 1;
            view.windowCount = 2;
            view.splitVertical = number == 5068;
            break;
        }
        case 5069:
            view.syncScroll = true;
            break;
        case 5070:
            view.syncScroll = false;
            break;
        default:
            // Window 1 is the one that survives, so window 2 is copied over it first when the
            // pointer is there.
            if (view.windowCount == 2 && view.currentWindow == 2) {
                // The window the pointer is in stays.
                WorksheetWindow kept = view.window(2);
                kept.size = 0;
                view.window(1) = kept;
            }
            view.windowCount = 1;
            view.currentWindow = 1;
            view.window(1).size = 0;
            break;
    }
    w_.host.redraw();
    return MenuResult::kEnd;
}

// Uses just the first cell of the answered range. The checks for titles, the store's limits and
// hidden columns come before the first change, so a refused target leaves pointer and window as
// they were.
void WorksheetCommands::gotoCell() {
    if (w_.pointer.inputRangeActive()) {
        w_.host.beep();
        return;
    }
    RangeQuestion q;
    q.prompt = kPromptGoto;
    q.anchored = false;
    const RangeAnswer answer = w_.prompts.askRange(q);
    if (!answer.chosen()) return;
    const CellAddress target = answer.range.first;
    WorksheetView& view = w_.view;
    WorksheetWindow& win = view.current();
    const bool inTitles = (win.hasTitleColumns() && target.column <= win.titleLastColumn) ||
                          (win.titleRowCount() > 0 && target.row <= win.titleLastRow);
    // A running macro may put the pointer into the titles; the window is then not scrolled,
    // because title cells stay on the screen.
    if (!w_.host.macroRunning() && inTitles) {
        w_.host.beep();
        return;
    }
    if (target.column > w_.store.lastColumn() || target.row > w_.store.lastRow()) {
        w_.host.showMessage(kMsgBadAddress, addressText(target));
        return;
    }
    if (view.columnHidden(target.column) && !view.showHidden) {
        w_.host.showMessage(kMsgGotoHiddenColumn);
        return;
    }
    bool visible = target.row >= win.topRow && target.row <= win.lastShownRow;
    bool columnShown = false;
    for (const VisibleColumn& vc : win.visible)
        if (vc.column == target.column && !vc.title) columnShown = true;
    visible = visible && columnShown;
    // Scrolling happens only when the target's row or column is not shown outside the titles; the
    // target then becomes the top left cell of the window.
    if (!visible && !inTitles) {
        win.firstColumn = target.column;
        win.topRow = target.row;
    }
    view.pointerColumn = target.column;
    view.pointerRow = target.row;
    w_.host.redraw();
}

}  // namespace tarvo
