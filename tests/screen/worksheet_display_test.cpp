// The worksheet windows: layout, columns, borders, spilling labels and tails,
// colours, the pointer and the redraw strategies, compared as whole screens.
#include <gtest/gtest.h>

#include "screen/display_fixture.h"

namespace tarvo::testing {
namespace {

// One harness goes through a series of layouts. Each block changes view fields and calls
// layoutWindows, and the references g, w1 and w2 then show the new numbers. A block puts its flags
// back before the next one starts.
TEST(WindowLayout, RingPullDownWideAndSplits) {
    DisplayHarness h;
    const ScreenGeometry& g = h.screen.geometry();
    WorksheetWindow& w1 = h.view.window(1);
    WorksheetWindow& w2 = h.view.window(2);
    // Ring style: the panel over rows 1-3, the border row 4, a strip of four
    // columns for the mouse arrows.
    EXPECT_EQ(g.panelLines, 4);
    EXPECT_EQ(g.borderWidth, 4);
    EXPECT_EQ(g.lastUsableRow, 24);
    EXPECT_EQ(g.usableColumns, 80);
    EXPECT_EQ(w1.borderRow, 4);
    EXPECT_EQ(w1.top, 5);
    EXPECT_EQ(w1.bottom, 24);
    EXPECT_EQ(w1.right, 76);
    // The cells begin after the four-column row number border: left edge 1 plus 4.
    EXPECT_EQ(w1.cellsLeft, 5);

    h.view.wideLayout = true;
    h.display.layoutWindows();
    EXPECT_EQ(w1.right, 80);
    h.view.borderOff = true;
    h.display.layoutWindows();
    EXPECT_EQ(g.borderWidth, 0);
    EXPECT_EQ(w1.cellsLeft, 1);
    h.view.borderOff = false;
    h.view.mousePresent = true;
    h.display.layoutWindows();
    EXPECT_EQ(w1.right, 76);  // the arrows need their strip again
    h.view.mousePresent = false;
    h.view.wideLayout = false;

    h.view.menuStyle = MenuStyle::kPullDown;
    h.display.layoutWindows();
    EXPECT_EQ(g.panelLines, 2);
    // borderOff is false at this point, so it is the pull-down style itself that takes the border
    // width away.
    EXPECT_EQ(g.borderWidth, 0);
    EXPECT_EQ(g.lastUsableRow, 22);
    EXPECT_EQ(g.usableColumns, 72);
    EXPECT_EQ(w1.borderRow, 2);
    EXPECT_EQ(w1.right, 72);
    h.view.menuStyle = MenuStyle::kRing;

    h.view.windowCount = 2;
    h.view.splitVertical = true;
    // Side by side, size counts columns and includes the border: the first window takes 1 to 30,
    // the second starts at 31 and its cells at 31 + 4 = 35.
    w1.size = 30;
    h.display.layoutWindows();
    EXPECT_EQ(w1.right, 30);
    EXPECT_EQ(w2.left, 31);
    EXPECT_EQ(w2.right, 80);  // side by side leaves no strip
    EXPECT_EQ(w2.top, 5);
    EXPECT_EQ(w2.cellsLeft, 35);

    h.view.splitVertical = false;
    // Stacked, size counts rows from the border row: 8 rows from row 4 end at row 11, so the
    // second window's border goes on 12 and its cells start on 13.
    w1.size = 8;
    h.display.layoutWindows();
    EXPECT_EQ(w1.bottom, 11);
    EXPECT_EQ(w2.borderRow, 12);
    EXPECT_EQ(w2.top, 13);
    EXPECT_EQ(w2.bottom, 24);
    EXPECT_EQ(w2.right, 76);
    EXPECT_EQ(h.view.windowCount, 2);

    // On 25 lines the stacked windows share rows 4-24. The first keeps its
    // size (border row included) while the second gets a border row and one
    // row of cells; beyond that only the first is left. Size 0 halves.
    const struct {
        int size;
        int windows;
        int firstBottom;
    } stacked[] = {
        {0, 2, 13}, {2, 2, 5}, {3, 2, 6}, {19, 2, 22}, {20, 1, 24}, {21, 1, 24}, {40, 1, 24},
    };
    for (const auto& c : stacked) {
        // The layout itself lowers windowCount to 1 when the second window does not fit, so the
        // count has to be set again for each size.
        h.view.windowCount = 2;
        w1.size = c.size;
        h.display.layoutWindows();
        EXPECT_EQ(h.view.windowCount, c.windows) << "size " << c.size;
        EXPECT_EQ(w1.bottom, c.firstBottom) << "size " << c.size;
        if (c.windows == 2) {
            EXPECT_EQ(w2.borderRow, c.firstBottom + 1) << "size " << c.size;
            EXPECT_EQ(w2.bottom, 24) << "size " << c.size;
        }
    }
}

TEST(ColumnLayout, HiddenAndCutColumns) {
    DisplayHarness h;
    // Column numbers start at 1 here, while columnWidth is indexed from 0: column 2 is B, but
    // columnWidth[2] is C.
    h.view.setColumnHidden(2, true);
    h.view.columnWidth[2] = 20;  // C
    h.display.layoutColumns(1);
    // This is a reference to the window's own list, so the later layoutColumns calls change what v
    // shows.
    const auto& v = h.view.window(1).visible;
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(v[0].column, 1);
    EXPECT_EQ(v[1].column, 3);
    // B is hidden and takes no room, so C starts right after A at 5 + 9 = 14, and D follows C's 20
    // columns at 34.
    EXPECT_EQ(v[1].screenColumn, 14);
    EXPECT_EQ(v[2].column, 4);
    EXPECT_EQ(v[2].screenColumn, 34);
    // 72 cell columns: A(9) C(20) D..H(5 x 9) = 74 > 72, so the list ends at G.
    EXPECT_EQ(h.view.window(1).lastShownColumn, 7);

    h.view.showHidden = true;
    h.display.layoutColumns(1);
    // With hidden columns shown, B takes its place between A and C again.
    EXPECT_EQ(v[1].column, 2);

    // A first column wider than the window is shown cut.
    h.view.showHidden = false;
    h.view.columnWidth[0] = 100;
    h.display.layoutColumns(1);
    // The list must have an entry before v[0] is read. A cut column still counts as shown, so the
    // list is never left empty by one that is too wide.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].width, 72);
    EXPECT_EQ(h.view.window(1).lastShownColumn, 1);
}

TEST(ColumnLayout, PointerBeyondTheWindowMovesTheFirstColumn) {
    DisplayHarness h;
    // Eight columns of 9 fill the 72 cell columns. The first column moves only as far as needed to
    // bring column 12 in at the right edge: 12 - 8 + 1 = 5.
    h.view.pointerColumn = 12;  // L: A..H fit, L needs first column E
    h.display.layoutColumns(1);
    EXPECT_EQ(h.view.window(1).firstColumn, 5);
    EXPECT_EQ(h.view.window(1).lastShownColumn, 12);
}

TEST(ColumnBorder, NamesAndNarrowColumns) {
    // Names count in base 26 with no zero digit, so Z is followed by AA. IV is 9 * 26 + 22 = 256.
    EXPECT_EQ(WorksheetDisplay::columnName(1), "A");
    EXPECT_EQ(WorksheetDisplay::columnName(26), "Z");
    EXPECT_EQ(WorksheetDisplay::columnName(27), "AA");
    EXPECT_EQ(WorksheetDisplay::columnName(52), "AZ");
    EXPECT_EQ(WorksheetDisplay::columnName(256), "IV");

    DisplayHarness h;
    h.view.window(1).firstColumn = 25;  // Y Z AA ...
    h.view.pointerColumn = 25;
    // The widths are indexed from 0, so [25] is column 26. Z, AA and AZ have widths no larger than
    // their names, and AB has one column to spare.
    h.view.columnWidth[25] = 1;  // Z
    h.view.columnWidth[26] = 2;  // AA
    h.view.columnWidth[27] = 3;  // AB
    h.view.columnWidth[51] = 2;  // AZ
    h.refresh();
    expectScreen(h.video, "border_narrow_columns", 4, 5);

    DisplayHarness last;
    // Columns 250 to 256 take 7 * 9 = 63 of the 72 cell columns, so the columns run out before the
    // window is full.
    last.view.window(1).firstColumn = 250;
    last.view.pointerColumn = 256;
    last.refresh();
    expectScreen(last.video, "border_last_columns", 4, 5);
}

TEST(RowDrawing, LongLabelSpillsAndIsCutByANumber) {
    DisplayHarness h;
    // Labels are given as column, row, text. This one is 20 characters long and reaches two
    // columns into C, which is empty in row 1 but holds a number in row 2.
    h.label(1, 1, "Twenty characters ok");
    h.label(1, 2, "Twenty characters ok");
    h.number(3, 2, 42);
    // The first character of a label sets its alignment: a quote for right, a caret for centred,
    // and a backslash to repeat the text across the cell.
    h.label(2, 3, "\"right");
    h.label(3, 3, "^mid");
    h.label(4, 3, "\\-=");
    h.number(1, 4, 3.25, formatOf("F2"));
    h.number(2, 4, -1234.5, formatOf(",2"));
    h.stateCell(3, 4, CellFlags::kStateErr);
    h.stateCell(4, 4, CellFlags::kStateNA);
    h.view.pointerRow = 10;
    h.refresh();
    EXPECT_EQ(h.row(5).substr(0, 30), "1   Twenty characters ok      ");
    // C starts 18 characters after the label, so the label is cut there even though C's first six
    // columns are blank. A number also leaves the last column of its cell empty.
    EXPECT_EQ(h.row(6).substr(0, 30), "2   Twenty characters       42");
    expectScreen(h.video, "spill_and_cut");
}

TEST(RowDrawing, TailOfALabelReachesIntoAWindowStartingAtD) {
    DisplayHarness h;
    h.label(1, 1, "This label in column A is long enough to reach D");
    h.label(1, 2, "Too short to reach D");
    h.label(1, 3, "This label in column A is long enough to reach D");
    h.number(2, 3, 7);  // a cell between stops the search
    // B and C cover the first 18 characters, "From B the tail co", so D starts with "mes into".
    // The search for a tail has to find the nearest filled cell to the left, whichever column it
    // is in.
    h.label(2, 4, "From B the tail comes into column D too");
    h.view.window(1).firstColumn = 4;
    h.view.pointerColumn = 4;
    h.view.pointerRow = 8;
    h.refresh();
    // A, B and C cover 27 characters; the rest of the text starts at D.
    EXPECT_EQ(h.row(5).substr(0, 26), "1   ong enough to reach D ");
    // Twenty characters end within C, so nothing of this label may show at D.
    EXPECT_EQ(h.row(6).substr(0, 12), "2           ");
    // The label in A is long enough, but the number in B cuts it off, so no tail may be drawn
    // beyond B.
    EXPECT_EQ(h.row(7).substr(0, 12), "3           ");
    expectScreen(h.video, "tail_from_column_a", 4, 9);
}

TEST(RowDrawing, RowsAboveTenThousandShowTheirLastFourDigits) {
    DisplayHarness h;
    h.view.window(1).topRow = 12345;
    h.view.pointerRow = 12346;
    h.refresh();
    EXPECT_EQ(h.row(5).substr(0, 4), "2345");
    // The border has room for four digits, so the ten thousands are shown by colour: as many
    // leading digits are highlighted as there are ten thousands. 12345 gets one, 23456 gets two.
    EXPECT_EQ(h.attr(5, 1), h.screen.colour(colour::kRowTenThousands));
    EXPECT_EQ(h.attr(5, 2), h.screen.colour(colour::kBorder));
    expectScreen(h.video, "rows_12345", 4, 7);

    DisplayHarness later;
    later.view.window(1).topRow = 23456;
    later.view.pointerRow = 23456;
    later.refresh();
    EXPECT_EQ(later.row(5).substr(0, 4), "3456");
    // The pointer is on this very row, and still the highlighted digits keep their colour.
    EXPECT_EQ(later.attr(5, 2), later.screen.colour(colour::kRowTenThousands));
    // Under the pointer the ordinary digits turn to entry 0.
    EXPECT_EQ(later.attr(5, 3), later.screen.colour(colour::kNormal));
    expectScreen(later.video, "rows_23456", 4, 7);
}

// The cells of row 1 go from A to G, one class each, and all land on screen row 5.
TEST(RowDrawing, ColoursOfCellClasses) {
    DisplayHarness h;
    h.number(1, 1, 1, formatOf("G"), CellFlags::kProtected | CellFlags::kEntryMade);
    FormatEntry marked = formatOf("G");
    marked.attr |= cell_attr::kMarked;
    h.number(2, 1, 2, marked);
    h.number(3, 1, 3, formatOf("G"), CellFlags::kProtected | CellFlags::kDrillDown);
    // With no flags the cell is unprotected. Column E takes the default flags and comes out as
    // kNormal.
    h.number(4, 1, 4, formatOf("G"), 0);
    h.number(5, 1, 5);
    FormatEntry hidden = formatOf("H");
    // The hidden format wins over the missing protection: the cell is drawn blank and in kNormal,
    // not kUnprotected.
    h.number(6, 1, 6, hidden, 0);
    FormatEntry underscores = formatOf("G");
    underscores.attr |= format_attr::kPlaceholderUnderscore;
    h.stateCell(7, 1, CellFlags::kStateNoValue, underscores, 0);
    // The pointer is parked on another row, because its colours would cover the ones being
    // checked.
    h.view.pointerRow = 3;
    h.refresh();
    // The first number is the screen column where the cell starts, 5 and then every 9. The check
    // adds 8 to read the cell's last column, which takes the class colour even where no digit
    // stands.
    const std::pair<int, int> expected[] = {{5, colour::kEntryMade},    {14, colour::kFormatMarked},
                                            {23, colour::kInputMarked}, {32, colour::kUnprotected},
                                            {41, colour::kNormal},      {50, colour::kNormal},
                                            {59, colour::kUnprotected}};
    for (auto [column, index] : expected)
        EXPECT_EQ(h.attr(5, column + 8), h.screen.colour(index)) << column;
    EXPECT_EQ(h.row(5).substr(49, 9), "         ");  // hidden
    EXPECT_EQ(h.row(5).substr(58, 9), " _______ ");  // placeholder
}

TEST(Pointer, PaintsTheCellAndItsBordersAndGoesAway) {
    DisplayHarness h;
    h.number(2, 3, 12.5);
    h.label(3, 3, "free", 0);
    // currentFlags and setFlags work on the cell found last, so the locate has to come first.
    h.store->cellLocate(3, 3);
    // Only the kProtected bit is cleared. The complement is computed as an int, hence the cast
    // back to 16 bits.
    h.store->setFlags(uint16_t(h.store->currentFlags() & ~CellFlags::kProtected));
    h.view.pointerColumn = 2;
    h.view.pointerRow = 3;
    h.refresh();
    expectScreen(h.video, "pointer_b3", 4, 8);
    // Sheet row 3 is the third row of cells, 5 + 2 = 7. The cursor goes to the middle of B: it
    // starts at 14, and 9 / 2 adds 4.
    EXPECT_EQ(h.video.cursorRow(), 7);
    EXPECT_EQ(h.video.cursorColumn(), 14 + 9 / 2);

    const std::string before = dumpAttributes(h.video);
    // The pointer's old place must be remembered apart from pointerColumn, which already names the
    // new cell when the refresh takes the old paint off.
    h.view.pointerColumn = 3;  // on the unprotected label
    h.refresh(false);
    EXPECT_EQ(h.attr(7, 23), h.screen.colour(colour::kPointerUnprotected));
    EXPECT_EQ(h.attr(7, 14), h.screen.colour(colour::kNormal));
    EXPECT_EQ(h.attr(4, 14), h.screen.colour(colour::kBorder));  // B's name back in border colour
    EXPECT_EQ(h.attr(4, 23), h.screen.colour(colour::kNormal));
    // Going back to B by hand, with remove, move and paint, must give the same attributes as the
    // full refresh did, so nothing of the pointer may stay behind on C.
    h.display.removePointer();
    h.view.pointerColumn = 2;
    h.display.paintPointer();
    EXPECT_EQ(dumpAttributes(h.video), before);

    // Nothing in FIND mode, over an anchored range, or with CELLPOINTEROFF.
    h.display.paintPointer(PointerContext{.findMode = true});
    EXPECT_FALSE(h.display.pointerPainted());
    h.display.paintPointer(PointerContext{.anchoredRange = true});
    EXPECT_FALSE(h.display.pointerPainted());
    h.view.pointerOff = true;
    h.display.paintPointer();
    EXPECT_FALSE(h.display.pointerPainted());
}

TEST(Redraw, OneRowMoveIsOneScrollAndOneRow) {
    DisplayHarness h;
    for (int r = 1; r <= 40; ++r) {
        h.number(1, r, r * 1.5, formatOf("F1"));
        if (r % 3 == 0) h.label(2, r, "label row " + std::to_string(r) + " spills over");
    }
    h.refresh();
    // Both counters run on over the life of the harness, so their values after the first draw are
    // the baseline.
    const int scrolls = h.screen.scrollCount();
    const long lookups = h.display.lookups();
    // The window shows 20 rows, so it moves from 1-20 to 2-21, and the pointer lands on the one
    // row that scrolled in.
    h.view.window(1).topRow = 2;
    h.view.pointerRow = 21;
    h.refresh(false);
    EXPECT_EQ(h.screen.scrollCount(), scrolls + 1);
    // One row of cells: a handful of lookups, not a window's worth.
    EXPECT_LT(h.display.lookups() - lookups, 20);

    // The result is what a full redraw draws.
    DisplayHarness full;
    for (int r = 1; r <= 40; ++r) {
        full.number(1, r, r * 1.5, formatOf("F1"));
        if (r % 3 == 0) full.label(2, r, "label row " + std::to_string(r) + " spills over");
    }
    full.view.window(1).topRow = 2;
    full.view.pointerRow = 21;
    full.refresh();
    EXPECT_EQ(dumpScreen(h.video), dumpScreen(full.video));
    EXPECT_EQ(dumpAttributes(h.video), dumpAttributes(full.video));

    // Back up by three rows: one scroll down.
    h.view.window(1).topRow = 1;
    h.view.pointerRow = 1;
    h.refresh(false);
    // Scrolling down is counted like scrolling up: one of each makes the baseline plus two.
    EXPECT_EQ(h.screen.scrollCount(), scrolls + 2);
    // Nothing moved: nothing drawn but the pointer taken off (its nine
    // cells, the row number and the column name).
    const std::string text = dumpScreen(h.video);
    const auto changes = h.video.changeCount();
    h.display.drawWindows();
    EXPECT_EQ(dumpScreen(h.video), text);
    EXPECT_LE(h.video.changeCount() - changes, 9u + 4u + 9u);
}

TEST(Redraw, RowCacheDrawsWhatDirectLookupsDraw) {
    auto fill = [](DisplayHarness& h) {
        // Column c has a number in every c-th row, so the gaps between filled cells differ from
        // row to row. The value c * 100 + r names its own cell.
        for (int c = 1; c <= 8; ++c)
            for (int r = c; r <= 20; r += c) h.number(c, r, c * 100 + r, formatOf("F0"));
        h.label(5, 4, "a label that runs on");
        h.label(5, 5, "a label that runs on");  // merged into a run
        // This label is cut after nine characters, because F6 holds 606. The one in row 4 finds F
        // and G empty and shows in full.
        h.label(5, 6, "a label that runs on");
    };
    DisplayHarness cached, direct;
    fill(cached);
    fill(direct);
    // The cache has to be off before the first refresh, or both harnesses would draw the same way.
    direct.display.setRowCacheEnabled(false);
    cached.refresh();
    direct.refresh();
    EXPECT_EQ(dumpScreen(cached.video), dumpScreen(direct.video));
    EXPECT_EQ(dumpAttributes(cached.video), dumpAttributes(direct.video));
    // Equal screens alone would also pass if the cache did nothing; the lower lookup count shows
    // that it was used.
    EXPECT_LT(cached.display.lookups(), direct.display.lookups());
    expectScreen(cached.video, "row_cache_grid");
}

TEST(Redraw, RowRedrawAfterACellChanged) {
    DisplayHarness h;
    h.label(1, 2, "a long label over three cells");
    h.view.pointerRow = 2;
    h.refresh();
    h.number(2, 2, 5);  // the label is now cut at B
    // Redrawing the row has to repeat the spilling from A, not just draw the changed cell: the
    // label used to run over B and is now cut to nine characters.
    h.display.redrawPointerRow();
    EXPECT_EQ(h.row(6).substr(4, 18), "a long la       5 ");
    h.view.window(1).titleFirstRow = 2;  // the same row as a title row too
    h.view.window(1).titleLastRow = 2;
    h.view.fullRedraw = true;
    h.refresh();
    h.number(3, 2, 6);
    h.display.redrawPointerRow();
    // Screen row 5 holds the title copy of sheet row 2, so redrawing the pointer row must also
    // reach the title area.
    EXPECT_EQ(h.row(5).substr(4, 27), "a long la       5        6 ");
}

TEST(Redraw, FrozenDisplayAndPanelTouchNothing) {
    DisplayHarness h;
    h.number(1, 1, 1);
    h.refresh();
    h.view.displayFrozen = true;
    h.view.panelFrozen = true;
    const std::string screen = dumpScreen(h.video) + dumpAttributes(h.video);
    const auto changes = h.video.changeCount();
    // The cell, the first row and the redraw request all change while the display is frozen. None
    // of it may show yet, but the refresh after the freeze must bring it out.
    h.number(1, 1, 99);
    h.view.fullRedraw = true;
    h.view.window(1).topRow = 5;
    h.refresh();
    h.display.redrawPointerRow();
    h.display.removePointer();
    h.panel.setMode(mode::kWait);
    h.panel.drawPanel();
    h.panel.drawStatusLine();
    h.panel.setRecalcIndicator(true);
    EXPECT_EQ(h.video.changeCount(), changes);
    EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), screen);
    h.view.displayFrozen = false;
    h.view.panelFrozen = false;
    h.refresh();
    // The saved string is the text followed by the attributes, so cutting it to the length of a
    // text dump leaves the text alone to compare.
    EXPECT_NE(dumpScreen(h.video), screen.substr(0, dumpScreen(h.video).size()));
}

