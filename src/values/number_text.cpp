#include "values/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/calendar.h"
#include "store/value_stack.h"

namespace tarvo {

namespace fp = format_picture;
namespace fs = format_style;

// ------------------------------------------------------------- general text

int generalText(double x, const FormatSettings& settings, char* out) {
    if (x == 0) {  // also -0
        out[0] = '0';
        return 1;
    }
    if (!std::isfinite(x)) return 0;

    // 15 significant digits, correctly rounded, as d.dddddddddddddde+XX.
    char sci[40];
    auto done =
        std::to_chars(sci, sci + sizeof sci - 1, std::fabs(x), std::chars_format::scientific, 14);
    *done.ptr = '\0';
    char digits[15];
    int count = 0;
    digits[count++] = sci[0];
    for (int k = 2; k < 16; ++k) digits[count++] = sci[k];
    while (count > 1 && digits[count - 1] == '0') --count;
    int d = std::atoi(sci + 17) + 1;  // value = 0.d1d2... x 10^d

    int len = 0;
    if (x < 0) out[len++] = '-';
    if (d <= -9 || d >= 15) {
        out[len++] = digits[0];
        out[len++] = settings.decimalPoint;
        for (int k = 1; k < count; ++k) out[len++] = digits[k];
        out[len++] = 'E';
        if (d > 0) out[len++] = '+';
        len += std::snprintf(out + len, 8, "%d", d - 1);
    } else if (d <= 0) {
        out[len++] = '0';
        out[len++] = settings.decimalPoint;
        for (int k = 0; k < -d; ++k) out[len++] = '0';
        for (int k = 0; k < count; ++k) out[len++] = digits[k];
    } else {
        for (int k = 0; k < d; ++k) out[len++] = k < count ? digits[k] : '0';
        if (count > d) {
            out[len++] = settings.decimalPoint;
            for (int k = d; k < count; ++k) out[len++] = digits[k];
        }
    }
    return len;
}

std::string generalText(double x, const FormatSettings& settings) {
    char text[kGeneralTextSize];
    return std::string(text, size_t(generalText(x, settings, text)));
}

// ----------------------------------------------------------- number picture

namespace {

// Where a general format stands in its fitting.
enum class GeneralPass : uint8_t {
    kOff,          // not a general format
    kFirst,        // first try: decimals chosen from the text
    kSciFallback,  // first try, gone scientific because the exponent is too far out
    kRetry,        // later tries: one decimal fewer each time, cut, not rounded
};

enum class Fit : uint8_t { kFits, kTooWide, kNever };

// Digits never outnumber the field's columns by more than the decimals and
// exponent folding can add; anything longer could not fit anyway.
constexpr int kDigitRoom = kMaxPictureField + 128;

struct PictureState {
    std::string_view text;
    uint16_t style;
    uint16_t picture;
    int width;
    const FormatSettings& settings;
    int n;  // decimals
    bool sci;
    GeneralPass gen;
    bool intZero;
};

class FieldWriter {
  public:
    FieldWriter(char* field, int width) : field_(field), pos_(width - 1) {}
    bool put(char c) {
        if (pos_ < 0) return false;
        field_[pos_--] = c;
        return true;
    }
    bool put(std::string_view s) {
        for (size_t k = s.size(); k > 0; --k) {
            if (!put(s[k - 1])) return false;
        }
        return true;
    }
    void blankRest() {
        while (pos_ >= 0) field_[pos_--] = ' ';
    }

