// Every @function with every kind of argument gives a value, ERR or NA and
// leaves exactly one entry: no crash, no hang, no read outside its range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/formula_fixture.h"
#include "formula/opcodes.h"

namespace tarvo {
namespace {

using FunctionsRobustness = FormulaFixture;

// Walks the whole opcode range and tries every combination of the 13 argument kinds for each
// function. Nothing is popped between formulas, so the level must come back to 1 each time, not
// one higher than before.
TEST_F(FunctionsRobustness, AnyArgumentKindGivesOneSoundResult) {
    mixedTable();
    const std::vector<std::string> arguments = {
        "0",      "-1",  "1E+300", "0.5",    "70000", "\"\"",   "\"abc\"",
        "\"A1\"", "@NA", "@ERR",   "A1..C3", "B2",    "C1..C1",
    };
    int evaluated = 0;
    for (int opcode = op::kFirstFunction; opcode <= op::kLastFunction; ++opcode) {
        const OpcodeInfo& info = opcodeInfo(Opcode(opcode));
        // An opcode without a name has no spelling to put into a formula.
        if (!info.name || opcode == op::kFnApp) continue;
        std::vector<int> counts;
        // Three counts give 13 + 169 + 2197 = 2379 formulas for each such function.
        if (info.argumentCount == kVariableArguments)
            counts = {1, 2, 3};
        else
            counts = {info.argumentCount};
        for (int n : counts) {
            // Without arguments the name stands bare, with no parentheses, and there is nothing to
            // combine.
            if (n == 0) {
                std::string r = calc(info.name);
                EXPECT_EQ(stack.level(), 1) << info.name;
                ++evaluated;
                continue;
            }
            std::vector<size_t> pick(n, 0);
            for (;;) {
                std::string formula = std::string(info.name) + "(";
                for (int i = 0; i < n; ++i) formula += (i ? "," : "") + arguments[pick[i]];
                formula += ")";
                FormulaBuffer buffer;
                // A combination that the parser refuses is passed over and not counted.
                if (parseFormula(formula, context, buffer).ok) {
                    evaluator.evaluate(buffer.code());
                    ASSERT_EQ(stack.level(), 1) << formula;
                    ValueTag t = stack.tagAt(1);
                    ASSERT_TRUE(t == ValueTag::kSmall || t == ValueTag::kLong ||
                                t == ValueTag::kDouble || t == ValueTag::kText ||
                                t == ValueTag::kErr || t == ValueTag::kNA)
                        << formula;
                    if (t == ValueTag::kDouble) {
                        ASSERT_TRUE(std::isfinite(stack.doubleAt(1))) << formula;
                    }
                    if (t == ValueTag::kText) {
                        ASSERT_LE(stack.textAt(1).size(), 240u) << formula;
                    }
                    ++evaluated;
                }
                // Counts up like an odometer whose first wheel turns fastest: with two arguments
                // {12, 0} becomes {0, 1}. After {12, 12} both wrap, i reaches n and the loop ends.
                int i = 0;
                while (i < n && ++pick[i] == arguments.size()) pick[i++] = 0;
                if (i == n) break;
            }
        }
    }
    // Keeps the test from passing when the parser refuses nearly everything.
    EXPECT_GT(evaluated, 10000);
}

}  // namespace
}  // namespace tarvo
