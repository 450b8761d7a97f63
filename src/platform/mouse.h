// The mouse: a driver that reports button events and positions (our stand-in
// for the PC mouse driver, fed by the terminal's mouse reports), and the
// program's own mouse state on top of it: the text-mode pointer drawn into
// video memory by swapping the attribute nibbles of the cell under it, the
// 16-entry event ring the driver's handler fills, show/hide counting and the
// exclusion rectangle.
//
// The pointer is in video memory only while the program waits for input
// (beginWait .. endWait). Everything the program draws happens between
// waits, so no drawing ever lands under the pointer and no saved attribute
// can go stale; the user sees the pointer whenever the screen is presented.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarvo {

class Clock;
class Terminal;
class TerminalKeystrokes;
class VideoMemory;
struct TerminalMouseReport;

// Event mask bits as the driver reports them.
namespace mouse_mask {
inline constexpr std::uint16_t movement = 1;
inline constexpr std::uint16_t leftPressed = 2;
inline constexpr std::uint16_t leftReleased = 4;
inline constexpr std::uint16_t rightPressed = 8;
inline constexpr std::uint16_t rightReleased = 16;
inline constexpr std::uint16_t all = 31;
}  // namespace mouse_mask

// Button bits of the driver's button state.
namespace mouse_button {
inline constexpr int left = 1;
inline constexpr int right = 2;
inline constexpr int middle = 4;
}  // namespace mouse_button

// One entry of the event ring: the mask without the movement bit, the text
// cell (0-based) and the BIOS shift byte at the time of the event.
struct MouseEvent {
    std::uint16_t mask = 0;
    std::uint16_t column = 0;
    std::uint16_t row = 0;
    std::uint8_t shiftFlags = 0;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct MouseButtonState {
    int buttons = 0;  // mouse_button bits held down
    int x = 0, y = 0;
};

// The operations of the mouse driver the system uses. Positions are in the
// driver's virtual pixels: 8 per text column, the character height per row.
class MouseDriver {
  public:
    // Called with the event mask (those bits of the handler's mask that
    // happened), the position, and the Shift/Ctrl/Alt bits of the BIOS shift
    // byte the driver saw held with the event (0 when it cannot tell).
    using Handler = std::function<void(std::uint16_t mask, int x, int y, std::uint8_t held)>;

    virtual ~MouseDriver() = default;
    // Resets the driver: handler removed, position and ranges back to their
    // defaults. True when a mouse is present.
    virtual bool reset() = 0;
    virtual void setHorizontalRange(int minimum, int maximum) = 0;
    virtual void setVerticalRange(int minimum, int maximum) = 0;
    virtual void setPosition(int x, int y) = 0;
    // Installs `handler` for the events in `mask` (0 removes it).
    virtual void setEventHandler(std::uint16_t mask, Handler handler) = 0;
    // Buttons down and position now. A driver fed from a host's input takes
    // what has arrived before answering.
    virtual MouseButtonState buttonState() = 0;
};

// No mouse: reset says absent.
class AbsentMouseDriver : public MouseDriver {
  public:
    bool reset() override { return false; }
    void setHorizontalRange(int, int) override {}
    void setVerticalRange(int, int) override {}
    void setPosition(int, int) override {}
    void setEventHandler(std::uint16_t, Handler) override {}
    MouseButtonState buttonState() override { return {}; }
};

// The driver stand-in: text-cell reports (from the terminal's xterm SGR mouse
// reports, or a test) become driver events in virtual pixels. A cell maps to
// the pixel at its top left, with the cell size taken from the ranges the
// program set and the screen's text rows, so that the program's own division
// by the character height gives the cell back.
class ReportMouseDriver : public MouseDriver {
  public:
    // `video` gives the text rows and columns; it must outlive the driver.
    explicit ReportMouseDriver(const VideoMemory& video);

    // The host side: `reporting` switches the host's mouse reports on and
    // off (on while a handler is installed); `poll` takes in whatever input
    // has arrived without waiting (the reports come back through `report`)
    // and returns false once no more input can come (the buttons then count
    // as released, so no wait for a release can hang).
    void setReporting(std::function<void(bool on)> reporting) { reporting_ = std::move(reporting); }
    void setPoll(std::function<bool()> poll) { poll_ = std::move(poll); }

    // One report from the host: button code, 1-based cell, press or release.
    void report(const TerminalMouseReport& report);

    bool reset() override;
    void setHorizontalRange(int minimum, int maximum) override;
    void setVerticalRange(int minimum, int maximum) override;
    void setPosition(int x, int y) override;
    void setEventHandler(std::uint16_t mask, Handler handler) override;
    MouseButtonState buttonState() override;

    int x() const { return x_; }
    int y() const { return y_; }
    int buttons() const { return buttons_; }

  private:
    int cellWidth() const;
    int cellHeight() const;
    void switchReporting(bool on);

