// The macro commands: flow control, cells, prompts and text files (256-299),
// the screen and environment switches (900-954), windows, menu style and
// tables (955-967), and application menus, dialogs, colours, forms and
// messages (968-992).
#include <algorithm>
#include <cmath>

#include "core/app_layout.h"
#include "entry/entry.h"
#include "macro/keyword_table.h"
#include "macro/macro_engine.h"
#include "macro/message_catalogue.h"
#include "screen/control_panel.h"
#include "store/cell_store.h"
#include "store/name_table.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

// Longest label text that LET and PUT store, since both go through letValue; longer text is cut,
// not refused.
constexpr size_t kLetLimit = 228;
// Longest prompt, title, border text or bottom line taken from an argument; the rest is cut off.
constexpr size_t kLineLimit = 80;
// Upper bound on RECALC passes, so that a condition that does not come true cannot keep the macro
// there for good.
constexpr int kMaxIterations = 1000;
// Palette entries run from 0 to 34; COLOR, COLORTABLE and DISPLAY check against this before
// handing a number to the host.
constexpr int kPaletteEntries = 35;

std::string upperOf(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// APPENDBELOW and APPENDRIGHT: every range setting that ends on the line
// the target ends on (its last row, or its last column) grows over the
// lines appended. A range open to the last row already covers them.
struct AppendedLines {
    // True when rows were appended, so last rows are compared and moved; false for columns and
    // last columns.
    bool below;
    // The last row or column of the target as it was before the append.
    int line;
    // How many rows or columns the source added.
    int count;

    bool extend(int16_t& firstColumn, int16_t& lastColumn, int16_t& lastRow) const {
        if (firstColumn == 0) return false;  // unset
        int16_t& last = below ? lastRow : lastColumn;
        if (last != line) return false;
        last = int16_t(last + count);
        return true;
    }
    bool extend(StoredRange& r) const { return extend(r.firstColumn, r.lastColumn, r.lastRow); }
    bool extend(CellRange& r) const { return extend(r.first.column, r.last.column, r.last.row); }
    // The graph settings' ranges lie at the start of their block.
    bool extendGraphBlock(uint8_t* block) const {
        using Codec = FieldCodec<StoredRange>;
        // Tells the caller whether the block has to be stored again.
        bool changed = false;
        for (int i = 0; i < image::kGraphBlockRanges; ++i) {
            // The ranges are packed one after another in stored form, so each is loaded through
            // the codec, changed as a struct and written back to the same place.
            uint8_t* p = block + size_t(i) * Codec::kSize;
            StoredRange r = Codec::load(p);
            if (!extend(r)) continue;
            Codec::store(p, r);
            changed = true;
        }
        return changed;
    }
};

// Covers the three places where ranges are kept: the range names, the named graphs and the
// worksheet's settings image. It runs after the cells were copied, with the line the target ended
// on before the copy.
void extendRangeSettings(CellStore& store, WorksheetImage* image, const AppendedLines& lines) {
    NameTable& names = store.names();
    // The names are collected before any is defined again, so that a change to the table cannot
    // disturb a walk by row number.
    std::vector<std::string> all;
    for (int row = 1; row <= names.count(); ++row) all.push_back(names.nameAt(row));
    for (const std::string& name : all) {
        CellRange r;
        if (names.storedRange(name, &r) && lines.extend(r)) names.defineRange(name, r);
    }
    GraphNameTable& graphs = store.graphNames();
    std::vector<uint8_t> block(GraphNameTable::kSuffixBytes);
    for (int row = 1; row <= graphs.count(); ++row) {
        const std::string name = graphs.nameAt(row);
        if (graphs.suffixOf(name, block.data()) && lines.extendGraphBlock(block.data()))
            graphs.define(name, block.data());
    }
    // Without an image the names and graphs above have still been extended; just the settings are
    // left out.
    if (!image) return;
    for (const FieldInfo& f : imageFields()) {
        if (f.kind != FieldKind::kRange) continue;
        for (int i = 0; i < f.count; ++i) {
            // A setting may be an array of ranges, and its elements are reached by offset: with
            // offset 100 and size 6 the third element lies at 112.
            const Field<ImageTag, StoredRange> field{uint16_t(f.offset + i * f.size)};
            StoredRange r = image->get(field);
            if (lines.extend(r)) image->set(field, r);
        }
    }
    // This block is changed in place inside the image, so the result is not needed for writing it
    // back.
    lines.extendGraphBlock(image->span(image::graphSettings).data());
}

std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

}  // namespace

// Runs one command and turns its outcome into what the macro does next. The command methods do not
// report kFail or kBadLocation themselves; they return them and the report is made here. A command
// that has already shown its own message, or has already moved the macro elsewhere, returns
// kStopped so that nothing is added.
void MacroEngine::runCommand(int code, const std::string& name, const std::string& args) {
    const int level = stack_.level();
    const Outcome outcome = command(code, name, args);
    // Whatever a command left on the value stack is dropped here, also when it returned early in
    // the middle of an evaluation.
    stack_.reset(level);
    switch (outcome) {
        case Outcome::kOk:
        case Outcome::kStopped:
            break;
        case Outcome::kSkip:
            // The command may have ended the macro; with no level active there is no cell whose
            // rest could be skipped.
            if (level_ > 0) skipRest();
            break;
        case Outcome::kFail:
            reportMacroError(kMsgMacroCommand);
            break;
        case Outcome::kBadLocation:
            reportMacroError(kMsgMacroLocation);
            break;
    }
}

// Picks the group by code. The window commands get their arguments already split, while the others
// take the raw text, because flowCommand splits LET differently and hands a subroutine its
// arguments unsplit. A code outside the first three groups ends in applicationCommand, whose
// default case fails.
MacroEngine::Outcome MacroEngine::command(int code, const std::string& name,
                                          const std::string& args) {
    if (code >= 256 && code <= 299) return flowCommand(code, name, args);
    if (code >= 900 && code <= 954) return screenCommand(code, args);
    if (code >= 955 && code <= 967) {
        return windowCommand(code, splitArguments(args, separator_));
    }
    return applicationCommand(code, args);
}

// Separates "no range given" from "range not readable": a missing or empty argument returns true
// with nothing in out, and false is left for text that names no location. Callers take the empty
// result as the command's form without a range.
bool MacroEngine::optionalRange(const ArgumentList& a, int index, std::optional<CellRange>* out) {
    out->reset();
    if (index >= a.count || a[index].empty()) return true;
    CellRange range;
    if (!readLocation(a[index], &range)) return false;
    *out = range;
    return true;
}

// ---------------------------------------------------------------- 256-299

MacroEngine::Outcome MacroEngine::letValue(CellAddress cell, const std::string& text,
                                           ArgumentList::Suffix suffix) {
    // Stores the value of LET and PUT. Unless the suffix is :STRING the text is first tried as a
    // formula, so 2+3 stores the number 5, while 2+3:STRING stores the label 2+3. Text that does
    // not evaluate becomes a label as typed, except with :VALUE, where the command fails.
    int refused = 0;
    const int level = stack_.level();
    if (suffix != ArgumentList::string && evaluate(text)) {
        if (stack_.topTag() == ValueTag::kText) {
            // The text is copied out before the reset, which drops the value it was read from.
            std::string value = cut(std::string(stack_.topText()), kLetLimit);
            stack_.reset(level);
            refused = storeLabel(cell, value);
        } else {
            refused = storeTop(cell);
        }
    } else {
        // A failed evaluation may have left operands behind; they go before the text is stored as
        // a label.
        stack_.reset(level);
        if (suffix == ArgumentList::value) return Outcome::kFail;
        refused = storeLabel(cell, cut(text, kLetLimit));
    }
    // A refusal is the number of a message. It is reported here as itself, and kStopped keeps
    // runCommand from adding the general command error.
    if (refused != 0) {
        reportError(catalogue_.text(refused));
        return Outcome::kStopped;
    }
    return Outcome::kOk;
}

