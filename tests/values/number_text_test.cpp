/*
 * Checks numbers on their way to and from text. Going out, generalText gives a double's digits,
 * formatNumber lays digit text into a field by style and picture words, and numberDisplayText
 * produces the full text of a cell for a column width. Coming in, valueText reads typed text into
 * a value with a kind, and pushTextNumber puts it on a ValueStack under the matching tag. A
 * FormatSettings record passed to these calls supplies punctuation, currency, date and zero rules.
 * Most tests are tables run through a small helper, and a number that does not fit is expected as
 * a field full of asterisks.
 */
#include "values/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/calendar.h"
#include "store/value_stack.h"

namespace tarvo {
namespace {

// Both characters change together: with the default thousands separator left in place, the comma
// would have two meanings in one number.
FormatSettings decimalComma() {
    FormatSettings s;
    s.decimalPoint = ',';
    s.thousandsSeparator = '.';
    return s;
}

// Only the symbol is set. The position stays at its default, which the tests below show to be in
// front of the number.
FormatSettings dollars() {
    FormatSettings s;
    s.setCurrency("$");
    return s;
}

// ------------------------------------------------------------- general text

TEST(GeneralText, FifteenDigitsInFixedOrScientificForm) {
    struct Case {
        double x;
        const char* text;
    };
    // Fixed form holds up to 14 integer digits: 12345678901234.5 stays fixed, but 123456789012345
    // goes scientific. The last case crosses that line by rounding: at 15 digits 99999999999999.99
    // becomes 100000000000000, which has 15 integer digits and so prints as 1.E+14. Negative zero
    // loses its sign.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1, "-1"},
        {100, "100"},
        {123.456, "123.456"},
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {0.1 + 0.2, "0.3"},  // 15 digits hide the binary noise
        {2.675, "2.675"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1e-9, "0.000000001"},                   // exponent -8: still fixed
        {1.5e-10, "1.5E-10"},                    // exponent -9: scientific
        {12345678901234.5, "12345678901234.5"},  // 14 integer digits
        {123456789012345.0, "1.23456789012345E+14"},
        {1e15, "1.E+15"},  // one digit leaves nothing after the point
        {-1e15, "-1.E+15"},
        {1e100, "1.E+100"},
        {1.7976931348623157e308, "1.79769313486232E+308"},
        {5e-324, "4.94065645841247E-324"},
        {99999999999999.99, "1.E+14"},  // rounding to 15 digits carries
    };
    FormatSettings s;
    for (const auto& c : cases) EXPECT_EQ(generalText(c.x, s), c.text) << c.x;
}

// The setting also replaces the point in scientific form, even where no digit follows it.
TEST(GeneralText, UsesTheDecimalPointSetting) {
    FormatSettings s = decimalComma();
    EXPECT_EQ(generalText(1234.5, s), "1234,5");
    EXPECT_EQ(generalText(2e20, s), "2,E+20");
}

// formatNumber answers an empty digit text with asterisks, as DegenerateFields shows, so an empty
// result here can still end in a visible cell.
TEST(GeneralText, NonFiniteValuesHaveNoText) {
    FormatSettings s;
    EXPECT_EQ(generalText(std::numeric_limits<double>::infinity(), s), "");
    EXPECT_EQ(generalText(std::nan(""), s), "");
}

// ----------------------------------------------------------- number picture

struct PictureCase {
    // Digit text in the form generalText gives, possibly with an exponent, and with the decimal
    // point of the settings in use.
    const char* digits;
    uint16_t style;
    uint16_t picture;
    // Columns the number itself may use, including sign, separators and symbols.
    int width;
    // Columns added after the number. They are blank when the number fits and hold asterisks when
    // it does not, so the field is width plus trailing columns long either way.
    int trailing;
    const char* field;
};

// The words are printed in hexadecimal on a mismatch because their bits carry the meaning;
// std::dec restores decimal for the width.
void expectPictures(std::initializer_list<PictureCase> cases, const FormatSettings& s) {
    for (const auto& c : cases) {
        std::string field = formatNumber(c.digits, c.style, c.picture, c.width, c.trailing, s);
        EXPECT_EQ(field, c.field) << c.digits << " style " << std::hex << c.style << " picture "
                                  << c.picture << std::dec << " width " << c.width;
        // A wrong length ends this helper at once, skipping its remaining cases. Fatal assertions
        // need a function that returns void, as this one does.
        ASSERT_EQ(int(field.size()), c.width + c.trailing);
    }
}

// Rounding works on the decimal digits, not on a double. The double nearest to 2.675 lies slightly
// below it and would round to 2.67, whereas the text gives 2.68. The width is tested after
// rounding: 99.96 with one decimal becomes 100.0, five columns in a field of four, so all five
// columns of the field, trailing one included, are asterisks.
TEST(NumberPicture, FixedDecimalsRoundOnTheDigitText) {
    expectPictures(
        {
            {"2.675", 0, 0x0022, 9, 1, "     2.68 "},
            {"2.665", 0, 0x0022, 9, 1, "     2.67 "},  // halves go up
            {"2.664", 0, 0x0022, 9, 1, "     2.66 "},
            {"9.996", 0, 0x0022, 9, 1, "    10.00 "},  // carry makes an integer digit
            {"0.996", 0, 0x0022, 9, 1, "     1.00 "},
            {"0.5", 0, 0x0080, 9, 1, "        1 "},
            {"0.4", 0, 0x0080, 9, 1, "        0 "},
            {"0.004", 0, 0x0022, 9, 1, "     0.00 "},
            {"5", 0, 0x0023, 9, 1, "    5.000 "},  // zeros appended
            {"5", 0, 0x0020, 9, 1, "       5. "},  // point always, no decimals
            {"0", 0, 0x0022, 9, 1, "     0.00 "},
            {"-7.25", 0, 0x0021, 9, 1, "     -7.3 "},
            {"1.E+15", 0, 0x0080, 17, 1, " 1000000000000000 "},
            {"1.5E-10", 0, 0x002F, 18, 1, " 0.000000000150000 "},
            {"123", 0, 0x0022, 6, 1, "123.00 "},  // exactly fills the field
            {"123", 0, 0x0022, 5, 1, "******"},   // one column short
            {"99.96", 0, 0x0021, 4, 1, "*****"},  // rounding makes it too wide
        },
        FormatSettings{});
}

// The sign and separators count towards the width: -2,147,483,648 takes 14 columns, so it fits the
// first field of 14 and fails in 13.
TEST(NumberPicture, IntegerTextsGoStraightIn) {
    expectPictures(
        {
            {"2147483647", 0, 0x0090, 13, 1, "2,147,483,647 "},
            {"-2147483648", 0, 0x0090, 14, 1, "-2,147,483,648 "},
            {"-2147483648", 0, 0x0090, 13, 1, "**************"},
            {"42", 0x0100, 0x0100, 5, 1, "   42 "},
        },
        FormatSettings{});
}

// Bit 0x0010 adds the separators: 0x0090 is 0x0080 with it and 0x0032 is 0x0022 with it. No
// separator appears before the first group, so 123456 gives 123,456 with nothing in front.
TEST(NumberPicture, ThousandsSeparatorsBetweenGroupsOfThree) {
    expectPictures(
        {
            {"1234567", 0, 0x0090, 11, 1, "  1,234,567 "},
            {"123456", 0, 0x0090, 11, 1, "    123,456 "},
            {"123", 0, 0x0090, 11, 1, "        123 "},
            {"-1234.5", 0, 0x0032, 9, 1, "-1,234.50 "},
            {"0.5", 0, 0x0032, 9, 1, "     0.50 "},
        },
        FormatSettings{});
    // The input already uses the decimal comma. Two decimals round ,891 to ,89, and the result
    // fills exactly 13 columns.
    expectPictures({{"-1234567,891", 0, 0x0032, 13, 1, "-1.234.567,89 "}}, decimalComma());
    FormatSettings blank;
    blank.thousandsSeparator = ' ';
    expectPictures({{"1234567", 0, 0x0090, 11, 1, "  1 234 567 "}}, blank);
}

// The low four bits again give the decimals, and 0x0020 forces a point when there are none: 0x0040
// shows 5E+00 and 0x0060 shows 5.E+00. The exponent limit applies to the number as given. 9.99E+99
// may therefore carry to 1.0E+100, while 1.E+100 and 1.E-100 are refused although the field is
// wide enough.
TEST(NumberPicture, ScientificForm) {
    expectPictures(
        {
            {"1234.5", 0, 0x0042, 9, 1, " 1.23E+03 "},
            {"-1234.5", 0, 0x0042, 9, 1, "-1.23E+03 "},
            {"0.000123", 0, 0x0042, 9, 1, " 1.23E-04 "},  // leading zeros skipped
            {"5", 0, 0x0040, 9, 1, "    5E+00 "},
            {"5", 0, 0x0060, 9, 1, "   5.E+00 "},
            {"9.96", 0, 0x0041, 9, 1, "  1.0E+01 "},  // carry raises the exponent
            {"0", 0, 0x0042, 9, 1, " 0.00E+00 "},
            {"1.5E-10", 0, 0x0043, 10, 1, " 1.500E-10 "},
            {"1.E+99", 0, 0x0040, 9, 1, "    1E+99 "},
            {"9.99E+99", 0, 0x0041, 9, 1, " 1.0E+100 "},     // three exponent digits
            {"1.E+100", 0, 0x0042, 12, 1, "*************"},  // exponent beyond 99
            {"1.E-100", 0, 0x0042, 12, 1, "*************"},
            {"1234.5", 0, 0x0042, 7, 1, "********"},
        },
        FormatSettings{});
}

// Picture bit 0x1000 replaces the sign with CR or DR, and style bit 0x0800 puts a plus on numbers
// that are not negative, zero included. Bit 0x8000 puts negatives in parentheses. A closing
// parenthesis uses the column that is otherwise the trailing blank: (1,234.50) is width 10 with no
// trailing column, while the positive number is width 9 plus one, so the digits line up.
TEST(NumberPicture, SignsCreditDebitAndParentheses) {
    expectPictures(
        {
            {"-5", 0, 0x1080, 9, 1, "      5CR "},
            {"5", 0, 0x1080, 9, 1, "      5DR "},
            {"-5", 0, 0x1022, 9, 1, "   5.00CR "},
            {"-1234.5", 0, 0x8032, 10, 0, "(1,234.50)"},
            {"1234.5", 0, 0x8032, 9, 1, " 1,234.50 "},
            {"-1234.5", 0, 0x8032, 9, 0, "*********"},
            {"5", 0x0800, 0x0080, 9, 1, "       +5 "},
            {"-5", 0x0800, 0x0080, 9, 1, "       -5 "},
            {"0", 0x0800, 0x0080, 9, 1, "       +0 "},
            {"-5", 0x0800, 0x8080, 9, 0, "      (5)"},  // parentheses win over the plus style
        },
        FormatSettings{});
}

// Bit 0x0200 asks for the currency symbol, 0x0400 for the percent sign and 0x0100 for dropping
// zeros. formatNumber adds the percent sign without scaling, so 12.5 gives 12.5%. Dropping touches
// only zeros left by rounding: 2.5001 rounds to 2.500 and shows 2.5, but 2.5 padded to 2.500 keeps
// its zeros.
TEST(NumberPicture, CurrencyPercentAndDroppedZeros) {
    FormatSettings after;
    after.setCurrency("kr");
    after.currencyPosition = FormatSettings::kCurrencyAfter;
    FormatSettings none = dollars();
    none.currencyPosition = FormatSettings::kCurrencyNone;
    expectPictures(
        {
            {"1234.5", 0, 0x8232, 9, 1, "$1,234.50 "},
            {"-1234.5", 0, 0x8232, 11, 0, "($1,234.50)"},
            {"1234.5", 0, 0x8232, 8, 1, "*********"},
            {"7", 0, 0x0290, 9, 1, "       $7 "},
        },
        dollars());
    // The symbol goes inside the parentheses, next to the digits.
    expectPictures(
        {{"1234.5", 0, 0x8232, 11, 1, " 1,234.50kr "}, {"-3", 0, 0x8290, 11, 0, "      (3kr)"}},
        after);
    // The picture still asks for a symbol and one is set, but the position setting suppresses it.
    expectPictures({{"1234.5", 0, 0x8232, 9, 1, " 1,234.50 "}}, none);
    expectPictures(
        {
            {"12.5", 0, 0x0421, 6, 0, " 12.5%"},
            {"12.5", 0, 0x0480, 6, 0, "   13%"},
            {"2.5001", 0, 0x0123, 9, 1, "      2.5 "},  // rounded, zeros dropped
            {"2.9999", 0, 0x0123, 9, 1, "       3. "},  // every decimal dropped
            {"2.5", 0, 0x0123, 9, 1, "    2.500 "},     // appended zeros are kept
        },
        FormatSettings{});
}

// The number 1234567.891 needs 11 columns. With 9 it is cut to 1234567.8, though rounding would
// give .9, and with 8 the point goes too. The first pass keeps ten decimals after a single integer
// digit: 0.123456789012345 becomes 0.1234567890 and loses its last zero. A long integer part is
// not shortened by this, as 12345678901234.5 shows.
TEST(NumberPicture, GeneralFormatRetriesWithFewerDecimals) {
    expectPictures(
        {
            {"1234567.891", 0x0100, 0x0100, 11, 1, "1234567.891 "},
            // The retries cut decimals without rounding.
            {"1234567.891", 0x0100, 0x0100, 9, 1, "1234567.8 "},
            {"1234567.891", 0x0100, 0x0100, 8, 1, " 1234567 "},
            {"-1234567.891", 0x0100, 0x0100, 9, 1, " -1234567 "},
            // The cut keeps trailing zeros.
            {"1000000.05", 0x0100, 0x0100, 9, 1, "1000000.0 "},
            // The first pass rounds to 11 significant places and drops zeros.
            {"0.123456789012345", 0x0100, 0x0100, 15, 1, "    0.123456789 "},
            {"0.123456789012345", 0x0100, 0x0100, 9, 1, "0.1234567 "},
            {"3.14159265358979", 0x0100, 0x0100, 15, 1, "   3.1415926536 "},
            {"12345678901234.5", 0x0100, 0x0100, 17, 1, " 12345678901234.5 "},
            {"0", 0x0100, 0x0100, 1, 1, "0 "},
        },
        FormatSettings{});
}

// The seven columns taken from the width are one for the sign, one digit, the point and four for
// the exponent. Width 8 leaves one decimal, 1.0E+20, and width 16 leaves nine. At width 7 no
// decimal is left and the field is filled with asterisks. Exponents beyond 99 fail here at any
// width tested, as in the plain scientific picture.
TEST(NumberPicture, GeneralFormatFallsBackToScientific) {
    expectPictures(
        {
            {"1.E+20", 0x0100, 0x0100, 8, 1, " 1.0E+20 "},  // width - 7 decimals
            {"1.E+20", 0x0100, 0x0100, 9, 1, " 1.00E+20 "},
            {"-1.E+20", 0x0100, 0x0100, 8, 1, "-1.0E+20 "},
            {"1.23456789012346E+17", 0x0100, 0x0100, 9, 1, " 1.23E+17 "},
            {"1.5E-10", 0x0100, 0x0100, 9, 1, " 1.50E-10 "},
            {"1.E+15", 0x0100, 0x0100, 16, 1, " 1.000000000E+15 "},
            // Too many integer digits for the field: scientific after the
            // fixed retries run out.
            {"123456789012", 0x0100, 0x0100, 8, 1, " 1.2E+11 "},
            {"123456789012", 0x0100, 0x0100, 6, 1, "*******"},
            {"1.E+20", 0x0100, 0x0100, 7, 1, "********"},
            {"1.E+100", 0x0100, 0x0100, 12, 1, "*************"},
        },
        FormatSettings{});
}

// Cutting 0.000000001 to nine columns would leave only zeros, so it goes to scientific form
// instead. 0.0001 in five columns and 0.5 in two have the same problem, but their fields are too
// narrow for an exponent and get asterisks. 0.25 in three columns may be cut, because 0.2 still
// has a nonzero digit.
TEST(NumberPicture, GeneralRetryNeverShowsASmallNumberAsZero) {
    expectPictures(
        {
            {"0.000000001", 0x0100, 0x0100, 11, 1, "0.000000001 "},
            {"0.000000001", 0x0100, 0x0100, 9, 1, " 1.00E-09 "},
            {"0.0001", 0x0100, 0x0100, 6, 1, "0.0001 "},
            {"0.0001", 0x0100, 0x0100, 5, 1, "******"},
            {"0.5", 0x0100, 0x0100, 2, 1, "***"},
            {"0.25", 0x0100, 0x0100, 3, 1, "0.2 "},
        },
        FormatSettings{});
}

// With width 0 only the trailing columns remain, so the result is one asterisk or an empty string.
// Text without digits, and a width past kMaxPictureField, also give asterisks over the whole
// field.
TEST(NumberPicture, DegenerateFields) {
    FormatSettings s;
    EXPECT_EQ(formatNumber("5", 0, 0x0080, 0, 1, s), "*");
    EXPECT_EQ(formatNumber("5", 0, 0x0080, 0, 0, s), "");
    EXPECT_EQ(formatNumber("", 0, 0x0080, 5, 1, s), "******");
    EXPECT_EQ(formatNumber("-", 0, 0x0080, 5, 1, s), "******");
    EXPECT_EQ(formatNumber("5", 0, 0x0080, kMaxPictureField + 1, 0, s),
              std::string(kMaxPictureField + 1, '*'));
    // A field of 40 as the string function uses it.
    EXPECT_EQ(formatNumber("-3.25", 0, 0x0021, 40, 0, s), std::string(36, ' ') + "-3.3");
}

// ------------------------------------------------------ numeric cell texts

struct DisplayCase {
    double value;
    const char* code;  // documented with the style and picture it stands for
    uint16_t style;
    uint16_t picture;
    // Width of the whole column, with the blank that normally ends it included, unlike the width
    // in PictureCase.
    int columnWidth;
    const char* text;
};

// Values go in as doubles; integer cells have a test of their own. The code column is used only in
// the failure message, so it must be kept in step with the style and picture by hand.
void expectDisplays(std::initializer_list<DisplayCase> cases, const FormatSettings& s) {
    for (const auto& c : cases) {
        std::string text =
            numberDisplayText(CellNumber::ofDouble(c.value), c.style, c.picture, c.columnWidth, s);
        EXPECT_EQ(text, c.text) << c.value << " in " << c.code << " width " << c.columnWidth;
        EXPECT_EQ(int(text.size()), c.columnWidth);
    }
}

// A column of 10 leaves 9 for the number, so 1234567.891 shows as 1234567.8, and a column of 9
// leaves 8 and drops the decimals. Percent formats scale by 100 here, unlike in formatNumber:
// 0.125 becomes 12.5%. Parentheses in the picture have no effect while the setting is off, so
// -1,234.50 keeps its minus and its final blank.
TEST(NumberDisplay, WidthIsTheColumnLessOneBlank) {
    expectDisplays(
        {
            {0, "G", 0x0100, 0x0100, 9, "       0 "},
            {-0.0, "G", 0x0100, 0x0100, 9, "       0 "},
            {1234567.891, "G", 0x0100, 0x0100, 10, "1234567.8 "},
            {1234567.891, "G", 0x0100, 0x0100, 9, " 1234567 "},
            {1e20, "G", 0x0100, 0x0100, 9, " 1.0E+20 "},
            {2.675, "F2", 0, 0x0022, 10, "     2.68 "},
            {-1234.5, ",2", 0, 0x8032, 10, "-1,234.50 "},  // parentheses setting off
            {1e100, "F2", 0, 0x0022, 10, "**********"},
            {1e100, "S2", 0, 0x0042, 10, "**********"},
            {1e100, "G", 0x0100, 0x0100, 10, "**********"},
            {-5, "F0 CR", 0, 0x1080, 6, "  5CR "},
            {5, "F0 CR", 0, 0x1080, 6, "  5DR "},
            {0.12, "P0", 0, 0x0480, 5, "  12%"},  // percent takes the last column
            {0.125, "P1", 0, 0x0421, 6, " 12.5%"},
            {-0.5, "P0", 0, 0x0480, 5, " -50%"},
        },
        FormatSettings{});
}

// The picture bit and the setting must both be on. Only a negative number then uses the last
// column, for its closing parenthesis; a positive one keeps the blank there.
TEST(NumberDisplay, ParenthesesOnlyWithTheSetting) {
    FormatSettings s;
    s.negativeParentheses = true;
    expectDisplays(
        {
            {-1234.5, ",2", 0, 0x8032, 10, "(1,234.50)"},
            {1234.5, ",2", 0, 0x8032, 10, " 1,234.50 "},
            {-2.4, ",0", 0, 0x8090, 5, "  (2)"},
        },
        s);
    FormatSettings cur = dollars();
    expectDisplays({{1234.5, "C2", 0, 0x8232, 10, "$1,234.50 "}}, cur);
}

// The lift works on the size of the number, so the negative twin goes to -3 in the same way. The
// largest double has an exponent far beyond 99 and must end as asterisks, not as some smaller
// number.
TEST(NumberDisplay, LiftJustBelowADecimalBoundary) {
    // One unit below 2.5 is lifted to 2.5 before the whole-number rounding.
    const double below = std::nextafter(2.5, 0.0);
    expectDisplays({{below, "F0", 0, 0x0080, 5, "   3 "}, {-below, "F0", 0, 0x0080, 5, "  -3 "}},
                   FormatSettings{});
    // Its pattern ends in 48 one bits: the lift carries on into the upper
    // bits instead of wrapping round to a smaller number.
    expectDisplays({{below, "G", 0x0100, 0x0100, 6, "  2.5 "},
                    {std::numeric_limits<double>::max(), "G", 0x0100, 0x0100, 9, "*********"}},
                   FormatSettings{});
}

TEST(NumberDisplay, WholeNumberFormatsRoundTheDoubleFirst) {
    expectDisplays(
        {
            {2.5, "F0", 0, 0x0080, 5, "   3 "},
            {-2.5, "F0", 0, 0x0080, 5, "  -3 "},
            {-0.4, "F0", 0, 0x0080, 5, "   0 "},           // rounded to 0: no sign
            {3e10, "F0", 0, 0x0080, 13, " 30000000000 "},  // beyond 32 bits: general text
        },
        FormatSettings{});
}

// Integer cells are scaled for percent as well. 2147483647 becomes 214748364700, which does not
// fit in 32 bits, so the scaling must not be done in a 32-bit integer.
TEST(NumberDisplay, IntegerCells) {
    FormatSettings s;
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(-42), 0x0100, 0x0100, 6, s), "  -42 ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(1234), 0, 0x0032, 10, s), " 1,234.00 ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(7), 0, 0x0480, 5, s), " 700%");
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(2147483647), 0, 0x0480, 14, s),
              " 214748364700%");
}

