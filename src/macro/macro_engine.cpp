/*
 * Feeds keystrokes from worksheet text to the key reader, which pulls them through readMacroKey. A
 * call makes at most one step: it steps a FOR loop, shows a waiting menu again, carries out a
 * command or yields a key, so an empty result can simply mean that no key came of this step.
 * Levels form a stack of cell and position, while a single text buffer serves them all and is
 * refilled when the top level's cell is not the buffered one. Commands set the position before
 * they act, because acting may branch, call or end the macro. Errors and breaks meet in
 * reportError, which either jumps to the trap or stops everything through endOfMacro.
 */
#include "macro/macro_engine.h"

#include <cmath>

#include "entry/entry.h"
#include "macro/keyword_table.h"
#include "macro/message_catalogue.h"
#include "screen/control_panel.h"
#include "store/cell_store.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

// A repeat count above this is not clamped to it: deliverKeyword falls back to a single keystroke.
constexpr int kMaxRepeat = 32000;
// Not negative, so startStartupMacros does not take a break that was already dealt with for a
// pending one.
constexpr int kBreakHandled = 2;

// Folds only a to z and leaves other bytes as they are, whatever the locale. Names, keywords and
// addresses go through it before they are looked up.
std::string upperText(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

}  // namespace

MacroEngine::MacroEngine(MacroEngineParts parts)
    : keys_(parts.keys),
      keyboard_(parts.keyboard),
      store_(parts.store),
      stack_(parts.stack),
      formulas_(parts.formulas),
      catalogue_(parts.catalogue),
      host_(parts.host),
      files_(parts.files),
      separator_(parts.argumentSeparator) {
    // The key reader holds a plain pointer to this engine from here on, so the reader must outlive
    // the engine, whose destructor takes the pointer back.
    keys_.setMacroRunner(this);
}

MacroEngine::~MacroEngine() {
    keys_.setMacroRunner(nullptr);
}

// ---------------------------------------------------------------- levels

void MacroEngine::pushLevel(CellAddress cell) {
    // Levels count from 1 and slot 0 stays idle, which is why the array has kMaxLevels + 1
    // entries. There is no bounds check here: callers must make sure that level_ is below
    // kMaxLevels.
    ++level_;
    // Position -1 stands before the first character, since readStep advances before it reads.
    levels_[size_t(level_)] = Level{cell, -1, 0};
    noteRunning();
}

// Compares with what the host last heard, so nested calls and returns between levels 1 and up
// cause no notice. The new state is recorded before the host is called.
void MacroEngine::noteRunning() {
    if (running() == toldRunning_) return;
    toldRunning_ = running();
    host_.macroRunningChanged(toldRunning_);
}

bool MacroEngine::startAtCell(CellAddress cell) {
    if (level_ >= kMaxLevels) {
        reportMacroError(kMsgMacroTooDeep);
        return false;
    }
    pushLevel(cell);
    return true;
}

// A defined range name wins over an address spelled the same way, and a range starts at its first
// cell. Text that is neither gives false without an error report.
bool MacroEngine::startByName(std::string_view name) {
    CellRange range;
    const std::string upper = upperText(name);
    if (!store_.nameRange(upper, &range) &&
        !parseRangeText(upper, store_.referenceLimits(), &range))
        return false;
    return startAtCell(range.first);
}

bool MacroEngine::startAtLevelOne(std::string_view name) {
    if (level_ != 0) return false;
    return startByName(name);
}

void MacroEngine::startStartupMacros() {
    if (keyboard_.breakPending() < 0 && keys_.breakEnabled()) return;
    // Each start is pushed on top of the one before, so they run in reverse: with all three names
    // defined they take levels 1, 2 and 3, and "\@" is read first, then "\0", then "\1".
    for (const char* name : {"\\1", "\\0", "\\@"}) {
        CellRange range;
        if (store_.nameRange(name, &range) && level_ < kMaxLevels) pushLevel(range.first);
    }
}

// Clamps to 0 through kMaxLevels. Only the change from a running macro to level 0 triggers the
// cleanup of endOfMacro; setting 0 while nothing runs leaves the session's state alone.
void MacroEngine::setLevel(int level) {
    if (level < 0) level = 0;
    if (level > kMaxLevels) level = kMaxLevels;
    const bool ended = level == 0 && level_ != 0;
    level_ = level;
    if (ended) endOfMacro();
    noteRunning();
}

