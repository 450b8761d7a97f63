// Selective passes driven by the readers index against passes that scan
// every formula of the chain: the same formulas evaluated in the same order
// with the same values, bit for bit, on random chains and random edits. And
// range totals reused within a pass, against each sum computed afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formula/dependency_index.h"
#include "formula/evaluator_cells.h"
#include "formula/function_registry.h"
#include "formula/opcodes.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "store/cell_store_fixture.h"
#include "support/chain_builder.h"
#include "values/format_settings.h"

namespace tarvo {
namespace {

using testing::BuiltChain;
using testing::ChainBuilder;
using testing::ChainFormula;

constexpr int kInputColumns = 3;    // A..C hold the inputs
constexpr int kFormulaColumns = 4;  // D..G the chain's formulas
constexpr int kRows = 12;

std::string cellName(int column, int row) {
    return std::string(1, char('A' + column - 1)) + std::to_string(row);
}

// One worksheet with its chain and its recalculation.
struct Sheet {
    explicit Sheet(const testing::StoreSetup& setup) : h(setup) {
        registerFormulaFunctions(functions);
        cells = std::make_unique<StoreWorksheet>(*h.store);
        ev = std::make_unique<Evaluator>(h.stack, *cells, functions, h.reporter);
        blocks = std::make_unique<PageCodeBlocks>(*h.pages);
        recalc = std::make_unique<Recalculation>(*h.store, *ev, *blocks);
        recalc->setEvaluationObserver(
            [this](int column, int row) { order.push_back(cellName(column, row)); });
    }
    ~Sheet() {
        recalc.reset();
        blocks.reset();
        ev.reset();
        cells.reset();
    }
    BuiltChain build(const std::vector<ChainFormula>& formulas, const std::vector<size_t>& breaks,
                     const std::vector<size_t>& inside) {
        ChainBuilder builder(*h.pages, *h.store);
        for (size_t b : breaks) builder.breakBefore(b);
        for (size_t b : inside) builder.breakInside(b);
        BuiltChain built = builder.build(formulas);
        recalc->setChain(built.start);
        return built;
    }
    void enter(int column, int row, double value) {
        h.putNumber(column, row, value, CellFlags::kInputCell | CellFlags::kEntryMade);
        recalc->noteChangedCell(column, row);
    }
    void recalculate() {
        order.clear();
        recalc->recalculate();
    }
    // The record of every cell the test uses, or a mark for a missing one.
    std::vector<uint8_t> image() {
        std::vector<uint8_t> bytes;
        for (int column = 1; column <= kInputColumns + kFormulaColumns; ++column)
            for (int row = 1; row <= kRows; ++row) {
                if (!h.store->cellLocate(column, row)) {
                    bytes.push_back(0xEE);
                    continue;
                }
                CellRecord r = h.store->current();
                const auto* p = reinterpret_cast<const uint8_t*>(&r);
                bytes.insert(bytes.end(), p, p + sizeof r);
            }
        return bytes;
    }

