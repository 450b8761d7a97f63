// The built-in commands end to end: the loan example run headless with key
// scripts that reach each command group through the default main menu
// (Loan Worksheet Range Copy Move Transpose File Print Graph Data System
// Quit), and the screens or files they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

class CommandsEndToEnd : public ExampleRun {
  protected:
    void SetUp() override { install("loan"); }
    // The application and its data file as built again (a save of the data
    // file writes the application file too), for a case that starts afresh.
    void freshFiles() { install("loan"); }
    // The screen after the keys, one string per row (trailing blanks cut).
    std::vector<std::string> run(const std::string& keys) { return screenAfter("LOAN", keys); }
    // Rows that show a column border.
    static int borderRows(const std::vector<std::string>& screen) {
        int n = 0;
        for (const std::string& row : screen) n += row.rfind("            A  ", 0) == 0 ? 1 : 0;
        return n;
    }
};

// The principal in B3 set to `value`.
std::string principal(const std::string& value) {
    return "{DOWN 2}{RIGHT}" + value + "~";
}

TEST_F(CommandsEndToEnd, SaveOverTheDataFileWithReplaceAndSeeTheValueAfterARestart) {
    const auto before = std::filesystem::last_write_time(work / "LOAN.WK1");
    run(principal("25000") + "/FS~R");
    EXPECT_NE(std::filesystem::last_write_time(work / "LOAN.WK1"), before);
    auto again = run("");
    EXPECT_TRUE(has(sheetRow(again, 3), "$25,000.00")) << sheetRow(again, 3);
    EXPECT_TRUE(has(sheetRow(again, 7), "$777.66")) << sheetRow(again, 7);

    // Cancelling the replace question keeps the file as it was.
    run(principal("30000") + "/FS~C");
    EXPECT_TRUE(has(sheetRow(run(""), 3), "$25,000.00"));
}

// Search and replace from the Range menu over the loan's labels: each answer
// of the match dialog, and the end-of-range message taken by a typed key.
TEST_F(CommandsEndToEnd, SearchAndReplaceAnswerEachMatch) {
    struct Case {
        std::string keys;
        std::string a4, a5;  // the labels after
    };
    const Case cases[] = {
        {"F", "Yearly rate", "Years (1 to 5)"},                // find stops at the first
        {"FNN~", "Yearly rate", "Years (1 to 5)"},             // next, next, the end message
        {"RAnnual~A", "Annually rate", "Annuals (1 to 5)"},    // all, without asking
        {"RAnnual~SR~", "Yearly rate", "Annuals (1 to 5)"},    // skip, replace, end message
        {"RAnnual~RR~", "Annually rate", "Annuals (1 to 5)"},  // one by one to the end
        {"RAnnual~Q", "Yearly rate", "Years (1 to 5)"},        // quit at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The loan protects its labels; protection off lets the replace write.
        auto s = run("/WGPD/RSA1..A10~year~" + c.keys + "{HOME}{DOWN 3}");
        EXPECT_TRUE(has(sheetRow(s, 4), c.a4)) << sheetRow(s, 4);
        EXPECT_TRUE(has(sheetRow(s, 5), c.a5)) << sheetRow(s, 5);
        EXPECT_EQ(s[0].rfind("A4:", 0), 0u) << s[0];
    }
}

// Memory status shows its window over the sheet until a key, then the sheet
// is back as it was.
TEST_F(CommandsEndToEnd, MemoryStatusShowsWherePagesLiveUntilAKey) {
    auto shown = run("/WGDM");
    EXPECT_TRUE(has(shown[1], "Memory status")) << shown[1];
    EXPECT_TRUE(has(shown[4], "in conventional memory")) << shown[4];
    auto after = run("/WGDM~{ESC}{ESC}{ESC}{ESC}");
    EXPECT_EQ(after[4], run("")[4]);
    EXPECT_FALSE(has(after[1], "Memory status")) << after[1];
}

// A question on the panel reads its catalogue prompt once, with the colon
// the prompt brings and the offered answer after it.
TEST_F(CommandsEndToEnd, AQuestionShowsItsPromptOnce) {
    EXPECT_EQ(run("/RFF")[1], "Number of decimals (0-15): 2");
}

// The default-format selector of one menu is gone when the menu is opened
// again: a range format then asks for its range and changes only that.
TEST_F(CommandsEndToEnd, ASelectorDoesNotOutliveItsMenu) {
    auto screen = run(principal("20000") + "/WGFD{ESC}{ESC}{ESC}{ESC}" + "/RFF{BS}0~~");
    EXPECT_TRUE(has(sheetRow(screen, 3), " 20000")) << sheetRow(screen, 3);
    EXPECT_FALSE(has(sheetRow(screen, 3), "$20,000.00")) << sheetRow(screen, 3);
}