// The menu belongs to the level being left, so it is released while level_ still points at it.
// Leaving level 1 ends the whole macro.
void MacroEngine::popLevel() {
    if (level_ <= 0) return;
    releaseMenu(level_);
    --level_;
    if (level_ == 0) endOfMacro();
}

// The handle is zeroed even when there is no MacroUi to give it back to, so a second release does
// nothing.
void MacroEngine::releaseMenu(int level) {
    MacroMenuHandle& menu = levels_[size_t(level)].pendingMenu;
    if (menu != 0 && ui_) ui_->releaseMacroMenu(menu);
    menu = 0;
}

void MacroEngine::clearPendingMenus() {
    for (int l = 1; l <= kMaxLevels; ++l) releaseMenu(l);
}

// Resets what belongs to one macro run: loops, trap, return level, call arguments, the text buffer
// and the frozen windows and panel. The SETKEY and drill-down tables are not touched and stay in
// force for later macros.
void MacroEngine::endOfMacro() {
    level_ = 0;
    clearPendingMenus();
    keys_.macroStateFlags() = 0;
    forLoops_.clear();
    trap_.reset();
    trapMessage_.reset();
    returnLevel_ = ReturnLevel{};
    callArguments_.clear();
    textLoaded_ = false;
    host_.setWindowsFrozen(false);
    host_.setPanelFrozen(false, false);
    // A graph the macro showed without waiting goes with it.
    host_.graphOff();
    // The host learns that the macro is over before the screen is repainted, so the repaint can
    // already show the new state.
    noteRunning();
    host_.refreshScreen();
}

// Type-ahead and forms are dropped even when no macro runs; the level cleanup follows only if one
// does.
void MacroEngine::stopMacro() {
    keys_.flush();
    if (ui_ && ui_->formActive()) ui_->endAllForms();
    if (level_ > 0) setLevel(0);
}

// Replaces the current level's place and leaves the depth unchanged, so nothing returns to the old
// cell. Dropping the buffer forces a fresh read even when the target is the cell being run, whose
// text may have changed.
void MacroEngine::branchTo(CellAddress cell) {
    current().cell = cell;
    current().position = -1;
    textLoaded_ = false;
}

// The caller's level keeps its cell and position, so reading goes on right after the calling
// command once the new level is popped. When the stack is full, the previous call arguments stay
// as they were.
bool MacroEngine::callAt(CellAddress cell, std::string args) {
    if (level_ >= kMaxLevels) {
        reportMacroError(kMsgMacroTooDeep);
        return false;
    }
    callArguments_ = std::move(args);
    pushLevel(cell);
    return true;
}

// A cell that holds no macro text pops its level; an empty label is passed
// over. True when the current level's text is in the buffer.
bool MacroEngine::loadLevelCell() {
    // Loops because popping a level uncovers its caller, whose own cell must then be loaded, and
    // that one may be at its end too.
    while (level_ > 0) {
        Level& l = current();
        // The buffer is trusted by address alone. A macro that rewrites the cell it is running
        // therefore goes on with the old text until something reloads it.
        if (textLoaded_ && textCell_ == l.cell) return true;
        textLoaded_ = false;
        const bool located = store_.cellLocate(l.cell.column, l.cell.row);
        const CellRecord* r = located ? &store_.current() : nullptr;
        const bool text =
            r && r->state() == CellFlags::kStateValue && (r->isLabel() || r->isString());
        if (!text) {
            popLevel();
            if (level_ == 0) return false;
            continue;
        }
        // The text is fetched straight after cellLocate, since getText works on the store's
        // current cell.
        std::string content = store_.getText();
        // Only an empty label is skipped here. A formula with an empty string value is loaded, and
        // readStep finds it finished at position 0 and moves on through endOfCell.
        if (content.empty() && r->isLabel()) {
            ++l.cell.row;
            l.position = -1;
            continue;
        }
        text_ = std::move(content);
        textCell_ = l.cell;
        textLoaded_ = true;
        return true;
    }
    return false;
}

