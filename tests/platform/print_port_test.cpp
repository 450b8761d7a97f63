// The host's print destinations: print files that appear only when
// complete, printers named by TARVO_LPTn (a path, or a queue through lp),
// and serial ports on a tty with the line's settings and XON/XOFF.
#include "platform/print_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/environment.h"
#include "support/pty_io.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(PrintFile, AppearsUnderItsNameOnlyWhenClosed) {
    TempDir dir;
    const fs::path target = fs::path(dir.path()) / "OUT.PRN";
    writeFile(target, "old pages");
    PortOpening o = openPrintFile(target.string());
    ASSERT_TRUE(o.device);
    EXPECT_TRUE(o.device->isFile());
    EXPECT_TRUE(o.device->write("new page\r\n"));
    EXPECT_EQ(readFile(target), "old pages");  // not replaced half-way
    EXPECT_TRUE(o.device->close());
    EXPECT_EQ(readFile(target), "new page\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PrintFile, AbandonedOrDestroyedLeavesTheOldFile) {
    TempDir dir;
    const fs::path target = fs::path(dir.path()) / "OUT.PRN";
    writeFile(target, "old pages");
    {
        PortOpening o = openPrintFile(target.string());
        ASSERT_TRUE(o.device);
        o.device->write("partial");
        o.device->abandon();
    }
    {
        PortOpening o = openPrintFile(target.string());
        ASSERT_TRUE(o.device);
        o.device->write("partial");
    }
    EXPECT_EQ(readFile(target), "old pages");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(openPrintFile((fs::path(dir.path()) / "no" / "X.PRN").string()).failure,
              PortFailure::kPrinter);
}

TEST(ParallelPrinter, APathCollectsEveryPrint) {
    TempDir dir;
    const fs::path out = fs::path(dir.path()) / "lpt2.out";
    Environment env = Environment::fromMap({{"TARVO_LPT2", out.string()}, {"PATH", ""}});
    for (const char* job : {"first\r\n", "second\r\n"}) {
        PortOpening o = openParallelPrinter(2, env);
        ASSERT_TRUE(o.device);
        EXPECT_FALSE(o.device->isFile());
        EXPECT_TRUE(o.device->write(job));
        EXPECT_TRUE(o.device->endJob());
        EXPECT_TRUE(o.device->close());
    }
    EXPECT_EQ(readFile(out), "first\r\nsecond\r\n");
    // A path that cannot be opened is the printer error at once.
    Environment bad = Environment::fromMap({{"TARVO_LPT1", "/nonexistent/dir/lpt1"}});
    EXPECT_EQ(openParallelPrinter(1, bad).failure, PortFailure::kPrinter);
}

// A stand-in for lp along PATH: it records its arguments and the job, and
// refuses the queue "missing" as lp refuses a destination that is not there.
TEST(ParallelPrinter, QueuesGoThroughLp) {
    TempDir dir;
    const fs::path bin = fs::path(dir.path());
    const fs::path log = bin / "jobs.log";
    writeFile(bin / "lp",
              "#!/bin/sh\n"
              "echo \"args: $*\" >> '" +
                  log.string() +
                  "'\n"
                  "cat >> '" +
                  log.string() +
                  "'\n"
                  "case \"$*\" in *missing*) exit 1;; esac\n");
    ::chmod((bin / "lp").c_str(), 0755);
    struct {
        const char* setting;  // TARVO_LPT1; null: unset
        const char* args;
        bool accepted;
    } cases[] = {
        {nullptr, "args: -s -o raw", true},
        {"", "args: -s -o raw", true},
        {"lp:office", "args: -s -o raw -d office", true},
        {"office", "args: -s -o raw -d office", true},
        {"missing", "args: -s -o raw -d missing", false},
    };
    for (const auto& c : cases) {
        fs::remove(log);
        std::map<std::string, std::string> vars{{"PATH", bin.string()}};
        if (c.setting) vars["TARVO_LPT1"] = c.setting;
        PortOpening o = openParallelPrinter(1, Environment::fromMap(vars));
        ASSERT_TRUE(o.device) << o.why;
        EXPECT_TRUE(o.device->write("page 1\r\n"));
        EXPECT_EQ(o.device->endJob(), c.accepted) << c.args;
        EXPECT_TRUE(o.device->endJob());  // nothing more to send: no job
        EXPECT_TRUE(o.device->close());
        EXPECT_EQ(readFile(log), std::string(c.args) + "\npage 1\r\n") << c.args;
    }
    // No lp at all: the printer is not there.
    EXPECT_EQ(openParallelPrinter(1, Environment::fromMap({{"PATH", "/nonexistent"}})).failure,
              PortFailure::kPrinter);
}