    const VideoMemory& video_;
    std::function<void(bool)> reporting_;
    std::function<bool()> poll_;
    Handler handler_;
    std::uint16_t handlerMask_ = 0;
    int xMin_ = 0, xMax_ = 639, yMin_ = 0, yMax_ = 199;
    int x_ = 0, y_ = 0;
    int buttons_ = 0;
    bool reportingOn_ = false;
    bool inputEnded_ = false;
};

// Feeds the terminal's mouse reports to `driver`, lets the driver switch the
// terminal's reporting and poll its input. All three must outlive the use.
void connectTerminalMouse(ReportMouseDriver& driver, Terminal& terminal,
                          TerminalKeystrokes& keystrokes);

// The rectangle (cells, 0-based, inclusive) inside which the pointer is not
// drawn.
struct MouseRectangle {
    int left = 0, top = 0, right = -1, bottom = -1;  // empty by default
    bool empty() const { return right < left || bottom < top; }
    bool contains(int column, int row) const {
        return !empty() && column >= left && column <= right && row >= top && row <= bottom;
    }
};

class Mouse {
  public:
    static constexpr int kRingSize = 16;

    // `driver` and `video` must outlive the mouse.
    Mouse(MouseDriver& driver, VideoMemory& video);
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // The speaker's stand-in for a dropped event (a full ring).
    void setBell(std::function<void()> bell) { bell_ = std::move(bell); }
    // The BIOS shift byte (its lock bits; the driver adds held keys).
    void setShiftFlags(std::function<std::uint8_t()> shift) { shiftFlags_ = std::move(shift); }
    // The BIOS character height of the text mode (scan lines per row).
    void setCharacterHeight(int height) { characterHeight_ = height > 0 ? height : 16; }
    int characterHeight() const { return characterHeight_; }

    // Resets the driver and, when a mouse is present, sets its ranges for
    // the screen, installs the handler, puts the mouse at 0,0 and shows the
    // pointer.
    void start();
    // Like start, but the mouse keeps its cell (a new repeat delay).
    void restart();
    // Pointer removed and driver reset; the mouse counts as absent.
    void stop();
    bool present() const { return mousePresent_; }

    void show();
    void hide();
    int hideCount() const { return hideCount_; }
    // The vertical range for `rows` text rows (after a change of line count).
    // A wait sets it by itself when the screen's line count has changed.
    void setRows(int rows);
    // Cells are 0-based.
    void setPosition(int column, int row);
    int column() const { return mouseColumn_; }
    int row() const { return mouseRow_; }

    // The program waits for input: the pointer may be on the screen now (it
    // is drawn when shown and not excluded). endWait takes it off again.
    void beginWait();
    void endWait();
    bool waiting() const { return waiting_; }
    bool pointerDrawn() const { return mousePointerDrawn_; }

    // The event ring.
    bool eventPending() const { return mousePresent_ && readIndex_ != writeIndex_; }
    // The oldest event; with none, the current cell with mask 0 and the shift
    // flags now.
    MouseEvent takeEvent();
    void clearEvents() { readIndex_ = writeIndex_; }
    // The event taken by the last key read of a mouse event.
    const MouseEvent& currentEvent() const { return currentEvent_; }
    void setCurrentEvent(const MouseEvent& event) { currentEvent_ = event; }

    // Left-button releases the handler has seen: a held button that was let
    // go and pressed again between two looks at the buttons still counts.
    std::uint32_t leftReleases() const { return leftReleases_; }
    // Buttons held down now (mouse_button bits); 0 without a mouse.
    int buttonsDown();
    // Polls the buttons until none is down (sleeping `pollMs` between polls
    // on `clock`), then empties the ring.
    void waitForRelease(Clock& clock, unsigned pollMs = 10);

    // The pointer is not drawn inside the rectangle grown by two cells on
    // every side (not below 0) until it is cleared.
    void excludeRectangle(int left, int top, int right, int bottom);
    void clearExclusion();
    const MouseRectangle& exclusion() const { return exclusion_; }

    // The driver's event handler (public for drivers that call it directly).
    void handleEvent(std::uint16_t mask, int x, int y, std::uint8_t held);

  private:
    void installHandler();
    void drawPointer();
    void removePointer();
    bool pointerAllowed() const;
    int rows() const;
    void followLineCount();

    MouseDriver& driver_;
    VideoMemory& video_;
    std::function<void()> bell_;
    std::function<std::uint8_t()> shiftFlags_;
    int characterHeight_ = 16;
    int rowsSet_ = 0;  // the line count the vertical range was set for

    bool mousePresent_ = false;
    int hideCount_ = 0;
    int mouseColumn_ = 0, mouseRow_ = 0;
    bool busy_ = false;
    bool waiting_ = false;
    std::uint8_t savedAttribute_ = 0;
    std::uint8_t drawnAttribute_ = 0;
    int drawnColumn_ = 0, drawnRow_ = 0;
    bool mousePointerDrawn_ = false;
    // Where the mouse is becomes known with its first event: until then no
    // pointer is drawn (a terminal reports the mouse only once it moves).
    bool positionKnown_ = false;
    MouseRectangle exclusion_;
    std::array<MouseEvent, kRingSize> eventRing_{};
    int readIndex_ = 0, writeIndex_ = 0;
    MouseEvent currentEvent_;
    std::uint32_t leftReleases_ = 0;
};

// The swapped attribute that shows the pointer: foreground and background
// change places, blink is dropped.
constexpr std::uint8_t mousePointerAttribute(std::uint8_t attribute) {
    return static_cast<std::uint8_t>(((attribute << 4) & 0x70) | ((attribute >> 4) & 0x0F));
}

}  // namespace tarvo
