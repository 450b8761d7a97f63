// Drawing graphs into the raster of the graphics screen: a 1,000-point line
// graph of three series (symbols and lines, grid, legends), a 1,000-point
// bar graph and a 50-slice pie, each reported as frames per second; and the
// PNG encoding of a drawn frame.
//
//   build/plain/bench/bench_graph [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "graph/graph_draw.h"
#include "platform/png_file.h"

namespace {

using namespace tarvo;

class Cells : public GraphCells {
  public:
    explicit Cells(int points) {
        for (int k = 0; k < 3; ++k)
            for (int i = 1; i <= points; ++i)
                numbers_[{k + 1, i}] = 500 + 400 * std::sin(i * 0.02 + k) + 37 * ((i * 7919) % 13);
    }
    GraphCell cell(int column, int row) const override {
        auto it = numbers_.find({column, row});
        if (it == numbers_.end()) return {};
        return {GraphCell::Kind::number, it->second, {}};
    }
    std::string formatted(int column, int row, int) const override {
        return std::to_string(cell(column, row).number);
    }

  private:
    std::map<std::pair<int, int>, double> numbers_;
};

GraphSettings graphOf(GraphType type, int points, int series) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = type;
    s.graphOptions |= GraphSettings::kOptionColour | 3;
    for (int k = 0; k < series; ++k) {
        s.seriesRange[k] = {static_cast<int16_t>(k + 1), 1, static_cast<int16_t>(k + 1),
                            static_cast<int16_t>(points)};
        s.seriesFormat[k] = 3;
        s.legends[k] = "Series " + std::string(1, static_cast<char>('A' + k));
    }
    s.titles = {"A thousand points", "three series", "Point", "Value"};
    s.xSkipFactor = 100;
    return s;
}

void drawFrames(benchmark::State& state, GraphType type, int points, int series) {
    Cells cells(points);
    GraphSettings s = graphOf(type, points, series);
    GraphData data = GraphData::read(s, cells);
    FormatSettings formats;
    GraphScreen screen{GraphicsMode::vga, true};
    for (auto _ : state) {
        GraphPicture p = drawGraph(s, data, screen, formats);
        benchmark::DoNotOptimize(p.raster.pixels.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LineGraph1000Points(benchmark::State& state) {
    drawFrames(state, GraphType::line, 1000, 3);
}
BENCHMARK(BM_LineGraph1000Points)->Unit(benchmark::kMillisecond);

void BM_BarGraph1000Points(benchmark::State& state) {
    drawFrames(state, GraphType::bar, 1000, 3);
}
BENCHMARK(BM_BarGraph1000Points)->Unit(benchmark::kMillisecond);

void BM_Pie50Slices(benchmark::State& state) {
    drawFrames(state, GraphType::pie, 50, 1);
}
BENCHMARK(BM_Pie50Slices)->Unit(benchmark::kMillisecond);

// Reading the series from the cells, apart from the drawing.
void BM_ReadGraphData1000Points(benchmark::State& state) {
    Cells cells(1000);
    GraphSettings s = graphOf(GraphType::line, 1000, 3);
    for (auto _ : state) benchmark::DoNotOptimize(GraphData::read(s, cells).points);
}
BENCHMARK(BM_ReadGraphData1000Points)->Unit(benchmark::kMicrosecond);

void BM_EncodePng(benchmark::State& state) {
    Cells cells(1000);
    GraphSettings s = graphOf(GraphType::line, 1000, 3);
    GraphPicture p =
        drawGraph(s, GraphData::read(s, cells), {GraphicsMode::vga, true}, FormatSettings{});
    for (auto _ : state) benchmark::DoNotOptimize(encodePng(p.raster).size());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
