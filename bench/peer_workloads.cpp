// The engine alone on an application that bench/peers builds: a full
// recalculation of its chain, and one value typed into a cell followed by
// the selective recalculation it starts, for each cell named.
//
//   bench_peer_workloads APP.OVR [CELL...] [--benchmark_... options]
//
// CELL is a column letter and a row (H24999). Each edit enters a new number
// into the cell as the user would (stored, marked as typed, noted) and
// recalculates; the counters give the formulas evaluated and scanned.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formula/recalc.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "shell/engine.h"
#include "store/cell_record.h"
#include "support/bench_app.h"

namespace tarvo {
namespace {

// The application loaded as the runtime holds it, with the memory the
// runtime would have, from the same variables.
struct Loaded : bench::LoadedEngine {
    explicit Loaded(const std::filesystem::path& app, Environment env = Environment::fromProcess())
        : LoadedEngine(app.parent_path().string(), app.filename().string(),
                       DosMemoryConfig::fromEnvironment(
                           [&env](std::string_view name) { return env.get(std::string(name)); }),
                       "", env) {}
};

struct Cell {
    int column = 0, row = 0;
    std::string name;
};

bool parseCell(const std::string& text, Cell& cell) {
    size_t letters = 0;
    int column = 0;
    while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters])))
        column =
            column * 26 + (std::toupper(static_cast<unsigned char>(text[letters++])) - 'A' + 1);
    if (letters == 0 || letters == text.size()) return false;
    cell = {column, std::atoi(text.c_str() + letters), text};
    return cell.row > 0;
}

void fullRecalculation(benchmark::State& state, const std::filesystem::path& app) {
    Loaded loaded(app);
    Recalculation& recalc = loaded.engine->recalculation();
    for (auto _ : state) {
        recalc.requestFullRecalculation();
        recalc.recalculate();
    }
    state.counters["evaluated"] = double(recalc.statistics().evaluated);
}

void editAndRecalculate(benchmark::State& state, const std::filesystem::path& app, Cell cell) {
    Loaded loaded(app);
    Recalculation& recalc = loaded.engine->recalculation();
    CellStore& store = loaded.engine->store();
    recalc.requestFullRecalculation();
    recalc.recalculate();
    double value = 0.5;
    for (auto _ : state) {
        if (!store.ensureCell(cell.column, cell.row, 0)) {
            state.SkipWithError("the cell cannot be made");
            return;
        }
        store.setFlags(
            uint16_t((store.currentFlags() & ~CellFlags::kKindMask) | CellFlags::kEntryMade));
        store.setDouble(value += 1);
        store.clearCurrent();
        recalc.noteChangedCell(cell.column, cell.row);
        recalc.recalculate();
    }
    const RecalcStatistics& s = recalc.statistics();
    state.counters["evaluated"] = double(s.evaluated);
    state.counters["scanned"] = double(s.scanned);
    state.counters["full"] = s.mode == RecalcMode::kFull || s.becameFull ? 1 : 0;
}

}  // namespace
}  // namespace tarvo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_peer_workloads APP.OVR [CELL...]\n");
        return 2;
    }
    std::filesystem::path app = std::filesystem::absolute(argv[1]);
    benchmark::RegisterBenchmark("full", tarvo::fullRecalculation, app)
        ->Unit(benchmark::kMillisecond);
    for (int i = 2; i < argc; ++i) {
        tarvo::Cell cell;
        if (!tarvo::parseCell(argv[i], cell)) {
            std::fprintf(stderr, "not a cell: %s\n", argv[i]);
            return 2;
        }
        benchmark::RegisterBenchmark(("edit/" + cell.name).c_str(), tarvo::editAndRecalculate, app,
                                     cell)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