// Fills a subroutine's parameter cells from the text its caller passed. The suffix that counts is
// the one in DEFINE, not the one in the call: for the passed text 1+2, a parameter marked :VALUE
// receives 3 and an unmarked one the label 1+2. The cells are written in order, so those before an
// unreadable one keep their new contents.
MacroEngine::Outcome MacroEngine::defineArguments(const ArgumentList& a) {
    const ArgumentList given = splitArguments(callArguments_, separator_);
    // The counts must agree exactly; a call with too few or too many arguments fails before any
    // cell is written.
    if (given.count != a.count) return Outcome::kFail;
    for (int i = 0; i < a.count; ++i) {
        CellRange where;
        if (!readLocation(a[i], &where)) return Outcome::kBadLocation;
        if (a.suffix[size_t(i)] == ArgumentList::value) {
            const int level = stack_.level();
            if (!evaluate(given[i])) {
                stack_.reset(level);
                return Outcome::kBadLocation;
            }
            if (stack_.topTag() == ValueTag::kText) {
                // Copied before the reset, as in letValue.
                const std::string value(stack_.topText());
                stack_.reset(level);
                storeLabel(where.first, value);
            } else {
                storeTop(where.first);
            }
        } else {
            storeLabel(where.first, given[i]);
        }
    }
    return Outcome::kOk;
}

// Sets a loop up and does not run its body: it checks the arguments, writes the start value into
// the counter cell and records the loop with the level it belongs to. The arguments are counter,
// start, stop, step and subroutine.
MacroEngine::Outcome MacroEngine::forCommand(const ArgumentList& a) {
    if (a.count != 5) return Outcome::kFail;
    CellRange counter, subroutine;
    if (!readLocation(a[0], &counter) || !readLocation(a[4], &subroutine))
        return Outcome::kBadLocation;
    // Start, stop and step are read once. The loop record holds the numbers, so later changes to
    // the cells they came from do not alter a running loop.
    auto start = readReal(a[1]);
    auto stop = readReal(a[2]);
    auto step = readReal(a[3]);
    if (!start || !stop || !step) return Outcome::kFail;
    // Tested before the counter is written, so a loop nested too deep leaves the counter cell as
    // it was.
    if (int(forLoops_.size()) >= kMaxForLoops) return Outcome::kFail;
    if (storeNumber(counter.first, *start) != 0) return Outcome::kFail;
    forLoops_.push_back(
        ForLoop{level_, counter.first, true, *stop, *step, *step > 0, subroutine.first});
    return Outcome::kOk;
}

// Shows a macro menu and goes where the choice points: MENUBRANCH moves the current level there,
// MENUCALL enters it as a subroutine. When nothing is chosen the result is kOk and the macro goes
// on behind the command.
MacroEngine::Outcome MacroEngine::menuCommand(CellAddress at, bool call) {
    // While a macro menu is up, or GETPASSWORD is reading with the same flag, a second menu is
    // refused with a beep and the macro goes on.
    if (keys_.macroStateFlags() & MacroState::kMacroMenu) {
        host_.beep();
        return Outcome::kOk;
    }
    if (!ui_) return Outcome::kOk;  // no menu can be built: nothing happens
    keys_.macroStateFlags() |= MacroState::kMacroMenu;
    const MacroMenuChoice choice = ui_->runMacroMenu(at, call);
    // Cleared before the branch or call, so the chosen macro can open a menu of its own.
    keys_.macroStateFlags() &= uint16_t(~MacroState::kMacroMenu);
    if (choice.outcome != MacroMenuChoice::Outcome::kChosen) return Outcome::kOk;
    if (!call) {
        branchTo(choice.macroCell);
        return Outcome::kOk;
    }
    // The call may change level_, so the caller's level is noted first. The menu to be kept
    // belongs to that caller, not to the subroutine just entered.
    const int owner = level_;
    if (callAt(choice.macroCell, {}) && choice.keep != 0)
        levels_[size_t(owner)].pendingMenu = choice.keep;
    return Outcome::kOk;
}

// Reads one line from the key reader, echoing it through the host's prompt line. Enter returns the
// text, which may be empty; nothing is returned on Break, when no key comes, or on Escape with an
// empty line. Callers rely on this difference between an empty answer and none.
std::optional<std::string> MacroEngine::readPlainLine(const std::string& prompt,
                                                      const std::string& start) {
    std::string typed = start;
    keys_.macroStateFlags() |= MacroState::kReadingAnswer;
    std::optional<std::string> answer;
    for (;;) {
        host_.showPromptLine(prompt, typed);
        auto key = keys_.readNextKey();
        if (!key || *key == keys::breakKey) break;
        if (*key == keys::enter) {
            answer = typed;
            break;
        }
        // The first Escape clears a line that has text, and a second one abandons the prompt.
        if (*key == keys::escape) {
            if (typed.empty()) break;
            typed.clear();
        } else if (*key == keys::backspace) {
            // Printable codes are 32 to 255. At the entry limit a further character falls through
            // to the beep, as do function and arrow keys.
            if (!typed.empty()) typed.pop_back();
        } else if (*key >= 32 && *key < 256 && typed.size() < size_t(kEntryLimit)) {
            typed += char(*key);
        } else {
            host_.beep();
        }
    }
    // The loop is left only by break, so every ending passes here, where the flag is cleared and
    // the prompt line closed.
    keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
    host_.closePromptLine();
    return answer;
}

// The prompts without a MacroUi: the answer as a plain line, stored as the
// prompt would store it.
MacroEngine::Outcome MacroEngine::textPrompt(const ArgumentList& a, bool number) {
    // Serves GETLABEL and GETNUMBER. The target is the last argument and the prompt the one before
    // it, so with a single argument the prompt is empty.
    if (a.count < 1 || a.count > 2) return Outcome::kFail;
    CellRange target;
    if (!readLocation(a[a.count - 1], &target)) return Outcome::kBadLocation;
    std::string prompt;
    if (a.count == 2) {
        auto text = readString(a[0]);
        if (!text) return Outcome::kFail;
        prompt = cut(*text, kLineLimit);
    }
    if (ui_ && ui_->promptsBuilt()) {
        keys_.macroStateFlags() |= MacroState::kReadingAnswer;
        const PromptResult r =
            ui_->textPrompt(TextPrompt{prompt, target.first, number, false, getDefault_});
        keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
        // On this path the MacroUi has dealt with the answer itself; what remains is to report a
        // refusal. An abandoned prompt is no error and the macro goes on.
        if (r.outcome == PromptOutcome::kFailed) {
            reportError(catalogue_.text(r.message));
            return Outcome::kStopped;
        }
        return Outcome::kOk;
    }
    std::string start;
    if (getDefault_) start = cellText(target.first).value_or("");
    auto answer = readPlainLine(prompt, start);
    // With the default offered, abandoning the prompt keeps the cell as it is. Without it the code
    // below runs: GETLABEL stores an empty label and GETNUMBER stores ERR.
    if (!answer && getDefault_) return Outcome::kOk;
    int refused = 0;
    if (!number) {
        refused = storeLabel(target.first, answer.value_or(""));
    } else {
        const int level = stack_.level();
        // The answer is evaluated as a formula, so 12*3 stores 36. Text results, formulas that
        // cannot be read and a missing answer all end as ERR in the cell.
        if (answer && evaluate(*answer) && stack_.topTag() != ValueTag::kText) {
            refused = storeTop(target.first);
        } else {
            stack_.reset(level);
            stack_.pushErr();
            refused = storeTop(target.first);
        }
    }
    if (refused != 0) {
        reportError(catalogue_.text(refused));
        return Outcome::kStopped;
    }
    return Outcome::kOk;
}

// The prompt behind /XL and /XN. It differs from textPrompt in what happens to a bad or missing
// answer: /XN asks again instead of storing ERR, and an abandoned /XL ends the macro.
void MacroEngine::runSlashPrompt(const std::string& prompt, CellAddress target, bool number) {
    if (ui_ && ui_->promptsBuilt()) {
        keys_.macroStateFlags() |= MacroState::kReadingAnswer;
        const PromptResult r = ui_->textPrompt(TextPrompt{prompt, target, number, true, false});
        keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
        if (r.outcome == PromptOutcome::kFailed) reportError(catalogue_.text(r.message));
        // An abandoned number prompt does not stop the macro here, unlike an abandoned label
        // prompt.
        if (r.outcome == PromptOutcome::kAbandoned && !number) stopMacro();
        return;
    }
    for (;;) {
        auto answer = readPlainLine(prompt, {});
        if (!answer) {
            // /XL stops the macro; /XN asks again unless a break is pending.
            if (!number || keyboard_.breakPending() != 0) {
                stopMacro();
                return;
            }
            continue;
        }
        int refused = 0;
        if (!number) {
            refused = storeLabel(target, *answer);
        } else {
            const int level = stack_.level();
            if (!evaluate(*answer) || stack_.topTag() == ValueTag::kText) {
                // Drops what the attempt left on the stack before asking again; otherwise each bad
                // answer could make the stack grow.
                stack_.reset(level);
                host_.beep();
                continue;
            }
            refused = storeTop(target);
        }
        // A refused write is reported and ends the prompt; only an unreadable number leads to
        // another question.
        if (refused != 0) reportError(catalogue_.text(refused));
        return;
    }
}