// Moves to the cell below, except for a macro started from the key table, which is one cell long
// and ends here.
void MacroEngine::endOfCell() {
    if (level_ == returnLevel_.level && !returnLevel_.synchronous) {
        const uint16_t saved = returnLevel_.savedFlags;
        returnLevel_ = ReturnLevel{};
        popLevel();
        // Restored after the pop, because popping the last level runs endOfMacro, which zeroes the
        // flags.
        keys_.macroStateFlags() = saved;
        return;
    }
    if (current().pendingMenu != 0) return;
    ++current().cell.row;
    current().position = -1;
    textLoaded_ = false;
    // Loading at once, not at the next step, pops a level whose next cell holds no text. The line
    // after relies on this to see that a synchronous run's level is gone.
    loadLevelCell();
    if (returnLevel_.synchronous && level_ != returnLevel_.level) returnLevel_ = ReturnLevel{};
}

// ---------------------------------------------------------------- FOR

// Reading resumes at the level of the innermost FOR: the counter is stepped
// and the loop's subroutine called again, or the loop ends. True when a
// level was pushed.
bool MacroEngine::stepFor() {
    ForLoop& loop = forLoops_.back();
    double value = 0;
    if (store_.cellLocate(loop.counter.column, loop.counter.row) &&
        store_.current().state() == CellFlags::kStateValue && !store_.current().isLabel() &&
        !store_.current().isString()) {
        // The number travels over the value stack and is popped again at once. A counter cell that
        // is blank or holds text counts as 0.
        store_.pushCellValue();
        value = stack_.numberAt(stack_.level());
        stack_.pop();
    }
    // The first pass uses the counter as it stands. With 1 in the cell, step 1 and stop 3, the
    // subroutine runs for 1, 2 and 3; then 4 is stored, fails the test and ends the loop, so the
    // cell is left at 4.
    if (!loop.firstPass) {
        value += loop.step;
        storeNumber(loop.counter, value);
    }
    loop.firstPass = false;
    // The direction of the step decides the comparison, and the stop value itself is still run.
    const bool goOn = loop.stepPositive ? value <= loop.stop : value >= loop.stop;
    if (!goOn) {
        forLoops_.pop_back();
        return false;
    }
    if (level_ >= kMaxLevels) {
        forLoops_.pop_back();
        reportMacroError(kMsgMacroTooDeep);
        return true;
    }
    pushLevel(loop.subroutine);
    return true;
}

// ---------------------------------------------------------------- reading

void MacroEngine::checkInputEnded() {
    // A headless run whose keys are used up cannot press Ctrl-Break: a macro
    // that goes on long after that is stopped as by a break.
    if (!keyboard_.inputEnded()) {
        stepsSinceInputEnded_ = 0;
        return;
    }
    // Counts steps only while the input stays ended. The count goes back to 0 before the break, so
    // a macro started afterwards gets the full allowance.
    if (++stepsSinceInputEnded_ > stepsLimit_) {
        stepsSinceInputEnded_ = 0;
        breakMacro();
    }
}

std::optional<KeyCode> MacroEngine::readMacroKey() {
    // Levels below the floor belong to macros suspended by the synchronous run. Returning key 0
    // keeps them from being read until the run has unwound.
    if (level_ > 0 && level_ < syncFloor_) return KeyCode(0);  // the synchronous run is over
    checkInputEnded();
    // Tested after checkInputEnded, which may have just stopped the macro.
    if (level_ == 0) return std::nullopt;
    auto key = readStep();
    // This step may have popped the run's last level; key 0 then lets the waiting main-loop turn
    // finish. A real key is still handed over first.
    if (level_ < syncFloor_ && !key) return KeyCode(0);
    return key;
}

