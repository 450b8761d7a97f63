// Pointer movement over a real store, view and display layout: arrows with
// hidden columns, the restrict range and dropped repeats, End + arrow,
// Scroll Lock, pages with titles, Home, Tab, F6, the input range and
// drill-down walks, automatic titles and the batching of queued keys.
#include "screen/pointer_movement.h"

#include <gtest/gtest.h>

#include <vector>

#include "entry/entry_keys.h"
#include "screen/display_fixture.h"

namespace tarvo {
namespace {

using ready_test::keysOf;

// Stands in for the program around the pointer code. Column layout and clamping go through to the
// real display, because the movement code needs true column positions; beeps, messages and redraws
// are only counted or listed, so nothing is painted here.
class TestHost : public PointerHost {
  public:
    explicit TestHost(WorksheetDisplay& display) : display_(display) {}
    void beep() override { ++beeps; }
    void showMessage(int number) override { messages.push_back(number); }
    bool macroRunning() const override { return macro; }
    int mode() const override { return currentMode; }
    bool scrollLock() override { return scroll; }
    void layoutColumns(int w) override { display_.layoutColumns(w); }
    void clampPointer() override { display_.clampPointer(); }
    void redraw() override { ++redraws; }
    void statusChanged() override { ++statusDraws; }
    void inputRangeEnded() override { ++inputEnds; }

    int beeps = 0, redraws = 0, statusDraws = 0, inputEnds = 0;
    std::vector<int> messages;
    bool macro = false, scroll = false;
    int currentMode = mode::kReady;

