// The host terminal: modes, signals and the way back.
//
// Output is written as plain ANSI/xterm control sequences rather than
// through curses. The reasons: the terminal must be given back from signal
// handlers (a crash, SIGTERM, a stop), and only a fixed byte string written
// with write() plus tcsetattr() is safe there; the 16 PC colours map
// directly onto the 16 standard SGR colours without depending on a colour
// pair limit; and key and mouse input need a decoder of our own anyway (PC
// scan codes, every Shift/Ctrl/Alt combination, SGR mouse reports), which
// can then be tested byte by byte. Every terminal emulator in use today and
// tmux understand these sequences.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tarvo {
namespace {

// Taking the terminal: alternate screen, no autowrap (so the last cell of the
// last row can be written without scrolling), cursor hidden until placed.
constexpr std::string_view kEnterBytes = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// Giving it back: colours, mouse reports, cursor style, autowrap, cursor,
// main screen.
constexpr std::string_view kRestoreBytes =
    "\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l";
// Mouse reports in the SGR form, for presses, drags and any movement (the
// pointer follows the mouse).
constexpr std::string_view kMouseOnBytes = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view kMouseOffBytes = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";

static_assert(std::atomic<unsigned>::is_always_lock_free);

// What signal handlers need; one active terminal per process.
struct ActiveTerminal {
    std::atomic<bool> open{false};
    std::atomic<bool> fullScreen{false};
    int inFd = -1, outFd = -1;
    termios saved{};
    termios raw{};
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<unsigned> breaks{0};
    std::atomic<unsigned> redraws{0};
    std::atomic<bool> hangup{false};
    std::atomic<bool> mouseReporting{false};
};
ActiveTerminal active;

constexpr int kForwardedSignals[] = {SIGINT, SIGQUIT, SIGWINCH, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct SavedAction {
    int signal;
    struct sigaction action;
};
SavedAction savedActions[std::size(kForwardedSignals) + std::size(kFatalSignals)];
std::size_t savedActionCount = 0;

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the terminal is gone or blocks: nothing more to do
        }
    }
}

void wake() {
    if (active.wakeWrite >= 0) {
        const char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(active.wakeWrite, &byte, 1);
    }
}

// Async-signal-safe: a fixed byte string and tcsetattr.
void restoreFromSignal() {
    if (!active.fullScreen.exchange(false)) return;
    const int saved = errno;
    writeAll(active.outFd, kRestoreBytes);
    ::tcsetattr(active.inFd, TCSANOW, &active.saved);
    errno = saved;
}

void retakeFromSignal() {
    if (!active.open || active.fullScreen) return;
    ::tcsetattr(active.inFd, TCSANOW, &active.raw);
    writeAll(active.outFd, kEnterBytes);
    if (active.mouseReporting) writeAll(active.outFd, kMouseOnBytes);
    active.fullScreen = true;
    ++active.redraws;
}

const struct sigaction* previousAction(int signal) {
    for (std::size_t i = 0; i < savedActionCount; ++i) {
        if (savedActions[i].signal == signal) return &savedActions[i].action;
    }
    return nullptr;
}

void onFatalSignal(int signal) {
    restoreFromSignal();
    // Hand the signal on to whoever had it before (the default action, a
    // sanitizer's report).
    if (const struct sigaction* previous = previousAction(signal)) {
        ::sigaction(signal, previous, nullptr);
    } else {
        ::signal(signal, SIG_DFL);
    }
    ::raise(signal);
}

