// The hand-over between the macro engine and the interactive subsystems that
// live beside it: menus, dialogs, the input prompts and forms.
//
// MacroUi is what a keyword hands over: one operation per keyword (or family
// of keywords) whose work is a menu, a dialog, a prompt or a form. The engine
// reads and checks the arguments first, so every operation gets typed values;
// it also sets the macro state flag of the wait (0x02 for the prompts, 0x40
// for a macro menu, 0x80 for GETRANGE) around the call and clears it after,
// so an implementation only reads keys through the key reader and answers.
//
// MacroControl is what those subsystems may ask of the engine: start a macro,
// run one synchronously (a menu item, a dialog button), the level and the
// return level (forms record and restore them), and the macro state flags.
//
// The engine works without a MacroUi filled in: the prompts then read their
// answer as a plain line through the key reader and the menu keywords find no
// menu (MENUBRANCH and MENUCALL do nothing, APPMENU fails). The menu
// operations are the ones every MacroUi must give; the others have defaults
// that stand for a subsystem not built yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "macro/command_prompts.h"
#include "screen/worksheet_view.h"
#include "store/cell_address.h"

namespace tarvo {

// A macro menu built for a macro level and kept there (a MENUCALL menu with a
// submenu item); 0 is none. The menu subsystem hands these out.
using MacroMenuHandle = int;

struct MacroMenuChoice {
    enum class Outcome {
        kNoMenu,  // the menu could not be built: nothing happens
        kEscape,  // no choice: the macro goes on after the command
        kChosen,  // `macroCell` is the chosen item's macro
    };
    Outcome outcome = Outcome::kNoMenu;
    CellAddress macroCell;
    // Nonzero: the menu stays pending at the level (shown again when the
    // chosen item's subroutine returns, until Escape).
    MacroMenuHandle keep = 0;
};

// How a prompt ended.
enum class PromptOutcome {
    kStored,     // the answer (or the default) is in the cell; the macro goes on
    kAbandoned,  // no answer: what the keyword does then is the engine's affair
    kFailed,     // a store was refused; `message` says why
};

struct PromptResult {
    PromptOutcome outcome = PromptOutcome::kStored;
    int message = 0;  // catalogue message of a failed store
};

// GETLABEL, GETNUMBER and the /XL, /XN slash forms.
struct TextPrompt {
    std::string prompt;  // at most 80 characters
    CellAddress target;
    bool number = false;        // GETNUMBER, /XN
    bool slashForm = false;     // /XL, /XN: no default, other "no answer" rules
    bool offerDefault = false;  // GETDEFAULTON in force (never for the slash forms)
};

struct RangePrompt {
    std::string prompt;  // empty: catalogue message 201
    CellAddress target;
    bool offerDefault = false;  // GETDEFAULTON: the target's label as the start range
};

struct FilePrompt {
    std::string extension;  // at most 3 characters, no leading period
    std::string directory;  // at most 64 characters
    CellAddress target;
};

// FORM, with its ranges read and checked by the engine (both lists never
// come together).
struct FormRequest {
    CellRange input;
    std::optional<CellRange> callTable;
    std::optional<CellRange> includeList;
    std::optional<CellRange> excludeList;
};

class MacroUi {
  public:
    virtual ~MacroUi() = default;

    // --- menus
    // MENUBRANCH, MENUCALL, /XM: builds the menu laid out in cells at `at`
    // and runs it. `call`: MENUCALL (a menu with submenu items may be kept).
    virtual MacroMenuChoice runMacroMenu(CellAddress at, bool call) = 0;
    // A kept menu shown again after the chosen item's subroutine returned.
    virtual MacroMenuChoice reshowMacroMenu(MacroMenuHandle menu) = 0;
    // Frees a kept menu (the macro ended, RESTART, Escape).
    virtual void releaseMacroMenu(MacroMenuHandle menu) = 0;
    // APPMENU, DELMENU, HINTTABLE: nothing means the form without argument.
    // False fails the command (message 278).
    virtual bool appMenu(std::optional<CellRange> range) = 0;
    virtual bool delMenu(std::optional<CellRange> range) = 0;
    virtual bool hintTable(std::optional<CellRange> range) = 0;
    // PULLDOWNMENU, RINGMENU.
    virtual void setMenuStyle(MenuStyle style) = 0;
    // POPUPMENU: macro menus open as boxes at that screen column and row;
    // nothing returns them to the normal position.
    virtual void setPopUpPosition(std::optional<CellAddress> at) = 0;
    // The list window of names and files (NAMEBOX), already clamped.
    virtual void setNameBox(int /*top*/, int /*height*/) {}

