/*
 * Asks for a span of rows, refuses it or carries it out, and keeps whatever refers to rows in
 * step. RowCommands handles the question, the refusals and the busy state, then hands the span to
 * WorksheetRows, which moves the cells. One RowChange, built from the last row as it was before
 * the change, goes to the formula chain and the shift methods, so that they agree on what moved.
 * It must therefore be built before setLastRow runs. shiftRowSpan decides for stored ranges,
 * names, tables and window titles alike whether a span survives.
 */
#include "data/rows_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "formula/recalc.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

// Slot 1 stays in place even when its rows are deleted; shiftTables then sets its kind to 0, while
// a higher slot is closed up.
constexpr int kMainTable = 1;

// The ranges at the start of a graph settings block.
void shiftGraphBlock(uint8_t* block, const RowChange& change) {
    using Codec = FieldCodec<StoredRange>;
    for (int i = 0; i < image::kGraphBlockRanges; ++i) {
        // The ranges lie back to back as bytes, so range 2 starts 2 * kSize into the block, and
        // the block must hold at least kGraphBlockRanges of them.
        uint8_t* p = block + size_t(i) * Codec::kSize;
        StoredRange r = Codec::load(p);
        shiftStoredRange(r, change);
        Codec::store(p, r);
    }
}

}  // namespace

void shiftStoredRange(StoredRange& range, const RowChange& change) {
    if (!range.isSet()) return;
    int r1 = range.firstRow, r2 = range.lastRow;
    if (!shiftRowSpan(r1, r2, change)) {
        // The rows and the last column keep their old values, so a reader has to test isSet()
        // before using them.
        range.firstColumn = 0;
        return;
    }
    range.firstRow = int16_t(r1);
    range.lastRow = int16_t(r2);
}

void RowCommands::registerIn(CommandDispatch& dispatch) {
    // The handlers capture this, so the object must stay alive at the same address as long as the
    // dispatch can call them.
    dispatch.add(3088, [this](int) { return command(true); });
    dispatch.add(3089, [this](int) { return command(false); });
}

MenuResult RowCommands::command(bool insert) {
    RangeQuestion q;
    q.prompt = insert ? rows_msg::kInsertPrompt : rows_msg::kDeletePrompt;
    RangeAnswer a = w_.prompts.askRange(q);
    // A question left without a choice returns to the menu. Once rows are chosen the command ends
    // even if they are refused, as the message has been shown by then.
    if (!a.chosen()) return MenuResult::kStay;
    const int first = a.range.first.row, last = a.range.last.row;
    if (insert)
        insertRows(first, last);
    else
        deleteRows(first, last);
    return MenuResult::kEnd;
}

int RowCommands::refusal(bool insert, int first, int count) {
    const int fixed = w_.image.get(image::fixedRows);
    // The span may not begin inside the fixed rows: with 3 of them, row 3 is refused and row 4 is
    // accepted.
    if (first <= fixed) {
        w_.host.showMessage(rows_msg::kFixedRow, std::to_string(fixed));
        return rows_msg::kFixedRow;
    }
    // Only insertion can exceed the limit. With 31990 rows, 10 more give 32000 and pass, while 11
    // are refused.
    if (insert && w_.store.lastRow() + count > kMaxWorksheetRows) {
        w_.host.showMessage(rows_msg::kTooManyRows);
        return rows_msg::kTooManyRows;
    }
    return 0;
}

void RowCommands::begin() {
    if (busy_) busy_(true);
}

void RowCommands::end() {
    if (busy_) busy_(false);
    // The worksheet differs from its file now.
    w_.host.noteChanged(1, 1);
    // Recalculation comes before the redraw, so that the screen shows the new values.
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
}

int RowCommands::insertRows(int first, int last) {
    // An impossible span returns 0, the same as success, with no message and nothing changed.
    if (first < 1 || last < first) return 0;
    if (int message = refusal(true, first, last - first + 1)) return message;
    begin();
    rows_.insert(first, last);
    end();
    return 0;
}

int RowCommands::deleteRows(int first, int last) {
    // Cutting the span first makes one that lies below the worksheet come out reversed. With 50
    // rows, 48..60 becomes 48..50, but 55..60 becomes 55..50 and the next test drops it.
    last = std::min(last, w_.store.lastRow());
    if (first < 1 || last < first) return 0;
    if (int message = refusal(false, first, last - first + 1)) return message;
    begin();
    rows_.remove(first, last);
    end();
    return 0;
}