void onSignal(int signal) {
    const int savedErrno = errno;
    switch (signal) {
        case SIGINT:
        case SIGQUIT:  // the Ctrl-Break interrupt
            ++active.breaks;
            break;
        case SIGWINCH:
            ++active.redraws;
            break;
        case SIGTERM:
        case SIGHUP:
            // The first asks the program to end at its next wait for a key
            // (so the exit handlers run); a second one ends it at once.
            if (active.hangup.exchange(true)) onFatalSignal(signal);
            break;
        case SIGTSTP: {
            // Stop with the terminal given back; take it again on resume.
            const bool wasFullScreen = active.fullScreen;
            restoreFromSignal();
            struct sigaction dfl {
            }, ours{};
            dfl.sa_handler = SIG_DFL;
            ::sigaction(SIGTSTP, &dfl, &ours);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTSTP);
            ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
            ::raise(SIGTSTP);
            ::sigaction(SIGTSTP, &ours, nullptr);
            if (wasFullScreen) retakeFromSignal();
            break;
        }
        case SIGCONT:
            // Continued after a stop we did not see coming (SIGSTOP): the
            // shell may have reset the modes.
            if (active.fullScreen) {
                ::tcsetattr(active.inFd, TCSANOW, &active.raw);
                ++active.redraws;
            }
            break;
        default:
            break;
    }
    wake();
    errno = savedErrno;
}

void installSignals() {
    savedActionCount = 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onSignal;
    action.sa_flags = 0;  // no SA_RESTART: a blocked poll must wake up
    for (int signal : kForwardedSignals) {
        savedActions[savedActionCount].signal = signal;
        ::sigaction(signal, &action, &savedActions[savedActionCount++].action);
    }
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_NODEFER;
    for (int signal : kFatalSignals) {
        savedActions[savedActionCount].signal = signal;
        ::sigaction(signal, &action, &savedActions[savedActionCount++].action);
    }
}

void uninstallSignals() {
    for (std::size_t i = 0; i < savedActionCount; ++i) {
        ::sigaction(savedActions[i].signal, &savedActions[i].action, nullptr);
    }
    savedActionCount = 0;
}

void restoreAtExit() {
    restoreFromSignal();
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(int inFd, int outFd, std::string* error) {
    const auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return nullptr;
    };
    if (!::isatty(inFd) || !::isatty(outFd))
        return fail("standard input and output must be a terminal");
    if (active.open) return fail("the terminal is already in use");
    termios saved{};
    if (::tcgetattr(inFd, &saved) != 0)
        return fail(std::string("cannot read terminal modes: ") + std::strerror(errno));
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    for (int fd : pipeFds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    termios raw = saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~OPOST;
    // Signals stay on for Ctrl-\ (SIGQUIT, the Ctrl-Break key), but Ctrl-C
    // must arrive as the character 3 and Ctrl-Z must not stop the program.
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    active.inFd = inFd;
    active.outFd = outFd;
    active.saved = saved;
    active.raw = raw;
    active.wakeRead = pipeFds[0];
    active.wakeWrite = pipeFds[1];
    active.breaks = 0;
    active.redraws = 0;
    active.hangup = false;
    active.mouseReporting = false;
    active.fullScreen = false;
    active.open = true;
    static const bool atExitRegistered = std::atexit(restoreAtExit) == 0;
    (void)atExitRegistered;
    installSignals();
    return std::unique_ptr<Terminal>(new Terminal(inFd, outFd));
}

Terminal::Terminal(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {}

Terminal::~Terminal() {
    restore();
    uninstallSignals();
    ::close(active.wakeRead);
    ::close(active.wakeWrite);
    active.wakeRead = active.wakeWrite = -1;
    active.open = false;
}

void Terminal::enterFullScreen() {
    if (active.fullScreen) return;
    ::tcsetattr(inFd_, TCSANOW, &active.raw);
    active.fullScreen = true;
    writeAll(outFd_, kEnterBytes);
    if (active.mouseReporting) writeAll(outFd_, kMouseOnBytes);
    ++active.redraws;  // the alternate screen starts blank
}

void Terminal::setMouseReporting(bool on) {
    if (active.mouseReporting.exchange(on) == on) return;
    if (active.fullScreen) writeAll(outFd_, on ? kMouseOnBytes : kMouseOffBytes);
}

bool Terminal::mouseReporting() const {
    return active.mouseReporting;
}

void Terminal::restore() {
    if (!active.fullScreen) return;
    writeAll(outFd_, kRestoreBytes);
    ::tcsetattr(inFd_, TCSANOW, &active.saved);
    active.fullScreen = false;
}

bool Terminal::fullScreen() const {
    return active.fullScreen;
}

bool Terminal::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(outFd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                pollfd out{outFd_, POLLOUT, 0};
                ::poll(&out, 1, 100);
            }
        } else {
            return false;
        }
    }
    return true;
}

