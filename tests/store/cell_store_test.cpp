// The record array: lookup, blocks, row shifts, iteration and positions, in
// every memory setup.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "store/cell_store_fixture.h"

namespace tarvo {
namespace {

class CellStoreTest : public testing::StoreTest {};
using F = CellFlags;

// Checks the array against the cells a test expects, through lookups and a
// full walk of every column (sorted rows, index entries consistent).
void expectCells(CellStore& s, const std::map<std::pair<int, int>, double>& want) {
    // Counts records, not rows: a run of equal labels is one record. Comparing the count with
    // recordCount() at the end shows up records that no column's index range covers.
    long walked = 0;
    for (int c = 0; c <= kLastStoreColumn; ++c) {
        int previous = 0;
        for (int row = s.columnStart(c, 1); row != CellStore::kEnd; row = s.columnNext()) {
            ASSERT_GT(row, previous) << "column " << c;
            // The last row of a run, not its first, so that a record starting inside the run
            // before it fails the order check.
            previous = s.current().lastRow();
            ++walked;
            // Blank cells and labels take part in the order and count checks but need no entry in
            // `want`, so a test can add blanks and reuse the same map.
            if (s.current().kind() == F::kKindDouble && s.current().state() == F::kStateValue) {
                auto it = want.find({c, row});
                ASSERT_NE(it, want.end()) << c << "/" << row;
                EXPECT_EQ(s.current().doubleValue(), it->second) << c << "/" << row;
            }
        }
    }
    EXPECT_EQ(walked, s.recordCount());
    for (const auto& [cell, value] : want) {
        ASSERT_TRUE(s.cellLocate(cell.first, cell.second)) << cell.first << "/" << cell.second;
        EXPECT_EQ(s.current().doubleValue(), value);
    }
}

TEST_P(CellStoreTest, LocateRejectsCellsOutsideTheStore) {
    h->putNumber(1, 1, 7);
    // 798 is the highest column that holds records; 799, the first one refused below, is the index
    // entry that marks the end of the array.
    h->putNumber(798, 1, 8);
    for (auto [column, row] : {std::pair{799, 1}, {-1, 1}, {5, 0}, {1, -3}}) {
        EXPECT_FALSE(store().cellLocate(column, row)) << column << "/" << row;
        // A refused lookup must also drop the record selected before it, or a caller could go on
        // writing to the wrong cell.
        EXPECT_FALSE(store().hasCurrent());
    }
    EXPECT_EQ(store().recordCount(), 2);
    EXPECT_EQ(h->numberAt(1, 1), 7);
    EXPECT_EQ(h->numberAt(798, 1), 8);
}

TEST_P(CellStoreTest, LocateGivesTheInsertionPosition) {
    for (int row : {2, 4, 6}) h->putNumber(3, row, row);
    RecordPosition start = store().columnIndex().start(3);
    EXPECT_FALSE(store().cellLocate(3, 1));
    EXPECT_EQ(store().insertionPosition(), start);
    EXPECT_FALSE(store().cellLocate(3, 5));
    // Rows 2, 4 and 6 sit at start + 0, 1 and 2, so row 5 belongs at start + 2, in front of row 6.
    EXPECT_EQ(store().insertionPosition(), start.advancedBy(2));
    EXPECT_FALSE(store().cellLocate(3, 9));
    EXPECT_EQ(store().insertionPosition(), store().columnIndex().end(3));
    EXPECT_FALSE(store().cellLocate(4, 1));  // an empty column: its start
    EXPECT_EQ(store().insertionPosition(), store().columnIndex().start(4));
    ASSERT_TRUE(store().cellLocate(3, 4));
    EXPECT_EQ(store().currentPosition(), start.advancedBy(1));
    EXPECT_EQ(store().currentColumn(), 3);
}

// A column over several pages, looked up in runs up and down and at random:
// each lookup ends where a search from nothing would, found or not.
TEST_P(CellStoreTest, LookupsAcrossPagesInAnyOrder) {
    constexpr int kRecords = 5000;  // rows 2, 4, ... 10000: four pages
    // createBlock takes column, row, column, row. The harness sets a sheet limit of 8192 rows, yet
    // the rows here reach 10000: the limits apply to references read from text, not to the record
    // array.
    store().createBlock(2, 1, 2, 2 * kRecords, 0);
    for (int row = 1; row <= 2 * kRecords; row += 2)
        store().deleteBlock(CellRange{{2, int16_t(row)}, {2, int16_t(row)}});
    h->putNumber(1, 1, 1);
    h->putNumber(3, 1, 1);
    ASSERT_EQ(store().columnIndex().end(2).index() - store().columnIndex().start(2).index(),
              kRecords);
    // Read after columns 1 and 3 are filled: the record added in column 1 pushes column 2 one
    // place along the array, so an earlier start would be stale.
    const RecordPosition start = store().columnIndex().start(2);
    std::vector<int> rows;
    // Odd steps make even and odd rows alternate, so hits and misses take turns in both
    // directions; the highest rows go past 10000 to reach the column's end.
    for (int row = 1; row <= 2 * kRecords + 3; row += 7) rows.push_back(row);
    for (int row = 2 * kRecords + 3; row >= 1; row -= 5) rows.push_back(row);
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; ++i) rows.push_back(1 + int(rng() % (2 * kRecords + 3)));
    for (int row : rows) {
        bool present = row % 2 == 0 && row <= 2 * kRecords;
        ASSERT_EQ(store().cellLocate(2, row), present) << row;
        // Row 10 is record 10 / 2 - 1 = 4. The missing row 7 belongs at (7 - 1) / 2 = 3, in front
        // of row 8. Row 10002 would give 5001, so the minimum holds it at the column's end, 5000.
        if (present)
            ASSERT_EQ(store().currentPosition(), start.advancedBy(row / 2 - 1)) << row;
        else
            ASSERT_EQ(store().insertionPosition(),
                      start.advancedBy(std::min(kRecords, (row - 1) / 2 + (row % 2 == 0))))
                << row;
        // Another column between two lookups, as a formula reads one.
        store().cellLocate(1 + 2 * int(rng() % 2), 1);
    }
}

// A column without gaps over pages, then with holes and a run in it: every
// row is found (or not) exactly where the records say, whatever distance the
// row has from the page's first record.
TEST_P(CellStoreTest, LookupsInAColumnWithAndWithoutGaps) {
    constexpr int kRows = 3000;  // three pages
    store().createBlock(4, 1, 4, kRows, 0);
    std::map<int, int> first;  // row -> first row of its record
    for (int row = 1; row <= kRows; ++row) first[row] = row;
    auto check = [&](const char* stage) {
        for (int row = 1; row <= kRows + 2; ++row) {
            auto it = first.find(row);
            ASSERT_EQ(store().cellLocate(4, row), it != first.end()) << stage << " " << row;
            if (it != first.end()) {
                ASSERT_EQ(store().current().row, it->second) << stage << " " << row;
            }
        }
    };
    check("without gaps");
    // Holes at both ends, in the middle and around page borders: with 1365 records to a page, rows
    // 1366 and 2731 open the second and third pages before the first delete.
    for (int row : {1, 700, 1364, 1366, 2731, kRows}) {
        store().deleteBlock(CellRange{{4, int16_t(row)}, {4, int16_t(row)}});
        first.erase(row);
    }
    store().deleteBlock(CellRange{{4, 1500}, {4, 1504}});
    // Equal labels stored one row below the other merge, so the five rows end up in one record at
    // row 1500 and the map sends each of them there.
    for (int row = 1500; row <= 1504; ++row) {
        store().storeLabel(4, row, 0, "'run");
        first[row] = 1500;
    }
    ASSERT_TRUE(store().cellLocate(4, 1502));
    ASSERT_TRUE(store().current().isRun());
    check("with holes and a run");
}

TEST_P(CellStoreTest, CreateBlockInsertsMissingCellsAcrossPages) {
    // Enough records to spread every column over several pages.
    std::map<std::pair<int, int>, double> want;
    for (int c = 1; c <= 4; ++c)
        for (int row = 2; row <= 2000; row += 2) want[{c, row}] = c * 10000 + row;
    for (int c = 1; c <= 4; ++c) {
        store().createBlock(c, 2, c, 2000, 0);  // one column at a time, every row
        for (int row = 1; row <= 2000; ++row) {
            if (row % 2 == 0) {
                ASSERT_TRUE(store().cellLocate(c, row));
                store().setDouble(c * 10000 + row);
            }
        }
    }
    // Remove the odd rows again so that the next block has gaps to fill.
    for (int c = 1; c <= 4; ++c)
        for (int row = 3; row < 2000; row += 2)
            store().deleteBlock(CellRange::single({int16_t(c), int16_t(row)}));
    ASSERT_EQ(store().recordCount(), 4 * 1000);
    expectCells(store(), want);

    const uint16_t blank = F::kStateNoValue | F::kProtected | 7;
    store().createBlock(2, 1, 3, 2001, blank);
    // Columns 2 and 3 each lacked row 1, the odd rows 3 to 1999 and row 2001: 1 + 999 + 1 = 1001.
    EXPECT_EQ(store().recordCount(), 4 * 1000 + 2 * 1001);
    expectCells(store(), want);
    ASSERT_TRUE(store().cellLocate(3, 2001));
    EXPECT_EQ(store().currentFlags(), blank);
    EXPECT_EQ(store().current().row, 2001);
    EXPECT_EQ(store().current().doubleValue(), 0.0);  // zero payload
    EXPECT_TRUE(store().cellLocate(2, 1));
    EXPECT_FALSE(store().cellLocate(1, 1));
    EXPECT_FALSE(store().cellLocate(4, 2001));

    // A block that is already complete changes nothing.
    long before = store().recordCount();
    uint32_t moves = store().moveGeneration();
    // The columns are given as 3 to 2, since createBlock takes them in falling order too. An
    // unchanged moveGeneration() shows that no record was moved.
    store().createBlock(3, 1, 2, 2001, 0);
    EXPECT_EQ(store().recordCount(), before);
    EXPECT_EQ(store().moveGeneration(), moves);
}

TEST_P(CellStoreTest, CreateBlockCountsRunsAsPresent) {
    store().storeLabel(1, 2, 0, "'same");
    store().storeLabel(1, 3, 0, "'same");
    store().storeLabel(1, 4, 0, "'same");
    ASSERT_EQ(store().recordCount(), 1);
    // Rows 2 to 4 exist only as parts of one run record. If the search for gaps looked at first
    // rows alone, it would add records for rows 3 and 4 on top of the run.
    store().createBlock(1, 1, 1, 5, F::kStateNoValue);
    EXPECT_EQ(store().recordCount(), 3);  // rows 1 and 5 only
    ASSERT_TRUE(store().cellLocate(1, 3));
    EXPECT_TRUE(store().current().isRun());
    EXPECT_EQ(store().getText(), "same");
}

TEST_P(CellStoreTest, DeleteBlockDropsRecordsAndMovesLaterColumns) {
    std::map<std::pair<int, int>, double> want;
    for (int c = 1; c <= 6; ++c)
        for (int row = 1; row <= 300; ++row) {
            h->putNumber(c, row, c * 1000 + row);
            want[{c, row}] = c * 1000 + row;
        }
    h->putNumber(798, 5, 1.5);
    want[{798, 5}] = 1.5;
    // Sorted, this is columns 2 to 4 and rows 11 to 301. Row 301 holds nothing, so 3 * 290 records
    // go and 1801 - 870 = 931 stay.
    store().deleteBlock(CellRange{{4, 301}, {2, 11}});  // corners in any order
    for (int c = 2; c <= 4; ++c)
        for (int row = 11; row <= 300; ++row) want.erase({c, row});
    EXPECT_EQ(store().recordCount(), long(want.size()));
    expectCells(store(), want);
    // Deleting where nothing is changes nothing.
    uint32_t moves = store().moveGeneration();
    store().deleteBlock(CellRange{{2, 100}, {4, 200}});
    EXPECT_EQ(store().moveGeneration(), moves);
}

TEST_P(CellStoreTest, RandomEditsKeepTheArrayConsistent) {
    std::mt19937 rng(17);
    std::map<std::pair<int, int>, double> want;
    for (int step = 0; step < 300; ++step) {
        int c = int(rng() % 12) + 1, r = int(rng() % 500) + 1;
        int c2 = c + int(rng() % 3), r2 = r + int(rng() % 40);
        if (rng() % 3 == 0) {
            store().deleteBlock(CellRange{{int16_t(c), int16_t(r)}, {int16_t(c2), int16_t(r2)}});
            for (auto it = want.begin(); it != want.end();) {
                auto [wc, wr] = it->first;
                it = (wc >= c && wc <= c2 && wr >= r && wr <= r2) ? want.erase(it) : std::next(it);
            }
        } else {
            store().createBlock(c, r, c2, r2, 0);
            for (int cc = c; cc <= c2; ++cc)
                for (int rr = r; rr <= r2; ++rr) {
                    ASSERT_TRUE(store().cellLocate(cc, rr));
                    // The value is unique to step and cell, such as 203004 for step 2, column 3,
                    // row 4, so a payload left over from an earlier edit or moved to the wrong
                    // cell is noticed.
                    double v = step * 100000.0 + cc * 1000 + rr;
                    store().setDouble(v);
                    want[{cc, rr}] = v;
                }
        }
    }
    EXPECT_EQ(store().recordCount(), long(want.size()));
    expectCells(store(), want);
}

TEST_P(CellStoreTest, ShiftRowsOpensRowsAndStretchesRuns) {
    h->putNumber(2, 3, 3);
    h->putNumber(2, 9, 9);
    store().storeLabel(2, 5, 0, "'run");
    store().storeLabel(2, 6, 0, "'run");  // run 5..6
    // Two rows open at 7 and 8: the run 5..6 becomes 5..8, length 4, and the number at row 9 goes
    // to 11.
    store().shiftRows(2, 7, 8);           // the run ends at 6 = from - 1: grows
    ASSERT_TRUE(store().cellLocate(2, 8));
    EXPECT_EQ(store().current().row, 5);
    EXPECT_EQ(store().current().runLength(), 4);
    EXPECT_EQ(h->numberAt(2, 11), 9);
    EXPECT_EQ(h->numberAt(2, 3), 3);
    // Here the opened row is the run's first, so the run keeps its length and moves to 6..9, and
    // the number goes from 11 to 12.
    store().shiftRows(2, 5, 5);  // the run itself moves
    ASSERT_TRUE(store().cellLocate(2, 6));
    EXPECT_EQ(store().current().row, 6);
    EXPECT_EQ(store().current().runLength(), 4);
    EXPECT_EQ(h->numberAt(2, 12), 9);
}

TEST_P(CellStoreTest, CloseRowsRenumbersAndShortensRuns) {
    struct Case {
        int runFirst, runLength, first, last;
        int wantRow, wantLength;
    } cases[] = {
        {3, 6, 5, 6, 3, 4},   // gap inside the run: shorter by 2
        {3, 6, 7, 12, 3, 4},  // gap from inside past the end: ends at first - 1
        {3, 3, 5, 9, 3, 2},   // the run's last row removed
        {3, 2, 4, 4, 3, 1},   // down to one row: an ordinary label
        {10, 3, 2, 4, 7, 3},  // below the gap: moves up
    };
    for (const Case& c : cases) {
        // A harness of its own for each case, because the rows left by one case would change the
        // next.
        testing::StoreHarness fresh(GetParam());
        CellStore& s = *fresh.store;
        std::string text = "label text over seven";
        for (int i = 0; i < c.runLength; ++i) s.storeLabel(1, c.runFirst + i, 0, text);
        fresh.putNumber(1, 40, 40);
        // In the second case the run covers 3..8 and rows 7 to 12 go, which leaves 3..6, length 4;
        // six rows are closed, so the number from row 40 is found at 34.
        s.closeRows(1, c.first, c.last);
        ASSERT_TRUE(s.cellLocate(1, c.wantRow)) << c.first;
        EXPECT_EQ(s.current().row, c.wantRow);
        EXPECT_EQ(s.current().runLength(), c.wantLength) << c.first << ".." << c.last;
        EXPECT_EQ(s.current().isRun(), c.wantLength > 1);
        EXPECT_EQ(s.getText(), text);
        EXPECT_EQ(fresh.numberAt(1, 40 - (c.last - c.first + 1)), 40);
    }
}

TEST_P(CellStoreTest, ColumnIterationStepsRecordsAndRunRows) {
    h->putNumber(5, 2, 2);
    for (int row = 4; row <= 6; ++row) store().storeLabel(5, row, 0, "'x");
    h->putNumber(5, 9, 9);
    h->putNumber(6, 1, 1);  // another column: never reached
    std::vector<int> rows;
    // columnNext() steps by record, so the run 4..6 turns up once, at its first row.
    for (int r = store().columnStart(5, 1); r != CellStore::kEnd; r = store().columnNext())
        rows.push_back(r);
    EXPECT_EQ(rows, (std::vector<int>{2, 4, 9}));
    rows.clear();
    // The quiet start only sets the place; the first row comes from columnNextRow(), which is why
    // the loop calls it at once. Starting at row 5, the walk gives 5 and 6 from the run, but not
    // 4.
    store().columnStartQuiet(5, 5);  // inside the run
    for (int r = store().columnNextRow(); r != CellStore::kEnd; r = store().columnNextRow()) {
        rows.push_back(r);
        if (r == 5 || r == 6) {
            EXPECT_TRUE(store().current().isRun());
        }
    }
    EXPECT_EQ(rows, (std::vector<int>{5, 6, 9}));
    EXPECT_FALSE(store().hasCurrent());
    EXPECT_EQ(store().columnStart(5, 10), CellStore::kEnd);
    EXPECT_EQ(store().columnStart(7, 1), CellStore::kEnd);
}

TEST_P(CellStoreTest, IterationSurvivesLookupsBetweenSteps) {
    // Two long columns on pages of their own; with few buffers the lookups
    // push the walked column's pages out between steps.
    for (int c : {2, 7}) {
        store().createBlock(c, 1, c, 3000, 0);
        for (int r = store().columnStart(c, 1); r != CellStore::kEnd; r = store().columnNext())
            store().setDouble(c * 10000 + r);
    }
    int expected = 0;
    for (int r = store().columnStart(2, 1); r != CellStore::kEnd; r = store().columnNext()) {
        ASSERT_EQ(r, ++expected);
        ASSERT_EQ(store().current().doubleValue(), 20000 + r);
        // The lookup selects a record of column 7, so columnNext() has to resume from the walk's
        // own place and not from the current record. At r = 97 it asks for row 2904 of column 7.
        if (r % 97 == 0) {
            ASSERT_TRUE(store().cellLocate(7, 3001 - r));
            ASSERT_EQ(store().current().doubleValue(), 70000 + 3001 - r);
        }
    }
    EXPECT_EQ(expected, 3000);
}

TEST_P(CellStoreTest, RangeIterators) {
    for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 4; ++r)
            if ((c + r) % 2 == 0) h->putNumber(c, r, c * 10 + r);
    std::vector<int> seen;
    // The corners are sorted here, to columns 2 to 3 and rows 1 to 3, and the records come column
    // by column: row 2 of column 2, then rows 1 and 3 of column 3.
    store().rangeStart(CellRange{{3, 3}, {2, 1}});
    while (store().rangeNextRecord())
        seen.push_back(store().currentColumn() * 10 + store().currentRow());
    EXPECT_EQ(seen, (std::vector<int>{22, 31, 33}));