  private:
    char* field_;
    int pos_;
};

// The digits of one try: integer digits first, then fraction digits, with
// the exponent still to apply. Set by scanDigits.
struct Digits {
    char buf[kDigitRoom];
    int count;  // digits held
    int i;      // integer digits
    int f;      // fraction digits
    long e;     // exponent
    bool negative;
    bool nonZero;
};

// Scans the text into digits, counting integer and fraction digits. The
// counts stay in locals while the digits are stored (a char store could
// alias them).
Fit scanDigits(PictureState& st, Digits& d) {
    char* buf = d.buf;
    int len = 0, i = 0, f = 0;
    bool negative = false, nonZero = false, intZero = st.intZero;
    bool fraction = false, inExponent = false, exponentSigned = false;
    int exponentSign = 1;
    long exponent = 0;
    for (char c : st.text) {
        bool digit = c >= '0' && c <= '9';
        if (inExponent) {
            if ((c == '+' || c == '-') && !exponentSigned) {
                exponentSigned = true;
                if (c == '-') exponentSign = -1;
            } else if (digit && exponent < 100000) {
                exponent = exponent * 10 + (c - '0');
            }
        } else if (c == '-') {
            negative = true;
        } else if (c == st.settings.decimalPoint) {
            fraction = true;
        } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            inExponent = true;
        } else if (digit) {
            if (len >= kDigitRoom / 2) return Fit::kNever;
            buf[len++] = c;
            if (c != '0') nonZero = true;
            if (fraction) {
                ++f;
            } else {
                ++i;
                if (c != '0') intZero = false;
            }
        }
    }
    st.intZero = intZero;
    d.count = len;
    d.i = i;
    d.f = f;
    d.negative = negative;
    d.nonZero = nonZero;
    d.e = exponentSign * exponent;
    if (len == 0 || d.e > 99 || d.e < -99) return Fit::kNever;
    return Fit::kFits;
}

// Puts the digits in the form of the try: scientific with one integer digit,
// or fixed with the exponent folded into the digits. Leading zeros are
// skipped first while fraction digits remain; each skip keeps the value by
// lowering the exponent. Here too the counts stay in locals.
Fit placeDigits(PictureState& st, Digits& d) {
    char* buf = d.buf;
    int i = d.i, f = d.f;
    long e = d.e;
    int start = 0;
    if (st.sci || st.gen != GeneralPass::kOff) {
        int skipStart = 0, skipF = f;
        long skipE = e;
        while (skipF > 0 && buf[skipStart] == '0') {
            ++skipStart;
            --skipF;
            --skipE;
        }
        bool keep = true;
        if (st.gen == GeneralPass::kFirst && !st.sci) {
            if (skipE + i >= 16 || skipE + i <= -9) {
                st.gen = GeneralPass::kSciFallback;
                st.sci = true;
                st.n = st.width - 7;
                if (st.n <= 0) return Fit::kTooWide;
            } else {
                keep = false;  // the fixed form counts the text's own digits
            }
        }
        if (keep) {
            start = skipStart;
            f = skipF;
            e = skipE;
        }
    }
    int count = i + f;
    std::memmove(buf, buf + start, size_t(count));

    if (st.sci) {
        e += i - 1;
        i = 1;
        f = count - 1;
    } else {
        i += int(e);
        f -= int(e);
        e = 0;
        if (i < 0) {  // all digits become decimals, after leading zeros
            int zeros = -i;
            if (count + zeros > kDigitRoom) return Fit::kTooWide;
            std::memmove(buf + zeros, buf, size_t(count));
            std::memset(buf, '0', size_t(zeros));
            count += zeros;
            i = 0;
        }
        if (f < 0) {  // whole number with trailing zeros
            if (count - f > kDigitRoom) return Fit::kTooWide;
            std::memset(buf + count, '0', size_t(-f));
            count -= f;
            f = 0;
        }
    }
    d.count = count;
    d.i = i;
    d.f = f;
    d.e = e;
    if (i > st.width) return Fit::kTooWide;
    return Fit::kFits;
}

// Brings the fraction to the try's decimals: zeros added, or rounded (a
// general retry cuts instead). `rounded` tells whether digits were dropped.
Fit fitDecimals(PictureState& st, Digits& d, bool& rounded) {
    char* buf = d.buf;
    const int f = d.f, count = d.count;
    int i = d.i;
    int n = st.n;
    bool round = true;
    if (st.gen == GeneralPass::kFirst) {
        n = (i < 11 && f > 11 - i) ? 11 - i : f;
        st.n = n;
    } else if (st.gen == GeneralPass::kRetry) {
        round = false;  // extra digits are cut off
    }
    rounded = false;
    if (n > f) {
        if (i + n > st.width) return Fit::kTooWide;  // the added zeros all show
        std::memset(buf + count, '0', size_t(n - f));
    } else if (n < f && round) {
        rounded = true;
        int kept = i + n;
        if (buf[kept] >= '5') {
            int k = kept - 1;
            while (k >= 0 && buf[k] == '9') buf[k--] = '0';
            if (k >= 0) {
                ++buf[k];
            } else if (st.sci) {
                buf[0] = '1';  // 9.99 became 10.0: still one digit before the point
                ++d.e;
            } else {
                std::memmove(buf + 1, buf, size_t(kept));
                buf[0] = '1';
                ++i;
            }
        }
    }
    d.i = i;
    d.f = n;
    return Fit::kFits;
}

// Writes the field from the right: suffixes, exponent, decimals, the point,
// the integer digits with their separators, currency before and the sign.
Fit writeField(const PictureState& st, const Digits& d, bool rounded, char* field) {
    FieldWriter w(field, st.width);
    const FormatSettings& s = st.settings;
    const uint16_t pic = st.picture;
    const char* digits = d.buf;
    const int i = d.i, n = d.f;
    const bool negative = d.negative;
    if ((pic & fp::kCreditDebit) && !w.put(negative ? "CR" : "DR")) return Fit::kTooWide;
    if (negative && (pic & fp::kParentheses) && !w.put(')')) return Fit::kTooWide;
    if ((pic & fp::kCurrency) && s.currencyPosition == FormatSettings::kCurrencyAfter &&
        !w.put(s.currency())) {
        return Fit::kTooWide;
    }
    if ((pic & fp::kPercent) && !w.put('%')) return Fit::kTooWide;
    if (st.sci) {
        long magnitude = d.e < 0 ? -d.e : d.e;
        int written = 0;
        do {
            if (!w.put(char('0' + magnitude % 10))) return Fit::kTooWide;
            magnitude /= 10;
            ++written;
        } while (magnitude > 0 || written < 2);
        if (!w.put(d.e < 0 ? '-' : '+') || !w.put('E')) return Fit::kTooWide;
    }
    int shown = n;
    if ((pic & fp::kDropZeros) && rounded) {
        while (shown > 0 && digits[i + shown - 1] == '0') --shown;
        if (shown == 0 && n > 0 && st.gen == GeneralPass::kRetry && st.intZero) {
            return Fit::kTooWide;
        }
    }
    // A general retry that leaves a number below one with nothing but zeros
    // would show it as zero; the number goes on to its scientific form.
    if (st.gen == GeneralPass::kRetry && st.intZero && d.nonZero) {
        bool anyShown = false;
        for (int k = 0; k < i + shown && !anyShown; ++k) anyShown = digits[k] != '0';
        if (!anyShown) return Fit::kTooWide;
    }
    for (int k = shown - 1; k >= 0; --k) {
        if (!w.put(digits[i + k])) return Fit::kTooWide;
    }
    if ((shown > 0 || (pic & fp::kPointAlways)) && !w.put(s.decimalPoint)) return Fit::kTooWide;
    if (i == 0) {
        if (!w.put('0')) return Fit::kTooWide;
    } else {
        for (int k = i - 1; k >= 0; --k) {
            if (!w.put(digits[k])) return Fit::kTooWide;
            int written = i - k;
            if ((pic & fp::kThousands) && k > 0 && written % 3 == 0 &&
                !w.put(s.thousandsSeparator)) {
                return Fit::kTooWide;
            }
        }
    }
    if ((pic & fp::kCurrency) && s.currencyPosition == FormatSettings::kCurrencyBefore &&
        !w.put(s.currency())) {
        return Fit::kTooWide;
    }
    if (!(pic & fp::kCreditDebit)) {
        char sign = 0;
        if (negative && (pic & fp::kParentheses)) {
            sign = '(';
        } else if (st.style & fs::kPlusSign) {
            sign = negative ? '-' : '+';
        } else if (negative) {
            sign = '-';
        }
        if (sign && !w.put(sign)) return Fit::kTooWide;
    }
    w.blankRest();
    return Fit::kFits;
}

// One try of the picture; on Fits the first `width` columns of `field` hold
// the text.
Fit tryPicture(PictureState& st, char* field) {
    Digits d;
    if (Fit fit = scanDigits(st, d); fit != Fit::kFits) return fit;
    if (Fit fit = placeDigits(st, d); fit != Fit::kFits) return fit;
    bool rounded = false;
    if (Fit fit = fitDecimals(st, d, rounded); fit != Fit::kFits) return fit;
    return writeField(st, d, rounded, field);
}

}  // namespace

