// Loading and recalculating a large application: 100,000 cells, of which
// 50,000 are formulas of the chain (25,000 numbers and 25,000 formulas that
// read them and a label), compiled once by the application compiler. Timed:
// loading the application (open, resources, settings, worksheet and chain),
// a full recalculation of the chain, and a one-cell selective recalculation
// (one formula depends on the cell: it is scanned and evaluated).
#include "formula/recalc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "core/reporter.h"
#include "macro/message_catalogue.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "shell/engine.h"
#include "store/cell_record.h"
#include "store/page_manager.h"
#include "store/value_stack.h"

namespace tarvo {
namespace {

constexpr int kRows = 25000;  // four columns of this many cells
constexpr long kCells = 4L * kRows;
constexpr long kFormulas = 2L * kRows;

class BenchReporter : public Reporter {
  public:
    void showMessage(int number, std::string_view detail) override {
        std::fprintf(stderr, "message %d: %.*s\n", number, int(detail.size()), detail.data());
    }
    [[noreturn]] void fatalInternal(std::string_view, int) override { fatalExit(); }
    [[noreturn]] void fatalExit() override { throw ProgramExit{3}; }
};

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
class BigApplication {
  public:
    static BigApplication& get() {
        static BigApplication app;
        return app;
    }
    const std::string& directory() const { return dir_; }
    size_t fileBytes() const { return bytes_; }

  private:
    BigApplication() {
        dir_ = (std::filesystem::temp_directory_path() / "tarvo-bench-recalc").string();
        std::filesystem::create_directories(dir_);
        BuildResult built = buildApplicationSource(bigSource());
        if (!built.ok) throw ProgramExit{4};
        ByteVector bytes;
        std::string error;
        if (!writeApplication(built.app, bytes, error)) throw ProgramExit{4};
        std::ofstream out(dir_ + "/BIG.OVR", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        bytes_ = bytes.size();
    }
    std::string dir_;
    size_t bytes_ = 0;
};

// Everything a loaded application lives in, as the runtime holds it.
struct Loaded {
    explicit Loaded(const std::string& directory)
        : files(env, directory),
          memory(DosMemoryConfig{}),
          pages(memory, reporter, PageManagerConfig{false, directory, 0}) {
        pages.pageInit();
        engine = std::make_unique<Engine>(
            EngineServices{files, reporter, env, pages, stack, catalogue, clock});
        if (!engine->loadApplication(files.currentDirectory() + "\\BIG.OVR",
                                     files.currentDirectory()))
            throw ProgramExit{5};
    }
    ~Loaded() {
        engine.reset();
        pages.pageShutdown();
    }
    CellStore& store() { return engine->store(); }
    Recalculation& recalculation() { return engine->recalculation(); }

    BenchReporter reporter;
    Environment env = Environment::fromMap({});
    DosFiles files;
    DosMemory memory;
    PageManager pages;
    ValueStack stack;
    MessageCatalogue catalogue;
    FixedClock clock{DateTime{}};
    std::unique_ptr<Engine> engine;
};

void BM_LoadApplication(benchmark::State& state) {
    BigApplication& big = BigApplication::get();
    for (auto _ : state) {
        Loaded loaded(big.directory());
        benchmark::DoNotOptimize(loaded.store().recordCount());
    }
    Loaded check(big.directory());
    state.counters["cells"] = double(check.store().recordCount());
    state.counters["formulas"] = double(check.engine->loaded().code.heads.size());
    state.counters["file_bytes"] = double(big.fileBytes());
    state.counters["cells/s"] =
        benchmark::Counter(double(kCells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadApplication)->Unit(benchmark::kMillisecond);

void BM_FullRecalculation(benchmark::State& state) {
    Loaded loaded(BigApplication::get().directory());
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
    Loaded loaded(BigApplication::get().directory());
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
