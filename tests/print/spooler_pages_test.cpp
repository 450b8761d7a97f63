// The spooler program's reading of the data file (damaged files refused with
// their reason), its switches, and the cells laid out on pages.
#include "print/spooler_pages.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Low byte first: 300 becomes 0x2C, 0x01. A value has to fit in 16 bits to read back unchanged.
std::string word(int v) {
    return {char(v & 0xFF), char(v >> 8)};
}

// Seven bytes stand before the text: row, column, the kind letter and the text's length. record(2,
// 3, 'R', "12") is 9 bytes, with 2 in its length word. The length always matches the text here, so
// a record with a wrong one has to be put together by hand.
std::string record(int row, int column, char kind, const std::string& text) {
    return word(row) + word(column) + kind + word(int(text.size())) + text;
}

// Rows 1..3, columns A..C (B hidden, C 6 wide), widths 9, 0, 6.
std::string smallFile(const std::string& records) {
    // The explicit lengths 5 and 3 keep the zero bytes inside the literals, where a plain C string
    // would end. The signature and four words (first and last row, first and last column) take 13
    // bytes and the widths bytes 13 to 15, so records begin at byte 16. The seven zero bytes are
    // the end record.
    return std::string("VRKd\0", 5) + word(1) + word(3) + word(1) + word(3) +
           std::string("\x09\x00\x06", 3) + records + std::string(7, '\0');
}

TEST(SpoolerRead, AFileReadsBack) {
    std::string error;
    auto d =
        readSpoolerData(smallFile(record(1, 1, 'L', "Name  ") + record(2, 3, 'R', "12")), error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->firstRow, 1);
    EXPECT_EQ(d->lastColumn, 3);
    // The hidden column keeps its place as a width of 0, so widths can still be indexed by column
    // minus first column.
    EXPECT_EQ(d->widths, (std::vector<std::uint8_t>{9, 0, 6}));
    ASSERT_EQ(d->cells.size(), 2u);
    EXPECT_EQ(d->cells[1].column, 3);
    EXPECT_EQ(d->cells[1].text, "12");
}

