/*
 * Checks range lookup and indexing against small in-memory sheets. Each test fills a sheet, names
 * a range over it and passes both to the function with a key or offsets. A number key takes the
 * last entry not above it, while a text key needs an exact match. Offsets count from zero, and one
 * that leaves the range gives ERR. Some tests change a cell halfway through, so the order of their
 * checks matters.
 */
#include <gtest/gtest.h>

#include "formula/fake_cells.h"
#include "formula/functions_lookup.h"

namespace tarvo {
namespace {

// The first member tells a text key from a number key; the unused member stays zero or empty.
LookupKey num(double x) {
    return {false, x, {}};
}
LookupKey text(std::string s) {
    return {true, 0, std::move(s)};
}

// A1..A3: 10, 20, 30; B1..B3: "ten", 200, blank.
FakeCells table() {
    FakeCells cells;
    cells.number(1, 1, 10).number(1, 2, 20).number(1, 3, 30);
    cells.label(2, 1, "ten").number(2, 2, 200);
    return cells;
}
// The order is first column, first row, last column, last row.
const RangeValue kTable{1, 1, 2, 3};  // A1..B3

TEST(FunctionsLookup, NumbersTakeTheLastEntryNotAbove) {
    FakeCells cells = table();
    // 10 is the last entry not above 15, so the answer comes from B1, one column to the right.
    auto r = lookupInRange(num(15), kTable, 1, LookupDirection::kVertical, cells);
    ASSERT_EQ(r.outcome, Outcome::kValue);
    EXPECT_EQ(r.value.text, "ten");
    EXPECT_EQ(lookupInRange(num(20), kTable, 1, LookupDirection::kVertical, cells).value.number,
              200);
    // Even the first entry, 10, is above 5, so there is no row to take.
    EXPECT_EQ(lookupInRange(num(5), kTable, 1, LookupDirection::kVertical, cells).outcome,
              Outcome::kErr);
    // Past the last entry: the last one; its blank neighbour reads as 0.
    auto last = lookupInRange(num(99), kTable, 1, LookupDirection::kVertical, cells);
    ASSERT_EQ(last.outcome, Outcome::kValue);
    EXPECT_EQ(last.value.kind, ItemKind::kWhole);
    EXPECT_EQ(last.value.number, 0);
    // With a number key, offset 0 returns the matched entry itself, here 20 for the key 25.
    EXPECT_EQ(lookupInRange(num(25), kTable, 0, LookupDirection::kVertical, cells).value.number,
              20);
}

TEST(FunctionsLookup, NumberSearchSkipsLabelsAndStopsAtErrors) {
    FakeCells cells;
    cells.label(1, 1, "head").number(1, 2, 1).set(1, 3, ListItem::missing()).number(1, 4, 5);
    cells.number(2, 2, 100).number(2, 3, 300).number(2, 4, 500);
    const RangeValue r{1, 1, 2, 4};
    // A blank entry counts as 0 (so 1 > 0 and the list is not ascending: the
    // search takes the blank's row for 3, stopping only at 5).
    EXPECT_EQ(lookupInRange(num(3), r, 1, LookupDirection::kVertical, cells).value.number, 300);
    // The label in A1 is skipped and 1 in A2 is already above 0.5, so the search stops with
    // nothing found and the blank in A3 does not help.
    EXPECT_EQ(lookupInRange(num(0.5), r, 1, LookupDirection::kVertical, cells).outcome,
              Outcome::kErr);
    cells.set(1, 3, ListItem::na());
    EXPECT_EQ(lookupInRange(num(3), r, 1, LookupDirection::kVertical, cells).outcome, Outcome::kNa);
    // The equal entry in A2 settles the search before the NA in A3 can matter.
    EXPECT_EQ(lookupInRange(num(1), r, 1, LookupDirection::kVertical, cells).value.number, 100);
    // The ERR in A2 now comes ahead of the NA in A3, and the first one met decides the outcome.
    cells.set(1, 2, ListItem::err());
    EXPECT_EQ(lookupInRange(num(3), r, 1, LookupDirection::kVertical, cells).outcome,
              Outcome::kErr);
}

TEST(FunctionsLookup, TextsMatchExactlyAndOffsetZeroGivesThePosition) {
    FakeCells cells;
    cells.label(1, 1, "a").label(1, 2, "b").label(1, 3, "c").number(1, 4, 7);
    cells.number(2, 2, 42);
    const RangeValue r{1, 1, 2, 4};
    auto pos = lookupInRange(text("b"), r, 0, LookupDirection::kVertical, cells);
    ASSERT_EQ(pos.outcome, Outcome::kValue);
    // Positions count from zero, so the second entry gives 1.
    EXPECT_EQ(pos.value.number, 1);
    EXPECT_EQ(lookupInRange(text("B"), r, 0, LookupDirection::kVertical, cells).outcome,
              Outcome::kErr);
    EXPECT_EQ(lookupInRange(text("b"), r, 1, LookupDirection::kVertical, cells).value.number, 42);
    EXPECT_EQ(lookupInRange(text("bb"), r, 1, LookupDirection::kVertical, cells).outcome,
              Outcome::kErr);
    // The number 7 in A4 does not match the text "7".
    EXPECT_EQ(lookupInRange(text("7"), r, 1, LookupDirection::kVertical, cells).outcome,
              Outcome::kErr);
}

TEST(FunctionsLookup, HorizontalAndOffsetBounds) {
    FakeCells cells;
    cells.number(1, 1, 1).number(2, 1, 2).number(3, 1, 3);
    cells.label(1, 2, "one").label(2, 2, "two").label(3, 2, "three");
    const RangeValue r{1, 1, 3, 2};  // A1..C2
    EXPECT_EQ(lookupInRange(num(2.5), r, 1, LookupDirection::kHorizontal, cells).value.text, "two");
    // The range has two rows, so offsets 0 and 1 are the valid ones here.
    EXPECT_EQ(lookupInRange(num(2), r, 2, LookupDirection::kHorizontal, cells).outcome,
              Outcome::kErr);
    EXPECT_EQ(lookupInRange(num(2), r, -1, LookupDirection::kHorizontal, cells).outcome,
              Outcome::kErr);
    // A vertical lookup measures the offset in columns: three columns allow 0 to 2.
    EXPECT_EQ(lookupInRange(num(2), r, 3, LookupDirection::kVertical, cells).outcome,
              Outcome::kErr);
    // Columns count from 1, so a range starting at column 0 is refused although its other cells
    // exist.
    const RangeValue outside{0, 1, 3, 2};
    EXPECT_EQ(lookupInRange(num(2), outside, 1, LookupDirection::kHorizontal, cells).outcome,
              Outcome::kErr);
}

TEST(FunctionsLookup, IndexBounds) {
    FakeCells cells = table();
    // The column offset comes before the row offset, so 1, 1 is B2 and 0, 2 is A3.
    EXPECT_EQ(indexInRange(kTable, 1, 1, cells).value.number, 200);
    EXPECT_EQ(indexInRange(kTable, 0, 2, cells).value.number, 30);
    EXPECT_EQ(indexInRange(kTable, 1, 2, cells).value.number, 0);  // blank
    EXPECT_EQ(indexInRange(kTable, 2, 0, cells).outcome, Outcome::kErr);
    EXPECT_EQ(indexInRange(kTable, 0, 3, cells).outcome, Outcome::kErr);
    EXPECT_EQ(indexInRange(kTable, -1, 0, cells).outcome, Outcome::kErr);
    cells.set(1, 1, ListItem::na());
    EXPECT_EQ(indexInRange(kTable, 0, 0, cells).outcome, Outcome::kNa);
}

}  // namespace
}  // namespace tarvo