void WorksheetRows::setLastRow(int lastRow) {
    // The last row is kept in the store, the image and the view; changing it here keeps the three
    // equal.
    store_.setLimits(store_.lastColumn(), lastRow);
    image_.set(image::lastRow, lastRow);
    view_.lastRow = lastRow;
}

void WorksheetRows::insert(int first, int last) {
    const int n = last - first + 1;
    const RowChange change = RowChange::insertion(first, last, store_.lastRow());
    recalc_.shiftRows(change);
    // The limit grows before the cells move down, so that the rows they move to exist. Inserting
    // 3..4 into 10 rows first makes it 12.
    setLastRow(store_.lastRow() + n);
    for (int c = 1; c <= kWorksheetColumns; ++c)
        if (!store_.columnIndex().empty(c)) store_.shiftRows(c, first, last);
    shiftSettings(change);
    formatNewRows(first, last);
}

void WorksheetRows::remove(int first, int last) {
    // The same cut as in deleteRows, repeated because this method can be called without it and n
    // must not count rows past the end.
    last = std::min(last, store_.lastRow());
    if (first < 1 || last < first) return;
    const int n = last - first + 1;
    const RowChange change = RowChange::deletion(first, last, store_.lastRow());
    // The doomed cells go first, then the formula chain is shifted, and after that the rows below
    // close up.
    store_.deleteBlock(CellRange{{1, int16_t(first)}, {kWorksheetColumns, int16_t(last)}});
    recalc_.shiftRows(change);
    for (int c = 1; c <= kWorksheetColumns; ++c)
        if (!store_.columnIndex().empty(c)) store_.closeRows(c, first, last);
    // The settings follow while the limit still has its old value, which is why shiftWindows works
    // out the new last row from the change itself.
    shiftSettings(change);
    // A worksheet keeps at least one row.
    setLastRow(std::max(1, store_.lastRow() - n));
}

void WorksheetRows::shiftSettings(const RowChange& change) {
    // Every range the image keeps (print, data commands) names rows.
    for (const FieldInfo& f : imageFields()) {
        if (f.kind != FieldKind::kRange) continue;
        for (int i = 0; i < f.count; ++i) {
            // A field may hold several ranges in a row: one at offset 100 with size 8 has its
            // third range at 116.
            const Field<ImageTag, StoredRange> field{uint16_t(f.offset + i * f.size)};
            StoredRange r = image_.get(field);
            shiftStoredRange(r, change);
            image_.set(field, r);
        }
    }
    shiftGraphBlock(image_.span(image::graphSettings).data(), change);
    shiftNames(change);
    shiftGraphs(change);
    shiftTables(change);
    shiftWindows(change);
}

void WorksheetRows::shiftNames(const RowChange& change) {
    NameTable& names = store_.names();
    std::vector<std::string> all;
    // The names are copied out first, because remove and defineRange below alter the table that
    // nameAt counts through.
    for (int row = 1; row <= names.count(); ++row) all.push_back(names.nameAt(row));
    for (const std::string& name : all) {
        CellRange r;
        if (!names.storedRange(name, &r)) continue;
        int r1 = r.first.row, r2 = r.last.row;
        if (!shiftRowSpan(r1, r2, change)) {
            // A name whose rows are all deleted goes away, unlike a stored range, which is just
            // cleared.
            names.remove(name);
            continue;
        }
        if (r1 == r.first.row && r2 == r.last.row) continue;
        r.first.row = int16_t(r1);
        r.last.row = int16_t(r2);
        names.defineRange(name, r);
    }
}

void WorksheetRows::shiftGraphs(const RowChange& change) {
    GraphNameTable& graphs = store_.graphNames();
    std::vector<uint8_t> block(GraphNameTable::kSuffixBytes);
    for (int row = 1; row <= graphs.count(); ++row) {
        const std::string name = graphs.nameAt(row);
        if (!graphs.suffixOf(name, block.data())) continue;
        // The copy lets a graph whose ranges did not move be left alone instead of being defined
        // again.
        const std::vector<uint8_t> before = block;
        shiftGraphBlock(block.data(), change);
        if (block != before) graphs.define(name, block.data());
    }
}

