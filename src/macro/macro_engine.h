// The macro engine: runs the application's macros from inside the key
// reader. A macro is text in worksheet cells, one cell below the other; the
// engine reads it a character at a time, hands keystrokes to whichever input
// loop asked for a key, and carries out the braced commands itself between
// keys. Levels nest through subroutine calls (50 at most), FOR loops nest
// ten deep, and a synchronous run drives main-loop turns until its macro has
// ended.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_numbers.h"
#include "entry/store_value.h"
#include "input/key_reader.h"
#include "macro/macro_arguments.h"
#include "macro/macro_ui.h"
#include "platform/dos_files.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class EntryFormulas;
class MessageCatalogue;
class ValueStack;
class WorksheetImage;

// What the engine needs from the screen and the rest of the running
// program. Every operation has a harmless default, so a test fills in only
// what it looks at; the runtime fills in all of it.
class MacroHost {
  public:
    virtual ~MacroHost() = default;
    virtual void beep() {}
    // BEEP n: the pitch chosen by n; silent while the bell is off.
    virtual void beepKeyword(int /*n*/) {}
    // The general error report's display: the text on the bottom line, the
    // bell and a wait for Enter or Escape (or a break).
    virtual void showErrorText(const std::string& /*text*/) {}
    // FATAL and NONFATAL: the same wait, with F1 showing `helpContext`.
    virtual void showMessageLine(const std::string& text, int /*helpContext*/) {
        showErrorText(text);
    }
    // One turn of the main loop (the synchronous runner drives them) and the
    // synchronous-run flag the turn looks at.
    virtual int mainTurn() { return 0; }
    virtual void setSynchronousRun(bool /*on*/) {}
    // A cell was written: redisplay it and note it for recalculation.
    virtual void cellWritten(int /*column*/, int /*row*/) {}
    // Recalculation and redisplay requested after a command changed cells.
    virtual void recalculate() {}
    // One cell's formula evaluated again in place.
    virtual void recalculateCell(int /*column*/, int /*row*/) {}
    // RECALC and RECALCCOL: the formulas of the range recalculated in row
    // (or column) order, `passes` times or until `done`, asked after each
    // pass, is true.
    virtual void recalculateRange(const CellRange& /*range*/, bool /*byColumns*/, int /*passes*/,
                                  const std::function<bool()>& /*done*/) {}
    virtual void refreshScreen() {}
    virtual void redrawScreen() {}
    // A macro began to run (level 0 to 1) or ended (back to 0): the status
    // line's CMD word follows.
    virtual void macroRunningChanged(bool /*running*/) {}
    virtual int mode() const { return 0; }
    virtual void setMode(int /*mode*/) {}
    // The mode indicator's own text (INDICATE); nothing restores the mode's.
    virtual void setIndicator(std::optional<std::string> /*text*/) {}
    virtual CellAddress pointer() const { return {1, 1}; }
    virtual void setPointer(CellAddress /*cell*/) {}
    // The text the cell shows on screen in `width` characters (0: the
    // column's width).
    virtual std::string displayText(int /*column*/, int /*row*/, int /*width*/) { return {}; }
    virtual WriteChecks writeChecks() const { return {}; }
    // The date-time serial number of now (WAIT).
    virtual double now() const { return 0; }
    // Help for a context number.
    virtual void showHelp(int /*context*/) {}
    // WAIT: until the date-time serial number is reached, keys typed
    // meanwhile kept in the type-ahead ring; a pending break ends the wait
    // when `breakable`.
    virtual void waitUntil(double /*serial*/, bool /*breakable*/) {}
    // The plain answer line the prompts use while no MacroUi is there: the
    // prompt on the control panel with the text typed so far.
    virtual void showPromptLine(const std::string& /*prompt*/, const std::string& /*typed*/) {}
    virtual void closePromptLine() {}

