/*
 * Turns NAME=VALUE settings and short format codes into FormatSettings and FormatEntry values, and
 * entries back into codes. A setting's name picks a table row, the row's enumerator picks how its
 * value is checked, and the result is stored only once the value has passed. Whether the
 * punctuation characters clash with one another is a separate question, answered by
 * formatSettingsConflict for the settings as a whole. Format codes are parsed and written from the
 * same two tables, so a row added there serves both directions.
 */
#include "values/format_settings.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "core/ascii.h"

namespace tarvo {

// Counts back from the end because a symbol of the full 16 bytes has no NUL after it, so a search
// for a terminator could run past the array. The view points into this object and follows later
// changes to the symbol.
std::string_view FormatSettings::currency() const {
    size_t n = currencySymbol.size();
    while (n > 0 && currencySymbol[n - 1] == '\0') --n;
    return std::string_view(currencySymbol.data(), n);
}

// The length is checked before anything is touched, so a refused symbol leaves the old one in
// place. `symbol` must not be a view of this object's own currency(), because the fill would wipe
// it before the copy.
bool FormatSettings::setCurrency(std::string_view symbol) {
    if (symbol.size() > currencySymbol.size()) return false;
    // Clears the tail of a longer old symbol: without this, "$" stored over "EUR" would read back
    // as "$UR".
    currencySymbol.fill('\0');
    std::memcpy(currencySymbol.data(), symbol.data(), symbol.size());
    return true;
}

namespace {

using namespace std::string_view_literals;

// Folds only A to Z, whatever the locale; code page 437 letters above 127 stay as they are and
// must match exactly.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Number texts read digits, signs and "E"/"D" exponents; punctuation that is
// one of those would change what a number means.
bool usablePunctuation(char c) {
    return c != '\0' && !isDigit(c) && std::strchr("EeDd+-", c) == nullptr;
}

// Length is counted in bytes, so a character encoded in several bytes is refused. `out` is written
// only after both checks pass.
bool parsePunctuation(std::string_view name, std::string_view value, char& out,
                      std::string& error) {
    if (value.size() != 1) {
        error = std::string(name) + " must be one character, not " + quoted(value);
        return false;
    }
    if (!usablePunctuation(value[0])) {
        error = std::string(name) + " cannot be " + quoted(value) +
                " (digits, signs and E or D belong to numbers)";
        return false;
    }
    out = value[0];
    return true;
}

struct NamedValue {
    std::string_view name;
    int value;
};

// Compares without regard to case and leaves `out` alone when nothing matches. `expected` is only
// the wording for the message and has to be kept in step with `choices` by hand; it need not list
// every accepted spelling, as with "yes" or "1" for a switch.
bool parseChoice(std::string_view name, std::string_view value, std::span<const NamedValue> choices,
                 std::string_view expected, int& out, std::string& error) {
    for (const auto& c : choices) {
        if (equalsIgnoringCase(value, c.name)) {
            out = c.value;
            return true;
        }
    }
    error = std::string(name) + " must be " + std::string(expected) + ", not " + quoted(value);
    return false;
}

constexpr NamedValue kSwitch[] = {{"on", 1},  {"yes", 1}, {"true", 1},  {"1", 1},
                                  {"off", 0}, {"no", 0},  {"false", 0}, {"0", 0}};
// Matched as text, not as numbers, so "02" or "2 " is refused.
constexpr NamedValue kOneToFour[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}};
constexpr NamedValue kCurrencyPositions[] = {{"before", FormatSettings::kCurrencyBefore},
                                             {"after", FormatSettings::kCurrencyAfter},
                                             {"none", FormatSettings::kCurrencyNone}};
constexpr NamedValue kZeroDisplays[] = {
    {"off", FormatSettings::kZeroShown},   {"0", FormatSettings::kZeroShown},
    {"blank", FormatSettings::kZeroBlank}, {"1", FormatSettings::kZeroBlank},
    {"text", FormatSettings::kZeroAsText}, {"2", FormatSettings::kZeroAsText}};

// A new setting needs an enumerator here, a row in kSettingNames and a case in applySetting.
// Without the case, applySetting returns false and leaves `error` unset.
enum class Setting {
    kDecimalPoint,
    kThousandsSeparator,
    kArgumentSeparator,
    kCurrencySymbol,
    kCurrencyPosition,
    kNegativeParentheses,
    kDateOrder,
    kTimeStyle,
    kZeroDisplay,
    kZeroText,
};

struct SettingName {
    std::string_view name;
    Setting setting;
};

constexpr SettingName kSettingNames[] = {
    {"decimal-point", Setting::kDecimalPoint},
    {"thousands-separator", Setting::kThousandsSeparator},
    {"argument-separator", Setting::kArgumentSeparator},
    {"currency-symbol", Setting::kCurrencySymbol},
    {"currency-position", Setting::kCurrencyPosition},
    {"negative-parentheses", Setting::kNegativeParentheses},
    {"date-order", Setting::kDateOrder},
    {"time-style", Setting::kTimeStyle},
    {"zero-display", Setting::kZeroDisplay},
    {"zero-text", Setting::kZeroText},
};

// Writes straight into `s`, so the caller passes a copy. `name` is the table's spelling, which the
// messages then show however the user typed it.
bool applySetting(FormatSettings& s, Setting which, std::string_view name, std::string_view value,
                  std::string& error) {
    int choice = 0;
    switch (which) {
        case Setting::kDecimalPoint:
            return parsePunctuation(name, value, s.decimalPoint, error);
        case Setting::kThousandsSeparator:
            return parsePunctuation(name, value, s.thousandsSeparator, error);
        case Setting::kArgumentSeparator:
            return parsePunctuation(name, value, s.argumentSeparator, error);
        case Setting::kCurrencySymbol:
            // NUL is the padding of the stored symbol, so one at the end of the value would be
            // lost in currency(). An empty value is accepted and leaves no symbol.
            if (value.find('\0') != std::string_view::npos || !s.setCurrency(value)) {
                error = std::string(name) + " must be at most " +
                        std::to_string(FormatSettings::kCurrencySymbolSize) + " characters";
                return false;
            }
            return true;
        case Setting::kCurrencyPosition:
            if (!parseChoice(name, value, kCurrencyPositions, "before, after or none", choice,
                             error)) {
                return false;
            }
            // parseChoice delivers an int; the narrowing loses nothing because the table holds
            // only -1, 0 and 1.
            s.currencyPosition = int16_t(choice);
            return true;
        case Setting::kNegativeParentheses:
            if (!parseChoice(name, value, kSwitch, "on or off", choice, error)) return false;
            s.negativeParentheses = choice != 0;
            return true;
        case Setting::kDateOrder:
            if (!parseChoice(name, value, kOneToFour, "1, 2, 3 or 4", choice, error)) return false;
            s.dateOrder = int16_t(choice);
            return true;
        case Setting::kTimeStyle:
            if (!parseChoice(name, value, kOneToFour, "1, 2, 3 or 4", choice, error)) return false;
            s.timeStyle = int16_t(choice);
            return true;
        case Setting::kZeroDisplay:
            if (!parseChoice(name, value, kZeroDisplays, "off, blank or text", choice, error)) {
                return false;
            }
            s.zeroDisplay = uint16_t(choice);
            return true;
        case Setting::kZeroText:
            // An empty text is allowed; numberDisplayText then shows blanks for a zero even when
            // the display is set to text.
            if (value.size() > size_t(FormatSettings::kZeroTextMax)) {
                error = std::string(name) + " must be at most " +
                        std::to_string(FormatSettings::kZeroTextMax) + " characters";
                return false;
            }
            s.zeroText = std::string(value);
            return true;
    }
    return false;
}

}  // namespace