std::optional<KeyCode> MacroEngine::readStep() {
    // A FOR subroutine runs at a deeper level, so being back at the loop's own level means that a
    // pass is over. This comes before the cell is read, or the text after the FOR command would
    // run too early.
    if (!forLoops_.empty() && forLoops_.back().level == level_) {
        stepFor();
        return std::nullopt;
    }
    if (!loadLevelCell()) return std::nullopt;
    Level& l = current();
    // A menu whose choice was called as a subroutine stays on this level. When that subroutine
    // returns, the menu is shown again, until an outcome other than a choice releases it and
    // reading goes on.
    if (l.pendingMenu != 0 && ui_) {
        const MacroMenuHandle menu = l.pendingMenu;
        // The flag is up only while the menu is on screen, so that the chosen macro does not run
        // with it set.
        keys_.macroStateFlags() |= MacroState::kMacroMenu;
        const MacroMenuChoice choice = ui_->reshowMacroMenu(menu);
        keys_.macroStateFlags() &= uint16_t(~MacroState::kMacroMenu);
        if (choice.outcome == MacroMenuChoice::Outcome::kChosen) {
            callAt(choice.macroCell, {});
        } else {
            releaseMenu(level_);
        }
        return std::nullopt;
    }
    ++l.position;
    if (l.position >= int(text_.size())) {
        endOfCell();
        return std::nullopt;
    }
    // Read as unsigned, so character codes from 128 up are delivered as such and do not fall under
    // the control-code test below.
    const uint8_t c = uint8_t(text_[size_t(l.position)]);
    // Remembered so that reportMacroError can quote the text from the failing command onward.
    commandStart_ = l.position;
    if (c == '~') {
        host_.refreshScreen();
        return keys::enter;
    }
    if (c == '{') return braced();
    // In EDIT mode the same characters are ordinary typing and reach the entry line one by one.
    if (c == '/' && l.position + 1 < int(text_.size()) &&
        (text_[size_t(l.position) + 1] == 'X' || text_[size_t(l.position) + 1] == 'x') &&
        host_.mode() != mode::kEdit)
        return slashCommand();
    // Stray control codes are beeped at and passed over; the macro goes on.
    if (c < 32) {
        host_.beep();
        return std::nullopt;
    }
    return KeyCode(c);
}

std::optional<KeyCode> MacroEngine::braced() {
    Level& l = current();
    const int open = l.position;
    const int size = int(text_.size());
    // Gives -1 past the end of the text, which matches no character, so the look-ahead tests need
    // no bounds checks of their own.
    auto at = [&](int i) -> int { return i < size ? uint8_t(text_[size_t(i)]) : -1; };
    const int first = at(open + 1);
    if (first == '}') {
        l.position = open + 1;
        return std::nullopt;
    }
    // A remark runs to the first closing brace, quoted or not. Without one, the rest of the cell
    // is the remark.
    if (first == ';') {
        const size_t close = text_.find('}', size_t(open));
        l.position = close == std::string::npos ? size : int(close);
        return std::nullopt;
    }
    // Delivers a literal brace or tilde, the two characters that would otherwise start a command
    // or mean Enter.
    if ((first == '{' || first == '~') && at(open + 2) == '}') {
        l.position = open + 2;
        return KeyCode(first);
    }
    if (first == '?' && at(open + 2) == '}') {
        l.position = open + 2;
        keys_.macroStateFlags() |= MacroState::kPauseForInput;
        host_.refreshScreen();
        return std::nullopt;
    }
    int i = open + 1;
    int code = -1;
    bool repeat = false;
    std::string name;
    // A command may be stored as a number instead of a name: byte 1 or 2, then the code with its
    // low byte first. Bytes 1, 10, 1 give 10 + 256 = 266, the code /XQ uses for QUIT. Byte 2 also
    // permits a repeat count. The code bytes are taken by position, so one that equals a space or
    // brace does no harm.
    if ((first == 1 || first == 2) && open + 3 < size) {
        code = at(open + 2) | at(open + 3) << 8;
        repeat = first == 2;
        i = open + 4;
    } else {
        while (i < size && text_[size_t(i)] != ' ' && text_[size_t(i)] != '}')
            name += text_[size_t(i++)];
        name = upperText(name);
    }
    // The argument text runs to the matching brace; a quoted one does not end it.
    std::string args;
    if (i < size && text_[size_t(i)] == ' ') {
        ++i;
        bool quoted = false;
        while (i < size && (quoted || text_[size_t(i)] != '}')) {
            if (text_[size_t(i)] == '"') quoted = !quoted;
            args += text_[size_t(i++)];
        }
    }
    if (i >= size || text_[size_t(i)] != '}') {
        // Set before the report, because a trapped error branches and gives the level a new
        // position that must stand.
        l.position = size;
        reportMacroError(kMsgMacroCommand);
        return std::nullopt;
    }
    // Leaves the position on the closing brace; the next step advances past it. The command runs
    // after this, so a branch or call sees the place to return to.
    l.position = i;
    if (code < 0) {
        if (const KeywordEntry* entry = KeywordTable::find(name)) {
            code = entry->code;
            repeat = entry->repeatAllowed;
        } else {
            // A name that is no keyword is taken as the name of a subroutine, and runCommand
            // receives it for that.
            code = keyword::kSubroutineCall;
        }
    }
    if (args.size() > ArgumentList::kMaxText) {
        reportMacroError(kMsgMacroCommand);
        return std::nullopt;
    }
    if (keyword::isKey(code)) return deliverKeyword(code, repeat, args);
    if (keyword::isCommand(code)) {
        runCommand(code, name, args);
        return std::nullopt;
    }
    reportMacroError(kMsgMacroCommand);
    return std::nullopt;
}

