// What the macro keywords hand over to the interactive subsystems: the menus
// (MENUBRANCH, MENUCALL, APPMENU, DELMENU, HINTTABLE and the menu styles),
// the input commands (GETLABEL, GETNUMBER, GETRANGE, GETFILE, GETPASSWORD,
// FEXISTREPL, EDITBOX, NAMEBOX), the dialog modes and the forms.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "entry/edit_line.h"
#include "macro/forms.h"
#include "macro/macro_ui.h"
#include "macro/menu_system.h"

namespace tarvo {

class CellStore;
class ControlPanel;
class KeyReader;
class RangePointer;
class Screen;
struct FormatSettings;

// A value typed for GETNUMBER, read as a formula.
struct TypedNumber {
    enum class Kind { kNumber, kText, kError };
    Kind kind = Kind::kError;
    double value = 0;
};

struct InteractiveUiParts {
    Screen& screen;
    ControlPanel& panel;
    KeyReader& keys;
    CellStore& store;
    const FormatSettings& settings;
    MenuSystem& menus;
    Forms& forms;
    RangePointer& pointing;
    std::function<std::string(int)> messages;
    // GETNUMBER's answer evaluated as a formula.
    std::function<TypedNumber(const std::string& text)> evaluate;
    // The one write of a cell value, with its checks: 0 when stored, else
    // the message of the refusal. A label's prefix is its alignment; 0 takes
    // the worksheet's default prefix.
    std::function<int(CellAddress cell, const std::string& text, char prefix)> storeLabel;
    std::function<int(CellAddress cell, double value)> storeNumber;
    std::function<int(CellAddress cell)> storeErr;
    // The file-list prompt for GETFILE; nothing on Escape.
    std::function<std::optional<std::string>(const std::string& extension,
                                             const std::string& directory)>
        chooseFile;
    // FEXISTREPL after the file-exists question: the chosen way applied to
    // the file (deleted for replace, renamed for backup).
    std::function<ReplaceChoice(const std::string& dosName, std::optional<int> command)>
        applyReplace;
    // What GETDEFAULTON offers from the target cell: a label's text and its
    // prefix (kept for storing the answer), a number in its display format,
    // "@ERR" or "@NA"; nothing for an empty cell.
    struct Offered {
        std::string text;
        char prefix = 0;  // a label's alignment prefix, 0 for other cells
    };
    std::function<std::optional<Offered>(CellAddress cell)> defaultText;
    // The panel drawn again after a prompt.
    std::function<void()> redrawPanel;
    // NAMEBOX: the list window of the name and file choosers moved.
    std::function<void(int top, int height)> nameBoxChanged;
    std::function<void()> inputEnded;
    // The input template of a cell the template table lists; nothing for
    // any other cell.
    std::function<std::optional<EntryTemplate>(CellAddress cell)> templateFor;
    // A finished template line read as its template says (a date, a time,
    // yes or no, a number); nothing when it does not read.
    std::function<std::optional<EntryValue>(const EntryTemplate& shape, const std::string& text)>
        readTemplate;
};

class InteractiveUi : public MacroUi {
  public:
    static constexpr int kPasswordLength = 20;
    static constexpr int kLineLength = 240;
    static constexpr int kPasswordPrompt = 176;
    static constexpr int kRangePrompt = 201;

    explicit InteractiveUi(InteractiveUiParts parts) : p_(std::move(parts)) {}

    bool promptsBuilt() const override { return true; }
    MacroMenuChoice runMacroMenu(CellAddress at, bool call) override;
    MacroMenuChoice reshowMacroMenu(MacroMenuHandle menu) override;
    void releaseMacroMenu(MacroMenuHandle menu) override;
    bool appMenu(std::optional<CellRange> range) override;
    bool delMenu(std::optional<CellRange> range) override;
    bool hintTable(std::optional<CellRange> range) override;
    void setMenuStyle(MenuStyle style) override;
    void setPopUpPosition(std::optional<CellAddress> at) override;
    void setNameBox(int top, int height) override;

    PromptResult textPrompt(const TextPrompt& request) override;
    PromptResult rangePrompt(const RangePrompt& request) override;
    PromptResult filePrompt(const FilePrompt& request) override;
    std::optional<std::string> passwordPrompt() override;
    ReplaceChoice fileExistsPrompt(const std::string& dosName) override;
    void setEditBox(int column, int row) override;

    void setDialogMode(int mode) override;

    bool startForm(const FormRequest& request) override;
    bool formBreak() override;
    void endAllForms() override;
    bool formActive() const override;

    // Where EDITBOX and NAMEBOX put their boxes (0: the default).
    int editBoxColumn() const { return editBoxColumn_; }
    int editBoxRow() const { return editBoxRow_; }
    int nameBoxTop() const { return nameBoxTop_; }
    int nameBoxHeight() const { return nameBoxHeight_; }

    // The entry line on the panel: `prompt` then the text; nothing on
    // Escape with an empty line or on Break. Masked lines show X. A line
    // with a template starts as the template and Enter takes it only once
    // the template is filled.
    std::optional<std::string> readLine(const std::string& prompt, std::string start, int maxLength,
                                        bool masked, const EntryTemplate* shape = nullptr);

  private:
    static MacroMenuChoice choiceOf(const MacroMenuResult& r);
    PromptResult stored(int message) const;

    InteractiveUiParts p_;
    int editBoxColumn_ = 0, editBoxRow_ = 0;
    int nameBoxTop_ = 3, nameBoxHeight_ = 18;
    std::optional<CellAddress> popUpAt_;
};

}  // namespace tarvo
