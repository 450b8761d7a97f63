// A large application within the simulated memory limits: 32,000 rows of
// 32 cells (1,024,000 cells: 768,000 numbers, 128,000 labels and 128,000
// formulas; numbers and formulas make a chain of 896,000 entries), loaded
// with 640 KB of conventional memory and 4 MB of EMS, so that most of its
// pages live in the swap file. Timed, one step each:
// loading, a full recalculation, saving the whole worksheet to a data file
// and loading the application again with that data file read over it. The
// counters tell where the pages were.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "core/reporter.h"
#include "formula/recalc.h"
#include "macro/message_catalogue.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "shell/engine.h"
#include "shell/worksheet_file.h"
#include "store/cell_address.h"
#include "store/page_manager.h"
#include "store/value_stack.h"

namespace tarvo {
namespace {

constexpr int kRows = 32000;
constexpr int kNumberColumns = 24;  // A..X
constexpr int kLabelColumns = 4;    // Y..AB
constexpr int kFormulaColumns = 4;  // AC..AF
constexpr long kCells = long(kRows) * (kNumberColumns + kLabelColumns + kFormulaColumns);
constexpr long kChain = long(kRows) * (kNumberColumns + kFormulaColumns);

DosMemoryConfig limits() {
    DosMemoryConfig config;
    config.conventionalKb = 640;
    config.emsKb = 4096;
    return config;
}

class BenchReporter : public Reporter {
  public:
    void showMessage(int number, std::string_view detail) override {
        std::fprintf(stderr, "message %d: %.*s\n", number, int(detail.size()), detail.data());
    }
    [[noreturn]] void fatalInternal(std::string_view, int) override { fatalExit(); }
    [[noreturn]] void fatalExit() override { throw ProgramExit{3}; }
};

std::string column(int zeroBased) {
    return columnLetters(zeroBased + 1);
}

std::string bigSource() {
    std::string s = "[sheet]\ncolumns = 32\nrows = " + std::to_string(kRows) + "\n\n[cells]\n";
    s.reserve(size_t(kCells) * 28);
    for (int row = 1; row <= kRows; ++row) {
        const std::string r = std::to_string(row);
        int c = 0;
        for (int i = 0; i < kNumberColumns; ++i, ++c)
            s += column(c) + r + " = \"" + std::to_string((row * 7 + i) % 1000) + "\"\n";
        for (int i = 0; i < kLabelColumns; ++i, ++c)
            s += column(c) + r + " = \"Item " + std::to_string(row % 500) + "\"\n";
        s += column(c++) + r + " = \"+A" + r + "+B" + r + "*2\"\n";
        s += column(c++) + r + " = \"@SUM(C" + r + "..X" + r + ")\"\n";
        s += column(c++) + r + " = \"+AC" + r + "/(AD" + r + "+1)\"\n";
        s += column(c++) + r + " = \"@IF(AE" + r + ">1,@LENGTH(Y" + r + "),0)\"\n";
    }
    return s;
}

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
        dir_ = (std::filesystem::temp_directory_path() / "tarvo-bench-limits").string();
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

struct Loaded {
    explicit Loaded(const std::string& directory, const std::string& dataFile = "")
        : files(env, directory),
          memory(limits()),
          pages(memory, reporter, PageManagerConfig{false, directory, 0}) {
        pages.pageInit();
        engine = std::make_unique<Engine>(
            EngineServices{files, reporter, env, pages, stack, catalogue, clock});
        const std::string dos = files.currentDirectory();
        if (!engine->loadApplication(dos + "\\BIG.OVR", dos)) throw ProgramExit{5};
        if (!dataFile.empty() && !engine->retrieveDataFile(dos + "\\" + dataFile))
            throw ProgramExit{6};
    }
    ~Loaded() {
        engine.reset();
        pages.pageShutdown();
    }
    void count(benchmark::State& state) const {
        state.counters["cells"] = double(engine->store().recordCount());
        state.counters["swap_slots"] = double(pages.swapSlotsInUse());
        state.counters["ems_pages"] = double(pages.emsInUse());
        state.counters["dos_blocks"] = double(pages.dosBlockCount());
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
};

void BM_LoadWithinLimits(benchmark::State& state) {
    BigApplication& big = BigApplication::get();
    for (auto _ : state) {
        Loaded loaded(big.directory());
        benchmark::DoNotOptimize(loaded.engine->store().recordCount());
        state.PauseTiming();
        loaded.count(state);
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(big.fileBytes());
}
BENCHMARK(BM_LoadWithinLimits)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FullRecalculationWithinLimits(benchmark::State& state) {
    Loaded loaded(BigApplication::get().directory());
    Recalculation& recalc = loaded.engine->recalculation();
    for (auto _ : state) {
        recalc.requestFullRecalculation();
        recalc.recalculate();
    }
    if (recalc.statistics().evaluated != kChain) state.SkipWithError("not every entry ran");
    loaded.count(state);
    state.counters["evaluated/s"] =
        benchmark::Counter(double(kChain), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullRecalculationWithinLimits)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SaveWithinLimits(benchmark::State& state) {
    BigApplication& big = BigApplication::get();
    Loaded loaded(big.directory());
    loaded.engine->recalculateAll();
    const std::string name = loaded.files.currentDirectory() + "\\BIG.WK1";
    for (auto _ : state) {
        if (!loaded.engine->sheets().sheetSave(name, SaveScope::kAll, {}))
            state.SkipWithError("the save failed");
    }
    loaded.count(state);
    state.counters["data_bytes"] =
        double(std::filesystem::file_size(std::filesystem::path(big.directory()) / "BIG.WK1"));
}
BENCHMARK(BM_SaveWithinLimits)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReloadWithDataWithinLimits(benchmark::State& state) {
    BigApplication& big = BigApplication::get();
    {
        Loaded loaded(big.directory());
        loaded.engine->recalculateAll();
        if (!loaded.engine->sheets().sheetSave(loaded.files.currentDirectory() + "\\BIG.WK1",
                                               SaveScope::kAll, {}))
            state.SkipWithError("the save failed");
    }
    for (auto _ : state) {
        Loaded loaded(big.directory(), "BIG.WK1");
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
