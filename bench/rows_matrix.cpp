// The data commands' heavier work: inverting a 100 x 100 matrix (and
// multiplying two), and inserting or deleting one row at the top of a
// 100,000-cell sheet, whose 25,000 chain formulas are rewritten each time.
//
//   build/plain/bench/bench_rows_matrix [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "core/reporter.h"
#include "data/matrix_algebra.h"
#include "data/rows_commands.h"
#include "formula/recalc.h"
#include "macro/message_catalogue.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "screen/worksheet_view.h"
#include "shell/engine.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"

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

class BenchReporter : public Reporter {
  public:
    void showMessage(int number, std::string_view detail) override {
        std::fprintf(stderr, "message %d: %.*s\n", number, int(detail.size()), detail.data());
    }
    [[noreturn]] void fatalInternal(std::string_view, int) override { fatalExit(); }
    [[noreturn]] void fatalExit() override { throw ProgramExit{3}; }
};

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

std::string applicationDirectory() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "tarvo-bench-rows").string();
        std::filesystem::create_directories(d);
        BuildResult built = buildApplicationSource(sheetSource());
        if (!built.ok) throw ProgramExit{4};
        ByteVector bytes;
        std::string error;
        if (!writeApplication(built.app, bytes, error)) throw ProgramExit{4};
        std::ofstream out(d + "/ROWS.OVR", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return d;
    }();
    return dir;
}

// The loaded application with the rows work over it.
struct Loaded {
    Loaded()
        : files(env, applicationDirectory()),
          memory(DosMemoryConfig{}),
          pages(memory, reporter, PageManagerConfig{false, applicationDirectory(), 0}) {
        pages.pageInit();
        engine = std::make_unique<Engine>(
            EngineServices{files, reporter, env, pages, stack, catalogue, clock});
        if (!engine->loadApplication(files.currentDirectory() + "\\ROWS.OVR",
                                     files.currentDirectory()))
            throw ProgramExit{5};
        view.loadImage(engine->loaded().image);
        rows = std::make_unique<WorksheetRows>(engine->store(), engine->loaded().image, view,
                                               engine->recalculation());
    }
    ~Loaded() {
        rows.reset();
        engine.reset();
        pages.pageShutdown();
    }

    BenchReporter reporter;
    Environment env = Environment::fromMap({});
    DosFiles files;
    DosMemory memory;
    PageManager pages;
    ValueStack stack;
    MessageCatalogue catalogue;
    FixedClock clock{DateTime{}};
    std::unique_ptr<Engine> engine;
    WorksheetView view;
    std::unique_ptr<WorksheetRows> rows;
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
