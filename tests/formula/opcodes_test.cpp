/*
 * Checks the opcode table and the code that walks encoded formulas. The table tests compare names,
 * argument counts, flags, operand lengths and variants with lists written out here, so a change to
 * the table needs the same change in these lists. The walker tests assemble code bytes by hand,
 * run the walker over them and compare the steps it reports. The walker relies on the operand
 * lengths: a wrong length would make it read operand bytes as the next opcode. Later tests cover
 * damaged code, loops between blocks and the reading and writing of operands.
 */
#include "formula/opcodes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarvo {
namespace {

TEST(OpcodeTable, FunctionNamesSitAtTheirNumbers) {
    struct Case {
        Opcode opcode;
        const char* name;
    } cases[] = {{31, "@NA"},    {38, "@PI"},          {48, "@CHOOSE"}, {59, "@IF"},
                 {63, "@ROUND"}, {79, "@CELLPOINTER"}, {80, "@SUM"},    {88, "@STD"},
                 {91, "@DSUM"},  {97, "@DSTD"},        {99, "@COLS"},   {108, "@CELL"},
                 {114, "@APP"},  {115, "@@"},          {121, "@DDB"},   {13, "^"},
                 {24, "&"},      {20, "#AND#"},        {0, "REAL#"},    {3, "EOF"}};
    for (const Case& c : cases) {
        // Stops the test on a null name, since the string comparison below needs one.
        ASSERT_NE(opcodeInfo(c.opcode).name, nullptr) << c.opcode;
        EXPECT_STREQ(opcodeInfo(c.opcode).name, c.name) << c.opcode;
        EXPECT_TRUE(opcodeInfo(c.opcode).defined);
    }
}

TEST(OpcodeTable, EveryFunctionNameIsFoundAgainWithoutRegardToCase) {
    for (Opcode o = op::kFirstFunction; o <= op::kLastFunction; ++o) {
        std::string name = opcodeInfo(o).name;
        // The cast keeps the argument in the range tolower accepts; a negative char would be
        // undefined behaviour.
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(findFunction(name), o) << name;
    }
    // The search wants the whole name with its @, so neither a longer name nor a bare one matches.
    EXPECT_EQ(findFunction("@SUMX"), kNoOpcode);
    EXPECT_EQ(findFunction("SUM"), kNoOpcode);
    EXPECT_EQ(findFunction("#AND#"), kNoOpcode);  // operators are not functions
    EXPECT_EQ(findFunction(""), kNoOpcode);
}

TEST(OpcodeTable, ArgumentCounts) {
    // Only functions that do not take exactly one argument are listed; the loop below expects 1
    // for the rest.
    std::map<std::string, int> expected;
    for (const char* n : {"@NA", "@ERR", "@PI", "@FALSE", "@TRUE", "@RAND", "@NOW"})
        expected[n] = 0;
    for (const char* n : {"@ATAN2", "@MOD", "@ROUND", "@STRING", "@NPV", "@IRR", "@REPEAT", "@LEFT",
                          "@RIGHT", "@CELL", "@EXACT"})
        expected[n] = 2;
    for (const char* n :
         {"@DATE",    "@PMT",     "@PV",   "@FV",   "@IF",     "@TIME", "@MID",  "@FIND",
          "@VLOOKUP", "@HLOOKUP", "@DSUM", "@DAVG", "@DCOUNT", "@DMIN", "@DMAX", "@DVAR",
          "@DSTD",    "@INDEX",   "@RATE", "@TERM", "@CTERM",  "@SLN"})
        expected[n] = 3;
    for (const char* n : {"@REPLACE", "@SYD", "@DDB"}) expected[n] = 4;
    for (const char* n :
         {"@CHOOSE", "@SUM", "@AVG", "@COUNT", "@MIN", "@MAX", "@VAR", "@STD", "@APP"})
        expected[n] = kVariableArguments;
    for (Opcode o = op::kFirstFunction; o <= op::kLastFunction; ++o) {
        const char* name = opcodeInfo(o).name;
        int want = expected.count(name) ? expected[name] : 1;
        EXPECT_EQ(opcodeInfo(o).argumentCount, want) << name;
    }
    // These numbers have no name, yet their argument count must still read as variable.
    for (Opcode o = 156; o <= 204; ++o) {
        EXPECT_EQ(opcodeInfo(o).argumentCount, kVariableArguments) << o;
        EXPECT_EQ(opcodeInfo(o).name, nullptr);
    }
}

TEST(OpcodeTable, Flags) {
    // Opcodes left out of this map must have no flags at all, as the loop below goes through the
    // whole table.
    std::map<Opcode, uint8_t> expected = {
        {13, 0x20},  {39, 0x20},  {40, 0x20},  {41, 0x20},  {43, 0x20},  {44, 0x20},  {45, 0x20},
        {46, 0x20},  {49, 0x20},  {50, 0x20},  {65, 0x20},  {66, 0x20},  {67, 0x20},  {68, 0x20},
        {69, 0x20},  {269, 0x20}, {59, 0x40},  {70, 0x01},  {73, 0x01},  {75, 0x01},  {77, 0x01},
        {78, 0x01},  {79, 0x01},  {101, 0x01}, {102, 0x01}, {103, 0x01}, {104, 0x01}, {105, 0x01},
        {107, 0x01}, {108, 0x01}, {109, 0x01}, {110, 0x01}, {115, 0x01}, {76, 0x03},  {113, 0x03},
        {106, 0x09}, {357, 0x02}, {360, 0x02}, {361, 0x02}, {364, 0x02}};
    for (int o = 0; o < kOpcodeCount; ++o) {
        uint8_t want = expected.count(Opcode(o)) ? expected[Opcode(o)] : 0;
        EXPECT_EQ(opcodeInfo(Opcode(o)).flags, want) << o;
    }
}

TEST(OpcodeTable, OperandLengths) {
    struct Case {
        Opcode opcode;
        int length;
    } cases[] = {
        {0, 8},   {1, 3},   {2, 6},   {3, 2},   {4, 0},   {5, 2},   {7, 4},   {8, 0},   {24, 0},
        {114, 2}, {80, 0},  {256, 3}, {259, 0}, {260, 3}, {263, 3}, {266, 0}, {270, 8}, {271, 4},
        {272, 2}, {275, 2}, {276, 8}, {281, 2}, {282, 2}, {283, 3}, {297, 3}, {299, 3}, {298, 0},
        {302, 3}, {303, 0}, {304, 0}, {307, 3}, {308, 0}, {310, 3}, {315, 2}, {320, 4}, {324, 8},
        {318, 2}, {323, 4}, {327, 8}, {319, 0}, {329, 8}, {331, 2}, {340, 2}, {346, 8}, {354, 2},
        {365, 8}, {367, 2}, {429, 3}, {433, 3}, {447, 3}, {448, 6}, {449, 3}, {450, 6}, {451, 6},
        {452, 2}, {453, 2}, {454, 0}, {457, 3}, {461, 3}, {462, 0}, {471, 0}, {472, 2}, {473, 2},
        {474, 2}, {475, 0}, {476, 0}, {477, 6}, {479, 6}, {487, 3}, {501, 3}, {503, 3}, {502, 0},
        {504, 0}, {505, 3}, {506, 0}, {508, 0}, {511, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fixedOperandLength(c.opcode), c.length) << c.opcode;
    // -1 says the length is not fixed by the opcode alone. @CHOOSE, number 48, is one of these,
    // because its operand grows with the number of choices.
    for (Opcode o : {6, 279, 48, 257, 258, 261, 262}) EXPECT_EQ(fixedOperandLength(o), -1) << o;
}

TEST(OpcodeTable, OpcodesWithoutOperationHaveNoOperand) {
    for (int o : {25,  26,  30,  122, 155, 156, 204, 255, 280, 300, 301, 312, 316,
                  321, 325, 328, 341, 345, 355, 364, 368, 428, 430, 480, 486, 502}) {
        EXPECT_FALSE(opcodeInfo(Opcode(o)).defined) << o;
        EXPECT_EQ(fixedOperandLength(Opcode(o)), 0) << o;
    }
    // A number far above the others tested must still get an answer: undefined, with no operand.
    EXPECT_FALSE(opcodeInfo(600).defined);
    EXPECT_EQ(fixedOperandLength(600), 0);
}

// A variant points to its base operation and says in its form bits how the operands are supplied.
// The bits combine, as in 441, which has both an inline right operand and a relative row.
TEST(OpcodeTable, VariantsNameTheOperationTheyPerform) {
    struct Case {
        Opcode opcode;
        Opcode base;
        uint8_t form;
    } cases[] = {
        {266, op::kSubtract, kFormReversed},
        {269, op::kPower, kFormReversed},
        {272, op::kAdd, kFormInlineRight},
        {283, op::kNegate, kFormInlineRight},
        {299, op::kConcat, kFormInlineRight},
        {296, op::kOr, kFormInlineRight},
        {441, op::kLessEqual, kFormInlineRight | kFormRowRelative},
        {490, op::kMultiply, kFormInlineRight | kFormRecordPosition},
        {503, op::kConcat, kFormInlineRight | kFormRecordPosition},
        {307, op::kSubtract, kFormInlineLeft},
        {431, op::kDivide, kFormInlineLeft | kFormRowRelative},
        {326, op::kDivide, kFormInlineLeft},
        {298, op::kFnAtan2, kFormReversed},
        {303, op::kFnMod, kFormReversed},
        {319, op::kFnRound, kFormReversed},
        {367, op::kGreater, kFormInlineRight},
        {477, op::kRange, kFormRowRelative},
        {260, op::kCell, kFormRowRelative},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opcodeInfo(c.opcode).base, c.base) << c.opcode;
        EXPECT_EQ(opcodeInfo(c.opcode).form, c.form) << c.opcode;
    }
    for (int o = 0; o < kOpcodeCount; ++o) {
        if (opcodeInfo(Opcode(o)).defined) {
            // The mnemonic is required even where the name is null.
            EXPECT_NE(opcodeInfo(Opcode(o)).mnemonic, nullptr) << o;
        }
    }
}

TEST(OpcodeTable, VariableOperandLengths) {
    // A string operand is a two-byte count, low byte first, and then the characters: 2 + 3 = 5
    // bytes.
    uint8_t str[] = {3, 0, 'a', 'b', 'c'};
    EXPECT_EQ(operandLength(op::kStr, str, sizeof str), 5);
    EXPECT_EQ(operandLength(op::kConcatString, str, sizeof str), 5);
    EXPECT_EQ(operandLength(op::kStr, str, 4), -1);  // count says more than there is
    // One byte cannot even hold the count.
    EXPECT_EQ(operandLength(op::kStr, str, 1), -1);
    // The count 3 is followed by one word more than the count, so the length is 2 + 2 * 4 = 10
    // bytes.
    uint8_t choose[] = {3, 0, 0, 0, 7, 0, 19, 0, 30, 0};
    EXPECT_EQ(operandLength(op::kFnChoose, choose, sizeof choose), 10);
    EXPECT_EQ(operandLength(op::kFnChoose, choose, 9), -1);
    // Three bytes of cell and a two-byte word make 5. The high bit of that word, set by 0x80 in
    // its second byte, adds a three-byte cell operand and makes 8.
    uint8_t head[] = {0, 5, 0, 3, 0x80, 1, 2, 0};
    EXPECT_EQ(operandLength(op::kFormulaHead, head, sizeof head), 8);
    head[4] = 0;
    EXPECT_EQ(operandLength(op::kFormulaHead, head, sizeof head), 5);
    // A cell operand takes three bytes and only two are offered.
    EXPECT_EQ(operandLength(op::kCell, head, 2), -1);
}

// Code assembled for walking tests.
struct Code {
    std::vector<uint8_t> bytes;
    // Writes the low byte first, the order in which the walker reads opcodes and operands.
    Code& word(uint16_t w) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
        return *this;
    }
    Code& byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    // The column is stored less one so that column 256 fits in a byte; with the row this makes
    // three bytes.
    Code& cell(int column, int row) { return byte(uint8_t(column - 1)).word(uint16_t(row)); }
};

