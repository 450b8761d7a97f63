/*
 * Runs a menu tree on the screen, as ring lines, a pull-down bar with boxes, or pop-up boxes,
 * until an item is chosen or the menu is left. runMenu sets aside the state of a menu already
 * running and calls runOne, which opens the root level, reads keys and passes them to choose,
 * escape or mouseClick. The open levels form a stack: openLevel pushes one with its layout and
 * window, closeLevel pops it, and drawing and key handling work on the innermost. Because windows
 * put back what they covered, they are closed newest first, the hint box before its level. After a
 * command or dialog has drawn, rebuild takes the menu down and puts it up again over the new
 * screen.
 */
#include "macro/menu_runner.h"

#include <algorithm>

#include "core/ascii.h"
#include "input/key_reader.h"
#include "platform/video.h"
#include "screen/control_panel.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

constexpr int kLineRow = 2;    // the ring's first menu line
constexpr int kBarRow = 1;     // the pull-down bar
constexpr int kSavedRows = 4;  // panel rows a line menu may cover
// Checked before each new part of the hint: once this many lines exist, no further part is taken
// up.
constexpr size_t kHintBoxLines = 8;

// Printable ASCII without the blank, 33 to 126; runOne has already turned a blank into an arrow
// key.
bool isHotKeyCharacter(KeyCode key) {
    return key > 32 && key < 127;
}

// A hint as the lines of its box: split at double blanks, or one long line
// broken at its last blank that fits.
std::vector<std::string> hintLines(std::string_view hint, size_t width) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < hint.size() && lines.size() < kHintBoxLines) {
        size_t split = hint.find("  ", at);
        std::string_view part =
            hint.substr(at, split == std::string_view::npos ? std::string_view::npos : split - at);
        while (part.size() > width) {
            // The search starts at index `width` itself, so a line may fill the width exactly.
            // With width 10, "alpha beta gamma" has a blank at 10: the line is "alpha beta", 11
            // characters go, and "gamma" remains. With no usable blank the text is cut hard at the
            // width.
            size_t blank = part.rfind(' ', width);
            if (blank == std::string_view::npos || blank == 0) blank = width;
            lines.emplace_back(part.substr(0, blank));
            // The blank at the break is dropped with the line; after a hard cut there may be none,
            // and then no character is lost.
            part.remove_prefix(std::min(part.size(), blank + (part[blank] == ' ' ? 1 : 0)));
        }
        if (!part.empty()) lines.emplace_back(part);
        if (split == std::string_view::npos) break;
        at = hint.find_first_not_of(' ', split);
        // Only blanks were left after the split, so there is no further part.
        if (at == std::string_view::npos) break;
    }
    return lines;
}

}  // namespace

// A macro-only item counts as shown just while the macroFeeding callback exists and says yes, so
// the same node can give different items from one opening to the next. Any other state hides the
// item.
bool MenuRunner::shown(int node) const {
    const uint8_t state = tree_->nodes[node].state;
    if (state == item_state::kShown || state == item_state::kFixed) return true;
    return state == item_state::kMacroOnly && p_.macroFeeding && p_.macroFeeding();
}

std::vector<int> MenuRunner::shownChildren(int node) const {
    std::vector<int> out;
    for (int c : tree_->children(node))
        if (shown(c)) out.push_back(c);
    return out;
}

bool MenuRunner::popUpRoot() const {
    // The test of root_ comes first because a negative root would index outside the nodes.
    return root_ >= 0 && tree_->nodes[root_].popup != 0;
}

// ------------------------------------------------------------------ layout

