// The evaluator: executes compiled formula code on the ValueStack and leaves
// the formula's value on it. Code is the stored form itself (16-bit opcode
// numbers, little-endian, operands inline and unaligned); nothing is
// translated before it runs. Errors never stop a formula: they travel as the
// values ERR and NA, and a floating-point failure turns the value being
// computed into ERR while the rest of the formula goes on.
//
// Everything the evaluator needs from outside comes in by reference: the
// stack, the worksheet's cells (FormulaWorksheet), the @function routines
// (FunctionRegistry), the code blocks of stored formulas (CodeBlocks) and the
// reporter for the internal checks. Two evaluators never share state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/reporter.h"
#include "formula/function_registry.h"
#include "formula/opcodes.h"
#include "store/value_stack.h"

namespace tarvo {

class FunctionHost;

// One cell with content, as range consumers see it. Blank cells (no record,
// or a record without a value) are normally not visited at all.
struct CellContent {
    enum class Kind : uint8_t { kBlank, kNumber, kWhole, kText, kErr, kNA };
    Kind kind = Kind::kBlank;
    double number = 0;      // Number
    int32_t whole = 0;      // Whole (a cell holding a 32-bit integer)
    std::string_view text;  // Text (a label or a string value); valid during the visit
    int column = 0;
    int row = 0;   // the first row this content stands for
    int rows = 1;  // a run of equal labels counts once per row it covers in the range
};

class CellVisitor {
  public:
    virtual ~CellVisitor() = default;
    virtual void visit(const CellContent& cell) = 0;
};

// What formulas see of the worksheet. Columns and rows are 1-based.
class FormulaWorksheet {
  public:
    virtual ~FormulaWorksheet() = default;
    // Pushes the value of a cell: a double, a long (cells holding whole
    // numbers), a label or string value as a text, ERR or NA; a missing or
    // empty cell pushes the integer 0.
    virtual void pushCellValue(ValueStack& stack, int column, int row) = 0;
    // Visits the cells of the range that hold something, column by column,
    // rows ascending within a column. The corners are ordered (first <= last)
    // and lie within the worksheet.
    virtual void visitRange(const RangeValue& range, CellVisitor& visitor) = 0;
    // Writes the stack entry at `level` into a cell, creating the cell when
    // it does not exist (a number, a whole number, a string value, ERR, NA).
    virtual void storeValue(int column, int row, const ValueStack& stack, int level) = 0;
    // The row that a range whose last row is 0 or less stands for.
    virtual int lastRowInUse() = 0;
    // Reads a text as a cell address, a range or a range name, corners
    // ordered; false when it is none of them.
    virtual bool parseReference(std::string_view text, RangeValue& range) = 0;
};

// The blocks of the worksheet store in which stored formulas live. A block
// that is acquired stays at the same address until it is released.
class CodeBlocks {
  public:
    virtual ~CodeBlocks() = default;
    // Empty when there is no such block.
    virtual std::span<const uint8_t> acquire(uint16_t number) = 0;
    virtual void release(uint16_t number) = 0;
    // The same for changing the code in place (references adjusted after
    // rows moved); released like an acquired block. Empty when the blocks
    // cannot be written.
    virtual std::span<uint8_t> acquireForWrite(uint16_t number) {
        (void)number;
        return {};
    }
};

// A place in compiled code: a byte offset in a code block, or in the code
// handed to the call itself (kCallerCode).
struct CodePosition {
    static constexpr uint16_t kCallerCode = 0xFFFF;
    uint16_t block = kCallerCode;
    uint16_t offset = 0;
    friend bool operator==(const CodePosition&, const CodePosition&) = default;
};

// Where and why a run of code stopped.
struct EvaluationEnd {
    CodePosition position;  // after END; at a formula head or the chain end
    int opcode = -1;        // 508 END, 257/258/261/262 a head, 259 chain end, -1 broken code
};

// A range register: set by the range operands, read by the next consumer.
struct RangeRegister {
    RangeValue range;
    bool valid = false;  // false: no range, or an indirect reference that was none
};

// The cells whose change a selective recalculation looks for: at most 31,
// kept sorted by column and then row.
class ChangedCellList {
  public:
    static constexpr int kCapacity = 31;

