// The Data menu end to end: the stock example run headless with key scripts
// that reach each data command through the default main menu, and the cells
// the screen shows afterwards. The example sets up the ranges the prompts
// offer (query input, criteria and output, fill, distribution, sort keys).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;
using Tokens = std::vector<std::string>;

const std::string kBin = TARVO_BIN_DIR;

// Leaves the menus and shows `cell` in the top-left corner of the window.
std::string view(const std::string& cell) {
    return "{ESC}{ESC}{ESC}{GOTO}K60~{GOTO}" + cell + "~";
}

class DataEndToEnd : public ExampleRun {
  protected:
    void SetUp() override { install("stock"); }
    // The screen after the keys, one string per row (trailing blanks cut).
    std::vector<std::string> run(const std::string& keys) { return screenAfter("STOCK", keys); }
    // The screen line of worksheet row `row`, empty when it is not shown.
    static std::string sheetRow(const std::vector<std::string>& screen, int row) {
        const std::string number = std::to_string(row);
        for (size_t i = 3; i + 1 < screen.size(); ++i) {
            const std::string& line = screen[i];
            if (line.rfind(number, 0) == 0 &&
                (line.size() == number.size() || line[number.size()] == ' '))
                return line;
        }
        return {};
    }
    // The words of a worksheet row: the row number, then the cells' texts.
    static Tokens words(const std::vector<std::string>& screen, int row) {
        std::istringstream in(sheetRow(screen, row));
        Tokens t;
        for (std::string w; in >> w;) t.push_back(w);
        return t;
    }
    // The item names of database rows 4..9, in order.
    static std::vector<std::string> items(const std::vector<std::string>& screen) {
        std::vector<std::string> names;
        for (int r = 4; r <= 9; ++r) {
            const std::string line = sheetRow(screen, r);
            names.push_back(line.size() > 4 ? rstrip(line.substr(4, 20)) : std::string());
        }
        return names;
    }
};

TEST_F(DataEndToEnd, FillWritesTheSeriesTheExampleOffers) {
    // Range F4..F9, start 10, step 10, stop 1000: all offered.
    auto s = run("/DF~~~~");
    for (int r = 4; r <= 9; ++r) EXPECT_EQ(words(s, r).back(), std::to_string(10 * (r - 3))) << r;
    // A lower stop blanks the cells past it.
    s = run("/DF~~~{BS 4}25~");
    EXPECT_EQ(words(s, 4).back(), "10");
    EXPECT_EQ(words(s, 5).back(), "20");
    EXPECT_EQ(words(s, 6).back(), "A");  // the shelf: F6 was left blank
}

TEST_F(DataEndToEnd, DistributionCountsTheQuantitiesOnTheBinEdges) {
    // Quantities 1200, 1500, 3000, 40, 85, 5000 over the bins 100, 1500,
    // 3000: 1500 and 3000 lie on an edge and count in their bin.
    auto s = run("/DD~~" + view("H3"));
    EXPECT_EQ(words(s, 4), (Tokens{"4", "100", "2"}));
    EXPECT_EQ(words(s, 5), (Tokens{"5", "1500", "2"}));
    EXPECT_EQ(words(s, 6), (Tokens{"6", "3000", "1"}));
    EXPECT_EQ(words(s, 7), (Tokens{"7", "1"}));
}

