#include "formula/recalc.h"

#include <algorithm>
#include <vector>

#include "formula/chain_rows.h"
#include "formula/opcodes.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

bool isHead(Opcode opcode) {
    return opcode == op::kFormulaHead || opcode == op::kFormulaHeadInteger ||
           opcode == op::kFormulaHeadAtRecord || opcode == op::kFormulaHeadIntegerAtRecord;
}

// A formula's code crosses at most every block once.
constexpr int kMaxCodeHops = PageManager::kPageCount;

// Head operand: column - 1, row, length word; the single reference after it.
constexpr size_t kHeadOperandBytes = 5;
constexpr size_t kCellOperandBytes = 3;

// What a scan would test of one operation, noted in the index.
void noteOperand(DependencyIndex& index, DependencyIndex::Formula formula, Opcode opcode,
                 const uint8_t* operand) {
    // A deleted reference reads nothing; a store writes.
    if (opcode == op::kDeletedCell || opcode == op::kStoreCell) return;
    if (alwaysRecomputed(opcode)) {
        index.addAlways(formula);
        return;
    }
    switch (opcodeInfo(opcode).operand) {
        case OperandKind::kCell: {
            CellOperand cell = readCellOperand(operand);
            index.addCell(formula, cell.column, cell.row);
            break;
        }
        case OperandKind::kRange: {
            RangeOperand r = readRangeOperand(operand);
            index.addRange(formula, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
            break;
        }
        case OperandKind::kRecord:
            // A record position is not checked against the list: always a hit.
            index.addAlways(formula);
            break;
        default:
            break;
    }
}

}  // namespace

struct Recalculation::Head {
    CodePosition at;         // the head's code word
    CodePosition codeStart;  // the first byte after the head's operand
    Opcode opcode = 0;
    int column = 0, row = 0;  // the formula's own cell
    bool single = false;      // a single cell reference: its operand follows the head
    bool singleAtRecord = false;
    uint8_t singleOperand[kCellOperandBytes] = {};
    bool integerMode() const {
        return opcode == op::kFormulaHeadInteger || opcode == op::kFormulaHeadIntegerAtRecord;
    }
};

Recalculation::Recalculation(CellStore& store, Evaluator& evaluator, CodeBlocks& blocks)
    : store_(store), evaluator_(evaluator), blocks_(blocks) {
    evaluator_.setCodeBlocks(&blocks_);
}

// --- reading the chain
//
// A block is held only while a few bytes are copied out of it: the evaluator
// takes and gives back the same blocks while a formula runs.

// The chain word at `at`: for CONTINUE the block it names, for a head the
// head itself. False when the bytes are not there or the word is neither nor
// the chain end.
bool Recalculation::readStep(CodePosition at, uint16_t& word, Head& head, uint16_t& next) {
    std::span<const uint8_t> bytes = blocks_.acquire(at.block);
    if (bytes.empty()) return false;
    const size_t offset = at.offset;
    const size_t available = offset < bytes.size() ? bytes.size() - offset : 0;
    const uint8_t* p = bytes.data() + offset;
    bool ok = available >= 2;
    if (ok) word = tarvo::readWord(p);
    if (!ok || word == op::kChainEnd) {
        // nothing more to read
    } else if (word == op::kContinue) {
        ok = available >= 4;
        if (ok) next = tarvo::readWord(p + 2);
    } else if (!isHead(word) || available < 2 + kHeadOperandBytes) {
        ok = false;
    } else {
        head.at = at;
        head.opcode = word;
        CellOperand cell = readCellOperand(p + 2);
        head.column = cell.column;
        head.row = uint16_t(cell.row);
        uint16_t length = tarvo::readWord(p + 5);
        head.single = (length & kHeadSingleReference) != 0;
        head.singleAtRecord = (length & kHeadReferenceAtRecord) != 0;
        size_t operand = kHeadOperandBytes + (head.single ? kCellOperandBytes : 0);
        ok = available >= 2 + operand;
        if (ok && head.single) std::copy_n(p + 7, kCellOperandBytes, head.singleOperand);
        head.codeStart = {at.block, uint16_t(offset + 2 + operand)};
    }
    blocks_.release(at.block);
    return ok;
}

