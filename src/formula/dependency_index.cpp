/*
 * Collects cell, range and always-read references per formula, then turns them into sorted arrays
 * a query can search. addFormula hands out the number the other add calls take. Narrow ranges wait
 * in building_ until finish lays them out by column, so forEachReader gives full answers only
 * after finish, and clear starts a new build.
 */
#include "formula/dependency_index.h"

#include <algorithm>

namespace tarvo {

void DependencyIndex::clear() {
    *this = DependencyIndex{};
}

DependencyIndex::Formula DependencyIndex::addFormula(CodePosition head) {
    heads_.push_back(head);
    return Formula(heads_.size() - 1);
}

void DependencyIndex::addCell(Formula formula, int column, int row) {
    cells_.push_back({keyOf(column, row), formula});
}

void DependencyIndex::addRange(Formula formula, int firstColumn, int lastColumn, int firstRow,
                               int lastRow) {
    if (firstColumn > lastColumn) std::swap(firstColumn, lastColumn);
    int first = 1, last = kLastRow;
    // A range ending at the last row in use may reach any row by the time it
    // is read.
    if (lastRow > 0) {
        // Rows are ordered and cut to 1..kLastRow; a range wholly past the limit, such as 40000 to
        // 50000, is dropped.
        first = std::max(1, std::min(firstRow, lastRow));
        last = std::min(kLastRow, std::max(firstRow, lastRow));
        if (first > last) return;
    }
    RowSpan rows{uint16_t(first), uint16_t(last), formula};
    // Both end columns count: columns 1 to 16 are listed one by one, 1 to 17 go to wide_.
    if (lastColumn - firstColumn + 1 > kNarrowColumns) {
        wide_.push_back({uint16_t(firstColumn), uint16_t(lastColumn), rows});
        return;
    }
    for (int column = firstColumn; column <= lastColumn; ++column)
        building_.push_back({uint16_t(column), rows});
}

void DependencyIndex::addAlways(Formula formula) {
    // Comparing with the last entry alone catches repeats because formulas are added in chain
    // order.
    if (always_.empty() || always_.back() != formula) always_.push_back(formula);
}

// Run once per build: building_ is emptied here, so a second run would lose the narrow ranges.
void DependencyIndex::finish() {
    std::sort(cells_.begin(), cells_.end(), [](const CellReader& a, const CellReader& b) {
        return a.key != b.key ? a.key < b.key : a.formula < b.formula;
    });
    cells_.erase(std::unique(cells_.begin(), cells_.end(),
                             [](const CellReader& a, const CellReader& b) {
                                 return a.key == b.key && a.formula == b.formula;
                             }),
                 cells_.end());
    cells_.shrink_to_fit();

    // The binary search in forEachReader relies on first rows ascending within a column.
    std::sort(building_.begin(), building_.end(), [](const ColumnSpan& a, const ColumnSpan& b) {
        if (a.column != b.column) return a.column < b.column;
        if (a.rows.firstRow != b.rows.firstRow) return a.rows.firstRow < b.rows.firstRow;
        return a.rows.formula < b.rows.formula;
    });
    int lastColumn = building_.empty() ? 0 : building_.back().column;
    columnStart_.assign(size_t(lastColumn) + 2, 0);
    spans_.clear();
    spans_.reserve(building_.size());
    for (const ColumnSpan& s : building_) {
        // Counted one slot up, so the running sum turns counts into starts: spans in columns 2, 2
        // and 4 give 0,0,0,2,2,3, and column 4 is spans_[2] up to 3.
        ++columnStart_[size_t(s.column) + 1];
        spans_.push_back(s.rows);
    }
    for (size_t c = 1; c < columnStart_.size(); ++c) columnStart_[c] += columnStart_[c - 1];
    building_ = {};
    // Rounded up, so 33 spans make two groups.
    groupLast_.assign((spans_.size() + kGroup - 1) / kGroup, 0);
    for (size_t i = 0; i < spans_.size(); ++i)
        groupLast_[i / kGroup] = std::max(groupLast_[i / kGroup], spans_[i].lastRow);
    heads_.shrink_to_fit();
    always_.shrink_to_fit();
    wide_.shrink_to_fit();
}

size_t DependencyIndex::bytes() const {
    return heads_.capacity() * sizeof(CodePosition) + cells_.capacity() * sizeof(CellReader) +
           spans_.capacity() * sizeof(RowSpan) + columnStart_.capacity() * sizeof(uint32_t) +
           groupLast_.capacity() * sizeof(uint16_t) + wide_.capacity() * sizeof(WideSpan) +
           always_.capacity() * sizeof(Formula);
}

}  // namespace tarvo
