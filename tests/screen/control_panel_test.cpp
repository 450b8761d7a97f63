// The control panel, the mode indicator, the status line and its
// application texts, Expand text and Show error.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard.h"
#include "screen/display_fixture.h"

namespace tarvo::testing {
namespace {

TEST(ExpandText, SubstitutionsAndParts) {
    const DateTime day{1994, 3, 7};
    const DateTime later{2001, 11, 23};
    struct Case {
        const char* text;
        int width;
        const DateTime* date;
        const char* expected;
    };
    // Only the first two bars divide the text; a third stays in the last part, as in "c|d". The
    // middle part is centred, so b stands at place 4 of 9, and the last part ends at the right
    // edge. A first part that fills the width leaves no room for the others. Quotes are removed
    // only as a pair.
    const Case cases[] = {
        {"plain", 8, &day, "plain   "},
        {"\"quoted\"", 8, &day, "quoted  "},
        {"\"", 3, &day, "\"  "},  // one quote alone is kept
        {"Page #", 8, &day, "Page 12 "},
        {"@", 10, &day, "07-Mar-94 "},
        {"@", 12, &later, "23-Nov-2001 "},
        {"a|b|c", 9, &day, "a   b   c"},
        {"left|mid", 12, &day, "left mid    "},
        {"long first part|x", 10, &day, "long first"},
        {"a|b|c|d", 9, &day, "a   b c|d"},
        {"toolong", 4, &day, "tool"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandText(c.text, c.width, 12, *c.date), c.expected) << c.text;
}

TEST(TextSlots, CutAt82AndEmptyMeansUnset) {
    TextSlots slots;
    EXPECT_FALSE(slots.isSet(slot::kBottom));
    slots.set(slot::kBottom, std::string(100, 'x'));
    EXPECT_EQ(slots.text(slot::kBottom).size(), 82u);
    EXPECT_FALSE(slots.isSet(slot::kBottom + 1));  // no spill into the next slot
    slots.clear(slot::kBottom);
    EXPECT_FALSE(slots.isSet(slot::kBottom));
    // Numbers outside the slots, on either side, are ignored on writing and read back as empty
    // text.
    slots.set(12, "ignored");
    slots.set(-1, "ignored");
    EXPECT_TRUE(slots.text(12).empty());
}

class PanelTest : public ::testing::Test {
  protected:
    DisplayHarness h;
    std::string line1() {
        // The line is rebuilt on each call, so a test only has to move the pointer or change a
        // setting before asking for it.
        h.panel.refreshCellLine();
        return h.panel.cellLine();
    }
};

TEST_F(PanelTest, LineOneDescribesTheCurrentCell) {
    h.label(1, 1, "^Title");
    h.number(2, 1, 1234567.891);
    // The one cell here entered with kEntryMade, and the one whose line has a star after Value.
    // Its F2 format plays no part in line one, which shows 7 and not 7.00.
    h.number(3, 1, 7, formatOf("F2"), CellFlags::kProtected | CellFlags::kEntryMade);
    h.stringValue(4, 1, "joined");
    h.stateCell(5, 1, CellFlags::kStateErr);
    h.number(6, 1, 3, formatOf("H"));
    h.number(7, 1, 5, formatOf("G"), CellFlags::kInputCell);
    h.stateCell(8, 1, CellFlags::kStateNoValue, formatOf("G"), 0);
    // The general text in a field of 12: an exponent of three digits has no
    // place in it, so the field is all asterisks.
    h.number(10, 1, 1e300);
    // -1.00000E+20 is exactly 12 characters, the longest text the field can hold.
    h.number(11, 1, -1e20);
    struct Case {
        int column;
        const char* expected;
    };
    // Hidden F1 names its kind but not its value, H1 shows only that it is unprotected, and I1 has
    // no cell at all.
    const Case cases[] = {
        {1, "A1: Label Title"},
        {2, "B1: Value 1234567.891"},
        {3, "C1: Value* 7"},
        {4, "D1: Text joined"},
        {5, "E1: Value ERR"},
        {6, "F1: Value "},
        {7, "G1:U F Value 5"},
        {8, "H1:U "},
        {9, "I1: "},
        {10, "J1: Value ************"},
        {11, "K1: Value -1.00000E+20"},
    };
    for (const Case& c : cases) {
        h.view.pointerColumn = c.column;
        EXPECT_EQ(line1(), c.expected) << c.column;
    }
    h.view.globalProtection = true;
    h.view.pointerColumn = 2;
    // Only protected cells gain PR when protection is turned on for the sheet; the input cell
    // keeps its U F.
    EXPECT_EQ(line1(), "B1:PR Value 1234567.891");
    h.view.pointerColumn = 7;
    EXPECT_EQ(line1(), "G1:U F Value 5");
    // With the frame off the line is empty.
    h.view.borderOff = true;
    EXPECT_EQ(line1(), "");
}

TEST_F(PanelTest, StatusWordsAtTheirColumns) {
    // Each word has fixed columns of its own and does not move up when others are missing: CAP
    // starts at column 28 in both halves of this test. The sign of saveScope chooses BOTH or ALL,
    // that of combineMode ADD or SUB.
    h.indicators = {.overwrite = true,
                    .endPending = true,
                    .saveScope = 1,
                    .combineMode = -1,
                    .scrollLock = true,
                    .numLock = true,
                    .capsLock = true,
                    .macroRunning = true,
                    .recalcPending = true,
                    .fileWritable = false};
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25),
              "  OVR END BOTH SUB SCR NUM CAP CMD CALC RO                                 READY");
    // Columns count from 1 here but from 0 in the row string. Column 28 is the C of CAP and 27 the
    // gap before it, which keeps the normal colour.
    EXPECT_EQ(h.attr(25, 28), h.screen.colour(colour::kStatus));
    EXPECT_EQ(h.attr(25, 27), h.screen.colour(colour::kNormal));