void MenuRunner::layoutLine(Level& level, int row, int firstColumn, int width, bool wrap) {
    // Places the items left to right with one blank between them; an item whose last column would
    // pass `width` starts a new row (wrap) or a new page. With width 20 and names of 8, 6 and 5
    // characters from column 1, the columns are 1 and 10; the third would cover 17 to 21, so it
    // begins again at column 1.
    level.vertical = false;
    level.places.clear();
    int column = firstColumn, page = 0;
    for (int node : level.items) {
        const int w = std::min(static_cast<int>(shownName(tree_->name(node)).text.size()), width);
        // The first item of a line never breaks, however wide it is; otherwise an empty row or
        // page would come before it.
        if (column > firstColumn && column + w - 1 > width) {
            column = firstColumn;
            if (wrap)
                ++row;
            else
                ++page;
        }
        level.places.push_back({row, column, w, page});
        column += w + 1;
    }
}

void MenuRunner::layoutBox(Level& level, int column, int row) {
    // Turns a wished position into one that fits, and sets the size and the scroll window. It may
    // be called again for the same level, since it starts from cleared places.
    level.vertical = true;
    level.places.clear();
    const int screenColumns = p_.screen.geometry().screenColumns;
    const int lastRow = p_.screen.video().rows() - 1;  // the status line stays
    int longest = 0;
    for (int node : level.items)
        longest = std::max(longest, static_cast<int>(shownName(tree_->name(node)).text.size()));
    // Four columns beyond the longest name: the frame and one blank on either side. The text
    // therefore starts at column + 2 and has width - 4 columns.
    level.width = std::min(longest + 4, screenColumns);
    const int count = static_cast<int>(level.items.size());
    // A box that would pass the menu width moves left; one too tall for the
    // screen moves up and then scrolls.
    const int limit = std::max(level.width, menuWidth());
    // With a limit of 80, a box 14 wide wished at column 70 would end at 83, so it moves to 67 and
    // ends at 80.
    if (column + level.width - 1 > limit) column = limit - level.width + 1;
    level.column = std::max(1, column);
    int height = count + 2;
    // With 25 screen rows lastRow is 24. Six items need height 8; wished at row 20 they would end
    // at 27, so the box moves to row 17. Thirty items need 32: the box starts at row 1, is cut to
    // height 24 and shows 22 items at a time.
    if (row + height - 1 > lastRow) row = std::max(1, lastRow - height + 1);
    level.row = std::max(1, row);
    height = std::min(height, lastRow - level.row + 1);
    level.height = height;
    level.visibleRows = std::max(1, height - 2);
    for (int i = 0; i < count; ++i)
        level.places.push_back({0, level.column + 2, level.width - 4, 0});
}

// ------------------------------------------------------------------ levels

bool MenuRunner::openLevel(int parent) {
    // Opens the shown children of `parent` as the new innermost level. It returns false when the
    // stack is full, when no child is shown or when the window cannot be opened; the level is
    // pushed only at the end, so a failure leaves the stack as it was.
    if (static_cast<int>(levels_.size()) >= kMaxLevels) return false;
    Level level;
    level.parent = parent;
    level.items = shownChildren(parent);
    if (level.items.empty()) return false;
    // The hint box has to go before the level's window opens, or it would no longer be the newest
    // when it closes.
    clearHint();
    const bool first = levels_.empty();
    if (first && popUpRoot()) {
        const MenuNode& r = tree_->nodes[parent];
        // This first call is only for the width, which the centring needs. A column of 0 or 1
        // means centred: on 80 columns a box 20 wide starts at (80 - 20) / 2 + 1 = 31.
        layoutBox(level, 1, std::max<int>(r.row, 1));
        if (r.column <= 1) {
            const int centred = (p_.screen.geometry().screenColumns - level.width) / 2 + 1;
            layoutBox(level, centred, std::max<int>(r.row, 1));
        } else {
            layoutBox(level, r.column, std::max<int>(r.row, 1));
        }
    } else if (look_ == MenuLook::kRing && !popUpRoot()) {
        // Each ring level is laid out on the same first row, so a submenu takes the place of the
        // line it came from; closeLevel draws the outer line again.
        layoutLine(level, kLineRow, 1, kRingWidth, true);
    } else if (first) {
        layoutLine(level, kBarRow, 2, kPullDownWidth, false);
    } else {
        const Level& outer = levels_.back();
        if (outer.vertical) {
            // The box opens level with the highlighted item, counted from the first item in view,
            // and covers the last two columns of the outer box.
            const int row = outer.row + 1 + (outer.current - outer.firstShown);
            layoutBox(level, outer.column + outer.width - 2, row);
        } else {
            // Below a bar the box hangs one row under the highlighted item, with its left edge one
            // column before the name.
            const Place& at = outer.places[static_cast<size_t>(outer.current)];
            layoutBox(level, at.column - 1, at.row + 1);
        }
    }
    if (level.vertical) {
        level.window = p_.windows.open(level.column, level.row, level.width, level.height,
                                       p_.screen.colour(menu_colour::kText),
                                       p_.screen.colour(menu_colour::kShadow),
                                       p_.screen.colour(menu_colour::kText));
        // Nothing has been pushed yet, so the unfinished level is simply dropped.
        if (level.window == 0) return false;
    }
    levels_.push_back(std::move(level));
    drawLevel(levels_.back());
    drawHint();
    return true;
}

