// The key reader: the one source of keys for every input loop (main loop,
// menus, dialogs, prompts, the edit line). It takes keys from the keyboard
// into a 50-key type-ahead ring, delivers repeated keys, handles breaks and
// the function-key table, starts macros by Alt+letter, function keys and key
// tables, and, while a macro runs, delivers the macro's keystrokes instead.
// Input loops nest: a macro command run inside the reader may itself read
// keys through it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace tarvo {

// The macro engine as the key reader sees it.
class MacroRunner {
  public:
    virtual ~MacroRunner() = default;
    // A macro level is active.
    virtual bool running() const = 0;
    // Reads the running macro's text: the next key to deliver, or nothing
    // when the pass must start again (a command ran, a level ended).
    virtual std::optional<KeyCode> readMacroKey() = 0;
    // Starts the macro at the range of that name one level up; false when
    // there is no such name.
    virtual bool startByName(std::string_view name) = 0;
    // A break while a macro runs: the error path of the engine ("Break").
    virtual void breakMacro() = 0;
};

// Macro state flags: while any is set, a running macro is not read.
struct MacroState {
    static constexpr uint16_t kPauseForInput = 0x01;
    static constexpr uint16_t kReadingAnswer = 0x02;
    static constexpr uint16_t kPause = 0x04;
    static constexpr uint16_t kPausePage = 0x08;
    static constexpr uint16_t kMacroMenu = 0x40;
    static constexpr uint16_t kPointingRange = 0x80;
};

// Turns mouse events into keys for the input loops (clicks on cells, panel
// rows, the other window, the mouse arrows with their repeat).
class MouseKeyHook {
  public:
    virtual ~MouseKeyHook() = default;
    // Key 800 with `event` reached the front of the type-ahead ring: the key
    // it stands for, 800 to hand the event itself to the caller (as the
    // mouse's current event), or 0 for no key. `macroReading`: a macro is
    // running and not paused for input.
    virtual KeyCode keyForEvent(const MouseEvent& event, bool macroReading) = 0;
    // A held button goes on giving keys (arrow repeat, pointer walk).
    virtual bool holding() const = 0;
    // The next of those keys, after the repeat delay; 0 once the button is
    // up and nothing follows (holding() is then false).
    virtual KeyCode nextHeldKey(bool macroReading) = 0;
};

// 50 slots; one is always left free, so it holds 49 keys. A mouse event key
// keeps its event beside it, so that events read ahead do not replace each
// other before their keys are taken.
class TypeAheadRing {
  public:
    static constexpr int kSlots = 50;
    bool empty() const { return read_ == write_; }
    bool full() const { return (write_ + 1) % kSlots == read_; }
    bool push(KeyCode key, const MouseEvent& event = {});
    std::optional<KeyCode> pop();
    // The event kept with the key the last pop took.
    const MouseEvent& poppedEvent() const { return popped_; }
    std::optional<KeyCode> peek() const;
    void clear() { read_ = write_ = 0; }
    // Drops queued keys equal to `key` at the front (movement batching).
    int dropLeading(KeyCode key);
    int size() const { return (write_ - read_ + kSlots) % kSlots; }

  private:
    std::array<KeyCode, kSlots> keys_{};
    std::array<MouseEvent, kSlots> events_{};
    MouseEvent popped_{};
    int read_ = 0, write_ = 0;
};

class KeyReader {
  public:
    // Function-key table states.
    static constexpr int16_t kKeyNormal = 0, kKeyOff = -1, kKeyMacro = 1;
    static constexpr int kFunctionKeys = 48;

    explicit KeyReader(Keyboard& keyboard) : keyboard_(keyboard) {}

