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
// Anything beyond the 16 combinations is not a modifier at all.
unsigned modifiersFromParameter(int parameter) {
    if (parameter < 2 || parameter > 16) return 0;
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
            event.kind = TerminalEvent::Kind::kScrollLockToggle;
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

TerminalEvent keystrokeEvent(BiosKeystroke keystroke) {
    TerminalEvent event;
    event.keystroke = keystroke;
    return event;
}

// The keys a sequence names by its final byte alone, the same after CSI and
// after SS3: the cursor keys and F1-F4.
struct FinalKey {
    char final;
    bool function;
    int key;  // a CursorKey, or the function key's number
};
constexpr std::array<FinalKey, 10> kFinalKeys = {{
    {'A', false, kUp},
    {'B', false, kDown},
    {'C', false, kRight},
    {'D', false, kLeft},
    {'H', false, kHome},
    {'F', false, kEnd},
    {'P', true, 1},
    {'Q', true, 2},
    {'R', true, 3},
    {'S', true, 4},
}};

std::optional<BiosKeystroke> finalKey(char final, unsigned modifiers) {
    for (const FinalKey& k : kFinalKeys) {
        if (k.final != final) continue;
        return k.function ? functionKey(k.key, modifiers)
                          : cursorKey(static_cast<CursorKey>(k.key), modifiers);
    }
    return std::nullopt;
}

// The keys of the "CSI n ~" form by their number n.
struct TildeKey {
    int number;
    bool function;
    int key;
};
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, false, kHome}, {7, false, kHome}, {2, false, kInsert}, {3, false, kDelete},
    {4, false, kEnd},  {8, false, kEnd},  {5, false, kPageUp}, {6, false, kPageDown},
    {11, true, 1},     {12, true, 2},     {13, true, 3},       {14, true, 4},
    {15, true, 5},     {17, true, 6},     {18, true, 7},       {19, true, 8},
    {20, true, 9},     {21, true, 10},    {23, true, 11},      {24, true, 12},
}};

std::optional<BiosKeystroke> tildeKey(int number, unsigned modifiers) {
    for (const TildeKey& k : kTildeKeys) {
        if (k.number != number) continue;
        return k.function ? functionKey(k.key, modifiers)
                          : cursorKey(static_cast<CursorKey>(k.key), modifiers);
    }
    return std::nullopt;  // paste brackets, focus and the like
}

// One escape sequence as scanned: its numeric parameters (missing ones are 0,
// each held to at most 99999 however many digits come), a private prefix
// ('<', '?', ...) and the final byte.
struct Sequence {
    enum class Scan { kComplete, kIncomplete, kBroken };
    Scan scan = Scan::kBroken;
    std::vector<int> parameters;
    char prefix = 0;
    char final = 0;
    std::size_t length = 0;  // bytes from the ESC through the final byte
};

constexpr int kMaxParameter = 99999;

// Scans the sequence that starts with ESC and `introducer` at the front of
// `bytes`. A CSI sequence may have a prefix, several parameters and
// intermediate bytes; an SS3 one only the digits of a modifier before its
// final byte, which may be any byte.
Sequence scanSequence(std::string_view bytes, bool csi) {
    Sequence seq;
    std::size_t i = 2;
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (csi && i < bytes.size() &&
        (byteAt(i) == '<' || byteAt(i) == '?' || byteAt(i) == '>' || byteAt(i) == '=')) {
        seq.prefix = static_cast<char>(byteAt(i++));
    }
    int value = 0;
    for (; i < bytes.size(); ++i) {
        const unsigned char c = byteAt(i);
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), kMaxParameter);
            continue;
        }
        if (!csi) break;
        if (c == ';' || c == ':') {
            seq.parameters.push_back(value);
            value = 0;
        } else if (c >= 0x20 && c <= 0x3F) {
            // other parameter or intermediate bytes: kept out
        } else if (c >= 0x40 && c <= 0x7E) {
            break;
        } else {
            seq.scan = Sequence::Scan::kBroken;  // not a sequence after all
            return seq;
        }
    }
    if (i == bytes.size()) {
        seq.scan = Sequence::Scan::kIncomplete;
        seq.length = i;
        return seq;
    }
    seq.parameters.push_back(value);
    seq.final = static_cast<char>(byteAt(i));
    seq.length = i + 1;
    seq.scan = Sequence::Scan::kComplete;
    return seq;
}

int parameter(const Sequence& seq, std::size_t i, int fallback) {
    return i < seq.parameters.size() && seq.parameters[i] != 0 ? seq.parameters[i] : fallback;
}

std::optional<TerminalEvent> decodeCsi(const Sequence& csi) {
    if (csi.prefix == '<' && (csi.final == 'M' || csi.final == 'm')) {
        TerminalEvent event;
        event.kind = TerminalEvent::Kind::kMouse;
        event.mouse = {parameter(csi, 0, 0), parameter(csi, 1, 1), parameter(csi, 2, 1),
                       csi.final == 'M'};
        return event;
    }
    if (csi.prefix != 0) return std::nullopt;
    const unsigned modifiers = modifiersFromParameter(parameter(csi, 1, 1));
    if (auto key = finalKey(csi.final, modifiers)) return keystrokeEvent(*key);
    if (csi.final == 'Z') return keystrokeEvent({0x0F, 0});  // Shift-Tab
    if (csi.final == '~') {
        if (auto key = tildeKey(parameter(csi, 0, 0), modifiers)) return keystrokeEvent(*key);
    }
    return std::nullopt;
}

// The keypad in application mode and the SS3 forms of cursor and F1-F4 keys.
std::optional<TerminalEvent> decodeSs3(const Sequence& ss3) {
    const unsigned modifiers = modifiersFromParameter(parameter(ss3, 0, 0));
    if (auto key = finalKey(ss3.final, modifiers)) return keystrokeEvent(*key);
    if (ss3.final == 'M') return keystrokeEvent({0xE0, 0x0D});       // keypad Enter
    static constexpr std::string_view kKeypad = "*+,-./0123456789";  // j..y
    if (ss3.final >= 'j' && ss3.final <= 'y')
        return keystrokeEvent(keystrokeForKey(kKeypad[ss3.final - 'j']));
    if (ss3.final == 'X') return keystrokeEvent(keystrokeForKey('='));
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
            const Sequence csi = scanSequence(buffer_, true);
            if (csi.scan == Sequence::Scan::kComplete) {
                if (auto event = decodeCsi(csi)) return take(csi.length, event);
                buffer_.erase(0, csi.length);  // a sequence we do not use
                continue;
            }
            if (csi.scan == Sequence::Scan::kIncomplete && buffer_.size() < 64 && !inputIdle)
                return std::nullopt;
            // A broken sequence: the ESC was the Escape key after all.
            return take(1, keystrokeEvent(kEscape));
        }
        if (second == 'O') {
            const Sequence ss3 = scanSequence(buffer_, false);
            if (ss3.scan != Sequence::Scan::kComplete) {
                if (buffer_.size() < 64 && !inputIdle) return std::nullopt;
                return take(2, keystrokeEvent(*altKey('O')));
            }
            auto event = decodeSs3(ss3);
            if (event) return take(ss3.length, event);
            buffer_.erase(0, ss3.length);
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
