// Sort: the rows of a range reordered by one or two key columns. A
// permutation of row offsets is heap-sorted, then each column's contents
// move along the permutation's cycles, so no second copy of the range is
// needed.
#include <algorithm>
#include <cctype>

#include "data/data_commands.h"
#include "entry/store_value.h"
#include "formula/recalc.h"
#include "screen/control_panel.h"
#include "store/cell_store.h"
#include "store/format_table.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// Offsets must stay below 0x8000 to leave this bit free; a worksheet of 32000 rows has 31999 as
// its highest offset.
constexpr uint16_t kMoved = 0x8000;         // permutation entry already moved
// The two masks share no bit and together cover all 16, so each flag either travels with the
// contents or stays with the row.
constexpr uint16_t kMovingBits = 0x3EFF;    // kind, state, protection, text, format
constexpr uint16_t kPositionBits = 0xC100;  // formula mark, drill-down, entry made
constexpr uint16_t kFormulaMark = 0x8000;

// One key cell as the order sees it.
struct SortCell {
    // The default also serves for a cell without a record, so blanks and absent cells sort alike.
    int rank = 1;  // 1 blank, 2 string value, 3 NA, 4 number or label, 5 ERR
    bool text = false;
    double number = 0;
    std::string chars;
};

SortCell readKey(CellStore& store, int column, int row) {
    SortCell k;
    if (!store.cellLocate(column, row)) return k;
    const CellRecord& r = store.current();
    // The state is looked at before the kind, so a cell in the NA or ERR state ranks by that state
    // whatever kind it has.
    switch (r.state()) {
        case CellFlags::kStateNoValue:
            return k;
        case CellFlags::kStateErr:
            k.rank = 5;
            return k;
        case CellFlags::kStateNA:
            k.rank = 3;
            return k;
        default:
            break;
    }
    switch (r.kind()) {
        case CellFlags::kKindString:
            // A string value ranks below numbers and labels, while a label shares rank 4 with
            // numbers, so the two sorts of text do not mix.
            k.rank = 2;
            k.text = true;
            k.chars = store.getText();
            break;
        case CellFlags::kKindLabel:
            k.rank = 4;
            k.text = true;
            k.chars = store.getText();
            break;
        case CellFlags::kKindInteger:
            k.rank = 4;
            k.number = r.integerValue();
            break;
        default:
            k.rank = 4;
            k.number = r.doubleValue();
            break;
    }
    return k;
}