    void setMacroRunner(MacroRunner* runner) { macros_ = runner; }
    // Mouse events (key 800 from the keyboard) become keys through `hook`.
    void setMouseKeys(MouseKeyHook* hook) { mouseKeys_ = hook; }
    // Refusals sound the error beep.
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }
    // Help for a context number (F1 and Ctrl-F1).
    void setHelp(std::function<void(int context)> help) { help_ = std::move(help); }
    // The shift state changed: the status line's lock indicators.
    void setShiftChanged(std::function<void(uint8_t)> changed) {
        shiftChanged_ = std::move(changed);
    }
    // A key table (SETKEY, a form's call table): true when the key started a
    // macro.
    void setKeyTable(std::function<bool(KeyCode)> table) { keyTable_ = std::move(table); }
    // A form's include/exclude lists: false refuses the key.
    void setKeyFilter(std::function<bool(KeyCode)> filter) { keyFilter_ = std::move(filter); }
    // An Enter typed at the keyboard, after the filter let it through: true
    // when it ended a form the macro waits on (the Enter is then delivered
    // all the same, once).
    void setTypedEnter(std::function<bool()> hook) { typedEnter_ = std::move(hook); }
    // Ctrl-C with break enabled: macro flags and drill-down restriction are
    // cleared and the screen refreshed.
    void setBreakKeyReset(std::function<void()> reset) { breakKeyReset_ = std::move(reset); }
    // Runs before a key is taken from the keyboard for anything but GET
    // (READY mode, a menu, a prompt, a pause for input): what a macro shows
    // in place of the text screen (a graph) gives way, so the user sees what
    // the keys go to. GET reads a key unseen and leaves the screen as it is.
    void setKeyboardTurn(std::function<void()> turn) { keyboardTurn_ = std::move(turn); }

    // The next key for the caller; nothing when the keyboard's input has
    // ended for good (the program then ends).
    std::optional<KeyCode> readNextKey();

    // --- state shared with the macro engine and the commands
    TypeAheadRing& ring() { return ring_; }
    // Delivers `key` `count` more times before anything else.
    void setRepeat(KeyCode key, int count) {
        repeatKey_ = key;
        repeatCount_ = count;
    }
    int repeatCount() const { return repeatCount_; }
    uint16_t& macroStateFlags() { return stateFlags_; }
    // BREAKOFF / BREAKON, and the application's break setting.
    void setBreakOff(bool off) { breakOff_ = off; }
    bool breakOff() const { return breakOff_; }
    void setBreakEnabled(bool enabled) { breakEnabled_ = enabled; }
    bool breakEnabled() const { return breakEnabled_ && !breakOff_; }
    // Input mode of the worksheet: Alt+letter starts macros even while one runs.
    void setInputMode(bool on) { inputMode_ = on; }
    // GET waiting for a key: Insert and F1 are not interpreted.
    void setGetWaiting(bool on) { getWaiting_ = on; }
    bool overwrite() const { return overwrite_; }
    void setOverwrite(bool on) { overwrite_ = on; }
    void setHelpContext(int context) { helpContext_ = context; }
    bool snowCheck() const { return snowCheck_; }
    // The function-key table: index = key number (1-12) + 0 plain, 12 Alt,
    // 24 Ctrl, 36 Shift.
    void setFunctionKey(int index, int16_t state, std::string macroName = {});
    int16_t functionKeyState(int index) const;
    // Key number and modifier offset of a function key code; 0 when `key`
    // is no function key.
    static int functionKeyIndex(KeyCode key);
    // The letter of an Alt+letter key code, 0 for any other key.
    static char altLetter(KeyCode key);
    // Empties the ring and the repeat count (a macro stopped, a break).
    void flush();

  private:
    enum class Delivery { kDeliver, kSwallow };
    void pumpKeyboard();
    // Steps that filter a key before it reaches the caller; false when the
    // key is not delivered.
    bool filterKeyboardKey(KeyCode key);
    bool filterFunctionKey(KeyCode key);
    bool handledByReader(KeyCode key);
    bool handleBreak();
    // A key taken from the ring: a mouse event turned into its key.
    KeyCode keyFromRing(KeyCode key, bool macroReading);
    bool macroReading() const;
    void keyboardTurn() {
        if (!getWaiting_ && keyboardTurn_) keyboardTurn_();
    }
    void refuse() {
        if (beep_) beep_();
    }

    Keyboard& keyboard_;
    MacroRunner* macros_ = nullptr;
    MouseKeyHook* mouseKeys_ = nullptr;
    std::function<void()> beep_;
    std::function<void(int)> help_;
    std::function<void(uint8_t)> shiftChanged_;
    std::function<bool(KeyCode)> keyTable_;
    std::function<bool(KeyCode)> keyFilter_;
    std::function<bool()> typedEnter_;
    std::function<void()> breakKeyReset_;
    std::function<void()> keyboardTurn_;

    TypeAheadRing ring_;
    KeyCode repeatKey_ = 0;
    int repeatCount_ = 0;
    uint16_t stateFlags_ = 0;
    bool breakOff_ = false;
    bool breakEnabled_ = true;
    bool inputMode_ = false;
    bool getWaiting_ = false;
    bool overwrite_ = false;
    bool snowCheck_ = false;
    int helpContext_ = 0;
    uint8_t lastShift_ = 0;
    bool breakSeen_ = false;
    std::array<int16_t, kFunctionKeys + 1> fkState_{};
    std::array<std::string, kFunctionKeys + 1> fkMacro_{};
};

}  // namespace tarvo
