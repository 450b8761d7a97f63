/*
 * Runs the main menu, macro menus read from cells, resource menus and plain pick lists through one
 * MenuRunner, and ties that runner to commands, dialogs and screen redraws. Each menu is a
 * MenuTree handed to runMenu, and the node index that comes back is turned into a macro cell, a
 * list line or, for a resource, a captured command number. The style, the pop-up place and the
 * dialog mode are shared state that dialog variables also read and write. Built macro menus live
 * in kept_ under a handle, and macroMenuShown_ lets only one run at a time. Calling appMenu,
 * delMenu or hintTable without a range takes back their earlier changes to the main tree.
 */
#include "macro/menu_system.h"

#include <algorithm>

#include "core/ascii.h"
#include "input/key_reader.h"
#include "screen/screen.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

constexpr int kMaxMenuDepth = MenuRunner::kMaxLevels;
constexpr int kPopUpMainRow = 3;

}  // namespace

// The dialogs and the runner are built from p_, since parts has been moved from. Their callbacks
// capture this and read p_ when they are called, so a missing optional callback is dealt with at
// that moment.
MenuSystem::MenuSystem(MenuSystemParts parts)
    : p_(std::move(parts)),
      windows_(p_.screen),
      dialogs_(DialogParts{p_.screen, p_.keys, windows_, dialogTables_, p_.messages,
                           [this](int n) { runCommand(n); }, p_.mouseEvent, p_.inputEnded}),
      runner_(MenuParts{p_.screen, p_.panel, p_.keys, windows_,
                        [this](int n) { return runCommand(n); },
                        [this](MenuTree& tree, int node) {
                            if (p_.runDialog)
                                p_.runDialog(tree, node);
                            else
                                dialogs_.edit(tree, node);
                        },
                        [this](int column, int row) {
                            if (p_.runMacro)
                                p_.runMacro(CellAddress{int16_t(column), int16_t(row)});
                        },
                        p_.macroFeeding, p_.mouseEvent,
                        [this] {
                            // When applyLayout has called layoutChanged it returns true and the
                            // plain refresh is skipped, so one change does not trigger both.
                            if (!applyLayout() && p_.refresh) p_.refresh();
                        },
                        p_.leftLevel,
                        [this](MenuTree& tree, int node) {
                            // A negative node means nothing is highlighted; it gives no owned
                            // dialog, so the view beside the menu closes.
                            const int owned = node < 0 ? -1 : ownedDialog(tree, node);
                            if (owned < 0 || dialogMode_ == dialog_mode::kOff)
                                dialogs_.closeView();
                            else
                                dialogs_.view(tree, owned, dialogMode_ == dialog_mode::kOn);
                        },
                        [this](MenuTree& tree, int node) {
                            const int owned = ownedDialog(tree, node);
                            // Returning false tells the runner that no editing started. That
                            // happens for an item without a dialog child, and in each dialog mode
                            // but kOn, even one that still shows the view.
                            if (owned < 0 || dialogMode_ != dialog_mode::kOn) return false;
                            dialogs_.edit(tree, owned);
                            return true;
                        },
                        p_.inputEnded}) {
    bindDialogVariables();
}