    // --- switches of the screen and the session (commands 256-259, 900-992)
    virtual void setWindowsFrozen(bool /*frozen*/) {}
    virtual void setPanelFrozen(bool /*frozen*/, bool /*clear*/) {}
    virtual void setFrameShown(bool /*shown*/) {}
    virtual void setEscapeDisabled(bool /*disabled*/) {}
    virtual void setSlashDisabled(bool /*disabled*/) {}
    virtual void setBottomLineShown(bool /*shown*/) {}
    virtual void setBottomLine(int /*which: 0 plain, 1 Shift, 2 Alt, 3 Ctrl*/,
                               const std::string& /*text*/) {}
    virtual void setTitle(int /*line*/, const std::string& /*text*/) {}
    virtual void setBorderText(int /*window*/, const std::string& /*text*/) {}
    virtual void setPointerShown(bool /*shown*/) {}
    virtual void setRestrict(std::optional<CellRange> /*range*/) {}
    // Drill-down restriction: 0 off, -1 on, 99 on in the rightward sense.
    virtual void setDrillRestriction(int /*value*/) {}
    virtual void setInCellEditing(bool /*on*/) {}
    virtual void setTemplateTable(std::optional<CellRange> /*range*/) {}
    virtual void setAutoTitle(std::optional<CellAddress> /*cell*/) {}
    virtual void setHelpBox(int /*top*/, int /*height*/) {}
    virtual void setHelpTable(std::optional<CellRange> /*range*/) {}
    // Application and data-file switches: false when refused.
    virtual bool setSaveApplication(bool /*on*/) { return true; }
    virtual void setCompressFiles(bool /*on*/) {}
    virtual void setSealFiles(bool /*on*/) {}
    // COLOR: palette entry (0-34) to an attribute, nothing restores it;
    // entry -1 restores the whole palette.
    virtual void setColour(int /*entry*/, std::optional<int> /*attribute*/) {}
    virtual void clearScreen() {}
    // The screen's height: 25, 43 or 50 lines.
    virtual int screenLines() const { return 25; }
    // DISPLAY: a framed box; false when it does not fit.
    virtual bool displayBox(const std::vector<std::string>& /*lines*/, int /*left*/, int /*top*/,
                            int /*right*/, int /*bottom*/, int /*colour*/, int /*frame*/,
                            bool /*keep*/) {
        return true;
    }
    // The current DOS directory and the data files' directory, ending in a
    // backslash.
    virtual std::string currentDirectory() { return {}; }
    virtual std::string dataDirectory() { return {}; }
    // SYSTEM: runs a command (empty: an interactive shell).
    virtual void runCommand(const std::string& /*command*/) {}
    // The application's password test (GETPASSWORD): the typed answer.
    virtual bool passwordMatches(const std::string& /*typed*/) { return false; }
    // SAVEPOS and RESTOREPOS: pointer and window settings as 8 numbers.
    virtual std::array<int, 8> position() const { return {}; }
    virtual bool restorePosition(const std::array<int, 8>& /*numbers*/) { return false; }
    // GRAPHON and GRAPHOFF: false when refused (MENU mode, no such graph).
    virtual bool graphOn(const std::string& /*name*/, bool /*display*/) { return false; }
    virtual void graphOff() {}
    // The worksheet image whose range settings (print, data commands, the
    // current graph) APPENDBELOW and APPENDRIGHT extend; null: none.
    virtual WorksheetImage* worksheetImage() { return nullptr; }
    // The built-in commands of the menu by number.
    virtual void runCommandNumber(int /*number*/) {}
};

struct MacroEngineParts {
    KeyReader& keys;
    Keyboard& keyboard;
    CellStore& store;
    ValueStack& stack;
    EntryFormulas& formulas;
    MessageCatalogue& catalogue;
    MacroHost& host;
    DosFiles* files = nullptr;  // the text-file commands; null: they find no file
    char argumentSeparator = ',';
};

class MacroEngine : public MacroRunner, public MacroControl {
  public:
    static constexpr int kMaxForLoops = 10;
    static constexpr int kMaxReadBytes = 240;
    // Steps a macro may go on for once the keyboard's input has ended for
    // good (a headless run's keys are used up) before it counts as a break.
    static constexpr long kStepsAfterInputEnded = 2'000'000;

    explicit MacroEngine(MacroEngineParts parts);
    ~MacroEngine() override;
    MacroEngine(const MacroEngine&) = delete;
    MacroEngine& operator=(const MacroEngine&) = delete;

    void setStepsAfterInputEnded(long steps) { stepsLimit_ = steps; }
    // The menus, prompts, dialogs and forms; null: the plain fallbacks.
    void setUi(MacroUi* ui) { ui_ = ui; }

    // MacroRunner
    bool running() const override { return level_ > 0; }
    std::optional<KeyCode> readMacroKey() override;
    bool startByName(std::string_view name) override;
    void breakMacro() override;

    // MacroControl
    int level() const override { return level_; }
    bool startAtCell(CellAddress cell) override;
    bool startByName(const std::string& name) override {
        return startByName(std::string_view(name));
    }
    void runSynchronously(CellAddress cell) override;
    void stopMacro() override;
    void reportError(const std::string& text) override;
    void setLevel(int level) override;
    ReturnLevel returnLevel() const override { return returnLevel_; }
    void setReturnLevel(const ReturnLevel& value) override { returnLevel_ = value; }
    uint16_t& macroStateFlags() override { return keys_.macroStateFlags(); }
    std::optional<CellRange> keyTable() const override { return keyTable_; }
    void setKeyTable(std::optional<CellRange> table) override { keyTable_ = table; }

    // --- macro starts of the session
    // "\1", "\0", "\@" after loading, unless a break is pending.
    void startStartupMacros();
    // Escape in READY mode: the macro at the name, at level 1.
    bool startAtLevelOne(std::string_view name);
    // A key typed at the keyboard, offered to the SETKEY table: true when it
    // started that row's macro.
    bool keyTableKey(KeyCode key);
    // Enter (or PgDn in a PAUSEPG) on a drill-down cell: its macro, one
    // level deeper, with the location's address as its argument.
    void drillDown(CellAddress cell);
    // The report of a macro error: the message, the cell and the failing
    // command's text; then the general error report.
    void reportMacroError(int message);