    h.indicators = {.saveScope = -1, .combineMode = 1, .capsLock = true, .macroRunning = true};
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25).substr(0, 36), "          ALL  ADD         CAP CMD  ");
}

TEST_F(PanelTest, ModeIndicatorWordsColoursAndIndicate) {
    h.panel.setMode(mode::kWait);
    EXPECT_EQ(h.row(25).substr(76), "WAIT");
    EXPECT_EQ(h.attr(25, 80), h.screen.colour(colour::kWait));
    h.panel.setMode(mode::kMenu);
    EXPECT_EQ(h.row(25).substr(75), " MENU");
    EXPECT_EQ(h.attr(25, 80), h.screen.colour(colour::kIndicator));
    // A mode number without a word of its own shows as READY.
    h.panel.setMode(77);
    EXPECT_EQ(h.row(25).substr(75), "READY");

    h.slots.set(slot::kIndicator, "HELLO");
    h.panel.drawStatusLine();
    // The text ends at column 80, so five letters start at 80 - 5 + 1 = 76.
    EXPECT_EQ(h.panel.indicatorStart(), 76);
    EXPECT_EQ(h.row(25).substr(75), "HELLO");

    // Two double quotes: no indicator at all.
    h.slots.set(slot::kIndicator, "\"\"");
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25), std::string(80, ' '));
    // With no indicator the start is still given as 80, not as a column past the line.
    EXPECT_EQ(h.panel.indicatorStart(), 80);

    // A text longer than the line starts at column 1.
    h.slots.set(slot::kIndicator, std::string(82, 'i'));
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25), std::string(80, 'i'));

    // On the top line instead.
    h.slots.clear(slot::kIndicator);
    h.panel.settings().indicatorOnTopLine = true;
    h.panel.setMode(mode::kEdit);
    EXPECT_EQ(h.row(1).substr(76), "EDIT");
    EXPECT_EQ(h.attr(1, 77), h.screen.colour(colour::kIndicator));
    EXPECT_EQ(h.attr(1, 76), h.screen.colour(colour::kPanel));
}

TEST_F(PanelTest, ThreePartBottomLineWithPageAndDate) {
    h.slots.set(slot::kBottom, "Page #|Quarterly report|@");
    h.panel.setPageNumber(3);
    // Without an indicator the third part can use the line to its end, so the nine characters of
    // the date fill columns 72 to 80.
    h.slots.set(slot::kIndicator, "\"\"");
    h.refresh();
    expectScreen(h.video, "bottom_line_three_parts", 25, 25);
    EXPECT_EQ(h.row(25).substr(71), "07-Mar-94");
    EXPECT_EQ(h.row(25).substr(0, 6), "Page 3");
}

TEST_F(PanelTest, BottomLineReachingTheIndicatorPushesItRight) {
    h.slots.set(slot::kBottom, std::string(78, '='));
    h.panel.drawStatusLine();
    // The text fills columns 1 to 78, so the indicator has two places left and only the first two
    // letters of READY are seen.
    EXPECT_EQ(h.panel.indicatorStart(), 79);
    EXPECT_EQ(h.row(25).substr(76), "==RE");
    EXPECT_EQ(h.attr(25, 1), h.screen.colour(colour::kStatus));
}

TEST_F(PanelTest, ShiftHeldLinesComeAndGo) {
    h.slots.set(slot::kAltBottom, "Alt: F1 help");
    h.slots.set(slot::kCtrlBottom, "Ctrl held");
    h.slots.set(slot::kShiftBottom, "Shift held");
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25).substr(0, 12), "            ");
    // With both keys held the Alt text wins. Letting go of Alt alone brings up the Ctrl text, and
    // either of them hides the usual status words.
    h.indicators.shiftFlags = shift::alt | shift::ctrl;
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25).substr(0, 12), "Alt: F1 help");
    h.indicators.shiftFlags = shift::ctrl;
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25).substr(0, 9), "Ctrl held");
    h.indicators.shiftFlags = shift::rightShift;
    h.panel.drawStatusLine();
    EXPECT_EQ(h.row(25).substr(0, 10), "Shift held");
    h.indicators.shiftFlags = 0;
    h.indicators.capsLock = true;
    h.panel.drawStatusLine();
    // Once no key is held the status words return, and nothing of the earlier texts may remain.
    EXPECT_EQ(h.row(25).substr(0, 30), "                           CAP");
}

