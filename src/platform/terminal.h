// The host terminal: raw input, full-screen output and, above all, giving the
// terminal back as it was on every way out. A process has one controlling
// terminal, so at most one Terminal is active at a time; its restore data is
// kept where signal handlers and atexit can reach it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace tarvo {

struct TerminalSize {
    int columns = 0;
    int rows = 0;
    // The whole text area in pixels, where the terminal says (else 0).
    int pixelWidth = 0;
    int pixelHeight = 0;
};

// A mouse report from the terminal (xterm SGR form), cells 1-based.
struct TerminalMouseReport {
    int buttons = 0;  // the report's button code (button, modifiers, motion bit)
    int column = 0;
    int row = 0;
    bool pressed = false;  // false for a release
    friend bool operator==(const TerminalMouseReport&, const TerminalMouseReport&) = default;
};

// One thing the terminal sent, decoded.
struct TerminalEvent {
    enum class Kind { kKeystroke, kMouse, kScrollLockToggle };
    Kind kind = Kind::kKeystroke;
    BiosKeystroke keystroke;
    TerminalMouseReport mouse;
    friend bool operator==(const TerminalEvent&, const TerminalEvent&) = default;
};

// Turns the bytes a terminal sends into BIOS keystrokes as a PC keyboard
// would give them: UTF-8 characters to code page 437, control keys, ESC-prefixed
// Alt keys, and the xterm escape sequences of cursor and function keys with
// their Shift/Alt/Ctrl modifiers. Ctrl-S, which a PC keyboard would only
// refuse, toggles Scroll Lock (a terminal has no such key).
class TerminalInputDecoder {
  public:
    void feed(std::string_view bytes);
    // The next complete event. An Escape (or a sequence) cut short stays
    // pending until more bytes come or `inputIdle` says none will come soon;
    // then a lone ESC is the Escape key.
    std::optional<TerminalEvent> next(bool inputIdle = false);
    bool pending() const { return !buffer_.empty(); }

  private:
    std::string buffer_;
};

class Terminal {
  public:
    // Takes the terminal on `inFd` / `outFd`; nothing when they are not a
    // terminal (`error` says why).
    static std::unique_ptr<Terminal> open(int inFd, int outFd, std::string* error);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw input, the alternate screen, no autowrap, cursor hidden. Idempotent;
    // taking the terminal counts as a redraw generation.
    void enterFullScreen();
    // Everything back as it was at open. Idempotent; enterFullScreen may
    // take the terminal again afterwards.
    void restore();
    bool fullScreen() const;

    // xterm SGR mouse reports (buttons, drags and plain movement): on while
    // the terminal is taken and this is set, always off once it is given back.
    void setMouseReporting(bool on);
    bool mouseReporting() const;

    // Writes all of `bytes`; false when the terminal is gone.
    bool write(std::string_view bytes);
    TerminalSize size() const;

    // Counts SIGWINCH, resumes after a stop and taking the terminal: when it
    // changed, the whole screen must be drawn again.
    std::uint64_t redrawGeneration() const;

    // Waits up to `timeoutMs` (-1: without limit) for input bytes and
    // appends them to `out`. Returns false when the input has ended (end of
    // file, a lost terminal, SIGHUP or SIGTERM). A signal that needs
    // attention (break, resize) ends the wait early with true.
    bool readInput(std::string& out, int timeoutMs);
    // Writes `request` and reads the terminal's answer until `complete`
    // says it is whole or `timeoutMs` have passed; the bytes read are in
    // `reply`. Bytes of the reply that were not the answer (keys typed
    // meanwhile) go back through `unread`.
    void ask(std::string_view request, int timeoutMs,
             const std::function<bool(std::string_view)>& complete, std::string& reply);
    // Bytes the next readInput returns first, ahead of the terminal's.
    void unread(std::string bytes) { unread_.insert(0, bytes); }

    bool takeBreakInterrupt();
    bool ended() const;

    // While the screen does not fit and the terminal asks to be made larger,
    // keys are held back (read, but not given to the program) until it fits.
    void setKeysHeld(bool held) { keysHeld_ = held; }
    bool keysHeld() const { return keysHeld_; }

  private:
    Terminal(int inFd, int outFd);
    int inFd_, outFd_;
    std::string unread_;
    bool inputEnded_ = false;
    bool keysHeld_ = false;
    std::uint64_t breaksSeen_ = 0;
};

// Keystrokes from the terminal's keyboard. Escape alone is told from the
// start of a key's escape sequence by a short wait (`escapeTimeoutMs`).
class TerminalKeystrokes : public KeystrokeSource {
  public:
    explicit TerminalKeystrokes(Terminal& terminal, int escapeTimeoutMs = 40);

    bool keystrokeWaiting() override;
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override;
    // While waiting, mouse reports handed to the sink present the screen
    // again (the pointer moved) and `interrupt` may end the wait.
    std::optional<BiosKeystroke> readKeystrokeUnless(const std::function<void()>& present,
                                                     const std::function<bool()>& interrupt,
                                                     bool& interrupted) override;
    bool takeBreakInterrupt() override;
    std::uint8_t takeLockToggles() override;

    // Mouse reports received so far, when no sink takes them as they come.
    std::vector<TerminalMouseReport> takeMouseReports();
    // Each mouse report goes to `sink` as soon as it is decoded.
    void setMouseSink(std::function<void(const TerminalMouseReport&)> sink) {
        mouseSink_ = std::move(sink);
    }
    // Takes in what the terminal has sent, without waiting; false once no
    // more input can come.
    bool pollInput();

  private:
    // Reads what the terminal sent within `timeoutMs` and decodes it.
    void pump(int timeoutMs);
    std::optional<BiosKeystroke> waitForKeystroke(const std::function<void()>& present,
                                                  const std::function<bool()>* interrupt,
                                                  bool* interrupted);
    void decode(bool inputIdle);
    void takeBreaks();

    Terminal& terminal_;
    int escapeTimeoutMs_;
    TerminalInputDecoder decoder_;
    std::deque<BiosKeystroke> keystrokes_;
    std::vector<TerminalMouseReport> mouse_;
    std::function<void(const TerminalMouseReport&)> mouseSink_;
    bool mouseArrived_ = false;
    std::chrono::steady_clock::time_point lastInput_{};
    int breakInterrupts_ = 0;
    std::uint8_t lockToggles_ = 0;
    bool ended_ = false;
};

}  // namespace tarvo
