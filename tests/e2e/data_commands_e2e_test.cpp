// Matrices, regression and rows end to end: the example applications run
// headless with key scripts that reach the commands through the default
// Data menu (Matrix, Regression, Rows), and the screens they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

class DataCommandsEndToEnd : public ExampleRun {
  protected:
    void SetUp() override {
        install("loan");
        install("trend");
    }
};

TEST_F(DataCommandsEndToEnd, RegressionFromTheMenuWritesTheLabelledReport) {
    const std::string fit = "/DRXA4..B15~YC4..C15~OE7~G";
    auto screen = screenAfter("TREND", fit);
    EXPECT_TRUE(has(sheetRow(screen, 7), "Regression Output:")) << sheetRow(screen, 7);
    EXPECT_TRUE(has(sheetRow(screen, 10), "R Squared")) << sheetRow(screen, 10);
    EXPECT_TRUE(has(sheetRow(screen, 14), "X Coefficient(s)    2.2511895")) << sheetRow(screen, 14);
    struct Figure {
        const char* cell;
        const char* shown;
    };
    // Against the least-squares fit in exact arithmetic: constant
    // 11.27577319588, R squared 0.99501947141, 12 observations, 9 degrees
    // of freedom, the adverts' coefficient 2.52835051546.
    const Figure figures[] = {{"H8", "H8: Entered: 11.275773196"},
                              {"H10", "H10: Entered: 0.9950194714"},
                              {"H11", "H11: Entered: 12"},
                              {"H12", "H12: Entered: 9"},
                              {"H14", "H14: Entered: 2.5283505155"}};
    for (const Figure& f : figures) {
        auto at = screenAfter("TREND", fit + "{GOTO}" + f.cell + "~");
        EXPECT_EQ(at[0], f.shown);
    }
    // Too few observations for two variables.
    auto few = screenAfter("TREND", "/DRXA4..B6~YC4..C6~OE7~G");
    bool said = false;
    for (const std::string& row : few) said = said || has(row, "Not enough data");
    EXPECT_TRUE(said);
}

TEST_F(DataCommandsEndToEnd, InvertAndMultiplyFromTheMenu) {
    struct Case {
        const char* keys;
        const char* shown;
    };
    const Case cases[] = {
        {"/DMIE4..F5~H4~{GOTO}H4~", "H4: Entered: 0.6"},
        {"/DMIE4..F5~H4~{GOTO}I4~", "I4: Entered: -0.7"},
        {"/DMIE4..F5~H4~{GOTO}I5~", "I5: Entered: 0.4"},
        {"/DMME4..F5~E4..F5~H7~{GOTO}H7~", "H7: Entered: 30"},
        {"/DMME4..F5~E4..F5~H7~{GOTO}I8~", "I8: Entered: 50"},
    };
    for (const Case& c : cases) EXPECT_EQ(screenAfter("TREND", c.keys)[0], c.shown) << c.keys;
    // A matrix that is not square is refused with its message.
    auto refused = screenAfter("TREND", "/DMIE4..F4~H4~");
    bool said = false;
    for (const std::string& row : refused) said = said || has(row, "not square");
    EXPECT_TRUE(said);
}

TEST_F(DataCommandsEndToEnd, InsertedRowsCarryTheLoanFormulasAlong) {
    auto s = screenAfter("LOAN", "/DWIA2..A3~{DOWN 4}{RIGHT}20000~");
    EXPECT_TRUE(has(sheetRow(s, 5), "Principal          $20,000.00")) << sheetRow(s, 5);
    EXPECT_TRUE(has(sheetRow(s, 9), "Monthly payment       $622.12")) << sheetRow(s, 9);
    EXPECT_TRUE(has(sheetRow(s, 10), "$22,396.48")) << sheetRow(s, 10);
    EXPECT_EQ(sheetRow(s, 3), "3");
}

TEST_F(DataCommandsEndToEnd, DeletedRowsShrinkTotalsAndBreakWhatReferredToThem) {
    // Month 3 goes: the totals lose it and move up a row.
    auto s = screenAfter("TREND", "/DWDA6~");
    EXPECT_TRUE(has(sheetRow(s, 6), "4         5        35")) << sheetRow(s, 6);
    EXPECT_TRUE(has(sheetRow(s, 16), "Total              72       476")) << sheetRow(s, 16);
    // The loan's yearly rate goes: the payment refers to it and shows ERR.
    auto loan = screenAfter("LOAN", "/DWDA4~");
    EXPECT_TRUE(has(sheetRow(loan, 6), "Monthly payment")) << sheetRow(loan, 6);
    EXPECT_TRUE(has(sheetRow(loan, 6), "ERR")) << sheetRow(loan, 6);
}

}  // namespace
}  // namespace tarvo
