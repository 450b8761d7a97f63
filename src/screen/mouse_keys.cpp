/*
 * Turns mouse events and a held left button into key codes. keyForEvent translates one event: a
 * right press becomes Escape, and a left press goes to leftPress, which may also start a hold.
 * While a hold is on, nextHeldKey waits until nextAt_ and gives the next arrow repeat or walk
 * step, until the button is let go or a macro reads. startHold sets hold_, nextAt_ and
 * releasesAtPress_ together, because nextHeldKey judges the hold by all three.
 */
#include "screen/mouse_keys.h"

#include "platform/clock.h"

namespace tarvo {
namespace {

// How often a held button is looked at while it gives no key (a walk that
// has arrived, Help waiting for the release).
constexpr unsigned kIdlePollMs = 10;

bool inWindowArea(const WorksheetWindow& w, int column, int row) {
    return row >= w.borderRow && row <= w.bottom && column >= w.left && column <= w.right;
}

}  // namespace

// The row picks the key: row 5 gives kKeys[2], the up arrow, while row 8 is already past the last
// arrow and gives none.
KeyCode MouseArrows::keyAt(int column, int row) {
    if (column < kColumn - 1 || column > kColumn + 1) return keys::none;
    if (row < kFirstRow || row >= kFirstRow + 5) return keys::none;
    return kKeys[row - kFirstRow];
}

MouseKeys::MouseKeys(Mouse& mouse, Keyboard& keyboard, const WorksheetView& view,
                     const PanelSettings& panel, Clock& clock, MouseKeyContext context)
    : mouse_(mouse),
      keyboard_(keyboard),
      view_(view),
      panel_(panel),
      clock_(clock),
      context_(std::move(context)) {}

// Without a mode callback the translator behaves as in READY mode.
int MouseKeys::mode() const {
    return context_.mode ? context_.mode() : mode::kReady;
}

bool MouseKeys::pointMode() const {
    return mode() == mode::kPoint;
}

// A delay of -1 must become 0 here, since casting it to unsigned would give an enormous wait.
unsigned MouseKeys::stepDelay() const {
    return repeatDelay_ > 0 ? static_cast<unsigned>(repeatDelay_) : 0u;
}

void MouseKeys::setRepeatDelay(int milliseconds) {
    if (milliseconds < -1 || milliseconds > 500) milliseconds = kDefaultRepeatDelay;
    repeatDelay_ = milliseconds;
    // A hold begun under the old delay ends here, so no repeat carries over into the new setting.
    hold_ = Hold::kNone;
    if (milliseconds < 0) {
        mouse_.stop();
    } else {
        mouse_.restart();
    }
}

bool MouseKeys::cellAt(const WorksheetView& view, const WorksheetWindow& w, int column, int row,
                       int& cellColumn, int& cellRow) {
    if (row < w.scrollTop() || row > w.bottom) return false;
    // With the scrolling rows starting at screen row 6 and topRow 20, a click on screen row 8
    // means worksheet row 22. The output parameters are written only when the result is true.
    const int worksheetRow = w.topRow + (row - w.scrollTop());
    if (worksheetRow < 1 || worksheetRow > view.lastRow) return false;
    for (const VisibleColumn& shown : w.visible) {
        if (column < shown.screenColumn || column >= shown.screenColumn + shown.width) continue;
        if (shown.title) return false;
        cellColumn = shown.column;
        cellRow = worksheetRow;
        return true;
    }
    return false;
}

KeyCode MouseKeys::keyForEvent(const MouseEvent& event, bool macroReading) {
    mouse_.setCurrentEvent(event);
    const int m = mode();
    const bool worksheetMode = m == mode::kReady || m == mode::kPoint;
    if (event.mask & mouse_mask::rightPressed) {
        // The anchor collapses before the Escape check, so in POINT mode this happens even when
        // Escape itself is refused with a beep.
        if (m == mode::kPoint && context_.dropRangeAnchor) context_.dropRangeAnchor();
        if (keyboard_.escapeDisabled()) {
            if (context_.beep) context_.beep();
            return keys::none;
        }
        return keys::escape;
    }
    if (event.mask & mouse_mask::leftPressed) {
        // Event positions count from 0, the screen cells used below from 1.
        const KeyCode key = leftPress(event.column + 1, event.row + 1, macroReading);
        if (key != keys::none || (worksheetMode && !passEvents_)) return key;
    }
    // The worksheet has no use for other events; menus, dialogs and
    // choosers read the event themselves.
    if (worksheetMode && !passEvents_) return keys::none;
    return passEvents_ || m == mode::kMenu ? keys::mouse : keys::none;
}

// The tests run from the most specific target to the least: arrows, panel rows, the other window,
// then cells. A reading macro blocks all of them except the panel click in READY mode.
KeyCode MouseKeys::leftPress(int column, int row, bool macroReading) {
    const int m = mode();
    const bool pointing = (m == mode::kReady || m == mode::kPoint) && !macroReading;
    // The arrows come before the panel rows: the left arrow sits on the
    // third panel row, and a click on it means the arrow.
    if (pointing && panel_.mouseArrows && mouse_.present()) {
        if (const KeyCode arrow = MouseArrows::keyAt(column, row); arrow != keys::none) {
            if (arrow == keys::f1) {
                // Delivered once, when the button is let go.
                startHold(Hold::kHelp, clock_.milliseconds());
                return keys::none;
            }
            heldKey_ = arrow;
            startHold(Hold::kArrow, clock_.milliseconds() + stepDelay());
            return arrow;
        }
    }
    const int panelRows = view_.menuStyle == MenuStyle::kPullDown ? 1 : 3;
    if (m == mode::kReady && row >= 1 && row <= panelRows) return keys::menu;
    if (!pointing) return keys::none;

    if (view_.windowCount == 2) {
        const WorksheetWindow& other = view_.window(view_.currentWindow == 1 ? 2 : 1);
        if (inWindowArea(other, column, row)) {
            // Once there, a held button walks on towards the mouse.
            startHold(Hold::kWalk, clock_.milliseconds() + stepDelay());
            return keys::f1 + 5;  // WINDOW
        }
    }
    int cellColumn = 0, cellRow = 0;
    if (!cellAt(view_, view_.current(), column, row, cellColumn, cellRow)) return keys::none;
    if (cellColumn == view_.pointerColumn && cellRow == view_.pointerRow) return keys::enter;

    if (m == mode::kPoint && !(context_.rangeAnchored && context_.rangeAnchored())) {
        // The '.' has to reach the key handling before any step, so that the anchor lands on the
        // cell the pointer is leaving. A missing rangeAnchored callback counts as no anchor.
        startHold(Hold::kWalk, clock_.milliseconds());  // the first step follows at once
        return '.';
    }
    startHold(Hold::kWalk, clock_.milliseconds() + stepDelay());
    return walkStep();
}

void MouseKeys::startHold(Hold hold, std::uint64_t nextAt) {
    hold_ = hold;
    nextAt_ = nextAt;
    // Remembering the release count lets nextHeldKey notice a quick release and new press between
    // two looks, when the button appears down both times.
    releasesAtPress_ = mouse_.leftReleases();
}

// Columns are settled before rows: from column 2, row 2 to column 4, row 3 the steps are right,
// right, down. Mouse and pointer are read afresh at each call, so the walk follows a moving mouse.
KeyCode MouseKeys::walkStep() const {
    int cellColumn = 0, cellRow = 0;
    if (!cellAt(view_, view_.current(), mouse_.column() + 1, mouse_.row() + 1, cellColumn,
                cellRow)) {
        return keys::none;  // off the window's cells: wait for the mouse to come back
    }
    if (cellColumn > view_.pointerColumn) return keys::right;
    if (cellColumn < view_.pointerColumn) return keys::left;
    if (cellRow > view_.pointerRow) return keys::down;
    if (cellRow < view_.pointerRow) return keys::up;
    return keys::none;
}

void MouseKeys::waitUntilDue() {
    mouse_.beginWait();
    keyboard_.present();
    const std::uint64_t now = clock_.milliseconds();
    if (nextAt_ > now) clock_.sleepMilliseconds(static_cast<unsigned>(nextAt_ - now));
    mouse_.endWait();
}

// Blocks until there is a key to give or the hold ends. A walk without a step and a waiting Help
// stay in the loop and look again after kIdlePollMs.
KeyCode MouseKeys::nextHeldKey(bool macroReading) {
    if (macroReading || !mouse_.present()) {
        hold_ = Hold::kNone;
        return keys::none;
    }
    while (hold_ != Hold::kNone) {
        waitUntilDue();
        const bool held = (mouse_.buttonsDown() & mouse_button::left) != 0 &&
                          mouse_.leftReleases() == releasesAtPress_;
        const Hold was = hold_;
        if (!held) {
            hold_ = Hold::kNone;
            return was == Hold::kHelp ? keys::f1 : keys::none;
        }
        const std::uint64_t now = clock_.milliseconds();
        switch (was) {
            case Hold::kArrow:
                // The next repeat is counted from now rather than from the old due time, so slow
                // drawing does not cause a burst of overdue keys.
                nextAt_ = now + stepDelay();
                return heldKey_;
            case Hold::kWalk:
                if (const KeyCode step = walkStep(); step != keys::none) {
                    nextAt_ = now + stepDelay();
                    return step;
                }
                nextAt_ = now + kIdlePollMs;
                break;
            case Hold::kHelp:
            case Hold::kNone:
                nextAt_ = now + kIdlePollMs;
                break;
        }
    }
    return keys::none;
}

}  // namespace tarvo
