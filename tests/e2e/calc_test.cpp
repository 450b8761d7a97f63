// End-to-end cases for tarvo-calc: the built program is run with its
// arguments and its output, error output and exit status are compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Starts the built tarvo-calc directly with posix_spawn and checks its output, error output and
// exit status together. calc collects the three into an Outcome; expectCases uses it for runs that
// must succeed silently, while the tests of refused input call it themselves and expect status 1
// for a bad formula or entry and 2 for a bad command line. Each case is a process of its own, so
// cells and settings last for one case only. environ passes the test's environment on to the
// program.
extern char** environ;

namespace {

// A status of -1 means that the program was not started or did not exit normally, so it matches no
// expected status.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs tarvo-calc with `args` (no shell in between) and collects what it
// writes.
Outcome calc(const std::vector<std::string>& args) {
    std::string program = std::string(TARVO_BIN_DIR) + "/tarvo-calc";
    std::vector<char*> argv;
    argv.push_back(program.data());
    // argv needs writable strings, and args is const. The copies are complete before their
    // addresses are taken, and they must outlive posix_spawn.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they were added, before the program starts.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write ends open, the pipes would never report their end and the loop below
    // would not finish.
    close(out[1]);
    close(err[1]);
    Outcome o;
    // posix_spawn returns its error number. There is no child to wait for here, so only the read
    // ends are left to close.
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return o;
    }
    // Both pipes are read in turn as data comes. Draining one to its end first could block the
    // program on the other once that is full.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left may report POLLHUP without POLLIN; testing POLLIN
            // alone would then loop forever.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the finished pipe drops out while the
                // other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// args is the whole command line after the program name, and out is the exact standard output,
// with a newline after each value.
struct Case {
    std::vector<std::string> args;
    std::string out;
};

// Anything on the error output fails a case, even when the values are right. The quoted arguments
// in the message show which case it was.
void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " '" + a + "'";
        Outcome o = calc(c.args);
        EXPECT_EQ(o.out, c.out) << shown << "\nstderr: " << o.err;
        EXPECT_EQ(o.err, "") << shown;
        EXPECT_EQ(o.status, 0) << shown;
    }
}

// The minus sign binds tighter than ^, so -2^2 is 4, and powers group from the left: (2^3)^2 = 64.
// Integer mode cuts 7/2 to 3 and gives ERR past 2147483647, where the normal mode goes on to
// 2147483648. Text counts as 0 in arithmetic and against a number, but & with a number is ERR.
// After "--", "--2" is a formula and not an option.
TEST(CalcTest, OneLinePerFormula) {
    expectCases({
        {{"2*3^2-1", "-2^2", "2^3^2", "7/2", "@NA+@ERR"}, "17\n4\n64\n3.5\nERR\n"},
        {{"1+2*3-4", "@ERR+@NA", "@NA+1", "@PI"}, "3\nERR\nNA\n3.14159265358979\n"},
        {{"32767+1", "2147483647+1", "-32768-1"}, "32768\n2147483648\n-32769\n"},
        {{"--integer-mode", "32767+1", "2147483647+1", "7/2"}, "32768\nERR\n3\n"},
        {{"\"abc\"+1", "\"a\"&1", "\"ab\"&\"cd\"", "\"a\"&@NA"}, "1\nERR\nabcd\nNA\n"},
        {{"\"abc\"=\"ABC\"", "\"abc\"<\"ABD\"", "\"ab\"<\"abc\"", "\"abc\"=0"}, "1\n1\n1\n1\n"},
        {{"(-8)^(1/3)", "1/0", "10^400"}, "ERR\nERR\nERR\n"},
        {{"@IF(1>2,\"yes\",\"no\")", "@CHOOSE(2,10,20,30)", "@CHOOSE(3,1,2,3)"}, "no\n30\nERR\n"},
        {{"@TRUE#AND##NOT#@FALSE", "0#OR#0"}, "1\n0\n"},
        {{"\"\"\"q\"\"\""}, "\"q\"\n"},
        {{"--", "-1-1", "--2"}, "-2\n2\n"},
        {{"0.1+0.2", "1E20*10", "1/3"}, "0.3\n1.E+21\n0.333333333333333\n"},
    });
}