void MenuRunner::closeLevel() {
    // Needs at least one open level. The hint goes first, being the newer box.
    clearHint();
    Level& level = levels_.back();
    if (level.window) p_.windows.close(level.window);
    levels_.pop_back();
    // A line level below comes back in place of the one that closed.
    if (!levels_.empty() && !levels_.back().vertical) drawLevel(levels_.back());
    if (!levels_.empty()) drawHint();
}

// ------------------------------------------------------------------ drawing

void MenuRunner::drawItem(Level& level, int index) {
    const int node = level.items[static_cast<size_t>(index)];
    const ShownName name = shownName(tree_->name(node));
    const bool current = index == level.current;
    // A highlighted item shows its hot key in the highlight colour too. With level.current at -1,
    // as in drawBar, no item is highlighted.
    const std::uint8_t text =
        p_.screen.colour(current ? menu_colour::kHighlight : menu_colour::kText);
    const std::uint8_t hot =
        p_.screen.colour(current ? menu_colour::kHighlight : menu_colour::kHotKey);
    Place& place = level.places[static_cast<size_t>(index)];
    if (level.vertical) {
        const int line = index - level.firstShown;
        // An item scrolled out of the box is not drawn and keeps its old row, which is why
        // mouseClick also checks the range in view.
        if (line < 0 || line >= level.visibleRows) return;
        place.row = level.row + 1 + line;
        // The whole inside of the box is the highlight bar.
        p_.screen.writeField(place.row, level.column + 1, level.width - 2, text,
                             " " + name.text.substr(0, static_cast<size_t>(place.width)));
    } else {
        p_.screen.writeText(
            place.row, place.column, text,
            std::string_view(name.text).substr(0, static_cast<size_t>(place.width)));
    }
    // The hot key may lie in the part of a name that was cut off; colouring it then would hit a
    // cell outside the item.
    if (name.hotKey >= 0 && name.hotKey < place.width)
        p_.screen.fillAttribute(place.row, place.column + name.hotKey, 1, hot);
}

void MenuRunner::drawLevel(Level& level) {
    const std::uint8_t attr = p_.screen.colour(menu_colour::kText);
    const int count = static_cast<int>(level.items.size());
    if (level.vertical) {
        // Scrolls just far enough to bring the highlighted item into view. With 5 visible rows,
        // firstShown 0 and current 7, firstShown becomes 3 and items 3 to 7 show.
        if (level.current < level.firstShown) level.firstShown = level.current;
        if (level.current >= level.firstShown + level.visibleRows)
            level.firstShown = level.current - level.visibleRows + 1;
    } else {
        // Every line the level uses is cleared; a bar shows the page of the
        // highlighted item.
        const int page = level.places[static_cast<size_t>(level.current)].page;
        int lastRow = 0;
        for (const Place& pl : level.places) lastRow = std::max(lastRow, pl.row);
        const int firstRow = level.places.front().row;
        const int width = look_ == MenuLook::kRing ? kRingWidth : kPullDownWidth;
        for (int r = firstRow; r <= lastRow; ++r) p_.screen.writeField(r, 1, width, attr, "");
        for (int i = 0; i < count; ++i)
            if (level.places[static_cast<size_t>(i)].page == page) drawItem(level, i);
        return;
    }
    for (int i = 0; i < count; ++i) drawItem(level, i);
}