// Runs the codes 256 to 299. Commands that move the macro mostly return kStopped, those that let
// it continue in the same cell return kOk, and IF returns kSkip when its condition does not hold.
MacroEngine::Outcome MacroEngine::flowCommand(int code, const std::string& name,
                                              const std::string& args) {
    // LET keeps the quotes of its second argument, so that evaluate sees a quoted string as a
    // string and not as a name or formula.
    const ArgumentList a = splitArguments(args, separator_, code == 286 ? 1 : -1);
    auto noArguments = [&] { return a.count == 0; };
    // A missing argument counts as an unreadable location, so callers need no check of their own
    // for it.
    auto location = [&](int i, CellRange* out) { return i < a.count && readLocation(a[i], out); };
    CellRange where;
    switch (code) {
        case 256:  // WINDOWSOFF
        case 257:  // WINDOWSON
            if (!noArguments()) return Outcome::kFail;
            host_.setWindowsFrozen(code == 256);
            return Outcome::kOk;
        case 258: {  // PANELOFF
            if (a.count > 1) return Outcome::kFail;
            bool clear = false;
            // The word may be a plain CLEAR or an expression that yields it; when it cannot be
            // read as a string the argument itself is compared. Any other word freezes the panel
            // without clearing it.
            if (a.count == 1) clear = upperOf(readString(a[0]).value_or(a[0])) == "CLEAR";
            host_.setPanelFrozen(true, clear);
            return Outcome::kOk;
        }
        case 259:  // PANELON
            host_.setPanelFrozen(false, false);
            return Outcome::kOk;
        case 264:  // BREAKOFF
        case 265:  // BREAKON
            keys_.setBreakOff(code == 264);
            return Outcome::kOk;
        case 266:  // QUIT
            stopMacro();
            return Outcome::kStopped;
        case 267: {  // RETURN
            // The level recorded in returnLevel_ needs more than a pop. Its record is copied and
            // reset before popLevel runs, and the saved state flags are put back afterwards unless
            // the call was synchronous.
            if (level_ == returnLevel_.level) {
                const uint16_t saved = returnLevel_.savedFlags;
                const bool synchronous = returnLevel_.synchronous;
                returnLevel_ = ReturnLevel{};
                popLevel();
                if (!synchronous) keys_.macroStateFlags() = saved;
            } else {
                popLevel();
            }
            // The pop has already set where the macro continues, so nothing may skip or report on
            // top of it.
            return Outcome::kStopped;
        }
        case 268: {  // RESTART
            // With a return level recorded, the macro falls back to that level, but not below 1,
            // and forgets the record. The loaded text belongs to the level left behind, so it is
            // marked for loading again.
            if (returnLevel_.level >= 0) {
                level_ = std::max(returnLevel_.level, 1);
                returnLevel_ = ReturnLevel{};
                textLoaded_ = false;
                return Outcome::kOk;
            }
            // Taken as a copy, because level 1 is overwritten below and may be the current one.
            // The macro continues at the same cell and position, but its callers are forgotten:
            // RESTART at level 4 leaves level 1 standing where level 4 stood.
            const Level here = current();
            // Menus kept for the dropped levels are released while level_ still counts those
            // levels.
            clearPendingMenus();
            level_ = 1;
            levels_[1] = Level{here.cell, here.position, 0};
            return Outcome::kOk;
        }
        case 269: {  // INDICATE
            if (a.count > 1) return Outcome::kFail;
            std::string text;
            if (a.count == 1) {
                // Two quote marks alone are passed on as they stand, which lets the host tell them
                // from INDICATE without an argument.
                if (args == "\"\"") {
                    text = "\"\"";
                } else {
                    auto value = readString(args);
                    if (!value) return Outcome::kFail;
                    text = cut(*value, 81);
                }
            }
            host_.setIndicator(text);
            return Outcome::kOk;
        }
        case 270: {  // GET
            if (a.count != 1) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            keys_.macroStateFlags() |= MacroState::kReadingAnswer;
            // The waiting mark covers just this one read and is taken back before the key is
            // examined, so that it is also cleared when no key came.
            keys_.setGetWaiting(true);
            auto key = keys_.readNextKey();
            keys_.setGetWaiting(false);
            keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
            if (!key) return Outcome::kStopped;
            // The cell receives the key's name in the macro language, not its code. The
            // recalculation after it lets formulas that depend on the cell follow before the next
            // command tests them.
            if (storeLabel(where.first, keyName(*key)) != 0) return Outcome::kFail;
            host_.recalculate();
            return Outcome::kOk;
        }
        case 271:  // GETLABEL
        case 272:  // GETNUMBER
            return textPrompt(a, code == 272);
        case 273: {  // LOOK
            if (a.count != 1) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            // The key is looked at but stays in the ring, so a later GET still receives it. With
            // no key waiting the cell gets an empty label, and LOOK does not wait.
            auto key = keys_.ring().peek();
            if (storeLabel(where.first, key ? keyName(*key) : std::string()) != 0)
                return Outcome::kFail;
            return Outcome::kOk;
        }
        case 274:  // MENUBRANCH
        case 275:  // MENUCALL
            if (a.count != 1) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            return menuCommand(where.first, code == 275);
        case 276: {  // WAIT
            if (a.count != 1) return Outcome::kFail;
            auto serial = readReal(a[0]);
            if (!serial) return Outcome::kFail;
            // The mode shown before the wait is put back afterwards, whatever it was.
            const int saved = host_.mode();
            host_.setMode(mode::kWait);
            host_.waitUntil(*serial, keys_.breakEnabled());
            host_.setMode(saved);
            return Outcome::kOk;
        }
        case 277:  // BRANCH
            if (a.count != 1) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            branchTo(where.first);
            return Outcome::kStopped;
        case 278:  // DEFINE
            return defineArguments(a);
        case 279: {  // DISPATCH
            if (a.count != 1) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            // Goes one step further than BRANCH: the argument names a cell whose text names the
            // target. If B1 holds C5, DISPATCH with B1 continues at C5, not at B1.
            auto text = cellText(where.first);
            CellRange target;
            if (!text || !readLocation(*text, &target)) return Outcome::kBadLocation;
            branchTo(target.first);
            return Outcome::kStopped;
        }
        case 280:  // FOR
            return forCommand(a);
        case 281:  // FORBREAK
            // Works only directly in the loop's subroutine, which runs one level above the loop:
            // for a loop begun at level 1 the level must be 2. From a deeper call, or with no
            // loop, it beeps and the macro goes on.
            if (forLoops_.empty() || level_ != forLoops_.back().level + 1) {
                host_.beep();
                return Outcome::kOk;
            }
            // The loop is removed before the level, so that coming back to the FOR command's level
            // finds no further round to run.
            forLoops_.pop_back();
            popLevel();
            return Outcome::kStopped;
        case 282: {  // IF
            if (a.count != 1) return Outcome::kFail;
            const int level = stack_.level();
            bool goOn = false;
            // Evaluates the raw text, since the split argument may have lost its quotes. The split
            // serves just to check that there is one argument.
            if (evaluate(args)) {
                const ValueTag tag = stack_.topTag();
                // Text, ERR and NA count as false, and so does a condition that cannot be
                // evaluated. Only a number other than 0 lets the rest of the cell run.
                goOn = tag != ValueTag::kText && tag != ValueTag::kErr && tag != ValueTag::kNA &&
                       stack_.numberAt(stack_.level()) != 0;
            }
            stack_.reset(level);
            return goOn ? Outcome::kOk : Outcome::kSkip;
        }
        case 283: {  // ONERROR
            if (a.count > 2) return Outcome::kFail;
            if (a.count == 0) {
                // ONERROR without arguments takes the trap away.
                trap_.reset();
                trapMessage_.reset();
                return Outcome::kOk;
            }
            if (!location(0, &where)) return Outcome::kBadLocation;
            // Both locations are read before either is stored, so a bad second argument leaves the
            // earlier trap in force. With one argument the old message cell is dropped.
            std::optional<CellAddress> message;
            if (a.count == 2) {
                CellRange m;
                if (!location(1, &m)) return Outcome::kBadLocation;
                message = m.first;
            }
            trap_ = where.first;
            trapMessage_ = message;
            return Outcome::kOk;
        }
        case 284: {  // BLANK
            if (a.count != 1) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            // Fetched once for the whole range; the recalculation too comes once, after the last
            // cell is erased, and not per cell.
            const WriteChecks checks = host_.writeChecks();
            for (int c = where.first.column; c <= where.last.column; ++c)
                for (int r = where.first.row; r <= where.last.row; ++r)
                    eraseCellValue(store_, c, r, checks,
                                   [this](int cc, int rr) { host_.cellWritten(cc, rr); });
            host_.recalculate();
            return Outcome::kOk;
        }
        case 285: {  // CONTENTS
            if (a.count < 2 || a.count > 4) return Outcome::kFail;
            CellRange source;
            if (!location(0, &where) || !location(1, &source)) return Outcome::kBadLocation;
            // Width 0 is what the host gets when no width is given. A negative or unreadable width
            // fails the command.
            int width = 0;
            if (a.count >= 3) {
                auto w = readNumber(a[2]);
                if (!w || *w < 0) return Outcome::kFail;
                width = *w;
            }
            // Stores the source as it is displayed, so a number arrives in the target as a label
            // of its formatted text.
            const std::string shown =
                host_.displayText(source.first.column, source.first.row, width);
            if (storeLabel(where.first, shown) != 0) return Outcome::kFail;
            return Outcome::kOk;
        }
        case 286:  // LET
            if (a.count != 2) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            return letValue(where.first, a[1], a.suffix[1]);
        case 287: {  // PUT
            if (a.count != 4) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            auto column = readNumber(a[1]);
            auto row = readNumber(a[2]);
            // The offsets count from 0 inside the range. In B2..D5, with three columns and four
            // rows, offsets 1 and 2 reach C4, while column offset 3 is outside and fails.
            if (!column || !row || *column < 0 || *row < 0 || *column >= where.columnCount() ||
                *row >= where.rowCount())
                return Outcome::kFail;
            return letValue(
                {int16_t(where.first.column + *column), int16_t(where.first.row + *row)}, a[3],
                a.suffix[3]);
        }
        case 288:    // RECALC
        case 289: {  // RECALCCOL
            if (a.count < 1 || a.count > 3) return Outcome::kFail;
            if (!location(0, &where)) return Outcome::kBadLocation;
            // Without a condition one pass; with one, passes until it holds,
            // at most the count given (or the largest count).
            int passes = a.count == 2 ? kMaxIterations : 1;
            // An explicit count is brought into 1 to 1000: 0 gives one pass and 5000 gives a
            // thousand.
            if (a.count == 3) {
                auto n = readNumber(a[2]);
                if (!n) return Outcome::kFail;
                passes = std::clamp(*n, 1, kMaxIterations);
            }
            // Stays empty without a condition, which tells the host that there is nothing to test.
            std::function<bool()> done;
            if (a.count >= 2) {
                const std::string condition = a[1];
                done = [this, condition] {
                    // The condition is kept as text and evaluated anew at each test, so it sees
                    // the values of the latest pass. If it cannot be read as a number it counts as
                    // not yet holding.
                    auto holds = readReal(condition);
                    return holds && *holds != 0;
                };
            }
            host_.recalculateRange(where, code == 289, passes, done);
            return Outcome::kOk;
        }
        case 290:
        case 291:
        case 292:
        case 293:
        case 294:
        case 295:
        case 296:
        case 297:
        case 298:
            return fileCommand(code, a);
        case 299: {  // a subroutine call
            CellRange target;
            // The subroutine is found by range name at the moment of the call, so a name defined
            // earlier in the same macro works.
            if (!store_.nameRange(name, &target)) return Outcome::kFail;
            // The argument text is passed on unsplit; DEFINE in the subroutine splits and stores
            // it.
            callAt(target.first, args);
            return Outcome::kStopped;
        }
        default:
            return Outcome::kFail;
    }
}

