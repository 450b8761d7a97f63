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
#include "support/recording_reporter.h"
#include "values/number_text.h"

namespace tarvo {

class FixtureWorksheet : public FormulaWorksheet {
  public:
    struct Cell {
        CellContent::Kind kind = CellContent::Kind::Blank;
        double number = 0;
        int32_t whole = 0;
        std::string text;
        int rows = 1;  // a run of equal labels
    };
    std::map<std::pair<int, int>, Cell> cells;  // (column, row)

    void pushCellValue(ValueStack& stack, int column, int row) override {
        const Cell* c = find(column, row);
        if (!c) return stack.pushSmall(0);
        switch (c->kind) {
            case CellContent::Kind::Blank:
                stack.pushSmall(0);
                break;
            case CellContent::Kind::Number:
                stack.pushDouble(c->number);
                break;
            case CellContent::Kind::Whole:
                stack.pushLong(c->whole);
                break;
            case CellContent::Kind::Text:
                stack.pushText(c->text);
                break;
            case CellContent::Kind::Err:
                stack.pushErr();
                break;
            case CellContent::Kind::NA:
                stack.pushNA();
                break;
        }
    }
    void visitRange(const RangeValue& r, CellVisitor& visitor) override {
        for (auto& [at, c] : cells) {
            auto [column, row] = at;
            if (column < r.firstColumn || column > r.lastColumn) continue;
            if (c.kind == CellContent::Kind::Blank) continue;
            int top = std::max(row, int(r.firstRow));
            int bottom = std::min(row + c.rows - 1, int(r.lastRow));
            if (top > bottom) continue;
            CellContent content;
            content.kind = c.kind;
            content.number = c.number;
            content.whole = c.whole;
            content.text = c.text;
            content.column = column;
            content.row = top;
            content.rows = bottom - top + 1;
            visitor.visit(content);
        }
    }
    void storeValue(int, int, const ValueStack&, int) override {}
    int lastRowInUse() override {
        int last = 1;
        for (auto& [at, c] : cells) last = std::max(last, at.second + c.rows - 1);
        return last;
    }
    bool parseReference(std::string_view text, RangeValue& range) override {
        CellRange r;
        if (!parseRangeText(text, ReferenceLimits{256, 8192, false}, &r)) return false;
        range = {uint16_t(r.first.column), uint16_t(r.first.row), uint16_t(r.last.column),
                 uint16_t(r.last.row)};
        return true;
    }

    const Cell* find(int column, int row) const {
        for (auto& [at, c] : cells)
            if (at.first == column && row >= at.second && row < at.second + c.rows) return &c;
        return nullptr;
    }
};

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
    }

    // Cells by address text ("B3").
    FixtureWorksheet::Cell& at(std::string_view address) {
        CellAddress a;
        EXPECT_TRUE(parseAddress(address, {256, 8192, false}, &a)) << address;
        return sheet.cells[{a.column, a.row}];
    }
    void number(std::string_view address, double x) {
        auto& c = at(address);
        c.kind = CellContent::Kind::Number;
        c.number = x;
    }
    void whole(std::string_view address, int32_t n) {
        auto& c = at(address);
        c.kind = CellContent::Kind::Whole;
        c.whole = n;
    }
    void label(std::string_view address, std::string text, int rows = 1) {
        auto& c = at(address);
        c.kind = CellContent::Kind::Text;
        c.text = std::move(text);
        c.rows = rows;
    }
    void err(std::string_view address) { at(address).kind = CellContent::Kind::Err; }
    void na(std::string_view address) { at(address).kind = CellContent::Kind::NA; }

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
            case ValueTag::Err:
                return "ERR";
            case ValueTag::NA:
                return "NA";
            case ValueTag::Text:
                return "\"" + std::string(s.textAt(level)) + "\"";
            case ValueTag::Small:
                return std::to_string(s.smallAt(level));
            case ValueTag::Long:
                return std::to_string(s.longAt(level));
            case ValueTag::Double:
            case ValueTag::Fpu: {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.15g", s.doubleAt(level));
                return buf;
            }
            case ValueTag::Range:
                return "range";
        }
        return "?";
    }
    // The numeric value of a formula, exactly; NaN when it is not a number.
    double value(std::string_view formula) {
        std::string t = calc(formula);
        if (stack.level() != 1) return std::nan("");
        ValueTag tag = stack.tagAt(1);
        if (tag != ValueTag::Small && tag != ValueTag::Long && tag != ValueTag::Double)
            return std::nan("");
        return stack.numberAt(1);
    }

    FixedClock clock;
    BasicFunctionHost host;
    FixtureContext context;
    FixtureWorksheet sheet;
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
