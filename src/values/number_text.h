// Number texts: the general text of a double (what editing shows and what
// every number picture starts from), the number picture that fits a value
// into a field, the display text of a numeric cell, and the reading of a
// typed number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/format_settings.h"

namespace tarvo {

class ValueStack;

// Room for any general text (the longest is "-0.00000000" and 15 digits).
inline constexpr int kGeneralTextSize = 32;

// Writes the general text of `x` into `out` (no NUL) and returns its length:
// 15 significant digits, fixed form for decimal exponents -8..14, otherwise
// one digit, the point, the rest and an exponent. A value that is not finite
// has no general text (length 0), so every picture shows it as asterisks.
int generalText(double x, const FormatSettings& settings, char* out);
std::string generalText(double x, const FormatSettings& settings);

// Widest field a number picture fills; wider fields show asterisks.
inline constexpr int kMaxPictureField = 512;

// Fits the number written in `digits` (a general text, or the decimal text of
// a 32-bit integer) into a field of `width` columns followed by `trailing`
// blank columns, as `style` and `picture` ask. General formats retry with
// fewer decimals and then in scientific form. Always writes exactly
// width + trailing characters into `field`; returns false when the number
// did not fit, in which case the field is all asterisks.
bool formatNumber(std::string_view digits, uint16_t style, uint16_t picture, int width,
                  int trailing, const FormatSettings& settings, char* field);
std::string formatNumber(std::string_view digits, uint16_t style, uint16_t picture, int width,
                         int trailing, const FormatSettings& settings);

// A numeric cell value: a whole number held as a 32-bit integer, or a double.
struct CellNumber {
    bool isInteger = false;
    int32_t integer = 0;
    double real = 0;

    static CellNumber ofInteger(int32_t n) { return {true, n, double(n)}; }
    static CellNumber ofDouble(double x) { return {false, 0, x}; }
    double value() const { return isInteger ? double(integer) : real; }
};

// The text a cell of `columnWidth` columns shows for a number under the
// format's `style` and `picture`: exactly `columnWidth` characters. Covers
// the number pictures, zero suppression, percent, bar, yes/no, date and time
// formats.
std::string numberDisplayText(const CellNumber& number, uint16_t style, uint16_t picture,
                              int columnWidth, const FormatSettings& settings);

// "ERR" or "NA" right-aligned as a number would be, or asterisks.
std::string errorDisplayText(bool notAvailable, int columnWidth);

// A label aligned in its column by the alignment bits of `attr`; a label as
// wide as the column or wider comes back whole.
std::string labelDisplayText(std::string_view text, uint16_t alignment, int columnWidth);

// The alignment bits a label prefix character stands for, or -1 when `c` is
// not a label prefix.
int labelPrefixAlignment(char c);

// A number read from text: whole numbers that fit 16 bits are integers,
// whole numbers of smaller magnitude than 2147483647 are longs, the rest
// doubles. `value` is exact for integers and longs.
struct TextNumber {
    enum class Kind : uint8_t { kInteger, kLong, kDouble };
    Kind kind = Kind::kInteger;
    double value = 0;

    friend bool operator==(const TextNumber&, const TextNumber&) = default;
};

// Reads a typed number: blanks around it, a currency symbol before or after,
// parentheses for a negative, signs, thousands separators between groups of
// three, the decimal point, an exponent (E or D), a trailing "%", and the
// fractions "3/4" and "1 1/2". Empty text is 0. Anything else gives nothing.
std::optional<TextNumber> valueText(std::string_view text, const FormatSettings& settings);

// Pushes a number read by `valueText` as the kind it was read as.
void pushTextNumber(ValueStack& stack, const TextNumber& number);

}  // namespace tarvo
