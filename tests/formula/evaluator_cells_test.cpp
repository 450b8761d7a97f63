// The evaluator over the real cell store and page manager, in each memory
// setup the store runs in.
#include "formula/evaluator_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/evaluator.h"
#include "formula/opcodes.h"
#include "store/cell_store_fixture.h"
#include "support/formula_fixtures.h"

namespace tarvo {
namespace {

using testing::Code;
using testing::describeTop;

// Turns each visit into one line of the form column,row x rows kind:value, so a test can compare a
// whole traversal, its order and the clipping of runs, in a single assertion.
class Collector : public CellVisitor {
  public:
    // The content is copied into the string at once, so nothing points back into the cell record
    // after the visit returns.
    void visit(const CellContent& c) override {
        std::string kind = c.kind == CellContent::Kind::kNumber  ? "D"
                           : c.kind == CellContent::Kind::kWhole ? "L"
                           : c.kind == CellContent::Kind::kText  ? "T"
                           : c.kind == CellContent::Kind::kErr   ? "ERR"
                           : c.kind == CellContent::Kind::kNA    ? "NA"
                                                                 : "blank";
        // Kinds without a number fall through to the text, so NA appears as NA with nothing after
        // the colon.
        std::string value = c.kind == CellContent::Kind::kNumber  ? std::to_string(c.number)
                            : c.kind == CellContent::Kind::kWhole ? std::to_string(c.whole)
                                                                  : std::string(c.text);
        seen.push_back(std::to_string(c.column) + "," + std::to_string(c.row) + "x" +
                       std::to_string(c.rows) + " " + kind + ":" + value);
    }
    std::vector<std::string> seen;
};

// Connects a real store, its worksheet view and an evaluator, once for each store setup in the
// list at the end. The registry stays empty, so just the operations the evaluator computes itself
// can give a value here.
class StoreEvaluatorTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        // The base has to come first: the worksheet and the evaluator are built on the store and
        // stack it sets up.
        StoreTest::SetUp();
        sheet = std::make_unique<StoreWorksheet>(store());
        ev = std::make_unique<Evaluator>(stack(), *sheet, functions, h->reporter);
    }
    void TearDown() override {
        // Torn down in reverse: the evaluator was given the worksheet, and the worksheet the
        // store, so each goes before what it uses.
        ev.reset();
        sheet.reset();
        StoreTest::TearDown();
    }
    // Stores a value through the worksheet as a formula result would be.
    void put(int column, int row, Code value) {
        // The store operation is appended to the value's own code, so the value passes through the
        // evaluator and the worksheet on its way to the cell, just as a result would.
        value.op(op::kStoreCell).cellOperand(column, row);
        run(value);
    }
    std::string run(Code code) {
        // Code is taken by value, so adding END here leaves the caller's copy as it was. Unlike a
        // check on the returned end, this reports just the top of the stack.
        code.end();
        ev->evaluate(code.span());
        return describeTop(stack());
    }

    FunctionRegistry functions;
    std::unique_ptr<StoreWorksheet> sheet;
    std::unique_ptr<Evaluator> ev;
};

