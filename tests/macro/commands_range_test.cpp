// Range commands (erase, input cells, protection, names, justify, input
// range), the global settings, columns, titles, windows, go-to and quit,
// through the command dispatch.
#include <gtest/gtest.h>

#include "macro/commands_fixture.h"
#include "values/format_settings.h"

namespace tarvo::command_test {
namespace {

using testing::formatOf;

// A3 lies outside the first range and is protected, so it serves both as the untouched neighbour
// and as the refused cell of the second half.
TEST_F(CommandsTest, EraseRangeEmptiesCellsThroughTheStoringRules) {
    h.number(1, 1, 1);
    h.label(1, 2, "x");
    h.number(1, 3, 3, formatOf("G"), CellFlags::kProtected);
    checks.globalProtection = false;
    prompts.ranges = {"A1..A2"};
    EXPECT_EQ(run(1048), MenuResult::kEnd);
    EXPECT_FALSE(number(1, 1));
    EXPECT_EQ(text(1, 2), "<number>");
    EXPECT_EQ(number(1, 3), 3);
    // Two cells were erased but the worksheet is recalculated once, after the whole range.
    EXPECT_EQ(host.recalcs, 1);

    // The protected flag has no effect until global protection is on. Erasing then leaves the
    // value and reports the message.
    checks.globalProtection = true;
    prompts.ranges = {"A3"};
    run(1048);
    EXPECT_EQ(number(1, 3), 3);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
}

// No range is scripted, since the command works without asking for one. Bit 0x2000 or 0x4000 in
// the format is enough alone to mark a cell, so A1 and A2 are emptied while the unmarked number
// and the label stay.
TEST_F(CommandsTest, ClearInputCellsTakesOnlyCellsMarkedByTheirFormat) {
    h.number(1, 1, 1, FormatEntry{0x2000, 0x0100, 0}, 0);
    h.number(1, 2, 2, FormatEntry{0x4000, 0x0100, 0}, 0);
    h.number(1, 3, 3);
    h.label(1, 4, "label");
    EXPECT_EQ(run(1012), MenuResult::kEnd);
    EXPECT_FALSE(number(1, 1));
    EXPECT_FALSE(number(1, 2));
    EXPECT_EQ(number(1, 3), 3);
    EXPECT_EQ(text(1, 4), "label");
}

// A2 has no record at first. Unprotecting must still leave its mark there, or a later entry would
// be refused under global protection.
TEST_F(CommandsTest, UnprotectOpensEmptyCellsForEntriesUnderProtection) {
    h.number(1, 1, 1);
    prompts.ranges = {"A1..A2"};
    EXPECT_EQ(run(1050), MenuResult::kEnd);
    EXPECT_EQ(flagsAt(1, 1) & CellFlags::kProtected, 0);
    EXPECT_EQ(formatAt(1, 1).attr & 0x2000, 0x2000);
    checks.globalProtection = true;
    // storeCellValue takes its value from the calculation stack, so one is pushed before the call.
    // A result of 0 means the value was stored; otherwise the result is a message number.
    h.stack.pushSmall(5);
    EXPECT_EQ(storeCellValue(store(), h.stack, 1, 2, checks), 0);

    prompts.ranges = {"A1..A2"};
    run(1049);
    // Protecting the range again turns the same kind of store into a refusal, which shows that the
    // cell's flag decides and not the global switch alone.
    EXPECT_NE(flagsAt(1, 2) & CellFlags::kProtected, 0);
    h.stack.pushSmall(6);
    EXPECT_EQ(storeCellValue(store(), h.stack, 1, 2, checks), kMsgCellProtected);
}

// Names are typed in lower case and looked up in upper case, so the command has to convert them
// before storing.
TEST_F(CommandsTest, CreateDeleteAndResetNames) {
    prompts.names = {"total"};
    prompts.ranges = {"B2..C4"};
    EXPECT_EQ(run(5083), MenuResult::kEnd);
    CellRange r;
    // ASSERT rather than EXPECT, because r is meaningless when the lookup fails.
    ASSERT_TRUE(store().nameRange("TOTAL", &r));
    EXPECT_EQ(r, (CellRange{{2, 2}, {3, 4}}));
    // Redefining offers the present range.
    prompts.names = {"TOTAL"};
    prompts.ranges = {"D1"};
    run(5083);
    // The name prompt records no offer, so the last offer belongs to the range prompt that
    // followed it.
    EXPECT_EQ(prompts.offers.back(), "B2..C4");
    ASSERT_TRUE(store().nameRange("TOTAL", &r));
    EXPECT_EQ(r, CellRange::single({4, 1}));

    prompts.names = {"nothere"};
    run(5084);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgNameMissing}));
    // The message carries the converted upper-case name, not the text as typed.
    EXPECT_EQ(host.details.back(), "NOTHERE");
    prompts.names = {"total"};
    run(5084);
    EXPECT_FALSE(store().nameRange("TOTAL", &r));

    store().names().defineRange("A", CellRange::single({1, 1}));
    store().names().defineRange("B", CellRange::single({1, 2}));
    // Unlike 5084, this command takes no scripted name and removes both names at once.
    run(5089);
    EXPECT_EQ(store().names().count(), 0);
}

