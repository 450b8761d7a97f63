// Data tables: values substituted into one or two input cells, the
// worksheet recalculated for each, and the results of chosen formulas
// written into a grid. One main table with its input cells given at
// prompts, and up to nine further tables whose input cells are named by
// labels beside them.
#include "data/data_commands.h"
#include "entry/entry.h"
#include "entry/store_value.h"
#include "formula/recalc.h"
#include "store/cell_store.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

// Slot 1 belongs to the main table; further tables fill slots 2 to kLastSlot without gaps, and
// deleteTable closes the gap it makes.
constexpr int kMainSlot = 1;
constexpr int kLastSlot = 10;
constexpr KeyCode kTableKey = 466;
constexpr uint16_t kFormulaMark = 0x8000;

struct TableSlot {
    CellRange range{};
    // Number of input cells, 1 or 2; 0 marks the slot as holding no table.
    int kind = 0;
};

TableSlot slotOf(const WorksheetImage& img, int s) {
    TableSlot t;
    t.range = {{img.get(image::tableFirstColumn, s), img.get(image::tableFirstRow, s)},
               {img.get(image::tableLastColumn, s), img.get(image::tableLastRow, s)}};
    t.kind = img.get(image::tableKind, s);
    return t;
}

void setSlot(WorksheetImage& img, int s, const TableSlot& t) {
    img.set(image::tableFirstColumn, s, t.range.first.column);
    img.set(image::tableFirstRow, s, t.range.first.row);
    img.set(image::tableLastColumn, s, t.range.last.column);
    img.set(image::tableLastRow, s, t.range.last.row);
    img.set(image::tableKind, s, t.kind);
}

int tableCount(const WorksheetImage& img) {
    return std::max<int>(img.get(image::tableCount), kMainSlot);
}

// On true the cell is left current in the store, and runDataTable depends on that: it calls
// getText straight after, without locating the label again.
bool holdsText(CellStore& store, int column, int row) {
    if (!store.cellLocate(column, row)) return false;
    const CellRecord& r = store.current();
    return (r.isLabel() || r.isString()) && r.state() == CellFlags::kStateValue;
}

// A cell's content saved while a table substitutes into it.
struct SavedCell {
    // False when the address had no cell at all; restoreCell then deletes whatever the
    // substitution created there.
    bool exists = false;
    uint16_t flags = 0;
    uint8_t payload[8] = {};
    std::string text;
};

SavedCell saveCell(CellStore& store, CellAddress a) {
    SavedCell s;
    if (!store.cellLocate(a.column, a.row)) return s;
    s.exists = true;
    s.flags = store.current().flags;
    std::memcpy(s.payload, store.current().payload, 8);
    if (store.current().holdsChunkText() || store.current().inTextArea()) s.text = store.getText();
    return s;
}

void restoreCell(CellStore& store, CellAddress a, const SavedCell& s) {
    if (!s.exists) {
        store.deleteBlock(CellRange::single(a));
        return;
    }
    if (!store.ensureCell(a.column, a.row, CellFlags::kStateNoValue)) return;
    // Whatever text the substitution left is released before the old
    // content comes back.
    store.setFlags(uint16_t(CellFlags::kKindInteger | CellFlags::kStateNoValue));
    const uint16_t kind = s.flags & CellFlags::kKindMask;
    if (kind == CellFlags::kKindLabel || kind == CellFlags::kKindString) {
        // The run and text-area bits are not carried over from the saved flags. setText places the
        // text anew, so the text-area bit is read back from the cell afterwards and the other bits
        // come from the saved flags.
        store.setFlags(uint16_t(s.flags & ~(CellFlags::kLabelRun | CellFlags::kLabelInTextArea)));
        store.setText(s.text);
        store.setFlags(uint16_t((store.currentFlags() & (CellFlags::kLabelInTextArea)) |
                                (s.flags & ~(CellFlags::kLabelRun | CellFlags::kLabelInTextArea))));
    } else {
        store.setRawContents(s.flags, s.payload);
    }
}

}  // namespace