bool formatNumber(std::string_view digits, uint16_t style, uint16_t picture, int width,
                  int trailing, const FormatSettings& settings, char* field) {
    if (width < 0) width = 0;
    if (trailing < 0) trailing = 0;
    const int total = width + trailing;
    auto asterisks = [&] {
        std::memset(field, '*', size_t(total));
        return false;
    };
    if (total > kMaxPictureField) return asterisks();

    bool sci = picture & fp::kScientific;
    PictureState st{
        digits,   style,
        picture,  width,
        settings, picture & fp::kDecimalsMask,
        sci,      (style & fs::kGeneral) && !sci ? GeneralPass::kFirst : GeneralPass::kOff,
        true};
    Fit fit = tryPicture(st, field);
    if (fit == Fit::kTooWide && st.gen != GeneralPass::kOff) {
        while (fit == Fit::kTooWide) {
            st.gen = GeneralPass::kRetry;
            if (--st.n < 0) {
                if (st.sci) break;
                st.sci = true;
                st.n = width - 7;
                if (st.n <= 0) break;
            }
            fit = tryPicture(st, field);
        }
    }
    if (fit != Fit::kFits) return asterisks();
    std::memset(field + width, ' ', size_t(trailing));
    return true;
}

std::string formatNumber(std::string_view digits, uint16_t style, uint16_t picture, int width,
                         int trailing, const FormatSettings& settings) {
    int total = (width > 0 ? width : 0) + (trailing > 0 ? trailing : 0);
    std::string field(size_t(total), ' ');
    formatNumber(digits, style, picture, width, trailing, settings, field.data());
    return field;
}