TEST_F(CommandsTest, LabelsNameTheirNeighbours) {
    struct Case {
        int number;
        CellAddress named;
    };
    // Seen from the label in B3, the commands name the cell to the right (C3), below (B4), to the
    // left (A3) and above (B2).
    const Case cases[] = {{5085, {3, 3}}, {5086, {2, 4}}, {5087, {1, 3}}, {5088, {2, 2}}};
    h.label(2, 3, "rate");
    for (const Case& c : cases) {
        prompts.ranges = {"B3"};
        EXPECT_EQ(run(c.number), MenuResult::kEnd);
        CellRange r;
        // RATE already exists from the second case on, so these checks also show that a new
        // definition replaces the old one.
        ASSERT_TRUE(store().nameRange("RATE", &r)) << c.number;
        EXPECT_EQ(r, CellRange::single(c.named)) << c.number;
    }
    // A neighbour outside the worksheet beeps.
    h.label(1, 1, "edge");
    prompts.ranges = {"A1"};
    // The cell to the left of A1 would be in column 0. The command beeps instead of defining EDGE
    // there.
    run(5087);
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(CommandsTest, NameTableListsTwoEntriesALineWithoutHiddenNames) {
    // With no names the menu stays open and a message appears in place of an empty list.
    EXPECT_EQ(run(5090), MenuResult::kStay);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgNoNames}));
    store().names().defineRange("ALPHA", CellRange{{1, 1}, {2, 2}});
    store().names().defineRange("BETA", CellRange::single({3, 3}));
    store().names().defineRange("!HIDDEN", CellRange::single({4, 4}));
    store().names().defineRange("GAMMA", CellRange::single({5, 5}));
    run(5090);
    ASSERT_EQ(prompts.list.size(), 2u);
    // Names and ranges are each padded to 16 characters, two pairs to a line, and a single cell is
    // still written as a range. !HIDDEN takes no slot, so GAMMA opens the second line.
    EXPECT_EQ(prompts.list[0], "ALPHA           A1..B2          BETA            C3..C3          ");
    EXPECT_EQ(prompts.list[1], "GAMMA           E5..E5          ");
}

