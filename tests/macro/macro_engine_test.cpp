// The macro engine in a running session: macros in cells started by
// Alt+letter, their keys reaching the worksheet, the commands of each group,
// nesting limits, the error trap and breaks. Each case is a small worksheet
// whose macro starts at H1 under the name \A.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "macro/macro_session.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::MacroSession;

// A worksheet of 20 columns and 200 rows; `cells` and `names` are TOML
// lines of their tables. \A names H1 unless `names` gives it.
std::string sheet(const std::string& cells, const std::string& names = {}) {
    // The text ends in the [cells] table, so a caller can add a further table, such as [screen],
    // behind the returned string. The macros in `cells` stand in single quotes, TOML's literal
    // strings, which keep their backslashes and double quotes as they are.
    std::string source =
        "[application]\ntitle = [\"\"]\n[sheet]\ncolumns = 20\nrows = 200\n[names]\n";
    // The search text is what a TOML line holds: a quoted key with its backslash doubled, "\\A"
    // for the name \A. The default is left out when `names` has this key, because TOML does not
    // allow a key twice in a table. It is still added when `names` defines other macros.
    if (names.find("\"\\\\A\"") == std::string::npos) source += "\"\\\\A\" = \"H1\"\n";
    source += names + "\n[cells]\n" + cells + "\n";
    return source;
}

// One worksheet, the keys typed into it and the cells checked afterwards, as pairs of address and
// text. Numbers are compared as text too, and an empty text means that the cell has to show
// nothing. An empty `names` still gets \A from sheet().
struct Case {
    const char* title;
    const char* cells;
    const char* names;
    const char* keys;
    std::vector<std::pair<const char*, const char*>> expect;
};

// googletest finds this function through the namespace of Case and prints the title in its
// messages; without it a parameter would appear as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.title;
}

class MacroCases : public ::testing::TestWithParam<Case> {};

TEST_P(MacroCases, CellsAfterTheMacro) {
    const Case& c = GetParam();
    MacroSession s(sheet(c.cells, c.names));
    ASSERT_TRUE(s.ready());
    // A macro may go on after the typed keys are used up, and this sets how far. It has to be set
    // before type(), which runs the macro: the case whose macro branches to itself forever depends
    // on the limit to end.
    s.macros().setStepsAfterInputEnded(20000);
    s.type(c.keys);
    // The message carries the screen because a macro that stopped with an error shows its text
    // there and not in a cell.
    for (const auto& [address, value] : c.expect)
        EXPECT_EQ(s.cell(address), value) << c.title << ", cell " << address << "\n"
                                          << s.screenText();
}

// Keys delivered by a macro, with repeat counts and the forms of names.
INSTANTIATE_TEST_SUITE_P(
    Keys, MacroCases,
    ::testing::Values(
        Case{"a repeat count moves three rows", "H1 = '{DOWN 3}x~'", "", "{ALT-A}", {{"A4", "x"}}},
        Case{"a count of 0 delivers nothing", "H1 = '{DOWN 0}y~'", "", "{ALT-A}", {{"A1", "y"}}},
        Case{"a count above 32000 counts as 1",
             "H1 = '{DOWN 40000}z~'",
             "",
             "{ALT-A}",
             {{"A2", "z"}}},
        Case{"names in lower case and one letter",
             "H1 = '{d}{down}{R}w~'",
             "",
             "{ALT-A}",
             {{"B3", "w"}}},
        Case{"braced brace and tilde are characters",
             "H1 = '{{}a{~}~'",
             "",
             "{ALT-A}",
             {{"A1", "{a~"}}},
        Case{"comments and empty braces are nothing",
             "H1 = '{;note}{}q{;open'",
             "",
             "{ALT-A}~",
             {{"A1", "q"}}},
        Case{"the cell below goes on; an empty label is skipped; a blank ends",
             "H1 = 'a'\nH2 = \"'\"\nH3 = 'b~'\nH5 = '{DOWN}c~'",
             "",
             "{ALT-A}",
             {{"A1", "ab"}, {"A2", ""}}},
        Case{"keys typed meanwhile follow in order",
             "H1 = '{LET B1,1}{LET B2,2}'",
             "",
             "{ALT-A}{DOWN}x~",
             {{"A2", "x"}, {"B2", "2"}}},
        Case{"Alt+letter without a macro only beeps",
             "H1 = 'no'",
             "\"\\\\A\" = \"H9\"",
             "{ALT-B}y~",
             {{"A1", "y"}}}));

