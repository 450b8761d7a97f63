#include "formula/chain_rows.h"

#include <set>
#include <utility>

#include "formula/opcodes.h"

namespace tarvo {

namespace {

constexpr size_t kHeadBytes = 5;

bool isHeadWord(Opcode o) {
    return o == op::kFormulaHead || o == op::kFormulaHeadInteger || o == op::kFormulaHeadAtRecord ||
           o == op::kFormulaHeadIntegerAtRecord;
}

// The row of a cell operand (bytes 1-2) moved; 0 when it was deleted.
int movedRow(const uint8_t* operand, const RowChange& change, bool* moved) {
    const int row = readWord(operand + 1);
    const int to = shiftedRow(row, change);
    *moved = to != row;
    return to;
}

void shiftCell(uint8_t* word, uint8_t* operand, Opcode opcode, const RowChange& change) {
    bool moved = false;
    const int to = movedRow(operand, change, &moved);
    if (!moved) return;
    if (to != 0) {
        writeWord(operand + 1, uint16_t(to));
        return;
    }
    // A reference that only pushes the cell's value becomes the ERR
    // operation; one that an operator or an accumulation reads in place
    // keeps its place in the code and points at a row that never exists,
    // which reads as ERR too.
    if (opcode == op::kCell || opcode == op::kCellForm256 || opcode == op::kCellForm265 ||
        opcode == op::kCellRowRelative)
        writeWord(word, op::kDeletedCell);
    else
        writeWord(operand + 1, uint16_t(kGoneRow));
}

void shiftRange(uint8_t* operand, const RowChange& change) {
    RangeOperand r = readRangeOperand(operand);
    // A range already gone stays gone.
    if (r.firstRow < 1 || r.firstRow > kLastMovableRow) return;
    const bool open = r.lastRow <= 0;
    int r1 = r.firstRow, r2 = open ? -1 : r.lastRow;
    if (!open && r2 < r1) std::swap(r1, r2);
    if (!shiftRowSpan(r1, r2, change)) {
        // Row 0 makes the range invalid: its readers give ERR.
        r.firstRow = 0;
        r.lastRow = kGoneRow;
    } else {
        r.firstRow = r1;
        if (!open) r.lastRow = r2;
    }
    writeRangeOperand(operand, r);
}

void shiftHead(Opcode opcode, uint8_t* operand, const RowChange& change) {
    bool moved = false;
    const int own = movedRow(operand, change, &moved);
    if (moved) writeWord(operand + 1, uint16_t(own == 0 ? kGoneRow : own));
    const uint16_t length = readWord(operand + 3);
    // A record-position operand names its record, not its row: it needs nothing.
    const bool recordForm = opcode == op::kFormulaHeadAtRecord ||
                            opcode == op::kFormulaHeadIntegerAtRecord ||
                            (length & kHeadReferenceAtRecord) != 0;
    if ((length & kHeadSingleReference) && !recordForm) {
        const int to = movedRow(operand + kHeadBytes, change, &moved);
        if (moved) writeWord(operand + kHeadBytes + 1, uint16_t(to == 0 ? kGoneRow : to));
    }
}

// Adjusts the operand of one code word.
void shiftStep(uint8_t* word, uint8_t* operand, const RowChange& change) {
    const Opcode opcode = readWord(word);
    if (isHeadWord(opcode)) {
        shiftHead(opcode, operand, change);
        return;
    }
    switch (opcodeInfo(opcode).operand) {
        case OperandKind::kCell:
            if (opcode != op::kDeletedCell) shiftCell(word, operand, opcode, change);
            break;
        case OperandKind::kRange:
            shiftRange(operand, change);
            break;
        default:
            break;
    }
}

}  // namespace

void shiftCodeRows(std::span<uint8_t> code, const RowChange& change) {
    size_t pos = 0;
    while (pos + 2 <= code.size()) {
        const Opcode opcode = readWord(code.data() + pos);
        if (opcode == op::kChainEnd || opcode == op::kContinue) return;
        if (pos > 0 && isHeadWord(opcode)) return;
        const int length = operandLength(opcode, code.data() + pos + 2, code.size() - pos - 2);
        if (length < 0) return;
        shiftStep(code.data() + pos, code.data() + pos + 2, change);
        if (opcode == op::kEnd) return;
        pos += 2 + size_t(length);
    }
}

bool shiftChainRows(CodeBlocks& blocks, CodePosition start, const RowChange& change) {
    std::set<uint16_t> entered{start.block};
    CodePosition at = start;
    for (;;) {
        const uint16_t held = at.block;
        std::span<uint8_t> bytes = blocks.acquireForWrite(held);
        if (bytes.empty()) return false;
        size_t pos = at.offset;
        bool ok = true, done = false, hopped = false;
        while (ok && !done && !hopped) {
            if (pos + 2 > bytes.size()) {
                ok = false;
                break;
            }
            uint8_t* word = bytes.data() + pos;
            const Opcode opcode = readWord(word);
            const int length = operandLength(opcode, word + 2, bytes.size() - pos - 2);
            if (length < 0) {
                ok = false;
            } else if (opcode == op::kChainEnd) {
                done = true;
            } else if (opcode == op::kContinue) {
                at = {readWord(word + 2), 0};
                hopped = true;
            } else {
                shiftStep(word, word + 2, change);
                pos += 2 + size_t(length);
            }
        }
        blocks.release(held);
        if (!ok) return false;
        if (done) return true;
        // A sound chain enters each block once.
        if (!entered.insert(at.block).second) return false;
    }
}

}  // namespace tarvo
