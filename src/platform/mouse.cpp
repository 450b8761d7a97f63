/*
 * Turns terminal mouse reports into driver events in virtual pixels, and those events into a text
 * cell, a pointer drawn in video memory and a ring of button events. ReportMouseDriver::report
 * calls the handler that Mouse installed, so handleEvent can run inside a poll for input. Mouse's
 * operations raise busy_ while they work, and an event arriving then moves the cell but leaves the
 * screen alone. Until start has found a mouse, calls such as show and setPosition do nothing.
 */
#include "platform/mouse.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace tarvo {
namespace {

// xterm SGR button codes: the low two bits name the button (3: none), then
// Shift 4, Meta 8, Ctrl 16, motion 32, wheel 64, extra buttons 128.
constexpr int kButtonBits = 3;
constexpr int kSgrShift = 4, kSgrMeta = 8, kSgrCtrl = 16;
constexpr int kSgrMotion = 32, kSgrWheel = 64, kSgrExtra = 128;

// Meta counts as Alt. Code 20 (16 + 4) gives Ctrl and left Shift; a report has a single Shift bit,
// so either Shift key comes out as the left one.
std::uint8_t heldFromReport(int code) {
    std::uint8_t held = 0;
    if (code & kSgrShift) held |= shift::leftShift;
    if (code & kSgrCtrl) held |= shift::ctrl;
    if (code & kSgrMeta) held |= shift::alt;
    return held;
}

}  // namespace

// ---------------------------------------------------------------- driver

ReportMouseDriver::ReportMouseDriver(const VideoMemory& video) : video_(video) {}

// Derived from the range, to match the pixels per column the program assumed: 0..639 over 80
// columns gives 640 / 80 = 8. The inner max avoids a division by zero, the outer one a cell of no
// width.
int ReportMouseDriver::cellWidth() const {
    return std::max(1, (xMax_ + 1) / std::max(1, video_.columns()));
}

int ReportMouseDriver::cellHeight() const {
    return std::max(1, (yMax_ + 1) / std::max(1, video_.rows()));
}

// Only a change is passed on, so swapping one handler for another does not send the switch again.
// The flag changes even when no callback is set, so the callback has to be in place before the
// first handler is installed.
void ReportMouseDriver::switchReporting(bool on) {
    if (on == reportingOn_) return;
    reportingOn_ = on;
    if (reporting_) reporting_(on);
}

bool ReportMouseDriver::reset() {
    setEventHandler(0, {});
    xMin_ = 0, xMax_ = 639, yMin_ = 0, yMax_ = 199;
    x_ = y_ = 0;
    return true;
}

// Reversed limits are swapped because std::clamp needs the lower bound first. The position is
// pulled into the new range at once, without an event.
void ReportMouseDriver::setHorizontalRange(int minimum, int maximum) {
    if (minimum > maximum) std::swap(minimum, maximum);
    xMin_ = minimum, xMax_ = maximum;
    x_ = std::clamp(x_, xMin_, xMax_);
}

void ReportMouseDriver::setVerticalRange(int minimum, int maximum) {
    if (minimum > maximum) std::swap(minimum, maximum);
    yMin_ = minimum, yMax_ = maximum;
    y_ = std::clamp(y_, yMin_, yMax_);
}

void ReportMouseDriver::setPosition(int x, int y) {
    x_ = std::clamp(x, xMin_, xMax_);
    y_ = std::clamp(y, yMin_, yMax_);
}

void ReportMouseDriver::setEventHandler(std::uint16_t mask, Handler handler) {
    // Settled while `handler` still holds its function, before the move below. An empty handler
    // and a zero mask both end as no handler, which also turns reporting off.
    handlerMask_ = handler ? mask : 0;
    handler_ = handlerMask_ ? std::move(handler) : Handler{};
    switchReporting(handlerMask_ != 0);
}

MouseButtonState ReportMouseDriver::buttonState() {
    // The poll can re-enter report and change the buttons and position, so the result is built
    // after it. Once a poll has returned false it is not called again and the buttons read as 0,
    // which lets waitForRelease finish.
    if (poll_ && !inputEnded_ && !poll_()) inputEnded_ = true;
    if (inputEnded_) buttons_ = 0;
    return {buttons_, x_, y_};
}

