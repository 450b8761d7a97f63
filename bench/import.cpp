// Text import and data parse: a 100,000-line text file (a name, a date, a
// time, a number and a code per line) read into lines and each line split
// into its 5 fields under the format line the parse makes from the first
// line, each field read as its kind; and the same work into a cell store,
// which holds at most 32,000 rows in a column: 25,000 lines stored as
// labels, then parsed into 5 cells each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "data/parse_format.h"
#include "entry/store_value.h"
#include "interchange/text_import.h"
#include "platform/dos_memory.h"
#include "support/bench_store.h"
#include "values/format_settings.h"
#include "values/number_text.h"

namespace tarvo {
namespace {

constexpr int kLines = 100000;
constexpr int kStoredLines = 25000;

std::string textFile(int lines) {
    std::string s;
    s.reserve(size_t(lines) * 48);
    char line[80];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "Item%05d  %02d/%02d/%02d  %02d:%02d  %9.2f  C%03d\r\n",
                      i % 100000, 1 + i % 12, 1 + i % 28, 80 + i % 20, i % 24, i % 60,
                      (i % 100000) * 1.25, i % 1000);
        s += line;
    }
    return s;
}

const FormatSettings kSettings{};

WordTests wordTests() {
    return {[](std::string_view w) { return dateValue(w, 1, 94).has_value(); },
            [](std::string_view w) { return timeValue(w, 1).has_value(); },
            [](std::string_view w) { return valueText(w, kSettings).has_value(); }};
}

// Reads a field as its kind; true when it is a number of some kind.
bool readField(const ParseField& f, double& value) {
    if (f.kind == 'D') {
        if (auto d = dateValue(f.text, 1, 94)) return value = *d, true;
    } else if (f.kind == 'T') {
        if (auto t = timeValue(f.text, 1)) return value = *t, true;
    } else if (f.kind == 'V') {
        if (auto v = valueText(f.text, kSettings)) return value = v->value, true;
    }
    return false;
}

void BM_ReadLines(benchmark::State& state) {
    const std::string file = textFile(kLines);
    for (auto _ : state) {
        std::vector<std::string> lines = textImportLines(hostTextToCp437(file));
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_ReadAndParseLines(benchmark::State& state) {
    const std::string file = textFile(kLines);
    long fields = 0;
    for (auto _ : state) {
        const std::vector<std::string> lines = textImportLines(hostTextToCp437(file));
        const std::string format = makeFormatLine(lines.front(), wordTests());
        fields = 0;
        double sum = 0;
        for (const std::string& line : lines) {
            for (const ParseField& f : splitDataLine(format, line)) {
                double v = 0;
                if (readField(f, v)) sum += v;
                ++fields;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    if (fields != 5L * kLines) state.SkipWithError("not 5 fields per line");
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadAndParseLines)->Unit(benchmark::kMillisecond);

// 640 KB of conventional memory and 64 MB of EMS; messages are shown.
struct StoreRig : bench::BenchStore {
    StoreRig()
        : BenchStore("import",
                     {.memory = {.conventionalKb = 640, .emsKb = 64 * 1024, .emsEnabled = true},
                      .noEms = false,
                      .columns = 8,
                      .rows = 32000,
                      .quiet = false}) {}
};

void BM_ImportAndParseIntoTheStore(benchmark::State& state) {
    const std::string file = textFile(kStoredLines);
    const WriteChecks checks;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<StoreRig>();
        state.ResumeTiming();
        CellStore& store = rig->store;
        ValueStack& stack = rig->stack;
        const std::vector<std::string> lines = textImportLines(hostTextToCp437(file));
        int row = 1;
        for (const std::string& line : lines) {
            stack.pushText("'" + line);
            storeCellValue(store, stack, 1, row++, checks);
        }
        const std::string format = makeFormatLine(lines.front(), wordTests());
        for (int r = 1; r <= int(lines.size()); ++r) {
            store.cellLocate(1, r);
            const std::string text = store.getText();
            int column = 2;
            for (const ParseField& f : splitDataLine(format, text)) {
                double v = 0;
                if (readField(f, v))
                    stack.pushNumber(v);
                else
                    stack.pushText("'" + f.text);
                storeCellValue(store, stack, column++, r, checks);
            }
        }
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStoredLines);
}
BENCHMARK(BM_ImportAndParseIntoTheStore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo

BENCHMARK_MAIN();
