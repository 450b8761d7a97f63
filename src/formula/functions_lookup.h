// @VLOOKUP, @HLOOKUP and @INDEX over the cells of a range.
#pragma once

#include <cstdint>

#include "formula/functions_values.h"
#include "store/value_stack.h"

namespace tarvo {

enum class LookupDirection : uint8_t { kVertical, kHorizontal };

// What a lookup or index gives: a cell's content (a blank cell reads as the
// whole number 0), a position, ERR or NA.
struct LookupResult {
    Outcome outcome = Outcome::kErr;
    ListItem value;

    static LookupResult err() { return {}; }
    static LookupResult na() { return {Outcome::kNa, {}}; }
    static LookupResult of(ListItem item);
};

// The search key: a number or a text.
struct LookupKey {
    bool isText = false;
    double number = 0;
    std::string text;
};

// @VLOOKUP searches the first column and reads `offset` columns to the
// right of the entry found; @HLOOKUP searches the first row and reads
// `offset` rows below it.
LookupResult lookupInRange(const LookupKey& key, const RangeValue& range, int offset,
                           LookupDirection direction, CellSource& cells);

// @INDEX: the cell `column` columns and `row` rows from the range's corner.
LookupResult indexInRange(const RangeValue& range, int column, int row, CellSource& cells);

}  // namespace tarvo
