// Menus over a headless screen: the three looks, walking by arrows, hot
// keys and paths, hidden items, the command results, Escape and Break, the
// screen put back exactly, boxes kept inside the screen, macro menus built
// from cells and the changes APPMENU, DELMENU and HINTTABLE make.
#include <gtest/gtest.h>

#include "entry/entry_keys.h"
#include "macro/menu_system.h"
#include "screen/display_fixture.h"

namespace tarvo {
namespace {

// A main menu: File (Save, Retrieve, Erase > (Worksheet, Graph)), Range,
// B&&W (one ampersand shown), Quit.
struct SmallMenu {
    // Built once for each test and then changed freely by it: tests hide nodes, turn the root into
    // a box or append more items before they run the menu.
    MenuTree tree;
    // Positions in tree.nodes, kept as numbers rather than pointers so that they still name the
    // same node after a test has appended more.
    int file, save, retrieve, erase, worksheet, graph, range, bw, quit;

    // Adds the texts to `t` and keeps what addText returns, so the node belongs in that same tree.
    // An empty hint is not added, and n.hint then keeps its default.
    static MenuNode node(MenuTree& t, uint16_t kind, const char* name, uint16_t binding = 0,
                         const char* hint = "") {
        MenuNode n;
        n.kind = kind;
        n.name = t.addText(name);
        if (*hint) n.hint = t.addText(hint);
        n.binding = binding;
        return n;
    }
    // The root goes in first, with -1 for no parent, and becomes node 0. That is why the top-level
    // items are appended to 0 and why MenuTest::run starts at 0 by default. Items are appended in
    // the order the walking tests count on: File, Range, B&W, Quit.
    SmallMenu() {
        MenuNode root = node(tree, node_kind::kSubmenu, "");
        tree.append(-1, root);
        file = tree.append(0, node(tree, node_kind::kSubmenu, "&File", 0, "Data files"));
        save = tree.append(file, node(tree, node_kind::kCommand, "&Save", 1029));
        retrieve = tree.append(file, node(tree, node_kind::kCommand, "&Retrieve", 1028));
        erase = tree.append(file, node(tree, node_kind::kSubmenu, "&Erase"));
        worksheet = tree.append(erase, node(tree, node_kind::kCommand, "&Worksheet", 1034));
        graph = tree.append(erase, node(tree, node_kind::kCommand, "&Graph", 1036));
        range = tree.append(0, node(tree, node_kind::kCommand, "&Range", 1048, "Erase a range"));
        // The first two ampersands give the one that is shown, the third marks W as the hot key.
        bw = tree.append(0, node(tree, node_kind::kCommand, "B&&&W", 1050));
        quit = tree.append(0, node(tree, node_kind::kMacro, "&Quit"));
        tree.nodes[quit].binding = 8;
        tree.nodes[quit].extra = 2;
    }
};

// The menu system is wired to recording callbacks. A test sets `result` and perhaps `onCommand`,
// feeds a key script through run() and then compares `commands`, the returned choice and the
// screen. `menus` takes h, keys and menu as constructor arguments, so those members must stay
// declared above it.
class MenuTest : public ::testing::Test {
  protected:
    // The label puts text where menus will be drawn, so a test that compares the screen before and
    // after has something to lose.
    MenuTest() {
        h.view.lastRow = 8192;
        h.label(1, 1, "Cells under the menu");
        h.refresh();
    }
    // Adds to the key queue and does not empty it first. Keys a menu leaves unread are still there
    // for the next run() or for a direct read, so a test that runs several scripts must see each
    // one used up or drain the rest.
    MenuChoice run(std::string_view script, int root = 0, MenuRunOptions options = {}) {
        keys.add(script);
        return menus.runner().runMenu(menu.tree, root, options);
    }
    // Lays out and redraws the worksheet for the new style before the runner gets its look. A
    // screen dump taken after this call therefore already has the new layout and can be compared
    // with the one after the menu closes.
    void setLook(MenuLook look) {
        h.view.menuStyle = look == MenuLook::kPullDown ? MenuStyle::kPullDown : MenuStyle::kRing;
        h.display.layoutWindows();
        h.refresh();
        menus.runner().setLook(look);
    }

    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    SmallMenu menu;
    std::vector<int> commands;
    // What the command callback answers to the menu, which decides whether the menu goes on. It
    // stays set between runs, so a test that loops over cases sets it anew.
    MenuResult result = MenuResult::kStay;
    std::vector<CellAddress> started;
    // Runs inside the command callback while the menu is still open, which lets a test look at the
    // boxes and the screen before they are taken away. May be empty.
    std::function<void()> onCommand;
    MenuSystem menus{MenuSystemParts{h.screen,
                                     h.panel,
                                     keys.reader,
                                     *h.store,
                                     menu.tree,
                                     [this](int n) {
                                         // The number is recorded before onCommand runs, and
                                         // `result` is read after it, so onCommand sees its own
                                         // command in the list and could still change the answer.
                                         commands.push_back(n);
                                         if (onCommand) onCommand();
                                         return result;
                                     },
                                     [] { return 0; },
                                     [this](CellAddress at) {
                                         started.push_back(at);
                                         return true;
                                     },
                                     [this](CellAddress at) { started.push_back(at); },
                                     {},
                                     [] { return false; },
                                     {},
                                     [this] { h.refresh(); },
                                     [this](bool pullDown) {
                                         // Recorded even when no redraw is wanted, so a test can
                                         // count layout changes without having the screen
                                         // repainted.
                                         layouts.push_back(pullDown);
                                         // As the runtime does: the whole
                                         // screen drawn in the new layout.
                                         if (!redrawOnLayout) return;
                                         // Wipes whatever is on the screen, an open box included.
                                         // A layout change that came too early would thus show up
                                         // as a damaged dialog.
                                         h.screen.clearScreen();
                                         h.refresh();
                                     },
                                     {},
                                     {},
                                     [](int n) { return "Message " + std::to_string(n); }}};
    std::vector<bool> layouts;
    bool redrawOnLayout = false;
};

// `hot` is the position in the shown text, not in the raw name: "Save &as" shows as "Save as" with
// the a at 5, counted from 0. Without a marked letter it is -1 and hotKeyOf falls back to the
// first character in upper case, so "quit" gives Q. An empty name gives 0.
TEST_F(MenuTest, NamesShowOneAmpersandAndGiveHotKeys) {
    struct Case {
        const char* name;
        const char* shown;
        int hot;
        char key;
    } cases[] = {{"&File", "File", 0, 'F'}, {"Save &as", "Save as", 5, 'A'},
                 {"B&&W", "B&W", -1, 'B'},  {"B&&&W", "B&W", 2, 'W'},
                 {"quit", "quit", -1, 'Q'}, {"", "", -1, 0}};
    for (const Case& c : cases) {
        ShownName s = shownName(c.name);
        EXPECT_EQ(s.text, c.shown) << c.name;
        EXPECT_EQ(s.hotKey, c.hot) << c.name;
        EXPECT_EQ(hotKeyOf(c.name), c.key) << c.name;
    }
}

// A path has one hot key for each level and ignores case: "FEG" goes File, Erase, Graph. A letter
// without an item gives -1, and so does the empty path, which does not stand for the root.
TEST_F(MenuTest, PathsFollowHotKeysDown) {
    EXPECT_EQ(menu.tree.findByPath("F"), menu.file);
    EXPECT_EQ(menu.tree.findByPath("fe"), menu.erase);
    EXPECT_EQ(menu.tree.findByPath("FEG"), menu.graph);
    EXPECT_EQ(menu.tree.findByPath("FX"), -1);
    EXPECT_EQ(menu.tree.findByPath(""), -1);
}

struct KeyCase {
    const char* what;
    const char* keys;
    std::vector<int> commands;  // run, in order
    // Whether the menu ended with a choice, as against being left by Escape or Break.
    bool chosen;
};

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

// With kEnd the menu closes after its first command, so a case has one command or none. However
// the menu was left, the panel must be back in READY mode and no window may stay open.
TEST_P(MenuKeys, RunTheCommandsAndEnd) {
    const KeyCase& c = GetParam();
    result = MenuResult::kEnd;
    MenuChoice choice = run(c.keys);
    EXPECT_EQ(commands, c.commands) << c.what;
    EXPECT_EQ(choice.chosen(), c.chosen) << c.what;
    EXPECT_EQ(h.panel.currentMode(), mode::kReady) << c.what;
    EXPECT_EQ(menus.windows().openCount(), 0) << c.what;
}

// The walks start on File. {LEFT 2} passes Quit and lands on B&W, 1050. In "f {RIGHT}~~" the f
// opens File on Save, Space moves to Retrieve, Right to Erase, the first Enter opens Erase on
// Worksheet and the second runs 1034. In "{DOWN}{DOWN}~" the first Down only opens File, so the
// second reaches Retrieve, 1028.
INSTANTIATE_TEST_SUITE_P(
    Walks, MenuKeys,
    ::testing::Values(KeyCase{"hot keys down the tree", "feg", {1036}, true},
                      KeyCase{"hot keys ignore case", "FEW", {1034}, true},
                      KeyCase{"arrows and Enter", "{RIGHT}~", {1048}, true},
                      KeyCase{"Down on the top level opens", "{DOWN}{DOWN}~", {1028}, true},
                      KeyCase{"the ring wraps to the left", "{LEFT 2}~", {1050}, true},
                      KeyCase{"End and Home", "{END}{HOME}{RIGHT}~", {1048}, true},
                      KeyCase{"Space moves on like Down", "f {RIGHT}~~", {1034}, true},
                      KeyCase{"Escape goes back one level", "fe{ESC}{ESC}r~", {1048}, true},
                      KeyCase{"Escape at the top ends it", "f{ESC}{ESC}", {}, false},
                      KeyCase{"Break ends at once", "fe{BREAK}", {}, false},
                      KeyCase{"a key without an item stays", "z{RIGHT}~", {1048}, true},
                      KeyCase{"an ampersand pair is no hot key", "w", {1050}, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A macro item does not go through the command callback. The menu ends and returns the node, even
// though `result` is still kStay here, and the caller has to act on it.
TEST_F(MenuTest, MacroItemIsHandedBack) {
    MenuChoice choice = run("q");
    ASSERT_TRUE(choice.chosen());
    EXPECT_EQ(choice.node, menu.quit);
    EXPECT_TRUE(commands.empty());
}

// kEnd and kEndAtOnce both stop after 1029 and differ in chosen(). In "fsr" the first kEscape goes
// from File to the top, where r runs Range, and the second then leaves the menu. Each script is
// used up by its own case, so no key reaches the next one.
TEST_F(MenuTest, CommandResultsDecideWhatFollows) {
    struct Case {
        MenuResult result;
        const char* keys;
        std::vector<int> commands;
        bool chosen;
    } cases[] = {
        // Stay: the menu is still there for the next key.
        {MenuResult::kStay, "rr{ESC}", {1048, 1048}, false},
        // As Escape: back from the File menu to the top.
        {MenuResult::kEscape, "fsr", {1029, 1048}, false},
        // As Escape twice: out of Erase and File at once.
        {MenuResult::kEscapeTwice, "few{ESC}", {1034}, false},
        {MenuResult::kEndAtOnce, "fs", {1029}, false},
        {MenuResult::kEnd, "fs", {1029}, true},
    };
    for (const Case& c : cases) {
        commands.clear();
        result = c.result;
        MenuChoice choice = run(c.keys);
        EXPECT_EQ(commands, c.commands) << c.keys;
        EXPECT_EQ(choice.chosen(), c.chosen) << c.keys;
    }
}

// With Range removed, one Right from File lands on B&W, 1050. With B&W hidden as well, the same
// key reaches Quit, which is a macro item and so leaves `commands` empty.
TEST_F(MenuTest, HiddenItemsAreSkippedByMovesAndHotKeys) {
    result = MenuResult::kEnd;
    menu.tree.nodes[menu.range].state = item_state::kRemoved;
    run("{RIGHT}~");
    EXPECT_EQ(commands, std::vector<int>{1050});
    commands.clear();
    // Shown only while a macro feeds the keys, and none does.
    menu.tree.nodes[menu.bw].state = item_state::kMacroOnly;
    MenuChoice choice = run("{RIGHT}~");
    EXPECT_EQ(choice.node, menu.quit);
    EXPECT_TRUE(commands.empty());
    // Cleared so that the one tone counted below is the answer to b, whose item is hidden.
    h.sound.tones.clear();
    run("b{ESC}");
    EXPECT_EQ(h.sound.tones.size(), 1u);
}

// The script tells the two outcomes apart. As e opens nothing, Escape leads from File to the top
// and r runs Range, 1048. Had Erase been entered, Escape would have led back to File and r would
// have run Retrieve, 1028.
TEST_F(MenuTest, MenuWithoutShownItemsCannotBeEntered) {
    for (int c : menu.tree.children(menu.erase)) menu.tree.nodes[c].state = item_state::kNever;
    result = MenuResult::kEnd;
    run("fe{ESC}r");
    EXPECT_EQ(commands, std::vector<int>{1048});
}

// Characters and attributes are both compared, since a box could put back the text and leave its
// colours. The keys open two levels and take three Escapes: out of Erase, out of File, out of the
// menu.
TEST_F(MenuTest, ScreenComesBackExactlyInEveryLook) {
    for (MenuLook look : {MenuLook::kRing, MenuLook::kPullDown}) {
        setLook(look);
        const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
        run("fe{ESC}{ESC}{ESC}");
        EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before);
    }
    // Makes the root itself a box at column 1, row 6. The look is still pull-down from the last
    // pass of the loop.
    menu.tree.nodes[0].popup = 1;
    menu.tree.nodes[0].column = 1;
    menu.tree.nodes[0].row = 6;
    const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
    run("fe{ESC}{ESC}{ESC}");
    EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before);
}

TEST_F(MenuTest, ScreensOfTheThreeLooks) {
    // Each screen is taken while the command of File Erase Graph runs.
    struct Case {
        const char* screen;
        MenuLook look;
        bool popUp;
    } cases[] = {{"menu_ring", MenuLook::kRing, false},
                 {"menu_pull_down", MenuLook::kPullDown, false},
                 {"menu_pop_up", MenuLook::kRing, true}};
    for (const Case& c : cases) {
        setLook(c.look);
        menu.tree.nodes[0].popup = c.popUp;
        menu.tree.nodes[0].column = 1;
        menu.tree.nodes[0].row = 6;
        // The comparison has to happen inside the command, because the boxes are gone once run()
        // returns.
        onCommand = [&] { testing::expectScreen(h.video, c.screen, 1, 14); };
        result = MenuResult::kEnd;
        run("feg");
        // Proves that the command ran. Without it a menu that never reached Graph would pass with
        // no screen compared.
        EXPECT_EQ(commands.size(), 1u) << c.screen;
        commands.clear();
    }
}

TEST_F(MenuTest, BoxNearTheRightEdgeMovesLeftIntoTheMenuWidth) {
    setLook(MenuLook::kPullDown);
    // Enough items for the bar to reach past column 60.
    for (const char* name :
         {"&Alpha", "&Bravo", "&Charlie", "&Delta", "&Echo", "&Xray", "&Yankee", "&Zulu", "&Omega"})
        menu.tree.append(0, SmallMenu::node(menu.tree, node_kind::kSubmenu, name));
    // Omega is found by its hot key, O, which no other top-level item has.
    const int last = menu.tree.findByPath("O");
    menu.tree.append(last, SmallMenu::node(menu.tree, node_kind::kCommand,
                                           "&A long item name for the box", 1001));
    onCommand = [&] {
        // Goes through the slots upwards and keeps the last one in use, the open window with the
        // highest number.
        const WindowSlot* box = nullptr;
        for (int w = 1; w <= WindowTable::kSlots; ++w)
            if (menus.windows().slot(w)) box = menus.windows().slot(w);
        // Leaves only the lambda when it fails, which keeps the null pointer from being used
        // below. The test itself goes on.
        ASSERT_TRUE(box);
        // The last column a box covers is column + width - 1: one at column 50 with width 20 ends
        // at 69.
        EXPECT_LE(box->column + box->width - 1, MenuRunner::kPullDownWidth);
    };
    result = MenuResult::kEnd;
    run("oa");
    EXPECT_EQ(commands, std::vector<int>{1001});
}

// Erase gets 40 more items after Worksheet and Graph, 42 in all, too many for one box to show on
// the screen. End must still reach the last, numbered 2000 + 39 = 2039, while each open box ends
// on or above the bottom row.
TEST_F(MenuTest, TallBoxScrollsInsideTheScreen) {
    setLook(MenuLook::kPullDown);
    for (int i = 0; i < 40; ++i)
        menu.tree.append(menu.erase, SmallMenu::node(menu.tree, node_kind::kCommand, "Item",
                                                     uint16_t(2000 + i)));
    onCommand = [&] {
        for (int w = 1; w <= WindowTable::kSlots; ++w) {
            if (const WindowSlot* box = menus.windows().slot(w)) {
                EXPECT_LE(box->row + box->height - 1, h.video.rows());
            }
        }
    };
    result = MenuResult::kEnd;
    run("fe{END}~");
    EXPECT_EQ(commands, std::vector<int>{2039});
}

TEST_F(MenuTest, DialogOwnedByAnItemIsShownBesideAndEditedWithF2) {
    // File owns a dialog with one check box bound to variable 7.
    MenuNode dialog = SmallMenu::node(menu.tree, node_kind::kDialog, "Options");
    dialog.column = 30;
    dialog.row = 8;
    dialog.width = 30;
    dialog.height = 8;
    const int d = menu.tree.append(menu.file, dialog);
    // The binding, 7, is the number of the dialog variable the check box sets, not a command.
    MenuNode check = SmallMenu::node(menu.tree, node_kind::kCheck, "&Keep", 7);
    check.column = 3;
    check.row = 2;
    check.width = 1;
    menu.tree.append(d, check);
    // A custom field counts how often the dialog is drawn.
    MenuNode custom = SmallMenu::node(menu.tree, node_kind::kCustom, "");
    menu.tree.append(d, custom);
    int draws = 0;
    // The custom field was built with binding 0. The count goes up on draw requests alone, as the
    // routine is called with a request code that may ask for something else.
    menus.dialogTables().setRoutine(0, [&](int request, MenuTree&, int) {
        if (request == dialog_request::kDraw) ++draws;
        return 1;
    });
    struct Case {
        int mode;
        bool shown, edited;
    } cases[] = {{dialog_mode::kOff, false, false},
                 {dialog_mode::kShow, true, false},
                 {dialog_mode::kOn, true, true}};
    for (const Case& c : cases) {
        // The same keys serve the three modes. With kOn, F2 starts editing, k ticks the box, o
        // takes OK and Escape leaves the menu. In the other modes the dialog is not edited, and k
        // and o match no top-level item, so the variable stays 0.
        menus.setDialogMode(c.mode);
        menus.dialogTables().variable(7).set(0);
        draws = 0;
        // F2 on File, the check box by its hot key, OK, out of the menu.
        run("{EDIT}ko{ESC}");
        // Tests for any drawing rather than a number of draws, so redrawing the dialog more than
        // once does not matter.
        EXPECT_EQ(draws > 0, c.shown) << c.mode;
        EXPECT_EQ(menus.dialogTables().variable(7).get(), c.edited ? 1 : 0) << c.mode;
        EXPECT_EQ(menus.windows().openCount(), 0) << c.mode;
    }
}

TEST_F(MenuTest, MenuStyleOptionSwitchesTheStyleAndCancelPutsItBack) {
    MenuNode dialog = SmallMenu::node(menu.tree, node_kind::kDialog, "Style");
    dialog.column = 20;
    dialog.row = 6;
    dialog.width = 30;
    dialog.height = 8;
    // Appended without a parent, so this dialog stands apart from the main menu and is opened
    // directly through dialogs().edit().
    const int d = menu.tree.append(-1, dialog);
    MenuNode group =
        SmallMenu::node(menu.tree, node_kind::kOptionGroup, "", dialog_variable::kMenuStyle);
    const int g = menu.tree.append(d, group);
    for (auto [name, value] : {std::pair{"&Ring", 0}, std::pair{"&Pull-down", 1}}) {
        MenuNode option = SmallMenu::node(menu.tree, node_kind::kOption, name);
        // For an option, width carries the value it stands for, here 0 or 1, and not a size on the
        // screen.
        option.width = uint8_t(value);
        option.action = uint16_t(dialog_routine::actionFor(dialog_routine::kMenuStyle));
        option.column = 3;
        option.row = uint8_t(2 + value);
        menu.tree.append(g, option);
    }
    // p picks Pull-down and Escape cancels, so the style must still be the ring. The second script
    // ends with o for OK instead, and then both the style and the runner's look change.
    keys.add("p{ESC}");
    menus.dialogs().edit(menu.tree, d);
    EXPECT_EQ(menus.style(), menu_style::kRing);
    keys.add("po");
    menus.dialogs().edit(menu.tree, d);
    EXPECT_EQ(menus.style(), menu_style::kPullDown);
    EXPECT_EQ(menus.runner().look(), MenuLook::kPullDown);
}

// What counts is the style when the command returns, not how often it was set: pull-down and back
// to ring lets the menu go on, and the second r runs Range again. A real change ends the menu
// after the first 1048 with nothing chosen and leaves r and Escape unread.
TEST_F(MenuTest, StyleChangedWhileTheMenuRunsEndsIt) {
    struct Case {
        const char* label;
        std::vector<int> styles;  // set, in turn, by Range's command
        std::vector<int> commands;
        bool ended;  // the menu ended after the first command
    } cases[] = {
        {"to pull-down", {menu_style::kPullDown}, {1048}, true},
        {"to pop-up boxes", {menu_style::kPopUp}, {1048}, true},
        {"to the same style", {menu_style::kRing}, {1048, 1048}, false},
        {"there and back", {menu_style::kPullDown, menu_style::kRing}, {1048, 1048}, false},
    };
    for (const Case& c : cases) {
        menus.setStyle(menu_style::kRing);
        commands.clear();
        result = MenuResult::kStay;
        onCommand = [&] {
            for (int style : c.styles) menus.setStyle(style);
        };
        const MenuChoice choice = run("rr{ESC}");
        EXPECT_EQ(commands, c.commands) << c.label;
        EXPECT_FALSE(choice.chosen()) << c.label;
        EXPECT_FALSE(menus.runner().running()) << c.label;
        EXPECT_EQ(h.panel.currentMode(), mode::kReady) << c.label;
        // What the ended menu left unread is still there for the worksheet.
        if (c.ended) {
            // Reading both keys also empties the queue for the next case. A missing key is stored
            // as 0, so the loop ends and the comparison fails.
            std::vector<KeyCode> left;
            while (left.size() < 2) left.push_back(keys.reader.readNextKey().value_or(0));
            EXPECT_EQ(left, (std::vector<KeyCode>{'r', keys::escape})) << c.label;
        }
        onCommand = nullptr;
    }
    // A later menu that changes the style back ends too.
    menus.setStyle(menu_style::kPullDown);
    commands.clear();
    // This menu starts in pull-down, so going to the ring is a change: the style is measured
    // against the one the menu began with, not against a fixed default.
    onCommand = [&] { menus.setStyle(menu_style::kRing); };
    run("r{ESC}");
    EXPECT_EQ(commands, std::vector<int>{1048});
    EXPECT_EQ(keys.reader.readNextKey(), std::optional<KeyCode>(keys::escape));
    onCommand = nullptr;
}

// Picking the style inside a dialog must not repaint the screen under it. The new layout is due
// once the dialog has closed, and the menu, whose style has changed, then ends.
TEST_F(MenuTest, StyleOptionOfADialogInTheMenuKeepsTheDialogWhole) {
    // A dialog item of the main menu with the style option.
    MenuNode dialog = SmallMenu::node(menu.tree, node_kind::kDialog, "&Look");
    dialog.column = 20;
    dialog.row = 6;
    dialog.width = 30;
    dialog.height = 8;
    const int d = menu.tree.append(0, dialog);
    const int g = menu.tree.append(
        d, SmallMenu::node(menu.tree, node_kind::kOptionGroup, "", dialog_variable::kMenuStyle));
    for (auto [name, value] : {std::pair{"&Ring", 0}, std::pair{"&Pull-down", 1}}) {
        MenuNode option = SmallMenu::node(menu.tree, node_kind::kOption, name);
        option.width = uint8_t(value);
        option.action = uint16_t(dialog_routine::actionFor(dialog_routine::kMenuStyle));
        option.column = 3;
        option.row = uint8_t(2 + value);
        menu.tree.append(g, option);
    }
    // The frame's corner as the option's routine sees the screen.
    int corner = 0;
    menus.dialogTables().setRoutine(dialog_routine::kMenuStyle, [&](int, MenuTree&, int) {
        // Row 6, column 20 is where the dialog was placed. 218 is the upper left frame corner in
        // the PC character set, so reading it shows that the frame was still whole when the option
        // was picked.
        corner = h.video.character(6, 20);
        return 1;
    });
    struct Case {
        const char* keys;
        int style;
        std::vector<bool> layouts;  // laid out anew, once the dialog is gone
    } cases[] = {
        {"lpo", menu_style::kPullDown, {true}},
        {"lpc{ESC}", menu_style::kRing, {}},
    };
    redrawOnLayout = true;
    for (const Case& c : cases) {
        // Setting the style back may itself record a layout change, so `layouts` is cleared after
        // this and not before.
        menus.setStyle(menu_style::kRing);
        layouts.clear();
        corner = 0;
        EXPECT_FALSE(run(c.keys).chosen()) << c.keys;
        EXPECT_EQ(corner, 218) << c.keys;
        EXPECT_EQ(menus.style(), c.style) << c.keys;
        EXPECT_EQ(layouts, c.layouts) << c.keys;
        EXPECT_FALSE(menus.runner().running()) << c.keys;
        EXPECT_EQ(menus.windows().openCount(), 0) << c.keys;
    }
}

TEST_F(MenuTest, ListFromInsideACommandOfTheMenu) {
    // Range's command picks from a list while the main menu waits for it.
    std::optional<std::string> picked;
    // The list reads from the same key queue as the menu that waits for it. After r, two Downs go
    // from ONE to TWO and Enter picks it; the last Escape is left for the menu.
    onCommand = [&] { picked = menus.chooseFromList({"ONE", "B&W", "TWO"}, 3); };
    result = MenuResult::kStay;
    const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
    run("r{DOWN}{DOWN}~{ESC}");
    EXPECT_EQ(picked, "TWO");
    onCommand = [&] { picked = menus.chooseFromList({"ONE", "B&W"}, 3); };
    // List entries are plain text: b picks "B&W" by its first letter, and the ampersand comes back
    // unchanged instead of marking a hot key.
    run("rb{ESC}");
    EXPECT_EQ(picked, "B&W");
    onCommand = [&] { picked = menus.chooseFromList({"ONE"}, 3); };
    // The first Escape leaves the list without a pick, the second the menu. `picked` still held
    // "B&W", so an empty value shows that the list really returned.
    run("r{ESC}{ESC}");
    EXPECT_EQ(picked, std::nullopt);
    EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before);
}

// The resource is a root of its own, found by name without regard to case. The chosen number, 1045
// for Replace, is returned to the caller and not sent to the command callback. Escape and an
// unknown name both give an empty result, so a caller cannot tell them apart.
TEST_F(MenuTest, ResourceAskedByNameGivesTheChosenCommandWithoutRunningIt) {
    MenuNode fer = SmallMenu::node(menu.tree, node_kind::kSubmenu, "FER");
    fer.popup = 1;
    fer.column = 1;
    fer.row = 8;
    const int r = menu.tree.append(-1, fer);
    menu.tree.append(r, SmallMenu::node(menu.tree, node_kind::kCommand, "&Cancel", 1013));
    menu.tree.append(r, SmallMenu::node(menu.tree, node_kind::kCommand, "&Replace", 1045));
    keys.add("r");
    EXPECT_EQ(menus.askResource("fer"), 1045);
    keys.add("{ESC}");
    EXPECT_EQ(menus.askResource("FER"), std::nullopt);
    EXPECT_EQ(menus.askResource("NONE"), std::nullopt);
    EXPECT_TRUE(commands.empty());
}

// ------------------------------------------------------------------ windows

TEST(DialogWindows, SixteenSlotsThenOpeningFailsAndClosingRestores) {
    testing::DisplayHarness h;
    h.label(1, 1, "Under the windows");
    h.refresh();
    const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
    WindowTable windows(h.screen);
    std::vector<int> opened;
    for (int i = 0; i < WindowTable::kSlots; ++i) {
        // Each window lies one column and one row further on and overlaps the one before, so what
        // a window covers includes parts of older windows and the order of closing matters.
        opened.push_back(windows.open(2 + i, 2 + i, 20, 5, 0x70, 0x08, 0x70));
        ASSERT_EQ(opened.back(), i + 1);
    }
    EXPECT_EQ(windows.open(1, 1, 5, 5, 0x70, 0x08, 0x70), 0);
    windows.close(opened.back());
    EXPECT_EQ(windows.open(1, 1, 5, 5, 0x70, 0x08, 0x70), WindowTable::kSlots);
    // Closed newest first, the screen is exactly as it was.
    windows.closeAll();
    EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before);
    // A freed slot in the middle is taken again.
    for (int i = 0; i < 5; ++i) windows.open(1, 1, 5, 5, 0x70, 0x08, 0x70);
    // Windows 1 to 5 are open and 3 is freed. The next one opened gets 3 and not 6, so a slot
    // number may be used again and says nothing about age.
    windows.close(3);
    EXPECT_EQ(windows.open(1, 1, 5, 5, 0x70, 0x08, 0x70), 3);
}

TEST(DialogWindows, FrameShadowAndMessageBox) {
    testing::DisplayHarness h;
    // The label in worksheet row 14 shows on screen row 18, just below the window opened later on
    // rows 15 to 17, where its shadow falls.
    h.label(1, 14, "shadowed text");
    h.refresh();
    const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
    WindowTable windows(h.screen);
    const int n = openMessageBox(windows, h.screen, "Invalid input!", 207, 207);
    ASSERT_EQ(n, 1);
    // Height 3 on row 10, the text plus 2 wide, centred.
    const WindowSlot* w = windows.slot(n);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->row, 10);
    EXPECT_EQ(w->height, 3);
    EXPECT_EQ(w->width, 16);
    // The text has 14 characters, so the box is 14 + 2 = 16 wide. Centred on 80 columns it starts
    // at (80 - 16) / 2 + 1 = 33 and ends at 48.
    EXPECT_EQ(w->column, 33);
    EXPECT_NE(h.row(10).find("\u250c\u2500"), std::string::npos);
    EXPECT_NE(h.row(11).find("\u2502Invalid input!\u2502"), std::string::npos);
    EXPECT_NE(h.row(12).find("\u2500\u2518"), std::string::npos);
    // Column 34 on the middle row is the first character of the text, just inside the frame at 33.
    EXPECT_EQ(h.attr(11, 34), 207);
    // A shadow keeps the characters below and takes its attribute; a window
    // at the right edge has none on its right.
    const int s = windows.open(1, 15, 80, 3, 0x70, 0x08, WindowSlot::kNone);
    ASSERT_GT(s, 0);
    EXPECT_EQ(h.attr(18, 6), 0x08);
    EXPECT_NE(h.row(18).find("shadowed"), std::string::npos);
    windows.closeAll();
    EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before);
}

}  // namespace
}  // namespace tarvo