// Update writes the settings as they are into the application file, so the
// next start keeps them; without it a change lasts for the run only.
TEST_F(CommandsEndToEnd, UpdateKeepsTheInternationalSettingsForTheNextStart) {
    run("/WGDPB");  // decimal comma, thousands point
    EXPECT_TRUE(has(sheetRow(run(""), 3), "$10,000.00")) << sheetRow(run(""), 3);
    auto changed = run("/WGDPB" + std::string("U"));
    EXPECT_TRUE(has(sheetRow(changed, 3), "$10.000,00")) << sheetRow(changed, 3);
    EXPECT_TRUE(has(sheetRow(run(""), 3), "$10.000,00")) << sheetRow(run(""), 3);
}

// Every question offers an answer: Enter takes it, typing replaces it,
// Backspace edits it (in the range prompt it starts pointing afresh at the
// pointer, here the offer's last corner), Escape empties a number's or a
// text's line and a second Escape leaves (in the range prompt the first
// ends the anchoring). Panel row 2 and, for the decimals, B7 show it.
TEST_F(CommandsEndToEnd, AnOfferedAnswerIsTakenReplacedOrEdited) {
    struct Case {
        std::string keys;
        size_t row;  // screen row, 1-based
        std::string shows;
    };
    const std::string decimals = "/RFF", header = "/POH", printRange = "/PR";
    const std::string sortOrder = "/DSPA2~";
    const Case cases[] = {
        {decimals, 2, "Number of decimals (0-15): 2"},
        {decimals + "~B7~", 11, "7   Monthly payment        311.06"},
        {decimals + "0", 2, "Number of decimals (0-15): 0"},
        {decimals + "0~B7~", 11, "7   Monthly payment           311"},
        {decimals + "{BS}1~B7~", 11, "7   Monthly payment         311.1"},
        {decimals + "{ESC}", 2, "Number of decimals (0-15):"},
        {decimals + "{ESC}{ESC}", 2,
         "Fixed Scientific Currency Comma General Bar Percent Date Hidden Options Reset"},

        {header, 2, "Header: Loan calculator"},
        {header + "~H", 2, "Header: Loan calculator"},
        {header + "s", 2, "Header: s"},
        {header + "Sums~H", 2, "Header: Sums"},
        {header + "{BS}s~H", 2, "Header: Loan calculatos"},
        {header + "{ESC}", 2, "Header:"},
        {header + "{ESC}{ESC}OH", 2, "Header: Loan calculator"},

        {printRange, 2, "Print range: A1..E71"},
        {printRange + "~R", 2, "Print range: A1..E71"},
        {printRange + "b2~R", 2, "Print range: B2..B2"},
        {printRange + "{BS}", 2, "Print range: E71"},
        {printRange + "{BS}b2~R", 2, "Print range: B2..B2"},
        {printRange + "{ESC}", 2, "Print range: A1"},
        {printRange + "{ESC}{ESC}R", 2, "Print range: A1..E71"},

        {sortOrder, 2, "Sort order (A/D): A"},
        {sortOrder + "D", 2, "Sort order (A/D): D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto screen = run(c.keys);
        ASSERT_GE(screen.size(), c.row);
        EXPECT_EQ(screen[c.row - 1], c.shows);
    }
}

// The file name prompt with the data file offered: Enter takes it (and the
// replace question follows), a typed name replaces it, any other key only
// beeps, so Backspace then a name is that name; Escape leaves.
TEST_F(CommandsEndToEnd, AnOfferedFileNameIsTakenOrReplaced) {
    struct Case {
        std::string keys;
        std::string principal;  // B3 after a restart: what LOAN.WK1 holds
        bool other;             // OTHER.WK1 written
    };
    const Case cases[] = {
        {"/FS~R", "$20,000.00", false},
        {"/FSOTHER~", "$10,000.00", true},
        {"/FS{BS}OTHER~", "$10,000.00", true},
        {"/FS{ESC}", "$10,000.00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        freshFiles();
        std::filesystem::remove(work / "OTHER.WK1");
        run(principal("20000") + c.keys);
        EXPECT_EQ(std::filesystem::exists(work / "OTHER.WK1"), c.other);
        const auto restarted = run("");
        EXPECT_TRUE(has(sheetRow(restarted, 3), c.principal)) << sheetRow(restarted, 3);
    }
}

TEST_F(CommandsEndToEnd, SaveUnderANewNameAndRetrieveIt) {
    run(principal("12000") + "/FA" + "OTHER~~");
    ASSERT_TRUE(std::filesystem::exists(work / "OTHER.WK1"));
    auto back = run("/FR" + std::string("OTHER~"));
    EXPECT_TRUE(has(sheetRow(back, 3), "$12,000.00")) << sheetRow(back, 3);
}

// Retrieve gives the worksheet as it was saved: an entry made after the save
// into a cell the file does not hold is taken back (a new cell is empty
// again, an entered formula computes again), and the saved entries come
// back over the later ones.
TEST_F(CommandsEndToEnd, RetrieveGivesTheWorksheetAsSaved) {
    struct Case {
        std::string before, after;  // keys before the save, after it
        std::string row3, row4, row7;
    };
    const std::string retrieve = "/FRLOAN~";
    const Case cases[] = {
        {"{GOTO}D3~5~", "{GOTO}D4~7~{GOTO}D3~9~{GOTO}B7~+B3*2~",
         "3   Principal          $10,000.00                       5",
         "4   Yearly rate              7.50%", "7   Monthly payment       $311.06"},
        {"{GOTO}B7~100~", "{GOTO}B7~200~{GOTO}B3~12000~", "3   Principal          $10,000.00",
         "4   Yearly rate              7.50%", "7   Monthly payment       $100.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + c.after);
        freshFiles();
        // The loan's protection off, so that any cell takes an entry.
        const auto screen = run("/WGPD" + c.before + "/FS~R" + c.after + retrieve);
        EXPECT_EQ(sheetRow(screen, 3), c.row3);
        EXPECT_EQ(sheetRow(screen, 4), c.row4);
        EXPECT_EQ(sheetRow(screen, 7), c.row7);
        // A restart with the file shows the same.
        const auto restarted = run("");
        EXPECT_EQ(sheetRow(restarted, 3), c.row3);
        EXPECT_EQ(sheetRow(restarted, 7), c.row7);
    }
}

TEST_F(CommandsEndToEnd, CombineAddsAFileAtThePointer) {
    run(principal("1000") + "/FA" + "PART~B3~");
    auto added = run(principal("500") + "/FCAF" + "PART~");
    EXPECT_TRUE(has(sheetRow(added, 3), "$1,500.00")) << sheetRow(added, 3);
}

TEST_F(CommandsEndToEnd, EraseAFileAsksFirst) {
    run("/FA" + std::string("GONE~~"));
    ASSERT_TRUE(std::filesystem::exists(work / "GONE.WK1"));
    run("/FED" + std::string("GONE~N"));
    EXPECT_TRUE(std::filesystem::exists(work / "GONE.WK1"));
    run("/FED" + std::string("GONE~Y"));
    EXPECT_FALSE(std::filesystem::exists(work / "GONE.WK1"));
}

TEST_F(CommandsEndToEnd, QuitAsksOnlyWhenTheWorksheetChanged) {
    // Unchanged: the program ends at once; the Right key is never read.
    auto plain = run("/Q{RIGHT}");
    EXPECT_EQ(plain[0].substr(0, 3), "A1:");
    // Changed: the dialog asks; No goes back to the worksheet.
    auto asked = run(principal("20000") + "/Q");
    bool boxShown = false;
    for (const std::string& row : asked) boxShown = boxShown || has(row, "No ");
    EXPECT_TRUE(boxShown);
    auto stay = run(principal("20000") + "/QN{RIGHT}");
    EXPECT_EQ(stay[0].substr(0, 3), "C3:");
    auto gone = run(principal("20000") + "/QY{RIGHT}");
    EXPECT_EQ(gone[0].substr(0, 3), "B3:");
    // After a save there is nothing to ask.
    auto saved = run(principal("20000") + "/FS~R/Q{RIGHT}");
    EXPECT_EQ(saved[0].substr(0, 3), "B3:");
}

TEST_F(CommandsEndToEnd, FormatARange) {
    auto s = run("/RFF{BS}0~C12..E13~");
    EXPECT_TRUE(has(sheetRow(s, 12), "311.06          63         249        9751"))
        << sheetRow(s, 12);
    EXPECT_TRUE(has(sheetRow(s, 14), "311.06       59.38      251.68    9,249.64"))
        << sheetRow(s, 14);
}

TEST_F(CommandsEndToEnd, CopyAndMoveABlockWithFormulas) {
    // The payment, a formula's value, copied beside the principal (with the
    // example's protection switched off: D3 takes no entries).
    auto copied = run("/WGPD/CB7~D3~");
    EXPECT_TRUE(has(sheetRow(copied, 3), "$10,000.00                 $311.06"))
        << sheetRow(copied, 3);
    // Moving the inputs away leaves their cells empty: the payment follows.
    auto moved = run("/WGPD/MA3..B5~D20~");
    EXPECT_TRUE(has(sheetRow(moved, 20), "Principal    $10,000.00")) << sheetRow(moved, 20);
    EXPECT_FALSE(has(sheetRow(moved, 3), "Principal"));
    EXPECT_TRUE(has(sheetRow(moved, 7), "ERR")) << sheetRow(moved, 7);
}

TEST_F(CommandsEndToEnd, NamesLeadTheGoToKey) {
    auto s = run("/RNCPAY~B7~{GOTO}pay~");
    EXPECT_EQ(s[0].substr(0, 3), "B7:");
    auto gone = run("/RNCPAY~B7~/RNDPAY~{GOTO}pay~");
    EXPECT_EQ(gone[0].substr(0, 3), "A1:");
}

TEST_F(CommandsEndToEnd, TitlesAndWindows) {
    // Rows 1 and 2 frozen: a page down keeps them on the screen.
    auto titles = run("{DOWN 2}/WTH{PGDN}");
    EXPECT_TRUE(has(titles[4], "LOAN CALCULATOR")) << titles[4];
    // A horizontal split at row 6: a second column border below it.
    EXPECT_EQ(borderRows(run("{DOWN 5}/WWH")), 2);
    EXPECT_EQ(borderRows(run("{DOWN 5}/WWH/WWC")), 1);
}

}  // namespace
}  // namespace tarvo