    // --- state, for the commands and the tests
    struct Level {
        CellAddress cell;
        int position = -1;  // of the last character read
        MacroMenuHandle pendingMenu = 0;
    };
    struct ForLoop {
        int level = 0;
        CellAddress counter;
        bool firstPass = true;
        double stop = 0, step = 0;
        bool stepPositive = false;
        CellAddress subroutine;
    };
    const Level& levelAt(int level) const { return levels_[size_t(level)]; }
    int forCount() const { return int(forLoops_.size()); }
    std::optional<CellAddress> errorTrap() const { return trap_; }
    bool textFileOpen() const { return file_.isOpen(); }
    bool getDefault() const { return getDefault_; }
    struct Box {
        int top = 3, height = 18;
    };
    Box helpBox() const { return helpBox_; }
    Box nameBox() const { return nameBox_; }

  private:
    friend class MacroCommands;
    enum class Outcome { kOk, kSkip, kFail, kBadLocation, kStopped };

    // --- reading
    std::optional<KeyCode> readStep();
    bool loadLevelCell();
    void endOfCell();
    void popLevel();
    void pushLevel(CellAddress cell);
    void endOfMacro();
    // Tells the host when running() changed since it was last told.
    void noteRunning();
    bool stepFor();
    std::optional<KeyCode> braced();
    std::optional<KeyCode> slashCommand();
    std::optional<KeyCode> deliverKeyword(int code, bool repeat, const std::string& args);
    void runCommand(int code, const std::string& name, const std::string& args);
    void clearPendingMenus();
    // --- macro state shared with the commands
    Level& current() { return levels_[size_t(level_)]; }
    void skipRest() { current().position = int(text_.size()); }
    void branchTo(CellAddress cell);
    bool callAt(CellAddress cell, std::string args);
    void releaseMenu(int level);

    // --- readers
    bool readLocation(const std::string& text, CellRange* out);
    std::optional<int> readNumber(const std::string& text);
    std::optional<double> readReal(const std::string& text);
    std::optional<std::string> readString(const std::string& text);
    // The formula's value on top of the stack; false on a syntax error.
    bool evaluate(const std::string& text);
    // The top of the stack into the cell (labels for texts); the message of
    // a refused write, else 0.
    int storeTop(CellAddress cell);
    int storeLabel(CellAddress cell, const std::string& text);
    int storeNumber(CellAddress cell, double value);
    std::optional<std::string> cellText(CellAddress cell);
    std::string keyName(KeyCode key) const;
    // --- commands (macro_commands.cpp)
    Outcome command(int code, const std::string& name, const std::string& args);
    Outcome flowCommand(int code, const std::string& name, const std::string& args);
    Outcome fileCommand(int code, const ArgumentList& a);
    Outcome screenCommand(int code, const std::string& args);
    Outcome windowCommand(int code, const ArgumentList& a);
    Outcome applicationCommand(int code, const std::string& args);
    Outcome defineArguments(const ArgumentList& a);
    Outcome letValue(CellAddress cell, const std::string& text, ArgumentList::Suffix suffix);
    Outcome forCommand(const ArgumentList& a);
    Outcome menuCommand(CellAddress at, bool call);
    Outcome textPrompt(const ArgumentList& a, bool number);
    void runSlashPrompt(const std::string& prompt, CellAddress target, bool number);
    // A line typed through the key reader: the prompts' fallback.
    std::optional<std::string> readPlainLine(const std::string& prompt, const std::string& start);
    // An optional range argument: nothing when absent, false when unreadable.
    bool optionalRange(const ArgumentList& a, int index, std::optional<CellRange>* out);
    void checkInputEnded();

    KeyReader& keys_;
    Keyboard& keyboard_;
    CellStore& store_;
    ValueStack& stack_;
    EntryFormulas& formulas_;
    MessageCatalogue& catalogue_;
    MacroHost& host_;
    DosFiles* files_;
    char separator_;
    MacroUi* ui_ = nullptr;

    std::array<Level, kMaxLevels + 1> levels_{};
    int level_ = 0;
    bool toldRunning_ = false;  // what the host was last told
    // The text buffer: one cell's text for all levels.
    std::string text_;
    CellAddress textCell_;
    bool textLoaded_ = false;
    int commandStart_ = 0;  // where the command being carried out began

    std::vector<ForLoop> forLoops_;
    ReturnLevel returnLevel_;
    int syncFloor_ = 0;  // a synchronous run's level: below it, key 0 ends turns
    std::optional<CellAddress> trap_;
    std::optional<CellAddress> trapMessage_;
    std::string callArguments_;  // of the subroutine call, for DEFINE
    std::optional<CellRange> keyTable_;
    std::optional<CellRange> drillTable_;
    bool getDefault_ = false;
    Box helpBox_, nameBox_;
    DosFile file_;
    bool fileAtEnd_ = false;
    long stepsSinceInputEnded_ = 0;
    long stepsLimit_ = kStepsAfterInputEnded;
    bool reporting_ = false;
};

}  // namespace tarvo