// ------------------------------------------------------- numeric cell texts

namespace {

std::string asterisks(int n) {
    return std::string(size_t(n > 0 ? n : 0), '*');
}

// Right-aligned in `width` columns followed by `trailing` blanks, or
// asterisks over both when it does not fit.
std::string rightAligned(std::string_view text, int width, int trailing) {
    if (width < 0 || int(text.size()) > width) return asterisks(width + trailing);
    std::string out(size_t(width - int(text.size())), ' ');
    out += text;
    out.append(size_t(trailing), ' ');
    return out;
}

std::string barText(double value, int columnWidth, const FormatSettings& settings) {
    double c = std::trunc(value);
    if (!(std::fabs(c) <= columnWidth)) return asterisks(columnWidth);  // also not finite, NaN
    int length = int(std::fabs(c));
    std::string out;
    if (length == 0) {
        out.assign(1, settings.decimalPoint);
    } else {
        out.assign(size_t(length), c > 0 ? '+' : '-');
    }
    out.resize(size_t(columnWidth), ' ');
    return out;
}

// The value goes up by one unit in its last place, so that a value just
// below a decimal boundary reads as the boundary. The carry runs through the
// whole pattern: stopping it at bit 48 would turn 2.4999999999999996 into
// 2.375.
double liftedForDisplay(double x) {
    double lifted = std::bit_cast<double>(std::bit_cast<uint64_t>(x) + 1);
    return std::isfinite(lifted) ? lifted : x;
}

void appendTwoDigits(std::string& out, int n) {
    if (n < 0 || n > 99) {
        out += "??";
        return;
    }
    out += char('0' + n / 10);
    out += char('0' + n % 10);
}

// A year of the 1900s shows two digits; any other year its century too.
void appendYear(std::string& out, int yearsSince1900) {
    int year = 1900 + yearsSince1900;
    if (year < 1900 || year > 1999) appendTwoDigits(out, year / 100);
    appendTwoDigits(out, year % 100);
}

void appendMonthName(std::string& out, int month) {
    out.append(kMonthNames + 3 * (month - 1), 3);
}

// The text of a date or time format of kind 0..9; nothing when the value has
// no such text.
std::optional<std::string> dateTimeText(double value, int kind, const FormatSettings& s) {
    std::string out;
    if (kind <= 5) {
        std::optional<CalendarDate> d = splitDateSerial(value);
        if (!d) return std::nullopt;
        const char sep = kind <= 3 ? '-' : s.dateOrder == 3 ? '.' : s.dateOrder == 4 ? '-' : '/';
        const int day = d->day, month = d->month, year = d->year;
        auto number = [&](int n) { appendTwoDigits(out, n); };
        auto numbers = [&](int first, int second) {
            number(first);
            out += sep;
            number(second);
        };
        switch (kind) {
            case 0:
            case 2:
                number(day);
                out += '-';
                appendMonthName(out, month);
                break;
            case 1:
                number(day);
                out += '-';
                appendMonthName(out, month);
                out += '-';
                appendYear(out, year);
                break;
            case 3:
                appendMonthName(out, month);
                out += '-';
                appendYear(out, year);
                break;
            case 4:
                if (s.dateOrder == 4) {
                    appendYear(out, year);
                    out += sep;
                    numbers(month, day);
                } else {
                    s.dateOrder == 2 || s.dateOrder == 3 ? numbers(day, month)
                                                         : numbers(month, day);
                    out += sep;
                    appendYear(out, year);
                }
                break;
            case 5:
                s.dateOrder == 2 || s.dateOrder == 3 ? numbers(day, month) : numbers(month, day);
                break;
        }
        return out;
    }
    if (kind > 9 || value < 0 || !std::isfinite(value)) return std::nullopt;
    TimeOfDay t = splitTimeFraction(value);
    if (kind <= 7) {
        int hour = t.hour == 0 ? 12 : t.hour > 12 ? t.hour - 12 : t.hour;
        appendTwoDigits(out, hour);
        out += ':';
        appendTwoDigits(out, t.minute);
        if (kind == 6) {
            out += ':';
            appendTwoDigits(out, t.second);
        }
        out += t.hour < 12 ? " AM" : " PM";
        return out;
    }
    static constexpr char kSeparators[] = {':', '.', ','};
    const bool letters = s.timeStyle == 4;
    const char sep = s.timeStyle >= 1 && s.timeStyle <= 3 ? kSeparators[s.timeStyle - 1] : ':';
    appendTwoDigits(out, t.hour);
    out += letters ? 'h' : sep;
    appendTwoDigits(out, t.minute);
    if (kind == 8) {
        out += letters ? 'm' : sep;
        appendTwoDigits(out, t.second);
        if (letters) out += 's';
    } else if (letters) {
        out += 'm';
    }
    return out;
}

int decimalText(int32_t n, char* out) {
    return std::snprintf(out, 16, "%d", int(n));
}

}  // namespace