TEST(RowDrawing, TitleRowsAndColumnsStayInPlace) {
    DisplayHarness h;
    h.label(1, 1, "Item");
    h.label(5, 1, "^Qty");
    h.label(6, 1, "\"Price");
    h.label(1, 2, "\\-");
    h.label(5, 2, "\\-");
    // Labels in the title rows must also work in the scrolled columns, so this one repeats its
    // dash across E as the one above does across A.
    h.label(1, 12, "Widgets, blue");  // spills from the title column into E
    h.number(6, 12, 4.5, formatOf("C2"));
    h.label(3, 13, "A tail from C reaching into column E");  // C is scrolled off
    h.number(5, 14, 17);
    WorksheetWindow& w = h.view.window(1);
    w.titleFirstRow = 1;
    w.titleLastRow = 2;
    w.titleFirstColumn = 1;
    w.titleLastColumn = 1;
    // Screen columns now jump from A straight to E, and screen rows from 2 straight to 12.
    w.firstColumn = 5;
    w.topRow = 12;
    h.view.pointerColumn = 6;
    h.view.pointerRow = 12;
    // The C2 format takes its sign from the settings, so the currency is set before anything is
    // drawn.
    h.settings.setCurrency("$");
    h.refresh();
    EXPECT_EQ(h.row(5).substr(0, 31), "1   Item        Qty      Price ");
    // Row 12 is on screen row 7, below the two title rows. The label puts nine characters in A and
    // goes on with "blue" in E, its neighbour on screen, although B to D lie between them on the
    // sheet.
    EXPECT_EQ(h.row(7).substr(0, 30), "12  Widgets, blue        $4.50");
    // The tail starts where the scrolled columns start, right of the titles.
    EXPECT_EQ(h.row(8).substr(13, 18), "hing into column E");
    expectScreen(h.video, "titles", 4, 10);
}