// One settings record is changed as the test goes on, so each check depends on the assignments
// above it. Picture bit 0x4000 blanks a zero for a single format, while zeroDisplay applies to
// zeros whose picture does not ask for it.
TEST(NumberDisplay, ZeroSuppression) {
    FormatSettings s;
    // Blank-when-zero picture bit.
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(0), 0, 0x4022, 6, s), "      ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(1), 0, 0x4022, 6, s), " 1.00 ");
    s.zeroDisplay = FormatSettings::kZeroBlank;
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(0), 0x0100, 0x0100, 6, s), "      ");
    s.zeroDisplay = FormatSettings::kZeroAsText;
    s.zeroText = "";
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(0), 0x0100, 0x0100, 6, s), "      ");
    // A zero text without a prefix starts at the left edge. A leading quotation mark sets it to
    // the right, with the last column blank, and a caret centres it; the prefix itself is not
    // shown.
    s.zeroText = "nil";
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(0), 0x0100, 0x0100, 6, s), "nil   ");
    s.zeroText = "\"nil";
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(0), 0x0100, 0x0100, 6, s), "  nil ");
    s.zeroText = "^nil";
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(0), 0x0100, 0x0100, 7, s), "  nil  ");
    // A zero text wider than the column gives asterisks and is not cut.
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(0), 0x0100, 0x0100, 1, s), "*");
    // The picture bit still blanks over a zero text.
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(0), 0, 0x4080, 6, s), "      ");
    // The test is on the stored value, not on what is shown: 0.001 rounds to 0 in this format but
    // is not replaced by the zero text still set here.
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(0.001), 0, 0x0080, 6, s), "    0 ");
}