std::optional<CodePosition> Recalculation::skipFormula(const Head& head) {
    if (head.single) return head.codeStart;
    return skipCode(head.codeStart);
}

// Walks a formula's code word by word, as the evaluator reads it, and returns
// where the chain goes on: after END, or at a head or the chain end that
// follows code without END. Empty when the code is damaged. With an index,
// every operand the scan would test is noted for `formula` on the way.
std::optional<CodePosition> Recalculation::skipCode(CodePosition start, DependencyIndex* index,
                                                    DependencyIndex::Formula formula) {
    CodePosition at = start;
    for (int hops = 0; hops <= kMaxCodeHops; ++hops) {
        const uint16_t held = at.block;
        std::span<const uint8_t> bytes = blocks_.acquire(held);
        if (bytes.empty()) return std::nullopt;
        std::optional<CodePosition> next;
        bool done = false;
        size_t pos = at.offset;
        while (!done) {
            if (pos + 2 > bytes.size()) {
                done = true;
                break;
            }
            Opcode opcode = tarvo::readWord(bytes.data() + pos);
            const uint8_t* operand = bytes.data() + pos + 2;
            int length = operandLength(opcode, operand, bytes.size() - pos - 2);
            if (length < 0) {
                done = true;
            } else if (opcode == op::kContinue) {
                at = {tarvo::readWord(operand), 0};
                break;
            } else if (opcode == op::kEnd) {
                next = CodePosition{at.block, uint16_t(pos + 2)};
                done = true;
            } else if (isHead(opcode) || opcode == op::kChainEnd) {
                next = CodePosition{at.block, uint16_t(pos)};
                done = true;
            } else {
                if (index) noteOperand(*index, formula, opcode, operand);
                pos += 2 + size_t(length);
            }
        }
        blocks_.release(held);
        if (done) return next;
    }
    return std::nullopt;
}

std::optional<CodePosition> Recalculation::nextAfter(const EvaluationEnd& end, const Head& head) {
    if (end.opcode == op::kEnd || end.opcode == op::kChainEnd || isHead(Opcode(end.opcode)))
        return end.position;
    // The evaluator stopped at damaged code (it made the value ERR): find the
    // formula's end the way a skip does.
    return skipCode(head.codeStart);
}

// --- one formula

// A scan in a selective pass. On a miss `next` is where the chain goes on.
bool Recalculation::formulaHits(const Head& head, std::optional<CodePosition>& next) {
    ++stats_.scanned;
    if (head.single) {
        next = head.codeStart;
        // A record-position operand cannot be checked against the list: the
        // formula is recomputed rather than missed.
        if (head.singleAtRecord) return true;
        CellOperand cell = readCellOperand(head.singleOperand);
        return changed_.contains(cell.column, uint16_t(cell.row));
    }
    EvaluationEnd end;
    if (evaluator_.refersToFrom(head.codeStart, changed_, &end)) return true;
    next = nextAfter(end, head);
    return false;
}

// Evaluates the formula, stores its value into its cell and returns where
// the chain goes on.
std::optional<CodePosition> Recalculation::evaluateFormula(const Head& head, RecordPosition cell,
                                                           uint32_t generation) {
    evaluator_.setIntegerMode(head.integerMode());
    std::optional<CodePosition> next;
    if (head.single) {
        // The reference is read as a CELL operation would read it, integer
        // mode included.
        uint8_t code[2 + kCellOperandBytes + 2];
        writeWord(code, head.singleAtRecord ? op::kCellAtRecord : op::kCell);
        std::copy_n(head.singleOperand, kCellOperandBytes, code + 2);
        writeWord(code + 2 + kCellOperandBytes, op::kEnd);
        evaluator_.evaluate(code);
        next = head.codeStart;
    } else {
        next = nextAfter(evaluator_.evaluateFrom(head.codeStart), head);
    }
    ValueStack& stack = evaluator_.stack();
    if (stack.level() < 1) stack.pushErr();
    // The record found at the head is written again directly, unless the
    // formula made records move (a store into a new cell).
    evaluator_.cellWritten(head.column, head.row);
    if (store_.moveGeneration() == generation && store_.selectPosition(cell) &&
        store_.currentColumn() == head.column && store_.currentRow() == head.row)
        store_.storeStackValue(stack.level());
    else
        evaluator_.worksheet().storeValue(head.column, head.row, stack, stack.level());
    store_.clearCurrent();
    stack.reset(0);
    evaluator_.setIntegerMode(false);
    return next;
}

