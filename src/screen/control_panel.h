// Everything around the worksheet windows: the control panel lines at the
// top (the current cell on line 1, prompts and menus below), the mode
// indicator, the status line with its indicator words or the application's
// bottom lines (those for Alt, Ctrl and Shift held included), the mouse
// arrows and the error line with its wait for Enter or Esc.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "screen/screen.h"
#include "screen/text_slots.h"
#include "screen/worksheet_view.h"

namespace tarvo {

class CellStore;
class Clock;
struct FormatSettings;

namespace mode {
inline constexpr int kReady = 0;
inline constexpr int kWait = 1;
inline constexpr int kPoint = 2;
inline constexpr int kEdit = 4;
inline constexpr int kMenu = 5;
inline constexpr int kFind = 8;
}  // namespace mode

// The word the indicator shows for `mode`; unknown modes show READY.
std::string_view modeWord(int mode);

// The states behind the status line's words.
struct IndicatorState {
    bool overwrite = false;
    bool endPending = false;
    int saveScope = 0;    // -1 ALL, +1 BOTH
    int combineMode = 0;  // +1 ADD, -1 SUB
    bool scrollLock = false, numLock = false, capsLock = false;
    bool macroRunning = false;
    bool recalcPending = false;
    bool fileWritable = true;  // false shows RO
    bool statusOff = false;
    std::uint8_t shiftFlags = 0;  // the BIOS shift byte as last polled
};

// Layout choices of the application.
struct PanelSettings {
    bool indicatorOnTopLine = false;
    bool messagesOnStatusLine = false;
    bool mouseArrows = true;
};

// Catalogue messages by number.
using MessageTexts = std::function<std::string(int number)>;

// The descriptions on panel line 1.
namespace panel_message {
inline constexpr int kLabel = 277;
inline constexpr int kStringEntered = 139;
inline constexpr int kString = 140;
inline constexpr int kNumberEntered = 141;
inline constexpr int kNumber = 142;
}  // namespace panel_message

// What Show error needs from the key reader and the macro engine.
struct ErrorWait {
    KeySource* keys = nullptr;
    std::function<void()> flushTypeAhead;  // empties the type-ahead ring
    std::function<bool()> trapped;         // the running macro traps errors
    std::function<void()> errorEnding;     // the macro engine's error ending
};

class ControlPanel {
  public:
    ControlPanel(Screen& screen, WorksheetView& view, CellStore& store,
                 const FormatSettings& settings, TextSlots& slots, IndicatorState& indicators,
                 const Clock& clock, MessageTexts messages);

    PanelSettings& settings() { return panelSettings_; }
    void setPanelSettings(const PanelSettings& s) { panelSettings_ = s; }

    // Records the mode and draws the indicator.
    void setMode(int mode);
    int currentMode() const { return mode_; }

    // Panel line 1 built again for the cell under the pointer (and drawn).
    void refreshCellLine();
    const std::string& cellLine() const { return cellLine_; }
    // The three panel lines (one in the pull-down style) and the mouse
    // arrows.
    void drawPanel();
    // Draws the pull-down menu bar over the top line (the menus fill it
    // in); false when it drew nothing and the line is the panel's.
    void setMenuBarPainter(std::function<bool()> painter) { menuBar_ = std::move(painter); }
    // The status row with its texts or words, then the mode indicator.
    void drawStatusLine();
    void drawModeIndicator();
    void setRecalcIndicator(bool pending);

    // The error line: the text in the error colour on the message row, a
    // beep, the type-ahead emptied and keys read until Enter, Esc or a
    // break; then the overwritten line is drawn again and the macro engine
    // gets the error. A macro that traps errors gets it at once.
    void showError(std::string_view text, const ErrorWait& wait);
    void showError(int messageNumber, const ErrorWait& wait);

    // The page number "#" stands for.
    void setPageNumber(int page) { pageNumber_ = page; }
    // Column where the mode indicator starts.
    int indicatorStart() const { return indicatorStart_; }

  private:
    bool frozen() const { return view_.panelFrozen || view_.displayFrozen; }
    std::string expanded(int slot, int width) const;
    std::string buildCellLine();
    int usable() const { return screen_.geometry().usableColumns; }
    bool drawMenuBar();

    Screen& screen_;
    WorksheetView& view_;
    CellStore& store_;
    const FormatSettings& settings_;
    TextSlots& slots_;
    IndicatorState& indicators_;
    const Clock& clock_;
    MessageTexts messages_;
    PanelSettings panelSettings_;
    int mode_ = mode::kReady;
    int pageNumber_ = 1;
    std::function<bool()> menuBar_;
    std::string cellLine_;
    int indicatorStart_ = 0;  // 0: not drawn yet
    int indicatorFloor_ = 1;  // a bottom line reaching the indicator pushes it right
};

}  // namespace tarvo