std::string numberDisplayText(const CellNumber& number, uint16_t style, uint16_t picture,
                              int columnWidth, const FormatSettings& settings) {
    if (columnWidth <= 0) return {};
    if (!settings.negativeParentheses) picture &= uint16_t(~fp::kParentheses);
    const double value = number.value();

    if (style & fs::kBar) return barText(value, columnWidth, settings);
    if (style & fs::kYesNo) return rightAligned(value == 0 ? "N" : "Y", columnWidth - 1, 1);
    if (picture & fp::kDateTime) {
        std::optional<std::string> text =
            dateTimeText(value, picture & fp::kDecimalsMask, settings);
        return text ? rightAligned(*text, columnWidth - 1, 1) : asterisks(columnWidth);
    }

    if (value == 0 &&
        (settings.zeroDisplay != FormatSettings::kZeroShown || (picture & fp::kBlankZero))) {
        if ((picture & fp::kBlankZero) || settings.zeroDisplay == FormatSettings::kZeroBlank ||
            settings.zeroText.empty()) {
            return std::string(size_t(columnWidth), ' ');
        }
        if (columnWidth - 1 < 1) return "*";
        std::string_view text = settings.zeroText;
        int alignment = labelPrefixAlignment(text[0]);
        if (alignment >= 0) {
            text.remove_prefix(1);
        } else {
            alignment = format_attr::kAlignLeft;
        }
        return labelDisplayText(text, uint16_t(alignment), columnWidth);
    }

    int width = columnWidth - 1, trailing = 1;
    const bool negative = value < 0;
    if ((picture & fp::kPercent) || (negative && (picture & fp::kParentheses))) {
        width = columnWidth;
        trailing = 0;
    }

    CellNumber n = number;
    if (picture & fp::kPercent) {
        int64_t scaled = int64_t(n.integer) * 100;
        if (n.isInteger && scaled >= INT32_MIN && scaled <= INT32_MAX) {
            n = CellNumber::ofInteger(int32_t(scaled));
        } else {
            n = CellNumber::ofDouble(n.value() * 100);
        }
    }

    char text[kGeneralTextSize];
    int length = 0;
    if (n.isInteger) {
        length = decimalText(n.integer, text);
    } else {
        double x = n.real;
        if (x != 0) x = liftedForDisplay(x);
        double whole = std::round(x);
        if ((picture & fp::kInteger) && !(picture & fp::kParentheses) && whole >= -2147483648.0 &&
            whole <= 2147483647.0) {
            length = decimalText(int32_t(whole), text);
        } else {
            length = generalText(x, settings, text);
        }
    }
    std::string field(size_t(columnWidth), ' ');
    formatNumber(std::string_view(text, size_t(length)), style, picture, width, trailing, settings,
                 field.data());
    return field;
}

