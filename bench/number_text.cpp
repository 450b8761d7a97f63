// Number texts on the redraw path: every visible value cell is formatted on
// every redraw, so the picture must stay cheap.
#include "values/number_text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tarvo;

const std::vector<double>& sampleValues() {
    static const std::vector<double> values = {
        0,       1,     -1,        3.14159265358979, 1234567.891, -1234.5,        0.000123, 1e20,
        1.5e-10, 2.675, 42,        99999.99,         1e-9,        123456789012.0, -0.25,    7.0 / 3,
        1e15,    65536, 0.1 + 0.2, -987654.321};
    return values;
}

void BM_GeneralText(benchmark::State& state) {
    FormatSettings s;
    char text[kGeneralTextSize];
    const auto& values = sampleValues();
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generalText(values[k], s, text));
        k = (k + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneralText);

// The sample values' general texts through the picture of `format` in a
// field of `width`.
void picture(benchmark::State& state, uint16_t style, uint16_t format, int width) {
    FormatSettings s;
    std::vector<std::string> texts;
    for (double x : sampleValues()) texts.push_back(generalText(x, s));
    char field[16];
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatNumber(texts[k], style, format, width, 1, s, field));
        k = (k + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// The general format in a column of 9: first pass, retries and the
// scientific fallback, as a redraw meets them.
void BM_PictureGeneral(benchmark::State& state) {
    picture(state, 0x0100, 0x0100, 8);
}
BENCHMARK(BM_PictureGeneral);

void BM_PictureComma2(benchmark::State& state) {
    picture(state, 0, 0x8032, 11);
}
BENCHMARK(BM_PictureComma2);

// A whole cell text: lift, general text and picture.
void BM_NumberDisplayText(benchmark::State& state) {
    FormatSettings s;
    const auto& values = sampleValues();
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            numberDisplayText(CellNumber::ofDouble(values[k]), 0x0100, 0x0100, 9, s));
        k = (k + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberDisplayText);

void BM_ValueText(benchmark::State& state) {
    FormatSettings s;
    const std::vector<std::string> texts = {"123", "1,234.5",   "(12)",    "12%",   "1 1/2",
                                            "3/4", "-0.000123", "1.5E-10", "65536", "abc"};
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(valueText(texts[k], s));
        k = (k + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueText);

}  // namespace

BENCHMARK_MAIN();