TEST_F(DataEndToEnd, TablesOfOneAndTwoInputsAndTheTableKey) {
    // The total value for other hinge prices; the input cell C7 comes back.
    auto s = run("/DT1PRICES~C7~" + view("H9"));
    EXPECT_EQ(words(s, 11), (Tokens{"11", "2.5", "437"}));
    EXPECT_EQ(words(s, 12), (Tokens{"12", "3", "457"}));
    EXPECT_EQ(words(s, 13), (Tokens{"13", "3.5", "477"}));
    s = run("/DT1PRICES~C7~{GOTO}C7~");
    EXPECT_TRUE(has(s[0], "2.75")) << s[0];
    EXPECT_TRUE(has(sheetRow(s, 11), "$447.00")) << sheetRow(s, 11);

    // F8 computes the table again with a changed input value.
    s = run("/DT1PRICES~C7~{GOTO}H11~4~{TABLE}" + view("H9"));
    EXPECT_EQ(words(s, 11), (Tokens{"11", "4", "497"}));

    // Hinges in stock down, their price across.
    s = run("/DT2GRID~B7~C7~" + view("H15"));
    EXPECT_EQ(words(s, 17), (Tokens{"17", "40", "437", "457", "477"}));
    EXPECT_EQ(words(s, 18), (Tokens{"18", "50", "462", "487", "512"}));
    EXPECT_EQ(words(s, 19), (Tokens{"19", "60", "487", "517", "547"}));
    s = run("/DT2GRID~B7~C7~{GOTO}B7~");
    EXPECT_TRUE(has(s[0], "40")) << s[0];

    // An input cell that holds a formula of the application takes each
    // value for its row and is a formula again afterwards: the total
    // follows a new quantity.
    s = run("/DT1PRICES~TOTAL~" + view("H9"));
    EXPECT_EQ(words(s, 11), (Tokens{"11", "2.5", "2.5"}));
    EXPECT_EQ(words(s, 13), (Tokens{"13", "3.5", "3.5"}));
    s = run("/DT1PRICES~TOTAL~{GOTO}B7~50~");
    EXPECT_TRUE(has(sheetRow(s, 11), "$474.50")) << sheetRow(s, 11);
}

TEST_F(DataEndToEnd, DatabaseFunctionsTestTheCriterionFormula) {
    // The criterion +B4<100 is tested on each record's row; a value entered
    // over it is a plain number criterion.
    struct Case {
        const char* set;
        const char* values;  // @DSUM of the quantities, @DCOUNT
    } cases[] = {
        {"", "125\n2\n"},
        {"--set B4=50 ", "175\n3\n"},
        {"--set B16=40 ", "40\n1\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r =
            runCommand(shellQuote(kBin + "/tarvo-calc") + " --app STOCK " + c.set +
                           "'@DSUM(DATABASE,1,CRITERIA)' '@DCOUNT(DATABASE,0,CRITERIA)'",
                       work.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, c.values) << c.set;
    }
}

TEST_F(DataEndToEnd, SortByPrimaryAndSecondaryKeys) {
    // The example's keys: shelf ascending, then quantity descending.
    auto s = run("/DSG");
    EXPECT_EQ(items(s), (std::vector<std::string>{"Screws, 4 mm", "Washers", "Bolts, 10 mm",
                                                  "Nuts, 10 mm", "Brackets", "Hinges"}));
    // Each row moved whole: the values went with their items.
    EXPECT_EQ(words(s, 4), (Tokens{"4", "Screws,", "4", "mm", "5000", "0.02", "100.00", "A"}));
    EXPECT_TRUE(has(sheetRow(s, 11), "$447.00"));

    // Keys given at the prompts: unit price descending (the order prompt
    // offers the present order, A, for editing).
    s = run("/DSPC4~{BS}D~G");
    EXPECT_EQ(items(s), (std::vector<std::string>{"Hinges", "Brackets", "Bolts, 10 mm",
                                                  "Nuts, 10 mm", "Screws, 4 mm", "Washers"}));
    // A key outside the data range is refused and nothing moves.
    s = run("/DSPG4~~G");
    EXPECT_EQ(s[24], "The key column is outside the data range");
    EXPECT_EQ(items(s), (std::vector<std::string>{"Bolts, 10 mm", "Nuts, 10 mm", "Washers",
                                                  "Hinges", "Brackets", "Screws, 4 mm"}));
}

TEST_F(DataEndToEnd, FindMovesFromRecordToRecord) {
    // The example's criterion: quantities below 100 (Hinges in row 7,
    // Brackets in row 8).
    struct Case {
        const char* keys;
        const char* cell;
    } cases[] = {
        {"/DQF", "A7:"},
        {"/DQF{DOWN}", "A8:"},
        {"/DQF{DOWN}{DOWN}", "A8:"},  // no further match: the record stays
        {"/DQF{DOWN}{UP}{RIGHT}", "B7:"},
        {"/DQF{END}", "A9:"},  // End: the last record, whatever it holds
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.keys)[0].substr(0, 3), c.cell) << c.keys;
    // Enter leaves FIND mode for the query menu.
    auto s = run("/DQF~");
    EXPECT_TRUE(has(s[1], "Input Criteria Output")) << s[1];
}

