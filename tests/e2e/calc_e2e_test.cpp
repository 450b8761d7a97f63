// The edge cases of the function families end to end: through tarvo-calc,
// which parses, evaluates and prints each formula's value.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo {
namespace {

// Runs the built tarvo-calc once per test and compares its whole standard output with the expected
// values, one line per formula. A test hands its cell entries and its pairs of formula and value
// to expectLines, which makes one command line of them; runCalc starts the program in a child
// process and reads it through a pipe. Tests share no cells, since each run is a new process with
// its own entries. They are skipped where the program does not exist.
const std::string kCalc = std::string(TARVO_BIN_DIR) + "/tarvo-calc";

// Runs tarvo-calc with `args` and returns its standard output.
std::string runCalc(const std::vector<std::string>& args, int* status = nullptr) {
    // The pipe is read to its end before waitpid: waiting first could hang on a child blocked on a
    // full pipe. Standard error is not captured.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(kCalc.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kCalc.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and 127 fails the status check in expectLines.
        _exit(127);
    }
    // While the parent holds a write end, read never reports the end of the output.
    close(pipeFds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(pipeFds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // This is the raw wait status, so callers need WIFEXITED and WEXITSTATUS.
    if (status) *status = st;
    return out;
}

struct Case {
    const char* formula;
    const char* shown;
};

class CalcEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kCalc)) GTEST_SKIP() << "tarvo-calc is not built";
    }
    // Every formula in one run, after the cell entries.
    void expectLines(const std::vector<std::string>& sets, const std::vector<Case>& cases) {
        std::vector<std::string> args;
        for (const auto& s : sets) args.insert(args.end(), {"--set", s});
        for (const auto& c : cases) args.push_back(c.formula);
        int status = 0;
        std::string out = runCalc(args, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        std::string expected;
        // An empty value still needs its newline: @MID("abc",5,1) must print a blank line.
        for (const auto& c : cases) expected += std::string(c.shown) + "\n";
        EXPECT_EQ(out, expected);
    }
};

// Halves round away from zero, @MOD takes the sign of the dividend (-7 = -2*3 - 1), and @CHOOSE
// counts from 0, so index 3 is past three values.
TEST_F(CalcEndToEnd, MathematicalAndLogical) {
    expectLines({}, {
                        {"@ROUND(2.5,0)", "3"},
                        {"@ROUND(-2.5,0)", "-3"},
                        {"@ROUND(1234,-2)", "1200"},
                        {"@ROUND(1,16)", "ERR"},
                        {"@MOD(-7,3)", "-1"},
                        {"@MOD(7,0)", "ERR"},
                        {"@CHOOSE(3,1,2,3)", "ERR"},
                        {"@IF(@ERR,1,2)", "ERR"},
                        {"@ISERR(1/0)", "1"},
                        {"@SQRT(-4)", "ERR"},
                        {"@NA+@ERR", "ERR"},
                    });
}

// Positions count from 0. @STRING(1.005,2) must give 1.01 although the nearest double lies just
// below 1.005. @REPLACE past the end appends.
TEST_F(CalcEndToEnd, Text) {
    expectLines({}, {
                        {"@MID(\"abcdef\",2,3)", "cde"},
                        {"@MID(\"abc\",5,1)", ""},
                        {"@MID(\"abc\",-1,1)", "ERR"},
                        {"@FIND(\"b\",\"abcb\",0)", "1"},
                        {"@FIND(\"b\",\"abcb\",2)", "3"},
                        {"@FIND(\"B\",\"abc\",0)", "ERR"},
                        {"@FIND(\"x\",\"\",0)", "ERR"},
                        {"@STRING(1.005,2)", "1.01"},
                        {"@STRING(1,16)", "ERR"},
                        {"@STRING(2.5,0)", "3"},
                        {"@STRING(1E+50,2)", "****************************************"},
                        {"@CHAR(256)", "ERR"},
                        {"@CHAR(0)", "ERR"},
                        {"@LENGTH(5)", "ERR"},
                        {"@REPLACE(\"abc\",5,1,\"x\")", "abcx"},
                        {"@REPLACE(\"abcdef\",2,10,\"x\")", "abx"},
                        {"@LENGTH(@CLEAN(\"a\"&@CHAR(1)&@CHAR(2)&\"b\"))", "2"},
                        {"@VALUE(\"1 1/2\")", "1.5"},
                    });
}

