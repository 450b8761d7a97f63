/*
 * Runs the evaluator on hand-built formula code against an in-memory worksheet, so operand rules,
 * jumps, nesting and damaged code can be tested without a parser or a real cell store. Code
 * objects assemble the opcodes, run adds END and evaluates, and describeTop turns the top of the
 * stack into a string whose prefix gives the kind: S, L and D for small, long and double, T for
 * text, R for a range. Many tables are run twice, since integer mode changes some results.
 * Settings stay on the evaluator between runs, so tests set or restore them around each step.
 * Later parts cover code split over blocks and the scan that looks for references to changed cells
 * without reading them.
 */
#include "formula/evaluator.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "formula/opcodes.h"
#include "support/formula_fixtures.h"
#include "support/recording_reporter.h"

namespace tarvo {
namespace {

using testing::Code;
using testing::describeTop;
using testing::MapWorksheet;

// Routines that stand in for the function families where a test needs a
// function the evaluator does not compute itself.
void isErrRoutine(Evaluator& ev) {
    ValueStack& s = ev.stack();
    // The tag is read before the pop, because afterwards the top is a different entry. NA gives 0,
    // as only ERR counts here.
    bool err = s.topTag() == ValueTag::kErr;
    s.pop();
    s.pushSmall(err ? 1 : 0);
}
void modRoutine(Evaluator& ev) {  // x - y * trunc(x / y), enough for argument order
    ValueStack& s = ev.stack();
    // When an operand is ERR or NA, passErrors has already replaced both operands by it, so the
    // routine just returns.
    if (passErrors(s, 2)) return;
    // The last argument is on top, so x lies one level below y; swapping them would turn
    // @MOD(-7,3) into @MOD(3,-7).
    double x = toDouble(s, s.level() - 1), y = toDouble(s, s.level());
    // Both operands are replaced by the result in one step. With y = 0 the expression is not a
    // number, which replaceWithDouble turns into ERR.
    replaceWithDouble(s, 2, x - y * std::trunc(x / y));
}
void overflowRoutine(Evaluator& ev) {  // computes past the double range
    ValueStack& s = ev.stack();
    // Volatile keeps the compiler from working out the product in advance, so the overflow really
    // happens while the formula runs.
    volatile double big = 1e308;
    double x = toDouble(s, s.level());
    s.pop();
    s.pushDouble(big * 10 * x);
}
void invalidButFiniteRoutine(Evaluator& ev) {  // raises invalid, then hides it
    ValueStack& s = ev.stack();
    volatile double m = -1;
    // The square root of -1 sets the invalid flag and gives a NaN, which the push below replaces
    // by an ordinary number.
    volatile double r = std::sqrt(m);
    s.pop();
    // A NaN is not equal to itself, so 2.0 is pushed. The value looks harmless, and only the
    // floating-point flag can still reveal the failure.
    s.pushDouble(r == r ? 1.0 : 2.0);
}
void untidyRoutine(Evaluator& ev) {  // leaves two results instead of one
    ValueStack& s = ev.stack();
    s.pop();
    s.pushSmall(7);
    s.pushSmall(8);
}

// Gives each test a fresh stack, worksheet, registry, reporter and evaluator. The evaluator is
// declared last because it is built from the other four, and so it is also destroyed before them.
class EvaluatorTest : public ::testing::Test {
  protected:
    EvaluatorTest() : ev(stack, sheet, functions, reporter) {
        // Some routines sit under opcodes whose names don't fit them: square root overflows,
        // logarithm hides an invalid operation, and absolute value leaves two results. A test that
        // uses these opcodes gets that behaviour and not the mathematical function.
        functions.add(op::kFnIsErr, isErrRoutine);
        functions.add(op::kFnMod, modRoutine);
        functions.add(op::kFnSqrt, overflowRoutine);
        functions.add(op::kFnLn, invalidButFiniteRoutine);
        functions.add(op::kFnAbs, untidyRoutine);
    }

    std::string run(Code code) {
        code.end();
        // Besides the value, each run checks that the code stopped at END and left exactly one
        // entry, so a stack imbalance shows up even when the top happens to be right. Damaged code
        // must therefore call evaluate directly.
        EvaluationEnd end = ev.evaluate(code.span());
        EXPECT_EQ(end.opcode, op::kEnd);
        EXPECT_EQ(stack.level(), 1);
        return describeTop(stack);
    }

