#include "platform/keyboard.h"

#include <string_view>
#include <utility>

#include "platform/mouse.h"

namespace tarvo {
namespace {

// The keys of a US layout besides letters and 1-9, each with the characters
// it types: unshifted, shifted, and the control character where it has one.
struct KeyCharacters {
    std::uint8_t scanCode;
    std::string_view characters;
};
constexpr KeyCharacters kOtherKeys[] = {
    {0x02, "!"},      {0x03, "@"},   {0x04, "#"},    {0x05, "$"},       {0x06, "%"},
    {0x07, "^\x1E"},  {0x08, "&"},   {0x09, "*"},    {0x0A, "("},       {0x0B, "0)"},
    {0x0C, "-_\x1F"}, {0x0D, "=+"},  {0x0E, "\x7F"}, {0x1A, "[{\x1B"},  {0x1B, "]}\x1D"},
    {0x27, ";:"},     {0x28, "'\""}, {0x29, "`~"},   {0x2B, "\\|\x1C"}, {0x33, ",<"},
    {0x34, ".>"},     {0x35, "/?"},  {0x39, " "},
};

// Scan codes of the keys of a US layout for the ASCII characters they type
// (shifted or not); 0 where no key types the character.
std::uint8_t asciiScanCode(std::uint8_t c) {
    static constexpr std::string_view kRowQ = "qwertyuiop", kRowA = "asdfghjkl", kRowZ = "zxcvbnm";
    switch (c) {  // keys of their own, before Ctrl-letters
        case 8:
            return 0x0E;
        case 9:
            return 0x0F;
        case 10:
        case 13:
            return 0x1C;
        default:
            break;
    }
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c >= 1 && c <= 26) c = c - 1 + 'a';  // Ctrl-letters come from the letter keys
    if (auto at = kRowQ.find(static_cast<char>(c)); at != std::string_view::npos) return 0x10 + at;
    if (auto at = kRowA.find(static_cast<char>(c)); at != std::string_view::npos) return 0x1E + at;
    if (auto at = kRowZ.find(static_cast<char>(c)); at != std::string_view::npos) return 0x2C + at;
    if (c >= '1' && c <= '9') return 0x02 + (c - '1');
    for (const KeyCharacters& key : kOtherKeys) {
        if (key.characters.find(static_cast<char>(c)) != std::string_view::npos)
            return key.scanCode;
    }
    return 0;
}

constexpr BiosKeystroke kRefusedKeystroke{0, 0xE0};  // extended marker with no key

}  // namespace

BiosKeystroke keystrokeForKey(KeyCode code) {
    if (code == keys::breakKeyword) return {0, 0};
    if (code > keys::extended && code < keys::extended + 256) {
        return {static_cast<std::uint8_t>(code - keys::extended), 0};
    }
    if (code == 0 || code >= 256) return kRefusedKeystroke;
    const auto c = static_cast<std::uint8_t>(code);
    if (c == keys::escape) return {0x01, c};
    if (c == 0xE0) return kRefusedKeystroke;
    return {c < 128 ? asciiScanCode(c) : std::uint8_t{0}, c};
}

// ---------------------------------------------------------------- scripted

void ScriptedKeystrokes::add(std::span<const KeyCode> codes) {
    for (KeyCode code : codes) pending_.push_back(keystrokeForKey(code));
}

void ScriptedKeystrokes::addKeystroke(BiosKeystroke keystroke) {
    pending_.push_back(keystroke);
}

std::optional<BiosKeystroke> ScriptedKeystrokes::readKeystroke(
    const std::function<void()>& present) {
    if (pending_.empty()) {
        // The script has run out while the program waits: that wait is the
        // screen the user last saw.
        if (present) present();
        ranOut_ = true;
        return std::nullopt;
    }
    const BiosKeystroke keystroke = pending_.front();
    pending_.pop_front();
    breakSignalled_ = false;
    justRead_ = true;
    return keystroke;
}

bool ScriptedKeystrokes::takeBreakInterrupt() {
    // The key read last is still on its way to the program: the break that
    // follows it in the script comes at the next look, after that key.
    if (std::exchange(justRead_, false)) return false;
    if (pending_.empty() || pending_.front().word() != 0 || breakSignalled_) return false;
    breakSignalled_ = true;
    return true;
}

// ---------------------------------------------------------------- keyboard

std::optional<KeyCode> KeySource::waitForKey() {
    for (;;) {
        if (!waitForInput()) return std::nullopt;
        if (const KeyCode key = readKey(); key != keys::none) {
            clearBreakPending();
            return key;
        }
    }
}

void Keyboard::refuse() {
    if (beep_) beep_();
}

KeyCode Keyboard::translate(BiosKeystroke keystroke) {
    if (keystroke.word() == 0) {  // Ctrl-Break
        breakPending_ = 1;
        return keys::breakKey;
    }
    breakPending_ = 0;
    const std::uint8_t c = keystroke.character, s = keystroke.scanCode;
    if (c == 0 || c == 0xE0) {
        if (s == 0) {
            refuse();
            return keys::none;
        }
        if (s == 0x73) return keys::shiftTab;  // Ctrl-Left
        if (s == 0x74) return keys::tab;       // Ctrl-Right
        return keys::extended + s;
    }
    if (c == keys::escape) {
        if (escapeDisabled_) {
            refuse();
            return keys::none;
        }
        return keys::escape;
    }
    if (c == keys::breakKey) {
        breakPending_ = 1;
        return keys::breakKey;
    }
    if (c == keys::backspace || c == keys::tab || c == keys::enter || c >= 32) return c;
    refuse();
    return keys::none;
}

void Keyboard::pollBreakInterrupt() {
    if (source_.takeBreakInterrupt()) breakPending_ = -1;
}

KeyCode Keyboard::readKey() {
    // A held keystroke was typed before any break that arrives now: reading
    // it resets the break word, so the break is taken after it.
    if (!held_) pollBreakInterrupt();
    if (mouse_ && mouse_->eventPending()) {
        mouse_->setCurrentEvent(mouse_->takeEvent());
        return keys::mouse;
    }
    std::optional<BiosKeystroke> keystroke;
    if (held_) {
        keystroke = held_;
        held_.reset();
        const KeyCode key = translate(*keystroke);
        pollBreakInterrupt();
        return key;
    } else if (!ended_ && source_.keystrokeWaiting()) {
        keystroke = source_.readKeystroke({});
        if (!keystroke) ended_ = true;
    }
    return keystroke ? translate(*keystroke) : keys::none;
}

bool Keyboard::waitForInput() {
    pollBreakInterrupt();
    if (held_) return true;
    if (mouse_ && mouse_->eventPending()) return true;
    if (ended_) return false;
    if (!mouse_) {
        // Given up early (nothing, `interrupted`) when the source has other
        // news for the program, such as a lock key's new state.
        bool interrupted = false;
        held_ = source_.readKeystrokeUnless(beforeWait_, {}, interrupted);
        if (held_ || interrupted) return true;
        ended_ = true;
        return false;
    }
    bool interrupted = false;
    mouse_->beginWait();
    held_ = source_.readKeystrokeUnless(
        beforeWait_, [this] { return mouse_->eventPending(); }, interrupted);
    mouse_->endWait();
    if (held_ || interrupted) return true;
    ended_ = true;
    return false;
}

std::uint8_t Keyboard::shiftFlags() {
    shiftFlags_ ^= source_.takeLockToggles();
    return shiftFlags_;
}

}  // namespace tarvo
