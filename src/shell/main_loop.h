// The main loop: one turn takes a key from the key reader and acts on it as
// the worksheet's READY mode does. A character starts a cell entry, the
// slash opens the menu, the function keys run their commands, the movement
// keys move the pointer. The synchronous macro runner drives turns itself,
// so a turn keeps no state of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_layout.h"
#include "core/message_numbers.h"
#include "entry/edit_line.h"
#include "entry/store_value.h"
#include "platform/keyboard.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class EditLineView;
class EntryFormulas;
class KeyReader;
class MacroRunner;
class PointerMovement;
class Reporter;
class ValueStack;
struct FormatSettings;
struct PointerState;

// The commands READY mode reaches that other subsystems carry out. An
// empty function is a subsystem not built yet: its key beeps.
struct ReadyCommands {
    // The application's main menu; returns the pending command code it
    // left (2000 asks for a restart).
    std::function<int()> menu;
    // Releases the menu resources and starts the application again.
    std::function<void()> restart;
    std::function<void()> gotoPrompt;   // F5
    std::function<void()> repeatQuery;  // F7
    std::function<void()> repeatTable;  // F8
    // FIND mode's movement keys; false when refused.
    std::function<bool(KeyCode)> findMove;
    std::function<void()> showGraph;       // F10
    std::function<void()> runMacroPrompt;  // Alt-F3
    // Starts the macro of that range name at level 1; false when there is
    // no such name.
    std::function<bool(std::string_view name)> startMacro;
    // The macro of a drill-down cell: the location's address text is its
    // argument.
    std::function<void(CellAddress cell)> drillDown;
    // An active form goes back one level.
    std::function<void()> formBack;
    // PAUSE or PAUSEPG ends: the macro resumes after the command.
    std::function<void()> resumePause;
};

// What the turn needs from the screen and the rest of the runtime.
class ReadyHost {
  public:
    virtual ~ReadyHost() = default;
    virtual void beep() = 0;
    // A catalogue message on the error line, with a wait for Enter or Esc.
    virtual void showError(int number) = 0;
    virtual void setMode(int mode) = 0;
    // Before a turn reads its key: a stale panel drawn again, the status line.
    virtual void refreshPanel() = 0;
    // A message left on the panel is removed before the next action.
    virtual void removePanelMessage() = 0;
    // The recalculation of the formula chain.
    virtual void recalculate() = 0;
    // The cells a change touches: one cell changed (its rows are redrawn,
    // panel line 1 rebuilt); or the whole screen.
    virtual void redrawCurrentCell() = 0;
    virtual void redrawScreen() = 0;
    // Where the edit line is drawn (the panel, or the cell with INCELLON).
    virtual EditLineView& editLineView() = 0;
    // Years since 1900 of today, for dates typed without a year.
    virtual int currentYear() = 0;
};

// The state the turn reads and writes, owned by other subsystems.
struct ReadyState {
    uint16_t pendingCommand = 0;
    bool synchronousRun = false;
    int formLevel = -1;  // -1: no form
    // The Enter-recalculation setting: negative after every Enter,
    // positive only while no macro runs or a pause is in force, 0 never.
    int enterRecalc = -1;
    bool inCellEditing = false;  // INCELLON
    bool slashOff = false;       // SLASHOFF: / and < typed at the keyboard beep
    WriteChecks checks;          // entryLocks and globalProtection
    char defaultLabelPrefix = '\'';
    // TEMPLATETABLE: its first column names cells or ranges, the column two
    // to the right holds their templates. Unset: no templates.
    StoredRange templateTable;
};

// The pending command code of a restart.
inline constexpr uint16_t kRestartCommand = 2000;
// The command that writes the settings back into the application file.
inline constexpr uint16_t kUpdateSettingsCommand = 5041;
// The command that shows the memory status window.
inline constexpr uint16_t kMemoryStatusCommand = 5072;

struct MainLoopParts {
    ValueStack& stack;
    Reporter& reporter;  // the fatal exit of a broken stack
    Keyboard& keyboard;
    KeyReader& keys;
    CellStore& store;
    const FormatSettings& settings;
    PointerState& pointer;
    PointerMovement& movement;
    ReadyHost& host;
    ReadyCommands& commands;
    ReadyState& state;
    EntryFormulas* formulas = nullptr;
    // Called for every written cell (the recalculation's changed cells).
    CellChanged changed;
    // The macro engine; null while none is built.
    MacroRunner* macros = nullptr;
    // The pointer, read and written through the window model.
    std::function<CellAddress()> pointerCell;
};

class MainLoop {
  public:
    explicit MainLoop(MainLoopParts parts) : p_(std::move(parts)) {}
    // The macro engine, once it is built.
    void setMacros(MacroRunner* macros) { p_.macros = macros; }

    // One turn; 1 when a restart took place, else 0.
    int mainTurn();
    // The dispatch of one key in READY mode.
    int dispatch(KeyCode key);

    // A cell entry begun with `first` (a character typed in READY mode).
    void startEntry(KeyCode first);
    // EDIT: the entry opens with the cell's content.
    void editCell();
    // Del: the current cell is erased through the storing rules.
    void eraseCurrentCell();
    // The edit-line text EDIT starts with for the current cell.
    std::string cellEditText();
    // The input template of a cell the template table lists: the template
    // label beside it, else the one its format implies; nothing otherwise.
    std::optional<EntryTemplate> templateOf(int column, int row);

  private:
    int menuKey();
    void enterKey();
    void escapeKey();
    void runEntry(std::string start, bool startEmpty, KeyCode first);
    void recalcAfterChange(bool enter);
    bool macroRunning() const;
    bool keyFromKeyboard() const;
    bool run(const std::function<void()>& command);

    MainLoopParts p_;
};

}  // namespace tarvo
