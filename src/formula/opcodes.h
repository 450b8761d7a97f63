// The compiled formula form: opcode numbers, the per-opcode table (names,
// argument counts, flags, inline operands) and a walk over compiled code.
//
// Compiled code is a little-endian sequence of 16-bit code words, each an
// opcode number 0-511, followed by that opcode's inline operands. Nothing is
// aligned. Every stored or written form uses the opcode numbers themselves;
// the engine executes them directly as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/byte_order.h"

namespace tarvo {

using Opcode = uint16_t;

inline constexpr int kOpcodeCount = 512;
// A typed formula is compiled into a buffer of this size (END included).
inline constexpr int kFormulaBufferSize = 2000;

namespace op {
// Named operations 0-30.
inline constexpr Opcode kReal = 0;      // inline double
inline constexpr Opcode kCell = 1;      // inline cell
inline constexpr Opcode kRange = 2;     // inline range: sets the current range
inline constexpr Opcode kContinue = 3;  // inline block number: code goes on there
inline constexpr Opcode kCloseParen = 4;
inline constexpr Opcode kInt = 5;   // inline 16-bit integer
inline constexpr Opcode kStr = 6;   // inline string (16-bit count, bytes)
inline constexpr Opcode kLong = 7;  // inline 32-bit integer
inline constexpr Opcode kNegate = 8;
inline constexpr Opcode kAdd = 9;
inline constexpr Opcode kSubtract = 10;
inline constexpr Opcode kMultiply = 11;
inline constexpr Opcode kDivide = 12;
inline constexpr Opcode kPower = 13;
inline constexpr Opcode kEqual = 14;
inline constexpr Opcode kNotEqual = 15;
inline constexpr Opcode kLessEqual = 16;
inline constexpr Opcode kGreaterEqual = 17;
inline constexpr Opcode kLess = 18;
inline constexpr Opcode kGreater = 19;
inline constexpr Opcode kAnd = 20;
inline constexpr Opcode kOr = 21;
inline constexpr Opcode kNot = 22;
inline constexpr Opcode kUnaryPlus = 23;
inline constexpr Opcode kConcat = 24;

// @functions 31-121, in table order.
inline constexpr Opcode kFnNa = 31;
inline constexpr Opcode kFnErr = 32;
inline constexpr Opcode kFnAbs = 33;
inline constexpr Opcode kFnInt = 34;
inline constexpr Opcode kFnSqrt = 35;
inline constexpr Opcode kFnLog = 36;
inline constexpr Opcode kFnLn = 37;
inline constexpr Opcode kFnPi = 38;
inline constexpr Opcode kFnSin = 39;
inline constexpr Opcode kFnCos = 40;
inline constexpr Opcode kFnTan = 41;
inline constexpr Opcode kFnAtan2 = 42;
inline constexpr Opcode kFnAtan = 43;
inline constexpr Opcode kFnAsin = 44;
inline constexpr Opcode kFnAcos = 45;
inline constexpr Opcode kFnExp = 46;
inline constexpr Opcode kFnMod = 47;
inline constexpr Opcode kFnChoose = 48;
inline constexpr Opcode kFnIsNa = 49;
inline constexpr Opcode kFnIsErr = 50;
inline constexpr Opcode kFnFalse = 51;
inline constexpr Opcode kFnTrue = 52;
inline constexpr Opcode kFnRand = 53;
inline constexpr Opcode kFnDate = 54;
inline constexpr Opcode kFnNow = 55;
inline constexpr Opcode kFnPmt = 56;
inline constexpr Opcode kFnPv = 57;
inline constexpr Opcode kFnFv = 58;
inline constexpr Opcode kFnIf = 59;
inline constexpr Opcode kFnDay = 60;
inline constexpr Opcode kFnMonth = 61;
inline constexpr Opcode kFnYear = 62;
inline constexpr Opcode kFnRound = 63;
inline constexpr Opcode kFnTime = 64;
inline constexpr Opcode kFnHour = 65;
inline constexpr Opcode kFnMinute = 66;
inline constexpr Opcode kFnSecond = 67;
inline constexpr Opcode kFnIsNumber = 68;
inline constexpr Opcode kFnIsString = 69;
inline constexpr Opcode kFnLength = 70;
inline constexpr Opcode kFnValue = 71;
inline constexpr Opcode kFnString = 72;
inline constexpr Opcode kFnMid = 73;
inline constexpr Opcode kFnChar = 74;
inline constexpr Opcode kFnCode = 75;
inline constexpr Opcode kFnFind = 76;
inline constexpr Opcode kFnDateValue = 77;
inline constexpr Opcode kFnTimeValue = 78;
inline constexpr Opcode kFnCellPointer = 79;
inline constexpr Opcode kFnSum = 80;
inline constexpr Opcode kFnAvg = 81;
inline constexpr Opcode kFnCount = 82;
inline constexpr Opcode kFnMin = 83;
inline constexpr Opcode kFnMax = 84;
inline constexpr Opcode kFnVlookup = 85;
inline constexpr Opcode kFnNpv = 86;
inline constexpr Opcode kFnVar = 87;
inline constexpr Opcode kFnStd = 88;
inline constexpr Opcode kFnIrr = 89;
inline constexpr Opcode kFnHlookup = 90;
inline constexpr Opcode kFnDsum = 91;
inline constexpr Opcode kFnDavg = 92;
inline constexpr Opcode kFnDcount = 93;
inline constexpr Opcode kFnDmin = 94;
inline constexpr Opcode kFnDmax = 95;
inline constexpr Opcode kFnDvar = 96;
inline constexpr Opcode kFnDstd = 97;
inline constexpr Opcode kFnIndex = 98;
inline constexpr Opcode kFnCols = 99;
inline constexpr Opcode kFnRows = 100;
inline constexpr Opcode kFnRepeat = 101;
inline constexpr Opcode kFnUpper = 102;
inline constexpr Opcode kFnLower = 103;
inline constexpr Opcode kFnLeft = 104;
inline constexpr Opcode kFnRight = 105;
inline constexpr Opcode kFnReplace = 106;
inline constexpr Opcode kFnProper = 107;
inline constexpr Opcode kFnCell = 108;
inline constexpr Opcode kFnTrim = 109;
inline constexpr Opcode kFnClean = 110;
inline constexpr Opcode kFnS = 111;
inline constexpr Opcode kFnN = 112;
inline constexpr Opcode kFnExact = 113;
inline constexpr Opcode kFnApp = 114;       // inline 16-bit
inline constexpr Opcode kFnIndirect = 115;  // @@
inline constexpr Opcode kFnRate = 116;
inline constexpr Opcode kFnTerm = 117;
inline constexpr Opcode kFnCterm = 118;
inline constexpr Opcode kFnSln = 119;
inline constexpr Opcode kFnSyd = 120;
inline constexpr Opcode kFnDdb = 121;
inline constexpr Opcode kFirstFunction = kFnNa;
inline constexpr Opcode kLastFunction = kFnDdb;

// Internal operations 256-511.
inline constexpr Opcode kCellForm256 = 256;         // inline cell
inline constexpr Opcode kFormulaHead = 257;         // inline head
inline constexpr Opcode kFormulaHeadInteger = 258;  // inline head; integer mode
inline constexpr Opcode kChainEnd = 259;
inline constexpr Opcode kCellRowRelative = 260;  // inline cell; row + current record offset
inline constexpr Opcode kFormulaHeadAtRecord = 261;
inline constexpr Opcode kFormulaHeadIntegerAtRecord = 262;
inline constexpr Opcode kCellAtRecord = 263;
inline constexpr Opcode kCellForm265AtRecord = 264;
inline constexpr Opcode kCellForm265 = 265;
inline constexpr Opcode kSubtractReversed = 266;  // right operand lies below the left
inline constexpr Opcode kCellForm256AtRecord = 267;
inline constexpr Opcode kDivideReversed = 268;
inline constexpr Opcode kPowerReversed = 269;
// "+", "-", "*" with an inline right constant: double, 32-bit, 16-bit.
inline constexpr Opcode kAddConstReal = 270;
inline constexpr Opcode kAddConstLong = 271;
inline constexpr Opcode kAddConstInt = 272;
inline constexpr Opcode kSubtractConstReal = 273;
inline constexpr Opcode kSubtractConstLong = 274;
inline constexpr Opcode kSubtractConstInt = 275;
inline constexpr Opcode kMultiplyConstReal = 276;
inline constexpr Opcode kMultiplyConstLong = 277;
inline constexpr Opcode kMultiplyConstInt = 278;
inline constexpr Opcode kConcatString = 279;  // inline string as the right operand
inline constexpr Opcode kAndConstInt = 281;
inline constexpr Opcode kOrConstInt = 282;
// Operator k (8-24, except 23) with its right operand an inline cell.
inline constexpr Opcode kCellOperatorBase = 275;
inline constexpr Opcode kAtan2Reversed = 298;
inline constexpr Opcode kDeletedCell = 302;  // inline cell, not read: pushes ERR
inline constexpr Opcode kIndirectRange = 304;
inline constexpr Opcode kIndirectInputRange = 305;
inline constexpr Opcode kIndirectCriteriaRange = 306;
inline constexpr Opcode kSubtractReversedCell = 307;  // inline cell as the left operand
inline constexpr Opcode kTextToRange = 308;
inline constexpr Opcode kDivideReversedCell = 309;
inline constexpr Opcode kPowerReversedCell = 310;
inline constexpr Opcode kSubtractReversedCellAtRecord = 311;
inline constexpr Opcode kDivideReversedCellAtRecord = 313;
inline constexpr Opcode kPowerReversedCellAtRecord = 314;
// Reversed "-", "/", "^" with an inline left constant.
inline constexpr Opcode kSubtractReversedConstInt = 315;
inline constexpr Opcode kDivideReversedConstInt = 317;
inline constexpr Opcode kPowerReversedConstInt = 318;
inline constexpr Opcode kRoundReversed = 319;
inline constexpr Opcode kSubtractReversedConstLong = 320;
inline constexpr Opcode kDivideReversedConstLong = 322;
inline constexpr Opcode kPowerReversedConstLong = 323;
inline constexpr Opcode kSubtractReversedConstReal = 324;
inline constexpr Opcode kDivideReversedConstReal = 326;
inline constexpr Opcode kPowerReversedConstReal = 327;
inline constexpr Opcode kModReversed = 303;
// Inline right constants (double, 32-bit, 16-bit) for "/", "^" and the comparisons.
inline constexpr Opcode kDivideConstReal = 329;
inline constexpr Opcode kPowerConstReal = 332;
inline constexpr Opcode kEqualConstReal = 335;
inline constexpr Opcode kNotEqualConstReal = 338;
inline constexpr Opcode kLessEqualConstReal = 346;
inline constexpr Opcode kGreaterEqualConstReal = 349;
inline constexpr Opcode kLessConstReal = 352;
inline constexpr Opcode kGreaterConstReal = 365;
inline constexpr Opcode kSubtractReversedCellRowRelative = 429;
inline constexpr Opcode kDivideReversedCellRowRelative = 431;
inline constexpr Opcode kPowerReversedCellRowRelative = 432;
// Operator k with an inline row-relative cell as its right operand.
inline constexpr Opcode kCellRowRelativeOperatorBase = 425;
inline constexpr Opcode kRangeValue = 448;          // inline range: pushes a range entry
inline constexpr Opcode kDatabaseInputRange = 450;  // inline range
inline constexpr Opcode kDatabaseCriteriaRange = 451;
inline constexpr Opcode kJumpForward = 452;   // inline 16-bit distance
inline constexpr Opcode kJumpBackward = 453;  // inline 16-bit distance
inline constexpr Opcode kListStart = 454;
inline constexpr Opcode kListStartMax = 455;
inline constexpr Opcode kListStartMin = 456;
// Accumulate an inline cell / the current range / the top value; each family in
// the order SUM-AVG, COUNT, MAX, MIN, VAR-STD.
inline constexpr Opcode kAccumulateCellSum = 457;
inline constexpr Opcode kAccumulateCellCount = 458;
inline constexpr Opcode kAccumulateCellMax = 459;
inline constexpr Opcode kAccumulateCellMin = 460;
inline constexpr Opcode kAccumulateCellVar = 461;
inline constexpr Opcode kAccumulateRangeSum = 462;
inline constexpr Opcode kAccumulateRangeCount = 463;
inline constexpr Opcode kAccumulateRangeMax = 464;
inline constexpr Opcode kAccumulateRangeMin = 465;
inline constexpr Opcode kAccumulateRangeVar = 466;
inline constexpr Opcode kAccumulateValueSum = 467;
inline constexpr Opcode kAccumulateValueCount = 468;
inline constexpr Opcode kAccumulateValueMax = 469;
inline constexpr Opcode kAccumulateValueMin = 470;
inline constexpr Opcode kAccumulateValueVar = 471;
inline constexpr Opcode kJumpIfFalse = 472;  // inline 16-bit distance
inline constexpr Opcode kCriteriaAnd = 473;  // inline 16-bit distance
inline constexpr Opcode kCriteriaOr = 474;   // inline 16-bit distance
inline constexpr Opcode kCriteriaTruth = 475;
inline constexpr Opcode kTextMatch = 476;
inline constexpr Opcode kRangeRowRelative = 477;  // inline range
inline constexpr Opcode kDatabaseInputRangeRowRelative = 478;
inline constexpr Opcode kDatabaseCriteriaRangeRowRelative = 479;
// Operator k with its right operand given by record position.
inline constexpr Opcode kCellAtRecordOperatorBase = 479;
inline constexpr Opcode kTrimUpper = 504;
inline constexpr Opcode kStoreCell = 505;  // inline cell
inline constexpr Opcode kSpill = 506;
inline constexpr Opcode kTruth = 507;
inline constexpr Opcode kEnd = 508;
inline constexpr Opcode kToLong = 509;
inline constexpr Opcode kToDouble = 510;
inline constexpr Opcode kTruncLong = 511;
}  // namespace op

// What follows a code word inline.
enum class OperandKind : uint8_t {
    kNone,
    kReal,    // 8-byte IEEE double
    kInt16,   // 16-bit signed
    kInt32,   // 32-bit signed
    kString,  // 16-bit count n, then n bytes
    kCell,    // column - 1 (8 bits), row (16 bits)
    kRecord,  // a cell held by record position (3 bytes, memory only)
    kRange,   // first column - 1, last column - 1 (8 bits each), first row, last row (16 bits)
    kBlock,   // 16-bit block number (CONTINUE)
    kJump,    // 16-bit distance in bytes from the end of the operand
    kChoose,  // 16-bit n, then n + 1 16-bit words (offsets and area size)
    kHead,    // formula head: column - 1, row, length word; + 3 bytes when bit 15 is set
};

// Flag byte: bits 0-3 mark string arguments 1-4.
inline constexpr uint8_t kFlagStringArgumentMask = 0x0F;
inline constexpr uint8_t kFlagSpillBefore = 0x20;              // 506 before the code word
inline constexpr uint8_t kFlagSpillBeforeEachArgument = 0x40;  // 506 before each argument
inline constexpr uint8_t kVariableArguments = 255;

// How an internal variant relates to the named operation it performs.
enum : uint8_t {
    kFormReversed = 0x01,     // operands swapped: the right one lies below the left one
    kFormInlineLeft = 0x02,   // the inline operand is the left operand
    kFormInlineRight = 0x04,  // the inline operand is the right (or only) operand
    kFormRowRelative = 0x08,  // the inline cell or range is offset by the current record
    kFormRecordPosition = 0x10,
};

inline constexpr Opcode kNoOpcode = 0xFFFF;

// What an @function is, beyond its argument count.
enum : uint8_t {
    kAttrMayGiveText = 0x01,       // the result may be a text
    kAttrListFunction = 0x02,      // takes any mix of values and ranges
    kAttrDatabaseFunction = 0x04,  // input range, field, criteria range
    // A scan of the code cannot tell what it reads (or its result changes by
    // itself): the formula is recomputed whenever anything is.
    kAttrAlwaysRecomputed = 0x08,
};

// Where an @function's written arguments go in its code: the written
// argument at code position i is codeOrder[i], and bit i of rangePositions
// marks a code position passed in the range registers instead of on the
// value stack. Database functions pass their input range at code position 1
// and their criteria range at 2.
struct ArgumentLayout {
    std::array<uint8_t, 4> codeOrder{0, 1, 2, 3};
    uint8_t rangePositions = 0;

