/*
 * Joins the macro engine to a running session. The constructor hangs the engine into the key
 * reader, the commands and the evaluator; from then on the engine calls back into these methods
 * for what its keywords do. Many changes only set dirty_, and refreshScreen later recalculates,
 * takes boxes away and draws once; others draw at once because they must be seen immediately.
 * Help, graphs, passwords and outside commands go through hooks_, where a missing hook means that
 * nothing happens or the answer is false.
 */
#include "shell/macro_session.h"

#include <chrono>
#include <thread>

#include "core/calendar.h"
#include "screen/cell_text.h"
#include "screen/colour_table.h"
#include "screen/screen_refresh.h"
#include "shell/main_loop_session.h"

namespace tarvo {

namespace {

constexpr int kPanelColour = 5;
// A WAIT whose clock does not move (a fixed test clock) gives up after this
// long of real time instead of waiting for ever.
constexpr auto kStillClockLimit = std::chrono::seconds(2);

// The host passed in is the SessionMacros still under construction, so the engine's constructor
// may keep the reference but must not rely on members that are not built yet.
MacroEngineParts engineParts(ReadySession& s, MacroHost& host) {
    Engine& e = s.engine();
    return MacroEngineParts{s.keys(),  s.keyboard(), e.store(),
                            e.stack(), e.entries(),  e.catalogue(),
                            host,      &e.files(),   s.settings().argumentSeparator};
}

}  // namespace

SessionMacros::SessionMacros(ReadySession& session)
    : session_(session), engine_(engineParts(session, *this)) {
    KeyReader& keys = session.keys();
    keys.setKeyTable([this](KeyCode key) { return engine_.keyTableKey(key); });
    // A break lifts the drill restriction before the refresh, so the redraw already shows the
    // session without it.
    keys.setBreakKeyReset([this] {
        session_.pointer().drillRestriction = drill::kOff;
        refreshScreen();
    });
    keys.setKeyboardTurn([this] { graphOff(); });
    ReadyCommands& commands = session.commands();
    // Escape's "\1" (only while no macro runs) and the main menu's macro
    // items: one level up at the named cell.
    commands.startMacro = [this](std::string_view name) { return engine_.startByName(name); };
    commands.drillDown = [this](CellAddress cell) { engine_.drillDown(cell); };
    // PAUSE and PAUSEPG skip the rest of their cell when they start, so the
    // macro resumes at the next cell by itself.
    commands.resumePause = [] {};
    // The evaluator's present host becomes the base of a SessionFunctionHost that answers from the
    // session. If there is none, nothing is installed and functions_ stays null, which setHooks
    // has to allow for.
    Evaluator& evaluator = session.engine().evaluator();
    engineHost_ = evaluator.functionHost();
    if (engineHost_) {
        functions_ = std::make_unique<SessionFunctionHost>(session, *engineHost_);
        evaluator.setFunctionHost(functions_.get());
    }
}

// Asks for the width as the current window has it, so the same column can give another answer
// after a change of window.
int SessionFunctionHost::columnWidth(int column) {
    WorksheetView& v = session_.view();
    return v.widthOf(column, v.current());
}

std::string SessionFunctionHost::dataFileName() {
    // Without a hook the question goes to the host that was there before.
    return dataFileName_ ? dataFileName_() : base_.dataFileName();
}

CellAddress SessionFunctionHost::cellPointer() {
    const WorksheetView& v = session_.view();
    return CellAddress{int16_t(v.pointerColumn), int16_t(v.pointerRow)};
}

void SessionMacros::setHooks(Hooks hooks) {
    hooks_ = std::move(hooks);
    // Reads the name hook from hooks_, since the parameter has been moved from. An empty hook is
    // passed on too and sends dataFileName back to the base host.
    if (functions_) functions_->setDataFileName(hooks_.dataFileName);
}

// The evaluator gets its earlier host back because functions_ dies with this object, and the key
// reader's callbacks are emptied because they captured this.
SessionMacros::~SessionMacros() {
    if (engineHost_) session_.engine().evaluator().setFunctionHost(engineHost_);
    KeyReader& keys = session_.keys();
    keys.setKeyTable({});
    keys.setBreakKeyReset({});
    keys.setKeyboardTurn({});
}

void SessionMacros::beep() {
    session_.beep();
}

void SessionMacros::beepKeyword(int n) {
    session_.screen().beepKeyword(n);
}

void SessionMacros::showErrorText(const std::string& text) {
    graphOff();  // the message must be seen
    refreshScreen();
    session_.showErrorLine(text);
}

// FATAL and NONFATAL: the text on the message line, the bell, and keys read
// from the keyboard itself until Enter, Escape or a break; any other key
// rings again, F1 shows the help context given.
void SessionMacros::showMessageLine(const std::string& text, int helpContext) {
    graphOff();
    refreshScreen();
    Screen& screen = session_.screen();
    ControlPanel& panel = session_.panel();
    const bool onStatus = panel.settings().messagesOnStatusLine;
    // The message takes the status row or the first panel row; the end of the method redraws
    // whichever of the two it covered.
    const int row = onStatus ? screen.geometry().statusRow() : 1;
    screen.writeField(row, 1, screen.geometry().usableColumns, screen.colour(colour::kWait), text);
    session_.keys().flush();
    screen.errorBeep();
    for (;;) {
        const std::optional<KeyCode> key = session_.keyboard().waitForKey();
        // With no key to come, the loop could never end. fatalExit must not return, as the next
        // line reads the key.
        if (!key) session_.engine().reporter().fatalExit();
        if (*key == keys::enter || *key == keys::escape || *key == keys::breakKey ||
            *key == keys::breakKeyword)
            break;
        // F1 without a positive context falls through to the bell like any other wrong key.
        if (*key == keys::f1 && helpContext > 0) {
            showHelp(helpContext);
            continue;
        }
        screen.errorBeep();
    }
    if (onStatus) {
        panel.drawStatusLine();
    } else {
        panel.drawPanel();
    }
}

int SessionMacros::mainTurn() {
    return session_.mainTurn();
}

void SessionMacros::setSynchronousRun(bool on) {
    session_.state().synchronousRun = on;
}

// Only notes the change; the formulas run later, in recalculate, and the screen follows at the
// next refresh.
void SessionMacros::cellWritten(int column, int row) {
    session_.engine().recalculation().noteChangedCell(column, row);
    dirty_ = true;
}

// A change a macro made is recalculated as the Enter-recalculation setting
// asks: after every change, or (positive) only once no macro runs.
void SessionMacros::recalculate() {
    // A zero setting never recalculates here and leaves the change pending. With 1, a change made
    // while a macro runs also stays pending, and the first call after the macro has ended picks it
    // up; with -1 the next call does so at once.
    const int setting = session_.state().enterRecalc;
    Recalculation& r = session_.engine().recalculation();
    if (!r.pending()) return;
    if (setting < 0 || (setting > 0 && !engine_.running())) {
        session_.recalculate();
        session_.view().fullRedraw = true;
        dirty_ = true;
    }
}

void SessionMacros::recalculateCell(int column, int row) {
    const CellAddress cell{int16_t(column), int16_t(row)};
    recalculateRange(CellRange::single(cell), false, 1, {});
}

// Only the range's own formulas are run, in the range's order; formulas
// outside it keep their values, as a partial recalculation means to.
void SessionMacros::recalculateRange(const CellRange& range, bool byColumns, int passes,
                                     const std::function<bool()>& done) {
    session_.engine().recalculation().recalculateRange(range, byColumns, passes, done);
    session_.view().fullRedraw = true;
    dirty_ = true;
}

// Null when no application is loaded, so callers must test the result.
WorksheetImage* SessionMacros::worksheetImage() {
    Engine& e = session_.engine();
    return e.hasApplication() ? &e.loaded().image : nullptr;
}

// The order matters. Recalculation comes before the frozen test, so values are current even while
// the display stands still, and it may set dirty_ for this same redraw. A frozen return keeps
// dirty_ and the saved boxes for a later refresh. The boxes are taken away before the redraw,
// because putting old cells back afterwards would cover what was just drawn.
void SessionMacros::refreshScreen() {
    recalculate();
    if (engine_.running() && session_.view().displayFrozen) return;
    restoreUnderBoxes();
    if (dirty_) session_.view().fullRedraw = true;
    dirty_ = false;
    session_.redraw();
}

void SessionMacros::redrawScreen() {
    dirty_ = false;
    // The saved areas are dropped, not put back: they hold cells from before this redraw, and the
    // next refreshScreen would write them over the new picture.
    underBoxes_.clear();
    session_.redrawScreen();
}

void SessionMacros::macroRunningChanged(bool running) {
    session_.indicators().macroRunning = running;
    // At once: a macro may wait for a key (GET) without redrawing anything.
    session_.panel().drawStatusLine();
}

int SessionMacros::mode() const {
    return session_.panel().currentMode();
}

void SessionMacros::setMode(int m) {
    session_.setMode(m);
}

void SessionMacros::setIndicator(std::optional<std::string> text) {
    session_.slots().set(slot::kIndicator, text.value_or(std::string()));
    session_.panel().drawStatusLine();
}

CellAddress SessionMacros::pointer() const {
    const WorksheetView& v = session_.view();
    return CellAddress{int16_t(v.pointerColumn), int16_t(v.pointerRow)};
}

// Scrolls the window at once but leaves the drawing to the next refresh, so a macro can move the
// pointer many times without painting each step.
void SessionMacros::setPointer(CellAddress cell) {
    WorksheetView& v = session_.view();
    v.pointerColumn = cell.column;
    v.pointerRow = cell.row;
    session_.movement().scrollToPointer();
    dirty_ = true;
}

std::string SessionMacros::displayText(int column, int row, int width) {
    WorksheetView& v = session_.view();
    // A width of zero or less asks for the column's own width in the current window.
    if (width <= 0) width = v.widthOf(column, v.current());
    return cellDisplayText(session_.engine().store(), column, row, width, v.current().defaultFormat,
                           session_.settings());
}

WriteChecks SessionMacros::writeChecks() const {
    WriteChecks checks = session_.state().checks;
    // Counts as user input when no macro runs, or when one runs but the key reader reports any
    // macro state flag. A running macro with flags 0 gives false.
    checks.userInput = !engine_.running() || session_.keys().macroStateFlags() != 0;
    return checks;
}

// A clock time that has no serial number reads as 0. In waitUntil such a clock looks like one
// standing still, so the time limit ends the wait.
double SessionMacros::now() const {
    return serialOfClock(session_.engine().clock().now()).value_or(0);
}

void SessionMacros::waitUntil(double serial, bool breakable) {
    refreshScreen();
    Keyboard& keyboard = session_.keyboard();
    KeyReader& keys = session_.keys();
    double last = now();
    // Measured on the steady clock and restarted whenever the session's clock shows a new value. A
    // clock that moves once a second therefore never reaches the two-second limit, while a fixed
    // one ends the wait soon after it.
    auto stillSince = std::chrono::steady_clock::now();
    while (now() < serial) {
        keyboard.pollBreakInterrupt();
        // When the caller does not allow breaks, a pending one does not cut the wait short.
        if (breakable && keyboard.breakPending() < 0) break;
        // Keys typed meanwhile wait in the ring, in order.
        while (!keys.ring().full()) {
            const KeyCode key = keyboard.readKey();
            if (key == keys::none) break;
            keys.ring().push(key);
        }
        if (keyboard.inputEnded()) break;
        const double t = now();
        if (t != last) {
            last = t;
            stillSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stillSince > kStillClockLimit) {
            break;
        }
        keyboard.present();
        // The pause keeps the loop from using the processor all the time; the wait may overrun its
        // end by about this much.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SessionMacros::showPromptLine(const std::string& prompt, const std::string& typed) {
    Screen& screen = session_.screen();
    const int width = screen.geometry().usableColumns;
    const uint8_t attr = screen.colour(kPanelColour);
    screen.writeField(2, 1, width, attr, prompt);
    screen.writeField(3, 1, width, attr, typed);
    // The cursor stands just after the typed text but never beyond the last usable column: with 80
    // columns, 3 typed characters put it in column 4, and 100 put it in column 80.
    screen.setCursor(3, 1 + int(std::min<size_t>(typed.size(), size_t(width - 1))));
    screen.showCursor();
}

void SessionMacros::closePromptLine() {
    session_.screen().hideCursor();
    session_.panel().drawPanel();
}

void SessionMacros::setFrameShown(bool shown) {
    WorksheetView& v = session_.view();
    // borderOff is the opposite of shown, so equality here means the frame is already as wanted
    // and the costly layout and redraw can be skipped.
    if (v.borderOff == !shown) return;
    v.borderOff = !shown;
    // The windows are laid out again before drawing, since the redraw must use the new layout.
    session_.display().layoutWindows();
    session_.redrawScreen();
}

void SessionMacros::setPointerShown(bool shown) {
    session_.view().pointerOff = !shown;
    dirty_ = true;
}

bool SessionMacros::setSaveApplication(bool on) {
    // The switch is stored the other way round from what one might expect: 0 for on, -1 for off.
    session_.engine().loaded().settings.set(settings::updateSwitch, int16_t(on ? 0 : -1));
    return true;
}

// WKTCOMPATIBLE and ENCRYPT switch bits of the worksheet-file options.
void SessionMacros::setCompressFiles(bool on) {
    ApplicationSettings& s = session_.engine().loaded().settings;
    // The word holds several options, so it is read whole and written back with one bit changed.
    // The cast returns the int result of the bit operators to 16 bits.
    const uint16_t word = s.get(settings::worksheetFileOptions);
    s.set(settings::worksheetFileOptions,
          uint16_t(on ? word | settings::kCompressFiles : word & ~settings::kCompressFiles));
}

void SessionMacros::setSealFiles(bool on) {
    ApplicationSettings& s = session_.engine().loaded().settings;
    const uint16_t word = s.get(settings::worksheetFileOptions);
    s.set(settings::worksheetFileOptions,
          uint16_t(on ? word | settings::kSealFiles : word & ~settings::kSealFiles));
}

void SessionMacros::setWindowsFrozen(bool frozen) {
    WorksheetView& v = session_.view();
    if (v.displayFrozen == frozen) return;
    v.displayFrozen = frozen;
    // Only the step from frozen to free draws, and it draws everything, because refreshScreen may
    // have returned without drawing while a macro ran frozen.
    if (!frozen) {
        v.fullRedraw = true;
        session_.redraw();
    }
}

void SessionMacros::setPanelFrozen(bool frozen, bool clear) {
    WorksheetView& v = session_.view();
    // Clearing comes before the test for an unchanged state, so a panel that is already frozen can
    // still be blanked again.
    if (frozen && clear) {
        Screen& screen = session_.screen();
        for (int row = 1; row <= 3; ++row)
            screen.writeField(row, 1, screen.geometry().usableColumns, screen.colour(kPanelColour),
                              {});
    }
    if (v.panelFrozen == frozen) return;
    v.panelFrozen = frozen;
    if (!frozen) {
        session_.panel().drawPanel();
        session_.panel().drawStatusLine();
    }
}

void SessionMacros::setSlashDisabled(bool disabled) {
    session_.state().slashOff = disabled;
}

void SessionMacros::setBottomLineShown(bool shown) {
    session_.indicators().statusOff = !shown;
    session_.panel().drawStatusLine();
}

void SessionMacros::setBottomLine(int which, const std::string& text) {
    static constexpr int kSlots[] = {slot::kBottom, slot::kShiftBottom, slot::kAltBottom,
                                     slot::kCtrlBottom};
    // The mask keeps the index within the four slots: 1 is the Shift line, and 5 wraps round to
    // the same one.
    session_.slots().set(kSlots[which & 3], text);
    session_.panel().drawStatusLine();
}

void SessionMacros::setTitle(int line, const std::string& text) {
    session_.slots().set(slot::kPanel1 + line - 1, text);
    session_.panel().drawPanel();
}

void SessionMacros::setBorderText(int window, const std::string& text) {
    // Window 0 stands for the current one. After that, 2 selects the second title and any other
    // number the first.
    if (window == 0) window = session_.view().currentWindow;
    session_.slots().set(window == 2 ? slot::kWindow2Title : slot::kWindow1Title, text);
    session_.view().fullRedraw = true;
    session_.redraw();
}

void SessionMacros::setRestrict(std::optional<CellRange> range) {
    WorksheetView& v = session_.view();
    // Each window has its own restriction, and only the current window's is changed; windows count
    // from 1, the array from 0.
    StoredRange& r = session_.pointer().restrictRange[size_t(v.currentWindow - 1)];
    r = range ? StoredRange{range->first.column, range->first.row, range->last.column,
                            range->last.row}
              : StoredRange{};
    // A pointer left outside the new range moves to its first cell; one already inside stays where
    // it is.
    if (range && !range->contains(v.pointerColumn, v.pointerRow)) setPointer(range->first);
}

void SessionMacros::setDrillRestriction(int value) {
    session_.pointer().drillRestriction = value;
}

void SessionMacros::setInCellEditing(bool on) {
    session_.state().inCellEditing = on;
}

void SessionMacros::setTemplateTable(std::optional<CellRange> range) {
    session_.state().templateTable = range ? StoredRange{range->first.column, range->first.row,
                                                         range->last.column, range->last.row}
                                           : StoredRange{};
}

// Walks down the table's first column, where each label names a range, and returns the number
// beside the first range that holds the pointer. With the pointer at C5, a label naming a range
// from B2 to D9 with 12 beside it gives 12. Rows without a usable label are passed over, and no
// match gives 0.
int SessionMacros::helpTableContext() {
    if (!helpTable_) return 0;
    CellStore& store = session_.engine().store();
    const CellAddress at = pointer();
    for (int row = helpTable_->first.row; row <= helpTable_->last.row; ++row) {
        if (!store.cellLocate(helpTable_->first.column, row) || !store.current().isLabel())
            continue;
        std::string listed = store.getText();
        for (char& c : listed)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        CellRange cells;
        // Names are tried before range text, so a label that could be read as both counts as a
        // name.
        if (!store.nameRange(listed, &cells) &&
            !parseRangeText(listed, store.referenceLimits(), &cells))
            continue;
        if (!cells.contains(at.column, at.row)) continue;
        // The first matching row decides: if the cell beside it is missing or holds no number, the
        // answer is 0 and later rows are not tried. This call also moves the store's current cell,
        // which pushCellValue below relies on.
        if (!store.cellLocate(helpTable_->first.column + 1, row)) return 0;
        const CellRecord& r = store.current();
        if (r.state() != CellFlags::kStateValue || r.isLabel() || r.isString()) return 0;
        store.pushCellValue();
        ValueStack& stack = session_.engine().stack();
        const int context = int(stack.numberAt(stack.level()));
        // The value was pushed only to be read, so it is popped again to leave the stack as it
        // was.
        stack.pop();
        return context;
    }
    return 0;
}

void SessionMacros::setColour(int entry, std::optional<int> attribute) {
    ColourTable& colours = session_.screen().colours();
    // The defaults come from the stored set last activated, not from the colours in use before a
    // macro changed them. A negative entry resets the whole table, an entry without an attribute
    // only itself.
    const ColourTable defaults =
        session_.screen().storedSets().table(session_.screen().lastActivatedSet());
    if (entry < 0) {
        colours = defaults;
    } else if (attribute) {
        colours.set(entry, uint8_t(*attribute));
    } else {
        colours.set(entry, defaults[entry]);
    }
    session_.redrawScreen();
}

int SessionMacros::screenLines() const {
    return session_.screen().video().rows();
}

// Writes straight to video memory and leaves dirty_ alone, so only the panel is asked to draw
// again here; the worksheet area stays blank until something else draws it.
void SessionMacros::clearScreen() {
    VideoMemory& video = session_.screen().video();
    for (int row = 1; row <= video.rows(); ++row)
        video.writeRepeated(videoCell(' ', 0x07), screenColumns, row, 1);
    session_.panel().drawPanel();
}

// The box over the screen, with its shadow (frame bit 8) on the two columns
// to its right (one at the screen's edge) and the row below: their
// characters stay, their attribute turns dark. Without keep, the screen
// under it comes back at the next refresh; a kept box stays until the
// screen is drawn over it.
bool SessionMacros::displayBox(const std::vector<std::string>& lines, int left, int top, int right,
                               int bottom, int colour, int frame, bool keep) {
    constexpr int kShadowBit = 0x100;
    constexpr uint8_t kShadowAttribute = 0x08;
    Screen& screen = session_.screen();
    VideoMemory& video = screen.video();
    const int rows = video.rows();
    size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    // A missing edge is worked out from the text plus the border, then held to the screen. With
    // left 10 and a longest line of 8, right becomes 19 and the text fills columns 11 to 18; with
    // top 5 and 3 lines, bottom becomes 9.
    if (right <= 0) right = std::min(left + int(longest) + 1, screenColumns);
    if (bottom <= 0) bottom = std::min(top + int(lines.size()) + 1, rows);
    // Each side needs at least 3 cells, two for the border and one for text; a box that does not
    // fit is refused before anything is drawn.
    if (left < 1 || right > screenColumns || bottom > rows || right - left < 2 || bottom - top < 2)
        return false;
    const bool shadow = (frame & kShadowBit) != 0;
    // The shadow shrinks with the space left: no columns when the box touches the right edge, no
    // row when it touches the last one.
    const int shadowColumns = shadow ? std::min(2, screenColumns - right) : 0;
    const int shadowRows = shadow && bottom < rows ? 1 : 0;
    if (!keep) {
        // The area is saved before the first write and includes the shadow, whose attributes
        // change too. A box from column 10 to 19 and row 5 to 9 with a full shadow saves 12
        // columns by 6 rows.
        SavedArea area{
            top, left, bottom - top + 1 + shadowRows, right - left + 1 + shadowColumns, {}};
        for (int r = 0; r < area.height; ++r)
            for (int c = 0; c < area.width; ++c)
                area.cells.push_back(video.cell(area.top + r, area.left + c));
        underBoxes_.push_back(std::move(area));
    }
    const uint8_t attr = screen.colour(colour);
    // Without the shadow bit, 0 means no border and everything above 2 counts as 2. So 0x102 is
    // border 2 with a shadow.
    const int border = std::min(frame & ~kShadowBit, 2);
    for (int row = top; row <= bottom; ++row)
        screen.writeField(row, left, right - left + 1, attr, {});
    if (border > 0) screen.drawBox(left, top, bottom, right - left + 1, attr, border == 2);
    // Lines that would reach the bottom edge are left out, so a box with a given height shows only
    // as many as fit inside.
    for (size_t i = 0; i < lines.size() && top + 1 + int(i) < bottom; ++i)
        screen.writeField(top + 1 + int(i), left + 1, right - left - 1, attr, lines[i]);
    auto darken = [&](int row, int column) {
        video.setCell(row, column,
                      videoCell(cellCharacter(video.cell(row, column)), kShadowAttribute));
    };
    // The shadow starts one row down and one column right of the box. The two loops meet in the
    // lower right corner, where darkening twice changes nothing more.
    for (int row = top + 1; row <= bottom + shadowRows; ++row)
        for (int c = 1; c <= shadowColumns; ++c) darken(row, right + c);
    for (int c = left + 1; shadowRows && c <= right + shadowColumns; ++c) darken(bottom + 1, c);
    return true;
}

void SessionMacros::restoreUnderBoxes() {
    VideoMemory& video = session_.screen().video();
    // Newest box first: a later box may have saved part of an earlier one, and only undoing them
    // backwards ends with the screen from before the first. The cells are read in the row-by-row
    // order in which displayBox stored them.
    for (auto area = underBoxes_.rbegin(); area != underBoxes_.rend(); ++area) {
        size_t i = 0;
        for (int r = 0; r < area->height; ++r)
            for (int c = 0; c < area->width; ++c)
                video.setCell(area->top + r, area->left + c, area->cells[i++]);
    }
    underBoxes_.clear();
}

std::string SessionMacros::currentDirectory() {
    std::string dir = session_.engine().files().currentDirectory();
    // The result always ends in a backslash, so a file name can be added directly; an empty
    // directory becomes a single backslash.
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

std::string SessionMacros::dataDirectory() {
    return currentDirectory();
}

// restorePosition reads these eight numbers by index, so the order must stay the same in both. The
// title numbers put row before column, unlike the pairs ahead of them.
std::array<int, 8> SessionMacros::position() const {
    const WorksheetView& v = session_.view();
    const WorksheetWindow& w = v.current();
    return {v.pointerColumn, v.pointerRow,       w.firstColumn,  w.topRow,
            w.titleFirstRow, w.titleFirstColumn, w.titleLastRow, w.titleLastColumn};
}

bool SessionMacros::restorePosition(const std::array<int, 8>& n) {
    WorksheetView& v = session_.view();
    const int lastColumn = v.lastColumn, lastRow = v.lastRow;
    auto inColumns = [&](int c, bool zero) {
        return (zero && c == 0) || (c >= 1 && c <= lastColumn);
    };
    auto inRows = [&](int r, bool zero) { return (zero && r == 0) || (r >= 1 && r <= lastRow); };
    // Everything is checked before anything is changed, so a refused position leaves the view as
    // it was. The pointer and the window's first cell must lie within the sheet; the four title
    // numbers may also be 0.
    if (!inColumns(n[0], false) || !inRows(n[1], false) || !inColumns(n[2], false) ||
        !inRows(n[3], false) || !inRows(n[4], true) || !inColumns(n[5], true) ||
        !inRows(n[6], true) || !inColumns(n[7], true))
        return false;
    WorksheetWindow& w = v.current();
    w.firstColumn = n[2];
    w.topRow = n[3];
    w.titleFirstRow = n[4];
    w.titleFirstColumn = n[5];
    w.titleLastRow = n[6];
    w.titleLastColumn = n[7];
    v.pointerColumn = n[0];
    v.pointerRow = n[1];
    v.fullRedraw = true;
    session_.movement().scrollToPointer();
    session_.redraw();
    return true;
}

void SessionMacros::runCommand(const std::string& command) {
    graphOff();  // the terminal goes to the command
    if (hooks_.runCommand) hooks_.runCommand(command);
}

bool SessionMacros::passwordMatches(const std::string& typed) {
    // Without a hook to check it, no password matches.
    return hooks_.passwordMatches && hooks_.passwordMatches(typed);
}

bool SessionMacros::graphOn(const std::string& name, bool display) {
    return hooks_.graphOn && hooks_.graphOn(name, display);
}

void SessionMacros::graphOff() {
    if (hooks_.graphOff) hooks_.graphOff();
}

void SessionMacros::setAutoTitle(std::optional<CellAddress> cell) {
    PointerState& p = session_.pointer();
    // No cell is stored as column 0 and row 0, which no real cell has, since both count from 1.
    p.autoTitleColumn = cell ? cell->column : 0;
    p.autoTitleRow = cell ? cell->row : 0;
}

void SessionMacros::setHelpBox(int top, int height) {
    if (hooks_.setHelpBox) hooks_.setHelpBox(top, height);
}

void SessionMacros::showHelp(int context) {
    if (hooks_.showHelp) hooks_.showHelp(context);
}

}  // namespace tarvo
