// Sort: the order of key cells, the heap sort's order of equal keys, the
// contents moved whole, and the refusals.
#include <map>
#include <random>
#include <set>

#include "data/data_fixture.h"
#include "platform/dos_memory.h"
#include "store/page_manager.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo::data_test {
namespace {

using V = std::vector<std::string>;

class SortTest : public DataTest {
  protected:
    void setSort(const char* range, int primary, int primaryOrder, int secondary = 0,
                 int secondaryOrder = 2) {
        setRange(image::sortRange, range);
        image.set(image::sortPrimaryKey, primary);
        image.set(image::sortPrimaryOrder, primaryOrder);
        image.set(image::sortSecondaryKey, secondary);
        image.set(image::sortSecondaryOrder, secondaryOrder);
    }
    // Key column A with the kinds of the order, column B naming each row.
    void mixedKeys() {
        h.number(1, 1, 3);
        h.label(1, 2, "b");
        // row 3 blank (no record)
        h.stateCell(1, 4, CellFlags::kStateNA);
        h.stateCell(1, 5, CellFlags::kStateErr);
        h.number(1, 6, -2);
        h.stringValue(1, 7, "str");
        for (int r = 1; r <= 7; ++r) h.label(2, r, std::string(1, char('a' + r - 1)));
    }
};

TEST_F(SortTest, KeysRankBlankStringNaNumbersAndLabelsThenErr) {
    mixedKeys();
    setSort("A1..B7", 1, 2);
    EXPECT_EQ(run(3014), MenuResult::kEnd);
    EXPECT_EQ(column(1, 1, 7), (V{"-", "s:str", "NA", "-2", "'b", "3", "ERR"}));
    EXPECT_EQ(column(2, 1, 7), (V{"'c", "'g", "'d", "'f", "'b", "'a", "'e"}));

    // Descending is the exact reverse for distinct keys.
    setSort("A1..B7", 1, 1);
    run(3014);
    EXPECT_EQ(column(2, 1, 7), (V{"'e", "'a", "'b", "'f", "'d", "'g", "'c"}));
}

TEST_F(SortTest, LabelsCompareWithoutCaseAndAPrefixFirst) {
    const char* labels[] = {"apple", "B", "Apple pie", "a", "b1", "APPLE"};
    for (int r = 1; r <= 6; ++r) {
        h.label(1, r, labels[r - 1]);
        h.number(2, r, r);
    }
    h.number(1, 7, -1);  // a label counts as 0 against a number
    h.number(2, 7, 7);
    setSort("A1..B7", 1, 2);
    run(3014);
    EXPECT_EQ(column(1, 1, 7).front(), "-1");
    // "apple" and "APPLE" are equal: the heap sort decides between them.
    const V keys = column(1, 2, 7);
    EXPECT_EQ(keys[0], "'a");
    EXPECT_TRUE((keys[1] == "'apple" && keys[2] == "'APPLE") ||
                (keys[1] == "'APPLE" && keys[2] == "'apple"));
    EXPECT_EQ(V(keys.begin() + 3, keys.end()), (V{"'Apple pie", "'B", "'b1"}));
}

TEST_F(SortTest, EqualKeysTakeTheHeapSortsOrder) {
    struct Case {
        std::vector<int> keys;
        V order;  // column B after an ascending sort
    };
    // Worked through the heap sort by hand: three equal keys a, b, c end as
    // b, c, a; five equal keys a..e end as b, c, d, e, a.
    const Case cases[] = {
        {{1, 1, 1}, {"'b", "'c", "'a"}},
        {{1, 1, 1, 1, 1}, {"'b", "'c", "'d", "'e", "'a"}},
        {{2, 1, 2, 1}, {"'b", "'d", "'c", "'a"}},
    };
    for (const Case& c : cases) {
        const int n = int(c.keys.size());
        store().deleteBlock(CellRange{{1, 1}, {2, 10}});
        for (int r = 1; r <= n; ++r) {
            h.number(1, r, c.keys[size_t(r - 1)]);
            h.label(2, r, std::string(1, char('a' + r - 1)));
        }
        std::string range = "A1..B" + std::to_string(n);
        setSort(range.c_str(), 1, 2);
        run(3014);
        EXPECT_EQ(column(2, 1, n), c.order) << n;
    }
}

TEST_F(SortTest, SecondaryKeyOrdersRowsEqualOnThePrimary) {
    const int primary[] = {1, 2, 1, 2, 1};
    const int secondary[] = {5, 6, 7, 8, 9};
    for (int r = 1; r <= 5; ++r) {
        h.number(1, r, primary[r - 1]);
        h.number(2, r, secondary[r - 1]);
    }
    setSort("A1..B5", 1, 2, 2, 1);  // secondary descending
    run(3014);
    EXPECT_EQ(column(1, 1, 5), (V{"1", "1", "1", "2", "2"}));
    EXPECT_EQ(column(2, 1, 5), (V{"9", "7", "5", "8", "6"}));
    // The indicator said WAIT while the rows moved, then READY again.
    EXPECT_EQ(find.modes, (std::vector<int>{mode::kWait, mode::kReady}));
}

TEST_F(SortTest, RefusalsLeaveTheWorksheetAsItWas) {
    h.number(1, 1, 2);
    h.number(1, 2, 1);
    struct Case {
        const char* range;
        int primary, secondary;
        int message;  // 0: a beep
    };
    const Case cases[] = {
        {"A1..A2", 3, 0, data_msg::kKeyOutside},
        {"A1..A2", 1, 4, data_msg::kKeyOutside},
        {"A1..A2", 0, 0, 0},
        {nullptr, 1, 0, 0},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        host.beeps = 0;
        if (c.range)
            setRange(image::sortRange, c.range);
        else
            image.set(image::sortRange, StoredRange{});
        image.set(image::sortPrimaryKey, c.primary);
        image.set(image::sortSecondaryKey, c.secondary);
        EXPECT_EQ(run(3014), MenuResult::kStay);
        if (c.message)
            EXPECT_EQ(host.messages, (std::vector<int>{c.message}));
        else
            EXPECT_EQ(host.beeps, 1);
        EXPECT_EQ(column(1, 1, 2), (V{"2", "1"}));
    }
}

TEST_F(SortTest, UnderThePlainCellLockLabelHeadedColumnsStay) {
    checks.entryLocks = entry_lock::kPlainCell;
    h.label(1, 1, "Name");
    h.label(1, 2, "x");  // column A is fixed: its first cell is a label
    h.number(2, 1, 3);
    h.number(2, 2, 1);
    h.number(2, 3, 2);
    h.number(3, 1, 30);
    h.number(3, 2, 10);
    h.number(3, 3, 20);
    setSort("A1..C3", 2, 2);
    EXPECT_EQ(run(3014), MenuResult::kEnd);
    EXPECT_EQ(column(1, 1, 3), (V{"'Name", "'x", "-"}));
    EXPECT_EQ(column(2, 1, 3), (V{"1", "2", "3"}));
    EXPECT_EQ(column(3, 1, 3), (V{"10", "20", "30"}));

    // A fixed column cannot be a key; a label lower in a moving column
    // cannot move.
    setSort("A1..C3", 1, 2);
    EXPECT_EQ(run(3014), MenuResult::kStay);
    h.label(3, 2, "y");
    setSort("A1..C3", 2, 2);
    EXPECT_EQ(run(3014), MenuResult::kStay);
    EXPECT_EQ(host.messages, (std::vector<int>{data_msg::kKeyOutside, kMsgEntryLocked}));
    EXPECT_EQ(column(3, 1, 3), (V{"10", "'y", "30"}));
}

TEST_F(SortTest, ChainFormulaCellsKeepTheValueMovedIn) {
    const uint16_t formula = CellFlags::kInputCell | CellFlags::kProtected;
    h.number(1, 1, 2, testing::formatOf("G"), formula);
    h.number(1, 2, 1);
    setSort("A1..A2", 1, 2);
    run(3014);
    EXPECT_EQ(column(1, 1, 2), (V{"1", "2"}));
    // The formula mark stays with its cell and the moved value is marked as
    // entered, so the chain leaves it alone.
    EXPECT_EQ(flagsAt(1, 1) & 0xC100, 0x8100);
    EXPECT_EQ(flagsAt(1, 2) & 0x8000, 0);
}

// Rows of mixed contents for the multiset checks: numbers, labels, runs of
// equal labels, long texts, string values, blanks and errors in column A
// (the key), labels and long texts in B, and each row's number in C.
void fillMixedRows(CellStore& store, int rows) {
    std::mt19937 rng(7);
    const std::string longText(300, 'L');
    for (int r = 1; r <= rows; ++r) {
        switch (int(rng() % 7)) {
            case 0:
                ASSERT_TRUE(store.ensureCell(1, r, CellFlags::kProtected));
                store.setDouble(double(rng() % 100));
                break;
            case 1:
                store.storeLabel(1, r, 0, "k" + std::to_string(rng() % 50));
                break;
            case 2:
                store.storeLabel(1, r, 0, "same");  // runs
                break;
            case 3:
                break;  // blank
            case 4:
                ASSERT_TRUE(store.ensureCell(1, r, CellFlags::kProtected | CellFlags::kStateErr));
                store.setFlags(CellFlags::kProtected | CellFlags::kStateErr);
                break;
            case 5:
                ASSERT_TRUE(store.ensureCell(1, r, CellFlags::kProtected | CellFlags::kKindString));
                store.setText("s" + std::to_string(rng() % 9));
                break;
            default:
                store.storeLabel(1, r, 0, longText + std::to_string(r));
                break;
        }
        if (rng() % 3) store.storeLabel(2, r, 0, (rng() % 2) ? "run" : longText);
        ASSERT_TRUE(store.ensureCell(3, r, CellFlags::kProtected));
        store.setFlags(CellFlags::kProtected | CellFlags::kKindInteger);
        store.setInteger(r);
    }
}

// A cell's content with its look, as a multiset entry.
std::string contentOf(CellStore& store, int column, int row) {
    // A blank is a blank, with or without the record the sort gives it.
    if (!store.cellLocate(column, row) || store.current().state() == CellFlags::kStateNoValue)
        return "-";
    const CellRecord& r = store.current();
    std::string v = std::to_string(r.flags & 0x38FF & ~0x000A) + ":";
    if (r.state() != CellFlags::kStateValue) return v;
    if (r.isLabel() || r.isString()) return v + store.getText();
    return v + std::to_string(r.kind() == CellFlags::kKindInteger ? double(r.integerValue())
                                                                  : r.doubleValue());
}

// Sorts the mixed rows by column A (through `sort`) and checks that every
// row kept its cells together and that no cell was lost or duplicated.
template <class Sort>
void checkSortKeepsEveryCell(CellStore& store, int rows, Sort sort) {
    fillMixedRows(store, rows);
    std::multiset<std::string> before, after;
    std::map<int, std::string> rowOfTag;
    for (int r = 1; r <= rows; ++r) {
        const std::string row = contentOf(store, 1, r) + "|" + contentOf(store, 2, r);
        before.insert(row);
        rowOfTag[r] = row;
    }
    sort();
    for (int r = 1; r <= rows; ++r) {
        const std::string row = contentOf(store, 1, r) + "|" + contentOf(store, 2, r);
        after.insert(row);
        ASSERT_TRUE(store.cellLocate(3, r));
        ASSERT_EQ(rowOfTag[store.current().integerValue()], row) << r;
    }
    EXPECT_EQ(before, after);
    // The keys ascend: blanks first, ERR last.
    EXPECT_FALSE(store.cellLocate(1, 1) && store.current().state() != CellFlags::kStateNoValue);
    ASSERT_TRUE(store.cellLocate(1, rows));
    EXPECT_EQ(store.current().state(), CellFlags::kStateErr);
}

TEST_F(SortTest, NoCellIsLostOrDuplicatedAcrossPages) {
    // More rows than one page of records holds.
    const int rows = 3000;
    checkSortKeepsEveryCell(store(), rows, [&] {
        setSort(("A1..C" + std::to_string(rows)).c_str(), 1, 2);
        ASSERT_EQ(run(3014), MenuResult::kEnd);
    });
}

// The same in the small memory set-ups, where the store's pages go to
// expanded memory and the swap file while the rows move.
struct MemorySetup {
    const char* name;
    DosMemoryConfig memory;
};

class SortInSmallMemory : public ::testing::TestWithParam<MemorySetup> {};

TEST_P(SortInSmallMemory, NoCellIsLostOrDuplicated) {
    testing::TempDir dir;
    testing::RecordingReporter reporter;
    DosMemory memory(GetParam().memory);
    PageManager pages(memory, reporter,
                      PageManagerConfig{!GetParam().memory.emsEnabled, dir.path()});
    ValueStack stack;
    CellStore store(pages, stack, reporter);
    store.initialize();
    store.setLimits(256, 32000);
    const int rows = 8000;
    checkSortKeepsEveryCell(store, rows, [&] {
        sortRows(store, CellRange{{1, 1}, {3, int16_t(rows)}}, SortKey{1, 2}, SortKey{}, {});
    });
    EXPECT_TRUE(pages.swapFileOpen()) << "the set-up must reach the swap file";
    EXPECT_TRUE(reporter.shown.empty());
    pages.pageShutdown();
}

constexpr uint32_t kPageKb = 16;
INSTANTIATE_TEST_SUITE_P(
    Places, SortInSmallMemory,
    ::testing::Values(
        MemorySetup{"Swap", {.conventionalKb = 12 * kPageKb + 8, .emsEnabled = false}},
        MemorySetup{"EmsThenSwap", {.conventionalKb = 14 * kPageKb, .emsKb = 8 * kPageKb}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SortTest, KeyPromptsAndReset) {
    setRange(image::sortRange, "B3..D9");
    image.set(image::sortPrimaryKey, 3);
    prompts.ranges = {"D5", "B1"};
    prompts.texts = {"x", "d"};  // a wrong letter beeps and asks the key again
    EXPECT_EQ(run(3011), MenuResult::kStay);
    EXPECT_EQ(prompts.asked, (std::vector<int>{195, 253, 195, 253}));
    EXPECT_EQ(prompts.offers[0], "C3");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(image.get(image::sortPrimaryKey), 2);
    EXPECT_EQ(image.get(image::sortPrimaryOrder), 1);

    prompts.ranges = {"C4..C6"};
    prompts.texts = {"A"};
    run(3012);
    EXPECT_EQ(image.get(image::sortSecondaryKey), 3);
    EXPECT_EQ(image.get(image::sortSecondaryOrder), 2);

    prompts.ranges = {"A1..E5"};
    run(3010);
    EXPECT_EQ(prompts.offers.back(), "B3..D9");
    EXPECT_EQ(image.get(image::sortRange), (StoredRange{1, 1, 5, 5}));

    EXPECT_EQ(run(3013), MenuResult::kStay);
    EXPECT_FALSE(image.get(image::sortRange).isSet());
    EXPECT_EQ(image.get(image::sortPrimaryKey), 0);
    EXPECT_EQ(image.get(image::sortPrimaryOrder), 2);
}

}  // namespace
}  // namespace tarvo::data_test
