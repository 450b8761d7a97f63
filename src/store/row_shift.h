// How row references follow when rows are inserted into or deleted from the
// worksheet. One set of rules serves the compiled formulas, the range names,
// the graph, print, window and data-command settings and the data tables,
// so that a range means the same cells to all of them afterwards.
#pragma once

namespace tarvo {

// Rows at or above this never move: they stand for cells that do not exist
// (a reference to a deleted row is parked there).
inline constexpr int kLastMovableRow = 32000;
// The row a reference to a deleted cell gets: one that never exists.
inline constexpr int kGoneRow = 32001;

struct RowChange {
    bool insert = false;
    int first = 0, last = 0;  // the rows inserted (as they are afterwards) or deleted
    int lastRow = 0;          // the worksheet's last row before the change

    int count() const { return last - first + 1; }
    static RowChange insertion(int first, int last, int lastRow) {
        return {true, first, last, lastRow};
    }
    static RowChange deletion(int first, int last, int lastRow) {
        return {false, first, last, lastRow};
    }
};

// A cell's row afterwards; 0 when the change deleted it.
inline int shiftedRow(int row, const RowChange& change) {
    if (row < 1 || row > kLastMovableRow) return row;
    const int n = change.count();
    if (change.insert) return row >= change.first ? row + n : row;
    if (row > change.last) return row - n;
    return row >= change.first ? 0 : row;
}

// A range's rows afterwards (r2 = -1: up to the last row). False when the
// range lay wholly inside deleted rows and is gone; r1 and r2 are then left
// as they were.
inline bool shiftRowSpan(int& r1, int& r2, const RowChange& change) {
    const int a = change.first, b = change.last, n = change.count();
    const bool open = r2 < 0;
    if (change.insert) {
        if (!open && r2 >= a - 1) {
            if (r1 >= a) r1 += n;
            r2 += n;
        } else if (open && r1 >= a) {
            r1 += n;
        }
        return true;
    }
    if (open) {
        if (r1 > b) {
            r1 -= n;
        } else if (r1 >= a) {
            if (b >= change.lastRow) return false;
            r1 = a;
        }
        return true;
    }
    if (r2 > b) {
        if (r1 > b)
            r1 -= n;
        else if (r1 >= a)
            r1 = a;
        r2 -= n;
        return true;
    }
    if (r2 < a) return true;
    if (r1 < a) {
        r2 = a - 1;
        return true;
    }
    return false;
}

}  // namespace tarvo
