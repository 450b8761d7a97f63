#include "formula/recalc.h"

#include <algorithm>
#include <vector>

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

bool Recalculation::readWord(CodePosition at, uint16_t& word) {
    std::span<const uint8_t> bytes = blocks_.acquire(at.block);
    bool ok = size_t(at.offset) + 2 <= bytes.size();
    if (ok) word = tarvo::readWord(bytes.data() + at.offset);
    if (!bytes.empty()) blocks_.release(at.block);
    return ok;
}

bool Recalculation::readHead(CodePosition at, Head& head) {
    std::span<const uint8_t> bytes = blocks_.acquire(at.block);
    if (bytes.empty()) return false;
    bool ok = false;
    size_t offset = at.offset;
    if (offset + 2 + kHeadOperandBytes <= bytes.size()) {
        const uint8_t* p = bytes.data() + offset;
        head.at = at;
        head.opcode = tarvo::readWord(p);
        CellOperand cell = readCellOperand(p + 2);
        head.column = cell.column;
        head.row = uint16_t(cell.row);
        uint16_t length = tarvo::readWord(p + 5);
        head.single = (length & kHeadSingleReference) != 0;
        head.singleAtRecord = (length & kHeadReferenceAtRecord) != 0;
        size_t operand = kHeadOperandBytes + (head.single ? kCellOperandBytes : 0);
        ok = offset + 2 + operand <= bytes.size();
        if (ok && head.single) std::copy_n(p + 7, kCellOperandBytes, head.singleOperand);
        head.codeStart = {at.block, uint16_t(offset + 2 + operand)};
    }
    blocks_.release(at.block);
    return ok;
}

// Walks a formula's code word by word, as the evaluator reads it, and returns
// where the chain goes on: after END, or at a head or the chain end that
// follows code without END. Empty when the code is damaged.
std::optional<CodePosition> Recalculation::skipCode(CodePosition start) {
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
            int length = operandLength(opcode, bytes.data() + pos + 2, bytes.size() - pos - 2);
            if (length < 0) {
                done = true;
            } else if (opcode == op::kContinue) {
                at = {tarvo::readWord(bytes.data() + pos + 2), 0};
                break;
            } else if (opcode == op::kEnd) {
                next = CodePosition{at.block, uint16_t(pos + 2)};
                done = true;
            } else if (isHead(opcode) || opcode == op::kChainEnd) {
                next = CodePosition{at.block, uint16_t(pos)};
                done = true;
            } else {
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
std::optional<CodePosition> Recalculation::evaluateFormula(const Head& head) {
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
    evaluator_.worksheet().storeValue(head.column, head.row, stack, stack.level());
    stack.reset(0);
    evaluator_.setIntegerMode(false);
    return next;
}

// --- passes

RecalcMode Recalculation::startingMode() const {
    if (fullRequested_ || changed_.overflowed()) return RecalcMode::Full;
    return changed_.size() > 0 ? RecalcMode::Selective : RecalcMode::None;
}

void Recalculation::runPass(RecalcMode mode) {
    mode_ = mode;
    stats_.formulas = 0;
    stats_.lastPassEvaluated = 0;
    ++stats_.passes;
    // A sound chain enters each block once, so a block met again means the
    // chain loops back on itself: the pass ends there.
    std::vector<bool> entered(PageManager::kPageCount, false);
    std::optional<CodePosition> at = chain_;
    uint16_t block = at->block;
    // The chain only moves forward: within a block to a later offset, else
    // into a block it has not been in (a CONTINUE always enters one).
    auto moveTo = [&](std::optional<CodePosition> next, bool viaContinue = false) {
        if (next && !viaContinue && next->block == block && next->offset <= at->offset)
            next.reset();
        at = next;
        if (!at || (at->block == block && !viaContinue)) return;
        block = at->block;
        if (block >= entered.size() || entered[block])
            at.reset();
        else
            entered[block] = true;
    };
    if (block < entered.size()) entered[block] = true;
    while (at) {
        uint16_t word = 0;
        if (!readWord(*at, word)) break;
        if (word == op::kChainEnd) return;
        if (word == op::kContinue) {
            uint16_t next = 0;
            if (!readWord({at->block, uint16_t(at->offset + 2)}, next)) break;
            moveTo(CodePosition{next, 0}, true);
            continue;
        }
        Head head;
        if (!isHead(word) || !readHead(*at, head)) break;
        ++stats_.formulas;
        if (fullFrom_ && head.at == *fullFrom_ && mode_ != RecalcMode::Full) {
            mode_ = RecalcMode::Full;
            stats_.becameFull = true;
        }
        // A cell that is gone, or holds a value the user or a macro wrote,
        // keeps what it has.
        bool keep = !store_.cellLocate(head.column, head.row) ||
                    (store_.currentFlags() & CellFlags::kEntryMade) != 0;
        store_.clearCurrent();
        if (keep || mode_ == RecalcMode::None) {
            if (keep) ++stats_.skipped;
            moveTo(head.single ? std::optional<CodePosition>(head.codeStart)
                               : skipCode(head.codeStart));
            continue;
        }
        if (mode_ == RecalcMode::Selective) {
            std::optional<CodePosition> next;
            if (!formulaHits(head, next)) {
                moveTo(next);
                continue;
            }
        }
        moveTo(evaluateFormula(head));
        ++stats_.evaluated;
        ++stats_.lastPassEvaluated;
        if (mode_ == RecalcMode::Selective) {
            changed_.add(head.column, head.row);
            if (changed_.overflowed()) {
                mode_ = RecalcMode::Full;
                stats_.becameFull = true;
            }
        }
    }
    stats_.damaged = true;
}

long Recalculation::chainLength() {
    if (!chain_) return 0;
    // A pass with nothing to do only walks the chain.
    RecalcStatistics saved = stats_;
    std::optional<CodePosition> fullFrom = fullFrom_;
    fullFrom_.reset();
    runPass(RecalcMode::None);
    long length = stats_.damaged ? -1 : stats_.formulas;
    stats_ = saved;
    fullFrom_ = fullFrom;
    mode_ = RecalcMode::None;
    return length;
}

void Recalculation::recalculate() {
    stats_ = RecalcStatistics{};
    stats_.mode = startingMode();
    if (chain_ && (stats_.mode != RecalcMode::None || fullFrom_)) {
        int passes = iterationOn_ ? std::max(1, iterationCount_) : 1;
        // Every pass begins in the same mode; a selective one scans against
        // the list as the passes before it left it, so that a formula that
        // refers to a cell computed later in the chain follows too.
        for (int pass = 1; pass <= passes; ++pass) {
            bool overflowed = stats_.mode == RecalcMode::Selective && changed_.overflowed();
            runPass(overflowed ? RecalcMode::Full : stats_.mode);
        }
    }
    changed_.clear();
    fullRequested_ = false;
    fullFrom_.reset();
    mode_ = RecalcMode::None;
}

}  // namespace tarvo
