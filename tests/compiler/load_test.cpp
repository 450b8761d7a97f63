// What the compiler writes, the runtime's loader takes: every section, the
// chain bound to its cells, the menus, the catalogue and the title.
#include <gtest/gtest.h>

#include <cmath>

#include "compiler_support.h"
#include "formula/evaluator_cells.h"
#include "formula/function_registry.h"
#include "shell/loader_harness.h"

namespace tarvo {
namespace {

TEST(CompiledApplicationLoads, LoanExample) {
    BuildResult built;
    ByteVector file = testing::buildFile(
        testing::readTextFile(std::string(TARVO_SOURCE_DIR) + "/examples/loan.toml"), &built);
    testing::LoaderHarness h;
    h.write("LOAN.OVR", file);
    ASSERT_TRUE(h.load("LOAN.OVR")) << "stage " << h.stage << ": "
                                    << (h.reporter.shown.empty() ? "" : h.reporter.shown[0].detail);
    EXPECT_EQ(h.stage, 6);

    // The chain: one head per formula, bound to a cell that carries the mark.
    EXPECT_EQ(h.loaded->code.heads.size(), built.chainOrder.size());
    for (const auto& [column, row] : built.chainOrder) {
        ASSERT_TRUE(h.loaded->code.formulaOf(column, row).has_value()) << column << "," << row;
        ASSERT_TRUE(h.store->cellLocate(column, row));
        EXPECT_TRUE(h.store->currentFlags() & CellFlags::kInputCell);
    }
    // Labels come back with their texts; names are found.
    ASSERT_TRUE(h.store->cellLocate(1, 1));
    EXPECT_EQ(h.store->getText(), "LOAN CALCULATOR");
    EXPECT_EQ(h.store->currentFlags() & CellFlags::kAlignMask, CellFlags::kAlignCentre);
    CellRange r;
    ASSERT_TRUE(h.store->nameRange("PRINCIPAL", &r));
    EXPECT_EQ(r, CellRange::single({2, 3}));
    EXPECT_EQ(h.store->lastColumn(), 12);
    EXPECT_EQ(h.store->lastRow(), 80);

    // The menu: the author's item first, the dialogs found by name.
    const MenuTree& menus = h.loaded->menus;
    auto top = menus.children(MenuTree::kRoot);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(menus.name(top[0]), "&Loan");
    for (const char* name : {"FER", "RO", "VQ", "RSL"})
        EXPECT_GE(menus.findByName(kNodeSubmenu, name), 0) << name;

    // The catalogue and the title screen.
    std::string text;
    ASSERT_TRUE(h.catalogue->getMessage(5, text));
    EXPECT_EQ(text, "Loan calculator 1.0 - starting");
    ASSERT_TRUE(h.catalogue->getMessage(201, text));
    EXPECT_EQ(text, "Range: ");
    EXPECT_EQ(h.rowText(6), "                               LOAN CALCULATOR");
    EXPECT_EQ(h.rowText(25), "Loan calculator 1.0 - starting");
}

// Runs the loaded chain once in its order, as a full pass would.
TEST(CompiledApplicationLoads, ChainComputesTheLoan) {
    BuildResult built;
    ByteVector file = testing::buildFile(
        testing::readTextFile(std::string(TARVO_SOURCE_DIR) + "/examples/loan.toml"), &built);
    testing::LoaderHarness h;
    h.write("LOAN.OVR", file);
    ASSERT_TRUE(h.load("LOAN.OVR"));
    StoreWorksheet sheet(*h.store);
    FunctionRegistry functions;
    registerFormulaFunctions(functions);
    Evaluator evaluator(h.stack, sheet, functions, h.reporter);
    PageCodeBlocks blocks(*h.pages);
    evaluator.setCodeBlocks(&blocks);
    for (const auto& [column, row] : built.chainOrder) {
        CodePosition head = *h.loaded->code.formulaOf(column, row);
        CodePosition code{head.block, uint16_t(head.offset + 7)};  // after the 5-byte head
        evaluator.evaluateFrom(code);
        sheet.storeValue(column, row, h.stack, 1);
        h.stack.reset();
    }
    auto value = [&](int column, int row) {
        h.stack.reset();
        sheet.pushCellValue(h.stack, column, row);
        double v = h.stack.numberAt(1);
        h.stack.reset();
        return v;
    };
    // 10000 over 36 months at 7.5 % a year.
    const double rate = 0.075 / 12;
    const double payment = 10000 * rate / (1 - std::pow(1 + rate, -36));
    EXPECT_NEAR(value(2, 7), payment, 1e-9);
    EXPECT_NEAR(value(2, 9), payment * 36 - 10000, 1e-6);
    // The balance after the last payment is paid off; later months pay nothing.
    EXPECT_NEAR(value(5, 12 + 35), 0, 1e-6);
    EXPECT_EQ(value(2, 12 + 36), 0);
}

}  // namespace
}  // namespace tarvo
