// The built-in commands that work on the worksheet itself: formats, column
// widths and hiding, titles and windows, the global settings, the range
// commands (erase, names, protection, justify, input, search, marks), copy,
// move and transpose, and go-to. They register in the command dispatch by
// number; the file commands, which need the shell's worksheet files, are
// registered by the shell beside them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_layout.h"
#include "core/message_numbers.h"
#include "entry/store_value.h"
#include "macro/command_dispatch.h"
#include "macro/command_prompts.h"
#include "platform/keyboard.h"
#include "screen/pointer_movement.h"
#include "screen/worksheet_view.h"
#include "store/cell_address.h"
#include "store/format_table.h"

namespace tarvo {

class CellStore;
class ValueStack;

inline constexpr int kFindCommand = 5096;
inline constexpr int kReplaceCommand = 5097;

// What the commands need from the running program beyond the worksheet's
// own objects.
class CommandHost {
  public:
    virtual ~CommandHost() = default;
    virtual void beep() = 0;
    // The general error report: the message (": " and `detail` when given)
    // and a wait for a key.
    virtual void showMessage(int number, std::string_view detail = {}) = 0;
    virtual std::string messageText(int number) = 0;
    virtual bool macroRunning() const = 0;

    // A cell's content changed (the recalculation's changed cells, and the
    // worksheet now differs from its file).
    virtual void noteChanged(int column, int row) = 0;
    // Recalculation after a command: at once while it is automatic, else
    // the CALC indicator.
    virtual void recalculateAfterCommand() = 0;
    // The recalculation setting: -1 after every entry, 0 manual.
    virtual void setRecalcSetting(int setting) = 0;
    virtual void setIteration(bool on, int count) = 0;

    // The settings record or the worksheet image changed in a way the
    // display works from (punctuation, zeros, currency, beep): the derived
    // settings are built again and the screen drawn.
    virtual void settingsChanged() = 0;
    // Windows, widths or titles changed: the layout and the whole screen.
    virtual void redraw() = 0;
    // The status line's words changed (ALL/BOTH, ADD/SUB, PR).
    virtual void statusChanged() = 0;

    virtual std::string currentDirectory() = 0;
    // False when the directory cannot be made current.
    virtual bool changeDirectory(const std::string& dosName) = 0;
    // Reads the linked files again, then recalculates and redraws.
    virtual void rereadLinks() = 0;

    // The worksheet changed since it was last saved (or retrieved).
    virtual bool worksheetChanged() const = 0;
    // Ends the program.
    virtual void quit() = 0;
    // The DOS shell.
    virtual void dosShell() = 0;
    // The pointer is on a match of a search: FIND mode, the match (from
    // `start`, `length` characters of the cell's text) highlighted on the
    // panel; `end` leaves FIND mode again.
    virtual void showMatch(int start, int length) = 0;
    virtual void endMatch() = 0;
    // A key the pointer acts on before the next key is read.
    virtual void queuePendingKey(KeyCode key) = 0;
    // The input range was set: a running macro waits while the user works
    // in it.
    virtual void inputRangeStarted() = 0;
};

// The objects the commands work on, owned by the running program.
struct CommandWorld {
    CellStore& store;
    ValueStack& stack;
    WorksheetView& view;
    PointerState& pointer;
    PointerMovement& movement;
    ApplicationSettings& settings;
    WorksheetImage& image;
    WriteChecks& checks;
    CommandDispatch& dispatch;
    CommandPrompts& prompts;
    CommandHost& host;
};

class WorksheetCommands {
  public:
    explicit WorksheetCommands(CommandWorld world) : w_(world) {}

    // Puts every handler of these commands into `dispatch`.
    void registerIn(CommandDispatch& dispatch);

    // GOTO (F5): asks a cell and moves the pointer there.
    void gotoCell();

    // The number format of a graph axis (format commands after 1025):
    // `change` edits the axis's format. Unset: the commands beep.
    using AxisFormatter = std::function<void(const std::function<void(FormatEntry&)>& change)>;
    void setAxisFormatter(AxisFormatter f) { axisFormat_ = std::move(f); }

