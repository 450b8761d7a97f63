// The settings dialogs in the running program: the global settings (Worksheet
// Global Default Settings), the print settings (Print Options Settings) and
// the graph settings (Graph Settings window) show the settings as they are,
// an edit kept with OK shows in the worksheet or in the dialog opened again,
// CANCEL and Escape put the old values back, and refused input says so. An
// application's own dialog binds the macro switches and the password by
// name.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kBin = TARVO_BIN_DIR;

constexpr const char* kSource = R"TOML(
[application]
title = ["", "Dialog test"]

[settings]
currency-symbol = "$"

[sheet]
columns = 8
rows = 40
column-width = 14

[print]
range = "A1..C5"
header = "Quarterly"

[graphs.BARS]
current = true
type = "bar"
a = "B3..B4"
title = "Sales"
formats = { a = "lines" }

[names]
"\\S" = "H1"
"\\D" = "H3"

[cells]
A1 = "Dialog test sheet"
B3 = { entry = "1234.5", format = "C2" }
H1 = "{INCELLON}{BREAKOFF}{EDITBOX 10,5}{POPUPMENU 20,3}"
H3 = "{DIALOGON}"

[[menu]]
name = "Switc&hes"
kind = "dialog"
column = 10
row = 4
width = 50
height = 14

[[menu.items]]
name = "&In-cell editing"
kind = "check"
binding = "in-cell-editing"
column = 3
row = 2
width = 1

[[menu.items]]
name = "&Break off"
kind = "check"
binding = "break-off"
column = 3
row = 3
width = 1

[[menu.items]]
name = "Edit box co&lumn "
kind = "number"
binding = "edit-box-column"
column = 3
row = 4
width = 3
height = 3
extra = 3

[[menu.items]]
name = "Edit box &row "
kind = "number"
binding = "edit-box-row"
column = 3
row = 5
width = 3
height = 3
extra = 3

[[menu.items]]
name = "&Pop-up column "
kind = "number"
binding = "pop-up-column"
column = 3
row = 6
width = 3
height = 3
extra = 3

[[menu.items]]
name = "Pa&ssword "
kind = "text"
binding = "password"
column = 3
row = 8
width = 20
height = 20
)TOML";

class DialogRun : public ::testing::Test {
  public:
    TempDir work;
    TempDir swap;

    void SetUp() override {
        work.write("dlg.toml", kSource);
        ProgramResult built =
            runCommand(shellQuote(kBin + "/tarvo-build") + " dlg.toml -o DLG.OVR", work.path());
        ASSERT_EQ(built.status, 0) << built.out;
    }
    std::string screen(const std::string& keys) {
        ProgramResult r =
            runCommand("VMPATH=" + shellQuote(swap.path()) + " " + shellQuote(kBin + "/tarvo-run") +
                           " --headless --dump-screen --keys " + shellQuote(keys) + " DLG",
                       work.path());
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
};

struct Case {
    const char* what;
    const char* keys;
    std::vector<const char*> shown;     // texts the screen holds
    std::vector<const char*> notShown;  // texts it must not hold
};

void expectCases(DialogRun& run, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::string s = run.screen(c.keys);
        for (const char* text : c.shown)
            EXPECT_NE(s.find(text), std::string::npos) << c.what << ": " << text << "\n" << s;
        for (const char* text : c.notShown)
            EXPECT_EQ(s.find(text), std::string::npos) << c.what << ": " << text << "\n" << s;
    }
}

// From READY: Worksheet, Global, Default, Settings prepares the values and
// offers the dialog; Enter edits it. Five Escapes lead back to READY.
TEST_F(DialogRun, GlobalSettingsDialogShowsAndEditsTheSettings) {
    expectCases(
        *this,
        {
            {"shown",
             "/wgds~",
             {"(*) . , ,", "Currency [$", "(*) Before", "Iteration count [1", "Column width [14",
              "Default format: G", "(*) Automatic", "OK", "CANCEL"},
             {}},
            {"currency kept", "/wgds~u{BS}EUR~o{ESC 5}", {"EUR1,234.50", "READY"}, {"$1,234.50"}},
            {"currency cancelled",
             "/wgds~u{BS}EUR~{ESC}{ESC 5}",
             {"$1,234.50", "READY"},
             {"EUR1,234.50"}},
            {"currency with the CANCEL button", "/wgds~u{BS}EUR~{END}~{ESC 5}", {"$1,234.50"}, {}},
            {"punctuation set 2", "/wgds~{DOWN}~o{ESC 5}", {"$1.234,50"}, {}},
            {"punctuation set 2 shown again", "/wgds~{DOWN}~o~", {"(*) , . .", "( ) . , ,"}, {}},
            {"currency after the amount", "/wgds~{TAB 10} o{ESC 5}", {"1,234.50$"}, {}},
            {"iteration count past 50 refused", "/wgds~i{BS}60~", {"Invalid input!"}, {}},
            {"shown beside the menu with DIALOGON",
             "{ALT-D}/wgd",
             {"F2 edits this dialog", "Currency [$", "Default format: G", "Directory: C:"},
             {"CANCEL"}},
            {"edited from beside the menu with F2",
             "{ALT-D}/wgd{F2}u{BS}EUR~o{ESC 4}",
             {"EUR1,234.50", "READY"},
             {}},
            {"iteration count kept", "/wgds~i{BS}7~o~", {"Iteration count [7"}, {"Invalid input!"}},
        });
}

