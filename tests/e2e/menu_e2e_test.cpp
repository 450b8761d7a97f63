// The main menu in the running program, in each of the three styles the
// application can choose: opened with "/" or "<", walked by arrows, hot keys
// and typed paths, left with Escape, with the screen compared against the
// expected screens in tests/e2e/screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

// A worksheet with a label and an application menu item in front of the
// built-in ones; the style is filled in per test.
constexpr const char* kSource = R"TOML(
[application]
title = ["", "Menu test"]

[settings.fields]
menuStyle = STYLE

[sheet]
columns = 8
rows = 40

[cells]
A1 = "Menu test sheet"
B3 = { entry = "42", input = true }
H2 = "{GOTO}B3~"

[[menu]]
name = "&Sheet"
hint = "Sheet commands of this application"

[[menu.items]]
name = "&Inputs"
hint = "Go to the input"
macro = "H2"
)TOML";

class MenuRun : public ::testing::TestWithParam<int> {
  protected:
    TempDir work;
    TempDir swap;

    void build(int style) {
        std::string source = kSource;
        source.replace(source.find("STYLE"), 5, std::to_string(style));
        work.write("menu.toml", source);
        ProgramResult built = buildApplication("menu.toml", "MENU", work.path());
        ASSERT_EQ(built.status, 0) << built.out;
    }
    std::string screen(const std::string& keys) {
        ProgramResult r = runHeadless(work, swap, "MENU", keys);
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
    // Compares with tests/e2e/screens/NAME.txt; TARVO_UPDATE_SCREENS writes it.
    void expectScreen(const std::string& name, const std::string& actual) {
        const std::filesystem::path path =
            std::filesystem::path(TARVO_SOURCE_DIR) / "tests/e2e/screens" / (name + ".txt");
        if (std::getenv("TARVO_UPDATE_SCREENS")) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << actual;
            return;
        }
        std::ifstream in(path);
        ASSERT_TRUE(in) << "missing expected screen " << path;
        std::stringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(expected.str(), actual) << "screen " << name;
    }
};

const char* styleName(int style) {
    return style == 0 ? "ring" : style == 1 ? "pull_down" : "pop_up";
}

TEST_P(MenuRun, OpensWalksAndLeavesTheScreenAsItWas) {
    const int style = GetParam();
    build(style);
    const std::string name = styleName(style);
    // The top level, then the Worksheet menu by an arrow and Enter, then a
    // submenu two levels down by hot keys.
    expectScreen("menu_" + name + "_open", screen("/"));
    expectScreen("menu_" + name + "_worksheet", screen("/{RIGHT}~"));
    expectScreen("menu_" + name + "_global", screen("<wg{DOWN}"));
    // A path typed at once, as a macro would: File, then Erase.
    expectScreen("menu_" + name + "_file_erase", screen("/FE"));
    // Escape back out, level by level: the worksheet as before, cells and
    // all, and READY again.
    const std::string before = screen("");
    EXPECT_EQ(screen("/wg{ESC}{ESC}{ESC}"), before);
    EXPECT_EQ(screen("/wg{BREAK}"), before);
    EXPECT_NE(before.find("READY"), std::string::npos);
    EXPECT_NE(before.find("Menu test sheet"), std::string::npos);
    // A key that names no item beeps and changes nothing.
    EXPECT_EQ(screen("/z"), screen("/"));
}