// Picks the table under the pointer and remembers it as the current one. Without a match the main
// table is taken if defined; failing that, the remembered table is returned, so it can be run
// again from elsewhere. 0 means none.
int DataCommands::chooseTable() {
    WorksheetImage& img = w_.image;
    const int px = w_.view.pointerColumn, py = w_.view.pointerRow;
    int chosen = 0;
    for (int s = 2; s <= tableCount(img); ++s) {
        const TableSlot t = slotOf(img, s);
        if (t.kind == 0) continue;
        // The first input's label lies left of the range, one row below its top; the second's lies
        // above it, one column in. A range starting at column 2, row 3 has them at (1, 4) and (3,
        // 2). If several tables match, the highest slot wins.
        const CellAddress inputLabel{int16_t(t.range.first.column - 1),
                                     int16_t(t.range.first.row + 1)};
        const CellAddress secondLabel{int16_t(t.range.first.column + 1),
                                      int16_t(t.range.first.row - 1)};
        if (t.range.contains(px, py) || (px == inputLabel.column && py == inputLabel.row) ||
            (t.kind == 2 && px == secondLabel.column && py == secondLabel.row))
            chosen = s;
    }
    if (chosen == 0 && img.get(image::tableKind, kMainSlot) != 0) chosen = kMainSlot;
    if (chosen != 0) img.set(image::currentTable, chosen);
    return img.get(image::currentTable);
}

// Leaves the value for storeCellValue on the stack. A missing cell gives 0, plain text is
// evaluated as a formula, and other cells give their present value, so the caller must recalculate
// first.
void DataCommands::evaluateTableFormula(int column, int row) {
    CellStore& store = w_.store;
    ValueStack& s = w_.stack;
    if (!store.cellLocate(column, row)) {
        s.pushSmall(0);
        return;
    }
    const uint16_t flags = store.current().flags;
    const bool chainFormula = (flags & kFormulaMark) && !(flags & CellFlags::kEntryMade);
    const CellRecord& r = store.current();
    if ((r.isLabel() || r.isString()) && r.state() == CellFlags::kStateValue && !chainFormula) {
        const std::string text = store.getText();
        const int before = s.level();
        // A negative result counts as success, and the stack must then be exactly one level
        // higher. Otherwise it is unwound and ERR pushed, so a formula that fails doesn't stop the
        // rest of the table.
        if (e_.formulas.evaluateOnce(text, s) >= 0 || s.level() != before + 1) {
            s.reset(before);
            s.pushErr();
        }
        return;
    }
    store.pushCellValue();
}