// Day 60 is 29 February 1900, which the real calendar lacks, so 1 March is 61. Years count from
// 1900 and end at 199, day 73050. The time values are compared inside the formula, which avoids
// printing long fractions.
TEST_F(CalcEndToEnd, DateAndTime) {
    expectLines({}, {
                        {"@DATE(0,2,29)", "60"},
                        {"@DATE(0,3,1)", "61"},
                        {"@DATE(1,2,29)", "ERR"},
                        {"@DATE(199,12,31)", "73050"},
                        {"@DATE(200,1,1)", "ERR"},
                        {"@YEAR(73050)", "199"},
                        {"@DAY(73051)", "ERR"},
                        {"@MONTH(60)", "2"},
                        {"@TIME(24,0,0)", "ERR"},
                        {"@TIME(12,0,0)", "0.5"},
                        {"@HOUR(0.75)", "18"},
                        {"@DATEVALUE(\"1-jan-90\")", "32874"},
                        {"@TIMEVALUE(\"12:30 PM\")=12.5/24", "1"},
                        {"@TIMEVALUE(\"12:30 AM\")=0.5/24", "1"},
                        {"@TIMEVALUE(\"7\")", "ERR"},
                    });
}

// @DDB: 129.6 is left after four years at 40%, and the fifth takes only 29.6, down to the salvage
// value of 100. @NPV: the label in A2 uses up a period, so 110/1.1 + 133.1/1.1^3 = 200. In @PMT,
// 1.1^10000 exceeds a double, leaving the bare interest of 100.
TEST_F(CalcEndToEnd, FinancialAndStatistical) {
    expectLines({"A1=110", "A2='label", "A3=133.1", "B1=-100", "B2=110", "C1=100", "C2=-110",
                 "D1=0", "D2=110", "E1=1", "E2=2", "E3=3", "E4='a", "E5='b", "F1='x", "F2=4"},
                {
                    {"@PMT(1000,0,10)", "100"},
                    {"@PMT(1000,0.1,10000)", "100"},
                    {"@PV(100,0,10)", "ERR"},
                    {"@SYD(1000,100,5,6)", "ERR"},
                    {"@DDB(1000,100,5,5)", "29.6"},
                    {"@NPV(0.1,A1..A3)", "200"},
                    {"@IRR(0.1,B1..B2)", "0.1"},
                    {"@IRR(0.1,C1..C2)", "0.1"},
                    {"@IRR(0.1,D1..D2)", "ERR"},
                    {"@IRR(0.1,B1)", "ERR"},
                    {"@COUNT(E1..E10)", "5"},
                    {"@AVG(F1..F2)", "2"},
                });
}

// @VLOOKUP takes the last number not above the key, but text must match exactly, case included;
// column 0 then gives the row's offset. The blank criterion row J3 must not let every record in:
// the count stays 2.
TEST_F(CalcEndToEnd, LookupsAndDatabase) {
    expectLines({"A1=10", "A2=20", "A3=30", "B1=100", "B2=200", "B3=300", "D1='a", "D2='b", "D3='c",
                 "G1='NAME", "H1='AGE", "G2='smith", "H2=30", "G3='jones", "H3=40", "G4='smythe",
                 "H4=50", "J1='name", "J2='sm*"},
                {
                    {"@VLOOKUP(15,A1..B3,1)", "100"},
                    {"@VLOOKUP(5,A1..B3,1)", "ERR"},
                    {"@VLOOKUP(99,A1..B3,1)", "300"},
                    {"@VLOOKUP(\"b\",D1..D3,0)", "1"},
                    {"@VLOOKUP(\"B\",D1..D3,0)", "ERR"},
                    {"@INDEX(A1..B3,1,2)", "300"},
                    {"@DSUM(G1..H4,1,J1..J2)", "80"},
                    {"@DCOUNT(G1..H4,0,J1..J3)", "2"},
                });
}

}  // namespace
}  // namespace tarvo
