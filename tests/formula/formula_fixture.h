// A small worksheet, a parser context and an evaluator with the function
// families registered: formulas go in as text and come out as a short text
// ("3", "ERR", "NA", or a string in double quotes).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "formula/evaluator.h"
#include "formula/function_registry.h"
#include "formula/functions_host.h"
#include "formula/parser.h"
#include "platform/clock.h"
#include "store/cell_address.h"
#include "store/value_stack.h"
#include "support/formula_fixtures.h"
#include "support/recording_reporter.h"
#include "values/number_text.h"

namespace tarvo {

class FixtureContext : public FormulaContext {
  public:
    explicit FixtureContext(const FormatSettings& s) : settings_(s) {}
    ReferenceLimits referenceLimits() const override { return {256, 8192, false}; }
    bool findRangeName(std::string_view, CellRange*) override { return false; }
    bool readNumber(std::string_view token, double* value) override {
        auto n = valueText(token, settings_);
        if (!n) return false;
        *value = n->value;
        return true;
    }
    char argumentSeparator() const override { return settings_.argumentSeparator; }
    char decimalPoint() const override { return settings_.decimalPoint; }

  private:
    const FormatSettings& settings_;
};

class FormulaFixture : public ::testing::Test {
  protected:
    FormulaFixture() : clock({1995, 6, 15, 12, 0, 0, 0}), host(clock), context(host.settings()) {
        registerFormulaFunctions(registry);
        evaluator.setFunctionHost(&host);
        sheet.lastRow = 0;  // the last row that holds a cell
    }

    // Cells by address text ("B3").
    testing::MapWorksheet::Cell& at(std::string_view address) {
        CellAddress a;
        EXPECT_TRUE(parseAddress(address, {256, 8192, false}, &a)) << address;
        return sheet.cells[{a.column, a.row}];
    }
    void number(std::string_view address, double x) {
        auto& c = at(address);
        c.kind = CellContent::Kind::kNumber;
        c.number = x;
    }
    void whole(std::string_view address, int32_t n) {
        auto& c = at(address);
        c.kind = CellContent::Kind::kWhole;
        c.whole = n;
    }
    void label(std::string_view address, std::string text, int rows = 1) {
        auto& c = at(address);
        c.kind = CellContent::Kind::kText;
        c.text = std::move(text);
        c.rows = rows;
    }
    void err(std::string_view address) { at(address).kind = CellContent::Kind::kErr; }
    void na(std::string_view address) { at(address).kind = CellContent::Kind::kNA; }
    // A small table of every kind of cell in A1..C3, blanks included: whole
    // and real numbers, labels (one naming a cell, one empty and two rows
    // high), ERR and NA.
    void mixedTable() {
        whole("A1", 5);
        label("A2", "abc");
        err("A3");
        number("B1", -2.5);
        na("B2");
        label("C1", "A1");
        label("C2", "", 2);
    }

    // The value of a formula as a short text.
    std::string calc(std::string_view formula) {
        FormulaBuffer buffer;
        ParseResult parsed = parseFormula(formula, context, buffer);
        if (!parsed.ok) return "syntax error at " + std::to_string(parsed.errorPosition);
        evaluator.evaluate(buffer.code());
        if (stack.level() != 1) return "stack level " + std::to_string(stack.level());
        return shown(stack, 1);
    }
    static std::string shown(const ValueStack& s, int level) {
        switch (s.tagAt(level)) {
            case ValueTag::kErr:
                return "ERR";
            case ValueTag::kNA:
                return "NA";
            case ValueTag::kText:
                return "\"" + std::string(s.textAt(level)) + "\"";
            case ValueTag::kSmall:
                return std::to_string(s.smallAt(level));
            case ValueTag::kLong:
                return std::to_string(s.longAt(level));
            case ValueTag::kDouble:
            case ValueTag::kFpu: {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.15g", s.doubleAt(level));
                return buf;
            }
            case ValueTag::kRange:
                return "range";
        }
        return "?";
    }
    // The numeric value of a formula, exactly; NaN when it is not a number.
    double value(std::string_view formula) {
        std::string t = calc(formula);
        if (stack.level() != 1) return std::nan("");
        ValueTag tag = stack.tagAt(1);
        if (tag != ValueTag::kSmall && tag != ValueTag::kLong && tag != ValueTag::kDouble)
            return std::nan("");
        return stack.numberAt(1);
    }

    FixedClock clock;
    BasicFunctionHost host;
    FixtureContext context;
    testing::MapWorksheet sheet;
    ValueStack stack;
    tarvo::testing::RecordingReporter reporter;
    FunctionRegistry registry;
    Evaluator evaluator{stack, sheet, registry, reporter};
};

// One formula and the text it must give.
struct FormulaCase {
    const char* formula;
    const char* expected;
};

#define EXPECT_FORMULAS(cases)                                             \
    for (const FormulaCase& c : cases) {                                   \
        EXPECT_EQ(calc(c.formula), c.expected) << "formula " << c.formula; \
    }

}  // namespace tarvo