    // --- prompts (the target cell is written by the prompt itself). Until
    // promptsBuilt() says true the engine reads the answers itself as a plain
    // line through the key reader and these are not called.
    virtual bool promptsBuilt() const { return false; }
    virtual PromptResult textPrompt(const TextPrompt& /*request*/) {
        return {PromptOutcome::kAbandoned, 0};
    }
    virtual PromptResult rangePrompt(const RangePrompt& /*request*/) {
        return {PromptOutcome::kAbandoned, 0};
    }
    virtual PromptResult filePrompt(const FilePrompt& /*request*/) {
        return {PromptOutcome::kAbandoned, 0};
    }
    // GETPASSWORD: the typed text (masked, at most 20 characters); nothing on
    // Escape. The engine compares it with the application's password.
    virtual std::optional<std::string> passwordPrompt() { return std::nullopt; }
    // FEXISTREPL for a file that exists: the file-exists dialog ("FER"),
    // which also deletes or renames the file as chosen.
    virtual ReplaceChoice fileExistsPrompt(const std::string& /*dosName*/) {
        return ReplaceChoice::kCancel;
    }
    // EDITBOX: the in-cell edit box's column and row (already checked; 0
    // selects the default).
    virtual void setEditBox(int /*column*/, int /*row*/) {}

    // --- dialogs
    // DIALOGOFF 0, DIALOGON 1, DIALOGSHOW 2.
    virtual void setDialogMode(int /*mode*/) {}

    // --- forms (until they are built FORM fails and no form is active)
    // FORM: false fails the command (eight forms active already).
    virtual bool startForm(const FormRequest& /*request*/) { return false; }
    // FORMBREAK: false when no form is active.
    virtual bool formBreak() { return false; }
    // QUIT and a stopped macro leave every form.
    virtual void endAllForms() {}
    virtual bool formActive() const { return false; }
};

class MacroControl {
  public:
    virtual ~MacroControl() = default;
    static constexpr int kMaxLevels = 50;

    // The current macro level: 0 when no macro runs.
    virtual int level() const = 0;
    // Pushes a level at that cell: false past 50 levels (message 252 has
    // then been reported and the macro stopped).
    virtual bool startAtCell(CellAddress cell) = 0;
    // Starts the macro at the range of that name one level up; false when
    // there is no such name.
    virtual bool startByName(const std::string& name) = 0;
    // Runs the macro at `cell` to its end from inside the caller's input
    // loop (a menu item's macro, a dialog button's macro), driving main-loop
    // turns meanwhile; returns when its level has ended. Refused silently past
    // 50 levels.
    virtual void runSynchronously(CellAddress cell) = 0;
    // Stops every level (QUIT, FATAL).
    virtual void stopMacro() = 0;
    // The general error report: a trap set by ONERROR takes the message,
    // otherwise it is shown with a wait and the macro stops.
    virtual void reportError(const std::string& text) = 0;

    // --- state a form records and restores
    virtual void setLevel(int level) = 0;
    struct ReturnLevel {
        int level = -1;  // -1: none
        uint16_t savedFlags = 0;
        bool synchronous = false;
    };
    virtual ReturnLevel returnLevel() const = 0;
    virtual void setReturnLevel(const ReturnLevel& value) = 0;
    virtual uint16_t& macroStateFlags() = 0;
    // The key table of SETKEY, which a form replaces with its call table
    // and puts back; nothing is no table.
    virtual std::optional<CellRange> keyTable() const = 0;
    virtual void setKeyTable(std::optional<CellRange> table) = 0;
};

}  // namespace tarvo