// The bar draws one sign for each whole unit and drops the fraction, so 3.9 gives three. Below one
// unit it shows the decimal point character of the settings. A bar may fill the entire column: 6
// fits in six columns and 7 does not. Huge values and NaN must give asterisks too, so the length
// has to be checked before it is used as an integer. Yes/no keeps a final blank and therefore
// fails in a single column.
TEST(NumberDisplay, BarAndYesNo) {
    FormatSettings s;
    const uint16_t bar = 0x1000, yesNo = 0x2000;
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(3.9), bar, 0, 6, s), "+++   ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(-2), bar, 0, 6, s), "--    ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(0.4), bar, 0, 6, s), ".     ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(6), bar, 0, 6, s), "++++++");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(7), bar, 0, 6, s), "******");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(1e300), bar, 0, 6, s), "******");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(std::nan("")), bar, 0, 6, s), "******");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(0.4), bar, 0, 6, decimalComma()), ",     ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(0), yesNo, 0, 4, s), "  N ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(-3), yesNo, 0, 4, s), "  Y ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(1), yesNo, 0, 1, s), "*");
}

TEST(NumberDisplay, DatesAndTimes) {
    // Years are counted from 1900, so 99 is 1999 and 101 is 2001. The results are dereferenced
    // unchecked, which relies on both dates being valid.
    const double dec31of1999 = *dateSerial(99, 12, 31);
    const double mar4of2001 = *dateSerial(101, 3, 4);
    // Time is the fraction of a day: 0.75 is 18:00 and each second adds 1/86400.
    const double sixPastSix = 0.75 + 5.0 / 86400;  // 18:00:05
    struct Case {
        double value;
        int kind;
        int dateOrder;
        int timeStyle;
        const char* text;  // in a column of 12
    };
    // Kinds 4 and 5 follow dateOrder, with and without the year, and kinds 8 and 9 follow
    // timeStyle, with and without seconds. Kinds 6 and 7 use the 12-hour clock, where 0 is 12:00
    // AM and 0.5 is 12:00 PM. Years from 2000 on take four digits, so 04-Mar-2001 is two columns
    // longer than 01-Jan-00. Serial 73051 is one past the last date, and a negative time is
    // refused.
    const Case cases[] = {
        {1, 1, 1, 1, "  01-Jan-00 "},
        {1, 4, 4, 1, "   00-01-01 "},
        {mar4of2001, 1, 1, 1, "04-Mar-2001 "},
        {mar4of2001, 4, 1, 1, " 03/04/2001 "},
        {dec31of1999, 0, 1, 1, "     31-Dec "},
        {dec31of1999, 2, 1, 1, "     31-Dec "},
        {dec31of1999 + 0.9, 3, 1, 1, "     Dec-99 "},  // the time part is ignored
        {dec31of1999, 4, 1, 1, "   12/31/99 "},
        {dec31of1999, 4, 2, 1, "   31/12/99 "},
        {dec31of1999, 4, 3, 1, "   31.12.99 "},
        {dec31of1999, 4, 4, 1, "   99-12-31 "},
        {dec31of1999, 5, 1, 1, "      12/31 "},
        {dec31of1999, 5, 2, 1, "      31/12 "},
        {dec31of1999, 5, 3, 1, "      31.12 "},
        {dec31of1999, 5, 4, 1, "      12-31 "},
        {0.5, 7, 1, 1, "   12:00 PM "},
        {0, 7, 1, 1, "   12:00 AM "},
        {sixPastSix, 6, 1, 1, "06:00:05 PM "},
        {dec31of1999 + sixPastSix, 7, 1, 1, "   06:00 PM "},
        {1.0 / 24, 7, 1, 1, "   01:00 AM "},
        {sixPastSix, 8, 1, 1, "   18:00:05 "},
        {sixPastSix, 8, 2, 2, "   18.00.05 "},
        {sixPastSix, 8, 3, 3, "   18,00,05 "},
        {sixPastSix, 8, 4, 4, "  18h00m05s "},
        {sixPastSix, 9, 4, 1, "      18:00 "},
        {sixPastSix, 9, 1, 4, "     18h00m "},
        {80000.5, 9, 1, 1, "      12:00 "},  // a time needs only the fraction
        {-1, 1, 1, 1, "************"},
        {73051, 1, 1, 1, "************"},
        {-0.5, 7, 1, 1, "************"},
    };
    for (const auto& c : cases) {
        FormatSettings s;
        s.dateOrder = int16_t(c.dateOrder);
        s.timeStyle = int16_t(c.timeStyle);
        // Picture bit 0x0800 marks a date or time, and the low bits select the kind.
        EXPECT_EQ(
            numberDisplayText(CellNumber::ofDouble(c.value), 0, uint16_t(0x0800 | c.kind), 12, s),
            c.text)
            << c.value << " kind " << c.kind;
    }
    FormatSettings s;
    // The nine characters of the date need a column of ten because of the final blank. Kind 12,
    // beyond the 0 to 9 used above, shows asterisks.
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(1), 0, 0x0801, 10, s), "01-Jan-00 ");
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(1), 0, 0x0801, 9, s), "*********");
    EXPECT_EQ(numberDisplayText(CellNumber::ofInteger(1), 0, 0x080C, 9, s), "*********");
}

