// Keystroke to presented screen in READY mode, through the whole runtime:
// an application of 25,000 input values and 50,000 formulas over them
// (B = A*2, C = B+A, a chain of 75,000 entries) is compiled, started
// headless, and fed keys by a source that times each key from its delivery
// to the next present of the screen. Measured: Enter on an entry in A1,
// which stores the value and runs a selective recalculation (B1 and C1, the
// formulas that depend on A1, scanned and evaluated) and redraws; and, for comparison, a
// pointer move.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "formula/recalc.h"
#include "platform/keyboard.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "support/bench_app.h"

namespace {

using namespace tarvo;
using bench::TimedKeys;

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
const bench::BenchApplication& application() {
    static const bench::BenchApplication app("ready", "BENCH", benchSource(),
                                             bench::BenchApplication::DataFile::kInitial);
    return app;
}

// Runs the program with keys from `keys`; returns the formulas the last
// recalculation evaluated.
long runProgram(TimedKeys& keys) {
    long evaluated = 0;
    bench::runHeadless(application().directory(), application().name(), keys,
                       [&](Runtime& runtime) {
                           if (ReadySession* session = runtime.session())
                               evaluated = session->recalculation().statistics().lastPassEvaluated;
                       });
    return evaluated;
}

void BM_EnterWithSelectiveRecalculation(benchmark::State& state) {
    if (!application().usable(state)) return;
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
    long evaluated = runProgram(keys);
    state.counters["chain"] = 3.0 * kRows;
    state.counters["evaluated"] = double(evaluated);
}
BENCHMARK(BM_EnterWithSelectiveRecalculation)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PointerMove(benchmark::State& state) {
    if (!application().usable(state)) return;
    int n = 0;
    TimedKeys keys([&](double seconds) -> std::optional<TimedKeys::Key> {
        if (seconds >= 0) state.SetIterationTime(seconds);
        if (!state.KeepRunning()) return std::nullopt;
        // Down to the window's bottom edge and back up, so that some moves
        // scroll the window.
        KeyCode k = (n++ / 30) % 2 == 0 ? keys::down : keys::up;
        return TimedKeys::Key{k, true};
    });
    runProgram(keys);
}
BENCHMARK(BM_PointerMove)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
