// Loading and recalculating a large application: 100,000 cells, of which
// 50,000 are formulas of the chain (25,000 numbers and 25,000 formulas that
// read them and a label), compiled once by the application compiler. Timed:
// loading the application (open, resources, settings, worksheet and chain),
// a full recalculation of the chain, and a one-cell selective recalculation
// (one formula depends on the cell: it is scanned and evaluated).
#include "formula/recalc.h"

#include <benchmark/benchmark.h>

#include <string>

#include "shell/engine.h"
#include "store/cell_record.h"
#include "support/bench_app.h"

namespace tarvo {
namespace {

constexpr int kRows = 25000;  // four columns of this many cells
constexpr long kCells = 4L * kRows;
constexpr long kFormulas = 2L * kRows;

// A, B: labels; C: numbers; D: a formula over its row.
std::string bigSource() {
    std::string s = "[sheet]\ncolumns = 8\nrows = " + std::to_string(kRows) + "\n\n[cells]\n";
    s.reserve(size_t(kCells) * 40);
    for (int row = 1; row <= kRows; ++row) {
        std::string r = std::to_string(row);
        s += "A" + r + " = \"Item " + r + "\"\n";
        s += "B" + r + " = \"Group " + std::to_string(row % 97) + "\"\n";
        s += "C" + r + " = \"" + std::to_string(row % 1000) + ".25\"\n";
        s += "D" + r + " = \"+C" + r + "*2+@LENGTH(A" + r + ")\"\n";
    }
    return s;
}

// The compiled application in a directory of its own, made once.
const bench::BenchApplication& application() {
    static const bench::BenchApplication app("recalc", "BIG", bigSource());
    return app;
}

// Everything a loaded application lives in, as the runtime holds it.
struct Loaded : bench::LoadedEngine {
    Loaded() : LoadedEngine(application().directory(), "BIG.OVR") {}
};

void BM_LoadApplication(benchmark::State& state) {
    const bench::BenchApplication& big = application();
    for (auto _ : state) {
        Loaded loaded;
        benchmark::DoNotOptimize(loaded.store().recordCount());
    }
    Loaded check;
    state.counters["cells"] = double(check.store().recordCount());
    state.counters["formulas"] = double(check.engine->loaded().code.heads.size());
    state.counters["file_bytes"] = double(big.fileBytes());
    state.counters["cells/s"] =
        benchmark::Counter(double(kCells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadApplication)->Unit(benchmark::kMillisecond);

void BM_FullRecalculation(benchmark::State& state) {
    Loaded loaded;
    Recalculation& recalc = loaded.recalculation();
    for (auto _ : state) {
        recalc.requestFullRecalculation();
        recalc.recalculate();
    }
    if (recalc.statistics().evaluated != kFormulas) state.SkipWithError("not every formula ran");
    state.counters["formulas/s"] =
        benchmark::Counter(double(kFormulas), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullRecalculation)->Unit(benchmark::kMillisecond);

void BM_SelectiveRecalculationOneCell(benchmark::State& state) {
    Loaded loaded;
    Recalculation& recalc = loaded.recalculation();
    recalc.requestFullRecalculation();
    recalc.recalculate();
    // The user's entry into one number in the middle of the sheet.
    const int row = kRows / 2;
    double value = 1;
    for (auto _ : state) {
        loaded.store().cellLocate(3, row);
        loaded.store().setFlags(uint16_t(loaded.store().currentFlags() | CellFlags::kEntryMade));
        loaded.store().setDouble(value += 1);
        recalc.noteChangedCell(3, row);
        recalc.recalculate();
    }
    if (recalc.statistics().evaluated != 1 || recalc.statistics().mode != RecalcMode::kSelective)
        state.SkipWithError("the pass was not one selective evaluation");
    state.counters["scanned"] = double(recalc.statistics().scanned);
    state.counters["chain"] = double(recalc.statistics().formulas);
}
BENCHMARK(BM_SelectiveRecalculationOneCell)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo

BENCHMARK_MAIN();
