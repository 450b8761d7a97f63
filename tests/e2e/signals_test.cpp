// Signals at any moment of a run: the program ends through its exit
// handlers (no swap file left, no temporary file beside the data file), a
// save under way finishes first, so the data file is the old one or a whole
// new one; at a terminal, the terminal is given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;
namespace fs = std::filesystem;

const std::string kRun = std::string(TARVO_BIN_DIR) + "/tarvo-run";

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An application too big for the little memory the runs get, so that its
// pages go to the swap file: input cells and a formula per row.
std::string bigSource() {
    std::string s = "[sheet]\ncolumns = 12\nrows = 2000\n\n[cells]\n";
    for (int row = 1; row <= 1200; ++row) {
        for (char column = 'A'; column <= 'H'; ++column)
            s += column + std::to_string(row) + " = { entry = \"" +
                 std::to_string(row * 10 + column) + "\", input = true }\n";
        s += "I" + std::to_string(row) + " = \"+A" + std::to_string(row) + "+B" +
             std::to_string(row) + "*2\"\n";
    }
    return s;
}

// Entries and saves of the data file over and over.
std::string busyKeys() {
    std::string keys;
    for (int i = 0; i < 40; ++i) keys += "{HOME}" + std::to_string(10000 + 37 * i) + "~/FS~R";
    return keys;
}

// The simulated memory and the disk of a run.
struct Limits {
    const char* conventionalKb = "128";
    const char* emsKb = nullptr;  // none: no EMS at all
    rlim_t fileBytes = RLIM_INFINITY;
};

class RunEnds : public ::testing::Test {
  protected:
    TempDir work;
    TempDir swap;
    std::string oldData;

    void SetUp() override {
        work.write("BIG.toml", bigSource());
        ProgramResult built = buildApplication("BIG.toml", "BIG", work.path());
        ASSERT_EQ(built.status, 0) << built.out;
        fs::remove(fs::path(work.path()) / "BIG.toml");
        oldData = fileText(fs::path(work.path()) / "BIG.WK1");
    }

    // The child's environment and arguments, then exec.
    [[noreturn]] void execRun(bool headless, const Limits& limits = {}) {
        ::chdir(work.path().c_str());
        ::setenv("VMPATH", swap.path().c_str(), 1);
        ::setenv("TARVO_CONVENTIONAL_KB", limits.conventionalKb, 1);
        if (limits.emsKb) {
            ::setenv("TARVO_EMS_KB", limits.emsKb, 1);
        } else {
            ::setenv("NOEMS", "1", 1);
        }
        if (limits.fileBytes != RLIM_INFINITY) {
            // A disk that fills up: writes beyond the size fail.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{limits.fileBytes, limits.fileBytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::string keys = busyKeys();
        std::vector<const char*> args = {kRun.c_str()};
        if (headless) args.insert(args.end(), {"--headless", "--dump-screen"});
        args.insert(args.end(), {"--keys", keys.c_str(), "BIG", nullptr});
        ::execv(kRun.c_str(), const_cast<char* const*>(args.data()));
        ::_exit(127);
    }

    void expectCleanEnd(const std::string& what) {
        EXPECT_TRUE(fs::is_empty(swap.path())) << what << ": a swap file was left behind";
        for (const auto& e : fs::directory_iterator(swap.path())) fs::remove(e.path());
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"BIG.OVR", "BIG.WK1"})) << what;
        // The data file is the old one or a whole one written by a save: it
        // ends with the end record.
        const std::string data = fileText(fs::path(work.path()) / "BIG.WK1");
        if (data != oldData) {
            ASSERT_GE(data.size(), 4u) << what;
            EXPECT_EQ(data.substr(data.size() - 4), std::string("\x01\x00\x00\x00", 4)) << what;
        }
    }
};

// Moments after the start, in milliseconds; what the program is doing then
// depends on the machine, and every outcome must be clean.
constexpr int kMoments[] = {0, 3, 10, 25, 60, 150};