bool MenuRunner::drawBar(MenuTree& tree, int root) {
    // Draws the bar of a tree without running a menu, with nothing highlighted. It is refused
    // while a menu runs, and it borrows tree_ for the calls below, so both later exits put the old
    // pointer back.
    if (running()) return false;
    MenuTree* const was = tree_;
    tree_ = &tree;
    Level level;
    level.items = shownChildren(root);
    if (level.items.empty()) {
        tree_ = was;
        return false;
    }
    // No item is current, so drawLevel, which looks up the page of the current item, cannot be
    // used; the first page is drawn here directly.
    level.current = -1;
    layoutLine(level, kBarRow, 2, kPullDownWidth, false);
    p_.screen.writeField(kBarRow, 1, p_.screen.geometry().usableColumns,
                         p_.screen.colour(menu_colour::kText), "");
    for (int i = 0; i < static_cast<int>(level.items.size()); ++i)
        if (level.places[static_cast<size_t>(i)].page == 0) drawItem(level, i);
    tree_ = was;
    return true;
}

int MenuRunner::hintRow() const {
    // The row under the lowest menu line of the innermost level: 3 for a ring on one line, 4 when
    // it wraps to a second.
    int row = kLineRow;
    for (const Place& pl : levels_.back().places) row = std::max(row, pl.row);
    return row + 1;
}

void MenuRunner::clearHint() {
    if (hintWindow_) {
        p_.windows.close(hintWindow_);
        hintWindow_ = 0;
    }
    // Reporting kNone as the highlighted node tells the listener that no item is highlighted any
    // more, so a dialog shown beside the menu can go.
    if (p_.highlighted && tree_) p_.highlighted(*tree_, MenuNode::kNone);
}

void MenuRunner::drawHint() {
    // Shows the hint of the innermost level's highlighted item: on a line of its own in the ring,
    // otherwise in a box near the bottom of the screen. An earlier hint box is closed first.
    if (levels_.empty()) return;
    const Level& level = levels_.back();
    const int node = level.items[static_cast<size_t>(level.current)];
    std::string hint(tree_->hint(node));
    const bool lineMenu = look_ == MenuLook::kRing && !popUpRoot();
    // Boxes close newest first: the hint's, then a dialog's beside the menu.
    if (hintWindow_) {
        p_.windows.close(hintWindow_);
        hintWindow_ = 0;
    }
    if (p_.highlighted) p_.highlighted(*tree_, node);
    if (lineMenu) {
        // Without a hint of its own, an item shows what it leads to.
        if (hint.empty()) {
            // Children named Copy and Move give "Copy  Move  ". Only children shown now are named.
            for (int c : shownChildren(node)) hint += shownName(tree_->name(c)).text + "  ";
        }
        // Written even when the text is empty, so that the hint of the item before is wiped.
        p_.screen.writeField(hintRow(), 1, kRingWidth, p_.screen.colour(menu_colour::kText),
                             hint.substr(0, kRingWidth));
        return;
    }
    if (hint.empty()) return;
    // Leaves room for the frame and a blank on both sides, the same four columns that are added to
    // the box width below.
    const int width = menuWidth() - 4;
    std::vector<std::string> lines = hintLines(hint, static_cast<size_t>(width));
    if (lines.empty()) return;
    size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    const int boxWidth = static_cast<int>(longest) + 4;
    const int height = static_cast<int>(lines.size()) + 2;
    // With 25 rows and a hint of two lines, the height is 4 and the box covers rows 20 to 23,
    // clear of the last two rows.
    const int row = std::max(1, p_.screen.video().rows() - 1 - height);
    hintWindow_ = p_.windows.open(1, row, boxWidth, height, p_.screen.colour(menu_colour::kText),
                                  WindowSlot::kNone, p_.screen.colour(menu_colour::kText));
    for (size_t i = 0; i < lines.size(); ++i)
        p_.windows.writeText(hintWindow_, 2, static_cast<int>(i) + 1,
                             p_.screen.colour(menu_colour::kText), lines[i]);
}

