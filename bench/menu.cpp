// Keystroke to presented screen in the main menu, through the whole runtime:
// the default main menu of an application over a small worksheet, started
// headless and fed keys by a source that times each key from its delivery
// to the next present of the screen. Measured: "/" opening the menu, and
// Right moving along its top level (with a pass into and out of a submenu
// now and then), in the ring and the pull-down styles.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "support/bench_app.h"

namespace {

using namespace tarvo;
using bench::TimedKeys;

std::string benchSource(int style) {
    return "[application]\ntitle = [\"\", \"Menu benchmark\"]\n"
           "[settings.fields]\nmenuStyle = " +
           std::to_string(style) +
           "\n[sheet]\ncolumns = 8\nrows = 200\n[cells]\nA1 = \"1\"\nB1 = \"+A1*2\"\n"
           "[[fill]]\nfrom = \"A1..B1\"\nto = \"A2..A200\"\n";
}

// The application in the menu style `style`, with its data file.
class MenuApplication : public bench::BenchApplication {
  public:
    explicit MenuApplication(int style)
        : BenchApplication("menu-" + std::to_string(style), "BENCH", benchSource(style),
                           DataFile::kInitial) {}
};

// Opening: "/" timed, then Escape to close it again untimed.
void BM_OpenMainMenu(benchmark::State& state) {
    MenuApplication app(int(state.range(0)));
    if (!app.usable(state)) return;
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
    bench::runHeadless(app.directory(), app.name(), keys);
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
    MenuApplication app(int(state.range(0)));
    if (!app.usable(state)) return;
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
    bench::runHeadless(app.directory(), app.name(), keys);
}
BENCHMARK(BM_MoveAlongMainMenu)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pullDown")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
