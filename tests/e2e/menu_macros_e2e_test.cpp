// The macro commands that build and change menus, in the running program:
// APPMENU, DELMENU and HINTTABLE on the default main menu, macro menus laid
// out in cells (a "*" hint opening a submenu, a ":" hint taken from a range)
// through MENUCALL, MENUBRANCH's slash form /XM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

// Results go to column B. Each macro stands alone, a blank cell below it;
// the APPMENU items branch to macros of their own, since the fourth column
// of the table's rows is one run of cells.
constexpr const char* kSource = R"TOML(
[application]
title = [""]

[sheet]
columns = 20
rows = 60
column-width = 10

[names]
"\\A" = "J1"
"\\B" = "J3"
"\\C" = "J5"
"\\D" = "J7"
"\\E" = "J9"
"\\F" = "J11"
"\\G" = "J13"
"\\H" = "J15"
"\\I" = "J17"
SUBMENU = "L1..M3"
INNER = "L5..L7"
ADDS = "L9..O11"
HIDE = "L13..L14"
HINTS = "L16..M17"
FLAT = "Q1..R3"
LONGHINT = "T1..T3"

[cells]
J1 = "{APPMENU ADDS}"
J3 = "{DELMENU HIDE}"
J5 = "{DELMENU}"
J7 = "{HINTTABLE HINTS}"
J9 = "{HINTTABLE}"
J11 = "{ONERROR J30,A20}{APPMENU L19..O19}"
J13 = "{MENUCALL SUBMENU}{LET B1,B1+1}"
J15 = "{MENUCALL FLAT}{LET B4,B4+10}"
J17 = "/XMFLAT~{LET B6,7}"
J30 = "{LET B10,1}"
L1 = "One"
M1 = "Two"
L2 = "*INNER"
M2 = "second"
M3 = "{LET B2,B2+1}"
L5 = "Deep"
L6 = "deep hint"
L7 = "{LET B3,B3+1}"
L9 = "F"
M9 = "new item"
N9 = "first added"
O9 = "{BRANCH O30}"
L10 = "F"
M10 = "go Under"
N10 = "second added"
O10 = "{BRANCH O32}"
L11 = "F"
M11 = 5
N11 = "skipped"
O11 = "{BRANCH O34}"
O30 = "{LET B7,11}"
O32 = "{LET B8,22}"
O34 = "{LET B9,33}"
L13 = "C"
L14 = "FR"
L16 = "M"
M16 = "Move it, new hint"
L17 = "FS"
M17 = "Save hint new"
L19 = "ZZ"
M19 = "bad"
N19 = "bad"
O19 = "{LET B11,1}"
Q1 = "Xone"
R1 = "Xtwo"
Q2 = ":LONGHINT"
R2 = "h2"
Q3 = "{LET B5,B5+1}"
R3 = "{LET B5,B5+2}"
T1 = "line one"
T2 = "line two"
T3 = "line three"
)TOML";

