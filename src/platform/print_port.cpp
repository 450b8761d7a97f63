/*
 * Turns a print destination into an open PrintDevice, or into a PortOpening that carries a failure
 * and its reason. The openers read the target from the path or the Environment, open it
 * close-on-exec and hand the descriptor to a device object, which owns it from then on. Paths, lp
 * and serial lines share writeAll, which needs a non-blocking descriptor to keep its time limit;
 * print files use plain blocking writes. Print files and lp jobs reach their destination only at
 * close or endJob, while path and serial devices send during write. A device destroyed without
 * close delivers nothing more.
 */
#include "platform/print_port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/environment.h"

extern char** environ;

namespace tarvo {

namespace {

// The ASCII control characters DC3 and DC1, which drainInput looks for among the bytes the printer
// sends.
constexpr char kXoff = 19;
constexpr char kXon = 17;

// Milliseconds on the monotonic clock, so setting the system time cannot stretch or cut a
// deadline. For example, 2 s and 500000000 ns give 2500.
long long nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

std::string hostReason(int error) {
    return std::strerror(error);
}

// Writes all of `bytes` to a non-blocking descriptor, waiting at most
// `timeoutMs` for it to take more.
bool writeAll(int fd, std::string_view bytes, int timeoutMs, bool socket = false) {
    // One deadline covers the whole call, so a partial write does not start the wait afresh.
    const long long deadline = nowMs() + timeoutMs;
    while (!bytes.empty()) {
        // A reader that has gone raises SIGPIPE on a plain write; MSG_NOSIGNAL turns that into an
        // EPIPE error, but works only on sockets.
        const ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Reached only when the descriptor took nothing for now; poll then gets just the time
        // still left.
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) return false;
    }
    return true;
}

// ------------------------------------------------------------ print files

class PrintFileDevice : public PrintDevice {
  public:
    // Takes over `fd` and the temporary file: one of close, abandon or the destructor must settle
    // both.
    PrintFileDevice(int fd, std::string temporary, std::string final)
        : fd_(fd), temporary_(std::move(temporary)), final_(std::move(final)) {}
    ~PrintFileDevice() override { abandon(); }

    bool write(std::string_view bytes) override {
        if (fd_ < 0 || failed_) return false;
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The failure sticks, so close later removes the incomplete copy instead of
                // renaming it.
                failed_ = true;
                return false;
            }
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }
    bool close() override {
        if (fd_ < 0) return false;
        // The data is flushed before the rename, so the final name is not given to bytes the host
        // has yet to store.
        bool ok = !failed_ && ::fsync(fd_) == 0;
        // The call stands left of && so that the descriptor is closed even when an earlier step
        // failed.
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (ok && ::rename(temporary_.c_str(), final_.c_str()) != 0) ok = false;
        if (!ok) ::unlink(temporary_.c_str());
        return ok;
    }
    void abandon() override {
        // After close, fd_ is -1 and this does nothing, so the destructor cannot remove anything
        // from a finished print.
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temporary_.c_str());
    }
    bool isFile() const override { return true; }

  private:
    int fd_;
    std::string temporary_, final_;
    bool failed_ = false;
};

// ------------------------------------------------------------ devices and files

// A device that is one open descriptor: closing it ends the output.
class DescriptorDevice : public PrintDevice {
  public:
    ~DescriptorDevice() override { abandon(); }
    bool close() override {
        if (fd_ < 0) return false;
        const bool ok = ::close(fd_) == 0;
        // Cleared even when close reports an error: the number may soon belong to another file and
        // must not be closed twice.
        fd_ = -1;
        return ok;
    }
    void abandon() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  protected:
    explicit DescriptorDevice(int fd) : fd_(fd) {}
    int fd_;
};

// A device path or a file that collects everything printed to it.
class PathDevice : public DescriptorDevice {
  public:
    PathDevice(int fd, int timeoutMs) : DescriptorDevice(fd), timeoutMs_(timeoutMs) {}
    bool write(std::string_view bytes) override {
        return fd_ >= 0 && writeAll(fd_, bytes, timeoutMs_);
    }

  private:
    int timeoutMs_;
};

// ------------------------------------------------------------ lp

// The print system: each print becomes one job of `lp`, its bytes on lp's
// standard input.
class LpDevice : public PrintDevice {
  public:
    // `server` is the print server the runtime's environment names
    // (CUPS_SERVER), empty for lp's own choice.
    LpDevice(std::string lp, std::string queue, std::string server, int timeoutMs)
        : lp_(std::move(lp)),
          queue_(std::move(queue)),
          server_(std::move(server)),
          timeoutMs_(timeoutMs) {}
    bool write(std::string_view bytes) override {
        // Bytes only gather here; a refusal by lp shows first in endJob or close.
        job_.append(bytes);
        return true;
    }
    bool endJob() override {
        // An empty job is not submitted, so a close straight after endJob does not print a blank
        // one.
        if (job_.empty()) return true;
        const bool ok = submit(job_);
        // Cleared whether or not lp took it, so refused bytes do not turn up again in the next
        // job.
        job_.clear();
        return ok;
    }
    bool close() override { return endJob(); }
    void abandon() override { job_.clear(); }

