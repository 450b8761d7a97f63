// Recalculation of hand-built chains in store pages, in each memory setup
// the store runs in.
#include "formula/recalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formula/evaluator_cells.h"
#include "formula/function_registry.h"
#include "formula/opcodes.h"
#include "store/cell_store_fixture.h"
#include "support/chain_builder.h"
#include "support/formula_fixtures.h"

namespace tarvo {
namespace {

using testing::BuiltChain;
using testing::ChainBuilder;
using testing::ChainFormula;
using testing::Code;

// Cells by column letter and row, as tests name them.
constexpr int A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, G = 7, H = 8, Y = 25;

class RecalcTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        registerFormulaFunctions(functions);
        sheet = std::make_unique<StoreWorksheet>(store());
        ev = std::make_unique<Evaluator>(stack(), *sheet, functions, h->reporter);
        blocks = std::make_unique<PageCodeBlocks>(*h->pages);
        recalc = std::make_unique<Recalculation>(store(), *ev, *blocks);
    }
    void TearDown() override {
        recalc.reset();
        blocks.reset();
        ev.reset();
        sheet.reset();
        StoreTest::TearDown();
    }

    BuiltChain chain(const std::vector<ChainFormula>& formulas, ChainBuilder builder) {
        BuiltChain built = builder.build(formulas);
        recalc->setChain(built.start);
        return built;
    }
    BuiltChain chain(const std::vector<ChainFormula>& formulas) {
        return chain(formulas, ChainBuilder(*h->pages, store()));
    }
    ChainBuilder builder() { return ChainBuilder(*h->pages, store()); }

    // An input value put in as the user's entry would: stored, marked and
    // noted.
    void enter(int column, int row, double value) {
        uint16_t flags = CellFlags::kInputCell | CellFlags::kEntryMade;
        h->putNumber(column, row, value, flags);
        recalc->noteChangedCell(column, row);
    }
    // A value that changes behind the recalculation's back (not noted), to
    // show which formulas a pass did not evaluate.
    void putQuietly(int column, int row, double value) {
        h->putNumber(column, row, value, CellFlags::kInputCell);
    }
    // The cell's value as a short text: a number, "ERR", "NA", "none" (no
    // value yet), "missing" (no record), or a text in quotes.
    std::string value(int column, int row) {
        if (!store().cellLocate(column, row)) return "missing";
        const CellRecord& r = store().current();
        switch (r.state()) {
            case CellFlags::kStateErr:
                return "ERR";
            case CellFlags::kStateNA:
                return "NA";
            case CellFlags::kStateNoValue:
                return "none";
            default:
                break;
        }
        char buffer[64];
        switch (r.kind()) {
            case CellFlags::kKindDouble:
                std::snprintf(buffer, sizeof buffer, "%.10g", r.doubleValue());
                return buffer;
            case CellFlags::kKindInteger:
                return std::to_string(r.integerValue());
            default:
                return "\"" + store().getText() + "\"";
        }
    }
    long evaluated() const { return recalc->statistics().evaluated; }

    FunctionRegistry functions;
    std::unique_ptr<StoreWorksheet> sheet;
    std::unique_ptr<Evaluator> ev;
    std::unique_ptr<PageCodeBlocks> blocks;
    std::unique_ptr<Recalculation> recalc;
};

// A1 and A2 are inputs; G1 an input nothing in the first part of the chain
// depends on.
const std::vector<ChainFormula> kLoanLike = {
    {B, 1, "+A1*2"},         // 0
    {C, 1, "+B1+1"},         // 1: through B1
    {D, 1, "7*6"},           // 2: refers to nothing
    {E, 1, "@SUM(A1..A3)"},  // 3: a range holding A1 and A2
    {F, 1, "+G1*3"},         // 4
    {H, 1, "+C1+F1"},        // 5: through C1 or F1
};

