/*
 * Turns one key at a time into the READY action it stands for. mainTurn clears what an earlier
 * turn may have left, reads a key and hands it to dispatch, which picks an entry, the menu, a
 * command or a pointer move. An entry goes through runEntry: the edit line yields a value, the
 * value stack carries it to the store, and recalcAfterChange then chooses between a recalculation
 * and a redraw of one cell. The macro state flags belong to the key reader; they decide whether a
 * key counts as the user's or as macro text, so handlers that end a pause or an answer must clear
 * their bit there.
 */
#include "shell/main_loop.h"

#include "core/reporter.h"
#include "entry/edit_line.h"
#include "input/key_reader.h"
#include "screen/control_panel.h"
#include "screen/pointer_movement.h"
#include "store/cell_store.h"
#include "store/value_stack.h"
#include "values/number_text.h"

namespace tarvo {

namespace {

constexpr KeyCode kEditKey = 460;      // F2
constexpr KeyCode kGotoKey = 463;      // F5
constexpr KeyCode kQueryKey = 465;     // F7
constexpr KeyCode kTableKey = 466;     // F8
constexpr KeyCode kCalcKey = 467;      // F9
constexpr KeyCode kGraphKey = 468;     // F10
constexpr KeyCode kRunMacroKey = 506;  // Alt-F3

}  // namespace

bool MainLoop::macroRunning() const {
    return p_.macros && p_.macros->running();
}

// While a macro runs, its keys come from its text, except while it waits
// for the user (the state flags are set).
bool MainLoop::keyFromKeyboard() const {
    return !macroRunning() || p_.keys.macroStateFlags() != 0;
}

// True says only that there was a function to call, not that the command succeeded.
bool MainLoop::run(const std::function<void()>& command) {
    if (!command) {
        p_.host.beep();
        return false;
    }
    command();
    return true;
}

int MainLoop::mainTurn() {
    // The stack is empty between turns; anything else is an internal
    // fault, and a stack below its bottom cannot be trusted to go on with.
    if (!p_.stack.empty()) {
        if (p_.stack.level() < 0) p_.reporter.fatalMessage(kMsgValueStackNotEmpty);
        // A level above zero can be mended: the message is shown, the stack is emptied and the
        // turn goes on.
        p_.host.showError(kMsgValueStackNotEmpty);
        p_.stack.reset();
    }
    // No command is pending and no break is waiting at the start of a turn.
    p_.state.pendingCommand = 0;
    p_.keyboard.setBreakPending(0);
    // A synchronous run whose macro has ended takes over again.
    if (p_.state.synchronousRun && !macroRunning()) return 0;
    // READY, with the panel and status line brought up to date.
    p_.host.setMode(mode::kReady);
    p_.host.refreshPanel();
    // The next key, from the keyboard or a running macro.
    std::optional<KeyCode> key = p_.keys.readNextKey();
    if (!key) p_.reporter.fatalExit();  // input has ended for good
    // Key 0 carries no action, so the turn ends without reaching dispatch and its beep for unknown
    // keys.
    if (*key == 0) return 0;
    return dispatch(*key);
}

// The order of the tests matters. '<' is code 60 and lies within 32 to 255, so the menu test has
// to come before the character test, or '<' would start an entry.
int MainLoop::dispatch(KeyCode key) {
    const uint16_t flags = p_.keys.macroStateFlags();
    if (key == keys::menu || key == '<') return menuKey();
    if (key >= 32 && key <= 255) {
        startEntry(key);
        return 0;
    }
    if (key == kEditKey) {
        editCell();
        return 0;
    }
    // startEntry and menuKey remove the panel message themselves; this call serves the keys
    // handled from here on.
    p_.host.removePanelMessage();
    switch (key) {
        case keys::escape:
            escapeKey();
            return 0;
        case keys::enter:
            enterKey();
            return 0;
        case kGotoKey:
            run(p_.commands.gotoPrompt);
            return 0;
        case kQueryKey:
            run(p_.commands.repeatQuery);
            return 0;
        case kTableKey:
            run(p_.commands.repeatTable);
            return 0;
        case kCalcKey:
            p_.host.recalculate();
            p_.host.redrawScreen();
            return 0;
        case kGraphKey:
            run(p_.commands.showGraph);
            return 0;
        case kRunMacroKey:
            run(p_.commands.runMacroPrompt);
            return 0;
        case keys::del:
            eraseCurrentCell();
            return 0;
        case keys::breakKey:
            return 0;
        default:
            break;
    }
    // During PAUSEPG, PageUp ends the pause, and PageDown on a drill-down cell runs its macro. Any
    // other key falls through to the movement test, so the pointer can still be moved while the
    // pause lasts.
    if (flags & MacroState::kPausePage) {
        if (key == keys::pageUp) {
            p_.keys.macroStateFlags() &= uint16_t(~MacroState::kPausePage);
            p_.host.redrawScreen();
            run(p_.commands.resumePause);
            return 0;
        }
        if (key == keys::pageDown && keyFromKeyboard()) {
            const CellAddress at = p_.pointerCell();
            // cellLocate makes the cell current, and currentFlags then speaks of that cell, so the
            // two calls must stay in this order.
            if (p_.store.cellLocate(at.column, at.row) &&
                (p_.store.currentFlags() & CellFlags::kDrillDown)) {
                run([&] {
                    if (p_.commands.drillDown) p_.commands.drillDown(at);
                });
                return 0;
            }
        }
    }
    if (PointerMovement::isMovementKey(key)) {
        p_.movement.movePointer(key);
        return 0;
    }
    p_.host.beep();
    return 0;
}

int MainLoop::menuKey() {
    p_.host.removePanelMessage();
    // slashOff refuses only a key that counts as the user's; a slash from the text of a running
    // macro still opens the menu.
    if (!p_.commands.menu || (p_.state.slashOff && keyFromKeyboard())) {
        p_.host.beep();
        return 0;
    }
    int pending = p_.commands.menu();
    if (pending == kRestartCommand) {
        // Set before restart is called and kept until the next mainTurn sets it to 0. Any other
        // code the menu returns is dropped here and the turn reports 0.
        p_.state.pendingCommand = kRestartCommand;
        if (p_.commands.restart) p_.commands.restart();
        return 1;
    }
    return 0;
}

// One press takes back one thing: a PAUSE first, then a form level, then an input range. With a
// pause and a form both active, the first Esc ends the pause and leaves the form level alone.
void MainLoop::escapeKey() {
    uint16_t& flags = p_.keys.macroStateFlags();
    if (flags & MacroState::kPause) {
        // The flags are held by reference, so this reaches the key reader. The bit must go before
        // the macro resumes: while it is set, keyFromKeyboard counts the macro's keys as typed by
        // the user.
        flags &= uint16_t(~MacroState::kPause);
        p_.host.redrawScreen();
        run(p_.commands.resumePause);
        return;
    }
    if (p_.state.formLevel >= 0) {
        run(p_.commands.formBack);
        return;
    }
    if (p_.pointer.inputRangeActive()) {
        p_.pointer.inputRange = StoredRange{};
        flags &= uint16_t(~MacroState::kReadingAnswer);
        p_.host.redrawScreen();
        return;
    }
    // The result is not looked at, so a worksheet without that range name gives no beep.
    if (!macroRunning() && p_.commands.startMacro) p_.commands.startMacro("\\1");
}

void MainLoop::recalcAfterChange(bool enter) {
    const int setting = p_.state.enterRecalc;
    const uint16_t flags = p_.keys.macroStateFlags();
    // Only the two pause bits count. A macro that is merely reading an answer still holds back the
    // recalculation when the setting is positive.
    const bool paused = (flags & (MacroState::kPause | MacroState::kPausePage)) != 0;
    // With setting 1 and a macro running without a pause, recalc is false: a stored entry redraws
    // its own cell, and a plain Enter draws nothing.
    const bool recalc = setting < 0 || (setting > 0 && (!macroRunning() || paused));
    if (recalc) {
        p_.host.recalculate();
        p_.host.redrawScreen();
    } else if (!enter) {
        p_.host.redrawCurrentCell();
    }
}

// Recalculation comes first, so a drill-down macro starts from current values. During PAUSEPG,
// Enter does not drill down; PageDown has that part in dispatch.
void MainLoop::enterKey() {
    recalcAfterChange(true);
    const uint16_t flags = p_.keys.macroStateFlags();
    if (!(flags & MacroState::kPausePage) && keyFromKeyboard()) {
        const CellAddress at = p_.pointerCell();
        if (p_.store.cellLocate(at.column, at.row) &&
            (p_.store.currentFlags() & CellFlags::kDrillDown) && p_.commands.drillDown)
            p_.commands.drillDown(at);
    }
    if (p_.state.formLevel < 0 && p_.pointer.inputRangeActive()) {
        p_.pointer.inputRange = StoredRange{};
        p_.keys.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
        p_.host.redrawScreen();
    }
}

// ---------------------------------------------------------------- entry

std::optional<EntryTemplate> MainLoop::templateOf(int column, int row) {
    const StoredRange& table = p_.state.templateTable;
    if (!table.isSet()) return std::nullopt;
    // The first row whose range holds the cell decides, even when it yields no template; later
    // rows are not tried.
    for (int r = table.firstRow; r <= table.lastRow; ++r) {
        if (!p_.store.cellLocate(table.firstColumn, r) || !p_.store.current().isLabel()) continue;
        p_.stack.pushText(std::string_view(p_.store.getText()));
        CellRange listed;
        const bool ok = p_.store.parseRange(&listed, true);
        // Popped whether or not the range could be read, so a skipped row leaves no text behind
        // for mainTurn to report.
        p_.stack.pop();
        if (!ok || !listed.contains(column, row)) continue;
        // The template label two columns to the right, else the format's own.
        std::optional<EntryTemplate> shape;
        // Each cellLocate changes the current cell. For a table starting in column 3, this looks
        // at column 5; if no label is there, the next test locates the entry's own cell again
        // before its format is read.
        if (p_.store.cellLocate(table.firstColumn + 2, r) && p_.store.current().isLabel()) {
            shape = EntryTemplate::fromText(p_.store.getText(), p_.settings);
        } else if (p_.store.cellLocate(column, row) && !p_.store.current().isLabel()) {
            const int index = p_.store.current().formatIndex();
            if (index <= p_.store.formats().lastIndex())
                shape = EntryTemplate::derivedFrom(p_.store.formats().entry(index), p_.settings);
        }
        return shape;
    }
    return std::nullopt;
}

std::string MainLoop::cellEditText() {
    const CellAddress at = p_.pointerCell();
    if (!p_.store.cellLocate(at.column, at.row)) return {};
    const CellRecord& r = p_.store.current();
    // The state is tested before the kind, so an error or NA cell opens as its function text and
    // not as a number.
    switch (r.state()) {
        case CellFlags::kStateErr:
            return "@ERR";
        case CellFlags::kStateNA:
            return "@NA";
        case CellFlags::kStateNoValue:
            return {};
        default:
            break;
    }
    if (r.isLabel()) return std::string(1, labelPrefix(r.flags)) + p_.store.getText();
    // The apostrophe keeps a string result as text: a string 12 opens as '12, while the integer 12
    // opens as 12.
    if (r.isString()) return "'" + p_.store.getText();
    if (r.kind() == CellFlags::kKindInteger) return std::to_string(r.integerValue());
    return generalText(r.doubleValue(), p_.settings);
}

void MainLoop::startEntry(KeyCode first) {
    p_.host.removePanelMessage();
    runEntry({}, true, first);
}

void MainLoop::editCell() {
    runEntry(cellEditText(), false, 0);
}

void MainLoop::runEntry(std::string start, bool fresh, KeyCode first) {
    // Taken once, so the value goes to the cell where the entry began.
    const CellAddress at = p_.pointerCell();
    EditLine line;
    const std::optional<EntryTemplate> shape =
        fresh ? templateOf(at.column, at.row) : std::optional<EntryTemplate>();
    if (shape)
        line.beginTemplate(*shape);
    else
        line.begin(std::move(start));
    if (fresh && first != 0) {
        // The first key is typed into the line as any later one.
        if (line.handleKey(first, p_.keys.overwrite(), p_.settings) == EditOutcome::kRefused)
            p_.host.beep();
    }
    p_.host.setMode(mode::kEdit);
    EntryContext context{p_.keys,
                         p_.host.editLineView(),
                         p_.settings,
                         p_.stack,
                         p_.formulas,
                         p_.state.defaultLabelPrefix,
                         p_.host.currentYear(),
                         [this] { p_.host.beep(); }};
    EntryOutcome out = runEditLine(context, line);
    if (out.end == EntryOutcome::End::kInputEnded) p_.reporter.fatalExit();
    if (out.end == EntryOutcome::End::kStored) {
        WriteChecks checks = p_.state.checks;
        // Set on a copy, so the mark for user input holds for this write alone and the shared
        // checks stay as they were.
        checks.userInput = keyFromKeyboard();
        pushEntryValue(p_.stack, out.value);
        const int refused =
            storeCellValue(p_.store, p_.stack, at.column, at.row, checks, p_.changed);
        // 0 means stored, a positive result is the number of the message to show, and a negative
        // one gets only a beep.
        if (refused == 0) {
            p_.host.setMode(mode::kReady);
            recalcAfterChange(false);
            // The move comes last, because recalcAfterChange may redraw only the cell under the
            // pointer, which must still be the one just written.
            if (endsEntryAndMoves(out.key)) p_.movement.movePointer(out.key);
            return;
        }
        // A cell that refuses the write would refuse the same typing again:
        // the edit ends, the cell keeps its content, the pointer stays.
        if (refused > 0)
            p_.host.showError(refused);
        else
            p_.host.beep();
    }
    // Reached by an abandoned entry and by a refused one; the redraw brings back the cell's
    // unchanged content.
    p_.host.setMode(mode::kReady);
    p_.host.redrawCurrentCell();
}

// Erasing passes the same kind of checks as a stored entry. A positive result is shown as a
// message, and nothing is then recalculated or redrawn here.
void MainLoop::eraseCurrentCell() {
    const CellAddress at = p_.pointerCell();
    WriteChecks checks = p_.state.checks;
    checks.userInput = keyFromKeyboard();
    const int refused = eraseCellValue(p_.store, at.column, at.row, checks, p_.changed);
    if (refused > 0) {
        p_.host.showError(refused);
        return;
    }
    recalcAfterChange(false);
}

}  // namespace tarvo