    testing::StoreHarness h;
    FunctionRegistry functions;
    std::unique_ptr<StoreWorksheet> cells;
    std::unique_ptr<Evaluator> ev;
    std::unique_ptr<PageCodeBlocks> blocks;
    std::unique_ptr<Recalculation> recalc;
    std::vector<std::string> order;
};

// A formula reading a few random cells: inputs, other formulas (earlier or
// later in the chain), ranges over either, now and then a function that is
// always recomputed or a single reference.
std::string randomFormula(std::mt19937& random) {
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto anyCell = [&] {
        return cellName(1 + pick(kInputColumns + kFormulaColumns), 1 + pick(kRows));
    };
    auto anyRange = [&] {
        int c1 = 1 + pick(kInputColumns + kFormulaColumns), c2 = c1 + pick(2);
        int r1 = 1 + pick(kRows), r2 = std::min(kRows, r1 + pick(5));
        return cellName(c1, r1) + ".." + cellName(c2, r2);
    };
    switch (pick(9)) {
        case 0:
            return "+" + anyCell();  // a single reference
        case 1:
            return "@SUM(" + anyRange() + ")+" + anyCell();
        case 2:
            return "@MAX(" + anyRange() + "," + anyCell() + ")*0.5";
        case 3:
            return "@IF(" + anyCell() + ">2," + anyCell() + ",@AVG(" + anyRange() + "))";
        case 4:
            return "@RAND*0+" + anyCell();
        case 5:
            return "+" + anyCell() + "/" + anyCell();
        case 6:
            return "@COUNT(" + anyRange() + ")-" + anyCell() + "*3.7";
        case 7:
            return "1.5";
        default:
            return "+" + anyCell() + "+" + anyCell() + "*" + anyCell();
    }
}

// The index's answers against every range and cell looked through one by
// one, with enough ranges in a column to skip groups of them, wide ones,
// corners in any order and ranges ending at the last row in use.
TEST(DependencyIndexTest, ReadersOfACellAreEveryFormulaThatCanReadIt) {
    struct Range {
        int c1, c2, r1, r2;
    };
    std::mt19937 random(7);
    DependencyIndex index;
    std::vector<std::vector<Range>> ranges;
    std::vector<std::vector<std::pair<int, int>>> cells;
    for (int f = 0; f < 600; ++f) {
        DependencyIndex::Formula formula = index.addFormula({1, uint16_t(f)});
        ranges.emplace_back();
        cells.emplace_back();
        for (int k = int(random() % 3); k > 0; --k) {
            Range r{1 + int(random() % 6), 1 + int(random() % 6), 1 + int(random() % 300),
                    1 + int(random() % 300)};
            if (random() % 10 == 0) r.c2 = r.c1 + 20;  // wide
            if (random() % 15 == 0) r.r2 = 0;          // to the last row in use
            index.addRange(formula, r.c1, r.c2, r.r1, r.r2);
            ranges.back().push_back(r);
        }
        std::pair<int, int> cell{1 + int(random() % 6), 1 + int(random() % 300)};
        index.addCell(formula, cell.first, cell.second);
        cells.back().push_back(cell);
    }
    index.finish();
    auto reads = [&](size_t f, int column, int row) {
        for (auto [c, r] : cells[f])
            if (c == column && r == row) return true;
        for (const Range& g : ranges[f]) {
            int r1 = g.r2 <= 0 ? 1 : std::min(g.r1, g.r2),
                r2 = g.r2 <= 0 ? 0x7FFF : std::max(g.r1, g.r2);
            if (column >= std::min(g.c1, g.c2) && column <= std::max(g.c1, g.c2) && row >= r1 &&
                row <= r2)
                return true;
        }
        return false;
    };
    for (int column = 0; column <= 28; ++column)
        for (int row = 0; row <= 320; row += 3) {
            std::vector<bool> named(index.size(), false);
            index.forEachReader(column, row, [&](DependencyIndex::Formula f) { named[f] = true; });
            for (size_t f = 0; f < index.size(); ++f)
                ASSERT_EQ(named[f], reads(f, column, row))
                    << "formula " << f << " at column " << column << " row " << row;
        }
}

class ReadersIndexTest : public ::testing::TestWithParam<testing::StoreSetup> {};

TEST_P(ReadersIndexTest, IndexedPassesMatchScanningPassesOnRandomChains) {
    std::mt19937 random(20261225);
    for (int trial = 0; trial < 25; ++trial) {
        std::vector<ChainFormula> formulas;
        std::vector<size_t> breaks, inside;
        for (int column = kInputColumns + 1; column <= kInputColumns + kFormulaColumns; ++column)
            for (int row = 1; row <= kRows; ++row)
                if (random() % 5 != 0)
                    formulas.push_back({column, row, randomFormula(random), random() % 7 == 0});
        std::shuffle(formulas.begin(), formulas.end(), random);
        for (size_t i = 1; i < formulas.size(); ++i) {
            if (random() % 9 == 0) breaks.push_back(i);
            if (random() % 11 == 0) inside.push_back(i);
        }
        Sheet indexed(GetParam()), scanning(GetParam());
        scanning.recalc->setReadersIndex(false);
        for (Sheet* s : {&indexed, &scanning}) {
            s->build(formulas, breaks, inside);
            for (int column = 1; column <= kInputColumns; ++column)
                for (int row = 1; row <= kRows; ++row)
                    s->h.putNumber(column, row, column * 10 + row, CellFlags::kInputCell);
            s->recalc->requestFullRecalculation();
            s->recalculate();
        }
        for (int round = 0; round < 12; ++round) {
            // Mostly a few inputs; sometimes enough to overflow the list; now
            // and then a value typed into a formula cell; sometimes iterating.
            int edits = random() % 6 == 0 ? 20 + int(random() % 20) : 1 + int(random() % 3);
            bool iterate = random() % 8 == 0;
            std::vector<std::pair<int, int>> cells;
            for (int e = 0; e < edits; ++e) {
                bool intoFormula = random() % 10 == 0;
                int column = intoFormula ? kInputColumns + 1 + int(random() % kFormulaColumns)
                                         : 1 + int(random() % kInputColumns);
                cells.push_back({column, 1 + int(random() % kRows)});
            }
            double value = double(random() % 1000) / 8;
            for (Sheet* s : {&indexed, &scanning}) {
                s->recalc->setIteration(iterate, 3);
                for (auto [column, row] : cells) s->enter(column, row, value);
                s->recalculate();
            }
            const RecalcStatistics& a = indexed.recalc->statistics();
            const RecalcStatistics& b = scanning.recalc->statistics();
            SCOPED_TRACE("trial " + std::to_string(trial) + " round " + std::to_string(round));
            EXPECT_EQ(indexed.order, scanning.order);
            EXPECT_EQ(a.mode, b.mode);
            EXPECT_EQ(a.becameFull, b.becameFull);
            EXPECT_EQ(a.passes, b.passes);
            EXPECT_EQ(a.formulas, b.formulas);
            EXPECT_EQ(a.evaluated, b.evaluated);
            EXPECT_EQ(a.skipped, b.skipped);
            EXPECT_FALSE(a.damaged);
            EXPECT_LE(a.scanned, b.scanned);
            ASSERT_EQ(indexed.image(), scanning.image());
        }
    }
}

// A one-cell edit on a long chain looks at the formulas that depend on it
// and no others; code rewritten in place is followed once the chain is said
// to have changed.
TEST_P(ReadersIndexTest, OneEditScansOnlyItsDependentsAndRewrittenCodeIsFollowed) {
    constexpr int kLong = 400;
    const int A = 1, D = 4, E = 5;
    std::vector<ChainFormula> formulas;
    for (int row = 1; row <= kLong; ++row) {
        formulas.push_back({D, row, "+A" + std::to_string(row) + "*2"});
        formulas.push_back({E, row, "+D" + std::to_string(row) + "+1"});
    }
    Sheet s(GetParam());
    BuiltChain built = s.build(formulas, {300}, {});
    for (int row = 1; row <= kLong; ++row) s.h.putNumber(A, row, row, CellFlags::kInputCell);
    s.recalc->requestFullRecalculation();
    s.recalculate();

    s.enter(A, 200, 1000);
    s.recalculate();
    EXPECT_EQ(s.order, (std::vector<std::string>{"D200", "E200"}));
    EXPECT_EQ(s.recalc->statistics().scanned, 2);
    EXPECT_EQ(s.recalc->statistics().formulas, 2 * kLong);
    EXPECT_EQ(s.h.numberAt(E, 200), 2001);

    // D200 now reads A300: its operand is rewritten in its block.
    CodePosition head = built.heads[2 * (200 - 1)];
    uint8_t* code = s.h.pages->pageForWrite(head.block) + head.offset + 7;
    ASSERT_EQ(readWord(code), op::kCell);
    writeCellOperand(code + 2, A, 300);
    s.recalc->chainChanged();
    s.enter(A, 300, 5);
    s.recalculate();
    EXPECT_EQ(s.order, (std::vector<std::string>{"D200", "E200", "D300", "E300"}));
    EXPECT_EQ(s.h.numberAt(E, 200), 11);
}

// Running sums over values whose sum depends on the order of the additions,
// in passes that reuse range totals and passes that do not: the same bits in
// every cell, with a formula that writes into the summed cells between two
// sums, a label, list functions that count or start from another argument,
// and a selective pass that starts in the middle.
TEST_P(ReadersIndexTest, RangeTotalsReusedWithinAPassAreTheFreshOnesBitForBit) {
    const int A = 1, B = 2, C = 3, D = 4;
    constexpr int kSums = 60;
    std::vector<ChainFormula> formulas;
    for (int row = 1; row <= kSums; ++row) {
        std::string r = std::to_string(row);
        if (row == 30) formulas.push_back({A, 20, "+C1*3"});  // writes into the summed cells
        formulas.push_back({B, row, "@SUM(A$1..A" + r + ")"});
        if (row % 7 == 0) formulas.push_back({C, row, "@COUNT(A$1..A" + r + ")"});
        if (row % 11 == 0) formulas.push_back({D, row, "@SUM(1,A$1..A" + r + ")"});
    }
    const double values[] = {0.1, 1e16, -1e16, 0.3, 1.0 / 3, 7e-17, -0.7, 2.5e15};
    Sheet reusing(GetParam()), fresh(GetParam());
    fresh.recalc->setRangeReuse(false);
    auto same = [&](const char* step) {
        for (int column = A; column <= D; ++column)
            for (int row = 1; row <= kSums; ++row) {
                bool there = reusing.h.store->cellLocate(column, row);
                ASSERT_EQ(there, fresh.h.store->cellLocate(column, row));
                if (!there) continue;
                CellRecord a = reusing.h.store->current(), b = fresh.h.store->current();
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << step << " " << cellName(column, row);
            }
    };
    for (Sheet* s : {&reusing, &fresh}) {
        s->build(formulas, {40}, {});
        for (int row = 1; row <= kSums; ++row)
            if (row != 20) s->h.putNumber(A, row, values[row % 8] * (row % 5 + 1));
        s->h.putLabel(A, 13, "label");
        s->h.putNumber(C, 1, 0.1);
        s->recalc->requestFullRecalculation();
        s->recalculate();
    }
    same("first pass");
    for (Sheet* s : {&reusing, &fresh}) {
        s->h.putNumber(C, 1, 7.5);
        s->recalc->requestFullRecalculation();
        s->recalculate();
    }
    same("A20 changed in the pass");
    for (Sheet* s : {&reusing, &fresh}) {
        s->enter(A, 3, 1e-3);
        s->recalculate();
    }
    same("selective");
    EXPECT_GT(reusing.ev->rangeRowsReused(), kSums * 10);
    EXPECT_EQ(fresh.ev->rangeRowsReused(), 0);
}

INSTANTIATE_TEST_SUITE_P(Setups, ReadersIndexTest, ::testing::ValuesIn(testing::kStoreSetups),
                         testing::setupName);

}  // namespace
}  // namespace tarvo