// Serves code blocks from a map by number and gives an empty span for a number it does not hold.
class Blocks : public CodeBlockSource {
  public:
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    std::span<uint8_t> codeBlock(uint16_t number) override {
        auto it = blocks.find(number);
        if (it == blocks.end()) return {};
        // The span looks into the stored vector, so that block must not be replaced or resized
        // while a walker is using it.
        return it->second;
    }
};

// Collects the opcodes in the order the walker reports them. The fault flag is read after the last
// step, when the outcome is known, and must point to a real bool.
std::vector<Opcode> walk(std::span<uint8_t> code, CodeBlockSource* blocks, bool* faulted) {
    FormulaWalker walker(code, blocks);
    std::vector<Opcode> seen;
    CodeStep step;
    while (walker.next(step)) seen.push_back(step.opcode);
    *faulted = walker.faulted();
    return seen;
}

TEST(FormulaWalker, StepsOverOperandsAndFollowsContinue) {
    Blocks blocks;
    // CELL A1 + INT 7 "ab" ... split over three blocks.
    Code first;
    // The operand of CONTINUE is the number of the next block. Here 12 leads on to 3, so the
    // numbers need not rise.
    first.word(op::kCell).cell(1, 1).word(op::kInt).word(7).word(op::kContinue).word(12);
    Code second;
    second.word(op::kAdd).word(op::kStr).word(2).byte('a').byte('b').word(op::kContinue).word(3);
    blocks.blocks[12] = second.bytes;
    Code third;
    third.word(op::kConcat).word(op::kEnd).word(op::kAdd);  // nothing after END is read
    blocks.blocks[3] = third.bytes;
    // Starts as true so that the check below fails unless the walk really clears it.
    bool faulted = true;
    std::vector<Opcode> seen = walk(first.bytes, &blocks, &faulted);
    EXPECT_FALSE(faulted);
    // CONTINUE is followed silently and does not appear among the steps, while END does.
    EXPECT_EQ(seen, (std::vector<Opcode>{op::kCell, op::kInt, op::kAdd, op::kStr, op::kConcat,
                                         op::kEnd}));
}

