// Formula text from compiled code: the parser's inverse, for the tools that
// show or rebuild an application's formulas.
//
// Compiling the text again gives code that computes the same value; for code
// the parser made, the very same code. Operators get only the parentheses
// their grouping needs; references are written without "$"; numbers in the
// shortest form that reads back exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvo {

struct FormulaTextOptions {
    char argumentSeparator = ',';
    char decimalPoint = '.';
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
