// Formula text from compiled code: the parser's inverse, for the tools that
// show or rebuild an application's formulas.
//
// Compiling the text again gives code that computes the same value; for code
// the parser made, the very same code. The text is the shortest such form
// the printer knows: operators get only the parentheses their grouping
// needs; references are written without "$" (or as a shorter range name);
// numbers in the shortest form that reads back exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "store/cell_address.h"

namespace tarvo {

struct FormulaTextOptions {
    char argumentSeparator = ',';
    char decimalPoint = '.';
    // The range names the text may use: the name of a range ("" for none).
    // A reference is written as its name where the name is shorter, so that
    // a formula written with names does not grow when it is shown again.
    std::function<std::string(const CellRange&)> rangeName;
};

// The text of one formula: code ending with END, or a formula of the
// recalculation chain starting at its head (the text then covers the length
// the head gives). The code must lie in one piece. Text that would start
// like a label (a letter or a double quote) gets a leading "+". Nothing for
// code that is damaged or holds operations no formula text can express
// (record positions, criteria tests, jumps outside @CHOOSE, @APP).
std::optional<std::string> formulaText(std::span<const uint8_t> code,
                                       const FormulaTextOptions& options = {});

}  // namespace tarvo
