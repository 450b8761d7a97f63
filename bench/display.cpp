// The worksheet screen on its hot paths: a full redraw of an 80 x 25 screen
// whose every cell holds a formatted number, and one keystroke's pointer
// move with its redraw (inside the window, and at its bottom edge, where the
// window scrolls by one row).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/dos_memory.h"
#include "platform/video.h"
#include "screen/control_panel.h"
#include "screen/screen.h"
#include "screen/screen_refresh.h"
#include "screen/text_slots.h"
#include "screen/worksheet_display.h"
#include "support/bench_store.h"
#include "values/format_settings.h"

namespace {

using namespace tarvo;

// A worksheet of 16 columns of numbers in four formats, 2000 rows deep so
// that lookups search real columns; the window shows rows from 1000 on.
constexpr int kRows = 2000;
struct Sheet : bench::BenchStore {
    Sheet()
        : BenchStore("display", {.memory = {.conventionalKb = 64 * 16, .emsEnabled = false},
                                 .columns = 256,
                                 .rows = 8192}),
          screen(video, sound, AdapterKind::kVga),
          clock(DateTime{1994, 3, 7}),
          display(screen, store, view, settings, slots, clock),
          panel(screen, view, store, settings, slots, indicators, clock,
                [](int) { return std::string("Value "); }) {
        const char* codes[] = {"F2", ",2", "G", "P1"};
        for (int c = 1; c <= 16; ++c) {
            FormatEntry format;
            std::string error;
            parseFormatCode(codes[(c - 1) % 4], format, error);
            for (int r = 1; r <= kRows; ++r) {
                store.ensureCell(c, r, CellFlags::kProtected);
                store.setFlags(CellFlags::kProtected);
                store.setDouble(c * 1000.0 + r * 1.25 + 0.001 * r * c);
                store.workingFormat() = format;
                store.applyFormat();
            }
        }
        display.layoutWindows();
        view.window(1).topRow = 1000;
        view.pointerRow = 1000;
        refreshScreen(display, panel, view, true);
    }

    VideoMemory video;
    RecordingSound sound;
    Screen screen;
    WorksheetView view;
    FormatSettings settings;
    TextSlots slots;
    IndicatorState indicators;
    FixedClock clock;
    WorksheetDisplay display;
    ControlPanel panel;
};

void BM_FullRedraw(benchmark::State& state) {
    Sheet sheet;
    sheet.display.setRowCacheEnabled(state.range(0) != 0);
    for (auto _ : state) {
        sheet.view.fullRedraw = true;
        refreshScreen(sheet.display, sheet.panel, sheet.view, true);
        benchmark::DoNotOptimize(sheet.video.cells().data());
    }
    state.SetLabel(state.range(0) ? "row cache" : "direct lookups");
}
BENCHMARK(BM_FullRedraw)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Down and up inside the window: the pointer repainted, panel line 1 rebuilt.
void BM_PointerMove(benchmark::State& state) {
    Sheet sheet;
    bool down = true;
    for (auto _ : state) {
        sheet.view.pointerRow += down ? 1 : -1;
        down = !down;
        refreshScreen(sheet.display, sheet.panel, sheet.view);
    }
}
BENCHMARK(BM_PointerMove)->Unit(benchmark::kMicrosecond);

// Down at the bottom edge: one scroll and one row drawn (then back up, the
// same cost the other way).
void BM_PointerMoveScrolling(benchmark::State& state) {
    Sheet sheet;
    WorksheetWindow& w = sheet.view.window(1);
    sheet.view.pointerRow = w.topRow + w.scrollRows() - 1;
    refreshScreen(sheet.display, sheet.panel, sheet.view);
    bool down = true;
    for (auto _ : state) {
        if (down) {
            ++w.topRow;
            ++sheet.view.pointerRow;
        } else {
            --w.topRow;
            --sheet.view.pointerRow;
        }
        down = !down;
        refreshScreen(sheet.display, sheet.panel, sheet.view);
    }
    state.counters["scrolls"] = sheet.screen.scrollCount();
}
BENCHMARK(BM_PointerMoveScrolling)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
