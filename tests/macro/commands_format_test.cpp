// Format commands: the change each makes to a format, the window default
// under the 1000 selector, cells of a range (empty ones included), labels,
// the decimals prompt, alignment and the cell marks.
#include <gtest/gtest.h>

#include "macro/commands_fixture.h"
#include "values/format_settings.h"

namespace tarvo::command_test {
namespace {

using testing::formatOf;

TEST(FormatChange, EachCommandChangesTheFormatAsItShould) {
    struct Case {
        int number, decimals;
        FormatEntry before, after;
    };
    // A start with the hidden bit, the plus sign, the default bit and a
    // picture shows what the commands that replace the number form clear
    // (the plus sign is not among them).
    const FormatEntry messy{0x2080, 0x0A00, 0x4123};
    const Case cases[] = {
        {5000, 2, messy, {0x2000, 0x0800, 0x0022}},
        {5000, 0, messy, {0x2000, 0x0800, 0x0080}},
        {5001, 3, messy, {0x2000, 0x0800, 0x0043}},
        {5002, 2, messy, {0x2000, 0x0800, 0x8232}},
        {5003, 0, messy, {0x2000, 0x0800, 0x8090}},
        {5004, 0, messy, {0x2000, 0x0900, 0x0100}},
        {5005, 0, messy, {0x2000, 0x1800, 0x0000}},
        {5006, 1, messy, {0x2000, 0x0800, 0x0421}},
        {5007, 0, messy, {0x2000, 0x0800, 0x0801}},
        {5015, 0, messy, {0x2000, 0x0800, 0x0809}},
        {5016, 0, {0, 0, 0x0022}, {0x0080, 0, 0}},
        {5017, 0, {0, 0, 0x9022}, {0, 0x0800, 0x0022}},
        {5018, 0, {0, 0x0800, 0x9022}, {0, 0, 0x0022}},
        {5019, 0, {0, 0x0800, 0x1022}, {0, 0, 0x8022}},
        {5020, 0, {0, 0x0800, 0x8022}, {0, 0, 0x1022}},
        {5021, 0, {0, 0, 0x0002}, {0, 0, 0x0022}},
        {5022, 0, {0, 0, 0x0002}, {0, 0, 0x0102}},
        {5023, 0, messy, {0x2000, 0x2800, 0x0000}},
        {5024, 0, {0, 0, 0x0002}, {0, 0, 0x4002}},
        {5025, 0, messy, {0x2000, 0x0200, 0x0000}},
    };
    for (const Case& c : cases) {
        FormatEntry f = c.before;
        applyFormatChange(c.number, c.decimals, false, f);
        EXPECT_EQ(f, c.after) << c.number << " " << std::hex << f.attr << " " << f.style << " "
                              << f.picture;
    }
    // Under the window default the default bit stays.
    FormatEntry f{0, 0x0200, 0};
    applyFormatChange(5021, 0, true, f);
    EXPECT_EQ(f, (FormatEntry{0, 0x0200, 0x0020}));
}

TEST_F(CommandsTest, FixedFormatAsksDecimalsThenTheRange) {
    h.number(1, 1, 1.5, formatOf("G"));
    h.label(1, 2, "text");
    prompts.numbers = {3};
    prompts.ranges = {"A1..A3"};
    EXPECT_EQ(run(5000), MenuResult::kEnd);
    EXPECT_EQ(prompts.asked, (std::vector<int>{170, 201}));
    EXPECT_EQ(prompts.offeredNumbers, (std::vector<int>{2}));
    EXPECT_EQ(formatAt(1, 1), formatOf("F3"));
    // The empty cell keeps the format for a later entry; the label is left.
    EXPECT_EQ(formatAt(1, 3), formatOf("F3"));
    EXPECT_EQ(flagsAt(1, 3) & CellFlags::kStateMask, CellFlags::kStateNoValue);
    EXPECT_EQ(text(1, 2), "text");
}

TEST_F(CommandsTest, EscapeAtDecimalsOrRangeChangesNothing) {
    h.number(1, 1, 1.5, formatOf("G"));
    prompts.numbers = {std::nullopt};
    EXPECT_EQ(run(5002), MenuResult::kStay);
    prompts.ranges = {""};
    EXPECT_EQ(run(5004), MenuResult::kStay);
    EXPECT_EQ(formatAt(1, 1), formatOf("G"));
}

TEST_F(CommandsTest, AfterTheGlobalSelectorTheWindowDefaultChanges) {
    EXPECT_EQ(run(1000), MenuResult::kStay);
    prompts.numbers = {1};
    EXPECT_EQ(run(5002), MenuResult::kEnd);
    EXPECT_EQ(h.view.current().defaultFormat, (FormatEntry{0, 0, 0x8231}));
    EXPECT_EQ(prompts.asked, (std::vector<int>{170}));
    // The next format command works on a range again.
    prompts.ranges = {"B2"};
    run(5016);
    EXPECT_EQ(formatAt(2, 2).attr & 0x80, 0x80);
}

TEST_F(CommandsTest, HiddenReachesLabelsAndResetShowsThemAgain) {
    h.label(1, 1, "secret");
    prompts.ranges = {"A1"};
    run(5016);
    EXPECT_NE(flagsAt(1, 1) & CellFlags::kLabelHidden, 0);
    prompts.ranges = {"A1"};
    run(5025);
    EXPECT_EQ(flagsAt(1, 1) & CellFlags::kLabelHidden, 0);
    EXPECT_EQ(text(1, 1), "secret");
}

TEST_F(CommandsTest, AlignmentReachesLabelsAndStringValues) {
    h.label(1, 1, "left");
    h.stringValue(1, 2, "str", formatOf("G"));
    h.number(1, 3, 5, formatOf("F2"));
    prompts.ranges = {"A1..A3"};
    EXPECT_EQ(run(5082), MenuResult::kEnd);
    EXPECT_EQ(flagsAt(1, 1) & CellFlags::kAlignMask, CellFlags::kAlignCentre);
    EXPECT_EQ(formatAt(1, 2).attr & format_attr::kAlignMask, format_attr::kAlignCentre);
    EXPECT_EQ(formatAt(1, 3), formatOf("F2"));
}

TEST_F(CommandsTest, MarksAndPlaceholders) {
    h.number(1, 1, 5, formatOf("F2"));
    h.label(1, 2, "lab");
    prompts.ranges = {"A1..A2"};
    EXPECT_EQ(run(5098), MenuResult::kEscape);
    EXPECT_EQ(formatAt(1, 1).attr & 0x0100, 0x0100);
    EXPECT_NE(flagsAt(1, 2) & CellFlags::kLabelDisplayBit, 0);

    // Placeholders skip labels and input cells but reach empty cells.
    h.number(1, 4, 1, formatOf("G"), CellFlags::kInputCell);
    prompts.ranges = {"A1..A5"};
    EXPECT_EQ(run(5102), MenuResult::kEnd);
    EXPECT_EQ(formatAt(1, 1).attr & 0x6000, 0x6000);
    EXPECT_EQ(formatAt(1, 5).attr & 0x6000, 0x6000);
    EXPECT_EQ(formatAt(1, 4).attr & 0x6000, 0);
    EXPECT_EQ(text(1, 2), "lab");
}

TEST_F(CommandsTest, DefaultLabelPrefixIsKeptInTheImage) {
    run(5029);
    EXPECT_EQ(commands.defaultLabelPrefix(), '^');
    run(5028);
    EXPECT_EQ(commands.defaultLabelPrefix(), '"');
    EXPECT_EQ(host.settingsChanges, 2);
}

}  // namespace
}  // namespace tarvo::command_test
