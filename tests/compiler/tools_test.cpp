// tarvo-build and tarvo-dump from the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiler_support.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::runCommand;
using testing::shellQuote;

// The commands run inside a scratch directory, so the tools are reached through this build
// directory while sources and outputs are given by bare names.
const std::string kBin = TARVO_BIN_DIR;

TEST(BuildTool, ErrorsGoToStandardErrorWithExitStatusOne) {
    testing::TempDir dir;
    dir.write("bad.toml", "[cells]\nA1 = \"@SUM(\"\nB1 = \"+A1\"\n");
    auto r = runCommand(shellQuote(kBin + "/tarvo-build") + " bad.toml", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("bad.toml:2:"), std::string::npos) << r.out;
    // The default output is the source's stem in capitals plus OVR, so this is the name a build
    // would have used. A failed build must leave nothing under it.
    EXPECT_FALSE(std::filesystem::exists(dir / "BAD.OVR"));
}

// Goes full circle through both tools: build, summarise, dump back to source, build again. Each
// step reads the file the one before it wrote, so the status checks are ASSERTs and stop at the
// first failure.
TEST(BuildTool, NamesTheOutputAfterTheSourceAndDumpsIt) {
    testing::TempDir dir;
    dir.write("loan.toml",
              testing::readTextFile(std::string(TARVO_SOURCE_DIR) + "/examples/loan.toml"));
    auto r = runCommand(shellQuote(kBin + "/tarvo-build") + " loan.toml", dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(std::filesystem::exists(dir / "LOAN.OVR"));

    auto summary = runCommand(shellQuote(kBin + "/tarvo-dump") + " LOAN.OVR", dir.path());
    EXPECT_EQ(summary.status, 0);
    // These two figures belong to examples/loan.toml. Adding a formula or resizing its sheet means
    // updating them here.
    EXPECT_NE(summary.out.find("sheet: 12 columns, 80 rows"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("chain: 306 formulas"), std::string::npos) << summary.out;

    // The redirection needs a shell to interpret it. The dumped source goes to again.toml, so it
    // is not in source.out.
    auto source = runCommand(shellQuote(kBin + "/tarvo-dump") + " --source LOAN.OVR > again.toml",
                             dir.path());
    ASSERT_EQ(source.status, 0) << source.out;
    auto again =
        runCommand(shellQuote(kBin + "/tarvo-build") + " again.toml -o AGAIN.OVR", dir.path());
    ASSERT_EQ(again.status, 0) << again.out;
    // The two builds had sources with different names, so equal bytes also show that the source's
    // name does not reach the application file.
    EXPECT_EQ(testing::readTextFile(dir / "AGAIN.OVR"), testing::readTextFile(dir / "LOAN.OVR"));
}

// The examples as their users meet them: a new principal, a new payment; a
// label typed into the formatted rate and then a number leave the rate's
// format; the payment is protected, so editing it cannot turn it into a
// number, and it follows the next principal; the stock's total value row
// shows the value and nothing under Quantity.
TEST(BuildTool, TheExamplesRunAndRecalculate) {
    testing::TempDir dir;
    for (const char* name : {"loan", "stock"}) {
        dir.write(
            std::string(name) + ".toml",
            testing::readTextFile(std::string(TARVO_SOURCE_DIR) + "/examples/" + name + ".toml"));
        // Both applications are built once, before any case runs. A case only needs the OVR files
        // in the directory.
        ASSERT_EQ(
            runCommand(shellQuote(kBin + "/tarvo-build") + " " + name + ".toml", dir.path()).status,
            0);
    }
    // Each case is a fresh run with its own keys, and every run starts from the built values: the
    // {BREAK} case still finds 10000 in B3 although earlier ones entered 20000. The cursor starts
    // on A1 and ~ leaves it in place, so {DOWN 2}{RIGHT} is B3, the principal, and {DOWN 6}{RIGHT}
    // is B7, the payment. Doubling the principal doubles the payment, from 311.06 to 622.12.
    const struct {
        const char* app;
        const char* keys;
        std::vector<std::string> shown;
        // Texts that must not be anywhere on the final screen, such as a message that should have
        // been dismissed or an entry that was abandoned.
        std::vector<std::string> absent;
    } cases[] = {
        {"LOAN",
         "x{ESC}{ESC}{DOWN 2}{RIGHT}20000~",
         {"3   Principal          $20,000.00", "7   Monthly payment       $622.12"},
         {}},
        {"LOAN", "{DOWN 3}{RIGHT}x~8%~", {"4   Yearly rate              8.00%"}, {}},
        {"LOAN", "{DOWN 6}{RIGHT}{EDIT}~", {"This cell is protected"}, {}},
        {"LOAN",
         "{DOWN 6}{RIGHT}{EDIT}~~{UP 4}20000~{DOWN 4}",
         {"B7:PR F Value: 622.12", "7   Monthly payment       $622.12"},
         {"This cell is protected"}},
        {"LOAN", "{DOWN 6}{RIGHT}1~~", {"7   Monthly payment       $311.06"}, {}},
        {"LOAN", "{DOWN 2}{RIGHT}123{BREAK}", {"B3:U F Value: 10000", "READY"}, {"123"}},
        {"STOCK", "", {"11  Total value                                    $447.00"}, {"10825"}},
    };
    for (const auto& c : cases) {
        // The keys are placed between single quotes as they are, so a key sequence in the table
        // must not contain a single quote.
        auto r = runCommand(shellQuote(kBin + "/tarvo-run") + " --headless --keys '" + c.keys +
                                "' --dump-screen " + c.app,
                            dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        for (const std::string& line : c.shown)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.keys << "\n" << r.out;
        for (const std::string& text : c.absent)
            EXPECT_EQ(r.out.find(text), std::string::npos) << c.keys << "\n" << r.out;
    }
}

// Every text the dump prints is UTF-8; the name gets OVR as tarvo-run's does
// and is found without regard to case.
TEST(DumpTool, PrintsUtf8AndFindsTheApplicationAsTheRuntimeDoes) {
    testing::TempDir dir;
    // Message 5 replaces a built-in text and 900 adds a new one, while 19 is left alone; the
    // checks below need all three kinds.
    dir.write("app.toml",
              "[settings]\ncurrency-symbol = \"\u00a3\"\n[sheet]\ncolumns = 4\nrows = 9\n"
              "[messages]\n5 = \"Appuyez sur une touche, s'il vous pla\u00eet\"\n"
              "900 = \"\u00bd done\"\n");
    ASSERT_EQ(runCommand(shellQuote(kBin + "/tarvo-build") + " app.toml", dir.path()).status, 0);
    const std::string dump = shellQuote(kBin + "/tarvo-dump");
    auto summary = runCommand(dump + " app", dir.path());
    ASSERT_EQ(summary.status, 0) << summary.out;
    // Searching backwards from position 0 can match only at the start, so this asks that the
    // output begins with the name. The argument was "app", and the name printed is the one in
    // capitals.
    EXPECT_EQ(summary.out.rfind("APP.OVR: ", 0), 0u) << summary.out;
    EXPECT_NE(summary.out.find("currencySymbol=\"\u00a3\""), std::string::npos) << summary.out;

    auto own = runCommand(dump + " --messages APP", dir.path());
    ASSERT_EQ(own.status, 0) << own.out;
    // A star marks a message the application sets itself; otherwise that column is blank. The
    // number follows, right-aligned in five places, hence the differing runs of spaces for 5, 19
    // and 900.
    EXPECT_NE(own.out.find("*    5  Appuyez sur une touche, s'il vous pla\u00eet\n"),
              std::string::npos)
        << own.out;
    EXPECT_NE(own.out.find("*  900  \u00bd done\n"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("    19  This cell does not accept an entry\n"), std::string::npos)
        << own.out;

    // With no application named, the built-in messages are listed, so 5 has its default wording
    // again and no line is starred. The search for a star covers the texts too, so a default
    // message containing one would fail it.
    auto defaults = runCommand(dump + " --messages", dir.path());
    ASSERT_EQ(defaults.status, 0);
    EXPECT_NE(defaults.out.find("     5  Starting the application\n"), std::string::npos)
        << defaults.out;
    EXPECT_EQ(defaults.out.find('*'), std::string::npos);

    auto missing = runCommand(dump + " nosuch", dir.path());
    EXPECT_EQ(missing.status, 1);
    // The name in the error keeps the case it was typed in, with only the extension added.
    EXPECT_NE(missing.out.find("nosuch.OVR: cannot open"), std::string::npos) << missing.out;
}

// Separates the two failing exit statuses: 1 when the file's contents are refused, 2 when the
// command line itself is not understood.
TEST(BuildTool, RefusesWhatIsNotAnApplication) {
    testing::TempDir dir;
    dir.write("JUNK.OVR", std::string(100, 'x'));
    auto r = runCommand(shellQuote(kBin + "/tarvo-dump") + " JUNK.OVR", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a valid application file"), std::string::npos) << r.out;
    auto usage = runCommand(shellQuote(kBin + "/tarvo-build") + " --bogus", dir.path());
    EXPECT_EQ(usage.status, 2);
}

}  // namespace
}  // namespace tarvo