TEST(NumberDisplay, AHugeValueOutsideTheNumberPictures) {
    // 1E+100 fails every number picture (its exponent passes 99); the other
    // formats have rules of their own: a date needs a serial of 0-73050, a
    // time only the fraction (none here), yes/no only a zero test, and the
    // bar its length.
    FormatSettings s;
    // A whole number has no time part, so the time kinds show midnight, as 12:00 AM or 00:00. The
    // bar would need far more than ten columns.
    const struct {
        uint16_t style, picture;
        const char* text;
    } cases[] = {
        {0, 0x0801, "**********"},  // date kind 1
        {0, 0x0804, "**********"},  // date kind 4
        {0, 0x0807, " 12:00 AM "},  // time kind 7
        {0, 0x0809, "    00:00 "},  // time kind 9
        {0x2000, 0, "        Y "},  // yes/no
        {0x1000, 0, "**********"},  // bar
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberDisplayText(CellNumber::ofDouble(1e100), c.style, c.picture, 10, s), c.text)
            << std::hex << c.style << " " << c.picture;
}

TEST(NumberDisplay, ErrorValuesAndLabels) {
    // Both words are set right with a final blank, so ERR needs four columns and NA three. In a
    // column of three only NA fits.
    EXPECT_EQ(errorDisplayText(false, 6), "  ERR ");
    EXPECT_EQ(errorDisplayText(true, 6), "   NA ");
    EXPECT_EQ(errorDisplayText(false, 3), "***");
    EXPECT_EQ(errorDisplayText(true, 3), "NA ");

    struct Case {
        const char* text;
        uint16_t alignment;
        int width;
        const char* shown;
    };
    // Alignment 0x10 sets the text right with a final blank, 0x20 centres it, 0x30 repeats it
    // across the column, and 0x00 and 0x40 start at the left. When centring leaves an odd number
    // of blanks, the extra one goes on the right: abc in 6 has one before and two after. A label
    // as wide as the column gives up the final blank, and a longer one comes back uncut.
    const Case cases[] = {
        {"abc", 0x00, 6, "abc   "},    {"abc", 0x40, 6, "abc   "},
        {"abc", 0x10, 6, "  abc "},    {"abc", 0x20, 9, "   abc   "},  // 3 blanks on the left
        {"abc", 0x20, 6, " abc  "},    {"-", 0x30, 5, "-----"},
        {"ab", 0x30, 5, "ababa"},      {"", 0x30, 3, "   "},
        {"abcdef", 0x10, 6, "abcdef"}, {"abcdefgh", 0x20, 6, "abcdefgh"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labelDisplayText(c.text, c.alignment, c.width), c.shown)
            << c.text << " " << c.alignment;
    }
}

