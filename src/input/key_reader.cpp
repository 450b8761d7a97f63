/*
 * Serves keys to input loops from several sources in a fixed order of precedence. Each pass of
 * readNextKey reports a changed shift state, looks for a break and moves waiting keyboard input
 * into the ring. It then tries repeats, a noted break, a held mouse button and the ring or the
 * running macro, in that order. Keyboard and mouse keys go through the filters, which may swallow
 * them or start a macro; repeated keys and macro keys skip those filters. A swallowed key starts a
 * new pass, because the macro state may have changed.
 */
#include "input/key_reader.h"

namespace tarvo {

namespace {

constexpr KeyCode kCtrlF1 = 494;
constexpr KeyCode kCtrlF10 = 503;
// Written back as the break state once a break is dealt with. The reader reacts to negative
// values, so 2 does not raise the same break again.
constexpr int kBreakHandled = 2;

// Scan codes of the letter keys, A to Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

// A full ring refuses the key and leaves the queue unchanged. The event goes into the slot of the
// same index, so key and event stay paired.
bool TypeAheadRing::push(KeyCode key, const MouseEvent& event) {
    if (full()) return false;
    keys_[write_] = key;
    events_[write_] = event;
    write_ = (write_ + 1) % kSlots;
    return true;
}

// The event is copied out before the slot is released, so poppedEvent() stays valid when a later
// push reuses that slot.
std::optional<KeyCode> TypeAheadRing::pop() {
    if (empty()) return std::nullopt;
    KeyCode key = keys_[read_];
    popped_ = events_[read_];
    read_ = (read_ + 1) % kSlots;
    return key;
}

std::optional<KeyCode> TypeAheadRing::peek() const {
    if (empty()) return std::nullopt;
    return keys_[read_];
}

// Stops at the first different key: with Down, Down, Up, Down queued, dropping Down returns 2 and
// leaves Up, Down. The event of the last pop is not touched.
int TypeAheadRing::dropLeading(KeyCode key) {
    int dropped = 0;
    while (!empty() && keys_[read_] == key) {
        read_ = (read_ + 1) % kSlots;
        ++dropped;
    }
    return dropped;
}

// Each modifier has a run of ten codes for F1 to F10, while F11 and F12 have codes of their own.
// The code shiftF1 + 2 gives 2 + 1 + 36 = 39, the table index of Shift-F3.
int KeyReader::functionKeyIndex(KeyCode key) {
    if (key >= keys::f1 && key <= keys::f1 + 9) return key - keys::f1 + 1;
    if (key >= keys::shiftF1 && key <= keys::shiftF1 + 9) return key - keys::shiftF1 + 1 + 36;
    if (key >= keys::ctrlF1 && key <= keys::ctrlF1 + 9) return key - keys::ctrlF1 + 1 + 24;
    if (key >= keys::altF1 && key <= keys::altF1 + 9) return key - keys::altF1 + 1 + 12;
    switch (key) {
        case keys::f11:
            return 11;
        case keys::f12:
            return 12;
        case keys::shiftF11:
            return 11 + 36;
        case keys::shiftF12:
            return 12 + 36;
        case keys::ctrlF11:
            return 11 + 24;
        case keys::ctrlF12:
            return 12 + 24;
        case keys::altF11:
            return 11 + 12;
        case keys::altF12:
            return 12 + 12;
        default:
            return 0;
    }
}

char KeyReader::altLetter(KeyCode key) {
    if (key <= keys::extended) return 0;
    // What remains above the extended base is a scan code: extended + 48 matches the second entry
    // and gives 'B'.
    int scan = key - keys::extended;
    for (int i = 0; i < 26; ++i)
        if (kLetterScan[i] == scan) return static_cast<char>('A' + i);
    return 0;
}

// Slot 0 is never set, since index 0 means "no function key". Macro names are cut to six
// characters.
void KeyReader::setFunctionKey(int index, int16_t state, std::string macroName) {
    if (index < 1 || index > kFunctionKeys) return;
    fkState_[index] = state;
    if (macroName.size() > 6) macroName.resize(6);
    fkMacro_[index] = std::move(macroName);
}

int16_t KeyReader::functionKeyState(int index) const {
    return index >= 1 && index <= kFunctionKeys ? fkState_[index] : kKeyNormal;
}

// A break already noted in breakSeen_ survives the flush, as do the macro state flags.
void KeyReader::flush() {
    ring_.clear();
    repeatCount_ = 0;
}

void KeyReader::pumpKeyboard() {
    while (!ring_.full()) {
        // A break raised while keys are read in during a macro stops the
        // macro; reading the keys after it would forget it. With no macro
        // it arrives as the key it reads as, in its place among the keys.
        keyboard_.pollBreakInterrupt();
        if (keyboard_.breakPending() < 0 && macros_ && macros_->running()) {
            breakSeen_ = true;
            break;
        }
        KeyCode key = keyboard_.readKey();
        if (key == keys::none) break;
        const Mouse* mouse = keyboard_.mouse();
        // The event is captured together with its key, before the next readKey can bring another
        // mouse event.
        ring_.push(key, key == keys::mouse && mouse ? mouse->currentEvent() : MouseEvent{});
    }
}

bool KeyReader::handleBreak() {
    // Returns true when key 3 is to be delivered.
    keyboard_.setBreakPending(kBreakHandled);
    // Keys typed ahead are dropped even when breaks are switched off and the break itself is
    // refused.
    ring_.clear();
    if (!breakEnabled()) {
        refuse();
        return false;
    }
    if (!macros_ || !macros_->running()) return true;
    repeatCount_ = 0;
    macros_->breakMacro();
    return false;
}

bool KeyReader::filterFunctionKey(KeyCode key) {
    int index = functionKeyIndex(key);
    if (index == 0) return true;
    // While a macro menu is up, F1 is the one function key still let through to its table entry.
    if ((stateFlags_ & MacroState::kMacroMenu) && key != keys::f1) {
        refuse();
        return false;
    }
    switch (fkState_[index]) {
        case kKeyOff:
            refuse();
            return false;
        case kKeyMacro:
            // The key is swallowed whether or not the macro starts; a missing runner or name
            // sounds the refusal.
            if (!macros_ || !macros_->startByName(fkMacro_[index])) refuse();
            return false;
        default:
            return true;
    }
}

// The order matters: the key table sees a key before the form's filter can refuse it, and both
// come before function keys and Alt+letter are interpreted.
bool KeyReader::filterKeyboardKey(KeyCode key) {
    if (keyTable_ && keyTable_(key)) return false;
    if (keyFilter_ && !keyFilter_(key)) {
        refuse();
        return false;
    }
    bool macroRunning = macros_ && macros_->running();
    if (key == keys::breakKey && breakEnabled()) {
        stateFlags_ = 0;
        if (breakKeyReset_) breakKeyReset_();
        return true;
    }
    if (key <= keys::extended) return true;
    if (key == kCtrlF10) {
        snowCheck_ = !snowCheck_;
        return false;
    }
    if (functionKeyIndex(key) != 0) return filterFunctionKey(key);
    // While a macro runs outside input mode, an Alt+letter key falls through to the caller.
    // Otherwise it is used up here, starting a macro named like \A.
    if (char letter = altLetter(key); letter && (!macroRunning || inputMode_)) {
        std::string name = std::string("\\") + letter;
        if (!macros_ || !macros_->startByName(name)) refuse();
        return false;
    }
    return true;
}

bool KeyReader::handledByReader(KeyCode key) {
    if (getWaiting_) return false;
    if (key == keys::insert) {
        overwrite_ = !overwrite_;
        // The shift state itself is unchanged; the call lets the listener show the new overwrite
        // state.
        if (shiftChanged_) shiftChanged_(lastShift_);
        return true;
    }
    if (key == keys::f1 || key == kCtrlF1) {
        if (help_) help_(key == kCtrlF1 ? 1 : helpContext_);
        return true;
    }
    return false;
}

bool KeyReader::macroReading() const {
    return macros_ && macros_->running() && !(stateFlags_ & MacroState::kPauseForInput);
}

KeyCode KeyReader::keyFromRing(KeyCode key, bool reading) {
    if (key != keys::mouse) return key;
    const MouseEvent& event = ring_.poppedEvent();
    if (Mouse* mouse = keyboard_.mouse()) mouse->setCurrentEvent(event);
    return mouseKeys_ ? mouseKeys_->keyForEvent(event, reading) : keys::mouse;
}

std::optional<KeyCode> KeyReader::readNextKey() {
    for (;;) {
        uint8_t shift = keyboard_.shiftFlags();
        if (shift != lastShift_) {
            lastShift_ = shift;
            if (shiftChanged_) shiftChanged_(shift);
        }
        // Take a Ctrl-Break interrupt before reading keys: reading a key
        // resets the keyboard's own break word.
        keyboard_.pollBreakInterrupt();
        if (keyboard_.breakPending() < 0) breakSeen_ = true;
        pumpKeyboard();

        if (repeatCount_ > 0) {
            // Counted down before the reader's own handling, so a repeated Insert or F1 uses up
            // its count too.
            --repeatCount_;
            if (!handledByReader(repeatKey_)) return repeatKey_;
            continue;
        }
        if (breakSeen_) {
            breakSeen_ = false;
            if (handleBreak()) return keys::breakKey;
            continue;
        }
        bool macroRunning = macros_ && macros_->running();
        if (mouseKeys_ && mouseKeys_->holding()) {
            // A held mouse button gives keys as the keyboard would.
            keyboardTurn();
            const KeyCode held = mouseKeys_->nextHeldKey(macroReading());
            if (held == keys::none) continue;
            if (!filterKeyboardKey(held)) continue;
            if (handledByReader(held)) continue;
            return held;
        }
        // Any state flag diverts reading from a running macro to the keyboard.
        if (!macroRunning || stateFlags_ != 0) {
            keyboardTurn();
            auto key = ring_.pop();
            if (!key) {
                if (!keyboard_.waitForInput()) return std::nullopt;
                continue;
            }
            // Noted before mouse translation, so an Enter made from a mouse event neither ends a
            // pause nor calls typedEnter_.
            const bool typedEnter = *key == keys::enter;
            *key = keyFromRing(*key, macroReading());
            if (*key == keys::none) continue;
            if (*key == keys::mouse) return key;  // the caller looks at the event itself
            if (typedEnter && (stateFlags_ & MacroState::kPauseForInput) && macroRunning) {
                // The Enter that ends a {?} pause is not passed on.
                stateFlags_ &= uint16_t(~MacroState::kPauseForInput);
                continue;
            }
            if (!filterKeyboardKey(*key)) continue;
            if (typedEnter && *key == keys::enter && typedEnter_) typedEnter_();
            if (handledByReader(*key)) continue;
            return key;
        }
        auto key = macros_->readMacroKey();
        if (!key) continue;
        if (handledByReader(*key)) continue;
        return key;
    }
}

}  // namespace tarvo