std::string errorDisplayText(bool notAvailable, int columnWidth) {
    if (columnWidth <= 0) return {};
    return rightAligned(notAvailable ? "NA" : "ERR", columnWidth - 1, 1);
}

int labelPrefixAlignment(char c) {
    switch (c) {
        case '\'':
            return format_attr::kAlignLeft;
        case '"':
            return format_attr::kAlignRight;
        case '^':
            return format_attr::kAlignCentre;
        case '\\':
            return format_attr::kAlignRepeat;
        case '|':
            return format_attr::kAlignMarked;
        default:
            return -1;
    }
}

std::string labelDisplayText(std::string_view text, uint16_t alignment, int columnWidth) {
    if (columnWidth < 0) columnWidth = 0;
    const int length = int(text.size());
    if (length >= columnWidth) return std::string(text);
    std::string out;
    out.reserve(size_t(columnWidth));
    switch (alignment & format_attr::kAlignMask) {
        case format_attr::kAlignRight:
            out.assign(size_t(columnWidth - 1 - length), ' ');
            out += text;
            break;
        case format_attr::kAlignCentre:
            out.assign(size_t((columnWidth - length) / 2), ' ');
            out += text;
            break;
        case format_attr::kAlignRepeat:
            while (length > 0 && int(out.size()) < columnWidth) out += text;
            break;
        default:
            out = text;
            break;
    }
    out.resize(size_t(columnWidth), ' ');
    return out;
}

// ------------------------------------------------------------- typed numbers

namespace {

class NumberReader {
  public:
    NumberReader(std::string_view text, const FormatSettings& settings) : t_(text), s_(settings) {}

    bool atEnd() const { return p_ >= t_.size(); }
    bool take(char c) {
        if (atEnd() || t_[p_] != c) return false;
        ++p_;
        return true;
    }

    // An unsigned number: digit groups, decimals, exponent; `extraExponent`
    // is added to the exponent (a "%" makes it -2). Leaves the position
    // unchanged and returns false when there is no number here.
    bool number(double& out, int extraExponent = 0) {
        size_t begin = p_;
        std::string text;
        size_t digitsBefore = digitRun(text);
        if (digitsBefore > 0) {
            // Separators only between groups of exactly three digits.
            while (!atEnd() && t_[p_] == s_.thousandsSeparator && groupOfThreeAt(p_ + 1)) {
                ++p_;
                digitRun(text);
            }
        }
        size_t digitsAfter = 0;
        if (take(s_.decimalPoint)) {
            text += '.';
            digitsAfter = digitRun(text);
        }
        if (digitsBefore + digitsAfter == 0) {
            p_ = begin;
            return false;
        }
        long exponent = extraExponent;
        exponentPart(exponent);
        text += 'e';
        text += std::to_string(exponent);
        double value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc::result_out_of_range && exponent < 0) {
            value = 0;  // too small to hold: it is zero
        } else if (ec != std::errc() || !std::isfinite(value)) {
            p_ = begin;
            return false;
        }
        out = value;
        return true;
    }

    // Only to look ahead for a "%" that belongs to the number just read.
    bool percentFollows() const { return p_ < t_.size() && t_[p_] == '%'; }
    size_t position() const { return p_; }
    void setPosition(size_t p) { p_ = p; }

