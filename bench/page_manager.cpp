// What one page access costs in each place: a conventional page, an EMS page
// already in a window or needing a remap, a swap page in a buffer or read in.
#include "store/page_manager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/bench_store.h"

namespace {

using namespace tarvo;

struct Bench {
    bench::ScratchDirectory dir{"pages"};
    bench::BenchReporter reporter{true};
    DosMemory memory;
    PageManager pages;
    std::vector<PageNumber> list;

    Bench(DosMemoryConfig config, bool noEms, int count)
        : memory(config), pages(memory, reporter, {noEms, dir.path()}) {
        pages.pageInit();
        for (int i = 0; i < count; ++i) list.push_back(pages.pageNewBottom());
    }
    ~Bench() { pages.pageShutdown(); }
};

// Touches `span` pages in turn: within the windows or buffers when span is
// small, forcing a remap or a swap read when it is larger.
void run(benchmark::State& state, DosMemoryConfig config, bool noEms) {
    const int span = static_cast<int>(state.range(0));
    Bench bench(config, noEms, 40);
    size_t i = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const uint8_t* bytes = bench.pages.pageForRead(bench.list[i % span]);
        sum += bytes[100];
        ++i;
    }
    benchmark::DoNotOptimize(sum);
}

void Conventional(benchmark::State& state) {
    run(state, {.conventionalKb = 64 * 16, .emsEnabled = false}, true);
}
void Ems(benchmark::State& state) {
    run(state, {.conventionalKb = 0, .emsKb = 64 * 16}, false);
}
void Swap(benchmark::State& state) {
    run(state, {.conventionalKb = 12 * 16, .emsEnabled = false}, true);
}

BENCHMARK(Conventional)->Arg(4)->Arg(40);
BENCHMARK(Ems)->Arg(4)->Arg(40);
BENCHMARK(Swap)->Arg(12)->Arg(40);

}  // namespace

BENCHMARK_MAIN();
