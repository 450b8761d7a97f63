// The mouse state over the report-fed driver: pointer drawing by swapping
// attribute nibbles and putting them back, show and hide, the exclusion
// rectangle, the event ring and its overflow, SGR reports as driver events.
#include "platform/mouse.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "support/mouse_rig.h"

namespace tarvo {
namespace {

using test::dragTo;
using test::leftDown;
using test::leftUp;
using test::MouseRig;
using test::rightDown;
using test::sgr;

TEST(MousePointer, AttributeNibblesSwapAndBlinkIsDropped) {
    struct Case {
        std::uint8_t attribute, pointer;
    } cases[] = {
        {0x07, 0x70}, {0x70, 0x07}, {0x1E, 0x61}, {0x9F, 0x79}, {0xF0, 0x0F}, {0x4E, 0x64},
    };
    // The nibbles are swapped and then bit 7 is cleared: 0x1E becomes 0xE1 and then 0x61. A bright
    // foreground loses its brightness this way, so swapping again would give 0x16. The old
    // attribute has to be remembered, not computed back.
    for (const Case& c : cases) {
        EXPECT_EQ(mousePointerAttribute(c.attribute), c.pointer) << int(c.attribute);
    }
}

// A screen with a distinct attribute in every cell of the first rows.
void paint(VideoMemory& video) {
    for (int row = 1; row <= 5; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // The attribute follows the column and the character follows the row: column 10 has
            // 0x1A in each painted row, and row 1 holds 'b'. The expected values in the tests
            // below come from this.
            video.setCell(row, column,
                          videoCell('a' + row, static_cast<std::uint8_t>(0x10 + column)));
        }
    }
}

// Reports and video cells count from 1, while column() and row() count from 0. dragTo() takes the
// column first, the video calls take the row first. So dragTo(10, 3) changes attribute(3, 10) and
// reads back as column 9, row 2.
TEST(MousePointer, DrawnOnlyWhileWaitingAndPutBackAfter) {
    MouseRig rig;
    paint(rig.video);
    rig.mouse.start();
    ASSERT_TRUE(rig.mouse.present());
    EXPECT_EQ(rig.reporting, std::vector<bool>{true});
    // Started at 0,0 and shown, but the program is drawing: not on the screen.
    EXPECT_FALSE(rig.mouse.pointerDrawn());
    EXPECT_EQ(rig.video.attribute(1, 1), 0x11);

    rig.mouse.beginWait();
    EXPECT_EQ(rig.video.attribute(1, 1), mousePointerAttribute(0x11));
    EXPECT_EQ(rig.video.character(1, 1), 'b');  // characters are left alone

    rig.send(dragTo(10, 3));  // moves: old cell back, new cell swapped
    EXPECT_EQ(rig.video.attribute(1, 1), 0x11);
    EXPECT_EQ(rig.video.attribute(3, 10), mousePointerAttribute(0x1A));
    EXPECT_EQ(rig.mouse.column(), 9);
    EXPECT_EQ(rig.mouse.row(), 2);

    rig.mouse.endWait();
    EXPECT_EQ(rig.video.attribute(3, 10), 0x1A);
    EXPECT_FALSE(rig.mouse.pointerDrawn());

    // Movement while the program draws is followed; the next wait shows it there.
    rig.send(dragTo(20, 4));
    EXPECT_EQ(rig.video.attribute(4, 20), 0x24);
    rig.mouse.beginWait();
    EXPECT_EQ(rig.video.attribute(4, 20), mousePointerAttribute(0x24));
}

TEST(MousePointer, ACellDrawnAnewUnderThePointerKeepsItsDrawing) {
    MouseRig rig;
    paint(rig.video);
    rig.mouse.start();
    rig.mouse.beginWait();
    rig.send(dragTo(5, 2));
    // The cell held 0x51, the swapped form of its own 0x15. Now that it holds something else,
    // putting 0x15 back on the next move would destroy the new drawing, so the restore must be
    // skipped.
    rig.video.fillAttribute(2, 5, 1, 0x4F);  // e.g. a line count change cleared it
    rig.send(dragTo(6, 2));
    EXPECT_EQ(rig.video.attribute(2, 5), 0x4F);
    EXPECT_EQ(rig.video.attribute(2, 6), mousePointerAttribute(0x16));
}

TEST(MousePointer, HideAndShowCount) {
    MouseRig rig;
    paint(rig.video);
    rig.mouse.start();
    rig.send(dragTo(2, 1));
    rig.mouse.beginWait();
    EXPECT_TRUE(rig.mouse.pointerDrawn());
    // Two hides need two shows. The first hide already restores the cell, and the second must not
    // disturb it.
    rig.mouse.hide();
    rig.mouse.hide();
    EXPECT_FALSE(rig.mouse.pointerDrawn());
    EXPECT_EQ(rig.video.attribute(1, 2), 0x12);
    // The position is followed while the pointer is hidden, so the last show() draws it in column
    // 3 and not in column 2 where it vanished.
    rig.send(dragTo(3, 1));
    EXPECT_FALSE(rig.mouse.pointerDrawn());
    rig.mouse.show();
    EXPECT_FALSE(rig.mouse.pointerDrawn());  // one hide still in force
    rig.mouse.show();
    EXPECT_TRUE(rig.mouse.pointerDrawn());
    EXPECT_EQ(rig.video.attribute(1, 3), mousePointerAttribute(0x13));
    rig.mouse.show();  // an extra show does not bank against later hides
    rig.mouse.hide();
    EXPECT_FALSE(rig.mouse.pointerDrawn());
}

TEST(MousePointer, ExclusionRectangleGrowsByTwoAndKeepsThePointerOut) {
    MouseRig rig;
    paint(rig.video);
    rig.mouse.start();
    rig.mouse.beginWait();
    rig.send(dragTo(9, 3));  // cell 8,2
    ASSERT_TRUE(rig.mouse.pointerDrawn());

    // Two cells are added on every side: 10, 4, 20, 8 becomes 8, 2, 22, 10. The edges belong to
    // the rectangle, so the pointer at cell 8,2 is taken off at once, without a move.
    rig.mouse.excludeRectangle(10, 4, 20, 8);
    const MouseRectangle& ex = rig.mouse.exclusion();
    EXPECT_EQ(ex.left, 8);
    EXPECT_EQ(ex.top, 2);
    EXPECT_EQ(ex.right, 22);
    EXPECT_EQ(ex.bottom, 10);
    EXPECT_FALSE(rig.mouse.pointerDrawn());  // it was inside
    EXPECT_EQ(rig.video.attribute(3, 9), 0x19);

    rig.send(dragTo(23, 3));  // cell 22,2: still inside
    EXPECT_FALSE(rig.mouse.pointerDrawn());
    rig.send(dragTo(24, 3));  // cell 23,2: outside
    EXPECT_TRUE(rig.mouse.pointerDrawn());
    rig.send(dragTo(12, 5));
    EXPECT_FALSE(rig.mouse.pointerDrawn());
    // The pointer comes back immediately at the cell it had reached inside the rectangle; no
    // further report is needed.
    rig.mouse.clearExclusion();
    EXPECT_EQ(rig.video.attribute(5, 12), mousePointerAttribute(0x1C));

    rig.mouse.excludeRectangle(1, 0, 3, 1);  // not grown below 0
    EXPECT_EQ(rig.mouse.exclusion().left, 0);
    EXPECT_EQ(rig.mouse.exclusion().top, 0);
}

TEST(MouseRing, SixteenSlotsHoldFifteenEventsAndAFullRingRingsTheBell) {
    MouseRig rig;
    rig.mouse.start();
    for (int i = 0; i < 20; ++i) rig.send(leftDown(i + 1, 2) + leftUp(i + 1, 2));
    // 40 events: 15 kept, 25 dropped with the bell.
    EXPECT_EQ(rig.bells, 25);
    // The oldest events survive and the newest are dropped. Presses and releases alternate, two to
    // a column, so the last one kept, number 14, is the press in column 7.
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(rig.mouse.eventPending());
        const MouseEvent event = rig.mouse.takeEvent();
        EXPECT_EQ(event.mask, i % 2 == 0 ? mouse_mask::leftPressed : mouse_mask::leftReleased) << i;
        EXPECT_EQ(event.column, i / 2) << i;
        EXPECT_EQ(event.row, 1);
    }
    EXPECT_FALSE(rig.mouse.eventPending());
    // Taking one makes room for one.
    rig.send(rightDown(3, 3));
    EXPECT_EQ(rig.bells, 25);
    EXPECT_EQ(rig.mouse.takeEvent().mask, mouse_mask::rightPressed);
}