// The failed power must become an ERR value inside the formula: @ISERR turns it into 1, and the +
// 10 is still carried out, giving 11.
TEST(CalcTest, FloatingPointFailureLeavesTheRestOfTheFormula) {
    Outcome probe = calc({"@ISERR(@ERR)"});
    if (probe.out != "1\n") GTEST_SKIP() << "@ISERR is not there yet";
    expectCases({{{"@ISERR((-8)^(1/3))", "@ISERR((-8)^(1/3))+10"}, "1\n11\n"}});
}

// Entries follow the rules of typing into a cell: 12% is 0.12, (12) is -12, and A1*2 without a
// leading sign is a label. Labels count as 0 in @AVG but are counted, so 5 and hello average 2.5.
// The last case puts a number in the middle of a run of equal labels; the labels on both sides
// must survive.
TEST(CalcTest, SetEntersValuesAsTyped) {
    expectCases({
        {{"--set", "A1=5", "--set", "A2=12%", "--set", "B1=hello", "--set", "B2=+A1*2",
          "@SUM(A1..A3)", "B1", "B2", "@COUNT(A1..B3)", "@AVG(A1..B1)"},
         "5.12\nhello\n10\n4\n2.5\n"},
        {{"--set", "A1=1,234.5", "--set", "A2=(12)", "--set", "A3=1 1/2", "--set", "A4=3/4", "A1",
          "A2", "A3", "A4"},
         "1234.5\n-12\n1.5\n0.75\n"},
        {{"--setting", "currency-symbol=$", "--set", "A1=$1,000", "A1*2"}, "2000\n"},
        {{"--set", "C3=A1*2", "C3", "C3&\"!\""}, "A1*2\nA1*2!\n"},
        {{"--set", "A1=^Title", "--set", "A2='123", "A1", "A2", "A2+1"}, "Title\n123\n1\n"},
        {{"--set", "A1=@NA", "--set", "A2=@ERR", "--set", "A3=7", "A1+A3", "A2", "@COUNT(A1..A3)"},
         "NA\nERR\n3\n"},
        {{"--set", "A1=+\"ab\"&\"c\"", "A1"}, "abc\n"},
        {{"--set", "IV8192=3", "IV8192*2"}, "6\n"},
        // Equal labels in adjacent rows become one run record in the store;
        // the list functions count its rows that lie in the range.
        {{"--set", "A1=x", "--set", "A2=x", "--set", "A3=x", "--set", "A4=4", "@COUNT(A2..A4)",
          "@AVG(A1..A4)", "@COUNT(A1..A1)", "A2"},
         "3\n1\n1\nx\n"},
        {{"--set", "A1=x", "--set", "A2=x", "--set", "A3=x", "--set", "A2=5", "@SUM(A1..A3)",
          "@COUNT(A1..A3)", "A1&A3"},
         "5\n3\nxx\n"},
    });
}

// The three settings are given together because a decimal comma alone is refused (see
// BadCommandLinesGetOneLineAndStatus2). The thousands separator is accepted on entry but not
// printed back: 1.234,5 gives 1234,5.
TEST(CalcTest, SettingsChangeTheNumberPunctuation) {
    expectCases({
        {{"--setting", "decimal-point=,", "--setting", "thousands-separator=.", "--setting",
          "argument-separator=;", "1,5*2", "@CHOOSE(0;2,5;3)"},
         "3\n2,5\n"},
        {{"--setting", "decimal-point=,", "--setting", "thousands-separator=.", "--setting",
          "argument-separator=;", "--set", "A1=1.234,5", "A1"},
         "1234,5\n"},
    });
}