    ValueStack stack;
    MapWorksheet sheet;
    FunctionRegistry functions;
    testing::RecordingReporter reporter;
    Evaluator ev;
};

// One row of a table test. The code is kept without END, which run adds to its own copy, so the
// same row can be evaluated in both modes.
struct Case {
    const char* what;
    Code code;
    const char* expected;
    const char* integerMode = nullptr;  // result in integer mode, when it differs
};

// Operands are pushed left to right before the operator, so the first one ends up below the
// second.
Code ints(int a, int b, int k) {
    return Code().integer(a).integer(b).op(k);
}

// Whole numbers climb from small to long to double as results outgrow 16 and 32 bits: 32767 + 1 is
// a long, 2147483647 + 1 a double. Integer mode has no double to climb to and gives ERR instead.
// Its division truncates toward zero, so -7/2 is -3. A long never shrinks back, as 2 + -1 on a
// long shows. Text counts as 0, and ERR wins over NA on either side.
TEST_F(EvaluatorTest, ArithmeticAndOperandRules) {
    const std::vector<Case> cases = {
        {"2*3^2-1",
         Code()
             .integer(2)
             .integer(3)
             .integer(2)
             .op(op::kPower)
             .op(op::kMultiply)
             .integer(1)
             .op(op::kSubtract),
         "D:17"},
        {"1+2*3-4",
         Code()
             .integer(1)
             .integer(2)
             .integer(3)
             .op(op::kMultiply)
             .op(op::kAdd)
             .integer(4)
             .op(op::kSubtract),
         "S:3"},
        {"-2^2", Code().integer(2).op(op::kNegate).integer(2).op(op::kPower), "D:4"},
        {"2^3^2", Code().integer(2).integer(3).op(op::kPower).integer(2).op(op::kPower), "D:64"},
        {"32767+1", ints(32767, 1, op::kAdd), "L:32768"},
        {"-32768-1", ints(-32768, 1, op::kSubtract), "L:-32769"},
        {"300*300", ints(300, 300, op::kMultiply), "L:90000"},
        {"long+small stays long", Code().longer(2).integer(-1).op(op::kAdd), "L:1"},
        {"2147483647+1", Code().longer(2147483647).integer(1).op(op::kAdd), "D:2147483648", "ERR"},
        {"-2147483648-1", Code().longer(INT32_MIN).integer(1).op(op::kSubtract), "D:-2147483649",
         "ERR"},
        {"65536*65536", Code().longer(65536).longer(65536).op(op::kMultiply), "D:4294967296",
         "ERR"},
        {"7/2", ints(7, 2, op::kDivide), "D:3.5", "S:3"},
        {"-7/2", ints(-7, 2, op::kDivide), "D:-3.5", "S:-3"},
        {"6/3", ints(6, 3, op::kDivide), "D:2", "S:2"},
        {"7.5/2 stays double", Code().real(7.5).integer(2).op(op::kDivide), "D:3.75", "D:3.75"},
        {"1/0", ints(1, 0, op::kDivide), "ERR", "ERR"},
        {"1/-0.0", Code().integer(1).real(-0.0).op(op::kDivide), "ERR"},
        {"1e308*10", Code().real(1e308).integer(10).op(op::kMultiply), "ERR"},
        {"1e308+1e308", Code().real(1e308).real(1e308).op(op::kAdd), "ERR"},
        {"10^400", ints(10, 400, op::kPower), "ERR"},
        {"0^-1", ints(0, -1, op::kPower), "ERR"},
        {"(-8)^3", ints(-8, 3, op::kPower), "D:-512"},
        {"(-8)^(1/3)", Code().integer(-8).integer(1).integer(3).op(op::kDivide).op(op::kPower),
         "ERR", "D:1"},  // 1/3 is 0 in integer mode
        {"-(-32768)", Code().integer(-32768).op(op::kNegate), "L:32768"},
        {"-(-2147483648)", Code().longer(INT32_MIN).op(op::kNegate), "D:2147483648", "ERR"},
        {"-\"abc\"", Code().str("abc").op(op::kNegate), "S:0"},
        {"-2.5", Code().real(2.5).op(op::kNegate), "D:-2.5"},
        {"+5 unary plus", Code().integer(5).op(op::kUnaryPlus), "S:5"},
        {"\"abc\"+1", Code().str("abc").integer(1).op(op::kAdd), "S:1"},
        {"\"a\"+\"b\"", Code().str("a").str("b").op(op::kAdd), "S:0"},
        {"@NA+@ERR", Code().op(op::kFnNa).op(op::kFnErr).op(op::kAdd), "ERR"},
        {"@ERR+@NA", Code().op(op::kFnErr).op(op::kFnNa).op(op::kAdd), "ERR"},
        {"@NA+1", Code().op(op::kFnNa).integer(1).op(op::kAdd), "NA"},
        {"1*@NA", Code().integer(1).op(op::kFnNa).op(op::kMultiply), "NA"},
        {"-@NA", Code().op(op::kFnNa).op(op::kNegate), "NA"},
        {"@NA/0", Code().op(op::kFnNa).integer(0).op(op::kDivide), "NA"},
        {"@PI", Code().op(op::kFnPi), "D:3.14159265358979"},
        {"@TRUE+@TRUE", Code().op(op::kFnTrue).op(op::kFnTrue).op(op::kAdd), "S:2"},
        {"@FALSE", Code().op(op::kFnFalse), "S:0"},
    };
    for (const Case& c : cases) {
        // Set for each row, because the second half of the loop body leaves the evaluator in
        // integer mode.
        ev.setIntegerMode(false);
        EXPECT_EQ(run(c.code), c.expected) << c.what;
        ev.setIntegerMode(true);
        // A row without its own integer result must give the same value in both modes.
        EXPECT_EQ(run(c.code), c.integerMode ? c.integerMode : c.expected)
            << c.what << " (integer mode)";
    }
}

// Text compares after folding a-z to upper case. That is why the bracket, 0x5B, sorts above z,
// which has become 0x5A. Against a number a text counts as 0, and in logic as false. Concatenation
// is stricter: a number on either side is ERR, unless the other operand is NA or ERR, which is
// passed on.
TEST_F(EvaluatorTest, ComparisonsLogicAndConcatenation) {
    const std::vector<Case> cases = {
        {"\"abc\"=0", Code().str("abc").integer(0).op(op::kEqual), "S:1"},
        {"\"abc\"<\"ABD\"", Code().str("abc").str("ABD").op(op::kLess), "S:1"},
        {"\"ABC\"=\"abc\"", Code().str("ABC").str("abc").op(op::kEqual), "S:1"},
        {"\"ab\"<\"abc\"", Code().str("ab").str("abc").op(op::kLess), "S:1"},
        {"\"abc\">\"ab\"", Code().str("abc").str("ab").op(op::kGreater), "S:1"},
        // Only a-z fold: code page 437 letters above 127 compare as bytes.
        {"\x84 <> \x8e", Code().str("\x84").str("\x8e").op(op::kNotEqual), "S:1"},
        {"\"[\">\"z\" after folding", Code().str("[").str("z").op(op::kGreater), "S:1"},
        {"1<2.5", Code().integer(1).real(2.5).op(op::kLess), "S:1"},
        {"-0.0=0", Code().real(-0.0).integer(0).op(op::kEqual), "S:1"},
        {"70000>=70000", Code().longer(70000).real(70000).op(op::kGreaterEqual), "S:1"},
        {"3<=2", ints(3, 2, op::kLessEqual), "S:0"},
        {"3<>3", ints(3, 3, op::kNotEqual), "S:0"},
        {"@NA=@ERR", Code().op(op::kFnNa).op(op::kFnErr).op(op::kEqual), "ERR"},
        {"@NA<1", Code().op(op::kFnNa).integer(1).op(op::kLess), "NA"},
        {"2#AND#0.5", Code().integer(2).real(0.5).op(op::kAnd), "S:1"},
        {"1#AND#0", ints(1, 0, op::kAnd), "S:0"},
        {"0#OR#\"x\"", Code().integer(0).str("x").op(op::kOr), "S:0"},
        {"0#OR#-1", ints(0, -1, op::kOr), "S:1"},
        {"#NOT#0", Code().integer(0).op(op::kNot), "S:1"},
        {"#NOT#7", Code().integer(7).op(op::kNot), "S:0"},
        {"#NOT#@NA", Code().op(op::kFnNa).op(op::kNot), "NA"},
        {"@NA#OR#1", Code().op(op::kFnNa).integer(1).op(op::kOr), "NA"},
        {"\"ab\"&\"cd\"", Code().str("ab").str("cd").op(op::kConcat), "T:abcd"},
        {"\"\"&\"\"", Code().str("").str("").op(op::kConcat), "T:"},
        {"\"a\"&1", Code().str("a").integer(1).op(op::kConcat), "ERR"},
        {"1&\"a\"", Code().integer(1).str("a").op(op::kConcat), "ERR"},
        {"\"a\"&@NA", Code().str("a").op(op::kFnNa).op(op::kConcat), "NA"},
        {"1&@NA", Code().integer(1).op(op::kFnNa).op(op::kConcat), "NA"},
        {"@NA&@ERR", Code().op(op::kFnNa).op(op::kFnErr).op(op::kConcat), "ERR"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.what;
}

// The limit of 240 applies wherever a text reaches the stack: from a constant, from a
// concatenation and from a cell.
TEST_F(EvaluatorTest, StringsAreCutTo240Characters) {
    std::string long300(300, 'x');
    EXPECT_EQ(run(Code().str(long300)), "T:" + std::string(240, 'x'));
    // The left text stays whole and the right one fills the remaining 240 - 200 = 40 places.
    std::string a(200, 'a'), b(100, 'b');
    EXPECT_EQ(run(Code().str(a).str(b).op(op::kConcat)), "T:" + a + std::string(40, 'b'));
    sheet.label(1, 1, long300);
    EXPECT_EQ(run(Code().cell(1, 1)), "T:" + std::string(240, 'x'));
}

// A failed operation puts ERR on the stack in place of its result and evaluation continues, so
// @ISERR can still turn it into 1 and the formula ends at 11. Stopping at the failure would make
// such tests in a formula impossible.
TEST_F(EvaluatorTest, FloatingPointFailureBecomesErrAndTheFormulaGoesOn) {
    // @ISERR((-8)^(1/3)) + 10
    Code code = Code().integer(-8).integer(1).integer(3).op(op::kDivide).op(op::kPower);
    // Appended to the failing power, so the ERR is consumed by a later operation of the same
    // formula.
    code.op(op::kFnIsErr).integer(10).op(op::kAdd);
    EXPECT_EQ(run(code), "S:11");
    // A routine that overflows gives ERR; the formula continues after it.
    EXPECT_EQ(run(Code().integer(1).op(op::kFnSqrt).op(op::kFnIsErr).integer(1).op(op::kAdd)),
              "S:2");
    // An invalid operation inside a routine counts even when its result is
    // finite, as the trap would have fired there.
    EXPECT_EQ(run(Code().integer(1).op(op::kFnLn)), "ERR");
    // The flags do not leak into later, clean operations.
    EXPECT_EQ(run(ints(1, 2, op::kAdd)), "S:3");
}

// The evaluator knows how many arguments a function takes even when no routine is registered, and
// it holds every routine to one result. Of the 7 and 8 left by the untidy routine the top one is
// kept, so 100 + 8 = 108.
TEST_F(EvaluatorTest, FunctionDispatch) {
    // Arguments arrive in order: @MOD(-7,3) is -1.
    EXPECT_EQ(run(ints(-7, 3, op::kFnMod)), "D:-1");
    // The reversed form exchanges them first: stack (3, -7) means @MOD(-7,3).
    EXPECT_EQ(run(ints(3, -7, op::kModReversed)), "D:-1");
    // A function without a routine takes its arguments and gives ERR.
    EXPECT_EQ(run(Code().integer(5).integer(1).integer(2).integer(3).op(op::kFnDate).op(op::kAdd)),
              "ERR");
    // @ROUND has no routine here. It must take its two arguments and no more, leaving the first 5
    // for the addition: the ERR becomes 1 and 5 + 1 = 6.
    EXPECT_EQ(
        run(Code().integer(5).integer(5).integer(1).op(op::kFnRound).op(op::kFnIsErr).op(op::kAdd)),
        "S:6");
    // A routine that leaves two results is held to one.
    EXPECT_EQ(run(Code().integer(100).integer(1).op(op::kFnAbs).op(op::kAdd)), "S:108");
}

// Missing cells and cells without a value read as 0, and row 0 counts as missing, but a row beyond
// 32000 is ERR. Integer mode rounds a double as it is read, so 2.5 enters as 3 and doubled gives
// 6, not 5 rounded afterwards. The record form has no support in this worksheet and gives ERR.
TEST_F(EvaluatorTest, CellReferences) {
    sheet.whole(1, 1, 10).number(2, 1, 2.5).label(3, 1, "Lbl").err(4, 1).na(5, 1).blank(6, 1);
    const std::vector<Case> cases = {
        {"A1", Code().cell(1, 1), "L:10"},
        {"B1", Code().cell(2, 1), "D:2.5", "L:3"},
        {"C1 label", Code().cell(3, 1), "T:Lbl"},
        {"D1", Code().cell(4, 1), "ERR"},
        {"E1", Code().cell(5, 1), "NA"},
        {"F1 no value", Code().cell(6, 1), "S:0"},
        {"G1 missing", Code().cell(7, 1), "S:0"},
        {"row 32001", Code().cell(1, 32001), "ERR"},
        {"row 0", Code().cell(1, 0), "S:0"},
        {"deleted reference", Code().op(op::kDeletedCell).cellOperand(1, 1), "ERR"},
        {"cell form 256", Code().op(op::kCellForm256).cellOperand(1, 1), "L:10"},
        {"record form", Code().op(op::kCellAtRecord).cellOperand(1, 1), "ERR"},
        {"B1*2", Code().cell(2, 1).integer(2).op(op::kMultiply), "D:5", "L:6"},
        {"C1+1", Code().cell(3, 1).integer(1).op(op::kAdd), "S:1"},
    };
    for (const Case& c : cases) {
        ev.setIntegerMode(false);
        EXPECT_EQ(run(c.code), c.expected) << c.what;
        ev.setIntegerMode(true);
        EXPECT_EQ(run(c.code), c.integerMode ? c.integerMode : c.expected) << c.what << " (int)";
    }
    // Values for the integer mode checks below: one that rounds and one that is too large for a
    // long.
    sheet.number(1, 2, -2.5).number(1, 3, 3e9);
    ev.setIntegerMode(true);
    EXPECT_EQ(run(Code().cell(1, 2)), "L:-3");  // halves away from zero
    EXPECT_EQ(run(Code().cell(1, 3)), "ERR");   // beyond 32 bits
}

// Fused opcodes carry their right operand with them, as a constant or a cell, instead of taking it
// from the stack. In the reversed forms the inline operand is the left one: with 3 on the stack
// and 10 inline the subtraction is 10 - 3 = 7. Both must give the same results, kinds and integer
// mode behaviour as the separate push and operator would.
TEST_F(EvaluatorTest, FusedAndReversedForms) {
    sheet.whole(1, 1, 10).label(2, 1, "x");
    // Builds an opcode followed by a cell address. The cell operators are numbered as a base plus
    // the plain operator, so kCellOperatorBase + op::kAdd adds the cell to the top of the stack.
    auto cellOp = [](int opcode, int column, int row) {
        return Code().op(opcode).cellOperand(column, row);
    };
    // The constant operators come in threes: the base opcode takes a real of 8 bytes, base + 1 a
    // long and base + 2 a 16-bit integer. The operand written after the opcode must have the
    // matching size, or the code that follows is read from the wrong place.
    const std::vector<Case> cases = {
        {"5+3 inline int", Code().integer(5).op(op::kAddConstInt).word(3), "S:8"},
        {"5+70000 inline long", Code().integer(5).op(op::kAddConstLong).i32(70000), "L:70005"},
        {"5+0.5 inline real", Code().integer(5).op(op::kAddConstReal).f64(0.5), "D:5.5"},
        {"5-3", Code().integer(5).op(op::kSubtractConstInt).word(3), "S:2"},
        {"5*3", Code().integer(5).op(op::kMultiplyConstInt).word(3), "S:15"},
        {"7/2", Code().integer(7).op(op::kDivideConstReal + 2).word(2), "D:3.5", "S:3"},
        {"2^10", Code().integer(2).op(op::kPowerConstReal + 2).word(10), "D:1024"},
        {"3=3", Code().integer(3).op(op::kEqualConstReal + 2).word(3), "S:1"},
        {"3<>3.0", Code().integer(3).op(op::kNotEqualConstReal).f64(3.0), "S:0"},
        {"3<=2", Code().integer(3).op(op::kLessEqualConstReal + 2).word(2), "S:0"},
        {"3>=2", Code().integer(3).op(op::kGreaterEqualConstReal + 1).i32(2), "S:1"},
        {"3<4", Code().integer(3).op(op::kLessConstReal + 2).word(4), "S:1"},
        {"3>4", Code().integer(3).op(op::kGreaterConstReal + 2).word(4), "S:0"},
        {"10-3 const left", Code().integer(3).op(op::kSubtractReversedConstInt).word(10), "S:7"},
        {"10/4 const left", Code().integer(4).op(op::kDivideReversedConstInt).word(10), "D:2.5",
         "S:2"},
        {"2^3 const left", Code().integer(3).op(op::kPowerReversedConstInt).word(2), "D:8"},
        {"70000-1 long left", Code().integer(1).op(op::kSubtractReversedConstLong).i32(70000),
         "L:69999"},
        {"1.5/3 real left", Code().integer(3).op(op::kDivideReversedConstReal).f64(1.5), "D:0.5"},
        {"10-3 reversed", Code().integer(3).integer(10).op(op::kSubtractReversed), "S:7"},
        {"10/4 reversed", Code().integer(4).integer(10).op(op::kDivideReversed), "D:2.5", "S:2"},
        {"2^3 reversed", Code().integer(3).integer(2).op(op::kPowerReversed), "D:8"},
        {"5+A1", Code().integer(5).append(cellOp(op::kCellOperatorBase + op::kAdd, 1, 1)), "L:15"},
        {"5-A1", Code().integer(5).append(cellOp(op::kCellOperatorBase + op::kSubtract, 1, 1)),
         "L:-5"},
        {"5&B1", Code().str("a").append(cellOp(op::kCellOperatorBase + op::kConcat, 2, 1)), "T:ax"},
        {"-A1", cellOp(op::kCellOperatorBase + op::kNegate, 1, 1), "L:-10"},
        {"#NOT#A1", cellOp(op::kCellOperatorBase + op::kNot, 1, 1), "S:0"},
        {"A1-3", Code().integer(3).append(cellOp(op::kSubtractReversedCell, 1, 1)), "L:7"},
        {"A1/4", Code().integer(4).append(cellOp(op::kDivideReversedCell, 1, 1)), "D:2.5", "L:2"},
        {"A1^2", Code().integer(2).append(cellOp(op::kPowerReversedCell, 1, 1)), "D:100"},
        {"\"ab\"&\"cd\" inline", Code().str("ab").op(op::kConcatString).text("cd"), "T:abcd"},
        {"1#AND#0 inline", Code().integer(1).op(op::kAndConstInt).word(0), "S:0"},
        {"0#OR#2 inline", Code().integer(0).op(op::kOrConstInt).word(2), "S:1"},
        {"record operand",
         Code().integer(1).op(op::kCellAtRecordOperatorBase + op::kAdd).cellOperand(1, 1), "ERR"},
    };
    for (const Case& c : cases) {
        ev.setIntegerMode(false);
        EXPECT_EQ(run(c.code), c.expected) << c.what;
        ev.setIntegerMode(true);
        EXPECT_EQ(run(c.code), c.integerMode ? c.integerMode : c.expected) << c.what << " (int)";
    }
}

// Row-relative operands get the record offset added to their row when they are read, so one piece
// of code can serve a record further down. With offset 2 the address A5 reads A7.
TEST_F(EvaluatorTest, RowRelativeFormsAddTheRecordOffset) {
    sheet.whole(1, 5, 50).whole(1, 7, 70);
    // Stays in force for the runs that follow until it is set again.
    ev.setRecordOffset(2);
    EXPECT_EQ(run(Code().op(op::kCellRowRelative).cellOperand(1, 5)), "L:70");
    EXPECT_EQ(
        run(Code().integer(1).op(op::kCellRowRelativeOperatorBase + op::kAdd).cellOperand(1, 5)),
        "L:71");
    EXPECT_EQ(run(Code().integer(60).op(op::kSubtractReversedCellRowRelative).cellOperand(1, 5)),
              "L:10");
    // A row-relative range: @SUM over A3..A5 shifted to A5..A7.
    EXPECT_EQ(run(Code()
                      .op(op::kListStart)
                      .op(op::kRangeRowRelative)
                      .rangeOperand(1, 3, 1, 5)
                      .op(op::kAccumulateRangeSum)
                      .op(op::kFnSum)),
              "S:120");
    // With offset 0 the same operand means the row as written.
    ev.setRecordOffset(0);
    EXPECT_EQ(run(Code().op(op::kCellRowRelative).cellOperand(1, 5)), "L:50");
}

// @CHOOSE(k, choices...) laid out as the compiler does.
Code choose(Code selector, const std::vector<Code>& choices) {
    // The layout is: selector, opcode, number of choices, one offset per choice, the size of the
    // whole area, then the choices. Offsets are counted from the start of the first choice.
    Code code = selector;
    code.op(op::kFnChoose).word(uint16_t(choices.size()));
    std::vector<size_t> offsets;
    size_t offset = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        offsets.push_back(offset);
        // Every choice but the last is followed by a jump of 4 bytes, two for the opcode and two
        // for the distance. Leaving these out would shift the offsets of all later choices.
        offset += choices[i].size() + (i + 1 < choices.size() ? 4 : 0);
    }
    for (size_t o : offsets) code.word(uint16_t(o));
    // The total size lets the evaluator step over the whole area when the selector picks nothing.
    code.word(uint16_t(offset));
    for (size_t i = 0; i < choices.size(); ++i) {
        code.append(choices[i]);
        // The jump ends where the next choice begins, so the distance to the end of the area is
        // its size minus that choice's offset. The last choice runs straight on and needs no jump.
        if (i + 1 < choices.size())
            code.op(op::kJumpForward).word(uint16_t(offset - offsets[i + 1]));
    }
    return code;
}

// The selector is truncated and counts from 0, so 1.9 takes the second choice. Out of range it
// gives ERR, text counts as 0, and an error in the selector becomes the result.
TEST_F(EvaluatorTest, ChooseEvaluatesOnlyTheChosenArgument) {
    std::vector<Code> choices = {Code().integer(10), Code().cell(1, 1), Code().str("third")};
    // The second choice reads this cell, so its value tells whether that choice ran.
    sheet.whole(1, 1, 20);
    const std::vector<Case> cases = {
        {"k=0", choose(Code().integer(0), choices), "S:10"},
        {"k=1", choose(Code().integer(1), choices), "L:20"},
        {"k=2", choose(Code().integer(2), choices), "T:third"},
        {"k=1.9 truncated", choose(Code().real(1.9), choices), "L:20"},
        {"k=3", choose(Code().integer(3), choices), "ERR"},
        {"k=-1", choose(Code().integer(-1), choices), "ERR"},
        {"k=70000", choose(Code().longer(70000), choices), "ERR"},
        {"k=@NA", choose(Code().op(op::kFnNa), choices), "NA"},
        {"k=\"x\" counts as 0", choose(Code().str("x"), choices), "S:10"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.what;
    // The rest of the formula runs after the choice area whatever was chosen.
    for (int k = 0; k < 3; ++k) {
        // Each choice has to leave through its own jump: for k = 1 the result is 2 + 100 = 102.
        // Falling through into the next choice would push a second value.
        Code code =
            choose(Code().integer(k), {Code().integer(1), Code().integer(2), Code().integer(3)});
        EXPECT_EQ(run(code.integer(100).op(op::kAdd)), "S:" + std::to_string(101 + k));
    }
    // Cleared because the runs above have already read the cell.
    sheet.reads = 0;
    run(choose(Code().integer(0), choices));
    EXPECT_EQ(sheet.reads, 0);  // the cell of choice 1 was never read
}

TEST_F(EvaluatorTest, ChooseLayoutOffsets) {
    // Choices of code lengths 3 (not possible with whole words, so 4, 8 and
    // 12 here) give offsets 0, 8, 20, area size 32 and distances 24 and 12.
    Code code = choose(Code().integer(2), {Code().integer(1), Code().longer(2).op(op::kUnaryPlus),
                                           Code().real(3).op(op::kUnaryPlus)});
    std::vector<uint8_t>& b = code.bytes();
    // Words are stored with the low byte first. The choose opcode follows the 4-byte selector,
    // which puts the count at byte 6 and the offsets from byte 8.
    auto word = [&](size_t at) { return b[at] | (b[at + 1] << 8); };
    EXPECT_EQ(word(6), 3);  // n
    EXPECT_EQ(word(8), 0);
    EXPECT_EQ(word(10), 8);
    EXPECT_EQ(word(12), 20);
    EXPECT_EQ(word(14), 32);
    // The area starts at 16. After the first choice of 4 bytes comes the jump's opcode at 20 and
    // its distance at 22, which must be 32 - 8 = 24.
    EXPECT_EQ(word(16 + 4 + 2), 24);
    EXPECT_EQ(run(code), "D:3");
}

// @IF gets all three values ready made and picks one, while the jump form below runs just one of
// two branches. An error in the condition becomes the result in both.
TEST_F(EvaluatorTest, IfAndConditionalJumps) {
    const std::vector<Case> cases = {
        {"@IF(1,\"yes\",\"no\")", Code().integer(1).str("yes").str("no").op(op::kFnIf), "T:yes"},
        {"@IF(0,\"yes\",\"no\")", Code().integer(0).str("yes").str("no").op(op::kFnIf), "T:no"},
        {"@IF(@ERR,1,2)", Code().op(op::kFnErr).integer(1).integer(2).op(op::kFnIf), "ERR"},
        {"@IF(@NA,1,2)", Code().op(op::kFnNa).integer(1).integer(2).op(op::kFnIf), "NA"},
        {"@IF(\"abc\",1,2)", Code().str("abc").integer(1).integer(2).op(op::kFnIf), "S:2"},
        {"@IF(1,@NA,2)", Code().integer(1).op(op::kFnNa).integer(2).op(op::kFnIf), "NA"},
        {"@IF(0.5,\"a\",2)&\"b\"",
         Code().real(0.5).str("a").integer(2).op(op::kFnIf).str("b").op(op::kConcat), "T:ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.what;

    // cond; JUMP.FALSE n; "then" code; JUMP m; "else" code; + 1000
    auto branch = [](Code cond) {
        // The branches are built first because the jump distances depend on their sizes.
        Code then = Code().integer(1);
        Code otherwise = Code().integer(2);
        Code code = cond;
        // The distance covers the then code and the 4-byte jump behind it, so a false condition
        // lands on the first byte of the else code. For an error the evaluator stops 4 bytes
        // earlier, on that jump, which then carries the error past the else code as well.
        code.op(op::kJumpIfFalse).word(uint16_t(then.size() + 4)).append(then);
        code.op(op::kJumpForward).word(uint16_t(otherwise.size())).append(otherwise);
        return code.integer(1000).op(op::kAdd);
    };
    // The final addition shows that both branches meet at the same place with exactly one value on
    // the stack.
    EXPECT_EQ(run(branch(Code().integer(5))), "S:1001");
    EXPECT_EQ(run(branch(Code().integer(0))), "S:1002");
    EXPECT_EQ(run(branch(Code().real(0.25))), "S:1001");
    // An error condition lands on the jump at the end of the "then" code and
    // becomes the value.
    EXPECT_EQ(run(branch(Code().op(op::kFnNa))), "NA");
    EXPECT_EQ(run(branch(Code().op(op::kFnErr))), "ERR");

    // A backward jump: JUMP over a block, the block jumps back to continue.
    //   INT 1; JUMP 10; [INT 2; ADD; JUMP 10 (to the END)]; JUMP.BACK 14
    Code code = Code().integer(1).op(op::kJumpForward).word(10);
    // Distances count from the byte after the operand. This jump ends at byte 18, and 4 more is
    // 22, where run puts END.
    code.integer(2).op(op::kAdd).op(op::kJumpForward).word(4);
    // The operand ends at byte 22, and 14 back is byte 8, the start of the block that adds 2. The
    // block leaves through its own jump, so the backward jump is taken once.
    code.op(op::kJumpBackward).word(14);
    EXPECT_EQ(run(code), "S:3");
}

// The two truth operations differ in what they do with anything but a number: 507 passes NA and
// text through unchanged, while 475 always settles on 0 or 1 and takes NA as true, ERR and text as
// false.
TEST_F(EvaluatorTest, TruthValuesAndCriteriaLinks) {
    const std::vector<Case> cases = {
        {"507 of 2.5", Code().real(2.5).op(op::kTruth), "S:1"},
        {"507 of 0", Code().longer(0).op(op::kTruth), "S:0"},
        {"507 of NA", Code().op(op::kFnNa).op(op::kTruth), "NA"},
        {"507 of text", Code().str("a").op(op::kTruth), "T:a"},
        {"475 of NA", Code().op(op::kFnNa).op(op::kCriteriaTruth), "S:1"},
        {"475 of ERR", Code().op(op::kFnErr).op(op::kCriteriaTruth), "S:0"},
        {"475 of text", Code().str("a").op(op::kCriteriaTruth), "S:0"},
        {"475 of -3", Code().integer(-3).op(op::kCriteriaTruth), "S:1"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.what;

    // a AND b: a; 473 n; b; (n skips b) -> the false a stays as the result.
    auto andLink = [](Code a, Code b) {
        // The right side is appended behind the link, so its size has to be known before the
        // distance can be written.
        return a.op(op::kCriteriaAnd).word(uint16_t(b.size() + 2)).append(b).op(op::kCriteriaTruth);
    };
    auto orLink = [](Code a, Code b) {
        return a.op(op::kCriteriaOr).word(uint16_t(b.size() + 2)).append(b).op(op::kCriteriaTruth);
    };
    EXPECT_EQ(run(andLink(Code().integer(1), Code().integer(7))), "S:1");
    EXPECT_EQ(run(andLink(Code().integer(1), Code().integer(0))), "S:0");
    // With a false left side the AND is already decided.
    EXPECT_EQ(run(andLink(Code().integer(0), Code().op(op::kFnErr))), "S:0");
    EXPECT_EQ(run(orLink(Code().integer(0), Code().integer(0))), "S:0");
    // This case shows that the right side is really skipped: had the ERR been evaluated and become
    // the value, the final truth operation would have given 0.
    EXPECT_EQ(run(orLink(Code().integer(2), Code().op(op::kFnErr))), "S:1");
    EXPECT_EQ(run(orLink(Code().integer(0), Code().integer(9))), "S:1");
}

// A question mark stands for one character, an asterisk for whatever remains, and a leading tilde
// negates. An empty field matches nothing, not even a negated pattern, and an empty pattern
// matches nothing either. The field is folded to upper case for a-z only, so the bytes 0x84 and
// 0x8e stay different.
TEST_F(EvaluatorTest, TextMatchOfCriteria) {
    struct Match {
        const char* field;
        const char* pattern;
        int expected;
    };
    const std::vector<Match> cases = {
        {"apple", "APPLE", 1}, {"Apple", "APP*", 1},   {"apple", "A?PLE", 1}, {"apple", "APPL", 0},
        {"appl", "APPLE", 0},  {"apple", "~APPLE", 0}, {"pear", "~APPLE", 1}, {"", "A", 0},
        {"a", "", 0},          {"", "~A", 0},          {"ab", "*", 1},        {"ab", "???", 0},
        {"Z\x84", "Z\x84", 1}, {"z\x84", "Z\x8e", 0},
    };
    for (const Match& m : cases) {
        EXPECT_EQ(run(Code().str(m.field).str(m.pattern).op(op::kTextMatch)),
                  "S:" + std::to_string(m.expected))
            << m.field << " / " << m.pattern;
    }
    // A number never matches, even when its digits would spell the pattern.
    EXPECT_EQ(run(Code().integer(1).str("1").op(op::kTextMatch)), "S:0");
    // Spaces at both ends go, the one between the words stays. Entries that are not text pass
    // through, as the next check shows.
    EXPECT_EQ(run(Code().str("  mixed Case ").op(op::kTrimUpper)), "T:MIXED CASE");
    EXPECT_EQ(run(Code().integer(4).op(op::kTrimUpper)), "S:4");
}

TEST_F(EvaluatorTest, Conversions) {
    const std::vector<Case> cases = {
        {"509 of 2.5", Code().real(2.5).op(op::kToLong), "L:3"},
        {"509 of -2.5", Code().real(-2.5).op(op::kToLong), "L:-3"},
        {"509 of 2147483647.4", Code().real(2147483647.4).op(op::kToLong), "L:2147483647"},
        {"509 of 2^31", Code().real(2147483648.0).op(op::kToLong), "ERR"},
        {"509 of -2^31", Code().real(-2147483648.0).op(op::kToLong), "ERR"},
        {"509 of text", Code().str("9").op(op::kToLong), "L:0"},
        {"509 of NA", Code().op(op::kFnNa).op(op::kToLong), "NA"},
        {"511 of -2.7", Code().real(-2.7).op(op::kTruncLong), "L:-2"},
        {"511 of 2.7", Code().real(2.7).op(op::kTruncLong), "L:2"},
        {"510 of 7", Code().integer(7).op(op::kToDouble), "D:7"},
        {"510 of text", Code().str("x").op(op::kToDouble), "D:0"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.what;
}

// These opcodes are accepted and skipped. If one of them took an operand or touched the stack, the
// 5 or the END after it would be lost.
TEST_F(EvaluatorTest, OperationsWithoutEffect) {
    for (int opcode : {4, 23, 25, 30, 122, 155, 156, 204, 255, 300, 480, 502, 506}) {
        EXPECT_EQ(run(Code().integer(5).op(opcode)), "S:5") << opcode;
    }
}

TEST_F(EvaluatorTest, StoreIntoCell) {
    // Storing copies the top into the cell and leaves it on the stack, so it is still the
    // formula's value.
    EXPECT_EQ(run(Code().real(2.5).op(op::kStoreCell).cellOperand(3, 4)), "D:2.5");
    // Must stop the test when the cell is absent, since the next line dereferences the pointer.
    ASSERT_NE(sheet.find(3, 4), nullptr);
    EXPECT_EQ(sheet.find(3, 4)->number, 2.5);
    EXPECT_EQ(run(Code().str("t").op(op::kStoreCell).cellOperand(3, 5)), "T:t");
    EXPECT_EQ(sheet.find(3, 5)->text, "t");
    // An empty stack stores ERR.
    EXPECT_EQ(run(Code().op(op::kStoreCell).cellOperand(3, 6)), "ERR");
    EXPECT_EQ(sheet.find(3, 6)->kind, CellContent::Kind::kErr);
}

// --- list functions

Code list(int start, std::vector<Code> arguments, int final) {
    // A list function is bracketed: the start opcode opens fresh totals, each argument ends in an
    // accumulate opcode that adds to them, and the final opcode turns them into the result.
    Code code = Code().op(start);
    for (Code& a : arguments) code.append(a);
    return code.op(final);
}
Code rangeArg(int c1, int r1, int c2, int r2, int accumulate) {
    // The range operand is pushed nowhere as single values; the accumulate opcode that follows
    // walks over its cells.
    return Code().range(c1, r1, c2, r2).op(accumulate);
}
Code valueArg(Code value, int accumulate) {
    // Here the argument is an ordinary expression, and the accumulate opcode takes its one value
    // from the stack.
    return value.op(accumulate);
}

// Labels take part with value 0 and blanks don't take part, with or without a record. That makes
// five entries: the sum is 15.5, the average 15.5 / 5 = 3.1, and the minimum 0 although no number
// is that low.
TEST_F(EvaluatorTest, ListFunctionsOverRangesWithLabelsAndBlanks) {
    // A1..A10: three numbers, two labels, five blank cells (two with records).
    sheet.whole(1, 1, 4).number(1, 2, 1.5).whole(1, 4, 10).label(1, 5, "x").label(1, 7, "y");
    sheet.blank(1, 8).blank(1, 9);
    // The three opcodes have to belong together; 466 serves both @VAR and @STD, which need more
    // than the sum.
    auto over = [&](int start, int acc, int final) {
        return list(start, {rangeArg(1, 1, 1, 10, acc)}, final);
    };
    EXPECT_EQ(run(over(454, 463, op::kFnCount)), "S:5");
    EXPECT_EQ(run(over(454, 462, op::kFnSum)), "D:15.5");
    EXPECT_EQ(run(over(454, 462, op::kFnAvg)), "D:3.1");
    EXPECT_EQ(run(over(455, 464, op::kFnMax)), "S:10");
    EXPECT_EQ(run(over(456, 465, op::kFnMin)), "S:0");  // labels take part as 0
    // Population variance of 4, 1.5, 10, 0, 0.
    double n = 5, sum = 15.5, sq = 16 + 2.25 + 100;
    // Population variance from the sums: (5 * 118.25 - 15.5 * 15.5) / 25 = 14.04. The divisor is
    // the full count squared, not count times count less one.
    double var = (n * sq - sum * sum) / (n * n);
    char buf[64];
    // Fifteen digits, the same precision as in the strings the other double results are compared
    // with.
    std::snprintf(buf, sizeof buf, "D:%.15g", var);
    EXPECT_EQ(run(over(454, 466, op::kFnVar)), buf);
    std::snprintf(buf, sizeof buf, "D:%.15g", std::sqrt(var));
    EXPECT_EQ(run(over(454, 466, op::kFnStd)), buf);
}

// Covers what the totals do with mixed arguments, empty ranges, error cells and nesting. An empty
// list has sum and count 0, but no average, deviation or maximum, so those are ERR.
TEST_F(EvaluatorTest, ListFunctionsEdgeCases) {
    sheet.label(1, 1, "lbl").whole(1, 2, 4);
    // @AVG of a label and 4 is 2: the label counts as 0.
    EXPECT_EQ(run(list(454, {rangeArg(1, 1, 1, 2, 462)}, op::kFnAvg)), "D:2");
    // Whole numbers sum exactly as integers; a sum beyond 16 bits is a long.
    sheet.whole(2, 1, 30000).whole(2, 2, 30000);
    // 30000 + 30000 doesn't fit 16 bits, so the sum comes out as a long and not as a double.
    EXPECT_EQ(run(list(454, {rangeArg(2, 1, 2, 2, 462)}, op::kFnSum)), "L:60000");
    // Values and ranges mix; a string value counts as a label.
    EXPECT_EQ(run(list(454,
                       {valueArg(Code().integer(1), 467), rangeArg(1, 1, 1, 2, 462),
                        valueArg(Code().real(0.5), 467)},
                       op::kFnSum)),
              "D:5.5");
    EXPECT_EQ(run(list(454, {valueArg(Code().str("s"), 468), valueArg(Code().integer(3), 468)},
                       op::kFnCount)),
              "S:2");
    // Empty lists.
    EXPECT_EQ(run(list(454, {rangeArg(5, 1, 5, 9, 462)}, op::kFnSum)), "S:0");
    EXPECT_EQ(run(list(454, {rangeArg(5, 1, 5, 9, 462)}, op::kFnAvg)), "ERR");
    EXPECT_EQ(run(list(454, {rangeArg(5, 1, 5, 9, 466)}, op::kFnStd)), "ERR");
    EXPECT_EQ(run(list(455, {rangeArg(5, 1, 5, 9, 464)}, op::kFnMax)), "ERR");
    EXPECT_EQ(run(list(454, {rangeArg(5, 1, 5, 9, 463)}, op::kFnCount)), "S:0");
    // ERR beats NA; @COUNT counts error cells instead.
    sheet.na(3, 1).err(3, 2).whole(3, 3, 1);
    EXPECT_EQ(run(list(454, {rangeArg(3, 1, 3, 1, 462)}, op::kFnSum)), "NA");
    // The range meets NA in the first row and ERR in the second; the later ERR still replaces the
    // NA.
    EXPECT_EQ(run(list(454, {rangeArg(3, 1, 3, 3, 462)}, op::kFnSum)), "ERR");
    // All three cells count, errors included, so @COUNT stays usable on a column that contains
    // them.
    EXPECT_EQ(run(list(454, {rangeArg(3, 1, 3, 3, 463)}, op::kFnCount)), "S:3");
    EXPECT_EQ(run(list(454, {valueArg(Code().op(op::kFnNa), 467)}, op::kFnSum)), "NA");
    // An accumulated cell reads as CELL does: row 0 is missing, a row beyond
    // 32000 is ERR.
    EXPECT_EQ(run(list(454, {Code().op(458).cellOperand(1, 0)}, op::kFnCount)), "S:0");
    // The row is past 32000, so the accumulated cell brings ERR into the sum.
    EXPECT_EQ(run(list(454, {Code().op(457).cellOperand(1, 32001)}, op::kFnSum)), "ERR");
    // A single accumulated cell skips blanks as a range does.
    EXPECT_EQ(run(list(454, {Code().op(457).cellOperand(9, 9), Code().op(457).cellOperand(1, 2)},
                       op::kFnAvg)),
              "D:4");
    // Nested list functions keep their own totals: @SUM(A2, @MAX(B1..B2), 1)
    Code inner = list(455, {rangeArg(2, 1, 2, 2, 464)}, op::kFnMax);
    // The inner @MAX gives 30000 and is then added as a plain value: 4 + 30000 + 1 = 30005. If
    // both lists shared their totals, opening the inner one would wipe out the 4.
    EXPECT_EQ(run(list(454,
                       {rangeArg(1, 2, 1, 2, 462), valueArg(inner, 467),
                        valueArg(Code().integer(1), 467)},
                       op::kFnSum)),
              "S:30005");
    // A final without its start is ERR, not a crash.
    EXPECT_EQ(run(Code().op(op::kFnSum)), "ERR");
}

// One record can stand for several rows, and each row inside the range counts. Rows 5 to 8 cut the
// run to three labels, so with the 6 there are four entries and the average is 6 / 4 = 1.5.
TEST_F(EvaluatorTest, ListFunctionsCountRunRecordsByRowsInRange) {
    sheet.label(1, 3, "run", 5);  // rows 3..7
    sheet.whole(1, 8, 6);
    EXPECT_EQ(run(list(454, {rangeArg(1, 1, 1, 10, 463)}, op::kFnCount)), "S:6");
    EXPECT_EQ(run(list(454, {rangeArg(1, 5, 1, 8, 463)}, op::kFnCount)), "S:4");
    EXPECT_EQ(run(list(454, {rangeArg(1, 5, 1, 8, 462)}, op::kFnAvg)), "D:1.5");
}

// A range can come from an operand, from a label that names it, or from a text turned into a range
// entry on the stack. Whatever the source, the accumulate step treats it the same way, and
// something that is not a reference ends as ERR.
TEST_F(EvaluatorTest, RangesAndIndirectRanges) {
    sheet.whole(1, 1, 1).whole(1, 2, 2).whole(2, 2, 3).label(3, 1, "A1..B2").label(3, 2, "nope");
    // TOTAL covers A2..B2, so its sum is 2 + 3 = 5 and can't be mistaken for the 6 of A1..B2.
    sheet.name("TOTAL", RangeValue{1, 2, 2, 2});
    sheet.label(3, 3, "TOTAL");
    // A range with last row 0 is open at the bottom and ends here, at row 2.
    sheet.lastRow = 2;
    // A last row of 0 stands for the last row in use.
    EXPECT_EQ(run(list(454, {rangeArg(1, 1, 2, 0, 462)}, op::kFnSum)), "S:6");
    // Corners in either order.
    EXPECT_EQ(run(list(454, {rangeArg(2, 2, 1, 1, 462)}, op::kFnSum)), "S:6");
    // @SUM(@@(C1)): the label names the range.
    EXPECT_EQ(run(list(454, {Code().cell(3, 1).op(op::kIndirectRange).op(462)}, op::kFnSum)),
              "S:6");
    EXPECT_EQ(run(list(454, {Code().cell(3, 3).op(op::kIndirectRange).op(462)}, op::kFnSum)),
              "S:5");
    // Not a reference: the consumer gives ERR.
    EXPECT_EQ(run(list(454, {Code().cell(3, 2).op(op::kIndirectRange).op(462)}, op::kFnSum)),
              "ERR");
    EXPECT_EQ(run(list(454, {Code().integer(5).op(op::kIndirectRange).op(462)}, op::kFnSum)),
              "ERR");
    // Range entries on the stack.
    EXPECT_EQ(run(Code().op(op::kRangeValue).rangeOperand(1, 1, 2, 2)), "R:1,1..2,2");
    // The text is parsed when the formula runs and leaves a range entry, the same as the range
    // opcode above does.
    EXPECT_EQ(run(Code().str("A1..B2").op(op::kTextToRange)), "R:1,1..2,2");
    EXPECT_EQ(run(Code().str("x y").op(op::kTextToRange)), "ERR");
    EXPECT_EQ(run(list(454, {Code().str("A2..B2").op(op::kTextToRange).op(467)}, op::kFnSum)),
              "S:5");
    // A range entry used as a number is ERR.
    EXPECT_EQ(run(Code().op(op::kRangeValue).rangeOperand(1, 1, 2, 2).integer(1).op(op::kAdd)),
              "ERR");
}

// --- damaged code and limits

TEST_F(EvaluatorTest, DamagedCodeGivesErr) {
    struct Damaged {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Damaged> cases = {
        {"empty", {}},
        {"no END", {5, 0, 1, 0}},
        {"operand cut short", {0, 0, 1, 2, 3}},
        {"string longer than the code", {6, 0, 50, 0, 'a'}},
        {"jump past the end", {5, 0, 1, 0, 0xC4, 1, 0x10, 0, 0xFC, 1}},
        {"jump back before the start", {0xC5, 1, 0x10, 0, 0xFC, 1}},
        {"choose area past the end", {5, 0, 0, 0, 48, 0, 1, 0, 0, 0, 0x40, 0, 0xFC, 1}},
        {"CONTINUE without blocks", {3, 0, 1, 0}},
    };
    for (const Damaged& d : cases) {
        EvaluationEnd end = ev.evaluate(d.bytes);
        // -1 is no opcode and marks code that could not be followed to an end. The caller still
        // finds exactly one entry, ERR, and needs no special case to store the value.
        EXPECT_EQ(end.opcode, -1) << d.what;
        EXPECT_EQ(stack.level(), 1) << d.what;
        EXPECT_EQ(describeTop(stack), "ERR") << d.what;
    }
}

// Operations that find too few entries must not read below the bottom of the stack. Unlike damaged
// code, this still runs to END, which run checks.
TEST_F(EvaluatorTest, MissingOperandsCountAsErr) {
    EXPECT_EQ(run(Code().op(op::kAdd)), "ERR");
    EXPECT_EQ(run(Code().integer(1).op(op::kDivide)), "ERR");
    EXPECT_EQ(run(Code().op(op::kFnIf)), "ERR");
    EXPECT_EQ(run(Code().op(op::kFnMod)), "ERR");
    EXPECT_EQ(run(Code().op(op::kAddConstInt).word(1)), "ERR");
    // Nothing left at END is ERR; extra entries leave the top as the value.
    EXPECT_EQ(run(Code()), "ERR");
    // The top is kept and the entry below it dropped, so the stack holds one value again.
    EXPECT_EQ(run(Code().integer(1).integer(2)), "S:2");
}

// Sixty pushes are more than the stack holds. With enough room the sum would be 0 + 1 + ... + 59 =
// 1770; instead the overflow makes the whole formula ERR.
TEST_F(EvaluatorTest, StackOverflowGivesErrWithoutCrashing) {
    Code code;
    for (int i = 0; i < 60; ++i) code.integer(i);
    for (int i = 0; i < 59; ++i) code.op(op::kAdd);
    EXPECT_EQ(run(code), "ERR");
    // Evaluation starts from a clean stack, so the overflow must not carry over.
    EXPECT_EQ(run(ints(1, 2, op::kAdd)), "S:3");  // and the next formula is fine
}

TEST_F(EvaluatorTest, EndlessBackwardLoopIsStopped) {
    // The opcode and its operand take 4 bytes, so jumping back 4 lands on the jump itself. No END
    // is ever reached, and the evaluator has to give up on its own.
    Code code = Code().op(op::kJumpBackward).word(4);
    EvaluationEnd end = ev.evaluate(code.span());
    EXPECT_EQ(end.opcode, -1);
    EXPECT_EQ(describeTop(stack), "ERR");
}

// --- nesting

void nestedRoutine(Evaluator& ev) {  // evaluates a formula that calls itself again
    // Drops its argument and evaluates code that calls the same function, so it never returns by
    // itself and runs into the limit on nested evaluations.
    ValueStack& s = ev.stack();
    s.pop();
    Code inner = Code().integer(1).op(op::kFnExp);
    inner.end();
    ev.evaluateNested(inner.span());
}

TEST_F(EvaluatorTest, NestedEvaluationKeepsTheOuterStack) {
    // The routine runs a formula of its own on the same stack. The 100 waiting below belongs to
    // the outer formula and must survive.
    functions.add(op::kFnExp, [](Evaluator& e) {
        ValueStack& s = e.stack();
        // Taken while the argument is still there. Popping it and gaining one nested result must
        // bring the level back to the same height.
        int before = s.level();
        s.pop();
        Code inner = Code().integer(40).integer(2).op(op::kAdd).end();
        e.evaluateNested(inner.span());
        EXPECT_EQ(s.level(), before);
        // The nested evaluation has already given back its trap level, so only the outer one is
        // still counted.
        EXPECT_EQ(e.trapLevel(), 1);
    });
    // 40 + 2 replaces the argument, and the outer addition makes it 142.
    EXPECT_EQ(run(Code().integer(100).integer(0).op(op::kFnExp).op(op::kAdd)), "S:142");
    EXPECT_EQ(ev.trapLevel(), 0);
}

// Running out of trap levels isn't treated as a bad formula: it gives no ERR value but shows a
// message and leaves the program.
TEST_F(EvaluatorTest, TrapNestingBeyondTwentyLevelsStopsTheProgram) {
    functions.add(op::kFnExp, nestedRoutine);
    Code code = Code().integer(1).op(op::kFnExp).end();
    // The exit arrives here as an exception, which lets the test go on and look at what was
    // reported.
    EXPECT_THROW(ev.evaluate(code.span()), ProgramExit);
    ASSERT_EQ(reporter.shown.size(), 1u);
    EXPECT_EQ(reporter.shown[0].number, 29);
    EXPECT_EQ(reporter.shown[0].detail, "errortrapon()");
    EXPECT_EQ(reporter.fatalExits, 1);
}

TEST_F(EvaluatorTest, TwentyLevelsAreAllowed) {
    // Static, so the lambda can use it without capturing anything. It keeps its value between
    // runs, hence the explicit reset on the next line.
    static int depth;
    depth = 0;
    functions.add(op::kFnExp, [](Evaluator& e) {
        ValueStack& s = e.stack();
        s.pop();
        // Nests until the twentieth call, the deepest the evaluator allows. That call pushes the
        // trap level it sees, and each outer evaluation hands the 20 up as its own result.
        if (++depth < Evaluator::kTrapLevels) {
            Code inner = Code().integer(1).op(op::kFnExp).end();
            e.evaluateNested(inner.span());
        } else {
            s.pushSmall(int16_t(e.trapLevel()));
        }
    });
    EXPECT_EQ(run(Code().integer(1).op(op::kFnExp)), "S:20");
    EXPECT_TRUE(reporter.shown.empty());
}

// --- code blocks

class TestBlocks : public CodeBlocks {
  public:
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    int held = 0;
    // An unknown number gives an empty span and isn't counted as held, so the evaluator must not
    // release a block it failed to get.
    std::span<const uint8_t> acquire(uint16_t n) override {
        auto it = blocks.find(n);
        if (it == blocks.end()) return {};
        // Counts blocks handed out and not yet released; it has to be back at 0 after each
        // evaluation, also after one that failed.
        ++held;
        return it->second;
    }
    void release(uint16_t) override { --held; }
};

// The same formula, 5 * 3 + 4, is run in one piece and spread over three blocks, cut between
// operands and operators. The results must agree, and no block may stay held.
TEST_F(EvaluatorTest, CodeCrossingBlocksRunsAsInOne) {
    sheet.whole(1, 1, 5);
    Code whole = Code().cell(1, 1).integer(3).op(op::kMultiply).integer(4).op(op::kAdd).end();
    EXPECT_EQ(run(Code().cell(1, 1).integer(3).op(op::kMultiply).integer(4).op(op::kAdd)), "L:19");

    TestBlocks blocks;
    Code first = Code().cell(1, 1).integer(3).op(op::kContinue).word(7);
    Code second = Code().op(op::kMultiply).op(op::kContinue).word(9);
    Code third = Code().integer(4).op(op::kAdd).end();
    blocks.blocks[5] = first.bytes();
    blocks.blocks[7] = second.bytes();
    blocks.blocks[9] = third.bytes();
    ev.setCodeBlocks(&blocks);
    EvaluationEnd end = ev.evaluateFrom({5, 0});
    EXPECT_EQ(end.opcode, op::kEnd);
    // After END the position points just past it, in the block where the code ended and not where
    // it started.
    EXPECT_EQ(end.position, (CodePosition{9, uint16_t(third.size())}));
    EXPECT_EQ(describeTop(stack), "L:19");
    EXPECT_EQ(blocks.held, 0);
    // From the caller's buffer into the blocks.
    ev.evaluate(first.span());
    EXPECT_EQ(describeTop(stack), "L:19");
    EXPECT_EQ(blocks.held, 0);
    // A missing block is damaged code.
    blocks.blocks.erase(9);
    // The first two blocks are still found, so the failure comes in the middle of the formula;
    // what was acquired until then has to be released all the same.
    EXPECT_EQ(ev.evaluateFrom({5, 0}).opcode, -1);
    EXPECT_EQ(describeTop(stack), "ERR");
    EXPECT_EQ(blocks.held, 0);
}

// Formulas in a chain follow each other without END, so the head of the next one or the end of the
// chain stops the evaluation. The position returned is that of the stopping opcode itself, so the
// caller can go on from there.
TEST_F(EvaluatorTest, EvaluationStopsAtTheNextFormulaHead) {
    TestBlocks blocks;
    // Two chain formulas: head(A1) 2+3, head(A2) 7, chain end.
    Code chain;
    // The last word of the head is the length of the formula's code: two instructions of 4 bytes
    // each make 8.
    chain.op(op::kFormulaHead).cellOperand(1, 1).word(8);
    size_t firstCode = chain.size();
    chain.integer(2).op(op::kAddConstInt).word(3);
    size_t secondHead = chain.size();
    chain.op(op::kFormulaHeadInteger).cellOperand(1, 2).word(4).integer(7);
    size_t chainEnd = chain.size();
    chain.op(op::kChainEnd);
    blocks.blocks[1] = chain.bytes();
    ev.setCodeBlocks(&blocks);
    EvaluationEnd end = ev.evaluateFrom({1, uint16_t(firstCode)});
    EXPECT_EQ(describeTop(stack), "S:5");
    EXPECT_EQ(end.opcode, op::kFormulaHeadInteger);
    EXPECT_EQ(end.position.offset, secondHead);
    // Skips the head to reach its code: 2 bytes of opcode, 3 of cell address and 2 of length.
    end = ev.evaluateFrom({1, uint16_t(secondHead + 7)});
    EXPECT_EQ(describeTop(stack), "S:7");
    EXPECT_EQ(end.opcode, op::kChainEnd);
    EXPECT_EQ(end.position.offset, chainEnd);
}

// --- scan mode

TEST_F(EvaluatorTest, ScanFindsReferencesToChangedCells) {
    ChangedCellList changed;
    changed.add(2, 5);  // B5
    changed.add(1, 3);  // A3
    struct Scan {
        const char* what;
        Code code;
        bool hit;
    };
    // The changed cell sits in the second choice while the selector picks the first; the scan must
    // report it anyway.
    std::vector<Code> choices = {Code().integer(1), Code().cell(2, 5)};
    const std::vector<Scan> cases = {
        {"B5", Code().cell(2, 5), true},
        {"B6", Code().cell(2, 6), false},
        {"A1..A5", Code().range(1, 1, 1, 5).op(462), true},
        {"A4..C9", Code().range(1, 4, 3, 9).op(462), true},
        {"A4..A9", Code().range(1, 4, 1, 9).op(462), false},
        {"C1..C9", Code().range(3, 1, 3, 9).op(462), false},
        {"A3 to the last row", Code().range(1, 2, 1, 0).op(462), true},
        {"fused +B5", Code().integer(1).op(op::kCellOperatorBase + op::kAdd).cellOperand(2, 5),
         true},
        {"reversed B5-1", Code().integer(1).op(op::kSubtractReversedCell).cellOperand(2, 5), true},
        {"accumulated cell", Code().op(454).op(457).cellOperand(1, 3).op(80), true},
        {"inside a choice", choose(Code().integer(0), choices), true},
        {"constants only", Code().integer(2).str("B5").real(1.5).op(op::kAdd), false},
        {"@RAND", Code().op(op::kFnRand), true},
        {"@NOW", Code().op(op::kFnNow), true},
        {"@CELL", Code().str("type").range(9, 9, 9, 9).op(op::kFnCell), true},
        {"@STRING reversed", Code().integer(1).integer(2).op(256 + op::kFnString), true},
        {"@@", Code().cell(9, 9).op(op::kFnIndirect), true},
        {"indirect range", Code().cell(9, 9).op(op::kIndirectRange).op(462), true},
        {"deleted reference", Code().op(op::kDeletedCell).cellOperand(2, 5), false},
        {"store into B5", Code().integer(1).op(op::kStoreCell).cellOperand(2, 5), false},
    };
    for (const Scan& s : cases) {
        // A copy, because END is added and the table is constant.
        Code code = s.code;
        code.end();
        // Cleared for each case so the check below speaks for this scan alone.
        sheet.reads = 0;
        EXPECT_EQ(ev.refersTo(code.span(), changed), s.hit) << s.what;
        EXPECT_EQ(sheet.reads, 0) << s.what;  // scanning never reads a cell
    }
    // Scanning stops at END and at the next formula head.
    Code code = Code().integer(1).end().cell(2, 5).end();
    EvaluationEnd end;
    EXPECT_FALSE(ev.refersTo(code.span(), changed, &end));
    EXPECT_EQ(end.opcode, op::kEnd);
    // Four bytes for the integer and two for END: the position is past the END.
    EXPECT_EQ(end.position.offset, 6);
    code = Code().integer(1).op(op::kFormulaHead).cellOperand(1, 1).word(3).cell(2, 5).end();
    EXPECT_FALSE(ev.refersTo(code.span(), changed, &end));
    EXPECT_EQ(end.opcode, op::kFormulaHead);
    // At a formula head the position is the head itself, right behind the 4-byte integer. The cell
    // after it belongs to the next formula and must not count.
    EXPECT_EQ(end.position.offset, 4);
}

// The reference is in the second block only, so the scan has to follow the CONTINUE, and it has to
// release both blocks even though it may stop at the first hit.
TEST_F(EvaluatorTest, ScanCrossesBlocks) {
    TestBlocks blocks;
    ChangedCellList changed;
    changed.add(4, 4);
    blocks.blocks[2] = Code().integer(1).op(op::kContinue).word(3).bytes();
    blocks.blocks[3] = Code().cell(4, 4).end().bytes();
    ev.setCodeBlocks(&blocks);
    EXPECT_TRUE(ev.refersToFrom({2, 0}, changed));
    EXPECT_EQ(blocks.held, 0);
}

// Cells are added out of order and twice, and must still be found and counted once.
TEST(ChangedCellListTest, SortedBoundedAndSearchable) {
    ChangedCellList list;
    EXPECT_TRUE(list.empty());
    list.add(3, 1);
    list.add(1, 9);
    list.add(1, 2);
    list.add(1, 9);  // already there
    EXPECT_EQ(list.size(), 3);
    EXPECT_TRUE(list.contains(1, 9));
    EXPECT_TRUE(list.contains(3, 1));
    EXPECT_FALSE(list.contains(2, 1));
    // C1 lies in this range. The next one covers A3..B8, between the changed cells A2 and A9, so
    // an overlap of columns alone is not enough.
    EXPECT_TRUE(list.intersects(RangeValue{2, 1, 3, 1}));
    EXPECT_FALSE(list.intersects(RangeValue{1, 3, 2, 8}));
    // Together with the three cells already there this is more than the list can take. It stops
    // growing at its capacity and remembers that cells were left out, so a caller can tell an
    // incomplete list from a full one.
    for (int r = 1; r <= 40; ++r) list.add(5, r);
    EXPECT_TRUE(list.overflowed());
    EXPECT_EQ(list.size(), ChangedCellList::kCapacity);
    list.clear();
    EXPECT_TRUE(list.empty());
}

// These two helpers frame the function routines: passErrors deals with error operands first, and
// replaceWithDouble puts the result in their place.
TEST(ConversionTest, PassErrorsAndReplace) {
    ValueStack s;
    s.pushSmall(1);
    s.pushNA();
    s.pushSmall(2);
    // The NA lies between two numbers, so all three entries have to be examined. They collapse
    // into that single NA.
    EXPECT_TRUE(passErrors(s, 3));
    EXPECT_EQ(s.level(), 1);
    EXPECT_EQ(s.topTag(), ValueTag::kNA);
    s.reset();
    s.pushNA();
    s.pushErr();
    EXPECT_TRUE(passErrors(s, 2));
    // ERR wins over NA whatever their order on the stack.
    EXPECT_EQ(s.topTag(), ValueTag::kErr);
    s.reset();
    s.pushText("a");
    s.pushSmall(1);
    // Text is not an error, so both operands stay where they are for the routine to use.
    EXPECT_FALSE(passErrors(s, 2));
    EXPECT_EQ(s.level(), 2);
    // A NaN must not reach the stack as a number; it takes the place of both operands as ERR.
    replaceWithDouble(s, 2, std::nan(""));
    EXPECT_EQ(s.level(), 1);
    EXPECT_EQ(s.topTag(), ValueTag::kErr);
}

}  // namespace
}  // namespace tarvo