TEST_P(RecalcTest, SelectivePassesFollowTheChangedCells) {
    chain(kLoanLike);
    enter(A, 1, 5);
    enter(A, 2, 10);
    enter(G, 1, 1);
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(recalc->statistics().mode, RecalcMode::kFull);
    EXPECT_EQ(evaluated(), 6);
    EXPECT_EQ(recalc->statistics().formulas, 6);
    EXPECT_EQ(value(B, 1), "10");
    EXPECT_EQ(value(C, 1), "11");
    EXPECT_EQ(value(D, 1), "42");
    EXPECT_EQ(value(E, 1), "15");
    EXPECT_EQ(value(F, 1), "3");
    EXPECT_EQ(value(H, 1), "14");

    // G1 changes unnoticed: only a pass that evaluates F1 shows it.
    putQuietly(G, 1, 100);

    struct Case {
        const char* what;
        int column, row;
        double input;
        long evaluated;
        std::vector<std::pair<std::string, std::string>> expect;  // (cell, value)
    };
    const std::vector<Case> cases = {
        {"in the range only", A, 2, 20, 1, {{"E1", "25"}, {"C1", "11"}, {"F1", "3"}}},
        {"through a chain of formulas",
         A,
         1,
         6,
         4,
         {{"B1", "12"}, {"C1", "13"}, {"E1", "26"}, {"H1", "16"}, {"F1", "3"}}},
        {"outside every reference", A, 4, 1, 0, {{"E1", "26"}, {"F1", "3"}}},
        {"a cell a late formula needs", G, 1, 2, 2, {{"F1", "6"}, {"H1", "19"}, {"B1", "12"}}},
    };
    auto cellValue = [&](const std::string& name) {
        return value(name[0] - 'A' + 1, std::stoi(name.substr(1)));
    };
    for (const Case& c : cases) {
        enter(c.column, c.row, c.input);
        recalc->recalculate();
        EXPECT_EQ(recalc->statistics().mode, RecalcMode::kSelective) << c.what;
        EXPECT_EQ(evaluated(), c.evaluated) << c.what;
        for (const auto& [cell, expected] : c.expect)
            EXPECT_EQ(cellValue(cell), expected) << c.what << ": " << cell;
        EXPECT_TRUE(recalc->changedCells().empty()) << c.what;
    }
    EXPECT_TRUE(h->reporter.shown.empty());
}

TEST_P(RecalcTest, NothingChangedEvaluatesNothing) {
    chain(kLoanLike);
    std::string notices;
    recalc->setCalculatingNotice([&](bool running) { notices += running ? "on " : "off "; });
    recalc->recalculate();
    EXPECT_EQ(notices, "");  // the indicator does not flash for nothing
    EXPECT_EQ(recalc->statistics().mode, RecalcMode::kNone);
    EXPECT_EQ(recalc->statistics().passes, 0);
    EXPECT_EQ(evaluated(), 0);
    EXPECT_EQ(value(D, 1), "none");  // even a formula of constants waits
    // ... also with iteration on.
    recalc->setIteration(true, 5);
    recalc->recalculate();
    EXPECT_EQ(evaluated(), 0);
    EXPECT_EQ(recalc->chainLength(), 6);
    // A pass that runs shows the calculating state once, however many passes.
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(notices, "on off ");
}

TEST_P(RecalcTest, TheThirtySecondChangedCellMakesThePassFull) {
    chain(kLoanLike);
    // 31 cells nothing refers to: the pass stays selective.
    for (int row = 1; row <= 31; ++row) recalc->noteChangedCell(100, row);
    EXPECT_FALSE(recalc->changedCells().overflowed());
    recalc->recalculate();
    EXPECT_EQ(recalc->statistics().mode, RecalcMode::kSelective);
    EXPECT_EQ(evaluated(), 0);
    // Noting the same cell again does not count twice.
    for (int row = 1; row <= 31; ++row) recalc->noteChangedCell(100, row);
    recalc->noteChangedCell(100, 31);
    EXPECT_FALSE(recalc->changedCells().overflowed());
    recalc->noteChangedCell(100, 32);
    EXPECT_TRUE(recalc->changedCells().overflowed());
    recalc->recalculate();
    EXPECT_EQ(recalc->statistics().mode, RecalcMode::kFull);
    EXPECT_EQ(evaluated(), 6);
    EXPECT_EQ(value(D, 1), "42");
}

