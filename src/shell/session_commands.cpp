/*
 * Builds the command groups of a running worksheet, registers them in one dispatch and connects
 * them to the session and the engine. A command asks its questions through the prompt switch and
 * acts back through the CommandHost overrides, which pass the work on to the session's screen,
 * keys and recalculation or to the engine's files and messages. The session in turn reaches some
 * commands through hooks set in the constructor. Two small adapters give the query's FIND mode and
 * printing the same screen and keys. Files are saved by way of a temporary file and a rename.
 */
#include "shell/session_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "input/key_reader.h"
#include "macro/message_catalogue.h"
#include "platform/dos_files.h"
#include "screen/colour_table.h"
#include "screen/screen.h"
#include "screen/worksheet_display.h"
#include "shell/app_load.h"
#include "shell/engine.h"
#include "shell/file_prompt.h"
#include "shell/main_loop_session.h"
#include "shell/worksheet_file.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {
// The highlighted item's colour marks the match on the panel.
constexpr int kMatchColour = 2;

// The query's FIND mode on the session's screen and keys.
class SessionFindScreen : public FindScreen {
  public:
    explicit SessionFindScreen(ReadySession& s) : s_(s) {}
    int mode() const override { return s_.panel().currentMode(); }
    void setMode(int mode) override { s_.setMode(mode); }
    void setHighlight(std::optional<CellRange> range) override { s_.display().setHighlight(range); }
    void redraw() override { s_.redrawScreen(); }
    std::optional<KeyCode> readKey() override { return s_.keys().readNextKey(); }
    void startEntry(KeyCode first) override {
        // The edit key opens the cell's present contents; another key becomes the first key of a
        // new entry.
        if (first == kEditKey)
            s_.loop().editCell();
        else
            s_.loop().startEntry(first);
    }

  private:
    static constexpr KeyCode kEditKey = 460;
    ReadySession& s_;
};

// Printing on the session's screen, keys and files.
class SessionPrintHost : public PrintHost {
  public:
    SessionPrintHost(ReadySession& s, Engine& e) : s_(s), e_(e) {}
    // Holds printing until Enter (true) or until a break key or the end of the keys (false). Other
    // keys beep and the wait goes on. The pause bit is set during the wait, and the panel is drawn
    // again afterwards because the message was written over its second line.
    bool waitForNextPage() override {
        uint16_t& flags = s_.keys().macroStateFlags();
        const uint16_t before = flags;
        flags |= MacroState::kPause;
        Screen& screen = s_.screen();
        screen.writeField(2, 1, screen.geometry().usableColumns, screen.colour(colour::kWait),
                          e_.catalogue().text(kNextPageMessage));
        s_.keyboard().present();
        bool go = false;
        for (;;) {
            std::optional<KeyCode> key = s_.keys().readNextKey();
            if (!key || *key == keys::breakKey || *key == keys::breakKeyword) break;
            if (*key == keys::enter) {
                go = true;
                break;
            }
            s_.beep();
        }
        // Only the pause bit goes back to its earlier value. Other bits that changed while keys
        // were read keep their new state, which assigning `before` would undo.
        flags = uint16_t((flags & ~MacroState::kPause) | (before & MacroState::kPause));
        s_.panel().drawPanel();
        return go;
    }
    bool breakPending() override {
        Keyboard& k = s_.keyboard();
        k.pollBreakInterrupt();
        // With break disabled, a pending break is reported as absent but not cleared, so a later
        // call can still find it once break is enabled again.
        if (k.breakPending() == 0 || !s_.keys().breakEnabled()) return false;
        k.clearBreakPending();
        return true;
    }
    void setPrinting(bool on) override {
        if (on) {
            // There is room for one saved mode, so on and off have to alternate: a second "on"
            // would save WAIT itself and "off" would then return to WAIT.
            savedMode_ = s_.panel().currentMode();
            s_.setMode(kWaitMode);
        } else {
            s_.setMode(savedMode_);
        }
    }
    DateTime today() override { return e_.clock().now(); }
    std::optional<std::string> hostPath(const std::string& dosName) override {
        return e_.files().toHost(dosName);
    }

