/*
 * Lets the user answer a prompt with a cell range by pointing at it, typing it or picking a name,
 * and hands the result back to the caller. The main loop is always in one of three states: a range
 * on offer, an anchored range stretching from the anchor to the pointer, or the bare pointer cell.
 * Highlight, prompt line and Enter test these in that same order, so what is shown is what gets
 * accepted. Keys change the state, and the next pass of the loop redraws from it. A typed
 * character hands control to an edit line, which either settles the answer or returns to pointing.
 */
#include "screen/range_prompt.h"

#include <algorithm>
#include <climits>

#include "core/ascii.h"
#include "core/prompt_text.h"
#include "entry/edit_line.h"
#include "input/key_reader.h"
#include "screen/colour_table.h"
#include "screen/pointer_movement.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

constexpr KeyCode kNameKey = keys::f1 + 2;  // F3

// Typed addresses may lie beyond the worksheet's own size; only what the
// letters and digits can say is checked.
constexpr ReferenceLimits kPromptLimits{kWorksheetColumns, INT16_MAX, false};

}  // namespace

// Tries the text as a cell reference first and as a range name second. One leading '$' is dropped
// for the reference attempt only; the name lookup gets the whole text, '$' included. Empty text
// matches neither and gives nullopt.
std::optional<CellRange> RangePointer::parseRange(std::string_view text) const {
    std::string_view t = text;
    if (!t.empty() && t.front() == '$') t.remove_prefix(1);
    CellRange range;
    if (!t.empty() && t.front() != '.' && parseRangeText(t, kPromptLimits, &range)) return range;
    // Names are kept in upper case.
    std::string name = upperCase(text);
    if (!name.empty() && p_.store.nameRange(name, &range)) return range;
    return std::nullopt;
}

CellAddress RangePointer::pointerCell() const {
    return {int16_t(p_.view.pointerColumn), int16_t(p_.view.pointerRow)};
}

// Clamps to the worksheet because parsed addresses may lie beyond it, then scrolls so that the
// pointer is visible.
void RangePointer::setPointer(CellAddress at) {
    p_.view.pointerColumn = std::clamp<int>(at.column, 1, p_.view.lastColumn);
    p_.view.pointerRow = std::clamp<int>(at.row, 1, p_.view.lastRow);
    p_.movement.scrollToPointer();
}

// The offer is tested before the anchor, so it has to be reset before an anchored range can show.
void RangePointer::updateHighlight() {
    if (offered_) {
        p_.display.setHighlight(*offered_);
    } else if (anchored_) {
        p_.display.setHighlight(CellRange::spanning(anchor_, pointerCell()));
    } else {
        p_.display.setHighlight(std::nullopt);
    }
}

std::string RangePointer::lead() const {
    return promptLead(prompt_);
}

void RangePointer::showLine() {
    std::string text = lead();
    if (offered_) {
        text += rangeText(*offered_);
    } else if (anchored_) {
        text += rangeText(CellRange::spanning(anchor_, pointerCell()));
    } else {
        text += addressText(pointerCell());
    }
    p_.screen.writeField(kPromptRow, 1, p_.screen.geometry().usableColumns,
                         p_.screen.colour(colour::kPanel), text);
}

// Ignored unless a prompt is running. The pointer stays where it is and becomes the anchor for
// whatever follows.
void RangePointer::dropAnchor() {
    if (!running_) return;
    anchored_ = false;
    offered_.reset();
    anchor_ = pointerCell();
    updateHighlight();
}

// Without a highlight there is nothing to repaint, so the call does nothing.
void RangePointer::removeHighlight() {
    if (!p_.display.highlight()) return;
    p_.display.setHighlight(std::nullopt);
    p_.display.paintPointer();
}

void RangePointer::startAt(std::optional<std::string_view> offered, bool startAnchored) {
    offered_.reset();
    anchored_ = false;
    // An offer that cannot be parsed is treated like no offer at all.
    if (offered) offered_ = parseRange(*offered);
    if (offered_) {
        if (startAnchored) {
            // The offer becomes the anchored range: its first corner fixed,
            // the pointer on its last.
            anchor_ = offered_->first;
            anchored_ = true;
            setPointer(offered_->last);
        } else {
            // The pointer goes to the first corner, but the offer itself is kept unclamped, so
            // pressing Enter at once returns it exactly as parsed.
            setPointer(offered_->first);
            anchor_ = pointerCell();
        }
    } else {
        anchor_ = pointerCell();
        anchored_ = startAnchored;
    }
    // Left in place, the offer would hide the anchored range, which would then not follow the
    // pointer.
    if (anchored_ && offered_) offered_.reset();
    updateHighlight();
}