    void clear() {
        count_ = 0;
        overflowed_ = false;
    }
    // Adding a cell already listed changes nothing; a 32nd cell marks the
    // list as overflowed (and is not kept).
    void add(int column, int row);
    int size() const { return count_; }
    bool empty() const { return count_ == 0 && !overflowed_; }
    bool overflowed() const { return overflowed_; }
    bool contains(int column, int row) const;
    bool intersects(const RangeValue& range) const;
    // The listed cells in their order, 0 <= index < size().
    int columnAt(int index) const { return cells_[index].column; }
    int rowAt(int index) const { return cells_[index].row; }

  private:
    struct Cell {
        int16_t column, row;
    };
    Cell cells_[kCapacity] = {};
    int count_ = 0;
    bool overflowed_ = false;
};

// True for the operations a scan counts as a hit wherever they occur: their
// value may change without any cell they name changing.
bool alwaysRecomputed(uint16_t opcode);

// Conversions shared by the operations and the @function routines. `level`
// is an absolute stack level.
//
// The numeric value of an entry: integers and longs exactly; strings and
// anything else count as 0.
double toDouble(const ValueStack& stack, int level);
// The nearest 32-bit integer, halves away from zero; a string counts as 0.
// Empty (ERR) for magnitudes of 2^31 and beyond, and for ERR, NA and ranges.
std::optional<int32_t> toLong(const ValueStack& stack, int level);
// The same with truncation toward zero.
std::optional<int32_t> truncLong(const ValueStack& stack, int level);
// The operand rule for a routine's arguments: when one of the top `count`
// entries is ERR or NA, they are all removed, the error is pushed (ERR over
// NA) and the result is true.
bool passErrors(ValueStack& stack, int count);
// Removes the top `count` entries and pushes `x` as a double, or ERR when it
// is not finite.
void replaceWithDouble(ValueStack& stack, int count, double x);

// The running totals of one list function (@SUM and its kin); nested list
// functions each have their own.
struct ListTotals {
    int64_t count = 0;
    int64_t wholeSum = 0;  // cells and values holding whole numbers
    double otherSum = 0;
    double sumOfSquares = 0;
    double least = 0, greatest = 0;
    bool anyOther = false;    // a number that is not whole took part in the sum
    bool anyExtreme = false;  // least and greatest hold a value
    bool sawErr = false, sawNa = false;
    friend bool operator==(const ListTotals&, const ListTotals&) = default;
};

class Evaluator {
  public:
    // Floating-point traps nest (a criterion evaluated while a formula runs)
    // this deep at most.
    static constexpr int kTrapLevels = 20;
    static constexpr int kAccumulatorLevels = ValueStack::kLevels;

    Evaluator(ValueStack& stack, FormulaWorksheet& worksheet, const FunctionRegistry& functions,
              Reporter& reporter);
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // Blocks for CONTINUE and for evaluateFrom; without them CONTINUE ends the
    // formula with ERR.
    void setCodeBlocks(CodeBlocks* blocks) { blocks_ = blocks; }
    // What the @function routines need from the application (clock, random
    // numbers, settings, cell attributes); without one they give ERR where
    // they would need it.
    void setFunctionHost(FunctionHost* host) { functionHost_ = host; }
    FunctionHost* functionHost() const { return functionHost_; }

    // --- running code
    // A top-level evaluation: the stack is reset, `code` runs to END and the
    // result is left at level 1.
    EvaluationEnd evaluate(std::span<const uint8_t> code);
    // The same for code held in the blocks, from `start` (a formula's first
    // code word; a chain formula's code begins after its head). It stops at
    // the next head or the chain end, which the recalculation handles.
    EvaluationEnd evaluateFrom(CodePosition start);
    // A formula evaluated while another runs (database criteria): the stack
    // is kept and the result is pushed on top of it.
    EvaluationEnd evaluateNested(std::span<const uint8_t> code);

