/*
 * Runs shell scripts as child programs and checks how they are found, started, reported and
 * stopped. The fixture keeps one temporary directory as the current directory and another on PATH.
 * A test writes its scripts, calls make to build the environment, the file view and the program
 * runner in that order, and then runs programs by name. SpaceLauncher starts real processes but
 * reports a chosen amount of free space, and files the scripts write show what the children saw.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/dos_files.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;

// Passing false for executable leaves a file that exists but may not be run, which the search has
// to skip.
void writeScript(const TempDir& dir, const std::string& rel, const std::string& body,
                 bool executable = true) {
    dir.write(rel, "#!/bin/sh\n" + body + "\n");
    ::chmod((dir / rel).c_str(), executable ? 0755 : 0644);
}

// A missing file reads as an empty string, so a script that never ran shows up as a mismatch.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Real children, with a launcher that can pretend the swap drive is full.
class SpaceLauncher : public ChildLauncher {
  public:
    int launch(const ChildRequest& request) override {
        ++launches;
        return host->launch(request);
    }
    std::optional<std::uint64_t> freeBytes(const std::string&) override { return free; }
    std::unique_ptr<ChildLauncher> host = makeHostChildLauncher();
    // Exactly the amount needed, which counts as enough.
    std::optional<std::uint64_t> free = kSwapSpaceNeeded;
    int launches = 0;
};

class ChildProgramsTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir pathDir;
    // Uses pathDir's path, so pathDir must be declared before it.
    std::map<std::string, std::string> vars{{"PATH", pathDir.path()}, {"SHELL", "/bin/sh"}};
    std::optional<Environment> env;
    std::optional<DosFiles> files;
    SpaceLauncher launcher;
    std::optional<ChildPrograms> programs;

    // Reads vars at this moment, so a test that changes them calls make again. Each object is
    // built from the ones before it.
    void make() {
        env.emplace(Environment::fromMap(vars));
        files.emplace(*env, dir.path());
        programs.emplace(*files, *env, launcher, dir.path());
    }
    std::string found(const std::string& name) {
        auto path = programs->findProgram(name);
        return path ? *path : "(none)";
    }
};

TEST_F(ChildProgramsTest, FindsProgramsAsDosDid) {
    writeScript(dir, "EDIT.COM", "exit 0");
    writeScript(dir, "EDIT.EXE", "exit 0");
    writeScript(dir, "only.exe", "exit 0");
    writeScript(dir, "tool", "exit 0");
    writeScript(dir, "notes.txt", "exit 0", false);
    writeScript(dir, "sub/inner", "exit 0");
    // Exists only on PATH: found by its bare name, but not when the name carries a directory.
    writeScript(pathDir, "onpath.com", "exit 0");
    writeScript(pathDir, "tool", "exit 0");
    make();
    const struct {
        std::string name, expected;
    } cases[] = {
        {"EDIT", dir / "EDIT.COM"},      // .COM before .EXE
        {"edit.exe", dir / "EDIT.EXE"},  // an extension is used as given
        {"ONLY", dir / "only.exe"},      // case does not matter
        {"TOOL", dir / "tool"},          // the current directory before PATH
        {"ONPATH", pathDir / "onpath.com"},
        {"notes.txt", "(none)"},  // not runnable
        {"missing", "(none)"},
        {"sub/inner", dir / "sub/inner"},   // a host path where it says
        {"SUB\\INNER", dir / "sub/inner"},  // a DOS name where it says
        {"SUB\\ONPATH", "(none)"},          // a directory is never searched along PATH
        {"", "/bin/sh"},                    // the command interpreter
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.name), c.expected) << c.name;
}

TEST_F(ChildProgramsTest, CommandInterpreterFromComspecElseShell) {
    vars["COMSPEC"] = "/bin/true";
    make();
    EXPECT_EQ(found(""), "/bin/true");
    vars.erase("COMSPEC");
    make();
    EXPECT_EQ(found(""), "/bin/sh");
}

TEST_F(ChildProgramsTest, ResultsOfRealChildren) {
    writeScript(dir, "three", "exit 3");
    // The shell kills itself, and a death by signal is reported as 128 plus the signal number,
    // here 137.
    writeScript(dir, "killed", "kill -9 $$");
    // printf repeats its format for each argument, so the bars show where one word ends and the
    // next begins.
    writeScript(dir, "args", "printf '%s|' \"$@\" > out.txt");
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
    // escape.
    dir.write("garbage",
              "\x7f"
              "ELF not really");
    ::chmod((dir / "garbage").c_str(), 0755);
    make();
    EXPECT_EQ(programs->runProgram("three", -1, ""), 3);
    EXPECT_EQ(programs->runProgram("killed", -1, ""), 128 + 9);
    EXPECT_EQ(programs->runProgram("nothing-here", -1, ""), child_result::kNotFound);
    // The file exists and is executable, but cannot be started; that gives the same result as a
    // missing program.
    EXPECT_EQ(programs->runProgram("garbage", 0, ""), child_result::kNotFound);
    // The tail is split into words; no shell reads it.
    EXPECT_EQ(programs->runProgram("args", 0, "  a;rm  b*  `x`"), 0);
    EXPECT_EQ(readFile(dir / "out.txt"), "a;rm|b*|`x`|");
}

TEST_F(ChildProgramsTest, AFullSwapDriveStopsTheChildUnlessNoSwapIsAsked) {
    writeScript(dir, "three", "exit 3");
    make();
    // One byte too few. Both -1 and 1 then refuse to start the child, while 0 skips the space
    // check.
    launcher.free = kSwapSpaceNeeded - 1;
    EXPECT_EQ(programs->runProgram("three", -1, ""), child_result::kSwapFailed);
    EXPECT_EQ(programs->runProgram("three", 1, ""), child_result::kSwapFailed);
    // The refusal comes before the launcher is asked to start anything.
    EXPECT_EQ(launcher.launches, 0);
    EXPECT_EQ(programs->runProgram("three", 0, ""), 3);
    launcher.free = kSwapSpaceNeeded;
    EXPECT_EQ(programs->runProgram("three", -1, ""), 3);
}

TEST_F(ChildProgramsTest, ChildStartsInTheUsersDirectoryWithTheGivenEnvironment) {
    dir.mkdir("work");
    writeScript(dir, "show", "pwd > where.txt; echo \"$ONLY:$HOME\" > env.txt");
    make();
    // The upper-case name has to find the host directory "work".
    ASSERT_TRUE(files->changeDirectory(files->currentDirectory() + "\\WORK"));
    std::vector<std::string> environment{"ONLY=this"};
    // Named by its full path, since the script is not in the new current directory.
    EXPECT_EQ(programs->runProgram(dir / "show", 0, "", &environment), 0);
    EXPECT_EQ(readFile(dir / "work/where.txt"), dir / "work\n");
    // HOME is empty because the given list replaces the environment instead of adding to it.
    EXPECT_EQ(readFile(dir / "work/env.txt"), "this:\n");
}

TEST_F(ChildProgramsTest, TerminalHandedOverOnlyWhenAChildRuns) {
    writeScript(dir, "three", "exit 3");
    make();
    std::string log;
    programs->setHandOver([&] { log += "<"; }, [&] { log += ">"; });
    programs->runProgram("missing", -1, "");
    // A program that is not found must not touch the terminal at all.
    EXPECT_EQ(log, "");
    programs->runProgram("three", -1, "");
    EXPECT_EQ(log, "<>");
}

// A quiet child keeps the terminal out of it and is stopped when asked:
// asked to end first, killed with whatever it started when it will not.
TEST_F(ChildProgramsTest, QuietChildrenRunWithoutTheTerminalAndStopWhenAsked) {
    writeScript(dir, "three", "read line; echo \"[$line]\" > in.txt; exit 3");
    // The second one will not end when asked, nor will what it started.
    writeScript(dir, "sleepy", "echo $$ > pid.txt; sleep 60");
    // The single quotes leave $$ to the inner shell, so inner.txt holds the grandchild's process
    // number. Both traps are set before that file appears, so the request to end is already
    // ignored when the test asks for a stop.
    writeScript(dir, "stubborn",
                "trap '' TERM; sh -c 'trap \"\" TERM; echo $$ > inner.txt; sleep 60' & wait");
    make();
    std::string log;
    programs->setHandOver([&] { log += "<"; }, [&] { log += ">"; });
    EXPECT_EQ(programs->runQuietly("three", -1, "", [] { return false; }), 3);
    EXPECT_EQ(readFile(dir / "in.txt"), "[]\n");  // nothing to read: no terminal
    EXPECT_EQ(log, "");
    // The search comes first: even with a stop already requested, a missing program is reported as
    // not found.
    EXPECT_EQ(programs->runQuietly("missing", -1, "", [] { return true; }),
              child_result::kNotFound);

    for (const char* name : {"sleepy", "stubborn"}) {
        const std::string marker = std::string(name) == "sleepy" ? "pid.txt" : "inner.txt";
        const auto before = std::chrono::steady_clock::now();
        int asked = 0;
        // Asks for the stop only once the marker file exists, so the child is known to be running.
        const int result = programs->runQuietly(name, -1, "", [&] {
            ++asked;
            return std::filesystem::exists(dir / marker);
        });
        EXPECT_EQ(result, child_result::kStopped) << name;
        EXPECT_GT(asked, 0);
        // Well below the 60 seconds of the sleeps, so the children cannot have ended by
        // themselves.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20)) << name;
        // An empty file gives 0, and kill with 0 would address the test's own process group, hence
        // the assertion. Signal 0 only probes whether the process exists; the loop allows about
        // two seconds for it to go.
        const int pid = std::atoi(readFile(dir / marker).c_str());
        ASSERT_GT(pid, 0) << name;
        // Gone, or at most a zombie its own parent has not reaped yet.
        for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The third field of this file is the process state. If the process is gone the file
        // cannot be read and the check is skipped.
        std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
        std::string word, state;
        if (status >> word >> word >> state) {
            EXPECT_EQ(state, "Z") << name;
        }
    }
}

}  // namespace
}  // namespace tarvo
