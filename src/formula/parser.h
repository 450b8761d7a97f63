// The formula parser: formula text typed or built at run time becomes
// compiled code (see formula/opcodes.h), ending with END.
//
// An operator-precedence parser, one pass left to right, with an operator
// stack and a stack of compiled code fragments. A syntax error reports how
// many characters of the text were accepted, so the editor can put its
// cursor there, and what kind of error it is, so that the tools can say.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/opcodes.h"
#include "store/cell_address.h"
#include "values/format_settings.h"

namespace tarvo {

class Reporter;

// What the parser needs from the worksheet and the settings. The runtime
// implements it over the cell store and the format settings; tests over a
// small fixture.
class FormulaContext {
  public:
    virtual ~FormulaContext() = default;
    // The worksheet's size that addresses are checked against.
    virtual ReferenceLimits referenceLimits() const = 0;
    // The range of a range name given in upper case (a stored last row of -1
    // already read as the worksheet's last row); false when there is none.
    virtual bool findRangeName(std::string_view upperCaseName, CellRange* range) = 0;
    // The value-text conversion of a number token; false when it is not a
    // number.
    virtual bool readNumber(std::string_view token, double* value) = 0;
    // The argument separator of the settings (";" is always accepted too)
    // and the decimal point that may start a number.
    virtual char argumentSeparator() const = 0;
    virtual char decimalPoint() const = 0;
};

// The runtime's context: the number punctuation and the value-text
// conversion of the format settings, the worksheet's size, and range names
// through `names` (the cell store's name lookup; may be empty).
class SettingsFormulaContext : public FormulaContext {
  public:
    using NameLookup = std::function<bool(std::string_view upperCaseName, CellRange* range)>;
    SettingsFormulaContext(const FormatSettings& settings, ReferenceLimits limits,
                           NameLookup names = {})
        : settings_(settings), limits_(limits), names_(std::move(names)) {}

    ReferenceLimits referenceLimits() const override { return limits_; }
    void setReferenceLimits(ReferenceLimits limits) { limits_ = limits; }
    bool findRangeName(std::string_view upperCaseName, CellRange* range) override;
    bool readNumber(std::string_view token, double* value) override;
    char argumentSeparator() const override { return settings_.argumentSeparator; }
    char decimalPoint() const override { return settings_.decimalPoint; }

  private:
    const FormatSettings& settings_;
    ReferenceLimits limits_;
    NameLookup names_;
};

// The formula buffer a typed formula is compiled into.
struct FormulaBuffer {
    std::array<uint8_t, kFormulaBufferSize> bytes{};
    int length = 0;  // bytes of code, END included
    std::span<const uint8_t> code() const { return {bytes.data(), size_t(length)}; }
};

struct ParseOptions {
    // Compiling a database criterion: references into `rowRelativeBlock`
    // take their row-relative forms, evaluated against each record.
    bool criterion = false;
    CellRange rowRelativeBlock;
    // When set, reference text that is neither an address nor a range name
    // is also reported to the user (message 10).
    Reporter* messages = nullptr;
};

enum class ParseErrorKind : uint8_t {
    kNone,
    kSyntax,            // anything else the grammar does not allow
    kOutsideWorksheet,  // an address beyond the worksheet (or row 0)
    kUnknownFunction,   // an @name that is no function
    kUnknownName,       // a name that is no range name of the worksheet
    kArgumentCount,     // a function given too few or too many arguments
    kTooComplex,        // beyond the parser's, the stack's or the buffer's limits
};

struct ParseResult {
    bool ok = false;
    // On a syntax error: the number of characters accepted before it.
    int errorPosition = 0;
    ParseErrorKind errorKind = ParseErrorKind::kNone;
    // The reference or the function name the error is about, upper case.
    std::string errorDetail;
    // argumentCount: what the function takes (at least that many when
    // `atLeast`); outsideWorksheet: the worksheet's last cell.
    int expectedArguments = 0;
    bool atLeast = false;
    int lastColumn = 0;
    int lastRow = 0;
    friend bool operator==(const ParseResult&, const ParseResult&) = default;
};

// What a failed parse says about itself, without the position: "syntax
// error", "unknown function @SUMM", "unknown range name PRINCPAL", "@PMT
// takes 3 arguments", "E1 is not a cell of the worksheet (A1..D20)".
std::string describeParseError(const ParseResult& result);

// Limits of a parse. A formula that would go beyond any of them, or whose
// evaluation would overflow the value stack's levels or its string area, is
// refused as a syntax error.
inline constexpr int kParserWorkingLevels = 100;  // open operators and parentheses
inline constexpr int kParserOperands = 120;       // code fragments waiting for an operator
inline constexpr int kEvaluationLevels = 50;      // value stack levels
inline constexpr int kEvaluationTextArea = 8192;  // value stack string area
inline constexpr int kTextValueLimit = 240;       // longest text a stack entry holds

// Compiles `text` into `out`. On success `out.length` holds the code length;
// on failure `out` holds nothing useful.
ParseResult parseFormula(std::string_view text, FormulaContext& context, FormulaBuffer& out,
                         const ParseOptions& options = {});

// Compiles the text of a database criterion whose references into `block`
// (the input range) are row-relative.
ParseResult parseCriterion(std::string_view text, FormulaContext& context, CellRange block,
                           FormulaBuffer& out);

}  // namespace tarvo