// Flow control: subroutines, arguments, branches, FOR, IF, RESTART.
INSTANTIATE_TEST_SUITE_P(
    Flow, MacroCases,
    ::testing::Values(
        Case{"a subroutine call with arguments and DEFINE",
             "H1 = '{SUB 1+2,\"x,y\"}{LET A3,\"after\"}'\nH10 = '{DEFINE A1:value,A2}'",
             "SUB = \"H10\"",
             "{ALT-A}",
             {{"A1", "3"}, {"A2", "x,y"}, {"A3", "after"}}},
        Case{"DEFINE :STRING keeps the text of a formula",
             "H1 = '{SUB 1+2}'\nH10 = '{DEFINE A1:string}'",
             "SUB = \"H10\"",
             "{ALT-A}",
             {{"A1", "1+2"}}},
        Case{
            "nested calls return to the cell they left",
            "H1 = '{ONE}{LET A3,3}'\nH10 = '{TWO}{LET A2,2}'\nH20 = '{LET A1,1}{RETURN}{LET A9,9}'",
            "ONE = \"H10\"\nTWO = \"H20\"",
            "{ALT-A}",
            {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"A9", ""}}},
        Case{"BRANCH to a quoted address",
             "H1 = '{BRANCH \"H5\"}{LET A1,1}'\nH5 = '{LET A2,2}'",
             "",
             "{ALT-A}",
             {{"A1", ""}, {"A2", "2"}}},
        Case{"DISPATCH through a label",
             "H1 = '{DISPATCH J1}'\nJ1 = 'H7'\nH7 = '{LET A1,7}'",
             "",
             "{ALT-A}",
             {{"A1", "7"}}},
        Case{"IF false skips the rest of the cell",
             "H1 = '{IF 1=2}{LET A1,1}'\nH2 = '{IF 2=2}{LET A2,2}'\nH3 = '{IF \"s\"}{LET A3,3}'",
             "",
             "{ALT-A}",
             {{"A1", ""}, {"A2", "2"}, {"A3", ""}}},
        Case{"FOR upwards",
             "H1 = '{FOR C1,1,3,1,LOOP}{LET A9,C1}'\nH10 = '{LET A1,A1+C1}'",
             "LOOP = \"H10\"",
             "{ALT-A}",
             {{"A1", "6"}, {"A9", "4"}}},
        Case{"FOR with a negative step",
             "H1 = '{FOR C1,3,1,-1,LOOP}'\nH10 = '{LET A1,A1*10+C1}'",
             "LOOP = \"H10\"",
             "{ALT-A}",
             {{"A1", "321"}, {"C1", "0"}}},
        Case{"FOR with a zero step and start below stop does not run",
             "H1 = '{FOR C1,1,3,0,LOOP}{LET A2,1}'\nH10 = '{LET A1,99}'",
             "LOOP = \"H10\"",
             "{ALT-A}",
             {{"A1", ""}, {"A2", "1"}, {"C1", "1"}}},
        Case{"FORBREAK ends the loop and its subroutine",
             "H1 = '{FOR C1,1,9,1,LOOP}{LET A2,C1}'\nH10 = '{IF C1=3}{FORBREAK}'\n"
             "H11 = '{LET A1,A1+1}'",
             "LOOP = \"H10\"",
             "{ALT-A}",
             {{"A1", "2"}, {"A2", "3"}}},
        Case{"nested FOR loops",
             "H1 = '{FOR C1,1,3,1,OUTER}'\nH10 = '{FOR C2,1,4,1,INNER}'\n"
             "H20 = '{LET A1,A1+1}'",
             "OUTER = \"H10\"\nINNER = \"H20\"",
             "{ALT-A}",
             {{"A1", "12"}}},
        Case{"RESTART inside a subroutine makes it the macro",
             "H1 = '{SUB}{LET A2,2}'\nH10 = '{RESTART}{LET A1,1}'",
             "SUB = \"H10\"",
             "{ALT-A}",
             {{"A1", "1"}, {"A2", ""}}},
        Case{"QUIT stops at once",
             "H1 = '{LET A1,1}{QUIT}{LET A2,2}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}, {"A2", ""}}},
        Case{"the slash forms",
             "H1 = '/XGH5~'\nH5 = '/XCH10~/XI1=2~{LET A2,2}'\nH10 = '{LET A1,1}/XR'",
             "",
             "{ALT-A}",
             {{"A1", "1"}, {"A2", ""}}}));