  private:
    bool submit(const std::string& bytes) {
        int pair[2];
        // A socket pair rather than a pipe, because writeAll relies on send with MSG_NOSIGNAL
        // should lp quit early.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        // The bytes are for the printer as they stand (its codes among
        // them): the queue must not convert them.
        std::vector<std::string> args = {lp_, "-s", "-o", "raw"};
        if (!queue_.empty()) {
            args.push_back("-d");
            args.push_back(queue_);
        }
        // These pointers lead into the strings of `args`, which must not change from here until
        // execve.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // lp gets the process's environment with the server the runtime
        // sees, so that the server the runtime was given is the one used.
        std::vector<std::string> envStrings;
        // An inherited CUPS_SERVER is dropped, so the list never holds two. All strings are built
        // before the fork, leaving the child only dup2, execve and _exit to call.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "CUPS_SERVER=", 12) != 0) envStrings.emplace_back(*e);
        if (!server_.empty()) envStrings.push_back("CUPS_SERVER=" + server_);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Hides lp's own messages, which would otherwise land on the program's screen.
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(pair[0]);
            ::close(pair[1]);
            if (devnull >= 0) ::close(devnull);
            return false;
        }
        // The copies made by dup2 lose close-on-exec and survive into lp, while the originals
        // close at execve. If lp cannot start, _exit gives status 127 without running the parent's
        // exit handlers.
        if (pid == 0) {
            ::dup2(pair[1], 0);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pair[1]);
        if (devnull >= 0) ::close(devnull);
        ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        // A failure is only noted, since the child must still be reaped. Closing our end
        // afterwards is what tells lp that its input is complete.
        bool ok = writeAll(pair[0], bytes, timeoutMs_, true);
        ::close(pair[0]);
        // lp ends soon after its input does; one that does not is stopped.
        const long long deadline = nowMs() + timeoutMs_;
        int status = 0;
        // Polls every 5 ms rather than blocking in waitpid, so that the deadline can be checked;
        // after SIGKILL the blocking wait is short.
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (r < 0 && errno != EINTR) return false;
            if (nowMs() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return false;
            }
            ::usleep(5000);
        }
        // Success needs all the bytes taken, a normal exit and status 0.
        return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string lp_, queue_, server_;
    int timeoutMs_;
    std::string job_;
};

// ------------------------------------------------------------ serial ports

class SerialDevice : public DescriptorDevice {
  public:
    SerialDevice(int fd, PortTimeouts t) : DescriptorDevice(fd), t_(t) {}
    bool write(std::string_view bytes) override {
        // One byte at a time, so an XOFF takes effect before the next byte: if it arrives after
        // "a" of "abc", "b" waits for XON.
        for (char c : bytes)
            if (!sendOne(c)) return false;
        return true;
    }

  private:
    // Reads what the printer sent: XOFF holds the output, XON releases it.
    void drainInput() {
        std::array<char, 512> ring;
        for (;;) {
            // The descriptor is non-blocking, so the loop ends once nothing is waiting.
            const ssize_t n = ::read(fd_, ring.data(), ring.size());
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                // The last control character wins: XOFF followed by XON in one read leaves the
                // line free.
                if (ring[size_t(i)] == kXoff) held_ = true;
                if (ring[size_t(i)] == kXon) held_ = false;
            }
        }
    }
    bool waitWhileHeld() {
        // Set once for the whole hold, so other input from the printer does not prolong it.
        const long long deadline = nowMs() + t_.flowMs;
        while (held_) {
            const long long left = deadline - nowMs();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) return false;
            drainInput();
        }
        return true;
    }
    // DSR and CTS on, where the device has such lines (a pseudo-terminal
    // has none): ten rounds a second apart.
    bool handshakeReady() {
        for (int round = 0; round < 10; ++round) {
            int lines = 0;
            if (::ioctl(fd_, TIOCMGET, &lines) != 0) return true;
            if ((lines & TIOCM_DSR) && (lines & TIOCM_CTS)) return true;
            ::usleep(1000000);
        }
        return false;
    }
    bool sendOne(char c) {
        if (fd_ < 0) return false;
        drainInput();
        if (!waitWhileHeld() || !handshakeReady()) return false;
        if (!writeAll(fd_, std::string_view(&c, 1), t_.writeMs)) return false;
        // Picks up an XOFF sent in answer to this byte, so success means the line is free again.
        drainInput();
        return waitWhileHeld();
    }

    PortTimeouts t_;
    bool held_ = false;
};