// Turns a key keyword into its key code, with two exceptions that the engine handles itself: BEEP,
// and EDIT followed by a tilde on an input cell.
std::optional<KeyCode> MacroEngine::deliverKeyword(int code, bool repeat, const std::string& args) {
    if (code == keyword::kBeep) {
        int n = 1;
        // No argument means 1; an argument that cannot be read as a number gives 0.
        if (!args.empty()) n = readNumber(args).value_or(0);
        host_.beepKeyword(n);
        return std::nullopt;
    }
    if (code == keyword::kEditKey) {
        // EDIT~ on an input cell recalculates that cell in place.
        Level& l = current();
        const CellAddress at = host_.pointer();
        if (l.position + 1 < int(text_.size()) && text_[size_t(l.position) + 1] == '~' &&
            store_.cellLocate(at.column, at.row) &&
            (store_.currentFlags() & CellFlags::kInputCell)) {
            // Steps over the tilde as well, or its Enter would still be delivered after the
            // recalculation.
            ++l.position;
            host_.recalculateCell(at.column, at.row);
            return std::nullopt;
        }
    }
    int count = 1;
    if (repeat && !args.empty()) {
        const int level = stack_.level();
        std::optional<double> n;
        // A text, ERR or NA result leaves n empty, and the key is then pressed once, as it is for
        // a formula that fails.
        if (evaluate(args) && stack_.topTag() != ValueTag::kText &&
            stack_.topTag() != ValueTag::kErr && stack_.topTag() != ValueTag::kNA)
            n = stack_.numberAt(stack_.level());
        stack_.reset(level);
        if (!n || *n > kMaxRepeat) {
            count = 1;
        } else if (*n < 1) {
            // Less than 1 presses nothing, so 0.5 skips the key, while 3.9 is cut to 3.
            count = 0;
        } else {
            count = int(*n);
        }
    }
    if (count == 0) return std::nullopt;
    // This call returns the first press itself, so the reader is left with the remainder: a count
    // of 4 queues 3.
    if (count > 1) keys_.setRepeat(KeyCode(code), count - 1);
    return KeyCode(code);
}

