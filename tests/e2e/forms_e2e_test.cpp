// A form in the running program: a macro's FORM keeps the user to its input
// cells with an include list of keys, Escape ends the form and the macro
// goes on after its FORM command.
#include <gtest/gtest.h>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

constexpr const char* kSource = R"TOML(
[application]
title = ["", "Form test"]

[sheet]
columns = 10
rows = 30

[names]
"\\A" = "H1"
"\\B" = "H5"
"\\C" = "H9"

[cells]
A1 = "Form test"
B3 = { entry = "0", input = true }
B4 = { entry = "0", input = true }
H1 = "{FORM B3..B4,,J1..J2}"
H2 = "{LET D1,1}"
J1 = "'0123456789~"
J2 = "{ESC}"
B5 = { entry = "'-", input = true }
B6 = { entry = "0", format = "D2", input = true }
H5 = "{TEMPLATETABLE E25..E26}"
H6 = "{GETLABEL \"Code: \",B5}"
H7 = "{GETNUMBER \"Day: \",B6}"
E25 = "B5"
G25 = "'99-AAA"
E26 = "B6"
H9 = "{INCELLON}{EDITBOX 10,5}{GOTO}B3~"
)TOML";

class FormRun : public ::testing::Test {
  protected:
    TempDir work;
    TempDir swap;

    void SetUp() override {
        work.write("form.toml", kSource);
        ProgramResult built = buildApplication("form.toml", "FORM", work.path());
        ASSERT_EQ(built.status, 0) << built.out;
    }
    std::vector<std::string> screen(const std::string& keys) {
        ProgramResult r = runHeadless(work, swap, "FORM", keys);
        EXPECT_EQ(r.status, 0) << r.out;
        return lines(r.out);
    }
};

TEST_F(FormRun, IncludeListFiltersTheKeysAndEscapeLetsTheMacroGoOn) {
    // The pointer starts on the first input cell; the letter is refused, the
    // digit and Enter are let through.
    auto rows = screen("{ALT-A}7x~");
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[0].rfind("B3:", 0), 0u) << rows[0];
    EXPECT_EQ(rstrip(rows[6]), "3                   7") << rows[6];
    // The macro waits: D1 is still empty.
    EXPECT_EQ(rows[4].find(" 1 "), std::string::npos) << rows[4];
    // Escape ends the form and the macro's next cell writes D1.
    rows = screen("{ALT-A}7~{ESC}");
    EXPECT_NE(rows[4].find("Form test                         1"), std::string::npos) << rows[4];
}

TEST_F(FormRun, EnterOutsideAnEntryEndsTheFormAndTheMacroGoesOn) {
    // The first Enter finishes the entry of 7; the second, typed in READY,
    // ends the form as Escape would.
    auto rows = screen("{ALT-A}7~~");
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rstrip(rows[6]), "3                   7") << rows[6];
    EXPECT_NE(rows[4].find("Form test                         1"), std::string::npos) << rows[4];
    // After the form the include list no longer holds: a letter starts an
    // entry in B3.
    rows = screen("{ALT-A}~x~");
    EXPECT_EQ(rstrip(rows[6]), "3            x") << rows[6];
}

TEST_F(FormRun, PromptsIntoListedCellsFollowTheirTemplates) {
    // B5's template comes from the table; B6's from its date format. The
    // letter where a digit belongs is refused, Enter on a half-filled
    // template is too, and the literal "-" is skipped and kept.
    auto rows = screen("{ALT-B}1x2~jan~12j~an~");
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[8].substr(0, 20), "5            12-jan ") << rows[8];
    EXPECT_EQ(rows[9].substr(0, 21), "6              12-Jan") << rows[9];
}

TEST_F(FormRun, EditBoxPlacesTheInCellEntry) {
    // While the entry is typed the box stands at column 10 of row 5, the
    // text on the line inside it; Enter stores into B3 and the box goes.
    auto rows = screen("{ALT-C}12");
    ASSERT_GE(rows.size(), 8u);
    // (Columns 1 to 9 are plain characters; the frame's are not.)
    EXPECT_EQ(rows[4].substr(9).rfind("\u250c\u2500", 0), 0u) << rows[4];
    EXPECT_EQ(rows[5].substr(9).rfind("\u250212 ", 0), 0u) << rows[5];
    rows = screen("{ALT-C}12~");
    EXPECT_EQ(rstrip(rows[6]), "3                  12") << rows[6];
    EXPECT_EQ(rows[4].find("\u250c"), std::string::npos) << rows[4];
}

}  // namespace
}  // namespace tarvo