void WorksheetRows::shiftTables(const RowChange& change) {
    WorksheetImage& img = image_;
    const int count = std::max<int>(img.get(image::tableCount), kMainTable);
    // From the last slot down, so that removing one leaves the slots still
    // to be visited where they were.
    for (int s = std::min(count, image::kTableSlots - 1); s >= kMainTable; --s) {
        // A first column of 0 marks a slot without a table.
        if (img.get(image::tableFirstColumn, s) == 0) continue;
        int r1 = img.get(image::tableFirstRow, s), r2 = img.get(image::tableLastRow, s);
        if (shiftRowSpan(r1, r2, change)) {
            img.set(image::tableFirstRow, s, r1);
            img.set(image::tableLastRow, s, r2);
            continue;
        }
        if (s == kMainTable) {
            img.set(image::tableKind, s, 0);
            continue;
        }
        // As the delete command removes a further table.
        const int tables = std::max<int>(img.get(image::tableCount), kMainTable);
        auto copySlot = [&img](int to, int from) {
            img.set(image::tableFirstColumn, to, img.get(image::tableFirstColumn, from));
            img.set(image::tableFirstRow, to, img.get(image::tableFirstRow, from));
            img.set(image::tableLastColumn, to, img.get(image::tableLastColumn, from));
            img.set(image::tableLastRow, to, img.get(image::tableLastRow, from));
            img.set(image::tableKind, to, img.get(image::tableKind, from));
        };
        // Closes the gap: with 4 tables and s = 2, slot 3 goes to 2 and 4 to 3, then slot 4 is
        // zeroed and the count becomes 3. The tables moved down were shifted on earlier passes.
        for (int t = s; t < tables; ++t) copySlot(t, t + 1);
        for (auto f : {image::tableFirstColumn, image::tableFirstRow, image::tableLastColumn,
                       image::tableLastRow, image::tableKind})
            img.set(f, tables, 0);
        img.set(image::tableCount, tables - 1);
        const int current = img.get(image::currentTable);
        // The current table keeps its identity: after slot 2 goes, 4 becomes 3 and 1 stays 1. If
        // it was the removed table, 0 says that none is current.
        img.set(image::currentTable, current == s ? 0 : current > s ? current - 1 : current);
    }
}

void WorksheetRows::shiftWindows(const RowChange& change) {
    WorksheetView& view = view_;
    // change.lastRow is the last row before the change: 100 rows less 10 give 90, and deleting all
    // of them still gives 1.
    const int lastRow = change.insert ? change.lastRow + change.count()
                                      : std::max(1, change.lastRow - change.count());
    for (int w = 1; w <= 2; ++w) {
        WorksheetWindow& win = view.window(w);
        if (win.titleFirstRow > 0) {
            int r1 = win.titleFirstRow, r2 = win.titleLastRow;
            if (shiftRowSpan(r1, r2, change)) {
                win.titleFirstRow = r1;
                win.titleLastRow = r2;
            } else {
                win.titleFirstRow = win.titleLastRow = 0;
            }
        }
        // The top row and the pointer do not travel with the cells; they are just held inside the
        // worksheet. If 100 rows shrink to 90, a pointer on 95 goes to 90 and one on 20 stays.
        win.topRow = std::clamp(win.topRow, 1, lastRow);
        win.pointerRow = std::clamp(win.pointerRow, 1, lastRow);
    }
    view.pointerRow = std::clamp(view.pointerRow, 1, lastRow);
    view.fullRedraw = true;
}

void WorksheetRows::formatNewRows(int first, int last) {
    CellStore& store = store_;
    // The flags of each column's blank records; 0: the column gets none.
    auto modelFlags = [&](int column) -> uint16_t {
        // The cells have already moved, so these are the neighbours of the gap. For new rows 5..6,
        // row 4 is tried first and row 7 only if row 4 has no record or a label.
        for (int row : {first - 1, last + 1}) {
            if (row < 1 || row > store.lastRow() || !store.cellLocate(column, row)) continue;
            const CellRecord& r = store.current();
            if (r.isLabel()) continue;
            uint16_t flags = uint16_t(CellFlags::kStateNoValue | r.formatIndex());
            if (r.isString()) flags |= CellFlags::kKindString;
            store.clearCurrent();
            return flags;
        }
        store.clearCurrent();
        return 0;
    };
    const int columns = store.lastColumn();
    int runStart = 1;
    uint16_t runFlags = modelFlags(1);
    // Neighbouring columns with equal flags share one createBlock call. The extra step at columns
    // + 1 closes the last run: flags A, A, B give a block for columns 1..2 at c = 3 and one for
    // column 3 at c = 4.
    for (int c = 2; c <= columns + 1; ++c) {
        const uint16_t flags = c <= columns ? modelFlags(c) : 0;
        if (c <= columns && flags == runFlags) continue;
        if (runFlags != 0) store.createBlock(runStart, first, c - 1, last, runFlags);
        runStart = c;
        runFlags = flags;
    }
}

}  // namespace tarvo