TEST(MouseRing, EmptyRingGivesTheCellWithNoButtons) {
    MouseRig rig;
    rig.mouse.start();
    // The event made up for an empty ring still carries the current shift state, next to the
    // current cell and a mask of 0.
    rig.shiftByte = shift::scrollLock;
    rig.send(dragTo(7, 9));
    EXPECT_FALSE(rig.mouse.eventPending());  // movement is no event
    EXPECT_EQ(rig.mouse.takeEvent(), (MouseEvent{0, 6, 8, shift::scrollLock}));
}

// Terminal bytes in, ring entries out.
TEST(MouseReports, SgrSequencesBecomeDriverEvents) {
    struct Case {
        const char* name;
        // The first argument of sgr() is the button number: 1 is the middle button, 2 the right
        // one, 64 and 65 the wheel. Shift adds 4, Alt 8 and Ctrl 16, so 24 is a left click with
        // Ctrl and Alt.
        std::string bytes;
        std::vector<MouseEvent> events;
    } cases[] = {
        {"left press", leftDown(10, 5), {{mouse_mask::leftPressed, 9, 4, 0}}},
        {"left click",
         leftDown(10, 5) + leftUp(10, 5),
         {{mouse_mask::leftPressed, 9, 4, 0}, {mouse_mask::leftReleased, 9, 4, 0}}},
        {"right click",
         rightDown(1, 1) + sgr(2, 1, 1, false),
         {{mouse_mask::rightPressed, 0, 0, 0}, {mouse_mask::rightReleased, 0, 0, 0}}},
        {"drag is movement only",
         leftDown(2, 2) + dragTo(8, 2),
         {{mouse_mask::leftPressed, 1, 1, 0}}},
        {"shift-click", sgr(4, 3, 3, true), {{mouse_mask::leftPressed, 2, 2, shift::leftShift}}},
        {"ctrl-alt-click",
         sgr(24, 3, 3, true),
         {{mouse_mask::leftPressed, 2, 2, shift::ctrl | shift::alt}}},
        {"middle button and wheel give nothing",
         sgr(1, 4, 4, true) + sgr(1, 4, 4, false) + sgr(64, 4, 4, true) + sgr(65, 4, 4, true),
         {}},
        {"a release of a button not down is no event", leftUp(5, 5), {}},
        {"beyond the screen is clamped to its edge",
         leftDown(120, 40),
         {{mouse_mask::leftPressed, 79, 24, 0}}},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, because a button left down or an event left in the ring would
        // change the outcome of the next one. The lone release depends on this.
        MouseRig rig;
        rig.mouse.start();
        rig.send(c.bytes);
        std::vector<MouseEvent> got;
        while (rig.mouse.eventPending()) got.push_back(rig.mouse.takeEvent());
        EXPECT_EQ(got, c.events) << c.name;
    }
}