bool applyFormatSetting(FormatSettings& settings, std::string_view assignment, std::string& error) {
    // Splits at the first "=", so the value may hold more of them: "zero-text==" sets the text to
    // "=". Blanks are not trimmed, and "date-order =2" is an unknown setting.
    size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        error = "setting " + quoted(assignment) + " must have the form NAME=VALUE";
        return false;
    }
    std::string_view name = assignment.substr(0, eq);
    std::string_view value = assignment.substr(eq + 1);
    for (const auto& entry : kSettingNames) {
        if (equalsIgnoringCase(name, entry.name)) {
            // Conflicts are not checked here, because a change of punctuation may pass through
            // one. From the defaults, "decimal-point=," clashes with both separators until
            // "thousands-separator=." and "argument-separator=;" follow.
            FormatSettings changed = settings;
            if (!applySetting(changed, entry.setting, entry.name, value, error)) return false;
            settings = std::move(changed);
            return true;
        }
    }
    error = "unknown setting " + quoted(name);
    return false;
}

// Reports the first clash only. The thousands and argument separators may be equal, as they are by
// default.
std::string formatSettingsConflict(const FormatSettings& settings) {
    if (settings.decimalPoint == settings.thousandsSeparator) {
        return "decimal-point and thousands-separator are both " +
               quoted(std::string_view(&settings.decimalPoint, 1));
    }
    // 2,5 could not be typed as a number inside a function's arguments.
    if (settings.decimalPoint == settings.argumentSeparator) {
        return "decimal-point and argument-separator are both " +
               quoted(std::string_view(&settings.decimalPoint, 1));
    }
    return {};
}

