// Text files read into the worksheet: host bytes to code page 437, lines,
// number tokens, and the import and file-choice commands.
#include "interchange/text_import.h"

#include "interchange/interchange_fixture.h"

namespace tarvo::interchange_test {
namespace {

TEST(TextImportLines, LineEndsTabsAndControlCharacters) {
    struct Case {
        std::string text;
        V lines;
    };
    // Some strings are split into two literals because a hex escape takes in every hex digit that
    // follows: unsplit, \x01 and the b after it would be one character. The tab after 12345678
    // already stands on a stop, column 8, so it runs on to 16 and gives eight spaces.
    const Case cases[] = {
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        // The last line needs no line feed; an empty last line is no line.
        {"one\ntwo", {"one", "two"}},
        {"one\n\nthree\n", {"one", "", "three"}},
        {"\r\n", {""}},
        {"", {}},
        // Tabs run to the next multiple of 8, counted from 0.
        {"a\tb", {"a       b"}},
        {"a\tb\tc\td\te\tf\tg\th\ti\tj",
         {"a       b       c       d       e       f       g       h       i       j"}},
        {"12345678\tx", {"12345678        x"}},
        // Other control characters are dropped.
        {"a\x01"
         "b\x1b"
         "c\n",
         {"abc"}},
    };
    for (const Case& c : cases) EXPECT_EQ(textImportLines(c.text), c.lines) << c.text;
}

TEST(TextImportLines, ALineLongerThanTheBufferGoesOnInTheNextRow) {
    // The ten characters over the limit must come out between the full piece and the next line, so
    // neither text nor order is lost.
    const std::string line(kTextLineLimit + 10, 'x');
    EXPECT_EQ(textImportLines(line + "\nend\n"),
              (V{std::string(kTextLineLimit, 'x'), std::string(10, 'x'), "end"}));
}

TEST(HostText, ValidUtf8BecomesCodePage437AndOtherBytesStay) {
    struct Case {
        std::string in, out;
    };
    // A valid sequence for a character the code page lacks becomes a single question mark, as the
    // three bytes of the euro sign do. A lone \xC3 opens a sequence that is never completed, so it
    // stays as a byte.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\x82"},
        {"\xE2\x82\xAC 5", "? 5"},
        {"\xC3\xBC"
         "ber \xE2\x94\x80",
         "\x81"
         "ber \xC4"},
        // Not UTF-8: taken as code page 437 already.
        {"caf\x82 \xC4", "caf\x82 \xC4"},
        {"\xC3", "\xC3"},
        // A byte-order mark is dropped.
        {"\xEF\xBB\xBFplain", "plain"},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(hostTextToCp437(c.in), c.out) << c.in;
}

TEST(NumberTokens, WhereANumberStartsAndEnds) {
    struct Case {
        const char* rest;
        size_t length;
    };
    // Length 0 means that no number starts here. An exponent without digits is left outside the
    // token (5ex gives 1), three exponent digits are taken (2e999 gives 5), but four refuse the
    // whole token (1E1234 gives 0). A lone sign still counts as a token of length 1, which leaves
    // its rejection to the parser.
    const Case cases[] = {
        {"12  x", 2}, {"-3.5e2 ", 6}, {"7%", 2},     {"+4", 2},  {".5", 2},
        {".x", 0},    {".", 0},       {"1.2.3", 3},  {"5e", 1},  {"5ex", 1},
        {"2E-3", 4},  {"2e999", 5},   {"1E1234", 0}, {"E12", 0}, {"abc", 0},
        {"3%%", 2},   {"-", 1},       {"1,234", 1},  {"9.", 2},  {"6e+12z", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(numberTokenLength(c.rest), c.length) << c.rest;
}

TEST(NumberTokens, NumbersAndQuotedTextsOfALine) {
    // The prefix keeps the kind of a token in the comparison, so a quoted 12 could not pass for
    // the number 12.
    auto shown = [](std::string_view line) {
        V out;
        for (const TextToken& t : numbersAndTexts(line))
            out.push_back((t.number ? "n:" : "t:") + t.text);
        return out;
    };
    EXPECT_EQ(shown("12  -3.5e2 \"abc\" 7%"), (V{"n:12", "n:-3.5e2", "t:abc", "n:7%"}));
    // The 1 and the E are skipped, then 1234 is a number.
    EXPECT_EQ(shown("1E1234"), (V{"n:1234"}));
    // Letters and commas outside quotes are skipped, so two commas in a row yield no empty token
    // and would not hold a column free.
    EXPECT_EQ(shown("a,1,\"b c\",,2"), (V{"n:1", "t:b c", "n:2"}));
    // A quote that is not closed drops the rest.
    EXPECT_EQ(shown("5 \"open 6 7"), (V{"n:5"}));
    EXPECT_EQ(shown("\"\""), (V{"t:"}));
}

// ------------------------------------------------------------- the commands

class TextCommandsTest : public InterchangeTest {
  protected:
    // Leaves the pointer alone: a test sets it first, since the import starts at that cell.
    MenuResult importFile(int number, const std::string& text) {
        work.write("IN.PRN", text);
        prompts.files = {name("IN.PRN")};
        return run(number);
    }
};

TEST_F(TextCommandsTest, NumbersAndQuotedTextsSpreadOverTheColumns) {
    pointerAt(2, 3);
    EXPECT_EQ(importFile(5079, "12  -3.5e2 \"abc\" 7%\r\n\r\n\"x\",1E1234\n"), MenuResult::kEnd);
    EXPECT_EQ(prompts.asked, (std::vector<int>{200}));
    EXPECT_EQ(prompts.extensions, (V{"PRN"}));
    EXPECT_EQ(row(3, 2, 5), (V{"12", "-350", "'abc", "0.07"}));
    // The empty line leaves its row as it was.
    EXPECT_EQ(row(4, 2, 3), (V{"-", "-"}));
    EXPECT_EQ(row(5, 2, 3), (V{"'x", "1234"}));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.messages.empty());
    // The whole import costs one recalculation, not one for each cell stored.
    EXPECT_EQ(host.recalcs, 1);
}

TEST_F(TextCommandsTest, LinesAsLabelsKeepTheirTextAndTheirPrefix) {
    pointerAt(1, 1);
    // A2 is filled beforehand so that the empty second line can be seen to step over it without
    // erasing it.
    h.number(1, 2, 5);
    importFile(5078, "first line, 12 \"x\"\n\n^centred\ncaf\xC3\xA9\n");
    EXPECT_EQ(column(1, 1, 4), (V{"'first line, 12 \"x\"", "5", "'centred", "'caf\x82"}));
    ASSERT_TRUE(store().cellLocate(1, 3));
    // The caret is taken off the text and becomes the alignment of the cell. The listing above
    // shows an apostrophe even for this centred label, so only the flags prove it. They belong to
    // the cell that cellLocate has just made current.
    EXPECT_EQ(store().currentFlags() & CellFlags::kAlignMask, CellFlags::kAlignCentre);
    // A line longer than a row holds goes on in the next row, whole.
    pointerAt(3, 1);
    importFile(5078, std::string(600, 'x') + "\n");
    EXPECT_EQ(column(3, 1, 2), (V{"'" + std::string(512, 'x'), "'" + std::string(88, 'x')}));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(TextCommandsTest, ARejectedTokenOrAFullWorksheetStopsTheImport) {
    struct Case {
        const char* what;
        int command;
        std::string text;
        int lastRow;
        std::vector<int> messages;
        V columnA;  // rows 1..3
    };
    // Whatever was stored before the stop remains. In the first case 2 reaches A2, the sign ends
    // the import with message 144, and the 4 of the next line never reaches A3.
    const Case cases[] = {
        // A lone sign is a token the parser rejects.
        {"bad token", 5079, "1\n2 - 3\n4\n", 100, {144}, {"1", "2", "-"}},
        {"past the last row", 5079, "1\n2\n3\n", 2, {kMsgBadAddress}, {"1", "2", "-"}},
        {"labels past the last row", 5078, "a\nb\nc\n", 2, {kMsgBadAddress}, {"'a", "'b", "-"}},
    };
    for (const Case& c : cases) {
        // All cases share one worksheet, so values and messages of the case before must go first.
        for (int r = 1; r <= 3; ++r) eraseCellValue(store(), 1, r, checks);
        store().setLimits(4, c.lastRow);
        host.messages.clear();
        pointerAt(1, 1);
        importFile(c.command, c.text);
        EXPECT_EQ(host.messages, c.messages) << c.what;
        EXPECT_EQ(column(1, 1, 3), c.columnA) << c.what;
    }
}

TEST_F(TextCommandsTest, AProtectedCellStopsTheImportWithItsMessage) {
    checks.entryLocks = entry_lock::kOverLabel;
    h.label(2, 1, "'keep");
    pointerAt(1, 1);
    // The number 2 is refused over the label in B1, and that ends the import: neither C1 nor the
    // second line is written. A DIF import, by contrast, goes on past a refused cell.
    importFile(5079, "1 2 3\n4\n");
    EXPECT_EQ(row(1, 1, 3), (V{"1", "'keep", "-"}));
    EXPECT_EQ(show(1, 2), "-");
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgEntryLocked}));
}

TEST_F(TextCommandsTest, AMissingFileChangesNothing) {
    prompts.files = {name("NONE.PRN")};
    EXPECT_EQ(run(5078), MenuResult::kStay);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgFileDoesNotExist}));
    // The file is found missing before the busy sign is switched on, so there is nothing to switch
    // off again.
    EXPECT_TRUE(busy.empty());
    prompts.files = {std::nullopt};
    EXPECT_EQ(run(5079), MenuResult::kStay);
}