void MenuRunner::drawAll() {
    // Outermost first, so that inner boxes end up on top where levels overlap.
    for (Level& level : levels_) drawLevel(level);
    drawHint();
}

// After a command or a dialog: whatever it drew is taken as the screen
// under the menu, and the menu is drawn over it again.
void MenuRunner::rebuild() {
    clearHint();
    // Newest first, the reverse of opening, since each window puts back what lay under it.
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
        if (it->window) p_.windows.close(it->window);
        it->window = 0;
    }
    if (!savedRows_.empty()) {
        size_t i = 0;
        for (int r = 1; r <= savedRowCount_; ++r)
            for (int c = 1; c <= p_.screen.geometry().screenColumns; ++c)
                p_.screen.video().setCell(r, c, savedRows_[i++]);
    }
    if (p_.refresh) p_.refresh();
    if (!savedRows_.empty()) {
        // The rows are saved anew after the refresh: runOne puts them back when the menu ends, and
        // the old copy would bring back the panel from before the command.
        savedRows_.clear();
        for (int r = 1; r <= savedRowCount_; ++r)
            for (int c = 1; c <= p_.screen.geometry().screenColumns; ++c)
                savedRows_.push_back(p_.screen.video().cell(r, c));
    }
    // Positions, highlights and scrolling are kept from the first opening; just the windows are
    // opened again, outermost first, so that they can later close in reverse.
    for (Level& level : levels_) {
        if (level.vertical)
            level.window = p_.windows.open(level.column, level.row, level.width, level.height,
                                           p_.screen.colour(menu_colour::kText),
                                           p_.screen.colour(menu_colour::kShadow),
                                           p_.screen.colour(menu_colour::kText));
        drawLevel(level);
    }
    drawHint();
}

// ------------------------------------------------------------------ keys

void MenuRunner::publishHelp() {
    const Level& level = levels_.back();
    const MenuNode& n = tree_->nodes[level.items[static_cast<size_t>(level.current)]];
    // For items of other kinds the help context set last stays in force.
    if (n.kind == node_kind::kSubmenu || n.kind == node_kind::kCommand)
        p_.keys.setHelpContext(n.extra);
}

MenuRunner::Step MenuRunner::escape(MenuChoice&) {
    // The callback is told before the level goes, also when it is the outermost one. Leaving that
    // one ends the menu without a choice, and runOne does the closing.
    if (p_.leftLevel) p_.leftLevel();
    if (levels_.size() <= 1) return Step::kEndNone;
    closeLevel();
    return Step::kStay;
}