TEST(JustifyLines, BreaksAtTheLastBlankThatFits) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    // "one two" is exactly 7 wide, so the blank right after it is a valid break. A word longer
    // than the width is never cut: at width 4, "abcdefghij" stays whole and the break comes at the
    // blank behind it.
    const Case cases[] = {
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 20, {"one two three"}},
        {"abcdefghij kl", 4, {"abcdefghij", "kl"}},
        {"abcdefghij", 4, {"abcdefghij"}},
        {"aa bb", 2, {"aa", "bb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(justifyLines(c.text, c.width), c.lines) << c.text;
}

TEST_F(CommandsTest, JustifyRefillsTheFirstColumnDownwards) {
    // Widths are indexed from 0, so these are columns A and B. Together they give the 20
    // characters that the range A1..B1 allows for a line.
    h.view.columnWidth[0] = 10;
    h.view.columnWidth[1] = 10;
    h.label(1, 1, "The quick brown fox");
    h.label(1, 2, "jumps over the lazy");
    h.label(1, 3, "dog and runs far away");
    h.label(1, 4, "from here.");
    // The range covers only row 1, yet the labels below it are refilled too.
    prompts.ranges = {"A1..B1"};
    EXPECT_EQ(run(5091), MenuResult::kEnd);
    const std::string all =
        "The quick brown fox jumps over the lazy dog and runs far away from here.";
    std::string joined;
    int row = 1;
    // Stops at the first row without text, whether the cell is missing or emptied. "dog and runs
    // far away" is 21 characters, one too many, so "away" moves down to join "from here." The text
    // still takes four rows, and row ends at 5.
    for (; text(1, row) != "<none>" && text(1, row) != "<number>"; ++row) {
        EXPECT_LE(text(1, row).size(), 20u) << row;
        joined += (joined.empty() ? "" : " ") + text(1, row);
    }
    EXPECT_EQ(joined, all);
    EXPECT_EQ(row, 5);
}

TEST_F(CommandsTest, InputRangeStartsAtItsFirstCell) {
    // Flags of 0 leave C5 unprotected, so the pointer can rest there and no key is queued.
    h.number(3, 5, 1, formatOf("G"), 0);
    prompts.ranges = {"C5..D9"};
    EXPECT_EQ(run(5092), MenuResult::kEnd);
    EXPECT_TRUE(pointer.inputRangeActive());
    // The window is moved so that the first cell of the range, C5, is its top left corner.
    EXPECT_EQ(h.view.current().topRow, 5);
    EXPECT_EQ(h.view.current().firstColumn, 3);
    EXPECT_EQ(std::make_pair(h.view.pointerColumn, h.view.pointerRow), std::make_pair(3, 5));
    EXPECT_TRUE(host.pendingKeys.empty());
    EXPECT_EQ(host.inputRanges, 1);

    // A protected first cell sends the pointer on with a Right key.
    pointer.inputRange = {};
    prompts.ranges = {"F1..F2"};
    run(5092);
    EXPECT_EQ(host.pendingKeys, (std::vector<KeyCode>{keys::right}));
}

TEST_F(CommandsTest, GlobalSettingsGoToTheirFields) {
    // The recalculation choice goes to the host, which acts on it, and to the image. Both must
    // agree.
    run(1003);
    EXPECT_EQ(host.recalcSetting, 0);
    EXPECT_EQ(image.get(image::automaticRecalc), 0);
    run(1002);
    EXPECT_EQ(host.recalcSetting, -1);

    run(1004);
    // The storing rules and the view keep separate copies of the protection switch, and the
    // command has to set both.
    EXPECT_TRUE(checks.globalProtection);
    EXPECT_TRUE(h.view.globalProtection);
    run(1005);
    EXPECT_FALSE(checks.globalProtection);

    // The results differ on purpose: they tell the menu whether to step back, stay for a further
    // choice or close.
    EXPECT_EQ(run(1041), MenuResult::kEscape);
    EXPECT_EQ(image.get(image::saveScope), -1);
    EXPECT_EQ(run(1040), MenuResult::kEscape);
    EXPECT_EQ(image.get(image::saveScope), 1);
    EXPECT_EQ(run(1031), MenuResult::kStay);
    EXPECT_EQ(image.get(image::combineMode), 1);
    run(1032);
    EXPECT_EQ(image.get(image::combineMode), -1);

    // The count is asked for first, then handed to the host, while the image records that
    // iteration is on.
    prompts.numbers = {5};
    EXPECT_EQ(run(5030), MenuResult::kEnd);
    EXPECT_EQ(host.iteration, 5);
    EXPECT_EQ(image.get(image::iterationOn), 1);

    EXPECT_EQ(run(5040), MenuResult::kEscapeTwice);
    EXPECT_EQ(settings.get(settings::beepOff), 1);
    run(5053 + 2);
    EXPECT_EQ(settings.get(settings::dateOrder), 3);
    run(5051);
    EXPECT_EQ(settings.get(settings::currencyPosition), -1);
    prompts.texts = {"EUR"};
    EXPECT_EQ(run(5050), MenuResult::kStay);
    EXPECT_EQ(settings.text(settings::currencySymbol), "EUR");
}

// One command sets three characters together. With a comma as the decimal point, arguments need
// the semicolon and thousands the full stop, so no character has two meanings.
TEST_F(CommandsTest, PunctuationSetsAgreeWithTheNumberText) {
    run(5045);
    EXPECT_EQ(settings.get(settings::decimalPoint), ',');
    EXPECT_EQ(settings.get(settings::argumentSeparator), ';');
    EXPECT_EQ(settings.get(settings::thousandsSeparator), '.');
    run(5048);
    EXPECT_EQ(settings.get(settings::thousandsSeparator), ' ');
}

// Mode 2 shows a text of the user's in place of zero and keeps it in the image. Mode 1 clears that
// text, and Escape at the text prompt leaves the mode as it was.
TEST_F(CommandsTest, ZeroDisplayModes) {
    prompts.texts = {"-"};
    EXPECT_EQ(run(1009), MenuResult::kEnd);
    EXPECT_EQ(settings.get(settings::zeroDisplay), 2);
    EXPECT_EQ(image.text(image::zeroText), "-");
    run(1008);
    EXPECT_EQ(settings.get(settings::zeroDisplay), 1);
    EXPECT_EQ(image.text(image::zeroText), "");
    prompts.texts = {std::nullopt};
    EXPECT_EQ(run(1009), MenuResult::kStay);
    EXPECT_EQ(settings.get(settings::zeroDisplay), 1);
}

// Commands 1038 and 1006 both change the directory and differ in where the menu goes on. The
// prompt offers the host's current directory.
TEST_F(CommandsTest, DirectoryChangeRereadsLinksOrReportsTheName) {
    prompts.texts = {"C:\\DATA\\"};
    EXPECT_EQ(run(1038), MenuResult::kEnd);
    EXPECT_EQ(host.linkReads, 1);
    EXPECT_EQ(prompts.offers.back(), "C:\\WORK\\");
    prompts.texts = {"C:\\MISSING\\"};
    EXPECT_EQ(run(1006), MenuResult::kStay);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgNotAtDirectory}));
    // Still 1 after the failed change: links are read again only when the directory was really
    // entered.
    EXPECT_EQ(host.linkReads, 1);
}

