/*
 * Runs compiled formulas on a stack machine. run() decodes an opcode word and its operand at the
 * Cursor, works on the shared ValueStack and reports where it stopped, and settle() then reduces
 * what is left to a single result. Ranges travel beside the stack in three registers, and list
 * functions gather totals in lists_, indexed by listDepth_, between a list start and its finishing
 * function. Code may continue in further blocks, which the Cursor acquires and releases as it
 * moves. A second walk, scan(), reads the same code without executing it, to tell whether a
 * formula depends on the cells of a ChangedCellList.
 */
#include "formula/evaluator.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/ascii.h"
#include "formula/opcodes.h"

namespace tarvo {

namespace {

// The floating-point failures that the trap turns into ERR. Underflow and
// inexact results are ordinary arithmetic.
constexpr int kTrappedExceptions = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

// Compiled code never loops; a backward jump is only ever a short hop. This
// bound keeps damaged code from running for ever.
constexpr int kMaxBackwardJumps = 1 << 20;
// Blocks that continue into one another in a circle contain no backward jump, so moves from block
// to block need a bound of their own. enterBlock() counts them per Cursor.
constexpr int kMaxBlockHops = 65536;

// Texts from cells and from string operands are cut to this length as they go onto the stack.
constexpr int kTextLimit = ValueStack::kValueTextLimit;
// Rows are compared with this after conversion to uint16_t, so a negative row appears as a large
// number and fails the same test: -1 becomes 65535.
constexpr int kLastValidRow = 32000;

// A range entry does not count as an error here, although failureOf() treats it as ERR. Callers
// that leave errors in place must therefore deal with ranges separately.
bool isError(ValueTag t) {
    return t == ValueTag::kErr || t == ValueTag::kNA;
}
bool isNumeric(ValueTag t) {
    return t == ValueTag::kSmall || t == ValueTag::kLong || t == ValueTag::kDouble ||
           t == ValueTag::kFpu;
}

// The error that two operands give: ERR over NA. A range entry where a value
// is expected is ERR too.
enum class Failure : uint8_t { kNone, kNa, kErr };
Failure failureOf(ValueTag t) {
    if (t == ValueTag::kErr || t == ValueTag::kRange) return Failure::kErr;
    if (t == ValueTag::kNA) return Failure::kNa;
    return Failure::kNone;
}
// std::max works because the enumerators rise from kNone through kNa to kErr; reordering them
// would change which error wins. NA with ERR gives ERR, and NA with a number gives NA.
Failure failureOf(ValueTag a, ValueTag b) {
    return std::max(failureOf(a), failureOf(b));
}

// Expects a real failure: kNone would push ERR as well.
void pushFailure(ValueStack& s, Failure f) {
    if (f == Failure::kNa)
        s.pushNA();
    else
        s.pushErr();
}

// Stops quietly at an empty stack, so a count that is too large does no harm to the stack, but it
// does not know about the base of a nested evaluation.
void popEntries(ValueStack& s, int n) {
    for (int i = 0; i < n && s.level() > 0; ++i) s.pop();
}

// Keeps infinities and NaN off the stack. Arithmetic can therefore compute first and leave
// overflow to this test, as 1e308 * 10 does when it becomes ERR.
void pushChecked(ValueStack& s, double x) {
    if (std::isfinite(x))
        s.pushDouble(x);
    else
        s.pushErr();
}

// A whole result of two whole operands: 16-bit when both were 16-bit and it
// fits, else 32-bit, else a double (ERR in integer mode).
void pushWhole(ValueStack& s, int64_t r, bool bothSmall, bool integerMode) {
    // 30000 + 10000 from two 16-bit operands is 40000, which misses the first test and becomes a
    // 32-bit value. With bothSmall false even a result of 6 stays 32-bit, so the type does not
    // shrink during a calculation.
    if (bothSmall && r >= INT16_MIN && r <= INT16_MAX)
        s.pushSmall(int16_t(r));
    else if (r >= INT32_MIN && r <= INT32_MAX)
        s.pushLong(int32_t(r));
    else if (integerMode)
        s.pushErr();
    else
        s.pushDouble(double(r));
}

// A numeric operand; strings count as the integer 0.
struct Operand {
    // When whole is set, n holds the exact value; otherwise n is 0 and x alone counts. x is filled
    // in both cases, so mixed arithmetic can use it without looking at whole.
    bool whole;
    // Set together with whole for 16-bit values; pushWhole() needs it to choose the width of the
    // result.
    bool small;
    int64_t n;
    double x;
};
// The default case also turns errors and ranges into 0. Callers must have looked at the tag first,
// or an ERR would be calculated with as if it were a number.
Operand operandAt(const ValueStack& s, int lvl) {
    switch (s.tagAt(lvl)) {
        case ValueTag::kSmall:
            return {true, true, s.smallAt(lvl), double(s.smallAt(lvl))};
        case ValueTag::kLong:
            return {true, false, s.longAt(lvl), double(s.longAt(lvl))};
        case ValueTag::kDouble:
        case ValueTag::kFpu:
            return {false, false, 0, s.doubleAt(lvl)};
        default:
            return {true, true, 0, 0.0};
    }
}

// Texts, errors and ranges are false here, so the callers test for errors separately.
bool truthOf(const ValueStack& s, int lvl) {
    ValueTag t = s.tagAt(lvl);
    return isNumeric(t) && s.numberAt(lvl) != 0.0;
}

// Works on unsigned bytes, so that characters above 127 compare as larger than ASCII whether or
// not char is signed on the platform.
uint8_t upper(uint8_t c) {
    return uint8_t(upperCase(char(c)));
}

// Letters a-z count as A-Z; the shorter of two otherwise equal texts is
// smaller.
int compareTexts(std::string_view a, std::string_view b) {
    // The common length is compared first and the lengths decide afterwards: "ab" and "ABC" agree
    // in two characters, then 2 < 3 gives -1.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = upper(uint8_t(a[i])), y = upper(uint8_t(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The wildcard match of the database criteria: "*" matches the rest, "?" any
// one character; the field's letters count as capitals.
bool matchPattern(std::string_view field, std::string_view pattern) {
    size_t i = 0;
    for (size_t p = 0; p < pattern.size(); ++p, ++i) {
        // The pattern's own letters are compared as they stand, so it must arrive in capitals; a
        // small letter in it matches nothing. kTrimUpper can prepare it. Pattern "AB*" on field
        // "abc" matches A and B, then "*" accepts the rest.
        uint8_t c = uint8_t(pattern[p]);
        // This must come before the length test, because "*" also matches when the field is
        // already used up: "AB*" accepts "ab".
        if (c == '*') return true;
        if (i >= field.size()) return false;
        if (c != '?' && c != upper(uint8_t(field[i]))) return false;
    }
    // The pattern has run out, so the field must have run out too: "AB" does not match "abc",
    // where i stops at 2 of 3.
    return i == field.size();
}

// A leading "~" inverts the match: "~A*" accepts "bcd", because the match fails and the inversion
// was asked for. The empty test comes first, so an empty field fails an inverted pattern too. A
// lone "~" leaves an empty pattern and thus accepts any field that has text.
bool textMatches(std::string_view field, std::string_view pattern) {
    if (field.empty() || pattern.empty()) return false;
    bool invert = pattern[0] == '~';
    if (invert) pattern.remove_prefix(1);
    return matchPattern(field, pattern) != invert;
}

// A copy of one stack entry, for reordering entries around texts.
struct SavedEntry {
    ValueTag tag;
    int16_t small;
    int32_t whole;
    double real;
    RangeValue range;
    // Owns its characters, since a view into the stack's string area could not be relied on after
    // the entry is popped.
    std::string text;
};
// Range and text are read just for entries of that tag; the other members of the copy then stay
// empty.
SavedEntry saveEntry(const ValueStack& s, int lvl) {
    SavedEntry e{s.tagAt(lvl), s.smallAt(lvl), s.longAt(lvl), s.doubleAt(lvl), {}, {}};
    if (e.tag == ValueTag::kRange) e.range = s.rangeAt(lvl);
    if (e.tag == ValueTag::kText) e.text = std::string(s.textAt(lvl));
    return e;
}
// An entry tagged kFpu comes back as kDouble with the same value, so code after a swap must not
// depend on telling the two tags apart.
void pushEntry(ValueStack& s, const SavedEntry& e) {
    switch (e.tag) {
        case ValueTag::kSmall:
            s.pushSmall(e.small);
            break;
        case ValueTag::kLong:
            s.pushLong(e.whole);
            break;
        case ValueTag::kDouble:
        case ValueTag::kFpu:
            s.pushDouble(e.real);
            break;
        case ValueTag::kText:
            s.pushText(std::string_view(e.text));
            break;
        case ValueTag::kNA:
            s.pushNA();
            break;
        case ValueTag::kRange:
            s.pushRange(e.range);
            break;
        default:
            s.pushErr();
            break;
    }
}

// Exchanges the two top entries, keeping the string area in stack order.
void swapTop(ValueStack& s) {
    int t = s.level();
    if (t < 2) return;
    // Two texts can be exchanged inside the string area. In the mixed case below, both entries are
    // saved before the first pop and pushed again in the opposite order, so the text is rebuilt
    // from its own copy.
    if (s.tagAt(t) == ValueTag::kText && s.tagAt(t - 1) == ValueTag::kText) {
        s.swapTexts();
        return;
    }
    SavedEntry lower = saveEntry(s, t - 1), upperEntry = saveEntry(s, t);
    s.pop();
    s.pop();
    pushEntry(s, upperEntry);
    pushEntry(s, lower);
}

// Two-argument @functions whose reversed form (opcode + 256) exchanges the
// arguments first. @NPV, @IRR and @CELL have only one argument on the stack
// (the other is a range, and ranges travel in the range registers), so their
// reversed forms exchange nothing.
bool reversedFunction(int opcode, int& function, bool& swapArguments) {
    // The reversed form of function f is f + 256, so the subtraction must land between the first
    // and the last function. The outputs are written only when the result is true.
    int f = opcode - 256;
    if (f < op::kFirstFunction || f > op::kLastFunction) return false;
    const OpcodeInfo& info = opcodeInfo(Opcode(f));
    if (info.argumentCount != 2) return false;
    function = f;
    // With a range among its two arguments the function has a single value on the stack, and there
    // is nothing to exchange.
    swapArguments = info.layout.rangeCount() == 0;
    return true;
}

// A reversed form may lack the attribute itself, so the question is passed on to the plain
// function. The recursion ends because the opcode drops by 256 at each step.
bool alwaysHit(int opcode) {
    if (opcodeInfo(Opcode(opcode)).attributes & kAttrAlwaysRecomputed) return true;
    int function;
    bool swap;
    if (reversedFunction(opcode, function, swap)) return alwaysHit(function);
    return false;
}

}  // namespace

bool alwaysRecomputed(Opcode opcode) {
    return alwaysHit(opcode);
}

// --- conversions

double toDouble(const ValueStack& stack, int level) {
    // Anything that is not a number gives 0.0, errors included, so a caller that must pass errors
    // on has to check for them before.
    return isNumeric(stack.tagAt(level)) ? stack.numberAt(level) : 0.0;
}

namespace {
// Converts to 32 bits by truncating or by rounding halves away from zero: 2.5 gives 2 or 3, and
// -2.5 gives -2 or -3. A text is 0; errors and ranges give no value.
std::optional<int32_t> wholeOf(const ValueStack& stack, int level, bool truncate) {
    switch (stack.tagAt(level)) {
        case ValueTag::kSmall:
            return stack.smallAt(level);
        case ValueTag::kLong:
            return stack.longAt(level);
        case ValueTag::kText:
            return 0;
        case ValueTag::kDouble:
        case ValueTag::kFpu: {
            double x = stack.doubleAt(level);
            double r = truncate ? std::trunc(x) : std::round(x);
            // The test is written as a negation so that NaN, for which comparisons are false, is
            // refused as well. It must precede the cast, which is undefined for values outside the
            // 32-bit range.
            if (!(std::fabs(r) < 2147483648.0)) return std::nullopt;
            return int32_t(r);
        }
        default:
            return std::nullopt;
    }
}
}  // namespace

std::optional<int32_t> toLong(const ValueStack& stack, int level) {
    return wholeOf(stack, level, false);
}
std::optional<int32_t> truncLong(const ValueStack& stack, int level) {
    return wholeOf(stack, level, true);
}

// Lets a function dispose of its arguments at once: if one of the top count entries is ERR or NA,
// they are replaced by that single error and the result is true, and the function should then
// return. ERR wins wherever it stands. A range entry is not an error here, unlike in failureOf().
bool passErrors(ValueStack& stack, int count) {
    count = std::min(count, stack.level());
    Failure f = Failure::kNone;
    for (int i = 0; i < count; ++i) {
        ValueTag t = stack.tagAt(stack.level() - i);
        if (t == ValueTag::kErr) f = Failure::kErr;
        if (t == ValueTag::kNA && f == Failure::kNone) f = Failure::kNa;
    }
    if (f == Failure::kNone) return false;
    popEntries(stack, count);
    pushFailure(stack, f);
    return true;
}

// Pops a function's arguments and puts its result in their place, so the stack ends count - 1
// entries lower. x must have been worked out before, because the arguments are gone when it is
// pushed.
void replaceWithDouble(ValueStack& stack, int count, double x) {
    popEntries(stack, count);
    pushChecked(stack, x);
}

// --- the changed-cell list

void ChangedCellList::add(int column, int row) {
    // Finds the first cell that is not before (column, row). The list is kept sorted by column and
    // then by row; contains() and intersects() depend on that order.
    int lo = 0, hi = count_;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const Cell& c = cells_[mid];
        if (c.column < column || (c.column == column && c.row < row))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Duplicates are dropped before the capacity is looked at, so adding a known cell to a full
    // list does not mark it as overflowed.
    if (lo < count_ && cells_[lo].column == column && cells_[lo].row == row) return;
    if (count_ == kCapacity) {
        // The cell is lost, and from here on the list is incomplete. A negative answer from
        // contains() or intersects() then proves nothing, so the flag has to be consulted as well.
        overflowed_ = true;
        return;
    }
    // Opens a gap at lo by moving the later cells up one place. The areas overlap, hence memmove;
    // the capacity test above guarantees room for the last cell.
    std::memmove(&cells_[lo + 1], &cells_[lo], sizeof(Cell) * size_t(count_ - lo));
    cells_[lo] = {int16_t(column), int16_t(row)};
    ++count_;
}

// Halves the sorted list until the cell is met or no part is left.
bool ChangedCellList::contains(int column, int row) const {
    int lo = 0, hi = count_;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const Cell& c = cells_[mid];
        if (c.column == column && c.row == row) return true;
        if (c.column < column || (c.column == column && c.row < row))
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// A linear pass, because cells of the range need not be neighbours: rows outside it may lie
// between them in the same column. The order by column still lets the loop stop at the first cell
// to the right of the range.
bool ChangedCellList::intersects(const RangeValue& r) const {
    for (int i = 0; i < count_; ++i) {
        const Cell& c = cells_[i];
        if (c.column > r.lastColumn) break;
        if (c.column >= r.firstColumn && c.row >= r.firstRow && c.row <= r.lastRow) return true;
    }
    return false;
}

// --- the evaluator

struct Evaluator::Cursor {
    // begin <= pc <= end holds while the code is read. Jump distances are checked against these
    // bounds before pc moves, so a jump cannot leave the current block.
    const uint8_t* begin = nullptr;
    const uint8_t* pc = nullptr;
    const uint8_t* end = nullptr;
    // kCallerCode stands for code passed in as a span, which is not acquired and so must not be
    // released.
    uint16_t block = CodePosition::kCallerCode;
    bool holding = false;  // `block` is acquired
    int hops = 0;

    Cursor(std::span<const uint8_t> code)
        : begin(code.data()), pc(code.data()), end(code.data() + code.size()) {}
    Cursor() = default;
    size_t available() const { return size_t(end - pc); }
    // Offsets count from the start of the current block and are kept in 16 bits.
    CodePosition position() const { return {block, uint16_t(pc - begin)}; }
};

Evaluator::Evaluator(ValueStack& stack, FormulaWorksheet& worksheet,
                     const FunctionRegistry& functions, Reporter& reporter)
    : stack_(stack), worksheet_(worksheet), functions_(functions), reporter_(reporter) {}

// Counts how deeply evaluations are nested and reports a fatal error at the limit. It leaves the
// floating-point state alone; callFunction() tests the exception flags. Each call needs its
// trapOff(), which runTopLevel() and evaluateNested() make right after run().
void Evaluator::trapOn() {
    if (trapLevel_ >= kTrapLevels) {
        reporter_.fatalMessage(29, "errortrapon()");
    }
    ++trapLevel_;
}

void Evaluator::trapOff() {
    if (trapLevel_ <= 0) {
        reporter_.fatalMessage(29, "errortrapoff()");
    }
    --trapLevel_;
}

// Moves the cursor to the start of another block. The old block is released before the new one is
// acquired, so a cursor holds one block at most and pointers into the old one must not be read
// afterwards. On failure the cursor holds nothing and its pointers are stale, so the caller has to
// stop.
bool Evaluator::enterBlock(Cursor& c, uint16_t block) {
    if (!blocks_ || ++c.hops > kMaxBlockHops) return false;
    leaveBlock(c);
    std::span<const uint8_t> bytes = blocks_->acquire(block);
    // An empty span counts as not acquired: holding stays false and no release follows.
    if (bytes.empty()) return false;
    c.begin = c.pc = bytes.data();
    c.end = bytes.data() + bytes.size();
    c.block = block;
    c.holding = true;
    return true;
}

// May be called repeatedly, since clearing holding keeps a block from being released twice.
void Evaluator::leaveBlock(Cursor& c) {
    if (c.holding) blocks_->release(c.block);
    c.holding = false;
}

// Starts from a clean machine: empty stack, no open list and invalid range registers, so nothing
// from an earlier formula is visible. The result is settled after the last block is released,
// because settle() works on the stack alone.
EvaluationEnd Evaluator::runTopLevel(Cursor& c) {
    stack_.reset(0);
    base_ = 0;
    listDepth_ = 0;
    currentRange_ = inputRange_ = criteriaRange_ = RangeRegister{};
    trapOn();
    EvaluationEnd end = run(c);
    trapOff();
    leaveBlock(c);
    settle(0, stack_.faulted(), end);
    return end;
}

// Leaves exactly one result above `base`: ERR when the code was damaged, the
// stack overflowed or nothing was left.
void Evaluator::settle(int base, bool faulted, const EvaluationEnd& end) {
    if (faulted || end.opcode < 0 || stack_.level() <= base) {
        stack_.reset(base);
        stack_.pushErr();
        return;
    }
    while (stack_.level() > base + 1) stack_.nip();
}

EvaluationEnd Evaluator::evaluate(std::span<const uint8_t> code) {
    Cursor c(code);
    return runTopLevel(c);
}

// Starts inside a stored block. An unknown block or an offset past its end gives a stack with just
// ERR, and the returned opcode -1 tells the caller that nothing was run.
EvaluationEnd Evaluator::evaluateFrom(CodePosition start) {
    Cursor c;
    if (!enterBlock(c, start.block) || start.offset > c.available()) {
        leaveBlock(c);
        stack_.reset(0);
        stack_.pushErr();
        return {start, -1};
    }
    c.pc += start.offset;
    return runTopLevel(c);
}

// Evaluates further code while another evaluation is in progress, for example from within a
// function routine. The entries already on the stack lie below the new base_ and stay; one result
// is added above them. Open lists stay too, as nested lists use the levels above listDepth_. The
// caller's base, depth and range registers are put back afterwards.
EvaluationEnd Evaluator::evaluateNested(std::span<const uint8_t> code) {
    int savedBase = base_;
    int savedDepth = listDepth_;
    RangeRegister saved[3] = {currentRange_, inputRange_, criteriaRange_};
    // An overflow that happened before this call must not turn the nested result into ERR, so only
    // a fault that appears during the run is passed to settle().
    bool wasFaulted = stack_.faulted();
    base_ = stack_.level();
    trapOn();
    Cursor c(code);
    EvaluationEnd end = run(c);
    trapOff();
    leaveBlock(c);
    settle(base_, stack_.faulted() && !wasFaulted, end);
    base_ = savedBase;
    listDepth_ = savedDepth;
    currentRange_ = saved[0];
    inputRange_ = saved[1];
    criteriaRange_ = saved[2];
    return end;
}

// --- operations

void Evaluator::pushCell(int column, int row) {
    // Rows are stored as 16-bit words; the worksheet never reaches beyond 32000.
    uint16_t r = uint16_t(row);
    if (r > kLastValidRow || column < 1) {
        stack_.pushErr();
        return;
    }
    // Row 0 reads as a missing cell with the value 0 and must not reach the worksheet. The column
    // was checked before, so a bad column gives ERR even with row 0.
    if (r == 0) {
        stack_.pushSmall(0);
        return;
    }
    worksheet_.pushCellValue(stack_, column, r);
    ValueTag t = stack_.topTag();
    if (t == ValueTag::kText) {
        if (stack_.lengthAt(stack_.level()) > kTextLimit) stack_.keepLeft(kTextLimit);
    } else if (t == ValueTag::kDouble) {
        double x = stack_.doubleAt(stack_.level());
        if (!std::isfinite(x)) {
            stack_.pop();
            // In integer mode a cell's real number is rounded to a 32-bit whole one as it is read,
            // 2.6 becoming 3; a value too large for that becomes ERR.
            stack_.pushErr();
        } else if (integerMode_) {
            std::optional<int32_t> n = toLong(stack_, stack_.level());
            stack_.pop();
            if (n)
                stack_.pushLong(*n);
            else
                stack_.pushErr();
        }
    }
}

void Evaluator::setRange(RangeRegister& reg, int firstColumn, int lastColumn, int firstRow,
                         int lastRow) {
    // A last row of 0 or less means an open range and must be filled in before the order is put
    // right. Rows 10 to open, with 4 the last row in use, become 10 to 4 and then 4 to 10.
    if (lastRow <= 0) lastRow = worksheet_.lastRowInUse();
    if (firstColumn > lastColumn) std::swap(firstColumn, lastColumn);
    if (firstRow > lastRow) std::swap(firstRow, lastRow);
    // Checked after the swaps, so testing the smaller and the larger row covers both. An invalid
    // register holds an empty range, and its users must look at valid first.
    reg.valid = firstRow >= 1 && lastRow <= 0x7FFF && firstColumn >= 1;
    reg.range = reg.valid ? RangeValue{uint16_t(firstColumn), uint16_t(firstRow),
                                       uint16_t(lastColumn), uint16_t(lastRow)}
                          : RangeValue{};
}

// Takes a reference given as text or as a range entry off the stack and sets the register from it.
// The register is cleared first, so a missing entry, an unreadable text or a number leaves it
// invalid. An entry of whatever kind is popped, which keeps the stack level predictable for the
// code that follows.
void Evaluator::setIndirectRange(RangeRegister& reg) {
    reg = RangeRegister{};
    if (stack_.level() <= base_) return;
    if (stack_.topTag() == ValueTag::kText) {
        RangeValue r;
        if (worksheet_.parseReference(stack_.topText(), r))
            setRange(reg, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
    } else if (stack_.topTag() == ValueTag::kRange) {
        RangeValue r = stack_.rangeAt(stack_.level());
        setRange(reg, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
    }
    stack_.pop();
}

namespace {

// Adds cells and values to the totals of one list function. @COUNT counts
// every cell that is not blank, errors included; for the others an ERR or NA
// cell makes the result that error.
class ListAdder : public CellVisitor {
  public:
    // Keeps a reference to the totals, so they must outlive the adder, and several visits add up
    // in the same place.
    ListAdder(ListTotals& totals, bool counting) : t_(totals), counting_(counting) {}

    void visit(const CellContent& cell) override {
        // One visit may stand for several rows with the same content: 5 over 3 rows adds 3 to the
        // count, 15 to the sum and 75 to the squares. Zero or negative rows count as one.
        int64_t rows = std::max(cell.rows, 1);
        switch (cell.kind) {
            case CellContent::Kind::kBlank:
                return;
            case CellContent::Kind::kWhole:
                t_.count += rows;
                // Whole numbers are summed apart from reals, so a list of whole cells gets an
                // exact sum and @SUM can give a whole result.
                t_.wholeSum += int64_t(cell.whole) * rows;
                number(double(cell.whole), rows);
                return;
            case CellContent::Kind::kNumber:
                t_.count += rows;
                t_.otherSum += cell.number * double(rows);
                // Tells @SUM that the whole sum alone is not the answer.
                t_.anyOther = true;
                number(cell.number, rows);
                return;
            case CellContent::Kind::kText:
                // Labels are counted and take part in @MIN and @MAX as 0.
                t_.count += rows;
                extreme(0.0);
                return;
            case CellContent::Kind::kErr:
            case CellContent::Kind::kNA:
                if (counting_)
                    t_.count += rows;
                else if (cell.kind == CellContent::Kind::kErr)
                    t_.sawErr = true;
                else
                    t_.sawNa = true;
                return;
        }
    }

  private:
    void number(double x, int64_t rows) {
        t_.sumOfSquares += x * x * double(rows);
        extreme(x);
    }
    void extreme(double x) {
        // The first value sets both ends, so no starting value such as 0 can be mistaken for a
        // member of the list.
        if (!t_.anyExtreme) {
            t_.least = t_.greatest = x;
            t_.anyExtreme = true;
        } else {
            t_.least = std::min(t_.least, x);
            t_.greatest = std::max(t_.greatest, x);
        }
    }
    ListTotals& t_;
    bool counting_;
};

}  // namespace

// Adds the cells of currentRange_ to the innermost open list. kind is the distance from the SUM
// opcode of the same group, and 1 means COUNT. Lists nested deeper than kAccumulatorLevels have no
// totals and are skipped; finishList() gives ERR for them.
void Evaluator::accumulateRange(int kind) {
    if (listDepth_ < 1 || listDepth_ > kAccumulatorLevels) return;
    ListTotals& t = lists_[listDepth_ - 1];
    if (!currentRange_.valid) {
        // finishList() reads this flag for functions other than @COUNT.
        t.sawErr = true;
        return;
    }
    // Totals gathered for counting treat error cells differently, so they can be reused just for
    // counting, and the others just for the others.
    const bool counting = kind == 1;
    ListAdder adder(t, counting);
    RangeValue range = currentRange_.range;
    // Reuse applies to a single column that is the first thing added to its list. With something
    // already in t, copying saved totals over it would lose that part.
    const bool fresh = reuse_.on && range.firstColumn == range.lastColumn && t == ListTotals{};
    if (!fresh) {
        worksheet_.visitRange(range, adder);
        return;
    }
    // A reference into reuse_, so the comparisons and the row arithmetic must be finished before
    // reuse_.range is overwritten at the end.
    const RangeValue& before = reuse_.range;
    // Suits a column of running totals. After rows 1 to 10, a request for rows 1 to 12 copies the
    // saved totals and visits just 11 and 12. The range must start at the same cell and end no
    // earlier, and the saved rows must not have changed since.
    if (reuse_.valid && reuse_.counting == counting && before.firstColumn == range.firstColumn &&
        before.firstRow == range.firstRow && before.lastRow <= range.lastRow) {
        t = reuse_.totals;
        reuse_.rowsReused += before.lastRow - before.firstRow + 1;
        if (before.lastRow < range.lastRow) {
            RangeValue below = range;
            below.firstRow = uint16_t(before.lastRow + 1);
            worksheet_.visitRange(below, adder);
        }
    } else {
        worksheet_.visitRange(range, adder);
    }
    // The longer range replaces the saved one, so the next formula down the column can build on
    // it.
    reuse_.valid = true;
    reuse_.counting = counting;
    reuse_.range = range;
    reuse_.totals = t;
}

// Adds the top value to the innermost list and pops it, even when the list has no totals, so the
// stack stays level. With nothing above base_ it does nothing.
void Evaluator::accumulateTop(int kind) {
    if (stack_.level() <= base_) return;
    if (stack_.topTag() == ValueTag::kRange) {
        // A range entry (from @@ or a text read as a reference) adds its cells.
        RangeRegister saved = currentRange_;
        RangeValue r = stack_.rangeAt(stack_.level());
        setRange(currentRange_, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
        accumulateRange(kind);
        currentRange_ = saved;
        stack_.pop();
        return;
    }
    if (listDepth_ >= 1 && listDepth_ <= kAccumulatorLevels) {
        ListAdder adder(lists_[listDepth_ - 1], kind == 1);
        // A value from the stack takes the same path as a cell, so a text argument is counted and
        // joins @MIN and @MAX as 0, like a label.
        CellContent v;
        int lvl = stack_.level();
        switch (stack_.topTag()) {
            case ValueTag::kSmall:
                v.kind = CellContent::Kind::kWhole;
                v.whole = stack_.smallAt(lvl);
                break;
            case ValueTag::kLong:
                v.kind = CellContent::Kind::kWhole;
                v.whole = stack_.longAt(lvl);
                break;
            case ValueTag::kDouble:
            case ValueTag::kFpu:
                v.kind = CellContent::Kind::kNumber;
                v.number = stack_.doubleAt(lvl);
                break;
            case ValueTag::kText:
                v.kind = CellContent::Kind::kText;
                break;
            case ValueTag::kNA:
                v.kind = CellContent::Kind::kNA;
                break;
            default:
                v.kind = CellContent::Kind::kErr;
                break;
        }
        adder.visit(v);
    }
    stack_.pop();
}

void Evaluator::finishList(int opcode) {
    bool have = listDepth_ >= 1 && listDepth_ <= kAccumulatorLevels;
    // The totals are copied before the level is given up. The depth is lowered even for lists
    // beyond the accumulator levels, so starts and finishes stay paired and the outer lists find
    // their own totals again.
    ListTotals t = have ? lists_[listDepth_ - 1] : ListTotals{};
    if (listDepth_ > 0) --listDepth_;
    if (!have) {
        stack_.pushErr();
        return;
    }
    // Handled before the error test, because @COUNT has a result even when a range was invalid.
    if (opcode == op::kFnCount) {
        pushWhole(stack_, t.count, true, integerMode_);
        return;
    }
    if (t.sawErr || t.sawNa) {
        pushFailure(stack_, t.sawErr ? Failure::kErr : Failure::kNa);
        return;
    }
    // Adds both partial sums; the whole part is converted once, at the end.
    double sum = double(t.wholeSum) + t.otherSum;
    double n = double(t.count);
    switch (opcode) {
        case op::kFnSum:
            if (t.anyOther)
                pushChecked(stack_, sum);
            else
                pushWhole(stack_, t.wholeSum, true, integerMode_);
            return;
        case op::kFnAvg:
            if (t.count == 0)
                stack_.pushErr();
            else
                pushChecked(stack_, sum / n);
            return;
        case op::kFnMin:
        case op::kFnMax: {
            if (!t.anyExtreme) {
                stack_.pushErr();
                return;
            }
            double x = opcode == op::kFnMin ? t.least : t.greatest;
            // A whole extreme is pushed as a whole number even if it came from a real cell: 3.0
            // becomes a 16-bit 3. The size test keeps the cast within range.
            if (x == std::trunc(x) && std::fabs(x) < 2147483648.0)
                pushWhole(stack_, int64_t(x), true, integerMode_);
            else
                pushChecked(stack_, x);
            return;
        }
        case op::kFnVar:
        case op::kFnStd: {
            if (t.count == 0) {
                stack_.pushErr();
                return;
            }
            // Population variance from the running sums, without a second pass over the cells. For
            // 2 and 4, n is 2, the squares give 20 and the sum 6, so (2 * 20 - 36) / 4 = 1.
            double var = (n * t.sumOfSquares - sum * sum) / (n * n);
            // Rounding can leave a tiny negative value for nearly equal numbers, and its square
            // root would be NaN and so ERR.
            if (var < 0) var = 0;
            pushChecked(stack_, opcode == op::kFnVar ? var : std::sqrt(var));
            return;
        }
        default:
            stack_.pushErr();
            return;
    }
}

// Runs a registered function on its arguments and makes sure that exactly one result replaces
// them. The arguments must already be on the stack; runOtherForm() sees to that with
// ensureOperands().
void Evaluator::callFunction(int opcode, int arguments, bool swapArguments) {
    // The level the stack must have afterwards: at level 5 with two arguments it is 4, and without
    // arguments it is one more than before.
    int expected = stack_.level() - arguments + 1;
    FormulaFunction routine = functions_.find(opcode);
    if (!routine) {
        popEntries(stack_, arguments);
        stack_.pushErr();
        return;
    }
    if (swapArguments) swapTop(stack_);
    // The flags are sticky, so one raised by earlier arithmetic would otherwise spoil this result.
    // They are cleared again after the test, so this function's failures do not reach later ones.
    std::feclearexcept(kTrappedExceptions);
    routine(*this);
    bool trapped = std::fetestexcept(kTrappedExceptions) != 0;
    std::feclearexcept(kTrappedExceptions);
    // A routine leaves exactly one result; anything else is put right here so
    // that the rest of the formula still finds its operands where they were.
    while (stack_.level() > expected && stack_.level() > base_ + 1) stack_.nip();
    while (stack_.level() < expected && stack_.level() < ValueStack::kLevels) stack_.pushErr();
    ValueTag t = stack_.topTag();
    bool notFinite = (t == ValueTag::kDouble || t == ValueTag::kFpu) &&
                     !std::isfinite(stack_.doubleAt(stack_.level()));
    // A flag makes the result ERR even if the routine returned a finite number, since an
    // intermediate step has failed.
    if (trapped || notFinite) {
        stack_.pop();
        stack_.pushErr();
    }
}

namespace {

// The operators 8-24 on the top of the stack. `reversed`: the left operand
// is on top and the right one below it.
class Operators {
  public:
    Operators(ValueStack& s, bool integerMode) : s_(s), integerMode_(integerMode) {}

    // k is the plain operator; inline and reversed forms reach this through OpcodeInfo::base. The
    // operands must be on the stack already, as the operators do not check the level.
    void apply(int k, bool reversed) {
        switch (k) {
            case op::kNegate:
                negate();
                return;
            case op::kAdd:
            case op::kSubtract:
            case op::kMultiply:
            case op::kDivide:
            case op::kPower:
                arithmetic(k, reversed);
                return;
            case op::kEqual:
            case op::kNotEqual:
            case op::kLessEqual:
            case op::kGreaterEqual:
            case op::kLess:
            case op::kGreater:
                compare(k, reversed);
                return;
            case op::kAnd:
            case op::kOr:
                logic(k);
                return;
            case op::kNot:
                logicalNot();
                return;
            case op::kUnaryPlus:
                return;
            case op::kConcat:
                concat(reversed);
                return;
            default:
                return;
        }
    }

  private:
    int top() const { return s_.level(); }

    void negate() {
        int t = top();
        ValueTag tag = s_.tagAt(t);
        // An error is its own negative, so the entry is left as it is.
        if (isError(tag)) return;
        Operand a = operandAt(s_, t);
        s_.pop();
        if (tag == ValueTag::kRange) {
            s_.pushErr();
        } else if (a.whole) {
            // Calculated in 64 bits, so -(-32768) is 32768 and moves up to a 32-bit value instead
            // of wrapping. A text counts as 0 and gives 0.
            pushWhole(s_, -a.n, a.small, integerMode_);
        } else {
            pushChecked(s_, -a.x);
        }
    }

    void arithmetic(int k, bool reversed) {
        int t = top();
        // Finds left and right by level rather than moving entries, so reversed forms cost no
        // exchange.
        int l = reversed ? t : t - 1, r = reversed ? t - 1 : t;
        Failure f = failureOf(s_.tagAt(l), s_.tagAt(r));
        // Both operands are copied out before the pops, which make their entries unreadable.
        Operand a = operandAt(s_, l), b = operandAt(s_, r);
        s_.pop();
        s_.pop();
        if (f != Failure::kNone) {
            pushFailure(s_, f);
            return;
        }
        // Two 32-bit operands cannot overflow a 64-bit sum, difference or product, so pushWhole()
        // sees the exact result and can choose its type.
        bool whole = a.whole && b.whole;
        bool bothSmall = a.small && b.small;
        switch (k) {
            case op::kAdd:
                if (whole)
                    pushWhole(s_, a.n + b.n, bothSmall, integerMode_);
                else
                    pushChecked(s_, a.x + b.x);
                return;
            case op::kSubtract:
                if (whole)
                    pushWhole(s_, a.n - b.n, bothSmall, integerMode_);
                else
                    pushChecked(s_, a.x - b.x);
                return;
            case op::kMultiply:
                if (whole)
                    pushWhole(s_, a.n * b.n, bothSmall, integerMode_);
                else
                    pushChecked(s_, a.x * b.x);
                return;
            case op::kDivide:
                // x is filled for whole operands too, so one test covers both kinds. A text
                // divisor counts as 0 and gives ERR.
                if (b.x == 0.0) {
                    s_.pushErr();
                } else if (whole && integerMode_) {
                    // Integer mode drops the fraction towards zero: -7 / 2 gives -3. Otherwise
                    // even 6 / 2 gives a double.
                    pushWhole(s_, a.n / b.n, bothSmall, integerMode_);
                } else {
                    pushChecked(s_, a.x / b.x);
                }
                return;
            case op::kPower:
                // A negative base with a fractional exponent, or a result too
                // large, is not finite: the trap's ERR.
                pushChecked(s_, std::pow(a.x, b.x));
                return;
        }
    }

    void compare(int k, bool reversed) {
        int t = top();
        int l = reversed ? t : t - 1, r = reversed ? t - 1 : t;
        ValueTag lt = s_.tagAt(l), rt = s_.tagAt(r);
        Failure f = failureOf(lt, rt);
        int c = 0;
        if (f == Failure::kNone) {
            // Two texts are compared as texts. If just one is a text, it counts as 0, so "abc"
            // equals 0.
            if (lt == ValueTag::kText && rt == ValueTag::kText) {
                c = compareTexts(s_.textAt(l), s_.textAt(r));
            } else {
                double x = toDouble(s_, l), y = toDouble(s_, r);
                c = x < y ? -1 : (x > y ? 1 : 0);
            }
        }
        // The comparison is finished by now: the text views point at entries that these pops
        // remove.
        s_.pop();
        s_.pop();
        if (f != Failure::kNone) {
            pushFailure(s_, f);
            return;
        }
        bool result = false;
        switch (k) {
            case op::kEqual:
                result = c == 0;
                break;
            case op::kNotEqual:
                result = c != 0;
                break;
            case op::kLessEqual:
                result = c <= 0;
                break;
            case op::kGreaterEqual:
                result = c >= 0;
                break;
            case op::kLess:
                result = c < 0;
                break;
            case op::kGreater:
                result = c > 0;
                break;
        }
        s_.pushSmall(result ? 1 : 0);
    }

    // Both operands have already been evaluated, so there is no short cut: an ERR on one side is
    // the result even if the other side would decide.
    void logic(int k) {
        int t = top();
        Failure f = failureOf(s_.tagAt(t - 1), s_.tagAt(t));
        bool a = truthOf(s_, t - 1), b = truthOf(s_, t);
        s_.pop();
        s_.pop();
        if (f != Failure::kNone) {
            pushFailure(s_, f);
            return;
        }
        s_.pushSmall((k == op::kAnd ? (a && b) : (a || b)) ? 1 : 0);
    }

    void logicalNot() {
        int t = top();
        ValueTag tag = s_.tagAt(t);
        if (isError(tag)) return;
        // A text is false, so its negation is 1.
        bool a = truthOf(s_, t);
        s_.pop();
        if (tag == ValueTag::kRange)
            s_.pushErr();
        else
            s_.pushSmall(a ? 0 : 1);
    }

    void concat(bool reversed) {
        // concatenate() joins the entries in stack order, so here the texts really have to change
        // places.
        if (reversed) swapTop(s_);
        int t = top();
        ValueTag lt = s_.tagAt(t - 1), rt = s_.tagAt(t);
        Failure f = failureOf(lt, rt);
        if (f == Failure::kNone && lt == ValueTag::kText && rt == ValueTag::kText) {
            s_.concatenate();
            return;
        }
        s_.pop();
        s_.pop();
        // Joining a text with a number is ERR. NA stays NA, since f already carries it.
        pushFailure(s_, f == Failure::kNone ? Failure::kErr : f);
    }

    ValueStack& s_;
    bool integerMode_;
};

}  // namespace

// Operands the code should have left: missing ones count as ERR, as an
// empty stack does.
bool Evaluator::ensureOperands(int n) {
    while (stack_.level() - base_ < n && stack_.level() < ValueStack::kLevels) stack_.pushErr();
    return stack_.level() - base_ >= n;
}

// @IF on its three values: an error condition is the result, else the
// branch the condition picks.
void Evaluator::pickIf() {
    int t = stack_.level();
    ValueTag ct = stack_.tagAt(t - 2);
    Failure f = failureOf(ct);
    if (f != Failure::kNone) {
        popEntries(stack_, 3);
        pushFailure(stack_, f);
    } else if (truthOf(stack_, t - 2)) {
        // pop() drops the false value and nip() the condition beneath the true value. In the other
        // branch the first nip() removes the true value and the second the condition.
        stack_.pop();
        stack_.nip();
    } else {
        stack_.nip();
        stack_.nip();
    }
}

// A range operand: into its range register, or onto the stack as a value.
void Evaluator::loadRange(Opcode opcode, const OpcodeInfo& info, const uint8_t* operand) {
    RangeOperand r = readRangeOperand(operand);
    // Row-relative forms move with the current record. A last row of 0 marks an open range and
    // must stay 0, or setRange() would take it for a fixed row.
    if (info.form & kFormRowRelative) {
        r.firstRow += recordOffset_;
        if (r.lastRow > 0) r.lastRow += recordOffset_;
    }
    // A row-relative opcode is looked up by its plain form, so both choose the same register.
    Opcode kind = (info.form & kFormRowRelative) ? info.base : opcode;
    RangeRegister* reg = kind == op::kDatabaseInputRange      ? &inputRange_
                         : kind == op::kDatabaseCriteriaRange ? &criteriaRange_
                                                              : &currentRange_;
    if (opcode == op::kRangeValue) {
        RangeRegister entry;
        setRange(entry, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
        if (entry.valid)
            stack_.pushRange(entry.range);
        else
            stack_.pushErr();
    } else {
        setRange(*reg, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
    }
}

// @CHOOSE: the offset table picks the argument's code in the area after it;
// an index outside the table gives ERR and an error index stays the result.
bool Evaluator::choose(Cursor& c, const uint8_t* operand) {
    // The operand holds n, then n offsets, then the size of the code area, as words. The area
    // itself follows the operand, where c.pc already points, and offsets count from its start.
    int n = readWord(operand);
    const uint8_t* table = operand + 2;
    const uint8_t* area = c.pc;
    size_t areaSize = readWord(table + 2 * n);
    // Checked before pc is moved, so skipping the whole area cannot pass the end of the block.
    if (areaSize > c.available()) return false;
    if (!ensureOperands(1)) return false;
    const uint8_t* next = area + areaSize;
    if (!isError(stack_.topTag())) {
        // The index counts from 0 and its fraction is dropped: 1.9 picks the second argument. A
        // text counts as 0 and picks the first.
        std::optional<int32_t> k = truncLong(stack_, stack_.level());
        stack_.pop();
        if (!k || *k < 0 || *k >= n) {
            stack_.pushErr();
        } else {
            size_t offset = readWord(table + 2 * *k);
            if (offset > areaSize) return false;
            next = area + offset;
        }
    }
    // For an error or a bad index this is the code after the area, so no argument is evaluated.
    c.pc = next;
    return true;
}

// The truth of the top value and what follows from it: TRUTH leaves it,
// the criteria forms also make an error a truth (NA true, others false),
// the conditional jump and the criteria connectives jump on it.
bool Evaluator::testTruth(Cursor& c, Opcode opcode, const uint8_t* operand) {
    if (!ensureOperands(1)) return false;
    // Stays correct below, because the changes that come before its later uses pop one entry and
    // push one.
    int t = stack_.level();
    if (isNumeric(stack_.tagAt(t))) {
        // Numbers become 0 or 1 as 16-bit values. The later tests for kSmall rely on this to tell
        // a truth from an error.
        bool truth = stack_.numberAt(t) != 0.0;
        stack_.pop();
        stack_.pushSmall(truth ? 1 : 0);
    }
    if (opcode == op::kTruth) return true;
    if (opcode != op::kJumpIfFalse && stack_.topTag() != ValueTag::kSmall) {
        bool na = stack_.topTag() == ValueTag::kNA;
        stack_.pop();
        stack_.pushSmall(na ? 1 : 0);
    }
    if (opcode == op::kCriteriaTruth) return true;
    size_t n = readWord(operand);
    if (opcode == op::kJumpIfFalse) {
        size_t distance = n;
        if (stack_.topTag() == ValueTag::kSmall) {
            bool truth = stack_.smallAt(t) != 0;
            stack_.pop();
            if (truth) return true;
        } else {
            // An error condition skips the true branch but not the jump at
            // its end, so it becomes the result.
            if (n < 4) return false;
            // With n = 20 a false condition moves 20 bytes, past the closing jump. An error moves
            // 16 and lands on that jump, whose opcode and distance take 2 bytes each.
            distance = n - 4;
        }
        if (distance > c.available()) return false;
        c.pc += distance;
        return true;
    }
    bool truth = stack_.smallAt(t) != 0;
    // AND goes on when its left side is true, OR when it is false; otherwise the right side cannot
    // change the answer. Going on drops the left value; jumping keeps it as the result.
    bool goOn = opcode == op::kCriteriaAnd ? truth : !truth;
    if (goOn) {
        stack_.pop();
    } else {
        if (n > c.available()) return false;
        c.pc += n;
    }
    return true;
}

// The conversions the compiler puts before integer operations and after
// them; an error stays as it is.
void Evaluator::convertTop(Opcode opcode) {
    int t = stack_.level();
    ValueTag tag = stack_.tagAt(t);
    if (isError(tag)) return;
    if (opcode == op::kToDouble) {
        double x = toDouble(stack_, t);
        bool ok = tag != ValueTag::kRange;
        stack_.pop();
        if (ok)
            stack_.pushDouble(x);
        else
            stack_.pushErr();
    } else {
        std::optional<int32_t> n = opcode == op::kToLong ? toLong(stack_, t) : truncLong(stack_, t);
        stack_.pop();
        if (n)
            stack_.pushLong(*n);
        else
            stack_.pushErr();
    }
}

// The opcodes without a case of their own: @functions, their reversed
// forms, and the operators with an inline operand or reversed operands.
// Undefined opcodes do nothing.
bool Evaluator::runOtherForm(Opcode opcode, const OpcodeInfo& info, const uint8_t* operand) {
    if (opcode >= op::kFirstFunction && opcode <= op::kLastFunction) {
        int n = info.argumentCount;
        // The argument count covers ranges too, but those sit in the range registers, so they are
        // taken off to get the number of values on the stack.
        if (n == kVariableArguments) n = 0;
        n -= info.layout.rangeCount();
        if (!ensureOperands(n)) return false;
        callFunction(opcode, n, false);
        return true;
    }
    int function;
    bool swap;
    if ((!info.defined || (info.form & kFormReversed)) &&
        reversedFunction(opcode, function, swap)) {
        if (!ensureOperands(swap ? 2 : 1)) return false;
        callFunction(function, swap ? 2 : 1, swap);
        return true;
    }
    if (!info.defined || info.base > op::kConcat || info.base < op::kNegate) return true;
    // An inline operand is pushed on top. If it is the left one, the operands are in reverse
    // order: for 10 - x with 10 inline, x lies below and 10 is on top.
    bool reversed = (info.form & (kFormReversed | kFormInlineLeft)) != 0;
    bool unary = info.base == op::kNegate || info.base == op::kNot;
    // A binary operator with an inline operand needs one value from the stack, 2 - 1. This is
    // ensured before the push, so a missing operand is filled in below the inline one.
    int fromStack = (unary ? 1 : 2) - (info.operand == OperandKind::kNone ? 0 : 1);
    if (!ensureOperands(fromStack)) return false;
    switch (info.operand) {
        case OperandKind::kReal:
            pushChecked(stack_, readDouble(operand));
            break;
        case OperandKind::kInt32:
            stack_.pushLong(readInt32(operand));
            break;
        case OperandKind::kInt16:
            stack_.pushSmall(readInt16(operand));
            break;
        case OperandKind::kString:
            stack_.pushBytes(operand + 2, std::min<size_t>(readWord(operand), kTextLimit));
            break;
        case OperandKind::kCell: {
            CellOperand cell = readCellOperand(operand);
            // Taken as unsigned before the offset is added, so the stored word is not read as a
            // negative row.
            int row = uint16_t(cell.row);
            if (info.form & kFormRowRelative) row += recordOffset_;
            pushCell(cell.column, row);
            break;
        }
        // This runtime keeps cell operands as column and row and never makes
        // record-position forms.
        case OperandKind::kRecord:
            stack_.pushErr();
            break;
        default:
            break;
    }
    Operators(stack_, integerMode_).apply(info.base, reversed);
    return true;
}

// The decoding loop. It ends at an end, head or chain-end opcode, or with opcode -1 when the code
// is damaged, which settle() turns into ERR. It neither balances the stack nor releases the last
// block; its callers do both.
EvaluationEnd Evaluator::run(Cursor& c) {
    Operators ops(stack_, integerMode_);
    int backwardJumps = 0;

    // Operands the code should have left: missing ones count as ERR, as an
    // empty stack does.
    auto ensure = [&](int n) { return ensureOperands(n); };
    auto broken = [&]() { return EvaluationEnd{c.position(), -1}; };

    for (;;) {
        if (c.available() < 2) return broken();
        const uint8_t* word = c.pc;
        Opcode opcode = readWord(word);
        const OpcodeInfo& info = opcodeInfo(opcode);
        // Measured against the bytes that are left, so a cut-off operand is noticed before it is
        // read.
        int length = operandLengthOfKind(info.operand, word + 2, c.available() - 2);
        if (length < 0) return broken();
        const uint8_t* operand = word + 2;
        // pc is past the operand before the opcode is carried out, so jump distances count from
        // the next instruction.
        c.pc = operand + length;

        switch (opcode) {
            case op::kReal: {
                double x = readDouble(operand);
                // The eight bytes could hold an infinity or NaN, which becomes ERR here.
                pushChecked(stack_, x);
                break;
            }
            case op::kCell:
            case op::kCellForm256:
            case op::kCellForm265: {
                CellOperand cell = readCellOperand(operand);
                pushCell(cell.column, cell.row);
                break;
            }
            case op::kCellRowRelative: {
                CellOperand cell = readCellOperand(operand);
                pushCell(cell.column, uint16_t(cell.row) + recordOffset_);
                break;
            }
            case op::kDeletedCell:
                stack_.pushErr();
                break;
            case op::kInt:
                stack_.pushSmall(readInt16(operand));
                break;
            case op::kLong:
                stack_.pushLong(readInt32(operand));
                break;
            case op::kStr: {
                size_t n = std::min<size_t>(readWord(operand), kTextLimit);
                stack_.pushBytes(operand + 2, n);
                break;
            }
            case op::kRange:
            case op::kDatabaseInputRange:
            case op::kDatabaseCriteriaRange:
            case op::kRangeRowRelative:
            case op::kDatabaseInputRangeRowRelative:
            case op::kDatabaseCriteriaRangeRowRelative:
            case op::kRangeValue:
                loadRange(opcode, info, operand);
                break;
            case op::kContinue:
                // The block number is read from the operand before enterBlock() releases the block
                // that holds it.
                if (!enterBlock(c, readWord(operand))) return broken();
                break;
            case op::kCloseParen:
            case op::kUnaryPlus:
            case op::kSpill:
                break;

            case op::kNegate:
            case op::kNot:
                if (!ensure(1)) return broken();
                ops.apply(opcode, false);
                break;
            case op::kAdd:
            case op::kSubtract:
            case op::kMultiply:
            case op::kDivide:
            case op::kPower:
            case op::kEqual:
            case op::kNotEqual:
            case op::kLessEqual:
            case op::kGreaterEqual:
            case op::kLess:
            case op::kGreater:
            case op::kAnd:
            case op::kOr:
            case op::kConcat:
                if (!ensure(2)) return broken();
                ops.apply(opcode, false);
                break;

            case op::kFnNa:
                stack_.pushNA();
                break;
            case op::kFnErr:
                stack_.pushErr();
                break;
            case op::kFnPi:
                stack_.pushDouble(3.141592653589793);
                break;
            case op::kFnTrue:
                stack_.pushSmall(1);
                break;
            case op::kFnFalse:
                stack_.pushSmall(0);
                break;
            case op::kFnIf:
                if (!ensureOperands(3)) return broken();
                pickIf();
                break;
            case op::kFnChoose:
                if (!choose(c, operand)) return broken();
                break;
            case op::kFnSum:
            case op::kFnAvg:
            case op::kFnCount:
            case op::kFnMin:
            case op::kFnMax:
            case op::kFnVar:
            case op::kFnStd:
                finishList(opcode);
                break;
            case op::kFnApp:
                stack_.pushErr();
                break;

            case op::kListStart:
            case op::kListStartMax:
            case op::kListStartMin:
                // Counted even beyond the accumulator levels, so that the matching finishing
                // function takes back its own level and not an outer one.
                ++listDepth_;
                if (listDepth_ <= kAccumulatorLevels) lists_[listDepth_ - 1] = ListTotals{};
                break;
            case op::kAccumulateCellSum:
            case op::kAccumulateCellCount:
            case op::kAccumulateCellMax:
            case op::kAccumulateCellMin:
            case op::kAccumulateCellVar: {
                // As CELL reads it: row 0 is a missing cell, beyond 32000 ERR.
                CellOperand cell = readCellOperand(operand);
                uint16_t row = uint16_t(cell.row);
                if (row == 0) break;
                // The single cell is passed as a range of one row through currentRange_, and the
                // register is restored for the instructions that follow.
                RangeRegister saved = currentRange_;
                currentRange_.valid = row <= kLastValidRow;
                currentRange_.range = {uint16_t(cell.column), row, uint16_t(cell.column), row};
                accumulateRange(opcode - op::kAccumulateCellSum);
                currentRange_ = saved;
                break;
            }
            case op::kAccumulateRangeSum:
            case op::kAccumulateRangeCount:
            case op::kAccumulateRangeMax:
            case op::kAccumulateRangeMin:
            case op::kAccumulateRangeVar:
                accumulateRange(opcode - op::kAccumulateRangeSum);
                break;
            case op::kAccumulateValueSum:
            case op::kAccumulateValueCount:
            case op::kAccumulateValueMax:
            case op::kAccumulateValueMin:
            case op::kAccumulateValueVar:
                accumulateTop(opcode - op::kAccumulateValueSum);
                break;

            case op::kJumpForward: {
                size_t n = readWord(operand);
                if (n > c.available()) return broken();
                c.pc += n;
                break;
            }
            case op::kJumpBackward: {
                size_t n = readWord(operand);
                // The distance may reach back to the start of the current block at most. The
                // counter covers the whole run, across blocks.
                if (n > size_t(c.pc - c.begin) || ++backwardJumps > kMaxBackwardJumps)
                    return broken();
                c.pc -= n;
                break;
            }
            case op::kTruth:
            case op::kJumpIfFalse:
            case op::kCriteriaTruth:
            case op::kCriteriaAnd:
            case op::kCriteriaOr:
                if (!testTruth(c, opcode, operand)) return broken();
                break;
            case op::kTextMatch: {
                if (!ensure(2)) return broken();
                int t = stack_.level();
                // Evaluated before the pops because textMatches() works on views of both entries.
                // If either is not a text, errors included, the answer is 0.
                bool match = stack_.tagAt(t - 1) == ValueTag::kText &&
                             stack_.tagAt(t) == ValueTag::kText &&
                             textMatches(stack_.textAt(t - 1), stack_.textAt(t));
                stack_.pop();
                stack_.pop();
                stack_.pushSmall(match ? 1 : 0);
                break;
            }
            case op::kTrimUpper:
                if (stack_.level() > base_ && stack_.topTag() == ValueTag::kText) {
                    stack_.trim();
                    stack_.toUpperCase();
                }
                break;
            case op::kStoreCell: {
                CellOperand cell = readCellOperand(operand);
                // A missing value is stored as ERR. The stored value stays on the stack and can
                // still become the formula's result.
                if (stack_.level() <= base_) stack_.pushErr();
                if (uint16_t(cell.row) >= 1 && uint16_t(cell.row) <= kLastValidRow)
                    worksheet_.storeValue(cell.column, uint16_t(cell.row), stack_, stack_.level());
                cellWritten(cell.column, uint16_t(cell.row));
                break;
            }
            case op::kToLong:
            case op::kTruncLong:
            case op::kToDouble:
                if (!ensureOperands(1)) return broken();
                convertTop(opcode);
                break;
            case op::kIndirectRange:
                setIndirectRange(currentRange_);
                break;
            case op::kIndirectInputRange:
                setIndirectRange(inputRange_);
                break;
            case op::kIndirectCriteriaRange:
                setIndirectRange(criteriaRange_);
                break;
            case op::kTextToRange: {
                if (!ensure(1)) return broken();
                // A local register lets setIndirectRange() do the reading without disturbing the
                // range registers. It also pops the entry, so one value replaces another.
                RangeRegister reg;
                setIndirectRange(reg);
                if (reg.valid)
                    stack_.pushRange(reg.range);
                else
                    stack_.pushErr();
                break;
            }

            case op::kEnd:
                return {c.position(), opcode};
            case op::kFormulaHead:
            case op::kFormulaHeadInteger:
            case op::kFormulaHeadAtRecord:
            case op::kFormulaHeadIntegerAtRecord:
            case op::kChainEnd:
                // Steps back so that the returned position is that of the opcode itself and a
                // caller can go on reading there. After kEnd the position lies behind the opcode.
                c.pc = word;
                return {c.position(), opcode};

            default:
                if (!runOtherForm(opcode, info, operand)) return broken();
                break;
        }
    }
}

// --- scan mode

bool Evaluator::scan(Cursor& c, const ChangedCellList& changed, EvaluationEnd* end) {
    auto stop = [&](int opcode) {
        // end may be null. Since stop() also releases the block, each return from the loop goes
        // through it.
        if (end) *end = {c.position(), opcode};
        leaveBlock(c);
    };
    for (;;) {
        if (c.available() < 2) {
            stop(-1);
            return false;
        }
        const uint8_t* word = c.pc;
        Opcode opcode = readWord(word);
        const OpcodeInfo& info = opcodeInfo(opcode);
        int length = operandLengthOfKind(info.operand, word + 2, c.available() - 2);
        if (length < 0) {
            stop(-1);
            return false;
        }
        const uint8_t* operand = word + 2;
        c.pc = operand + length;
        switch (opcode) {
            case op::kContinue:
                if (!enterBlock(c, readWord(operand))) {
                    stop(-1);
                    return false;
                }
                continue;
            case op::kEnd:
                stop(opcode);
                return false;
            case op::kFormulaHead:
            case op::kFormulaHeadInteger:
            case op::kFormulaHeadAtRecord:
            case op::kFormulaHeadIntegerAtRecord:
            case op::kChainEnd:
                c.pc = word;
                stop(opcode);
                return false;
            // A deleted reference reads nothing; a store writes.
            case op::kDeletedCell:
            // Both must be skipped here, before the operand tests below could take their cell for
            // one that is read.
            case op::kStoreCell:
                continue;
            default:
                break;
        }
        // Tested before the operands, as such an opcode requires recalculation whichever cells
        // have changed.
        bool hit = alwaysHit(opcode);
        if (!hit && info.operand == OperandKind::kCell) {
            CellOperand cell = readCellOperand(operand);
            hit = changed.contains(cell.column, uint16_t(cell.row));
        } else if (!hit && info.operand == OperandKind::kRange) {
            RangeOperand r = readRangeOperand(operand);
            RangeRegister reg;
            // Goes through setRange() as in evaluation, so an open range reaches to the last row
            // in use and reversed corners are put in order. An invalid range is no hit.
            setRange(reg, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
            hit = reg.valid && changed.intersects(reg.range);
        } else if (!hit && info.operand == OperandKind::kRecord) {
            // No position list to test against: recompute rather than miss.
            hit = true;
        }
        if (hit) {
            // The reported position is that of the instruction that caused the hit, not of the one
            // after it.
            c.pc = word;
            stop(opcode);
            return true;
        }
    }
}

bool Evaluator::refersTo(std::span<const uint8_t> code, const ChangedCellList& changed,
                         EvaluationEnd* end) {
    Cursor c(code);
    return scan(c, changed, end);
}

// As refersTo(), but for code in a stored block. A start that cannot be reached gives false with
// opcode -1, so a caller that must not miss a change has to look at end.
bool Evaluator::refersToFrom(CodePosition start, const ChangedCellList& changed,
                             EvaluationEnd* end) {
    Cursor c;
    if (!enterBlock(c, start.block) || start.offset > c.available()) {
        leaveBlock(c);
        if (end) *end = {start, -1};
        return false;
    }
    c.pc += start.offset;
    return scan(c, changed, end);
}

}  // namespace tarvo
