// tarvo-calc over compiled applications: the loan example and a small
// application whose dependencies are known exactly, built with tarvo-build
// into a temporary directory, recalculated, entered into, saved and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::ProgramResult;
using testing::shellQuote;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class CalcAppTest : public ::testing::Test {
  protected:
    // Runs a program of the build in the temporary directory.
    Outcome program(const std::string& name, const std::vector<std::string>& args) {
        std::string command = shellQuote(std::string(TARVO_BIN_DIR) + "/" + name);
        for (const std::string& a : args) command += " " + shellQuote(a);
        std::string errFile = dir / "stderr.txt";
        ProgramResult r = testing::runCommand(command, dir.path(), errFile);
        std::ifstream in(errFile);
        std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {r.status, r.out, err};
    }
    Outcome calc(const std::vector<std::string>& args) { return program("tarvo-calc", args); }
    // Builds a source into DIR/NAME.OVR (and its first data file beside it).
    void build(const std::string& source, const std::string& app) {
        Outcome r = program("tarvo-build", {source, "-o", dir / app});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    void buildLoan() { build(std::string(TARVO_SOURCE_DIR) + "/examples/loan.toml", "LOAN.OVR"); }
    void buildSmall() {
        dir.write("small.toml", kSmallSource);
        build(dir / "small.toml", "SMALL.OVR");
    }

    // A1 and A2 are inputs; B1, B2 depend on A1 only, C1..C10 on A2 only.
    static constexpr const char* kSmallSource = R"(
[sheet]
columns = 8
rows = 40

[cells]
A1 = { entry = "1", input = true }
A2 = { entry = "2", input = true }
B1 = "+A1*2"
B2 = "+B1+1"
C1 = "+A2*10"
C2 = "+C1+1"

[[fill]]
from = "C2"
to = "C3..C10"
)";

    testing::TempDir dir;
};

double number(const std::string& line) {
    return std::stod(line);
}

TEST_F(CalcAppTest, LoanPaymentFollowsThePrincipal) {
    buildLoan();
    // As built: 10000 over 3 years at 7.5 %.
    Outcome r = calc({"--app", "LOAN.OVR", "+B7", "PRINCIPAL"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = testing::lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const double rate = 0.075 / 12;
    auto payment = [&](double principal) {
        return principal * rate / (1 - std::pow(1 + rate, -36));
    };
    EXPECT_NEAR(number(lines[0]), payment(10000), 1e-9);
    EXPECT_EQ(lines[1], "10000");

    r = calc({"--app", "LOAN.OVR", "--set", "B3=2000", "--stats", "+B7", "+B9"});
    ASSERT_EQ(r.status, 0) << r.err;
    lines = testing::lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_NEAR(number(lines[0]), payment(2000), 1e-9);
    EXPECT_NEAR(number(lines[1]), payment(2000) * 36 - 2000, 1e-6);
    // The principal reaches most of the table, which overflows the list: the
    // pass goes on in full after the first few formulas that do not depend on it.
    EXPECT_EQ(r.err.rfind("recalculation: selective, ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of 306 chain formulas evaluated, full from the middle of the pass"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("306 of 306"), std::string::npos) << r.err;
}

TEST_F(CalcAppTest, StatsShowOnlyTheDependentFormulasEvaluated) {
    buildSmall();
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string stats;
    };
    const std::vector<Case> cases = {
        {{"B2", "C10"}, "3\n29\n", "recalculation: full, 14 of 14 chain formulas evaluated"},
        {{"--set", "A1=5", "B2", "C10"},
         "11\n29\n",
         "recalculation: selective, 2 of 14 chain formulas evaluated"},
        {{"--set", "A2=3", "B2", "C10"},
         "3\n39\n",
         "recalculation: selective, 10 of 14 chain formulas evaluated"},
        // A cell nothing refers to.
        {{"--set", "H40=1", "B2"},
         "3\n",
         "recalculation: selective, 0 of 14 chain formulas evaluated"},
        // A formula cell the user overwrites keeps the entry; its dependents follow.
        {{"--set", "B1=100", "B1", "B2"},
         "100\n101\n",
         "recalculation: selective, 1 of 14 chain formulas evaluated"},
        // One pass after each entry: the last one is reported.
        {{"--set", "A1=5", "--set", "A2=0", "B2", "C10"},
         "11\n9\n",
         "recalculation: selective, 10 of 14 chain formulas evaluated"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--app", "SMALL.OVR", "--stats"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = calc(args);
        std::string shown = c.args.front();
        EXPECT_EQ(r.status, 0) << shown << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.stats + "\n") << shown;
    }
}

TEST_F(CalcAppTest, SavedEntriesComeBackWithData) {
    buildLoan();
    Outcome r =
        calc({"--app", "LOAN.OVR", "--set", "B3=2000", "--set", "B5=2", "--save", dir / "x.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The file is created as the user spelled it.
    EXPECT_TRUE(dir.exists("x.dat"));
    r = calc({"--app", "LOAN.OVR", "--data", dir / "x.dat", "PRINCIPAL", "YEARS", "+B7"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = testing::lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "2000");
    EXPECT_EQ(lines[1], "2");
    const double rate = 0.075 / 12;
    EXPECT_NEAR(number(lines[2]), 2000 * rate / (1 - std::pow(1 + rate, -24)), 1e-9);
    // The application's own data file was not touched.
    r = calc({"--app", "LOAN.OVR", "PRINCIPAL"});
    EXPECT_EQ(r.out, "10000\n");
    // Saving over the data file read at start replaces it.
    r = calc(
        {"--app", "LOAN.OVR", "--data", dir / "x.dat", "--set", "B3=500", "--save", dir / "x.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = calc({"--app", "LOAN.OVR", "--data", dir / "x.dat", "PRINCIPAL", "YEARS"});
    EXPECT_EQ(r.out, "500\n2\n");
}

TEST_F(CalcAppTest, FailuresEndWithTheirMessage) {
    buildSmall();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    dir.write("BROKEN.OVR", "not an application at all, just some text of this length");
    dir.write("BAD.DAT", std::string("\x00\x00\x02\x00\x06", 5));
    const std::vector<Case> cases = {
        {{"--app", "NOPE", "1"}, 3, "tarvo-calc: "},
        {{"--app", "BROKEN.OVR", "1"}, 3, "tarvo-calc: "},
        {{"--app", "SMALL.OVR", "--data", "MISSING.DAT", "1"}, 3, "tarvo-calc: "},
        {{"--app", "SMALL.OVR", "--data", "BAD.DAT", "1"}, 3, "tarvo-calc: "},
        {{"--app", "SMALL.OVR", "--set", "I1=1", "1"}, 2, "tarvo-calc: --set I1=1: I1 is not"},
        {{"--app", "SMALL.OVR", "--set", "A1=+(", "1"}, 1, "tarvo-calc: --set A1: syntax error"},
        {{"--data", "SMALL.WK1", "1"}, 2, "tarvo-calc: --data needs --app"},
        {{"--stats", "1"}, 2, "tarvo-calc: --stats needs --app"},
        {{"--app", "SMALL.OVR", "--save", dir / "nodir/x.dat"}, 3, "tarvo-calc: "},
    };
    for (const Case& c : cases) {
        Outcome r = calc(c.args);
        std::string shown = c.args[1];
        EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << shown << ": " << r.err;
    }
}

}  // namespace
}  // namespace tarvo
