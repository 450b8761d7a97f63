// The running worksheet in READY mode: the screen with its windows and
// control panel, the key reader, pointer movement, the formula engine for
// entries, and the main loop over them. The runtime makes one after the
// application has loaded and calls its turns for ever.
#pragma once

#include <functional>
#include <memory>

#include "core/app_layout.h"
#include "core/reporter.h"
#include "entry/edit_line.h"
#include "input/key_reader.h"
#include "macro/dialog_windows.h"
#include "macro/message_catalogue.h"
#include "platform/clock.h"
#include "platform/screen_backend.h"
#include "screen/control_panel.h"
#include "screen/pointer_movement.h"
#include "screen/range_prompt.h"
#include "screen/screen.h"
#include "screen/screen_setup.h"
#include "screen/text_slots.h"
#include "screen/worksheet_display.h"
#include "shell/engine.h"
#include "shell/main_loop.h"

namespace tarvo {

// The edit line on panel line 2, scrolled so that the cursor stays in view.
class PanelEditView : public EditLineView {
  public:
    PanelEditView(Screen& screen, ControlPanel& panel) : screen_(screen), panel_(panel) {}
    void show(const std::string& text, int cursor) override;
    void close() override;

  private:
    Screen& screen_;
    ControlPanel& panel_;
};

// INCELLON: the edit line over the current cell, to the window's edge; or,
// once EDITBOX has placed it, in a framed box of its own width at that
// column and row (either one left to its default: over the cell).
class InCellEditView : public EditLineView {
  public:
    // Frame and text line, 19 characters of it in view: at column 60, the
    // last EDITBOX allows, the box ends in the 80th.
    static constexpr int kBoxWidth = 21;
    static constexpr int kBoxHeight = 3;  // the shadow takes the row below

    struct BoxPlace {
        int column = 0, row = 0;  // 0: the default
    };
    InCellEditView(Screen& screen, WorksheetDisplay& display, WorksheetView& view)
        : screen_(screen), display_(display), view_(view) {}
    // Where EDITBOX put the box, and the window slots it opens in.
    void setBox(std::function<BoxPlace()> place, WindowTable* windows) {
        place_ = std::move(place);
        windows_ = windows;
    }
    void show(const std::string& text, int cursor) override;
    void close() override;

  private:
    // The box's window at (column, row); false when it cannot open.
    bool openBox(int column, int row);
    void closeBox();

    Screen& screen_;
    WorksheetDisplay& display_;
    WorksheetView& view_;
    std::function<BoxPlace()> place_;
    WindowTable* windows_ = nullptr;
    int window_ = 0;
    int boxColumn_ = 0, boxRow_ = 0;
};

// The keyboard for the waits of the error line: input that has ended for
// good ends the program there, with the message still on the screen.
class EndingKeySource : public KeySource {
  public:
    EndingKeySource(Keyboard& keyboard, Reporter& reporter)
        : keyboard_(keyboard), reporter_(reporter) {}
    KeyCode readKey() override { return keyboard_.readKey(); }
    bool waitForInput() override;
    void clearBreakPending() override { keyboard_.clearBreakPending(); }

  private:
    Keyboard& keyboard_;
    Reporter& reporter_;
};

struct SessionParts {
    VideoMemory& video;
    Keyboard& keyboard;
    Engine& engine;  // with the application loaded
    Sound& sound;
    AdapterKind adapter = AdapterKind::kVga;
};

class SessionMacros;
class MacroEngine;

class ReadySession : public ReadyHost, public PointerHost {
  public:
    explicit ReadySession(SessionParts parts);
    ~ReadySession() override;
    ReadySession(const ReadySession&) = delete;
    ReadySession& operator=(const ReadySession&) = delete;

    // The first full screen in READY mode, after a full recalculation so
    // that the formulas agree with the values just loaded.
    void drawFirstScreen();
    int mainTurn() { return loop_.mainTurn(); }

    Recalculation& recalculation() { return engine_.recalculation(); }

    MainLoop& loop() { return loop_; }
    ReadyCommands& commands() { return commands_; }
    ReadyState& state() { return state_; }
    PointerState& pointer() { return pointer_; }
    PointerMovement& movement() { return movement_; }
    // The range prompt the commands ask for ranges through.
    RangePointer& rangePrompt() { return rangePrompt_; }
    KeyReader& keys() { return keys_; }
    WorksheetView& view() { return view_; }
    Screen& screen() { return screen_; }
    // What the screen-setup commands change beside the screen itself.
    ScreenSetupState& screenSetup() { return screenSetup_; }
    ControlPanel& panel() { return panel_; }
    WorksheetDisplay& display() { return display_; }
    const FormatSettings& settings() const { return settings_; }
    Engine& engine() { return engine_; }
    IndicatorState& indicators() { return indicators_; }

    // The settings record or the worksheet image changed: the number
    // punctuation, zero display, the bell and the label prefix are taken
    // from them again.
    void applySettings();
    // The worksheet differs from its data file (an entry or a command
    // changed a cell since it was last saved or retrieved).
    bool worksheetChanged() const { return changedSinceSave_; }
    void setWorksheetChanged(bool changed) { changedSinceSave_ = changed; }
    Keyboard& keyboard() { return parts_.keyboard; }
    TextSlots& slots() { return slots_; }
    // The macro engine of the session and its host.
    MacroEngine& macros();
    SessionMacros& macroSession() { return *macros_; }
    // A text on the error line with the wait for Enter or Escape; errors of
    // a running macro go through its error report instead (showError).
    void showErrorLine(std::string_view text);

    // ReadyHost
    void beep() override;
    void showError(int number) override;
    void setMode(int mode) override;
    void refreshPanel() override;
    void removePanelMessage() override {}
    void recalculate() override;
    void redrawCurrentCell() override;
    void redrawScreen() override;
    EditLineView& editLineView() override;
    InCellEditView& cellEditView() { return cellEdit_; }
    int currentYear() override;

    // PointerHost
    void showMessage(int number) override { showError(number); }
    bool macroRunning() const override;
    int mode() const override { return panel_.currentMode(); }
    bool scrollLock() override;
    void layoutColumns(int w) override { display_.layoutColumns(w); }
    void clampPointer() override { display_.clampPointer(); }
    void redraw() override;
    void statusChanged() override;
    void inputRangeEnded() override;
    void beforeMove() override;
    void setSearching(bool on) override;
    bool findMove(KeyCode key) override { return commands_.findMove && commands_.findMove(key); }

  private:
    void shiftChanged(uint8_t shift);

    SessionParts parts_;
    Engine& engine_;
    const FormatSettings& settings_;
    Screen screen_;
    ScreenSetupState screenSetup_;
    WorksheetView view_;
    TextSlots slots_;
    IndicatorState indicators_;
    WorksheetDisplay display_;
    ControlPanel panel_;
    KeyReader keys_;
    EndingKeySource errorKeys_;
    PointerState pointer_;
    PointerMovement movement_;
    PanelEditView panelEdit_;
    InCellEditView cellEdit_;
    RangePointer rangePrompt_;

    bool statusDue_ = false;
    bool changedSinceSave_ = false;
    int searchingFrom_ = mode::kReady;
    ReadyCommands commands_;
    ReadyState state_;
    MainLoop loop_;
    std::unique_ptr<SessionMacros> macros_;  // uses everything above
};

}  // namespace tarvo