void MenuSystem::bindDialogVariables() {
    // Wraps a getter and setter pair as a word variable, so a dialog reads and writes the live
    // setting and no copy has to be kept in step.
    auto word = [](std::function<int()> get, std::function<void(int)> set) {
        DialogVariable v;
        v.kind = DialogVariable::Kind::kWord;
        v.get = std::move(get);
        v.set = std::move(set);
        return v;
    };
    dialogTables_.bind(dialog_variable::kMenuStyle,
                       word([this] { return style_; },
                            [this](int v) {
                                // A number outside the known styles is ignored here, whereas
                                // setStyle would turn it into the ring style. The current pop-up
                                // place is passed along so that a style change keeps it.
                                if (v >= menu_style::kRing && v <= menu_style::kPopUp)
                                    setStyle(v, popUpAt_);
                            }));
    dialogTables_.bind(
        dialog_variable::kDialogMode,
        word([this] { return dialogMode_; }, [this](int v) { dialogMode_ = std::clamp(v, 0, 2); }));
    // POPUPMENU's place: 0 in either word means none.
    auto popUpWord = [this, &word](bool column) {
        return word(
            [this, column] { return popUpAt_ ? (column ? popUpAt_->column : popUpAt_->row) : 0; },
            [this, column](int v) {
                // Zero in either word clears the whole place, not just that half. The upper limit
                // of 255 is the largest value the uint8_t column and row of a menu node can hold.
                if (v <= 0 || v > 255) {
                    popUpAt_.reset();
                    return;
                }
                // With no place set, the other half starts at 1: setting column 20 gives column
                // 20, row 1, and setting row 5 afterwards gives column 20, row 5.
                CellAddress at = popUpAt_.value_or(CellAddress{1, 1});
                (column ? at.column : at.row) = int16_t(v);
                popUpAt_ = at;
            });
    };
    dialogTables_.bind(dialog_variable::kPopUpColumn, popUpWord(true));
    dialogTables_.bind(dialog_variable::kPopUpRow, popUpWord(false));
    // The variable switches the style as it is set, so that CANCEL puts the
    // old style back too; the routine has only to accept.
    dialogTables_.setRoutine(dialog_routine::kMenuStyle, [](int, MenuTree&, int) { return 1; });
}

// Returns the first dialog child of an item, or -1. A node that is itself a dialog also gives -1,
// as does an index outside the tree, so callers may pass the runner's "none".
int MenuSystem::ownedDialog(const MenuTree& tree, int node) const {
    if (node < 0 || node >= tree.size() || tree.nodes[node].kind == node_kind::kDialog) return -1;
    for (int c : tree.children(node))
        if (tree.nodes[c].kind == node_kind::kDialog) return c;
    return -1;
}

MenuResult MenuSystem::runCommand(int number) {
    // While askResource runs its menu, a command is only noted, not carried out, and kEnd closes
    // the menu at once.
    if (capturing_) {
        captured_ = number;
        return MenuResult::kEnd;
    }
    return p_.runCommand ? p_.runCommand(number) : MenuResult::kStay;
}

// Runs a resource menu and returns the number of the command picked in it. An unknown name and a
// menu left without a command both give nullopt.
std::optional<int> MenuSystem::askResource(std::string_view name) {
    MenuTree& tree = p_.mainTree;
    int node = -1;
    // Resources are the top-level nodes beside the main menu.
    for (int i = 1; i < tree.size() && node < 0; ++i) {
        // A resource has children and no parent; the search starts at 1 because node 0 is the main
        // menu's root.
        if (tree.nodes[i].firstChild < 0 || tree.parentOf(i) >= 0) continue;
        std::string_view n = tree.name(i);
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(),
                       [](char a, char b) { return upperCase(a) == upperCase(b); }))
            node = i;
    }
    if (node < 0) return std::nullopt;
    capturing_ = true;
    // Clearing the old number first keeps a menu left with Escape from returning the result of an
    // earlier question.
    captured_.reset();
    runner_.runMenu(tree, node);
    capturing_ = false;
    return captured_;
}

void MenuSystem::setStyle(int style, std::optional<CellAddress> popUpAt) {
    if (style < menu_style::kRing || style > menu_style::kPopUp) style = menu_style::kRing;
    // The runner needs both the old and the new style, so this call must come before style_ is
    // overwritten.
    runner_.styleChanged(style_, style);
    style_ = style;
    popUpAt_ = popUpAt;
    // The pop-up style shares the ring look; what sets it apart is the root's popup, column and
    // row, which mainMenu fills in for the run.
    runner_.setLook(style == menu_style::kPullDown ? MenuLook::kPullDown : MenuLook::kRing);
    // While menus run (a dialog's style option), the windows are laid out
    // anew only when the screen is next drawn under them, so that the dialog
    // being edited stays whole meanwhile.
    if (!runner_.running()) applyLayout();
}