TEST_F(DataEndToEnd, ExtractUniqueAndTheQueryKey) {
    auto s = run("/DQE" + view("A18"));
    EXPECT_EQ(words(s, 20), (Tokens{"20", "Hinges", "40", "C"}));
    EXPECT_EQ(words(s, 21), (Tokens{"21", "Brackets", "85", "B"}));
    EXPECT_EQ(words(s, 22), (Tokens{"22"}));

    // A shelf pattern typed into the criteria.
    s = run("{GOTO}A16~B*~/DQCA15..A16~E" + view("A18"));
    EXPECT_EQ(words(s, 20), (Tokens{"20", "Nuts,", "10", "mm", "1500", "B"}));
    EXPECT_EQ(words(s, 21), (Tokens{"21", "Brackets", "85", "B"}));
    EXPECT_EQ(words(s, 22), (Tokens{"22"}));

    // An empty criteria row matches every record; unique keeps each shelf
    // once.
    s = run("/DQCA15..A16~OC19~U" + view("A18"));
    EXPECT_EQ(words(s, 20), (Tokens{"20", "A"}));
    EXPECT_EQ(words(s, 21), (Tokens{"21", "B"}));
    EXPECT_EQ(words(s, 22), (Tokens{"22", "C"}));
    EXPECT_EQ(words(s, 23), (Tokens{"23"}));

    // F7 runs the extract again after a change.
    s = run("/DQE{ESC}{ESC}{ESC}{GOTO}B6~50~{QUERY}" + view("A18"));
    EXPECT_EQ(words(s, 20), (Tokens{"20", "Washers", "50", "A"}));
    EXPECT_EQ(words(s, 21), (Tokens{"21", "Hinges", "40", "C"}));
    EXPECT_EQ(words(s, 22), (Tokens{"22", "Brackets", "85", "B"}));

    // An output range too small for the records says so (the records that
    // fitted stay: the unit tests see them).
    s = run("/DQOA19..C20~E");
    EXPECT_EQ(s[24], "The output range is full");
}

TEST_F(DataEndToEnd, DeleteAsksFirst) {
    const std::vector<std::string> all{"Bolts, 10 mm", "Nuts, 10 mm", "Washers",
                                       "Hinges",       "Brackets",    "Screws, 4 mm"};
    auto s = run("/DQD");
    EXPECT_TRUE(has(s[1], "Cancel")) << s[1];
    EXPECT_EQ(items(run("/DQDC")), all);
    s = run("/DQDD");
    EXPECT_EQ(items(s), (std::vector<std::string>{"Bolts, 10 mm", "Nuts, 10 mm", "Washers",
                                                  "Screws, 4 mm", "", ""}));
    EXPECT_TRUE(has(sheetRow(s, 11), "$235.00")) << sheetRow(s, 11);
    // Back in the query menu after deleting.
    EXPECT_TRUE(has(s[1], "Input Criteria Output")) << s[1];
}

TEST_F(DataEndToEnd, CriterionFormulasOfEachForm) {
    // A single reference (kept in its head), a comparison and a function:
    // each tested on the record's row.
    work.write("CRIT.TOML", R"toml([sheet]
columns = 6
rows = 20
[cells]
A1 = "NAME"
B1 = "\"QTY"
A2 = "a"
A3 = "bb"
A4 = "c"
A5 = "d"
B2 = "0"
B3 = "3"
B4 = "5"
B5 = "0"
D1 = "ANY"
D2 = { entry = "+B2" }
E1 = "ANY"
E2 = { entry = "+B2>2" }
F1 = "NAME"
F2 = { entry = "@LENGTH(A2)=1" }
)toml");
    ProgramResult built = buildApplication("CRIT.TOML", "CRIT", work.path());
    ASSERT_EQ(built.status, 0) << built.out;
    struct Case {
        const char* criteria;
        const char* count;
    } cases[] = {
        {"D1..D2", "2"},  // B non-zero: b, c
        {"E1..E2", "2"},  // B above 2: b, c
        {"D1..E2", "2"},  // both
        {"F1..F2", "3"},  // one-letter names: a, c, d
        {"D1..F2", "1"},  // all three: c
    };
    for (const Case& c : cases) {
        ProgramResult r = runCommand(
            shellQuote(kBin + "/tarvo-calc") + " --app CRIT '@DCOUNT(A1..B5,0," + c.criteria + ")'",
            work.path());
        EXPECT_EQ(r.out, std::string(c.count) + "\n") << c.criteria;
    }
}

}  // namespace
}  // namespace tarvo