void ReportMouseDriver::report(const TerminalMouseReport& report) {
    const int oldX = x_, oldY = y_;
    // With 8 by 16 cells, column 11, row 3 becomes pixel 80, 32, which handleEvent divides back to
    // the 0-based cell 10, 2.
    setPosition((report.column - 1) * cellWidth(), (report.row - 1) * cellHeight());
    std::uint16_t mask = (x_ != oldX || y_ != oldY) ? mouse_mask::movement : 0;

    const int code = report.buttons;
    // Other codes can only move the position: a drag with the left button sends 32, whose low bits
    // would otherwise read as a new press.
    if (!(code & (kSgrMotion | kSgrWheel | kSgrExtra))) {
        const int button = code & kButtonBits;
        if (report.pressed) {
            if (button == 0) buttons_ |= mouse_button::left, mask |= mouse_mask::leftPressed;
            if (button == 2) buttons_ |= mouse_button::right, mask |= mouse_mask::rightPressed;
            // The middle button has no event bit, so only buttonState shows it.
            if (button == 1) buttons_ |= mouse_button::middle;
        } else {
            // A release that does not say which button lets go of all.
            const bool all = button == kButtonBits;
            // A release is raised only for a button known to be held, so these tests come before
            // the bits are cleared.
            if ((button == 0 || all) && (buttons_ & mouse_button::left)) {
                mask |= mouse_mask::leftReleased;
            }
            if ((button == 2 || all) && (buttons_ & mouse_button::right)) {
                mask |= mouse_mask::rightReleased;
            }
            if (button == 0 || all) buttons_ &= ~mouse_button::left;
            if (button == 2 || all) buttons_ &= ~mouse_button::right;
            if (button == 1 || all) buttons_ &= ~mouse_button::middle;
        }
    }
    mask &= handlerMask_;
    if (mask != 0 && handler_) handler_(mask, x_, y_, heldFromReport(code));
}

void connectTerminalMouse(ReportMouseDriver& driver, Terminal& terminal,
                          TerminalKeystrokes& keystrokes) {
    driver.setReporting([&terminal](bool on) { terminal.setMouseReporting(on); });
    driver.setPoll([&keystrokes] { return keystrokes.pollInput(); });
    keystrokes.setMouseSink([&driver](const TerminalMouseReport& r) { driver.report(r); });
}

// ---------------------------------------------------------------- mouse state

Mouse::Mouse(MouseDriver& driver, VideoMemory& video) : driver_(driver), video_(video) {}

// The driver's handler holds `this`; stop has the driver reset, which removes it.
Mouse::~Mouse() {
    stop();
}

int Mouse::rows() const {
    return video_.rows();
}

void Mouse::installHandler() {
    driver_.setEventHandler(mouse_mask::all,
                            [this](std::uint16_t mask, int x, int y, std::uint8_t held) {
                                handleEvent(mask, x, y, held);
                            });
}

void Mouse::start() {
    busy_ = true;
    mousePresent_ = driver_.reset();
    if (mousePresent_) {
        readIndex_ = writeIndex_ = 0;
        // The ranges go in before the position, which is clamped to them. For 80 by 25 cells of
        // height 16 they are 0..639 and 0..399.
        driver_.setHorizontalRange(0, video_.columns() * 8 - 1);
        driver_.setVerticalRange(0, rows() * characterHeight_ - 1);
        rowsSet_ = rows();
        installHandler();
        driver_.setPosition(0, 0);
        mouseColumn_ = mouseRow_ = 0;
        positionKnown_ = false;
        hideCount_ = 1;  // the driver starts with its pointer hidden
    }
    busy_ = false;
    show();
}

void Mouse::restart() {
    const int column = mouseColumn_, row = mouseRow_;
    const bool known = positionKnown_;
    stop();
    start();
    // start has cleared this. It must be back before setPosition, which draws only when the
    // position is known.
    positionKnown_ = known;
    setPosition(column, row);
}

void Mouse::stop() {
    if (!mousePresent_) return;
    busy_ = true;
    removePointer();
    driver_.reset();
    mousePresent_ = false;
    readIndex_ = writeIndex_ = 0;
    busy_ = false;
}

bool Mouse::pointerAllowed() const {
    return mousePresent_ && waiting_ && hideCount_ == 0 && positionKnown_ &&
           !exclusion_.contains(mouseColumn_, mouseRow_);
}

void Mouse::drawPointer() {
    // Without this, redrawing on the same cell would save the swapped colours as the original:
    // 0x1F is drawn as 0x71, and 0x71 would then be what gets restored.
    removePointer();
    const int row = mouseRow_ + 1, column = mouseColumn_ + 1;
    savedAttribute_ = video_.attribute(row, column);
    drawnAttribute_ = mousePointerAttribute(savedAttribute_);
    video_.fillAttribute(row, column, 1, drawnAttribute_);
    drawnColumn_ = mouseColumn_;
    drawnRow_ = mouseRow_;
    mousePointerDrawn_ = true;
}

// Works from the drawn cell, not the mouse cell, because an event taken while busy may already
// have moved the latter.
void Mouse::removePointer() {
    if (!mousePointerDrawn_) return;
    mousePointerDrawn_ = false;
    // Put back only what the pointer itself changed: a cell drawn anew
    // meanwhile (a mode set clears the screen) keeps what was drawn.
    const int row = drawnRow_ + 1, column = drawnColumn_ + 1;
    if (video_.attribute(row, column) == drawnAttribute_) {
        video_.fillAttribute(row, column, 1, savedAttribute_);
    }
}

void Mouse::show() {
    if (!mousePresent_) return;
    busy_ = true;
    // Hides nest: after two hides only the second show draws. A surplus show leaves the count at
    // 0.
    if (hideCount_ > 0 && --hideCount_ == 0 && pointerAllowed()) drawPointer();
    busy_ = false;
}

