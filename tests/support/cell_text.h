// A cell's content as one short text for a test's expectations: ERR, NA, a
// number in %g, a label or string as the fixture chooses to show it, and
// the fixture's own text for a blank cell.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "store/cell_record.h"
#include "store/cell_store.h"

namespace tarvo::testing {

enum class TextsShown {
    kBare,        // labels and strings as their text alone
    kWithPrefix,  // after the label prefix the record keeps
    kMarked,      // labels after ', strings after s:
};

inline std::string cellText(CellStore& store, int column, int row, std::string_view blank,
                            TextsShown texts) {
    if (!store.cellLocate(column, row)) return std::string(blank);
    const CellRecord& r = store.current();
    switch (r.state()) {
        case CellFlags::kStateNoValue:
            return std::string(blank);
        case CellFlags::kStateErr:
            return "ERR";
        case CellFlags::kStateNA:
            return "NA";
        default:
            break;
    }
    if (r.isLabel() || r.isString()) {
        switch (texts) {
            case TextsShown::kBare:
                return store.getText();
            case TextsShown::kWithPrefix:
                return std::string(1, labelPrefix(r.flags)) + store.getText();
            case TextsShown::kMarked:
                return (r.isLabel() ? "'" : "s:") + store.getText();
        }
    }
    char text[40];
    std::snprintf(text, sizeof text, "%g",
                  r.kind() == CellFlags::kKindInteger ? r.integerValue() : r.doubleValue());
    return text;
}

}  // namespace tarvo::testing