  private:
    WorksheetDisplay& display_;
};

// The members are built in the order they are declared: move takes h, state, the key reader and
// host, so it has to stay last. The constructor body then sets the worksheet's last row and lays
// out the columns, which the tests read through lastShownColumn.
class PointerTest : public ::testing::Test {
  protected:
    PointerTest() {
        h.view.lastRow = 8192;
        h.display.layoutColumns(1);
    }
    // Presses the keys one after the other, as the main loop hands them over.
    void press(std::string_view script) {
        // The ring is not filled here, so each key is a batch of its own. State such as End mode
        // lives on between keys and between calls.
        for (KeyCode k : keysOf(script)) move.movePointer(k);
    }
    // Presses the first key with the others waiting in the type-ahead ring.
    void pressQueued(std::string_view script) {
        // The script needs at least one key, since k[0] is read without a check. The later keys
        // must be in the ring before movePointer runs, because that one call decides which of them
        // to take, drop or leave. Keys it leaves stay in the ring for the next call.
        std::vector<KeyCode> k = keysOf(script);
        for (size_t i = 1; i < k.size(); ++i) keys.reader.ring().push(k[i]);
        move.movePointer(k[0]);
    }
    // Places the pointer directly, past hidden columns, titles and the restrict range, then
    // scrolls. The order matters: scrollToPointer works from the position just set.
    void at(int column, int row) {
        h.view.pointerColumn = column;
        h.view.pointerRow = row;
        move.scrollToPointer();
    }
    // Column first, then row, so (4, 6) is D6.
    std::pair<int, int> pointer() const { return {h.view.pointerColumn, h.view.pointerRow}; }
    WorksheetWindow& win() { return h.view.current(); }
    // Both rows are included, and each cell holds its own row number as its value.
    void fill(int column, int firstRow, int lastRow) {
        for (int r = firstRow; r <= lastRow; ++r) h.number(column, r, r);
    }

    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    PointerState state;
    TestHost host{h.display};
    PointerMovement move{h.view, state, *h.store, keys.reader, host};
};

// Adding up the bool results over codes 0 to 799 gives the size of the set. The two single checks
// pin one code inside it and one outside, which a bare count could not do.
TEST_F(PointerTest, IsMovementKeyTakesExactlyTheElevenKeys) {
    int count = 0;
    for (int k = 0; k < 800; ++k) count += PointerMovement::isMovementKey(KeyCode(k));
    EXPECT_EQ(count, 11);
    EXPECT_TRUE(PointerMovement::isMovementKey(464));
    EXPECT_FALSE(PointerMovement::isMovementKey(keys::del));
}

// The first script is six Ups: one is handed over and refused with a beep, the other five are
// taken out of the ring in silence, so there is one beep and not six. In the second script only
// the Left behind the refused Left is dropped, because a different key is no repeat.
TEST_F(PointerTest, UpAndLeftAtA1BeepAndDropTheirQueuedRepeats) {
    pressQueued("{UP}{UP 5}");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_TRUE(keys.reader.ring().empty());
    pressQueued("{LEFT}{LEFT}{DOWN}");
    EXPECT_EQ(host.beeps, 2);
    // The Down behind the dropped Left is taken in the same batch.
    EXPECT_EQ(pointer(), std::make_pair(1, 2));
    EXPECT_TRUE(keys.reader.ring().empty());
}

// The same refused Up as at the keyboard, but here the two waiting keys must survive: a refused
// arrow may not swallow keystrokes while a macro is running.
TEST_F(PointerTest, RepeatsAreKeptWhileAMacroRuns) {
    host.macro = true;
    pressQueued("{UP}{UP 2}");
    EXPECT_EQ(keys.reader.ring().size(), 2);
}

// With C and D hidden, Right from B (2) lands on E (5) and Left from E comes back to B, so one key
// press passes over the whole hidden run.
TEST_F(PointerTest, HiddenColumnsAreSkippedBothWays) {
    h.view.setColumnHidden(3, true);
    h.view.setColumnHidden(4, true);
    at(2, 1);
    press("{RIGHT}");
    EXPECT_EQ(pointer().first, 5);
    press("{LEFT}");
    EXPECT_EQ(pointer().first, 2);
}

TEST_F(PointerTest, RestrictRangeStopsThePointer) {
    // A stored range lists first column, first row, last column, last row: this is B3..D6. The
    // pointer starts on its last corner, so both Right and Down are refused, with a beep for each.
    state.restrictRange[0] = StoredRange{2, 3, 4, 6};
    at(4, 6);
    press("{RIGHT}{DOWN}");
    EXPECT_EQ(pointer(), std::make_pair(4, 6));
    EXPECT_EQ(host.beeps, 2);
}

TEST_F(PointerTest, EndThenArrowWalksBlocksAndGaps) {
    fill(1, 1, 5);   // A1..A5
    fill(1, 9, 10);  // A9..A10
    struct Case {
        int startRow;
        const char* keys;
        int row;
    };
    // Up mirrors Down: from row 10 the neighbour is filled, so the walk ends at the block's first
    // row, 9; from row 9 the neighbour is empty, so it crosses the gap to row 5. The pointer is
    // placed afresh for every case, so none depends on the one before, and End mode must be off
    // again after each arrow.
    const Case cases[] = {
        {1, "{END}{DOWN}", 5},      // the end of the block
        {5, "{END}{DOWN}", 9},      // past the gap to the next filled cell
        {10, "{END}{DOWN}", 8192},  // nothing below: the last row
        {7, "{END}{DOWN}", 9},      // from an empty cell
        {10, "{END}{UP}", 9},      {9, "{END}{UP}", 5},
    };
    for (const Case& c : cases) {
        at(1, c.startRow);
        press(c.keys);
        EXPECT_EQ(pointer().second, c.row) << "from row " << c.startRow << " " << c.keys;
        EXPECT_FALSE(state.endMode);
    }
    // A cell without a value counts as empty; End alone toggles the mode.
    press("{END}");
    EXPECT_TRUE(state.endMode);
    press("{END}");
    EXPECT_FALSE(state.endMode);
}

// Row 1 is empty, so no filled cell can stop the walk to the right. Column 6, the last one of
// A1..F100, ends it.
TEST_F(PointerTest, EndThenRightStopsAtTheRestrictRangeEdge) {
    state.restrictRange[0] = StoredRange{1, 1, 6, 100};
    at(1, 1);
    press("{END}{RIGHT}");
    EXPECT_EQ(pointer(), std::make_pair(6, 1));
}

// Rows 1 to 3 are titles, so the scrolling part starts at row 4 and Home goes to A4, not A1. PgUp
// from row 10 with a page of 15 would land above the worksheet and is held at row 4.
TEST_F(PointerTest, HomeAndPgUpWithRowTitles) {
    win().titleFirstRow = 1;
    win().titleLastRow = 3;
    win().topRow = 4;
    win().bottom = win().top + 3 + 15 - 1;  // a page of 15 rows below the titles
    h.display.layoutColumns(1);
    at(5, 30);
    press("{HOME}");
    EXPECT_EQ(pointer(), std::make_pair(1, 4));
    at(1, 10);
    press("{PGUP}");
    EXPECT_EQ(pointer().second, 4);
    EXPECT_EQ(win().topRow, 4);
    press("{PGUP}{UP}");  // on the first row below the titles: both refused
    EXPECT_EQ(host.beeps, 2);
    host.currentMode = mode::kPoint;  // pointing may go into the titles
    press("{UP}");
    EXPECT_EQ(pointer().second, 3);
}

// The page size is read from the window, so the test holds for whatever height the harness gives
// it. With a page of 20, say, the pointer goes from 1 to 21 and the next page would reach 41,
// which the range cuts back to 30. The top row moves by the same page as the pointer, so the
// pointer keeps its screen line.
TEST_F(PointerTest, PageDownMovesByAPageAndStopsAtTheRestrictRange) {
    const int page = win().scrollRows();
    press("{PGDN}");
    EXPECT_EQ(pointer().second, 1 + page);
    EXPECT_EQ(win().topRow, 1 + page);
    state.restrictRange[0] = StoredRange{1, 1, 10, 30};
    press("{PGDN}");
    EXPECT_EQ(pointer().second, 30);
    // Once the pointer is on the range's last row, a further PgDn must move neither the pointer
    // nor the view, so the top row is kept for comparison.
    const int top = win().topRow;
    press("{PGDN}");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(win().topRow, top);
    EXPECT_EQ(pointer().second, 30);
}

TEST_F(PointerTest, ScrollLockMovesTheViewAndCarriesThePointerAtTheEdge) {
    host.scroll = true;
    at(1, 3);
    press("{DOWN}");
    EXPECT_EQ(win().topRow, 2);
    EXPECT_EQ(pointer().second, 3);
    press("{DOWN}{DOWN}");
    EXPECT_EQ(win().topRow, 4);
    EXPECT_EQ(pointer().second, 4);  // carried along by the top edge
    // The view scrolls back from row 4 to row 1 while the pointer stays on row 4, which remains in
    // view. That is why the ordinary Up that follows ends on row 3.
    press("{UP}{UP}{UP}");
    EXPECT_EQ(win().topRow, 1);
    press("{UP}");  // nothing to scroll: an ordinary arrow
    EXPECT_EQ(pointer().second, 3);
}

// Stepping right from column 2, the automatic title column, into column 3 freezes columns 1 to 2
// and lets the scrolling part begin at 3. Stepping back onto column 2 undoes both, so the pointer
// does not end up inside a frozen title.
TEST_F(PointerTest, AutomaticColumnTitlesFreezeAndClear) {
    state.autoTitleColumn = 2;
    at(2, 5);
    press("{RIGHT}");
    EXPECT_EQ(pointer().first, 3);
    EXPECT_EQ(win().titleFirstColumn, 1);
    EXPECT_EQ(win().titleLastColumn, 2);
    EXPECT_EQ(win().firstColumn, 3);
    press("{LEFT}");
    EXPECT_FALSE(win().hasTitleColumns());
    EXPECT_EQ(pointer().first, 2);
    EXPECT_EQ(win().firstColumn, 1);
}

// The same rule for rows: leaving row 2 downwards freezes rows 1 to 2 with row 3 at the top, and
// going back up to row 2 clears them.
TEST_F(PointerTest, AutomaticRowTitles) {
    state.autoTitleRow = 2;
    at(1, 2);
    press("{DOWN}");
    EXPECT_EQ(win().titleFirstRow, 1);
    EXPECT_EQ(win().titleLastRow, 2);
    EXPECT_EQ(win().topRow, 3);
    press("{UP}");
    EXPECT_EQ(win().titleRowCount(), 0);
    EXPECT_EQ(pointer().second, 2);
    EXPECT_EQ(win().topRow, 1);
}

TEST_F(PointerTest, TitleCommands) {
    at(1, 1);
    EXPECT_FALSE(move.setRowTitles());  // nothing above the pointer
    EXPECT_FALSE(move.setColumnTitles());
    EXPECT_EQ(host.beeps, 2);
    // From C the titles would be columns A to B. With B hidden the command is refused with a
    // message, where the refusals at A1 gave a beep.
    h.view.setColumnHidden(2, true);
    at(3, 1);
    EXPECT_FALSE(move.setColumnTitles());
    EXPECT_EQ(host.messages, std::vector<int>{kMsgTitlesOverHidden});
    h.view.setColumnHidden(2, false);
    // Titles end just before the pointer: at C4 these are columns 1 to 2 and rows 1 to 3, so row 4
    // becomes the top row. Clearing them brings the window back to row 1 and column 1.
    at(3, 4);
    EXPECT_TRUE(move.setColumnTitles());
    EXPECT_TRUE(move.setRowTitles());
    EXPECT_EQ(win().titleLastRow, 3);
    EXPECT_EQ(win().topRow, 4);
    move.clearRowTitles();
    move.clearColumnTitles();
    EXPECT_EQ(win().topRow, 1);
    EXPECT_EQ(win().firstColumn, 1);
}

// The walk from B1 finds no cell in B1..B3 that may be entered. It has to give up after searching
// the range: it shows the message, switches the input range off and tells the host once.
TEST_F(PointerTest, InputRangeOfProtectedCellsEndsWithMessage208) {
    for (int r = 1; r <= 3; ++r) h.number(2, r, r);  // all protected
    state.inputRange = StoredRange{2, 1, 2, 3};
    at(2, 1);
    press("{DOWN}");
    EXPECT_EQ(host.messages, std::vector<int>{kMsgNoUnprotectedCell});
    EXPECT_FALSE(state.inputRangeActive());
    EXPECT_EQ(host.inputEnds, 1);
}

TEST_F(PointerTest, InputRangeWalkWrapsToUnprotectedCells) {
    // B2..D3 with unprotected cells at D2 and B3.
    for (int c = 2; c <= 4; ++c)
        for (int r = 2; r <= 3; ++r) h.number(c, r, 0);
    // These two calls overwrite cells stored by the loop, with flags of 0 in place of the default
    // protected ones.
    h.number(4, 2, 0, testing::formatOf("G"), 0);
    h.number(2, 3, 0, testing::formatOf("G"), 0);
    state.inputRange = StoredRange{2, 2, 4, 3};
    at(4, 2);
    press("{RIGHT}");
    EXPECT_EQ(pointer(), std::make_pair(2, 3));  // wrapped to the next row
    // From B3 the walk passes C3 and D3, goes round to B2 and C2, all protected, and stops at D2.
    // Down runs by columns instead: from D2 it passes D3 and B2 and stops at B3.
    press("{RIGHT}");
    EXPECT_EQ(pointer(), std::make_pair(4, 2));  // and from the last row to the first
    press("{DOWN}");
    EXPECT_EQ(pointer(), std::make_pair(2, 3));  // down past D3 into the next column, B
    press("{HOME}");
    EXPECT_EQ(pointer(), std::make_pair(2, 3));  // B2 is protected: on down to B3
    press("{END}");
    EXPECT_EQ(pointer(), std::make_pair(4, 2));
    press("{TAB}{PGDN}");
    EXPECT_EQ(host.beeps, 2);
    EXPECT_TRUE(host.messages.empty());
}

// The cells in column A are plain numbers, so the restriction has nowhere to go. Like an input
// range without open cells, it reports this and switches itself off.
TEST_F(PointerTest, DrillDownRestrictionWithoutDrillCellsEnds) {
    fill(1, 1, 3);
    state.drillRestriction = drill::kOn;
    press("{DOWN}");
    EXPECT_EQ(host.messages, std::vector<int>{kMsgNoDrillDownCell});
    EXPECT_FALSE(state.drillActive());
}

// The drill cells are B4 and E2. Down searches column by column and so meets B4 first; Right
// searches row by row, so from B4 it goes round to E2, and from E2 on to B4. The first move turns
// the value 1 into kOn, while kRightward is left as it is.
TEST_F(PointerTest, DrillDownRestrictionMovesBetweenDrillCells) {
    h.number(2, 4, 1, testing::formatOf("G"), CellFlags::kProtected | CellFlags::kDrillDown);
    h.number(5, 2, 1, testing::formatOf("G"), CellFlags::kProtected | CellFlags::kDrillDown);
    state.drillRestriction = 1;  // being set up
    press("{DOWN}");
    EXPECT_EQ(pointer(), std::make_pair(2, 4));
    EXPECT_EQ(state.drillRestriction, drill::kOn);
    press("{RIGHT}");
    EXPECT_EQ(pointer(), std::make_pair(5, 2));  // reading order wraps to the next row... and round
    press("{RIGHT}");
    EXPECT_EQ(pointer(), std::make_pair(2, 4));
    state.drillRestriction = drill::kRightward;
    press("{DOWN}");
    EXPECT_EQ(pointer(), std::make_pair(5, 2));
    EXPECT_EQ(state.drillRestriction, drill::kRightward);
}

// The store is empty, so Tab finds no stop, notes that in the state and moves by screenfuls. With
// columns 1 to 8 in view, for example, Tab makes 9 both the pointer's column and the first one
// shown; Shift-Tab puts the pointer on 8 with column 1 first again.
TEST_F(PointerTest, TabWithoutTabStopsMovesByScreenfuls) {
    const int last = win().lastShownColumn;
    press("{TAB}");
    EXPECT_TRUE(state.noTabStops);
    EXPECT_EQ(pointer().first, last + 1);
    EXPECT_EQ(win().firstColumn, last + 1);
    press("{BTAB}");
    EXPECT_EQ(pointer().first, last);
    EXPECT_EQ(win().firstColumn, 1);
}

TEST_F(PointerTest, TabGoesFromTabStopToTabStop) {
    // The two numbers carry this format entry and the label a cell flag. The stops are visited row
    // by row: C2, A5, B5, then C2 again, so A5 comes after C2 although its column is further left.
    const FormatEntry marked{0x0100, 0x0100, 0};
    h.number(3, 2, 0, marked);
    h.number(1, 5, 0, marked);
    h.label(2, 5, "'x", CellFlags::kLabelDisplayBit);
    press("{TAB}");
    EXPECT_EQ(pointer(), std::make_pair(3, 2));
    press("{TAB}");
    EXPECT_EQ(pointer(), std::make_pair(1, 5));
    press("{TAB}");
    EXPECT_EQ(pointer(), std::make_pair(2, 5));
    press("{TAB}");
    EXPECT_EQ(pointer(), std::make_pair(3, 2));  // round the corner
    press("{BTAB}");
    EXPECT_EQ(pointer(), std::make_pair(2, 5));
    EXPECT_FALSE(state.noTabStops);
}

TEST_F(PointerTest, F6SwitchesBetweenTwoWindows) {
    press("{WINDOW}");
    EXPECT_EQ(host.beeps, 1);
    // With one window the key only beeps. The layout must be run after the count changes, so that
    // the display works with two windows before the pointer moves.
    h.view.windowCount = 2;
    h.display.layoutWindows();
    h.view.window(2).pointerColumn = 4;
    h.view.window(2).pointerRow = 7;
    at(2, 3);
    press("{WINDOW}");
    EXPECT_EQ(h.view.currentWindow, 2);
    EXPECT_EQ(pointer(), std::make_pair(4, 7));
    // Coming back to B3 shows that the switch put the live pointer away with the window it left,
    // and did not only load the position of the window it entered.
    press("{WINDOW}");
    EXPECT_EQ(pointer(), std::make_pair(2, 3));
}

// Four Downs and one Right in one batch take the pointer from A1 to B5 with a single redraw. In
// the second script the batch ends before PgDn, which stays in the ring, so the redraw count goes
// up by one only.
TEST_F(PointerTest, QueuedMovementKeysCostOneRedraw) {
    pressQueued("{DOWN}{DOWN 3}{RIGHT}");
    EXPECT_EQ(pointer(), std::make_pair(2, 5));
    EXPECT_EQ(host.redraws, 1);
    // PgDn waits for its own turn.
    pressQueued("{DOWN}{PGDN}");
    EXPECT_EQ(host.redraws, 2);
    EXPECT_EQ(keys.reader.ring().size(), 1);
}

// The view scrolls just far enough. Going down to row 200 makes it the last line, so with 20 rows
// the top is 181; going up to row 50 makes that the top line. Columns follow the same rule: 40
// becomes the last one shown, then 3 the first.
TEST_F(PointerTest, ScrollToPointerKeepsThePointerInView) {
    at(1, 200);
    EXPECT_EQ(win().topRow, 200 - win().scrollRows() + 1);
    at(1, 50);
    EXPECT_EQ(win().topRow, 50);
    at(40, 50);
    EXPECT_EQ(win().lastShownColumn, 40);
    at(3, 50);
    EXPECT_EQ(win().firstColumn, 3);
}

}  // namespace
}  // namespace tarvo