// ---------------------------------------------------------------- text files

MacroEngine::Outcome MacroEngine::fileCommand(int code, const ArgumentList& a) {
    // In the file commands success returns kSkip and a failed file operation returns kOk. Commands
    // written behind a file command in the same cell therefore run only when it did not work, and
    // serve as the macro's error handling. A wrong argument still fails as a macro error.
    CellRange where;
    auto location = [&](int i) { return i < a.count && readLocation(a[i], &where); };
    const bool open = file_.isOpen() && files_;
    switch (code) {
        case 290:  // CLOSE
            if (a.count != 0) return Outcome::kFail;
            file_.close();
            // CLOSE skips the rest of the cell whether or not a file was open.
            return Outcome::kSkip;
        case 291:    // FILESIZE
        case 292: {  // GETPOS
            if (a.count != 1) return Outcome::kFail;
            if (!location(0)) return Outcome::kBadLocation;
            if (!open) return Outcome::kOk;
            // Moving by 0 from the current place leaves the file where it is and returns the
            // position.
            const long long here = files_->seek(file_, 0, SEEK_CUR);
            long long value = here;
            if (code == 291) {
                // The size is the position of the end. The file is moved back at once, so that
                // FILESIZE does not disturb the next READ or WRITE.
                value = files_->seek(file_, 0, SEEK_END);
                files_->seek(file_, here, SEEK_SET);
            }
            if (value < 0) return Outcome::kOk;
            if (storeNumber(where.first, double(value)) != 0) return Outcome::kFail;
            return Outcome::kSkip;
        }
        case 293: {  // OPEN
            if (a.count != 2) return Outcome::kFail;
            auto name = readString(a[0]);
            auto modeText = readString(a[1]);
            if (!name || !modeText || modeText->empty()) return Outcome::kFail;
            // The first letter decides and its case does not matter, so "r" and "READ" mean the
            // same.
            const char letter = upperOf(modeText->substr(0, 1))[0];
            OpenMode openMode;
            Share share;
            switch (letter) {
                case 'R':
                    openMode = OpenMode::kRead;
                    share = Share::kDenyNone;
                    break;
                case 'W':
                    openMode = OpenMode::kCreate;
                    share = Share::kDenyAll;
                    break;
                case 'M':
                    openMode = OpenMode::kReadWrite;
                    share = Share::kDenyWrite;
                    break;
                case 'A':
                    openMode = OpenMode::kReadWrite;
                    share = Share::kDenyWrite;
                    break;
                default:
                    return Outcome::kFail;
            }
            // The file open before is closed ahead of the checks on the new one, so after an OPEN
            // that goes on in the cell no file is open. A bad mode letter has already failed above
            // and leaves the old file alone.
            file_.close();
            if (!files_) return Outcome::kOk;
            const std::string dosName = upperOf(*name);
            // Only mode W may create a file; R, M and A need one that exists.
            if (openMode != OpenMode::kCreate && !files_->fileExists(dosName)) return Outcome::kOk;
            file_ = files_->open(dosName, openMode, share, false);
            if (!file_.isOpen()) return Outcome::kOk;
            // Append is read-write access with the position set to the end, so the first WRITE
            // lands behind the existing contents.
            if (letter == 'A') files_->seek(file_, 0, SEEK_END);
            return Outcome::kSkip;
        }
        case 294:    // READ
        case 295: {  // READLN
            // READ takes a byte count and a cell, READLN just the cell; the cell is the last
            // argument in both.
            const int want = code == 294 ? 2 : 1;
            if (a.count != want) return Outcome::kFail;
            if (!location(want - 1)) return Outcome::kBadLocation;
            int count = kMaxReadBytes;
            if (code == 294) {
                auto n = readNumber(a[0]);
                if (!n) return Outcome::kFail;
                // A count below 0 or above the limit means as much as the limit allows; 0 is a
                // valid count and reads nothing.
                count = *n < 0 || *n > kMaxReadBytes ? kMaxReadBytes : *n;
            }
            if (!open) return Outcome::kOk;
            std::string text;
            if (code == 294) {
                text.resize(size_t(count));
                const long got = files_->read(file_, text.data(), text.size());
                // Reading no bytes means the end of the file, except when none were asked for:
                // then an empty label is stored and the command succeeds.
                if (got <= 0 && count > 0) return Outcome::kOk;  // at the end
                text.resize(size_t(std::max(got, 0L)));
            } else {
                char c = 0;
                long got = 0;
                bool any = false;
                // Reads byte by byte so that the file stands right behind the line feed
                // afterwards. Bytes past the limit are still consumed but not kept, so the next
                // READLN starts on the next line and not in the middle of this one.
                while ((got = files_->read(file_, &c, 1)) == 1) {
                    any = true;
                    if (c == '\n') break;
                    if (c != '\r' && int(text.size()) < kMaxReadBytes) text += c;
                }
                // Separates the end of the file from an empty line: an empty line has at least its
                // line feed, so it is stored as an empty label.
                if (!any) return Outcome::kOk;
            }
            if (storeLabel(where.first, text) != 0) return Outcome::kFail;
            return Outcome::kSkip;
        }
        case 296: {  // SETPOS
            if (a.count != 1) return Outcome::kFail;
            auto position = readReal(a[0]);
            // The position has to be a whole number: 10.5 fails the command, while a negative one
            // is taken as 0 below.
            if (!position || *position != std::trunc(*position)) return Outcome::kFail;
            if (!open) return Outcome::kOk;
            files_->seek(file_, std::max<long long>(0, (long long)*position), SEEK_SET);
            return Outcome::kSkip;
        }
        case 297:    // WRITE
        case 298: {  // WRITELN
            if (a.count != 1) return Outcome::kFail;
            auto text = readString(a[0]);
            if (!text) return Outcome::kFail;
            if (!open) return Outcome::kOk;
            if (code == 298) *text += "\r\n";
            const long written = files_->write(file_, text->data(), text->size());
            // A short write, as on a full disk, counts as a failure just like an error.
            if (written != long(text->size())) return Outcome::kOk;  // a failed write goes on here
            return Outcome::kSkip;
        }
        default:
            return Outcome::kFail;
    }
}