MenuRunner::Step MenuRunner::choose(MenuChoice& choice) {
    Level& level = levels_.back();
    const int node = level.items[static_cast<size_t>(level.current)];
    // A copy: a command or macro may add nodes to the tree.
    const MenuNode n = tree_->nodes[node];
    auto openChildren = [&] {
        // While a macro state flag is set, a submenu that cannot open fails without a beep.
        if (!openLevel(node) && p_.keys.macroStateFlags() == 0) p_.screen.errorBeep();
    };
    switch (n.kind) {
        case node_kind::kMacro:
            // The macro is not run here; the caller gets the node and deals with it after the menu
            // has closed.
            choice.node = node;
            return Step::kEnd;
        case node_kind::kDialog:
            if (p_.runDialog) {
                // A dialog does not end the menu: it is drawn again and stays at the same item.
                p_.runDialog(*tree_, node);
                screenChanged_ = true;
                rebuild();
            }
            return Step::kStay;
        case node_kind::kCommand:
        case node_kind::kButton: {
            if (!p_.runCommand) {
                p_.screen.errorBeep();
                return Step::kStay;
            }
            const MenuResult result = p_.runCommand(n.binding);
            // Set whatever the result is, so that runOne refreshes the screen even when the menu
            // ends at once.
            screenChanged_ = true;
            switch (result) {
                case MenuResult::kEnd:
                    choice.node = node;
                    return Step::kEnd;
                case MenuResult::kEscape:
                    // The rebuild must come before the level closes; otherwise the window would
                    // put back the screen as it was before the command.
                    rebuild();
                    return escape(choice);
                case MenuResult::kEscapeTwice:
                    rebuild();
                    // Leaves two levels: of three open levels one remains, and with two open the
                    // second step ends the menu. If the first step already ends it there is no
                    // level left to escape from.
                    if (escape(choice) == Step::kEndNone) return Step::kEndNone;
                    return escape(choice);
                case MenuResult::kEndAtOnce:
                    // No rebuild here, as the menu is about to be taken down; choice.node is left
                    // unset.
                    return Step::kEndNone;
                default:
                    rebuild();
                    // The children are looked up after the command has run, so items it added
                    // beneath this node open as a submenu.
                    if (!shownChildren(node).empty()) openLevel(node);
                    return Step::kStay;
            }
        }
        default:
            // A submenu item of a macro menu may run a macro of its own first.
            if (macroMenu_ && n.kind == node_kind::kSubmenu && n.binding > 0 && n.extra > 0 &&
                p_.runMacro) {
                // Both values come from the copy `n`, so they hold even if the macro changes the
                // nodes. The rebuild comes before the submenu opens, so that its box lies on the
                // new screen.
                p_.runMacro(n.binding, n.extra);
                screenChanged_ = true;
                rebuild();
            }
            openChildren();
            return Step::kStay;
    }
}

MenuRunner::Step MenuRunner::mouseClick(MenuChoice& choice) {
    if (!p_.mouseEvent) return Step::kStay;
    std::optional<MouseEvent> event = p_.mouseEvent();
    // Other mouse events, such as a release, are passed over without a beep.
    if (!event || !(event->mask & mouse_mask::leftPressed)) return Step::kStay;
    // Mouse positions count from 0, menu places from 1.
    const int column = event->column + 1, row = event->row + 1;
    // Searched from the innermost level outwards, because inner boxes lie over outer ones.
    for (size_t depth = levels_.size(); depth-- > 0;) {
        Level& level = levels_[depth];
        const int page = level.places[static_cast<size_t>(level.current)].page;
        for (size_t i = 0; i < level.items.size(); ++i) {
            const Place& pl = level.places[i];
            // In a box the whole line between the frame columns counts as the item; on a line menu
            // just the name does, and only on the page now shown.
            const bool onItem = level.vertical
                                    ? (row == pl.row && column > level.column &&
                                       column < level.column + level.width &&
                                       static_cast<int>(i) >= level.firstShown &&
                                       static_cast<int>(i) < level.firstShown + level.visibleRows)
                                    : (pl.page == page && row == pl.row && column >= pl.column &&
                                       column < pl.column + pl.width);
            if (!onItem) continue;
            while (levels_.size() > depth + 1) closeLevel();
            // The levels inside the clicked one are closed by now, so it is the innermost, which
            // is the level choose works on.
            Level& at = levels_.back();
            const int before = at.current;
            at.current = static_cast<int>(i);
            drawItem(at, before);
            drawItem(at, at.current);
            drawHint();
            // A click chooses the item straight away, as Enter would after moving to it.
            return choose(choice);
        }
    }
    return Step::kStay;
}

