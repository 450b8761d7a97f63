// A headless screen over a real cell store: video memory, the screen with
// recorded tones, the worksheet view, the display and the control panel,
// with helpers to put cells into the store and to compare whole screens
// against the expected-screen files in tests/screen/screens.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/dos_memory.h"
#include "platform/video.h"
#include "screen/control_panel.h"
#include "screen/pointer_movement.h"
#include "screen/screen.h"
#include "screen/screen_refresh.h"
#include "screen/text_slots.h"
#include "screen/worksheet_display.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"
#include "values/format_settings.h"

namespace tarvo::testing {

// Formats by their code ("F2", "D1", "+", ...).
inline FormatEntry formatOf(const char* code) {
    FormatEntry entry;
    std::string error;
    EXPECT_TRUE(parseFormatCode(code, entry, error)) << code << ": " << error;
    return entry;
}

class DisplayHarness {
  public:
    explicit DisplayHarness(AdapterKind adapter = AdapterKind::kVga)
        : screen(video, sound, adapter),
          clock(DateTime{1994, 3, 7, 9, 30, 0, 0}),
          display(screen, *store, view, settings, slots, clock),
          panel(screen, view, *store, settings, slots, indicators, clock, [](int n) {
              return n == 277   ? std::string("Label ")
                     : n == 139 ? std::string("Text* ")
                     : n == 140 ? std::string("Text ")
                     : n == 141 ? std::string("Value* ")
                     : n == 142 ? std::string("Value ")
                                : "Message " + std::to_string(n);
          }) {
        view.lastRow = 32000;
        display.layoutWindows();
    }
    ~DisplayHarness() { pages->pageShutdown(); }

    // A number cell of `format` (protected unless `flags` says otherwise).
    void number(int column, int row, double value, FormatEntry format = formatOf("G"),
                uint16_t flags = CellFlags::kProtected) {
        ASSERT_TRUE(store->ensureCell(column, row, flags));
        store->setFlags(flags);
        store->setDouble(value);
        store->workingFormat() = format;
        store->applyFormat();
    }
    void integer(int column, int row, int32_t value, FormatEntry format = formatOf("G")) {
        ASSERT_TRUE(store->ensureCell(column, row, CellFlags::kProtected));
        store->setFlags(CellFlags::kProtected | CellFlags::kKindInteger);
        store->setInteger(value);
        store->workingFormat() = format;
        store->applyFormat();
    }
    // A label; a leading prefix character sets its alignment.
    void label(int column, int row, std::string_view text, uint16_t flags = 0) {
        store->storeLabel(column, row, flags, text);
    }
    // A cell in one of the value states (ERR, NA, no value).
    void stateCell(int column, int row, uint16_t state, FormatEntry format = formatOf("G"),
                   uint16_t flags = CellFlags::kProtected) {
        ASSERT_TRUE(store->ensureCell(column, row, flags | state));
        store->setFlags(uint16_t(flags | state));
        store->workingFormat() = format;
        store->applyFormat();
    }
    void stringValue(int column, int row, std::string_view text, FormatEntry format = {}) {
        ASSERT_TRUE(store->ensureCell(column, row, CellFlags::kProtected | CellFlags::kKindString));
        store->setText(text);
        store->workingFormat() = format;
        store->applyFormat();
    }

    void refresh(bool statusDue = true) { refreshScreen(display, panel, view, statusDue); }
    std::string row(int r) const {
        std::string all = dumpScreen(video);
        std::istringstream in(all);
        std::string line;
        for (int i = 1; std::getline(in, line); ++i)
            if (i == r) return line;
        return {};
    }
    uint8_t attr(int r, int c) const { return video.attribute(r, c); }

    TempDir dir;
    RecordingReporter reporter;
    std::unique_ptr<DosMemory> memory = std::make_unique<DosMemory>(
        DosMemoryConfig{.conventionalKb = 256 * 16, .emsEnabled = false});
    std::unique_ptr<PageManager> pages =
        std::make_unique<PageManager>(*memory, reporter, PageManagerConfig{true, dir.path(), 0});
    ValueStack stack;
    std::unique_ptr<CellStore> store = [this] {
        auto s = std::make_unique<CellStore>(*pages, stack, reporter);
        s->initialize();
        s->setLimits(256, 32000);
        return s;
    }();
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

// The pointer host of a prompt over the harness: the panel's mode, redraws
// drawn at once, beeps counted, messages passed over.
class PromptHost : public PointerHost {
  public:
    explicit PromptHost(DisplayHarness& h, bool macro = false) : h_(h), macro_(macro) {}
    void beep() override { ++beeps; }
    void showMessage(int) override {}
    bool macroRunning() const override { return macro_; }
    int mode() const override { return h_.panel.currentMode(); }
    bool scrollLock() override { return false; }
    void layoutColumns(int w) override { h_.display.layoutColumns(w); }
    void clampPointer() override { h_.display.clampPointer(); }
    void redraw() override { h_.refresh(false); }
    void statusChanged() override {}
    void inputRangeEnded() override {}

    int beeps = 0;

  private:
    DisplayHarness& h_;
    bool macro_;
};

// Expected screens: the text rows between bars, then one legend letter per
// cell for its attribute, then the legend. Letters are given to attributes
// in increasing order, so a file reads the same however it was produced.
inline std::string screenFileText(const VideoMemory& video, int firstRow, int lastRow) {
    std::istringstream text(dumpScreen(video));
    std::istringstream attrs(dumpAttributes(video));
    std::string line, hex;
    std::vector<std::string> textRows, attrRows;
    for (int r = 1; std::getline(text, line) && std::getline(attrs, hex); ++r) {
        if (r < firstRow || r > lastRow) continue;
        textRows.push_back(line);
        attrRows.push_back(hex);
    }
    std::map<std::string, char> legend;
    for (const std::string& h : attrRows)
        for (size_t i = 0; i + 1 < h.size(); i += 2) legend[h.substr(i, 2)] = 0;
    const char letters[] = ".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    size_t next = 0;
    for (auto& [code, letter] : legend) letter = next < sizeof letters - 1 ? letters[next++] : '?';
    std::ostringstream out;
    out << "text rows " << firstRow << "-" << lastRow << "\n";
    for (const std::string& t : textRows) out << "|" << t << "|\n";
    out << "colours\n";
    for (const std::string& h : attrRows) {
        out << "|";
        for (size_t i = 0; i + 1 < h.size(); i += 2) out << legend[h.substr(i, 2)];
        out << "|\n";
    }
    out << "legend\n";
    for (const auto& [code, letter] : legend) out << letter << " " << code << "\n";
    return out.str();
}

// Compares rows firstRow..lastRow of the screen with tests/screen/screens/
// NAME.txt. With TARVO_UPDATE_SCREENS set the file is written instead.
inline void expectScreen(const VideoMemory& video, const std::string& name, int firstRow = 1,
                         int lastRow = 25) {
    const std::filesystem::path path =
        std::filesystem::path(TARVO_SOURCE_DIR) / "tests/screen/screens" / (name + ".txt");
    const std::string actual = screenFileText(video, firstRow, lastRow);
    if (std::getenv("TARVO_UPDATE_SCREENS")) {
        std::ofstream(path) << actual;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << "missing expected screen " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "screen " << name;
}

}  // namespace tarvo::testing