TEST_P(RecalcTest, AListThatOverflowsDuringThePassFinishesItFull) {
    chain(kLoanLike);
    enter(A, 1, 1);
    recalc->requestFullRecalculation();
    recalc->recalculate();
    putQuietly(G, 1, 4);  // only a full pass sees this
    // 29 unrelated cells and A1: B1 adds the 31st, C1 the 32nd.
    for (int row = 1; row <= 29; ++row) recalc->noteChangedCell(100, row);
    enter(A, 1, 2);
    recalc->recalculate();
    const RecalcStatistics& s = recalc->statistics();
    EXPECT_EQ(s.mode, RecalcMode::kSelective);
    EXPECT_TRUE(s.becameFull);
    // B1, C1, then everything after: D1, E1, F1, H1.
    EXPECT_EQ(s.evaluated, 6);
    EXPECT_EQ(value(F, 1), "12");
    EXPECT_EQ(value(H, 1), "17");
    EXPECT_TRUE(recalc->changedCells().empty());
}

TEST_P(RecalcTest, EntryMadeCellsKeepTheirValues) {
    chain(kLoanLike);
    enter(A, 1, 5);
    recalc->requestFullRecalculation();
    recalc->recalculate();
    // The user types 100 into B1, a formula cell.
    enter(B, 1, 100);
    recalc->recalculate();
    EXPECT_EQ(value(B, 1), "100");
    EXPECT_EQ(value(C, 1), "101");
    // Later passes, full ones included, leave it alone.
    enter(A, 1, 7);
    recalc->recalculate();
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(value(B, 1), "100");
    EXPECT_EQ(value(C, 1), "101");
    EXPECT_EQ(value(E, 1), "7");
    EXPECT_EQ(recalc->statistics().skipped, 1);
    EXPECT_EQ(evaluated(), 5);
}

TEST_P(RecalcTest, AFormulaWhoseCellIsGoneIsSkipped) {
    chain(kLoanLike);
    store().deleteBlock(CellRange{{D, 1}, {D, 1}});
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(value(D, 1), "missing");  // not created again
    EXPECT_EQ(recalc->statistics().skipped, 1);
    EXPECT_EQ(evaluated(), 5);
    EXPECT_EQ(value(E, 1), "0");
}

TEST_P(RecalcTest, IterationRunsTheChainCountTimes) {
    // A counter: the formula refers to its own cell.
    chain({{A, 1, "+A1+1"}, {B, 1, "+A1*10"}});
    struct Case {
        bool on;
        int count;
        int passes;
    };
    // Counts from a file outside what a user can set (1-50) count as the
    // nearest of the two.
    for (const Case& c : {Case{true, 5, 5}, Case{false, 5, 1}, Case{true, 0, 1}, Case{true, 50, 50},
                          Case{true, 51, 50}, Case{true, 32767, 50}, Case{true, -32768, 1},
                          Case{false, 32767, 1}}) {
        h->putNumber(A, 1, 0, CellFlags::kInputCell);
        recalc->setIteration(c.on, c.count);
        recalc->requestFullRecalculation();
        recalc->recalculate();
        EXPECT_EQ(recalc->statistics().passes, c.passes) << c.count;
        EXPECT_EQ(evaluated(), 2 * c.passes) << c.count;
        EXPECT_EQ(recalc->statistics().lastPassEvaluated, 2) << c.count;
        EXPECT_EQ(value(A, 1), std::to_string(c.passes)) << c.count;
        EXPECT_EQ(value(B, 1), std::to_string(10 * c.passes)) << c.count;
    }
}

TEST_P(RecalcTest, IteratedSelectivePassesReachFormulasBeforeTheirInputs) {
    // B1 comes first in the chain but refers to C1, computed after it.
    chain({{B, 1, "+C1+1"}, {C, 1, "+A1*2"}});
    recalc->setIteration(true, 2);
    enter(A, 1, 4);
    recalc->recalculate();
    EXPECT_EQ(value(C, 1), "8");
    EXPECT_EQ(value(B, 1), "9");
    // Pass 1: C1; pass 2: B1 (C1 is listed now) and C1.
    EXPECT_EQ(evaluated(), 3);
}

