/*
 * Turns a key script into a list of key codes, or into one error with its position. parseKeySyntax
 * first decodes the whole text into code points, then a Parser walks them once: plain characters
 * go through code page 437, and braces are resolved against the sorted name table and then against
 * scriptKey. Each step either moves at_ forward or sets the error, which is what ends the loop.
 * The first error stops the parse and throws away the keys gathered so far, so a caller never gets
 * half a script.
 */
#include "platform/key_syntax.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/ascii.h"
#include "core/cp437.h"

namespace tarvo {
namespace {

// Must stay sorted in byte order, because findKeyName searches it by bisection; a misplaced entry
// could become impossible to find. Several names may share a code, as BS and BACKSPACE do.
constexpr KeyNameEntry kKeyNames[] = {
    {"ABS", 462, false},   {"BACKSPACE", 8, true}, {"BEEP", 7, true},      {"BIGLEFT", 415, true},
    {"BIGRIGHT", 9, true}, {"BREAK", 400, false},  {"BS", 8, true},        {"BTAB", 415, true},
    {"CALC", 467, true},   {"D", 480, true},       {"DEL", 483, true},     {"DELETE", 483, true},
    {"DOWN", 480, true},   {"EDIT", 460, false},   {"END", 479, true},     {"ESC", 27, true},
    {"ESCAPE", 27, true},  {"GOTO", 463, false},   {"GRAPH", 468, false},  {"HELP", 459, false},
    {"HOME", 471, true},   {"INS", 482, false},    {"INSERT", 482, false}, {"L", 475, true},
    {"LEFT", 475, true},   {"MENU", 47, false},    {"NAME", 461, false},   {"PGDN", 481, true},
    {"PGUP", 473, true},   {"QUERY", 465, true},   {"R", 477, true},       {"RET", 13, true},
    {"RIGHT", 477, true},  {"TAB", 9, true},       {"TABLE", 466, false},  {"U", 472, true},
    {"UP", 472, true},     {"WINDOW", 464, false},
};

constexpr int kMaxCount = 32000;

// Scan codes of the letter keys, A to Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Keys a script may press that no macro can name: ALT-A..ALT-Z, F1..F12
// and SHIFT-, CTRL-, ALT- with a function key.
std::optional<KeyCode> scriptKey(std::string_view name) {
    // The name must already be upper case. ALT-A gives 400 + 30 = 430.
    if (name.size() == 5 && name.substr(0, 4) == "ALT-" && name[4] >= 'A' && name[4] <= 'Z')
        return KeyCode(keys::extended + kLetterScan[name[4] - 'A']);
    struct Modifier {
        std::string_view prefix;
        KeyCode first, eleventh;
    };
    // F11 and F12 have their own base codes because they do not follow on from F10: F10 is 468 but
    // F11 is 533.
    static constexpr Modifier kModifiers[] = {{"SHIFT-", keys::shiftF1, keys::shiftF11},
                                              {"CTRL-", keys::ctrlF1, keys::ctrlF11},
                                              {"ALT-", keys::altF1, keys::altF11},
                                              {"", keys::f1, keys::f11}};
    for (const Modifier& m : kModifiers) {
        if (name.substr(0, m.prefix.size()) != m.prefix) continue;
        std::string_view rest = name.substr(m.prefix.size());
        if (rest.size() < 2 || rest.size() > 3 || rest[0] != 'F') continue;
        int n = 0;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // ALT-F3 gives 504 + 2 = 506, and SHIFT-F12 below gives 535 + 1 = 536. F0 and F13 match
        // neither range and are unknown.
        if (n >= 1 && n <= 10) return KeyCode(m.first + n - 1);
        if (n == 11 || n == 12) return KeyCode(m.eleventh + (n - 11));
        return std::nullopt;
    }
    return std::nullopt;
}

std::string upper(std::u32string_view name) {
    std::string out;
    for (char32_t c : name) {
        // The empty result matches neither the table nor scriptKey, so the caller reports an
        // unknown key name.
        if (c >= 0x80) return {};  // no key name has such a character
        out += upperCase(static_cast<char>(c));
    }
    return out;
}

std::string printable(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

class Parser {
  public:
    explicit Parser(std::u32string text) : text_(std::move(text)) {}

    KeySyntaxResult run() {
        while (at_ < text_.size() && !result_.error) step();
        // The result is moved out on the next line, so a Parser is good for one run.
        if (result_.error) result_.keys.clear();
        return std::move(result_);
    }

  private:
    void fail(std::size_t index, std::string message) {
        // Indexes count from 0 and reported positions from 1. at_ stays put, since the loop in run
        // ends as soon as the error is set.
        result_.error = KeySyntaxError{static_cast<int>(index) + 1, std::move(message)};
    }
    // Giving 0 past the end lets braced look ahead without checking the length first.
    char32_t peek(std::size_t index) const { return index < text_.size() ? text_[index] : 0; }

    void step() {
        const char32_t ch = text_[at_];
        // Line breaks must be caught before character(), which rejects control codes.
        if (ch == '\n' || ch == '\r') {
            ++at_;
        } else if (ch == '~') {
            result_.keys.push_back(keys::enter);
            ++at_;
        } else if (ch == '{') {
            braced();
        } else {
            character(ch);
        }
    }

    void character(char32_t ch) {
        const auto code = unicodeToCp437(ch);
        if (!code) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(ch));
            return fail(at_, std::string("character ") + hex + " has no code page 437 form");
        }
        // Codes that pass are 32 to 255, so a typed character cannot collide with the extended
        // keys, which start above 400.
        if (*code < 32) return fail(at_, "control character; name the key instead, as in {TAB}");
        result_.keys.push_back(*code);
        ++at_;
    }

