/*
 * Keeps name entries sorted in one column of the cell store and finds them by binary search.
 * Define, remove and suffixOf all start from find, whose sign tells a hit from an insertion point.
 * The store works on a current cell, so a row is located before its text is read or set. NameTable
 * packs a cell range into the suffix and unpacks it again.
 */
#include "store/name_table.h"

#include <cstring>
#include <vector>

#include "store/cell_store.h"

namespace tarvo {

std::string SortedNameTable::entryText(int row, bool* found) {
    *found = store_.cellLocate(column_, row);
    return *found ? store_.getText() : std::string();
}

int SortedNameTable::find(std::string_view name) {
    int lo = 1, hi = count_;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        bool found;
        std::string text = entryText(mid, &found);
        if (!found) {
            store_.raise(StoreError::kNameTableDamaged);
            return 0;
        }
        // Only the name part is compared; a text shorter than the suffix counts as an empty name.
        size_t nameLength = text.size() >= size_t(suffix_) ? text.size() - suffix_ : 0;
        int cmp = std::string_view(text.data(), nameLength).compare(name);
        if (cmp == 0) return mid;
        if (cmp < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // lo is at least 1, so a miss is always negative: an empty table gives -1, meaning insert at
    // row 1.
    return -lo;
}

int SortedNameTable::define(std::string_view name, const void* suffix) {
    std::string text(name);
    text.append(static_cast<const char*>(suffix), suffix_);
    int row = find(name);
    if (row > 0) {
        store_.cellLocate(column_, row);
        store_.setText(text);
        return row;
    }
    if (count_ >= maxEntries_) {
        if (fullError_) store_.raise(static_cast<StoreError>(fullError_));
        return 0;
    }
    row = -row;
    store_.shiftRows(column_, row, row);
    store_.createBlock(column_, row, column_, row, CellFlags::kKindLabel);
    store_.cellLocate(column_, row);
    store_.setText(text);
    ++count_;
    return row;
}

bool SortedNameTable::remove(std::string_view name) {
    int row = find(name);
    if (row <= 0) return false;
    store_.deleteBlock(CellRange::single({int16_t(column_), int16_t(row)}));
    // Rows 1 to count_ must stay without gaps, because find treats a missing record as damage.
    store_.closeRows(column_, row, row);
    --count_;
    return true;
}

bool SortedNameTable::suffixOf(std::string_view name, void* suffix) {
    int row = find(name);
    if (row <= 0) return false;
    bool found;
    std::string text = entryText(row, &found);
    // A short text is right-aligned behind zeros: 4 bytes for a 6-byte suffix land at offset 2.
    std::memset(suffix, 0, suffix_);
    size_t have = std::min(text.size(), size_t(suffix_));
    std::memcpy(static_cast<char*>(suffix) + (suffix_ - have), text.data() + text.size() - have,
                have);
    return true;
}

std::string SortedNameTable::nameAt(int row) {
    bool found;
    std::string text = entryText(row, &found);
    return text.substr(0, text.size() >= size_t(suffix_) ? text.size() - suffix_ : 0);
}

int NameTable::defineRange(std::string_view name, const CellRange& range) {
    uint8_t suffix[kSuffixBytes];
    // Columns are stored less one so that 1 to 256 fit a byte as 0 to 255.
    suffix[0] = uint8_t(range.first.column - 1);
    suffix[1] = uint8_t(range.last.column - 1);
    std::memcpy(suffix + 2, &range.first.row, 2);
    std::memcpy(suffix + 4, &range.last.row, 2);
    return define(name, suffix);
}

bool NameTable::storedRange(std::string_view name, CellRange* out) {
    uint8_t suffix[kSuffixBytes];
    if (!suffixOf(name, suffix)) return false;
    CellRange r;
    r.first.column = int16_t(suffix[0] + 1);
    r.last.column = int16_t(suffix[1] + 1);
    std::memcpy(&r.first.row, suffix + 2, 2);
    std::memcpy(&r.last.row, suffix + 4, 2);
    if (out) *out = r;
    return true;
}

}  // namespace tarvo
