// The write checks of storeCellValue: each entry lock in its always and its
// user-input form, global protection, and what a written or refused cell
// holds afterwards.
#include "entry/store_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "store/cell_store_fixture.h"
#include "values/format_settings.h"

namespace tarvo {
namespace {

using testing::StoreHarness;

// The cells the cases write into, in column A.
enum Target : int {
    kEmpty = 1,             // no record
    kPlainNumber = 2,       // a protected number with an ordinary format
    kLabel = 3,             // a protected label
    kChainFormula = 4,      // a chain formula cell, format without the writable bit
    kWritableFormula = 5,   // a chain formula whose format has attr 0x0400
    kInputByFormat = 6,     // unprotected number with attr 0x2000
    kUnprotectedPlain = 7,  // protection clear, but no input mark at all
    kUnprotectedLabel = 8,
};

// A column of cells of every kind the checks tell apart.
struct Sheet {
    Sheet() : h(testing::kStoreSetups[0]) {
        CellStore& s = *h.store;
        int plain = format({0, 0x0100, 0});
        int writable = format({write_attr::kFormulaWritable, 0x0100, 0});
        int input = format({0x2000, 0x0100, 0});
        number(kPlainNumber, 5, CellFlags::kProtected | plain);
        h.putLabel(1, kLabel, "old", CellFlags::kProtected);
        number(kChainFormula, 6, CellFlags::kInputCell | CellFlags::kProtected | plain);
        number(kWritableFormula, 7, CellFlags::kInputCell | CellFlags::kProtected | writable);
        number(kInputByFormat, 8, input);
        number(kUnprotectedPlain, 9, plain);
        h.putLabel(1, kUnprotectedLabel, "free");
        (void)s;
    }
    int format(FormatEntry e) {
        h.store->workingFormat() = e;
        return h.store->internFormat();
    }
    void number(int row, int value, uint16_t flags) {
        ASSERT_TRUE(h.store->ensureCell(1, row, flags));
        h.store->setFlags(uint16_t(flags | CellFlags::kKindInteger));
        h.store->setInteger(value);
    }
    int storeNumber(int row, const WriteChecks& checks, int value = 42) {
        h.stack.pushSmall(int16_t(value));
        return storeCellValue(*h.store, h.stack, 1, row, checks, noted());
    }
    int storeText(int row, const WriteChecks& checks, std::string text = "'new") {
        h.stack.pushText(std::string_view(text));
        return storeCellValue(*h.store, h.stack, 1, row, checks, noted());
    }
    CellChanged noted() {
        return [this](int c, int r) { changed.push_back(c * 10000 + r); };
    }