// ------------------------------------------------------------ typed numbers

struct TextCase {
    const char* text;
    // False means the text is refused; kind and value are then only placeholders and are not
    // compared.
    bool ok;
    TextNumber::Kind kind;
    double value;
};

using K = TextNumber::Kind;

void expectTexts(std::initializer_list<TextCase> cases, const FormatSettings& s) {
    for (const auto& c : cases) {
        std::optional<TextNumber> n = valueText(c.text, s);
        // Fatal on a mismatch, so the result is not dereferenced below when it is empty.
        ASSERT_EQ(n.has_value(), c.ok) << "\"" << c.text << "\"";
        if (!c.ok) continue;
        // Compared as int so that a failure prints plain numbers.
        EXPECT_EQ(int(n->kind), int(c.kind)) << c.text;
        // Allows a difference of a few units in the last place, as divisions by 100 or by a
        // denominator may leave one.
        EXPECT_DOUBLE_EQ(n->value, c.value) << c.text;
    }
}

// The kind follows the value, not the spelling: 2.0 and 1.5E3 are integers. Whole numbers that fit
// 16 bits are kInteger, larger ones are kLong while their magnitude stays below 2147483647, and
// the rest are kDouble. D works as an exponent letter like E, and blank text counts as zero.
TEST(ValueText, PlainNumbersAndTheirKinds) {
    expectTexts(
        {
            {"123", true, K::kInteger, 123},
            {"-32768", true, K::kInteger, -32768},
            {"32768", true, K::kLong, 32768},
            {"2147483646", true, K::kLong, 2147483646},
            {"-2147483646", true, K::kLong, -2147483646},
            {"2147483647", true, K::kDouble, 2147483647},  // magnitude must be below it
            {"-2147483648", true, K::kDouble, -2147483648.0},
            {"1.5", true, K::kDouble, 1.5},
            {"2.0", true, K::kInteger, 2},
            {".5", true, K::kDouble, 0.5},
            {"5.", true, K::kInteger, 5},
            {"+7", true, K::kInteger, 7},
            {"-+7", true, K::kInteger, -7},
            {"1.5E3", true, K::kInteger, 1500},
            {"1.5e-3", true, K::kDouble, 0.0015},
            {"2D2", true, K::kInteger, 200},
            {"1E+300", true, K::kDouble, 1e300},
            {"1E-999", true, K::kInteger, 0},  // too small to hold: zero
            {"", true, K::kInteger, 0},
            {"   ", true, K::kInteger, 0},
            {"  42  ", true, K::kInteger, 42},
            {"-0", true, K::kInteger, 0},
        },
        FormatSettings{});
}