    // Scan mode: walks the code without evaluating and tells whether it
    // refers to a listed cell (directly, through a fused operator or a range
    // containing one) or uses a function whose value may change without any
    // cell changing (@RAND, @NOW, @VALUE, @STRING, @DATEVALUE, @TIMEVALUE,
    // @CELL, @CELLPOINTER, @APP). Stops as evaluate does.
    bool refersTo(std::span<const uint8_t> code, const ChangedCellList& changed,
                  EvaluationEnd* end = nullptr);
    bool refersToFrom(CodePosition start, const ChangedCellList& changed,
                      EvaluationEnd* end = nullptr);

    // --- state the formula heads and the database functions set
    bool integerMode() const { return integerMode_; }
    void setIntegerMode(bool on) { integerMode_ = on; }
    // Rows added to the row-relative references of a database criterion.
    int recordOffset() const { return recordOffset_; }
    void setRecordOffset(int rows) { recordOffset_ = rows; }

    // --- for the @function routines
    ValueStack& stack() { return stack_; }
    FormulaWorksheet& worksheet() { return worksheet_; }
    // The stack level below the entries of the formula now running.
    int base() const { return base_; }
    const RangeRegister& currentRange() const { return currentRange_; }
    const RangeRegister& databaseInputRange() const { return inputRange_; }
    const RangeRegister& databaseCriteriaRange() const { return criteriaRange_; }

    // The trap levels now open (0 while no formula runs).
    int trapLevel() const { return trapLevel_; }

    // --- reuse of range totals (a recalculation pass)
    // While on, a list function whose one-column range starts where the
    // last range summed from nothing started, and ends at or below it,
    // begins from that range's totals and visits only the rows below: the
    // same additions in the same order, so the same bits. Switching it on
    // or off forgets the totals; so does a write into their cells.
    void setRangeReuse(bool on) {
        reuse_.on = on;
        reuse_.valid = false;
    }
    void cellWritten(int column, int row) {
        if (reuse_.valid && column == reuse_.range.firstColumn && row >= reuse_.range.firstRow &&
            row <= reuse_.range.lastRow)
            reuse_.valid = false;
    }
    long rangeRowsReused() const { return reuse_.rowsReused; }

  private:
    struct Cursor;

    EvaluationEnd run(Cursor& cursor);
    bool ensureOperands(int n);
    void loadRange(Opcode opcode, const OpcodeInfo& info, const uint8_t* operand);
    void pickIf();
    bool choose(Cursor& cursor, const uint8_t* operand);
    bool testTruth(Cursor& cursor, Opcode opcode, const uint8_t* operand);
    void convertTop(Opcode opcode);
    bool runOtherForm(Opcode opcode, const OpcodeInfo& info, const uint8_t* operand);
    EvaluationEnd runTopLevel(Cursor& cursor);
    bool scan(Cursor& cursor, const ChangedCellList& changed, EvaluationEnd* end);
    bool enterBlock(Cursor& cursor, uint16_t block);
    void leaveBlock(Cursor& cursor);
    void trapOn();
    void trapOff();
    void settle(int base, bool faulted, const EvaluationEnd& end);

    void callFunction(int opcode, int arguments, bool swapArguments);
    void pushCell(int column, int row);
    void setRange(RangeRegister& reg, int firstColumn, int lastColumn, int firstRow, int lastRow);
    void setIndirectRange(RangeRegister& reg);
    void accumulateRange(int kind);
    void accumulateTop(int kind);
    void finishList(int opcode);

    ValueStack& stack_;
    FormulaWorksheet& worksheet_;
    const FunctionRegistry& functions_;
    Reporter& reporter_;
    CodeBlocks* blocks_ = nullptr;
    FunctionHost* functionHost_ = nullptr;

    bool integerMode_ = false;
    int recordOffset_ = 0;
    int base_ = 0;
    int trapLevel_ = 0;
    RangeRegister currentRange_, inputRange_, criteriaRange_;
    int listDepth_ = 0;
    ListTotals lists_[kAccumulatorLevels];
    struct RangeReuse {
        bool on = false, valid = false;
        bool counting = false;
        RangeValue range;
        ListTotals totals;
        long rowsReused = 0;
    } reuse_;
};

}  // namespace tarvo
