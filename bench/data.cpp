// The data commands through the whole runtime: a database of 31,999 records
// (the worksheet's 32,000 rows less the field names; a range cannot be
// longer) of five fields (a key with many equal values, a price, an item name, a
// shelf out of eight and a record number) in the worksheet of an application
// started headless, then the sort command (key ascending, price descending)
// and the query extract of the records on one shelf, run by their command
// numbers as the Data menu runs them. Each iteration starts from the same
// unsorted data and output; only the command is timed.
//
//   bench_data [--records N] [--benchmark_... options]   (N at most 31999)
//
// bench/peers runs the same workloads in Python and Gnumeric.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/app_layout.h"
#include "macro/command_dispatch.h"
#include "shell/runtime.h"
#include "shell/session_commands.h"
#include "store/cell_store.h"
#include "support/bench_app.h"

namespace {

using namespace tarvo;
using bench::Clock;

constexpr int kMaxRecords = 31999;
int gRecords = kMaxRecords;

constexpr int kSortCommand = 3014;
constexpr int kExtractCommand = 3019;
constexpr int kFields = 5;
constexpr int kOutputColumn = 9;  // I

// Record k (1-based) of the database; bench/peers computes the same.
double keyOf(long k) {
    return double((k * 7919) % 1000);
}
double priceOf(long k) {
    return double((k * 104729) % 100000) / 100.0;
}
std::string itemOf(long k) {
    char text[16];
    std::snprintf(text, sizeof text, "item%06ld", k);
    return text;
}
std::string shelfOf(long k) {
    return "S" + std::to_string(k % 8);
}

void storeNumber(CellStore& store, int column, int row, double value) {
    store.ensureCell(column, row, CellFlags::kProtected);
    store.setDouble(value);
}

// The field names, the records, the criteria (shelf S3) and the output's
// names; what an earlier run wrote below them goes.
void fillDatabase(CellStore& store) {
    const int last = gRecords + 1;
    store.deleteBlock(CellRange{{1, 1}, {int16_t(kOutputColumn + kFields), int16_t(last)}});
    const char* names[kFields] = {"KEY", "PRICE", "ITEM", "SHELF", "NO"};
    for (int c = 1; c <= kFields; ++c) store.storeLabel(c, 1, 0, names[c - 1]);
    for (long k = 1; k <= gRecords; ++k) storeNumber(store, 1, int(k + 1), keyOf(k));
    for (long k = 1; k <= gRecords; ++k) storeNumber(store, 2, int(k + 1), priceOf(k));
    for (long k = 1; k <= gRecords; ++k) store.storeLabel(3, int(k + 1), 0, itemOf(k));
    for (long k = 1; k <= gRecords; ++k) store.storeLabel(4, int(k + 1), 0, shelfOf(k));
    for (long k = 1; k <= gRecords; ++k) storeNumber(store, 5, int(k + 1), double(k));
    store.storeLabel(7, 1, 0, "SHELF");
    store.storeLabel(7, 2, 0, "S3");
    for (int c = 0; c < kFields; ++c) store.storeLabel(kOutputColumn + c, 1, 0, names[c]);
}

void setRange(WorksheetImage& image, Field<ImageTag, StoredRange> field, int c1, int r1, int c2,
              int r2) {
    image.set(field, StoredRange{int16_t(c1), int16_t(r1), int16_t(c2), int16_t(r2)});
}

// Times `command` over fresh data in each iteration.
void runCommand(benchmark::State& state, int command,
                const std::function<void(WorksheetImage&)>& settings,
                const std::function<void(CellStore&)>& check) {
    const std::string source =
        "[application]\ntitle = [\"\", \"Data benchmark\"]\n[sheet]\n"
        "columns = 16\nrows = " +
        std::to_string(gRecords + 1) + "\n";
    bench::BenchApplication app("data", "DATA", source,
                                bench::BenchApplication::DataFile::kInitial);
    if (!app.usable(state)) return;
    bool ran = false;
    bench::whenStarted(app.directory(), app.name(), [&](Runtime& runtime) {
        CellStore& store = *runtime.store();
        settings(runtime.loaded()->image);
        CommandDispatch& dispatch = runtime.commands()->dispatch();
        for (auto _ : state) {
            fillDatabase(store);
            const auto start = Clock::now();
            dispatch.run(command);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
        check(store);
        ran = true;
    });
    if (!ran) state.SkipWithError("the program did not start");
    state.counters["records"] = double(gRecords);
}

double numberAt(CellStore& store, int column, int row) {
    if (!store.cellLocate(column, row)) return -1;
    return store.current().doubleValue();
}

void BM_SortRecords(benchmark::State& state) {
    runCommand(
        state, kSortCommand,
        [](WorksheetImage& image) {
            setRange(image, image::sortRange, 1, 2, kFields, gRecords + 1);
            image.set(image::sortPrimaryKey, 1);
            image.set(image::sortPrimaryOrder, 2);
            image.set(image::sortSecondaryKey, 2);
            image.set(image::sortSecondaryOrder, 1);
        },
        [&state](CellStore& store) {
            // Keys ascend; within a key, prices descend.
            for (int r = 2; r <= gRecords; ++r) {
                const double k0 = numberAt(store, 1, r), k1 = numberAt(store, 1, r + 1);
                if (k0 > k1 || (k0 == k1 && numberAt(store, 2, r) < numberAt(store, 2, r + 1))) {
                    state.SkipWithError("the records are not in order");
                    return;
                }
            }
            state.counters["first key"] = numberAt(store, 1, 2);
        });
}
BENCHMARK(BM_SortRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QueryExtract(benchmark::State& state) {
    runCommand(
        state, kExtractCommand,
        [](WorksheetImage& image) {
            setRange(image, image::queryInput, 1, 1, kFields, gRecords + 1);
            setRange(image, image::queryCriteria, 7, 1, 7, 2);
            setRange(image, image::queryOutput, kOutputColumn, 1, kOutputColumn + kFields - 1, 1);
        },
        [&state](CellStore& store) {
            int extracted = 0;
            while (store.cellLocate(kOutputColumn, extracted + 2)) ++extracted;
            state.counters["extracted"] = extracted;
        });
}
BENCHMARK(BM_QueryExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Our own option first; the rest is the benchmark library's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            gRecords = std::atoi(argv[++i]);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    if (gRecords < 1 || gRecords > kMaxRecords) {
        std::fprintf(stderr, "--records: 1 to %d\n", kMaxRecords);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