// Fills the grid row by row. With one input the formulas stand in the top row, and one
// recalculation serves a whole row of results; with two, the single formula stands in the top left
// corner and each result needs its own. Columns 2 to 4 and rows 3 to 6 give 6 results, after 3 or
// 6 recalculations, before the closing one.
void DataCommands::runDataTable() {
    WorksheetImage& img = w_.image;
    CellStore& store = w_.store;
    const int slot = chooseTable();
    if (slot == 0) {
        w_.host.showMessage(data_msg::kNoTable);
        return;
    }
    const TableSlot t = slotOf(img, slot);
    // The remembered slot can still be the main one after resetTable has cleared its kind.
    if (t.kind == 0) {
        w_.host.showMessage(data_msg::kNoTable);
        return;
    }
    const int c1 = t.range.first.column, r1 = t.range.first.row;
    const int c2 = t.range.last.column, r2 = t.range.last.row;

    // The input cells: the main table's stored ones, a further table's
    // named by its labels.
    CellAddress inputs[2]{};
    for (int i = 0; i < t.kind; ++i) {
        if (slot == kMainSlot) {
            inputs[i] = i == 0 ? CellAddress{img.get(image::tableInput1Column),
                                             img.get(image::tableInput1Row)}
                               : CellAddress{img.get(image::tableInput2Column),
                                             img.get(image::tableInput2Row)};
            if (inputs[i].column == 0 || inputs[i].row == 0) {
                w_.host.showMessage(data_msg::kNoTable);
                return;
            }
            continue;
        }
        const CellAddress label = i == 0 ? CellAddress{int16_t(c1 - 1), int16_t(r1 + 1)}
                                         : CellAddress{int16_t(c1 + 1), int16_t(r1 - 1)};
        CellAddress a{};
        if (!holdsText(store, label.column, label.row) ||
            !parseAddress(store.getText(), store.referenceLimits(), &a)) {
            w_.host.showMessage(data_msg::kTableLabelUnusable, addressText(label));
            img.set(image::currentTable, 0);
            return;
        }
        inputs[i] = a;
    }

    SavedCell saved[2];
    // Both inputs are saved before the first substitution, so if they name the same cell, both
    // copies hold its original content.
    for (int i = 0; i < t.kind; ++i) saved[i] = saveCell(store, inputs[i]);
    auto changed = [this](int c, int r) { noteChanged(c, r); };

    // Puts the value of (column, row) into an input cell, its value state
    // carried over so that a blank, ERR or NA input stays one.
    auto substitute = [&](CellAddress input, int column, int row) {
        uint16_t state = CellFlags::kStateNoValue;
        TextStore as = TextStore::kLabel;
        if (store.cellLocate(column, row)) {
            state = store.current().state();
            if (store.current().isString()) as = TextStore::kStringValue;
            store.pushCellValue();
        } else {
            w_.stack.pushEmptyText();
        }
        const int result =
            storeCellValue(store, w_.stack, input.column, input.row, w_.checks, changed, as);
        if (result == 0 && store.cellLocate(input.column, input.row))
            store.setFlags(uint16_t((store.currentFlags() & ~CellFlags::kStateMask) | state));
        return result;
    };
    // Evaluates the formula at `formula` and writes its value into `cell`.
    auto storeResult = [&](CellAddress formula, int column, int row) {
        // Evaluation comes first because topTag must see the result: text is stored as a string
        // value, not as a label.
        evaluateTableFormula(formula.column, formula.row);
        const TextStore as =
            w_.stack.topTag() == ValueTag::kText ? TextStore::kStringValue : TextStore::kLabel;
        return storeCellValue(store, w_.stack, column, row, w_.checks, changed, as);
    };

    int refusal = 0;
    for (int i = r1 + 1; i <= r2 && refusal == 0; ++i) {
        refusal = substitute(inputs[0], c1, i);
        if (refusal) break;
        if (t.kind == 1) {
            e_.recalc.recalculate();
            for (int j = c1 + 1; j <= c2 && refusal == 0; ++j)
                refusal = storeResult({int16_t(j), int16_t(r1)}, j, i);
        } else {
            for (int j = c1 + 1; j <= c2 && refusal == 0; ++j) {
                refusal = substitute(inputs[1], j, r1);
                if (refusal) break;
                e_.recalc.recalculate();
                refusal = storeResult({int16_t(c1), int16_t(r1)}, j, i);
            }
        }
    }

    // The input cells get their contents back whatever happened.
    for (int i = 0; i < t.kind; ++i) {
        restoreCell(store, inputs[i], saved[i]);
        noteChanged(inputs[i].column, inputs[i].row);
    }
    if (refusal > 0) w_.host.showMessage(refusal);
    // Until this runs, formulas still reflect the last substituted values, not the restored
    // inputs.
    e_.recalc.recalculate();
    w_.host.redraw();
}

