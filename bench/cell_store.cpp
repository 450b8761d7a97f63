// The cell store against an ordered map of cells doing the same work in the
// same run: random lookups over a sheet of 1,024,000 numbers, a full column
// scan, inserting a 1000 x 26 block into the filled sheet, and label text
// round trips. After the runs a table gives both figures and their ratio,
// and the memory each takes per numeric cell.
//
//   build/plain/bench/bench_cell_store [--benchmark_filter=...]
#include "store/cell_store.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_memory.h"
#include "support/bench_store.h"

namespace {

using namespace tarvo;

constexpr int kColumns = 256;
constexpr int kRows = 4000;  // 256 x 4000 = 1,024,000 cells
constexpr long kCells = long(kColumns) * kRows;

// What the map stores per cell: the value and the record's flags, as a
// program keeping its cells this way would.
struct MapCell {
    uint16_t flags = 0;
    double value = 0;
};
using CellMap = std::map<std::pair<int, int>, MapCell>;

// One filled sheet of each kind, shared by the benchmarks.
struct Sheet : bench::BenchStore {
    CellMap map;

    Sheet()
        : BenchStore("cells", {.memory = {.conventionalKb = 64 * 1024, .emsEnabled = false},
                               .columns = kColumns,
                               .rows = 8192}) {
        store.createBlock(1, 1, kColumns, kRows, 0);
        for (int c = 1; c <= kColumns; ++c) {
            for (int r = store.columnStart(c, 1); r != CellStore::kEnd; r = store.columnNext())
                store.setDouble(c * 10000.0 + r);
        }
        auto hint = map.end();
        for (int c = 1; c <= kColumns; ++c)
            for (int r = 1; r <= kRows; ++r)
                hint = map.emplace_hint(hint, std::pair{c, r}, MapCell{0, c * 10000.0 + r});
    }
    static Sheet& get() {
        static Sheet sheet;
        return sheet;
    }
};

std::vector<std::pair<int, int>> randomCells(size_t n) {
    std::mt19937 rng(20261222);
    std::vector<std::pair<int, int>> cells(n);
    for (auto& c : cells) c = {int(rng() % kColumns) + 1, int(rng() % kRows) + 1};
    return cells;
}

void StoreLocate(benchmark::State& state) {
    Sheet& s = Sheet::get();
    auto cells = randomCells(1 << 16);
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        auto [c, r] = cells[i++ & 0xFFFF];
        if (s.store.cellLocate(c, r)) sum += s.store.current().doubleValue();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void MapLocate(benchmark::State& state) {
    Sheet& s = Sheet::get();
    auto cells = randomCells(1 << 16);
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        auto it = s.map.find(cells[i++ & 0xFFFF]);
        if (it != s.map.end()) sum += it->second.value;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// One whole column per iteration; the column changes each time.
void StoreColumnScan(benchmark::State& state) {
    Sheet& s = Sheet::get();
    int column = 0;
    double sum = 0;
    for (auto _ : state) {
        column = column % kColumns + 1;
        for (int r = s.store.columnStart(column, 1); r != CellStore::kEnd; r = s.store.columnNext())
            sum += s.store.current().doubleValue();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void MapColumnScan(benchmark::State& state) {
    Sheet& s = Sheet::get();
    int column = 0;
    double sum = 0;
    for (auto _ : state) {
        column = column % kColumns + 1;
        for (auto it = s.map.lower_bound({column, 1});
             it != s.map.end() && it->first.first == column; ++it)
            sum += it->second.value;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// 1000 x 26 new cells below the filled rows of columns A..Z: every later
// column's records move. Removing them again is not timed.
void StoreCreateBlock(benchmark::State& state) {
    Sheet& s = Sheet::get();
    const CellRange block{{1, kRows + 1}, {26, kRows + 1000}};
    for (auto _ : state) {
        s.store.createBlock(1, kRows + 1, 26, kRows + 1000, CellFlags::kStateNoValue);
        state.PauseTiming();
        s.store.deleteBlock(block);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 26000);
}

void MapCreateBlock(benchmark::State& state) {
    Sheet& s = Sheet::get();
    for (auto _ : state) {
        for (int c = 1; c <= 26; ++c)
            for (int r = kRows + 1; r <= kRows + 1000; ++r)
                s.map.emplace(std::pair{c, r}, MapCell{CellFlags::kStateNoValue, 0});
        state.PauseTiming();
        for (int c = 1; c <= 26; ++c)
            s.map.erase(s.map.lower_bound({c, kRows + 1}), s.map.lower_bound({c, kRows + 1001}));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 26000);
}

// Labels of 5, 12 and 30 characters written into existing label cells and
// read back.
const char* const kLabels[] = {"Total", "Net revenue:", "Operating costs, third quarter"};

struct LabelSheet : bench::BenchStore {
    std::map<std::pair<int, int>, std::string> map;
    LabelSheet()
        : BenchStore("cells", {.memory = {.conventionalKb = 8 * 1024, .emsEnabled = false}}) {
        store.createBlock(1, 1, 8, 1000, CellFlags::kKindLabel);
        for (int c = 1; c <= 8; ++c)
            for (int r = 1; r <= 1000; ++r) map[{c, r}] = "";
    }
};

void StoreLabelRoundTrip(benchmark::State& state) {
    LabelSheet s;
    auto cells = randomCells(1 << 12);
    char buffer[64];
    size_t i = 0, total = 0;
    for (auto _ : state) {
        auto [c, r] = cells[i & 0xFFF];
        const char* text = kLabels[i % 3];
        ++i;
        s.store.cellLocate((c - 1) % 8 + 1, (r - 1) % 1000 + 1);
        s.store.setText(text);
        total += s.store.getText(buffer, sizeof buffer);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}

void MapLabelRoundTrip(benchmark::State& state) {
    LabelSheet s;
    auto cells = randomCells(1 << 12);
    char buffer[64];
    size_t i = 0, total = 0;
    for (auto _ : state) {
        auto [c, r] = cells[i & 0xFFF];
        const char* text = kLabels[i % 3];
        ++i;
        auto it = s.map.find({(c - 1) % 8 + 1, (r - 1) % 1000 + 1});
        it->second = text;
        total += it->second.copy(buffer, sizeof buffer);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(StoreLocate);
BENCHMARK(MapLocate);
BENCHMARK(StoreColumnScan);
BENCHMARK(MapColumnScan);
BENCHMARK(StoreCreateBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(MapCreateBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreLabelRoundTrip);
BENCHMARK(MapLabelRoundTrip);

// Keeps each run's time per iteration for the comparison table.
class RecordingConsole : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nanos;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the mean stands for the benchmark.
        for (const Run& run : runs) {
            if (!run.aggregate_name.empty() && run.aggregate_name != "mean") continue;
            double scale = run.time_unit == benchmark::kMillisecond ? 1e6 : 1.0;
            nanos[run.run_name.function_name] = run.GetAdjustedRealTime() * scale;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Bytes the map takes per cell: its node (key, value, three links and the
// colour, rounded as the allocator hands it out).
size_t mapBytesPerCell() {
    size_t node = sizeof(CellMap::value_type) + 3 * sizeof(void*) + sizeof(int);
    return (node + 8 + 15) / 16 * 16;  // malloc's header and 16-byte granules
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingConsole console;
    benchmark::RunSpecifiedBenchmarks(&console);

    std::printf("\n%-22s %14s %14s %10s\n", "work", "store", "std::map", "map/store");
    const char* pairs[][3] = {{"cellLocate (random)", "StoreLocate", "MapLocate"},
                              {"column scan (4000)", "StoreColumnScan", "MapColumnScan"},
                              {"createBlock 1000x26", "StoreCreateBlock", "MapCreateBlock"},
                              {"label round trip", "StoreLabelRoundTrip", "MapLabelRoundTrip"}};
    for (auto& p : pairs) {
        auto a = console.nanos.find(p[1]), b = console.nanos.find(p[2]);
        if (a == console.nanos.end() || b == console.nanos.end()) continue;
        std::printf("%-22s %11.1f ns %11.1f ns %9.2fx\n", p[0], a->second, b->second,
                    b->second / a->second);
    }
    if (console.nanos.count("StoreLocate")) {
        Sheet& s = Sheet::get();
        double storeBytes =
            double(s.store.recordPageCount()) * PageManager::kPageSize + sizeof(ColumnIndex);
        std::printf(
            "\nbytes per numeric cell: store %.2f (%d record pages for %ld cells), "
            "std::map about %zu\n",
            storeBytes / double(kCells), s.store.recordPageCount(), s.store.recordCount(),
            mapBytesPerCell());
    }
    benchmark::Shutdown();
    return 0;
}
