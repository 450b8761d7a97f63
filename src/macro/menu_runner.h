// The interaction loop of every menu: the main menu, the menus macros build
// from cells and the pop-up boxes, in the ring style (items across the
// control panel, the hint below), the pull-down style (a bar on the top line
// with boxes dropping from it) or as boxes at their own position. Keys come
// from the key reader, so a macro can drive a menu; choosing an item runs
// its command, opens its submenu or dialog, or hands its macro back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "macro/command_dispatch.h"
#include "macro/dialog_windows.h"
#include "macro/menu_tree.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace tarvo {

class ControlPanel;
class KeyReader;
class Screen;

// Palette entries of the menus.
namespace menu_colour {
inline constexpr int kText = 5;       // items and boxes
inline constexpr int kHighlight = 2;  // the highlighted item
inline constexpr int kHotKey = 20;    // hot-key letters
inline constexpr int kShadow = 21;
}  // namespace menu_colour

enum class MenuLook { kRing, kPullDown };

struct MenuParts {
    Screen& screen;
    ControlPanel& panel;
    KeyReader& keys;
    WindowTable& windows;
    // A built-in command by number (the command dispatch).
    std::function<MenuResult(int number)> runCommand;
    // A dialog item opened for editing.
    std::function<void(MenuTree& tree, int node)> runDialog;
    // A submenu item of a macro menu that has a macro of its own runs it
    // synchronously before its submenu opens.
    std::function<void(int column, int row)> runMacro;
    // A macro is running and feeding the keys (items of state 2 show).
    std::function<bool()> macroFeeding;
    // The mouse event behind key 800.
    std::function<std::optional<MouseEvent>()> mouseEvent;
    // The screen under the menu drawn anew (after a command changed it).
    std::function<void()> refresh;
    // Called whenever a menu level is left with Escape.
    std::function<void()> leftLevel;
    // The highlighted item changed (none while the menu redraws or ends):
    // a dialog it owns may be shown beside the menu.
    std::function<void(MenuTree& tree, int node)> highlighted;
    // F2 on the highlighted item: true when it started editing a dialog.
    std::function<bool(MenuTree& tree, int node)> editKey;
    // The keyboard's input has ended for good: the program ends there, with
    // the menu still on the screen.
    std::function<void()> inputEnded;
};

struct MenuChoice {
    int node = MenuNode::kNone;  // the chosen item; none for Escape or Break
    // The submenu nodes open when the choice was made, outermost first (a
    // kept macro menu reopens there).
    std::vector<int> openPath;
    bool chosen() const { return node != MenuNode::kNone; }
};

struct MenuRunOptions {
    bool macroMenu = false;
    // Submenus to open before the first key, outermost first.
    std::vector<int> reopen;
};

class MenuRunner {
  public:
    static constexpr int kMaxLevels = 12;
    static constexpr int kRingWidth = 80;
    static constexpr int kPullDownWidth = 72;

    explicit MenuRunner(MenuParts parts) : p_(std::move(parts)) {}
    MenuRunner(const MenuRunner&) = delete;
    MenuRunner& operator=(const MenuRunner&) = delete;

    void setLook(MenuLook look) { look_ = look; }
    MenuLook look() const { return look_; }

    // Runs the menu of `root` (its children are the top level) until a
    // choice, Escape or Break. The mode is MENU meanwhile; every box and
    // panel line the menu drew is gone afterwards.
    MenuChoice runMenu(MenuTree& tree, int root, const MenuRunOptions& options = {});

    bool running() const { return !levels_.empty(); }
    // The menu style changed (`from` and `to` are the caller's style
    // numbers). While menus run, every one of them ends with no choice once
    // the command or dialog at hand returns, and the screen is drawn anew
    // in the new style; a change back to the style they opened in (CANCEL
    // in a dialog) ends nothing.
    void styleChanged(int from, int to);
    // The top level of `root` as the pull-down bar, nothing highlighted, as
    // it stands between menus. False when it has no shown item.
    bool drawBar(MenuTree& tree, int root);
    // The widest a menu may be in the style in force.
    int menuWidth() const { return look_ == MenuLook::kPullDown ? kPullDownWidth : kRingWidth; }

  private:
    struct Place {
        int row = 0, column = 0, width = 0;  // screen cell of the item's text
        int page = 0;                        // a bar too long for its line shows one page at a time
    };
    struct Level {
        int parent = MenuNode::kNone;
        std::vector<int> items;  // shown children
        int current = 0;
        bool vertical = false;  // a box rather than a line
        int window = 0;         // the box's window
        int column = 0, row = 0, width = 0, height = 0;
        int firstShown = 0;  // a box taller than the screen scrolls
        int visibleRows = 0;
        std::vector<Place> places;
    };
    enum class Step { kStay, kEnd, kEndNone };

    bool shown(int node) const;
    std::vector<int> shownChildren(int node) const;
    bool openLevel(int parent);
    void closeLevel();
    void layoutLine(Level& level, int row, int firstColumn, int width, bool wrap);
    void layoutBox(Level& level, int column, int row);
    void drawLevel(Level& level);
    void drawItem(Level& level, int index);
    void drawHint();
    void clearHint();
    void drawAll();
    void rebuild();
    Step choose(MenuChoice& choice);
    Step escape(MenuChoice& choice);
    Step mouseClick(MenuChoice& choice);
    void publishHelp();
    bool topLevel() const { return levels_.size() == 1; }
    bool popUpRoot() const;
    int hintRow() const;

    MenuParts p_;
    MenuLook look_ = MenuLook::kRing;
    bool styleChanged_ = false;
    std::optional<int> styleAtOpening_;
    int depth_ = 0;  // menus running inside one another
    // One running menu; a menu opened from inside it (a command asking from
    // a list, a dialog's question) keeps the outer one's aside meanwhile.
    struct Running {
        MenuTree* tree = nullptr;
        int root = MenuNode::kNone;
        bool macroMenu = false;
        std::vector<Level> levels;
        int hintWindow = 0;
        // The panel rows under a line menu, put back when it ends.
        std::vector<std::uint16_t> savedRows;
        int savedRowCount = 0;
        bool screenChanged = false;
    };
    MenuChoice runOne(MenuTree& tree, int root, const MenuRunOptions& options);
    Running r_;
    MenuTree*& tree_ = r_.tree;
    int& root_ = r_.root;
    bool& macroMenu_ = r_.macroMenu;
    std::vector<Level>& levels_ = r_.levels;
    int& hintWindow_ = r_.hintWindow;
    std::vector<std::uint16_t>& savedRows_ = r_.savedRows;
    int& savedRowCount_ = r_.savedRowCount;
    bool& screenChanged_ = r_.screenChanged;
};

}  // namespace tarvo