// ---------------------------------------------------------------- 900-954

MacroEngine::Outcome MacroEngine::screenCommand(int code, const std::string& args) {
    const ArgumentList a = splitArguments(args, separator_);
    CellRange where;
    auto location = [&](int i) { return i < a.count && readLocation(a[i], &where); };
    auto noArguments = [&] { return a.count == 0 ? Outcome::kOk : Outcome::kFail; };
    // A missing argument gives empty text and an unreadable one gives nothing, so callers can fail
    // on the second without refusing the first.
    auto textArgument = [&](int i) -> std::optional<std::string> {
        if (i >= a.count) return std::string();
        auto value = readString(a[i]);
        if (!value) return std::nullopt;
        return cut(*value, kLineLimit);
    };
    // Shared by the commands that answer with a text: their single argument is the cell that
    // receives it.
    auto storeText = [&](const std::string& text) {
        if (a.count != 1) return Outcome::kFail;
        if (!location(0)) return Outcome::kBadLocation;
        return storeLabel(where.first, text) == 0 ? Outcome::kOk : Outcome::kFail;
    };
    switch (code) {
        case 900:
        case 901:
            host_.setFrameShown(code == 900);
            return noArguments();
        case 902:
        case 903:
            host_.setEscapeDisabled(code == 903);
            // Both sides have to know: the host and the keyboard each hold their own switch for
            // Escape.
            keyboard_.setEscapeDisabled(code == 903);
            return noArguments();
        case 904:
        case 905:
            host_.setSlashDisabled(code == 905);
            return noArguments();
        case 907:
        case 908:
            // The message catalogue follows the same switch as the application state; if the host
            // refuses the setting, the command fails.
            catalogue_.setKeepOpen(code == 907);
            return host_.setSaveApplication(code == 907) ? noArguments() : Outcome::kFail;
        case 909:
        case 910:
            host_.setBottomLineShown(code == 909);
            return noArguments();
        case 911:
        case 912:
            // Read later by GETLABEL, GETNUMBER and GETRANGE, which then offer the target cell's
            // contents as the answer to edit.
            getDefault_ = code == 911;
            return noArguments();
        case 913:    // SETTITLE
        case 930: {  // SETBORDER
            if (a.count < 1 || a.count > 2) return Outcome::kFail;
            auto n = readNumber(a[0]);
            auto text = textArgument(1);
            if (!n || !text) return Outcome::kFail;
            if (code == 913) {
                // Titles are numbered 1 to 3 and border texts 0 to 2. Without a second argument
                // the text passed is empty.
                if (*n < 1 || *n > 3) return Outcome::kFail;
                host_.setTitle(*n, *text);
            } else {
                if (*n < 0 || *n > 2) return Outcome::kFail;
                host_.setBorderText(*n, *text);
            }
            return Outcome::kOk;
        }
        case 914:  // PAUSEPG
        case 943:  // PAUSE
            // Just sets the flag; the pause itself does not happen in this call.
            keys_.macroStateFlags() |= code == 914 ? MacroState::kPausePage : MacroState::kPause;
            return Outcome::kSkip;  // the macro resumes at the next cell
        case 915:
        case 916:
        case 917:
        case 918:
        case 919:
        case 920:
        case 921:
        case 922:
        case 923:
        case 924:
        case 925:
        case 926: {
            // plain, Shift, Alt, Ctrl in the order of the codes
            static constexpr int kOffsets[] = {0, 36, 12, 24};
            // The twelve codes form three groups of four: key normal, key off, key runs a macro.
            // The remainder picks the shift state. For code 924, 9 / 4 gives group 2 and 9 % 4
            // gives offset 36, so with argument 3 a macro is put on key 39, which is Shift with
            // F3.
            const int group = (code - 915) / 4;
            const int offset = kOffsets[(code - 915) % 4];
            const int wanted = group == 2 ? 2 : 1;
            if (a.count != wanted) return Outcome::kFail;
            auto n = readNumber(a[0]);
            if (!n || *n < 1 || *n > 12) return Outcome::kFail;
            if (group == 0) {
                keys_.setFunctionKey(*n + offset, KeyReader::kKeyNormal);
            } else if (group == 1) {
                keys_.setFunctionKey(*n + offset, KeyReader::kKeyOff);
            } else {
                if (!location(1)) return Outcome::kBadLocation;
                // The location is resolved now and kept as an address, so defining the name anew
                // later does not move the key's macro.
                keys_.setFunctionKey(*n + offset, KeyReader::kKeyMacro, addressText(where.first));
            }
            return Outcome::kOk;
        }
        case 927:
        case 928:
            host_.setPointerShown(code == 927);
            return noArguments();
        case 931:
        case 944:
        case 945:
        case 946: {
            if (a.count != 1) return Outcome::kFail;
            auto text = textArgument(0);
            if (!text) return Outcome::kFail;
            // Code 931 becomes 0, and 944, 945 and 946 become 1, 2 and 3.
            host_.setBottomLine(code == 931 ? 0 : code - 943, *text);
            return Outcome::kOk;
        }
        case 932: {  // CONTEXT
            if (a.count != 1) return Outcome::kFail;
            auto n = readNumber(a[0]);
            if (!n || *n < 0) return Outcome::kFail;
            keys_.setHelpContext(*n);
            return Outcome::kOk;
        }
        case 933: {  // RESTRICT
            std::optional<CellRange> range;
            if (a.count > 1) return Outcome::kFail;
            if (!optionalRange(a, 0, &range)) return Outcome::kBadLocation;
            host_.setRestrict(range);
            return Outcome::kOk;
        }
        case 934:
        case 935:
            host_.setCompressFiles(code == 935);
            return noArguments();
        case 936: {  // DRILL
            const CellAddress at = host_.pointer();
            // cellLocate has to come first, since currentFlags speaks of the cell it found. On a
            // cell without the drill-down flag nothing happens and the macro goes on.
            if (store_.cellLocate(at.column, at.row) &&
                (store_.currentFlags() & CellFlags::kDrillDown))
                drillDown(at);
            return Outcome::kOk;
        }
        case 937: {  // DRILLDOWN
            if (a.count > 1) return Outcome::kFail;
            std::optional<CellRange> table;
            if (!optionalRange(a, 0, &table)) return Outcome::kBadLocation;
            // Sets or clears the drill-down flag on the cells a table refers to. The table's first
            // column holds range names or addresses, one per row; rows that are blank or cannot be
            // read are passed over.
            auto mark = [&](const CellRange& t, bool on) {
                for (int row = t.first.row; row <= t.last.row; ++row) {
                    auto name = cellText({t.first.column, int16_t(row)});
                    CellRange cells;
                    if (!name || !readLocation(*name, &cells)) continue;
                    for (int c = cells.first.column; c <= cells.last.column; ++c)
                        for (int r = cells.first.row; r <= cells.last.row; ++r) {
                            // A flag needs a cell to sit on, so marking creates missing cells
                            // without a value. Unmarking creates none.
                            if (on && !store_.cellLocate(c, r))
                                store_.ensureCell(c, r, CellFlags::kStateNoValue);
                            if (!store_.cellLocate(c, r)) continue;
                            const uint16_t f = store_.currentFlags();
                            store_.setFlags(on ? uint16_t(f | CellFlags::kDrillDown)
                                               : uint16_t(f & ~CellFlags::kDrillDown));
                        }
                }
            };
            // The old table is unmarked before the new one is marked; the other way round, cells
            // listed in both would lose their flag.
            if (drillTable_) mark(*drillTable_, false);
            drillTable_ = table;
            if (drillTable_) mark(*drillTable_, true);
            return Outcome::kOk;
        }
        case 938:
            host_.setDrillRestriction(-1);
            return noArguments();
        case 939:
            host_.setDrillRestriction(0);
            return noArguments();
        case 952:
            host_.setDrillRestriction(99);
            return noArguments();
        case 940: {  // GRAPHON
            if (a.count > 2) return Outcome::kFail;
            std::string graph;
            if (a.count >= 1) graph = readString(a[0]).value_or(a[0]);
            // The graph is displayed unless the second argument is exactly NODISPLAY, in any case.
            const bool display = !(a.count == 2 && upperOf(a[1]) == "NODISPLAY");
            // In menu mode the host is not asked at all. This and a graph that cannot be shown
            // give a beep, not a macro error.
            if (host_.mode() == mode::kMenu || !host_.graphOn(upperOf(graph), display))
                host_.beep();
            return Outcome::kOk;
        }
        case 947:
            host_.graphOff();
            return noArguments();
        case 941: {  // GETFILE
            if (a.count != 3) return Outcome::kFail;
            auto extension = readString(a[0]);
            // An empty directory is the current one.
            auto directory = a[1].empty() ? std::optional<std::string>("") : readString(a[1]);
            if (!extension || !directory) return Outcome::kFail;
            if (!location(2)) return Outcome::kBadLocation;
            std::string ext = *extension;
            // A leading dot is dropped before the cut to three characters, so ".TXT" gives TXT and
            // "html" gives htm.
            if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
            FilePrompt request{cut(ext, 3), cut(*directory, 64), where.first};
            if (ui_ && ui_->promptsBuilt()) {
                keys_.macroStateFlags() |= MacroState::kReadingAnswer;
                const PromptResult r = ui_->filePrompt(request);
                keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
                if (r.outcome == PromptOutcome::kFailed) return Outcome::kFail;
                return Outcome::kOk;
            }
            auto answer = readPlainLine(request.directory + "*." + request.extension, {});
            // An empty or abandoned answer leaves the target cell unchanged.
            if (answer && !answer->empty()) storeLabel(where.first, upperOf(*answer));
            host_.recalculate();
            return Outcome::kOk;
        }
        case 942: {  // FEXISTREPL
            if (a.count != 2) return Outcome::kFail;
            auto name = readString(a[0]);
            if (!name) return Outcome::kFail;
            if (!location(1)) return Outcome::kBadLocation;
            const std::string dosName = upperOf(*name);
            // 0 tells the macro that the name is free to write to, because there was no such file
            // or it was replaced or backed up; 1 means cancelled.
            int result = 0;
            if (files_ && files_->fileExists(dosName)) {
                ReplaceChoice choice = ReplaceChoice::kCancel;
                keys_.macroStateFlags() |= MacroState::kReadingAnswer;
                if (ui_ && ui_->promptsBuilt()) {
                    choice = ui_->fileExistsPrompt(dosName);
                } else {
                    auto answer = readPlainLine(dosName + ": Replace, Backup, Cancel?", {});
                    // Only the first letter counts. An empty or abandoned answer becomes C, and
                    // any letter other than R or B also cancels, so the file is touched only on a
                    // clear choice.
                    const char c = answer && !answer->empty() ? upperOf(*answer)[0] : 'C';
                    if (c == 'R') {
                        // If the file cannot be deleted the choice turns into a cancel, so the
                        // macro is not told that the name is free.
                        choice = files_->remove(dosName) ? ReplaceChoice::kReplace
                                                         : ReplaceChoice::kCancel;
                    } else if (c == 'B') {
                        std::string backup = dosName;
                        const size_t slash = backup.find_last_of("\\:");
                        const size_t dot = backup.rfind('.');
                        // A dot counts as the start of the extension only behind the last
                        // backslash or colon. C:\X\A.DOC becomes C:\X\A.BAK, while C:\X.Y\A has
                        // its dot in the directory and becomes C:\X.Y\A.BAK.
                        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                            backup.resize(dot);
                        backup += ".BAK";
                        // An earlier backup is removed first, so that it does not stand in the way
                        // of the rename.
                        files_->remove(backup);
                        choice = files_->rename(dosName, backup) ? ReplaceChoice::kBackup
                                                                 : ReplaceChoice::kCancel;
                    }
                }
                keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
                result = choice == ReplaceChoice::kCancel ? 1 : 0;
            }
            if (storeNumber(where.first, result) != 0) return Outcome::kFail;
            return Outcome::kOk;
        }
        case 948: {  // SYSTEM
            if (a.count > 1) return Outcome::kFail;
            std::string commandText;
            if (a.count == 1) {
                auto value = readString(a[0]);
                if (!value) return Outcome::kFail;
                commandText = *value;
            }
            host_.runCommand(commandText);
            return Outcome::kOk;
        }
        case 949:
            return storeText(host_.currentDirectory());
        case 953:
            return storeText(host_.dataDirectory());
        case 950: {  // RESTOREPOS
            if (a.count != 1) return Outcome::kFail;
            if (!location(0)) return Outcome::kBadLocation;
            auto text = cellText(where.first);
            std::array<int, 8> numbers{};
            int count = 0;
            if (text) {
                const char* p = text->c_str();
                // Reads up to eight whole numbers separated by blanks or commas and stops at the
                // first thing that is not a number. SAVEPOS writes this form, with single blanks.
                while (*p && count < 8) {
                    char* end = nullptr;
                    const long n = std::strtol(p, &end, 10);
                    if (end == p) break;
                    numbers[size_t(count++)] = int(n);
                    p = end;
                    while (*p == ' ' || *p == ',') ++p;
                }
            }
            const int m = host_.mode();
            // Fewer than eight numbers, another mode than ready or menu, or a refusal by the host
            // all end as a bad location. The host is asked only after the first two tests pass.
            if (count != 8 || (m != mode::kReady && m != mode::kMenu) ||
                !host_.restorePosition(numbers))
                return Outcome::kBadLocation;
            return Outcome::kOk;
        }
        case 951: {  // SAVEPOS
            const std::array<int, 8> numbers = host_.position();
            std::string text;
            for (int n : numbers) {
                if (!text.empty()) text += ' ';
                text += std::to_string(n);
            }
            return storeText(text);
        }
        default:
            return Outcome::kFail;
    }
}