TEST(FormulaWalker, ReportsWhereEachWordLies) {
    Blocks blocks;
    Code first;
    first.word(op::kInt).word(1).word(op::kContinue).word(9);
    Code second;
    second.word(op::kNegate).word(op::kEnd);
    blocks.blocks[9] = second.bytes;
    FormulaWalker walker(std::span<uint8_t>(first.bytes), &blocks);
    CodeStep step;
    ASSERT_TRUE(walker.next(step));
    // Block 0 stands for the code handed to the constructor.
    EXPECT_EQ(step.block, 0);
    EXPECT_EQ(step.offset, 0u);
    EXPECT_EQ(readInt16(step.operand), 1);
    // This one call passes over the CONTINUE and lands on the first word of block 9.
    ASSERT_TRUE(walker.next(step));
    EXPECT_EQ(step.opcode, op::kNegate);
    EXPECT_EQ(step.block, 9);
    EXPECT_EQ(step.offset, 0u);
    ASSERT_TRUE(walker.next(step));
    // Offsets count from the start of the current block, and NEGATE takes two bytes with no
    // operand.
    EXPECT_EQ(step.offset, 2u);
    // END is returned as a step of its own; the call after it returns false and the walk counts as
    // finished.
    EXPECT_FALSE(walker.next(step));
    EXPECT_TRUE(walker.finished());
}