TEST_F(CommandsTest, ColumnWidthShowsEachOfferAndEscapeRestores) {
    h.view.pointerColumn = 2;
    prompts.numbers = {std::nullopt};
    // The scripted prompt previews the offer plus one before Escape.
    int previews = host.redraws;
    EXPECT_EQ(run(5063), MenuResult::kStay);
    EXPECT_GT(host.redraws, previews);
    // The offer was 9, so the preview tried 10. Escape must put back the stored 0, the same value
    // that command 5066 resets a width to, and not the 9 that was offered.
    EXPECT_EQ(h.view.columnWidth[1], 0);
    EXPECT_EQ(prompts.offeredNumbers.back(), 9);

    prompts.numbers = {15};
    EXPECT_EQ(run(5063), MenuResult::kEnd);
    EXPECT_EQ(h.view.columnWidth[1], 15);
    prompts.ranges = {"A1..C1"};
    prompts.numbers = {4};
    run(5065);
    EXPECT_EQ(h.view.columnWidth[0], 4);
    EXPECT_EQ(h.view.columnWidth[2], 4);
    // Column A is left out of this range and so keeps the 4 it was given just before.
    prompts.ranges = {"B1..C1"};
    run(5066);
    EXPECT_EQ(h.view.columnWidth[1], 0);
    EXPECT_EQ(h.view.columnWidth[0], 4);

    // This width belongs to the window and not to a column, so it is read from the current window.
    prompts.numbers = {12};
    run(1001);
    EXPECT_EQ(h.view.current().defaultWidth, 12);
}

