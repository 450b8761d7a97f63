// Macros of the example applications run headless through tarvo-run: the
// keys start them (Alt+letters, the menus), the last screen shows what they
// did to the cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kBin = TARVO_BIN_DIR;
const std::string kExamples = std::string(TARVO_SOURCE_DIR) + "/examples/";

class MacroRun : public ::testing::Test {
  protected:
    void build(const std::string& source, const std::string& name) {
        ProgramResult r = runCommand(shellQuote(kBin + "/tarvo-build") + " " +
                                         shellQuote(kExamples + source) + " -o " + name + ".OVR",
                                     work.path());
        ASSERT_EQ(r.status, 0) << r.out;
    }
    std::vector<std::string> run(const std::string& name, const std::string& keys) {
        ProgramResult r =
            runCommand("VMPATH=" + shellQuote(swap.path()) + " " + shellQuote(kBin + "/tarvo-run") +
                           " --headless --dump-screen --keys " + shellQuote(keys) + " " + name,
                       work.path());
        EXPECT_EQ(r.status, 0) << r.out;
        return screenRows(r.out);
    }
    static std::string sheetRow(const std::vector<std::string>& screen, int row) {
        return screen[size_t(4 + row - 1)];
    }
    static bool shows(const std::vector<std::string>& screen, int row, const std::string& text) {
        return sheetRow(screen, row).find(text) != std::string::npos;
    }

    TempDir work, swap;
};

TEST_F(MacroRun, AltLettersRunTheTourMacros) {
    build("macros.toml", "MACROS");
    auto squares = run("MACROS", "{ALT-A}");
    EXPECT_TRUE(shows(squares, 3, "385")) << sheetRow(squares, 3);
    EXPECT_TRUE(shows(squares, 4, "11")) << sheetRow(squares, 4);

    auto greet = run("MACROS", "{ALT-B}");
    EXPECT_TRUE(shows(greet, 7, "World World World")) << sheetRow(greet, 7);
    EXPECT_EQ(greet[0].substr(0, 3), "B7:");  // its {GOTO}B7~ moved the pointer

    auto file = run("MACROS", "{ALT-A}{ALT-F}");
    EXPECT_TRUE(shows(file, 9, "Total: 385")) << sheetRow(file, 9);
    EXPECT_EQ(work.read("MACROS.TXT"), "Total: 385\r\n");

    auto trap = run("MACROS", "{ALT-E}");
    EXPECT_TRUE(shows(trap, 11, "J17: {NOSUCH}")) << sheetRow(trap, 11);
    EXPECT_TRUE(shows(trap, 12, "caught")) << sheetRow(trap, 12);
}

TEST_F(MacroRun, TheMacroMenuChoosesByHotKey) {
    build("macros.toml", "MACROS");
    auto menu = run("MACROS", "{ALT-M}");
    EXPECT_NE(menu[1].find("Squares"), std::string::npos) << menu[1];
    EXPECT_NE(menu[2].find("Sum the squares"), std::string::npos) << menu[2];
    auto chosen = run("MACROS", "{ALT-M}s");
    EXPECT_TRUE(shows(chosen, 3, "385")) << sheetRow(chosen, 3);
    auto left = run("MACROS", "{ALT-M}{ESC}x~");
    EXPECT_TRUE(shows(left, 1, "x")) << sheetRow(left, 1);  // Escape leaves the macro; READY again
}

TEST_F(MacroRun, TheLoanMenusRunTheSheetsMacros) {
    build("loan.toml", "LOAN");
    EXPECT_EQ(run("LOAN", "/LI")[0].substr(0, 3), "B3:");
    EXPECT_EQ(run("LOAN", "/LT")[0].substr(0, 4), "A11:");
    // The menu built from the cells, then its item by hot key.
    auto sheetMenu = run("LOAN", "/LM");
    EXPECT_EQ(sheetMenu[1].substr(0, 12), "Inputs Table");
    EXPECT_EQ(run("LOAN", "/LMI")[0].substr(0, 3), "B3:");
    // A macro's keys typed as a script: GOTO, the address, Enter.
    EXPECT_EQ(run("LOAN", "{GOTO}B5~")[0].substr(0, 3), "B5:");
}

TEST_F(MacroRun, CellFunctionsReadTheRunningSession) {
    build("loan.toml", "LOAN");
    // Typed in B3 (row 3, a 12-wide column) and B4.
    auto s = run("LOAN", "{DOWN 2}{RIGHT}@CELLPOINTER(\"row\")~{DOWN}@CELL(\"width\",B3)~");
    EXPECT_TRUE(shows(s, 3, "$3.00")) << sheetRow(s, 3);
    EXPECT_TRUE(shows(s, 4, "1200.00%")) << sheetRow(s, 4);
    auto f = run("LOAN", "{DOWN 4}{RIGHT}@CELL(\"filename\",A1)~");
    EXPECT_NE(f[0].find("LOAN.WK1"), std::string::npos) << f[0];
}

TEST_F(MacroRun, AnEndlessLoopEndsWithTheKeys) {
    TempDir dir;
    dir.write("loop.toml",
              "[application]\ntitle = [\"\"]\n[names]\n\"\\\\A\" = \"B1\"\n[cells]\n"
              "B1 = \"{LET A1,A1+1}{BRANCH B1}\"\n");
    ProgramResult b = runCommand(shellQuote(kBin + "/tarvo-build") + " " +
                                     shellQuote(dir.path() + "/loop.toml") + " -o LOOP.OVR",
                                 work.path());
    ASSERT_EQ(b.status, 0) << b.out;
    auto s = run("LOOP", "{ALT-A}");
    EXPECT_EQ(s[0].substr(0, 3), "A1:");
}

}  // namespace
}  // namespace tarvo