TEST(FormulaWalker, ChooseAndChainCode) {
    // A chain: head of a single-reference formula (cell operand follows), then
    // a head with a @CHOOSE formula, then the chain end.
    Code c;
    // The flag in the head word makes the second cell part of the head's operand. Without it those
    // three bytes would be read as code.
    c.word(op::kFormulaHead).cell(2, 2).word(kHeadSingleReference | 3).cell(1, 1);
    c.word(op::kFormulaHead).cell(2, 3).word(20);
    // A count of 2 is followed by three words, so the @CHOOSE operand takes 2 + 2 * 3 = 8 bytes
    // and the next opcode is the INT below.
    c.word(op::kInt).word(1).word(op::kFnChoose).word(2).word(0).word(8).word(12);
    c.word(op::kInt).word(5).word(op::kJumpForward).word(4).word(op::kInt).word(6);
    c.word(op::kChainEnd);
    bool faulted = true;
    // No block source is needed, since the code has no CONTINUE.
    std::vector<Opcode> seen = walk(c.bytes, nullptr, &faulted);
    EXPECT_FALSE(faulted);
    // The steps come in storage order: the walker does not take jumps or pick a choice, so the
    // code of both choices is listed.
    EXPECT_EQ(seen,
              (std::vector<Opcode>{op::kFormulaHead, op::kFormulaHead, op::kInt, op::kFnChoose,
                                   op::kInt, op::kJumpForward, op::kInt, op::kChainEnd}));
}