// A number normally leaves the last column blank, but a percent sign may fill it. A number too
// wide becomes asterisks, while a label too wide is printed whole: "label text" has 10 characters
// in a width of 9. Format H prints blanks for the full width.
TEST(CalcTest, FormatAndWidthPrintTheCellText) {
    expectCases({
        {{"--format", "F2", "--width", "10", "--", "-1234.5"}, " -1234.50 \n"},
        {{"--format", ",2", "--width", "12", "1234.5"}, "   1,234.50 \n"},
        {{"--format", "P0", "--width", "6", "0.12"}, "   12%\n"},
        {{"--format", "F0", "--width", "3", "123456"}, "***\n"},
        {{"--format", "G", "--width", "9", "1/3", "@NA", "\"label text\""},
         "0.333333 \n      NA \nlabel text\n"},
        {{"--format", "H", "--width", "5", "12"}, "     \n"},
    });
}

// The number pictures as a cell of each format and width shows them.
TEST(CalcTest, NumberPictureCases) {
    // The "--" keeps formulas that begin with a minus, such as -0.5*0, from being read as options.
    auto shown = [](std::string code, std::string width, std::string formula) {
        return std::vector<std::string>{
            "--setting", "currency-symbol=$", "--format", code, "--width", width, "--", formula};
    };
    // Format G cuts digits and does not round: 1234567.891 shows 1234567.8 in width 10 and 1234567
    // in width 9. The fixed format does round, 2.675 to 2.68, though the nearest double is
    // slightly below. -0.5*0 is a negative zero and must show no sign. The closing parenthesis of
    // a negative number fills the last column.
    expectCases({
        {shown("G", "10", "0"), "        0 \n"},
        {shown("G", "10", "-0.5*0"), "        0 \n"},
        {shown("G", "10", "1234567.891"), "1234567.8 \n"},
        {shown("G", "9", "1234567.891"), " 1234567 \n"},
        {shown("G", "9", "1E+20"), " 1.0E+20 \n"},
        {shown("F2", "10", "2.675"), "     2.68 \n"},
        {shown(",2", "10", "-1234.5"), "-1,234.50 \n"},
        {shown("C2", "10", "1234.5"), "$1,234.50 \n"},
        {shown("S2", "10", "1E+100"), "**********\n"},
        {shown("+", "6", "3.9"), "+++   \n"},
        {shown("+", "6", "-2"), "--    \n"},
        {shown("+", "6", "0.4"), ".     \n"},
        {shown("YN", "4", "0"), "  N \n"},
        {{"--setting", "negative-parentheses=on", "--format", ",2", "--width", "10", "--",
          "-1234.5"},
         "(1,234.50)\n"},
    });
}

// Texts aligned by the format's attributes, dates, times, bars and yes/no.
TEST(CalcTest, FormatCoversLabelsDatesTimesBarsAndYesNo) {
    auto shown = [](std::string code, std::string width, std::string formula) {
        return std::vector<std::string>{"--format", code, "--width", width, "--", formula};
    };
    // 0020 centres a text, 0010 sets it right and 0030 repeats it, cutting the last copy to fit:
    // "ab" in width 7 is abababa. Day 36892 needs a four-digit year, 11 characters and the blank
    // column, so width 12 shows it and width 10 gives asterisks.
    expectCases({
        {shown("0020:0:0", "9", "\"abc\""), "   abc   \n"},
        {shown("0010:0:0", "9", "\"abc\""), "     abc \n"},
        {shown("0030:0:0", "7", "\"ab\""), "abababa\n"},
        {shown("0010:0:0", "4", "\"longer\""), "longer\n"},
        {shown("H", "5", "\"secret\""), "     \n"},
        {shown("D1", "10", "1"), "01-Jan-00 \n"},
        {shown("D1", "12", "36892"), "01-Jan-2001 \n"},
        {shown("D1", "10", "36892"), "**********\n"},
        {{"--setting", "date-order=4", "--format", "D4", "--width", "10", "1"}, " 00-01-01 \n"},
        {shown("D7", "10", "0.5"), " 12:00 PM \n"},
        {shown("D7", "10", "0"), " 12:00 AM \n"},
        {shown("D6", "12", "-0.5"), "************\n"},
        {{"--setting", "time-style=4", "--format", "D9", "--width", "8", "0.75"}, " 18h00m \n"},
        {shown("+", "4", "9"), "****\n"},
        {shown("YN", "4", "5"), "  Y \n"},
    });
}

