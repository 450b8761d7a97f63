// The READY-mode turn with stub subsystems: the dispatch table, entries
// through the write checks, Enter, Escape and Del, the Enter-recalculation
// setting, and the keys of subsystems not built (a beep).
#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/edit_line.h"
#include "entry/entry_keys.h"
#include "input/key_reader.h"
#include "screen/display_fixture.h"
#include "screen/pointer_movement.h"

namespace tarvo {
namespace {

using ready_test::keysOf;

// One object plays all three interfaces, so the loop, the pointer movement and the line editor
// report into the same counters and lists. Calls that no test looks at do nothing; the layout and
// clamping calls go on to the real display, because pointer movement depends on their result.
class Host : public ReadyHost, public PointerHost, public EditLineView {
  public:
    explicit Host(WorksheetDisplay& display) : display_(display) {}
    // ReadyHost
    void beep() override { ++beeps; }
    // Clearing afterError re-arms show(), which then keeps the first text drawn after this
    // message.
    void showError(int number) override {
        errors.push_back(number);
        afterError.clear();
    }
    void setMode(int m) override { mode_ = m; }
    void refreshPanel() override { ++panelRefreshes; }
    void removePanelMessage() override {}
    void recalculate() override { ++recalcs; }
    void redrawCurrentCell() override { ++cellRedraws; }
    void redrawScreen() override { ++screenRedraws; }
    EditLineView& editLineView() override { return *this; }
    int currentYear() override { return 126; }
    // PointerHost
    void showMessage(int number) override { errors.push_back(number); }
    bool macroRunning() const override { return false; }
    int mode() const override { return mode_; }
    bool scrollLock() override { return false; }
    void layoutColumns(int w) override { display_.layoutColumns(w); }
    void clampPointer() override { display_.clampPointer(); }
    void redraw() override {}
    void statusChanged() override {}
    void inputRangeEnded() override {}
    // EditLineView
    void show(const std::string& text, int) override {
        shown = text;
        // An empty text leaves afterError empty, so a later non-empty line is still caught. An
        // afterError of "" therefore means that no text was put on the edit line since the last
        // showError().
        if (!errors.empty() && afterError.empty()) afterError = text;
    }
    void close() override {}

    int beeps = 0, recalcs = 0, cellRedraws = 0, screenRedraws = 0, panelRefreshes = 0;
    int mode_ = mode::kReady;
    // Filled by both showError() and showMessage(), in call order; only showError() also resets
    // afterError.
    std::vector<int> errors;
    std::string shown;
    std::string afterError;  // the first line shown after the last error

  private:
    WorksheetDisplay& display_;
};

class MainLoopTest : public ::testing::Test {
  protected:
    // The body runs after all members are built, so the columns are laid out once before any key
    // is handled.
    MainLoopTest() { h.display.layoutColumns(1); }

    // Runs turns until the keys are used up.
    void type(std::string_view script) {
        // Keys may already have left the script and wait in the reader's ring, so both must be
        // empty before the loop stops. The results of the turns are discarded; a test that needs
        // one calls mainTurn() itself.
        keys.add(script);
        while (keys.script.remaining() > 0 || !keys.reader.ring().empty()) loop.mainTurn();
    }
    // Makes the cell the store's current one and reads it as integer or double by its kind. A
    // missing cell gives -1, so the helper cannot tell it from a stored -1.
    double numberAt(int column, int row) {
        if (!h.store->cellLocate(column, row)) return -1;
        const CellRecord& r = h.store->current();
        return r.kind() == CellFlags::kKindInteger ? r.integerValue() : r.doubleValue();
    }

