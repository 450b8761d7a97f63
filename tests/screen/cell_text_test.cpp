// The display text of cells in the store: format words fetched from labels,
// format entries and window defaults, and the texts of every kind of cell.
#include "screen/cell_text.h"

#include <gtest/gtest.h>

#include "screen/display_fixture.h"

namespace tarvo::testing {
namespace {

// Every other field is zero, so the flags alone decide the result. For a value, their low bits are
// the number of its entry in the format table: recordWith(2) uses entry 2.
CellRecord recordWith(uint16_t flags) {
    CellRecord r{};
    r.flags = flags;
    r.row = 1;
    return r;
}

TEST(FetchCellFormat, LabelsUseTheirOwnAttributes) {
    FormatTable table;
    FormatSettings settings;
    // The window default carries a hidden bit, 0x0080, so a label that wrongly took its format
    // from the window would show up as hidden.
    const FormatEntry window{0x0080, format_style::kGeneral, 0};
    CellFormat f = fetchCellFormat(recordWith(CellFlags::kKindLabel | CellFlags::kAlignRight),
                                   table, window, settings);
    EXPECT_EQ(f.attr, 0x0010);
    EXPECT_EQ(f.style, 0);
    EXPECT_FALSE(f.hidden);  // the window's hidden bits are not a label's
    EXPECT_TRUE(f.unprotected);

    f = fetchCellFormat(recordWith(CellFlags::kKindLabel | CellFlags::kLabelHidden |
                                   CellFlags::kLabelDisplayBit | CellFlags::kProtected),
                        table, window, settings);
    EXPECT_TRUE(f.hidden);
    EXPECT_EQ(f.attr & 0x0300, 0x0300);
    EXPECT_FALSE(f.unprotected);
}

TEST(FetchCellFormat, EntriesWindowDefaultsAndParentheses) {
    FormatTable table;
    // The top bit of the picture, 0x8000, asks for parentheses around negatives. It gets through
    // only while the setting allows it: 0x8012 comes out as 0x0012 with the setting off.
    table.setEntry(0, {0, 0, 0x8012});                             // own picture with parentheses
    table.setEntry(1, {0x0020, format_style::kWindowDefault, 0});  // take the window's
    table.setEntry(2, {0x0200, 0, 0});                             // hidden
    FormatSettings settings;
    const FormatEntry window{0x0080, format_style::kPlusSign, 0x0003};

    CellFormat f = fetchCellFormat(recordWith(0), table, window, settings);
    EXPECT_EQ(f.picture, 0x0012);  // parentheses off in the settings
    settings.negativeParentheses = true;
    f = fetchCellFormat(recordWith(0), table, window, settings);
    EXPECT_EQ(f.picture, 0x8012);

    f = fetchCellFormat(recordWith(1), table, window, settings);
    EXPECT_EQ(f.style, format_style::kPlusSign);
    EXPECT_EQ(f.picture, 0x0003);
    EXPECT_TRUE(f.hidden);  // the default's hidden bit came along
    // The alignment bits stay the entry's own even though style and picture came from the window.
    EXPECT_EQ(f.attr & 0x70, 0x20);

    f = fetchCellFormat(recordWith(2), table, window, settings);
    EXPECT_TRUE(f.hidden);

    // A string value takes only the default's hidden bits.
    f = fetchCellFormat(recordWith(CellFlags::kKindString | 0), table, window, settings);
    EXPECT_TRUE(f.hidden);
    EXPECT_EQ(f.style, 0);
    // Entry 0 has the picture 0x8012, but for a string value neither that nor the window's 0x0003
    // is used.
    EXPECT_EQ(f.picture, 0);
}

class CellTextTest : public ::testing::Test {
  protected:
    DisplayHarness h;
    std::string text(int column, int row, int width) {
        return cellDisplayText(*h.store, column, row, width, h.view.window(1).defaultFormat,
                               h.settings);
    }
};

TEST_F(CellTextTest, EveryKindOfCell) {
    // As a double, 2.675 lies slightly below the decimal value, yet the text must round up to 2.68
    // as a reader of the decimal would expect.
    h.number(1, 1, 2.675, formatOf("F2"));
    h.number(1, 2, -1234.5, formatOf(",2"));
    h.integer(1, 3, 42);
    h.number(1, 4, 1, formatOf("D1"));
    // A year from 2000 on is written with four digits, so this date needs a column two places
    // wider than the one above.
    h.number(1, 5, 36892, formatOf("D1"));  // a day of 2001
    h.number(1, 6, 0.5, formatOf("D7"));
    h.number(1, 7, 0, formatOf("D7"));
    // The fraction is dropped before the signs are counted: 3.9 gives three plus signs and 0.4,
    // with no whole part, gives a dot.
    h.number(1, 8, 3.9, formatOf("+"));
    h.number(1, 9, -2, formatOf("+"));
    h.number(1, 10, 0.4, formatOf("+"));
    h.number(1, 11, 0, formatOf("YN"));
    h.number(1, 12, 0.01, formatOf("YN"));
    h.stateCell(1, 13, CellFlags::kStateErr);
    h.stateCell(1, 14, CellFlags::kStateNA);
    h.number(1, 15, 99, formatOf("H"));
    FormatEntry dots = formatOf("G");
    dots.attr |= format_attr::kPlaceholderDot;
    // The two calls differ only in the last argument: flags of 0 leave row 16 unprotected, so it
    // gets its dots, while the default flags protect row 17.
    h.stateCell(1, 16, CellFlags::kStateNoValue, dots, 0);
    h.stateCell(1, 17, CellFlags::kStateNoValue, dots);  // protected: no placeholder
    h.label(1, 18, "^abc");
    h.label(1, 19, "\"abc");
    // Comes back whole although the width is 9, so the width pads a label but does not cut it.
    // Whoever draws the text has to limit it or let it run on.
    h.label(1, 20, "\\ab");
    h.label(1, 21, "a label longer than its column");
    h.label(1, 22, "|marked");
    h.stringValue(1, 23, "text", FormatEntry{0x0010, 0, 0});
    h.number(1, 24, 1E100, formatOf("F2"));
    // The percent sign takes the last place, which other numbers leave blank.
    h.number(1, 25, 0.25, formatOf("P0"));
    // Digits that do not fit are cut, not rounded: width 10 leaves 9 places and gives 1234567.8.
    // At width 9 only the point would still fit, so it is dropped and a blank goes in front.
    h.number(1, 26, 1234567.891);

    struct Case {
        int row, width;
        const char* expected;
    };
    // The first number is the row filled above, always in column 1; row 30 was never filled and
    // must give blanks.
    const Case cases[] = {
        {1, 9, "    2.68 "},   {2, 10, "-1,234.50 "},   {3, 9, "      42 "},
        {4, 10, "01-Jan-00 "}, {5, 12, "01-Jan-2001 "}, {6, 10, " 12:00 PM "},
        {7, 10, " 12:00 AM "}, {8, 9, "+++      "},     {9, 9, "--       "},
        {10, 9, ".        "},  {11, 9, "       N "},    {12, 9, "       Y "},
        {13, 9, "     ERR "},  {14, 9, "      NA "},    {15, 9, "         "},
        {16, 9, " ....... "},  {17, 9, "         "},    {18, 9, "   abc   "},
        {19, 9, "     abc "},  {20, 9, "ababababa"},    {21, 9, "a label longer than its column"},
        {22, 9, "marked   "},  {23, 9, "    text "},    {24, 9, "*********"},
        {25, 9, "      25%"},  {26, 10, "1234567.8 "},  {26, 9, " 1234567 "},
        {30, 9, "         "},  // no cell at all
    };
    for (const Case& c : cases) EXPECT_EQ(text(1, c.row, c.width), c.expected) << "row " << c.row;
}

TEST_F(CellTextTest, WindowDefaultFormatAppliesToCellsThatAskForIt) {
    h.view.window(1).defaultFormat = formatOf("C2");
    h.settings.setCurrency("$");
    h.number(1, 1, 1234.5, FormatEntry{0, format_style::kWindowDefault, 0});
    // The text takes 9 places and the blank after it the tenth, so this is the narrowest column
    // that can show it.
    EXPECT_EQ(text(1, 1, 10), "$1,234.50 ");
}

TEST(ValueDisplayText, ValuesWithoutCells) {
    FormatSettings s;
    const FormatEntry general = formatOf("G");
    // The false flag means the value is in the double. The last case in this test sets it to true,
    // and -7 is then taken from the integer field while the double stays 0.
    auto number = [](double x) {
        return DisplayValue{DisplayValue::Kind::kNumber, false, 0, x, {}};
    };
    EXPECT_EQ(valueDisplayText(number(5), general, 6, s), "    5 ");
    EXPECT_EQ(valueDisplayText(number(5), formatOf("H"), 6, s), "      ");
    EXPECT_EQ(valueDisplayText({DisplayValue::Kind::kText, false, 0, 0, "ab"},
                               FormatEntry{0x0020, 0, 0}, 6, s),
              "  ab  ");
    EXPECT_EQ(valueDisplayText({DisplayValue::Kind::kNa, false, 0, 0, {}}, general, 6, s),
              "   NA ");
    // ERR needs a fourth place for the blank that follows it, so three places are too few and are
    // filled with asterisks.
    EXPECT_EQ(valueDisplayText({DisplayValue::Kind::kErr, false, 0, 0, {}}, general, 3, s), "***");
    EXPECT_EQ(
        valueDisplayText({DisplayValue::Kind::kNumber, true, -7, 0, {}}, formatOf("F1"), 6, s),
        " -7.0 ");
}

}  // namespace
}  // namespace tarvo::testing
