/*
 * Finds a cell of a range by key or by position and returns its value. A lookup scans the first
 * column or row for the key, then reads the cell `offset` columns or rows further on; indexing
 * goes straight to the cell. Both check the bounds before reading and pass the cell through the
 * same conversion.
 */
#include "formula/functions_lookup.h"

#include <optional>

namespace tarvo {

LookupResult LookupResult::of(ListItem item) {
    switch (item.kind) {
        case ItemKind::kErr:
            return err();
        case ItemKind::kNa:
            return na();
        case ItemKind::kMissing:
        case ItemKind::kNoValue:
            // A blank result cell reads as the number 0.
            return {Outcome::kValue, ListItem::whole(0)};
        default:
            return {Outcome::kValue, std::move(item)};
    }
}

namespace {

bool startsInWorksheet(const RangeValue& r) {
    return r.firstColumn >= 1 && r.firstRow >= 1;
}

}  // namespace

LookupResult lookupInRange(const LookupKey& key, const RangeValue& range, int offset,
                           LookupDirection direction, CellSource& cells) {
    const bool vertical = direction == LookupDirection::kVertical;
    const int across =
        vertical ? range.lastColumn - range.firstColumn + 1 : range.lastRow - range.firstRow + 1;
    const int along =
        vertical ? range.lastRow - range.firstRow + 1 : range.lastColumn - range.firstColumn + 1;
    // The offset counts from the key column or row itself, so it must stay below the range's
    // extent across. A reversed range has an extent under 1 and fails here too.
    if (!startsInWorksheet(range) || offset < 0 || offset >= across || along < 1)
        return LookupResult::err();
    auto entryAt = [&](int i) {
        return vertical ? cells.cellAt(range.firstColumn, range.firstRow + i)
                        : cells.cellAt(range.firstColumn + i, range.firstRow);
    };

    std::optional<int> found;
    if (key.isText) {
        for (int i = 0; i < along && !found; ++i) {
            ListItem e = entryAt(i);
            if (e.kind == ItemKind::kNa) return LookupResult::na();
            if (e.kind == ItemKind::kErr) return LookupResult::err();
            if (e.kind == ItemKind::kText && e.text == key.text) found = i;
        }
        if (!found) return LookupResult::err();
        // A text found at offset 0 gives where it was found, not itself.
        if (offset == 0) return LookupResult::of(ListItem::whole(*found));
    } else {
        bool first = true;
        for (int i = 0; i < along; ++i) {
            ListItem e = entryAt(i);
            if (e.kind == ItemKind::kText) continue;
            if (e.kind == ItemKind::kNa) return LookupResult::na();
            if (e.kind == ItemKind::kErr) return LookupResult::err();
            const double v = e.isNumeric() ? e.number : 0.0;
            // Only the first entry that is not a label is tested: a key below it has no entry to
            // fall back on.
            if (first && key.number < v) return LookupResult::err();
            first = false;
            if (v > key.number) break;  // the entry before it is the answer
            // Keeps the last entry not above the key: with 10, 20, 30 and key 25 the scan stops at
            // 30 and place 1 stays. Labels are skipped but keep their place, and an ERR or NA past
            // the stopping point is not seen.
            found = i;
            if (v == key.number) break;
        }
        if (!found) return LookupResult::err();
    }
    return LookupResult::of(
        vertical ? cells.cellAt(range.firstColumn + offset, range.firstRow + *found)
                 : cells.cellAt(range.firstColumn + *found, range.firstRow + offset));
}

LookupResult indexInRange(const RangeValue& range, int column, int row, CellSource& cells) {
    if (!startsInWorksheet(range) || column < 0 || row < 0) return LookupResult::err();
    // Column and row count from 0, so the last one allowed equals the difference of the range's
    // ends.
    if (column > range.lastColumn - range.firstColumn || row > range.lastRow - range.firstRow)
        return LookupResult::err();
    return LookupResult::of(cells.cellAt(range.firstColumn + column, range.firstRow + row));
}

}  // namespace tarvo