// The index must be 0 to 8, which callers check first; 7 gives B9600.
speed_t baudConstant(int index) {
    static constexpr std::array<speed_t, 9> speeds = {B110,  B150,  B300,  B600,  B1200,
                                                      B2400, B4800, B9600, B19200};
    return speeds[size_t(index)];
}

PortOpening failed(PortFailure why, std::string text) {
    PortOpening o;
    o.failure = why;
    o.why = std::move(text);
    return o;
}

}  // namespace

bool applySerialLine(termios& t, const SerialLine& line) {
    // Checked before `t` is touched, so a refused line leaves it unchanged.
    if (line.speedIndex < 0 || line.speedIndex > 8) return false;
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem's carrier line; CREAD enables the receiver, without which no XOFF
    // would arrive.
    t.c_cflag |= CLOCAL | CREAD;
    // Clears what the port had before, and the CS8 that cfmakeraw sets, since the bits below are
    // only added.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    static constexpr std::array<tcflag_t, 4> sizes = {CS5, CS6, CS7, CS8};
    // The mask keeps the index within the table; code 3 selects CS8.
    t.c_cflag |= sizes[size_t(line.dataBitsCode & 3)];
    switch (line.parityBits) {
        case 8:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 24:
            t.c_cflag |= PARENB;
            break;
#ifdef CMSPAR
        // 40 is 8 + 32 and 56 is 24 + 32: the odd and even settings again, with CMSPAR fixing the
        // parity bit at mark or space.
        case 40:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 56:
            t.c_cflag |= PARENB | CMSPAR;
            break;
#endif
        default:
            break;
    }
    if (line.stopBitsCode == 4) t.c_cflag |= CSTOPB;
    // The flow is ours: the printer's XOFF and XON are read, not obeyed
    // by the line discipline.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    ::cfsetispeed(&t, baudConstant(line.speedIndex));
    ::cfsetospeed(&t, baudConstant(line.speedIndex));
    return true;
}

PortOpening openPrintFile(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    // The temporary file needs the target's directory because rename cannot cross file systems:
    // "out/a.prn" gives "out", "a.prn" gives "." and "/a.prn" gives "/".
    std::string directory = slash == std::string::npos ? "." : hostPath.substr(0, slash);
    if (directory.empty()) directory = "/";
    std::string temporary = directory + "/.tarvo-print-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failed(PortFailure::kPrinter, hostReason(errno));
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // mkstemp creates the file for its owner alone, so it takes the mode of the file it will
    // replace, or 0644 when there is none.
    struct stat old {};
    ::fchmod(fd, ::stat(hostPath.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    PortOpening o;
    o.device = std::make_unique<PrintFileDevice>(fd, temporary, hostPath);
    return o;
}

std::string findLpCommand(const Environment& env) {
    for (const std::string& dir : env.searchPath()) {
        // An empty PATH entry stands for the current directory.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/lp";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

PortOpening openParallelPrinter(int n, const Environment& env, PortTimeouts timeouts) {
    const std::string variable = "TARVO_LPT" + std::to_string(n);
    std::string target = env.get(variable).value_or("");
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    const bool path = target.rfind('/', 0) == 0 || target.rfind("./", 0) == 0;
    if (path) {
        const int fd =
            ::open(target.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0) return failed(PortFailure::kPrinter, target + ": " + hostReason(errno));
        PortOpening o;
        o.device = std::make_unique<PathDevice>(fd, timeouts.writeMs);
        return o;
    }
    // "lp:draft" becomes "draft"; the prefix also lets a queue name begin with a slash without
    // being taken for a path.
    if (target.rfind("lp:", 0) == 0) target.erase(0, 3);
    std::string lp = findLpCommand(env);
    if (lp.empty()) return failed(PortFailure::kPrinter, "no lp command along PATH");
    PortOpening o;
    o.device = std::make_unique<LpDevice>(lp, target, env.get("CUPS_SERVER").value_or(""),
                                          timeouts.writeMs);
    return o;
}

PortOpening openSerialPort(int n, const SerialLine& line, const Environment& env,
                           PortTimeouts timeouts) {
    if (line.speedIndex < 0 || line.speedIndex > 8) return failed(PortFailure::kBadSpeed, {});
    const std::string variable = "TARVO_COM" + std::to_string(n);
    const std::string path = env.get(variable).value_or("");
    if (path.empty()) return failed(PortFailure::kNoSerial, variable + " is not set");
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(PortFailure::kNoSerial, path + ": " + hostReason(errno));
    termios t{};
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return failed(PortFailure::kNoSerial, path + " is not a terminal device");
    }
    // The result can be ignored because the speed was checked on entry.
    applySerialLine(t, line);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        // Saved first, as close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return failed(PortFailure::kNoSerial, path + ": " + hostReason(error));
    }
    PortOpening o;
    o.device = std::make_unique<SerialDevice>(fd, timeouts);
    return o;
}

}  // namespace tarvo
