// The data commands' heavier work: inverting a 100 x 100 matrix (and
// multiplying two), and inserting or deleting one row at the top of a
// 100,000-cell sheet, whose 25,000 chain formulas are rewritten each time.
//
//   build/plain/bench/bench_rows_matrix [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/matrix_algebra.h"
#include "data/rows_commands.h"
#include "formula/recalc.h"
#include "screen/worksheet_view.h"
#include "shell/engine.h"
#include "store/cell_store.h"
#include "support/bench_app.h"

namespace tarvo {
namespace {

constexpr int kSize = 100;
constexpr int kRows = 25000;  // four columns of this many cells
constexpr long kCells = 4L * kRows;

// A matrix that is safely invertible: random entries, a heavy diagonal.
std::vector<double> randomMatrix(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::vector<double> a(size_t(kSize) * kSize);
    for (int i = 0; i < kSize; ++i)
        for (int j = 0; j < kSize; ++j)
            a[size_t(i * kSize + j)] = entry(random) + (i == j ? kSize : 0);
    return a;
}

void BM_Invert100(benchmark::State& state) {
    const std::vector<double> a = randomMatrix(1);
    std::vector<double> inverse;
    for (auto _ : state) {
        inverse = a;
        if (!invertInPlace(inverse, kSize)) state.SkipWithError("singular");
        benchmark::DoNotOptimize(inverse.data());
    }
    // How far A times its inverse is from the identity.
    const std::vector<double> p = multiplyMatrices(a, inverse, kSize, kSize, kSize);
    double worst = 0;
    for (int i = 0; i < kSize; ++i)
        for (int j = 0; j < kSize; ++j)
            worst = std::max(worst, std::fabs(p[size_t(i * kSize + j)] - (i == j ? 1 : 0)));
    state.counters["max_error"] = worst;
}
BENCHMARK(BM_Invert100)->Unit(benchmark::kMillisecond);

void BM_Multiply100(benchmark::State& state) {
    const std::vector<double> a = randomMatrix(2), b = randomMatrix(3);
    for (auto _ : state) benchmark::DoNotOptimize(multiplyMatrices(a, b, kSize, kSize, kSize));
}
BENCHMARK(BM_Multiply100)->Unit(benchmark::kMillisecond);

// A: labels; B, C: numbers; D: a chain formula over its row.
std::string sheetSource() {
    std::string s = "[sheet]\ncolumns = 8\nrows = " + std::to_string(kRows) + "\n\n[cells]\n";
    s.reserve(size_t(kCells) * 30);
    for (int row = 1; row <= kRows; ++row) {
        const std::string r = std::to_string(row);
        s += "A" + r + " = \"Item " + r + "\"\n";
        s += "B" + r + " = \"" + std::to_string(row % 1000) + "\"\n";
        s += "C" + r + " = \"" + std::to_string(row % 7) + ".5\"\n";
        s += "D" + r + " = \"+B" + r + "*C" + r + "\"\n";
    }
    return s;
}

// The application, compiled once.
const bench::BenchApplication& application() {
    static const bench::BenchApplication app("rows", "ROWS", sheetSource());
    return app;
}

// The loaded application with the rows work over it.
struct Loaded : bench::LoadedEngine {
    Loaded() : LoadedEngine(application().directory(), "ROWS.OVR") {
        view.loadImage(engine->loaded().image);
        rows =
            std::make_unique<WorksheetRows>(store(), engine->loaded().image, view, recalculation());
    }

    WorksheetView view;
    std::unique_ptr<WorksheetRows> rows;  // goes before the engine it works on
};

// One row opened at the top (timed) and closed again (not timed), so that
// every iteration meets the same sheet.
void BM_InsertRowAtTop(benchmark::State& state) {
    Loaded loaded;
    for (auto _ : state) {
        loaded.rows->insert(1, 1);
        state.PauseTiming();
        loaded.rows->remove(1, 1);
        state.ResumeTiming();
    }
    state.counters["cells"] = double(loaded.engine->store().recordCount());
}
BENCHMARK(BM_InsertRowAtTop)->Unit(benchmark::kMillisecond);

void BM_DeleteRowAtTop(benchmark::State& state) {
    Loaded loaded;
    for (auto _ : state) {
        state.PauseTiming();
        loaded.rows->insert(1, 1);
        state.ResumeTiming();
        loaded.rows->remove(1, 1);
    }
    state.counters["cells"] = double(loaded.engine->store().recordCount());
}
BENCHMARK(BM_DeleteRowAtTop)->Unit(benchmark::kMillisecond);

// The insertion followed by the full recalculation it asks for.
void BM_InsertRowAtTopAndRecalculate(benchmark::State& state) {
    Loaded loaded;
    Recalculation& recalc = loaded.engine->recalculation();
    for (auto _ : state) {
        loaded.rows->insert(1, 1);
        recalc.recalculate();
        state.PauseTiming();
        loaded.rows->remove(1, 1);
        recalc.recalculate();
        state.ResumeTiming();
    }
    state.counters["formulas"] = double(recalc.statistics().evaluated);
}
BENCHMARK(BM_InsertRowAtTopAndRecalculate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo

BENCHMARK_MAIN();