TEST(MouseReports, PositionFollowsTheLineCountAndCharacterHeight) {
    // The same cells must come out for all three heights, so whatever the height scales on the way
    // in has to cancel out again.
    for (int height : {8, 14, 16}) {
        MouseRig rig;
        rig.mouse.setCharacterHeight(height);
        rig.mouse.start();
        rig.send(dragTo(80, 25));
        EXPECT_EQ(rig.mouse.row(), 24) << height;
        EXPECT_EQ(rig.mouse.column(), 79) << height;
        rig.video.setRows(50);
        rig.mouse.setRows(50);
        rig.send(dragTo(1, 50));
        EXPECT_EQ(rig.mouse.row(), 49) << height;
        // A row in the middle of the screen shows a wrong scale that clamping could hide at the
        // last row.
        rig.send(dragTo(1, 33));
        EXPECT_EQ(rig.mouse.row(), 32) << height;
    }
}

TEST(MouseReports, AWaitFollowsALineCountChangedWithoutBeingTold) {
    MouseRig rig;
    rig.mouse.start();
    rig.video.setRows(43);
    // Here the video memory alone knows about the 43 lines, and beginWait() has to pick them up.
    // With the old 25 lines, row 43 would be clamped to 24 instead of reading as 42.
    rig.mouse.beginWait();
    rig.send(dragTo(1, 43));
    EXPECT_EQ(rig.mouse.row(), 42);
    rig.send(dragTo(1, 20));
    EXPECT_EQ(rig.mouse.row(), 19);
}

