#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "formula/formula_text.h"
#include "formula/parser.h"

namespace tarvo {
namespace {

class FormulaTextTest : public ::testing::Test {
  public:
    FormatSettings settings;
    SettingsFormulaContext context{settings, ReferenceLimits{256, 8192, false},
                                   [](std::string_view name, CellRange* range) {
                                       if (name != "DATA") return false;
                                       *range = {{1, 2}, {2, 9}};
                                       return true;
                                   }};

    std::vector<uint8_t> compile(std::string_view text) {
        FormulaBuffer buffer;
        ParseResult r = parseFormula(text, context, buffer);
        if (!r.ok) return {};
        return {buffer.bytes.begin(), buffer.bytes.begin() + buffer.length};
    }
    std::string text(std::string_view formula) {
        std::vector<uint8_t> code = compile(formula);
        EXPECT_FALSE(code.empty()) << formula;
        return formulaText(code).value_or("<none>");
    }
};

TEST_F(FormulaTextTest, TextsOfParsedFormulas) {
    struct Case {
        const char* formula;
        const char* text;
    } cases[] = {
        {"2*3^2-1", "3^2*2-1"},  // the deeper operand was placed first
        {"1-(2+3)", "1-(2+3)"},
        {"(1-2)-3", "1-2-3"},
        {"1-(2-3)", "1-(2-3)"},
        {"2^3^2", "2^3^2"},
        {"2^(3^2)", "2^(3^2)"},
        {"-2^2", "-2^2"},
        {"-(2^2)", "-(2^2)"},
        {"2^-2", "2^-2"},
        {"+A1>B1*C1#and#D1", "+B1*C1<A1#AND#D1"},
        {"#NOT#(A1#AND#B1)", "#NOT#(A1#AND#B1)"},
        {"1*(#NOT#2)", "1*(#NOT#2)"},
        {"\"a\"&(\"b\"&\"c\")", "+\"a\"&(\"b\"&\"c\")"},
        {"\"say \"\"hi\"\"\"", "+\"say \"\"hi\"\"\""},
        {"1.5E-3+2147483648", "0.0015+2147483648"},
        {"@sum(A1..B3,5,data)", "@SUM(A1..B3,5,A2..B9)"},
        {"@MAX(A1,2)", "@MAX(A1,2)"},
        {"@IF(A1,@PI,0)", "@IF(A1,@PI,0)"},
        {"@CHOOSE(A1,10,A2+1,\"x\")", "@CHOOSE(A1,10,A2+1,\"x\")"},
        {"@VLOOKUP(15,A1..B3,1)", "@VLOOKUP(15,A1..B3,1)"},
        {"@INDEX(A1..C5,1,2)", "@INDEX(A1..C5,1,2)"},
        {"@DSUM(A1..C9,2,E1..E2)", "@DSUM(A1..C9,2,E1..E2)"},
        {"@COLS(@@(A1))+@@(B1)", "@COLS(@@(A1))+@@(B1)"},
        {"", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.formula), c.text) << c.formula;
}

TEST_F(FormulaTextTest, OtherSettingsPunctuation) {
    std::vector<uint8_t> code = compile("@ROUND(1.5,1)");
    EXPECT_EQ(formulaText(code, {';', ','}).value_or("<none>"), "@ROUND(1,5;1)");
}

// Code the application compiler may hold: fused and reversed forms.
TEST(FormulaTextOfCode, FusedAndReversedForms) {
    struct Code {
        std::vector<uint8_t> b;
        Code& w(uint16_t x) {
            b.push_back(uint8_t(x));
            b.push_back(uint8_t(x >> 8));
            return *this;
        }
        Code& cell(int c, int r) {
            b.push_back(uint8_t(c - 1));
            return w(uint16_t(r));
        }
    };
    struct Case {
        Code code;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({Code().w(op::kCell).cell(1, 1).w(op::kAddConstInt).w(5).w(op::kEnd), "+A1+5"});
    cases.push_back(
        {Code().w(op::kInt).w(2).w(op::kSubtractReversedCell).cell(1, 1).w(op::kEnd), "+A1-2"});
    cases.push_back(
        {Code().w(op::kInt).w(2).w(op::kCellOperatorBase + op::kMultiply).cell(2, 3).w(op::kEnd),
         "2*B3"});
    cases.push_back({Code().w(op::kCellOperatorBase + op::kNegate).cell(1, 1).w(op::kEnd), "-A1"});
    cases.push_back({Code().w(op::kInt).w(2).w(op::kInt).w(1).w(op::kAtan2Reversed).w(op::kEnd),
                     "@ATAN2(1,2)"});
    cases.push_back(
        {Code().w(op::kInt).w(7).w(op::kSubtractReversedConstInt).w(1).w(op::kEnd), "1-7"});
    cases.push_back(
        {Code().w(op::kInt).w(uint16_t(-3)).w(op::kInt).w(2).w(op::kPower).w(op::kEnd), "-3^2"});
    cases.push_back({Code()
                         .w(op::kListStart)
                         .w(op::kAccumulateCellSum)
                         .cell(1, 1)
                         .w(op::kAccumulateCellSum)
                         .cell(1, 2)
                         .w(op::kFnSum)
                         .w(op::kEnd),
                     "@SUM(A1,A2)"});
    // A chain formula: head of C1, 10 bytes of code, no END.
    cases.push_back({Code()
                         .w(op::kFormulaHead)
                         .cell(3, 1)
                         .w(10)
                         .w(op::kCell)
                         .cell(1, 1)
                         .w(op::kCellOperatorBase + op::kAdd)
                         .cell(1, 2)
                         .w(op::kFormulaHead),
                     "+A1+A2"});
    cases.push_back(
        {Code().w(op::kFormulaHead).cell(3, 1).w(kHeadSingleReference | 3).cell(4, 4), "+D4"});
    for (Case& c : cases) EXPECT_EQ(formulaText(c.code.b).value_or("<none>"), c.text) << c.text;
}

TEST(FormulaTextOfCode, CodeNoTextCanSay) {
    std::vector<std::vector<uint8_t>> cases = {
        {},
        {uint8_t(op::kEnd), 1},        // nothing computed
        {uint8_t(op::kInt), 0, 1, 0},  // no END
        {uint8_t(op::kInt), 0, 1, 0, uint8_t(op::kInt), 0, 2, 0, uint8_t(op::kEnd),
         1},                                           // two values
        {uint8_t(op::kAdd), 0, uint8_t(op::kEnd), 1},  // operator without operands
        {0xD8, 1, 0, 0, uint8_t(op::kEnd), 1},         // 472 jump
        {uint8_t(op::kRange), 0, 0, 0, 1, 0, 2, 0, uint8_t(op::kEnd), 1},  // a range as value
        {0xFB, 1, 0, 1, 0, uint8_t(op::kEnd), 1},                          // 507 on nothing
    };
    for (auto& c : cases) EXPECT_FALSE(formulaText(c).has_value());
}

// Whatever the parser accepts comes back from its text as the same code.
TEST_F(FormulaTextTest, TextCompilesBackToTheSameCode) {
    std::mt19937 random(777);
    const char* pieces[] = {"1",   "2.5",    "A1",        "B2..C4", "\"s\"",    "@PI",     "data",
                            "+",   "-",      "*",         "/",      "^",        "=",       "<>",
                            "<",   ">=",     "&",         "#AND#",  "#OR#",     "#NOT#",   "(",
                            ")",   ",",      "@SUM(",     "@IF(",   "@CHOOSE(", "@ROUND(", "@COLS(",
                            "@@(", "@DSUM(", "@VLOOKUP(", "@MAX(",  "70000",    "1E300"};
    int compiled = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string formula;
        const int n = 1 + int(random() % 14);
        for (int i = 0; i < n; ++i) formula += pieces[random() % std::size(pieces)];
        FormulaBuffer first;
        if (!parseFormula(formula, context, first).ok) continue;
        ++compiled;
        std::optional<std::string> back = formulaText(first.code());
        ASSERT_TRUE(back.has_value()) << formula;
        FormulaBuffer again;
        ASSERT_TRUE(parseFormula(*back, context, again).ok) << formula << " -> " << *back;
        EXPECT_TRUE(std::ranges::equal(first.code(), again.code())) << formula << " -> " << *back;
    }
    EXPECT_GT(compiled, 500);
}

}  // namespace
}  // namespace tarvo