    StoreHarness h;
    std::vector<int> changed;
};

class StoreValueTest : public ::testing::Test, public Sheet {};

TEST_F(StoreValueTest, EachLockRefusesItsCellsWithMessage19) {
    struct Case {
        const char* what;
        uint8_t locks;
        int row;
        bool text;
        int expected;
    };
    const Case cases[] = {
        {"new cell lock, empty cell", entry_lock::kNewCell, kEmpty, false, kMsgEntryLocked},
        {"new cell lock, existing cell", entry_lock::kNewCell, kPlainNumber, false, 0},
        {"plain lock, label", entry_lock::kPlainCell, kLabel, true, kMsgEntryLocked},
        {"plain lock, plain number", entry_lock::kPlainCell, kPlainNumber, false, kMsgEntryLocked},
        {"plain lock, empty cell", entry_lock::kPlainCell, kEmpty, false, kMsgEntryLocked},
        {"plain lock, chain formula", entry_lock::kPlainCell, kChainFormula, false, 0},
        {"plain lock, input by format", entry_lock::kPlainCell, kInputByFormat, false, 0},
        {"formula lock, chain formula", entry_lock::kFormulaCell, kChainFormula, false,
         kMsgEntryLocked},
        {"formula lock, writable formula", entry_lock::kFormulaCell, kWritableFormula, false, 0},
        {"formula lock, plain number", entry_lock::kFormulaCell, kPlainNumber, false, 0},
        {"label lock, number over label", entry_lock::kOverLabel, kLabel, false, kMsgEntryLocked},
        {"label lock, text over label", entry_lock::kOverLabel, kLabel, true, 0},
        {"label lock, number over number", entry_lock::kOverLabel, kPlainNumber, false, 0},
        {"no locks, empty cell", 0, kEmpty, false, 0},
    };
    for (const Case& c : cases) {
        for (bool userBit : {false, true}) {
            Sheet fresh;
            uint8_t locks = userBit ? uint8_t(c.locks << entry_lock::kUserShift) : c.locks;
            WriteChecks checks{locks, false, true};
            int got = c.text ? fresh.storeText(c.row, checks) : fresh.storeNumber(c.row, checks);
            EXPECT_EQ(got, c.expected) << c.what << (userBit ? " (user bit)" : "");
            EXPECT_TRUE(fresh.h.stack.empty()) << c.what;
        }
    }
}

TEST_F(StoreValueTest, UserInputLocksApplyOnlyToTheUser) {
    WriteChecks macro{uint8_t(entry_lock::kNewCell << entry_lock::kUserShift), false, false};
    EXPECT_EQ(storeNumber(kEmpty, macro), 0);
    WriteChecks user{uint8_t(entry_lock::kNewCell << entry_lock::kUserShift), false, true};
    EXPECT_EQ(storeNumber(kEmpty + 20, user), kMsgEntryLocked);
    WriteChecks always{entry_lock::kNewCell, false, false};
    EXPECT_EQ(storeNumber(kEmpty + 21, always), kMsgEntryLocked);
}

TEST_F(StoreValueTest, GlobalProtectionAllowsOnlyUnprotectedInputCells) {
    struct Case {
        int row;
        bool text;
        int expected;
    };
    const Case cases[] = {
        {kEmpty, false, kMsgCellProtected},
        {kPlainNumber, false, kMsgCellProtected},
        {kLabel, true, kMsgCellProtected},
        {kUnprotectedLabel, true, kMsgCellProtected},   // labels are never writable
        {kChainFormula, false, kMsgCellProtected},      // protected
        {kUnprotectedPlain, false, kMsgCellProtected},  // no input mark
        {kInputByFormat, false, 0},
    };
    for (const Case& c : cases) {
        Sheet fresh;
        WriteChecks checks{0, true, true};
        int got = c.text ? fresh.storeText(c.row, checks) : fresh.storeNumber(c.row, checks);
        EXPECT_EQ(got, c.expected) << "row " << c.row;
    }
}

// A label the user typed into an input cell is the user's entry, not one of
// the application's labels: a number or another label may replace it under
// protection and the plain-cell lock, and Del erases it; a protected cell
// with a typed label stays refused.
TEST_F(StoreValueTest, ALabelTypedIntoAnInputCellCanBeTypedOver) {
    const WriteChecks checks[] = {{0, true, true}, {entry_lock::kPlainCell, false, true}};
    for (const WriteChecks& c : checks) {
        Sheet fresh;
        ASSERT_EQ(fresh.storeText(kInputByFormat, c, "'x"), 0);
        EXPECT_EQ(fresh.storeNumber(kInputByFormat, c, 8), 0);
        ASSERT_EQ(fresh.storeText(kInputByFormat, c, "'y"), 0);
        EXPECT_EQ(fresh.storeText(kInputByFormat, c, "'z"), 0);
        EXPECT_EQ(eraseCellValue(*fresh.h.store, 1, kInputByFormat, c, fresh.noted()), 0);
    }
    Sheet locked;
    ASSERT_EQ(locked.storeText(kChainFormula, {}, "'x"), 0);  // written while unprotected
    EXPECT_EQ(locked.storeNumber(kChainFormula, {0, true, true}, 8), kMsgCellProtected);
}

TEST_F(StoreValueTest, LocksAreCheckedBeforeProtection) {
    WriteChecks both{entry_lock::kNewCell, true, true};
    EXPECT_EQ(storeNumber(kEmpty, both), kMsgEntryLocked);
}

TEST_F(StoreValueTest, RefusedWriteKeepsTheCellAndNotesNothing) {
    WriteChecks checks{entry_lock::kOverLabel, false, true};
    EXPECT_EQ(storeNumber(kLabel, checks), kMsgEntryLocked);
    EXPECT_EQ(h.textAt(1, kLabel), "old");
    EXPECT_TRUE(h.store->current().isLabel());
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(h.stack.empty());
}

TEST_F(StoreValueTest, WrittenNumberKeepsMarksAndGetsEntryMade) {
    EXPECT_EQ(storeNumber(kChainFormula, {}, 99), 0);
    ASSERT_TRUE(h.store->cellLocate(1, kChainFormula));
    const CellRecord& r = h.store->current();
    EXPECT_EQ(r.kind(), CellFlags::kKindInteger);
    EXPECT_EQ(r.integerValue(), 99);
    EXPECT_NE(r.flags & CellFlags::kEntryMade, 0);
    EXPECT_NE(r.flags & CellFlags::kInputCell, 0);
    EXPECT_NE(r.flags & CellFlags::kProtected, 0);
    EXPECT_EQ(changed, std::vector<int>{10000 + kChainFormula});
}

TEST_F(StoreValueTest, NewNumberCellUsesTheWindowDefaultFormat) {
    h.stack.pushDouble(2.5);
    ASSERT_EQ(storeCellValue(*h.store, h.stack, 3, 9, {}), 0);
    ASSERT_TRUE(h.store->cellLocate(3, 9));
    EXPECT_DOUBLE_EQ(h.store->current().doubleValue(), 2.5);
    FormatEntry f = h.store->formats().entry(h.store->current().formatIndex());
    EXPECT_EQ(f.style, format_style::kWindowDefault);
}

TEST_F(StoreValueTest, LabelsTakeTheirPrefixAsAlignment) {
    ASSERT_EQ(storeText(kEmpty, {}, "^Title"), 0);
    ASSERT_TRUE(h.store->cellLocate(1, kEmpty));
    EXPECT_EQ(h.store->current().flags & CellFlags::kAlignMask, CellFlags::kAlignCentre);
    EXPECT_EQ(h.textAt(1, kEmpty), "Title");
    // A number written over it replaces the label and its text.
    ASSERT_EQ(storeNumber(kEmpty, {}, 7), 0);
    ASSERT_TRUE(h.store->cellLocate(1, kEmpty));
    EXPECT_EQ(h.store->current().kind(), CellFlags::kKindInteger);
    EXPECT_EQ(h.store->current().integerValue(), 7);
    // And a label over a number keeps the cell's protection state.
    ASSERT_EQ(storeText(kInputByFormat, {}, "\"right"), 0);
    ASSERT_TRUE(h.store->cellLocate(1, kInputByFormat));
    EXPECT_EQ(h.store->current().flags & CellFlags::kProtected, 0);
    EXPECT_EQ(h.store->current().flags & CellFlags::kAlignMask, CellFlags::kAlignRight);
}

// A label typed into a formatted input cell holds no format of its own; the
// number or the erase that follows gets the cell's format back. Rows moved
// in the column forget it rather than give it to another cell.
TEST_F(StoreValueTest, ALabelInAFormattedCellKeepsItsFormatForTheNextValue) {
    const FormatEntry percent{0x2000, 0x0100, 0x0102};
    const int index = format(percent);
    const auto formatAt = [this](int row) {
        EXPECT_TRUE(h.store->cellLocate(1, row));
        return h.store->formats().entry(h.store->current().formatIndex());
    };
    const struct {
        const char* what;
        std::function<int(int)> after;  // what follows the label
    } cases[] = {
        {"a number", [this](int row) { return storeNumber(row, {}, 8); }},
        {"a second label, then a number",
         [this](int row) {
             int refused = storeText(row, {}, "'y");
             return refused ? refused : storeNumber(row, {}, 8);
         }},
        {"an erase", [this](int row) { return eraseCellValue(*h.store, 1, row, {}, noted()); }},
    };
    int row = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        number(++row, 5, index);
        ASSERT_EQ(storeText(row, {}, "'x"), 0);
        ASSERT_TRUE(h.store->current().isLabel());
        ASSERT_EQ(c.after(row), 0);
        EXPECT_FALSE(h.store->current().isLabel());
        EXPECT_EQ(formatAt(row), percent);
    }
    // Moved rows: the cell that comes to stand there is not given the format.
    number(++row, 5, index);
    ASSERT_EQ(storeText(row, {}, "'x"), 0);
    h.store->shiftRows(1, row, row);
    ASSERT_EQ(storeText(row, {}, "'z"), 0);
    ASSERT_EQ(storeNumber(row, {}, 8), 0);
    EXPECT_EQ(formatAt(row).style, format_style::kWindowDefault);
}

TEST_F(StoreValueTest, ErrAndNaAndStringValues) {
    h.stack.pushErr();
    ASSERT_EQ(storeCellValue(*h.store, h.stack, 2, 1, {}), 0);
    ASSERT_TRUE(h.store->cellLocate(2, 1));
    EXPECT_EQ(h.store->current().state(), CellFlags::kStateErr);
    h.stack.pushText(std::string_view("abc"));
    ASSERT_EQ(storeCellValue(*h.store, h.stack, 2, 2, {}, {}, TextStore::kStringValue), 0);
    ASSERT_TRUE(h.store->cellLocate(2, 2));
    EXPECT_TRUE(h.store->current().isString());
    EXPECT_EQ(h.store->getText(), "abc");
}

TEST_F(StoreValueTest, ValueIntoALabelRunSplitsTheRun) {
    for (int r = 20; r <= 24; ++r) h.store->storeLabel(2, r, 0, "'same");
    ASSERT_TRUE(h.store->cellLocate(2, 22));
    ASSERT_TRUE(h.store->current().isRun());
    ASSERT_EQ(storeNumber(0, {}), kWriteOutside);  // row 0 lies outside
    h.stack.pushSmall(3);
    ASSERT_EQ(storeCellValue(*h.store, h.stack, 2, 22, {}), 0);
    ASSERT_TRUE(h.store->cellLocate(2, 22));
    EXPECT_EQ(h.store->current().integerValue(), 3);
    EXPECT_EQ(h.textAt(2, 21), "same");
    EXPECT_EQ(h.textAt(2, 23), "same");
}

}  // namespace
}  // namespace tarvo