void Mouse::hide() {
    if (!mousePresent_) return;
    busy_ = true;
    if (++hideCount_ == 1) removePointer();
    busy_ = false;
}

void Mouse::setRows(int rowCount) {
    if (!mousePresent_) return;
    busy_ = true;
    driver_.setVerticalRange(0, rowCount * characterHeight_ - 1);
    rowsSet_ = rowCount;
    busy_ = false;
}

// A stale range would break the cell mapping. With 0..399 still set for 25 rows and 50 rows on
// screen, the driver takes a cell height of 400 / 50 = 8, so 0-based row 20 is sent as pixel 160
// and read back as 160 / 16 = 10.
void Mouse::followLineCount() {
    if (mousePresent_ && rows() != rowsSet_) setRows(rows());
}

void Mouse::setPosition(int column, int row) {
    if (!mousePresent_) return;
    busy_ = true;
    column = std::clamp(column, 0, video_.columns() - 1);
    row = std::clamp(row, 0, rows() - 1);
    driver_.setPosition(column * 8, row * characterHeight_);
    removePointer();
    mouseColumn_ = column;
    mouseRow_ = row;
    if (pointerAllowed()) drawPointer();
    busy_ = false;
}

// waiting_ is set even with no mouse or while busy, and before pointerAllowed, which tests it.
void Mouse::beginWait() {
    waiting_ = true;
    if (!mousePresent_ || busy_) return;
    followLineCount();
    busy_ = true;
    if (pointerAllowed()) drawPointer();
    busy_ = false;
}

void Mouse::endWait() {
    busy_ = true;
    removePointer();
    busy_ = false;
    waiting_ = false;
}

void Mouse::handleEvent(std::uint16_t mask, int x, int y, std::uint8_t held) {
    if (!mousePresent_) return;
    const int column = std::clamp(x / 8, 0, video_.columns() - 1);
    const int row = std::clamp(y / characterHeight_, 0, rows() - 1);
    // The cell is followed even while the pointer is hidden, so that it
    // shows up where the mouse is.
    const bool first = !positionKnown_;
    positionKnown_ = true;
    // The first event has to draw even at 0,0, where start left the cell and no change would show.
    if (!busy_ && (first || column != mouseColumn_ || row != mouseRow_)) {
        removePointer();
        mouseColumn_ = column;
        mouseRow_ = row;
        if (pointerAllowed()) drawPointer();
    } else if (busy_) {
        mouseColumn_ = column;
        mouseRow_ = row;
    }
    // Counted ahead of the ring, so a release that a full ring drops is still seen.
    if (mask & mouse_mask::leftReleased) ++leftReleases_;
    // Values below 2 are no event or movement alone, which would only fill the ring.
    if (mask < mouse_mask::leftPressed) return;
    // Equal indices mean empty, so one slot stays free and the ring holds 15 events. When full,
    // the new event is dropped and the old ones stay.
    const int next = (writeIndex_ + 1) % kRingSize;
    if (next == readIndex_) {
        if (bell_) bell_();
        return;
    }
    const std::uint8_t shiftNow = shiftFlags_ ? shiftFlags_() : 0;
    eventRing_[writeIndex_] = {static_cast<std::uint16_t>(mask & ~mouse_mask::movement),
                               static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row),
                               static_cast<std::uint8_t>(shiftNow | held)};
    writeIndex_ = next;
}

MouseEvent Mouse::takeEvent() {
    if (!eventPending()) {
        return {0, static_cast<std::uint16_t>(mouseColumn_), static_cast<std::uint16_t>(mouseRow_),
                shiftFlags_ ? shiftFlags_() : std::uint8_t{0}};
    }
    const MouseEvent event = eventRing_[readIndex_];
    readIndex_ = (readIndex_ + 1) % kRingSize;
    return event;
}

int Mouse::buttonsDown() {
    if (!mousePresent_) return 0;
    // Comes before the poll, so that reports taken in by it are scaled with the current range.
    followLineCount();
    return driver_.buttonState().buttons;
}

void Mouse::waitForRelease(Clock& clock, unsigned pollMs) {
    if (!mousePresent_) return;
    while (buttonsDown() != 0) clock.sleepMilliseconds(pollMs);
    clearEvents();
}

void Mouse::excludeRectangle(int left, int top, int right, int bottom) {
    if (!mousePresent_) return;
    busy_ = true;
    // Cells 10,5 to 20,8 become 8,3 to 22,10. Each call replaces the previous rectangle.
    exclusion_ = {std::max(0, left - 2), std::max(0, top - 2), right + 2, bottom + 2};
    if (mousePointerDrawn_ && exclusion_.contains(drawnColumn_, drawnRow_)) removePointer();
    busy_ = false;
}

void Mouse::clearExclusion() {
    exclusion_ = {};
    if (!mousePresent_) return;
    busy_ = true;
    if (!mousePointerDrawn_ && pointerAllowed()) drawPointer();
    busy_ = false;
}

}  // namespace tarvo
