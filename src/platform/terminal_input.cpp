// Decoding what a terminal sends into PC keystrokes.
#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "core/cp437.h"
#include "platform/terminal.h"

namespace tarvo {
namespace {

constexpr BiosKeystroke kEscape{0x01, 0x1B};
constexpr BiosKeystroke kRefused{0, 0xE0};  // the translation refuses it with a beep

enum Modifier : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

// xterm encodes modifiers as 1 + (shift | alt << 1 | ctrl << 2 | meta << 3).
unsigned modifiersFromParameter(int parameter) {
    if (parameter < 2) return 0;
    const unsigned bits = static_cast<unsigned>(parameter - 1);
    return (bits & 7) | ((bits & 8) ? unsigned{kAlt} : 0u);  // Meta counts as Alt
}

// The grey cursor block: plain (sent with E0h, as the enhanced keyboard
// does), with Ctrl, with Alt. Shift gives the plain key there.
enum CursorKey { kUp, kDown, kRight, kLeft, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete };
struct CursorScans {
    std::uint8_t plain, ctrl, alt;
};
constexpr std::array<CursorScans, 10> kCursorScans = {{
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
}};

BiosKeystroke cursorKey(CursorKey key, unsigned modifiers) {
    const CursorScans& scans = kCursorScans[key];
    if (modifiers & kAlt) return {scans.alt, 0};
    if (modifiers & kCtrl) return {scans.ctrl, 0xE0};
    return {scans.plain, 0xE0};
}

// F1..F12 with the BIOS's precedence Alt, then Ctrl, then Shift.
BiosKeystroke functionKey(int n, unsigned modifiers) {
    if (n < 1 || n > 12) return kRefused;
    if (n <= 10) {
        const int base = (modifiers & kAlt)     ? 0x68
                         : (modifiers & kCtrl)  ? 0x5E
                         : (modifiers & kShift) ? 0x54
                                                : 0x3B;
        return {static_cast<std::uint8_t>(base + n - 1), 0};
    }
    const int base = (modifiers & kAlt)     ? 0x8B
                     : (modifiers & kCtrl)  ? 0x89
                     : (modifiers & kShift) ? 0x87
                                            : 0x85;
    return {static_cast<std::uint8_t>(base + n - 11), 0};
}

// Alt with a character key (ESC followed by the character): letters, digits,
// minus and equals as on every PC keyboard, the rest as the enhanced keyboard
// gives them. Nothing for characters no Alt key gives.
std::optional<BiosKeystroke> altKey(unsigned char c) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c >= 'a' && c <= 'z') return BiosKeystroke{keystrokeForKey(c).scanCode, 0};
    if (c >= '1' && c <= '9') return BiosKeystroke{static_cast<std::uint8_t>(0x78 + c - '1'), 0};
    switch (c) {
        case '0':
            return BiosKeystroke{0x81, 0};
        case '-':
            return BiosKeystroke{0x82, 0};
        case '=':
            return BiosKeystroke{0x83, 0};
        case 0x7F:
        case 0x08:
            return BiosKeystroke{0x0E, 0};  // Alt-Backspace
        case 0x09:
            return BiosKeystroke{0xA5, 0};  // Alt-Tab
        case 0x0D:
            return BiosKeystroke{0x1C, 0};  // Alt-Enter
        case '[':
        case ']':
        case ';':
        case '\'':
        case '`':
        case '\\':
        case ',':
        case '.':
        case '/':
            return BiosKeystroke{keystrokeForKey(c).scanCode, 0};
        default:
            return std::nullopt;
    }
}

// A single byte below 128 that is not ESC.
std::optional<TerminalEvent> plainByte(unsigned char b) {
    TerminalEvent event;
    switch (b) {
        case 0x13:  // Ctrl-S: refused on a PC; here it stands in for Scroll Lock
            event.kind = TerminalEvent::Kind::scrollLockToggle;
            return event;
        case 0x00:
            event.keystroke = {0x03, 0x00};
            return event;  // Ctrl-2 / Ctrl-Space
        case 0x7F:
        case 0x08:
            event.keystroke = {0x0E, 0x08};
            return event;  // Backspace either way
        default:
            event.keystroke = keystrokeForKey(b);
            return event;
    }
}

