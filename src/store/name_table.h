// Sorted tables kept as labels in a pseudo-column of the store: range names
// (column 798) and named graphs (column 797). Each entry's label text is the
// name followed by a fixed-size binary suffix; rows 1..count are sorted by
// name, bytewise, a prefix ordering before the longer text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/cell_address.h"

namespace tarvo {

class CellStore;

class SortedNameTable {
  public:
    SortedNameTable(CellStore& store, int column, int suffixBytes, int maxEntries, int fullError)
        : store_(store),
          column_(column),
          suffix_(suffixBytes),
          maxEntries_(maxEntries),
          fullError_(fullError) {}

    int column() const { return column_; }
    int suffixBytes() const { return suffix_; }
    int count() const { return count_; }
    void setCount(int n) { count_ = n; }

    // Row of the entry named `name` (1..count), or -(row) where it would be
    // inserted. A row without a record on the way is StoreError 7 (fatal).
    int find(std::string_view name);
    // Inserts an entry or replaces the suffix of an existing one; returns its
    // row, or 0 when the table is full (the table's error has been raised).
    int define(std::string_view name, const void* suffix);
    // Removes the entry; false when there is none.
    bool remove(std::string_view name);
    // The suffix of an entry; false when there is none.
    bool suffixOf(std::string_view name, void* suffix);
    // Name of the entry at `row` (1..count).
    std::string nameAt(int row);

  private:
    std::string entryText(int row, bool* found);

    CellStore& store_;
    int column_;
    int suffix_;
    int maxEntries_;
    int fullError_;  // StoreError code when the table is full (0: no limit)
    int count_ = 0;
};

// Range names. A stored last row of -1 means "up to lastRow".
class NameTable : public SortedNameTable {
  public:
    static constexpr int kColumn = 798;
    static constexpr int kSuffixBytes = 6;
    explicit NameTable(CellStore& store)
        : SortedNameTable(store, kColumn, kSuffixBytes, 32766, 0) {}

    // Defines `name` (which the caller has put into its stored case) for
    // `range`; `range.last.row` may be -1.
    int defineRange(std::string_view name, const CellRange& range);
    // The range as stored (last row possibly -1).
    bool storedRange(std::string_view name, CellRange* out);
};

// Named graphs: the name and the 466 bytes of the graph settings.
class GraphNameTable : public SortedNameTable {
  public:
    static constexpr int kColumn = 797;
    static constexpr int kSuffixBytes = 466;
    static constexpr int kMaxEntries = 32766;
    explicit GraphNameTable(CellStore& store)
        : SortedNameTable(store, kColumn, kSuffixBytes, kMaxEntries, 8) {}
};

}  // namespace tarvo