// Moves the free corner without changing the range. With columns 2 to 4 and rows 3 to 6, an anchor
// at column 2, row 3 goes to column 2, row 6, and the pointer to column 4, row 3. Four calls bring
// both back to where they began.
void RangePointer::moveAnchorToNextCorner() {
    const CellAddress at = pointerCell();
    const CellRange r = CellRange::spanning(anchor_, at);
    CellAddress anchor = anchor_, pointer = at;
    // A range one row high has only two ends, so anchor and pointer trade places; for a single
    // cell the swap changes nothing.
    if (r.first.row == r.last.row) {
        std::swap(anchor.column, pointer.column);
    } else if (r.first.column == r.last.column) {
        std::swap(anchor.row, pointer.row);
    } else {
        // Round the corners: upper left, lower left, lower right, upper
        // right; the pointer takes the opposite corner.
        const bool left = anchor_.column == r.first.column;
        const bool top = anchor_.row == r.first.row;
        if (left && top) {
            anchor = {r.first.column, r.last.row};
        } else if (left) {
            anchor = {r.last.column, r.last.row};
        } else if (!top) {
            anchor = {r.last.column, r.first.row};
        } else {
            anchor = r.first;
        }
        pointer = {int16_t(anchor.column == r.first.column ? r.last.column : r.first.column),
                   int16_t(anchor.row == r.first.row ? r.last.row : r.first.row)};
    }
    anchor_ = anchor;
    setPointer(pointer);
}

// Gives up the anchored range and returns the pointer to where it was anchored, leaving the prompt
// open.
void RangePointer::escapeAnchor() {
    anchored_ = false;
    WorksheetWindow& win = p_.view.current();
    p_.view.pointerColumn = anchor_.column;
    p_.view.pointerRow = anchor_.row;
    // An anchor out of sight becomes the window's top left cell.
    if (anchor_.row < win.topRow || anchor_.row > win.lastShownRow) {
        win.topRow = anchor_.row;
        p_.view.fullRedraw = true;
    }
    if (anchor_.column < win.firstColumn || anchor_.column > win.lastShownColumn) {
        win.firstColumn = anchor_.column;
        p_.view.fullRedraw = true;
    }
    p_.movement.scrollToPointer();
}

PointedRange RangePointer::accept(CellRange range) const {
    return {RangePromptResult::kChosen, range};
}

// Reads a typed answer that starts with the key already pressed. Only Escape returns nullopt,
// meaning back to pointing; any other way out ends the prompt, including Enter on text that is
// neither a reference nor a name.
std::optional<PointedRange> RangePointer::typedText(KeyCode first) {
    EditLine line;
    line.begin(std::string());
    line.handleKey(first, false, p_.settings);
    const std::string lead = this->lead();
    const int usable = p_.screen.geometry().usableColumns;
    for (;;) {
        const int room = std::max(1, usable - int(lead.size()));
        // Scrolls long text so the cursor stays on the line. With 80 usable columns and a lead of
        // 20, room is 60; a cursor at 65 gives offset 6, which puts it in screen column 20 + 1 +
        // 65 - 6 = 80.
        const int offset = std::max(0, line.cursor() - room + 1);
        const std::string shown = line.text().substr(std::min<size_t>(offset, line.text().size()));
        p_.screen.writeField(kPromptRow, 1, usable, p_.screen.colour(colour::kPanel), lead + shown);
        p_.screen.setCursor(kPromptRow, int(lead.size()) + 1 + line.cursor() - offset);
        p_.screen.showCursor();
        std::optional<KeyCode> key = p_.keys.readNextKey();
        if (!key && p_.inputEnded) p_.inputEnded();
        if (!key) return PointedRange{};
        if (*key == keys::escape) break;
        if (*key == keys::breakKey) {
            p_.screen.hideCursor();
            return PointedRange{};
        }
        if (*key == keys::enter) {
            p_.screen.hideCursor();
            if (std::optional<CellRange> r = parseRange(line.text())) return accept(*r);
            return PointedRange{RangePromptResult::kNotReference, {}};
        }
        // The edit line gets the key before the test for control codes, so a key that beeps has
        // still been passed to it.
        if (line.handleKey(*key, p_.keys.overwrite(), p_.settings) == EditOutcome::kRefused ||
            (*key != keys::backspace && *key < 32))
            beep();
    }
    p_.screen.hideCursor();
    return std::nullopt;
}

PointedRange RangePointer::rangePrompt(int messageNumber, std::optional<std::string_view> offered,
                                       bool startAnchored, bool keepHighlight) {
    // With no message source the prompt text is empty, but pointing works as usual.
    const std::string text = p_.messages ? p_.messages(messageNumber) : std::string();
    return rangePrompt(text, offered, startAnchored, keepHighlight);
}

