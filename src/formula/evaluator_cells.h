// The worksheet and the code blocks as formulas see them. The worksheet, over the cell store: cell
// values pushed onto the stack, the records of a range visited column by column (a run of equal
// labels once, with the number of its rows in the range), results stored into cells, and texts read
// as references. Code blocks are pages of the page manager, locked while the evaluator runs through
// them.
#pragma once

#include <string>

#include "formula/evaluator.h"
#include "store/cell_store.h"
#include "store/page_manager.h"

namespace tarvo {

class StoreWorksheet : public FormulaWorksheet {
  public:
    // The evaluator must work on the stack the store itself works on:
    // stored results are taken from it.
    explicit StoreWorksheet(CellStore& store) : store_(store) {}

    void pushCellValue(ValueStack& stack, int column, int row) override;
    void visitRange(const RangeValue& range, CellVisitor& visitor) override;
    void storeValue(int column, int row, const ValueStack& stack, int level) override;
    int lastRowInUse() override { return store_.lastRow(); }
    bool parseReference(std::string_view text, RangeValue& range) override;

  private:
    CellStore& store_;
    std::string text_;  // the text of the record being visited
};

class PageCodeBlocks : public CodeBlocks {
  public:
    explicit PageCodeBlocks(PageManager& pages) : pages_(pages) {}

    std::span<const uint8_t> acquire(uint16_t number) override;
    std::span<uint8_t> acquireForWrite(uint16_t number) override;
    void release(uint16_t number) override { pages_.pageUnlock(number); }

  private:
    PageManager& pages_;
};

}  // namespace tarvo