// /X and a letter: the old form of the commands.
std::optional<KeyCode> MacroEngine::slashCommand() {
    Level& l = current();
    const int size = int(text_.size());
    const int letterAt = l.position + 2;
    // A missing letter becomes 0 and ends in the default case, which stops the macro.
    const char letter = letterAt < size ? char(upperText(text_.substr(size_t(letterAt), 1))[0]) : 0;
    auto readToTilde = [&](int& i) {
        std::string out;
        while (i < size && text_[size_t(i)] != '~') out += text_[size_t(i++)];
        return out;  // i stands on the '~' (or the end)
    };
    // An empty location means the cell under the pointer, as in "/XG~".
    auto location = [&](const std::string& text, CellRange* range) {
        if (text.empty()) {
            *range = CellRange::single(host_.pointer());
            return true;
        }
        return readLocation(text, range);
    };
    int i = letterAt + 1;
    switch (letter) {
        case 'Q':
            l.position = letterAt;
            runCommand(266, "QUIT", {});
            return std::nullopt;
        case 'R':
            l.position = letterAt;
            runCommand(267, "RETURN", {});
            return std::nullopt;
        case 'G':
        case 'C':
        case 'M': {
            const std::string text = readToTilde(i);
            // Stops on the tilde, which is thereby used up as the end of the argument and not
            // delivered as Enter. The bound covers a cell that ends without one.
            l.position = std::min(i, size);
            CellRange range;
            if (!location(text, &range)) {
                reportMacroError(kMsgMacroLocation);
                return std::nullopt;
            }
            if (letter == 'G') {
                branchTo(range.first);
            } else if (letter == 'C') {
                callAt(range.first, {});
            } else {
                runCommand(274, "MENUBRANCH", addressText(range.first));
            }
            return std::nullopt;
        }
        // A true condition goes on after the tilde, anything else drops the rest of the cell:
        // "/XIA1>5~/XGB2~" with 3 in A1 never reaches /XG and continues in the cell below. Text,
        // ERR, NA and unreadable formulas count as false.
        case 'I': {
            const std::string condition = readToTilde(i);
            l.position = std::min(i, size);
            const int level = stack_.level();
            bool goOn = false;
            if (evaluate(condition)) {
                const ValueTag tag = stack_.topTag();
                goOn = tag != ValueTag::kText && tag != ValueTag::kErr && tag != ValueTag::kNA &&
                       stack_.numberAt(stack_.level()) != 0;
            }
            stack_.reset(level);
            if (!goOn) skipRest();
            return std::nullopt;
        }
        case 'L':
        case 'N': {
            const std::string prompt = readToTilde(i);
            // Passes the tilde that ends the prompt, so that the second read picks up the target
            // cell.
            ++i;
            const std::string where = readToTilde(i);
            l.position = std::min(i, size);
            CellRange range;
            if (!location(where, &range)) {
                reportMacroError(kMsgMacroLocation);
                return std::nullopt;
            }
            runSlashPrompt(prompt, range.first, letter == 'N');
            return std::nullopt;
        }
        default:
            host_.beep();
            stopMacro();
            return std::nullopt;
    }
}

// ---------------------------------------------------------------- breaks and errors

void MacroEngine::breakMacro() {
    // Typed-ahead keys are dropped even if no macro is running.
    keys_.flush();
    if (!running()) return;
    // With a trap set, a break is handled like an error whose text is "Break", and the macro
    // carries on at the trap.
    if (trap_) {
        reportError("Break");
        return;
    }
    stopMacro();
    keys_.macroStateFlags() = 0;
    host_.setDrillRestriction(0);
    returnLevel_ = ReturnLevel{};
    keys_.setInputMode(false);
    keyboard_.setBreakPending(kBreakHandled);
}

void MacroEngine::reportMacroError(int message) {
    std::string text = catalogue_.text(message);
    if (level_ > 0) {
        if (!text.empty()) text += ' ';
        text += addressText(current().cell);
        text += ": ";
        // Quotes from the command to the end of the cell: a command at index 2 of "AB{FOO 1}~" is
        // shown as "{FOO 1}~". The buffer is quoted only if it holds the current level's cell.
        if (textLoaded_ && textCell_ == current().cell && commandStart_ < int(text_.size()))
            text += text_.substr(size_t(std::max(commandStart_, 0)));
    }
    reportError(text);
}

void MacroEngine::reportError(const std::string& text) {
    if (trap_ && running()) {
        const CellAddress target = *trap_;
        const std::optional<CellAddress> messageCell = trapMessage_;
        // The trap works once. It is copied and cleared before the message is stored, so a refused
        // write cannot lead back to it and stops the macro instead.
        trap_.reset();
        trapMessage_.reset();
        keys_.macroStateFlags() = 0;
        if (messageCell && storeLabel(*messageCell, text) != 0) {
            host_.showErrorText(text);
            stopMacro();
            return;
        }
        // All nesting is thrown away: subroutines, loops and waiting menus go, and the macro
        // continues at level 1 in the trap's cell.
        clearPendingMenus();
        forLoops_.clear();
        returnLevel_ = ReturnLevel{};
        level_ = 1;
        branchTo(target);
        return;
    }
    // Drops a report that arrives while another is still on display.
    if (reporting_) return;
    reporting_ = true;
    host_.showErrorText(text);
    reporting_ = false;
    stopMacro();
}

