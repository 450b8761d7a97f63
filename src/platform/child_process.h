// Child programs on the host: finding a program the way DOS would (a name
// without extension tried as given, then with .COM and .EXE, in the current
// directory and along PATH, names matched without regard to case), running
// it with fork and exec while the terminal is handed over, and the results
// the rest of the system knows from DOS: the exit code 0..255, or 256, 512,
// 1024, 1280 when it could not run. The runtime never swaps itself out here;
// only the free-space check of the swap drive remains, with its result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace tarvo {

class DosFiles;

namespace child_result {
inline constexpr int kSwapFailed = 256;       // the swap drive is too full
inline constexpr int kNotFound = 512;         // no such program (or not runnable)
inline constexpr int kNoEnvironment = 1024;   // the environment block does not fit
inline constexpr int kCannotMakeRoom = 1280;  // no process could be made for it
inline constexpr int kStopped = 1536;         // (ours) stopped while it ran, as asked
}  // namespace child_result

// Free bytes the swap drive must have before a child may run.
inline constexpr std::uint64_t kSwapSpaceNeeded = 600000;

// One child process to start: an argument vector, never a command string.
struct ChildRequest {
    std::string program;                 // host path of the executable
    std::vector<std::string> arguments;  // after argv[0]
    // "NAME=value" strings; nothing: the runtime's own environment.
    std::optional<std::vector<std::string>> environment;
    std::string directory;  // host directory the child starts in
    // Written to the child's standard output before it starts (UTF-8); on a
    // terminal the screen is cleared first.
    std::string banner;
    bool clearScreen = false;
    // A child that needs no terminal: its standard input and output are
    // the null device (its errors too when they would go to the terminal),
    // so the runtime's screen stays as it is.
    bool quiet = false;
    // Asked while the child runs, every few hundredths of a second: true
    // stops it (asked to end, then killed when it does not within a
    // moment) and the result is child_result::kStopped.
    std::function<bool()> stopWhen;
};

// Starts children and waits for them. Tests replace it to see requests.
class ChildLauncher {
  public:
    virtual ~ChildLauncher() = default;
    // The child's exit code (0..255; a child killed by a signal gives
    // 128 + the signal, at most 255), or one of the child_result codes.
    virtual int launch(const ChildRequest& request) = 0;
    // Free bytes for an unprivileged user on the file system of `hostDirectory`;
    // nothing when it cannot be told.
    virtual std::optional<std::uint64_t> freeBytes(const std::string& hostDirectory) = 0;
};

// fork and exec. While the child runs the runtime ignores the terminal's
// interrupt and quit signals, as a shell waiting for a command does.
std::unique_ptr<ChildLauncher> makeHostChildLauncher();

// The host path of `name` in `hostDirectory`: the exact spelling first, then
// any that differs only in case, as DOS would match it. With `runnable`
// only an executable regular file counts, else any regular file.
std::optional<std::string> findInHostDirectory(const std::string& hostDirectory,
                                               std::string_view name, bool runnable);

// Splits a command tail into arguments at blanks and tabs.
std::vector<std::string> splitCommandTail(std::string_view tail);

class ChildPrograms {
  public:
    // `swapHostDirectory` is where the swap file lives (its drive's free
    // space is checked). `beforeChild` gives the terminal to the child,
    // `afterChild` takes it back (both may be empty).
    ChildPrograms(DosFiles& files, const Environment& env, ChildLauncher& launcher,
                  std::string swapHostDirectory);

    void setHandOver(std::function<void()> beforeChild, std::function<void()> afterChild) {
        beforeChild_ = std::move(beforeChild);
        afterChild_ = std::move(afterChild);
    }

    // The host path of a program: an empty name is the command interpreter;
    // a DOS name (with a drive or backslashes) or a host path (with a slash)
    // is looked for where it says, a bare name in the current directory and
    // then along PATH. A name with an extension must exist as given; one
    // without is tried as given, then with ".COM", then with ".EXE".
    std::optional<std::string> findProgram(std::string_view name);

    // The swap request: 0 never swaps (no space check), any other value
    // needs the swap drive's free space. `paragraphs` is what the child
    // needs; the host always has room, so it only matters through the
    // request. `tail` is split into arguments at blanks.
    int runProgram(std::string_view name, int swapRequest, std::string_view tail,
                   const std::vector<std::string>* environment = nullptr,
                   std::uint32_t paragraphs = 0xFFFF, std::string banner = {},
                   bool clearScreen = false);
    // As runProgram, with the arguments given one by one (the command
    // interpreter's "-c" and its command line).
    int runWithArguments(std::string_view name, int swapRequest, std::vector<std::string> arguments,
                         const std::vector<std::string>* environment = nullptr,
                         std::string banner = {}, bool clearScreen = false);

    // A program that needs no terminal (its standard streams the null
    // device, no hand-over: the runtime's screen stays), stopped when
    // `stopWhen` turns true while it runs; otherwise as runProgram.
    int runQuietly(std::string_view name, int swapRequest, std::string_view tail,
                   std::function<bool()> stopWhen);

    // The last program found (host path) or asked for when not found.
    const std::string& lastProgram() const { return lastProgram_; }

  private:
    std::optional<std::string> findIn(const std::string& hostDirectory, std::string_view base);
    int run(std::string_view name, int swapRequest, ChildRequest request, bool handOver);

    DosFiles& files_;
    const Environment& env_;
    ChildLauncher& launcher_;
    std::string swapDirectory_;
    std::function<void()> beforeChild_;
    std::function<void()> afterChild_;
    std::string lastProgram_;
};

}  // namespace tarvo
