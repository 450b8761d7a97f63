/*
 * Checks that compiled formula code can be turned back into text that compiles to the very same
 * bytes. Fixed tables pair a source formula, or code assembled by hand, with the text expected for
 * it, or expect no text at all. Two randomized tests then run a loop of parse, print, parse again
 * and compare the two codes, since the text itself may differ from the source. The fixture
 * supplies the parsing context, in which one named range exists; the tests on hand-made code need
 * no fixture because they skip the parser.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "formula/formula_text.h"
#include "formula/parser.h"

namespace tarvo {
namespace {

class FormulaTextTest : public ::testing::Test {
  public:
    // Must stay above context: members are constructed in declaration order, and context takes
    // settings as a constructor argument.
    FormatSettings settings;
    SettingsFormulaContext context{settings, ReferenceLimits{256, 8192, false},
                                   [](std::string_view name, CellRange* range) {
                                       // The comparison is exact, yet formulas here also write
                                       // "data" in lower case and expect it to resolve, so the
                                       // name has to arrive in capitals. Any other name is unknown
                                       // to the context and makes no range.
                                       if (name != "DATA") return false;
                                       *range = {{1, 2}, {2, 9}};
                                       return true;
                                   }};

    // An empty result stands for a refused formula. That is unambiguous because even an empty
    // source compiles to code, the one printed as "0".
    std::vector<uint8_t> compile(std::string_view text) {
        FormulaBuffer buffer;
        ParseResult r = parseFormula(text, context, buffer);
        if (!r.ok) return {};
        // Only the first length bytes of the buffer are code; the rest must not reach a comparison
        // or the printer.
        return {buffer.bytes.begin(), buffer.bytes.begin() + buffer.length};
    }
    std::string text(std::string_view formula) {
        std::vector<uint8_t> code = compile(formula);
        EXPECT_FALSE(code.empty()) << formula;
        return formulaText(code).value_or("<none>");
    }
};

// The expected text follows the order of the code, not of the source. Swapping operands turns
// A1>B1*C1 into B1*C1<A1. Parentheses stay only where the meaning needs them: (1-2)-3 loses them,
// 1-(2-3) does not, and (#NOT#1)+3 keeps them because #NOT# would otherwise take in 1+3. A text
// that would begin with a cell or a quote gets a "+" in front. A named range prints as its corners
// here, since no option supplies names.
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
        {"1*(#NOT#2)", "1*#NOT#2"},
        {"(1*#NOT#2)+3", "3+1*#NOT#2"},
        {"A1+#NOT#(B1-C1)", "+A1+#NOT#B1-C1"},
        {"(#NOT#1)+3", "(#NOT#1)+3"},
        {"A1&-B1", "+A1&-B1"},
        {"(A1&-B1)&C1", "(A1&-B1)&C1"},
        {"\"a\"&(\"b\"&\"c\")", "+\"a\"&(\"b\"&\"c\")"},
        {"\"say \"\"hi\"\"\"", "+\"say \"\"hi\"\"\""},
        // Numbers in the shortest text that reads back exactly.
        {"1.5E-3+2147483648", ".0015+2147483648"},
        {"1000000000+1200000+0.5", "1E9+12E5+.5"},
        {"0.0000001*1e300", "1E-7*1E300"},
        {"123456+2.5E20+1.25E-20", "123456+25E19+125E-22"},
        {"0.1+1/3", "1/3+.1"},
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

// Punctuation is chosen when printing, not when compiling: the source uses a point and a comma,
// and the same code comes out with a decimal comma and a semicolon. Both options change together,
// as 1,5,1 could not be told apart.
TEST_F(FormulaTextTest, OtherSettingsPunctuation) {
    std::vector<uint8_t> code = compile("@ROUND(1.5,1)");
    FormulaTextOptions options;
    options.argumentSeparator = ';';
    options.decimalPoint = ',';
    EXPECT_EQ(formulaText(code, options).value_or("<none>"), "@ROUND(1,5;1)");
}

// Code the application compiler may hold: fused and reversed forms.
TEST(FormulaTextOfCode, FusedAndReversedForms) {
    // Assembles code byte by byte; each call returns the object so that calls can be chained.
    struct Code {
        std::vector<uint8_t> b;
        // Words go in low byte first, so 0x0102 is stored as 02 01.
        Code& w(uint16_t x) {
            b.push_back(uint8_t(x));
            b.push_back(uint8_t(x >> 8));
            return *this;
        }
        // A cell operand takes three bytes: the column counted from zero, then the row as a word
        // counted from one. Cell (3, 1), which is C1, becomes 02 01 00.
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
    // In a reversed form the operand carried by the instruction is the left side: 2 is computed
    // first, yet the text is A1-2.
    cases.push_back(
        {Code().w(op::kInt).w(2).w(op::kSubtractReversedCell).cell(1, 1).w(op::kEnd), "+A1-2"});
    // A fused operator that is not reversed keeps the computed value on the left, hence 2*B3.
    cases.push_back(
        {Code().w(op::kInt).w(2).w(op::kCellOperatorBase + op::kMultiply).cell(2, 3).w(op::kEnd),
         "2*B3"});
    cases.push_back({Code().w(op::kCellOperatorBase + op::kNegate).cell(1, 1).w(op::kEnd), "-A1"});
    // The value pushed last is the first argument here: 2 then 1 reads as @ATAN2(1,2).
    cases.push_back({Code().w(op::kInt).w(2).w(op::kInt).w(1).w(op::kAtan2Reversed).w(op::kEnd),
                     "@ATAN2(1,2)"});
    cases.push_back(
        {Code().w(op::kInt).w(7).w(op::kSubtractReversedConstInt).w(1).w(op::kEnd), "1-7"});
    // No parentheses are expected around the negative constant, because a leading minus binds
    // tighter than "^" in this syntax. It is the negated power that needs them, as in -(2^2).
    cases.push_back(
        {Code().w(op::kInt).w(uint16_t(-3)).w(op::kInt).w(2).w(op::kPower).w(op::kEnd), "-3^2"});
    // Each accumulating instruction adds one cell to the list opened before it, and the printer
    // has to gather them back into separate arguments of the closing function.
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
    // As in the case above, the length in the head, not an END, tells where the code stops. Here
    // the length is 3, exactly one cell operand, and the flag beside it says that the operand
    // stands alone, with no instruction word before it.
    cases.push_back(
        {Code().w(op::kFormulaHead).cell(3, 1).w(kHeadSingleReference | 3).cell(4, 4), "+D4"});
    for (Case& c : cases) EXPECT_EQ(formulaText(c.code.b).value_or("<none>"), c.text) << c.text;
}

// Written as raw bytes, low byte first, so that broken code can be spelled out. The 1 after each
// END is its high byte, and 0xD8, 1 is 0x01D8, or 472. Each case must give no value rather than a
// partial text.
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
    // The fixed seed makes a failing round come up again on the next run.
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
        // Pieces are joined without spaces, so neighbours can merge into one token: "A1" and "1"
        // make A11, "1" and "2.5" make 12.5.
        for (int i = 0; i < n; ++i) formula += pieces[random() % std::size(pieces)];
        FormulaBuffer first;
        // Random joins often make no formula at all; those say nothing about the printer and are
        // passed over.
        if (!parseFormula(formula, context, first).ok) continue;
        ++compiled;
        std::optional<std::string> back = formulaText(first.code());
        // Fatal, because the next lines dereference the result.
        ASSERT_TRUE(back.has_value()) << formula;
        FormulaBuffer again;
        ASSERT_TRUE(parseFormula(*back, context, again).ok) << formula << " -> " << *back;
        EXPECT_TRUE(std::ranges::equal(first.code(), again.code())) << formula << " -> " << *back;
    }
    // Without a floor on the count, a parser that refused everything would let this test pass with
    // nothing checked.
    EXPECT_GT(compiled, 500);
}

// Random well-formed formulas, with the redundant parentheses, "$" signs,
// spellings of numbers and names an author might write.
class FormulaMaker {
  public:
    explicit FormulaMaker(uint32_t seed) : random_(seed) {}

    std::string formula() { return expression(0); }

  private:
    // Gives 0 to n-1, so n must be positive. Every choice draws from the one generator, so adding
    // or removing a draw changes all the formulas after it.
    int pick(int n) { return int(random_() % unsigned(n)); }
    std::string pickOf(std::initializer_list<const char*> texts) {
        return *(texts.begin() + pick(int(texts.size())));
    }

    std::string number() {
        switch (pick(6)) {
            case 0:
                return std::to_string(pick(40000));
            case 1:
                // A digit followed by 3 to 17 zeros, a spelling that an exponent can shorten:
                // 1000000000 prints as 1E9.
                return std::to_string(1 + pick(9)) + std::string(size_t(3 + pick(15)), '0');
            case 2:
                return pickOf({"1E9", "2.5E20", "1e-7", "1.25E-20", "3E300", "12E5"});
            case 3:
                return "0." + std::to_string(pick(100000));
            case 4:
                // The fraction may end in zeros, as in 7.120, which the shortest text has to drop.
                return std::to_string(pick(1000)) + "." + std::to_string(pick(1000));
            default:
                return pickOf({"0.1", "0.5", ".25", "100", "2147483648", "65536"});
        }
    }
    std::string cell() {
        std::string c = pick(4) == 0 ? "$" : "";
        c += char('A' + pick(8));
        if (pick(4) == 0) c += "$";
        return c + std::to_string(1 + pick(300));
    }
    std::string range() {
        switch (pick(3)) {
            case 0:
                // Four spellings of one range, the one the fixture knows as DATA.
                return pickOf({"data", "DATA", "$A$2..$B$9", "A2..B9"});
            case 1:
                return cell();
            default:
                // The corners are drawn independently, so they can come in any order.
                return cell() + ".." + cell();
        }
    }
    std::string atom(int depth) {
        // Beyond depth 3 only numbers and cells remain. Together with the missing operators in
        // expression at that depth, this ends the recursion, as every nested call goes one level
        // deeper.
        switch (pick(depth > 3 ? 3 : 8)) {
            case 0:
            case 1:
                return number();
            case 2:
                return cell();
            case 3:
                return "\"" + pickOf({"", "a", "say \"\"hi\"\"", "x y"}) + "\"";
            case 4:
                return pickOf({"@SUM(", "@MAX(", "@MIN(", "@AVG(", "@COUNT("}) + range() + "," +
                       expression(depth + 1) + ")";
            case 5:
                // The third argument is drawn without regard to the function chosen; a formula the
                // parser refuses for it is passed over by the test.
                return pickOf({"@IF(", "@ROUND(", "@MOD("}) + expression(depth + 1) + "," +
                       expression(depth + 1) +
                       (pick(2) ? std::string(",") + expression(depth + 1) : "") + ")";
            case 6:
                return "@CHOOSE(" + expression(depth + 1) + "," + expression(depth + 1) + "," +
                       expression(depth + 1) + ")";
            default:
                return pickOf({"@ABS(", "@INT(", "@SQRT(", "-", "#NOT#"}) +
                       (pick(2) ? "(" + expression(depth + 1) + ")" : atom(depth + 1));
        }
    }
    std::string expression(int depth) {
        std::string e = atom(depth);
        const int operators = depth > 3 ? 0 : pick(4);
        for (int i = 0; i < operators; ++i) {
            e += pickOf({"+", "-", "*", "/", "^", "=", "<>", "<", ">=", "&", "#AND#", "#OR#"});
            e += pick(3) == 0 ? "(" + expression(depth + 1) + ")" : atom(depth + 1);
        }
        // One expression in five is wrapped whole, which often adds parentheses the printer should
        // leave out.
        return pick(5) == 0 ? "(" + e + ")" : e;
    }

    std::mt19937 random_;
};

// The printer gives back the shortest faithful text: it compiles to the same
// code and is never longer than what the author wrote (but for a "+" put in
// front of a text that would start like a label).
TEST_F(FormulaTextTest, TextIsFaithfulAndNoLongerThanTheSource) {
    FormulaTextOptions options;
    // Needed for the length check: a source that says "data" has 4 characters, while A2..B9 has 6.
    // An empty string means that the range has no name.
    options.rangeName = [](const CellRange& r) {
        return r == CellRange{{1, 2}, {2, 9}} ? std::string("DATA") : std::string();
    };
    FormulaMaker maker(2024);
    int compiled = 0;
    size_t longest = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string formula = maker.formula();
        if (formula.size() > 240) continue;
        FormulaBuffer first;
        if (!parseFormula(formula, context, first).ok) continue;
        ++compiled;
        longest = std::max(longest, formula.size());
        std::optional<std::string> back = formulaText(first.code(), options);
        ASSERT_TRUE(back.has_value()) << formula;
        // Allows for just one extra character: A1&-B1 has 6 and prints as +A1&-B1 with 7.
        const bool plusAdded = (*back)[0] == '+' && formula[0] != '+';
        EXPECT_LE(back->size(), formula.size() + (plusAdded ? 1 : 0)) << formula << " -> " << *back;
        FormulaBuffer again;
        ASSERT_TRUE(parseFormula(*back, context, again).ok) << formula << " -> " << *back;
        EXPECT_TRUE(std::ranges::equal(first.code(), again.code())) << formula << " -> " << *back;
    }
    EXPECT_GT(compiled, 5000);
    // Counts only formulas that compiled, so the length check is known to have covered long,
    // nested ones too.
    EXPECT_GT(longest, 150u);
}

}  // namespace
}  // namespace tarvo
