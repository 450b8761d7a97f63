/*
 * Ties the main loop to a live screen, keyboard and engine. The constructor wires the parts
 * together by references and callbacks, copies the loaded application's settings into the view and
 * the loop's state, and creates the macros last; drawFirstScreen then recalculates and paints.
 * After that the loop calls back for beeps, errors, modes, recalculation and redraws. Much of the
 * drawing is deferred by two flags: fullRedraw in the view waits for the next refresh, and
 * statusDue_ waits for the next redraw or refreshPanel. The edit views draw an entry either on the
 * panel or at the cell.
 */
#include "shell/main_loop_session.h"

#include <algorithm>

#include "macro/menu_runner.h"
#include "screen/colour_table.h"
#include "screen/display_settings.h"
#include "screen/screen_refresh.h"
#include "shell/macro_session.h"

namespace tarvo {

namespace {

// Panel colour entry.
constexpr int kPanelColour = 5;
constexpr int kEditRow = 2;

}  // namespace

// ---------------------------------------------------------------- edit views

void PanelEditView::show(const std::string& text, int cursor) {
    const int width = std::max(screen_.geometry().usableColumns, 1);
    // Scrolls just far enough to keep the cursor in the field. With 80 columns and cursor 85 the
    // offset is 6: the text starts at its index 6 and the cursor stands in column 1 + 85 - 6 = 80.
    const int offset = std::max(0, cursor - width + 1);
    // The start is held to the text's length, since substr throws when it begins past the end.
    const std::string visible = text.substr(std::min<size_t>(size_t(offset), text.size()));
    screen_.writeField(kEditRow, 1, screen_.geometry().usableColumns, screen_.colour(kPanelColour),
                       visible);
    screen_.setCursor(kEditRow, 1 + cursor - offset);
    screen_.showCursor();
}

void PanelEditView::close() {
    panel_.drawPanel();
    screen_.hideCursor();
}

// Draws at the pointer's cell, or in a box when a place is set and windows are available. The
// cell's own row, column and width are worked out first and stay in use if no box opens.
void InCellEditView::show(const std::string& text, int cursor) {
    const WorksheetWindow& win = view_.current();
    int row = display_.screenRowOf(win, view_.pointerRow);
    int column = win.cellsLeft;
    for (const VisibleColumn& vc : win.visible)
        if (vc.column == view_.pointerColumn) column = vc.screenColumn;
    int width = std::max(win.rightEdge - column, 1);
    const BoxPlace place = place_ ? place_() : BoxPlace{};
    if (windows_ && (place.column != 0 || place.row != 0)) {
        // The box's text line lies over the cell unless EDITBOX moved it; a
        // row without three more lines below it on the screen is the
        // default too.
        const int lastRow = screen_.video().rows();
        // The text line is one below the box's top, so row - 1 puts it on the cell: for screen row
        // 10 the top is 9 and the text goes to row 10.
        int top = place.row >= 1 && place.row + kBoxHeight <= lastRow ? place.row : row - 1;
        // The inner max keeps the upper bound at 1 or more, as std::clamp needs a low bound that
        // is not above the high one.
        top = std::clamp(top, 1, std::max(1, lastRow - kBoxHeight));
        int left = place.column >= 1 && place.column <= 60 ? place.column : column - 1;
        const int menuWidth = view_.menuStyle == MenuStyle::kPullDown ? MenuRunner::kPullDownWidth
                                                                      : MenuRunner::kRingWidth;
        // The bound keeps the box's last column, left + kBoxWidth - 1, within the width of the
        // menu style in use.
        left = std::clamp(left, 1, menuWidth - kBoxWidth + 1);
        if (openBox(left, top)) {
            row = top + 1;
            column = left + 1;
            width = kBoxWidth - 2;
        }
    }
    // Tested only after the box, which can give the text a row of its own: with row 0 the top is
    // clamped from -1 to 1 and the text goes to row 2. Without a box, row 0 leaves nothing to draw
    // on.
    if (row == 0) return;
    const int offset = std::max(0, cursor - width + 1);
    const std::string visible = text.substr(std::min<size_t>(size_t(offset), text.size()));
    screen_.writeField(row, column, width, screen_.colour(kPanelColour), visible);
    screen_.setCursor(row, column + cursor - offset);
    screen_.showCursor();
}

bool InCellEditView::openBox(int column, int row) {
    // show may be called again while the entry goes on; a box already open at the same place is
    // kept, and one at another place is closed before the new one opens.
    if (window_ && column == boxColumn_ && row == boxRow_) return true;
    closeBox();
    const std::uint8_t attribute = screen_.colour(kPanelColour);
    window_ = windows_->open(column, row, kBoxWidth, kBoxHeight, attribute,
                             screen_.colour(menu_colour::kShadow), attribute);
    boxColumn_ = column;
    boxRow_ = row;
    return window_ != 0;
}

// The handle is set back to 0, which stands for no open box, so a second call does nothing.
void InCellEditView::closeBox() {
    if (window_ && windows_) windows_->close(window_);
    window_ = 0;
}

// The box has to go before the pointer's row is redrawn, so that the row is painted last over
// whatever the edit left there.
void InCellEditView::close() {
    closeBox();
    display_.redrawPointerRow();
    screen_.hideCursor();
}

bool EndingKeySource::waitForInput() {
    // A false result means that no more input will come, so this ends the run instead of passing
    // the failure on to the wait.
    if (!keyboard_.waitForInput()) reporter_.fatalExit();
    return true;
}

// ---------------------------------------------------------------- session

ReadySession::ReadySession(SessionParts parts)
    : parts_(parts),
      engine_(parts.engine),
      settings_(parts.engine.settings()),
      screen_(parts.video, parts.sound, parts.adapter, parts.video.rows()),
      display_(screen_, engine_.store(), view_, settings_, slots_, engine_.clock()),
      panel_(screen_, view_, engine_.store(), settings_, slots_, indicators_, engine_.clock(),
             [this](int n) { return engine_.catalogue().text(n); }),
      keys_(parts.keyboard),
      errorKeys_(parts.keyboard, engine_.reporter()),
      movement_(view_, pointer_, engine_.store(), keys_, *this),
      panelEdit_(screen_, panel_),
      cellEdit_(screen_, display_, view_),
      rangePrompt_(RangePointerParts{screen_,
                                     panel_,
                                     view_,
                                     display_,
                                     movement_,
                                     keys_,
                                     engine_.store(),
                                     settings_,
                                     [this](int n) { return engine_.catalogue().text(n); },
                                     [this] { refreshScreen(display_, panel_, view_, false); },
                                     [this] { beep(); },
                                     [this] { state_.pendingCommand = 0; },
                                     {},
                                     [this] { engine_.reporter().fatalExit(); }}),
      loop_(MainLoopParts{
          engine_.stack(), engine_.reporter(), parts.keyboard, keys_, engine_.store(), settings_,
          pointer_, movement_, *this, commands_, state_, &engine_.entries(),
          [this](int c, int r) {
              // Each cell the loop writes is noted here; the recalculation's pending state is what
              // beforeMove and redrawCurrentCell ask about later.
              engine_.recalculation().noteChangedCell(c, r);
              changedSinceSave_ = true;
          },
          nullptr,
          [this] {
              return CellAddress{int16_t(view_.pointerColumn), int16_t(view_.pointerRow)};
          }}) {
    const WorksheetImage& image = engine_.loaded().image;
    const ApplicationSettings& s = engine_.loaded().settings;
    view_.loadImage(image);
    view_.lastColumn = engine_.store().lastColumn();
    view_.lastRow = engine_.store().lastRow();
    view_.pointerColumn = view_.pointerRow = 1;
    view_.globalProtection = image.get(image::globalProtection) != 0;
    // The application's colour set over the active table, its line count
    // as far as the adapter gives it, its layout and panel choices.
    applyScreenSettings(s, screen_, view_, panel_.settings(), screenSetup_);
    screen_.setBellOff(s.get(settings::beepOff) != 0);

    state_.enterRecalc = image.get(image::automaticRecalc);
    state_.checks = engine_.writeChecks();
    state_.defaultLabelPrefix = engine_.defaultLabelPrefix();

    keys_.setBeep([this] { beep(); });
    keys_.setBreakEnabled(s.get(settings::breakEnabled) != 0);
    keys_.setShiftChanged([this](uint8_t shift) { shiftChanged(shift); });

    // Created last because it takes the whole session. Until setMacros is called the loop holds a
    // null engine and treats keys as the user's.
    macros_ = std::make_unique<SessionMacros>(*this);
    loop_.setMacros(&macros_->engine());
}

ReadySession::~ReadySession() {
    // The loop keeps a plain pointer to the engine inside macros_, so it is cleared before the
    // members are destroyed.
    loop_.setMacros(nullptr);
}

MacroEngine& ReadySession::macros() {
    return macros_->engine();
}

bool ReadySession::macroRunning() const {
    // macros_ is still null while the constructor runs, and a callback in that time must count as
    // no macro running.
    return macros_ && macros_->engine().running();
}

// Goes to the panel even while a macro runs, unlike showError, which hands its message to the
// engine then.
void ReadySession::showErrorLine(std::string_view text) {
    ErrorWait wait;
    wait.keys = &errorKeys_;
    wait.flushTypeAhead = [this] { keys_.flush(); };
    panel_.showError(text, wait);
}

void ReadySession::applySettings() {
    const LoadedApplication& loaded = engine_.loaded();
    // The new settings must be in place before settingsChanged is called, and the label prefix is
    // asked for only after both.
    engine_.settings() = formatSettingsOf(loaded.settings, loaded.image);
    engine_.settingsChanged();
    screen_.setBellOff(loaded.settings.get(settings::beepOff) != 0);
    state_.defaultLabelPrefix = engine_.defaultLabelPrefix();
}

void ReadySession::drawFirstScreen() {
    // Values are brought up to date and the windows laid out before the first paint, which relies
    // on both.
    engine_.recalculateAll();
    display_.layoutWindows();
    view_.fullRedraw = true;
    panel_.setMode(mode::kReady);
    screen_.hideCursor();
    refreshScreen(display_, panel_, view_, true);
}

void ReadySession::beep() {
    screen_.errorBeep();
}

void ReadySession::showError(int number) {
    // A running macro gets the message as text and no wait for a key is set up here.
    if (macroRunning()) {
        macros_->engine().reportError(engine_.catalogue().text(number));
        return;
    }
    ErrorWait wait;
    wait.keys = &errorKeys_;
    wait.flushTypeAhead = [this] { keys_.flush(); };
    panel_.showError(number, wait);
}

void ReadySession::setMode(int m) {
    // mainTurn asks for READY at every turn; the test saves drawing a mode that is already shown.
    if (panel_.currentMode() != m) panel_.setMode(m);
}

void ReadySession::refreshPanel() {
    if (statusDue_) {
        panel_.drawStatusLine();
        statusDue_ = false;
    }
}

void ReadySession::recalculate() {
    engine_.recalculation().recalculate();
    panel_.setRecalcIndicator(false);
}

void ReadySession::redrawCurrentCell() {
    display_.redrawPointerRow();
    panel_.refreshCellLine();
    // A change that waits for recalculation shows CALC.
    if (engine_.recalculation().pending() && !indicators_.recalcPending)
        panel_.setRecalcIndicator(true);
}

void ReadySession::redrawScreen() {
    view_.fullRedraw = true;
    refreshScreen(display_, panel_, view_, true);
    // The refresh was told to draw the status line too; left set, the flag would have refreshPanel
    // draw it once more.
    statusDue_ = false;
}

EditLineView& ReadySession::editLineView() {
    // Chosen when an entry begins, so a change of inCellEditing takes effect with the next entry.
    if (state_.inCellEditing) return cellEdit_;
    return panelEdit_;
}

int ReadySession::currentYear() {
    // The year 2024 gives 124.
    return engine_.clock().now().year - 1900;
}

bool ReadySession::scrollLock() {
    return (parts_.keyboard.shiftFlags() & shift::scrollLock) != 0;
}

void ReadySession::redraw() {
    refreshScreen(display_, panel_, view_, statusDue_);
    statusDue_ = false;
}

void ReadySession::statusChanged() {
    // Only marks the line as due, so several changes before the next redraw cost one drawing.
    indicators_.endPending = pointer_.endMode;
    statusDue_ = true;
}

void ReadySession::inputRangeEnded() {
    // Once the range is gone the macro no longer waits for an answer. With no other state bit set,
    // its keys come from its own text again.
    keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
    view_.fullRedraw = true;
}

// A change left pending (a macro wrote cells while recalculation waited
// for it to end) is brought in before the pointer moves on.
void ReadySession::beforeMove() {
    const int setting = state_.enterRecalc;
    // Setting 0 leaves the change pending. A positive setting waits while a macro runs, so with 1
    // the first move after the macro ends recalculates; a negative one does so at once.
    if (setting == 0 || !engine_.recalculation().pending()) return;
    if (setting > 0 && macroRunning()) return;
    recalculate();
    view_.fullRedraw = true;
}

void ReadySession::setSearching(bool on) {
    if (on) {
        // Calls must come in pairs: a second call with on set would save WAIT itself as the mode
        // to return to.
        searchingFrom_ = panel_.currentMode();
        panel_.setMode(mode::kWait);
    } else {
        panel_.setMode(searchingFrom_);
    }
}

void ReadySession::shiftChanged(uint8_t shift) {
    indicators_.shiftFlags = shift;
    indicators_.scrollLock = (shift & shift::scrollLock) != 0;
    indicators_.numLock = (shift & shift::numLock) != 0;
    indicators_.capsLock = (shift & shift::capsLock) != 0;
    // Overwrite is asked of the key reader, the other indicators come from the shift bits. The
    // status line is drawn at once, not left to statusDue_.
    indicators_.overwrite = keys_.overwrite();
    panel_.drawStatusLine();
}

}  // namespace tarvo