TEST(SpoolerRead, DamagedFilesAreRefusedWithTheirReason) {
    const std::string good = smallFile(record(1, 1, 'L', "Name  "));
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // The good file is 36 bytes long, so each cut falls in a known place: 10 bytes end inside the
    // range words, 15 leave two of the three widths, and one byte off the end breaks the end
    // record. The range up to column 300 has no widths after it yet is refused as a range, so that
    // check must come before the widths are read. The hand-made record claims 50 bytes of text and
    // has five.
    const Case cases[] = {
        {"", "not a spooler data file"},
        {"VRKx" + good.substr(4), "not a spooler data file"},
        {good.substr(0, 10), "not a spooler data file"},
        {std::string("VRKd\0", 5) + word(3) + word(1) + word(1) + word(1) + "\x09", "not a range"},
        {std::string("VRKd\0", 5) + word(1) + word(1) + word(1) + word(300), "not a range"},
        {good.substr(0, 15), "inside the column widths"},
        {good.substr(0, good.size() - 1), "before its end record"},
        {smallFile(record(4, 1, 'L', "x")), "outside the range"},
        {smallFile(record(1, 2, 'L', "x")), "hidden column"},
        {smallFile(record(1, 1, 'Q', "x")), "unknown kind"},
        {smallFile("").substr(0, 16) + word(1) + word(1) + "L" + word(50) + "short",
         "inside a cell's text"},
        {good + "x", "after the end record"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(readSpoolerData(c.bytes, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(SpoolerSwitches, TheTailsWords) {
    std::string error;
    // Small letters are accepted in a switch, while the application and port keep their text as
    // given, colon included.
    auto s = parseSpoolerSwitches({"C:\\APPS\\BUDGET", "/P:LPT1:", "/land", "/FIT"}, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->application, "C:\\APPS\\BUDGET");
    EXPECT_EQ(s->port, "LPT1:");
    EXPECT_TRUE(s->landscape);
    EXPECT_FALSE(s->portrait);
    EXPECT_TRUE(s->fitHorizontally && s->fitVertically);
    s = parseSpoolerSwitches({"X", "/P:OUT.PDF", "/HORZ", "/NFD"}, error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->fitHorizontally && !s->fitVertically && s->nfd);

    struct Bad {
        std::vector<std::string> words;
        const char* reason;
    };
    const Bad bad[] = {{{"/P:LPT1:"}, "no application"},
                       {{"X"}, "no port"},
                       {{"X", "/P:LPT1:", "/BIG"}, "unknown switch /BIG"},
                       {{"X", "Y", "/P:LPT1:"}, "more than one"}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(parseSpoolerSwitches(b.words, error));
        // The error string is not cleared between cases, so a refused call must write its own
        // reason; text left from the case before would not match.
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    }
}

SpoolData grid(std::vector<std::uint8_t> widths, int rows, std::vector<SpoolCell> cells) {
    SpoolData d;
    d.firstRow = 1;
    d.lastRow = rows;
    d.firstColumn = 1;
    // The column count has to be taken before the widths are moved away on the next line.
    d.lastColumn = int(widths.size());
    d.widths = std::move(widths);
    d.cells = std::move(cells);
    return d;
}

TEST(SpoolerLines, CellsInTheirColumns) {
    // Widths 9, 6, 0 (hidden), 8.
    const SpoolData d = grid({9, 6, 0, 8}, 4,
                             {{1, 1, 'L', "A long title  "},
                              {2, 1, 'L', "Name  "},
                              {2, 2, 'R', "12.5"},
                              {2, 4, 'R', " Right "},
                              {3, 1, 'C', " Mid "},
                              {3, 2, 'R', "1234567"},
                              {3, 4, 'D', "--------"},
                              {4, 1, 'L', "Cut by the next  "},
                              {4, 2, 'C', " x "}});
    // A right-aligned number leaves the last place of its column blank: "12.5" in 6 places is "
    // 12.5 ", and 1234567 needs 7 where 5 are left, so it becomes five asterisks. " Right " brings
    // its own blank and goes flush to the edge. The title runs over empty B, but in row 4 the text
    // stops after 9 characters because B has a record.
    const std::vector<std::string> expected{
        "A long title           ",
        "Name      12.5   Right",
        "   Mid   ***** --------",
        "Cut by th  x           ",
    };
    std::vector<std::string> lines = spooledLines(d);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // For a line of blanks the search gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        lines[i].erase(lines[i].find_last_not_of(' ') + 1);
        std::string e = expected[i];
        e.erase(e.find_last_not_of(' ') + 1);
        EXPECT_EQ(lines[i], e) << i;
    }
}

TEST(SpoolerPages, StripsAndPages) {
    // Five columns of 10 on pages 25 wide and 2 lines long: strips A-B, C-D,
    // E; five rows make three pages a strip.
    std::vector<SpoolCell> cells;
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 5; ++c)
            cells.push_back({r, c, 'L', std::string(1, char('A' + c - 1)) + std::to_string(r)});
    const SpoolData d = grid({10, 10, 10, 10, 10}, 5, cells);

    auto pages = layOutSpoolPages(d, 25, 2, false, false);
    // Three strips of three pages, in strip order: pages 0 to 2 are A-B, 3 to 5 are C-D and 6 to 8
    // are E. The last page of a strip holds only row 5 and is not padded to two lines.
    ASSERT_EQ(pages.size(), 9u);
    EXPECT_EQ(pages[0].strip, 0);
    EXPECT_EQ(pages[0].lines, (std::vector<std::string>{"A1        B1", "A2        B2"}));
    EXPECT_EQ(pages[2].lines, (std::vector<std::string>{"A5        B5"}));
    EXPECT_EQ(pages[3].strip, 1);
    EXPECT_EQ(pages[3].lines.front(), "C1        D1");
    EXPECT_EQ(pages[8].lines, (std::vector<std::string>{"E5"}));

    // Fitting across makes one strip of all 50 places, wider than the page's 25, so only the rows
    // still divide it. Fitting down does the reverse: three strips, each with its five rows on one
    // page.
    pages = layOutSpoolPages(d, 25, 2, true, false);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].lines.front(), "A1        B1        C1        D1        E1");
    pages = layOutSpoolPages(d, 25, 2, false, true);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].lines.size(), 5u);
    pages = layOutSpoolPages(d, 25, 2, true, true);
    ASSERT_EQ(pages.size(), 1u);

    // The count, made without laying the pages out, agrees with them.
    for (const bool across : {false, true})
        for (const bool down : {false, true})
            EXPECT_EQ(countSpoolPages(d, {25, 2, across, down}),
                      layOutSpoolPages(d, 25, 2, across, down).size())
                << across << down;

    // A column wider than the page is a strip of its own, cut.
    const SpoolData wide = grid({4, 30}, 1, {{1, 1, 'L', "ab"}, {1, 2, 'D', std::string(30, '=')}});
    // 4 + 30 passes 25, so the second column starts a new strip, where it loses its last 5
    // characters.
    pages = layOutSpoolPages(wide, 25, 10, false, false);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].lines.front(), "ab");
    EXPECT_EQ(pages[1].lines.front(), std::string(25, '='));
}

// Lines are made a strip at a time: a left text running on over empty
// columns goes on in the next strip, a later record of the same cell prints
// over an earlier one, and a page sink that stops ends the layout.
TEST(SpoolerPages, StripsCutRunningTextsAndSinksMayStop) {
    // Two columns of 6 do not fit in 8, so each is its own strip and the text in A1 is cut every 6
    // characters.
    const SpoolData d = grid({6, 6, 6}, 2,
                             {{1, 1, 'L', "Runs on over B and C  "},
                              {2, 1, 'L', "first"},
                              {2, 1, 'L', "again"},
                              {2, 3, 'R', "7"}});
    const auto pages = layOutSpoolPages(d, 8, 10, false, false);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].lines, (std::vector<std::string>{"Runs o", "again"}));
    // Row 2 has nothing in B but still gives an empty line, which keeps the rows level from strip
    // to strip.
    EXPECT_EQ(pages[1].lines, (std::vector<std::string>{"n over", ""}));
    EXPECT_EQ(pages[2].lines, (std::vector<std::string>{" B and", "    7"}));

    struct Stopping : SpoolPageSink {
        // True for the first page and false for the second, so the layout is told to stop with one
        // of its three pages still to come. The count of 2 below shows that no page is begun after
        // the refusal.
        bool beginPage(int) override { return ++pages < 2; }
        bool line(std::string_view) override { return true; }
        bool endPage() override { return true; }
        int pages = 0;
    } stopping;
    EXPECT_FALSE(layOutSpoolPages(d, {8, 10, false, false}, stopping));
    EXPECT_EQ(stopping.pages, 2);
}

}  // namespace
}  // namespace tarvo