TEST(MouseDriver, ButtonStateAndWaitForRelease) {
    MouseRig rig;
    rig.mouse.start();
    rig.send(leftDown(4, 4));
    // Queued for 30 milliseconds on the rig's clock, so the button still counts as down until
    // waitForRelease() lets that time pass.
    rig.at(30, leftUp(4, 4));
    EXPECT_EQ(rig.mouse.buttonsDown(), mouse_button::left);
    rig.mouse.waitForRelease(rig.clock);
    EXPECT_GE(rig.clock.milliseconds(), 30u);
    EXPECT_EQ(rig.mouse.buttonsDown(), 0);
    // Both the press and the release are gone, so a caller that waited does not find the click
    // again afterwards.
    EXPECT_FALSE(rig.mouse.eventPending());  // the ring emptied
}

TEST(MouseDriver, InputThatEndsCountsAsReleased) {
    MouseRig rig;
    rig.mouse.start();
    rig.send(leftDown(4, 4));
    rig.inputEnds = true;  // and no release will ever come
    // Without the check for ended input this loop would have no way out, since the button is down
    // and no report can follow.
    rig.mouse.waitForRelease(rig.clock);
    EXPECT_EQ(rig.mouse.buttonsDown(), 0);
}

TEST(MouseLifecycle, StopResetsAndRestartKeepsTheCell) {
    MouseRig rig;
    paint(rig.video);
    rig.mouse.start();
    rig.mouse.beginWait();
    rig.send(dragTo(30, 4));
    rig.send(leftDown(30, 4));
    // Switches reporting off and on again, which accounts for the middle of the list checked
    // below. The cell survives, the pending press is discarded, and the pointer is drawn again
    // because the wait is still on.
    rig.mouse.restart();
    EXPECT_TRUE(rig.mouse.present());
    EXPECT_EQ(rig.mouse.column(), 29);
    EXPECT_EQ(rig.mouse.row(), 3);
    EXPECT_FALSE(rig.mouse.eventPending());
    EXPECT_EQ(rig.video.attribute(4, 30), mousePointerAttribute(0x2E));

    // Stopping in the middle of a wait must also take the pointer off the screen, or the swapped
    // attribute would stay in the cell.
    rig.mouse.stop();
    EXPECT_FALSE(rig.mouse.present());
    EXPECT_EQ(rig.video.attribute(4, 30), 0x2E);
    EXPECT_EQ(rig.reporting, (std::vector<bool>{true, false, true, false}));
    rig.send(leftDown(2, 2));  // no handler: nothing arrives
    EXPECT_FALSE(rig.mouse.eventPending());
}