// ---------------------------------------------------------------- 955-967

MacroEngine::Outcome MacroEngine::windowCommand(int code, const ArgumentList& a) {
    // A wrong argument count here does nothing.
    std::optional<CellRange> range;
    // NAMEBOX's box is at least 3 lines tall, HELPBOX's starts on line 3 at
    // the highest; both fit the screen, whatever its height.
    auto box = [&](Box defaults, bool nameBox) -> std::optional<Box> {
        // Returns the box to use, or nothing for a wrong argument count, upon which the caller
        // changes nothing. Without arguments the default box goes through the same limits, so it
        // too is fitted to the screen.
        if (a.count != 0 && a.count != 2) return std::nullopt;
        Box b = defaults;
        if (a.count == 2) {
            b.top = readNumber(a[0]).value_or(3);
            b.height = readNumber(a[1]).value_or(18);
        }
        const int lines = host_.screenLines();
        if (b.height < 1) b.height = 18;
        if (nameBox && b.height < 3) b.height = 3;
        // The height is limited first because the top depends on it. On 25 lines, top 20 with
        // height 10 is moved up to 15, and height 40 is cut to 23.
        b.height = std::min(b.height, lines - 2);
        if (!nameBox && b.top < 3) b.top = 3;
        b.top = std::max(1, std::min(b.top, lines - b.height));
        return b;
    };
    switch (code) {
        case 955: {  // AUTOTITLE
            if (a.count == 0) {
                host_.setAutoTitle(std::nullopt);
            } else if (a.count == 2) {
                auto c = readNumber(a[0]);
                auto r = readNumber(a[1]);
                // Both numbers must be readable; otherwise the present setting stays.
                if (c && r) host_.setAutoTitle(CellAddress{int16_t(*c), int16_t(*r)});
            }
            return Outcome::kOk;
        }
        case 956: {  // DISPLAY
            if (a.count < 1 || a.count > 8) return Outcome::kFail;
            std::vector<std::string> lines;
            CellRange source;
            // The argument is tried as a location first, so a text that is also a range name shows
            // the range. Each row becomes one line, made of the displayed texts of its cells
            // joined together.
            if (readLocation(a[0], &source)) {
                for (int r = source.first.row; r <= source.last.row; ++r) {
                    std::string line;
                    for (int c = source.first.column; c <= source.last.column; ++c)
                        line += host_.displayText(c, r, 0);
                    lines.push_back(line);
                }
            } else {
                auto text = readString(a[0]);
                if (!text) return Outcome::kFail;
                lines.push_back(*text);
            }
            // An empty argument takes its default like a missing one, so arguments in the middle
            // can be left out: with the second empty and the third 10, left is 3 and top is 10.
            auto number = [&](int i, int fallback) {
                return i < a.count && !a[i].empty() ? readNumber(a[i]).value_or(fallback)
                                                    : fallback;
            };
            const int left = number(1, 3);
            const int top = std::max(number(2, 5), 1);
            const int right = number(3, 0);
            const int bottom = number(4, 0);
            const int colour = number(5, 19);
            const int frame = number(6, 10);
            const bool keep = number(7, 0) != 0;
            if (colour < 0 || colour >= kPaletteEntries) return Outcome::kFail;
            if (!host_.displayBox(lines, left, top, right, bottom, colour, frame, keep))
                return Outcome::kFail;
            return Outcome::kOk;
        }
        case 958:  // HELPBOX
            if (auto b = box(Box{}, false)) {
                helpBox_ = *b;
                host_.setHelpBox(b->top, b->height);
            }
            return Outcome::kOk;
        case 960:  // NAMEBOX
            if (auto b = box(Box{}, true)) {
                // Recorded in the engine even when there is no MacroUi to pass it on to.
                nameBox_ = *b;
                if (ui_) ui_->setNameBox(b->top, b->height);
            }
            return Outcome::kOk;
        case 959:  // HELPTABLE
        case 964:  // SETKEY
        case 965:  // TEMPLATETABLE
            if (a.count > 1) return Outcome::kOk;
            // Without an argument the range stays empty, and that is what is stored or passed on,
            // replacing the table set before. The key table is held by the engine itself, the
            // other two go to the host.
            if (!optionalRange(a, 0, &range)) return Outcome::kBadLocation;
            if (code == 959) host_.setHelpTable(range);
            if (code == 964) keyTable_ = range;
            if (code == 965) host_.setTemplateTable(range);
            return Outcome::kOk;
        case 961: {  // POPUPMENU
            if (a.count == 0) {
                if (ui_) ui_->setPopUpPosition(std::nullopt);
            } else if (a.count == 2) {
                auto c = readNumber(a[0]);
                auto r = readNumber(a[1]);
                if (c && r && ui_) ui_->setPopUpPosition(CellAddress{int16_t(*c), int16_t(*r)});
            }
            return Outcome::kOk;
        }
        case 962:
        case 963:
            if (a.count == 0 && ui_)
                ui_->setMenuStyle(code == 962 ? MenuStyle::kPullDown : MenuStyle::kRing);
            return Outcome::kOk;
        case 966:
        case 967:
            if (a.count == 0) host_.setInCellEditing(code == 966);
            return Outcome::kOk;
        default:
            return Outcome::kFail;
    }
}

