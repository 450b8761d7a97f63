// The worksheet-wide number punctuation and the meaning of the three format
// words (attr, style, picture) of a format entry, with the text forms both
// tools accept on their command lines: NAME=VALUE settings and format codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/format_table.h"

namespace tarvo {

// Bits of the `attr` word.
namespace format_attr {
inline constexpr uint16_t kAlignMask = 0x0070;  // label alignment
inline constexpr uint16_t kAlignLeft = 0x0000;
inline constexpr uint16_t kAlignRight = 0x0010;
inline constexpr uint16_t kAlignCentre = 0x0020;
inline constexpr uint16_t kAlignRepeat = 0x0030;
inline constexpr uint16_t kAlignMarked = 0x0040;  // shown left
inline constexpr uint16_t kHidden = 0x0080;
inline constexpr uint16_t kHiddenMask = 0x0280;
inline constexpr uint16_t kPlaceholderMask = 0x6000;
inline constexpr uint16_t kPlaceholderUnderscore = 0x4000;
inline constexpr uint16_t kPlaceholderDot = 0x6000;
}  // namespace format_attr

// Bits of the `style` word.
namespace format_style {
inline constexpr uint16_t kGeneral = 0x0100;
inline constexpr uint16_t kWindowDefault = 0x0200;
inline constexpr uint16_t kPlusSign = 0x0800;
inline constexpr uint16_t kBar = 0x1000;
inline constexpr uint16_t kYesNo = 0x2000;
}  // namespace format_style

// Bits of the `picture` word.
namespace format_picture {
inline constexpr uint16_t kDecimalsMask = 0x000F;  // also the date/time kind
inline constexpr uint16_t kThousands = 0x0010;
inline constexpr uint16_t kPointAlways = 0x0020;
inline constexpr uint16_t kScientific = 0x0040;
inline constexpr uint16_t kInteger = 0x0080;
inline constexpr uint16_t kDropZeros = 0x0100;
inline constexpr uint16_t kCurrency = 0x0200;
inline constexpr uint16_t kPercent = 0x0400;
inline constexpr uint16_t kDateTime = 0x0800;
inline constexpr uint16_t kCreditDebit = 0x1000;
inline constexpr uint16_t kBlankZero = 0x4000;
inline constexpr uint16_t kParentheses = 0x8000;
}  // namespace format_picture

struct FormatSettings {
    static constexpr int kCurrencySymbolSize = 16;
    static constexpr int kZeroTextMax = 242;
    // Values of `currencyPosition`; anything else shows no symbol.
    static constexpr int16_t kCurrencyBefore = -1;
    static constexpr int16_t kCurrencyAfter = 0;
    static constexpr int16_t kCurrencyNone = 1;
    // Values of `zeroDisplay`.
    static constexpr uint16_t kZeroShown = 0;
    static constexpr uint16_t kZeroBlank = 1;
    static constexpr uint16_t kZeroAsText = 2;

    char decimalPoint = '.';
    char thousandsSeparator = ',';
    char argumentSeparator = ',';
    // NUL-padded, as the settings record holds it.
    std::array<char, kCurrencySymbolSize> currencySymbol{};
    int16_t currencyPosition = kCurrencyBefore;
    bool negativeParentheses = false;
    int16_t dateOrder = 1;  // 1-4
    int16_t timeStyle = 1;  // 1-4
    uint16_t zeroDisplay = kZeroShown;
    std::string zeroText;  // may start with a label prefix

    // The currency symbol without its NUL padding.
    std::string_view currency() const;
    // False when `symbol` is longer than the 16 bytes the record holds.
    bool setCurrency(std::string_view symbol);
};

// Applies one "NAME=VALUE" setting. Names: decimal-point, thousands-separator,
// argument-separator, currency-symbol, currency-position (before, after,
// none), negative-parentheses (on/off), date-order (1-4), time-style (1-4),
// zero-display (off, blank, text), zero-text. Values are code page 437 bytes.
// On failure `settings` is unchanged and `error` names the problem.
bool applyFormatSetting(FormatSettings& settings, std::string_view assignment, std::string& error);

// Punctuation that makes number texts ambiguous (the decimal point equal to
// the thousands separator); empty when the settings are usable.
std::string formatSettingsConflict(const FormatSettings& settings);

// Parses a format code: G, F0..F15, S0..S15, C0..C15, ,0..,15, P0..P15, +,
// YN, D1..D9, H, or attr:style:picture in hexadecimal. On failure `entry` is
// unchanged and `error` names the problem.
bool parseFormatCode(std::string_view code, FormatEntry& entry, std::string& error);

// The shortest code that parses back to `entry` (a named code when one fits,
// otherwise the hexadecimal triple).
std::string formatCodeOf(const FormatEntry& entry);

}  // namespace tarvo
