// Files the programs create take the spelling the user gave on the command
// line or typed at a prompt, and names made from one follow it; files that
// exist are still found without regard to case.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kBin = TARVO_BIN_DIR;

class FileNames : public ::testing::Test {
  protected:
    TempDir work;
    TempDir swap;

    ProgramResult program(const std::string& name, const std::string& args,
                          const std::string& cwd = "") {
        return runCommand(
            "VMPATH=" + shellQuote(swap.path()) + " " + shellQuote(kBin + "/" + name) + " " + args,
            cwd.empty() ? work.path() : cwd);
    }
    // The names in a directory, as the host spells them.
    static std::set<std::string> names(const std::string& directory) {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(directory))
            out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(FileNames, CalculatorSavesUnderTheNameGiven) {
    work.mkdir("sub");
    ASSERT_EQ(program("tarvo-calc", "--set A1=5 --save mine.wk1").status, 0);
    ASSERT_EQ(program("tarvo-calc", "--set A1=6 --save " + shellQuote(work / "sub/x.dat")).status,
              0);
    EXPECT_EQ(names(work.path()), (std::set<std::string>{"mine.wk1", "sub"}));
    EXPECT_EQ(names(work / "sub"), (std::set<std::string>{"x.dat"}));
    // Another spelling of a file that exists writes that file.
    ASSERT_EQ(program("tarvo-calc", "--set A1=7 --save MINE.WK1").status, 0);
    EXPECT_EQ(names(work.path()), (std::set<std::string>{"mine.wk1", "sub"}));
}

TEST_F(FileNames, CompilerAndRuntimeFollowTheApplicationsName) {
    work.mkdir("out");
    ProgramResult built =
        program("tarvo-build", shellQuote(std::string(TARVO_SOURCE_DIR) + "/examples/loan.toml") +
                                   " -o out/lower.ovr");
    ASSERT_EQ(built.status, 0) << built.out;
    const std::string out = work / "out";
    EXPECT_EQ(names(out), (std::set<std::string>{"lower.ovr", "lower.wk1", "LOAN.HLP"}));
    // The runtime finds them by any spelling; a name typed at the save
    // prompt is written as typed, and a backup follows its data file.
    ProgramResult run = program("tarvo-run",
                                "--headless --dump-screen --keys "
                                "'{DOWN 2}{RIGHT}20000~/FS~B/FSmine~' LOWER",
                                out);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(names(out), (std::set<std::string>{"lower.ovr", "lower.wk1", "lower.bak", "mine.wk1",
                                                 "LOAN.HLP"}));
}

}  // namespace
}  // namespace tarvo