TEST_P(StoreEvaluatorTest, ValuesGoInAndComeBackOut) {
    put(1, 1, Code().real(2.5));
    put(1, 2, Code().longer(70000));
    put(1, 3, Code().str("text"));
    put(1, 4, Code().op(op::kFnNa));
    put(1, 5, Code().op(op::kFnErr));
    put(1, 6, Code().integer(-3));
    EXPECT_EQ(run(Code().cell(1, 1)), "D:2.5");
    EXPECT_EQ(run(Code().cell(1, 2)), "L:70000");
    EXPECT_EQ(run(Code().cell(1, 3)), "T:text");
    EXPECT_EQ(run(Code().cell(1, 4)), "NA");
    EXPECT_EQ(run(Code().cell(1, 5)), "ERR");
    // A whole number comes back as a long even though it was pushed as a small one: cells don't
    // keep the 16-bit kind.
    EXPECT_EQ(run(Code().cell(1, 6)), "L:-3");
    EXPECT_EQ(run(Code().cell(1, 7)), "S:0");  // no record
    // A record can exist without a value, and it has to read like a missing one, as 0 and not as
    // ERR.
    ASSERT_TRUE(store().ensureCell(1, 8, CellFlags::kStateNoValue));
    EXPECT_EQ(run(Code().cell(1, 8)), "S:0");  // a record without a value
    // Overwriting keeps one record with the new kind.
    put(1, 1, Code().str("now a string"));
    EXPECT_EQ(run(Code().cell(1, 1)), "T:now a string");
    // Labels longer than a formula text are cut to 240 characters.
    store().storeLabel(2, 1, 0, "'" + std::string(300, 'y'));
    EXPECT_EQ(run(Code().cell(2, 1)), "T:" + std::string(240, 'y'));
}

TEST_P(StoreEvaluatorTest, RangesVisitRecordsAndRunsOnce) {
    // Equal labels in neighbouring rows end up as one run record; rows 3 to 7 are visited once
    // with a row count instead of five times.
    for (int row = 3; row <= 7; ++row) store().storeLabel(1, row, 0, "'x");
    put(1, 8, Code().integer(4));
    put(1, 10, Code().real(0.5));
    // Row 9 has a record but no value and must not appear among the visits.
    ASSERT_TRUE(store().ensureCell(1, 9, CellFlags::kStateNoValue));
    put(2, 6, Code().op(op::kFnNa));
    Collector c;
    sheet->visitRange(RangeValue{1, 5, 2, 9}, c);
    // The range starts inside the run, so rows 5 to 7 are reported as 1,5x3: the start is clipped
    // to the range and the count with it. Row 10 lies outside, and column 1 comes before column 2.
    EXPECT_EQ(c.seen, (std::vector<std::string>{"1,5x3 T:x", "1,8x1 L:4", "2,6x1 NA:"}));
    // The run counts once per row: five labels plus the values in rows 8 and 10 make 7.
    EXPECT_EQ(run(Code().op(454).range(1, 1, 1, 20).op(463).op(op::kFnCount)), "S:7");
    // Rows 4 to 7 are labels worth 0, so the average is (4 + 0.5) / 6 = 0.75.
    EXPECT_EQ(run(Code().op(454).range(1, 4, 1, 10).op(462).op(op::kFnAvg)), "D:0.75");
    // Column 2 holds the NA in row 6, and that one cell decides the sum.
    EXPECT_EQ(run(Code().op(454).range(1, 1, 2, 20).op(462).op(op::kFnSum)), "NA");
}

TEST_P(StoreEvaluatorTest, StoringIntoARunSplitsIt) {
    for (int row = 1; row <= 5; ++row) store().storeLabel(1, row, 0, "'run");
    // Row 3 is in the middle of the run, so both the part above and the part below have to survive
    // as labels.
    put(1, 3, Code().integer(9));
    EXPECT_EQ(run(Code().cell(1, 2)), "T:run");
    EXPECT_EQ(run(Code().cell(1, 3)), "L:9");
    EXPECT_EQ(run(Code().cell(1, 4)), "T:run");
    // Four labels and one number: the split must neither lose a row nor count one twice.
    EXPECT_EQ(run(Code().op(454).range(1, 1, 1, 5).op(463).op(op::kFnCount)), "S:5");
}