// ---------------------------------------------------------------- 968-992

MacroEngine::Outcome MacroEngine::applicationCommand(int code, const std::string& args) {
    const ArgumentList a = splitArguments(args, separator_);
    CellRange where;
    auto location = [&](int i) { return i < a.count && readLocation(a[i], &where); };
    auto noArguments = [&] { return a.count == 0 ? Outcome::kOk : Outcome::kFail; };
    std::optional<CellRange> range;
    switch (code) {
        case 968:    // APPMENU
        case 974:    // DELMENU
        case 984: {  // HINTTABLE
            if (a.count > 1) return Outcome::kFail;
            if (!optionalRange(a, 0, &range)) return Outcome::kBadLocation;
            // Without a MacroUi there is nothing to remove or hint at, so only putting up a menu,
            // APPMENU with a range, is a failure.
            if (!ui_) return code == 968 && range ? Outcome::kFail : Outcome::kOk;
            const bool ok = code == 968   ? ui_->appMenu(range)
                            : code == 974 ? ui_->delMenu(range)
                                          : ui_->hintTable(range);
            return ok ? Outcome::kOk : Outcome::kFail;
        }
        case 969:
        case 970:
            return Outcome::kOk;  // accepted, nothing to do
        case 971:
            host_.clearScreen();
            return noArguments();
        case 972: {  // COLOR
            if (a.count > 2) return Outcome::kFail;
            if (a.count == 0) {
                host_.setColour(-1, std::nullopt);
                return Outcome::kOk;
            }
            auto entry = readNumber(a[0]);
            // An entry outside the palette fails here, whereas COLORTABLE passes over such a row
            // and carries on.
            if (!entry || *entry < 0 || *entry >= kPaletteEntries) return Outcome::kFail;
            std::optional<int> attribute;
            if (a.count == 2) {
                attribute = readNumber(a[1]);
                if (!attribute || *attribute < 0 || *attribute > 255) return Outcome::kFail;
            }
            host_.setColour(*entry, attribute);
            return Outcome::kOk;
        }
        case 973: {  // COLORTABLE
            if (a.count > 1) return Outcome::kFail;
            if (!optionalRange(a, 0, &range)) return Outcome::kBadLocation;
            if (!range) {
                host_.setColour(-1, std::nullopt);
                return Outcome::kOk;
            }
            for (int r = range->first.row; r <= range->last.row; ++r) {
                // Reads a cell of this row as a whole number, with any fraction cut off. Blank
                // cells, labels and string results give nothing.
                auto number = [&](int column) -> std::optional<int> {
                    if (!store_.cellLocate(column, r)) return std::nullopt;
                    const CellRecord& rec = store_.current();
                    if (rec.state() != CellFlags::kStateValue || rec.isLabel() || rec.isString())
                        return std::nullopt;
                    // The value goes over the stack and is popped at once, so a long table does
                    // not fill it up.
                    store_.pushCellValue();
                    const double v = stack_.numberAt(stack_.level());
                    stack_.pop();
                    return int(v);
                };
                auto entry = number(range->first.column);
                if (!entry || *entry < 0 || *entry >= kPaletteEntries) continue;
                // A second column without a number passes no attribute, just as COLOR does with a
                // single argument.
                host_.setColour(*entry, number(range->first.column + 1));
            }
            // One redraw after the whole table and not one per entry.
            host_.redrawScreen();
            return Outcome::kOk;
        }
        case 975:
        case 976:
        case 977:
            // Codes 975 to 977 become the modes 0 to 2.
            if (ui_) ui_->setDialogMode(code - 975);
            return noArguments();
        case 978: {  // EDITBOX
            if (a.count > 2) return Outcome::kFail;
            int column = a.count >= 1 ? readNumber(a[0]).value_or(0) : 0;
            int row = a.count >= 2 ? readNumber(a[1]).value_or(0) : 0;
            // Columns outside 1 to 60 become 0, the value for the default place; an argument that
            // is missing or unreadable also gives 0.
            if (column < 1 || column > 60) column = 0;
            // Whether three lines fit below the row is the box's to decide:
            // the screen may have 25, 43 or 50 lines.
            if (row < 1) row = 0;
            if (ui_) ui_->setEditBox(column, row);
            return Outcome::kOk;
        }
        case 979:
        case 980:
            host_.setSealFiles(code == 980);
            return noArguments();
        case 981:    // FATAL
        case 985: {  // NONFATAL
            if (code == 985 && (a.count < 1 || a.count > 2)) return Outcome::kFail;
            // The argument is shown as written and not evaluated, so a cell address appears as its
            // own text.
            std::string text = a.count >= 1 ? a[0] : std::string("Macro Execution Halted");
            int context = 0;
            if (code == 985 && a.count == 2) {
                auto n = readNumber(a[1]);
                if (!n) return Outcome::kFail;
                context = *n;
                // The hint is added only when a help context came with the message.
                text += " (Press [F1] for help)";
            }
            // Keys typed ahead are discarded first, so that they cannot act on the message before
            // it has been seen.
            keys_.flush();
            host_.showMessageLine(text, context);
            if (code == 981) {
                stopMacro();
                return Outcome::kStopped;
            }
            return Outcome::kOk;
        }
        case 982: {  // GETPASSWORD
            if (a.count != 1) return Outcome::kFail;
            // The argument has to be a readable location, though nothing is written to it here.
            if (!location(0)) return Outcome::kBadLocation;
            std::optional<std::string> typed;
            // Uses the menu flag and not the answer flag, so menuCommand refuses to open a menu
            // while the password is being typed.
            keys_.macroStateFlags() |= MacroState::kMacroMenu;
            if (ui_ && ui_->promptsBuilt()) {
                typed = ui_->passwordPrompt();
            } else {
                typed = readPlainLine(catalogue_.text(176), {});
                if (typed) *typed = cut(*typed, 20);
            }
            keys_.macroStateFlags() &= uint16_t(~MacroState::kMacroMenu);
            // Only a match lets the rest of the cell run; a mismatch or an abandoned prompt skips
            // to the next cell. The text is put in upper case first, so the case typed does not
            // matter.
            if (!typed || !host_.passwordMatches(upperOf(*typed))) return Outcome::kSkip;
            return Outcome::kOk;
        }
        case 983: {  // GETRANGE
            if (a.count < 1 || a.count > 2) return Outcome::kFail;
            if (!location(a.count - 1)) return Outcome::kBadLocation;
            std::string prompt;
            // A prompt that cannot be read as a string is shown as it was written, unlike in
            // GETLABEL, where that fails the command.
            if (a.count == 2) prompt = cut(readString(a[0]).value_or(a[0]), kLineLimit);
            if (ui_ && ui_->promptsBuilt()) {
                // Pointing at a range has a flag of its own, apart from the one for typed answers.
                keys_.macroStateFlags() |= MacroState::kPointingRange;
                const PromptResult r =
                    ui_->rangePrompt(RangePrompt{prompt, where.first, getDefault_});
                keys_.macroStateFlags() &= uint16_t(~MacroState::kPointingRange);
                return r.outcome == PromptOutcome::kFailed ? Outcome::kFail : Outcome::kOk;
            }
            std::string start;
            if (getDefault_) start = cellText(where.first).value_or("");
            auto answer = readPlainLine(prompt.empty() ? catalogue_.text(201) : prompt, start);
            if (!answer) {
                // As with GETLABEL, abandoning the prompt empties the cell unless the default was
                // offered.
                if (!getDefault_) storeLabel(where.first, {});
                return Outcome::kOk;
            }
            CellRange chosen;
            if (!readLocation(*answer, &chosen)) return Outcome::kBadLocation;
            // The cell receives the address of the range as text, not its contents, so later
            // commands can use it as a location.
            storeLabel(where.first, rangeText(chosen));
            return Outcome::kOk;
        }
        case 986:
            if (a.count != 1) return Outcome::kFail;
            if (!location(0)) return Outcome::kBadLocation;
            return storeLabel(where.first, "Tarvo") == 0 ? Outcome::kOk : Outcome::kFail;
        case 988:
            if (a.count != 1) return Outcome::kFail;
            if (!location(0)) return Outcome::kBadLocation;
            return storeLabel(where.first, "6.00") == 0 ? Outcome::kOk : Outcome::kFail;
        case 987:
            host_.redrawScreen();
            return noArguments();
        case 989:    // APPENDBELOW
        case 990: {  // APPENDRIGHT
            if (a.count != 2) return Outcome::kFail;
            CellRange target, source;
            if (!readLocation(a[0], &target) || !readLocation(a[1], &source))
                return Outcome::kBadLocation;
            const bool below = code == 989;
            // The copy starts right beside the target. For target A1..C10 and a source of three
            // columns and two rows, APPENDBELOW fills A11..C12 and APPENDRIGHT starts at D1.
            const int firstColumn = below ? target.first.column : target.last.column + 1;
            const int firstRow = below ? target.last.row + 1 : target.first.row;
            // Checked for the whole block before the first write, so a source that does not fit
            // changes nothing.
            if (firstColumn + source.columnCount() - 1 > store_.lastColumn() ||
                firstRow + source.rowCount() - 1 > store_.lastRow())
                return Outcome::kFail;
            for (int r = 0; r < source.rowCount(); ++r)
                for (int c = 0; c < source.columnCount(); ++c) {
                    const int sc = source.first.column + c, sr = source.first.row + r;
                    // Empty source cells are passed over, so whatever stands at their place in the
                    // destination stays.
                    if (!store_.cellLocate(sc, sr) ||
                        store_.current().state() == CellFlags::kStateNoValue)
                        continue;
                    // A label travels with its prefix so that its alignment survives the copy;
                    // other cells are copied by value.
                    if (store_.current().isLabel()) {
                        store_.pushLabelWithPrefix();
                    } else {
                        store_.pushCellValue();
                    }
                    // A refused write ends the copy at once. The cells written before it stay, and
                    // the range settings are not extended.
                    if (storeTop({int16_t(firstColumn + c), int16_t(firstRow + r)}) != 0)
                        return Outcome::kFail;
                }
            // Uses the target's old end, since that is where the settings to be extended still
            // end. In the example above this is row 10 with a count of 2, so a range ending on row
            // 10 then ends on row 12.
            const AppendedLines lines{below, below ? target.last.row : target.last.column,
                                      below ? source.rowCount() : source.columnCount()};
            extendRangeSettings(store_, host_.worksheetImage(), lines);
            host_.recalculate();
            return Outcome::kOk;
        }
        case 991: {  // FORM
            if (a.count < 1 || a.count > 4) return Outcome::kFail;
            FormRequest request;
            CellRange r;
            // The arguments are read from the last to the first, because whether an earlier one
            // may be left empty depends on what follows it.
            if (a.count == 4) {
                if (!readLocation(a[3], &r)) return Outcome::kFail;
                request.excludeList = r;
            }
            if (a.count >= 3) {
                if (readLocation(a[2], &r)) {
                    // The include and exclude lists rule each other out. With four arguments the
                    // third must therefore be empty or unreadable; with three it must be a range.
                    if (request.excludeList) return Outcome::kFail;
                    request.includeList = r;
                } else if (!request.excludeList) {
                    return Outcome::kFail;
                }
            }
            if (a.count >= 2) {
                // The call table may be left empty only when a list follows it; as the last
                // argument it has to be readable.
                if (readLocation(a[1], &r)) {
                    request.callTable = r;
                } else if (a.count == 2) {
                    return Outcome::kFail;
                }
            }
            if (!readLocation(a[0], &r)) return Outcome::kFail;
            request.input = r;
            if (!ui_ || !ui_->startForm(request)) return Outcome::kFail;
            return Outcome::kOk;
        }
        case 992:  // FORMBREAK
            if (!ui_ || !ui_->formBreak()) return Outcome::kFail;
            // The form has been left, so the outcome asks for no skip and no report.
            return Outcome::kStopped;
        default:
            return Outcome::kFail;
    }
}

}  // namespace tarvo