    // Members are built in the order declared: the host takes the display, the movement takes the
    // host and the reader, and the loop takes nearly all of them. Keep this order when adding a
    // member.
    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    PointerState pointer;
    Host host{h.display};
    PointerMovement movement{h.view, pointer, *h.store, keys.reader, host};
    // Starts with no handlers. Tests assign them after the loop is built and rely on the loop
    // seeing the change.
    ReadyCommands commands;
    ReadyState state;
    // Column and row of each change the loop reports, in order.
    std::vector<std::pair<int, int>> changed;
    MainLoop loop{MainLoopParts{
        h.stack, h.reporter, keys.keyboard, keys.reader, *h.store, h.settings, pointer, movement,
        host, commands, state, nullptr, [this](int c, int r) { changed.emplace_back(c, r); },
        nullptr,
        [this] {
            // The pointer is read at each call, so a test may move it by assigning to h.view
            // directly.
            return CellAddress{int16_t(h.view.pointerColumn), int16_t(h.view.pointerRow)};
        }}};
};

TEST_F(MainLoopTest, KeysOfSubsystemsNotBuiltBeep) {
    type("/{GOTO}{QUERY}{TABLE}{GRAPH}");
    EXPECT_EQ(host.beeps, 5);
    // Raw key codes go straight into the script, and each takes one turn: 5 beeps before, 7 after.
    keys.script.add(std::vector<KeyCode>{506, 461});  // Alt-F3, and F3 that READY has no use for
    loop.mainTurn();
    loop.mainTurn();
    EXPECT_EQ(host.beeps, 7);
}

TEST_F(MainLoopTest, FunctionKeysReachTheirCommands) {
    std::vector<std::string> ran;
    commands.gotoPrompt = [&] { ran.push_back("goto"); };
    commands.repeatQuery = [&] { ran.push_back("query"); };
    commands.repeatTable = [&] { ran.push_back("table"); };
    commands.showGraph = [&] { ran.push_back("graph"); };
    commands.runMacroPrompt = [&] { ran.push_back("run"); };
    type("{GOTO}{QUERY}{TABLE}{GRAPH}");
    keys.script.add(std::vector<KeyCode>{506});
    loop.mainTurn();
    EXPECT_EQ(ran, (std::vector<std::string>{"goto", "query", "table", "graph", "run"}));
    type("{CALC}");
    EXPECT_EQ(host.recalcs, 1);
    // With handlers assigned, the same keys that beep in the test above no longer do.
    EXPECT_EQ(host.beeps, 0);
}

TEST_F(MainLoopTest, MenuAndRestart) {
    int restarts = 0;
    commands.menu = [] { return 0; };
    commands.restart = [&] { ++restarts; };
    keys.add("/");
    // The menu's result decides the turn's: 0 gives 0, while kRestartCommand calls restart and
    // gives 1. Both "/" and "<" open the menu.
    EXPECT_EQ(loop.mainTurn(), 0);
    commands.menu = [] { return int(kRestartCommand); };
    keys.add("<");
    EXPECT_EQ(loop.mainTurn(), 1);
    EXPECT_EQ(restarts, 1);
}

TEST_F(MainLoopTest, TypedNumberIsStoredAndRecalculated) {
    type("123~");
    EXPECT_EQ(numberAt(1, 1), 123);
    EXPECT_EQ(host.recalcs, 1);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(host.mode_, mode::kReady);
}

TEST_F(MainLoopTest, EnterRecalculationSetting) {
    state.enterRecalc = 0;
    // The first Enter finishes the entry and the second is pressed in READY; together they cause
    // one cell redraw and no recalculation.
    type("5~~");
    EXPECT_EQ(host.recalcs, 0);
    EXPECT_EQ(host.cellRedraws, 1);
    state.enterRecalc = 1;  // no macro runs: recalculated
    type("6~");
    EXPECT_EQ(host.recalcs, 1);
}

TEST_F(MainLoopTest, MovingKeyEndsTheEntryAndMoves) {
    // Each Down stores its entry and moves on, so 1 lands in row 1, 2 in row 2 and the label in
    // row 3, where the final Enter leaves the pointer.
    type("1{DOWN}2{DOWN}'x{RIGHT}{RIGHT}~");
    EXPECT_EQ(numberAt(1, 1), 1);
    EXPECT_EQ(numberAt(1, 2), 2);
    ASSERT_TRUE(h.store->cellLocate(1, 3));
    EXPECT_EQ(h.store->getText(), "x");
    EXPECT_EQ(h.view.pointerRow, 3);
    EXPECT_EQ(h.view.pointerColumn, 1);  // Right moves the edit cursor, not the pointer
}

TEST_F(MainLoopTest, LabelsGetTheDefaultPrefix) {
    state.defaultLabelPrefix = '^';
    type("A1*2~");
    ASSERT_TRUE(h.store->cellLocate(1, 1));
    // The ^ prefix is kept as the alignment bits of the flags, so getText() returns the text
    // without it.
    EXPECT_EQ(h.store->current().flags & CellFlags::kAlignMask, CellFlags::kAlignCentre);
    EXPECT_EQ(h.store->getText(), "A1*2");
}

TEST_F(MainLoopTest, RefusedWriteEndsTheEditAndKeepsTheCell) {
    h.number(1, 1, 7);  // protected
    state.checks.globalProtection = true;
    // Enter and a moving key both finish the entry; the refusal ends it.
    for (const char* script : {"55~", "55{DOWN}"}) {
        // Each pass must see exactly one message of its own.
        host.errors.clear();
        type(script);
        EXPECT_EQ(host.errors, std::vector<int>{kMsgCellProtected}) << script;
        EXPECT_EQ(host.afterError, "") << script;  // no edit line after the message
        EXPECT_EQ(host.mode_, mode::kReady) << script;
        // The Down that finished the refused entry must not move the pointer either.
        EXPECT_EQ(h.view.pointerRow, 1) << script;
    }
    // The next Enter is READY's: no second message.
    type("~");
    // Still the one message from the last pass of the loop.
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(numberAt(1, 1), 7);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(h.stack.level(), 0);
}

TEST_F(MainLoopTest, EditCellStartsFromTheContent) {
    h.integer(1, 1, 12);
    // The edit starts with 12; Backspace leaves 1, and 9 makes it 19.
    type("{EDIT}{BS}9~");
    EXPECT_EQ(numberAt(1, 1), 19);
    h.label(2, 1, "\"right");
    h.view.pointerColumn = 2;
    // Unlike getText(), the edit text carries the label prefix, so that storing it again keeps the
    // alignment.
    EXPECT_EQ(loop.cellEditText(), "\"right");
    h.stateCell(3, 1, CellFlags::kStateErr);
    h.view.pointerColumn = 3;
    EXPECT_EQ(loop.cellEditText(), "@ERR");
}

TEST_F(MainLoopTest, EscapeStartsTheMacroBackslashOne) {
    std::vector<std::string> started;
    commands.startMacro = [&](std::string_view name) {
        started.emplace_back(name);
        return true;
    };
    type("{ESC}");
    EXPECT_EQ(started, std::vector<std::string>{"\\1"});
    pointer.inputRange = StoredRange{1, 1, 2, 2};
    // With an input range active and this flag set, Escape clears both and starts no macro, so the
    // count stays at 1.
    keys.reader.macroStateFlags() = MacroState::kReadingAnswer;
    type("{ESC}");
    EXPECT_FALSE(pointer.inputRangeActive());
    EXPECT_EQ(keys.reader.macroStateFlags(), 0);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(MainLoopTest, EnterEndsTheInputRangeAndRunsDrillDown) {
    std::vector<std::pair<int, int>> drilled;
    commands.drillDown = [&](CellAddress a) { drilled.emplace_back(a.column, a.row); };
    // The drill-down flag is on the cell under the pointer, which is also inside the input range:
    // one Enter must serve both.
    h.number(1, 1, 0, testing::formatOf("G"), CellFlags::kProtected | CellFlags::kDrillDown);
    pointer.inputRange = StoredRange{1, 1, 3, 3};
    type("~");
    EXPECT_EQ(drilled, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_FALSE(pointer.inputRangeActive());
}

TEST_F(MainLoopTest, DelOnAnEmptyCellChangesNothingButRecalculates) {
    type("{DEL}");
    EXPECT_FALSE(h.store->cellLocate(1, 1));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(host.recalcs, 1);
    h.integer(1, 1, 4);
    type("{DEL}");
    ASSERT_TRUE(h.store->cellLocate(1, 1));
    // Del keeps the cell's record and only sets its state to no value, so the cell can still be
    // located.
    EXPECT_EQ(h.store->current().state(), CellFlags::kStateNoValue);
    EXPECT_EQ(changed.size(), 1u);
}

TEST_F(MainLoopTest, DelThroughTheWriteChecks) {
    h.label(1, 1, "'keep");
    // Del passes the same checks as a typed entry, so the lock refuses it and the label stays.
    state.checks.entryLocks = entry_lock::kPlainCell;
    type("{DEL}");
    EXPECT_EQ(host.errors, std::vector<int>{kMsgEntryLocked});
    ASSERT_TRUE(h.store->cellLocate(1, 1));
    EXPECT_EQ(h.store->getText(), "keep");
}

TEST_F(MainLoopTest, PausePageEndsWithPageUp) {
    int resumed = 0;
    commands.resumePause = [&] { ++resumed; };
    keys.reader.macroStateFlags() = MacroState::kPausePage;
    type("{PGUP}");
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(keys.reader.macroStateFlags(), 0);
    EXPECT_EQ(h.view.pointerRow, 1);
}

TEST_F(MainLoopTest, ATurnEmptiesALeftoverStack) {
    // Left behind on purpose: the next turn must report the value and drop it.
    h.stack.pushSmall(1);
    keys.add("{BREAK}");
    loop.mainTurn();
    EXPECT_EQ(host.errors, std::vector<int>{kMsgValueStackNotEmpty});
    EXPECT_TRUE(h.stack.empty());
}

TEST_F(MainLoopTest, MovementKeysMoveThePointer) {
    // From column 1, row 1: two steps right give column 3, one down gives row 2.
    type("{DOWN}{RIGHT}{RIGHT}");
    EXPECT_EQ(h.view.pointerColumn, 3);
    EXPECT_EQ(h.view.pointerRow, 2);
}

}  // namespace
}  // namespace tarvo
