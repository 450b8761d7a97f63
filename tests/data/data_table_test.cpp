// Data tables: definitions, the choice of table at the pointer, the
// computation with its substitutions, and the input cells put back.
#include "data/data_fixture.h"

namespace tarvo::data_test {
namespace {

using V = std::vector<std::string>;

class TableTest : public DataTest {
  protected:
    void setSlot(int s, const char* range, int kind) {
        CellRange r;
        ASSERT_TRUE(parseRangeText(range, ReferenceLimits{}, &r));
        image.set(image::tableFirstColumn, s, r.first.column);
        image.set(image::tableFirstRow, s, r.first.row);
        image.set(image::tableLastColumn, s, r.last.column);
        image.set(image::tableLastRow, s, r.last.row);
        image.set(image::tableKind, s, kind);
    }
    void pointAt(int column, int row) {
        h.view.pointerColumn = column;
        h.view.pointerRow = row;
    }
};

TEST_F(TableTest, OneInputTableWritesResultsAndPutsTheInputCellBack) {
    // A1..C4: values 1, 2, 3 (and a blank turned into row 5 later), the
    // formulas as labels in B1 and C1, input cell E1 holding 7 in a format.
    h.number(1, 2, 1);
    h.number(1, 3, 2);
    h.number(1, 4, 3);
    h.label(2, 1, "+E1*2");
    h.label(3, 1, "+E1+10");
    h.number(5, 1, 7, testing::formatOf("F2"));
    const uint16_t flagsBefore = flagsAt(5, 1);
    prompts.ranges = {"A1..C4", "E1"};
    EXPECT_EQ(run(3004), MenuResult::kEnd);
    EXPECT_EQ(host.pendingKeys, (std::vector<KeyCode>{466}));
    EXPECT_EQ(image.get(image::currentTable), 1);
    data.runDataTable();
    EXPECT_EQ(column(2, 2, 4), (V{"2", "4", "6"}));
    EXPECT_EQ(column(3, 2, 4), (V{"11", "12", "13"}));
    EXPECT_EQ(show(5, 1), "7");
    EXPECT_EQ(flagsAt(5, 1), flagsBefore);

    // Blank, ERR and NA inputs are carried over as such; a formula that does
    // not parse gives ERR; a new definition offers the present one.
    h.number(1, 5, 0);
    store().cellLocate(1, 3);
    store().deleteBlock(CellRange::single({1, 3}));
    h.stateCell(1, 4, CellFlags::kStateNA);
    h.label(3, 1, "+E1+(");
    h.label(2, 1, "@ISNA(E1)+@ISERR(E1)*2");
    prompts.ranges = {"A1..C5", "E1"};
    run(3004);
    EXPECT_EQ(prompts.offers[2], "A1..C4");
    EXPECT_EQ(prompts.offers[3], "E1");
    data.runDataTable();
    EXPECT_EQ(column(2, 2, 5), (V{"0", "0", "1", "0"}));
    EXPECT_EQ(column(3, 2, 5), (V{"ERR", "ERR", "ERR", "ERR"}));
    EXPECT_EQ(show(5, 1), "7");
}

TEST_F(TableTest, TwoInputTableSubstitutesPairs) {
    // A1..C3: the corner formula, values of input 1 down, of input 2 across.
    h.label(1, 1, "+E1*F1");
    h.number(1, 2, 2);
    h.number(1, 3, 3);
    h.number(2, 1, 10);
    h.number(3, 1, 100);
    h.label(6, 1, "old");
    prompts.ranges = {"A1..C3", "E1", "F1"};
    EXPECT_EQ(run(3005), MenuResult::kEnd);
    EXPECT_EQ(prompts.asked, (std::vector<int>{185, 257, 258}));
    data.runDataTable();
    EXPECT_EQ(row(2, 2, 3), (V{"20", "200"}));
    EXPECT_EQ(row(3, 2, 3), (V{"30", "300"}));
    // E1 had no record and gets none; F1's label comes back.
    EXPECT_FALSE(store().cellLocate(5, 1));
    EXPECT_EQ(show(6, 1), "'old");
}

TEST_F(TableTest, AFormulaThatRefersIntoTheTableSeesTheResultsWrittenSoFar) {
    // C1 adds up B2 and B3, results of the table itself: each row sees the
    // results written before it, the rows below as they were.
    h.number(1, 2, 1);
    h.number(1, 3, 2);
    h.label(2, 1, "+E1*2");
    h.label(3, 1, "+B2+B3");
    h.number(2, 3, 100);  // an old result, replaced in the second row
    h.number(5, 1, 5);
    h.label(7, 7, "untouched");
    prompts.ranges = {"A1..C3", "E1"};
    run(3004);
    data.runDataTable();
    EXPECT_EQ(column(2, 2, 3), (V{"2", "4"}));
    EXPECT_EQ(column(3, 2, 3), (V{"102", "6"}));
    // Apart from the results the worksheet is as it was.
    EXPECT_EQ(show(5, 1), "5");
    EXPECT_EQ(show(7, 7), "'untouched");
    EXPECT_EQ(column(1, 1, 3), (V{"-", "1", "2"}));
    EXPECT_EQ(row(1, 2, 3), (V{"'+E1*2", "'+B2+B3"}));
}

TEST_F(TableTest, ARefusedResultEndsTheRunAndTheInputsStillComeBack) {
    h.number(1, 2, 1);
    h.number(1, 3, 2);
    h.label(2, 1, "+E1");
    h.number(5, 1, 9);
    checks.globalProtection = true;
    h.number(2, 3, 0);                          // protected result cell
    const FormatEntry open{0x2000, 0x0100, 0};  // unprotected by its format
    h.number(2, 2, 0, open, 0);
    prompts.ranges = {"A1..B3", "E1"};
    run(3004);
    // E1 is protected too: the first substitution is refused.
    data.runDataTable();
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
    EXPECT_EQ(show(2, 2), "0");
    EXPECT_EQ(show(5, 1), "9");

    // With E1 open for writing, B2 is written and B3 refused.
    h.number(5, 1, 9, open, 0);
    host.messages.clear();
    data.runDataTable();
    EXPECT_EQ(show(2, 2), "1");
    EXPECT_EQ(show(2, 3), "0");
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
    EXPECT_EQ(show(5, 1), "9");
}

TEST_F(TableTest, DefinitionRefusals) {
    prompts.ranges = {"A1..A5"};
    EXPECT_EQ(run(3004), MenuResult::kEnd);
    prompts.ranges = {"A1..D1"};
    run(3006);
    EXPECT_EQ(host.messages, (std::vector<int>{186, 186}));
    EXPECT_EQ(image.get(image::tableKind, 1), 0);

    // A further table needs its input-cell labels.
    host.messages.clear();
    prompts.ranges = {"C3..E6"};
    run(3007);
    EXPECT_EQ(host.messages, (std::vector<int>{187}));
    EXPECT_EQ(host.details.back(), "B4");
    h.label(2, 4, "A1");
    prompts.ranges = {"C3..E6"};
    run(3007);
    EXPECT_EQ(host.details.back(), "D2");
    EXPECT_LE(image.get(image::tableCount), 1);

    // Escape at the range prompt keeps the menu.
    prompts.ranges = {""};
    EXPECT_EQ(run(3004), MenuResult::kStay);
    // Ten slots at most.
    image.set(image::tableCount, 10);
    run(3006);
    EXPECT_EQ(host.messages.back(), 184);
}

TEST_F(TableTest, FurtherTablesReadTheirInputCellsFromLabels) {
    // Main table A1..B3 with input E1; a further table D5..E7 whose input
    // cell is named by the label in C6.
    h.number(1, 2, 1);
    h.number(1, 3, 2);
    h.label(2, 1, "+E1*100");
    image.set(image::tableInput1Column, 5);
    image.set(image::tableInput1Row, 1);
    setSlot(1, "A1..B3", 1);
    h.label(3, 6, "G1");
    h.number(4, 6, 5);
    h.number(4, 7, 6);
    h.label(5, 5, "+G1+1");
    prompts.ranges = {"D5..E7"};
    EXPECT_EQ(run(3006), MenuResult::kEnd);
    EXPECT_EQ(image.get(image::tableCount), 2);

    // On the label left of the first value: the further table runs.
    pointAt(3, 6);
    data.runDataTable();
    EXPECT_EQ(column(5, 6, 7), (V{"6", "7"}));
    EXPECT_EQ(column(2, 2, 3), (V{"-", "-"}));
    // Elsewhere: the main table.
    pointAt(10, 10);
    data.runDataTable();
    EXPECT_EQ(column(2, 2, 3), (V{"100", "200"}));

    // A label that is no reference: message 189 and no current table.
    h.label(3, 6, "nothing");
    pointAt(4, 6);
    data.runDataTable();
    EXPECT_EQ(host.messages, (std::vector<int>{189}));
    EXPECT_EQ(host.details.back(), "C6");
    EXPECT_EQ(image.get(image::currentTable), 0);
}

TEST_F(TableTest, DeletingMovesLaterSlotsDownAndKeepsTheCurrentOne) {
    struct Case {
        int current;   // before the delete
        int expected;  // after deleting slot 3
    };
    const Case cases[] = {{2, 2}, {3, 0}, {4, 3}};
    for (const Case& c : cases) {
        image.set(image::tableCount, 4);
        setSlot(2, "B2..C3", 1);
        setSlot(3, "E2..F3", 1);
        setSlot(4, "H2..I3", 2);
        image.set(image::currentTable, c.current);
        pointAt(5, 2);
        EXPECT_EQ(run(3008), MenuResult::kEnd);
        EXPECT_EQ(image.get(image::tableCount), 3);
        EXPECT_EQ(image.get(image::currentTable), c.expected) << c.current;
        EXPECT_EQ(image.get(image::tableFirstColumn, 3), 8);
        EXPECT_EQ(image.get(image::tableKind, 3), 2);
    }
    // Nowhere near a table and no main table: message 188.
    image.set(image::tableCount, 1);
    pointAt(20, 20);
    run(3008);
    EXPECT_EQ(host.messages, (std::vector<int>{188}));
    data.runDataTable();
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(TableTest, ResetClearsOnlyTheMainTable) {
    setSlot(1, "A1..B3", 2);
    image.set(image::tableInput1Column, 5);
    image.set(image::tableInput2Row, 2);
    image.set(image::tableCount, 2);
    setSlot(2, "D4..E6", 1);
    EXPECT_EQ(run(3009), MenuResult::kEnd);
    EXPECT_EQ(image.get(image::tableKind, 1), 0);
    EXPECT_EQ(image.get(image::tableInput1Column), 0);
    EXPECT_EQ(image.get(image::tableInput2Row), 0);
    EXPECT_EQ(image.get(image::tableKind, 2), 1);
}

}  // namespace
}  // namespace tarvo::data_test
