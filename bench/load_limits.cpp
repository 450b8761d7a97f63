// A large application within the simulated memory limits: 32,000 rows of
// 32 cells (1,024,000 cells: 768,000 numbers, 128,000 labels and 128,000
// formulas; numbers and formulas make a chain of 896,000 entries), loaded
// with 640 KB of conventional memory and 4 MB of EMS, so that most of its
// pages live in the swap file. Timed, one step each:
// loading, a full recalculation, saving the whole worksheet to a data file
// and loading the application again with that data file read over it. The
// counters tell where the pages were.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "formula/recalc.h"
#include "shell/engine.h"
#include "shell/worksheet_file.h"
#include "store/cell_address.h"
#include "support/bench_app.h"

namespace tarvo {
namespace {

constexpr int kRows = 32000;
constexpr int kNumberColumns = 24;  // A..X
constexpr int kLabelColumns = 4;    // Y..AB
constexpr int kFormulaColumns = 4;  // AC..AF
constexpr long kCells = long(kRows) * (kNumberColumns + kLabelColumns + kFormulaColumns);
// Label columns are left out because they make no chain entry: 32,000 rows times 28 columns gives
// 896,000, the figure the recalculation is checked against.
constexpr long kChain = long(kRows) * (kNumberColumns + kFormulaColumns);

// Fields not set here keep the defaults of DosMemoryConfig.
DosMemoryConfig limits() {
    DosMemoryConfig config;
    config.conventionalKb = 640;
    config.emsKb = 4096;
    return config;
}

// The callers count columns from 0 while columnLetters counts from 1, so 0 gives A and 24 gives Y.
std::string column(int zeroBased) {
    return columnLetters(zeroBased + 1);
}

std::string bigSource() {
    std::string s = "[sheet]\ncolumns = 32\nrows = " + std::to_string(kRows) + "\n\n[cells]\n";
    // Reserving about 28 bytes for each cell up front, some 28.7 million in all, spares the string
    // repeated regrowth while a million short lines are appended.
    s.reserve(size_t(kCells) * 28);
    for (int row = 1; row <= kRows; ++row) {
        const std::string r = std::to_string(row);
        // c runs on through both loops and the four formula lines, so the numbers take 0 to 23,
        // the labels 24 to 27 and the formulas 28 to 31. Changing a column count moves the later
        // columns, but the formula texts below name theirs outright and must be changed with it.
        int c = 0;
        for (int i = 0; i < kNumberColumns; ++i, ++c)
            s += column(c) + r + " = \"" + std::to_string((row * 7 + i) % 1000) + "\"\n";
        for (int i = 0; i < kLabelColumns; ++i, ++c)
            s += column(c) + r + " = \"Item " + std::to_string(row % 500) + "\"\n";
        // Each formula reads cells of its own row only. In row 1, A to X hold 7 to 30, so AC is
        // 7+8*2 = 23, AD is 429, AE is 23/430 and AF is 0.
        s += column(c++) + r + " = \"+A" + r + "+B" + r + "*2\"\n";
        s += column(c++) + r + " = \"@SUM(C" + r + "..X" + r + ")\"\n";
        // The cells summed in AD hold 0 to 999, so adding 1 keeps the divisor above zero.
        s += column(c++) + r + " = \"+AC" + r + "/(AD" + r + "+1)\"\n";
        // Both branches occur. In row 714, A and B hold 998 and 999 while C to X start again from
        // 0, so AE is 2996/232 and AF takes the length of "Item 214", which is 8.
        s += column(c++) + r + " = \"@IF(AE" + r + ">1,@LENGTH(Y" + r + "),0)\"\n";
    }
    return s;
}

// The application, compiled once.
const bench::BenchApplication& application() {
    static const bench::BenchApplication app("limits", "BIG", bigSource());
    return app;
}

// Each object is a fresh engine over the one compiled application, optionally with a data file to
// read.
struct Loaded : bench::LoadedEngine {
    explicit Loaded(const std::string& dataFile = "")
        : LoadedEngine(application().directory(), "BIG.OVR", limits(), dataFile) {}
    // Reads the live engine and its pages, so it must run before the object goes. Assigning
    // replaces earlier figures, which leaves those of the last call.
    void count(benchmark::State& state) const {
        state.counters["cells"] = double(engine->store().recordCount());
        state.counters["swap_slots"] = double(pages.swapSlotsInUse());
        state.counters["ems_pages"] = double(pages.emsInUse());
        state.counters["dos_blocks"] = double(pages.dosBlockCount());
    }
};

void BM_LoadWithinLimits(benchmark::State& state) {
    // Asked for before the loop, so that compiling the application on first use stays out of the
    // timing.
    const bench::BenchApplication& big = application();
    for (auto _ : state) {
        Loaded loaded;
        benchmark::DoNotOptimize(loaded.engine->store().recordCount());
        // Only the counters are kept out of the time. Timing resumes before the scope ends, so
        // taking the engine down is measured along with loading it.
        state.PauseTiming();
        loaded.count(state);
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(big.fileBytes());
}
BENCHMARK(BM_LoadWithinLimits)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FullRecalculationWithinLimits(benchmark::State& state) {
    Loaded loaded;
    Recalculation& recalc = loaded.engine->recalculation();
    for (auto _ : state) {
        // Requested again on each pass, so that the second one is a full recalculation like the
        // first.
        recalc.requestFullRecalculation();
        recalc.recalculate();
    }
    // The comparison is with one chain although the loop runs twice, so it relies on the
    // statistics covering the last recalculation alone.
    if (recalc.statistics().evaluated != kChain) state.SkipWithError("not every entry ran");
    loaded.count(state);
    // This kind of counter is multiplied by the iterations and divided by the time, so it is given
    // the entries of a single pass.
    state.counters["evaluated/s"] =
        benchmark::Counter(double(kChain), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullRecalculationWithinLimits)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SaveWithinLimits(benchmark::State& state) {
    const bench::BenchApplication& big = application();
    Loaded loaded;
    // The formulas are worked out before the loop, so the timed part is the save alone.
    loaded.engine->recalculateAll();
    const std::string name = loaded.files.currentDirectory() + "\\BIG.WK1";
    for (auto _ : state) {
        if (!loaded.engine->sheets().sheetSave(name, SaveScope::kAll, {}))
            state.SkipWithError("the save failed");
    }
    loaded.count(state);
    // The same file as the one saved above, reached through the host's path instead of the
    // backslash name the engine takes.
    state.counters["data_bytes"] =
        double(std::filesystem::file_size(std::filesystem::path(big.directory()) / "BIG.WK1"));
}
BENCHMARK(BM_SaveWithinLimits)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReloadWithDataWithinLimits(benchmark::State& state) {
    {
        // This engine lives in its own block so that it is gone before the timed loads start. Only
        // the data file it saved stays behind for them.
        Loaded loaded;
        loaded.engine->recalculateAll();
        if (!loaded.engine->sheets().sheetSave(loaded.files.currentDirectory() + "\\BIG.WK1",
                                               SaveScope::kAll, {}))
            state.SkipWithError("the save failed");
    }
    for (auto _ : state) {
        Loaded loaded("BIG.WK1");
        benchmark::DoNotOptimize(loaded.engine->store().recordCount());
        state.PauseTiming();
        loaded.count(state);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReloadWithDataWithinLimits)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tarvo

BENCHMARK_MAIN();