// ---------------------------------------------------------------- synchronous runs

void MacroEngine::runSynchronously(CellAddress cell) {
    if (level_ >= kMaxLevels) return;
    const int savedLevel = level_;
    const uint16_t savedFlags = keys_.macroStateFlags();
    const int savedMode = host_.mode();
    const ReturnLevel savedReturn = returnLevel_;
    const int savedFloor = syncFloor_;
    pushLevel(cell);
    const int runLevel = level_;
    keys_.macroStateFlags() = 0;
    host_.setMode(mode::kReady);
    returnLevel_ = ReturnLevel{runLevel, 0, true};
    // From here readMacroKey refuses to read levels below this run. The old floor is kept so that
    // synchronous runs can nest.
    syncFloor_ = runLevel;
    // The loop watches the depth and not a result, so a normal end, a stop and a trapped error
    // that drops below runLevel all finish it.
    host_.setSynchronousRun(true);
    while (level_ >= runLevel) host_.mainTurn();
    syncFloor_ = savedFloor;
    // Stays on when this run was itself started inside another synchronous run.
    host_.setSynchronousRun(savedFloor > 0);
    level_ = savedLevel;
    // The buffer may hold text of the finished run, so the outer level must load its cell again.
    textLoaded_ = false;
    keys_.macroStateFlags() = savedFlags;
    host_.setMode(savedMode);
    returnLevel_ = savedReturn;
}

// ---------------------------------------------------------------- key tables and drill-down

bool MacroEngine::keyTableKey(KeyCode key) {
    if (!keyTable_) return false;
    for (int row = keyTable_->first.row; row <= keyTable_->last.row; ++row) {
        auto text = cellText({keyTable_->first.column, int16_t(row)});
        if (!text || text->empty()) continue;
        std::optional<KeyCode> named;
        if (*text == "~") {
            named = keys::enter;
        } else if (text->size() == 1) {
            named = KeyCode(uint8_t((*text)[0]));
        } else if (text->front() == '{' && text->back() == '}') {
            if (const KeywordEntry* e =
                    KeywordTable::find(upperText(text->substr(1, text->size() - 2))))
                if (keyword::isKey(e->code)) named = KeyCode(e->code);
        }
        if (!named || *named != key) continue;
        // Without a free level the key is reported as not taken, so the caller can treat it as an
        // ordinary one.
        if (level_ >= kMaxLevels) return false;
        const uint16_t saved = keys_.macroStateFlags();
        keys_.macroStateFlags() = 0;
        pushLevel({int16_t(keyTable_->first.column + 1), int16_t(row)});
        // Makes endOfCell pop this level at the end of its cell and restore the flags that were in
        // force before the key.
        returnLevel_ = ReturnLevel{level_, saved, false};
        return true;
    }
    return false;
}

void MacroEngine::drillDown(CellAddress cell) {
    if (!drillTable_) return;
    for (int row = drillTable_->first.row; row <= drillTable_->last.row; ++row) {
        auto name = cellText({drillTable_->first.column, int16_t(row)});
        CellRange where;
        if (!name || !readLocation(*name, &where) || !where.contains(cell.column, cell.row))
            continue;
        const CellAddress macro{int16_t(drillTable_->first.column + 1), int16_t(row)};
        // The first row whose location holds the cell decides. If the cell beside it holds no
        // label, the search ends there and later rows are not tried.
        if (!store_.cellLocate(macro.column, macro.row) || !store_.current().isLabel() ||
            store_.current().state() != CellFlags::kStateValue)
            return;
        callAt(macro, where.first == where.last ? addressText(where.first) : rangeText(where));
        return;
    }
}

// ---------------------------------------------------------------- readers

bool MacroEngine::evaluate(const std::string& text) {
    const int level = stack_.level();
    if (formulas_.evaluateOnce(text, stack_) >= 0) {
        stack_.reset(level);
        return false;
    }
    return stack_.level() == level + 1;
}

