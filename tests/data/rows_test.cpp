// Row insertion and deletion through the command dispatch: cells, the
// compiled chain, range names, graphs, print, data-command and window
// settings, data tables and the worksheet's last row.
#include <cstring>

#include "data/data_fixture.h"
#include "data/rows_commands.h"
#include "support/chain_builder.h"

namespace tarvo::data_test {
namespace {

using testing::ChainBuilder;
using testing::ChainFormula;
using V = std::vector<std::string>;

constexpr int A = 1, B = 2, C = 3;

class RowsTest : public DataTest {
  protected:
    RowsTest() {
        rows.registerIn(dispatch);
        h.store->setLimits(256, 100);
    }

    MenuResult insert(const std::string& range) {
        prompts.ranges = {range};
        return run(3088);
    }
    MenuResult remove(const std::string& range) {
        prompts.ranges = {range};
        return run(3089);
    }
    void chain(const std::vector<ChainFormula>& formulas) {
        recalc.setChain(ChainBuilder(*h.pages, *h.store).build(formulas).start);
        recalc.requestFullRecalculation();
        recalc.recalculate();
    }
    std::string calc(int column, int row) {
        recalc.recalculate();
        return show(column, row);
    }
    void name(const char* text, int r1, int r2) {
        store().names().defineRange(text, CellRange{{1, int16_t(r1)}, {2, int16_t(r2)}});
    }
    // "r1..r2" of a range name, "gone" when it no longer exists.
    std::string nameRows(const char* text) {
        CellRange r;
        if (!store().names().storedRange(text, &r)) return "gone";
        return std::to_string(r.first.row) + ".." + std::to_string(r.last.row);
    }
    static std::string rowsOf(const StoredRange& r) {
        if (!r.isSet()) return "cleared";
        return std::to_string(r.firstRow) + ".." + std::to_string(r.lastRow);
    }

