// Where the edit line is drawn: panel line 2, scrolled to keep the cursor
// in view, or over the current cell to the window's edge (INCELLON).
#include <gtest/gtest.h>

#include <string>

#include "screen/display_fixture.h"
#include "shell/main_loop_session.h"
#include "support/run_program.h"

namespace tarvo {
namespace {

TEST(EditViews, PanelLineTwoScrollsWithTheCursor) {
    testing::DisplayHarness h;
    PanelEditView view(h.screen, h.panel);
    view.show("+A1*2", 5);
    EXPECT_EQ(testing::rstrip(h.row(2)), "+A1*2");
    EXPECT_EQ(h.video.cursorRow(), 2);
    EXPECT_EQ(h.video.cursorColumn(), 6);
    std::string longText(100, 'x');
    longText += "END";
    view.show(longText, int(longText.size()));
    EXPECT_EQ(testing::rstrip(h.row(2)).substr(76), "END");
    EXPECT_EQ(h.video.cursorColumn(), 80);
    view.close();
    EXPECT_EQ(testing::rstrip(h.row(2)), "");
}

TEST(EditViews, InCellEditingDrawsOverTheCell) {
    testing::DisplayHarness h;
    h.view.pointerColumn = 2;
    h.view.pointerRow = 3;
    h.refresh();
    InCellEditView view(h.screen, h.display, h.view);
    view.show("12", 2);
    // Row 3 of the window is screen row 7; column B starts at screen column 14.
    EXPECT_EQ(h.row(7).substr(13, 3), "12 ");
    EXPECT_EQ(h.video.cursorRow(), 7);
    EXPECT_EQ(h.video.cursorColumn(), 16);
    view.close();
    EXPECT_EQ(h.row(7).substr(13, 3), "   ");
}

TEST(EditViews, EditBoxPlacesTheInCellLineInABox) {
    // The pointer on B3: screen row 7, column B from screen column 14.
    struct Case {
        const char* label;
        InCellEditView::BoxPlace place;
        bool pullDown;
        int top, left;  // the box's frame corner; 0: no box, over the cell
    } cases[] = {
        {"no place: over the cell", {0, 0}, false, 0, 0},
        {"column and row", {10, 5}, false, 5, 10},
        {"the last column fits the ring width", {60, 5}, false, 5, 60},
        {"moved left into the pull-down width", {60, 5}, true, 5, 52},
        {"the column left to its default", {0, 5}, false, 5, 13},
        {"no three lines below the row", {10, 23}, false, 6, 10},
        {"a column past 60", {61, 5}, false, 5, 13},
    };
    for (const Case& c : cases) {
        testing::DisplayHarness h;
        h.view.pointerColumn = 2;
        h.view.pointerRow = 3;
        h.view.menuStyle = c.pullDown ? MenuStyle::kPullDown : MenuStyle::kRing;
        h.refresh();
        const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
        WindowTable windows(h.screen);
        InCellEditView view(h.screen, h.display, h.view);
        view.setBox([&] { return c.place; }, &windows);
        view.show("12", 2);
        const int textRow = c.top ? c.top + 1 : 7;
        const int textColumn = c.top ? c.left + 1 : 14;
        EXPECT_EQ(h.video.character(textRow, textColumn), '1') << c.label;
        EXPECT_EQ(h.video.character(textRow, textColumn + 1), '2') << c.label;
        EXPECT_EQ(h.video.cursorRow(), textRow) << c.label;
        EXPECT_EQ(h.video.cursorColumn(), textColumn + 2) << c.label;
        if (c.top) {
            // Framed, as wide as it always is.
            EXPECT_EQ(h.video.character(c.top, c.left), 218) << c.label;
            EXPECT_EQ(h.video.character(c.top + 2, c.left + InCellEditView::kBoxWidth - 1), 217)
                << c.label;
            EXPECT_EQ(windows.openCount(), 1) << c.label;
        }
        // Typing on keeps the one box; closing it gives the screen back.
        view.show("123", 3);
        EXPECT_LE(windows.openCount(), 1) << c.label;
        view.close();
        EXPECT_EQ(windows.openCount(), 0) << c.label;
        EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before) << c.label;
    }
}

}  // namespace
}  // namespace tarvo