// Parentheses negate, and a percent sign divides the finished value by 100: 1/2% is 0.5 / 100 =
// 0.005. The sign applies to the whole mixed number, so -1 1/2 is -(1 + 0.5) = -1.5 and not -0.5.
// The kind is chosen after the arithmetic, which makes 6/3 an integer.
TEST(ValueText, EntryForms) {
    expectTexts(
        {
            {"1,234.5", true, K::kDouble, 1234.5},
            {"1,234,567", true, K::kLong, 1234567},
            {"12345,678", true, K::kLong, 12345678},  // only later groups need three digits
            {"(12)", true, K::kInteger, -12},
            {"(1,234.5)", true, K::kDouble, -1234.5},
            {"()", true, K::kInteger, 0},
            {"12%", true, K::kDouble, 0.12},
            {"1.1%", true, K::kDouble, 0.011},
            {"-50%", true, K::kDouble, -0.5},
            {"1 1/2", true, K::kDouble, 1.5},
            {"-1 1/2", true, K::kDouble, -1.5},  // the sign covers the fraction
            {"(1 1/2)", true, K::kDouble, -1.5},
            {"3/4", true, K::kDouble, 0.75},
            {"-3/4", true, K::kDouble, -0.75},
            {"6/3", true, K::kInteger, 2},
            {"1/2%", true, K::kDouble, 0.005},
        },
        FormatSettings{});
}

