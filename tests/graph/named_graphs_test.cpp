/*
 * Checks the table of named graphs and the view of worksheet cells that graphs read through.
 * Settings go into the table under a name and are copied out again as the current graph, and the
 * tests follow what create, replace, use and delete do to both. The last test fills real store
 * cells and reads them back by kind, by formatted text and through a title that names a cell.
 */
#include "graph/named_graphs.h"

#include <gtest/gtest.h>

#include "store/cell_store_fixture.h"

namespace tarvo {
namespace {

using testing::StoreHarness;

class NamedGraphsTest : public ::testing::Test {
  protected:
    // Each test gets a fresh harness, so no graph name carries over from one test to the next.
    StoreHarness h{testing::kStoreSetups[0]};
    GraphNameTable& table() { return h.store->graphNames(); }
};

TEST_F(NamedGraphsTest, CreateUseAndDelete) {
    GraphSettings pie = GraphSettings::resetSettings();
    pie.graphType = GraphType::kPie;
    pie.titles[0] = "Shares";
    GraphSettings bar = GraphSettings::resetSettings();
    bar.graphType = GraphType::kBar;
    ASSERT_TRUE(createNamedGraph(table(), "shares", pie));
    ASSERT_TRUE(createNamedGraph(table(), "BARS", bar));
    // The names come back in capitals, and BARS stands first although it was created second.
    EXPECT_EQ(namedGraphNames(table()), (std::vector<std::string>{"BARS", "SHARES"}));

    GraphSettings current;
    // Lookup ignores case: the graph was created as "shares" and is found as "Shares".
    ASSERT_TRUE(useNamedGraph(table(), "Shares", &current));
    EXPECT_EQ(current, pie);
    // Creating under a name in use replaces that graph.
    pie.titles[0] = "New shares";
    ASSERT_TRUE(createNamedGraph(table(), "SHARES", pie));
    // Still 2, so the second create replaced the entry and did not add one beside it.
    EXPECT_EQ(table().count(), 2);
    ASSERT_TRUE(useNamedGraph(table(), "SHARES", &current));
    EXPECT_EQ(current.titles[0], "New shares");

    EXPECT_FALSE(useNamedGraph(table(), "NONE", &current));
    EXPECT_EQ(current.titles[0], "New shares");  // untouched
    EXPECT_TRUE(deleteNamedGraph(table(), "bars"));
    // A second delete finds nothing and reports false.
    EXPECT_FALSE(deleteNamedGraph(table(), "bars"));
    EXPECT_EQ(namedGraphNames(table()), (std::vector<std::string>{"SHARES"}));
    ASSERT_TRUE(createNamedGraph(table(), "X", bar));
    deleteAllNamedGraphs(table());
    EXPECT_EQ(table().count(), 0);
}

TEST_F(NamedGraphsTest, NamesAreAtMostFifteenCharacters) {
    GraphSettings s = GraphSettings::resetSettings();
    EXPECT_TRUE(createNamedGraph(table(), std::string(15, 'A'), s));
    EXPECT_FALSE(createNamedGraph(table(), std::string(16, 'A'), s));
    EXPECT_FALSE(createNamedGraph(table(), "", s));
    // Only the 15-character name was stored; the 16-character and the empty one are refused, not
    // shortened.
    EXPECT_EQ(table().count(), 1);
}

TEST_F(NamedGraphsTest, StoreCellsGiveKindsAndFormattedNumbers) {
    h.putNumber(1, 1, 1234.5);
    h.putLabel(1, 2, "North");
    ASSERT_TRUE(h.store->ensureCell(1, 3, CellFlags::kStateErr));
    // setFlags takes no address and works on the cell ensureCell has just selected, so the two
    // calls must stay together in this order.
    h.store->setFlags(CellFlags::kStateErr);
    ASSERT_TRUE(h.store->ensureCell(1, 4, CellFlags::kStateNA));
    h.store->setFlags(CellFlags::kStateNA);
    FormatEntry general{};
    general.style = GraphSettings::kDefaultAxisStyle;
    FormatSettings formats;
    StoreGraphCells cells(*h.store, general, formats);
    EXPECT_EQ(cells.cell(1, 1).kind, GraphCell::Kind::kNumber);
    EXPECT_EQ(cells.cell(1, 1).number, 1234.5);
    EXPECT_EQ(cells.cell(1, 2).kind, GraphCell::Kind::kText);
    EXPECT_EQ(cells.cell(1, 2).text, "North");
    EXPECT_EQ(cells.cell(1, 3).kind, GraphCell::Kind::kError);
    EXPECT_EQ(cells.cell(1, 4).kind, GraphCell::Kind::kNa);
    EXPECT_EQ(cells.cell(1, 5).kind, GraphCell::Kind::kEmpty);
    // The result is padded to the full width asked for, here 12 characters for 1234.5.
    EXPECT_EQ(cells.formatted(1, 1, 12).size(), 12u);
    // A title naming a cell shows its number in the cell's format.
    // (entry 0 of a fresh format table: no decimals)
    EXPECT_EQ(resolveGraphText("\\A1", cells), "1235");
    // A text cell gives its text without a label prefix, and the error cell below gives an empty
    // string. For A1, 1234.5 without decimals becomes 1235, so the half is rounded up.
    EXPECT_EQ(resolveGraphText("\\A2", cells), "North");
    EXPECT_EQ(resolveGraphText("\\A3", cells), "");
}

}  // namespace
}  // namespace tarvo
