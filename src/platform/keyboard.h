// The keyboard: keystrokes as the BIOS delivers them (scan code, character)
// from some source (the terminal, a key script, a test), turned into the
// system's 16-bit key codes by one translation shared by every source. It
// also keeps the break-pending word, the Esc-disabled switch and the shift
// state that the key reader reads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace tarvo {

class Mouse;

using KeyCode = std::uint16_t;

// Key codes: characters are their code page 437 code, extended keys 400 plus
// the BIOS scan code.
namespace keys {
inline constexpr KeyCode none = 0;
inline constexpr KeyCode breakKey = 3;  // Ctrl-C, or Ctrl-Break read from the keyboard
inline constexpr KeyCode bell = 7;
inline constexpr KeyCode backspace = 8;
inline constexpr KeyCode tab = 9;  // also Ctrl-Right
inline constexpr KeyCode enter = 13;
inline constexpr KeyCode escape = 27;
inline constexpr KeyCode menu = 47;
inline constexpr KeyCode extended = 400;      // + scan code
inline constexpr KeyCode breakKeyword = 400;  // never from the keyboard
inline constexpr KeyCode shiftTab = 415;      // also Ctrl-Left
inline constexpr KeyCode f1 = 459;            // F1..F10 = 459..468
inline constexpr KeyCode shiftF1 = 484;       // ..493
inline constexpr KeyCode ctrlF1 = 494;        // ..503
inline constexpr KeyCode altF1 = 504;         // ..513
inline constexpr KeyCode home = 471;
inline constexpr KeyCode up = 472;
inline constexpr KeyCode pageUp = 473;
inline constexpr KeyCode left = 475;
inline constexpr KeyCode right = 477;
inline constexpr KeyCode end = 479;
inline constexpr KeyCode down = 480;
inline constexpr KeyCode pageDown = 481;
inline constexpr KeyCode insert = 482;
inline constexpr KeyCode del = 483;
inline constexpr KeyCode ctrlPrintScreen = 514;
inline constexpr KeyCode ctrlEnd = 517;
inline constexpr KeyCode ctrlPageDown = 518;
inline constexpr KeyCode ctrlHome = 519;
inline constexpr KeyCode alt1 = 520;  // Alt-1..Alt-9, Alt-0, Alt-minus, Alt-equals = 520..531
inline constexpr KeyCode ctrlPageUp = 532;
inline constexpr KeyCode f11 = 533, f12 = 534, shiftF11 = 535, shiftF12 = 536;
inline constexpr KeyCode ctrlF11 = 537, ctrlF12 = 538, altF11 = 539, altF12 = 540;
inline constexpr KeyCode mouse = 800;
}  // namespace keys

// The BIOS shift byte (0040h:0017h).
namespace shift {
inline constexpr std::uint8_t rightShift = 0x01;
inline constexpr std::uint8_t leftShift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t alt = 0x08;
inline constexpr std::uint8_t scrollLock = 0x10;
inline constexpr std::uint8_t numLock = 0x20;
inline constexpr std::uint8_t capsLock = 0x40;
inline constexpr std::uint8_t insert = 0x80;
}  // namespace shift

// One keystroke as the keyboard BIOS returns it. The word scan * 256 + char
// of 0 is Ctrl-Break.
struct BiosKeystroke {
    std::uint8_t scanCode = 0;
    std::uint8_t character = 0;
    std::uint16_t word() const { return static_cast<std::uint16_t>(scanCode << 8 | character); }
    friend bool operator==(const BiosKeystroke&, const BiosKeystroke&) = default;
};

// The keystroke a key code comes from on a PC keyboard: characters with the
// scan code of their key on a US layout (0 where there is none), extended
// keys as (code - 400, 0), so that translating it gives the code back, except
// for codes the keyboard never gives (400 is Ctrl-Break, which reads as 3;
// 224 is refused; 7 and other control characters are refused).
BiosKeystroke keystrokeForKey(KeyCode code);

// Where keystrokes come from.
class KeystrokeSource {
  public:
    virtual ~KeystrokeSource() = default;
    // True when a keystroke can be read without waiting.
    virtual bool keystrokeWaiting() = 0;
    // The next keystroke, waiting for it when none is there. Before waiting,
    // and again whenever the display must be drawn anew while waiting (a
    // resized terminal), the source calls `present`. Nothing when input has
    // ended for good: the script is used up, the terminal closed or hung up.
    virtual std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) = 0;
    // The same wait, given up without a keystroke (nothing, `interrupted`
    // set) when `interrupt` turns true: other input needs the program (a
    // mouse event). Sources that cannot wake on other input look once.
    virtual std::optional<BiosKeystroke> readKeystrokeUnless(const std::function<void()>& present,
                                                             const std::function<bool()>& interrupt,
                                                             bool& interrupted) {
        interrupted = interrupt && interrupt();
        if (interrupted) return std::nullopt;
        return readKeystroke(present);
    }
    // True when no keystroke will ever come again (a script used up); a
    // source that cannot tell says false.
    virtual bool inputEnded() const { return false; }
    // True once for each Ctrl-Break interrupt that arrived since the last
    // call (on a terminal: SIGINT, SIGQUIT, Ctrl-\).
    virtual bool takeBreakInterrupt() { return false; }
    // Shift-byte bits whose lock state the user toggled since the last call
    // (a terminal has no Scroll Lock key; its source stands in for it).
    virtual std::uint8_t takeLockToggles() { return 0; }
};