    RowCommands rows{CommandWorld{*h.store, h.stack, h.view, pointer, movement, settings, image,
                                  checks, dispatch, prompts, host},
                     DataEngine{entries, evaluator, recalc, &h.settings},
                     [this](bool on) { busy.push_back(on); }};
    std::vector<bool> busy;
};

TEST_F(RowsTest, RangeNamesFollowTheRows) {
    struct Case {
        bool insert;
        const char* rows;
        int r1, r2;
        const char* after;
    };
    const Case cases[] = {
        // Deleting rows 5 to 7.
        {false, "A5..A7", 3, 10, "3..7"},
        {false, "A5..A7", 6, 9, "5..6"},
        {false, "A5..A7", 5, 6, "gone"},
        {false, "A5..A7", 12, 15, "9..12"},
        {false, "A5..A7", 1, 4, "1..4"},
        {false, "A5..A7", 2, 7, "2..4"},
        // Open-ended ranges (to the last row).
        {false, "A5..A7", 3, -1, "3..-1"},
        {false, "A5..A7", 6, -1, "5..-1"},
        {false, "A5..A7", 9, -1, "6..-1"},
        {false, "A95..A100", 97, -1, "gone"},
        // Inserting two rows at row 5.
        {true, "A5..A6", 1, 4, "1..6"},
        {true, "A5..A6", 5, 8, "7..10"},
        {true, "A5..A6", 1, 2, "1..2"},
        {true, "A5..A6", 3, 9, "3..11"},
        {true, "A5..A6", 5, -1, "7..-1"},
        {true, "A5..A6", 4, -1, "4..-1"},
    };
    for (const Case& c : cases) {
        name("N", c.r1, c.r2);
        h.store->setLimits(256, 100);
        EXPECT_EQ(c.insert ? insert(c.rows) : remove(c.rows), MenuResult::kEnd);
        EXPECT_EQ(nameRows("N"), c.after)
            << (c.insert ? "insert " : "delete ") << c.rows << " on " << c.r1 << ".." << c.r2;
        store().names().remove("N");
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(RowsTest, CellsMoveAndTheLastRowFollows) {
    for (int r = 1; r <= 6; ++r) h.number(A, r, r * 10);
    h.label(C, 4, "'four");
    remove("B2..B3");
    EXPECT_EQ(column(A, 1, 5), (V{"10", "40", "50", "60", "-"}));
    EXPECT_EQ(show(C, 2), "'four");
    EXPECT_EQ(store().lastRow(), 98);
    EXPECT_EQ(image.get(image::lastRow), 98);
    EXPECT_EQ(h.view.lastRow, 98);
    insert("C1");
    EXPECT_EQ(column(A, 1, 5), (V{"-", "10", "40", "50", "60"}));
    EXPECT_EQ(store().lastRow(), 99);
    EXPECT_EQ(host.redraws, 2);
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(recalc.fullRecalculationRequested() || host.recalcs == 2);
}

TEST_F(RowsTest, FixedRowsAndTheRowLimitRefuse) {
    for (int r = 1; r <= 3; ++r) h.number(A, r, r);
    image.set(image::fixedRows, 2);
    struct Case {
        bool insert;
        const char* rows;
        int lastRow;
        std::vector<int> messages;
    };
    const Case cases[] = {
        {false, "A2..A3", 100, {rows_msg::kFixedRow}},
        {true, "A1", 100, {rows_msg::kFixedRow}},
        {true, "A2", 100, {rows_msg::kFixedRow}},
        {true, "A5..A6", 31999, {rows_msg::kTooManyRows}},
        {true, "A5", 31999, {}},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        host.details.clear();
        h.store->setLimits(256, c.lastRow);
        c.insert ? insert(c.rows) : remove(c.rows);
        EXPECT_EQ(host.messages, c.messages) << c.rows;
    }
    EXPECT_EQ(column(A, 1, 3), (V{"1", "2", "3"}));
    EXPECT_EQ(store().lastRow(), 32000);
    // The fixed-row message says how many rows are fixed.
    remove("A1");
    EXPECT_EQ(host.details.back(), "2");
    // Escape changes nothing.
    EXPECT_EQ(insert(""), MenuResult::kStay);
    EXPECT_EQ(store().lastRow(), 32000);
}

TEST_F(RowsTest, AFormulaChainComputesTheSameAroundInsertedAndDeletedRows) {
    for (int r = 1; r <= 5; ++r) h.number(A, r, r);  // 1..5
    h.number(A, 8, 100);
    chain({{B, 1, "@SUM(A1..A5)"},
           {B, 2, "A3*2"},
           {B, 3, "B1+B2+A8"},
           {B, 4, "+A8"},
           {C, 9, "@COUNT(A1..A8)+@AVG(A1..A3)"}});
    const V before = {"15", "6", "121", "100"};
    ASSERT_EQ(column(B, 1, 4), before);
    ASSERT_EQ(show(C, 9), "8");

    struct Step {
        bool insert;
        const char* rows;
        int sumRow, countRow;  // where the formulas of B1 and C9 are now
    };
    // Above everything, inside the ranges, just below their ends (the
    // ranges grow), far below them; then everything undone.
    const Step steps[] = {
        {true, "A1..A2", 3, 11}, {true, "A5", 3, 12},     {true, "A9..A11", 3, 15},
        {true, "A30", 3, 15},    {false, "A30", 3, 15},   {false, "A9..A11", 3, 12},
        {false, "A5", 3, 11},    {false, "A1..A2", 1, 9},
    };
    int k = 1;
    for (const Step& s : steps) {
        s.insert ? insert(s.rows) : remove(s.rows);
        EXPECT_EQ(calc(B, s.sumRow), std::to_string(14 + k)) << s.rows;
        EXPECT_EQ(show(C, s.countRow), std::to_string(6 + (k + 5) / 3)) << s.rows;
        // A new value in what was A1 (on the formula's row) must reach the
        // formulas through their moved references, not leave the values
        // they had.
        k += 3;
        h.number(A, s.sumRow, k);
        recalc.noteChangedCell(A, s.sumRow);
        EXPECT_EQ(calc(B, s.sumRow), std::to_string(14 + k)) << s.rows;
        EXPECT_EQ(show(C, s.countRow), std::to_string(6 + (k + 5) / 3)) << s.rows;
    }
    h.number(A, 1, 1);
    recalc.noteChangedCell(A, 1);
    recalc.recalculate();
    EXPECT_EQ(column(B, 1, 4), before);
    // A changed input reaches its readers by the selective pass, through
    // the index read again from the rewritten code.
    h.number(A, 3, 30);
    recalc.noteChangedCell(A, 3);
    recalc.recalculate();
    EXPECT_EQ(column(B, 1, 4), (V{"42", "60", "202", "100"}));
}

TEST_F(RowsTest, DeletedReferencesBecomeErrAndStayErrWhenRowsComeBack) {
    for (int r = 1; r <= 6; ++r) h.number(A, r, r);
    chain({{B, 1, "A3+1"},
           {B, 2, "+A3"},
           {B, 3, "@SUM(A2..A4)"},
           {B, 4, "@SUM(A3..A3)"},
           {B, 5, "+A6"},
           {B, 6, "@SUM(A5..A6)*2"}});
    remove("C3");
    // Row 3 held A3 and the formula of B3; B4..B6 are at B3..B5 now.
    EXPECT_EQ(calc(B, 1), "ERR");  // A3+1
    EXPECT_EQ(show(B, 2), "ERR");  // +A3
    EXPECT_EQ(show(B, 3), "ERR");  // @SUM(A3..A3): the whole range is gone
    EXPECT_EQ(show(B, 4), "6");    // +A6, now +A5
    EXPECT_EQ(show(B, 5), "22");   // @SUM(A5..A6)*2, now over A4..A5
    EXPECT_EQ(show(B, 6), "-");
    insert("C3");
    EXPECT_EQ(calc(B, 1), "ERR");
    EXPECT_EQ(show(B, 2), "ERR");
    EXPECT_EQ(show(B, 3), "-");
    EXPECT_EQ(show(B, 4), "ERR");
    EXPECT_EQ(show(B, 5), "6");
    EXPECT_EQ(show(B, 6), "22");
}

TEST_F(RowsTest, SettingsRangesFollowAndThoseInsideTheDeletedRowsAreCleared) {
    setRange(image::printRange, "A1..H20");
    setRange(image::printBorders, "A6..H7");
    setRange(image::sortRange, "A12..C30");
    setRange(image::queryOutput, "D6");
    // The current graph's X range and series C; a named graph's series A.
    auto graphRange = [](uint8_t* block, int i, StoredRange r) {
        FieldCodec<StoredRange>::store(block + 8 * i, r);
    };
    auto graphRangeAt = [](const uint8_t* block, int i) {
        return FieldCodec<StoredRange>::load(block + 8 * i);
    };
    uint8_t* current = image.span(image::graphSettings).data();
    graphRange(current, 0, {1, 2, 1, 9});
    graphRange(current, 3, {2, 5, 2, 7});
    graphRange(current, 12, {3, 40, 3, 45});
    std::vector<uint8_t> named(GraphNameTable::kSuffixBytes, 0);
    graphRange(named.data(), 1, {2, 10, 2, 20});
    named[200] = 0x5A;  // a title byte, kept as it was
    store().graphNames().define("SALES", named.data());

    remove("A5..A7");
    EXPECT_EQ(rowsOf(image.get(image::printRange)), "1..17");
    EXPECT_EQ(rowsOf(image.get(image::printBorders)), "cleared");
    EXPECT_EQ(image.get(image::printBorders).lastColumn, 8);  // only its first word goes
    EXPECT_EQ(rowsOf(image.get(image::sortRange)), "9..27");
    EXPECT_EQ(rowsOf(image.get(image::queryOutput)), "cleared");
    EXPECT_EQ(rowsOf(graphRangeAt(current, 0)), "2..6");
    EXPECT_EQ(rowsOf(graphRangeAt(current, 3)), "cleared");
    EXPECT_EQ(rowsOf(graphRangeAt(current, 12)), "37..42");
    ASSERT_TRUE(store().graphNames().suffixOf("SALES", named.data()));
    EXPECT_EQ(rowsOf(graphRangeAt(named.data(), 1)), "7..17");
    EXPECT_EQ(named[200], 0x5A);

    insert("A1");
    EXPECT_EQ(rowsOf(image.get(image::printRange)), "2..18");
    EXPECT_EQ(rowsOf(image.get(image::sortRange)), "10..28");
    EXPECT_EQ(rowsOf(graphRangeAt(current, 12)), "38..43");
}

TEST_F(RowsTest, DataTablesInsideTheDeletedRowsGo) {
    auto slot = [&](int s, int r1, int r2, int kind) {
        image.set(image::tableFirstColumn, s, 1);
        image.set(image::tableLastColumn, s, 3);
        image.set(image::tableFirstRow, s, r1);
        image.set(image::tableLastRow, s, r2);
        image.set(image::tableKind, s, kind);
    };
    auto rowsAt = [&](int s) {
        return std::to_string(image.get(image::tableFirstRow, s)) + ".." +
               std::to_string(image.get(image::tableLastRow, s)) + " kind " +
               std::to_string(image.get(image::tableKind, s));
    };
    slot(1, 10, 12, 1);  // the main table, wholly deleted: its kind goes
    slot(2, 20, 25, 2);
    slot(3, 11, 11, 1);  // wholly deleted: removed
    slot(4, 30, 32, 2);
    image.set(image::tableCount, 4);
    image.set(image::currentTable, 4);
    image.set(image::tableInput1Column, 5);
    image.set(image::tableInput1Row, 40);

    remove("A10..A12");
    EXPECT_EQ(rowsAt(1), "10..12 kind 0");
    EXPECT_EQ(rowsAt(2), "17..22 kind 2");
    EXPECT_EQ(rowsAt(3), "27..29 kind 2");
    EXPECT_EQ(image.get(image::tableFirstColumn, 4), 0);
    EXPECT_EQ(image.get(image::tableCount), 3);
    EXPECT_EQ(image.get(image::currentTable), 3);
    // Input cells keep their addresses.
    EXPECT_EQ(image.get(image::tableInput1Row), 40);
}

TEST_F(RowsTest, WindowTitlesFollowAndThePointerStaysInTheWorksheet) {
    h.view.window(1).titleFirstRow = 3;
    h.view.window(1).titleLastRow = 4;
    h.view.window(2).titleFirstRow = 8;
    h.view.window(2).titleLastRow = 9;
    h.view.pointerRow = 99;
    remove("A6..A9");
    EXPECT_EQ(h.view.window(1).titleFirstRow, 3);
    EXPECT_EQ(h.view.window(1).titleLastRow, 4);
    EXPECT_EQ(h.view.window(2).titleFirstRow, 0);  // no title rows left
    EXPECT_EQ(h.view.pointerRow, 96);
    insert("A2");
    EXPECT_EQ(h.view.window(1).titleFirstRow, 4);
    EXPECT_EQ(h.view.window(1).titleLastRow, 5);
}

TEST_F(RowsTest, InsertedRowsTakeTheFormatsOfTheirNeighbours) {
    h.number(A, 3, 12.5, testing::formatOf("C2"));  // above: the model
    h.label(B, 3, "'label");                        // a label is no model ...
    h.number(B, 4, 1, testing::formatOf("P1"));     // ... the cell below is
    h.stringValue(C, 3, "text", testing::formatOf("F2"));
    // Column D has nothing around the new rows: no records.
    insert("A4..A5");
    for (int r = 4; r <= 5; ++r) {
        EXPECT_EQ(show(A, r), "-");
        EXPECT_EQ(formatAt(A, r), testing::formatOf("C2"));
        EXPECT_EQ(formatAt(B, r), testing::formatOf("P1"));
        EXPECT_EQ(formatAt(C, r), testing::formatOf("F2"));
        ASSERT_TRUE(store().cellLocate(C, r));
        EXPECT_TRUE(store().current().isString());
        EXPECT_EQ(store().current().state(), CellFlags::kStateNoValue);
        EXPECT_FALSE(store().cellLocate(4, r));
    }
    EXPECT_EQ(show(B, 6), "1");
}

}  // namespace
}  // namespace tarvo::data_test
