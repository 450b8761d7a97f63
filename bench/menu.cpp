// Keystroke to presented screen in the main menu, through the whole runtime:
// the default main menu of an application over a small worksheet, started
// headless and fed keys by a source that times each key from its delivery
// to the next present of the screen. Measured: "/" opening the menu, and
// Right moving along its top level (with a pass into and out of a submenu
// now and then), in the ring and the pull-down styles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen_backend.h"
#include "shell/runtime.h"
#include "shell/worksheet_file.h"

namespace {

using namespace tarvo;
using Clock = std::chrono::steady_clock;

std::string benchSource(int style) {
    return "[application]\ntitle = [\"\", \"Menu benchmark\"]\n"
           "[settings.fields]\nmenuStyle = " +
           std::to_string(style) +
           "\n[sheet]\ncolumns = 8\nrows = 200\n[cells]\nA1 = \"1\"\nB1 = \"+A1*2\"\n"
           "[[fill]]\nfrom = \"A1..B1\"\nto = \"A2..A200\"\n";
}

class BenchApplication {
  public:
    explicit BenchApplication(int style) {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvo-bench-menu-" + std::to_string(::getpid()) + "-" + std::to_string(style));
        std::filesystem::create_directories(dir_);
        BuildResult built = buildApplicationSource(benchSource(style));
        ByteVector bytes;
        std::string error;
        if (!built.ok || !writeApplication(built.app, bytes, error)) return;
        std::ofstream((dir_ / "BENCH.OVR").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ok_ = writeInitialDataFile((dir_ / "BENCH.WK1").string(), 8, 200,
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

// Runs the program with keys from `keys`.
void runProgram(const BenchApplication& app, TimedKeys& keys) {
    auto backend = makeHeadlessBackend();
    HostServices host;
    host.hostCurrentDirectory = app.directory();
    host.clock = std::make_unique<FixedClock>(DateTime{2026, 1, 5, 9, 0, 0, 0});
    host.backend = backend.get();
    host.keystrokes = &keys;
    Runtime runtime(host);
    try {
        runtime.programStart({"BENCH"});
    } catch (const ProgramExit&) {
    }
}

// Opening: "/" timed, then Escape to close it again untimed.
void BM_OpenMainMenu(benchmark::State& state) {
    BenchApplication app(int(state.range(0)));
    if (!app.ok()) {
        state.SkipWithError("no benchmark application");
        return;
    }
    bool open = false;
    TimedKeys keys([&](double seconds) -> std::optional<TimedKeys::Key> {
        if (seconds >= 0) state.SetIterationTime(seconds);
        if (open) {
            open = false;
            return TimedKeys::Key{keys::escape, false};
        }
        if (!state.KeepRunning()) return std::nullopt;
        open = true;
        return TimedKeys::Key{keys::menu, true};
    });
    runProgram(app, keys);
}
BENCHMARK(BM_OpenMainMenu)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pullDown")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Moving: Right along the top level, every twelfth move opening the
// Worksheet menu and leaving it again (untimed), so that boxes come and go.
void BM_MoveAlongMainMenu(benchmark::State& state) {
    BenchApplication app(int(state.range(0)));
    if (!app.ok()) {
        state.SkipWithError("no benchmark application");
        return;
    }
    int n = 0;
    bool opened = false;
    int pending = 0;  // untimed keys still to give: 1 the hot key, 2 Escape
    TimedKeys keys([&](double seconds) -> std::optional<TimedKeys::Key> {
        if (seconds >= 0) state.SetIterationTime(seconds);
        if (!opened) {
            opened = true;
            return TimedKeys::Key{keys::menu, false};
        }
        if (pending == 1) {
            pending = 2;
            return TimedKeys::Key{KeyCode('w'), false};
        }
        if (pending == 2) {
            pending = 0;
            return TimedKeys::Key{keys::escape, false};
        }
        if (!state.KeepRunning()) return std::nullopt;
        if (++n % 12 == 0) pending = 1;
        return TimedKeys::Key{keys::right, true};
    });
    runProgram(app, keys);
}
BENCHMARK(BM_MoveAlongMainMenu)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pullDown")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