TEST_P(StoreEvaluatorTest, TextsReadAsReferences) {
    CellRange named{{2, 3}, {4, 9}};
    // A range name shares the lookup with plain addresses. It is found from lower-case prices as
    // well, so the case of the typed name doesn't matter.
    ASSERT_GT(store().names().defineRange("PRICES", named), 0);
    struct Ref {
        const char* text;
        bool ok;
        RangeValue range;
    };
    // Corners given in the wrong order are sorted, and a single cell becomes a range of one. Row 0
    // doesn't exist, and IW is column 9 * 26 + 23 = 257, beyond the sheet.
    const std::vector<Ref> cases = {
        {"a1..b2", true, {1, 1, 2, 2}},
        {"$B$2..A1", true, {1, 1, 2, 2}},
        {"C7", true, {3, 7, 3, 7}},
        {"prices", true, {2, 3, 4, 9}},
        {"A0", false, {}},
        {"IW1", false, {}},
        {"nothing", false, {}},
    };
    for (const Ref& r : cases) {
        RangeValue got;
        ASSERT_EQ(sheet->parseReference(r.text, got), r.ok) << r.text;
        // When parsing fails the range is not examined, since its contents have no meaning then.
        if (!r.ok) continue;
        EXPECT_EQ(got.firstColumn, r.range.firstColumn) << r.text;
        EXPECT_EQ(got.firstRow, r.range.firstRow) << r.text;
        EXPECT_EQ(got.lastColumn, r.range.lastColumn) << r.text;
        EXPECT_EQ(got.lastRow, r.range.lastRow) << r.text;
    }
    EXPECT_TRUE(h->reporter.shown.empty());  // no message while formulas read references
}

// Formula code may lie anywhere in a page and go on in another. The test joins two pages with a
// CONTINUE and computes 6 * 7 + 1, where the 7 is pushed on one page and multiplied on the next.
TEST_P(StoreEvaluatorTest, CodeInPagesRunsAcrossAContinue) {
    put(1, 1, Code().integer(6));
    PageCodeBlocks blocks(*h->pages);
    ev->setCodeBlocks(&blocks);
    PageNumber first = h->pages->pageNewTop();
    PageNumber second = h->pages->pageNewTop();
    Code head = Code().cell(1, 1).integer(7).op(op::kContinue).word(second);
    Code tail = Code().op(op::kMultiply).integer(1).op(op::kAdd).end();
    // Places the code so that the CONTINUE and its page number fill the very last bytes of the
    // page, the tightest position it can have; reading even one byte more would leave the page.
    const size_t at = PageManager::kPageSize - head.size();
    std::memcpy(h->pages->pageForWrite(first) + at, head.bytes().data(), head.size());
    // The second part starts at offset 0, which is where a CONTINUE enters its page.
    std::memcpy(h->pages->pageForWrite(second), tail.bytes().data(), tail.size());
    EvaluationEnd end = ev->evaluateFrom({first, uint16_t(at)});
    EXPECT_EQ(end.opcode, op::kEnd);
    EXPECT_EQ(describeTop(stack()), "L:43");
    // Both pages are unlocked again: every buffer can be reused.
    EXPECT_FALSE(h->pages->pageInfo(first).flags & PageManager::kLocked);
    EXPECT_FALSE(h->pages->pageInfo(second).flags & PageManager::kLocked);
    // A CONTINUE to a page that was never allocated is damaged code, not an
    // internal error.
    Code broken = Code().integer(1).op(op::kContinue).word(2000);
    std::memcpy(h->pages->pageForWrite(first), broken.bytes().data(), broken.size());
    // The evaluator reports -1 and leaves ERR as the value, and no message is shown for it.
    EXPECT_EQ(ev->evaluateFrom({first, 0}).opcode, -1);
    EXPECT_EQ(describeTop(stack()), "ERR");
    EXPECT_TRUE(h->reporter.shown.empty());
}

// Runs the tests above once for each store setup, with the setup's name in the test name, so a
// failure tells which memory arrangement it belongs to.
INSTANTIATE_TEST_SUITE_P(Setups, StoreEvaluatorTest, ::testing::ValuesIn(testing::kStoreSetups),
                         testing::setupName);

}  // namespace
}  // namespace tarvo