// Cell commands.
INSTANTIATE_TEST_SUITE_P(
    Cells, MacroCases,
    ::testing::Values(
        Case{"LET evaluates, keeps quotes of its value, falls back to a label",
             "H1 = '{LET A1,2*3}{LET A2,\"x\"}{LET A3,1+1:string}{LET A4,abc}'",
             "",
             "{ALT-A}",
             {{"A1", "6"}, {"A2", "x"}, {"A3", "1+1"}, {"A4", "abc"}}},
        Case{"PUT by offsets", "H1 = '{PUT B1..D3,2,1,\"p\"}'", "", "{ALT-A}", {{"D2", "p"}}},
        Case{"BLANK erases a range",
             "A1 = 1\nA2 = 2\nA3 = 3\nH1 = '{BLANK A1..A2}'",
             "",
             "{ALT-A}",
             {{"A1", ""}, {"A2", ""}, {"A3", "3"}}},
        Case{"CONTENTS gives the cell as shown",
             "A1 = { entry = \"1234.5\", format = \",2\" }\nH1 = '{CONTENTS B1,A1}{CONTENTS "
             "B2,A1,12}'",
             "",
             "{ALT-A}",
             {{"B1", "1,234.50 "}, {"B2", "   1,234.50 "}}},
        Case{"GET stores a key by its name",
             "H1 = '{GET A1}{GET A2}{GET A3}'",
             "",
             "{ALT-A}{EDIT}x~",
             {{"A1", "{EDIT}"}, {"A2", "x"}, {"A3", "~"}}},
        Case{"GET names Backspace by its first name",
             "H1 = '{GET A1}'",
             "",
             "{ALT-A}{BS}",
             {{"A1", "{BACKSPACE}"}}},
        Case{"LOOK sees the first waiting key", "H1 = '{LOOK A1}'", "", "{ALT-A}", {{"A1", ""}}},
        Case{"PRODUCT and VERSION",
             "H1 = '{PRODUCT A1}{VERSION A2}'",
             "",
             "{ALT-A}",
             {{"A1", "Tarvo"}, {"A2", "6.00"}}},
        Case{"GETLABEL and GETNUMBER read a line",
             "H1 = '{GETLABEL \"Name?\",A1}{GETNUMBER A2}'",
             "",
             "{ALT-A}Ann~2+3~",
             {{"A1", "Ann"}, {"A2", "5"}}},
        Case{"RECALC repeats until its condition holds",
             "B1 = '+B1+1'\nH1 = '{LET A1,B1}{RECALC B1,B1>=A1+6}{LET A2,B1-A1}'",
             "",
             "{ALT-A}",
             {{"A2", "6"}}},
        Case{"RECALC runs its count of passes, 1 to 1000",
             "B1 = '+B1+1'\nC1 = '+C1+1'\nD1 = '+D1+1'\n"
             "H1 = '{LET A1,B1}{RECALC B1,0,3}{RECALCCOL C1,0,0}{RECALC D1,0,5000}'\n"
             "H2 = '{LET A2,B1-A1}{LET A3,C1-A1}{LET A4,D1-A1}'",
             "",
             "{ALT-A}",
             {{"A2", "3"}, {"A3", "1"}, {"A4", "1000"}}},
        Case{"GETNUMBER of a text stores ERR",
             "H1 = '{GETNUMBER A1}'",
             "",
             "{ALT-A}\"t\"~",
             {{"A1", "ERR"}}}));

