#include "entry/store_value.h"

#include <string>

#include "store/cell_store.h"
#include "store/value_stack.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// The chain-formula mark of a cell (the store calls it the input mark: such
// cells take entries that override their formula).
constexpr uint16_t kChainFormula = CellFlags::kInputCell;

// What the checks need to know of the cell, read once.
struct CellFacts {
    bool exists = false;
    bool label = false;
    // A label entered at run time (the entry-made mark): the user's own
    // entry in a cell that took it, not one of the application's texts.
    bool typedLabel = false;
    bool protectedCell = false;
    bool chainFormula = false;
    uint16_t attr = 0;
};

CellFacts factsOf(CellStore& store, int column, int row) {
    CellFacts f;
    if (!store.cellLocate(column, row)) return f;
    const CellRecord& r = store.current();
    f.exists = true;
    f.label = r.isLabel();
    f.typedLabel = f.label && (r.flags & CellFlags::kEntryMade) != 0;
    f.protectedCell = (r.flags & CellFlags::kProtected) != 0;
    f.chainFormula = (r.flags & kChainFormula) != 0;
    if (!f.label) {
        int index = r.formatIndex();
        if (index <= store.formats().lastIndex()) f.attr = store.formats().entry(index).attr;
    }
    return f;
}

bool inWorksheet(const CellStore& store, int column, int row) {
    return column >= 1 && column <= store.lastColumn() && row >= 1 && row <= store.lastRow();
}

// The format a value cell gets where a label stood: the one the cell had
// before the label came, else the window's default.
int formatAfterLabel(CellStore& store, int column, int row) {
    auto kept = store.takeFormatUnderLabel(column, row);
    store.workingFormat() = kept ? *kept : FormatEntry{0, format_style::kWindowDefault, 0};
    return store.internFormat();
}

void writeLabel(CellStore& store, int column, int row, std::string text) {
    const bool existed = store.cellLocate(column, row);
    const uint16_t old = existed ? store.currentFlags() : uint16_t(CellFlags::kProtected);
    const bool wasLabel = existed && (old & CellFlags::kKindMask) == CellFlags::kKindLabel;
    int align = text.empty() ? -1 : alignmentOfPrefix(text[0]);
    if (align >= 0) text.erase(0, 1);
    if (align < 0) align = wasLabel ? (old & CellFlags::kAlignMask) : CellFlags::kAlignLeft;
    if (existed && !wasLabel) {
        const int index = old & CellFlags::kFormatMask;
        if (index <= store.formats().lastIndex())
            store.keepFormatUnderLabel(column, row, store.formats().entry(index));
    }
    // Marks and protection stay with the cell; a label keeps its hidden and
    // display bits, a former number's format index gives way to the label's
    // own attributes.
    uint16_t kept = old & (CellFlags::kInputCell | CellFlags::kDrillDown | CellFlags::kProtected);
    if (wasLabel) kept |= old & (CellFlags::kLabelHidden | CellFlags::kLabelDisplayBit);
    const uint16_t flags = uint16_t(kept | CellFlags::kKindLabel | CellFlags::kEntryMade | align);
    store.ensureCell(column, row, flags);
    store.setFlags(flags);
    store.setText(text);
}

void writeValue(CellStore& store, ValueStack& stack, int column, int row) {
    const bool existed = store.cellLocate(column, row);
    const bool wasLabel = existed && store.current().isLabel();
    if (!existed || wasLabel) {
        const uint16_t kept =
            existed
                ? uint16_t(store.currentFlags() &
                           (CellFlags::kInputCell | CellFlags::kDrillDown | CellFlags::kProtected))
                : uint16_t(CellFlags::kProtected);
        const int format = formatAfterLabel(store, column, row);
        // A label run covering the cell is split here.
        store.ensureCell(column, row, kept);
        // Through an integer record first, so that a label's text is released
        // before the payload is reused.
        store.setFlags(uint16_t(kept | CellFlags::kKindInteger | format));
    }
    store.setFlags(uint16_t(store.currentFlags() | CellFlags::kEntryMade));
    store.storeStackValue(stack.level());
}

}  // namespace

int checkCellWrite(CellStore& store, int column, int row, bool storingText,
                   const WriteChecks& checks) {
    if (!inWorksheet(store, column, row)) return kWriteOutside;
    const CellFacts f = factsOf(store, column, row);
    const bool inputByFormat = (f.attr & write_attr::kInputMarks) != 0;

    if (!f.exists && checks.lockApplies(entry_lock::kNewCell)) return kMsgEntryLocked;
    // The labels these checks keep are the application's: a label the user
    // typed into a cell that took entries may be typed over again (else one
    // stray letter would close an input cell for good).
    const bool takesEntries = f.chainFormula || inputByFormat || f.typedLabel;
    if (checks.lockApplies(entry_lock::kPlainCell) &&
        ((f.exists && f.label && !f.typedLabel) || !takesEntries))
        return kMsgEntryLocked;
    if (f.chainFormula && (f.attr & write_attr::kFormulaWritable) == 0 &&
        checks.lockApplies(entry_lock::kFormulaCell))
        return kMsgEntryLocked;
    if (!storingText && f.label && checks.lockApplies(entry_lock::kOverLabel))
        return kMsgEntryLocked;

    if (checks.globalProtection) {
        const bool allowed =
            f.exists && (!f.label || f.typedLabel) && !f.protectedCell && takesEntries;
        if (!allowed) return kMsgCellProtected;
    }
    return 0;
}

int storeCellValue(CellStore& store, ValueStack& stack, int column, int row,
                   const WriteChecks& checks, const CellChanged& changed, TextStore textAs) {
    if (stack.empty()) return kWriteOutside;
    const bool text = stack.topTag() == ValueTag::kText;
    const int refused = checkCellWrite(store, column, row, text, checks);
    if (refused != 0) {
        stack.pop();
        return refused;
    }
    if (text && textAs == TextStore::kLabel) {
        writeLabel(store, column, row, stack.popText());
    } else {
        writeValue(store, stack, column, row);
        stack.pop();
    }
    if (changed) changed(column, row);
    return 0;
}

int eraseCellValue(CellStore& store, int column, int row, const WriteChecks& checks,
                   const CellChanged& changed) {
    if (!inWorksheet(store, column, row)) return kWriteOutside;
    if (!store.cellLocate(column, row)) return 0;
    const int refused = checkCellWrite(store, column, row, false, checks);
    if (refused != 0) return refused;
    store.cellLocate(column, row);
    const bool wasLabel = store.current().isLabel();
    const uint16_t kept =
        uint16_t(store.currentFlags() &
                 (CellFlags::kInputCell | CellFlags::kDrillDown | CellFlags::kProtected));
    if (wasLabel) {
        const int format = formatAfterLabel(store, column, row);
        store.ensureCell(column, row, kept);  // a run is split first
        store.setFlags(uint16_t(kept | CellFlags::kKindInteger | format));
    }
    store.setFlags(
        uint16_t((store.currentFlags() & ~(CellFlags::kKindMask | CellFlags::kStateMask)) |
                 CellFlags::kKindInteger | CellFlags::kStateNoValue | CellFlags::kEntryMade));
    store.setInteger(0);
    if (changed) changed(column, row);
    return 0;
}

}  // namespace tarvo
