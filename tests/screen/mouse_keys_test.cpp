// Mouse events as keys through the key reader: SGR bytes from the terminal,
// the driver, the event ring, key 800 and the translation, for every click
// target; the arrow repeat, Help on release and the pointer walk timed on a
// fixed clock.
#include "screen/mouse_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/key_reader.h"
#include "support/mouse_rig.h"

namespace tarvo {
namespace {

using test::dragTo;
using test::leftDown;
using test::leftUp;
using test::rightDown;
using test::sgr;

// One window in the ring style: column border on row 4, cells on rows 5 to
// 24, the row numbers in columns 1-4, columns A..H of width 9 from column 5.
void layOutOneWindow(WorksheetView& view) {
    WorksheetWindow& w = view.window(1);
    // Eight columns of nine from column 5 end at 5 + 8 * 9 - 1 = 76, and rightEdge is one past
    // that.
    w.borderRow = 4, w.top = 5, w.bottom = 24, w.left = 1, w.right = 76, w.cellsLeft = 5;
    w.rightEdge = 77;
    w.visible.clear();
    // Column c starts at 5 + (c - 1) * 9: A covers screen columns 5 to 13, C covers 23 to 31.
    for (int c = 1; c <= 8; ++c) w.visible.push_back({c, 5 + (c - 1) * 9, 9, false});
}

// Screen cell (1-based) of a worksheet cell in that layout with top row 1.
int screenColumnOf(int column) {
    // The 4 added at the end picks the middle of the nine columns, so C gives 5 + 18 + 4 = 27.
    return 5 + (column - 1) * 9 + 4;
}
int screenRowOf(int row) {
    return 4 + row;
}

// Joins the mouse, the keyboard and the key reader to the translation under test, with counters in
// place of the program's callbacks. mouseKeys is declared last because its constructor takes the
// members above it.
struct Rig : test::MouseRig {
    ScriptedKeystrokes script;
    Keyboard keyboard{script};
    KeyReader reader{keyboard};
    WorksheetView view;
    PanelSettings panel;
    int mode = mode::kReady;
    bool anchored = false;
    int anchorDrops = 0;
    int beeps = 0;
    int presents = 0;
    std::vector<int> helps;
    MouseKeys mouseKeys{mouse,
                        keyboard,
                        view,
                        panel,
                        clock,
                        MouseKeyContext{[this] { return mode; }, [this] { return anchored; },
                                        [this] { ++anchorDrops; }, [this] { ++beeps; }}};

    Rig() {
        mouse.start();
        keyboard.setMouse(&mouse);
        keyboard.setBeforeWait([this] { ++presents; });
        reader.setMouseKeys(&mouseKeys);
        // The translation and the reader both count in beeps, so a total of 0 rules out a beep
        // from either.
        reader.setBeep([this] { ++beeps; });
        reader.setHelp([this](int context) { helps.push_back(context); });
        view.mousePresent = true;
        layOutOneWindow(view);
    }