    constexpr bool isRange(int position) const { return (rangePositions >> position) & 1; }
    constexpr int rangeCount() const { return isRange(0) + isRange(1) + isRange(2) + isRange(3); }
};

struct OpcodeInfo {
    // The table name: operators and @functions as written ("@SUM", "<="),
    // nullptr where the opcode has none (25-30, 122-255, internal operations).
    const char* name = nullptr;
    // A short descriptive name for every defined opcode, for dumps and tests.
    const char* mnemonic = nullptr;
    uint8_t argumentCount = 0;  // 0-4 or kVariableArguments
    uint8_t flags = 0;
    OperandKind operand = OperandKind::kNone;
    bool defined = false;     // false: executes as no operation
    Opcode base = kNoOpcode;  // for variants: the named operation performed
    uint8_t form = 0;         // kForm* bits for variants
    uint8_t attributes = 0;   // kAttr* bits of @functions and the indirect operations
    ArgumentLayout layout;
};

// The table row of `opcode`; opcodes outside 0-511 get an undefined row.
const OpcodeInfo& opcodeInfo(Opcode opcode);

// The @function (31-121) whose name equals `name` without regard to case,
// `name` including its leading "@"; kNoOpcode when there is none.
Opcode findFunction(std::string_view name);

// The operand length of `opcode` when it is fixed; -1 for STR, 279, @CHOOSE
// and the formula heads, whose length depends on their operand bytes.
int fixedOperandLength(Opcode opcode);

// The number of operand bytes after the code word of `opcode`, whose operand
// starts at `operand` with `available` bytes readable there. Returns -1 when
// the operand does not fit in `available`.
int operandLength(Opcode opcode, const uint8_t* operand, size_t available);

// How tightly an operator binds in formula text: 1 for #AND# and #OR#, up to
// 8 for &; 0 for anything that is not an operator.
int operatorPrecedence(Opcode opcode);

// The operand length of an operand of `kind` starting at `operand`
// (`available` bytes readable there), or -1 when it does not fit. Inline
// below: the evaluator asks it for every operation it runs.
inline int operandLengthOfKind(OperandKind kind, const uint8_t* operand, size_t available);

// Code bytes by their operand types.
inline uint16_t readWord(const uint8_t* p) {
    return loadLittle<uint16_t>(p);
}
inline int16_t readInt16(const uint8_t* p) {
    return loadLittle<int16_t>(p);
}
inline int32_t readInt32(const uint8_t* p) {
    return loadLittle<int32_t>(p);
}
inline double readDouble(const uint8_t* p) {
    return loadLittle<double>(p);
}
inline void writeWord(uint8_t* p, uint16_t w) {
    storeLittle(p, w);
}
inline void writeInt32(uint8_t* p, int32_t n) {
    storeLittle(p, n);
}
inline void writeDouble(uint8_t* p, double x) {
    storeLittle(p, x);
}

// Cell and range operands, 1-based.
struct CellOperand {
    int column = 0;  // 1-256
    int row = 0;     // 16-bit as stored
};
struct RangeOperand {
    int firstColumn = 0, lastColumn = 0;  // 1-256
    int firstRow = 0, lastRow = 0;        // signed 16-bit as stored; lastRow <= 0: last row in use
};
inline CellOperand readCellOperand(const uint8_t* p) {
    return {p[0] + 1, readInt16(p + 1)};
}
inline void writeCellOperand(uint8_t* p, int column, int row) {
    p[0] = uint8_t(column - 1);
    writeWord(p + 1, uint16_t(row));
}
inline RangeOperand readRangeOperand(const uint8_t* p) {
    return {p[0] + 1, p[1] + 1, readInt16(p + 2), readInt16(p + 4)};
}
inline void writeRangeOperand(uint8_t* p, const RangeOperand& r) {
    p[0] = uint8_t(r.firstColumn - 1);
    p[1] = uint8_t(r.lastColumn - 1);
    writeWord(p + 2, uint16_t(r.firstRow));
    writeWord(p + 4, uint16_t(r.lastRow));
}

// Formula head length word.
inline constexpr uint16_t kHeadLengthMask = 0x3FFF;
inline constexpr uint16_t kHeadSingleReference = 0x8000;
inline constexpr uint16_t kHeadReferenceAtRecord = 0x4000;

// Where the walk finds the block a CONTINUE names. The store implements it
// over its pages; a block's code starts at its first byte.
class CodeBlockSource {
  public:
    virtual ~CodeBlockSource() = default;
    // The bytes of block `number`, or an empty span when there is no such block.
    virtual std::span<uint8_t> codeBlock(uint16_t number) = 0;
};

// One step of a walk.
struct CodeStep {
    Opcode opcode = 0;
    uint8_t* word = nullptr;     // the code word itself
    uint8_t* operand = nullptr;  // its operand bytes (right after the word)
    int operandLength = 0;
    uint16_t block = 0;  // the block the word lies in (0 for the starting code)
    size_t offset = 0;   // the word's offset within that block
};

// Walks compiled code word by word: operands are skipped by their length,
// CONTINUE switches to the named block (and is not reported), and the walk
// stops after reporting END (508) or the chain end (259). Code that runs off
// its block, an operand cut short or a CONTINUE to a missing block ends the
// walk with `faulted()` set. Used by anything that must find the references
// in stored code (reference adjustment, scans, dumps).
class FormulaWalker {
  public:
    FormulaWalker(std::span<uint8_t> code, CodeBlockSource* blocks = nullptr)
        : code_(code), blocks_(blocks) {}
    FormulaWalker(std::span<const uint8_t> code, CodeBlockSource* blocks = nullptr)
        : code_(const_cast<uint8_t*>(code.data()), code.size()), blocks_(blocks) {}

