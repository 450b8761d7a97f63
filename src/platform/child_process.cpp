/*
 * Finds host programs by DOS-style names, starts them and turns their end into a single result
 * number. A public run call fills a request, the shared run step resolves the program, checks swap
 * space and brackets the launcher with the hand-over callbacks when asked to. The launcher forks,
 * learns through a pipe whether exec worked, and then waits, either blocking or polling a stop
 * condition. Codes 0 to 255 come from the child, while larger ones say why it did not run or that
 * it was stopped.
 */
#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_files.h"

extern char** environ;

namespace tarvo {

namespace {

// Folds only ASCII letters, whatever the locale; other bytes, such as those of UTF-8 letters, must
// be identical.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// stat follows symbolic links, so a link to a regular file counts, while a directory of the same
// name does not.
bool usableFile(const std::string& path, bool runnable) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (!runnable || ::access(path.c_str(), X_OK) == 0);
}

bool hasExtension(std::string_view base) {
    return base.find('.') != std::string_view::npos;
}

std::string joinHost(const std::string& directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    std::string out = directory;
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

// Runs in the forked child, so it uses nothing but write. Short writes are continued and
// interrupted ones repeated; any other error drops the rest silently, as there is nobody left to
// tell.
void writeAllRaw(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

class HostChildLauncher : public ChildLauncher {
  public:
    int launch(const ChildRequest& request) override;
    std::optional<std::uint64_t> freeBytes(const std::string& hostDirectory) override {
        struct statvfs fs {};
        if (::statvfs(hostDirectory.c_str(), &fs) != 0) return std::nullopt;
        // Both factors are widened first, so the product is computed in 64 bits even where the
        // system's fields are narrower.
        return std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize);
    }
};

// What the child reports through its close-on-exec pipe when exec fails.
int resultForExecError(int error) {
    switch (error) {
        case E2BIG:
        case ENOMEM:
            return child_result::kNoEnvironment;
        // A failed change of directory arrives here as well, since the child reports it through
        // the same pipe.
        default:
            return child_result::kNotFound;
    }
}

// Waits for the child, asking `stopWhen` between looks; when it says stop,
// the child's group is asked to end and, after a grace time, killed.
pid_t waitOrStop(pid_t pid, int& status, const std::function<bool()>& stopWhen, bool& stopped) {
    constexpr int kLookMs = 20, kGraceMs = 2000;
    // Negative while no stop has been asked for; afterwards the milliseconds left before the kill.
    // `stopWhen` is not called again once this is set.
    int graceLeft = -1;
    for (;;) {
        // Looking before asking means a child that has already ended is reaped and keeps its own
        // exit status.
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) return waited;
        if (waited < 0 && errno != EINTR) return waited;
        if (graceLeft < 0 && stopWhen()) {
            // A negative pid addresses the process group, which exists only if the child made one;
            // the second call reaches the child itself in either case.
            stopped = true;
            ::kill(-pid, SIGTERM);
            ::kill(pid, SIGTERM);
            // With 20 ms taken off at each look, 2000 lasts for 100 looks, about two seconds,
            // before SIGKILL.
            graceLeft = kGraceMs;
        } else if (graceLeft >= 0 && (graceLeft -= kLookMs) <= 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            pid_t last;
            // SIGKILL cannot be caught, so a blocking wait is enough here, and it reaps the child
            // so that no zombie remains.
            do {
                last = ::waitpid(pid, &status, 0);
            } while (last < 0 && errno == EINTR);
            return last;
        }
        ::usleep(kLookMs * 1000);
    }
}

int HostChildLauncher::launch(const ChildRequest& request) {
    // Everything the child needs is built before fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<std::string> argStrings;
    argStrings.push_back(request.program);
    for (const auto& a : request.arguments) argStrings.push_back(a);
    std::vector<char*> argv;
    // These pointers refer into `argStrings`, so that vector must be complete by now: a later
    // push_back could move the strings. The same holds for `envStrings` below.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** childEnvironment = environ;
    // A list that is present but empty gives the child an empty environment; only an absent one
    // passes on the runtime's own.
    if (request.environment) {
        envStrings = *request.environment;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        childEnvironment = envp.data();
    }
    static constexpr char kClear[] = "\x1b[H\x1b[2J";
    const std::string banner = request.banner.empty() ? std::string() : request.banner + "\r\n";

    int report[2];
    // Close-on-exec makes the pipe tell both outcomes: a successful exec closes the write end and
    // the parent reads end of file, a failed one sends errno through it.
    if (::pipe2(report, O_CLOEXEC) != 0) return child_result::kCannotMakeRoom;
    const int nullDevice = request.quiet ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    // A quiet child's complaints go where the runtime's own go, unless that
    // is the terminal the runtime draws on.
    const bool keepErrors = !::isatty(2);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        if (nullDevice >= 0) ::close(nullDevice);
        return child_result::kCannotMakeRoom;
    }
    // The child sets its signals back to default because an ignored signal would stay ignored
    // across exec.
    if (pid == 0) {
        ::close(report[0]);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        if (request.quiet) {
            // A group of its own, so that stopping it reaches whatever it
            // started; no terminal, so the runtime's screen stays whole.
            ::setpgid(0, 0);
            // dup2 clears close-on-exec on the copies, so the standard streams survive exec while
            // the original descriptor goes away.
            if (nullDevice >= 0) {
                ::dup2(nullDevice, 0);
                ::dup2(nullDevice, 1);
                if (!keepErrors) ::dup2(nullDevice, 2);
            }
        }
        // Starting somewhere else than where the user is would surprise
        // more than not starting: a lost directory is reported as exec's.
        if (!request.directory.empty() && ::chdir(request.directory.c_str()) != 0) {
            const int error = errno;
            writeAllRaw(report[1], reinterpret_cast<const char*>(&error), sizeof error);
            ::_exit(127);
        }
        // Comes after the directory change, so a child that cannot start there leaves the screen
        // untouched. The size less one leaves out the string's final zero byte.
        if (request.clearScreen && ::isatty(1)) writeAllRaw(1, kClear, sizeof kClear - 1);
        if (!banner.empty()) writeAllRaw(1, banner.data(), banner.size());
        ::execve(argv[0], argv.data(), childEnvironment);
        // execve returns only on failure. _exit then ends the child without running the parent's
        // exit handlers or flushing its copied stdio buffers.
        const int error = errno;
        writeAllRaw(report[1], reinterpret_cast<const char*>(&error), sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    if (nullDevice >= 0) ::close(nullDevice);
    // The terminal's interrupt keys now belong to the child.
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);

    int execError = 0;
    ssize_t got;
    // Blocks until exec has succeeded or failed. The parent's own write end had to be closed
    // before this, or end of file would never come.
    do {
        got = ::read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    pid_t waited;
    bool stopped = false;
    // After a failed start the child is already exiting, so the plain wait just reaps it and
    // `stopWhen` is not consulted.
    if (request.stopWhen && got != sizeof execError) {
        waited = waitOrStop(pid, status, request.stopWhen, stopped);
    } else {
        do {
            waited = ::waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
    }
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);

    // Tested before the exit status, because the 127 the child leaves with would otherwise pass
    // for a program's own code.
    if (got == sizeof execError) return resultForExecError(execError);
    if (waited < 0) return child_result::kCannotMakeRoom;
    // Wins over the exit status, so a child that ends by itself during the grace time still counts
    // as stopped.
    if (stopped) return child_result::kStopped;
    if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
    if (WIFSIGNALED(status)) {
        // A child ended by SIGKILL, signal 9, gives 137.
        int code = 128 + WTERMSIG(status);
        return code > 255 ? 255 : code;
    }
    return 255;
}

}  // namespace

std::unique_ptr<ChildLauncher> makeHostChildLauncher() {
    return std::make_unique<HostChildLauncher>();
}

std::optional<std::string> findInHostDirectory(const std::string& hostDirectory,
                                               std::string_view name, bool runnable) {
    std::string exact = joinHost(hostDirectory, name);
    if (usableFile(exact, runnable)) return exact;
    DIR* dir = ::opendir(hostDirectory.empty() ? "." : hostDirectory.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        // Among names differing only in case, the first usable one in directory order wins;
        // unusable matches are passed over.
        if (!equalNoCase(entry->d_name, name)) continue;
        std::string path = joinHost(hostDirectory, entry->d_name);
        if (usableFile(path, runnable)) {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::vector<std::string> splitCommandTail(std::string_view tail) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
        size_t start = i;
        while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t') ++i;
        // Trailing blanks leave `i` equal to `start`, so no empty word is added: " /c  dir " gives
        // "/c" and "dir". Quotes have no special meaning.
        if (i > start) words.emplace_back(tail.substr(start, i - start));
    }
    return words;
}

ChildPrograms::ChildPrograms(DosFiles& files, const Environment& env, ChildLauncher& launcher,
                             std::string swapHostDirectory)
    : files_(files), env_(env), launcher_(launcher), swapDirectory_(std::move(swapHostDirectory)) {}

std::optional<std::string> ChildPrograms::findIn(const std::string& hostDirectory,
                                                 std::string_view base) {
    if (hasExtension(base)) return findInHostDirectory(hostDirectory, base, true);
    // The order decides which file runs when several exist. Case is ignored in the lookup, so
    // "prog" also finds "prog.exe".
    for (std::string_view suffix : {"", ".COM", ".EXE"}) {
        if (auto found =
                findInHostDirectory(hostDirectory, std::string(base) + std::string(suffix), true))
            return found;
    }
    return std::nullopt;
}

std::optional<std::string> ChildPrograms::findProgram(std::string_view name) {
    std::string program(name);
    if (program.empty()) program = env_.commandInterpreter();
    // Holds the name as asked until a file is found, so a failed search leaves it for
    // lastProgram().
    lastProgram_ = program;
    std::string directory, base;
    bool searchPath = false;
    if (program.find('/') != std::string::npos) {
        // A host path, absolute or relative to where the user is.
        size_t slash = program.rfind('/');
        directory = program.substr(0, slash);
        // An empty part before the slash means a file directly in the root, as in "/sh".
        if (directory.empty()) directory = "/";
        if (program[0] != '/') directory = joinHost(files_.hostCurrentDirectory(), directory);
        base = program.substr(slash + 1);
    } else if (program.find('\\') != std::string::npos ||
               (program.size() >= 2 && program[1] == ':')) {
        size_t cut = program.find_last_of("\\:");
        std::string dosDirectory = program.substr(0, cut + 1);
        // "C:\DOS\EDIT" looks in "C:\DOS", but "C:\EDIT" keeps "C:\", because without its
        // backslash a drive name means that drive's current directory.
        if (dosDirectory.size() > 1 && dosDirectory.back() == '\\' &&
            dosDirectory[dosDirectory.size() - 2] != ':')
            dosDirectory.pop_back();
        auto host = files_.toHost(dosDirectory);
        if (!host) return std::nullopt;
        directory = *host;
        base = program.substr(cut + 1);
    } else {
        directory = files_.hostCurrentDirectory();
        base = program;
        searchPath = true;
    }
    // A name that ends in a separator or a colon has no file part to look for.
    if (base.empty()) return std::nullopt;
    if (auto found = findIn(directory, base)) return lastProgram_ = *found;
    if (!searchPath) return std::nullopt;
    for (const std::string& dir : env_.searchPath()) {
        if (auto found = findIn(dir, base)) return lastProgram_ = *found;
    }
    return std::nullopt;
}

int ChildPrograms::runProgram(std::string_view name, int swapRequest, std::string_view tail,
                              const std::vector<std::string>* environment, std::uint32_t,
                              std::string banner, bool clearScreen) {
    return runWithArguments(name, swapRequest, splitCommandTail(tail), environment,
                            std::move(banner), clearScreen);
}

int ChildPrograms::runWithArguments(std::string_view name, int swapRequest,
                                    std::vector<std::string> arguments,
                                    const std::vector<std::string>* environment, std::string banner,
                                    bool clearScreen) {
    ChildRequest request;
    request.arguments = std::move(arguments);
    // A null pointer leaves the optional unset, which the launcher reads as the runtime's own
    // environment.
    if (environment) request.environment = *environment;
    request.banner = std::move(banner);
    request.clearScreen = clearScreen;
    return run(name, swapRequest, std::move(request), true);
}

int ChildPrograms::runQuietly(std::string_view name, int swapRequest, std::string_view tail,
                              std::function<bool()> stopWhen) {
    ChildRequest request;
    request.arguments = splitCommandTail(tail);
    request.quiet = true;
    request.stopWhen = std::move(stopWhen);
    // Passing false skips the hand-over callbacks, which suits a child whose streams are the null
    // device.
    return run(name, swapRequest, std::move(request), false);
}

int ChildPrograms::run(std::string_view name, int swapRequest, ChildRequest request,
                       bool handOver) {
    auto program = findProgram(name);
    if (!program) return child_result::kNotFound;
    // There is nothing to swap on the host, but a child that runs while the
    // swap drive is nearly full gets the same answer as it always did.
    if (swapRequest != 0) {
        auto free = launcher_.freeBytes(swapDirectory_);
        // Unknown free space does not refuse the child; 599999 bytes do, 600000 are enough.
        if (free && *free < kSwapSpaceNeeded) return child_result::kSwapFailed;
    }
    request.program = *program;
    request.directory = files_.hostCurrentDirectory();
    // Called only once the checks above have passed, so a refused run never gives up the terminal.
    // The matching call below also follows a launch that failed.
    if (handOver && beforeChild_) beforeChild_();
    const int result = launcher_.launch(request);
    if (handOver && afterChild_) afterChild_();
    return result;
}

}  // namespace tarvo
