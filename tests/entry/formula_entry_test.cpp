// Entries through the real parser and evaluator, as --set and the edit line
// run them.
#include "entry/formula_entry.h"

#include <gtest/gtest.h>

#include <map>

#include "support/recording_reporter.h"

namespace tarvo {
namespace {

// A worksheet of a few numeric cells.
class NumberCells : public FormulaWorksheet {
  public:
    // Keyed by column, then row, so A1 is {1, 1} and B1 is {2, 1}.
    std::map<std::pair<int, int>, double> cells;

    // A cell that isn't in the map reads as the number 0, so a formula may refer to it without an
    // error.
    void pushCellValue(ValueStack& stack, int column, int row) override {
        auto it = cells.find({column, row});
        if (it == cells.end()) {
            stack.pushSmall(0);
        } else {
            stack.pushNumber(it->second);
        }
    }
    // Visits just the cells present in the map, down each column in turn, with both range ends
    // included. Absent cells are skipped here, although pushCellValue reads them as 0.
    void visitRange(const RangeValue& range, CellVisitor& visitor) override {
        for (const auto& [at, value] : cells) {
            if (at.first < range.firstColumn || at.first > range.lastColumn ||
                at.second < range.firstRow || at.second > range.lastRow) {
                continue;
            }
            CellContent c;
            c.kind = CellContent::Kind::kNumber;
            c.number = value;
            c.column = at.first;
            c.row = at.second;
            visitor.visit(c);
        }
    }
    void storeValue(int column, int row, const ValueStack& stack, int level) override {
        cells[{column, row}] = stack.numberAt(level);
    }
    int lastRowInUse() override { return 8192; }
    // Refuses every text, so no reference can be resolved through the worksheet.
    bool parseReference(std::string_view, RangeValue&) override { return false; }
};

// Members are constructed in the order declared, so the evaluator must follow the stack, cells,
// functions and reporter it is given, and the runner must follow the context and evaluator.
class FormulaEntryTest : public ::testing::Test {
  protected:
    FormulaEntryTest() { cells.cells[{1, 1}] = 3; }  // A1

    EntryValue enter(std::string_view text) {
        EntryValue v = finishEntry(text, EntryRules{settings, '\''}, stack, &runner);
        EXPECT_EQ(stack.level(), 0) << text;
        return v;
    }

    FormatSettings settings;
    ValueStack stack;
    NumberCells cells;
    FunctionRegistry functions;
    testing::RecordingReporter reporter;
    Evaluator evaluator{stack, cells, functions, reporter};
    SettingsFormulaContext context{settings, ReferenceLimits{}};
    FormulaEntryRunner runner{context, evaluator};
};

using Kind = EntryValue::Kind;

// A1 holds 3, so (A1+1)*2 is 4*2 = 8. In 2*3^2-1 the power comes first: 9, then 18, then 17.
// Division by zero is a valid formula whose value is kErr, not a syntax error.
TEST_F(FormulaEntryTest, FormulasAreEvaluatedOnce) {
    struct Case {
        const char* text;
        Kind kind;
        double number;
    };
    const Case cases[] = {
        {"+A1*2", Kind::kDouble, 6},    {"2*3^2-1", Kind::kDouble, 17}, {"7/2", Kind::kDouble, 3.5},
        {"(A1+1)*2", Kind::kDouble, 8}, {"-A1", Kind::kDouble, -3},     {"@NA", Kind::kNA, 0},
        {"@ERR", Kind::kErr, 0},        {"+A1/0", Kind::kErr, 0},
    };
    for (const auto& c : cases) {
        EntryValue v = enter(c.text);
        // Which number kind a result has is the evaluator's business.
        if (c.kind == Kind::kDouble) {
            EXPECT_TRUE(v.isNumber()) << c.text;
            EXPECT_DOUBLE_EQ(v.number, c.number) << c.text;
        } else {
            EXPECT_EQ(int(v.kind), int(c.kind)) << c.text;
        }
    }
}

TEST_F(FormulaEntryTest, SyntaxErrorsReportTheAcceptedCharacters) {
    EntryValue v = enter("1,23");
    EXPECT_EQ(v.kind, Kind::kSyntaxError);
    EXPECT_EQ(v.errorPosition, 1);  // refused at the ","
    v = enter("+A1 + 1");
    EXPECT_EQ(v.kind, Kind::kSyntaxError);
    // The three characters of +A1 are accepted and the blank at index 3 is refused.
    EXPECT_EQ(v.errorPosition, 3);
    EXPECT_EQ(enter("#AND#").kind, Kind::kSyntaxError);
}

TEST_F(FormulaEntryTest, StringResultsBecomeLabels) {
    EntryValue v = enter("+\"ab\"&\"c\"");
    EXPECT_EQ(v.kind, Kind::kLabel);
    EXPECT_EQ(v.label, "'abc");
}

TEST_F(FormulaEntryTest, NumbersAndLabelsNeverReachTheParser) {
    settings.setCurrency("$");
    EXPECT_EQ(enter("$1,000").number, 1000);
    // A1 is a filled cell, but the leading letter makes this a label before any formula is
    // considered.
    EXPECT_EQ(enter("A1*2").label, "'A1*2");
    EXPECT_EQ(enter("^Title").label, "^Title");
}

// The evaluator works on the fixture's stack while finishEntry is given another, so the runner has
// to carry the result across and leave both empty.
TEST_F(FormulaEntryTest, AnotherStackReceivesTheValue) {
    ValueStack other;
    EntryValue v = finishEntry("+\"x\"&\"y\"", EntryRules{settings, '\''}, other, &runner);
    EXPECT_EQ(v.label, "'xy");
    EXPECT_EQ(other.level(), 0);
    EXPECT_EQ(stack.level(), 0);
}

// The reader is an optional last argument of the runner; without one a link is kErr.
TEST_F(FormulaEntryTest, LinksWithoutAReaderAreErr) {
    EXPECT_EQ(enter("+<<OTHER.WK1>>A1").kind, Kind::kErr);
    FormulaEntryRunner linked{context, evaluator,
                              [](std::string_view file, std::string_view ref, ValueStack& s) {
                                  // A refusal must come before any push, so that false leaves the
                                  // stack as it was.
                                  if (file != "OTHER.WK1" || ref != "A1") return false;
                                  s.pushLong(99);
                                  return true;
                              }};
    EntryValue v = finishEntry("+<<OTHER.WK1>>A1", EntryRules{settings, '\''}, stack, &linked);
    // The kind follows what the reader pushed: 99 would fit kInteger but stays kLong.
    EXPECT_EQ(v.kind, Kind::kLong);
    EXPECT_EQ(v.number, 99);
}

}  // namespace
}  // namespace tarvo