TEST_P(MenuRun, MacroItemAndCommandItemDoTheirWork) {
    build(GetParam());
    // The application's macro item: its macro takes the pointer to B3.
    // Typing then replaces the 42 there (in every style, the pull-down bar
    // included, which keeps the top line).
    const std::string macro = screen("/si77~");
    EXPECT_NE(macro.find("77"), std::string::npos) << macro;
    EXPECT_EQ(macro.find("42"), std::string::npos) << macro;
    EXPECT_NE(macro.find("READY"), std::string::npos) << macro;
    // Range Erase asks for the range; B3 typed, its 42 is gone and the menu
    // has ended.
    const std::string before = screen("");
    EXPECT_NE(before.find("42"), std::string::npos);
    const std::string erased = screen("/reb3~");
    EXPECT_EQ(erased.find("42"), std::string::npos) << erased;
    EXPECT_NE(erased.find("READY"), std::string::npos) << erased;
    // Cancelling the range prompt leaves the cell.
    EXPECT_NE(screen("/re{ESC 4}").find("42"), std::string::npos);
}

std::string topLine(const std::string& screen) {
    return screen.substr(0, screen.find('\n'));
}

// Between menus the pull-down bar stays on the top line: at the start,
// after the pointer moves, after a menu is left and after a macro item ran
// (each ends with a full redraw or a cell-line refresh). The ring style
// keeps the cell line there.
TEST_F(MenuRun, PullDownBarStaysOnTheTopLineInReady) {
    build(1);
    const std::string bar = topLine(screen("/"));
    ASSERT_NE(bar.find("Sheet Worksheet Range"), std::string::npos) << bar;
    for (const char* keys : {"", "{RIGHT}{DOWN 2}", "/wg{ESC}{ESC}{ESC}", "/wg{BREAK}", "/si"}) {
        const std::string shown = screen(keys);
        EXPECT_EQ(topLine(shown), bar) << "keys " << keys << "\n" << shown;
        EXPECT_NE(shown.find("READY"), std::string::npos) << "keys " << keys;
    }
    build(0);
    EXPECT_EQ(topLine(screen("{RIGHT}")).rfind("B1:", 0), 0u);
}

// A style change while a menu is open leaves the menu and MENU mode and
// draws the whole screen in the new style: here a macro menu's item whose
// own macro switches to the pull-down style before its submenu would open.
TEST_F(MenuRun, StyleChangeWhileAMenuIsOpenEndsTheMenu) {
    std::string source = kSource;
    source.replace(source.find("STYLE"), 5, "0");
    source.replace(source.find("[cells]"), 0, "[names]\n\"\\\\M\" = \"D20\"\nDEEP = \"E30\"\n\n");
    source.replace(source.find("H2 = "), 0,
                   "D20 = \"{MENUBRANCH E20}\"\n"
                   "D21 = \"{LET B4,1}\"\n"
                   "E20 = \"Bar\"\n"
                   "E21 = \"*DEEP\"\n"
                   "E22 = \"{PULLDOWNMENU}\"\n"
                   "E30 = \"Inner\"\n"
                   "E31 = \"Inner hint\"\n"
                   "E32 = \"{LET B5,1}\"\n");
    work.write("menu.toml", source);
    ProgramResult built = buildApplication("menu.toml", "MENU", work.path());
    ASSERT_EQ(built.status, 0) << built.out << source;
    const std::vector<std::string> rows = lines(screen("{ALT-M}b"));
    ASSERT_GE(rows.size(), 10u);
    // The pull-down bar on the top line, no submenu, READY again, and the
    // macro went on after its MENUBRANCH.
    EXPECT_NE(rows[0].find("Sheet Worksheet Range"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].find("Inner"), std::string::npos) << rows[1];
    const std::string all = screen("{ALT-M}b");
    EXPECT_NE(all.find("READY"), std::string::npos) << all;
    EXPECT_EQ(all.find("Inner"), std::string::npos) << all;
    EXPECT_EQ(rstrip(rows[5]), "                1") << rows[5];  // B4
    // Nothing of the ring layout stays beside the narrower windows: the
    // screen is the one the pull-down style starts with, B4 apart.
    std::string started = source;
    started.replace(started.find("menuStyle = 0"), 13, "menuStyle = 1");
    started.replace(started.find("D21 = "), 0, "B4 = 1\n");
    const std::string let = "D21 = \"{LET B4,1}\"";
    started.replace(started.find(let), let.size(), "D21 = \"\"");
    work.write("menu.toml", started);
    built = buildApplication("menu.toml", "MENU", work.path());
    ASSERT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(rows, lines(screen(""))) << started;
}

