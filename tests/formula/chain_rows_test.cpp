// Row references of compiled code after rows are inserted or deleted, read
// back as code listings.
#include "formula/chain_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formula/opcodes.h"
#include "formula/parser.h"
#include "support/formula_fixtures.h"
#include "values/format_settings.h"

namespace tarvo {
namespace {

std::vector<uint8_t> compile(const std::string& text) {
    FormatSettings settings;
    SettingsFormulaContext context(settings, ReferenceLimits{256, 8192});
    FormulaBuffer buffer;
    ParseResult parsed = parseFormula(text, context, buffer);
    EXPECT_TRUE(parsed.ok) << text;
    return {buffer.code().begin(), buffer.code().end()};
}

TEST(ChainRows, OperandsOfEveryKindFollowTheRows) {
    const RowChange deleteThreeFour = RowChange::deletion(3, 4, 100);
    const RowChange insertTwoAtThree = RowChange::insertion(3, 4, 100);
    // Forms the parser does not write: an operator reading its right
    // operand in place, a cell accumulated in place, a store into a cell.
    const std::vector<uint8_t> addInPlace = testing::Code()
                                                .op(op::kCell)
                                                .cellOperand(1, 1)
                                                .op(op::kCellOperatorBase + op::kAdd)
                                                .cellOperand(1, 4)
                                                .op(op::kEnd)
                                                .bytes();
    const std::vector<uint8_t> sumInPlace = testing::Code()
                                                .op(op::kListStart)
                                                .op(op::kAccumulateCellSum)
                                                .cellOperand(2, 4)
                                                .op(op::kAccumulateCellSum)
                                                .cellOperand(2, 9)
                                                .op(op::kFnSum)
                                                .op(op::kEnd)
                                                .bytes();
    const std::vector<uint8_t> storeInto =
        testing::Code().integer(1).op(op::kStoreCell).cellOperand(3, 4).op(op::kEnd).bytes();
    struct Case {
        std::string formula;
        std::vector<uint8_t> code;  // instead of the formula when set
        RowChange change;
        const char* listing;  // afterwards
    };
    const Case cases[] = {
        // Cells above, inside and below deleted rows, and inserted rows.
        {"A2+A3*A5", {}, deleteThreeFour, "CELL.DELETED A3 CELL A3 * CELL A2 + END"},
        {"A2+A3*A5", {}, insertTwoAtThree, "CELL A5 CELL A7 * CELL A2 + END"},
        // A cell read in place keeps its place in the code and reads ERR.
        {"add in place", addInPlace, deleteThreeFour, "CELL A1 ADD.CELL A32001 END"},
        {"add in place", addInPlace, insertTwoAtThree, "CELL A1 ADD.CELL A6 END"},
        {"sum in place", sumInPlace, deleteThreeFour,
         "LIST.START ACC.CELL.SUM B32001 ACC.CELL.SUM B7 @SUM END"},
        {"store", storeInto, deleteThreeFour, "INT 1 STORE.CELL C32001 END"},
        // Ranges: cut at the end, cut at the start, wholly deleted (row 0:
        // read as ERR), grown by rows inserted just below, moved, kept.
        {"@SUM(A1..B3)", {}, deleteThreeFour, "LIST.START RANGE A1..B2 ACC.RANGE.SUM @SUM END"},
        {"@SUM(A4..B9)", {}, deleteThreeFour, "LIST.START RANGE A3..B7 ACC.RANGE.SUM @SUM END"},
        {"@SUM(A3..B4)", {}, deleteThreeFour, "LIST.START RANGE A0..B32001 ACC.RANGE.SUM @SUM END"},
        {"@SUM(A2..B2)", {}, insertTwoAtThree, "LIST.START RANGE A2..B4 ACC.RANGE.SUM @SUM END"},
        {"@SUM(A3..B5)", {}, insertTwoAtThree, "LIST.START RANGE A5..B7 ACC.RANGE.SUM @SUM END"},
        {"@SUM(A1..B1)", {}, insertTwoAtThree, "LIST.START RANGE A1..B1 ACC.RANGE.SUM @SUM END"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> code = c.code.empty() ? compile(c.formula) : c.code;
        shiftCodeRows(code, c.change);
        EXPECT_EQ(codeListing(code), c.listing) << c.formula;
    }
    // What is gone stays gone when rows come back.
    std::vector<uint8_t> code = compile("A4+@SUM(A3..A4)");
    shiftCodeRows(code, deleteThreeFour);
    const std::string gone = codeListing(code);
    shiftCodeRows(code, insertTwoAtThree);
    EXPECT_EQ(codeListing(code), gone);
}

// Blocks held in memory, numbered by their place in the map.
class MemoryBlocks : public CodeBlocks {
  public:
    std::span<const uint8_t> acquire(uint16_t n) override { return acquireForWrite(n); }
    std::span<uint8_t> acquireForWrite(uint16_t n) override {
        auto it = blocks.find(n);
        if (it == blocks.end()) return {};
        ++held;
        return it->second;
    }
    void release(uint16_t) override { --held; }
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    int held = 0;
};

void append(std::vector<uint8_t>& to, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        to.push_back(uint8_t(w));
        to.push_back(uint8_t(w >> 8));
    }
}

TEST(ChainRows, TheChainIsWalkedAcrossItsBlocksHeadsIncluded) {
    // Block 7: head of B5 (the code continues in block 9 after its first
    // word), block 9: the rest, then the single reference B6 = +A8, the end.
    std::vector<uint8_t> formula = compile("A5*2");
    MemoryBlocks m;
    std::vector<uint8_t>& first = m.blocks[7];
    append(first, {op::kFormulaHead});
    first.insert(first.end(), {1, 5, 0});
    append(first, {uint16_t(formula.size())});
    first.insert(first.end(), formula.begin(), formula.begin() + 5);  // CELL A5
    append(first, {op::kContinue, 9});
    std::vector<uint8_t>& second = m.blocks[9];
    second.insert(second.end(), formula.begin() + 5, formula.end());
    append(second, {op::kFormulaHead});
    second.insert(second.end(), {1, 6, 0});
    append(second, {kHeadSingleReference});
    second.insert(second.end(), {0, 8, 0});
    append(second, {op::kChainEnd});

    // Where the rows lie: the first head's own row, its CELL's row, the
    // second head's own row and its single reference's row.
    auto rows = [&] {
        const size_t end = second.size() - 12;
        return std::vector<int>{readWord(first.data() + 3), readWord(first.data() + 10),
                                readWord(second.data() + end + 3),
                                readWord(second.data() + end + 8)};
    };
    EXPECT_TRUE(shiftChainRows(m, {7, 0}, RowChange::insertion(1, 2, 100)));
    EXPECT_EQ(m.held, 0);
    EXPECT_EQ(rows(), (std::vector<int>{7, 7, 8, 10}));

    // Deleting the rows of a formula's own cell parks its head where no
    // cell is; the CELL of a deleted row becomes the ERR operation.
    EXPECT_TRUE(shiftChainRows(m, {7, 0}, RowChange::deletion(6, 8, 100)));
    EXPECT_EQ(rows(), (std::vector<int>{kGoneRow, 7, kGoneRow, 7}));
    EXPECT_EQ(readWord(first.data() + 7), op::kDeletedCell);

    // A chain that runs into a block it was in already is damaged.
    second[second.size() - 2] = uint8_t(op::kContinue);
    second[second.size() - 1] = 0;
    append(second, {7});
    EXPECT_FALSE(shiftChainRows(m, {7, 0}, RowChange::insertion(50, 50, 100)));
    EXPECT_EQ(m.held, 0);
}

}  // namespace
}  // namespace tarvo