bool Recalculation::shiftRows(const RowChange& change) {
    const bool whole = !chain_ || shiftChainRows(blocks_, *chain_, change);
    chainChanged();
    requestFullRecalculation();
    return whole;
}

// --- passes

RecalcMode Recalculation::startingMode() const {
    if (fullRequested_ || changed_.overflowed()) return RecalcMode::kFull;
    return changed_.size() > 0 ? RecalcMode::kSelective : RecalcMode::kNone;
}

// Follows the chain forward only: within a block to a later offset, else
// into a block it has not been in (a CONTINUE always enters one). A sound
// chain enters each block once, so a block met again means the chain loops
// back on itself: the walk ends there.
class Recalculation::Walk {
  public:
    explicit Walk(CodePosition start)
        : at(start), block_(start.block), entered_(PageManager::kPageCount, false) {
        if (block_ < entered_.size()) entered_[block_] = true;
    }
    void moveTo(std::optional<CodePosition> next, bool viaContinue = false) {
        if (next && !viaContinue && next->block == block_ && next->offset <= at->offset)
            next.reset();
        at = next;
        if (!at || (at->block == block_ && !viaContinue)) return;
        block_ = at->block;
        if (block_ >= entered_.size() || entered_[block_])
            at.reset();
        else
            entered_[block_] = true;
    }
    std::optional<CodePosition> at;

  private:
    uint16_t block_;
    std::vector<bool> entered_;
};

// A formula the pass has to evaluate: evaluated unless its cell is gone or
// holds a value the user or a macro wrote. Returns where the chain goes on.
std::optional<CodePosition> Recalculation::runDue(const Head& head, bool& evaluated) {
    bool keep = !store_.cellLocate(head.column, head.row) ||
                (store_.currentFlags() & CellFlags::kEntryMade) != 0;
    RecordPosition cell = store_.currentPosition();
    store_.clearCurrent();
    evaluated = !keep;
    if (keep) {
        ++stats_.skipped;
        return skipFormula(head);
    }
    std::optional<CodePosition> next = evaluateFormula(head, cell, store_.moveGeneration());
    ++stats_.evaluated;
    ++stats_.lastPassEvaluated;
    if (observer_) observer_(head.column, head.row);
    if (mode_ == RecalcMode::kSelective) {
        changed_.add(head.column, head.row);
        if (changed_.overflowed()) {
            mode_ = RecalcMode::kFull;
            stats_.becameFull = true;
        }
    }
    return next;
}

void Recalculation::runPass(RecalcMode mode) {
    mode_ = mode;
    stats_.formulas = 0;
    stats_.lastPassEvaluated = 0;
    ++stats_.passes;
    const DependencyIndex* index =
        mode == RecalcMode::kSelective && !fullFrom_ ? readersIndex() : nullptr;
    // Range totals are reused within this pass only: before it and after
    // it, cells change behind the evaluator's back.
    evaluator_.setRangeReuse(rangeReuse_);
    if (index)
        runIndexedPass(*index);
    else
        runChainFrom(*chain_);
    evaluator_.setRangeReuse(false);
}