MenuChoice MenuRunner::runMenu(MenuTree& tree, int root, const MenuRunOptions& options) {
    // A root outside the tree gives an empty choice before any state is touched.
    if (root < 0 || root >= tree.size()) return {};
    // A command run from a menu may itself run a menu, so the outer menu's state is moved aside
    // and put back afterwards.
    Running outer = std::move(r_);
    r_ = Running{};
    ++depth_;
    MenuChoice choice = runOne(tree, root, options);
    --depth_;
    r_ = std::move(outer);
    // The menus a style change ended are all gone now.
    if (depth_ == 0) {
        styleChanged_ = false;
        styleAtOpening_.reset();
    }
    return choice;
}

void MenuRunner::styleChanged(int from, int to) {
    // Compares with the style in force at the first change, not the last one: going from 0 to 1
    // ends the running menus, but going back to 0 before they look at the flag lets them go on.
    if (depth_ == 0) return;
    if (!styleAtOpening_) styleAtOpening_ = from;
    styleChanged_ = to != *styleAtOpening_;
}

MenuChoice MenuRunner::runOne(MenuTree& tree, int root, const MenuRunOptions& options) {
    MenuChoice choice;
    tree_ = &tree;
    root_ = root;
    macroMenu_ = options.macroMenu;
    screenChanged_ = false;
    const int callerMode = p_.panel.currentMode();
    p_.panel.setMode(mode::kMenu);
    savedRows_.clear();
    savedRowCount_ = 0;
    // Pop-up menus consist of windows, which restore the screen themselves; line menus write
    // straight onto the panel, so its top rows are saved, row by row from the left.
    if (!popUpRoot()) {
        savedRowCount_ = std::min(kSavedRows, p_.screen.video().rows());
        for (int r = 1; r <= savedRowCount_; ++r)
            for (int c = 1; c <= p_.screen.geometry().screenColumns; ++c)
                savedRows_.push_back(p_.screen.video().cell(r, c));
    }
    // On failure the stack stays empty, and the step below becomes kEndNone without a key being
    // read.
    if (!openLevel(root)) {
        p_.screen.errorBeep();
    } else {
        // Opens a path again, outermost item first, the form in which openPath is returned below.
        // It stops at the first item that is no longer shown or cannot open, leaving the levels
        // reached so far.
        for (int node : options.reopen) {
            Level& level = levels_.back();
            auto it = std::find(level.items.begin(), level.items.end(), node);
            if (it == level.items.end()) break;
            level.current = static_cast<int>(it - level.items.begin());
            // The highlight has to be right before the next level opens, since the new box takes
            // its position from it.
            drawLevel(level);
            if (!openLevel(node)) break;
        }
    }

    Step step = levels_.empty() ? Step::kEndNone : Step::kStay;
    // The style flag can be set by a command run from within choose, so it is tested before each
    // further key.
    while (step == Step::kStay && !styleChanged_) {
        publishHelp();
        std::optional<KeyCode> read = p_.keys.readNextKey();
        // No key means the input has ended; the menu closes without a choice instead of waiting.
        if (!read) {
            if (p_.inputEnded) p_.inputEnded();
            step = Step::kEndNone;
            break;
        }
        KeyCode key = *read;
        Level& level = levels_.back();
        const int count = static_cast<int>(level.items.size());
        const int before = level.current;
        if (key == ' ') key = macroMenu_ ? keys::right : keys::down;
        // Wraps at both ends: with 5 items, 5 gives 0 and -1 gives 4. Adding count is needed
        // because the remainder of a negative number is negative in C++. It uses `level` and
        // `before`, so it must run before choose, which may change the level stack.
        auto moveTo = [&](int index) {
            level.current = (index % count + count) % count;
            if (level.vertical && (level.current < level.firstShown ||
                                   level.current >= level.firstShown + level.visibleRows)) {
                // A full redraw is needed only when the box scrolls or the bar turns a page;
                // otherwise the two items concerned are enough.
                drawLevel(level);
            } else if (!level.vertical &&
                       level.places[static_cast<size_t>(before)].page !=
                           level.places[static_cast<size_t>(level.current)].page) {
                drawLevel(level);
            } else {
                drawItem(level, before);
                drawItem(level, level.current);
            }
            drawHint();
        };
        switch (key) {
            case keys::down:
                // On the outermost line, Down chooses the item, which opens its submenu if it has
                // one; in boxes it moves on. A blank in a menu that is not a macro menu was turned
                // into Down above and does the same.
                if (topLevel() && !popUpRoot()) {
                    step = choose(choice);
                    break;
                }
                [[fallthrough]];
            case keys::right:
            case keys::tab:
                moveTo(level.current + 1);
                break;
            case keys::left:
            case keys::shiftTab:
            case keys::up:
                moveTo(level.current - 1);
                break;
            case keys::home:
                moveTo(0);
                break;
            case keys::end:
                moveTo(count - 1);
                break;
            case keys::enter:
                step = choose(choice);
                break;
            case keys::escape:
                step = escape(choice);
                break;
            case keys::breakKey:
            case keys::breakKeyword:
                // Break leaves from any depth at once, while Escape goes back one level.
                step = Step::kEndNone;
                break;
            case keys::mouse:
                step = mouseClick(choice);
                break;
            case keys::f1 + 1:  // F2: edit the dialog shown beside the menu
                if (p_.editKey &&
                    p_.editKey(*tree_, level.items[static_cast<size_t>(level.current)])) {
                    screenChanged_ = true;
                    rebuild();
                } else {
                    p_.screen.errorBeep();
                }
                break;
            default:
                if (isHotKeyCharacter(key)) {
                    const char wanted = upperCase(static_cast<char>(key));
                    // The first shown item with that hot key wins, and just the innermost level is
                    // searched.
                    auto it = std::find_if(level.items.begin(), level.items.end(),
                                           [&](int n) { return tree_->hotKey(n) == wanted; });
                    if (it != level.items.end()) {
                        moveTo(static_cast<int>(it - level.items.begin()));
                        step = choose(choice);
                        break;
                    }
                }
                // Reached by unknown keys and by characters that match no hot key; a match has
                // left the switch already.
                p_.screen.errorBeep();
                break;
        }
    }

    // Must come before the levels are popped. With the root's items, then A's, then B's open, the
    // path is A, B; the root is left out, as the caller names it itself.
    for (size_t i = 1; i < levels_.size(); ++i) choice.openPath.push_back(levels_[i].parent);
    clearHint();
    // Closed directly and not through closeLevel, which would draw the outer lines and hints again
    // on the way out.
    while (!levels_.empty()) {
        if (levels_.back().window) p_.windows.close(levels_.back().window);
        levels_.pop_back();
    }
    // After the windows have closed, because a box may put back part of the menu line it covered.
    if (!savedRows_.empty()) {
        size_t i = 0;
        for (int r = 1; r <= savedRowCount_; ++r)
            for (int c = 1; c <= p_.screen.geometry().screenColumns; ++c)
                p_.screen.video().setCell(r, c, savedRows_[i++]);
        savedRows_.clear();
    }
    if (styleChanged_) {
        // Out of MENU mode, whatever ran the menu, onto a screen drawn whole:
        // boxes closed after the change put back pieces of the old layout.
        choice.node = MenuNode::kNone;
        screenChanged_ = true;
        p_.screen.clearScreen();
    }
    // The caller's mode is set before the refresh, so whatever the refresh draws no longer finds
    // the panel in MENU mode.
    p_.panel.setMode(callerMode);
    if (screenChanged_ && p_.refresh) p_.refresh();
    return choice;
}

}  // namespace tarvo