// Brings the window layout in line with the runner's look. Returns true only when layoutChanged
// was called. The look is recorded even without that callback, so the same change is not seen
// again on the next call.
bool MenuSystem::applyLayout() {
    const bool pullDown = runner_.look() == MenuLook::kPullDown;
    if (pullDown == laidOutPullDown_) return false;
    laidOutPullDown_ = pullDown;
    if (!p_.layoutChanged) return false;
    p_.layoutChanged(pullDown);
    return true;
}

bool MenuSystem::drawMenuBar() {
    if (style_ != menu_style::kPullDown || p_.mainTree.empty()) return false;
    return runner_.drawBar(p_.mainTree, MenuTree::kRoot);
}

// Runs the main menu and returns the pending command's number, or 0 when there is none to ask for.
// A chosen macro item is started before that number is read.
int MenuSystem::mainMenu() {
    MenuTree& tree = p_.mainTree;
    if (tree.empty()) {
        p_.screen.errorBeep();
        return 0;
    }
    MenuNode& root = tree.nodes[MenuTree::kRoot];
    // A copy, not a reference: the pop-up style overwrites the root's place for this run only, and
    // the three fields are put back from here whether or not something was chosen.
    const MenuNode saved = root;
    if (style_ == menu_style::kPopUp) {
        root.popup = 1;
        root.column = 1;
        root.row = kPopUpMainRow;
    }
    MenuChoice choice = runner_.runMenu(tree, MenuTree::kRoot);
    // The items may have added nodes meanwhile: the root is looked up again.
    MenuNode& after = tree.nodes[MenuTree::kRoot];
    after.popup = saved.popup;
    after.column = saved.column;
    after.row = saved.row;
    if (choice.chosen() && tree.nodes[choice.node].kind == node_kind::kMacro && p_.startMacro) {
        const MenuNode& n = tree.nodes[choice.node];
        p_.startMacro(CellAddress{int16_t(n.binding), int16_t(n.extra)});
    }
    return p_.pendingCommand ? p_.pendingCommand() : 0;
}

// Shows the lines as a centred box and returns the chosen one. Empty input beeps and gives
// nullopt; Escape gives nullopt without a beep.
std::optional<std::string> MenuSystem::chooseFromList(const std::vector<std::string>& lines,
                                                      int top) {
    if (lines.empty()) {
        p_.screen.errorBeep();
        return std::nullopt;
    }
    MenuTree list;
    MenuNode root;
    root.popup = 1;
    root.column = 1;  // centred
    root.row = uint8_t(std::clamp(top, 1, 50));
    list.append(MenuNode::kNone, root);
    for (const std::string& line : lines) {
        MenuNode item;
        item.kind = node_kind::kMacro;  // chosen, it ends the list
        // Ampersands in a name are shown as they are.
        std::string escaped;
        for (char c : line) escaped += c == '&' ? std::string("&&") : std::string(1, c);
        item.name = list.addText(escaped);
        list.append(MenuTree::kRoot, item);
    }
    MenuChoice choice = runner_.runMenu(list, MenuTree::kRoot);
    if (!choice.chosen()) return std::nullopt;
    // The root is node 0 and the lines follow in order, so node 1 is lines[0] and node 3 is
    // lines[2]. The text comes from lines, not from the item, whose ampersands were doubled.
    return lines[static_cast<size_t>(choice.node - 1)];
}

// ------------------------------------------------------------------ macro menus

std::optional<std::string> MenuSystem::labelAt(int column, int row) {
    if (column < 1 || row < 1 || column > p_.store.lastColumn()) return std::nullopt;
    // cellLocate makes the cell the store's current one, which current() and getText() below then
    // read, so no other lookup may come between them.
    if (!p_.store.cellLocate(column, row)) return std::nullopt;
    const CellRecord& r = p_.store.current();
    if (!(r.isLabel() || r.isString()) || r.state() != CellFlags::kStateValue) return std::nullopt;
    return p_.store.getText();
}