  private:
    bool isDigitAt(size_t k) const { return k < t_.size() && t_[k] >= '0' && t_[k] <= '9'; }
    bool groupOfThreeAt(size_t k) const {
        return isDigitAt(k) && isDigitAt(k + 1) && isDigitAt(k + 2) && !isDigitAt(k + 3);
    }
    size_t digitRun(std::string& text) {
        size_t n = 0;
        while (isDigitAt(p_)) {
            text += t_[p_++];
            ++n;
        }
        return n;
    }
    // "E" or "D" (either case), an optional sign and one to three digits.
    void exponentPart(long& exponent) {
        if (atEnd()) return;
        char c = t_[p_];
        if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return;
        size_t k = p_ + 1;
        int sign = 1;
        if (k < t_.size() && (t_[k] == '+' || t_[k] == '-')) {
            if (t_[k] == '-') sign = -1;
            ++k;
        }
        int digits = 0, value = 0;
        while (digits < 3 && isDigitAt(k)) {
            value = value * 10 + (t_[k++] - '0');
            ++digits;
        }
        if (digits == 0) return;
        exponent += sign * value;
        p_ = k;
    }

    std::string_view t_;
    const FormatSettings& s_;
    size_t p_ = 0;
};

std::string_view trimBlanks(std::string_view t, bool front) {
    if (front) {
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    } else {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    }
    return t;
}

TextNumber classified(double x) {
    if (x == std::trunc(x)) {
        if (x >= -32768.0 && x <= 32767.0) return {TextNumber::Kind::kInteger, x == 0 ? 0.0 : x};
        if (std::fabs(x) < 2147483647.0) return {TextNumber::Kind::kLong, x};
    }
    return {TextNumber::Kind::kDouble, x};
}

// The number after the signs: a plain number (with a "%"), a fraction, or a
// whole number with a fraction after a blank.
std::optional<double> unsignedValue(NumberReader& r) {
    double first = 0;
    size_t begin = r.position();
    if (!r.number(first)) return std::nullopt;
    if (r.percentFollows()) {
        // Read again with the percent folded into the exponent, so that 1.1%
        // is the double nearest 0.011.
        r.setPosition(begin);
        r.number(first, -2);
        r.take('%');
        return first;
    }
    if (r.take(' ')) {
        double numerator = 0, denominator = 0;
        if (!r.number(numerator) || !r.take('/') || !r.number(denominator) || denominator == 0) {
            return std::nullopt;
        }
        double x = first + numerator / denominator;
        if (r.take('%')) x /= 100;
        return x;
    }
    if (r.take('/')) {
        double denominator = 0;
        if (!r.number(denominator) || denominator == 0) return std::nullopt;
        double x = first / denominator;
        if (r.take('%')) x /= 100;
        return x;
    }
    return first;
}

}  // namespace

std::optional<TextNumber> valueText(std::string_view text, const FormatSettings& settings) {
    std::string_view currency = settings.currency();
    std::string_view t = trimBlanks(text, false);
    if (!currency.empty() && t.ends_with(currency)) t.remove_suffix(currency.size());
    t = trimBlanks(t, true);
    if (!currency.empty() && t.starts_with(currency)) t.remove_prefix(currency.size());
    bool negative = false;
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        negative = true;
        t = t.substr(1, t.size() - 2);
    }
    if (t.empty()) return TextNumber{};

    NumberReader r(t, settings);
    if (r.take('-')) negative = !negative;
    r.take('+');
    std::optional<double> x = unsignedValue(r);
    if (!x || !r.atEnd() || !std::isfinite(*x)) return std::nullopt;
    // The sign covers a mixed fraction whole: -1 1/2 is -1.5.
    return classified(negative ? -*x : *x);
}

void pushTextNumber(ValueStack& stack, const TextNumber& number) {
    switch (number.kind) {
        case TextNumber::Kind::kInteger:
            stack.pushSmall(int16_t(number.value));
            break;
        case TextNumber::Kind::kLong:
            stack.pushLong(int32_t(number.value));
            break;
        case TextNumber::Kind::kDouble:
            stack.pushDouble(number.value);
            break;
    }
}

}  // namespace tarvo