  private:
    static constexpr int kNextPageMessage = 233;
    static constexpr int kWaitMode = 1;
    ReadySession& s_;
    Engine& e_;
    int savedMode_ = 0;
};

}  // namespace

namespace {

// The message for a host error while a whole file is written: the critical
// one where there is one, a full disk, else `fallback`. Never 0, which would
// say the file was written.
int wholeFileFailure(int hostErrno, int fallback) {
    if (int critical = DosFiles::criticalMessageFor(hostErrno)) return critical;
    if (hostErrno == ENOSPC || hostErrno == EDQUOT || hostErrno == EFBIG)
        return kMsgNotEnoughDiskSpace;
    return fallback;
}

}  // namespace

int writeWholeFile(DosFiles& files, const std::string& dosName, const std::vector<uint8_t>& bytes) {
    auto host = files.toHost(dosName);
    if (!host) return kMsgCantOpenFile;
    // Written beside the target and renamed over it, so the old file stays
    // whole until the new one is, and nothing is left when a step fails.
    const size_t slash = host->rfind('/');
    // A rename works only within one file system, so the temporary file goes into the target's own
    // directory. "report" gives ".", "/data/report" gives "/data", and "/report" gives an empty
    // string, which the next line turns into the root.
    std::string directory = slash == std::string::npos ? "." : host->substr(0, slash);
    if (directory.empty()) directory = "/";
    TemporaryFile temp(files);
    if (!temp.create(directory, ".tarvo-save-"))
        return wholeFileFailure(files.lastError(), kMsgCantOpenFile);
    // The new file takes over the permission bits of the one it replaces; the mask drops the file
    // type, so a mode of 0100600 becomes 0600. Where there is no old file it gets 0644.
    struct stat old {};
    ::fchmod(temp.file().fd(), ::stat(host->c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    int failure = 0;
    bool ok;
    {
        DosFileSink sink(files, temp.file());
        // The flush counts as part of the write: an error that shows only then must also stop the
        // rename.
        ok = sink.write(bytes) && sink.flush();
        if (!ok) failure = sink.error();
    }
    // The rename runs only when the bytes are all out. After a failed write `failure` still holds
    // the sink's error, which picks the message below.
    ok = ok && temp.replace(*host, failure);
    if (!ok) return wholeFileFailure(failure, kMsgCantOpenFile);
    return 0;
}

// p_ is declared before lines_ and so is ready when the prompts are built from it; `parts` has
// been moved from by then. The callbacks and hooks made here hold `this`, so the object has to
// stay in place and outlive their use.
SessionCommands::SessionCommands(SessionCommandParts parts)
    : p_(std::move(parts)),
      lines_(LinePromptParts{
          p_.session.keys(), p_.session.screen(), p_.session.panel(), p_.engine.store(),
          p_.session.view(), p_.engine.files(), p_.session.settings(), p_.engine.reporter(),
          [this](int n) { return p_.engine.catalogue().text(n); }, [this] { p_.session.beep(); },
          &p_.engine.sheets(), &p_.session.rangePrompt(), p_.filePrompt}) {
    // The commands are given prompts_ and not lines_, so setPrompts can change who asks without
    // rebuilding them. The switch forwards without a null test and needs its target before the
    // first question.
    prompts_.target = &lines_;
    // The lambdas below capture these references, which ties them to the session and the engine
    // themselves and not to locals of this constructor.
    ReadySession& s = p_.session;
    Engine& e = p_.engine;
    const CommandWorld world{e.store(),
                             e.stack(),
                             s.view(),
                             s.pointer(),
                             s.movement(),
                             e.loaded().settings,
                             e.loaded().image,
                             s.state().checks,
                             p_.dispatch,
                             prompts_,
                             *this};
    const DataEngine engine{e.entries(), e.evaluator(), e.recalculation(), &e.settings()};
    worksheet_ = std::make_unique<WorksheetCommands>(world);
    worksheet_->registerIn(p_.dispatch);
    // The pointer position, file options and recalculation setting are passed as functions, so
    // each is read when a command needs it and not fixed at start-up.
    fileCommands_ = std::make_unique<FileCommands>(FileCommandParts{
        e.sheets(), e.store(), e.loaded().settings, e.loaded().image, prompts_, *this,
        [&e] { return e.fileOptions(); },
        [&s] {
            return CellAddress{int16_t(s.view().pointerColumn), int16_t(s.view().pointerRow)};
        },
        [&s](bool changed) { s.setWorksheetChanged(changed); }, &e.files(),
        e.hasApplication() ? &e.application() : nullptr,
        [&s] { return s.state().enterRecalc != 0; }});
    fileCommands_->registerIn(p_.dispatch);
    // The hook goes through worksheet_ when it is called, so it is set once that object exists.
    s.commands().gotoPrompt = [this] { worksheet_->gotoCell(); };
    data_ = std::make_unique<DataCommands>(world, engine);
    data_->registerIn(p_.dispatch);
    interchange_ = std::make_unique<InterchangeCommands>(
        world, InterchangeParts{e.files(), e.entries(), [this](bool busy) { setBusy(busy); },
                                [this] { return fileCommands_->dataExtension(); },
                                [&e] {
                                    std::vector<std::string> names;
                                    for (const SheetLink& link : e.sheets().linkEntries(
                                             e.loaded().image.get(image::lastLinkRow)))
                                        names.push_back(link.fileName);
                                    return names;
                                },
                                [this](int prompt, const std::vector<std::string>& names) {
                                    return chooseName(prompt, names);
                                }});
    interchange_->registerIn(p_.dispatch);
    parse_ = std::make_unique<ParseCommands>(
        world, ParseParts{e.settings(), [&s] { return s.currentYear(); },
                          [this](bool busy) { setBusy(busy); }});
    parse_->registerIn(p_.dispatch);
    findScreen_ = std::make_unique<SessionFindScreen>(s);
    // data_ gets a bare pointer while findScreen_ keeps ownership. findScreen_ is declared before
    // data_ in the class, so it is destroyed after it.
    data_->setFindScreen(findScreen_.get());
    matrix_ = std::make_unique<MatrixCommands>(world, engine, [this](bool busy) { setBusy(busy); });
    matrix_->registerIn(p_.dispatch);
    rows_ = std::make_unique<RowCommands>(world, engine, [this](bool busy) { setBusy(busy); });
    rows_->registerIn(p_.dispatch);
    s.commands().repeatQuery = [this] { data_->repeatQuery(); };
    s.commands().repeatTable = [this] { data_->runDataTable(); };
    s.commands().findMove = [this](KeyCode key) { return data_->findMove(key); };
    // Made before the print commands, which are handed a reference to it. It is also declared
    // before them and so outlives them.
    printHost_ = std::make_unique<SessionPrintHost>(s, e);
    print_ = std::make_unique<PrintCommands>(PrintParts{
        CommandWorld{e.store(), e.stack(), s.view(), s.pointer(), s.movement(), e.loaded().settings,
                     e.loaded().image, s.state().checks, p_.dispatch, prompts_, *this},
        e.loaded().texts, s.settings(), *printHost_, e.env()});
    print_->registerIn(p_.dispatch);
    graphs_ = std::make_unique<GraphCommands>(
        CommandWorld{e.store(), e.stack(), s.view(), s.pointer(), s.movement(), e.loaded().settings,
                     e.loaded().image, s.state().checks, p_.dispatch, prompts_, *this},
        s.settings(), graphWindow());
    graphs_->registerIn(p_.dispatch);
    s.commands().showGraph = [this] { graphs_->view(); };
    // Lets the worksheet commands change the format of a graph axis without knowing the graph
    // commands; it can be set only after both exist.
    worksheet_->setAxisFormatter([this](const std::function<void(FormatEntry&)>& change) {
        graphs_->changeAxisFormat(change);
    });
    // The same three values as in statusChanged, filled in here without drawing the status line.
    IndicatorState& words = s.indicators();
    words.saveScope = e.loaded().image.get(image::saveScope);
    words.combineMode = e.loaded().image.get(image::combineMode);
    words.fileWritable = e.sheets().dataFileLocked();
}

void SessionCommands::setBusy(bool busy) {
    ReadySession& s = p_.session;
    // The mode is saved only on the way in, so calls must come in pairs: from READY, true shows
    // WAIT and false brings READY back. A second true in a row would overwrite the saved mode with
    // WAIT.
    if (busy) modeBeforeBusy_ = s.panel().currentMode();
    s.setMode(busy ? mode::kWait : modeBeforeBusy_);
}

ListChoice SessionCommands::chooseName(int prompt, const std::vector<std::string>& names) {
    ListChoice choice;
    if (!p_.filePrompt) {
        // Without the chooser the names are typed.
        auto typed = prompts_.askText(prompt, names.front(), 66);
        if (!typed) return choice;
        choice.kind = ListChoice::Kind::kChosen;
        choice.name = *typed;
        return choice;
    }
    ChooserStyle style = ChooserStyle::kPanel;
    std::string chosen;
    const int r = p_.filePrompt->fileChooser(prompt, style, names, chosen, false);
    // Comes before the result is looked at, so the worksheet returns after a cancel or another key
    // as well.
    redraw();
    if (r == FilePrompts::kCancelled) return choice;
    if (r != FilePrompts::kChosen) {
        choice.kind = ListChoice::Kind::kOtherKey;
        return choice;
    }
    // The chooser gives an entry's first characters; the list has the whole name.
    for (const std::string& n : names) {
        // The first entry that begins with the chosen text wins, so list order decides between
        // names that share it. When none does, the choice goes back as it was created.
        if (n.compare(0, chosen.size(), chosen) == 0) {
            choice.kind = ListChoice::Kind::kChosen;
            choice.name = n;
            break;
        }
    }
    return choice;
}

GraphWindow SessionCommands::graphWindow() {
    ReadySession& s = p_.session;
    GraphWindow w;
    w.display = [&s] { return s.screen().state(); };
    // Without a backend showPicture and endPicture stay empty functions, which must be tested
    // before a call. The pointer is captured by value because it is a local of this method.
    if (ScreenBackend* backend = p_.backend) {
        w.showPicture = [&s, backend](const Raster& raster) {
            // The text display stays as it is underneath until the key.
            s.view().displayFrozen = true;
            backend->showPicture(raster);
        };
        w.endPicture = [&s, backend] {
            backend->endPicture();
            // Released before the redraw, which is meant to bring the text display back over the
            // picture.
            s.view().displayFrozen = false;
            s.redrawScreen();
        };
    }
    // Whatever ends the read ends the wait: the key is dropped, and running out of keys counts as
    // well.
    w.waitForKey = [&s] { s.keys().readNextKey(); };
    w.mode = [&s] { return s.panel().currentMode(); };
    w.setMode = [&s](int mode) { s.setMode(mode); };
    w.writeFile = [this](const std::string& dosName, const std::vector<uint8_t>& bytes) {
        return writeWholeFile(p_.engine.files(), dosName, bytes);
    };
    return w;
}

void SessionCommands::beep() {
    p_.session.beep();
}

void SessionCommands::showMessage(int number, std::string_view detail) {
    p_.engine.reporter().showMessage(number, detail);
}

std::string SessionCommands::messageText(int number) {
    return p_.engine.catalogue().text(number);
}

bool SessionCommands::macroRunning() const {
    return p_.session.macroRunning();
}

void SessionCommands::noteChanged(int column, int row) {
    p_.session.recalculation().noteChangedCell(column, row);
    p_.session.setWorksheetChanged(true);
}

void SessionCommands::recalculateAfterCommand() {
    ReadySession& s = p_.session;
    // With automatic recalculation off, the worksheet is left as it is and the indicator is shown
    // only if something is waiting to be recalculated.
    if (s.state().enterRecalc != 0)
        s.recalculate();
    else if (s.recalculation().pending())
        s.panel().setRecalcIndicator(true);
}

void SessionCommands::setRecalcSetting(int setting) {
    p_.session.state().enterRecalc = setting;
}

void SessionCommands::setIteration(bool on, int count) {
    p_.session.recalculation().setIteration(on, count);
}

void SessionCommands::settingsChanged() {
    p_.session.applySettings();
    redraw();
}

void SessionCommands::redraw() {
    ReadySession& s = p_.session;
    // The order matters: the windows are laid out first, then scrolled so that the pointer is in
    // view, and only then drawn.
    s.display().layoutWindows();
    s.movement().scrollToPointer();
    s.redrawScreen();
}

void SessionCommands::statusChanged() {
    IndicatorState& words = p_.session.indicators();
    words.saveScope = p_.engine.loaded().image.get(image::saveScope);
    words.combineMode = p_.engine.loaded().image.get(image::combineMode);
    words.fileWritable = p_.engine.sheets().dataFileLocked();
    p_.session.panel().drawStatusLine();
}

std::string SessionCommands::currentDirectory() {
    return p_.engine.files().currentDirectory();
}

bool SessionCommands::changeDirectory(const std::string& dosName) {
    return p_.engine.files().changeDirectory(dosName);
}

void SessionCommands::rereadLinks() {
    auto links = p_.engine.sheets().linkEntries(p_.engine.loaded().image.get(image::lastLinkRow));
    if (!links.empty()) p_.engine.sheets().sheetLink(links, p_.engine.fileOptions());
    // Done even with no links and whatever the recalculation setting is. The full request comes
    // first so that the recalculation covers formulas whose own cells did not change.
    p_.session.recalculation().requestFullRecalculation();
    p_.session.recalculate();
    redraw();
}

bool SessionCommands::worksheetChanged() const {
    return p_.session.worksheetChanged();
}

void SessionCommands::quit() {
    p_.engine.reporter().fatalExit();
}

void SessionCommands::dosShell() {
    if (!p_.dosShell) {
        beep();
        return;
    }
    p_.dosShell();
    // The shell may have written over the screen, so it is all drawn again.
    redraw();
}

void SessionCommands::showMatch(int start, int length) {
    ReadySession& s = p_.session;
    s.setMode(mode::kFind);
    s.panel().refreshCellLine();
    // The cell's text stands at the end of panel line 1.
    const std::string& line = s.panel().cellLine();
    // Kept as a string of its own, so it no longer depends on the store's current cell when that
    // is cleared below.
    const std::string text =
        p_.engine.store().cellLocate(s.view().pointerColumn, s.view().pointerRow)
            ? p_.engine.store().getText()
            : std::string();
    p_.engine.store().clearCurrent();
    // The last occurrence is taken because the same characters may also stand earlier in the line.
    // Empty text is ruled out first, since rfind would find it at the end of the line.
    const size_t at = text.empty() ? std::string::npos : line.rfind(text);
    if (at == std::string::npos) return;
    // For the line "A1: Total sales" the text starts at 4; a match on "sales" has start 6, so it
    // is coloured from column 4 + 6 + 1 = 11. The width is cut at the right edge, and a match
    // wholly beyond it gives zero or less and colours nothing.
    const int column = int(at) + start + 1;
    const int width = std::min(length, s.screen().geometry().screenColumns - column + 1);
    if (width > 0) s.screen().fillAttribute(1, column, width, s.screen().colour(kMatchColour));
}

void SessionCommands::endMatch() {
    p_.session.setMode(mode::kReady);
    p_.session.panel().refreshCellLine();
}

void SessionCommands::queuePendingKey(KeyCode key) {
    p_.session.keys().ring().push(key);
}

void SessionCommands::inputRangeStarted() {
    // The flag belongs to a running macro; when the range is answered from the keyboard alone it
    // is left untouched.
    if (macroRunning()) p_.session.keys().macroStateFlags() |= MacroState::kReadingAnswer;
}

}  // namespace tarvo
