// Drawing graphs into the raster of the graphics screen: a 1,000-point line
// graph of three series (symbols and lines, grid, legends), a 1,000-point
// bar graph and a 50-slice pie, each reported as frames per second; and the
// PNG encoding of a drawn frame and its encodings for the terminal.
//
//   build/plain/bench/bench_graph [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "graph/graph_draw.h"
#include "platform/png_file.h"
#include "platform/terminal_pictures.h"

namespace {

using namespace tarvo;

// Times the stages a graph passes through, from cell values to a picture encoded for output. An
// in-memory cell source and a settings builder supply the same deterministic input on every run;
// GraphData::read gathers the series, drawGraph rasterises them, and encodePng or encodePicture
// turns the raster into bytes. The benchmarks do the earlier stages before the timed loop, so each
// loop measures its own stage, except the last benchmark, which draws and encodes in one
// iteration. Nothing is shared between benchmarks: each builds its own cells and settings.
class Cells : public GraphCells {
  public:
    explicit Cells(int points) {
        // Columns 1 to 3 are filled whatever the number of series drawn. Values stay between 100
        // and 1344: a sine phase-shifted per column plus a jagged step of 0 to 444. For column 1,
        // row 1 that is 500 + 8.0 + 37 * 2, about 582.
        for (int k = 0; k < 3; ++k)
            for (int i = 1; i <= points; ++i)
                numbers_[{k + 1, i}] = 500 + 400 * std::sin(i * 0.02 + k) + 37 * ((i * 7919) % 13);
    }
    GraphCell cell(int column, int row) const override {
        auto it = numbers_.find({column, row});
        // A cell outside the filled block yields a default GraphCell instead of failing.
        if (it == numbers_.end()) return {};
        return {GraphCell::Kind::kNumber, it->second, {}};
    }
    // The third argument is ignored, so the text has the six decimals of std::to_string.
    std::string formatted(int column, int row, int) const override {
        return std::to_string(cell(column, row).number);
    }

  private:
    std::map<std::pair<int, int>, double> numbers_;
};

// series must not exceed 3, the columns Cells fills, and points must fit in int16_t.
GraphSettings graphOf(GraphType type, int points, int series) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = type;
    // OR-ing keeps whatever option bits the reset settings already carry.
    s.graphOptions |= GraphSettings::kOptionColour | 3;
    for (int k = 0; k < series; ++k) {
        // Column, row, column, row: with k = 1 and 1000 points this is {2, 1, 2, 1000}, the whole
        // second column.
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
    // Read once, so the loop's time holds the drawing and the raster's creation and release, but
    // no cell lookups.
    GraphData data = GraphData::read(s, cells);
    FormatSettings formats;
    GraphScreen screen{GraphicsMode::kVga, true};
    for (auto _ : state) {
        GraphPicture p = drawGraph(s, data, screen, formats);
        benchmark::DoNotOptimize(p.raster.pixels.data());
    }
    // kIsRate divides the count by the elapsed time: 200 iterations in 0.5 s show as 400 frames/s.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LineGraph1000Points(benchmark::State& state) {
    drawFrames(state, GraphType::kLine, 1000, 3);
}
BENCHMARK(BM_LineGraph1000Points)->Unit(benchmark::kMillisecond);

void BM_BarGraph1000Points(benchmark::State& state) {
    drawFrames(state, GraphType::kBar, 1000, 3);
}
BENCHMARK(BM_BarGraph1000Points)->Unit(benchmark::kMillisecond);

void BM_Pie50Slices(benchmark::State& state) {
    drawFrames(state, GraphType::kPie, 50, 1);
}
BENCHMARK(BM_Pie50Slices)->Unit(benchmark::kMillisecond);

// Reading the series from the cells, apart from the drawing.
void BM_ReadGraphData1000Points(benchmark::State& state) {
    Cells cells(1000);
    GraphSettings s = graphOf(GraphType::kLine, 1000, 3);
    for (auto _ : state) benchmark::DoNotOptimize(GraphData::read(s, cells).points);
}
BENCHMARK(BM_ReadGraphData1000Points)->Unit(benchmark::kMicrosecond);

void BM_EncodePng(benchmark::State& state) {
    Cells cells(1000);
    GraphSettings s = graphOf(GraphType::kLine, 1000, 3);
    GraphPicture p =
        drawGraph(s, GraphData::read(s, cells), {GraphicsMode::kVga, true}, FormatSettings{});
    // The frame is drawn beforehand; passing on the size keeps the encoding from being optimised
    // away.
    for (auto _ : state) benchmark::DoNotOptimize(encodePng(p.raster).size());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

// A drawn 1,000-point line graph encoded for the terminal, each way the
// terminal may take it, into a 200 x 60 terminal of 10 x 20 pixel cells.
// The encoder uses several threads: the rates are of wall-clock time.
void encodeForTerminal(benchmark::State& state, PictureProtocol protocol, PictureSymbols symbols) {
    Cells cells(1000);
    GraphSettings s = graphOf(GraphType::kLine, 1000, 3);
    GraphPicture p =
        drawGraph(s, GraphData::read(s, cells), {GraphicsMode::kVga, true}, FormatSettings{});
    // In pixels the space is 200 * 10 by 60 * 20, so 2000 x 1200.
    const PictureSpace space{200, 60, 10, 20};
    const PictureOptions options{protocol, symbols, PictureColours::kTrueColour};
    // Declared outside the loop so that the last encoding's size survives for the counter; the
    // input never changes between iterations.
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encodePicture(p.raster, space, options).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // A plain value, not a rate: the size of one encoded frame.
    state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_TerminalBlocks(benchmark::State& state) {
    encodeForTerminal(state, PictureProtocol::kSymbols, PictureSymbols::kBlocks);
}
// Without UseRealTime the rate would divide by the main thread's CPU time, which leaves out work
// on other threads and would overstate the speed.
BENCHMARK(BM_TerminalBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_TerminalBraille(benchmark::State& state) {
    encodeForTerminal(state, PictureProtocol::kSymbols, PictureSymbols::kBraille);
}
BENCHMARK(BM_TerminalBraille)->Unit(benchmark::kMillisecond)->UseRealTime();
// Sixel and Kitty pass the same symbol set as the blocks run, so these three differ only in
// protocol.
void BM_TerminalSixel(benchmark::State& state) {
    encodeForTerminal(state, PictureProtocol::kSixel, PictureSymbols::kBlocks);
}
BENCHMARK(BM_TerminalSixel)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_TerminalKitty(benchmark::State& state) {
    encodeForTerminal(state, PictureProtocol::kKitty, PictureSymbols::kBlocks);
}
BENCHMARK(BM_TerminalKitty)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drawing and encoding together: what one F10 costs before the terminal.
void BM_LineGraphToTerminal(benchmark::State& state) {
    Cells cells(1000);
    GraphSettings s = graphOf(GraphType::kLine, 1000, 3);
    // The series are read outside the loop, so a redraw here does not include reading the cells.
    GraphData data = GraphData::read(s, cells);
    const PictureSpace space{200, 60, 10, 20};
    const PictureOptions options{PictureProtocol::kSymbols, PictureSymbols::kBlocks,
                                 PictureColours::kTrueColour};
    for (auto _ : state) {
        // Same graph as BM_LineGraph1000Points and same encoding as BM_TerminalBlocks, so the time
        // should be near their sum: 4 ms and 6 ms would give 100 frames/s.
        GraphPicture p = drawGraph(s, data, {GraphicsMode::kVga, true}, FormatSettings{});
        benchmark::DoNotOptimize(encodePicture(p.raster, space, options).size());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineGraphToTerminal)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
