// The menus of the running application: the main menu opened with "/" in
// the style the application chose, the menus macros build from worksheet
// cells (MENUBRANCH, MENUCALL, /XM) with the ones MENUCALL keeps, and the
// changes macros make to the main menu (APPMENU, DELMENU, HINTTABLE) and to
// the style (RINGMENU, PULLDOWNMENU, POPUPMENU).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "macro/dialog_toolkit.h"
#include "macro/dialog_variables.h"
#include "macro/dialog_windows.h"
#include "macro/menu_runner.h"
#include "macro/menu_tree.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class ControlPanel;
class KeyReader;
class Screen;

// The application's menu style setting.
namespace menu_style {
inline constexpr int kRing = 0;
inline constexpr int kPullDown = 1;
inline constexpr int kPopUp = 2;  // the main menu as a box
}  // namespace menu_style

struct MenuSystemParts {
    Screen& screen;
    ControlPanel& panel;
    KeyReader& keys;
    CellStore& store;
    MenuTree& mainTree;
    std::function<MenuResult(int number)> runCommand;
    // The command left pending when the main menu ended (2000: switch to
    // another application); 0 for none.
    std::function<int()> pendingCommand;
    // A macro item of the main menu: a macro level pushed at its cell.
    std::function<bool(CellAddress cell)> startMacro;
    // A macro run to its end from inside a menu.
    std::function<void(CellAddress cell)> runMacro;
    std::function<void(MenuTree& tree, int node)> runDialog;
    std::function<bool()> macroFeeding;
    std::function<std::optional<MouseEvent>()> mouseEvent;
    // The whole screen drawn anew.
    std::function<void()> refresh;
    // The style changed between a line and a bar: the worksheet windows
    // are laid out again (pull-down takes less room) and redrawn.
    std::function<void(bool pullDown)> layoutChanged;
    std::function<void()> leftLevel;
    std::function<void()> inputEnded;
    // Catalogue texts (message 400 under a dialog shown beside a menu).
    std::function<std::string(int)> messages;
};

// This system binds the menu style, the dialog mode and the pop-up place
// of the dialog variables itself; the rest of the index space is bound when
// the runtime is composed.

// DIALOGOFF, DIALOGON, DIALOGSHOW.
namespace dialog_mode {
inline constexpr int kOff = 0;
inline constexpr int kOn = 1;
inline constexpr int kShow = 2;
}  // namespace dialog_mode

struct MacroMenuResult {
    enum class Outcome { kNoMenu, kEscape, kChosen };
    Outcome outcome = Outcome::kNoMenu;
    CellAddress macroCell;
    int keep = 0;  // a kept MENUCALL menu; 0 none
};

class MenuSystem {
  public:
    static constexpr size_t kMacroItemName = 80;
    static constexpr size_t kHint = 200;
    static constexpr size_t kHintLine = 198;
    static constexpr size_t kAddedName = 75;
    static constexpr size_t kAppMenuPath = 29;
    static constexpr size_t kAppMenuName = 19;
    static constexpr size_t kAppMenuHint = 127;

    explicit MenuSystem(MenuSystemParts parts);
    MenuSystem(const MenuSystem&) = delete;
    MenuSystem& operator=(const MenuSystem&) = delete;

    WindowTable& windows() { return windows_; }
    MenuRunner& runner() { return runner_; }
    DialogTables& dialogTables() { return dialogTables_; }
    DialogToolkit& dialogs() { return dialogs_; }
    void setDialogMode(int mode) { dialogMode_ = mode; }
    int dialogMode() const { return dialogMode_; }

    // Runs the top-level resource of that name (the file-exists question and
    // the like) as a menu and returns the command number of the item chosen,
    // without running it; nothing on Escape or when there is no such resource.
    std::optional<int> askResource(std::string_view name);

    // The style: one of menu_style; a pop-up position for the menus macros
    // build (POPUPMENU), kept until the style changes again.
    void setStyle(int style, std::optional<CellAddress> popUpAt = {});
    void setPopUpPosition(std::optional<CellAddress> at) { popUpAt_ = at; }
    int style() const { return style_; }
    // In the pull-down style the main menu's bar stays on the top line
    // between menus; false when nothing was drawn (another style, a menu
    // running, no shown item).
    bool drawMenuBar();

    // "/" in READY mode: the main menu. A macro item starts its macro.
    // Returns the command left pending (2000 asks for a restart), else 0.
    int mainMenu();

    // MENUBRANCH, MENUCALL, /XM at the menu laid out from `at`.
    MacroMenuResult runMacroMenu(CellAddress at, bool call);
    MacroMenuResult reshowMacroMenu(int handle);
    void releaseMacroMenu(int handle);
    // Every kept menu goes (the macro ended, RESTART).
    void releaseAllMacroMenus();
    bool macroMenuShown() const { return macroMenuShown_; }

    // APPMENU, DELMENU and HINTTABLE; nothing is the form without argument.
    bool appMenu(std::optional<CellRange> range);
    bool delMenu(std::optional<CellRange> range);
    bool hintTable(std::optional<CellRange> range);

    // A list to pick one line from (the names for F3 in the range prompt),
    // as a box from row `top` that scrolls within the screen; nothing on
    // Escape.
    std::optional<std::string> chooseFromList(const std::vector<std::string>& lines, int top);

    // A menu tree built from cells (exposed for tests).
    bool buildMacroMenu(CellAddress at, MenuTree& tree);
    // Add item: a macro item with a hot key made from its name.
    int addItem(MenuTree& tree, std::string_view name, std::string_view hint, int parent,
                CellAddress macro);

  private:
    struct KeptMenu {
        MenuTree tree;
        std::vector<int> reopen;
    };
    std::optional<std::string> labelAt(int column, int row);
    std::string hintFrom(std::string_view hint);
    bool buildLevel(MenuTree& tree, int parent, CellAddress at, int depth);
    MacroMenuResult runKept(int handle);
    void applyPopUp(MenuTree& tree);

    void bindDialogVariables();
    // The windows laid out for the style in force, when they are not yet:
    // true when that drew the screen anew.
    bool applyLayout();
    // The dialog a menu item owns, or -1.
    int ownedDialog(const MenuTree& tree, int node) const;
    MenuResult runCommand(int number);

    MenuSystemParts p_;
    WindowTable windows_;
    DialogTables dialogTables_;
    DialogToolkit dialogs_;
    MenuRunner runner_;
    int dialogMode_ = dialog_mode::kOff;
    std::optional<int> captured_;  // askResource: the command chosen
    bool capturing_ = false;
    int style_ = menu_style::kRing;
    bool laidOutPullDown_ = false;  // the layout the windows were given last
    std::optional<CellAddress> popUpAt_;
    std::map<int, std::unique_ptr<KeptMenu>> kept_;
    int nextHandle_ = 1;
    bool macroMenuShown_ = false;
    std::vector<int> appended_;  // items APPMENU added
    std::map<int, uint32_t> savedHints_;
};

}  // namespace tarvo
