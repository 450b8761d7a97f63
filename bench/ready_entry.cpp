// Keystroke to presented screen in READY mode, through the whole runtime:
// an application of 25,000 input values and 50,000 formulas over them
// (B = A*2, C = B+A, a chain of 75,000 entries) is compiled, started
// headless, and fed keys by a source that times each key from its delivery
// to the next present of the screen. Measured: Enter on an entry in A1,
// which stores the value and runs a selective recalculation (B1 and C1, the
// formulas that depend on A1, scanned and evaluated) and redraws; and, for comparison, a
// pointer move.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "formula/recalc.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen_backend.h"
#include "shell/app_sections.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "shell/worksheet_file.h"

namespace {

using namespace tarvo;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 25000;

std::string benchSource() {
    return "[application]\ntitle = [\"\", \"Keystroke benchmark\"]\n"
           "[sheet]\ncolumns = 4\nrows = " +
           std::to_string(kRows) +
           "\n[cells]\nA1 = \"1\"\nB1 = \"+A1*2\"\nC1 = \"+B1+A1\"\n"
           "[[fill]]\nfrom = \"A1..C1\"\nto = \"A2..A" +
           std::to_string(kRows) + "\"\n";
}

// The application file and its data file in a directory of their own.
class BenchApplication {
  public:
    BenchApplication() {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvo-bench-ready-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        BuildResult built = buildApplicationSource(benchSource());
        ByteVector bytes;
        std::string error;
        if (!built.ok || !writeApplication(built.app, bytes, error)) {
            std::fprintf(stderr, "cannot build the benchmark application: %s\n", error.c_str());
            return;
        }
        std::ofstream((dir_ / "BENCH.OVR").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ok_ = writeInitialDataFile((dir_ / "BENCH.WK1").string(), 4, kRows,
                                   sheetFileOptions(built.app.settings), error);
    }
    ~BenchApplication() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    std::string directory() const { return dir_.string(); }

  private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

// Hands the program one key at a time from `next` (nothing ends the run),
// timing each key marked as timed from its delivery to the next present.
class TimedKeys : public KeystrokeSource {
  public:
    struct Key {
        KeyCode code;
        bool timed;
    };
    explicit TimedKeys(std::function<std::optional<Key>(double lastSeconds)> next)
        : next_(std::move(next)) {}

    bool keystrokeWaiting() override { return false; }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override {
        present();
        double seconds = -1;
        if (timing_) {
            seconds = std::chrono::duration<double>(Clock::now() - start_).count();
            timing_ = false;
        }
        std::optional<Key> key = next_(seconds);
        if (!key) return std::nullopt;
        timing_ = key->timed;
        start_ = Clock::now();
        return keystrokeForKey(key->code);
    }

  private:
    std::function<std::optional<Key>(double)> next_;
    bool timing_ = false;
    Clock::time_point start_;
};

// Runs the program with keys from `keys`; returns the formulas the last
// recalculation evaluated.
long runProgram(const BenchApplication& app, TimedKeys& keys) {
    auto backend = makeHeadlessBackend();
    HostServices host;
    host.hostCurrentDirectory = app.directory();
    host.clock = std::make_unique<FixedClock>(DateTime{2026, 1, 5, 9, 0, 0, 0});
    host.backend = backend.get();
    host.keystrokes = &keys;
    long evaluated = 0;
    Runtime runtime(host);
    try {
        runtime.programStart({"BENCH"});
    } catch (const ProgramExit&) {
        if (ReadySession* session = runtime.session())
            evaluated = session->recalculation().statistics().lastPassEvaluated;
    }
    return evaluated;
}

void BM_EnterWithSelectiveRecalculation(benchmark::State& state) {
    static BenchApplication app;
    if (!app.ok()) {
        state.SkipWithError("no benchmark application");
        return;
    }
    int digit = 0;
    bool typed = false;
    TimedKeys keys([&](double seconds) -> std::optional<TimedKeys::Key> {
        if (seconds >= 0) state.SetIterationTime(seconds);
        if (!typed) {
            if (!state.KeepRunning()) return std::nullopt;
            typed = true;
            return TimedKeys::Key{KeyCode('1' + digit++ % 9), false};
        }
        typed = false;
        return TimedKeys::Key{keys::enter, true};
    });
    long evaluated = runProgram(app, keys);
    state.counters["chain"] = 3.0 * kRows;
    state.counters["evaluated"] = double(evaluated);
}
BENCHMARK(BM_EnterWithSelectiveRecalculation)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PointerMove(benchmark::State& state) {
    static BenchApplication app;
    if (!app.ok()) {
        state.SkipWithError("no benchmark application");
        return;
    }
    int n = 0;
    TimedKeys keys([&](double seconds) -> std::optional<TimedKeys::Key> {
        if (seconds >= 0) state.SetIterationTime(seconds);
        if (!state.KeepRunning()) return std::nullopt;
        // Down to the window's bottom edge and back up, so that some moves
        // scroll the window.
        KeyCode k = (n++ / 30) % 2 == 0 ? keys::down : keys::up;
        return TimedKeys::Key{k, true};
    });
    runProgram(app, keys);
}
BENCHMARK(BM_PointerMove)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