// A hint that begins with a colon is made of the cells of the named range's
// first column, one line each.
std::string MenuSystem::hintFrom(std::string_view hint) {
    if (hint.empty() || hint.front() != ':') return std::string(hint.substr(0, kHint));
    std::string name = upperCase(hint.substr(1));
    CellRange range;
    // The text is tried as a range name first and as a typed range second; if neither fits, the
    // hint is empty.
    if (!p_.store.nameRange(name, &range) && !parseRangeText(name, ReferenceLimits{}, &range))
        return {};
    std::string out;
    // A cell without a label still adds its two blanks. The loop stops once kHint characters are
    // gathered, so a very long range is not read to its end, and the final substr cuts the
    // overshoot.
    for (int r = range.first.row; r <= range.last.row && out.size() < kHint; ++r) {
        std::optional<std::string> line = labelAt(range.first.column, r);
        out += line ? line->substr(0, kHintLine) : std::string();
        out += "  ";
    }
    return out.substr(0, kHint);
}

// Reads one menu level from cells: names run to the right from `at` until the first cell without a
// label, with the hint one row below and the macro two rows below. For a menu at column 3, row 10,
// the first item has its hint in row 11 and its macro at column 3, row 12. A level without items
// returns false, and a failing submenu fails the whole menu.
bool MenuSystem::buildLevel(MenuTree& tree, int parent, CellAddress at, int depth) {
    // Also stops a submenu whose range leads back to its own menu: the depth grows until it passes
    // the limit, and the false travels up through every level.
    if (depth > kMaxMenuDepth) return false;
    bool any = false;
    for (int column = at.column; column <= p_.store.lastColumn(); ++column) {
        std::optional<std::string> name = labelAt(column, at.row);
        if (!name) break;
        MenuNode node;
        node.kind = node_kind::kMacro;
        node.name = tree.addText(name->substr(0, kMacroItemName));
        node.binding = uint16_t(column);
        node.extra = uint16_t(at.row + 2);
        std::string hint = labelAt(column, at.row + 1).value_or(std::string());
        std::optional<CellRange> submenu;
        // A hint starting with an asterisk names the submenu's range and is not shown. If the
        // range cannot be resolved, the item stays an ordinary macro item without a hint.
        if (!hint.empty() && hint.front() == '*') {
            std::string sub = upperCase(hint.substr(1));
            CellRange range;
            if (p_.store.nameRange(sub, &range) || parseRangeText(sub, ReferenceLimits{}, &range))
                submenu = range;
            hint.clear();
        }
        hint = hintFrom(hint);
        if (!hint.empty()) node.hint = tree.addText(hint);
        if (submenu) {
            node.kind = node_kind::kSubmenu;
            // Its own macro runs only when there is one.
            if (!labelAt(column, at.row + 2)) node.binding = node.extra = 0;
        }
        // The node is appended before its submenu is built because the children need its index as
        // their parent. An index stays usable while the recursion appends nodes, where a reference
        // into the vector might not.
        const int index = tree.append(parent, node);
        if (submenu && !buildLevel(tree, index, submenu->first, depth + 1)) return false;
        any = true;
    }
    return any;
}

bool MenuSystem::buildMacroMenu(CellAddress at, MenuTree& tree) {
    tree.clear();
    MenuNode root;
    root.name = tree.addText("");
    tree.append(MenuNode::kNone, root);
    if (!buildLevel(tree, MenuTree::kRoot, at, 0)) {
        // Drops the items read before the failure, so the caller never gets half a menu.
        tree.clear();
        return false;
    }
    applyPopUp(tree);
    return true;
}

void MenuSystem::applyPopUp(MenuTree& tree) {
    if (!popUpAt_ || tree.empty()) return;
    MenuNode& root = tree.nodes[MenuTree::kRoot];
    root.popup = 1;
    // Keeps the box origin within 80 columns and 50 rows: a place of column 200, row 60 becomes
    // column 80, row 50.
    root.column = uint8_t(std::clamp<int>(popUpAt_->column, 1, 80));
    root.row = uint8_t(std::clamp<int>(popUpAt_->row, 1, 50));
}

