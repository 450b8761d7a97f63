/*
 * Checks how column numbers, cells and ranges turn into text and how such text is read back. The
 * functions work on plain values with no cell store behind them, so each test stands alone. What
 * the parsers accept depends on the ReferenceLimits passed in: the last column, the last row and a
 * flag that relaxes both while a file is written.
 */
#include "store/cell_address.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(CellAddress, ColumnLetters) {
    struct Case {
        int column;
        const char* text;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {256, "IV"}};
    // Letters count from 1 and have no zero digit: 52 is 1 * 26 + 26, which gives AZ, and 256 is 9
    // * 26 + 22, which gives IV.
    for (const auto& c : cases) EXPECT_EQ(columnLetters(c.column), c.text) << c.column;
    EXPECT_EQ(addressText(27, 12), "AA12");
    EXPECT_EQ(rangeText({{1, 1}, {52, 300}}), "A1..AZ300");
}

TEST(CellAddress, ParsesAddressesWithinLimits) {
    ReferenceLimits sheet{256, 8192, false};
    struct Case {
        const char* text;
        bool valid;
        int column, row;
    } cases[] = {
        {"A1", true, 1, 1},          {"a1", true, 1, 1},     {"$A$1", true, 1, 1},
        {"iv8192", true, 256, 8192}, {"AA10", true, 27, 10}, {"$b$2", true, 2, 2},
        {"A0", false, 0, 0},         {"IW1", false, 0, 0},   {"A32768", false, 0, 0},
        {"A8193", false, 0, 0},      {"1A", false, 0, 0},    {"A1B", false, 0, 0},
        {"", false, 0, 0},           {"A", false, 0, 0},     {"12", false, 0, 0},
        {"A 1", false, 0, 0},        {"ZZZ1", false, 0, 0},
    };
    for (const auto& c : cases) {
        CellAddress a;
        EXPECT_EQ(parseAddress(c.text, sheet, &a), c.valid) << c.text;
        // The output is compared only after a success; nothing is expected of it when the text is
        // refused.
        if (c.valid) {
            EXPECT_EQ(a, (CellAddress{int16_t(c.column), int16_t(c.row)})) << c.text;
        }
    }
}

TEST(CellAddress, LimitsFollowTheMode) {
    CellAddress a;
    // A small sheet refuses what lies outside it.
    EXPECT_FALSE(parseAddress("D1", {3, 100, false}, &a));
    EXPECT_FALSE(parseAddress("A101", {3, 100, false}, &a));
    // While a file is written, anything readable goes: IW is column 257,
    // 32009 is the largest row the reader takes.
    EXPECT_TRUE(parseAddress("IW32009", {3, 100, true}, &a));
    EXPECT_EQ(a, (CellAddress{257, 32009}));
    EXPECT_FALSE(parseAddress("A32010x", {3, 100, true}, &a));
    EXPECT_FALSE(parseAddress("A320100", {3, 100, true}, &a));
    EXPECT_FALSE(parseAddress("JA1", {3, 100, true}, &a));  // 261 columns: reading stops
}

TEST(CellAddress, ParsesRangesNormalised) {
    ReferenceLimits sheet{256, 8192, false};
    const CellRange a1b2{{1, 1}, {2, 2}};
    // The corners are sorted for columns and rows separately, so A2..B1 also gives columns 1 to 2
    // and rows 1 to 2. One, two or three dots separate them.
    for (const char* text : {"a1..b2", "$A$1..$B$2", "B2..A1", "A2..B1", "A1.B2", "A1...B2"}) {
        CellRange r;
        ASSERT_TRUE(parseRangeText(text, sheet, &r)) << text;
        EXPECT_EQ(r, a1b2) << text;
    }
    CellRange one;
    ASSERT_TRUE(parseRangeText("C7", sheet, &one));
    EXPECT_EQ(one, CellRange::single({3, 7}));
    // TOTAL fails because this parser has only the text and the limits to go by, no name table.
    for (const char* text : {"A1..", "..B2", "A0..B2", "A1..IW1", "TOTAL", "A1..B2x"}) {
        CellRange r;
        EXPECT_FALSE(parseRangeText(text, sheet, &r)) << text;
    }
}

}  // namespace
}  // namespace tarvo
