/*
 * Checks how database criteria become code that is tested against each record, and how matching
 * records are then visited and summed up. Cells set up in memory supply the input table and the
 * criteria, and the compiled result is compared byte for byte with code assembled by a small
 * builder. References into the records must come out row-relative, so that one piece of code
 * serves every record. Pattern matching, field-name comparison, record stepping and statistics are
 * also tested directly, without compiled criteria.
 */
#include <gtest/gtest.h>

#include <vector>

#include "formula/fake_cells.h"
#include "formula/functions_database.h"
#include "formula/opcodes.h"

namespace tarvo {
namespace {

// Little helpers that write compiled code the way the parser does.
struct Code {
    std::vector<uint8_t> bytes;
    // Words are stored low byte first, whatever the byte order of the machine running the test.
    Code& word(uint16_t w) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
        return *this;
    }
    // Columns are passed from 1 but stored from 0 in a single byte, while the row is stored
    // unchanged as a word. Cell B2 therefore takes five bytes: the operation word, then 1, 2, 0.
    Code& cell(Opcode o, int column, int row) {
        word(o);
        bytes.push_back(uint8_t(column - 1));
        return word(uint16_t(row));
    }
    // Both columns come before both rows, so the operand is not two cell operands in a row. The
    // whole operation takes eight bytes.
    Code& range(Opcode o, int c1, int r1, int c2, int r2) {
        word(o);
        bytes.push_back(uint8_t(c1 - 1));
        bytes.push_back(uint8_t(c2 - 1));
        return word(uint16_t(r1)).word(uint16_t(r2));
    }
};

TEST(FunctionsDatabase, TextPatternRules) {
    struct Case {
        const char* field;
        const char* pattern;
        bool match;
    } cases[] = {
        {"smith", "SMITH", true},   {"Smith", "SM?TH", true},   {"Smithers", "SM*", true},
        {"Smith", "SMITHS", false}, {"Smiths", "SMITH", false}, {"", "*", false},
        {"abc", "", false},         {"abc", "~ABC", false},     {"abd", "~ABC", true},
        {"abc", "~A*", false},      {"xyz", "~A*", true},       {"abc", "A?", false},
        {"a", "?", true},           {"ab", "*", true},          {"\x81x", "\x81X", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textPatternMatches(c.field, c.pattern), c.match) << c.field << " " << c.pattern;
}

TEST(FunctionsDatabase, FieldNamesCompareAsEquals) {
    EXPECT_TRUE(fieldNamesEqual(ListItem::label("Name"), ListItem::label("NAME")));
    EXPECT_FALSE(fieldNamesEqual(ListItem::label("Name"), ListItem::label("Names")));
    EXPECT_TRUE(fieldNamesEqual(ListItem::of(1990), ListItem::whole(1990)));
    EXPECT_TRUE(fieldNamesEqual(ListItem::label("x"), ListItem::whole(0)));  // text as 0
}

class OneFormula : public CriterionFormulas {
  public:
    OneFormula(int column, int row, std::vector<uint8_t> code)
        : column_(column), row_(row), code_(std::move(code)) {}
    // An empty span means that the cell holds no formula. The returned span points into code_, so
    // this object must outlive any use of it.
    std::span<const uint8_t> formulaOf(int column, int row) override {
        if (column == column_ && row == row_) return code_;
        return {};
    }

  private:
    int column_, row_;
    std::vector<uint8_t> code_;
};

TEST(FunctionsDatabase, CriterionFormulasBecomeRowRelative) {
    FakeCells cells;
    cells.label(1, 1, "A").label(2, 1, "B");   // input A1..B10
    // The name ANY is no field of the input, and that is accepted here because the criterion is a
    // formula. The 1 stored in D2 does not turn into a comparison; the formula's own code is
    // compiled instead.
    cells.label(4, 1, "ANY").number(4, 2, 1);  // criteria D1..D2; D2 holds a formula
    Code formula;
    formula
        .cell(op::kCell, 2, 2)  // B2: a record cell
        .cell(op::kCell, 2, 1)  // B1: the field-name row stays
        .cell(op::kCell, 5, 2)  // E2: outside the input
        .word(op::kAdd)
        .word(op::kAdd)
        .word(op::kEnd);
    OneFormula formulas(4, 2, formula.bytes);
    CriteriaSources sources{cells, &formulas, {}};
    auto code = compileCriteria({1, 1, 2, 10}, {4, 1, 4, 2}, sources);
    ASSERT_TRUE(code);
    Code expected;
    // Only B2 lies among the records and turns row-relative. The formula's END gives way to the
    // truth operation, and a new END closes the whole criteria.
    expected.cell(op::kCellRowRelative, 2, 2)
        .cell(op::kCell, 2, 1)
        .cell(op::kCell, 5, 2)
        .word(op::kAdd)
        .word(op::kAdd)
        .word(op::kCriteriaTruth)
        .word(op::kEnd);
    EXPECT_EQ(*code, expected.bytes);

    // Damaged formula code does not compile.
    OneFormula cut(4, 2, {0x01, 0x00, 0x01});
    CriteriaSources broken{cells, &cut, {}};
    EXPECT_FALSE(compileCriteria({1, 1, 2, 10}, {4, 1, 4, 2}, broken));
}

TEST(FunctionsDatabase, RowRelativeCopyTurnsEveryReferenceForm) {
    const RangeValue records{1, 2, 3, 10};  // A2..C10
    Code formula;
    formula.cell(op::kCell, 2, 2)
        .cell(op::kCell, 2, 1)  // above the records
        .cell(op::kCellOperatorBase + op::kAdd, 3, 5)
        .cell(op::kCellOperatorBase + op::kNegate, 1, 10)
        .cell(op::kSubtractReversedCell, 1, 3)
        .cell(op::kDivideReversedCell, 4, 3)  // right of the records
        .cell(op::kPowerReversedCell, 3, 3)
        .range(op::kRange, 1, 2, 3, 10)
        .range(op::kRange, 1, 1, 3, 10)  // reaches above
        .range(op::kDatabaseInputRange, 1, 3, 2, 4)
        .range(op::kRangeValue, 1, 3, 2, 4)  // a range entry stays as it is
        .word(op::kEnd);
    auto copy = rowRelativeCopy(formula.bytes, records);
    ASSERT_TRUE(copy);
    // Operations keep their order and operands; just the operation codes of references lying
    // wholly within the records change. There is no END here because the copy stops before it,
    // which leaves room for more code to be appended.
    Code expected;
    expected.cell(op::kCellRowRelative, 2, 2)
        .cell(op::kCell, 2, 1)
        .cell(op::kCellRowRelativeOperatorBase + op::kAdd, 3, 5)
        .cell(op::kCellRowRelativeOperatorBase + op::kNegate, 1, 10)
        .cell(op::kSubtractReversedCellRowRelative, 1, 3)
        .cell(op::kDivideReversedCell, 4, 3)
        .cell(op::kPowerReversedCellRowRelative, 3, 3)
        .range(op::kRangeRowRelative, 1, 2, 3, 10)
        .range(op::kRange, 1, 1, 3, 10)
        .range(op::kDatabaseInputRangeRowRelative, 1, 3, 2, 4)
        .range(op::kRangeValue, 1, 3, 2, 4);
    EXPECT_EQ(*copy, expected.bytes);

    Code head;  // a formula ends at the next formula head, too
    head.cell(op::kCell, 2, 2).word(op::kFormulaHead);
    head.bytes.insert(head.bytes.end(), {0, 1, 0, 0, 0});
    ASSERT_TRUE(rowRelativeCopy(head.bytes, records));
    EXPECT_EQ(rowRelativeCopy(head.bytes, records)->size(), 5u);
    // Code that continues elsewhere cannot be copied from this one span, so the result is empty
    // rather than a partial formula.
    Code cont;
    cont.cell(op::kCell, 2, 2).word(op::kContinue).word(7);
    EXPECT_FALSE(rowRelativeCopy(cont.bytes, records));
}

TEST(FunctionsDatabase, CompiledLayoutOfOneNumberAndNoCriteria) {
    FakeCells cells;
    cells.label(1, 1, "NAME").label(2, 1, "AGE").number(2, 2, 30);  // input A1..B3
    cells.label(5, 1, "age").number(5, 2, 40);                      // criteria E1..E2
    const RangeValue input{1, 1, 2, 3}, criteria{5, 1, 5, 2};
    CriteriaSources sources{cells, nullptr, {}};
    auto code = compileCriteria(input, criteria, sources);
    ASSERT_TRUE(code);
    // The lower-case "age" finds the second field, AGE, so the test reads column B at the first
    // record's row, 2, and compares it with 40.
    Code expected;
    expected.cell(op::kCellRowRelative, 2, 2).word(op::kInt).word(40).word(op::kEqual);
    expected.word(op::kCriteriaTruth).word(op::kEnd);
    EXPECT_EQ(*code, expected.bytes);

    // Criteria rows without any entry accept every record: the code is just the constant 1 turned
    // into a truth value.
    const RangeValue empty{5, 1, 5, 4};
    cells.set(5, 2, ListItem::missing());
    code = compileCriteria(input, empty, sources);
    ASSERT_TRUE(code);
    Code one;
    one.word(op::kInt).word(1).word(op::kCriteriaTruth).word(op::kEnd);
    EXPECT_EQ(*code, one.bytes);

    // A criterion under a name that is no field of the input does not compile.
    cells.label(5, 1, "WEIGHT").number(5, 2, 1);
    EXPECT_FALSE(compileCriteria(input, criteria, sources));
    // Columns count from 1, so an input starting at column 0 is off the sheet and is refused.
    const RangeValue outside{0, 1, 2, 3};
    EXPECT_FALSE(compileCriteria(outside, criteria, sources));
}

TEST(FunctionsDatabase, LinksJumpToTheEndsOfRowsAndOfTheTest) {
    FakeCells cells;
    cells.label(1, 1, "A").label(2, 1, "B");
    // E3 stays blank and adds no test, so the second criteria row consists of a single comparison.
    cells.number(4, 2, 1).number(5, 2, 2).number(4, 3, 3);  // criteria D1..E3
    cells.label(4, 1, "A").label(5, 1, "B");
    CriteriaSources sources{cells, nullptr, {}};
    auto code = compileCriteria({1, 1, 2, 5}, {4, 1, 5, 3}, sources);
    ASSERT_TRUE(code);
    // row 1: test(A=1) 473 test(B=2); 474; row 2: test(A=3); 475 END.
    // A test is 5 (cell) + 4 (INT) + 2 (=) = 11 bytes; a link 4.
    const auto& b = *code;
    // Stops the test on a wrong size, since the reads below use fixed offsets. Link distances
    // count from the end of the link: the first ends at 15, and 15 + 11 = 26 is the OR link; the
    // second ends at 30, and 30 + 11 = 41 is the truth operation.
    ASSERT_EQ(b.size(), 11u + 4 + 11 + 4 + 11 + 2 + 2);
    EXPECT_EQ(readWord(&b[11]), op::kCriteriaAnd);
    EXPECT_EQ(readWord(&b[13]), 11);  // to the end of row 1
    EXPECT_EQ(readWord(&b[26]), op::kCriteriaOr);
    EXPECT_EQ(readWord(&b[28]), 11);  // to the final truth value
    EXPECT_EQ(readWord(&b[41]), op::kCriteriaTruth);
}

TEST(FunctionsDatabase, LabelCriteriaAgainstNumericFields) {
    // The field's first record holds a number: a label that reads as a
    // number tests for that number; any other label stays a text pattern.
    FakeCells cells;
    cells.label(1, 1, "QTY").number(1, 2, 5);
    cells.label(3, 1, "QTY").label(3, 2, "5");
    // The third source turns label text into a number, or gives nothing when the text is not
    // numeric. This one knows only "5", which keeps the test independent of real number parsing.
    CriteriaSources sources{cells, nullptr, [](std::string_view t) -> std::optional<double> {
                                if (t == "5") return 5.0;
                                return std::nullopt;
                            }};
    auto code = compileCriteria({1, 1, 1, 4}, {3, 1, 3, 2}, sources);
    ASSERT_TRUE(code);
    Code numberTest;
    numberTest.cell(op::kCellRowRelative, 1, 2).word(op::kInt).word(5).word(op::kEqual);
    numberTest.word(op::kCriteriaTruth).word(op::kEnd);
    EXPECT_EQ(*code, numberTest.bytes);

    cells.label(3, 2, "n/a*");
    code = compileCriteria({1, 1, 1, 4}, {3, 1, 3, 2}, sources);
    ASSERT_TRUE(code);
    // The cell reference fills bytes 0 to 4, so the string operation starts at 5 and its text at
    // 9. The text is stored in upper case.
    EXPECT_EQ(readWord(&(*code)[5]), op::kStr);
    EXPECT_EQ(std::string(code->begin() + 9, code->begin() + 13), "N/A*");
    EXPECT_EQ(readWord(&(*code)[13]), op::kTextMatch);

    // With a label in the first record even "5" is a pattern.
    cells.label(1, 2, "five").label(3, 2, "5");
    code = compileCriteria({1, 1, 1, 4}, {3, 1, 3, 2}, sources);
    // Counted from the end, where the match, truth and END words take the last six bytes, so the
    // length of the stored text does not matter.
    EXPECT_EQ(readWord(&(*code)[code->size() - 6]), op::kTextMatch);
}

TEST(FunctionsDatabase, RecordVisitAndStatistics) {
    FakeCells cells;
    cells.label(1, 1, "N").number(1, 2, 1).number(1, 3, 2).label(1, 4, "x").number(1, 5, 4);
    const RangeValue input{1, 1, 1, 5};
    RecordVisit visit(input);
    EXPECT_EQ(visit.recordCount(), 4);
    // Record indexes start at 0 below the name row, so this accepts the second and fourth records,
    // in rows 3 and 5.
    auto even = [](int k) { return k % 2 == 1; };
    // The search begins one step beyond the given index, so -1 starts a forward pass at record 0,
    // and passing back the last match finds the next one.
    EXPECT_EQ(visit.nextMatch(-1, 1, even), 1);
    EXPECT_EQ(visit.nextMatch(1, 1, even), 3);
    EXPECT_EQ(visit.nextMatch(3, 1, even), std::nullopt);
    EXPECT_EQ(visit.nextMatch(3, -1, even), 1);
    EXPECT_EQ(visit.nextMatch(1, -1, even), std::nullopt);
    auto all = [](int) { return true; };
    // The label in row 4 adds nothing to the sum, 1 + 2 + 4 = 7, but is still counted, giving 4.
    EXPECT_EQ(databaseStatistic(ListStatistic::kSum, input, 0, cells, all).value, 7);
    EXPECT_EQ(databaseStatistic(ListStatistic::kCount, input, 0, cells, all).value, 4);
    EXPECT_EQ(databaseStatistic(ListStatistic::kSum, input, 0, cells, even).value, 6);
    // The field offset counts from 0, so 1 lies outside this one-column input and gives ERR, as
    // does an average over no matching records.
    EXPECT_EQ(databaseStatistic(ListStatistic::kSum, input, 1, cells, all).outcome, Outcome::kErr);
    EXPECT_EQ(databaseStatistic(ListStatistic::kAverage, input, 0, cells, [](int) { return false; })
                  .outcome,
              Outcome::kErr);
    // A range holding just the name row has no records.
    EXPECT_EQ(RecordVisit({1, 5, 1, 5}).recordCount(), 0);
}

}  // namespace
}  // namespace tarvo