TerminalSize Terminal::size() const {
    winsize ws{};
    if (::ioctl(outFd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        return {80, 25};  // a terminal that does not say: assume the PC's screen
    }
    return {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

std::uint64_t Terminal::redrawGeneration() const {
    return active.redraws;
}

bool Terminal::takeBreakInterrupt() {
    const unsigned breaks = active.breaks;
    if (breaks == breaksSeen_) return false;
    ++breaksSeen_;
    return true;
}

bool Terminal::ended() const {
    return active.hangup || inputEnded_;
}

bool Terminal::readInput(std::string& out, int timeoutMs) {
    if (!unread_.empty()) {
        out += unread_;
        unread_.clear();
        return true;
    }
    if (ended()) return false;
    pollfd fds[2] = {{inFd_, POLLIN, 0}, {active.wakeRead, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) inputEnded_ = true;  // a poll that cannot work: no more input
        return !ended();
    }
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(active.wakeRead, drain, sizeof drain) > 0) {
        }
    }
    if (ended()) return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = ::read(inFd_, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            inputEnded_ = true;  // end of file or the terminal is gone
            return false;
        }
    }
    return true;
}

void Terminal::ask(std::string_view request, int timeoutMs,
                   const std::function<bool(std::string_view)>& complete, std::string& reply) {
    if (!write(request)) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!complete(reply)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !readInput(reply, int(left))) return;
    }
}

// ---------------------------------------------------------------- keystrokes

TerminalKeystrokes::TerminalKeystrokes(Terminal& terminal, int escapeTimeoutMs)
    : terminal_(terminal), escapeTimeoutMs_(escapeTimeoutMs) {}

void TerminalKeystrokes::takeBreaks() {
    while (terminal_.takeBreakInterrupt()) {
        // As the BIOS does on Ctrl-Break: the buffer emptied, then the
        // Ctrl-Break word put in it.
        keystrokes_.clear();
        keystrokes_.push_back({0, 0});
        ++breakInterrupts_;
    }
}

namespace {

// The wheel (button code 64 up, 65 down; modifier bits aside) scrolls as
// terminal programs do: three rows a notch, as Up or Down keys.
constexpr int kWheelBit = 64, kWheelRowsPerNotch = 3;
constexpr BiosKeystroke kUpKeystroke{0x48, 0xE0}, kDownKeystroke{0x50, 0xE0};

bool isWheel(const TerminalMouseReport& report) {
    return (report.buttons & (kWheelBit | 128)) == kWheelBit;
}

// Nothing for the sideways wheel, which the worksheet has no use for.
std::optional<BiosKeystroke> wheelKeystroke(const TerminalMouseReport& report) {
    if (!report.pressed) return std::nullopt;
    switch (report.buttons & 3) {
        case 0:
            return kUpKeystroke;
        case 1:
            return kDownKeystroke;
        default:
            return std::nullopt;
    }
}

}  // namespace

void TerminalKeystrokes::decode(bool inputIdle) {
    while (auto event = decoder_.next(inputIdle)) {
        switch (event->kind) {
            case TerminalEvent::Kind::kKeystroke:
                keystrokes_.push_back(event->keystroke);
                break;
            case TerminalEvent::Kind::kMouse:
                if (isWheel(event->mouse)) {
                    if (auto wheel = wheelKeystroke(event->mouse))
                        for (int i = 0; i < kWheelRowsPerNotch; ++i) keystrokes_.push_back(*wheel);
                } else if (mouseSink_) {
                    mouseSink_(event->mouse);
                    mouseArrived_ = true;
                } else {
                    mouse_.push_back(event->mouse);
                }
                break;
            case TerminalEvent::Kind::kScrollLockToggle:
                lockToggles_ ^= shift::scrollLock;
                break;
        }
    }
}