    // Fills `step` with the next code word; false at the end or on a fault.
    bool next(CodeStep& step);
    bool faulted() const { return faulted_; }
    bool finished() const { return done_; }

  private:
    std::span<uint8_t> code_;
    CodeBlockSource* blocks_;
    size_t pos_ = 0;
    uint16_t block_ = 0;
    int hops_ = 0;
    bool done_ = false;
    bool faulted_ = false;
};

// A readable listing of compiled code, one entry per code word separated by
// blanks: the mnemonic and its operands ("INT 2 CELL B3 ADD END"). Cells and
// ranges show as addresses, strings in double quotes, @CHOOSE as its count
// and offset table in brackets. Damaged code ends the listing with "?".
std::string codeListing(std::span<const uint8_t> code, CodeBlockSource* blocks = nullptr);

// The length in bytes of the code from its start up to and including END,
// when it lies in one piece; -1 when END is missing or the code is damaged.
int codeLength(std::span<const uint8_t> code);

inline int operandLengthOfKind(OperandKind kind, const uint8_t* operand, size_t available) {
    long n = 0;
    switch (kind) {
        case OperandKind::kNone:
            n = 0;
            break;
        case OperandKind::kReal:
            n = 8;
            break;
        case OperandKind::kInt16:
        case OperandKind::kBlock:
        case OperandKind::kJump:
            n = 2;
            break;
        case OperandKind::kInt32:
            n = 4;
            break;
        case OperandKind::kCell:
        case OperandKind::kRecord:
            n = 3;
            break;
        case OperandKind::kRange:
            n = 6;
            break;
        case OperandKind::kString:
            if (available < 2) return -1;
            n = 2 + long(readWord(operand));
            break;
        case OperandKind::kChoose:
            if (available < 2) return -1;
            n = 2 * (long(readWord(operand)) + 2);
            break;
        case OperandKind::kHead:
            if (available < 5) return -1;
            n = (readWord(operand + 3) & kHeadSingleReference) ? 8 : 5;
            break;
    }
    return size_t(n) <= available ? int(n) : -1;
}

}  // namespace tarvo