TEST_F(PanelTest, PanelLinesSlotsAndMouseArrows) {
    h.slots.set(slot::kPanel2, "Second line");
    h.slots.set(slot::kPanel3, "\"third|line\"");
    h.view.mousePresent = true;
    // The layout has to run again after the mouse is switched on, before the screen is drawn.
    h.display.layoutWindows();
    h.refresh();
    EXPECT_EQ(h.row(2).substr(0, 11), "Second line");
    EXPECT_EQ(h.row(3).substr(0, 5), "third");
    // With two parts the second is centred: four letters in 80 places start at 38.
    EXPECT_EQ(h.row(3).substr(38, 4), "line");
    EXPECT_EQ(h.video.character(3, 78), 17);
    EXPECT_EQ(h.video.character(7, 78), 63);
    EXPECT_EQ(h.attr(5, 78), h.screen.colour(colour::kMouseArrows));
    h.panel.setMode(mode::kMenu);
    h.panel.drawPanel();
    EXPECT_EQ(h.row(2).substr(0, 11), "           ");  // the menu owns line 2
    h.slots.set(slot::kPanel1, "Application title");
    h.panel.drawPanel();
    EXPECT_EQ(h.row(1).substr(0, 17), "Application title");
}

TEST_F(PanelTest, ShowErrorWaitsForEnterAndPutsTheLineBack) {
    h.indicators.capsLock = true;
    h.refresh();
    const std::string status = h.row(25);
    // The wait ends at Enter, and y must stay unread for whoever reads the keyboard next.
    const std::vector<KeyCode> typed = {'x', keys::down, keys::enter, 'y'};
    ScriptedKeystrokes script(typed);
    Keyboard keyboard(script);
    int flushed = 0, endings = 0;
    // In order: the keyboard, a call made once while the message is up, a question whether a macro
    // takes the error, and a call made when it is over.
    ErrorWait wait{&keyboard, [&] { ++flushed; }, [] { return false; }, [&] { ++endings; }};
    h.panel.settings().messagesOnStatusLine = true;
    h.panel.showError("Disk full", wait);
    EXPECT_EQ(script.remaining(), 1u);  // 'x' and Down were read and ignored
    EXPECT_EQ(flushed, 1);
    EXPECT_EQ(endings, 1);
    ASSERT_EQ(h.sound.tones.size(), 1u);
    EXPECT_EQ(h.row(25), status);

    // On the top line, by message number; the line comes back afterwards.
    h.panel.settings().messagesOnStatusLine = false;
    // Escape ends the wait as Enter does.
    const std::vector<KeyCode> escape = {keys::escape};
    ScriptedKeystrokes escapeScript(escape);
    Keyboard escapeKeyboard(escapeScript);
    wait.keys = &escapeKeyboard;
    const std::string top = h.row(1);
    h.panel.showError(99, wait);
    EXPECT_EQ(escapeScript.remaining(), 0u);
    EXPECT_EQ(h.row(1), top);
}

TEST_F(PanelTest, ShowErrorWhileFrozenLeavesTheScreenAsItWas) {
    h.refresh();
    // Colours are compared as well as characters, since a message could put the letters back and
    // leave its colour behind.
    const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
    h.view.panelFrozen = true;
    const std::vector<KeyCode> typed = {keys::enter};
    ScriptedKeystrokes script(typed);
    Keyboard keyboard(script);
    std::string seen;
    // The two empty functions are allowed, so showError has to test for them before calling.
    ErrorWait wait{&keyboard, {}, {}, [&] { seen = h.row(1); }};
    h.panel.showError("Shown while frozen", wait);
    EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before);
}

TEST_F(PanelTest, TrappedErrorsGoStraightToTheMacro) {
    h.refresh();
    const std::string before = dumpScreen(h.video);
    int endings = 0;
    // The keyboard is null because a trapped error must return before any key is read. The ending
    // call is still made, but there is no tone and nothing is drawn.
    ErrorWait wait{nullptr, {}, [] { return true; }, [&] { ++endings; }};
    h.panel.showError("Trapped", wait);
    EXPECT_EQ(endings, 1);
    EXPECT_TRUE(h.sound.tones.empty());
    EXPECT_EQ(dumpScreen(h.video), before);
}

TEST_F(PanelTest, InputEndingDuringTheWaitEndsIt) {
    h.refresh();
    const std::string before = h.row(1);
    // The script holds no keys, so the input is at its end from the first read.
    ScriptedKeystrokes script;
    Keyboard keyboard(script);
    std::string during;
    int endings = 0;
    ErrorWait wait{&keyboard, [&] { during = h.row(1); }, {}, [&] { ++endings; }};
    // Returns rather than waiting for ever, and ends as a key would have.
    h.panel.showError("No keys left", wait);
    EXPECT_EQ(during.rfind("No keys left", 0), 0u) << during;
    EXPECT_EQ(h.sound.tones.size(), 1u);
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(h.row(1), before);
}

}  // namespace
}  // namespace tarvo::testing