// ---------------------------------------------------------------- format codes

namespace {

namespace fp = format_picture;
namespace fs = format_style;

// Fixed, currency, comma and percent show the point when there are decimals
// and round to a whole number when there are none.
uint16_t decimalsPicture(int decimals) {
    // `decimals` must be 0 to 15, since it goes into the low four bits; 16 would set kThousands
    // instead. 2 gives 0x0022 and 0 gives 0x0080.
    return uint16_t(decimals | (decimals > 0 ? fp::kPointAlways : fp::kInteger));
}

struct DecimalCode {
    char letter;
    uint16_t base;      // picture bits besides the decimals
    bool pointOrWhole;  // add kPointAlways or kInteger
};

// No two rows may build the same picture, or formatCodeOf would return the earlier row's letter.
// As examples, F2 is 0x0022, S2 is 0x0042, C2 is 0x8232, ",0" is 0x8090 and P1 is 0x0421.
constexpr DecimalCode kDecimalCodes[] = {
    {'F', 0, true},
    {'S', fp::kScientific, false},
    {'C', fp::kParentheses | fp::kCurrency | fp::kThousands, true},
    {',', fp::kParentheses | fp::kThousands, true},
    {'P', fp::kPercent, true},
};

struct FixedCode {
    std::string_view code;
    FormatEntry entry;
};

// These set whole entries, not single bits: applying H also clears style and picture. "+" stands
// for the bar style, not for kPlusSign.
constexpr FixedCode kFixedCodes[] = {
    {"G", {0, fs::kGeneral, fp::kDropZeros}},
    {"+", {0, fs::kBar, 0}},
    {"YN", {0, fs::kYesNo, 0}},
    {"H", {format_attr::kHidden, 0, 0}},
};

// A decimal count of one or two digits; -1 when `text` is not one.
int smallNumber(std::string_view text) {
    // The limit of two characters keeps n below 100. A leading zero is accepted, so F02 is read as
    // F2.
    if (text.empty() || text.size() > 2) return -1;
    int n = 0;
    for (char c : text) {
        if (!isDigit(c)) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool parseHexWord(std::string_view text, uint16_t& out) {
    // The size test leaves a bare "0x" unstripped, and it then fails on the "x". The limit of four
    // digits after the prefix keeps the value within 16 bits.
    if (text.size() > 2 && text[0] == '0' && lower(text[1]) == 'x') text.remove_prefix(2);
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    for (char c : text) {
        char l = lower(c);
        int digit = isDigit(l) ? l - '0' : (l >= 'a' && l <= 'f') ? l - 'a' + 10 : -1;
        if (digit < 0) return false;
        v = v * 16 + unsigned(digit);
    }
    out = uint16_t(v);
    return true;
}

bool parseHexTriple(std::string_view code, FormatEntry& entry, std::string& error) {
    uint16_t words[3];
    std::string_view rest = code;
    for (int k = 0; k < 3; ++k) {
        size_t colon = rest.find(':');
        // The last part takes everything that is left, so a third colon ends up inside a
        // hexadecimal word and is refused there.
        std::string_view part = k < 2 ? rest.substr(0, colon) : rest;
        if ((k < 2 && colon == std::string_view::npos) || !parseHexWord(part, words[k])) {
            error = "format code " + quoted(code) +
                    " must be attr:style:picture, three hexadecimal words";
            return false;
        }
        if (k < 2) rest.remove_prefix(colon + 1);
    }
    entry = FormatEntry{words[0], words[1], words[2]};
    return true;
}

}  // namespace

// A colon settles the form first, as no named code contains one. The fixed codes come next, then a
// letter followed by a number.
bool parseFormatCode(std::string_view code, FormatEntry& entry, std::string& error) {
    if (code.find(':') != std::string_view::npos) return parseHexTriple(code, entry, error);
    for (const auto& fixed : kFixedCodes) {
        if (equalsIgnoringCase(code, fixed.code)) {
            entry = fixed.entry;
            return true;
        }
    }
    if (!code.empty()) {
        char letter = upperCase(code[0]);
        std::string_view number = code.substr(1);
        if (letter == 'D' && !number.empty()) {
            int kind = smallNumber(number);
            // Also catches the -1 that smallNumber returns for text that is not a number. A bare
            // "D" does not get here and ends as an unknown code.
            if (kind < 1 || kind > 9) {
                error = "date and time format " + quoted(code) + " must be D1 to D9";
                return false;
            }
            entry = FormatEntry{0, 0, uint16_t(fp::kDateTime | kind)};
            return true;
        }
        for (const auto& dc : kDecimalCodes) {
            // A letter without a number matches no row, so "F" is reported as unknown while "F16"
            // gets the message about decimals.
            if (letter != dc.letter || number.empty()) continue;
            int decimals = smallNumber(number);
            if (decimals < 0 || decimals > 15) {
                error = "format " + quoted(code) + " must have 0 to 15 decimals";
                return false;
            }
            uint16_t picture =
                uint16_t(dc.base | (dc.pointOrWhole ? decimalsPicture(decimals) : decimals));
            entry = FormatEntry{0, 0, picture};
            return true;
        }
    }
    error = "unknown format code " + quoted(code) +
            " (G, F0-F15, S0-S15, C0-C15, ,0-,15, P0-P15, +, YN, D1-D9, H or attr:style:picture)";
    return false;
}

// Works backwards by building the picture each code would give and comparing whole words, so one
// extra bit is enough to fall through to the triple. 0x0022 comes back as F2, but 0x0002, which
// lacks kPointAlways, comes back as 0:0:2.
std::string formatCodeOf(const FormatEntry& entry) {
    for (const auto& fixed : kFixedCodes) {
        if (fixed.entry == entry) return std::string(fixed.code);
    }
    if (entry.attr == 0 && entry.style == 0) {
        int low = entry.picture & fp::kDecimalsMask;
        // Kind 0 is left to the triple because parseFormatCode refuses D0; 0x0800 is written as
        // 0:0:800.
        if (entry.picture == (fp::kDateTime | low) && low >= 1 && low <= 9) {
            return "D" + std::to_string(low);
        }
        for (const auto& dc : kDecimalCodes) {
            uint16_t picture = uint16_t(dc.base | (dc.pointOrWhole ? decimalsPicture(low) : low));
            if (picture == entry.picture) return std::string(1, dc.letter) + std::to_string(low);
        }
    }
    // The longest triple is three words of four digits, two colons and the NUL, 15 bytes in all.
    char text[16];
    std::snprintf(text, sizeof text, "%X:%X:%X", entry.attr, entry.style, entry.picture);
    return text;
}

}  // namespace tarvo
