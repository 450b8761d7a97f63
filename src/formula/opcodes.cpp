/*
 * Describes the opcodes of compiled formulas in one table built at compile time, and reads formula
 * code with its help. Several small row tables are merged by buildTable into kTable, which
 * opcodeInfo hands out row by row. FormulaWalker takes operand lengths from there to step from one
 * opcode to the next, following continuation blocks on the way. codeListing and codeLength are
 * loops over that walker, so an operand kind that is wrong in the table puts them out of step with
 * the code. Function lookup by name searches the same table.
 */
#include "formula/opcodes.h"

#include <array>
#include <cstdio>

namespace tarvo {
namespace {

using K = OperandKind;

// The row's position in kNamedRows is its opcode; nothing in the row itself repeats the number. A
// null name marks an opcode without a definition, such as 25 to 30.
struct NamedRow {
    const char* name;
    uint8_t argumentCount;
    // Besides the spill flags, this holds one bit per string argument, the first argument in bit
    // 0. @FIND has 0x03 for its first two arguments, and @REPLACE has 0x09 for its first and
    // fourth.
    uint8_t flags;
    OperandKind operand;
};

// Stands in the argument count column for functions that take a list of any length, so a reader of
// argumentCount must test for this value before using it as a number.
constexpr uint8_t V = kVariableArguments;
constexpr uint8_t S = kFlagSpillBefore;

// Opcodes 0-121 in table order: name, argument count, flags, inline operand.
constexpr NamedRow kNamedRows[] = {
    {"REAL#", 0, 0, K::kReal},                           // 0
    {"CELL", 0, 0, K::kCell},                            // 1
    {"RANGE", 0, 0, K::kRange},                          // 2
    {"EOF", 0, 0, K::kBlock},                            // 3
    {")", 0, 0, K::kNone},                               // 4
    {"INT", 0, 0, K::kInt16},                            // 5
    {"STR", 0, 0, K::kString},                           // 6
    {"LONG", 0, 0, K::kInt32},                           // 7
    {"-", 1, 0, K::kNone},                               // 8 unary minus
    {"+", 2, 0, K::kNone},                               // 9
    {"-", 2, 0, K::kNone},                               // 10
    {"*", 2, 0, K::kNone},                               // 11
    {"/", 2, 0, K::kNone},                               // 12
    {"^", 2, S, K::kNone},                               // 13
    {"=", 2, 0, K::kNone},                               // 14
    {"<>", 2, 0, K::kNone},                              // 15
    {"<=", 2, 0, K::kNone},                              // 16
    {">=", 2, 0, K::kNone},                              // 17
    {"<", 2, 0, K::kNone},                               // 18
    {">", 2, 0, K::kNone},                               // 19
    {"#AND#", 2, 0, K::kNone},                           // 20
    {"#OR#", 2, 0, K::kNone},                            // 21
    {"#NOT#", 1, 0, K::kNone},                           // 22
    {"+", 1, 0, K::kNone},                               // 23 unary plus
    {"&", 2, 0, K::kNone},                               // 24
    {nullptr, 0, 0, K::kNone},                           // 25
    {nullptr, 0, 0, K::kNone},                           // 26
    {nullptr, 0, 0, K::kNone},                           // 27
    {nullptr, 0, 0, K::kNone},                           // 28
    {nullptr, 0, 0, K::kNone},                           // 29
    {nullptr, 0, 0, K::kNone},                           // 30
    {"@NA", 0, 0, K::kNone},                             // 31
    {"@ERR", 0, 0, K::kNone},                            // 32
    {"@ABS", 1, 0, K::kNone},                            // 33
    {"@INT", 1, 0, K::kNone},                            // 34
    {"@SQRT", 1, 0, K::kNone},                           // 35
    {"@LOG", 1, 0, K::kNone},                            // 36
    {"@LN", 1, 0, K::kNone},                             // 37
    {"@PI", 0, 0, K::kNone},                             // 38
    {"@SIN", 1, S, K::kNone},                            // 39
    {"@COS", 1, S, K::kNone},                            // 40
    {"@TAN", 1, S, K::kNone},                            // 41
    {"@ATAN2", 2, 0, K::kNone},                          // 42
    {"@ATAN", 1, S, K::kNone},                           // 43
    {"@ASIN", 1, S, K::kNone},                           // 44
    {"@ACOS", 1, S, K::kNone},                           // 45
    {"@EXP", 1, S, K::kNone},                            // 46
    {"@MOD", 2, 0, K::kNone},                            // 47
    {"@CHOOSE", V, 0, K::kChoose},                       // 48
    {"@ISNA", 1, S, K::kNone},                           // 49
    {"@ISERR", 1, S, K::kNone},                          // 50
    {"@FALSE", 0, 0, K::kNone},                          // 51
    {"@TRUE", 0, 0, K::kNone},                           // 52
    {"@RAND", 0, 0, K::kNone},                           // 53
    {"@DATE", 3, 0, K::kNone},                           // 54
    {"@NOW", 0, 0, K::kNone},                            // 55
    {"@PMT", 3, 0, K::kNone},                            // 56
    {"@PV", 3, 0, K::kNone},                             // 57
    {"@FV", 3, 0, K::kNone},                             // 58
    {"@IF", 3, kFlagSpillBeforeEachArgument, K::kNone},  // 59
    {"@DAY", 1, 0, K::kNone},                            // 60
    {"@MONTH", 1, 0, K::kNone},                          // 61
    {"@YEAR", 1, 0, K::kNone},                           // 62
    {"@ROUND", 2, 0, K::kNone},                          // 63
    {"@TIME", 3, 0, K::kNone},                           // 64
    {"@HOUR", 1, S, K::kNone},                           // 65
    {"@MINUTE", 1, S, K::kNone},                         // 66
    {"@SECOND", 1, S, K::kNone},                         // 67
    {"@ISNUMBER", 1, S, K::kNone},                       // 68
    {"@ISSTRING", 1, S, K::kNone},                       // 69
    {"@LENGTH", 1, 0x01, K::kNone},                      // 70
    {"@VALUE", 1, 0, K::kNone},                          // 71
    {"@STRING", 2, 0, K::kNone},                         // 72
    {"@MID", 3, 0x01, K::kNone},                         // 73
    {"@CHAR", 1, 0, K::kNone},                           // 74
    {"@CODE", 1, 0x01, K::kNone},                        // 75
    {"@FIND", 3, 0x03, K::kNone},                        // 76
    {"@DATEVALUE", 1, 0x01, K::kNone},                   // 77
    {"@TIMEVALUE", 1, 0x01, K::kNone},                   // 78
    {"@CELLPOINTER", 1, 0x01, K::kNone},                 // 79
    {"@SUM", V, 0, K::kNone},                            // 80
    {"@AVG", V, 0, K::kNone},                            // 81
    {"@COUNT", V, 0, K::kNone},                          // 82
    {"@MIN", V, 0, K::kNone},                            // 83
    {"@MAX", V, 0, K::kNone},                            // 84
    {"@VLOOKUP", 3, 0, K::kNone},                        // 85
    {"@NPV", 2, 0, K::kNone},                            // 86
    {"@VAR", V, 0, K::kNone},                            // 87
    {"@STD", V, 0, K::kNone},                            // 88
    {"@IRR", 2, 0, K::kNone},                            // 89
    {"@HLOOKUP", 3, 0, K::kNone},                        // 90
    {"@DSUM", 3, 0, K::kNone},                           // 91
    {"@DAVG", 3, 0, K::kNone},                           // 92
    {"@DCOUNT", 3, 0, K::kNone},                         // 93
    {"@DMIN", 3, 0, K::kNone},                           // 94
    {"@DMAX", 3, 0, K::kNone},                           // 95
    {"@DVAR", 3, 0, K::kNone},                           // 96
    {"@DSTD", 3, 0, K::kNone},                           // 97
    {"@INDEX", 3, 0, K::kNone},                          // 98
    {"@COLS", 1, 0, K::kNone},                           // 99
    {"@ROWS", 1, 0, K::kNone},                           // 100
    {"@REPEAT", 2, 0x01, K::kNone},                      // 101
    {"@UPPER", 1, 0x01, K::kNone},                       // 102
    {"@LOWER", 1, 0x01, K::kNone},                       // 103
    {"@LEFT", 2, 0x01, K::kNone},                        // 104
    {"@RIGHT", 2, 0x01, K::kNone},                       // 105
    {"@REPLACE", 4, 0x09, K::kNone},                     // 106
    {"@PROPER", 1, 0x01, K::kNone},                      // 107
    {"@CELL", 2, 0x01, K::kNone},                        // 108
    {"@TRIM", 1, 0x01, K::kNone},                        // 109
    {"@CLEAN", 1, 0x01, K::kNone},                       // 110
    {"@S", 1, 0, K::kNone},                              // 111
    {"@N", 1, 0, K::kNone},                              // 112
    {"@EXACT", 2, 0x03, K::kNone},                       // 113
    {"@APP", V, 0, K::kInt16},                           // 114
    {"@@", 1, 0x01, K::kNone},                           // 115
    {"@RATE", 3, 0, K::kNone},                           // 116
    {"@TERM", 3, 0, K::kNone},                           // 117
    {"@CTERM", 3, 0, K::kNone},                          // 118
    {"@SLN", 3, 0, K::kNone},                            // 119
    {"@SYD", 4, 0, K::kNone},                            // 120
    {"@DDB", 4, 0, K::kNone},                            // 121
};
// A row left out or added would shift the opcodes after it. This catches a wrong total but not two
// rows that were swapped, and the loop in buildTable relies on the same number.
static_assert(std::size(kNamedRows) == 122);

// Short names of the operators 8-24 for the mnemonics of their variants.
constexpr const char* kCellOperatorMnemonics[17] = {
    "NEG.CELL", "ADD.CELL", "SUB.CELL", "MUL.CELL", "DIV.CELL", "POW.CELL",
    "EQ.CELL",  "NE.CELL",  "LE.CELL",  "GE.CELL",  "LT.CELL",  "GT.CELL",
    "AND.CELL", "OR.CELL",  "NOT.CELL", nullptr,    "CAT.CELL"};
// Indexed like the table above by operator minus 8: entry 0 is unary minus and entry 1 is
// addition. Entry 15 would be unary plus, opcode 23, which has no such variant; its null keeps
// entry 16 in line with opcode 24.
constexpr const char* kRowCellOperatorMnemonics[17] = {
    "NEG.RCELL", "ADD.RCELL", "SUB.RCELL", "MUL.RCELL", "DIV.RCELL", "POW.RCELL",
    "EQ.RCELL",  "NE.RCELL",  "LE.RCELL",  "GE.RCELL",  "LT.RCELL",  "GT.RCELL",
    "AND.RCELL", "OR.RCELL",  "NOT.RCELL", nullptr,     "CAT.RCELL"};
// The order must match the two tables above, since buildTable reads the three with one index.
constexpr const char* kRecordOperatorMnemonics[17] = {
    "NEG.REC", "ADD.REC", "SUB.REC", "MUL.REC", "DIV.REC", "POW.REC", "EQ.REC", "NE.REC", "LE.REC",
    "GE.REC",  "LT.REC",  "GT.REC",  "AND.REC", "OR.REC",  "NOT.REC", nullptr,  "CAT.REC"};

// Three consecutive opcodes that apply one operator to a constant held in the code. The row for
// addition starts at 270, so 270 takes a real, 271 a long and 272 an int.
struct ConstantFamily {
    Opcode first;  // real, long, int follow in this order
    // The plain operator that the three variants carry out; it lets a reader of the table treat
    // them alike.
    Opcode base;
    const char* mnemonics[3];
};
constexpr ConstantFamily kConstantFamilies[] = {
    {270, op::kAdd, {"ADD.REAL", "ADD.LONG", "ADD.INT"}},
    {273, op::kSubtract, {"SUB.REAL", "SUB.LONG", "SUB.INT"}},
    {276, op::kMultiply, {"MUL.REAL", "MUL.LONG", "MUL.INT"}},
    {329, op::kDivide, {"DIV.REAL", "DIV.LONG", "DIV.INT"}},
    {332, op::kPower, {"POW.REAL", "POW.LONG", "POW.INT"}},
    {335, op::kEqual, {"EQ.REAL", "EQ.LONG", "EQ.INT"}},
    {338, op::kNotEqual, {"NE.REAL", "NE.LONG", "NE.INT"}},
    {346, op::kLessEqual, {"LE.REAL", "LE.LONG", "LE.INT"}},
    {349, op::kGreaterEqual, {"GE.REAL", "GE.LONG", "GE.INT"}},
    {352, op::kLess, {"LT.REAL", "LT.LONG", "LT.INT"}},
    {365, op::kGreater, {"GT.REAL", "GT.LONG", "GT.INT"}},
};

// Internal operations that are neither constant nor cell-operator families.
struct InternalRow {
    // Used directly as the index into the table, so the rows may stand in any order and leave
    // gaps.
    Opcode opcode;
    const char* mnemonic;
    OperandKind operand;
    // The opcode this one is a variant of, or N when it stands for itself. The base can be an
    // internal opcode too: 261 points to 257, and 478 to 450.
    Opcode base;
    // Bits that tell how this opcode differs from its base. They combine: SUB.REV.REC has both
    // kLeft and kRec, because its inline operand is the left one and is given as a record
    // position.
    uint8_t form;
    uint8_t flags;
};
// Marks swapped operands without anything inline, as in SUB.REV. Where the left operand itself
// sits in the code, as in SUB.REV.CELL, the form is kLeft instead.
constexpr uint8_t kRev = kFormReversed;
constexpr uint8_t kLeft = kFormInlineLeft;
constexpr uint8_t kRight = kFormInlineRight;
constexpr uint8_t kRow = kFormRowRelative;
constexpr uint8_t kRec = kFormRecordPosition;
constexpr Opcode N = kNoOpcode;

// Applied after the operator families, so a row here replaces what a family wrote at the same
// number. The reversed forms exist for subtraction, division and power, where the order of
// operands matters; addition and multiplication need none.
constexpr InternalRow kInternalRows[] = {
    {256, "CELL256", K::kCell, N, 0, 0},
    {257, "HEAD", K::kHead, N, 0, 0},
    {258, "HEAD.INT", K::kHead, N, 0, 0},
    {259, "CHAIN.END", K::kNone, N, 0, 0},
    {260, "CELL.ROW", K::kCell, op::kCell, kRow, 0},
    {261, "HEAD.REC", K::kHead, 257, kRec, 0},
    {262, "HEAD.INT.REC", K::kHead, 258, kRec, 0},
    {263, "CELL.REC", K::kRecord, op::kCell, kRec, 0},
    {264, "CELL265.REC", K::kRecord, 265, kRec, 0},
    {265, "CELL265", K::kCell, N, 0, 0},
    {266, "SUB.REV", K::kNone, op::kSubtract, kRev, 0},
    {267, "CELL256.REC", K::kRecord, 256, kRec, 0},
    {268, "DIV.REV", K::kNone, op::kDivide, kRev, 0},
    {269, "POW.REV", K::kNone, op::kPower, kRev, kFlagSpillBefore},
    {279, "CAT.STR", K::kString, op::kConcat, kRight, 0},
    {281, "AND.INT", K::kInt16, op::kAnd, kRight, 0},
    {282, "OR.INT", K::kInt16, op::kOr, kRight, 0},
    {298, "ATAN2.REV", K::kNone, op::kFnAtan2, kRev, 0},
    {302, "CELL.DELETED", K::kCell, N, 0, 0},
    {303, "MOD.REV", K::kNone, op::kFnMod, kRev, 0},
    {304, "RANGE.INDIRECT", K::kNone, N, 0, 0},
    {305, "INPUT.INDIRECT", K::kNone, N, 0, 0},
    {306, "CRITERIA.INDIRECT", K::kNone, N, 0, 0},
    {307, "SUB.REV.CELL", K::kCell, op::kSubtract, kLeft, 0},
    {308, "TEXT.RANGE", K::kNone, N, 0, 0},
    {309, "DIV.REV.CELL", K::kCell, op::kDivide, kLeft, 0},
    {310, "POW.REV.CELL", K::kCell, op::kPower, kLeft, 0},
    {311, "SUB.REV.REC", K::kRecord, op::kSubtract, kLeft | kRec, 0},
    {313, "DIV.REV.REC", K::kRecord, op::kDivide, kLeft | kRec, 0},
    {314, "POW.REV.REC", K::kRecord, op::kPower, kLeft | kRec, 0},
    {315, "SUB.REV.INT", K::kInt16, op::kSubtract, kLeft, 0},
    {317, "DIV.REV.INT", K::kInt16, op::kDivide, kLeft, 0},
    {318, "POW.REV.INT", K::kInt16, op::kPower, kLeft, 0},
    {319, "ROUND.REV", K::kNone, op::kFnRound, kRev, 0},
    {320, "SUB.REV.LONG", K::kInt32, op::kSubtract, kLeft, 0},
    {322, "DIV.REV.LONG", K::kInt32, op::kDivide, kLeft, 0},
    {323, "POW.REV.LONG", K::kInt32, op::kPower, kLeft, 0},
    {324, "SUB.REV.REAL", K::kReal, op::kSubtract, kLeft, 0},
    {326, "DIV.REV.REAL", K::kReal, op::kDivide, kLeft, 0},
    {327, "POW.REV.REAL", K::kReal, op::kPower, kLeft, 0},
    {429, "SUB.REV.RCELL", K::kCell, op::kSubtract, kLeft | kRow, 0},
    {431, "DIV.REV.RCELL", K::kCell, op::kDivide, kLeft | kRow, 0},
    {432, "POW.REV.RCELL", K::kCell, op::kPower, kLeft | kRow, 0},
    {448, "RANGE.VALUE", K::kRange, N, 0, 0},
    {450, "INPUT.RANGE", K::kRange, N, 0, 0},
    {451, "CRITERIA.RANGE", K::kRange, N, 0, 0},
    {452, "JUMP", K::kJump, N, 0, 0},
    {453, "JUMP.BACK", K::kJump, N, 0, 0},
    {454, "LIST.START", K::kNone, N, 0, 0},
    {455, "LIST.START.MAX", K::kNone, N, 0, 0},
    {456, "LIST.START.MIN", K::kNone, N, 0, 0},
    {457, "ACC.CELL.SUM", K::kCell, N, 0, 0},
    {458, "ACC.CELL.COUNT", K::kCell, N, 0, 0},
    {459, "ACC.CELL.MAX", K::kCell, N, 0, 0},
    {460, "ACC.CELL.MIN", K::kCell, N, 0, 0},
    {461, "ACC.CELL.VAR", K::kCell, N, 0, 0},
    {462, "ACC.RANGE.SUM", K::kNone, N, 0, 0},
    {463, "ACC.RANGE.COUNT", K::kNone, N, 0, 0},
    {464, "ACC.RANGE.MAX", K::kNone, N, 0, 0},
    {465, "ACC.RANGE.MIN", K::kNone, N, 0, 0},
    {466, "ACC.RANGE.VAR", K::kNone, N, 0, 0},
    {467, "ACC.VALUE.SUM", K::kNone, N, 0, 0},
    {468, "ACC.VALUE.COUNT", K::kNone, N, 0, 0},
    {469, "ACC.VALUE.MAX", K::kNone, N, 0, 0},
    {470, "ACC.VALUE.MIN", K::kNone, N, 0, 0},
    {471, "ACC.VALUE.VAR", K::kNone, N, 0, 0},
    {472, "JUMP.FALSE", K::kJump, N, 0, 0},
    {473, "CRITERIA.AND", K::kJump, N, 0, 0},
    {474, "CRITERIA.OR", K::kJump, N, 0, 0},
    {475, "CRITERIA.TRUTH", K::kNone, N, 0, 0},
    {476, "TEXT.MATCH", K::kNone, N, 0, 0},
    {477, "RANGE.ROW", K::kRange, op::kRange, kRow, 0},
    {478, "INPUT.RANGE.ROW", K::kRange, 450, kRow, 0},
    {479, "CRITERIA.RANGE.ROW", K::kRange, 451, kRow, 0},
    {504, "TRIM.UPPER", K::kNone, N, 0, 0},
    {505, "STORE.CELL", K::kCell, N, 0, 0},
    {506, "SPILL", K::kNone, N, 0, 0},
    {507, "TRUTH", K::kNone, N, 0, 0},
    {508, "END", K::kNone, N, 0, 0},
    {509, "TO.LONG", K::kNone, N, 0, 0},
    {510, "TO.DOUBLE", K::kNone, N, 0, 0},
    {511, "TRUNC.LONG", K::kNone, N, 0, 0},
};

// The @functions whose arguments do not go into the code as written, or
// that take ranges.
struct LayoutRow {
    Opcode function;
    // First the written argument numbers, counted from 0, in the order they go into the code, then
    // a mask of the places that hold a range. For @INDEX, {1, 2, 0} puts column and row before the
    // range, and 0b100 marks the third place as that range.
    ArgumentLayout layout;
};
constexpr LayoutRow kLayoutRows[] = {
    {op::kFnVlookup, {{0, 2, 1}, 0b100}},
    {op::kFnHlookup, {{0, 2, 1}, 0b100}},
    {op::kFnNpv, {{0, 1}, 0b010}},
    {op::kFnIrr, {{0, 1}, 0b010}},
    {op::kFnCell, {{0, 1}, 0b010}},
    {op::kFnIndex, {{1, 2, 0}, 0b100}},
    {op::kFnCols, {{0}, 0b001}},
    {op::kFnRows, {{0}, 0b001}},
    {op::kFnS, {{0}, 0b001}},
    {op::kFnN, {{0}, 0b001}},
};
// Shared by the database functions: the second written argument goes into the code first, then the
// input range and the criteria range. The mask 0b110 marks the last two places as ranges.
constexpr ArgumentLayout kDatabaseLayout{{1, 0, 2}, 0b110};

struct AttributeRow {
    Opcode opcode;
    // These bits are added to the table row and not assigned, so an opcode may also receive
    // attributes from another step of buildTable.
    uint8_t attributes;
};
constexpr uint8_t kText = kAttrMayGiveText;
constexpr uint8_t kAlways = kAttrAlwaysRecomputed;
// Functions such as @RAND and @NOW can change their value although no cell they refer to has
// changed, which is why they are marked for recomputation. An opcode may have several attributes,
// as @STRING does.
constexpr AttributeRow kAttributeRows[] = {
    {op::kFnString, kText | kAlways},
    {op::kFnMid, kText},
    {op::kFnChar, kText},
    {op::kFnRepeat, kText},
    {op::kFnUpper, kText},
    {op::kFnLower, kText},
    {op::kFnLeft, kText},
    {op::kFnRight, kText},
    {op::kFnReplace, kText},
    {op::kFnProper, kText},
    {op::kFnCell, kText | kAlways},
    {op::kFnCellPointer, kText | kAlways},
    {op::kFnTrim, kText},
    {op::kFnClean, kText},
    {op::kFnS, kText},
    {op::kFnIndirect, kText | kAlways},
    {op::kFnIndex, kText},
    {op::kFnVlookup, kText},
    {op::kFnHlookup, kText},
    {op::kFnApp, kText | kAlways},
    {op::kFnRand, kAlways},
    {op::kFnNow, kAlways},
    {op::kFnValue, kAlways},
    {op::kFnDateValue, kAlways},
    {op::kFnTimeValue, kAlways},
    {op::kFnSum, kAttrListFunction},
    {op::kFnAvg, kAttrListFunction},
    {op::kFnCount, kAttrListFunction},
    {op::kFnMin, kAttrListFunction},
    {op::kFnMax, kAttrListFunction},
    {op::kFnVar, kAttrListFunction},
    {op::kFnStd, kAttrListFunction},
    {op::kIndirectRange, kAlways},
    {op::kIndirectInputRange, kAlways},
    {op::kIndirectCriteriaRange, kAlways},
    {op::kTextToRange, kAlways},
};

// Internal opcodes that carry only string-argument bits (argument 2).
constexpr Opcode kSecondStringArgument[] = {357, 360, 361, 364};

// Runs at compile time, so a row whose opcode lies outside the array stops the build. The passes
// depend on their order: the named, family and internal passes assign whole fields, and the passes
// with |= come afterwards so that their bits are not overwritten. Opcodes that no pass touches
// keep the defaults of OpcodeInfo, and so does the additional last row.
constexpr std::array<OpcodeInfo, kOpcodeCount + 1> buildTable() {
    std::array<OpcodeInfo, kOpcodeCount + 1> t{};
    for (int i = 0; i < 122; ++i) {
        const NamedRow& r = kNamedRows[i];
        OpcodeInfo& o = t[i];
        o.name = r.name;
        o.mnemonic = r.name;
        o.argumentCount = r.argumentCount;
        o.flags = r.flags;
        o.operand = r.operand;
        o.defined = r.name != nullptr;
        // A plain opcode is its own base, so code that switches on base handles it and its
        // variants in one case. Gaps get kNoOpcode.
        o.base = o.defined ? Opcode(i) : kNoOpcode;
    }
    // The names "-" and "+" are shared by the unary and the binary operators, so a listing needs
    // different mnemonics to tell 8 from 10 and 23 from 9.
    t[op::kNegate].mnemonic = "NEG";
    t[op::kUnaryPlus].mnemonic = "PLUS";
    // Sets nothing but the argument count; these rows get no name, operand or defined mark from
    // this loop.
    for (int i = 156; i <= 204; ++i) t[i].argumentCount = kVariableArguments;

    for (const ConstantFamily& f : kConstantFamilies) {
        // Must follow the same order as the mnemonics in the family row. For division, which
        // starts at 329, j = 2 gives opcode 331 with the mnemonic DIV.INT and a 16-bit operand.
        constexpr OperandKind kinds[3] = {K::kReal, K::kInt32, K::kInt16};
        for (int j = 0; j < 3; ++j) {
            OpcodeInfo& o = t[f.first + j];
            o.mnemonic = f.mnemonics[j];
            o.operand = kinds[j];
            o.defined = true;
            o.base = f.base;
            // The constant is the right operand. Variants with the constant on the left, such as
            // SUB.REV.INT, come from the internal rows.
            o.form = kFormInlineRight;
        }
    }
    for (int k = op::kNegate; k <= op::kConcat; ++k) {
        if (k == op::kUnaryPlus) continue;  // those slots hold other operations
        struct {
            Opcode base;
            const char* const* mnemonics;
            OperandKind kind;
            uint8_t form;
        } families[] = {
            {op::kCellOperatorBase, kCellOperatorMnemonics, K::kCell, kRight},
            {op::kCellRowRelativeOperatorBase, kRowCellOperatorMnemonics, K::kCell,
             uint8_t(kRight | kRow)},
            {op::kCellAtRecordOperatorBase, kRecordOperatorMnemonics, K::kRecord,
             uint8_t(kRight | kRec)},
        };
        for (const auto& f : families) {
            // The family base is added to the full operator number and not to its distance from
            // unary minus, so the first slot in use is base + 8. The mnemonic tables start at 0,
            // hence the subtraction in the next line.
            OpcodeInfo& o = t[f.base + k];
            o.mnemonic = f.mnemonics[k - op::kNegate];
            o.operand = f.kind;
            o.defined = true;
            o.base = Opcode(k);
            o.form = f.form;
        }
    }
    // Overwrites form, base and flags completely, so anything that should survive for these
    // opcodes has to be in the row or be added further down.
    for (const InternalRow& r : kInternalRows) {
        OpcodeInfo& o = t[r.opcode];
        o.mnemonic = r.mnemonic;
        o.operand = r.operand;
        o.defined = true;
        o.base = r.base;
        o.form = r.form;
        o.flags = r.flags;
    }
    // Bit 1 stands for the second argument, in the same numbering as the flags of the named rows.
    for (Opcode o : kSecondStringArgument) t[o].flags |= 0x02;
    for (const LayoutRow& r : kLayoutRows) t[r.function].layout = r.layout;
    // Relies on the database functions having consecutive opcodes, @DSUM at 91 to @DSTD at 97. One
    // placed elsewhere would get neither the layout nor the attribute.
    for (int f = op::kFnDsum; f <= op::kFnDstd; ++f) {
        t[f].layout = kDatabaseLayout;
        t[f].attributes |= kAttrDatabaseFunction;
    }
    for (const AttributeRow& r : kAttributeRows) t[r.opcode].attributes |= r.attributes;
    return t;
}

// The last row is the undefined row handed out for opcodes beyond 511.
constexpr std::array<OpcodeInfo, kOpcodeCount + 1> kTable = buildTable();

// Folds the letters a to z and leaves other bytes alone, so accented characters must match
// exactly. It does not depend on the locale.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Any opcode value may be passed, even one read from damaged code: numbers past the table share
// the undefined last row, and the reference stays valid for the whole run.
const OpcodeInfo& opcodeInfo(Opcode opcode) {
    return opcode < kOpcodeCount ? kTable[opcode] : kTable[kOpcodeCount];
}

// Compares against the full table name, so the name must include its leading @. Each opcode from
// the first to the last function needs a name, because a null pointer cannot become a string_view;
// a gap in that span would have to be skipped here.
Opcode findFunction(std::string_view name) {
    for (Opcode o = op::kFirstFunction; o <= op::kLastFunction; ++o) {
        if (equalNoCase(name, kTable[o].name)) return o;
    }
    return kNoOpcode;
}

// Gives the operand bytes that follow the opcode word, without the word itself. A result of -1
// means the length depends on the operand's content and has to be measured with operandLength.
int fixedOperandLength(Opcode opcode) {
    switch (opcodeInfo(opcode).operand) {
        case K::kNone:
            return 0;
        case K::kReal:
            return 8;
        case K::kInt16:
            return 2;
        case K::kInt32:
            return 4;
        case K::kCell:
            return 3;
        case K::kRecord:
            return 3;
        case K::kRange:
            return 6;
        case K::kBlock:
            return 2;
        case K::kJump:
            return 2;
        case K::kString:
        case K::kChoose:
        case K::kHead:
            return -1;
    }
    return 0;
}

// Measures the operand from its own bytes where necessary; available is the number of bytes left
// after the opcode word. FormulaWalker treats a negative result as a fault.
int operandLength(Opcode opcode, const uint8_t* operand, size_t available) {
    return operandLengthOfKind(opcodeInfo(opcode).operand, operand, available);
}

// Fills step and returns true for each opcode, and returns false both at the normal end and on a
// fault, so callers tell the two apart with faulted. The pointers in step lead into the code
// itself, not to a copy, and are good only while that storage lasts.
bool FormulaWalker::next(CodeStep& step) {
    // Bounds the walk over a CONTINUE chain that loops back on itself.
    constexpr int kMaxHops = 65536;
    while (!done_) {
        // Code that runs out before an end opcode is a fault. The sum is on the right because
        // size() - 2 would wrap around for a span shorter than 2 bytes; once this test has passed,
        // the subtraction for the operand length cannot wrap.
        if (code_.size() < pos_ + 2) {
            faulted_ = done_ = true;
            return false;
        }
        uint8_t* word = code_.data() + pos_;
        Opcode opcode = readWord(word);
        int length = operandLength(opcode, word + 2, code_.size() - pos_ - 2);
        if (length < 0) {
            faulted_ = done_ = true;
            return false;
        }
        // Continuations are followed here and never reach the caller as a step. The operand is the
        // number of the block where the code goes on.
        if (opcode == op::kContinue) {
            uint16_t number = readWord(word + 2);
            // An empty span stands for three cases that end alike: no block source, too many hops,
            // and a block the source gives as empty. A walker built without a source therefore
            // faults at the first continuation.
            std::span<uint8_t> block =
                blocks_ && hops_ < kMaxHops ? blocks_->codeBlock(number) : std::span<uint8_t>();
            ++hops_;
            if (block.empty()) {
                faulted_ = done_ = true;
                return false;
            }
            code_ = block;
            // From here on, steps report the new block and offsets counted from its start, so an
            // offset identifies a place only together with the block.
            block_ = number;
            pos_ = 0;
            continue;
        }
        step.opcode = opcode;
        step.word = word;
        step.operand = word + 2;
        step.operandLength = length;
        step.block = block_;
        step.offset = pos_;
        // Moves past the opcode word and its operand before returning: an INT at offset 0 has a
        // 2-byte operand, so the next opcode is read at 4.
        pos_ += 2 + size_t(length);
        // The end opcode is still handed out as a step; the call after it returns false without a
        // fault.
        if (opcode == op::kEnd || opcode == op::kChainEnd) done_ = true;
        return true;
    }
    return false;
}

namespace {

// Columns count from 1. Column 26 is Z; 27 gives 26 / 26 = 1 and 26 % 26 = 0, so AA; 256 gives 9
// and 21, so IV. Two letters are enough up to column 702.
std::string columnName(int column) {
    std::string s;
    if (column > 26) s += char('A' + (column - 1) / 26 - 1);
    s += char('A' + (column - 1) % 26);
    return s;
}

std::string cellName(int column, int row) {
    return columnName(column) + std::to_string(row);
}

// Expects a length already measured by the walker, because the string, choose and head cases size
// their reads by it and check nothing themselves.
std::string operandText(const OpcodeInfo& info, const uint8_t* p, int length) {
    switch (info.operand) {
        case K::kNone:
            return {};
        case K::kReal: {
            char buf[32];
            // Seventeen significant digits identify a double exactly, so different constants never
            // list alike; 0.1 shows as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", readDouble(p));
            return buf;
        }
        case K::kInt16:
            return std::to_string(readInt16(p));
        case K::kInt32:
            return std::to_string(readInt32(p));
        case K::kBlock:
        case K::kJump:
            return std::to_string(readWord(p));
        case K::kString: {
            std::string s = "\"";
            // The text starts after a 2-byte prefix that counts toward length. Its bytes are
            // copied as they are, so a quote inside the text is not escaped.
            s.append(reinterpret_cast<const char*>(p + 2), size_t(length - 2));
            return s + "\"";
        }
        case K::kCell: {
            CellOperand c = readCellOperand(p);
            return cellName(c.column, c.row);
        }
        case K::kRecord:
            return "#" + std::to_string(p[0]) + ":" + std::to_string(readWord(p + 1));
        case K::kRange: {
            RangeOperand r = readRangeOperand(p);
            return cellName(r.firstColumn, r.firstRow) + ".." + cellName(r.lastColumn, r.lastRow);
        }
        case K::kChoose: {
            std::string s = std::to_string(readWord(p)) + " [";
            // The first word was printed before the bracket, and the rest of the operand is a row
            // of 2-byte words. A length of 8 gives three of them, at 2, 4 and 6.
            for (int i = 2; i < length; i += 2) {
                if (i > 2) s += ' ';
                s += std::to_string(readWord(p + i));
            }
            return s + "]";
        }
        case K::kHead: {
            CellOperand c = readCellOperand(p);
            std::string s = cellName(c.column, c.row) + " " + std::to_string(readWord(p + 3));
            // A head is a 3-byte cell and a 2-byte word, and in the 8-byte form a second cell
            // follows at byte 5.
            if (length == 8)
                s += " " + cellName(readCellOperand(p + 5).column, readCellOperand(p + 5).row);
            return s;
        }
    }
    return {};
}

}  // namespace

// Writes mnemonics and operands separated by single blanks. The words 5, 2, 5, 3, 9 list as INT 2
// INT 3 +, followed by a question mark because no end opcode closes them.
std::string codeListing(std::span<const uint8_t> code, CodeBlockSource* blocks) {
    FormulaWalker walker(code, blocks);
    CodeStep step;
    std::string out;
    while (walker.next(step)) {
        const OpcodeInfo& info = opcodeInfo(step.opcode);
        if (!out.empty()) out += ' ';
        // Opcodes without a mnemonic still show their number, so unknown code stays readable in
        // the listing.
        out += info.mnemonic ? info.mnemonic : "NOP" + std::to_string(step.opcode);
        std::string operand = operandText(info, step.operand, step.operandLength);
        if (!operand.empty()) out += ' ' + operand;
    }
    // What was read before a fault is kept, and the question mark shows where the walk broke off.
    if (walker.faulted()) out += out.empty() ? "?" : " ?";
    return out;
}

// Length in bytes up to and including the END word: an INT of 4 bytes followed by END gives 4 + 2
// = 6. The walker has no block source, so code that continues in another block gives -1, as does
// code that closes with the chain end.
int codeLength(std::span<const uint8_t> code) {
    FormulaWalker walker(code);
    CodeStep step;
    while (walker.next(step)) {
        if (step.opcode == op::kEnd) return int(step.offset + 2);
    }
    return -1;
}

// A larger number binds tighter: in 2+3*4 the multiplication has 5 and the addition 4. Operators
// start at 1, so 0 means that the opcode is not one. Internal variants such as ADD.INT also give 0
// and have to be mapped to their base first.
int operatorPrecedence(Opcode o) {
    switch (o) {
        case op::kAnd:
        case op::kOr:
            return 1;
        case op::kNot:
            return 2;
        case op::kEqual:
        case op::kNotEqual:
        case op::kLessEqual:
        case op::kGreaterEqual:
        case op::kLess:
        case op::kGreater:
            return 3;
        case op::kAdd:
        case op::kSubtract:
            return 4;
        case op::kMultiply:
        case op::kDivide:
            return 5;
        case op::kPower:
            return 6;
        case op::kNegate:
        case op::kUnaryPlus:
            return 7;
        case op::kConcat:
            return 8;
        default:
            return 0;
    }
}

}  // namespace tarvo
