// Formula throughput: parsing and evaluating a mix of typical formulas over a
// worksheet in the cell store, evaluating precompiled code, code held in
// store pages (crossing a page), and the recalculation's scan of a formula.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "formula/evaluator.h"
#include "formula/evaluator_cells.h"
#include "formula/function_registry.h"
#include "formula/functions_host.h"
#include "formula/opcodes.h"
#include "formula/parser.h"
#include "platform/clock.h"
#include "platform/dos_memory.h"
#include "support/bench_store.h"
#include "values/format_settings.h"

namespace tarvo {
namespace {

// A worksheet of 200 rows: numbers in A and B, whole numbers in C, labels in D.
struct Sheet : bench::BenchStore {
    static constexpr int kRows = 200;

    Sheet()
        : BenchStore("formula", {.memory = {}, .noEms = false, .columns = 256, .rows = 8192}),
          cells(store),
          context(settings, ReferenceLimits{256, 8192}),
          evaluator(stack, cells, registry, reporter),
          blocks(pages) {
        registerFormulaFunctions(registry);
        evaluator.setFunctionHost(&host);
        evaluator.setCodeBlocks(&blocks);
        for (int row = 1; row <= kRows; ++row) {
            stack.pushDouble(row * 1.25);
            cells.storeValue(1, row, stack, 1);
            stack.reset();
            stack.pushDouble(1000.0 / row);
            cells.storeValue(2, row, stack, 1);
            stack.reset();
            stack.pushLong(row * 7);
            cells.storeValue(3, row, stack, 1);
            stack.reset();
            store.storeLabel(4, row, 0, "'Item " + std::to_string(row));
        }
    }

    FormulaBuffer compile(const std::string& text) {
        FormulaBuffer buffer;
        if (!parseFormula(text, context, buffer).ok) throw ProgramExit{4};
        return buffer;
    }

    StoreWorksheet cells;
    FormatSettings settings;
    SettingsFormulaContext context;
    FunctionRegistry registry;
    std::unique_ptr<Clock> clock = makeSystemClock();
    StoreFunctionHost host{*clock, store};
    Evaluator evaluator;
    PageCodeBlocks blocks;
};

// What worksheet formulas typically look like: references with arithmetic,
// comparisons and conditions, list functions over a column, string joins.
const std::vector<std::string> kMix = {
    "+A10*2",
    "(B5-A5)/C5*100",
    "+A1+A2+A3+A4+A5+A6+A7+A8",
    "@IF(A20>B20,A20-B20,0)",
    "@SUM(A1..A50)",
    "@AVG(C1..C200)",
    "@MAX(A1..B40)",
    "+C7*1.075-12.5",
    "+D3&\" of \"&D4",
    "@CHOOSE(C2/14,A1,A2,A3)",
    "A100>=50#AND#B100<20",
    "@COUNT(A1..D30)",
    "@ROUND(A7*1.075,2)",
    "@VLOOKUP(77,C1..D200,1)",
};

void BM_ParseAndEvaluateMix(benchmark::State& state) {
    Sheet sheet;
    FormulaBuffer buffer;
    for (auto _ : state) {
        for (const std::string& text : kMix) {
            parseFormula(text, sheet.context, buffer);
            sheet.evaluator.evaluate(buffer.code());
            benchmark::DoNotOptimize(sheet.stack.topTag());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMix.size()));
}
BENCHMARK(BM_ParseAndEvaluateMix);

void BM_ParseMix(benchmark::State& state) {
    Sheet sheet;
    FormulaBuffer buffer;
    for (auto _ : state) {
        for (const std::string& text : kMix) {
            benchmark::DoNotOptimize(parseFormula(text, sheet.context, buffer));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMix.size()));
}
BENCHMARK(BM_ParseMix);

void BM_EvaluateCompiledMix(benchmark::State& state) {
    Sheet sheet;
    std::vector<FormulaBuffer> compiled;
    for (const std::string& text : kMix) compiled.push_back(sheet.compile(text));
    for (auto _ : state) {
        for (const FormulaBuffer& f : compiled) {
            sheet.evaluator.evaluate(f.code());
            benchmark::DoNotOptimize(sheet.stack.topTag());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(compiled.size()));
}
BENCHMARK(BM_EvaluateCompiledMix);

// One formula at a time, to see what each kind costs.
void BM_EvaluateOne(benchmark::State& state) {
    Sheet sheet;
    const std::string& text = kMix[size_t(state.range(0))];
    FormulaBuffer f = sheet.compile(text);
    for (auto _ : state) {
        sheet.evaluator.evaluate(f.code());
        benchmark::DoNotOptimize(sheet.stack.topTag());
    }
    state.SetLabel(text);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_EvaluateOne)->DenseRange(0, int(kMix.size()) - 1);

// A compiled formula stored in a page of the store, its code running on
// into a second page through CONTINUE, as a stored chain formula may.
void BM_EvaluateFromStorePages(benchmark::State& state) {
    Sheet sheet;
    FormulaBuffer f = sheet.compile("+A1*B1+A2*B2+A3*B3+A4*B4-@SUM(C1..C100)/7");
    PageNumber first = sheet.pages.pageNewTop();
    PageNumber second = sheet.pages.pageNewTop();
    // Split the code after its first three operations.
    size_t split = 0;
    for (int i = 0; i < 3; ++i) {
        Opcode o = readWord(f.bytes.data() + split);
        split +=
            2 + size_t(operandLength(o, f.bytes.data() + split + 2, size_t(f.length) - split - 2));
    }
    const size_t start = PageManager::kPageSize - split - 4;
    uint8_t* p = sheet.pages.pageForWrite(first);
    std::memcpy(p + start, f.bytes.data(), split);
    writeWord(p + start + split, op::kContinue);
    writeWord(p + start + split + 2, second);
    p = sheet.pages.pageForWrite(second);
    std::memcpy(p, f.bytes.data() + split, size_t(f.length) - split);

    sheet.evaluator.evaluate(f.code());
    std::string expected = std::to_string(sheet.stack.numberAt(1));
    sheet.evaluator.evaluateFrom({first, uint16_t(start)});
    if (std::to_string(sheet.stack.numberAt(1)) != expected) {
        state.SkipWithError("code in pages gave another value");
        return;
    }
    for (auto _ : state) {
        sheet.evaluator.evaluateFrom({first, uint16_t(start)});
        benchmark::DoNotOptimize(sheet.stack.topTag());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_EvaluateFromStorePages);

// The selective recalculation's test of one formula against a changed-cell
// list that it does not hit.
void BM_ScanMix(benchmark::State& state) {
    Sheet sheet;
    std::vector<FormulaBuffer> compiled;
    for (const std::string& text : kMix) compiled.push_back(sheet.compile(text));
    ChangedCellList changed;
    for (int r = 1; r <= 20; ++r) changed.add(9, r);
    for (auto _ : state) {
        for (const FormulaBuffer& f : compiled)
            benchmark::DoNotOptimize(sheet.evaluator.refersTo(f.code(), changed));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(compiled.size()));
}
BENCHMARK(BM_ScanMix);

}  // namespace
}  // namespace tarvo

BENCHMARK_MAIN();