TEST_F(TextCommandsTest, ChoosingAFileOfAType) {
    struct Case {
        int command;
        const char* extension;
    };
    const Case cases[] = {{5073, "WK?"}, {5074, "PRN"}, {5075, "PIC"}, {5076, "WKS"}};
    for (const Case& c : cases) {
        prompts.extensions.clear();
        prompts.asked.clear();
        // WK? is a pattern and no file name, so that case answers with a WK1 file. The comparison
        // goes through std::string to compare characters instead of pointers.
        prompts.files = {
            name("X." + std::string(c.extension == std::string("WK?") ? "WK1" : c.extension))};
        EXPECT_EQ(run(c.command), MenuResult::kEnd) << c.command;
        EXPECT_EQ(prompts.asked, (std::vector<int>{32})) << c.command;
        EXPECT_EQ(prompts.extensions, (V{c.extension})) << c.command;
        prompts.files = {std::nullopt};
        EXPECT_EQ(run(c.command), MenuResult::kEscape) << c.command;
    }
    // A chosen text file is offered by the text import.
    prompts.files = {name("CHOSEN.PRN")};
    run(5074);
    // Emptied after the choice, so that what is left comes from the import's own prompt. That
    // prompt records its offer even though it is then cancelled.
    prompts.offers.clear();
    prompts.files = {std::nullopt};
    run(5078);
    EXPECT_EQ(prompts.offers, (V{name("CHOSEN.PRN")}));
}