    // Every cell, row by row, columns and rows in the corners' directions.
    std::vector<std::pair<int, bool>> cells;
    store().rangeCellsStart({3, 2}, {2, 1});
    CellAddress a;
    while (store().rangeNextCell(&a))
        cells.push_back({a.column * 10 + a.row, store().hasCurrent()});
    EXPECT_TRUE(store().rangeCellsDone());
    EXPECT_EQ(cells, (std::vector<std::pair<int, bool>>{
                         {32, false}, {22, true}, {31, true}, {21, false}}));
    store().rangeCellsStart({1, 1}, {1, 1});
    EXPECT_TRUE(store().rangeNextCell(&a));
    // Done is already true once the last cell has been handed out, before a further call fails.
    EXPECT_TRUE(store().rangeCellsDone());
    EXPECT_FALSE(store().rangeNextCell(&a));
}

TEST_P(CellStoreTest, PositionsMapBackToColumns) {
    for (int row = 1; row <= 1400; ++row) h->putNumber(2, row, row);  // crosses a page
    h->putNumber(9, 1, 91);
    const ColumnIndex& ix = store().columnIndex();
    EXPECT_EQ(store().columnOfPosition({0, 0}), 2);
    // end() is one past the last record. Record 1399, counted from 0, falls on page 1, since page
    // 0 holds 1365.
    RecordPosition last = ix.end(2).advancedBy(-1);
    EXPECT_EQ(last.page, 1);
    EXPECT_EQ(store().columnOfPosition(last), 2);
    EXPECT_EQ(store().columnOfPosition(ix.start(9)), 9);
    EXPECT_EQ(store().columnOfPosition(ix.arrayEnd()), -1);
    ASSERT_TRUE(store().selectPosition(last));
    EXPECT_EQ(store().currentRow(), 1400);
    EXPECT_EQ(store().current().doubleValue(), 1400);
    EXPECT_FALSE(store().selectPosition(ix.arrayEnd()));
    EXPECT_EQ((RecordPosition{0, kLastRecordOffset}.next()), (RecordPosition{1, 0}));

    // Asked in array order, backwards and after the index changed, every
    // position names the column whose records hold it.
    h->putNumber(5, 3, 53);  // between 2 and 9, behind a run of empty columns
    h->putNumber(9, 2, 92);
    auto owner = [&](RecordPosition p) {
        for (int c = 0; c <= kLastStoreColumn; ++c)
            if (ix.start(c) <= p && p < ix.end(c)) return c;
        return -1;
    };
    const long total = ix.totalRecords();
    for (long i = 0; i < total; ++i)
        ASSERT_EQ(store().columnOfPosition(RecordPosition::ofIndex(i)),
                  owner(RecordPosition::ofIndex(i)))
            << i;
    for (long i = total - 1; i >= 0; i -= 97)
        ASSERT_EQ(store().columnOfPosition(RecordPosition::ofIndex(i)),
                  owner(RecordPosition::ofIndex(i)))
            << i;
    EXPECT_EQ(store().columnOfPosition(ix.start(5)), 5);
    EXPECT_EQ(store().columnOfPosition(ix.end(9).advancedBy(-1)), 9);
}