    struct Delivered {
        KeyCode key;
        std::uint64_t at;
        friend bool operator==(const Delivered&, const Delivered&) = default;
    };
    // Every key until input ends, with the time it came; movement keys move
    // the pointer as the main loop would.
    std::vector<Delivered> run() {
        // The pointer has to move here between keys: a walk compares it with the cell under the
        // mouse to choose the next step, and would never arrive if it stood still. The time is
        // noted before the move, and other keys change nothing.
        std::vector<Delivered> out;
        while (auto key = reader.readNextKey()) {
            out.push_back({*key, clock.milliseconds()});
            switch (*key) {
                case keys::right:
                    ++view.pointerColumn;
                    break;
                case keys::left:
                    --view.pointerColumn;
                    break;
                case keys::down:
                    ++view.pointerRow;
                    break;
                case keys::up:
                    --view.pointerRow;
                    break;
                default:
                    break;
            }
        }
        return out;
    }
    // Sends the bytes at once and reads until the input ends. The pointer and the settings carry
    // over to the next call on the same rig.
    std::vector<KeyCode> keysOf(const std::string& bytes) {
        send(bytes);
        std::vector<KeyCode> out;
        for (const Delivered& d : run()) out.push_back(d.key);
        return out;
    }
};

using Keys = std::vector<KeyCode>;

// Positions count from 1, column first. The pointer starts on A1, which covers columns 5 to 13 of
// row 5, so a click at 13, 5 is still its cell. C1 is two steps away, but the release is already
// waiting when the second would be due, so only one Right comes. The arrows take columns 77 to 79,
// which leaves column 80 without a target.
TEST(MouseKeys, ClicksOnEachTarget) {
    struct Case {
        const char* name;
        int mode;
        std::string bytes;
        Keys keys;
    } cases[] = {
        {"right button is Escape", mode::kReady, rightDown(40, 10), {keys::escape}},
        {"panel row 1 opens the menu", mode::kReady, leftDown(10, 1) + leftUp(10, 1), {keys::menu}},
        {"panel row 3 opens the menu", mode::kReady, leftDown(60, 3), {keys::menu}},
        {"panel rows are no menu in POINT", mode::kPoint, leftDown(10, 2), {}},
        {"left arrow", mode::kReady, leftDown(78, 3) + leftUp(78, 3), {keys::left}},
        {"right arrow, left edge of its three columns",
         mode::kReady,
         leftDown(77, 4) + leftUp(77, 4),
         {keys::right}},
        {"up arrow, right edge", mode::kPoint, leftDown(79, 5) + leftUp(79, 5), {keys::up}},
        {"down arrow", mode::kReady, leftDown(78, 6) + leftUp(78, 6), {keys::down}},
        {"beside the arrows", mode::kReady, leftDown(80, 6) + leftUp(80, 6), {}},
        {"the pointer's cell is Enter",
         mode::kReady,
         leftDown(screenColumnOf(1), screenRowOf(1)) + leftUp(screenColumnOf(1), screenRowOf(1)),
         {keys::enter}},
        {"the pointer's cell, its last column",
         mode::kReady,
         leftDown(13, 5) + leftUp(13, 5),
         {keys::enter}},
        {"the row number border", mode::kReady, leftDown(2, 8) + leftUp(2, 8), {}},
        {"the column border", mode::kReady, leftDown(20, 4) + leftUp(20, 4), {}},
        {"the status line", mode::kReady, leftDown(20, 25) + leftUp(20, 25), {}},
        {"a quick click on another cell takes one step",
         mode::kReady,
         leftDown(screenColumnOf(3), screenRowOf(1)) + leftUp(screenColumnOf(3), screenRowOf(1)),
         {keys::right}},
        {"cells in MENU mode go to the menu as mouse events",
         mode::kMenu,
         leftDown(20, 10) + leftUp(20, 10),
         {keys::mouse, keys::mouse}},
        {"right button in MENU is Escape", mode::kMenu, rightDown(20, 10), {keys::escape}},
        {"clicks on the edit line give no key", mode::kEdit, leftDown(20, 2) + leftUp(20, 2), {}},
        {"right button while editing is Escape", mode::kEdit, rightDown(20, 2), {keys::escape}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.mode = c.mode;
        EXPECT_EQ(rig.keysOf(c.bytes), c.keys) << c.name;
        EXPECT_EQ(rig.beeps, 0) << c.name;
    }
}

TEST(MouseKeys, AnInputLoopThatTakesEventsGetsThemInAnyMode) {
    for (int m : {mode::kEdit, mode::kWait, mode::kReady}) {
        Rig rig;
        rig.mode = m;
        // In READY the same click on the status line gives no key without this setting; with it,
        // press and release each come through as a mouse key.
        rig.mouseKeys.setPassEvents(true);
        // Away from every worksheet target (the status line).
        EXPECT_EQ(rig.keysOf(leftDown(20, 25) + leftUp(20, 25)), (Keys{keys::mouse, keys::mouse}))
            << m;
        EXPECT_EQ(rig.mouse.currentEvent().mask, mouse_mask::leftReleased) << m;
    }
}

TEST(MouseKeys, TheMenuGetsEachEventWithItsOwnKey) {
    // Two events read ahead into the type-ahead ring keep their own records.
    Rig rig;
    rig.mode = mode::kMenu;
    // Both events arrive before the first key is read, so currentEvent has to change with each key
    // and not show the newest event. Events count from 0: the press at 20, 10 is recorded as 19,
    // 9.
    rig.send(leftDown(20, 10) + leftUp(21, 11));
    auto first = rig.reader.readNextKey();
    ASSERT_EQ(first, keys::mouse);
    EXPECT_EQ(rig.mouse.currentEvent(), (MouseEvent{mouse_mask::leftPressed, 19, 9, 0}));
    auto second = rig.reader.readNextKey();
    ASSERT_EQ(second, keys::mouse);
    EXPECT_EQ(rig.mouse.currentEvent(), (MouseEvent{mouse_mask::leftReleased, 20, 10, 0}));
}

TEST(MouseKeys, TitleRowsAndColumnsIgnoreClicks) {
    Rig rig;
    WorksheetWindow& w = rig.view.window(1);
    w.titleFirstRow = 1, w.titleLastRow = 2;  // rows 1-2 on screen rows 5-6
    w.topRow = 10;
    w.visible[0].title = true;  // column A kept at the left
    // The pointer stands on B10. Column 20 lies in B (14 to 22) and screen row 7 shows row 10, so
    // the last click below is on the pointer's cell and gives Enter.
    rig.view.pointerColumn = 2, rig.view.pointerRow = 10;
    EXPECT_EQ(rig.keysOf(leftDown(20, 6) + leftUp(20, 6)), Keys{}) << "title row";
    EXPECT_EQ(rig.keysOf(leftDown(6, 12) + leftUp(6, 12)), Keys{}) << "title column";
    // Screen row 7 is the first scrolling row: worksheet row 10.
    EXPECT_EQ(rig.keysOf(leftDown(20, 7) + leftUp(20, 7)), Keys{keys::enter});
}

TEST(MouseKeys, TheOtherWindowIsReachedByTheWindowKey) {
    Rig rig;
    rig.view.windowCount = 2;
    rig.view.splitVertical = true;
    WorksheetWindow& first = rig.view.window(1);
    // Four columns of nine end at 5 + 4 * 9 - 1 = 40; the second window then starts at 42, with
    // its cells from 46.
    first.right = 40, first.rightEdge = 41;
    first.visible.resize(4);
    WorksheetWindow& second = rig.view.window(2);
    second = first;
    second.left = 42, second.right = 80, second.cellsLeft = 46, second.rightEdge = 81;
    second.visible.clear();
    for (int c = 1; c <= 3; ++c) second.visible.push_back({c, 46 + (c - 1) * 9, 9, false});
    EXPECT_EQ(rig.keysOf(leftDown(50, 10) + leftUp(50, 10)), Keys{464});
    EXPECT_EQ(rig.keysOf(leftDown(43, 4) + leftUp(43, 4)), Keys{464}) << "its border";
    // run() does not act on key 464, so the current window is changed by hand before trying the
    // way back.
    rig.view.currentWindow = 2;
    EXPECT_EQ(rig.keysOf(leftDown(10, 10) + leftUp(10, 10)), Keys{464}) << "and back";
}

TEST(MouseKeys, EscapeOffMakesTheRightButtonBeep) {
    Rig rig;
    rig.keyboard.setEscapeDisabled(true);
    EXPECT_EQ(rig.keysOf(rightDown(30, 10)), Keys{});
    EXPECT_EQ(rig.beeps, 1);
}

TEST(MouseKeys, TheRightButtonDropsTheAnchorInPoint) {
    Rig rig;
    rig.mode = mode::kPoint;
    // The callback only counts the drop and leaves this set. Escape is delivered as well as the
    // drop.
    rig.anchored = true;
    EXPECT_EQ(rig.keysOf(rightDown(30, 10)), Keys{keys::escape});
    EXPECT_EQ(rig.anchorDrops, 1);
}

TEST(MouseKeys, ARunningMacroKeepsCellClicksButNotEscape) {
    struct Macro : MacroRunner {
        bool running() const override { return true; }
        // The macro offers no key of its own, so whatever arrives must have come from the mouse.
        std::optional<KeyCode> readMacroKey() override { return std::nullopt; }
        bool startByName(std::string_view) override { return false; }
        void breakMacro() override {}
    } macro;
    Rig rig;
    rig.reader.setMacroRunner(&macro);
    rig.reader.macroStateFlags() = MacroState::kPause;  // keys come from the keyboard
    EXPECT_EQ(rig.keysOf(leftDown(13, 5) + leftUp(13, 5)), Keys{}) << "pointer cell";
    EXPECT_EQ(rig.keysOf(leftDown(78, 6) + leftUp(78, 6)), Keys{}) << "arrow";
    EXPECT_EQ(rig.keysOf(rightDown(30, 10)), Keys{keys::escape});
    rig.reader.macroStateFlags() = MacroState::kPauseForInput;  // {?}: the user's turn
    // The ignored arrow click left the pointer on A1, so the click that gave nothing before now
    // means Enter.
    EXPECT_EQ(rig.keysOf(leftDown(13, 5) + leftUp(13, 5)), Keys{keys::enter});
}

TEST(MouseKeys, ArrowsOffLeaveThePanelRow) {
    Rig rig;
    rig.panel.mouseArrows = false;
    // Column 78 of row 3 is the Left arrow when arrows are on. Without them the row belongs to the
    // panel, and row 6 there, to the right of the cells that end at 76, is no target.
    EXPECT_EQ(rig.keysOf(leftDown(78, 3)), Keys{keys::menu});
    EXPECT_EQ(rig.keysOf(leftDown(78, 6) + leftUp(78, 6)), Keys{});
}

TEST(MouseKeys, PullDownStyleHasOnePanelRow) {
    Rig rig;
    rig.view.menuStyle = MenuStyle::kPullDown;
    EXPECT_EQ(rig.keysOf(leftDown(10, 1)), Keys{keys::menu});
    EXPECT_EQ(rig.keysOf(leftDown(10, 2) + leftUp(10, 2)), Keys{});
}

TEST(MouseRepeat, HoldingTheDownArrowRepeatsEveryDelayUntilRelease) {
    Rig rig;
    rig.send(leftDown(78, 6));
    // A step comes at the press and then every 80 ms. The one due at 400 gives way to the release
    // at the same moment, which leaves five steps and takes the pointer from row 1 to row 6.
    rig.at(400, leftUp(78, 6));
    const std::vector<Rig::Delivered> expected = {
        {keys::down, 0}, {keys::down, 80}, {keys::down, 160}, {keys::down, 240}, {keys::down, 320}};
    EXPECT_EQ(rig.run(), expected);
    EXPECT_EQ(rig.view.pointerRow, 6);
    EXPECT_GE(rig.presents, 5);  // each step was shown
}

TEST(MouseRepeat, TheDelayComesFromTheSetting) {
    Rig rig;
    rig.mouseKeys.setRepeatDelay(200);
    ASSERT_TRUE(rig.mouse.present());
    rig.send(leftDown(78, 4));
    rig.at(450, leftUp(78, 4));
    const std::vector<Rig::Delivered> expected = {
        {keys::right, 0}, {keys::right, 200}, {keys::right, 400}};
    EXPECT_EQ(rig.run(), expected);

    rig.mouseKeys.setRepeatDelay(-1);  // the mouse is off
    EXPECT_FALSE(rig.mouse.present());
    EXPECT_EQ(rig.keysOf(leftDown(78, 4)), Keys{});
}

TEST(MouseRepeat, ADelayOutOfRangeCountsAsTheDefault) {
    // -1 is left out because it turns the mouse off; these values fall back to 80 and leave it on.
    for (int stored : {-2, 501, 32000}) {
        Rig rig;
        rig.mouseKeys.setRepeatDelay(stored);
        EXPECT_EQ(rig.mouseKeys.repeatDelay(), 80) << stored;
        EXPECT_TRUE(rig.mouse.present()) << stored;
    }
}

TEST(MouseRepeat, HelpComesOnceAfterTheRelease) {
    Rig rig;
    rig.send(leftDown(78, 7));
    rig.at(300, leftUp(78, 7));
    EXPECT_EQ(rig.run(), std::vector<Rig::Delivered>{});  // the reader shows help itself
    // The 0 is the help context. Holding the button gives no repeat, unlike the arrows above it.
    EXPECT_EQ(rig.helps, std::vector<int>{0});
    EXPECT_GE(rig.clock.milliseconds(), 300u);
}

TEST(MouseWalk, HeldOnACellThePointerWalksThereStepByStep) {
    Rig rig;
    const int column = screenColumnOf(3), row = screenRowOf(3);  // C3
    // From A1 the walk goes across before it goes down: B1, C1, C2, C3, one step every 80 ms. Once
    // there it gives nothing more, not even Enter, until the button is up.
    rig.send(leftDown(column, row));
    rig.at(1000, leftUp(column, row));
    const std::vector<Rig::Delivered> expected = {
        {keys::right, 0}, {keys::right, 80}, {keys::down, 160}, {keys::down, 240}};
    EXPECT_EQ(rig.run(), expected);
    EXPECT_EQ(rig.view.pointerColumn, 3);
    EXPECT_EQ(rig.view.pointerRow, 3);
    EXPECT_GE(rig.clock.milliseconds(), 1000u);  // it waited for the release
}

TEST(MouseWalk, DraggingChangesTheTargetAndReleasingEndsTheWalk) {
    Rig rig;
    rig.view.pointerColumn = 4, rig.view.pointerRow = 4;
    rig.send(leftDown(screenColumnOf(6), screenRowOf(4)));
    // The drag falls between the steps at 80 and 160, so the step at 160 already heads for the new
    // cell.
    rig.at(100, dragTo(screenColumnOf(4), screenRowOf(2)));
    rig.at(300, leftUp(screenColumnOf(4), screenRowOf(2)));
    // Pressed again at once, on the pointer's cell: the walk ends with Enter.
    rig.at(310, leftDown(screenColumnOf(4), screenRowOf(4)));
    rig.inputEnds = true;
    // Right at 0 and 80 (to F4); the mouse went to D2 at 100: Left, Left;
    // the release at 300 stops it before the Up.
    const std::vector<Rig::Delivered> expected = {{keys::right, 0},
                                                  {keys::right, 80},
                                                  {keys::left, 160},
                                                  {keys::left, 240},
                                                  {keys::enter, 320}};
    // The press at 310 is answered at 320, when the next step after 240 is due. The pointer is
    // back on D4 by then, which makes it Enter and not a movement.
    auto got = rig.run();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rig.view.pointerColumn, 4);
    EXPECT_EQ(rig.view.pointerRow, 4);
}

TEST(MouseWalk, InPointModeTheFirstStepAnchorsTheRange) {
    Rig rig;
    rig.mode = mode::kPoint;
    const int column = screenColumnOf(2), row = screenRowOf(3);  // B3
    rig.send(leftDown(column, row));
    rig.at(500, leftUp(column, row));
    // The period and the first Right both come at 0, in that order, so the range starts at A1
    // before the pointer leaves it. The rig never sets anchored itself, yet a single period comes:
    // it belongs to the start of the walk, not to each step.
    const std::vector<Rig::Delivered> expected = {
        {'.', 0}, {keys::right, 0}, {keys::down, 80}, {keys::down, 160}};
    EXPECT_EQ(rig.run(), expected);

    // Already anchored: no period.
    Rig anchored;
    anchored.mode = mode::kPoint;
    anchored.anchored = true;
    anchored.send(leftDown(column, screenRowOf(1)) + leftUp(column, screenRowOf(1)));
    EXPECT_EQ(anchored.run(), (std::vector<Rig::Delivered>{{keys::right, 0}}));
}

}  // namespace
}  // namespace tarvo