    void braced() {
        const std::size_t open = at_;
        const char32_t first = peek(open + 1);
        // This comes before the search for a closing brace and pushes the character's own code, so
        // {~} types a tilde where a bare ~ presses Enter.
        if ((first == '{' || first == '~') && peek(open + 2) == '}') {
            result_.keys.push_back(static_cast<KeyCode>(first));
            at_ = open + 3;
            return;
        }
        if (first == '}') {  // empty pair: nothing
            at_ = open + 2;
            return;
        }
        // A comment ends at the first closing brace, so it cannot contain one. The missing brace
        // is reported only after the comment case, which may run to the end of the script.
        const std::size_t close = text_.find(U'}', open + 1);
        if (first == ';') {  // comment, to the closing brace or the end
            at_ = close == std::u32string::npos ? text_.size() : close + 1;
            return;
        }
        if (close == std::u32string::npos) return fail(open, "missing } for this {");
        std::size_t nameEnd = open + 1;
        while (nameEnd < close && text_[nameEnd] != ' ') ++nameEnd;
        const std::u32string_view name(text_.data() + open + 1, nameEnd - open - 1);
        // The name stops at the first space, so a space right after the opening brace leaves it
        // empty.
        if (name.empty()) return fail(open, "missing key name after {");
        if (name == U"?") return fail(open, "{?} waits for the keyboard; it is not a key");
        const KeyNameEntry* entry = findKeyName(upper(name));
        // Declared outside the branch because entry may point to it until the end of the function.
        // Its empty name never reaches the "takes no count" message, since repeatAllowed is true.
        KeyNameEntry scripted{};
        if (!entry) {
            const auto code = scriptKey(upper(name));
            if (!code) return fail(open, "unknown key name {" + printable(name) + "}");
            scripted = KeyNameEntry{"", *code, true};
            entry = &scripted;
        }
        // BEEP is in the table, so the lookup succeeds and it has to be turned away by its code.
        if (entry->code == keys::bell) return fail(open, "{BEEP} sounds the bell; it is not a key");

        int count = 1;
        std::size_t argStart = nameEnd;
        while (argStart < close && text_[argStart] == ' ') ++argStart;
        // With nothing but spaces after the name, as in {DOWN }, the count stays 1.
        if (argStart < close) {
            if (!entry->repeatAllowed) {
                return fail(argStart, "{" + std::string(entry->name) + "} takes no count");
            }
            std::size_t argEnd = close;
            while (text_[argEnd - 1] == ' ') --argEnd;
            long value = 0;
            for (std::size_t i = argStart; i < argEnd; ++i) {
                const char32_t d = text_[i];
                if (d < '0' || d > '9') return fail(argStart, "count must be a whole number");
                // Capping at 32001 keeps long digit strings from overflowing while still marking
                // them as too large: 99999 goes 9, 99, 999, 9999, 32001. A later character that is
                // not a digit is still noticed.
                value = std::min<long>(value * 10 + (d - '0'), kMaxCount + 1L);
            }
            if (value > kMaxCount) return fail(argStart, "count above 32000");
            count = static_cast<int>(value);
        }
        // A count of 0 is valid and adds no key.
        result_.keys.insert(result_.keys.end(), count, entry->code);
        at_ = close + 1;
    }

    std::u32string text_;
    std::size_t at_ = 0;
    KeySyntaxResult result_;
};

}  // namespace

std::span<const KeyNameEntry> keyNameTable() {
    return kKeyNames;
}

const KeyNameEntry* findKeyName(std::string_view name) {
    const std::string key = upperCase(name);
    const auto* end = std::end(kKeyNames);
    const auto* it = std::lower_bound(
        std::begin(kKeyNames), end, key,
        [](const KeyNameEntry& e, const std::string& k) { return e.name < std::string_view(k); });
    // The bisection yields the first name not below the key, which may be a different one, so
    // equality must be checked. An unknown name gives nullptr.
    return it != end && it->name == key ? it : nullptr;
}

std::string KeySyntaxError::describe() const {
    return message + " at character " + std::to_string(position);
}

KeySyntaxResult parseKeySyntax(std::string_view text) {
    std::u32string decoded;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto ch = decodeUtf8(text, pos);
        if (!ch) {
            KeySyntaxResult bad;
            // The position is one past the characters decoded so far. Bad UTF-8 is reported even
            // when a syntax error stands earlier in the script, because parsing has not begun.
            bad.error = KeySyntaxError{static_cast<int>(decoded.size()) + 1, "not valid UTF-8"};
            return bad;
        }
        decoded += *ch;
    }
    // Parsing code points instead of bytes makes error positions count characters: after one
    // two-byte letter the next position is 2, not 3.
    return Parser(std::move(decoded)).run();
}

}  // namespace tarvo
