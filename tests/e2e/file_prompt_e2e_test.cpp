// The file name prompt in the running program: a data file that cannot be
// read at start is asked for again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kBin = TARVO_BIN_DIR;

class FilePromptRun : public ExampleRun {
  protected:
    void SetUp() override { install("loan"); }
    ProgramResult run(const std::string& args) {
        return runTarvo(work, swap, "--headless --dump-screen " + args);
    }
};

TEST_F(FilePromptRun, UnreadableDataFileIsAskedForAgain) {
    // The message for the missing file, then the chooser of data files:
    // Enter takes the application's own.
    // The keys end while it is asked: the start has failed.
    auto r = run("--keys '~' LOAN MISSING");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Data file name: C:\\"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LOAN.WK1        "), std::string::npos) << r.out;
    r = run("--keys '~~' LOAN MISSING");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Monthly payment       $311.06"), std::string::npos) << r.out;
    // A typed name that cannot be read either is asked for once more; Escape
    // then ends the program as a failed start.
    r = run("--keys '~nothere~~{ESC}' LOAN MISSING");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("$311.06"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Data file name: C:\\"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(swap.path()));
}

// Saving over the data file asks through the application's dialog: Backup
// keeps the old file as LOAN.BAK.
TEST_F(FilePromptRun, BackupKeepsTheOldDataFile) {
    std::ifstream before(work / "LOAN.WK1", std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(before)), {});
    auto r = run("--keys '{DOWN 2}{RIGHT}20000~/FS~B' LOAN");
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream backup(work / "LOAN.BAK", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(backup)), {}), old);
    r = run("LOAN");
    EXPECT_NE(r.out.find("Principal          $20,000.00"), std::string::npos) << r.out;
}

// A data file in use elsewhere: retrieving it asks through the "RO" dialog;
// Escape cancels, reading it read-only brings its values back.
TEST_F(FilePromptRun, FileInUseIsOfferedReadOnly) {
    const struct {
        const char* answer;
        const char* principal;
    } cases[] = {{"{ESC}", "$20,000.00"}, {"R", "$15,000.00"}};
    ASSERT_EQ(run("--keys '{DOWN 2}{RIGHT}15000~/FS~R' LOAN").status, 0);
    for (const auto& c : cases) {
        auto r = runCommand("VMPATH=" + shellQuote(swap.path()) + " flock LOAN.WK1 " +
                                shellQuote(kBin + "/tarvo-run") +
                                " --headless --dump-screen --keys '{DOWN 2}{RIGHT}20000~/FR~" +
                                c.answer + "' LOAN",
                            work.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("Principal          ") + c.principal), std::string::npos)
            << c.answer << "\n"
            << r.out;
    }
}

}  // namespace
}  // namespace tarvo
