// Macros of the example applications run headless through tarvo-run: the
// keys start them (Alt+letters, the menus), the last screen shows what they
// did to the cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

class MacroRun : public ExampleRun {
  protected:
    static bool shows(const std::vector<std::string>& screen, int row, const std::string& text) {
        return has(sheetRow(screen, row), text);
    }
};

// The status line says CMD (column 32) while a macro runs, also while it
// waits for the user at {?}, and no more once it has ended. (Keys that run
// out in GET stop the macro before the screen is printed: the runtime's
// own tests see GET wait.)
TEST_F(MacroRun, TheStatusLineSaysCmdWhileAMacroRuns) {
    work.write("WAIT.TOML",
               "[sheet]\ncolumns = 8\nrows = 20\n"
               "[names]\n\"\\\\A\" = \"H1\"\n\"\\\\B\" = \"H5\"\n"
               "[cells]\nH1 = \"{?}{LET A1,1}\"\nH5 = \"{GET A2}{LET A3,2}{?}\"\n");
    ProgramResult built = runCommand(
        shellQuote(std::string(TARVO_BIN_DIR) + "/tarvo-build") + " WAIT.TOML -o WAIT.OVR",
        work.path());
    ASSERT_EQ(built.status, 0) << built.out;
    struct Case {
        const char* keys;
        bool cmd;
    };
    const Case cases[] = {
        {"", false},          {"{ALT-A}", true},  // waiting at {?}
        {"{ALT-A}42", true},                      // the user types meanwhile
        {"{ALT-A}~", false},                      // Enter ends the pause, the macro ends
        {"{ALT-B}x", true},                       // past GET, at {?}
        {"{ALT-B}x~", false}, {"{ALT-B}x~{ALT-A}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto screen = screenAfter("WAIT", c.keys);
        ASSERT_EQ(screen.size(), 25u);
        const std::string& status = screen[24];
        EXPECT_EQ(status.size() >= 34 && status.compare(31, 3, "CMD") == 0, c.cmd) << status;
    }
    // What the macros did after their waits.
    EXPECT_TRUE(shows(screenAfter("WAIT", "{ALT-A}~"), 1, "1"));
    EXPECT_TRUE(shows(screenAfter("WAIT", "{ALT-B}x~"), 3, "2"));
}

TEST_F(MacroRun, AltLettersRunTheTourMacros) {
    ASSERT_NO_FATAL_FAILURE(install("macros"));
    auto squares = screenAfter("MACROS", "{ALT-A}");
    EXPECT_TRUE(shows(squares, 3, "385")) << sheetRow(squares, 3);
    EXPECT_TRUE(shows(squares, 4, "11")) << sheetRow(squares, 4);

    auto greet = screenAfter("MACROS", "{ALT-B}");
    EXPECT_TRUE(shows(greet, 7, "World World World")) << sheetRow(greet, 7);
    EXPECT_EQ(greet[0].substr(0, 3), "B7:");  // its {GOTO}B7~ moved the pointer

    auto file = screenAfter("MACROS", "{ALT-A}{ALT-F}");
    EXPECT_TRUE(shows(file, 9, "Total: 385")) << sheetRow(file, 9);
    EXPECT_EQ(work.read("MACROS.TXT"), "Total: 385\r\n");

    auto trap = screenAfter("MACROS", "{ALT-E}");
    EXPECT_TRUE(shows(trap, 11, "J17: {NOSUCH}")) << sheetRow(trap, 11);
    EXPECT_TRUE(shows(trap, 12, "caught")) << sheetRow(trap, 12);
}

TEST_F(MacroRun, TheMacroMenuChoosesByHotKey) {
    ASSERT_NO_FATAL_FAILURE(install("macros"));
    auto menu = screenAfter("MACROS", "{ALT-M}");
    EXPECT_NE(menu[1].find("Squares"), std::string::npos) << menu[1];
    EXPECT_NE(menu[2].find("Sum the squares"), std::string::npos) << menu[2];
    auto chosen = screenAfter("MACROS", "{ALT-M}s");
    EXPECT_TRUE(shows(chosen, 3, "385")) << sheetRow(chosen, 3);
    auto left = screenAfter("MACROS", "{ALT-M}{ESC}x~");
    EXPECT_TRUE(shows(left, 1, "x")) << sheetRow(left, 1);  // Escape leaves the macro; READY again
}

TEST_F(MacroRun, TheLoanMenusRunTheSheetsMacros) {
    ASSERT_NO_FATAL_FAILURE(install("loan"));
    EXPECT_EQ(screenAfter("LOAN", "/LI")[0].substr(0, 3), "B3:");
    EXPECT_EQ(screenAfter("LOAN", "/LT")[0].substr(0, 4), "A11:");
    // The menu built from the cells, then its item by hot key.
    auto sheetMenu = screenAfter("LOAN", "/LM");
    EXPECT_EQ(sheetMenu[1].substr(0, 12), "Inputs Table");
    EXPECT_EQ(screenAfter("LOAN", "/LMI")[0].substr(0, 3), "B3:");
    // A macro's keys typed as a script: GOTO, the address, Enter.
    EXPECT_EQ(screenAfter("LOAN", "{GOTO}B5~")[0].substr(0, 3), "B5:");
}

TEST_F(MacroRun, CellFunctionsReadTheRunningSession) {
    ASSERT_NO_FATAL_FAILURE(install("loan"));
    // Typed in B3 (row 3, a 12-wide column) and B4.
    auto s = screenAfter("LOAN", "{DOWN 2}{RIGHT}@CELLPOINTER(\"row\")~{DOWN}@CELL(\"width\",B3)~");
    EXPECT_TRUE(shows(s, 3, "$3.00")) << sheetRow(s, 3);
    EXPECT_TRUE(shows(s, 4, "1200.00%")) << sheetRow(s, 4);
    auto f = screenAfter("LOAN", "{DOWN 4}{RIGHT}@CELL(\"filename\",A1)~");
    EXPECT_NE(f[0].find("LOAN.WK1"), std::string::npos) << f[0];
}

TEST_F(MacroRun, AnEndlessLoopEndsWithTheKeys) {
    TempDir dir;
    dir.write("loop.toml",
              "[application]\ntitle = [\"\"]\n[names]\n\"\\\\A\" = \"B1\"\n[cells]\n"
              "B1 = \"{LET A1,A1+1}{BRANCH B1}\"\n");
    ProgramResult b = buildApplication(dir / "loop.toml", "LOOP", work.path());
    ASSERT_EQ(b.status, 0) << b.out;
    auto s = screenAfter("LOOP", "{ALT-A}");
    EXPECT_EQ(s[0].substr(0, 3), "A1:");
}

}  // namespace
}  // namespace tarvo
