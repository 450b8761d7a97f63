// A form in the running program: a macro's FORM keeps the user to its input
// cells with an include list of keys, Escape ends the form and the macro
// goes on after its FORM command.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kBin = TARVO_BIN_DIR;

constexpr const char* kSource = R"TOML(
[application]
title = ["", "Form test"]

[sheet]
columns = 10
rows = 30

[names]
"\\A" = "H1"

[cells]
A1 = "Form test"
B3 = { entry = "0", input = true }
B4 = { entry = "0", input = true }
H1 = "{FORM B3..B4,,J1..J2}"
H2 = "{LET D1,1}"
J1 = "'0123456789~"
J2 = "{ESC}"
)TOML";

class FormRun : public ::testing::Test {
  protected:
    TempDir work;
    TempDir swap;

    void SetUp() override {
        work.write("form.toml", kSource);
        ProgramResult built =
            runCommand(shellQuote(kBin + "/tarvo-build") + " form.toml -o FORM.OVR", work.path());
        ASSERT_EQ(built.status, 0) << built.out;
    }
    std::vector<std::string> screen(const std::string& keys) {
        ProgramResult r =
            runCommand("VMPATH=" + shellQuote(swap.path()) + " " + shellQuote(kBin + "/tarvo-run") +
                           " --headless --dump-screen --keys " + shellQuote(keys) + " FORM",
                       work.path());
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

}  // namespace
}  // namespace tarvo