struct Csi {
    std::vector<int> parameters;  // missing ones are 0
    char prefix = 0;              // '<', '?', ... before the parameters
    char final = 0;
};

TerminalEvent keystrokeEvent(BiosKeystroke keystroke) {
    TerminalEvent event;
    event.keystroke = keystroke;
    return event;
}

std::optional<TerminalEvent> decodeCsi(const Csi& csi) {
    const auto param = [&](std::size_t i, int fallback) {
        return i < csi.parameters.size() && csi.parameters[i] != 0 ? csi.parameters[i] : fallback;
    };
    if (csi.prefix == '<' && (csi.final == 'M' || csi.final == 'm')) {
        TerminalEvent event;
        event.kind = TerminalEvent::Kind::mouse;
        event.mouse = {param(0, 0), param(1, 1), param(2, 1), csi.final == 'M'};
        if (csi.parameters.empty()) event.mouse.buttons = 0;
        return event;
    }
    if (csi.prefix != 0) return std::nullopt;
    const unsigned modifiers = modifiersFromParameter(param(1, 1));
    switch (csi.final) {
        case 'A':
            return keystrokeEvent(cursorKey(kUp, modifiers));
        case 'B':
            return keystrokeEvent(cursorKey(kDown, modifiers));
        case 'C':
            return keystrokeEvent(cursorKey(kRight, modifiers));
        case 'D':
            return keystrokeEvent(cursorKey(kLeft, modifiers));
        case 'H':
            return keystrokeEvent(cursorKey(kHome, modifiers));
        case 'F':
            return keystrokeEvent(cursorKey(kEnd, modifiers));
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return keystrokeEvent(functionKey(csi.final - 'P' + 1, modifiers));
        case 'Z':
            return keystrokeEvent({0x0F, 0});  // Shift-Tab
        case '~':
            break;
        default:
            return std::nullopt;
    }
    switch (param(0, 0)) {
        case 1:
        case 7:
            return keystrokeEvent(cursorKey(kHome, modifiers));
        case 2:
            return keystrokeEvent(cursorKey(kInsert, modifiers));
        case 3:
            return keystrokeEvent(cursorKey(kDelete, modifiers));
        case 4:
        case 8:
            return keystrokeEvent(cursorKey(kEnd, modifiers));
        case 5:
            return keystrokeEvent(cursorKey(kPageUp, modifiers));
        case 6:
            return keystrokeEvent(cursorKey(kPageDown, modifiers));
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return keystrokeEvent(functionKey(param(0, 0) - 10, modifiers));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return keystrokeEvent(functionKey(param(0, 0) - 11, modifiers));
        case 23:
        case 24:
            return keystrokeEvent(functionKey(param(0, 0) - 12, modifiers));
        default:
            return std::nullopt;  // paste brackets, focus and the like
    }
}

// The keypad in application mode and the SS3 forms of cursor and F1-F4 keys.
std::optional<TerminalEvent> decodeSs3(char final, unsigned modifiers) {
    switch (final) {
        case 'A':
            return keystrokeEvent(cursorKey(kUp, modifiers));
        case 'B':
            return keystrokeEvent(cursorKey(kDown, modifiers));
        case 'C':
            return keystrokeEvent(cursorKey(kRight, modifiers));
        case 'D':
            return keystrokeEvent(cursorKey(kLeft, modifiers));
        case 'H':
            return keystrokeEvent(cursorKey(kHome, modifiers));
        case 'F':
            return keystrokeEvent(cursorKey(kEnd, modifiers));
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return keystrokeEvent(functionKey(final - 'P' + 1, modifiers));
        case 'M':
            return keystrokeEvent({0xE0, 0x0D});  // keypad Enter
        default:
            break;
    }
    static constexpr std::string_view kKeypad = "*+,-./0123456789";  // j..y
    if (final >= 'j' && final <= 'y') return keystrokeEvent(keystrokeForKey(kKeypad[final - 'j']));
    if (final == 'X') return keystrokeEvent(keystrokeForKey('='));
    return std::nullopt;
}

}  // namespace

void TerminalInputDecoder::feed(std::string_view bytes) {
    buffer_.append(bytes);
}