// Keys from a script (`--keys`, `--keys-file`, tests): each key code becomes
// the keystroke of keystrokeForKey. A Ctrl-Break in the script raises the
// break interrupt when it reaches the front, as pressing it would.
class ScriptedKeystrokes : public KeystrokeSource {
  public:
    ScriptedKeystrokes() = default;
    explicit ScriptedKeystrokes(std::span<const KeyCode> codes) { add(codes); }
    void add(std::span<const KeyCode> codes);
    void addKeystroke(BiosKeystroke keystroke);
    std::size_t remaining() const { return pending_.size(); }
    // The program asked for a key after the last one was typed: the screen
    // presented then is the one a watching user saw last.
    bool ranOut() const { return ranOut_; }

    // A script types each key when the program waits for one, as a user who
    // watches the screen: its keys never pile up in the type-ahead, so a
    // message that empties the type-ahead loses none of them.
    bool keystrokeWaiting() override { return false; }
    bool inputEnded() const override { return pending_.empty(); }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override;
    bool takeBreakInterrupt() override;

  private:
    std::deque<BiosKeystroke> pending_;
    bool breakSignalled_ = false;  // the Ctrl-Break at the front has raised its interrupt
    bool justRead_ = false;        // a keystroke was read since the last look for a break
    bool ranOut_ = false;
};

// What input loops read keys from.
class KeySource {
  public:
    virtual ~KeySource() = default;
    // Read key: one key code, never waiting; 0 when no key is waiting or the
    // key was refused (refusals beep).
    virtual KeyCode readKey() = 0;
    // Blocks until a key can be read (presenting the screen first); false
    // when input has ended for good.
    virtual bool waitForInput() = 0;

    // Wait for key: reads until a key that is not refused arrives, then
    // clears the break-pending word. Nothing when input has ended.
    std::optional<KeyCode> waitForKey();
    virtual void clearBreakPending() = 0;
};

class Keyboard : public KeySource {
  public:
    // `source` must outlive the keyboard.
    explicit Keyboard(KeystrokeSource& source) : source_(source) {}

    // Called for refused keys (the error beep).
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }
    // Called before the keyboard waits for a key: present the screen.
    void setBeforeWait(std::function<void()> present) { beforeWait_ = std::move(present); }
    // Presents the screen as before a wait (while a held mouse button
    // repeats keys, the user must see each step).
    void present() {
        if (beforeWait_) beforeWait_();
    }
    // With a mouse, read key gives its events first (key 800, the event
    // becoming the mouse's current one) and a wait ends for them too; the
    // mouse pointer is on the screen only while the keyboard waits.
    void setMouse(Mouse* mouse) { mouse_ = mouse; }
    Mouse* mouse() const { return mouse_; }

    KeyCode readKey() override;
    bool waitForInput() override;
    void clearBreakPending() override { breakPending_ = 0; }

    // The translation of one BIOS keystroke into a key code (0 = refused,
    // with a beep); it sets the break-pending word as the keyboard does.
    KeyCode translate(BiosKeystroke keystroke);

    // Break pending: -1 set by the Ctrl-Break interrupt, 1 when Ctrl-C or
    // Ctrl-Break was read as a key, 0 none. The key reader also writes it.
    int breakPending() const { return breakPending_; }
    void setBreakPending(int value) { breakPending_ = value; }
    // Takes any Ctrl-Break interrupt that arrived meanwhile into the
    // break-pending word; the key reader calls it when it polls.
    void pollBreakInterrupt();

    // No key is held and the source will give none again.
    bool inputEnded() const { return ended_ || (!held_ && source_.inputEnded()); }

    // ESCAPEOFF / ESCAPEON.
    bool escapeDisabled() const { return escapeDisabled_; }
    void setEscapeDisabled(bool disabled) { escapeDisabled_ = disabled; }

    // The BIOS shift byte as last polled. A terminal cannot report held
    // modifier keys, so only the lock bits change there; tests and headless
    // runs set the byte directly.
    std::uint8_t shiftFlags();
    void setShiftFlags(std::uint8_t flags) { shiftFlags_ = flags; }

  private:
    void refuse();

    KeystrokeSource& source_;
    Mouse* mouse_ = nullptr;
    std::function<void()> beep_;
    std::function<void()> beforeWait_;
    int breakPending_ = 0;
    bool escapeDisabled_ = false;
    std::uint8_t shiftFlags_ = 0;
    std::optional<BiosKeystroke> held_;  // read by a wait, not yet translated
    bool ended_ = false;
};

}  // namespace tarvo
