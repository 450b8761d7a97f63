// Cell coordinates and the text forms of addresses and ranges.
//
// A worksheet cell is a column (A = 1 .. IV = 256) and a row (from 1), both
// 16-bit. A range is two corners, kept with the first at the upper left. The
// functions here know nothing of the store: looking a text up as a range name
// is the store's business (CellStore::parseRange).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// Worksheet columns are 1..256 (A..IV); columns above are internal tables.
inline constexpr int kWorksheetColumns = 256;
// Column values the store accepts: 0..798.
inline constexpr int kStoreColumns = 799;
inline constexpr int kLastStoreColumn = 798;
// Limits a worksheet data file being read is held to.
inline constexpr int kFileReadColumnLimit = 256;
inline constexpr int kFileReadRowLimit = 32000;

struct CellAddress {
    int16_t column = 0;
    int16_t row = 0;

    friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

struct CellRange {
    CellAddress first;  // upper left
    CellAddress last;   // lower right

    // The range spanned by two corners given in any order.
    static CellRange spanning(CellAddress a, CellAddress b);
    static CellRange single(CellAddress a) { return {a, a}; }

    bool contains(int column, int row) const {
        return column >= first.column && column <= last.column && row >= first.row &&
               row <= last.row;
    }
    int columnCount() const { return last.column - first.column + 1; }
    int rowCount() const { return last.row - first.row + 1; }

    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// What a parsed reference is checked against.
struct ReferenceLimits {
    int lastColumn = kWorksheetColumns;
    int lastRow = kFileReadRowLimit;
    // True while a worksheet file is written: any column and row the text
    // can express is taken.
    bool unchecked = false;
};

// Column letters: 1..26 one letter, above that two (27 AA, 52 AZ, 256 IV).
// Meant for worksheet columns 1..256.
std::string columnLetters(int column);
// "B12": column letters and the row in decimal.
std::string addressText(int column, int row);
inline std::string addressText(CellAddress a) {
    return addressText(a.column, a.row);
}
// "A1..B5".
std::string rangeText(const CellRange& range);

// Reads a cell address: "$" signs anywhere are skipped, letters (either case)
// give the column, digits then give the row, and the whole text must be used.
// Fails when the column or row is 0, out of `limits`, or too large to read
// (a column above 260, a row with a digit after 3200 already read).
bool parseAddress(std::string_view text, const ReferenceLimits& limits, CellAddress* out);

// Reads "A1..B5" (any number of periods between the corners, corners in any
// order) or a single address as a one-cell range. Range names are not looked
// up here. `out` is normalised to upper left / lower right.
bool parseRangeText(std::string_view text, const ReferenceLimits& limits, CellRange* out);

}  // namespace tarvo