// Runs the macro menu held under a handle. An unknown handle returns a default result without
// showing anything. Escape drops the menu; a choice keeps it only if it has a submenu, together
// with the path of open submenus so that the next run reopens there.
MacroMenuResult MenuSystem::runKept(int handle) {
    MacroMenuResult result;
    auto it = kept_.find(handle);
    if (it == kept_.end()) return result;
    KeptMenu& menu = *it->second;
    bool keep = false;
    // The root is left out of the test, so only a submenu item inside the menu makes it worth
    // keeping.
    for (const MenuNode& n : menu.tree.nodes)
        if (n.kind == node_kind::kSubmenu && &n != &menu.tree.nodes[MenuTree::kRoot]) keep = true;
    macroMenuShown_ = true;
    uint16_t& flags = p_.keys.macroStateFlags();
    const uint16_t before = flags;
    flags |= MacroState::kMacroMenu;
    MenuRunOptions options;
    options.macroMenu = true;
    options.reopen = menu.reopen;
    MenuChoice choice = runner_.runMenu(menu.tree, MenuTree::kRoot, options);
    // Puts back just the kMacroMenu bit as it was before. Other flags changed while the menu ran
    // keep their new values, which writing back `before` whole would undo.
    flags = uint16_t((flags & ~MacroState::kMacroMenu) | (before & MacroState::kMacroMenu));
    macroMenuShown_ = false;
    if (!choice.chosen()) {
        kept_.erase(it);
        result.outcome = MacroMenuResult::Outcome::kEscape;
        return result;
    }
    const MenuNode& n = menu.tree.nodes[choice.node];
    result.outcome = MacroMenuResult::Outcome::kChosen;
    // The cell is copied out before kept_ may erase the menu below, since n refers into that
    // menu's tree.
    result.macroCell = CellAddress{int16_t(n.binding), int16_t(n.extra)};
    if (keep) {
        menu.reopen = choice.openPath;
        result.keep = handle;
    } else {
        kept_.erase(it);
    }
    return result;
}

MacroMenuResult MenuSystem::runMacroMenu(CellAddress at, bool call) {
    // A second macro menu is refused while one is on the screen, here with a beep; reshowMacroMenu
    // refuses silently.
    if (macroMenuShown_) {
        p_.screen.errorBeep();
        return {};
    }
    auto menu = std::make_unique<KeptMenu>();
    if (!buildMacroMenu(at, menu->tree)) return {};
    const int handle = nextHandle_++;
    // Even a menu shown once is stored under a handle first, so that first runs and reshown menus
    // both go through runKept.
    kept_[handle] = std::move(menu);
    MacroMenuResult result = runKept(handle);
    // Only MENUCALL keeps a menu.
    if (!call && result.keep) {
        kept_.erase(result.keep);
        result.keep = 0;
    }
    return result;
}

MacroMenuResult MenuSystem::reshowMacroMenu(int handle) {
    if (macroMenuShown_) return {};
    return runKept(handle);
}

void MenuSystem::releaseMacroMenu(int handle) {
    kept_.erase(handle);
}

void MenuSystem::releaseAllMacroMenus() {
    kept_.clear();
}

// ------------------------------------------------------------------ main menu changes

int MenuSystem::addItem(MenuTree& tree, std::string_view name, std::string_view hint, int parent,
                        CellAddress macro) {
    std::string text(name.substr(0, kAddedName));
    // A name that already has an ampersand keeps its own hot key. Otherwise "Save file" becomes
    // "&Save file" and "open 2" becomes "open &2"; a name of only blanks and lower-case letters
    // gets none.
    if (text.find('&') == std::string::npos) {
        // The hot key is the first character that is neither a blank nor a
        // lower-case letter.
        auto it = std::find_if(text.begin(), text.end(),
                               [](char c) { return c != ' ' && !(c >= 'a' && c <= 'z'); });
        if (it != text.end()) text.insert(it, '&');
    }
    MenuNode node;
    node.kind = node_kind::kMacro;
    node.name = tree.addText(text);
    const std::string h(hint.substr(0, kHint));
    if (!h.empty()) node.hint = tree.addText(h);
    node.binding = uint16_t(macro.column);
    node.extra = uint16_t(macro.row);
    const int index = tree.append(parent, node);
    // Only an item without a parent takes the pop-up place, as it stands at the top of a tree of
    // its own.
    if (parent < 0 && popUpAt_) {
        tree.nodes[index].popup = 1;
        tree.nodes[index].column = uint8_t(popUpAt_->column);
        tree.nodes[index].row = uint8_t(popUpAt_->row);
    }
    return index;
}

