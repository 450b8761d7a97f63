/*
 * Draws the lines around the worksheet and keeps the small state that ties them together. The cell
 * line is built from the store into cellLine_, and drawPanel repaints that cached text without
 * asking the store again. The mode indicator is drawn after the line it stands on, because
 * repainting the line wipes it. indicatorStart_ remembers where it begins so that the next drawing
 * can blank it, and indicatorFloor_, set with the status line, keeps it clear of a long bottom
 * text. Drawing is skipped while the panel or display is frozen, except for errors.
 */
#include "screen/control_panel.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "screen/cell_text.h"
#include "store/cell_address.h"
#include "store/cell_store.h"
#include "values/format_settings.h"
#include "values/number_text.h"

namespace tarvo {

std::string_view modeWord(int mode) {
    switch (mode) {
        case mode::kWait:
            return "WAIT";
        case mode::kPoint:
            return "POINT";
        case mode::kEdit:
            return "EDIT";
        case mode::kMenu:
            return "MENU";
        case mode::kFind:
            return "FIND";
        default:
            return "READY";
    }
}

// Everything but the message function is kept by reference, so those objects must outlive the
// panel. Changes to the view, slots or indicators show at the next drawing.
ControlPanel::ControlPanel(Screen& screen, WorksheetView& view, CellStore& store,
                           const FormatSettings& settings, TextSlots& slots,
                           IndicatorState& indicators, const Clock& clock, MessageTexts messages)
    : screen_(screen),
      view_(view),
      store_(store),
      settings_(settings),
      slots_(slots),
      indicators_(indicators),
      clock_(clock),
      messages_(std::move(messages)) {}

// The page number and the clock's time are handed over afresh at each call, so a text that uses
// them is as current as its last drawing.
std::string ControlPanel::expanded(int slot, int width) const {
    return expandText(slots_.text(slot), width, pageNumber_, clock_.now());
}

// ------------------------------------------------------------------ line 1

std::string ControlPanel::buildCellLine() {
    // With the border off the whole line is empty, the address included.
    if (view_.borderOff) return {};
    const int column = view_.pointerColumn, row = view_.pointerRow;
    std::string line = addressText(column, row) + ":";
    const bool exists = store_.cellLocate(column, row);
    // A copy, because later store calls may change the current record.
    const CellRecord record = exists ? store_.current() : CellRecord{};
    // A position with no cell does not count as unprotected, so under global protection it shows
    // PR like a protected cell.
    const bool unprotected = exists && (record.flags & CellFlags::kProtected) == 0;
    if (unprotected) {
        line += "U";
    } else if (view_.globalProtection) {
        line += "PR";
    }
    line += ' ';
    if (!exists) return line;
    if (record.flags & 0x8000) line += "F ";

    const CellFormat format =
        fetchCellFormat(record, store_.formats(), view_.current().defaultFormat, settings_);
    const bool hasValue = record.state() != CellFlags::kStateNoValue;
    int description = 0;
    const bool entered = (record.flags & CellFlags::kEntryMade) != 0;
    if (record.isLabel()) {
        description = panel_message::kLabel;
    } else if (record.isString()) {
        description = entered ? panel_message::kStringEntered : panel_message::kString;
    } else {
        description = entered ? panel_message::kNumberEntered : panel_message::kNumber;
    }
    if (hasValue && messages_) line += messages_(description);
    // A hidden cell still gets its description; just the contents are held back.
    if (!hasValue || format.hidden) return line;

    // The error states are tested before the type, so a string cell in error shows the word and
    // not its stored text.
    switch (record.state()) {
        case CellFlags::kStateErr:
            return line + "ERR";
        case CellFlags::kStateNA:
            return line + "NA";
        default:
            break;
    }
    if (record.isLabel() || record.isString()) {
        // Makes this cell the store's current record again, since getText takes no position and
        // reads from the current one.
        store_.cellLocate(column, row);
        return line + store_.getText();
    }
    // The number is shown in the general style and not in the cell's own style and picture.
    // Leading blanks are then cut so that it follows the description directly; a field of nothing
    // but blanks adds nothing.
    std::string digits = record.kind() == CellFlags::kKindInteger
                             ? std::to_string(record.integerValue())
                             : generalText(record.doubleValue(), settings_);
    std::string field = formatNumber(digits, format_style::kGeneral, 0, 12, 0, settings_);
    const size_t first = field.find_first_not_of(' ');
    return line + (first == std::string::npos ? std::string() : field.substr(first));
}

void ControlPanel::refreshCellLine() {
    // Built even when the checks below stop the drawing, so that drawPanel has the right text once
    // the panel is unfrozen, the slot is cleared or the menu closes.
    cellLine_ = buildCellLine();
    if (cellLine_.size() > 80) cellLine_.resize(80);
    if (frozen() || slots_.isSet(slot::kPanel1)) return;
    if (view_.menuStyle == MenuStyle::kPullDown && mode_ == mode::kMenu) return;
    // The pull-down bar stays on the top line between menus.
    if (!drawMenuBar())
        screen_.writeField(1, 1, usable(), screen_.colour(colour::kPanel), cellLine_);
    if (panelSettings_.indicatorOnTopLine) {
        indicatorStart_ = 0;
        drawModeIndicator();
    }
}

// ------------------------------------------------------------------ panel

bool ControlPanel::drawMenuBar() {
    // In menu mode the painter is not called, and the caller must treat the top line as its own.
    if (view_.menuStyle != MenuStyle::kPullDown || mode_ == mode::kMenu || !menuBar_) return false;
    return menuBar_();
}

void ControlPanel::drawPanel() {
    if (frozen()) return;
    const std::uint8_t attr = screen_.colour(colour::kPanel);
    const bool pullDownMenu = view_.menuStyle == MenuStyle::kPullDown && mode_ == mode::kMenu;
    if (drawMenuBar()) {
        // The bar keeps the top line.
    } else if (slots_.isSet(slot::kPanel1) && !pullDownMenu) {
        screen_.writeField(1, 1, usable(), attr, expanded(slot::kPanel1, usable()));
    } else {
        screen_.writeField(1, 1, usable(), attr, cellLine_);
    }
    if (view_.menuStyle == MenuStyle::kRing) {
        const bool menu = mode_ == mode::kMenu;
        screen_.writeField(2, 1, usable(), attr,
                           menu || !slots_.isSet(slot::kPanel2)
                               ? std::string()
                               : expanded(slot::kPanel2, usable()));
        screen_.writeField(
            3, 1, usable(), attr,
            slots_.isSet(slot::kPanel3) ? expanded(slot::kPanel3, usable()) : std::string());
    }
    // The arrows take rows 3 to 7 of column 78. Row 3 is also a panel line in the ring style, so
    // they are drawn after the fields.
    if (view_.mousePresent && panelSettings_.mouseArrows) {
        static constexpr std::uint8_t kArrows[] = {17, 16, 30, 31, 63};
        const std::uint8_t arrowAttr = screen_.colour(colour::kMouseArrows);
        for (int i = 0; i < 5; ++i)
            screen_.video().setCell(3 + i, 78, videoCell(kArrows[i], arrowAttr));
    }
    if (panelSettings_.indicatorOnTopLine) {
        indicatorStart_ = 0;
        drawModeIndicator();
    }
}

// ------------------------------------------------------------------ status line

void ControlPanel::drawStatusLine() {
    if (frozen()) return;
    const int row = screen_.geometry().statusRow();
    const int width = usable();
    // The row is cleared whole, so an indicator standing here needs no blanking, and the floor
    // left by an earlier bottom text is dropped.
    screen_.writeRepeated(videoCell(' ', screen_.colour(colour::kNormal)), width, row, 1);
    indicatorStart_ = 0;
    indicatorFloor_ = 1;
    // With the status line off its row stays blank, apart from an indicator that stands there.
    if (indicators_.statusOff) {
        drawModeIndicator();
        return;
    }
    const std::uint8_t attr = screen_.colour(colour::kStatus);
    const bool indicatorHere = !panelSettings_.indicatorOnTopLine;
    // Texts stop short of the indicator when it shares the line.
    const int indicatorLength =
        indicatorHere
            ? static_cast<int>(slots_.isSet(slot::kIndicator) ? slots_.text(slot::kIndicator).size()
                                                              : modeWord(mode_).size())
            : 0;
    // For example, READY on an 80-column line leaves 75 columns for texts. With the indicator on
    // the top line the full width is free.
    const int room = std::max(0, width - indicatorLength);
    const std::uint8_t shift = indicators_.shiftFlags;
    // Alt goes before Ctrl and Ctrl before Shift. A held key whose slot is not set is passed over,
    // so the next held key, the plain bottom text or the words get the line.
    int chosen = 0;
    if ((shift & shift::alt) && slots_.isSet(slot::kAltBottom)) {
        chosen = slot::kAltBottom;
    } else if ((shift & shift::ctrl) && slots_.isSet(slot::kCtrlBottom)) {
        chosen = slot::kCtrlBottom;
    } else if ((shift & (shift::leftShift | shift::rightShift)) &&
               slots_.isSet(slot::kShiftBottom)) {
        chosen = slot::kShiftBottom;
    }
    if (chosen) {
        // Expanded for the full width and then cut to `room`, so a held-key text gives way to the
        // indicator.
        std::string text = expanded(chosen, width);
        text.resize(static_cast<size_t>(room));
        screen_.writeText(row, 1, attr, text);
    } else if (slots_.isSet(slot::kBottom)) {
        const std::string text = expanded(slot::kBottom, width);
        screen_.writeText(row, 1, attr, text);
        const size_t last = text.find_last_not_of(' ');
        const int end = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
        // The plain bottom text is not cut; the indicator moves instead. If the text ends in
        // column 77 of 80 and the mode is READY, `room` is 75 and the floor becomes 78, which
        // leaves three columns, and drawModeIndicator shows "REA".
        if (indicatorHere && end > room) indicatorFloor_ = end + 1;
    } else {
        struct Word {
            int column;
            const char* text;
            bool shown;
        };
        // Each word has a fixed column, so switching one on or off does not move the others.
        const Word words[] = {
            {3, "OVR", indicators_.overwrite},
            {7, "END ", indicators_.endPending},
            {11, indicators_.saveScope < 0 ? "ALL" : "BOTH", indicators_.saveScope != 0},
            {16, indicators_.combineMode < 0 ? "SUB" : "ADD", indicators_.combineMode != 0},
            {20, "SCR", indicators_.scrollLock},
            {24, "NUM", indicators_.numLock},
            {28, "CAP", indicators_.capsLock},
            {32, "CMD", indicators_.macroRunning},
            {36, "CALC", indicators_.recalcPending},
            {41, "RO", !indicators_.fileWritable},
        };
        for (const Word& w : words) {
            if (!w.shown) continue;
            std::string_view text = w.text;
            // A word that starts beyond `room` is dropped and one that crosses its end is cut:
            // with a room of 37, CALC at column 36 shows as "CA".
            if (w.column > room) continue;
            if (w.column - 1 + static_cast<int>(text.size()) > room)
                text = text.substr(0, static_cast<size_t>(room - w.column + 1));
            screen_.writeText(row, w.column, attr, text);
        }
    }
    drawModeIndicator();
}

void ControlPanel::drawModeIndicator() {
    if (frozen()) return;
    const bool top = panelSettings_.indicatorOnTopLine;
    const int row = top ? 1 : screen_.geometry().statusRow();
    const int width = usable();
    // The blanking colour has to match what lies under the indicator: the status colour beside a
    // bottom text, otherwise the normal colour drawStatusLine clears the row with.
    const std::uint8_t lineAttr =
        top ? screen_.colour(colour::kPanel)
            : screen_.colour(slots_.isSet(slot::kBottom) && !indicators_.statusOff
                                 ? colour::kStatus
                                 : colour::kNormal);
    // Blanks from the old start to the end of the line, so a shorter word leaves no rest of a
    // longer one: going from POINT to EDIT on 80 columns clears the P in column 76.
    if (indicatorStart_ >= 1 && indicatorStart_ <= width)
        screen_.writeRepeated(videoCell(' ', lineAttr), width - indicatorStart_ + 1, row,
                              indicatorStart_);
    std::string_view text = modeWord(mode_);
    if (slots_.isSet(slot::kIndicator)) {
        text = slots_.text(slot::kIndicator);
        // A slot holding just two quote characters means no indicator. The previous one has
        // already been blanked above.
        if (text == "\"\"") {
            indicatorStart_ = width;
            return;
        }
    }
    // The colour follows the mode even when the application supplies the text.
    const std::uint8_t attr =
        screen_.colour(mode_ == mode::kWait ? colour::kWait : colour::kIndicator);
    // Right-aligned: five letters on 80 columns start at 76. The floor applies on the status row
    // alone, and a text longer than the line starts at column 1 and is cut.
    int start = width - static_cast<int>(text.size()) + 1;
    if (!top) start = std::max(start, indicatorFloor_);
    if (start < 1) start = 1;
    const int room = width - start + 1;
    if (room <= 0) {
        indicatorStart_ = width;
        return;
    }
    if (static_cast<int>(text.size()) > room) text = text.substr(0, static_cast<size_t>(room));
    screen_.writeText(row, start, attr, text);
    indicatorStart_ = start;
}

void ControlPanel::setMode(int mode) {
    mode_ = mode;
    drawModeIndicator();
}

void ControlPanel::setRecalcIndicator(bool pending) {
    // The flag lives in the shared IndicatorState. CALC is one of the status line's words, so the
    // whole row is drawn again.
    indicators_.recalcPending = pending;
    drawStatusLine();
}

// ------------------------------------------------------------------ errors

void ControlPanel::showError(std::string_view text, const ErrorWait& wait) {
    // A trapped error draws nothing, does not beep and waits for no key.
    if (wait.trapped && wait.trapped()) {
        if (wait.errorEnding) wait.errorEnding();
        return;
    }
    const bool onStatus = panelSettings_.messagesOnStatusLine;
    const int row = onStatus ? screen_.geometry().statusRow() : 1;
    // The message shows even while the panel is frozen: a wait for Enter
    // with nothing on the screen would leave the user guessing. The frozen
    // line gets its old contents back afterwards.
    std::vector<std::uint16_t> saved(static_cast<size_t>(usable()));
    for (int c = 1; c <= usable(); ++c)
        saved[static_cast<size_t>(c - 1)] = screen_.video().cell(row, c);
    screen_.writeField(row, 1, usable(), screen_.colour(colour::kWait), text);
    screen_.errorBeep();
    // Emptied before the wait, so that keys typed before the message appeared cannot dismiss it
    // unread.
    if (wait.flushTypeAhead) wait.flushTypeAhead();
    if (wait.keys) {
        for (;;) {
            std::optional<KeyCode> key = wait.keys->waitForKey();
            // No key at all also ends the wait; other keys are read and dropped.
            if (!key || *key == keys::enter || *key == keys::escape || *key == keys::breakKey ||
                *key == keys::breakKeyword)
                break;
        }
    }
    // While frozen, the drawing methods return at once, so the saved cells are the one way to get
    // the line back. Otherwise it is drawn anew from the current state.
    if (frozen()) {
        for (int c = 1; c <= usable(); ++c)
            screen_.video().setCell(row, c, saved[static_cast<size_t>(c - 1)]);
    } else if (onStatus) {
        drawStatusLine();
    } else {
        drawPanel();
    }
    // Called last, when the message has already been cleared away.
    if (wait.errorEnding) wait.errorEnding();
}

void ControlPanel::showError(int messageNumber, const ErrorWait& wait) {
    // Without a message function the text is empty, but the beep and the wait still take place.
    showError(messages_ ? messages_(messageNumber) : std::string(), wait);
}

}  // namespace tarvo