// A minus may come before a plus, as -+7 above shows, but +-5 is refused. A group after a
// separator must have exactly three digits, a mixed number exactly one blank, and a denominator
// may not be zero. References and sums are no numbers either: A1 and 1+2 are turned down, not
// evaluated.
TEST(ValueText, RefusedTexts) {
    expectTexts(
        {
            {"1,23", false, K::kInteger, 0},
            {"1,2345", false, K::kInteger, 0},
            {"1,234,56", false, K::kInteger, 0},
            {",123", false, K::kInteger, 0},
            {"1,", false, K::kInteger, 0},
            {".", false, K::kInteger, 0},
            {"-", false, K::kInteger, 0},
            {"+-5", false, K::kInteger, 0},
            {"1E", false, K::kInteger, 0},
            {"1E1000", false, K::kInteger, 0},  // at most three exponent digits
            {"1E999", false, K::kInteger, 0},   // beyond any double
            {"3/0", false, K::kInteger, 0},
            {"1 1/0", false, K::kInteger, 0},
            {"1 1", false, K::kInteger, 0},
            {"1  1/2", false, K::kInteger, 0},
            {"1/", false, K::kInteger, 0},
            {"12%%", false, K::kInteger, 0},
            {"A1", false, K::kInteger, 0},
            {"+A1*2", false, K::kInteger, 0},
            {"1+2", false, K::kInteger, 0},
            {"$1,000", false, K::kInteger, 0},  // no currency symbol set
            {"(12", false, K::kInteger, 0},
            {"#AND#", false, K::kInteger, 0},
        },
        FormatSettings{});
}

