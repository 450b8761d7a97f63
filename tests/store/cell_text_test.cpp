// Texts of records: in the record, in chunks, in the TextArea; label runs;
// values pushed onto and stored from the value stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/cell_store_fixture.h"

namespace tarvo {
namespace {

// Its own fixture name, so that these cases are instantiated once.
class CellText : public testing::StoreTest {};
using F = CellFlags;

// Builds a text of a given length by cycling through 26 consecutive character codes from the seed,
// so a misplaced or swapped piece shows up when compared. With seed 'C' it starts "CDEFGHIJ".
// Seeds late in the alphabet run past code 127, so high bytes are exercised as well; no byte is
// ever zero.
std::string textOf(int length, char seed = 'a') {
    std::string s;
    for (int i = 0; i < length; ++i) s += char(seed + i % 26);
    return s;
}

// Checks the length-to-chunk table twice: against the pure computation and against the drop in
// free slots when a text is really stored. The free count is taken once the empty cell exists, so
// only the text itself is measured.
TEST_P(CellText, ChunkCountsFollowTheStoredLength) {
    struct Case {
        // Up to 6 characters need no chunk. The longer entries fit four characters outside the
        // chunks and ten in each chunk: 14 gives (14 - 4) / 10 = 1, 15 rounds up to 2, 24 is still
        // 2 and 25 needs 3.
        int length, chunks;
    } cases[] = {{0, 0},  {1, 0},  {6, 0},  {7, 1},    {14, 1},
                 {15, 2}, {24, 2}, {25, 3}, {240, 24}, {1000, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(ChunkStore::chunkCount(c.length), c.chunks);
        for (uint16_t kind : {F::kKindLabel, F::kKindString}) {
            h->putLabel(1, 1, "", 0);
            // setText and setFlags work on the current cell, so it has to be located before they
            // are called.
            ASSERT_TRUE(store().cellLocate(1, 1));
            store().setFlags(kind);
            int before = h->chunkFree();
            std::string text = textOf(c.length);
            store().setText(text);
            EXPECT_EQ(before - h->chunkFree(), c.chunks) << c.length;
            EXPECT_EQ(store().current().storedLength(), c.length);
            EXPECT_EQ(h->textAt(1, 1), text);
            store().setText("");  // the chunks go back
            EXPECT_EQ(h->chunkFree(), before) << c.length;
        }
    }
}

// A run spends two units of its stored length on top of the characters. Four characters therefore
// count as 6 and still fit in the record, while five count as 7 and take the first chunk, where an
// ordinary label could hold six without one.
TEST_P(CellText, RunLabelsKeepFourCharactersInTheRecord) {
    h->putLabel(2, 1, "", 0);
    ASSERT_TRUE(store().cellLocate(2, 1));
    int before = h->chunkFree();
    // The third argument is the number of rows the run covers; 0 makes the label an ordinary
    // one-row record again.
    store().setText("abcd", 4, 3);
    EXPECT_TRUE(store().current().isRun());
    EXPECT_EQ(store().current().runLength(), 3);
    EXPECT_EQ(store().current().storedLength(), 6);
    EXPECT_EQ(h->chunkFree(), before);
    EXPECT_EQ(store().getText(), "abcd");
    store().setText("abcde", 5, 3);
    EXPECT_EQ(before - h->chunkFree(), 1);
    EXPECT_EQ(store().current().storedLength(), 7);
    EXPECT_EQ(store().getText(), "abcde");
    EXPECT_TRUE(store().cellLocate(2, 3));  // the run covers rows 1..3
    EXPECT_FALSE(store().cellLocate(2, 4));
    // Row 1 is located again because the last lookup was for row 4, which has no cell, and the
    // next setText needs the run's record as current.
    store().cellLocate(2, 1);
    store().setText("abcdefghijklmnopqrstuvwxyz", 26, 0);  // back to one row
    EXPECT_FALSE(store().current().isRun());
    EXPECT_FALSE(store().cellLocate(2, 2));
    EXPECT_EQ(h->textAt(2, 1), "abcdefghijklmnopqrstuvwxyz");
}

// All the labels are written before the first is read back, so a text that damaged an earlier one
// would be noticed. Length n from 0 to 40 lands in row n + 1, which is why the 30-character text
// is found in row 31.
TEST_P(CellText, TextsRoundTripAndLongOnesAreCutToOneChunkPage) {
    std::vector<int> lengths;
    for (int n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int n : {239, 240, 241, 466 + 20, 5000}) lengths.push_back(n);
    int row = 1;
    for (int n : lengths) h->putLabel(3, row++, textOf(n, char('A' + n % 7)));
    row = 1;
    for (int n : lengths) EXPECT_EQ(h->textAt(3, row++), textOf(n, char('A' + n % 7))) << n;
    // The text is longer than a label can hold: the rest is dropped silently and exactly the first
    // kMaxStoredLength characters remain.
    h->putLabel(4, 1, textOf(20000));
    EXPECT_EQ(h->textAt(4, 1), textOf(ChunkStore::kMaxStoredLength));
    // A smaller buffer gets the text's start; the length is the whole.
    ASSERT_TRUE(store().cellLocate(3, 31));  // 30 characters
    char buffer[8];
    // The return value is the full length, not the number of bytes copied, so a caller can tell
    // that its buffer was too small. All 8 bytes carry text, here "CDEFGHIJ", with no terminator
    // among them; hence the explicit length when the string is built below.
    EXPECT_EQ(store().getText(buffer, sizeof buffer), 30);
    EXPECT_EQ(std::string(buffer, 8), textOf(30, char('A' + 30 % 7)).substr(0, 8));
}

// 200 texts of 9 chunks make 1800 slots in total. The seed changes from row to row, so a chain
// that strayed into a neighbour's chunks would read back differently.
TEST_P(CellText, ChunkPagesFillUpAndChainOn) {
    // 200 texts of 9 chunks each need more than one chunk page.
    for (int row = 1; row <= 200; ++row) h->putLabel(5, row, textOf(90, char('a' + row % 20)));
    EXPECT_GE(store().chunkStore().pageCount(), 2);
    for (int row = 1; row <= 200; ++row)
        ASSERT_EQ(h->textAt(5, row), textOf(90, char('a' + row % 20))) << row;
    // Dropped labels and string values give their chunks back.
    ChunkStore& chunks = store().chunkStore();
    int freeBefore = 0, freeAfter = 0;
    // Walks the chain of chunk pages. The test for the end sits after the addition, because a next
    // page of 0 marks the last page and that page's free slots must be counted too.
    for (uint16_t p = chunks.firstPage();; p = chunks.nextPage(p)) {
        freeBefore += chunks.freeSlots(p);
        if (chunks.nextPage(p) == 0) break;
    }
    store().deleteBlock(CellRange{{5, 1}, {5, 200}});
    for (uint16_t p = chunks.firstPage();; p = chunks.nextPage(p)) {
        freeAfter += chunks.freeSlots(p);
        if (chunks.nextPage(p) == 0) break;
    }
    // Each 90-character text returns (90 - 4) / 10, rounded up, that is 9 chunks, so 1800 slots
    // must be free again across the chain.
    EXPECT_EQ(freeAfter - freeBefore, 200 * ChunkStore::chunkCount(90));
    EXPECT_EQ(store().recordCount(), 0);
}

// Uses a harness of its own instead of the fixture, since the case depends on one particular
// memory setup.
TEST(CellChunks, TheResidualBlockServesAsASmallChunkPage) {
    testing::StoreHarness h(testing::kStoreSetups[2]);  // 12 pages and 8 KB of DOS memory
    CellStore& s = *h.store;
    // Take every conventional page so that the residual block is handed out.
    for (int row = 1; row <= 20 * kRecordsPerPage; row += 1000)
        s.createBlock(9, row, 9, row + 999, 0);
    ASSERT_GT(h.pages->residualParagraphs(), 0u);
    // Fill the first chunk page: the next text goes to the residual block.
    for (int row = 1; row <= 1364 / 3 + 1; ++row) h.putLabel(6, row, textOf(25));
    EXPECT_TRUE(s.chunkStore().usesResidual());
    // A slot is 12 bytes and one slot of the block is not usable for texts. A block of 100
    // paragraphs would give 1600 / 12 = 133, less one, so 132 slots.
    EXPECT_EQ(s.chunkStore().usableSlots(ChunkStore::kResidualPage),
              int(h.pages->residualParagraphs() * 16 / 12) - 1);
    for (int row = 1; row <= 1364 / 3 + 1; ++row) ASSERT_EQ(h.textAt(6, row), textOf(25));
}

// A label in the TextArea keeps its page in word 3 of the record and its offset in word 2. The
// space first reserved for it can be written again; only a text longer than that space moves the
// label to the current write position.
TEST_P(CellText, TextAreaLabelsReadBackWhatWasWrittenLast) {
    const uint16_t areaLabel = F::kKindLabel | F::kLabelInTextArea;
    ASSERT_TRUE(store().ensureCell(536, 1, areaLabel));
    TextPosition start = store().textArea().writePosition();
    store().setText(textOf(100));
    EXPECT_EQ(store().getText(), textOf(100));
    EXPECT_EQ(store().current().word(3), start.page);
    EXPECT_EQ(store().current().word(2), start.offset);
    store().setText("short");  // in place, and reads back as the shorter text
    EXPECT_EQ(store().getText(), "short");
    // Rewriting in place must not move the write position: it still stands right after the first
    // 100 bytes.
    EXPECT_EQ(store().textArea().writePosition().offset, start.offset + 100);
    // The space keeps its original size of 100 although the text in it had shrunk to 5 characters,
    // so 90 characters go back to the same offset.
    store().setText(textOf(90, 'k'));  // still fits the first space
    EXPECT_EQ(store().getText(), textOf(90, 'k'));
    EXPECT_EQ(store().current().word(2), start.offset);
    store().setText(textOf(101, 'm'));  // longer: appended
    EXPECT_EQ(store().getText(), textOf(101, 'm'));
    EXPECT_EQ(store().current().word(2), start.offset + 100);
    // A text that would pass byte 16380 starts a new page.
    TextArea& area = store().textArea();
    // Moves the write position to 10 bytes before the end of the usable part, so that the
    // 11-character text below is the shortest that no longer fits.
    area.reserve(TextArea::kUsableBytes - area.writePosition().offset - 10);
    uint16_t oldPage = area.writePosition().page;
    ASSERT_TRUE(store().ensureCell(536, 2, areaLabel));
    store().setText(textOf(11));
    EXPECT_NE(store().current().word(3), oldPage);
    EXPECT_EQ(store().current().word(2), 0);
    EXPECT_EQ(h->textAt(536, 2), textOf(11));
    // The first label still reads from the old page after the area has gone on to a new one.
    EXPECT_EQ(h->textAt(536, 1), textOf(101, 'm'));
}

// The baseline is taken while the 50-character text holds its 5 chunks, so both checks expect
// exactly 5 more free slots once the text is gone, whether setFlags or setDouble released it.
TEST_P(CellText, ChangingTheKindDropsTheOldText) {
    h->putLabel(1, 1, textOf(50));
    int free = h->chunkFree();
    ASSERT_TRUE(store().cellLocate(1, 1));
    store().setFlags(F::kKindDouble);
    EXPECT_EQ(h->chunkFree(), free + ChunkStore::chunkCount(50));
    store().setDouble(2.5);
    EXPECT_EQ(h->numberAt(1, 1), 2.5);
    store().setFlags(F::kKindString);  // no text is read out of the number
    EXPECT_EQ(store().getText(), "");
    store().setText(textOf(50));
    store().setDouble(4.0);  // a number over a text releases it too
    EXPECT_EQ(store().current().kind(), F::kKindDouble);
    EXPECT_EQ(h->chunkFree(), free + ChunkStore::chunkCount(50));
}

TEST_P(CellText, PushesCellValuesAndTexts) {
    ValueStack& vs = stack();
    h->putNumber(1, 1, 2.5);
    ASSERT_TRUE(store().ensureCell(1, 2, F::kKindInteger));
    store().setInteger(-7);
    h->putLabel(1, 3, "label text", F::kAlignCentre);
    ASSERT_TRUE(store().ensureCell(1, 4, F::kKindString));
    store().setText("string");
    ASSERT_TRUE(store().ensureCell(1, 5, F::kStateErr));
    ASSERT_TRUE(store().ensureCell(1, 6, F::kStateNA));
    ASSERT_TRUE(store().ensureCell(1, 7, F::kStateNoValue | F::kKindLabel | F::kAlignRight));

    // Rows 5 and 6 push their state instead of a value. Row 7 is a label without a value and row 8
    // was never created; both push an empty text, so a failed lookup is a valid start for
    // pushCellValue.
    struct Case {
        int row;
        ValueTag tag;
        std::string text;
    } values[] = {{1, ValueTag::kDouble, ""},
                  {2, ValueTag::kLong, ""},
                  {3, ValueTag::kText, "label text"},
                  {4, ValueTag::kText, "string"},
                  {5, ValueTag::kErr, ""},
                  {6, ValueTag::kNA, ""},
                  {7, ValueTag::kText, ""},
                  {8, ValueTag::kText, ""}};
    for (const Case& c : values) {
        store().cellLocate(1, c.row);
        store().pushCellValue();
        // One push must leave exactly one entry, so that the pop at the end of the round empties
        // the stack for the next row.
        ASSERT_EQ(vs.level(), 1);
        EXPECT_EQ(vs.topTag(), c.tag) << c.row;
        if (c.tag == ValueTag::kText) {
            EXPECT_EQ(vs.topText(), c.text) << c.row;
        }
        vs.pop();
    }
    store().cellLocate(1, 1);
    store().pushCellValue();
    EXPECT_EQ(vs.doubleAt(1), 2.5);
    vs.pop();
    store().cellLocate(1, 2);
    store().pushCellValue();
    EXPECT_EQ(vs.longAt(1), -7);
    vs.pop();

    // The prefix character is rebuilt from the alignment flag. Row 7 has no text, so only its
    // right-alignment prefix is pushed, while ERR and NA keep their own tags and get no prefix.
    struct Prefix {
        int row;
        ValueTag tag;
        std::string text;
    } prefixed[] = {{3, ValueTag::kText, "^label text"},
                    {7, ValueTag::kText, "\""},
                    {5, ValueTag::kErr, ""},
                    {6, ValueTag::kNA, ""}};
    for (const Prefix& c : prefixed) {
        store().cellLocate(1, c.row);
        store().pushLabelWithPrefix();
        EXPECT_EQ(vs.topTag(), c.tag) << c.row;
        if (c.tag == ValueTag::kText) {
            EXPECT_EQ(vs.topText(), c.text) << c.row;
        }
        vs.pop();
    }
    for (uint16_t align :
         {F::kAlignLeft, F::kAlignRight, F::kAlignCentre, F::kAlignRepeat, F::kAlignNonPrinting}) {
        h->putLabel(2, 1, "x", align);
        store().cellLocate(2, 1);
        store().pushLabelWithPrefix();
        // The alignment flag shifted down by 4 bits is the index into the prefix characters, in
        // the order left, right, centre, repeat, non-printing. Centre gives index 2, so the
        // expected text is "^x".
        EXPECT_EQ(vs.topText(), std::string(1, "'\"^\\|"[align >> 4]) + "x");
        vs.pop();
    }
    store().cellLocate(1, 3);
    store().pushCellText();
    EXPECT_EQ(vs.topText(), "label text");
    vs.pop();
    store().cellLocate(1, 1);
    // pushCellText on a number pushes an empty text and does not format the value.
    store().pushCellText();
    EXPECT_EQ(vs.topText(), "");
    vs.pop();
}

// Storing replaces the kind and the state of the cell but must leave the bits under kKeptOnStore
// as they were. All cases go into the same cell in turn, so each one also has to replace what the
// previous one left there.
TEST_P(CellText, StoringStackValuesKeepsMarksAndFormat) {
    ValueStack& vs = stack();
    const uint16_t marks = F::kInputCell | F::kDrillDown | F::kProtected | F::kEntryMade | 0x2A;
    ASSERT_TRUE(store().ensureCell(3, 3, marks | F::kKindString));
    store().setText(textOf(40));
    int free = h->chunkFree();
    struct Case {
        void (*push)(ValueStack&);
        uint16_t kind, state;
    } cases[] = {
        {[](ValueStack& s) { s.pushSmall(-3); }, F::kKindInteger, F::kStateValue},
        {[](ValueStack& s) { s.pushLong(100000); }, F::kKindInteger, F::kStateValue},
        {[](ValueStack& s) { s.pushDouble(0.25); }, F::kKindDouble, F::kStateValue},
        {[](ValueStack& s) { s.pushText("a text value"); }, F::kKindString, F::kStateValue},
        {[](ValueStack& s) { s.pushNA(); }, F::kKindDouble, F::kStateNA},
        {[](ValueStack& s) { s.pushErr(); }, F::kKindDouble, F::kStateErr},
    };
    for (const Case& c : cases) {
        c.push(vs);
        ASSERT_TRUE(store().cellLocate(3, 3));
        // The argument is the stack level to read. The value stays on the stack, so the caller
        // pops it.
        store().storeStackValue(vs.level());
        vs.pop();
        EXPECT_EQ(store().currentFlags() & F::kKeptOnStore, marks);
        EXPECT_EQ(store().current().kind(), c.kind);
        EXPECT_EQ(store().current().state(), c.state);
    }
    // The free count was taken with the 40-character text stored, hence 4 more slots now. The
    // 12-character text of the fourth case took a chunk in between, which the NA stored after it
    // gave back.
    EXPECT_EQ(h->chunkFree(), free + ChunkStore::chunkCount(40));  // the old text went back
    store().cellLocate(3, 3);
    store().storeStackValue(0);  // nothing on the stack: ERR
    EXPECT_EQ(store().current().state(), F::kStateErr);
    vs.pushText("back");
    store().storeStackValue(1);
    vs.pop();
    EXPECT_EQ(h->textAt(3, 3), "back");
    vs.pushDouble(1.5);
    store().cellLocate(3, 3);
    store().storeStackValue(1);
    vs.pop();
    EXPECT_EQ(h->numberAt(3, 3), 1.5);
}

// --- label runs

struct RunShape {
    int row, length;
    std::string text;
};

// Lists the records of a column from top to bottom. A run appears once, at its first row, and an
// ordinary record has length 1; "#" stands for a record that is not a label. The walk makes each
// record current, so a caller must locate its cell again afterwards.
std::vector<RunShape> shapeOf(CellStore& s, int column) {
    std::vector<RunShape> out;
    for (int r = s.columnStart(column, 1); r != CellStore::kEnd; r = s.columnNext())
        out.push_back({r, s.current().runLength(), s.current().isLabel() ? s.getText() : "#"});
    return out;
}

// Needed by EXPECT_EQ on vectors of shapes, which compares them element by element.
bool operator==(const RunShape& a, const RunShape& b) {
    return a.row == b.row && a.length == b.length && a.text == b.text;
}
// GoogleTest finds this function by argument-dependent lookup and prints a shape as "1x3:item"
// when a comparison fails.
void PrintTo(const RunShape& r, std::ostream* os) {
    *os << r.row << "x" << r.length << ":" << r.text;
}

TEST_P(CellText, EqualLabelsMergeIntoRuns) {
    CellStore& s = store();
    s.storeLabel(1, 1, 0, "'item");
    s.storeLabel(1, 2, 0, "'item");
    s.storeLabel(1, 3, 0, "'item");
    EXPECT_EQ(shapeOf(s, 1), (std::vector<RunShape>{{1, 3, "item"}}));
    s.storeLabel(1, 2, 0, "'item");  // the same label inside the run: nothing changes
    EXPECT_EQ(shapeOf(s, 1), (std::vector<RunShape>{{1, 3, "item"}}));
    s.storeLabel(1, 5, 0, "'item");
    // Row 4 closes the gap: the run of rows 1 to 3 and the single label in row 5 become one run of
    // 5, and the record of row 5 disappears.
    s.storeLabel(1, 4, 0, "'item");  // joins the run above and the label below
    EXPECT_EQ(shapeOf(s, 1), (std::vector<RunShape>{{1, 5, "item"}}));
    EXPECT_EQ(s.recordCount(), 1);

    s.storeLabel(2, 8, 0, "'below");
    // The merge also works upwards: the record below now starts at row 7 instead of 8 and covers
    // two rows.
    s.storeLabel(2, 7, 0, "'below");  // merges with the record below
    EXPECT_EQ(shapeOf(s, 2), (std::vector<RunShape>{{7, 2, "below"}}));
    s.storeLabel(2, 6, 0, "^below");  // another alignment: no merge
    EXPECT_EQ(shapeOf(s, 2), (std::vector<RunShape>{{6, 1, "below"}, {7, 2, "below"}}));
    ASSERT_TRUE(s.cellLocate(2, 6));
    EXPECT_EQ(s.currentFlags() & F::kAlignMask, F::kAlignCentre);
    EXPECT_TRUE(s.currentFlags() & F::kProtected);
    // A leading prefix character sets the alignment. Without one the cell keeps its centre
    // alignment, which still differs from that of the run below.
    s.storeLabel(2, 6, 0, "below");  // no prefix: the cell's alignment stays
    ASSERT_TRUE(s.cellLocate(2, 6));
    EXPECT_EQ(s.currentFlags() & F::kAlignMask, F::kAlignCentre);

    // An ordinary record taken over by the run above is deleted.
    s.storeLabel(3, 1, 0, "'long label text");
    h->putNumber(3, 2, 5);
    s.storeLabel(3, 2, 0, "'long label text");
    EXPECT_EQ(shapeOf(s, 3), (std::vector<RunShape>{{1, 2, "long label text"}}));
}

TEST_P(CellText, StoringIntoARunSplitsIt) {
    CellStore& s = store();
    const std::string text = "five row run";
    for (int row = 1; row <= 5; ++row) s.storeLabel(4, row, 0, text);
    ASSERT_EQ(shapeOf(s, 4), (std::vector<RunShape>{{1, 5, text}}));
    // A value into the middle row: a run of 2, the cell, a run of 2.
    s.splitRunForValue(4, 3);
    ASSERT_TRUE(s.cellLocate(4, 3));
    s.setFlags(F::kKindDouble);
    s.setDouble(42);
    EXPECT_EQ(shapeOf(s, 4), (std::vector<RunShape>{{1, 2, text}, {3, 1, "#"}, {4, 2, text}}));
    EXPECT_EQ(h->numberAt(4, 3), 42);

    // Another label at the run's first row: the run moves down.
    s.storeLabel(4, 4, 0, "'other");
    EXPECT_EQ(shapeOf(s, 4),
              (std::vector<RunShape>{{1, 2, text}, {3, 1, "#"}, {4, 1, "other"}, {5, 1, text}}));
    // And into the second row of a run of two: the upper part becomes single.
    s.storeLabel(4, 2, 0, "'other");
    EXPECT_EQ(shapeOf(s, 4),
              (std::vector<RunShape>{
                  {1, 1, text}, {2, 1, "other"}, {3, 1, "#"}, {4, 1, "other"}, {5, 1, text}}));
}

// The block covers rows 2 to 8 of two columns. The run in column 1 starts inside it but reaches to
// row 10, so its record has to move to row 9 with length 2; the run in column 2 lies wholly inside
// and disappears.
TEST_P(CellText, DeleteBlockCutsRunsThatReachBelowIt) {
    CellStore& s = store();
    const std::string text = "a run of eight rows";
    for (int row = 3; row <= 10; ++row) s.storeLabel(1, row, 0, text);
    for (int row = 3; row <= 4; ++row) s.storeLabel(2, row, 0, text);
    s.deleteBlock(CellRange{{1, 2}, {2, 8}});
    EXPECT_EQ(shapeOf(s, 1), (std::vector<RunShape>{{9, 2, text}}));
    EXPECT_TRUE(shapeOf(s, 2).empty());
    s.deleteBlock(CellRange{{1, 9}, {1, 9}});  // one row left: an ordinary label
    EXPECT_EQ(shapeOf(s, 1), (std::vector<RunShape>{{10, 1, text}}));
    ASSERT_TRUE(s.cellLocate(1, 10));
    EXPECT_FALSE(s.current().isRun());
}

// Asking for the first row of a run of three leaves two records: an ordinary one in row 1 and the
// rest of the run below it. Row 0 is refused, as rows count from 1.
TEST_P(CellText, EnsureCellGivesARunCellItsOwnRecord) {
    CellStore& s = store();
    for (int row = 1; row <= 3; ++row) s.storeLabel(1, row, 0, "'abc");
    ASSERT_TRUE(s.ensureCell(1, 1, 0));
    EXPECT_FALSE(s.current().isRun());
    EXPECT_EQ(s.current().row, 1);
    EXPECT_EQ(shapeOf(s, 1).size(), 2u);
    EXPECT_FALSE(s.ensureCell(1, 0, 0));
}

// Runs the parameterised cases once for each memory setup. GoogleTest requires the names made by
// setupName to be unique.
INSTANTIATE_TEST_SUITE_P(Memory, CellText, ::testing::ValuesIn(testing::kStoreSetups),
                         testing::setupName);

}  // namespace
}  // namespace tarvo
