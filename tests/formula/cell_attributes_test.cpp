// @CELL over the records of a real cell store: kinds, marks and alignment
// come from the flags word.
#include <gtest/gtest.h>

#include "formula/formula_fixture.h"
#include "store/cell_store_fixture.h"

namespace tarvo {
namespace {

// The formula fixture's evaluator gets a function host that reads a real cell store, so a test
// writes flag words and then checks what @CELL returns for them.
class CellAttributes : public FormulaFixture {
  protected:
    CellAttributes() : harness(tarvo::testing::kStoreSetups[0]), storeHost(clock, *harness.store) {
        evaluator.setFunctionHost(&storeHost);
    }
    // Gives one cell its flags. ensureCell comes first because setFlags takes no address: it acts
    // on the cell that ensureCell has just reached.
    void record(int column, int row, uint16_t flags) {
        ASSERT_TRUE(harness.store->ensureCell(column, row, flags));
        harness.store->setFlags(flags);
    }

    // Declared before storeHost, which is constructed from *harness.store; members are initialised
    // in declaration order.
    tarvo::testing::StoreHarness harness;
    StoreFunctionHost storeHost;
};

TEST_F(CellAttributes, TypePrefixAndProtectionFromTheFlags) {
    record(2, 2, CellFlags::kKindLabel | CellFlags::kProtected | CellFlags::kAlignRight);
    record(3, 3, CellFlags::kKindString);                          // computed by a formula
    record(4, 4, CellFlags::kKindString | CellFlags::kEntryMade);  // entered
    record(5, 5, CellFlags::kKindDouble | CellFlags::kProtected);
    record(6, 6, CellFlags::kStateNoValue | CellFlags::kInputCell);
    record(7, 7, CellFlags::kKindLabel | CellFlags::kAlignCentre);
    // C3 and D4 share the string kind, yet kEntryMade turns type "v" into "l" and an empty prefix
    // into an apostrophe. H8 has no record and reads as blank and protected.
    const FormulaCase cases[] = {
        {"@CELL(\"type\",B2)", "\"l\""},   {"@CELL(\"prefix\",B2)", "\"\"\""},
        {"@CELL(\"protect\",B2)", "1"},    {"@CELL(\"type\",C3)", "\"v\""},
        {"@CELL(\"prefix\",C3)", "\"\""},  {"@CELL(\"type\",D4)", "\"l\""},
        {"@CELL(\"prefix\",D4)", "\"'\""}, {"@CELL(\"protect\",D4)", "0"},
        {"@CELL(\"protect\",E5)", "1"},    {"@CELL(\"type\",E5)", "\"v\""},
        {"@CELL(\"type\",F6)", "\"b\""},   {"@CELL(\"protect\",F6)", "0"},
        {"@CELL(\"prefix\",G7)", "\"^\""}, {"@CELL(\"protect\",G7)", "1"},
        {"@CELL(\"type\",H8)", "\"b\""},   {"@CELL(\"protect\",H8)", "1"},
    };
    EXPECT_FORMULAS(cases);
}

}  // namespace
}  // namespace tarvo
