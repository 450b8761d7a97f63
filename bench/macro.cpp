// The macro engine in a running session: a loop of 100,000 {LET} steps
// (LET, IF and BRANCH each pass), the same 100,000 steps through {FOR}, a
// macro that delivers 100,000 movement keys to READY mode, and beside them
// the evaluator alone on the same formula with the same store. Figures:
// keywords (or keys) per second, and the engine's own time per keyword (the
// loop's time less the evaluator's, over the keywords run).
#include <benchmark/benchmark.h>

#include <climits>
#include <memory>
#include <string>

#include "entry/store_value.h"
#include "macro/macro_engine.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/sound.h"
#include "shell/engine.h"
#include "shell/main_loop_session.h"
#include "support/bench_app.h"

namespace tarvo {
namespace {

constexpr long kSteps = 100000;

const char* kSource = R"([application]
title = [""]
[sheet]
columns = 20
rows = 100
[names]
STEP = "H12"
MOVES = "H22"
[cells]
H1 = "{LET A1,0}"
H2 = "{LET A1,A1+1}{IF A1<100000}{BRANCH H2}"
H10 = "{FOR B1,1,100000,1,STEP}"
H12 = "{LET A2,A2+1}"
H20 = "{FOR B2,1,10000,1,MOVES}"
H22 = "{RIGHT}{LEFT}{RIGHT}{LEFT}{RIGHT}{LEFT}{RIGHT}{LEFT}{RIGHT}{LEFT}"
)";

// The application, compiled once.
const bench::BenchApplication& application() {
    static const bench::BenchApplication app("macro", "MAC", kSource);
    return app;
}

// A loaded application with its READY session, as the runtime holds it.
struct Session : bench::LoadedEngine {
    Session() : LoadedEngine(application().directory(), "MAC.OVR") {
        session = std::make_unique<ReadySession>(
            SessionParts{video, keyboard, *engine, sound, AdapterKind::kVga});
        session->drawFirstScreen();
        session->macros().setStepsAfterInputEnded(LONG_MAX);
    }
    // Runs the macro at `cell` to its end.
    void run(CellAddress cell) {
        session->macros().startAtCell(cell);
        try {
            while (session->macros().running()) session->mainTurn();
        } catch (const ProgramExit&) {
        }
    }

    VideoMemory video;
    ScriptedKeystrokes script;
    Keyboard keyboard{script};
    RecordingSound sound;
    std::unique_ptr<ReadySession> session;  // goes before the engine it works on
};

void BM_LetLoop(benchmark::State& state) {
    Session s;
    for (auto _ : state) s.run({8, 1});
    // LET, IF and BRANCH each pass (and one LET that starts the count).
    state.counters["keywords/s"] =
        benchmark::Counter(double(3 * kSteps), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["LET/s"] =
        benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LetLoop)->Unit(benchmark::kMillisecond);

void BM_ForLoop(benchmark::State& state) {
    Session s;
    for (auto _ : state) s.run({8, 10});
    state.counters["LET/s"] =
        benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ForLoop)->Unit(benchmark::kMillisecond);

// The same formula and store as the loop's LET, without the engine: what
// the evaluator and the cell write cost alone.
void BM_EvaluatorAlone(benchmark::State& state) {
    Session s;
    Engine& e = *s.engine;
    const WriteChecks checks = e.writeChecks();
    for (auto _ : state) {
        for (long i = 0; i < kSteps; ++i) {
            e.entries().evaluateOnce("A1+1", e.stack());
            storeCellValue(e.store(), e.stack(), 1, 1, checks);
        }
    }
    state.counters["LET/s"] =
        benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EvaluatorAlone)->Unit(benchmark::kMillisecond);

// 100,000 movement keys delivered by a macro to READY mode.
void BM_MacroKeys(benchmark::State& state) {
    Session s;
    for (auto _ : state) s.run({8, 20});
    state.counters["keys/s"] =
        benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MacroKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo

BENCHMARK_MAIN();