TEST_P(RecalcTest, AlwaysHitFunctionsAreRecomputedWhateverChanged) {
    struct Case {
        const char* text;
        std::vector<uint8_t> code;
    };
    Code app = Code().op(op::kFnApp).word(0).end();
    const std::vector<Case> cases = {
        {"@RAND", {}},
        {"@NOW", {}},
        {"@VALUE(\"12\")", {}},
        {"@STRING(1.5;2)", {}},
        {"@DATEVALUE(\"1-Jan-90\")", {}},
        {"@TIMEVALUE(\"12:00\")", {}},
        {"@CELL(\"type\";Z1)", {}},
        {"@CELLPOINTER(\"type\")", {}},
        {"@APP", std::vector<uint8_t>(app.span().begin(), app.span().end())},
        {"1+@IF(Z9;2;@STRING(1;0))", {}},  // anywhere in the formula
    };
    std::vector<ChainFormula> formulas = {{A, 1, "+Z1"}};
    for (size_t i = 0; i < cases.size(); ++i)
        formulas.push_back({B, int(i) + 1, cases[i].text, false, cases[i].code});
    formulas.push_back({C, 1, "+Z2"});  // refers to nothing that changes
    chain(formulas);
    recalc->noteChangedCell(Y, 1);
    recalc->recalculate();
    EXPECT_EQ(recalc->statistics().mode, RecalcMode::kSelective);
    EXPECT_EQ(evaluated(), long(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(value(B, int(i) + 1), "none") << cases[i].text;
    EXPECT_EQ(value(A, 1), "none");
    EXPECT_EQ(value(C, 1), "none");
}

TEST_P(RecalcTest, SingleReferencesAndIntegerMode) {
    chain(
        {{B, 1, "+A1"}, {C, 1, "+B1"}, {D, 1, "7/2", true}, {E, 1, "+A1/2", true}, {F, 1, "7/2"}});
    enter(A, 1, 9.75);
    recalc->recalculate();
    EXPECT_EQ(value(B, 1), "9.75");
    EXPECT_EQ(value(C, 1), "9.75");
    EXPECT_EQ(value(D, 1), "none");  // nothing it refers to changed
    EXPECT_EQ(value(E, 1), "5");     // the cell read as a whole number (10), then 10/2
    EXPECT_EQ(evaluated(), 3);
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(value(D, 1), "3");
    EXPECT_EQ(value(F, 1), "3.5");  // integer mode ends with its formula
    // An unrelated change reaches no single reference.
    enter(A, 2, 1);
    recalc->recalculate();
    EXPECT_EQ(evaluated(), 0);
}

TEST_P(RecalcTest, ValuesOfEveryKindAreStored) {
    // B6 stores into A9, a cell that does not exist yet: records move while
    // the formula runs.
    Code storing = Code().integer(5).op(op::kStoreCell).cellOperand(A, 9).end();
    chain({{B, 1, "\"te\"&\"xt\""},
           {B, 2, "@NA"},
           {B, 3, "1/0"},
           {B, 4, "70000*2"},
           {B, 5, "+A1"},
           {B, 6, "", false, std::vector<uint8_t>(storing.span().begin(), storing.span().end())},
           {B, 7, "+B6+1"}});
    h->putLabel(A, 1, "label");
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(value(B, 1), "\"text\"");
    EXPECT_EQ(value(B, 2), "NA");
    EXPECT_EQ(value(B, 3), "ERR");
    EXPECT_EQ(value(B, 4), "140000");
    EXPECT_EQ(value(B, 5), "\"label\"");
    EXPECT_EQ(value(A, 9), "5");
    EXPECT_EQ(value(B, 6), "5");
    EXPECT_EQ(value(B, 7), "6");
    // The chain-cell mark stays on the cells.
    ASSERT_TRUE(store().cellLocate(B, 4));
    EXPECT_TRUE(store().currentFlags() & CellFlags::kInputCell);
    EXPECT_FALSE(store().currentFlags() & CellFlags::kEntryMade);
}

TEST_P(RecalcTest, ContinueAcrossBlocksBetweenAndInsideFormulas) {
    auto b = builder();
    b.startAt(100).breakBefore(1).breakInside(3).breakInside(4);
    BuiltChain built = chain(kLoanLike, b);
    ASSERT_EQ(built.pages.size(), 4u);
    enter(A, 1, 5);
    enter(A, 2, 10);
    enter(G, 1, 1);
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(evaluated(), 6);
    EXPECT_EQ(value(E, 1), "15");
    EXPECT_EQ(value(H, 1), "14");
    EXPECT_FALSE(recalc->statistics().damaged);
    // Selective: the scan of E1 and F1 crosses blocks too.
    enter(G, 1, 2);
    recalc->recalculate();
    EXPECT_EQ(evaluated(), 2);
    EXPECT_EQ(value(F, 1), "6");
    EXPECT_EQ(value(H, 1), "17");
    // Skipping a formula that crosses blocks lands on the next head.
    enter(E, 1, 0);
    enter(A, 1, 6);
    recalc->recalculate();
    EXPECT_EQ(value(E, 1), "0");
    EXPECT_EQ(value(H, 1), "19");
    EXPECT_EQ(evaluated(), 3);
    for (uint16_t page : built.pages)
        EXPECT_FALSE(h->pages->pageInfo(page).flags & PageManager::kLocked);
}

TEST_P(RecalcTest, FullFromPositionAndFullRequest) {
    BuiltChain built = chain(kLoanLike);
    // From E1's head on everything is evaluated, before it nothing changed.
    recalc->setFullFrom(built.heads[3]);
    EXPECT_TRUE(recalc->pending());
    recalc->recalculate();
    EXPECT_EQ(evaluated(), 3);
    EXPECT_TRUE(recalc->statistics().becameFull);
    EXPECT_EQ(value(D, 1), "none");
    EXPECT_EQ(value(E, 1), "0");
    // Both are gone after the pass.
    EXPECT_FALSE(recalc->pending());
    recalc->recalculate();
    EXPECT_EQ(evaluated(), 0);
    recalc->requestFullRecalculation();
    EXPECT_TRUE(recalc->fullRecalculationRequested());
    recalc->recalculate();
    EXPECT_EQ(evaluated(), 6);
    EXPECT_FALSE(recalc->fullRecalculationRequested());
}

TEST_P(RecalcTest, DamagedChainsEndThePass) {
    PageNumber page = h->pages->pageNewTop();
    ASSERT_TRUE(store().ensureCell(B, 1, CellFlags::kInputCell | CellFlags::kStateNoValue));
    auto write = [&](const Code& code) {
        std::memcpy(h->pages->pageForWrite(page), code.span().data(), code.size());
    };
    Code head = Code().op(op::kFormulaHead).cellOperand(B, 1).word(4).integer(7).end();
    struct Case {
        const char* what;
        Code code;
        long evaluated;
    };
    const std::vector<Case> cases = {
        {"no chain end but a stray word", Code(head).integer(3), 1},
        {"a CONTINUE back to its own block", Code(head).op(op::kContinue).word(page), 1},
        {"a CONTINUE to a block that does not exist", Code(head).op(op::kContinue).word(2000), 1},
        {"code that runs off the block",
         Code(head).op(op::kFormulaHead).cellOperand(B, 1).word(0).op(op::kReal), 2},
    };
    for (const Case& c : cases) {
        write(c.code);
        Code padding;
        for (size_t i = c.code.size(); i < PageManager::kPageSize; i += 2) padding.op(op::kReal);
        std::memcpy(h->pages->pageForWrite(page) + c.code.size(), padding.span().data(),
                    PageManager::kPageSize - c.code.size());
        recalc->setChain({page, 0});
        recalc->requestFullRecalculation();
        recalc->recalculate();
        EXPECT_TRUE(recalc->statistics().damaged) << c.what;
        EXPECT_EQ(evaluated(), c.evaluated) << c.what;
        EXPECT_EQ(recalc->chainLength(), -1) << c.what;
        EXPECT_FALSE(h->pages->pageInfo(page).flags & PageManager::kLocked) << c.what;
    }
    EXPECT_EQ(value(B, 1), "ERR");  // the last formula's code ran off its block
    EXPECT_TRUE(h->reporter.shown.empty());
}

TEST_P(RecalcTest, NoChainDoesNothingAndForgetsTheList) {
    recalc->noteChangedCell(A, 1);
    recalc->requestFullRecalculation();
    recalc->recalculate();
    EXPECT_EQ(recalc->statistics().passes, 0);
    EXPECT_FALSE(recalc->pending());
    EXPECT_EQ(recalc->chainLength(), 0);
}

// A range recalculated on its own runs its formulas in the range's order,
// not the chain's: with each formula reading the one before it in row order,
// only the row order gives the chained values.
TEST_P(RecalcTest, RangeRunsItsFormulasInRowOrColumnOrder) {
    const std::vector<ChainFormula> formulas = {
        {A, 2, "+B1+1"},    // chain order differs from both range orders
        {B, 1, "+A1*10"},   //
        {A, 1, "+C1"},      //
        {B, 2, "+A2*2"},    //
        {D, 1, "+A1+100"},  // outside the range: never run
    };
    struct Case {
        bool byColumns;
        std::vector<std::string> order;
        std::vector<std::string> values;  // A1, B1, A2, B2
    };
    const std::vector<Case> cases = {
        {false, {"A1", "B1", "A2", "B2"}, {"3", "30", "31", "62"}},
        {true, {"A1", "A2", "B1", "B2"}, {"3", "30", "1", "2"}},
    };
    chain(formulas);
    putQuietly(C, 1, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byColumns ? "by columns" : "by rows");
        for (auto [column, row] :
             {std::pair(A, 1), std::pair(B, 1), std::pair(A, 2), std::pair(B, 2)})
            h->putNumber(column, row, 0, 0);
        std::vector<std::string> order;
        recalc->setEvaluationObserver([&](int column, int row) {
            order.push_back(std::string(1, char('A' + column - 1)) + std::to_string(row));
        });
        EXPECT_EQ(recalc->recalculateRange(CellRange{{A, 1}, {B, 2}}, c.byColumns, 1), 1);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ((std::vector<std::string>{value(A, 1), value(B, 1), value(A, 2), value(B, 2)}),
                  c.values);
        EXPECT_EQ(value(D, 1), "none");
        EXPECT_FALSE(recalc->statistics().damaged);
        recalc->setEvaluationObserver({});
    }
}

TEST_P(RecalcTest, RangePassesStopWhenDoneOrAtTheCount) {
    chain({{A, 1, "+A1+1"}, {B, 1, "+B1+1"}, {A, 2, "+A1*2"}});
    enter(B, 1, 50);  // entry-made: keeps its value
    recalc->recalculate();
    // A1 counts up from nothing; the passes stop once it reaches 4.
    int asked = 0;
    auto done = [&] {
        ++asked;
        return value(A, 1) == "4";
    };
    EXPECT_EQ(recalc->recalculateRange(CellRange{{A, 1}, {B, 2}}, false, 1000, done), 4);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(value(A, 1), "4");
    EXPECT_EQ(value(A, 2), "8");
    EXPECT_EQ(value(B, 1), "50");
    // Without a condition the count is run whole; a range without formulas
    // runs none.
    EXPECT_EQ(recalc->recalculateRange(CellRange{{A, 1}, {A, 1}}, true, 5), 5);
    EXPECT_EQ(value(A, 1), "9");
    EXPECT_EQ(value(A, 2), "8");
    EXPECT_EQ(recalc->recalculateRange(CellRange{{H, 5}, {H, 9}}, false, 3), 3);
    EXPECT_EQ(recalc->statistics().evaluated, 0);
}

INSTANTIATE_TEST_SUITE_P(Setups, RecalcTest, ::testing::ValuesIn(testing::kStoreSetups),
                         testing::setupName);

}  // namespace
}  // namespace tarvo