// A dialog of the main menu with an opener: its options open in a box of
// their own; choosing the pull-down style there and OK in both ends the menu
// and the screen is the pull-down one.
TEST_F(MenuRun, OpenerInADialogOpensItsOptionsInABoxOfTheirOwn) {
    std::string source = kSource;
    source.replace(source.find("STYLE"), 5, "0");
    source += R"TOML(
[[menu]]
name = "&Look"
kind = "dialog"
column = 10
row = 5
width = 40
height = 10

[[menu.items]]
name = "&More"
kind = "opener"
column = 3
row = 2

[[menu.items.items]]
kind = "options"
binding = 1
column = 2
row = 2

[[menu.items.items.items]]
name = "&Ring"
kind = "option"
width = 0
column = 3
row = 2
action = 1

[[menu.items.items.items]]
name = "&Pull-down"
kind = "option"
width = 1
column = 3
row = 3
action = 1
)TOML";
    work.write("menu.toml", source);
    ProgramResult built = buildApplication("menu.toml", "MENU", work.path());
    ASSERT_EQ(built.status, 0) << built.out;
    // Pull-down chosen in the box More opens, OK in the box and in the
    // dialog: the menu is gone and the bar is on the top line.
    const std::string after = screen("/lmpoo");
    std::vector<std::string> rows = lines(after);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find("Sheet Look Worksheet Range"), std::string::npos) << after;
    EXPECT_NE(after.find("READY"), std::string::npos) << after;
    // CANCEL in the box, or in the dialog, takes the choice back: the ring
    // style stays, and the menu with it until Escape.
    for (const char* keys : {"/lmpco", "/lmpoc{ESC}"}) {
        rows = lines(screen(keys));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].rfind("A1:", 0), 0u) << keys << "\n" << rows[0];
    }
}

// GETFILE offers the files of the directory it names, not the current one.
TEST_F(MenuRun, GetFileListsTheDirectoryItNames) {
    std::filesystem::create_directories(work.path() + "/SUB");
    work.write("SUB/INNER.TXT", "x");
    work.write("OUTER.TXT", "x");
    // Enter takes the first entry of the list: the file in the directory
    // named, or in the current one when the directory is empty.
    struct Case {
        const char* directory;
        const char* chosen;
        const char* notChosen;
    } cases[] = {{"SUB", "\\SUB\\INNER.TXT", "OUTER.TXT"}, {"", "\\OUTER.TXT", "INNER.TXT"}};
    for (const Case& c : cases) {
        std::string source = kSource;
        source.replace(source.find("STYLE"), 5, "0");
        source.replace(source.find("H2 = "), 0,
                       std::string("H4 = '{GETFILE \"TXT\",\"") + c.directory + "\",B5}'\n");
        source.replace(source.find("macro = \"H2\""), 12, "macro = \"H4\"");
        work.write("menu.toml", source);
        ProgramResult built = buildApplication("menu.toml", "MENU", work.path());
        ASSERT_EQ(built.status, 0) << built.out;
        const std::string stored = screen("/si~");
        EXPECT_NE(stored.find(c.chosen), std::string::npos) << c.directory << "\n" << stored;
        EXPECT_EQ(stored.find(c.notChosen), std::string::npos) << c.directory << "\n" << stored;
        // The prompt gives the mode back when it ends: READY on the status line.
        const std::vector<std::string> rows = lines(stored);
        ASSERT_FALSE(rows.empty());
        EXPECT_TRUE(rstrip(rows.back()).ends_with("READY")) << c.directory << "\n" << rows.back();
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, MenuRun, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(styleName(info.param)); });

}  // namespace
}  // namespace tarvo