// Print, Options, Settings: the range and borders are custom fields that
// read a range; OK checks that the margins leave room on the page.
TEST_F(DialogRun, PrintSettingsDialogShowsAndChecksTheSettings) {
    expectCases(
        *this,
        {
            {"shown",
             "/pot~",
             {"Range          [A1..C5", "Header [Quarterly", "Top margin  [2",
              "(*) LPT1:", "Border rows    [\xC2\xB7"},
             {}},
            {"range kept", "/pot~r{ESC}A2..B4~o~", {"Range          [A2..B4"}, {}},
            {"range cancelled", "/pot~r{ESC}A2..B4~{ESC}~", {"Range          [A1..C5"}, {}},
            {"no range refused", "/pot~r{ESC}NOWHERE~", {"Invalid input!"}, {}},
            {"refused range corrected",
             "/pot~r{ESC}NOWHERE~{ESC}{BS 7}B1..C2~o~",
             {"Range          [B1..C2"},
             {"Invalid input!"}},
            {"border rows from a range", "/pot~wC2..D3~o~", {"Border rows    [A2..A3"}, {}},
            {"border columns from a range", "/pot~lC2..D3~o~", {"Border columns [C1..D1"}, {}},
            {"range cleared", "/pot~r{ESC}~o~", {"Range          [\xC2\xB7"}, {}},
            {"margins leave no room",
             "/pot~t{BS 3}30~b{BS 3}30~o",
             {"Margins too large for the page length"},
             {}},
            {"margins refused stay open, Escape restores",
             "/pot~t{BS 3}30~b{BS 3}30~o~{ESC}~",
             {"Top margin  [2", "Bottom [2"},
             {}},
            {"top margin past 32 refused", "/pot~t{BS 3}33~", {"Invalid input!"}, {}},
            {"header kept", "/pot~h{ESC}Yearly~o~", {"Header [Yearly"}, {}},
        });
}

// Graph, Settings window: the values 5174 prepares, the type, titles and
// scale ends edited.
TEST_F(DialogRun, GraphSettingsDialogShowsAndEditsTheSettings) {
    expectCases(*this,
                {
                    {"shown", "/gw~", {"(*) Bar", "1 First [Sales", "Series A [Lines]"}, {}},
                    {"type kept", "/gw~lo~", {"(*) Line", "( ) Bar"}, {}},
                    {"type cancelled", "/gw~l{ESC}~", {"(*) Bar"}, {}},
                    {"title kept", "/gw~1{ESC}Revenue~o~", {"1 First [Revenue"}, {}},
                    {"scale end kept", "/gw~w{ESC}5~o~", {"X low  [5"}, {}},
                    {"scale end that is no number", "/gw~w{ESC}abc~", {"Invalid input!"}, {}},
                    {"scale end cancelled", "/gw~w{ESC}5~{ESC}~", {"X low  [0"}, {}},
                });
}

// An application's dialog with the macro switches bound by name: what the
// macro set shows, edits are kept, and the password never shows.
TEST_F(DialogRun, MacroSwitchesAndThePasswordBoundByName) {
    expectCases(
        *this,
        {
            {"as the macro set them",
             "{ALT-S}/h",
             {"[X] In-cell editing", "[X] Break off", "Edit box column [10", "Edit box row [5",
              "Pop-up column [20"},
             {}},
            {"unset", "/h", {"[ ] In-cell editing", "[ ] Break off", "Edit box column [0"}, {}},
            {"edited and kept",
             "/hibl{BS}9~o~",
             {"[X] In-cell editing", "[X] Break off", "Edit box column [9"},
             {}},
            {"edit box column past 60 refused", "/hl{BS}61~", {"Invalid input!"}, {}},
            {"password typed masked", "/hssecret", {"Password [XXXXXX"}, {"secret", "SECRET"}},
            {"password kept shows a mask only",
             "/hssecret~o~",
             {"Password [XXXXXXXX"},
             {"secret", "SECRET"}},
        });
}

}  // namespace
}  // namespace tarvo