TEST(SerialPort, PortsThatAreNotThere) {
    SerialLine line;
    EXPECT_EQ(openSerialPort(1, line, Environment::fromMap({})).failure, PortFailure::kNoSerial);
    EXPECT_EQ(
        openSerialPort(2, line, Environment::fromMap({{"TARVO_COM2", "/nonexistent"}})).failure,
        PortFailure::kNoSerial);
    // A device that is no terminal.
    EXPECT_EQ(openSerialPort(1, line, Environment::fromMap({{"TARVO_COM1", "/dev/null"}})).failure,
              PortFailure::kNoSerial);
    line.speedIndex = 9;
    EXPECT_EQ(openSerialPort(1, line, Environment::fromMap({{"TARVO_COM1", "/dev/null"}})).failure,
              PortFailure::kBadSpeed);
}

struct PtyPair {
    PtyPair() {
        char name[128];
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
        // The controller side reads the bytes exactly as sent.
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
    }
    ~PtyPair() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    int master = -1, slave = -1;
    std::string path;
};

TEST(SerialPort, TheLineIsSetUpAsTheSettingsSay) {
    const struct {
        SerialLine line;
        speed_t speed;
        tcflag_t size;
        bool parity, odd, twoStops;
    } cases[] = {
        {{7, 0, 3, 0}, B9600, CS8, false, false, false},
        {{8, 24, 2, 4}, B19200, CS7, true, false, true},
        {{0, 8, 0, 0}, B110, CS5, true, true, false},
        {{4, 0, 1, 4}, B1200, CS6, false, false, true},
    };
    for (const auto& c : cases) {
        termios t{};
        t.c_iflag = IXON | IXOFF;
        t.c_cflag = CRTSCTS | PARENB | PARODD | CSTOPB | CS8;
        ASSERT_TRUE(applySerialLine(t, c.line));
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(::cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);  // the flow is handled by the writer
    }
    termios t{};
    EXPECT_FALSE(applySerialLine(t, SerialLine{9, 0, 3, 0}));

    // A real tty keeps what was set (a pseudo-terminal keeps the speed and
    // the stop bits).
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    PortOpening o = openSerialPort(1, SerialLine{8, 24, 2, 4},
                                   Environment::fromMap({{"TARVO_COM1", pty.path}}));
    ASSERT_TRUE(o.device) << o.why;
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B19200);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_TRUE(o.device->close());
}

// The printer's XOFF holds the output until its XON; every byte arrives once,
// in order.
TEST(SerialPort, XoffHoldsTheOutputUntilXon) {
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    PortOpening o =
        openSerialPort(1, SerialLine{}, Environment::fromMap({{"TARVO_COM1", pty.path}}));
    ASSERT_TRUE(o.device) << o.why;
    std::string first(200, 'a'), second(200, 'b');
    ASSERT_TRUE(o.device->write(first));
    EXPECT_EQ(test::drainPty(pty.master), first);

    ASSERT_TRUE(test::typeIntoPty(pty.master, "\x13"));  // XOFF
    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = o.device->write(second);
        done = true;
    });
    // Held: at most the byte in flight when XOFF came.
    const std::string whileHeld = test::drainPty(pty.master) + test::drainPty(pty.master);
    EXPECT_LE(whileHeld.size(), 1u);
    EXPECT_FALSE(done);
    ASSERT_TRUE(test::typeIntoPty(pty.master, "\x11"));  // XON
    std::string rest;
    for (int i = 0; i < 100 && whileHeld.size() + rest.size() < second.size(); ++i)
        rest += test::drainPty(pty.master);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(whileHeld + rest, second);
    EXPECT_TRUE(o.device->close());
}

}  // namespace
}  // namespace tarvo
