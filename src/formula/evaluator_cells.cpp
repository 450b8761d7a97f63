/*
 * Serves formula evaluation from the cell store and the page manager. Cell reads locate a record,
 * look at its state and then at its kind, and hand the result to a value stack or a visitor,
 * within a read-only scan that a guard object ends on every way out. Storing works the other way:
 * the target cell is prepared and made current, then the store takes the value from its own stack.
 * Code pages are handed out as spans that stay locked until they are released.
 */
#include "formula/evaluator_cells.h"

#include <algorithm>

#include "core/ascii.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

// Evaluation only reads: pages read back from the swap file need not be
// written out again.
class ReadOnly {
  public:
    explicit ReadOnly(CellStore& store) : store_(store) { store_.beginReadOnlyScan(); }
    ~ReadOnly() { store_.endReadOnlyScan(); }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

  private:
    CellStore& store_;
};

}  // namespace

// Pushes exactly one entry whatever it finds. An absent cell and a cell without a value both count
// as 0. The state is tested before the kind, so an error or NA cell never has its number or text
// read.
void StoreWorksheet::pushCellValue(ValueStack& stack, int column, int row) {
    ReadOnly scan(store_);
    if (!store_.cellLocate(column, row)) {
        stack.pushSmall(0);
        return;
    }
    const CellRecord& r = store_.current();
    switch (r.state()) {
        case CellFlags::kStateErr:
            stack.pushErr();
            return;
        case CellFlags::kStateNA:
            stack.pushNA();
            return;
        case CellFlags::kStateNoValue:
            stack.pushSmall(0);
            return;
        default:
            break;
    }
    switch (r.kind()) {
        case CellFlags::kKindDouble:
            stack.pushDouble(r.doubleValue());
            return;
        case CellFlags::kKindInteger:
            stack.pushLong(r.integerValue());
            return;
        default: {
            // Formula texts hold at most 240 characters.
            char buffer[ValueStack::kValueTextLimit];
            int length = store_.getText(buffer, int(sizeof buffer));
            // The reported length can exceed the buffer, so it is clamped before it becomes a
            // size; a negative one gives an empty text.
            stack.pushBytes(buffer, size_t(std::clamp(length, 0, int(sizeof buffer))));
            return;
        }
    }
}

void StoreWorksheet::visitRange(const RangeValue& range, CellVisitor& visitor) {
    ReadOnly scan(store_);
    const int firstRow = range.firstRow, lastRow = range.lastRow;
    for (int column = range.firstColumn; column <= range.lastColumn; ++column) {
        // columnStart finds a run that covers the first row from above too.
        for (int row = store_.columnStart(column, firstRow); row != CellStore::kEnd;
             row = store_.columnNext()) {
            const CellRecord& r = store_.current();
            // Ends this column only; it relies on the store giving the records of a column in
            // ascending row order.
            if (r.row > lastRow) break;
            // Clips a run to the range: a record for rows 3 to 10 seen through rows 5 to 8 is
            // visited once, with row 5 and rows 4.
            int first = std::max<int>(r.row, firstRow);
            int last = std::min<int>(r.lastRow(), lastRow);
            if (first > last) continue;
            CellContent cell;
            cell.column = column;
            cell.row = first;
            cell.rows = last - first + 1;
            switch (r.state()) {
                case CellFlags::kStateErr:
                    cell.kind = CellContent::Kind::kErr;
                    break;
                case CellFlags::kStateNA:
                    cell.kind = CellContent::Kind::kNA;
                    break;
                case CellFlags::kStateNoValue:
                    // Goes on to the next record, so the visitor never sees a cell without a
                    // value, whereas pushCellValue gives 0 for it.
                    continue;
                default:
                    switch (r.kind()) {
                        case CellFlags::kKindDouble:
                            cell.kind = CellContent::Kind::kNumber;
                            cell.number = r.doubleValue();
                            break;
                        case CellFlags::kKindInteger:
                            cell.kind = CellContent::Kind::kWhole;
                            cell.whole = r.integerValue();
                            break;
                        default: {
                            cell.kind = CellContent::Kind::kText;
                            text_.resize(std::max<size_t>(text_.size(), 64));
                            int length = store_.getText(text_.data(), int(text_.size()));
                            // A text of 100 characters met with a 64-byte buffer reports 100, so
                            // the buffer grows to 100 and the text is read again in full.
                            if (length > int(text_.size())) {
                                text_.resize(size_t(length));
                                length = store_.getText(text_.data(), length);
                            }
                            // The view points into text_, which the next text record overwrites; a
                            // visitor that keeps the text must copy it.
                            cell.text = std::string_view(text_.data(), size_t(std::max(length, 0)));
                            break;
                        }
                    }
            }
            visitor.visit(cell);
        }
    }
}

void StoreWorksheet::storeValue(int column, int row, const ValueStack& stack, int level) {
    (void)stack;  // the store reads the entry from its own stack, which is this one
    // One record stands for all rows of a run, so it is split before a single row gets a value of
    // its own.
    if (store_.cellLocate(column, row) && store_.current().isRun())
        store_.splitRunForValue(column, row);
    if (!store_.ensureCell(column, row, CellFlags::kStateNoValue)) return;
    store_.storeStackValue(level);
}

bool StoreWorksheet::parseReference(std::string_view text, RangeValue& range) {
    CellRange cells;
    // Addresses come first, so a text that is both an address and a range name is read as the
    // address. On failure, range stays unchanged.
    bool ok = parseRangeText(text, store_.referenceLimits(), &cells);
    if (!ok) {
        ok = store_.nameRange(upperCase(text), &cells);
    }
    if (!ok) return false;
    range = {uint16_t(cells.first.column), uint16_t(cells.first.row), uint16_t(cells.last.column),
             uint16_t(cells.last.row)};
    return true;
}

namespace {
// A block number from damaged code is no reason to stop the program.
bool blockHeld(PageManager& pages, uint16_t number) {
    constexpr uint8_t kHeld = PageManager::kConventional | PageManager::kEms | PageManager::kSwap;
    // The bound is tested first because the number then selects the page entry; any one of the
    // three flags is enough.
    return number < PageManager::kPageCount && (pages.pageInfo(number).flags & kHeld);
}
}  // namespace

// An empty span means that no lock was taken, so only a non-empty result is to be paired with
// release.
std::span<const uint8_t> PageCodeBlocks::acquire(uint16_t number) {
    if (!blockHeld(pages_, number)) return {};
    const uint8_t* bytes = pages_.pageForRead(number);
    if (!bytes) return {};
    // Reading cells while the code runs must not move the code page away.
    pages_.pageLock(number);
    return {bytes, size_t(PageManager::kPageSize)};
}

std::span<uint8_t> PageCodeBlocks::acquireForWrite(uint16_t number) {
    if (!blockHeld(pages_, number)) return {};
    uint8_t* bytes = pages_.pageForWrite(number);
    if (!bytes) return {};
    pages_.pageLock(number);
    return {bytes, size_t(PageManager::kPageSize)};
}

}  // namespace tarvo
