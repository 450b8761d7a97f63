// The readers of the formula chain: for every cell and range the chain's
// formulas refer to, which formulas (by their place in the chain) read it,
// and which formulas are recomputed whatever changed. A selective pass asks
// it for the formulas that may depend on a changed cell and scans only
// those, instead of every formula of the chain.
//
// The index only ever answers with too many formulas, never too few: a
// range whose end is the last row in use stands for every row, a reference
// that cannot be checked counts as always read. The pass scans each formula
// it is given against the changed cells, so the extra ones cost a scan and
// nothing else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formula/evaluator.h"

namespace tarvo {

class DependencyIndex {
  public:
    using Formula = uint32_t;  // a formula's place in the chain, from 0

    void clear();

    // --- building, formula by formula in chain order
    Formula addFormula(CodePosition head);
    void addCell(Formula formula, int column, int row);
    // The corners as the operand holds them (in any order; a last row of 0
    // or less is the last row in use).
    void addRange(Formula formula, int firstColumn, int lastColumn, int firstRow, int lastRow);
    void addAlways(Formula formula);
    // Sorts what was added; queries are answered after this.
    void finish();

    // --- queries
    size_t size() const { return heads_.size(); }
    CodePosition head(Formula formula) const { return heads_[formula]; }
    const std::vector<Formula>& always() const { return always_; }
    // Calls `visit(formula)` for every formula that reads the cell, directly
    // or through a range holding it; a formula may be named more than once.
    template <class Visit>
    void forEachReader(int column, int row, Visit&& visit) const;
    // Memory held, for the benchmarks.
    size_t bytes() const;

  private:
    struct CellReader {
        uint32_t key;
        Formula formula;
    };
    struct RowSpan {
        uint16_t firstRow, lastRow;
        Formula formula;
    };
    struct ColumnSpan {
        uint16_t column;
        RowSpan rows;
    };
    struct WideSpan {
        uint16_t firstColumn, lastColumn;
        RowSpan rows;
    };
    // Rows a range can hold a changed cell in.
    static constexpr int kLastRow = 0x7FFF;
    // Ranges up to this many columns wide are listed under each of their
    // columns; wider ones are few and looked through one by one.
    static constexpr int kNarrowColumns = 16;
    // Spans are skipped in groups of this many while the group's greatest
    // last row lies above the row asked for.
    static constexpr size_t kGroup = 32;

    static uint32_t keyOf(int column, int row) {
        return uint32_t(uint16_t(column)) << 16 | uint16_t(row);
    }

    std::vector<CodePosition> heads_;
    std::vector<CellReader> cells_;  // sorted by key, then formula
    std::vector<ColumnSpan> building_;
    // Narrow spans by column (column c at columnStart_[c] .. columnStart_[c + 1]),
    // by first row within a column; groupLast_ the greatest last row of each
    // group of kGroup spans.
    std::vector<RowSpan> spans_;
    std::vector<uint32_t> columnStart_;
    std::vector<uint16_t> groupLast_;
    std::vector<WideSpan> wide_;
    std::vector<Formula> always_;
};

template <class Visit>
void DependencyIndex::forEachReader(int column, int row, Visit&& visit) const {
    const uint32_t key = keyOf(column, row);
    auto cell = std::lower_bound(cells_.begin(), cells_.end(), key,
                                 [](const CellReader& r, uint32_t k) { return r.key < k; });
    for (; cell != cells_.end() && cell->key == key; ++cell) visit(cell->formula);
    if (row < 1 || row > kLastRow) return;
    for (const WideSpan& w : wide_)
        if (column >= w.firstColumn && column <= w.lastColumn && row >= w.rows.firstRow &&
            row <= w.rows.lastRow)
            visit(w.rows.formula);
    if (column < 1 || size_t(column) + 1 >= columnStart_.size()) return;
    const size_t begin = columnStart_[size_t(column)];
    const size_t end =
        std::upper_bound(spans_.begin() + begin, spans_.begin() + columnStart_[size_t(column) + 1],
                         row, [](int r, const RowSpan& s) { return r < s.firstRow; }) -
        spans_.begin();
    for (size_t i = begin; i < end;) {
        if (i % kGroup == 0 && i + kGroup <= end && groupLast_[i / kGroup] < row) {
            i += kGroup;
            continue;
        }
        if (spans_[i].lastRow >= row) visit(spans_[i].formula);
        ++i;
    }
}

}  // namespace tarvo