TEST_F(CommandsTest, HideAndShowColumns) {
    // Columns are counted from 1 here: B to D are 2 to 4. Showing C alone afterwards must leave D
    // hidden.
    prompts.ranges = {"B1..D1"};
    EXPECT_EQ(run(1010), MenuResult::kEnd);
    EXPECT_TRUE(h.view.columnHidden(2) && h.view.columnHidden(4));
    EXPECT_FALSE(h.view.columnHidden(5));
    prompts.ranges = {"C1"};
    run(1011);
    EXPECT_FALSE(h.view.columnHidden(3));
    EXPECT_TRUE(h.view.columnHidden(4));
}

TEST_F(CommandsTest, TitlesFreezeAboveAndLeftOfThePointer) {
    // With the pointer at C4, rows 1 to 3 and columns 1 to 2 are frozen. The pointer's own row and
    // column stay free to scroll.
    h.view.pointerColumn = 3;
    h.view.pointerRow = 4;
    EXPECT_EQ(run(1014), MenuResult::kEnd);
    const WorksheetWindow& win = h.view.current();
    EXPECT_EQ(win.titleFirstRow, 1);
    EXPECT_EQ(win.titleLastRow, 3);
    EXPECT_EQ(win.titleLastColumn, 2);
    run(1017);
    EXPECT_EQ(win.titleRowCount(), 0);
    EXPECT_FALSE(win.hasTitleColumns());
    // In the top row nothing is frozen.
    h.view.pointerRow = 1;
    // There is no row above row 1 to freeze, so the command beeps and sets no title.
    run(1015);
    EXPECT_EQ(win.titleRowCount(), 0);
    EXPECT_EQ(beeps(), 1);
}

TEST_F(CommandsTest, WindowsSplitAtThePointerAndClear) {
    // A horizontal split gives the pointer's row to the lower window, which therefore starts at
    // row 6.
    h.view.pointerRow = 6;
    EXPECT_EQ(run(5067), MenuResult::kEnd);
    EXPECT_EQ(h.view.windowCount, 2);
    EXPECT_FALSE(h.view.splitVertical);
    EXPECT_EQ(h.view.window(2).topRow, 6);
    EXPECT_EQ(h.view.window(1).size, 6);
    // The split sets only the size; the layout works out top and bottom from it. A size of 6
    // leaves five lines, hence top + 4.
    h.display.layoutWindows();
    EXPECT_EQ(h.view.window(1).bottom, h.view.window(1).top + 4);
    // A second split is refused.
    run(5068);
    EXPECT_EQ(host.beeps, 1);
    run(5069);
    EXPECT_TRUE(h.view.syncScroll);
    run(5071);
    EXPECT_EQ(h.view.windowCount, 1);

    // At the window's first column a vertical split is refused.
    h.view.pointerColumn = 1;
    run(5068);
    EXPECT_EQ(h.view.windowCount, 1);
    EXPECT_EQ(host.beeps, 2);
    h.view.pointerColumn = 3;
    run(5068);
    EXPECT_EQ(h.view.windowCount, 2);
    EXPECT_TRUE(h.view.splitVertical);
    EXPECT_EQ(h.view.window(2).firstColumn, 3);
}