// The symbol stands at the outer edge of the number, touching it: $-5 and $(5) are read, while -$5
// and $ 5 are refused. A symbol alone counts as zero, like empty text.
TEST(ValueText, CurrencySymbolBeforeOrAfter) {
    FormatSettings s = dollars();
    expectTexts(
        {
            {"$1,000", true, K::kInteger, 1000},
            {"1000$", true, K::kInteger, 1000},
            {"  $5  ", true, K::kInteger, 5},
            {"$-5", true, K::kInteger, -5},
            {"$(5)", true, K::kInteger, -5},
            {"$", true, K::kInteger, 0},
            {"$ 5", false, K::kInteger, 0},
            {"-$5", false, K::kInteger, 0},
        },
        s);
    FormatSettings kr;
    kr.setCurrency("kr");
    // The decimal point is still a point here, so in 12,50kr the comma starts a group of only two
    // digits and the text is refused.
    expectTexts({{"12,50kr", false, K::kInteger, 0},
                 {"12.50 kr", false, K::kInteger, 0},
                 {"12.50kr", true, K::kDouble, 12.5}},
                kr);
}

// The two characters trade roles completely: 1,23 is now a decimal number, and 1.23 is refused
// because its group has two digits instead of three.
TEST(ValueText, DecimalCommaSettings) {
    expectTexts(
        {
            {"1,23", true, K::kDouble, 1.23},
            {"1.234,5", true, K::kDouble, 1234.5},
            {"1.23", false, K::kInteger, 0},
            {"1 1/2", true, K::kDouble, 1.5},
            {"12,5%", true, K::kDouble, 0.125},
        },
        decimalComma());
    // With a blank as thousands separator, a blank could start either a group or a fraction. Three
    // digits after it make a group, so 1 234 567 is one number and 1 1/2 is still 1.5.
    FormatSettings blank;
    blank.thousandsSeparator = ' ';
    expectTexts({{"1 234 567", true, K::kLong, 1234567},
                 {"1 1/2", true, K::kDouble, 1.5}},  // a group needs three digits
                blank);
}

// kInteger arrives on the stack as kSmall, while kLong and kDouble keep their names. Levels count
// from 1 in the order pushed, so the first number is at level 1.
TEST(ValueText, PushesItsKind) {
    ValueStack stack;
    FormatSettings s;
    pushTextNumber(stack, *valueText("12", s));
    pushTextNumber(stack, *valueText("70000", s));
    pushTextNumber(stack, *valueText("0.5", s));
    // Fatal, because the reads below need all three levels to be there.
    ASSERT_EQ(stack.level(), 3);
    EXPECT_EQ(stack.tagAt(1), ValueTag::kSmall);
    EXPECT_EQ(stack.smallAt(1), 12);
    EXPECT_EQ(stack.tagAt(2), ValueTag::kLong);
    EXPECT_EQ(stack.longAt(2), 70000);
    EXPECT_EQ(stack.tagAt(3), ValueTag::kDouble);
    EXPECT_EQ(stack.doubleAt(3), 0.5);
}

// The result is compared with the text and not with x, since generalText keeps 15 digits: 1.0 / 3
// is written as 0.333333333333333, which is not the same double. The values cover fixed form and
// scientific texts such as 1.E+15, whose point has no digit after it.
TEST(ValueText, ReadsEveryGeneralTextBack) {
    FormatSettings s;
    for (double x : {0.1, -2.5, 1.0 / 3, 1e-9, 1.5e-10, 123456789012345.0, 1e15, 6.02e23}) {
        std::string text = generalText(x, s);
        std::optional<TextNumber> n = valueText(text, s);
        ASSERT_TRUE(n) << text;
        EXPECT_DOUBLE_EQ(n->value, std::stod(text)) << text;
    }
}

}  // namespace
}  // namespace tarvo