TEST_F(RunEnds, HeadlessRunsEndCleanlyWhateverTheSignalArrivesDuring) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        for (int ms : kMoments) {
            const std::string what =
                std::string(strsignal(sig)) + " after " + std::to_string(ms) + " ms";
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) execRun(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(child, sig);
            int status = 0;
            ::waitpid(child, &status, 0);
            // SIGINT and SIGQUIT are Ctrl-Break: the run goes on to its end.
            // A signal that comes before the program has set up anything
            // (its handlers) ends it as the default does.
            EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                        (WIFSIGNALED(status) && WTERMSIG(status) == sig))
                << what << " " << status;
            expectCleanEnd(what);
        }
    }
}

// At a terminal: the signals and a terminal that goes away. The program
// gets the terminal back to the modes it found and leaves the alternate
// screen as its last act.
TEST_F(RunEnds, TerminalRunsGiveTheTerminalBack) {
    struct Case {
        int signal;  // 0: the terminal is closed
        int ms;
    };
    std::vector<Case> cases;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, 0})
        for (int ms : {20, 80, 200}) cases.push_back({sig, ms});
    for (const Case& c : cases) {
        const std::string what = (c.signal ? std::string(strsignal(c.signal)) : "closed terminal") +
                                 " after " + std::to_string(c.ms) + " ms";
        int master = -1, slave = -1;
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        termios before{};
        ASSERT_EQ(::tcgetattr(slave, &before), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(master);
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            if (slave > 2) ::close(slave);
            execRun(false);
        }
        std::string output;
        const auto readSome = [&](int timeoutMs) {
            pollfd p{master, POLLIN, 0};
            char buf[4096];
            while (::poll(&p, 1, timeoutMs) > 0) {
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) return false;
                output.append(buf, size_t(n));
                timeoutMs = 0;
            }
            return true;
        };
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(c.ms))
            if (!readSome(5)) break;
        if (c.signal) {
            ::kill(child, c.signal);
        } else {
            ::close(master);
            master = -1;
        }
        int status = 0;
        bool ended = false;
        for (;;) {
            if (master >= 0) readSome(10);
            pid_t done = ::waitpid(child, &status, master >= 0 ? WNOHANG : 0);
            if (done == child) break;
            // Ctrl-Break does not end the program: the terminal's end does.
            if ((c.signal == SIGINT || c.signal == SIGQUIT) && !ended &&
                std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
                ::kill(child, SIGTERM);
                ended = true;
            }
        }
        if (master >= 0) {
            readSome(0);
            const size_t entered = output.rfind("\x1b[?1049h");
            if (entered != std::string::npos) {
                EXPECT_NE(output.find("\x1b[?1049l", entered), std::string::npos) << what;
            }
            termios after{};
            ASSERT_EQ(::tcgetattr(slave, &after), 0);
            EXPECT_EQ(after.c_lflag, before.c_lflag) << what;
            EXPECT_EQ(after.c_iflag, before.c_iflag) << what;
            ::close(master);
        }
        ::close(slave);
        EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status)) << what;
        expectCleanEnd(what);
    }
}

// Memory that runs out while the application loads or runs: too little
// conventional memory for the buffers, little EMS, a swap file that cannot
// grow. The message is shown, the program ends cleanly, nothing is left.
TEST_F(RunEnds, ExhaustedMemoryEndsWithItsMessage) {
    const struct {
        Limits limits;
        const char* message;  // on the screen's last row; null: no failure
    } cases[] = {
        {{"48", nullptr, RLIM_INFINITY}, "Not enough conventional memory for virtual buffers"},
        {{"128", "16", RLIM_INFINITY}, nullptr},
        {{"128", nullptr, 64 * 1024}, "Out of memory. Press [Enter] and save your data"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.limits.conventionalKb) + " KB, EMS " +
                                 (c.limits.emsKb ? c.limits.emsKb : "none");
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(out[0]);
            ::dup2(out[1], 1);
            execRun(true, c.limits);
        }
        ::close(out[1]);
        std::string screen;
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) screen.append(buf, size_t(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A fatal message is a failed end: status 1.
        const int expected = c.message ? 1 : 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected) << what << " " << status;
        if (c.message) {
            EXPECT_NE(screen.find(c.message), std::string::npos) << what << "\n" << screen;
        } else {
            EXPECT_EQ(screen.find("memory"), std::string::npos) << what << "\n" << screen;
        }
        expectCleanEnd(what);
    }
}

}  // namespace
}  // namespace tarvo