// Replaces the items of the previous call: those are unlinked first, whatever the range holds.
// Each row gives path, name, hint and macro in four neighbouring columns, so with the range
// starting at column 2 the macro of row 7 begins at column 5, row 7.
bool MenuSystem::appMenu(std::optional<CellRange> range) {
    MenuTree& tree = p_.mainTree;
    // Unlinked in reverse order, so an item added beneath an earlier one goes before its parent.
    for (auto it = appended_.rbegin(); it != appended_.rend(); ++it) tree.unlink(*it);
    appended_.clear();
    if (!range) return true;
    for (int row = range->first.row; row <= range->last.row; ++row) {
        const int c = range->first.column;
        std::optional<std::string> path = labelAt(c, row), name = labelAt(c + 1, row),
                                   hint = labelAt(c + 2, row);
        if (!path || !name || !hint) continue;
        const int parent = tree.findByPath(path->substr(0, kAppMenuPath));
        // Items added by earlier rows stay in the menu, but they are listed in appended_, so the
        // next call removes them.
        if (parent < 0) return false;
        std::string h = hint->substr(0, kAppMenuHint);
        if (!h.empty() && h.front() == ':') h = hintFrom(h);
        appended_.push_back(addItem(tree, name->substr(0, kAppMenuName), h, parent,
                                    CellAddress{int16_t(c + 3), int16_t(row)}));
    }
    return true;
}

bool MenuSystem::delMenu(std::optional<CellRange> range) {
    MenuTree& tree = p_.mainTree;
    if (!range) {
        // Only kRemoved items return. Removal below likewise touches only kShown items, so an item
        // in any other state keeps it through both.
        for (MenuNode& n : tree.nodes)
            if (n.state == item_state::kRemoved) n.state = item_state::kShown;
        return true;
    }
    for (int row = range->first.row; row <= range->last.row; ++row) {
        std::optional<std::string> path = labelAt(range->first.column, row);
        if (!path) continue;
        const int node = tree.findByPath(*path);
        if (node >= 0 && tree.nodes[node].state == item_state::kShown)
            tree.nodes[node].state = item_state::kRemoved;
    }
    return true;
}

// Replaces main menu hints from rows of path and hint, or puts the saved ones back when there is
// no range. Rows whose path is missing or unknown are skipped.
bool MenuSystem::hintTable(std::optional<CellRange> range) {
    MenuTree& tree = p_.mainTree;
    if (!range) {
        for (const auto& [node, hint] : savedHints_)
            if (node < tree.size()) tree.nodes[node].hint = hint;
        savedHints_.clear();
        return true;
    }
    for (int row = range->first.row; row <= range->last.row; ++row) {
        std::optional<std::string> path = labelAt(range->first.column, row);
        if (!path) continue;
        const int node = tree.findByPath(*path);
        if (node < 0) continue;
        const std::string hint = labelAt(range->first.column + 1, row).value_or(std::string());
        // Saving must come before the assignment below. If two rows name the same item, the second
        // finds an entry already there, so the hint from before the first change is the one
        // restored.
        savedHints_.emplace(node, tree.nodes[node].hint);  // the first saved stays
        tree.nodes[node].hint =
            hint.empty() ? MenuNode::kNoText : tree.addText(hint.substr(0, kHint));
    }
    return true;
}

}  // namespace tarvo
