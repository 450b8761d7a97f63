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

}  // namespace
}  // namespace tarvo