    // Default label prefix (5027-5029), kept in the worksheet image.
    char defaultLabelPrefix() const;

    // What the global settings dialog shows beside the settings themselves,
    // as command 5026 prepared it.
    struct SettingsDialogValues {
        int punctuation = 1;  // set 1-8 (the commands 5042-5049)
        std::string directory;
        // Format codes of the windows' default formats (the second empty
        // with one window).
        std::string defaultFormat, secondDefaultFormat;
    };
    const SettingsDialogValues& settingsDialog() const { return settingsDialog_; }
    // The punctuation set the settings hold now: 1-8.
    int punctuationSet() const;
    // Command 5026: the values above prepared from the settings as they are.
    MenuResult prepareSettingsDialog();

    // The cells a copy takes, read before anything is written.
    struct CellCopy {
        bool exists = false;
        uint16_t flags = 0;  // kind, state and the low byte of the source
        FormatEntry format{};
        bool hasFormat = false;
        std::string text;  // labels with their prefix, string values
        double number = 0;
    };

  private:
    MenuResult selector(int number);

    // formats and labels
    MenuResult formatCommand(int number);
    MenuResult labelPrefix(int number);
    MenuResult labelAlignment(int number);
    // global and international settings
    MenuResult recalcCommand(int number);
    MenuResult protectionCommand(int number);
    MenuResult directoryCommand(int number);
    MenuResult zeroCommand(int number);
    MenuResult punctuationCommand(int number);
    MenuResult currencySymbol();
    MenuResult internationalCommand(int number);
    MenuResult beepCommand(int number);
    MenuResult iterationCommand();
    MenuResult scopeCommand(int number);
    MenuResult combineModeCommand(int number);
    MenuResult quitCommand();
    // columns, titles and windows
    MenuResult widthCommand(int number);
    MenuResult hideCommand(int number);
    MenuResult titlesCommand(int number);
    MenuResult windowCommand(int number);
    // ranges
    MenuResult eraseRange();
    MenuResult clearInputCells();
    MenuResult protectRange(int number);
    MenuResult createName();
    MenuResult deleteName();
    MenuResult nameLabels(int number);
    MenuResult resetNames();
    MenuResult nameTable();
    MenuResult justify();
    MenuResult inputRange();
    MenuResult markCommand(int number);
    MenuResult search();
    // copy and move
    MenuResult copyCommand(int number);
    MenuResult moveCommand();

    std::optional<CellRange> askRange(int prompt, std::string offered = {}, bool anchored = true);
    std::optional<int> askWidth(int prompt, int current, const std::function<void(int)>& show);
    // Writes `cell` into (column, row) through the storing rules; 0 or the
    // refusal's message.
    int writeCopy(const CellCopy& cell, int column, int row);
    CellCopy readCell(int column, int row);
    // Snapshot of a range, column by column.
    std::vector<CellCopy> readRange(const CellRange& range);
    // Every cell of `range` gets `change` applied to its own format (a
    // label `labelChange` to its flags); `createMissing` gives the empty
    // cells records first, so that they keep the format for later entries.
    void formatCells(const CellRange& range, const std::function<void(FormatEntry&)>& change,
                     const std::function<void(uint16_t&)>& labelChange, bool createMissing);
    void reportRefusal(int message);

    CommandWorld w_;
    AxisFormatter axisFormat_;
    SettingsDialogValues settingsDialog_;
    // What the last search asked for, offered again by the next.
    std::string searchRange_, searchText_, replaceText_;
};

// The change a format command makes to a format, `decimals` for those that
// ask for them. Exposed for tests.
void applyFormatChange(int number, int decimals, bool underWindowDefault, FormatEntry& format);

// Justify's lines: at most `width` characters each, broken at blanks.
std::vector<std::string> justifyLines(std::string_view text, int width);

}  // namespace tarvo