TEST(FormulaWalker, DamagedCodeEndsTheWalkAsAFault) {
    struct Case {
        const char* what;
        Code code;
    };
    std::vector<Case> cases;
    // The chained calls return a reference to the temporary, which is copied into the case before
    // the statement ends.
    cases.push_back({"no END", Code().word(op::kInt).word(1)});
    // A real number needs eight bytes and only four follow.
    cases.push_back({"operand cut short", Code().word(op::kReal).word(0).word(0)});
    cases.push_back({"string longer than the code", Code().word(op::kStr).word(200).byte('x')});
    // The INT is complete, but the single byte left over cannot form an opcode word.
    cases.push_back({"odd byte at the end", Code().word(op::kInt).word(1).byte(8)});
    // The walk below gets no block source, so block 77 cannot be found.
    cases.push_back({"CONTINUE to a missing block", Code().word(op::kContinue).word(77)});
    cases.push_back({"CONTINUE without its operand", Code().word(op::kContinue)});
    for (Case& c : cases) {
        bool faulted = false;
        walk(c.code.bytes, nullptr, &faulted);
        EXPECT_TRUE(faulted) << c.what;
    }
}

TEST(FormulaWalker, ContinueLoopEnds) {
    Blocks blocks;
    // Block 1 continues to itself, so the walk would never reach an END; the walker has to give up
    // with a fault.
    blocks.blocks[1] = Code().word(op::kNegate).word(op::kContinue).word(1).bytes;
    Code start;
    start.word(op::kContinue).word(1);
    FormulaWalker walker(std::span<uint8_t>(start.bytes), &blocks);
    CodeStep step;
    long steps = 0;
    while (walker.next(step)) ++steps;
    EXPECT_TRUE(walker.faulted());
    // Asks only that some steps came before the fault and leaves their number open.
    EXPECT_GT(steps, 0);
}

TEST(FormulaWalker, CodeLength) {
    Code c;
    c.word(op::kCell).cell(3, 4).word(op::kStr).word(1).byte('q').word(op::kConcat).word(op::kEnd);
    c.word(op::kAdd);
    // CELL takes 2 + 3 bytes, STR 2 + 2 + 1, CONCAT 2 and END 2, which makes 14; the ADD after END
    // is not counted.
    EXPECT_EQ(codeLength(c.bytes), 5 + 5 + 2 + 2);
    // Six bytes hold the whole CELL and half of the next opcode, so no END is reached.
    EXPECT_EQ(codeLength(std::span<const uint8_t>(c.bytes).first(6)), -1);
}

TEST(CodeOperands, ReadAndWriteRoundTrip) {
    uint8_t b[8];
    writeCellOperand(b, 256, 32000);
    EXPECT_EQ(readCellOperand(b).column, 256);
    EXPECT_EQ(readCellOperand(b).row, 32000);
    // This type lists both columns before both rows, unlike RangeValue, which goes corner by
    // corner. The last row of -1 shows that rows keep their sign.
    RangeOperand r{2, 5, 3, -1};
    writeRangeOperand(b, r);
    RangeOperand back = readRangeOperand(b);
    EXPECT_EQ(back.firstColumn, 2);
    EXPECT_EQ(back.lastColumn, 5);
    EXPECT_EQ(back.firstRow, 3);
    EXPECT_EQ(back.lastRow, -1);
    writeDouble(b, -1.25e300);
    // The comparison is exact because the stored bytes must give back the same number.
    EXPECT_EQ(readDouble(b), -1.25e300);
    writeInt32(b, -123456789);
    EXPECT_EQ(readInt32(b), -123456789);
}

}  // namespace
}  // namespace tarvo