int upper(unsigned char c) {
    // Bytes outside a-z keep their code, and since they are unsigned, those from 128 up come after
    // the ASCII letters.
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// Texts as the evaluator compares them: a-z as A-Z, a prefix first.
int compareTexts(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = upper(a[i]), y = upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Ascending order of two key cells: -1, 0 or 1.
int compareKeys(const SortCell& a, const SortCell& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    if (a.rank == 2) return compareTexts(a.chars, b.chars);
    // Two blanks, two NAs or two ERRs are equal, which leaves the choice to the secondary key.
    if (a.rank != 4) return 0;
    if (a.text && b.text) return compareTexts(a.chars, b.chars);
    // A label counts as 0 against a number: it comes before 5, after -2 and ties with 0. Two
    // labels were compared as text above.
    const double x = a.text ? 0 : a.number, y = b.text ? 0 : b.number;
    if (x == y) return 0;
    return x < y ? -1 : 1;
}

int compareRows(CellStore& store, int rowA, int rowB, SortKey primary, SortKey secondary) {
    int c = compareKeys(readKey(store, primary.column, rowA), readKey(store, primary.column, rowB));
    // Order 1 is descending. The whole result is turned round, ranks included, so ERR comes first
    // and blanks last.
    if (primary.order == 1) c = -c;
    // The secondary key is read only on a tie, and its direction does not depend on the primary
    // one. Column 0 means there is none.
    if (c == 0 && secondary.column != 0) {
        c = compareKeys(readKey(store, secondary.column, rowA),
                        readKey(store, secondary.column, rowB));
        if (secondary.order == 1) c = -c;
    }
    return c;
}

// Every cell of the block gets a record of its own: missing cells a blank
// record with the default format, label runs one label per row.
void prepareBlock(CellStore& store, int column, int firstRow, int lastRow) {
    // internFormat() takes no argument; the format has to be in workingFormat() beforehand to get
    // its index for the blank records' flags.
    store.workingFormat() = FormatEntry{0, format_style::kWindowDefault, 0};
    const int index = store.internFormat();
    store.createBlock(column, firstRow, column, lastRow,
                      uint16_t(CellFlags::kProtected | CellFlags::kKindInteger |
                               CellFlags::kStateNoValue | index));
    // The runs are gathered first and split afterwards, because splitting changes the records that
    // columnNext() is walking over.
    std::vector<int> runs;
    for (int row = store.columnStart(column, firstRow); row != CellStore::kEnd && row <= lastRow;
         row = store.columnNext())
        if (store.current().isRun()) runs.push_back(row);
    for (int row : runs) store.splitRun(column, row);
}

struct RecordCopy {
    uint16_t flags;
    uint8_t payload[8];
};

RecordCopy readRecord(CellStore& store, int column, int row) {
    RecordCopy c{0, {}};
    if (store.cellLocate(column, row)) {
        // The contents are copied out because the next cellLocate, in receive, changes which
        // record is current.
        c.flags = store.current().flags;
        std::memcpy(c.payload, store.current().payload, 8);
    }
    return c;
}

void receive(CellStore& store, int column, int row, const RecordCopy& from) {
    // There must be a record to write into, otherwise the contents are dropped; prepareBlock has
    // made one for each row of a column that moves.
    if (!store.cellLocate(column, row)) return;
    // The position bits of the target row are kept and the rest comes from the source. A formula
    // mark thus stays on its row while values move past it, and a row that has one also gets
    // kEntryMade.
    uint16_t own = uint16_t(store.current().flags & kPositionBits);
    if (own & kFormulaMark) own |= CellFlags::kEntryMade;
    store.setRawContents(uint16_t(own | (from.flags & kMovingBits)), from.payload);
}

}  // namespace

std::vector<uint16_t> sortRows(CellStore& store, const CellRange& range, SortKey primary,
                               SortKey secondary, const std::vector<uint8_t>& fixed) {
    const int first = range.first.row;
    // n is the highest offset, not the number of rows: rows 5..9 give n = 4 and five entries.
    const int n = range.last.row - first;
    std::vector<uint16_t> p(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) p[size_t(i)] = uint16_t(i);
    auto isFixed = [&](int column) {
        const size_t i = size_t(column - range.first.column);
        // A column beyond the end of the vector counts as movable, so an empty vector fixes
        // nothing.
        return i < fixed.size() && fixed[i] != 0;
    };
    // This has to come before the moves below, which can write only where a record exists.
    for (int c = range.first.column; c <= range.last.column; ++c)
        if (!isFixed(c)) prepareBlock(store, c, first, range.last.row);

    // The callback gets two positions in p and returns the one whose row sorts later, or i on a
    // tie. The cells do not move during the sort; only p changes. Heap sort is not stable, so rows
    // with equal keys may change their order.
    heapSortPermutation(p, [&](long i, long j) {
        return compareRows(store, first + p[size_t(i)], first + p[size_t(j)], primary, secondary) <
                       0
                   ? j
                   : i;
    });

    for (int c = range.first.column; c <= range.last.column; ++c) {
        if (isFixed(c)) continue;
        // Stopping before n is enough: the last offset either belongs to a cycle begun at a lower
        // one or is already in place.
        for (int i = 0; i < n; ++i) {
            if (p[size_t(i)] == i || (p[size_t(i)] & kMoved)) continue;
            // The first row of the cycle is overwritten first, so its contents are held here until
            // the cycle closes.
            const RecordCopy saved = readRecord(store, c, first + i);
            int k = i;
            // p[k] names the old row whose contents belong at k. With p = {2, 0, 1}, row 0 takes
            // old row 2, row 2 takes old row 1, and the loop ends at k = 1, because p[1] is 0; row
            // 1 then gets the saved row 0.
            while ((p[size_t(k)] & ~kMoved) != i) {
                const int from = p[size_t(k)];
                receive(store, c, first + k, readRecord(store, c, first + from));
                p[size_t(k)] |= kMoved;
                k = from;
            }
            receive(store, c, first + k, saved);
            p[size_t(k)] |= kMoved;
        }
        // The marks are cleared so that the next column can follow the same cycles and the caller
        // gets plain offsets.
        for (auto& e : p) e &= uint16_t(~kMoved);
    }
    return p;
}

namespace {

StoredRange stored(const CellRange& r) {
    return {r.first.column, r.first.row, r.last.column, r.last.row};
}

}  // namespace

MenuResult DataCommands::sortKeyTexts() {
    auto text = [](int column) {
        // Only the column of a key is stored, so row 1 is filled in to make an address for
        // rangeText. Column 0, no key, gives an empty text.
        return column > 0 ? rangeText(CellRange::single({int16_t(column), 1})) : std::string();
    };
    primaryText_ = text(w_.image.get(image::sortPrimaryKey));
    secondaryText_ = text(w_.image.get(image::sortSecondaryKey));
    return MenuResult::kStay;
}

MenuResult DataCommands::sortRange() {
    auto r = askRange(data_msg::kSortRange, w_.image.get(image::sortRange));
    if (r) w_.image.set(image::sortRange, stored(*r));
    return MenuResult::kStay;
}

MenuResult DataCommands::sortKey(int number) {
    // Menu number 3011 is the primary key; any other number is taken as the secondary one.
    const bool primary = number == 3011;
    const auto keyField = primary ? image::sortPrimaryKey : image::sortSecondaryKey;
    const auto orderField = primary ? image::sortPrimaryOrder : image::sortSecondaryOrder;
    for (;;) {
        const StoredRange data = w_.image.get(image::sortRange);
        const int key = w_.image.get(keyField);
        StoredRange offered{};
        if (key > 0) {
            // The stored key has no row, so the offered cell takes the first row of the sort
            // range, or the pointer's row when no range is set.
            const int16_t row = data.isSet() ? data.firstRow : int16_t(w_.view.pointerRow);
            offered = {int16_t(key), row, int16_t(key), row};
        }
        auto r = askRange(primary ? data_msg::kPrimaryKey : data_msg::kSecondaryKey, offered);
        if (!r) return MenuResult::kStay;
        const int order = w_.image.get(orderField);
        auto answer = w_.prompts.askText(data_msg::kSortOrder, order == 1 ? "D" : "A", 1);
        if (!answer) return MenuResult::kStay;
        // Only the first letter counts, in either case. An empty answer becomes 0, which beeps and
        // asks for key and order again.
        const int letter = answer->empty() ? 0 : upper((unsigned char)(*answer)[0]);
        if (letter != 'A' && letter != 'D') {
            w_.host.beep();
            continue;
        }
        // Key and order are written together after both answers are good, so leaving the second
        // question keeps the old pair.
        w_.image.set(keyField, r->first.column);
        w_.image.set(orderField, letter == 'D' ? 1 : 2);
        sortKeyTexts();
        return MenuResult::kStay;
    }
}

MenuResult DataCommands::sortReset() {
    w_.image.set(image::sortRange, StoredRange{});
    w_.image.set(image::sortPrimaryKey, 0);
    w_.image.set(image::sortSecondaryKey, 0);
    // 2 is what sortKey stores for "A", so ascending is the order after a reset.
    w_.image.set(image::sortPrimaryOrder, 2);
    w_.image.set(image::sortSecondaryOrder, 2);
    sortKeyTexts();
    return MenuResult::kStay;
}

MenuResult DataCommands::sortGo() {
    const StoredRange data = w_.image.get(image::sortRange);
    const SortKey primary{w_.image.get(image::sortPrimaryKey),
                          w_.image.get(image::sortPrimaryOrder)};
    SortKey secondary{w_.image.get(image::sortSecondaryKey),
                      w_.image.get(image::sortSecondaryOrder)};
    // The secondary key may be absent, but without a range or a primary key there is nothing to
    // sort by.
    if (!data.isSet() || primary.column == 0) {
        w_.host.beep();
        return MenuResult::kStay;
    }
    const CellRange range{{data.firstColumn, data.firstRow}, {data.lastColumn, data.lastRow}};
    CellStore& store = w_.store;

    // Under the plain-cell lock a column headed by a label stays where it
    // is; any other label in the range cannot move.
    std::vector<uint8_t> fixed(size_t(range.columnCount()), 0);
    if (w_.checks.lockApplies(entry_lock::kPlainCell)) {
        for (int c = range.first.column; c <= range.last.column; ++c) {
            // Only the top cell of the column decides here; labels further down are dealt with by
            // the scan below.
            if (store.cellLocate(c, range.first.row) && store.current().isLabel())
                fixed[size_t(c - range.first.column)] = 1;
        }
    }
    // contains() is tested first because it keeps the index into fixed within bounds for a key
    // outside the range.
    auto keyUsable = [&](int column) {
        return range.contains(column, range.first.row) &&
               !fixed[size_t(column - range.first.column)];
    };
    if (!keyUsable(primary.column) || (secondary.column != 0 && !keyUsable(secondary.column))) {
        w_.host.showMessage(data_msg::kKeyOutside);
        return MenuResult::kStay;
    }
    for (int c = range.first.column; c <= range.last.column; ++c) {
        if (fixed[size_t(c - range.first.column)] || !w_.checks.lockApplies(entry_lock::kPlainCell))
            continue;
        const CellRange column{{int16_t(c), range.first.row}, {int16_t(c), range.last.row}};
        // This scan finishes for all columns before any row moves, so a refusal leaves the range
        // as it was.
        store.rangeStart(column);
        while (store.rangeNextRecord()) {
            if (store.current().isLabel()) {
                w_.host.showMessage(kMsgEntryLocked);
                return MenuResult::kStay;
            }
        }
    }
    // The same column again could not break a tie, so the second key is switched off.
    if (secondary.column == primary.column) secondary.column = 0;

    // The indicator says WAIT while the rows move.
    const int savedMode = find_ ? find_->mode() : mode::kReady;
    // find_ may be null, and then no mode is shown or restored.
    if (find_) find_->setMode(mode::kWait);
    sortRows(store, range, primary, secondary, fixed);
    if (find_) find_->setMode(savedMode);
    for (int c = range.first.column; c <= range.last.column; ++c) noteChanged(c, range.first.row);
    // Formula marks stayed on their rows while the values moved, so a full recalculation is
    // requested before recalculateAfterCommand() runs.
    if (range.first.column <= kWorksheetColumns) e_.recalc.requestFullRecalculation();
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kEnd;
}

}  // namespace tarvo