// Takes the place of the owner of resolved references and counts how often the store asks for them
// to be converted.
class CountingConverter : public ReferenceConverter {
  public:
    bool resolved = true;
    int conversions = 0;
    bool referencesResolved() const override { return resolved; }
    void unresolveReferences() override {
        ++conversions;
        // Cleared as part of the conversion, so the store finds the references unresolved at the
        // next edit and does not ask again.
        resolved = false;
    }
};

TEST_P(CellStoreTest, ResolvedReferencesAreConvertedBeforeWorksheetRecordsMove) {
    CountingConverter conv;
    store().setReferenceConverter(&conv);
    h->putNumber(797, 1, 1);  // pseudo-columns: worksheet positions stay
    store().deleteBlock(CellRange::single({797, 1}));
    EXPECT_EQ(conv.conversions, 0);
    h->putNumber(256, 1, 1);
    EXPECT_EQ(conv.conversions, 1);
    h->putNumber(256, 2, 1);  // already converted: once is enough
    EXPECT_EQ(conv.conversions, 1);
    // Marks the references as resolved again, to show that a delete asks for the conversion just
    // as an insert does.
    conv.resolved = true;
    store().deleteBlock(CellRange::single({256, 1}));
    EXPECT_EQ(conv.conversions, 2);
    // conv is a local and goes before the store does, which lives until TearDown(), so the pointer
    // must not stay behind.
    store().setReferenceConverter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Memory, CellStoreTest, ::testing::ValuesIn(testing::kStoreSetups),
                         testing::setupName);

}  // namespace
}  // namespace tarvo
