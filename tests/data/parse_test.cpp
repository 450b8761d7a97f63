// Data parse: format lines made, checked and edited, data lines split under
// them, and the commands through the dispatch.
#include "core/calendar.h"
#include "data/data_fixture.h"
#include "data/parse_commands.h"
#include "data/parse_format.h"
#include "values/number_text.h"

namespace tarvo::data_test {
namespace {

using V = std::vector<std::string>;

const FormatSettings kPlain{};

WordTests realTests() {
    return {[](std::string_view w) { return dateValue(w, 1, 90).has_value(); },
            [](std::string_view w) { return timeValue(w, 1).has_value(); },
            [](std::string_view w) { return valueText(w, kPlain).has_value(); }};
}

TEST(ParseFormat, FormatLinesMadeFromALine) {
    struct Case {
        const char* line;
        const char* format;
    };
    const Case cases[] = {
        {"Smith    12/05/89  1,234.50", "L>>>>****D>>>>>>>**V>>>>>>>"},
        {" 12:30 x 5%", "*T>>>>*L*V>"},
        {"a", "L"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(makeFormatLine(c.line, realTests()), c.format) << c.line;
}

TEST(ParseFormat, ValidFormatLines) {
    struct Case {
        const char* format;
        bool valid;
    };
    const Case cases[] = {
        {"L>>>*D>>V", true}, {"S>*T", true}, {"", true},      {"***", true},
        {">L", false},       {"L*>", false}, {"L>>X", false}, {"l>>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(validFormatLine(c.format), c.valid) << c.format;
}

TEST(ParseFormat, DataLinesSplitIntoFields) {
    struct Case {
        const char* what;
        const char* format;
        const char* line;
        V fields;  // kind letter and text
    };
    const Case cases[] = {
        {"the made line",
         "L>>>>****D>>>>>>>**V>>>>>>>",
         "Smith    12/05/89  1,234.50",
         {"L:Smith", "D:12/05/89", "V:1,234.50"}},
        // A number one character past its field is read whole.
        // A field keeps the blanks it starts with.
        {"past the field", "V>>*L>>>", "1234 abc", {"V:1234", "L: abc"}},
        {"last field runs on", "L>>*V", "ab 12345", {"L:ab", "V:12345"}},
        // The label runs into the gap: it ends before the gap's last blank,
        // and the number keeps its first digit.
        {"label into the gap", "L>>>****V>>>", "abcdef 123456", {"L:abcdef", "V:123456"}},
        {"label to the gap's blanks", "L>>>****V>>>", "abcdef  12", {"L:abcdef", "V:12"}},
        {"label and label", "L>>>**L>>>", "abcdef gh", {"L:abcdef", "L: gh"}},
        {"skipped field", "L>>*S>>>*V>>", "ab  xyz  12", {"L:ab", "V:12"}},
        // Text before the first field: the whole line is one label.
        {"text before", "***V>>", "ab 12", {"L:ab 12"}},
        // What lies beyond the last field is one label; blanks are none.
        {"rest", "V>", "12 more words", {"V:12", "L: more words"}},
        {"blank rest", "V>>>>>", "12    ", {"V:12"}},
        {"short line", "L>>>*V>>", "abc", {"L:abc"}},
        {"empty field", "L>>*V>>*L", "ab     c", {"L:ab", "V:", "L:c"}},
        {"no fields", "****", "abc", {"L:abc"}},
    };
    for (const Case& c : cases) {
        V got;
        for (const ParseField& f : splitDataLine(c.format, c.line))
            got.push_back(std::string(1, f.kind) + ":" + f.text);
        EXPECT_EQ(got, c.fields) << c.what;
    }
}

// ------------------------------------------------------------- the commands

class ParseTest : public DataTest {
  protected:
    ParseTest() { parse.registerIn(dispatch); }
    void pointerAt(int column, int row) {
        h.view.pointerColumn = column;
        h.view.pointerRow = row;
    }
    uint16_t alignmentAt(int column, int row) {
        return store().cellLocate(column, row) ? store().currentFlags() & CellFlags::kAlignMask
                                               : 0xffff;
    }
    std::string serial(const char* date) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "%d", *dateValue(date, 1, 90));
        return buf;
    }

    std::vector<bool> busy;
    ParseCommands parse{
        CommandWorld{*h.store, h.stack, h.view, pointer, movement, settings, image, checks,
                     dispatch, prompts, host},
        ParseParts{h.settings, [] { return 90; }, [this](bool b) { busy.push_back(b); }}};
};

TEST_F(ParseTest, CreateAFormatLineAboveTheDataAndParseIt) {
    h.label(1, 1, "'Smith    12/05/89  1,234.50");
    h.label(1, 2, "'Jones    1/2/90     7");
    pointerAt(1, 1);
    EXPECT_EQ(run(3034), MenuResult::kEscape);
    EXPECT_EQ(column(1, 1, 4), (V{"'L>>>>****D>>>>>>>**V>>>>>>>", "'Smith    12/05/89  1,234.50",
                                  "'Jones    1/2/90     7", "-"}));
    EXPECT_EQ(alignmentAt(1, 1), CellFlags::kAlignNonPrinting);

    prompts.ranges = {"A1..A3", "C1"};
    EXPECT_EQ(run(3036), MenuResult::kStay);
    EXPECT_EQ(run(3037), MenuResult::kStay);
    EXPECT_EQ(prompts.asked, (std::vector<int>{284, 285}));
    EXPECT_EQ(run(3039), MenuResult::kEnd);
    EXPECT_EQ(row(1, 3, 5), (V{"'Smith", serial("12/05/89"), "1234.5"}));
    EXPECT_EQ(row(2, 3, 5), (V{"'Jones", serial("1/2/90"), "7"}));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.messages.empty());

    // The ranges are offered again; reset clears them.
    prompts.offers.clear();
    prompts.ranges = {""};
    run(3036);
    EXPECT_EQ(prompts.offers, (V{"A1..A3"}));
    EXPECT_EQ(run(3038), MenuResult::kStay);
    host.beeps = 0;
    run(3039);
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(ParseTest, ASecondFormatLineGovernsTheLinesAfterIt) {
    h.label(1, 1, "|L>>*V>>");
    h.label(1, 2, "'ab 12");
    h.number(1, 3, 99);  // no text: skipped
    h.label(1, 4, "|V>>*L>>");
    h.label(1, 5, "'34 cd");
    h.label(1, 6, "'x");  // outside the input column's rows
    prompts.ranges = {"A1..A5", "B10..B10"};
    run(3036);
    run(3037);
    run(3039);
    EXPECT_EQ(row(10, 2, 3), (V{"'ab", "12"}));
    EXPECT_EQ(row(11, 2, 3), (V{"34", "'cd"}));
    EXPECT_EQ(show(2, 12), "-");
}

TEST_F(ParseTest, FieldsThatDoNotReadAsTheirKindAreLabels) {
    h.label(1, 1, "|D>>>>>>*T>>>>*V>>");
    h.label(1, 2, "'notadate xx:yy abc");
    h.label(1, 3, "'1/2/90   12:30 -4");
    prompts.ranges = {"A1..A3", "C1"};
    run(3036);
    run(3037);
    run(3039);
    EXPECT_EQ(row(1, 3, 5), (V{"'notadate", "' xx:yy", "' abc"}));
    EXPECT_EQ(row(2, 3, 5), (V{serial("1/2/90"), "0.520833", "-4"}));
}

TEST_F(ParseTest, RefusalsAndFaults) {
    // The first cell is no format line; an invalid one.
    h.label(1, 1, "'L>>");
    prompts.ranges = {"A1..A3", "C1"};
    run(3036);
    run(3037);
    run(3039);
    EXPECT_EQ(host.messages, (std::vector<int>{221}));
    h.label(1, 1, "|L>>X");
    run(3039);
    EXPECT_EQ(host.messages.back(), 159);
    // An invalid format line further down stops the parse there.
    h.label(1, 1, "|L>>");
    h.label(1, 2, "'abc");
    h.label(1, 3, "|>>");
    host.messages.clear();
    run(3039);
    EXPECT_EQ(show(3, 1), "'abc");
    EXPECT_EQ(host.messages, (std::vector<int>{159}));

    // A refused write is shown once at the end; the other fields are written.
    checks.entryLocks = entry_lock::kOverLabel;
    h.label(1, 1, "|V>*V>");
    h.label(1, 2, "'11 22");
    h.label(1, 3, "'33 44");
    h.label(3, 1, "'keep");
    host.messages.clear();
    run(3039);
    EXPECT_EQ(row(1, 3, 4), (V{"'keep", "22"}));
    EXPECT_EQ(row(2, 3, 4), (V{"33", "44"}));
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgEntryLocked}));
}

TEST_F(ParseTest, CreatingAndEditingNeedAWritableTextCell) {
    h.number(1, 1, 5);
    pointerAt(1, 1);
    run(3034);
    run(3035);
    EXPECT_EQ(host.beeps, 2);
    // A line of blanks beeps and changes nothing.
    h.label(1, 2, "'   ");
    h.label(1, 3, "'next");
    pointerAt(1, 2);
    run(3034);
    EXPECT_EQ(host.beeps, 3);
    EXPECT_EQ(column(1, 2, 4), (V{"'   ", "'next", "-"}));
    // A protected cell.
    checks.globalProtection = true;
    h.label(1, 5, "'a b");
    pointerAt(1, 5);
    run(3034);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
    EXPECT_EQ(show(1, 5), "'a b");
    checks.globalProtection = false;

    // Editing offers the text without its prefix and keeps a format line.
    h.label(1, 7, "|L>>");
    pointerAt(1, 7);
    prompts.texts = {"V>>*L"};
    EXPECT_EQ(run(3035), MenuResult::kEscape);
    EXPECT_EQ(prompts.offers.back(), "L>>");
    EXPECT_EQ(show(1, 7), "'V>>*L");
    EXPECT_EQ(alignmentAt(1, 7), CellFlags::kAlignNonPrinting);
    prompts.texts = {std::nullopt};
    run(3035);
    EXPECT_EQ(show(1, 7), "'V>>*L");
}

TEST_F(ParseTest, CreatingMovesTheColumnDownToTheFirstEmptyCellOnly) {
    h.label(1, 1, "'a 1");
    h.number(1, 2, 7);
    h.stateCell(1, 3, CellFlags::kStateNA);
    h.label(1, 4, "'");  // an empty text stops the walk
    h.label(1, 5, "'stays");
    h.label(2, 2, "'beside");
    pointerAt(1, 1);
    run(3034);
    EXPECT_EQ(column(1, 1, 5), (V{"'L*V", "'a 1", "7", "NA", "'stays"}));
    EXPECT_EQ(show(2, 2), "'beside");
}

}  // namespace
}  // namespace tarvo::data_test