TEST_F(CommandsTest, QuitAsksOnlyWhenChangedAndConfirmationIsOn) {
    struct Case {
        bool confirm, changed, hasDialog;
        std::optional<int> answer;
        MenuResult result;
        int quits;
    };
    // A missing condition, or a missing VQ dialog, lets the program quit without an answer. Answer
    // 1139 quits, 1140 closes the menu without quitting, and Escape keeps the menu open.
    const Case cases[] = {
        {false, true, true, std::nullopt, MenuResult::kEnd, 1},
        {true, false, true, std::nullopt, MenuResult::kEnd, 1},
        {true, true, true, 1139, MenuResult::kEnd, 1},
        {true, true, true, 1140, MenuResult::kEnd, 0},
        {true, true, true, std::nullopt, MenuResult::kStay, 0},
        {true, true, false, std::nullopt, MenuResult::kEnd, 1},
    };
    for (const Case& c : cases) {
        settings.set(settings::quitConfirmation, uint16_t(c.confirm));
        host.changedSinceSave = c.changed;
        // The cases share one fixture, so dialog names, answers and the quit count are set afresh.
        // Cases that never ask would otherwise leave their answer to the next one.
        prompts.dialogNames.clear();
        if (c.hasDialog) prompts.dialogNames.insert("VQ");
        prompts.dialogs = {c.answer};
        host.quits = 0;
        EXPECT_EQ(run(1138), c.result);
        EXPECT_EQ(host.quits, c.quits);
    }
}

// The number is recorded whatever the menu does next, so a later command can tell which selector
// came before it, as the format commands do after 1000.
TEST_F(CommandsTest, SelectorsRecordThePendingCommandAndAnswerTheMenu) {
    const std::pair<int, MenuResult> cases[] = {
        {1000, MenuResult::kStay}, {1019, MenuResult::kStay},   {1047, MenuResult::kStay},
        {1013, MenuResult::kEnd},  {1045, MenuResult::kEnd},    {1053, MenuResult::kEnd},
        {1140, MenuResult::kEnd},  {1141, MenuResult::kEscape}, {1142, MenuResult::kEscapeTwice},
    };
    for (auto [number, result] : cases) {
        EXPECT_EQ(run(number), result) << number;
        EXPECT_EQ(dispatch.pendingCommand(), number);
    }
}

// Calls gotoCell directly and not through the dispatch, so these tests check the pointer, window
// and messages and no menu result.
class GotoTest : public CommandsTest {
  protected:
    void go(const char* target) {
        prompts.ranges = {target};
        commands.gotoCell();
    }
    std::pair<int, int> at() const { return {h.view.pointerColumn, h.view.pointerRow}; }
};

TEST_F(GotoTest, VisibleCellsMoveOnlyThePointerOthersBecomeTopLeft) {
    // C5 is already on screen, so the top row stays 1. M200 is not, and the window is moved to
    // start exactly there.
    go("C5");
    EXPECT_EQ(at(), std::make_pair(3, 5));
    EXPECT_EQ(h.view.current().topRow, 1);
    go("M200");
    EXPECT_EQ(at(), std::make_pair(13, 200));
    EXPECT_EQ(h.view.current().topRow, 200);
    EXPECT_EQ(h.view.current().firstColumn, 13);
    EXPECT_EQ(prompts.asked.back(), 2);
}

TEST_F(GotoTest, RefusalsLeaveThePointer) {
    // AA is column 27, one past the new limit of 26. The scripted prompt still parses it, so the
    // refusal comes from the command.
    h.store->setLimits(26, 100);
    go("AA1");
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgBadAddress}));
    EXPECT_EQ(host.details.back(), "AA1");
    h.view.setColumnHidden(4, true);
    go("D2");
    EXPECT_EQ(host.messages.back(), kMsgGotoHiddenColumn);
    // Escape is the quiet case: the pointer stays and no message is expected.
    prompts.ranges = {""};
    commands.gotoCell();
    // While an input range is active go-to is refused with a beep, even for B2, which lies inside
    // the range A1..B2.
    pointer.inputRange = StoredRange{1, 1, 2, 2};
    go("B2");
    EXPECT_EQ(host.beeps, 1);
    // Checked once at the end: the pointer never left A1 through any of the refusals.
    EXPECT_EQ(at(), std::make_pair(1, 1));
}

}  // namespace
}  // namespace tarvo::command_test