TEST_F(TextCommandsTest, ChoosingFromTheApplicationsLinkedFiles) {
    // Only neighbouring duplicates are folded: A, A, B, A is listed as A, B, A.
    links = {"A.WK1", "A.WK1", "B.WK1", "A.WK1"};
    // The first answer is a key the list does not know, which beeps and shows the list again; the
    // second one chooses.
    listAnswers = {ListChoice{ListChoice::Kind::kOtherKey, {}},
                   ListChoice{ListChoice::Kind::kChosen, "B.WK1"}};
    EXPECT_EQ(run(5077), MenuResult::kEnd);
    ASSERT_EQ(listsShown.size(), 2u);
    EXPECT_EQ(listsShown[0], (V{"A.WK1", "B.WK1", "A.WK1"}));
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(commands.chosenFile(), "B.WK1");

    listAnswers = {ListChoice{ListChoice::Kind::kCancelled, {}}};
    EXPECT_EQ(run(5077), MenuResult::kEscape);
    // With no linked files the command ends like a cancelled list. The count of 2 below includes
    // the beep from the first run.
    links.clear();
    EXPECT_EQ(run(5077), MenuResult::kEscape);
    EXPECT_EQ(host.beeps, 2);
}

}  // namespace
}  // namespace tarvo::interchange_test