// Runs the chain from a head (or CONTINUE, or the end) on in the pass's mode.
void Recalculation::runChainFrom(CodePosition start) {
    Walk walk(start);
    while (walk.at) {
        Head head;
        uint16_t word = 0, next = 0;
        if (!readStep(*walk.at, word, head, next)) break;
        if (word == op::kChainEnd) return;
        if (word == op::kContinue) {
            walk.moveTo(CodePosition{next, 0}, true);
            continue;
        }
        ++stats_.formulas;
        if (fullFrom_ && head.at == *fullFrom_ && mode_ != RecalcMode::kFull) {
            mode_ = RecalcMode::kFull;
            stats_.becameFull = true;
        }
        if (mode_ == RecalcMode::kNone) {
            walk.moveTo(skipFormula(head));
            continue;
        }
        if (mode_ == RecalcMode::kSelective) {
            std::optional<CodePosition> after;
            if (!formulaHits(head, after)) {
                walk.moveTo(after);
                continue;
            }
        }
        bool evaluated = false;
        walk.moveTo(runDue(head, evaluated));
    }
    stats_.damaged = true;
}

// --- selective passes through the readers index

const DependencyIndex* Recalculation::readersIndex() {
    if (!indexOn_ || !chain_) return nullptr;
    if (indexState_ == IndexState::kStale)
        indexState_ = buildIndex() ? IndexState::kReady : IndexState::kUnreadable;
    return indexState_ == IndexState::kReady ? &index_ : nullptr;
}

// Walks the whole chain once and notes, formula by formula, what its scan
// would test. False (and no index) when the chain cannot be walked to its
// end: the scanning pass then meets the damage as it always did.
bool Recalculation::buildIndex() {
    index_.clear();
    Walk walk(*chain_);
    while (walk.at) {
        Head head;
        uint16_t word = 0, next = 0;
        if (!readStep(*walk.at, word, head, next)) break;
        if (word == op::kChainEnd) {
            index_.finish();
            queuedIn_.assign(index_.size(), 0);
            passSerial_ = 0;
            return true;
        }
        if (word == op::kContinue) {
            walk.moveTo(CodePosition{next, 0}, true);
            continue;
        }
        DependencyIndex::Formula formula = index_.addFormula(head.at);
        if (head.single) {
            if (head.singleAtRecord) {
                index_.addAlways(formula);
            } else {
                CellOperand cell = readCellOperand(head.singleOperand);
                index_.addCell(formula, cell.column, cell.row);
            }
            walk.moveTo(head.codeStart);
        } else {
            walk.moveTo(skipCode(head.codeStart, &index_, formula));
        }
    }
    index_.clear();
    queuedIn_ = {};
    return false;
}

// Queues the readers of a cell that lie at `from` or later in the chain.
void Recalculation::queueReaders(const DependencyIndex& index, int column, int row,
                                 DependencyIndex::Formula from) {
    index.forEachReader(column, row, [&](DependencyIndex::Formula f) {
        if (f >= from) queue(f);
    });
}

void Recalculation::queue(DependencyIndex::Formula formula) {
    if (queuedIn_[formula] == passSerial_) return;
    queuedIn_[formula] = passSerial_;
    due_.push(formula);
}

// The formulas a scan of the whole chain would evaluate are those that
// refer to a cell listed when the scan reaches them. The list only grows, by
// the cells of formulas evaluated earlier in the chain, so the readers of
// the listed cells, queued in chain order and joined by the readers of each
// cell evaluated (those after it), are all the formulas that can hit. Each is
// scanned against the list as it stands when its turn comes.
void Recalculation::runIndexedPass(const DependencyIndex& index) {
    if (++passSerial_ == 0) {
        std::fill(queuedIn_.begin(), queuedIn_.end(), 0);
        passSerial_ = 1;
    }
    due_ = {};
    for (int i = 0; i < changed_.size(); ++i)
        queueReaders(index, changed_.columnAt(i), changed_.rowAt(i), 0);
    for (DependencyIndex::Formula f : index.always()) queue(f);
    stats_.formulas = long(index.size());
    while (!due_.empty()) {
        DependencyIndex::Formula formula = due_.top();
        due_.pop();
        Head head;
        uint16_t word = 0, next = 0;
        if (!readStep(index.head(formula), word, head, next) || !isHead(word)) {
            stats_.damaged = true;
            return;
        }
        std::optional<CodePosition> after;
        if (!formulaHits(head, after)) continue;
        bool evaluated = false;
        std::optional<CodePosition> resume = runDue(head, evaluated);
        if (!evaluated) continue;
        if (mode_ == RecalcMode::kFull) {
            // The list overflowed: the rest of the chain is evaluated whole.
            due_ = {};
            if (!resume) {
                stats_.damaged = true;
                return;
            }
            runChainFrom(*resume);
            stats_.formulas = long(index.size());
            return;
        }
        queueReaders(index, head.column, head.row, formula + 1);
    }
}