void TerminalKeystrokes::pump(int timeoutMs) {
    // Keys come only in raw mode, which is part of the full-screen state.
    terminal_.enterFullScreen();
    takeBreaks();
    if (!ended_) {
        std::string bytes;
        if (!terminal_.readInput(bytes, timeoutMs)) ended_ = true;
        if (!bytes.empty()) {
            decoder_.feed(bytes);
            lastInput_ = std::chrono::steady_clock::now();
        }
    }
    // Bytes held back (a lone ESC) become keys once the input has been quiet
    // for the escape timeout, or when no more input can come.
    const bool idle = ended_ || std::chrono::steady_clock::now() - lastInput_ >=
                                    std::chrono::milliseconds(escapeTimeoutMs_);
    decode(idle);
    takeBreaks();
}

bool TerminalKeystrokes::keystrokeWaiting() {
    if (keystrokes_.empty()) pump(0);
    return !keystrokes_.empty() && !terminal_.keysHeld();
}

bool TerminalKeystrokes::takeBreakInterrupt() {
    takeBreaks();
    if (breakInterrupts_ == 0) return false;
    --breakInterrupts_;
    return true;
}

std::optional<BiosKeystroke> TerminalKeystrokes::readKeystroke(
    const std::function<void()>& present) {
    return waitForKeystroke(present, nullptr, nullptr);
}

std::optional<BiosKeystroke> TerminalKeystrokes::readKeystrokeUnless(
    const std::function<void()>& present, const std::function<bool()>& interrupt,
    bool& interrupted) {
    return waitForKeystroke(present, &interrupt, &interrupted);
}

std::optional<BiosKeystroke> TerminalKeystrokes::waitForKeystroke(
    const std::function<void()>& present, const std::function<bool()>* interrupt,
    bool* interrupted) {
    if (interrupted) *interrupted = false;
    const auto interruptNow = [&] {
        if (!interrupt || !*interrupt || !(*interrupt)()) return false;
        *interrupted = true;
        return true;
    };
    std::uint64_t presentedGeneration = 0;
    bool presented = false;
    mouseArrived_ = false;
    while (keystrokes_.empty() || terminal_.keysHeld()) {
        if (!terminal_.keysHeld() && interruptNow()) return std::nullopt;
        // A lock toggled (Ctrl-S for Scroll Lock) is no keystroke, but its
        // indicator must show now: the program is let go to draw it.
        if (interrupted && lockToggles_ != 0) {
            *interrupted = true;
            return std::nullopt;
        }
        if (ended_) {
            decode(true);
            if (keystrokes_.empty()) return std::nullopt;
            break;
        }
        if (decoder_.pending()) {
            pump(escapeTimeoutMs_);  // the rest of a sequence, or a lone ESC
            continue;
        }
        if (!presented || presentedGeneration != terminal_.redrawGeneration() || mouseArrived_) {
            presentedGeneration = terminal_.redrawGeneration();
            presented = true;
            mouseArrived_ = false;
            if (present) present();
            // Presenting may have let held keys go (the screen fits again).
            if (!keystrokes_.empty() && !terminal_.keysHeld()) break;
        }
        pump(-1);
    }
    const BiosKeystroke keystroke = keystrokes_.front();
    keystrokes_.pop_front();
    return keystroke;
}

bool TerminalKeystrokes::pollInput() {
    pump(0);
    return !ended_;
}

std::uint8_t TerminalKeystrokes::takeLockToggles() {
    const std::uint8_t toggles = lockToggles_;
    lockToggles_ = 0;
    return toggles;
}

std::vector<TerminalMouseReport> TerminalKeystrokes::takeMouseReports() {
    std::vector<TerminalMouseReport> reports;
    reports.swap(mouse_);
    return reports;
}

}  // namespace tarvo