bool MacroEngine::readLocation(const std::string& text, CellRange* out) {
    std::string upper = upperText(text);
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    while (!upper.empty() && upper.front() == ' ') upper.erase(0, 1);
    if (upper.empty()) return false;
    // Tries a range name first, then an address, and only then a formula whose text value is
    // itself a name or address. The formula gets the text as written, not the upper-case copy. A
    // numeric result is no location.
    if (store_.nameRange(upper, out)) return true;
    if (parseRangeText(upper, store_.referenceLimits(), out)) return true;
    const int level = stack_.level();
    bool ok = false;
    if (evaluate(text) && stack_.topTag() == ValueTag::kText) {
        const std::string value = upperText(stack_.topText());
        ok = !value.empty() &&
             (store_.nameRange(value, out) || parseRangeText(value, store_.referenceLimits(), out));
    }
    stack_.reset(level);
    return ok;
}

std::optional<double> MacroEngine::readReal(const std::string& text) {
    const int level = stack_.level();
    std::optional<double> out;
    if (evaluate(text)) {
        const ValueTag tag = stack_.topTag();
        // Only the numeric tags pass, so texts, ERR and NA give no value.
        if (tag == ValueTag::kSmall || tag == ValueTag::kLong || tag == ValueTag::kDouble ||
            tag == ValueTag::kFpu)
            out = stack_.numberAt(stack_.level());
    }
    stack_.reset(level);
    return out;
}

std::optional<int> MacroEngine::readNumber(const std::string& text) {
    auto value = readReal(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    // Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3, then keeps the low 16 bits as a signed
    // number: 40000 becomes -25536.
    return int(int16_t(int32_t(std::trunc(*value))));
}

// A string argument is a formula with a string value; text that is no
// formula at all (an unquoted literal such as the text of "first") is taken
// as it stands.
std::optional<std::string> MacroEngine::readString(const std::string& text) {
    const int level = stack_.level();
    std::optional<std::string> out;
    if (formulas_.evaluateOnce(text, stack_) >= 0) {
        // A formula that evaluates to something other than text, such as a number, gives nothing,
        // unlike text that cannot be evaluated.
        out = text;
    } else if (stack_.level() == level + 1 && stack_.topTag() == ValueTag::kText) {
        out = std::string(stack_.topText());
    }
    stack_.reset(level);
    return out;
}

int MacroEngine::storeTop(CellAddress cell) {
    const int refused = storeCellValue(store_, stack_, cell.column, cell.row, host_.writeChecks(),
                                       [this](int c, int r) { host_.cellWritten(c, r); });
    // A positive result is already a message number and is passed on; a negative one becomes the
    // location message. Callers need only test for 0.
    return refused > 0 ? refused : (refused < 0 ? kMsgMacroLocation : 0);
}

int MacroEngine::storeLabel(CellAddress cell, const std::string& text) {
    // A label keeps its text as given: the apostrophe makes it left-aligned
    // without taking a first character that looks like a prefix.
    stack_.pushText("'" + text);
    return storeTop(cell);
}

int MacroEngine::storeNumber(CellAddress cell, double value) {
    stack_.pushNumber(value);
    return storeTop(cell);
}

std::optional<std::string> MacroEngine::cellText(CellAddress cell) {
    if (!store_.cellLocate(cell.column, cell.row)) return std::nullopt;
    const CellRecord& r = store_.current();
    // Numbers and blanks give nothing, so callers can tell them from a label that is empty.
    if (r.state() != CellFlags::kStateValue || !(r.isLabel() || r.isString())) return std::nullopt;
    return store_.getText();
}

// Spells a key as macro text: a tilde for Enter, the character itself for codes 32 to 255,
// otherwise the braced keyword. A key without a keyword gives an empty string.
std::string MacroEngine::keyName(KeyCode key) const {
    if (key == keys::enter) return "~";
    if (key >= 32 && key < 256) return std::string(1, char(key));
    if (const KeywordEntry* e = KeywordTable::nameOf(key)) return std::string("{") + e->name + "}";
    return {};
}

}  // namespace tarvo