std::optional<CellRange> RangePointer::askRange(std::string_view prompt,
                                                std::optional<std::string_view> offered,
                                                bool startAnchored) {
    PointedRange answer = rangePrompt(prompt, offered, startAnchored);
    // Cancelling and typing something that is no reference both come back as nullopt; callers that
    // must tell them apart need rangePrompt.
    if (!answer.chosen()) return std::nullopt;
    return answer.range;
}

PointedRange RangePointer::rangePrompt(std::string_view prompt,
                                       std::optional<std::string_view> offered, bool startAnchored,
                                       bool keepHighlight) {
    prompt_ = std::string(prompt.substr(0, kMaxPrompt));
    const int callerMode = p_.panel.currentMode();
    // Saved and put back at the end, so a prompt opened inside another does not mark the outer one
    // as finished.
    const bool wasRunning = running_;
    running_ = true;
    if (callerMode != mode::kPoint) p_.panel.setMode(mode::kPoint);
    startAt(offered, startAnchored);
    p_.view.fullRedraw = true;

    PointedRange answer;
    for (bool done = false; !done;) {
        updateHighlight();
        if (p_.refresh) p_.refresh();
        showLine();
        std::optional<KeyCode> key = p_.keys.readNextKey();
        if (!key && p_.inputEnded) p_.inputEnded();
        // When input ends, the answer keeps its default value and the clean-up below still runs.
        if (!key) break;
        const KeyCode k = *key;
        if (k == 0) continue;
        if (k == keys::enter) {
            answer = accept(offered_ ? *offered_
                                     : (anchored_ ? CellRange::spanning(anchor_, pointerCell())
                                                  : CellRange::single(pointerCell())));
            done = true;
        } else if (k == keys::breakKey || (k == keys::escape && !anchored_)) {
            // Escape cancels only when nothing is anchored. On an anchored range the first Escape
            // frees the anchor and a second one leaves the prompt.
            answer = PointedRange{};
            done = true;
        } else if (k == keys::escape) {
            escapeAnchor();
        } else if (k == keys::backspace) {
            offered_.reset();
            anchored_ = false;
            anchor_ = pointerCell();
        } else if (k == '.') {
            // This key must be caught before the printable characters, or it would start typed
            // entry. The first press fixes the anchor at the pointer; further presses move it from
            // corner to corner.
            offered_.reset();
            if (!anchored_) {
                anchored_ = true;
                anchor_ = pointerCell();
            } else {
                moveAnchorToNextCorner();
            }
        } else if (PointerMovement::isMovementKey(k)) {
            offered_.reset();
            // The old highlight goes before the move redraws the window.
            p_.display.setHighlight(std::nullopt);
            p_.display.removePointer();
            p_.movement.movePointer(k);
            // Without an anchored range the anchor follows the pointer, so the two never drift
            // apart.
            if (!anchored_) anchor_ = pointerCell();
        } else if (k == kNameKey) {
            if (!p_.chooseName) {
                beep();
                continue;
            }
            std::optional<std::string> name = p_.chooseName(prompt_);
            if (!name) continue;
            // A chosen name that yields no range leaves the prompt running.
            if (std::optional<CellRange> r = parseRange(*name)) {
                answer = accept(*r);
                done = true;
            }
        } else if (k >= 32 && k <= 255) {
            // Typing discards the offer and the anchor, so Escape from the edit line comes back to
            // the bare pointer cell.
            offered_.reset();
            anchored_ = false;
            anchor_ = pointerCell();
            updateHighlight();
            if (p_.refresh) p_.refresh();
            if (std::optional<PointedRange> typed = typedText(k)) {
                answer = *typed;
                done = true;
            }
        } else {
            beep();
        }
    }
    // Applies to a cancelled prompt only; text that was not a reference leaves the pending command
    // alone.
    if (answer.result == RangePromptResult::kCancelled && p_.clearPendingCommand)
        p_.clearPendingCommand();
    offered_.reset();
    anchored_ = false;
    running_ = wasRunning;
    // The kept highlight shows the accepted range, which may differ from the last one pointed at
    // if it was typed or named. It then stays until something else removes it.
    if (keepHighlight && answer.chosen()) {
        p_.display.setHighlight(answer.range);
        p_.display.paintPointer();
    } else {
        removeHighlight();
    }
    if (callerMode != mode::kPoint) p_.panel.setMode(callerMode);
    p_.panel.drawPanel();
    return answer;
}

}  // namespace tarvo