TEST(WindowLayout, PullDownStyleAndStackedWindowsOnScreen) {
    DisplayHarness h;
    for (int r = 1; r <= 30; ++r) h.number(2, r, r * 10);
    h.view.menuStyle = MenuStyle::kPullDown;
    h.view.windowCount = 2;
    h.view.window(1).size = 6;  // border row and five rows of cells
    h.view.window(2).topRow = 20;
    h.display.layoutWindows();
    // The new layout does not draw every cell of the screen, so whatever stood there before is
    // wiped first.
    h.screen.clearScreen();
    h.refresh();
    EXPECT_EQ(h.screen.geometry().statusRow(), 23);
    // In this style the first window's border is on row 2, so its six rows are 2 to 7 and the
    // second border follows on 8.
    EXPECT_EQ(h.view.window(2).borderRow, 8);
    expectScreen(h.video, "pull_down_stacked");
}

TEST(Redraw, FrozenFromTheStartKeepsThePointerWhereItIs) {
    DisplayHarness h;
    // The freeze comes before anything is drawn, so refresh has no earlier picture to rely on.
    h.view.displayFrozen = true;
    h.view.window(1).topRow = 290;
    h.view.pointerRow = 300;
    // Column 9 is just past the eight columns that fit from A. A frozen refresh must still not
    // pull the pointer back into view.
    h.view.pointerColumn = 9;
    h.refresh();
    EXPECT_EQ(h.view.pointerRow, 300);
    EXPECT_EQ(h.view.pointerColumn, 9);
}

TEST(Redraw, TwoWindowsSideBySideFollowEachOther) {
    DisplayHarness h;
    for (int r = 1; r <= 30; ++r) h.number(1, r, r);
    h.view.windowCount = 2;
    h.view.splitVertical = true;
    h.view.syncScroll = true;
    h.view.window(1).size = 40;
    h.display.layoutWindows();
    h.refresh();
    // Only the first window is moved here; the second has to take over the same top row because
    // syncScroll is on.
    h.view.window(1).topRow = 6;
    h.view.pointerRow = 6;
    h.refresh(false);
    EXPECT_EQ(h.view.window(2).topRow, 6);
    // Offset 40 is screen column 41, where the second window starts after the first one's 40
    // columns, so these four characters are its own row number border.
    EXPECT_EQ(h.row(5).substr(40, 4), "6   ");
    expectScreen(h.video, "two_windows_side_by_side", 4, 8);
}

}  // namespace
}  // namespace tarvo::testing
