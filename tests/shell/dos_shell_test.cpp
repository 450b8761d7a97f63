/*
 * Runs dosShell against a launcher that records what it is asked to start and starts nothing. The
 * fixture's shell() builds the environment, the file layer and the child programs from the current
 * variables, then passes dosShell callbacks that write to a mode, a log and a recording reporter.
 * A test sets the variables, the launcher's answers or the message first, calls shell(), and then
 * reads back the request, the result, the reported failure and the order of the screen steps.
 */
#include "shell/dos_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dos_files.h"
#include "screen/control_panel.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::RecordingReporter;
using testing::TempDir;

class RecordingLauncher : public ChildLauncher {
  public:
    int launch(const ChildRequest& r) override {
        requests.push_back(r);
        // The mode has to be sampled during the launch, because dosShell has put the old one back
        // by the time a test can look. It is -1 when no callback was set.
        modeAtLaunch = mode ? mode() : -1;
        return exitCode;
    }
    std::optional<std::uint64_t> freeBytes(const std::string&) override { return free; }
    std::vector<ChildRequest> requests;
    std::function<int()> mode;
    int modeAtLaunch = -1;
    int exitCode = 0;
    // Large enough that disk space stops no launch unless a test lowers it.
    std::uint64_t free = 1u << 30;
};

class DosShellTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::map<std::string, std::string> vars{{"COMSPEC", "/bin/sh"}, {"PATH", ""}};
    std::optional<Environment> env;
    std::optional<DosFiles> files;
    RecordingLauncher launcher;
    std::optional<ChildPrograms> programs;
    RecordingReporter reporter;
    int mode = mode::kMenu;
    std::string log;
    std::string message9 = "Type EXIT to return to ";

    // The three objects are rebuilt on each call, in this order because the later ones are
    // constructed from the earlier, so a change a test makes to vars between two calls takes
    // effect.
    int shell(std::string_view command, bool program = false, std::string_view tail = {}) {
        env.emplace(Environment::fromMap(vars));
        files.emplace(*env, dir.path());
        programs.emplace(*files, *env, launcher, dir.path());
        launcher.mode = [this] { return mode; };
        DosShellParts parts{
            *programs,
            *files,
            reporter,
            [this](int n) { return n == kMsgShellReturn ? message9 : std::string("?"); },
            "RUN",
            [this] { return mode; },
            [this](int m) { mode = m; },
            [this] { log += "mouse-off "; },
            [this] { log += "mouse-on "; },
            [this] { log += "redraw "; }};
        return dosShell(parts, command, program, tail);
    }
};

TEST_F(DosShellTest, CommandLineGoesWholeToTheInterpreter) {
    launcher.exitCode = 4;
    EXPECT_EQ(shell("ls *.DAT; echo done"), 4);
    ASSERT_EQ(launcher.requests.size(), 1u);
    const ChildRequest& r = launcher.requests[0];
    EXPECT_EQ(r.program, "/bin/sh");
    // The command stays one argument after -c, so the interpreter itself expands *.DAT and splits
    // at the semicolon.
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"-c", "ls *.DAT; echo done"}));
    EXPECT_TRUE(r.clearScreen);
    EXPECT_TRUE(reporter.shown.empty());
    EXPECT_EQ(log, "mouse-off mouse-on redraw ");
    EXPECT_EQ(mode, mode::kMenu);
}

TEST_F(DosShellTest, InteractiveShellShowsTheReturnMessage) {
    shell("");
    ASSERT_EQ(launcher.requests.size(), 1u);
    // An empty command means an interactive shell: the interpreter gets no arguments, and the
    // banner tells the user how to come back.
    EXPECT_TRUE(launcher.requests[0].arguments.empty());
    EXPECT_EQ(launcher.requests[0].banner, "Type EXIT to return to RUN");
    // A message without a blank at its end gets one before the name.
    message9 = "Type EXIT to return to";
    shell("");
    EXPECT_EQ(launcher.requests[1].banner, "Type EXIT to return to RUN");
}

TEST_F(DosShellTest, FailuresAreReportedWithTheProgramName) {
    // The first row names an interpreter that does not exist while space is plentiful; the second
    // has a real one but is one byte short of the swap space needed. Each row therefore has a
    // single cause of failure.
    const struct {
        const char* comspec;
        std::uint64_t free;
        int result;
        int message;
    } cases[] = {
        {"/no/such/shell", 1u << 30, child_result::kNotFound, kMsgProgramNotFound},
        {"/bin/sh", kSwapSpaceNeeded - 1, child_result::kSwapFailed, kMsgNotEnoughDiskSpace},
    };
    for (const auto& c : cases) {
        vars["COMSPEC"] = c.comspec;
        launcher.free = c.free;
        reporter.shown.clear();
        log.clear();
        EXPECT_EQ(shell("x"), c.result) << c.comspec;
        ASSERT_EQ(reporter.shown.size(), 1u) << c.comspec;
        EXPECT_EQ(reporter.shown[0].number, c.message);
        EXPECT_EQ(reporter.shown[0].detail, c.comspec);
        // The screen comes back in every case.
        EXPECT_EQ(log, "mouse-off mouse-on redraw ");
    }
    // Both failures are found before the launcher is called. The list spans both rounds, as it is
    // not cleared in the loop.
    EXPECT_TRUE(launcher.requests.empty());
}

TEST_F(DosShellTest, ProgramRunsInWaitModeAndLeavesFailuresToTheCaller) {
    // The program is asked for below as PRINTER, without its extension, and is still found in the
    // current directory although PATH is empty.
    dir.write("PRINTER.COM", "#!/bin/sh\n");
    ::chmod((dir / "PRINTER.COM").c_str(), 0755);
    EXPECT_EQ(shell("PRINTER", true, "/P  FILE.DAT"), 0);
    ASSERT_EQ(launcher.requests.size(), 1u);
    // The two blanks in the tail separate two arguments and leave no empty one between them.
    EXPECT_EQ(launcher.requests[0].arguments, (std::vector<std::string>{"/P", "FILE.DAT"}));
    EXPECT_EQ(launcher.modeAtLaunch, mode::kWait);
    EXPECT_EQ(mode, mode::kMenu);
    // With the program flag set, a missing file comes back as a result code alone; the same
    // failure of a command line is also shown through the reporter.
    EXPECT_EQ(shell("NOPRINTER", true), child_result::kNotFound);
    EXPECT_TRUE(reporter.shown.empty());
}

}  // namespace
}  // namespace tarvo
