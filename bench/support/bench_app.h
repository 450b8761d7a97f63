// What the benchmarks share: an application compiled into a directory of its
// own, the engine loaded from it as the runtime holds it, and the whole
// runtime started headless with keys that time themselves.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/reporter.h"
#include "macro/message_catalogue.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "shell/engine.h"
#include "shell/runtime.h"
#include "store/page_manager.h"
#include "store/value_stack.h"

namespace tarvo::bench {

using Clock = std::chrono::steady_clock;

// Messages go to standard error (nowhere when quiet); a fatal one ends the
// run.
class BenchReporter : public Reporter {
  public:
    explicit BenchReporter(bool quiet = false) : quiet_(quiet) {}
    void showMessage(int number, std::string_view detail) override;
    [[noreturn]] void fatalInternal(std::string_view, int) override { throw ProgramExit{3}; }
    [[noreturn]] void fatalExit() override { throw ProgramExit{3}; }

  private:
    bool quiet_;
};

// `source` compiled into NAME.OVR in a temporary directory of its own
// (tarvo-bench-TAG-PID), removed with everything in it when this goes. With
// `dataFile`, the empty data file NAME.WK1 of the sheet's size is written
// beside it, as the application compiler does.
class BenchApplication {
  public:
    enum class DataFile { kNone, kInitial };
    BenchApplication(std::string_view tag, std::string name, std::string_view source,
                     DataFile dataFile = DataFile::kNone);
    ~BenchApplication();
    BenchApplication(const BenchApplication&) = delete;
    BenchApplication& operator=(const BenchApplication&) = delete;

    bool ok() const { return ok_; }
    // False, with the benchmark skipped, when the application could not be made.
    bool usable(benchmark::State& state) const;
    const std::string& directory() const { return dir_; }
    const std::string& name() const { return name_; }
    size_t fileBytes() const { return bytes_; }

  private:
    std::string dir_;
    std::string name_;
    size_t bytes_ = 0;
    bool ok_ = false;
};

// An application loaded by the engine (and a data file read over it) with
// everything the engine lives in. Throws ProgramExit when either cannot be
// read.
struct LoadedEngine {
    // `appFile` and `dataFile` are names in `directory`; no data file when
    // empty.
    LoadedEngine(const std::string& directory, const std::string& appFile,
                 DosMemoryConfig limits = {}, const std::string& dataFile = "",
                 Environment environment = Environment::fromMap({}));
    ~LoadedEngine();
    LoadedEngine(const LoadedEngine&) = delete;
    LoadedEngine& operator=(const LoadedEngine&) = delete;

    CellStore& store() { return engine->store(); }
    Recalculation& recalculation() { return engine->recalculation(); }

    BenchReporter reporter;
    Environment env;
    DosFiles files;
    DosMemory memory;
    PageManager pages;
    ValueStack stack;
    MessageCatalogue catalogue;
    FixedClock clock{DateTime{}};
    std::unique_ptr<Engine> engine;
};

// Starts the application NAME in `directory` headless, with keys from
// `keys`, and runs it until they end; `atEnd` sees the runtime then.
void runHeadless(const std::string& directory, const std::string& name, KeystrokeSource& keys,
                 const std::function<void(Runtime&)>& atEnd = nullptr);

// Starts the application headless and, once it waits for its first key,
// calls `body` with the runtime; then the input ends.
void whenStarted(const std::string& directory, const std::string& name,
                 const std::function<void(Runtime&)>& body);

// Hands the program one key at a time from `next` (nothing ends the run),
// timing each key marked as timed from its delivery to the next present;
// `next` is given that time, or -1 when the last key was not timed.
class TimedKeys : public KeystrokeSource {
  public:
    struct Key {
        KeyCode code;
        bool timed;
    };
    explicit TimedKeys(std::function<std::optional<Key>(double lastSeconds)> next)
        : next_(std::move(next)) {}

    bool keystrokeWaiting() override { return false; }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override;

  private:
    std::function<std::optional<Key>(double)> next_;
    bool timing_ = false;
    Clock::time_point start_;
};

}  // namespace tarvo::bench
