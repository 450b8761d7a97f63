// Printing a 10,000-row range of an application started headless: the
// pages laid out (five columns of numbers, formatted and plain, and labels;
// 66-line pages with a header and a footer) into a print file beside the
// application, as Go writes it, and into memory alone. Reports pages per
// second.
//
//   bench_print [--rows N] [--benchmark_... options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/print_port.h"
#include "print/print_pages.h"
#include "print/print_settings.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "store/cell_store.h"
#include "support/bench_app.h"

namespace {

using namespace tarvo;
using bench::Clock;

// Set by main before the benchmarks start and read by both of them. Its ceiling of 32000 lets the
// print range hold it in an int16_t.
int gRows = 10000;

// Puts a label in column 1 and numbers in columns 2 to 5. setDouble takes no position: it writes
// to the cell that ensureCell has just made current, so the two calls must stay paired. Row 4,
// column 2 gets 4 * 1.25 + 2 = 7.
void fillSheet(CellStore& store) {
    for (int row = 1; row <= gRows; ++row) {
        store.storeLabel(1, row, 0, "Item " + std::to_string(row));
        for (int column = 2; column <= 5; ++column) {
            store.ensureCell(column, row, CellFlags::kProtected);
            store.setDouble(row * 1.25 + column);
        }
    }
}

// Adds up the bytes and reports success, so a run through it has no device cost. It answers as a
// file although nothing is written.
struct CountingOutput : PrintOutput {
    bool send(std::string_view bytes) override {
        size += bytes.size();
        return true;
    }
    bool isFile() const override { return true; }
    size_t size = 0;
};

struct DeviceOutput : PrintOutput {
    explicit DeviceOutput(PrintDevice& d) : d(d) {}
    bool send(std::string_view bytes) override { return d.write(bytes); }
    bool isFile() const override { return d.isFile(); }
    // Not owned: the device has to outlive this adapter.
    PrintDevice& d;
};

// Starts the program and, once it is up, times printing the range through
// the output `open` gives for each iteration (`finish` closes it).
void runPrint(benchmark::State& state,
              const std::function<std::unique_ptr<PrintOutput>(const std::filesystem::path&)>& open,
              const std::function<void()>& finish) {
    const std::string source =
        "[application]\ntitle = [\"\", \"Print benchmark\"]\n[sheet]\ncolumns = 8\nrows = " +
        std::to_string(gRows) + "\n";
    bench::BenchApplication app("print", "PRINT", source,
                                bench::BenchApplication::DataFile::kInitial);
    if (!app.usable(state)) return;
    // Stays false if the program ends before it asks for its first key, since the body below is
    // then not called.
    bool ran = false;
    bench::whenStarted(app.directory(), app.name(), [&](Runtime& runtime) {
        CellStore& store = *runtime.store();
        fillSheet(store);
        PrintSettings settings;
        settings.range = {1, 1, 5, int16_t(gRows)};
        settings.leftMargin = 4;
        settings.rightMargin = 76;
        settings.topMargin = 2;
        settings.bottomMargin = 2;
        settings.pageLength = 66;
        settings.header = "Print benchmark|Page #|@";
        settings.footer = "|- # -|";
        settings.defaults.lineFeed = true;
        ReadySession& session = *runtime.session();
        int pages = 0;
        for (auto _ : state) {
            // Opening the output and building the printer come before the clock starts, so neither
            // is in the measured time.
            auto out = open(std::filesystem::path(app.directory()));
            // A fresh position for each iteration, so that the page count does not carry over from
            // the last one.
            PaperPosition paper;
            PagePrinter printer(PrintSheet{store, session.view(), session.settings()}, settings,
                                DateTime{2026, 1, 5}, paper, *out);
            const auto start = Clock::now();
            printer.printRange();
            printer.advancePage();
            // Closing the output is inside the timed span, so the file benchmark pays for it.
            finish();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
            // After the final advance the position stands on the page that would come next: 4 here
            // means 3 pages printed.
            pages = paper.page - 1;
        }
        state.counters["pages"] = pages;
        // The library multiplies the value by the iterations and divides by the manual time: 200
        // pages over 10 iterations in 2 seconds give 1000.
        state.counters["pages_per_second"] =
            benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
        ran = true;
    });
    if (!ran) state.SkipWithError("the program did not start");
    state.counters["rows"] = double(gRows);
}

void BM_PrintToFile(benchmark::State& state) {
    std::unique_ptr<PrintDevice> device;
    runPrint(
        state,
        [&](const std::filesystem::path& dir) -> std::unique_ptr<PrintOutput> {
            // Replacing the device destroys that of the previous iteration, whose adapter went at
            // the end of the loop body.
            device = openPrintFile((dir / "OUT.PRN").string()).device;
            return std::make_unique<DeviceOutput>(*device);
        },
        [&] {
            if (device) device->close();
        });
}
BENCHMARK(BM_PrintToFile)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same run without a device; its difference from BM_PrintToFile is the cost of writing.
void BM_PrintLayoutOnly(benchmark::State& state) {
    runPrint(
        state,
        [](const std::filesystem::path&) -> std::unique_ptr<PrintOutput> {
            return std::make_unique<CountingOutput>();
        },
        [] {});
}
BENCHMARK(BM_PrintLayoutOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0) {
            // Text that is not a number reads as 0 and becomes 1.
            gRows = std::max(1, std::min(32000, std::atoi(argv[i + 1])));
            // Closes the gap over the option and its value, so the library does not see them: with
            // four arguments and the option at 1, argument 3 moves to 1 and two remain.
            for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