TEST(MouseLifecycle, WithoutADriverEverythingIsANoOperation) {
    VideoMemory video;
    AbsentMouseDriver driver;
    Mouse mouse(driver, video);
    mouse.start();
    EXPECT_FALSE(mouse.present());
    mouse.beginWait();
    mouse.setPosition(3, 3);
    mouse.excludeRectangle(0, 0, 5, 5);
    // Even an event handed over directly is ignored when no driver is present, so the ring stays
    // empty and no button counts as down.
    mouse.handleEvent(mouse_mask::leftPressed, 0, 0, 0);
    EXPECT_FALSE(mouse.eventPending());
    EXPECT_FALSE(mouse.pointerDrawn());
    EXPECT_EQ(mouse.buttonsDown(), 0);
    // The attribute of untouched video memory: neither the wait nor the new position has drawn a
    // pointer.
    EXPECT_EQ(video.attribute(1, 1), 0x07);
}

// The keyboard gives mouse events first, and a wait ends for them.
TEST(MouseKeyboard, ReadKeyGivesMouseEventsBeforeKeys) {
    MouseRig rig;
    rig.mouse.start();
    const KeyCode typed[] = {'a'};
    ScriptedKeystrokes script(typed);
    Keyboard keyboard(script);
    keyboard.setMouse(&rig.mouse);
    rig.send(leftDown(5, 6));
    EXPECT_TRUE(keyboard.waitForInput());
    // 'a' is ready as well, but the mouse goes first. The key code merely says that there was an
    // event; the event itself is then found in currentEvent(), and the 'a' is still there for the
    // next wait.
    EXPECT_EQ(keyboard.readKey(), keys::mouse);
    EXPECT_EQ(rig.mouse.currentEvent(), (MouseEvent{mouse_mask::leftPressed, 4, 5, 0}));
    EXPECT_EQ(keyboard.waitForKey(), KeyCode{'a'});
}

TEST(MouseKeyboard, ThePointerIsOnTheScreenWhileTheKeyboardWaits) {
    MouseRig rig;
    paint(rig.video);
    rig.mouse.start();
    rig.send(dragTo(2, 2));
    ScriptedKeystrokes script;
    Keyboard keyboard(script);
    keyboard.setMouse(&rig.mouse);
    std::uint8_t shown = 0;
    // The attribute has to be sampled during the wait, since the pointer is already gone when
    // waitForInput() returns. This also requires the pointer to be drawn before the hook runs.
    keyboard.setBeforeWait([&] { shown = rig.video.attribute(2, 2); });
    EXPECT_FALSE(keyboard.waitForInput());  // the script is used up
    EXPECT_EQ(shown, mousePointerAttribute(0x12));
    EXPECT_EQ(rig.video.attribute(2, 2), 0x12);
}

// Until the terminal has reported the mouse, nothing says where it is: no
// pointer is drawn (it would sit in the top-left corner). A click in that
// corner shows it there.
TEST(MouseKeyboard, NoPointerBeforeTheFirstMouseReport) {
    MouseRig rig;
    paint(rig.video);
    rig.mouse.start();
    ScriptedKeystrokes script;
    Keyboard keyboard(script);
    keyboard.setMouse(&rig.mouse);
    std::uint8_t shown = 0;
    keyboard.setBeforeWait([&] { shown = rig.video.attribute(1, 1); });
    EXPECT_FALSE(keyboard.waitForInput());
    EXPECT_EQ(shown, 0x11);
    // The click reports the cell the mouse started with, so the position does not change. It is
    // the report itself that makes the place known and allows the pointer there.
    rig.send(leftDown(1, 1));
    rig.mouse.beginWait();
    EXPECT_EQ(rig.video.attribute(1, 1), mousePointerAttribute(0x11));
    rig.mouse.endWait();
}

}  // namespace
}  // namespace tarvo