MenuResult DataCommands::defineTable(int number) {
    WorksheetImage& img = w_.image;
    CellStore& store = w_.store;
    const bool further = number == 3006 || number == 3007;
    const int kind = (number == 3004 || number == 3006) ? 1 : 2;
    if (further && tableCount(img) >= kLastSlot) {
        w_.host.showMessage(data_msg::kTooManyTables);
        return MenuResult::kEnd;
    }
    const int slot = further ? tableCount(img) + 1 : kMainSlot;
    for (;;) {
        StoredRange offered{};
        if (!further && img.get(image::tableKind, kMainSlot) != 0) {
            const TableSlot m = slotOf(img, kMainSlot);
            offered = {m.range.first.column, m.range.first.row, m.range.last.column,
                       m.range.last.row};
        }
        auto r = askRange(data_msg::kTableRange, offered);
        if (!r) return MenuResult::kStay;
        // The first row and first column hold formulas and input values, so anything smaller than
        // 2 by 2 has no cell for a result.
        if (r->rowCount() < 2 || r->columnCount() < 2) {
            w_.host.showMessage(data_msg::kTableTooSmall);
            return MenuResult::kEnd;
        }
        if (further) {
            const CellAddress labels[2] = {
                {int16_t(r->first.column - 1), int16_t(r->first.row + 1)},
                {int16_t(r->first.column + 1), int16_t(r->first.row - 1)}};
            // The labels need only hold text here; runDataTable parses them as addresses at each
            // run. The count is raised after this check, so a refusal leaves the existing tables
            // unchanged.
            for (int i = 0; i < kind; ++i) {
                if (!holdsText(store, labels[i].column, labels[i].row)) {
                    w_.host.showMessage(data_msg::kTableLabelMissing, addressText(labels[i]));
                    return MenuResult::kEnd;
                }
            }
            img.set(image::tableCount, slot);
        }
        // Stored before the input cells are asked for: leaving at an input prompt keeps the new
        // range, with whatever inputs were stored earlier.
        setSlot(img, slot, TableSlot{*r, kind});
        img.set(image::currentTable, slot);
        if (!further) {
            bool back = false;
            for (int i = 0; i < kind && !back; ++i) {
                const auto colField = i == 0 ? image::tableInput1Column : image::tableInput2Column;
                const auto rowField = i == 0 ? image::tableInput1Row : image::tableInput2Row;
                StoredRange present{};
                if (img.get(colField) != 0 && img.get(rowField) != 0)
                    present = {img.get(colField), img.get(rowField), img.get(colField),
                               img.get(rowField)};
                bool invalid = false;
                auto cell = askRange(i == 0 ? data_msg::kInputCell1 : data_msg::kInputCell2,
                                     present, &invalid);
                if (!cell) {
                    if (!invalid) return MenuResult::kStay;
                    back = true;
                    break;
                }
                img.set(colField, cell->first.column);
                img.set(rowField, cell->first.row);
            }
            if (back) continue;
        }
        w_.host.queuePendingKey(kTableKey);
        return MenuResult::kEnd;
    }
}

MenuResult DataCommands::deleteTable() {
    WorksheetImage& img = w_.image;
    const int before = img.get(image::currentTable);
    // Cleared so that chooseTable can't fall back on the remembered table and have one deleted
    // that the pointer is not on.
    img.set(image::currentTable, 0);
    const int chosen = chooseTable();
    if (chosen >= 2) {
        const int count = tableCount(img);
        // Later slots move down and the last is emptied. With a count of 4 and slot 2 deleted,
        // slots 3 and 4 become 2 and 3, and the count becomes 3.
        for (int s = chosen; s < count; ++s) setSlot(img, s, slotOf(img, s + 1));
        setSlot(img, count, TableSlot{});
        img.set(image::tableCount, count - 1);
        // The remembered number follows its table: with slot 2 deleted, 4 becomes 3, 1 stays 1 and
        // 2 becomes 0.
        img.set(image::currentTable, before == chosen ? 0 : before > chosen ? before - 1 : before);
        return MenuResult::kEnd;
    }
    // chooseTable may have overwritten the remembered number, so it is put back. The main table is
    // not removed here; resetTable is what clears it.
    img.set(image::currentTable, before);
    if (chosen == 0) w_.host.showMessage(data_msg::kNoTable);
    return MenuResult::kEnd;
}

// Clearing the kind is what undefines the main table. Its range stays stored, but defineTable no
// longer offers it.
MenuResult DataCommands::resetTable() {
    WorksheetImage& img = w_.image;
    img.set(image::tableKind, kMainSlot, 0);
    img.set(image::tableInput1Column, 0);
    img.set(image::tableInput1Row, 0);
    img.set(image::tableInput2Column, 0);
    img.set(image::tableInput2Row, 0);
    return MenuResult::kEnd;
}

}  // namespace tarvo
