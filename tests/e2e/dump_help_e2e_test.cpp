// tarvo-dump --source brings the help pages back from the help file that
// tarvo-build wrote beside the application (or one named), so that build,
// dump and build again give the same help file; what it cannot read it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

// Round-trips the loan example through the command-line tools: the fixture builds it in a
// temporary directory, a helper dumps it back to source and builds that source under again/, and
// the tests compare the two builds byte for byte. The refusal cases call the dump tool directly,
// since no second build follows a failed dump. The commands share one stderr.txt, so a test has to
// look at a command's messages before it starts the next one.
class DumpHelp : public ::testing::Test {
  protected:
    // EXPECT is used here because the ASSERT macros return from the function, which a constructor
    // cannot compile; a failed build is therefore reported, but the test body still runs.
    DumpHelp() {
        EXPECT_EQ(
            tool("tarvo-build",
                 shellQuote(std::string(TARVO_SOURCE_DIR) + "/examples/loan.toml") + " -o LOAN.OVR")
                .status,
            0)
            << stderrText();
        std::filesystem::create_directory(dir / "again");
    }
    // Errors go to stderr.txt, apart from the returned output, so that a dump's output can be
    // saved as source unchanged. The arguments reach the shell as they are; callers quote paths
    // themselves.
    ProgramResult tool(const std::string& name, const std::string& args) {
        return runCommand(shellQuote(std::string(TARVO_BIN_DIR) + "/" + name) + " " + args,
                          dir.path(), dir / "stderr.txt");
    }
    std::string stderrText() { return dir.read("stderr.txt"); }
    // Dumps with `options`, then builds the source into again/.
    ProgramResult dumpAndBuild(const std::string& options) {
        ProgramResult dumped = tool("tarvo-dump", "--source " + options);
        if (dumped.status != 0) return dumped;
        dir.write("dumped.toml", dumped.out);
        // The build writes its own messages to stderr.txt, so the dump's are set aside and put
        // back afterwards: on return both the result and stderrText() speak of the dump.
        const std::string dumpErrors = stderrText();
        ProgramResult built = tool("tarvo-build", "dumped.toml -o again/LOAN.OVR");
        EXPECT_EQ(built.status, 0) << stderrText();
        dir.write("stderr.txt", dumpErrors);
        return dumped;
    }

    TempDir dir;
};

TEST_F(DumpHelp, TheHelpFileBesideTheApplicationComesBack) {
    const ProgramResult r = dumpAndBuild("LOAN");
    ASSERT_EQ(r.status, 0) << stderrText();
    EXPECT_NE(r.out.find("[[help]]"), std::string::npos);
    EXPECT_EQ(stderrText(), "");
    // Two empty files would compare equal too, so the first build's help file must have content.
    ASSERT_FALSE(dir.read("LOAN.HLP").empty());
    EXPECT_EQ(dir.read("again/LOAN.HLP"), dir.read("LOAN.HLP"));
    EXPECT_EQ(dir.read("again/LOAN.OVR"), dir.read("LOAN.OVR"));
}

TEST_F(DumpHelp, FoundWithoutRegardToCaseOrNamed) {
    std::filesystem::rename(dir / "LOAN.HLP", dir / "loan.hlp");
    ASSERT_EQ(dumpAndBuild("LOAN").status, 0) << stderrText();
    EXPECT_EQ(dir.read("again/LOAN.HLP"), dir.read("loan.hlp"));

    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::rename(dir / "loan.hlp", dir / "elsewhere/pages.hlp");
    // The help file left by the first rebuild would let the comparison below pass even if the
    // named file were ignored.
    std::filesystem::remove(dir / "again/LOAN.HLP");
    ASSERT_EQ(dumpAndBuild("--help-file elsewhere/pages.hlp LOAN").status, 0) << stderrText();
    EXPECT_EQ(dir.read("again/LOAN.HLP"), dir.read("elsewhere/pages.hlp"));
}

TEST_F(DumpHelp, WhatCannotBeReadIsSaid) {
    const std::string help = dir.read("LOAN.HLP");
    dir.write("cut.hlp", help.substr(0, help.size() / 2));
    dir.write("empty.hlp", "");
    struct Case {
        const char* what;
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"a damaged file named", "--source --help-file cut.hlp LOAN", 1, "damaged help file"},
        {"an empty file named", "--source --help-file empty.hlp LOAN", 1, "damaged help file"},
        {"a file that is not there", "--source --help-file none.hlp LOAN", 1, "cannot open"},
        {"a help file without --source", "--help-file cut.hlp LOAN", 2, "usage"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = tool("tarvo-dump", c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(stderrText().find(c.says), std::string::npos) << c.what << ": " << stderrText();
        // A refused dump must print nothing, or a partial source could be taken for a complete
        // one.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "") << c.what;
        }
    }
    // Beside the application but damaged: no source that would lose pages.
    dir.write("LOAN.HLP", help.substr(0, 40));
    EXPECT_EQ(tool("tarvo-dump", "--source LOAN").status, 1);
    EXPECT_NE(stderrText().find("LOAN.HLP: damaged help file"), std::string::npos) << stderrText();
}

TEST_F(DumpHelp, NoHelpFileBesideGivesASourceWithoutPagesAndSaysSo) {
    std::filesystem::remove(dir / "LOAN.HLP");
    const ProgramResult r = dumpAndBuild("LOAN");
    ASSERT_EQ(r.status, 0) << stderrText();
    EXPECT_EQ(r.out.find("[[help]]"), std::string::npos);
    EXPECT_NE(stderrText().find("LOAN.HLP: the help file is not beside the application"),
              std::string::npos)
        << stderrText();
    // Leaving out the help pages changes nothing in the application file itself.
    EXPECT_EQ(dir.read("again/LOAN.OVR"), dir.read("LOAN.OVR"));
}

}  // namespace
}  // namespace tarvo