// The error trap and the limits.
INSTANTIATE_TEST_SUITE_P(
    Errors, MacroCases,
    ::testing::Values(
        Case{"ONERROR catches an unknown subroutine with the cell in the message",
             "H1 = '{ONERROR TRAP,A9}{NOSUCH 1}'\nH10 = '{LET A1,99}'",
             "TRAP = \"H10\"",
             "{ALT-A}",
             {{"A1", "99"}, {"A9", "Error in a macro command H1: {NOSUCH 1}"}}},
        Case{"ONERROR catches a bad location",
             "H1 = '{ONERROR H10,A9}{BRANCH 12.5}'\nH10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}, {"A9", "Invalid cell or range in a macro H1: {BRANCH 12.5}"}}},
        Case{"recursion stops at level 50",
             "H1 = '{LET A1,A1+1}{REC}'",
             "REC = \"H1\"",
             "{ALT-A}",
             {{"A1", "50"}}},
        Case{"an eleventh FOR loop is an error",
             "H1 = '{ONERROR H50,A9}{FOR C1,1,1,1,L}'\nH10 = '{LET A1,A1+1}{FOR C1,1,1,1,L}'\n"
             "H50 = '{LET A2,A1}'",
             "L = \"H10\"",
             "{ALT-A}",
             {{"A2", "10"},
              {"A9",
               "Error in a macro command H10: "
               "{FOR C1,1,1,1,L}"}}},
        Case{"a missing brace is reported",
             "H1 = '{ONERROR H10,A9}{LET A1,1'\nH10 = '{LET A2,2}'",
             "",
             "{ALT-A}",
             {{"A1", ""}, {"A2", "2"}, {"A9", "Error in a macro command H1: {LET A1,1"}}},
        Case{"a wrong argument count is reported",
             "H1 = '{ONERROR H10,A9}{LET A1}'\nH10 = '{LET A2,2}'",
             "",
             "{ALT-A}",
             {{"A2", "2"}, {"A9", "Error in a macro command H1: {LET A1}"}}},
        Case{"Ctrl-Break goes to the trap with the text Break",
             "H1 = '{ONERROR H10,A9}'\nH2 = '{LET A1,A1+1}{BRANCH H2}'\nH10 = '{LET A2,2}'",
             "",
             "{ALT-A}{BREAK}",
             {{"A2", "2"}, {"A9", "Break"}}},
        Case{"an endless loop ends when the keys run out",
             "H1 = '{LET A1,A1+1}{BRANCH H1}'",
             "",
             "{ALT-A}",
             {{"A2", ""}}}));

// Screen and environment switches, tables, colours and messages: the
// argument checks (caught by the trap into A9) and what can be read back.
INSTANTIATE_TEST_SUITE_P(
    Switches, MacroCases,
    ::testing::Values(
        Case{"FDO takes keys 1 to 12 only",
             "H1 = '{ONERROR H10,A9}{FDO 13,H5}'\nH10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}, {"A9", "Error in a macro command H1: {FDO 13,H5}"}}},
        Case{"FON 0 is an error",
             "H1 = '{ONERROR H10,A9}{FON 0}'\nH10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}}},
        Case{"COLOR takes palette entries 0 to 34",
             "H1 = '{ONERROR H10,A9}{COLOR 34,7}{COLOR 35,7}'\n"
             "H10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}, {"A9", "Error in a macro command H1: {COLOR 35,7}"}}},
        Case{"BOXCHARSON is accepted and changes nothing",
             "H1 = '{BOXCHARSON}{BOXCHARSOFF}{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}}},
        Case{"CONTEXT refuses a negative context",
             "H1 = '{ONERROR H10,A9}{CONTEXT 4}{CONTEXT -1}'\n"
             "H10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}}},
        Case{"a window command with a wrong count does nothing",
             "H1 = '{ONERROR H10,A9}{HELPBOX 1}{SETKEY A1,A2}{LET A2,2}'\nH10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", ""}, {"A2", "2"}}},
        Case{"SAVEPOS keeps the pointer and RESTOREPOS brings it back",
             "H1 = '{DOWN 3}{RIGHT}{SAVEPOS A9}{HOME}{RESTOREPOS A9}z~'",
             "",
             "{ALT-A}",
             {{"B4", "z"}}},
        Case{
            "RESTOREPOS of numbers out of range is message 255",
            "H1 = '{ONERROR H10,B9}{RESTOREPOS A9}'\nA9 = \"'0 0 0 0 0 0 0 0\"\nH10 = '{LET A1,1}'",
            "",
            "{ALT-A}",
            {{"A1", "1"}, {"B9", "Invalid cell or range in a macro H1: {RESTOREPOS A9}"}}},
        Case{"GETDEFDIR ends in a backslash",
             "H1 = '{GETDEFDIR A1}{LET A2,@RIGHT(A1,1)}'",
             "",
             "{ALT-A}",
             {{"A2", "\\"}}},
        Case{"FORM without forms fails",
             "H1 = '{ONERROR H10,A9}{FORM A1..B2}'\nH10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}}},
        Case{"FORMBREAK with no form fails",
             "H1 = '{ONERROR H10,A9}{FORMBREAK}'\nH10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}}},
        Case{"APPENDBELOW copies under the target",
             "A1 = 1\nA2 = 2\nC1 = 7\nC2 = 8\nH1 = '{APPENDBELOW A1..A2,C1..C2}'",
             "",
             "{ALT-A}",
             {{"A3", "7"}, {"A4", "8"}}},
        Case{"APPENDBELOW extends the target's name and ranges ending on its last row",
             "A1 = 1\nA2 = 2\nC1 = 7\nC2 = 8\nE2 = 5\nE3 = 6\nF1 = 4\nF2 = 3\n"
             "H1 = '{APPENDBELOW LIST,C1}{APPENDBELOW LIST,C2}{BLANK OTHER}{BLANK KEEP}'",
             "LIST = \"A1..A2\"\nOTHER = \"E2\"\nKEEP = \"F1\"",
             "{ALT-A}",
             {{"A3", "7"}, {"A4", "8"}, {"E2", ""}, {"E3", ""}, {"F1", ""}, {"F2", "3"}}},
        Case{"APPENDRIGHT extends the target's name over the new columns",
             "A1 = 1\nB1 = 2\nC5 = 7\nC6 = 8\nH1 = '{APPENDRIGHT LIST,C5}{APPENDRIGHT LIST,C6}'",
             "LIST = \"A1..B1\"",
             "{ALT-A}",
             {{"C1", "7"}, {"D1", "8"}}},
        Case{"APPENDBELOW past the last row fails and extends nothing",
             "C1 = 7\nH1 = '{ONERROR H10,A9}{APPENDBELOW LIST,C1}'\nH10 = '{LET A1,1}'",
             "LIST = \"B199..B200\"",
             "{ALT-A}",
             {{"A1", "1"}}},
        Case{"DISPLAY without arguments fails",
             "H1 = '{ONERROR H10,A9}{DISPLAY}'\nH10 = '{LET A1,1}'",
             "",
             "{ALT-A}",
             {{"A1", "1"}}}));

TEST(MacroEngine, FrameAndFileSwitches) {
    MacroSession s(sheet("H1 = '{BORDERSOFF}{WKTCOMPATIBLEOFF}{ENCRYPTON}{SAVEOVRON}'"));
    ASSERT_TRUE(s.ready());
    // The column letters must be on the screen first; otherwise their absence after the macro
    // would prove nothing about BORDERSOFF.
    ASSERT_NE(s.screenText().find("        A        B"), std::string::npos);
    s.type("{ALT-A}");
    EXPECT_EQ(s.screenText().find("        A        B"), std::string::npos) << s.screenText();
    const ApplicationSettings& settings = s.harness.engine->loaded().settings;
    // The whole option value is compared, so the macro must end with these two bits set and no
    // other.
    EXPECT_EQ(settings.get(settings::worksheetFileOptions),
              settings::kCompressFiles | settings::kSealFiles);
    EXPECT_EQ(settings.get(settings::updateSwitch), 0);
}

TEST(MacroEngine, NameBoxAndHelpBoxFitTheScreen) {
    const struct {
        const char* command;
        int rows;
        int top, height;
    } cases[] = {
        {"{NAMEBOX 1,50}", 25, 1, 23},  // NAMEBOX may start on line 1
        {"{HELPBOX 1,2}", 25, 3, 2},    // HELPBOX not above line 3
        {"{NAMEBOX 3,1}", 25, 3, 3},    // a name list shows three lines
        {"{HELPBOX 20,10}", 25, 15, 10}, {"{NAMEBOX 0,0}", 25, 1, 18},
        {"{NAMEBOX 30,30}", 43, 13, 30}, {"{HELPBOX 3,50}", 43, 2, 41},
        {"{HELPBOX 40,10}", 50, 40, 10},
    };
    for (const auto& c : cases) {
        // The line count comes from a [screen] table put behind the sheet's own text, so a session
        // is built anew for the case.
        MacroSession s(sheet(std::string("H1 = '") + c.command + "'") +
                       "[screen]\nrows = " + std::to_string(c.rows) + "\n");
        ASSERT_TRUE(s.ready());
        s.type("{ALT-A}");
        const bool name = std::string(c.command).find("NAME") != std::string::npos;
        const MacroEngine::Box b = name ? s.macros().nameBox() : s.macros().helpBox();
        EXPECT_EQ(b.top, c.top) << c.command << " on " << c.rows << " lines";
        EXPECT_EQ(b.height, c.height) << c.command << " on " << c.rows << " lines";
    }
}

// The left column of J1..K2 holds ranges and the right one the contexts that belong to them. The
// pointer starts in A1, inside A1..A9, for context 3; one down and one right is B2 for 7; two to
// the right is C1, which is in neither range and gives 0.
TEST(MacroEngine, HelpTableGivesTheContextOfThePointersCell) {
    const struct {
        const char* moves;
        int context;
    } cases[] = {{"", 3}, {"{DOWN}{RIGHT}", 7}, {"{RIGHT 2}", 0}};
    for (const auto& c : cases) {
        // The moves are keys of the macro after HELPTABLE, so the context has to follow the
        // pointer and not stay as it was when the table was set.
        MacroSession s(sheet(std::string("H1 = '{HELPTABLE J1..K2}") + c.moves +
                             "'\nJ1 = 'A1..A9'\nK1 = 3\nJ2 = 'B2'\nK2 = 7"));
        ASSERT_TRUE(s.ready());
        EXPECT_EQ(s.session->macroSession().helpTableContext(), 0) << "before the table";
        s.type("{ALT-A}");
        EXPECT_EQ(s.session->macroSession().helpTableContext(), c.context) << c.moves;
    }
}

// DISPLAY's box: the shadow darkens the two columns right of it and the row
// below without changing their characters; a box without keep is taken
// down at the next refresh (here the macro's end), a kept one stays.
TEST(MacroEngine, DisplayBoxShadowAndKeep) {
    const struct {
        const char* frame;
        const char* keep;
        bool shadow, stays;
    } cases[] = {{"10", "1", false, true}, {"266", "1", true, true}, {"266", "0", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("frame ") + c.frame + ", keep " + c.keep);
        MacroSession s(sheet(std::string("H1 = '{DISPLAY \"Hello\",10,8,20,11,19,") + c.frame +
                             "," + c.keep + "}'"));
        ASSERT_TRUE(s.ready());
        const VideoMemory& video = s.harness.video;
        // Taken before the macro runs, as these cells just outside the box are what the shadow
        // changes and what must come back. The arguments are line, then column.
        const uint16_t rightBefore = video.cell(9, 21), belowBefore = video.cell(12, 15);
        s.type("{ALT-A}");
        EXPECT_EQ(s.row(9).find("Hello") != std::string::npos, c.stays) << s.screenText();
        if (c.stays) {
            // 0x08 is dark grey on black in text-mode colours. Without a shadow the cell must keep
            // the colour it had before the macro.
            const uint8_t dark = c.shadow ? 0x08 : cellAttribute(rightBefore);
            EXPECT_EQ(video.attribute(9, 21), dark);
            EXPECT_EQ(video.attribute(9, 22), c.shadow ? 0x08 : cellAttribute(video.cell(9, 22)));
            EXPECT_EQ(video.attribute(12, 15), c.shadow ? 0x08 : cellAttribute(belowBefore));
            // A cell holds a character and a colour in its 16 bits; the shadow may change the
            // colour alone.
            EXPECT_EQ(video.character(9, 21), cellCharacter(rightBefore));
            EXPECT_EQ(video.attribute(8, 21), cellAttribute(video.cell(7, 21)));
        } else {
            // Whole cells are compared here, so taking the box down has to bring back the colour
            // that the shadow had darkened as well as the characters.
            EXPECT_EQ(video.cell(9, 21), rightBefore);
            EXPECT_EQ(video.cell(12, 15), belowBefore);
        }
    }
}

// The pointer goes from A1 to A3, past row 2, and the rows down to 2 become titles. One step up
// brings it back to row 2 and the titles go, which shows as a titleLastRow of 0.
TEST(MacroEngine, AutoTitleSetsTitlesWhenThePointerPassesIt) {
    MacroSession s(sheet("H1 = '{AUTOTITLE 0,2}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}{DOWN 2}");
    // A reference, so the last check sees the window as it is after {UP}.
    WorksheetWindow& w = s.session->view().current();
    EXPECT_EQ(w.titleLastRow, 2);
    EXPECT_EQ(s.session->pointer().autoTitleRow, 2);
    s.type("{UP}");
    EXPECT_EQ(w.titleLastRow, 0) << "moving back up off the row removes them";
}

TEST(MacroEngine, FatalWithoutTextShowsTheHaltMessage) {
    MacroSession s(sheet("H1 = '{FATAL}{LET A1,1}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_NE(s.screenText().find("Macro Execution Halted"), std::string::npos) << s.screenText();
    // The rest of the cell after FATAL is not carried out.
    EXPECT_EQ(s.cell("A1"), "");
}

// The comma parts the message from the help context 12, and the text needs no quotes. With a
// context the engine adds the words about F1. No key is typed after Alt+A that could take the
// message down, so it is still on the screen when it is read.
TEST(MacroEngine, NonFatalWithAContextTellsOfF1) {
    MacroSession s(sheet("H1 = '{NONFATAL Check the rate,12}{LET A1,1}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_NE(s.screenText().find("Check the rate (Press [F1] for help)"), std::string::npos)
        << s.screenText();
}

TEST(MacroEngine, TitlesAndBottomLineShowTheirTexts) {
    MacroSession s(sheet("H1 = '{SETTITLE 1,\"My title\"}{SETBOTLINE \"F1 help  F10 quit\"}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_NE(s.row(1).find("My title"), std::string::npos) << s.screenText();
    EXPECT_NE(s.screenText().find("F1 help  F10 quit"), std::string::npos) << s.screenText();
}

// BRANCH needs a place to go, so without one it is an error, and with no ONERROR set the screen
// shows the error text followed by the cell's address and the command. The LET before it has taken
// effect and stays; the macro ends there, so H2 is not reached.
TEST(MacroEngine, ErrorWithoutTrapShowsMessageAndCellThenStops) {
    MacroSession s(sheet("H1 = '{LET A1,1}{BRANCH}'\nH2 = '{LET A2,2}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_TRUE(s.ended);  // the wait for Enter ran out of keys
    EXPECT_NE(s.screenText().find("Error in a macro command H1: {BRANCH}"), std::string::npos)
        << s.screenText();
    EXPECT_EQ(s.cell("A1"), "1");
    EXPECT_EQ(s.cell("A2"), "");
}

// REC names H1, so the macro calls itself from its first command and leaves no count in a cell;
// the limit shows in the message, with the cell and the call that went too far. The recursion case
// in the Errors group checks the number of levels.
TEST(MacroEngine, RecursionPastFiftyLevelsReports252) {
    MacroSession s(sheet("H1 = '{REC}'", "REC = \"H1\""));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_NE(s.screenText().find("Too many nested macro calls H1: {REC}"), std::string::npos)
        << s.screenText();
}

// The counterpart of the Ctrl-Break case in the Errors group: the same trap and loop, but BREAKOFF
// comes first, so the break must not reach the trap.
TEST(MacroEngine, BreakOffOnlyBeepsAtCtrlBreak) {
    MacroSession s(
        sheet("H1 = '{BREAKOFF}{ONERROR H10,A9}'\nH2 = '{LET A1,A1+1}{BRANCH H2}'\n"
              "H10 = '{LET A2,2}'"));
    ASSERT_TRUE(s.ready());
    // The loop has no end of its own, so the steps allowed after the last key decide when it
    // stops; they have to leave room for more than the 100 passes asked for below.
    s.macros().setStepsAfterInputEnded(5000);
    s.type("{ALT-A}{BREAK}");
    // The break beeps and the loop goes on; only the keys running out stop it.
    bool beeped = false;
    for (const auto& t : s.sound.tones) beeped = beeped || t.hertz == kErrorBeepHertz;
    EXPECT_TRUE(beeped);
    // A1 counts the passes of the loop, so a large number shows that it kept running after the
    // break.
    EXPECT_GT(std::stod(s.cell("A1")), 100);
    EXPECT_FALSE(s.macros().running());
}

// A1 starts as > and the macros append their own marks, so the cell records the order: >@ after
// \@, >@0 after \0 and >@01 after \1. A macro run twice would leave its mark twice. The macros
// stand in H1, H3 and H5 with blank cells between them, since a macro goes on into the cell below
// until a blank one ends it.
TEST(MacroEngine, StartupMacrosRunInTheOrderOfTheirLevels) {
    MacroSession s(
        sheet("H1 = '{LET A1,A1&\"1\"}'\nH3 = '{LET A1,A1&\"0\"}'\n"
              "H5 = '{LET A1,A1&\"@\"}'\nA1 = '>'",
              "\"\\\\1\" = \"H1\"\n\"\\\\0\" = \"H3\"\n\"\\\\@\" = \"H5\""));
    ASSERT_TRUE(s.ready());
    s.startStartupMacros();
    EXPECT_EQ(s.cell("A1"), ">@01");
}

TEST(MacroEngine, EscapeInReadyStartsBackslashOne) {
    MacroSession s(sheet("H5 = '{LET A1,\"esc\"}'", "\"\\\\1\" = \"H5\""));
    ASSERT_TRUE(s.ready());
    // `sheet` names H1 as \A here too, but that cell is empty, so the text in A1 comes from the \1
    // macro in H5.
    s.type("{ESC}");
    EXPECT_EQ(s.cell("A1"), "esc");
}

TEST(MacroEngine, PauseForInputTakesKeysUntilEnter) {
    MacroSession s(sheet("H1 = '{?}~{LET A2,A1}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}7~");
    // The user's 7 started an entry in A1; the user's Enter ended the pause
    // and was swallowed, and the macro's own Enter stored the entry.
    EXPECT_EQ(s.cell("A1"), "7");
    EXPECT_EQ(s.cell("A2"), "7");
}

// FDO ties F3 to the macro at H10. SETKEY takes a table with keys on the left and, on the right,
// the macro text itself instead of an address. A key is a character, as q, or a name in braces, as
// {HELP}. A q that the table did not catch would start an entry in the worksheet, and A2 would
// stay empty.
TEST(MacroEngine, FunctionKeysAndKeyTablesStartMacros) {
    MacroSession s(
        sheet("H1 = '{FDO 3,H10}{SETKEY J1..K2}'\nH10 = '{LET A1,\"f3\"}'\n"
              "J1 = 'q'\nK1 = '{LET A2,\"q\"}'\nJ2 = '{HELP}'\nK2 = '{LET A3,\"help\"}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}{F3}q{HELP}");
    EXPECT_EQ(s.cell("A1"), "f3");
    EXPECT_EQ(s.cell("A2"), "q");
    EXPECT_EQ(s.cell("A3"), "help");
}

TEST(MacroEngine, FunctionKeySwitchedOffBeeps) {
    MacroSession s(sheet("H1 = '{FOFF 9}{LET A1,1}'\nB1 = '+A1*2'"));
    ASSERT_TRUE(s.ready());
    // Counted once the session is up, so that tones from starting it are left out.
    const auto before = s.sound.tones.size();
    s.type("{ALT-A}{F9}");
    EXPECT_GT(s.sound.tones.size(), before);
}

TEST(MacroEngine, SynchronousRunReturnsWhenItsMacroEnds) {
    MacroSession s(sheet("H10 = '{LET A1,A1+1}{DOWN}x~'\nH11 = '{LET A3,5}'"));
    ASSERT_TRUE(s.ready());
    // {8, 10} is column 8, row 10, so H10. No key is typed: the call itself drives macro and
    // worksheet until the macro ends. From A1 the macro counts 0 + 1, moves down, types x into A2
    // and goes on to H11.
    s.macros().runSynchronously({8, 10});
    EXPECT_EQ(s.cell("A1"), "1");
    EXPECT_EQ(s.cell("A2"), "x");  // the keys reached the worksheet meanwhile
    EXPECT_EQ(s.cell("A3"), "5");  // and the run went on past the end of its cell
    EXPECT_FALSE(s.macros().running());
}

// DRILLDOWN pairs a range with a macro in one table row. Two down and one right puts the pointer
// in B3, inside B2..B3, and Enter there starts K1. The macro gets an argument, which DEFINE puts
// into A9: it is the range text from J1 and not the address of the pointer.
TEST(MacroEngine, DrillDownRunsTheMacroOfTheCellsRow) {
    MacroSession s(
        sheet("H1 = '{DRILLDOWN J1..K1}'\nJ1 = 'B2..B3'\n"
              "K1 = '{DEFINE A9}{LET A1,\"drilled\"}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}{DOWN 2}{RIGHT}~");
    EXPECT_EQ(s.cell("A1"), "drilled");
    EXPECT_EQ(s.cell("A9"), "B2..B3");
}

// ---------------------------------------------------------------- text files

class MacroFiles : public ::testing::Test {
  protected:
    // Gives a file of the temporary directory the form a macro uses: drive C, then the host path
    // with its slashes turned into backslashes. The test itself reaches the same file through dir,
    // by its bare name.
    std::string dos(const std::string& name) {
        std::string d = "C:" + dir.path() + "/" + name;
        for (char& c : d) c = c == '/' ? '\\' : c;
        return d;
    }
    testing::TempDir dir;
};

// A file command that works goes on in the next cell, and one that fails carries on in its own. So
// the LET after the first OPEN must not run, and the one after a READLN with nothing left must.
// The file holds first, CR, LF and second, 7 + 6 = 13 bytes. READLN takes the first 7 and hands
// over the line without its end, READ 500 stops at the 6 that are left, and SETPOS 2 with READ 3
// gives rst, as positions count from 0.
TEST_F(MacroFiles, WriteThenReadLinesAndBytes) {
    const std::string f = dos("OUT.TXT");
    MacroSession s(sheet("H1 = '{OPEN \"" + f +
                         "\",\"w\"}{LET A9,\"open failed\"}'\n"
                         "H2 = '{WRITELN \"first\"}'\nH3 = '{WRITE \"second\"}'\n"
                         "H4 = '{CLOSE}'\nH5 = '{OPEN \"" +
                         f +
                         "\",\"R\"}'\n"
                         "H6 = '{READLN A1}'\nH7 = '{GETPOS A2}'\nH8 = '{READ 500,A3}'\n"
                         "H9 = '{FILESIZE A4}'\nH10 = '{READLN A5}{LET A6,\"at end\"}'\n"
                         "H11 = '{SETPOS 2}'\nH12 = '{READ 3,A7}'\nH13 = '{CLOSE}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_EQ(s.cell("A9"), "");
    EXPECT_EQ(s.cell("A1"), "first");
    EXPECT_EQ(s.cell("A2"), "7");
    EXPECT_EQ(s.cell("A3"), "second");
    EXPECT_EQ(s.cell("A4"), "13");
    EXPECT_EQ(s.cell("A6"), "at end");  // no line left: the cell goes on
    EXPECT_EQ(s.cell("A7"), "rst");
    // Read from the host's side: WRITELN ended its line with CR LF, WRITE added nothing.
    EXPECT_EQ(dir.read("OUT.TXT"), "first\r\nsecond");
}

// The LET behind OPEN is the macro's own branch for failure. The macro is not stopped and goes on
// to H2, where READLN has no open file and fails in the same manner, so both LETs run.
TEST_F(MacroFiles, MissingFileGoesOnInTheSameCell) {
    MacroSession s(sheet("H1 = '{OPEN \"" + dos("NONE.TXT") +
                         "\",\"r\"}{LET A1,\"missing\"}'\nH2 = '{READLN A2}{LET A3,\"no file\"}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_EQ(s.cell("A1"), "missing");
    EXPECT_EQ(s.cell("A3"), "no file");
}

TEST_F(MacroFiles, AppendAddsAtTheEnd) {
    // The line is there before the macro opens the file, so the result shows both that mode A
    // keeps it and that writing starts behind it.
    dir.write("LOG.TXT", "one\r\n");
    const std::string f = dos("LOG.TXT");
    MacroSession s(sheet("H1 = '{OPEN \"" + f + "\",\"A\"}'\nH2 = '{WRITELN \"two\"}{CLOSE}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_EQ(dir.read("LOG.TXT"), "one\r\ntwo\r\n");
}

// A wrong mode letter goes to the ONERROR trap, whereas a missing file lets the cell go on. The
// letter must be refused before a file is made, which the last check looks for on the host.
TEST_F(MacroFiles, AnotherModeLetterIsAnError) {
    MacroSession s(sheet("H1 = '{ONERROR H10,A9}{OPEN \"" + dos("X.TXT") +
                         "\",\"Q\"}'\n"
                         "H10 = '{LET A1,1}'"));
    ASSERT_TRUE(s.ready());
    s.type("{ALT-A}");
    EXPECT_EQ(s.cell("A1"), "1");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/X.TXT"));
}

}  // namespace
}  // namespace tarvo