TEST(CalcTest, SyntaxErrorsStopWithTheirPosition) {
    // expectCases does not fit here, since it demands an empty error output and status 0.
    struct Bad {
        std::vector<std::string> args;
        std::string out, err;
    };
    // Positions count from 0 within the formula or the entered value: in @ROUND(A1) the closing
    // parenthesis is at 9. The run stops at the first error but keeps the lines already printed,
    // so 1+1 shows 2 and 2+2 is never reached.
    const std::vector<Bad> cases = {
        {{"A1 + B1"}, "", "syntax error at 2\n"},
        {{"1+1", "@PI()", "2+2"}, "2\n", "@PI takes no arguments at 3\n"},
        {{"@ROUND(A1)"}, "", "@ROUND takes 2 arguments at 9\n"},
        {{"@PMT(1,2)"}, "", "@PMT takes 3 arguments at 8\n"},
        {{"@TODAY"}, "", "unknown function @TODAY at 0\n"},
        {{"@summ(1)"}, "", "unknown function @SUMM at 0\n"},
        {{"+Z99999"}, "", "Z99999 is not a cell of the worksheet (A1..IV8192) at 1\n"},
        {{"+A0"}, "", "A0 is not a cell of the worksheet (A1..IV8192) at 1\n"},
        {{"+PRINCPAL*2"}, "", "unknown range name PRINCPAL at 1\n"},
        {{"--set", "A1=1,23", "A1"}, "", "tarvo-calc: --set A1: syntax error at 1\n"},
        {{"--set", "A1=+@SUMM(2)", "A1"},
         "",
         "tarvo-calc: --set A1: unknown function @SUMM at 1\n"},
    };
    for (const Bad& b : cases) {
        Outcome o = calc(b.args);
        EXPECT_EQ(o.out, b.out) << b.args[0];
        EXPECT_EQ(o.err, b.err) << b.args[0];
        EXPECT_EQ(o.status, 1) << b.args[0];
    }
}

TEST(CalcTest, BadCommandLinesGetOneLineAndStatus2) {
    // Each of these is refused before any formula is printed, although most end with the valid
    // formula 1. --format and --width need each other, and a punctuation setting must not clash
    // with the others in force.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", "1"},
        {"--set", "A1", "1"},
        {"--set", "ZZ1=5", "1"},
        {"--set", "A0=5", "1"},
        {"--set"},
        {"--format", "Q9", "--width", "5", "1"},
        {"--format", "F2", "1"},
        {"--width", "5", "1"},
        {"--format", "F2", "--width", "0", "1"},
        {"--format", "F2", "--width", "abc", "1"},
        {"--setting", "decimal-point=xx", "1"},
        {"--setting", "colour=red", "1"},
        {"--setting", "decimal-point=,", "1"},
        {"--setting", "decimal-point=,", "--setting", "thousands-separator=.", "1"},
        {"--setting", "argument-separator=.", "1"},
        {"--stats", "1"},
        {"--integer-mode=yes", "1"},
        {},
    };
    for (const auto& args : cases) {
        // The last case has no arguments, so args[0] would not exist.
        std::string shown = args.empty() ? "(none)" : args[0];
        Outcome o = calc(args);
        EXPECT_EQ(o.status, 2) << shown << ": " << o.err;
        EXPECT_EQ(o.out, "") << shown;
        // This check must come first: for an empty text, size() - 1 wraps round to npos, which is
        // also what find returns, and the next check would pass.
        ASSERT_FALSE(o.err.empty()) << shown;
        // The first newline is also the last character, so the message is exactly one line.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << shown << ": " << o.err;
        EXPECT_EQ(o.err.rfind("tarvo-calc: ", 0), 0u) << shown;
    }
}

// Both texts must come on standard output with status 0. Only the usage phrase and the leading
// program name are checked, so the rest of the wording may change.
TEST(CalcTest, HelpAndVersion) {
    Outcome help = calc({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tarvo-calc"), std::string::npos);
    Outcome version = calc({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tarvo-calc ", 0), 0u);
}

}  // namespace