class MenuMacros : public ExampleRun {
  protected:
    void SetUp() override {
        work.write("mm.toml", kSource);
        ProgramResult r = buildApplication("mm.toml", "MM", work.path());
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // What column B of sheet row `row` shows (columns of 10, after the
    // row numbers).
    static std::string columnB(const std::vector<std::string>& screen, int row) {
        std::string text = sheetRow(screen, row);
        text = text.size() > 14 ? text.substr(14, 10) : "";
        const size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? "" : rstrip(text.substr(first));
    }
};

struct Shown {
    int line;  // screen line from 1, or a negative sheet row in column B
    std::string text;
};

struct Case {
    const char* what;
    const char* keys;
    std::vector<Shown> shows;
    std::vector<Shown> lacks;  // texts that must not be on those lines
};

TEST_F(MenuMacros, MenusBuiltAndChangedByMacros) {
    const Case cases[] = {
        // APPMENU: items at the end of File; a name without capitals keeps its
        // first letter as hot key, "go Under" gets one before the U; a row
        // whose name is no label is left out.
        {"added items end the menu",
         "{ALT-A}/F",
         {{3, "Import DIF Export DIF Import text Application new item go Under"}},
         {{3, "skipped"}}},
        {"a lower-case name's first letter", "{ALT-A}/FN", {{-7, "11"}}, {{-8, "22"}}},
        {"the first capital is the hot key", "{ALT-A}/FU", {{-8, "22"}}, {{-7, "11"}}},
        {"a second APPMENU replaces the first",
         "{ALT-A}{ALT-A}/F",
         {{3, "Application new item go Under"}},
         {{3, "go Under new item"}}},
        {"a path naming no item fails",
         "{ALT-F}",
         {{-10, "1"}, {24, "{APPMENU L19..O19}"}},
         {{-11, "1"}}},
        // DELMENU with a range removes, without one brings back.
        {"DELMENU hides a top item", "{ALT-B}/", {{2, "Worksheet Range Move Transpose"}}, {}},
        {"DELMENU hides a sub-item", "{ALT-B}/F", {{2, "Save Save as"}}, {{2, "Retrieve"}}},
        {"DELMENU alone shows them again", "{ALT-B}{ALT-C}/F", {{2, "Retrieve Save"}}, {}},
        // HINTTABLE with a range sets hints, without one puts them back.
        {"HINTTABLE sets a hint", "{ALT-D}/{RIGHT 3}", {{3, "Move it, new hint"}}, {}},
        {"HINTTABLE alone restores it", "{ALT-D}{ALT-E}/{RIGHT 3}", {{3, "Move a range"}}, {}},
        // MENUCALL of a menu with a "*" submenu: the chosen item runs as a
        // subroutine, then the menu comes back at that submenu until Escape,
        // and the macro goes on after the MENUCALL.
        {"a star hint opens a submenu", "{ALT-G}~", {{2, "Deep"}, {3, "deep hint"}}, {}},
        {"the kept menu comes back", "{ALT-G}~~", {{2, "Deep"}}, {{-1, "1"}}},
        {"Escape ends it and the macro goes on",
         "{ALT-G}~~{ESC}{ESC}",
         {{-3, "1"}, {-1, "1"}},
         {{2, "Deep"}}},
        // A colon hint gathers a range's cells, two blanks between.
        {"a colon hint reads its range",
         "{ALT-H}",
         {{2, "Xone Xtwo"}, {3, "line one  line two  line three"}},
         {}},
        // MENUCALL without a submenu: the subroutine, then on after it.
        {"a plain MENUCALL returns", "{ALT-H}{RIGHT}~", {{-5, "2"}, {-4, "10"}}, {}},
        {"Escape leaves a MENUCALL menu", "{ALT-H}{ESC}", {{-4, "10"}}, {{-5, "1"}}},
        // /XM branches to the item's macro: nothing after it runs.
        {"/XM branches", "{ALT-I}~", {{-5, "1"}}, {{-6, "7"}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> screen = screenAfter("MM", c.keys);
        auto text = [&](const Shown& s) {
            return s.line < 0 ? columnB(screen, -s.line) : screen[size_t(s.line - 1)];
        };
        for (const Shown& s : c.shows) {
            if (s.line < 0)
                EXPECT_EQ(text(s), s.text) << c.what << ": B" << -s.line;
            else
                EXPECT_TRUE(has(text(s), s.text))
                    << c.what << ": line " << s.line << " is " << text(s);
        }
        for (const Shown& s : c.lacks) {
            if (s.line < 0)
                EXPECT_NE(text(s), s.text) << c.what << ": B" << -s.line;
            else
                EXPECT_FALSE(has(text(s), s.text))
                    << c.what << ": line " << s.line << " is " << text(s);
        }
    }
}

}  // namespace
}  // namespace tarvo