std::optional<TerminalEvent> TerminalInputDecoder::next(bool inputIdle) {
    while (!buffer_.empty()) {
        const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(buffer_[i]); };
        const auto take = [&](std::size_t n, std::optional<TerminalEvent> event) {
            buffer_.erase(0, n);
            return event;
        };
        const unsigned char b = byteAt(0);

        if (b >= 0x80) {  // a UTF-8 character
            std::size_t pos = 0;
            const auto ch = decodeUtf8(buffer_, pos);
            if (!ch) {
                // Cut short: wait for the rest, unless nothing more is coming
                // or it cannot become valid.
                const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                bool couldGrow = buffer_.size() < need && b >= 0xC2 && b <= 0xF4;
                for (std::size_t i = 1; i < buffer_.size() && couldGrow; ++i) {
                    couldGrow = (byteAt(i) & 0xC0) == 0x80;
                }
                if (couldGrow && !inputIdle) return std::nullopt;
                return take(1, keystrokeEvent(kRefused));
            }
            const auto code = unicodeToCp437(*ch);
            if (!code) return take(pos, keystrokeEvent(kRefused));
            return take(pos, keystrokeEvent(keystrokeForKey(*code)));
        }
        if (b != 0x1B) {
            auto event = plainByte(b);
            return take(1, event);
        }

        // ESC: alone it is the Escape key; it also starts escape sequences
        // and Alt keys, so a lone ESC waits briefly for what follows.
        if (buffer_.size() == 1) {
            if (!inputIdle) return std::nullopt;
            return take(1, keystrokeEvent(kEscape));
        }
        const unsigned char second = byteAt(1);
        if (second == '[') {
            if (buffer_.size() == 3 && byteAt(2) == '[' && !inputIdle) return std::nullopt;
            if (buffer_.size() >= 4 && byteAt(2) == '[') {  // Linux console F1-F5
                const unsigned char f = byteAt(3);
                if (f >= 'A' && f <= 'E')
                    return take(4, keystrokeEvent(functionKey(f - 'A' + 1, 0)));
                buffer_.erase(0, 4);
                continue;
            }
            Csi csi;
            std::size_t i = 2;
            if (i < buffer_.size() &&
                (byteAt(i) == '<' || byteAt(i) == '?' || byteAt(i) == '>' || byteAt(i) == '=')) {
                csi.prefix = static_cast<char>(byteAt(i++));
            }
            int value = 0;
            bool complete = false;
            for (; i < buffer_.size(); ++i) {
                const unsigned char c = byteAt(i);
                if (c >= '0' && c <= '9') {
                    value = std::min(value * 10 + (c - '0'), 99999);
                } else if (c == ';' || c == ':') {
                    csi.parameters.push_back(value);
                    value = 0;
                } else if (c >= 0x20 && c <= 0x3F) {
                    // other parameter or intermediate bytes: kept out
                } else if (c >= 0x40 && c <= 0x7E) {
                    csi.parameters.push_back(value);
                    csi.final = static_cast<char>(c);
                    complete = true;
                    break;
                } else {
                    break;  // not a sequence after all
                }
            }
            if (complete) {
                if (auto event = decodeCsi(csi)) return take(i + 1, event);
                buffer_.erase(0, i + 1);  // a sequence we do not use
                continue;
            }
            if (i == buffer_.size() && buffer_.size() < 64 && !inputIdle) return std::nullopt;
            // A broken sequence: the ESC was the Escape key after all.
            return take(1, keystrokeEvent(kEscape));
        }
        if (second == 'O') {
            std::size_t i = 2;
            int modifierParameter = 0;
            while (i < buffer_.size() && byteAt(i) >= '0' && byteAt(i) <= '9') {
                modifierParameter = modifierParameter * 10 + (byteAt(i++) - '0');
            }
            if (i == buffer_.size()) {
                if (!inputIdle) return std::nullopt;
                return take(2, keystrokeEvent(*altKey('O')));
            }
            auto event =
                decodeSs3(static_cast<char>(byteAt(i)), modifiersFromParameter(modifierParameter));
            if (event) return take(i + 1, event);
            buffer_.erase(0, i + 1);
            continue;
        }
        if (second < 0x80 && second != 0x1B) {
            if (auto alt = altKey(second)) return take(2, keystrokeEvent(*alt));
        }
        return take(1, keystrokeEvent(kEscape));  // Escape, then the next byte on its own
    }
    return std::nullopt;
}

}  // namespace tarvo