int Recalculation::recalculateRange(const CellRange& range, bool byColumns, int passes,
                                    const std::function<bool()>& done) {
    stats_ = RecalcStatistics{};
    stats_.mode = RecalcMode::kFull;
    if (!chain_ || passes < 1) return 0;
    // The heads of the range's formulas, found by one walk of the chain and
    // then put in the range's order.
    struct Found {
        int column, row;
        CodePosition at;
    };
    std::vector<Found> found;
    Walk walk(*chain_);
    while (walk.at) {
        Head head;
        uint16_t word = 0, next = 0;
        if (!readStep(*walk.at, word, head, next)) {
            stats_.damaged = true;
            break;
        }
        if (word == op::kChainEnd) break;
        if (word == op::kContinue) {
            walk.moveTo(CodePosition{next, 0}, true);
            continue;
        }
        ++stats_.formulas;
        if (range.contains(head.column, head.row))
            found.push_back({head.column, head.row, head.at});
        walk.moveTo(skipFormula(head));
    }
    if (walk.at == std::nullopt && !stats_.damaged) stats_.damaged = true;
    std::stable_sort(found.begin(), found.end(), [byColumns](const Found& a, const Found& b) {
        return byColumns ? std::pair(a.column, a.row) < std::pair(b.column, b.row)
                         : std::pair(a.row, a.column) < std::pair(b.row, b.column);
    });
    if (calculating_) calculating_(true);
    mode_ = RecalcMode::kFull;
    int run = 0;
    while (run < passes) {
        ++run;
        ++stats_.passes;
        stats_.lastPassEvaluated = 0;
        for (const Found& f : found) {
            Head head;
            uint16_t word = 0, next = 0;
            if (!readStep(f.at, word, head, next) || !isHead(word)) {
                stats_.damaged = true;
                continue;
            }
            bool evaluated = false;
            runDue(head, evaluated);
        }
        if (done && done()) break;
    }
    mode_ = RecalcMode::kNone;
    if (calculating_) calculating_(false);
    return run;
}

long Recalculation::chainLength() {
    if (!chain_) return 0;
    // A pass with nothing to do only walks the chain.
    RecalcStatistics saved = stats_;
    std::optional<CodePosition> fullFrom = fullFrom_;
    fullFrom_.reset();
    runPass(RecalcMode::kNone);
    long length = stats_.damaged ? -1 : stats_.formulas;
    stats_ = saved;
    fullFrom_ = fullFrom;
    mode_ = RecalcMode::kNone;
    return length;
}

void Recalculation::recalculate() {
    stats_ = RecalcStatistics{};
    stats_.mode = startingMode();
    if (chain_ && (stats_.mode != RecalcMode::kNone || fullFrom_)) {
        if (calculating_) calculating_(true);
        int passes = iterationOn_ ? iterationCount_ : 1;
        // Every pass begins in the same mode; a selective one scans against
        // the list as the passes before it left it, so that a formula that
        // refers to a cell computed later in the chain follows too.
        for (int pass = 1; pass <= passes; ++pass) {
            bool overflowed = stats_.mode == RecalcMode::kSelective && changed_.overflowed();
            runPass(overflowed ? RecalcMode::kFull : stats_.mode);
        }
        if (calculating_) calculating_(false);
    }
    changed_.clear();
    fullRequested_ = false;
    fullFrom_.reset();
    mode_ = RecalcMode::kNone;
}

}  // namespace tarvo
