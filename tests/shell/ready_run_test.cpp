// READY mode end to end: applications built from source with tarvo-build,
// run headless with a key script, and the last screen checked row by row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kBin = TARVO_BIN_DIR;
const std::string kApps = std::string(TARVO_SOURCE_DIR) + "/tests/shell/apps/";
const std::string kExamples = std::string(TARVO_SOURCE_DIR) + "/examples/";

class ReadyRun : public ::testing::Test {
  protected:
    // Builds `source` into NAME.OVR (with its first data file) in the work
    // directory.
    void build(const std::string& source, const std::string& name) {
        ProgramResult r = runCommand(
            shellQuote(kBin + "/tarvo-build") + " " + shellQuote(source) + " -o " + name + ".OVR",
            work.path());
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // The screen after the keys, one string per row (trailing blanks cut).
    // `options` go before the application's name (--adapter KIND).
    std::vector<std::string> run(const std::string& name, const std::string& keys,
                                 const std::string& options = "") {
        ProgramResult r = runCommand(
            "VMPATH=" + shellQuote(swap.path()) + " " + shellQuote(kBin + "/tarvo-run") +
                " --headless --dump-screen " + options + " --keys " + shellQuote(keys) + " " + name,
            work.path());
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> rows;
        for (const std::string& line : lines(r.out)) rows.push_back(rstrip(line));
        if (rows.size() < 25) rows.resize(25);
        return rows;
    }
    // The worksheet row `row` as the screen shows it (rows 1.. of the
    // window begin on screen row 5).
    static std::string sheetRow(const std::vector<std::string>& screen, int row) {
        return screen[size_t(4 + row - 1)];
    }
    // The text of the screen columns from `first` (1-based), `width` wide.
    static std::string field(const std::string& row, int first, int width) {
        std::string padded = row + std::string(size_t(first + width), ' ');
        return padded.substr(size_t(first - 1), size_t(width));
    }

    TempDir work, swap;
};

TEST_F(ReadyRun, TypingANewPrincipalChangesThePayment) {
    build(kExamples + "loan.toml", "LOAN");
    auto before = run("LOAN", "{DOWN 2}{RIGHT}");
    EXPECT_NE(sheetRow(before, 7).find("$311.06"), std::string::npos) << sheetRow(before, 7);
    EXPECT_EQ(before[0].substr(0, 3), "B3:");
    auto after = run("LOAN", "{DOWN 2}{RIGHT}20000~");
    EXPECT_NE(sheetRow(after, 3).find("$20,000.00"), std::string::npos) << sheetRow(after, 3);
    EXPECT_NE(sheetRow(after, 7).find("$622.12"), std::string::npos) << sheetRow(after, 7);
    EXPECT_NE(sheetRow(after, 12).find("622.12"), std::string::npos) << sheetRow(after, 12);
    EXPECT_EQ(after[24].substr(75), "READY");
}

TEST_F(ReadyRun, TypedEntriesBecomeNumbersFormulasAndLabels) {
    build(kApps + "entry.toml", "ENTRY");
    auto s = run("ENTRY",
                 "123{DOWN}1,234.5{DOWN}(12){DOWN}12%{DOWN}$1,000{DOWN}1 1/2{DOWN}3/4{DOWN}"
                 "+A1*2{DOWN}A1*2{DOWN}^Title{DOWN}1,23~{ESC}{ESC}{DOWN}");
    const struct {
        int row;
        const char* shown;
    } cases[] = {
        {1, "1           123"},
        {2, "2        1234.5"},
        {3, "3           -12"},
        {4, "4          0.12"},
        {5, "5          1000"},
        {6, "6           1.5"},
        {7, "7          0.75"},
        {8, "8           246"},
        {9, "9   A1*2"},
        {10, "10     Title"},
        {11, "11"},
    };
    // Column A takes screen columns 5-16.
    for (const auto& c : cases)
        EXPECT_EQ(rstrip(field(sheetRow(s, c.row), 1, 16)), c.shown)
            << "row " << c.row << ": " << sheetRow(s, c.row);
    // G1 holds +A1*2 of the chain: recalculated after A1 was typed.
    EXPECT_NE(sheetRow(s, 1).find("246"), std::string::npos);
    EXPECT_EQ(s[0].substr(0, 4), "A12:");
}

TEST_F(ReadyRun, ASyntaxErrorKeepsTheUserEditing) {
    build(kApps + "entry.toml", "ENTRY");
    auto s = run("ENTRY", "#AND#~");
    EXPECT_EQ(s[1], "#AND#");  // still on the edit line
    EXPECT_EQ(s[24].substr(76), "EDIT");
    EXPECT_EQ(rstrip(field(sheetRow(s, 1), 1, 16)), "1");
}

TEST_F(ReadyRun, InsertInReadyTogglesOverwrite) {
    // The key reader takes Insert before READY sees it: overwrite mode
    // changes, and the next edit types over the text.
    build(kApps + "entry.toml", "ENTRY");
    auto s = run("ENTRY", "{INS}12~{EDIT}{HOME}9~");
    EXPECT_EQ(rstrip(field(sheetRow(s, 1), 1, 16)), "1            92");
    EXPECT_EQ(s[24].substr(2, 3), "OVR");
    auto twice = run("ENTRY", "{INS}{INS}12~{EDIT}{HOME}9~");
    EXPECT_EQ(rstrip(field(sheetRow(twice, 1), 1, 16)), "1           912");
    EXPECT_EQ(twice[24].substr(2, 3), "   ");
}

TEST_F(ReadyRun, TheApplicationsLineCountAsTheAdapterAllows) {
    for (int wanted : {43, 50}) {
        work.write("tall.toml", "[screen]\nrows = " + std::to_string(wanted) + "\n");
        build(work / "tall.toml", "TALL" + std::to_string(wanted));
    }
    const struct {
        const char* app;
        const char* adapter;
        size_t rows;
    } cases[] = {
        {"TALL50", "vga", 50}, {"TALL43", "vga", 43}, {"TALL43", "ega", 43},
        {"TALL50", "ega", 25}, {"TALL43", "cga", 25}, {"TALL50", "mono", 25},
    };
    for (const auto& c : cases) {
        std::string what = std::string(c.app) + " on " + c.adapter;
        auto s = run(c.app, "{PGDN}", std::string("--adapter ") + c.adapter);
        ASSERT_EQ(s.size(), c.rows) << what;
        EXPECT_EQ(s.back().substr(75), "READY") << what;
        // The window runs to the row above the status line; a page down
        // moves by its height.
        const int window = int(c.rows) - 5;
        EXPECT_EQ(s[0].substr(0, 5), "A" + std::to_string(1 + window) + ":") << what;
        EXPECT_EQ(s[c.rows - 2].substr(0, 3), std::to_string(2 * window)) << what;
    }
}

TEST_F(ReadyRun, HiddenColumnsAreSkipped) {
    build(kApps + "entry.toml", "ENTRY");
    auto s = run("ENTRY", "{RIGHT 2}5~");
    EXPECT_EQ(s[3].substr(0, 30), "         A           B        ");
    EXPECT_EQ(s[0].substr(0, 3), "E1:");
    auto back = run("ENTRY", "{RIGHT 2}{LEFT}");
    EXPECT_EQ(back[0].substr(0, 3), "B1:");
}

TEST_F(ReadyRun, EndAndArrowWalksBlocksAndGaps) {
    build(kApps + "entry.toml", "ENTRY");
    // Column F: 1..3 filled, 6 filled, nothing below; the sheet has 40 rows.
    const struct {
        const char* keys;
        const char* cell;
    } cases[] = {
        {"{RIGHT 3}{END}{DOWN}", "F3:"},
        {"{RIGHT 3}{END}{DOWN}{END}{DOWN}", "F6:"},
        {"{RIGHT 3}{END}{DOWN}{END}{DOWN}{END}{DOWN}", "F40:"},
        {"{END}{RIGHT}", "F1:"},          // from an empty cell to the first filled
        {"{DOWN 3}{END}{RIGHT}", "L4:"},  // an empty row: its last column
        {"{UP 6}{LEFT}{RIGHT 3}{END}{UP}", "F1:"},
    };
    for (const auto& c : cases) {
        auto s = run("ENTRY", c.keys);
        EXPECT_EQ(s[0].substr(0, std::string(c.cell).size()), c.cell) << c.keys;
    }
}

TEST_F(ReadyRun, RefusedMovesDropTheirQueuedRepeatsOnly) {
    build(kApps + "entry.toml", "ENTRY");
    // Up and Left at A1 beep; the five Ups behind are dropped, the Down
    // after them is not.
    auto s = run("ENTRY", "{UP 6}{LEFT}{DOWN}7~");
    EXPECT_EQ(s[0].substr(0, 3), "A2:");
    EXPECT_EQ(rstrip(field(sheetRow(s, 2), 1, 16)), "2             7");
}

TEST_F(ReadyRun, TabWithoutTabStopsMovesAScreenfulRight) {
    build(kApps + "entry.toml", "ENTRY");
    // A, B, E, F, G and H fill the window (C and D are hidden).
    auto s = run("ENTRY", "{TAB}");
    EXPECT_EQ(s[0].substr(0, 3), "I1:");
    EXPECT_EQ(s[3].substr(0, 16), "         I      ");
    auto back = run("ENTRY", "{TAB}{BTAB}");
    EXPECT_EQ(back[0].substr(0, 3), "H1:");
    EXPECT_EQ(back[3].substr(0, 16), "         A      ");
}

TEST_F(ReadyRun, ALinkReadsACellOfAnotherFile) {
    build(kApps + "entry.toml", "ENTRY");
    ProgramResult saved = runCommand(
        shellQuote(kBin + "/tarvo-calc") + " --set A1=42 --save OTHER.WK1 +A1", work.path());
    ASSERT_EQ(saved.status, 0) << saved.out;
    auto s = run("ENTRY", "+<<OTHER.WK1>>A1~{DOWN}+<<OTHER.WK1>>C9~");
    EXPECT_EQ(rstrip(field(sheetRow(s, 1), 1, 16)), "1            42");
    EXPECT_EQ(rstrip(field(sheetRow(s, 2), 1, 16)), "2             0");  // an empty cell
    // G1 (+A1*2) follows the linked value.
    EXPECT_NE(sheetRow(s, 1).find("84"), std::string::npos);
    // A file that cannot be read: its message, and the entry holds ERR.
    auto missing = run("ENTRY", "+<<NOPE.WK1>>A1~");
    EXPECT_NE(missing[24].find("NOPE.WK1"), std::string::npos) << missing[24];
}

TEST_F(ReadyRun, ManualRecalculationWaitsForCalc) {
    build(kApps + "manual.toml", "MANUAL");
    auto typed = run("MANUAL", "5~");
    EXPECT_EQ(rstrip(sheetRow(typed, 1)), "1          5        2");
    EXPECT_EQ(typed[24].substr(35, 4), "CALC");
    auto calculated = run("MANUAL", "5~{CALC}");
    EXPECT_EQ(rstrip(sheetRow(calculated, 1)), "1          5       10");
    EXPECT_EQ(calculated[24].substr(35, 4), "    ");
}

TEST_F(ReadyRun, PageDownStopsOnTheLastRow) {
    build(kApps + "entry.toml", "ENTRY");
    auto s = run("ENTRY", "{PGDN}{PGDN}{PGDN}{PGDN}");
    EXPECT_EQ(s[0].substr(0, 4), "A40:");
    // The window ends with the last row at the bottom and stays there.
    EXPECT_EQ(s[23].substr(0, 2), "40");
    EXPECT_EQ(s[4].substr(0, 2), "21");
}

TEST_F(ReadyRun, ProtectedCellRefusesTheEntry) {
    build(kApps + "locked.toml", "LOCKED");
    auto s = run("LOCKED", "{RIGHT}9~");
    EXPECT_EQ(s[0], "This cell is protected");
    EXPECT_EQ(sheetRow(s, 1), "1   Protected       5");
    // The unprotected input cell takes the entry.
    auto ok = run("LOCKED", "{RIGHT}{DOWN}9~");
    EXPECT_EQ(sheetRow(ok, 2), "2                   9");
}

TEST_F(ReadyRun, TheNewCellLockRefusesEmptyCells) {
    build(kApps + "locked.toml", "LOCKED");
    auto s = run("LOCKED", "{DOWN 3}4~");
    EXPECT_EQ(s[0], "This cell does not accept an entry");
    EXPECT_EQ(sheetRow(s, 4), "4");
}

TEST_F(ReadyRun, DelErasesTheCurrentCell) {
    build(kApps + "entry.toml", "ENTRY");
    // Column F takes screen columns 41-52.
    auto s = run("ENTRY", "{RIGHT 3}{DEL}{DOWN}{DEL}");
    EXPECT_EQ(rstrip(field(sheetRow(s, 1), 41, 12)), "");
    EXPECT_EQ(rstrip(field(sheetRow(s, 2), 41, 12)), "");
    EXPECT_EQ(rstrip(field(sheetRow(s, 3), 41, 12)), "          3");
    // Del on an empty cell changes nothing.
    auto empty = run("ENTRY", "{DOWN 10}{DEL}");
    EXPECT_EQ(rstrip(field(sheetRow(empty, 3), 41, 12)), "          3");
}

TEST_F(ReadyRun, GotoMovesToATypedCellOrSaysWhyNot) {
    build(kExamples + "loan.toml", "LOAN");
    auto near = run("LOAN", "{GOTO}b7~");
    EXPECT_EQ(near[0].substr(0, 3), "B7:");
    EXPECT_EQ(sheetRow(near, 1).substr(0, 8), "1    LOA");
    // A far cell becomes the window's top-left cell.
    auto far = run("LOAN", "{GOTO}C40~");
    EXPECT_EQ(far[0].substr(0, 4), "C40:");
    EXPECT_EQ(far[4].substr(0, 2), "40");
    // Escape leaves the pointer; a cell beyond the worksheet is reported.
    auto esc = run("LOAN", "{GOTO}C4{ESC}{ESC}");
    EXPECT_EQ(esc[0].substr(0, 3), "A1:");
    auto beyond = run("LOAN", "{GOTO}IV9000~");
    EXPECT_NE(beyond[24].find(": IV9000"), std::string::npos) << beyond[24];
}

}  // namespace
}  // namespace tarvo
