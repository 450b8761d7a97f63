// Damaged application files: every way a section can fail to hold what it
// should ends with "Not a valid input file" and the file's name, never a
// crash, a hang or a read outside the data.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "formula/opcodes.h"
#include "shell/loader_harness.h"

namespace tarvo {
namespace {

using namespace testing;

// A plain label gets its text from the label stream; a code label, with kLabelInTextArea added,
// gets its content from the code section.
constexpr int kLabel = CellFlags::kKindLabel;
constexpr int kCodeLabel = CellFlags::kKindLabel | CellFlags::kLabelInTextArea;

// A worksheet section written record by record, for arrays the store would
// never make.
struct RawWorksheet {
    // Written as two words, flags and row. The column is not stored with the record; the column
    // index in the image has to tell it.
    struct Record {
        int column;
        uint16_t flags;
        int16_t row;
    };
    struct Label {
        // Page and offset name the record the text belongs to. A run carries an extra length word,
        // which bytes() leaves out for -1.
        uint16_t page, offset;
        int runLength;  // -1: no run length word
        std::string text;
    };
    WorksheetImage image;
    WorksheetTexts texts;
    std::vector<Record> records;  // in array order
    std::vector<Label> labels;
    bool endLabels = true;

    RawWorksheet() {
        image.set(image::lastColumn, 256);
        image.set(image::lastRow, 8192);
        image.set(image::lastFormatIndex, -1);
    }
    // The column index from the records' columns.
    void index() {
        // Entry c gets the position of the first record whose column is c or higher, so records
        // must be sorted by column. With columns 1, 1, 537, 537, entries 0 and 1 point to record
        // 0, entries 2 to 537 to record 2, and later ones to 4, the end. After a change to
        // records, index and records agree again only once this is called.
        long at = 0;
        size_t r = 0;
        for (int c = 0; c <= ColumnIndex::kEndEntry; ++c) {
            while (r < records.size() && records[r].column < c) ++r, ++at;
            RecordPosition p = RecordPosition::ofIndex(at);
            image.set(image::columnIndexPage, c, p.page);
            image.set(image::columnIndexOffset, c, p.offset);
        }
    }
    std::vector<uint8_t> bytes() const {
        // Three streams, compressed separately and joined in this order: the image with its texts,
        // the records, the label texts.
        StreamBytes one, two, three;
        one.bytes(std::vector<uint8_t>(image.bytes().begin(), image.bytes().end()));
        for (const auto& t : texts) one.text(t);
        for (const auto& r : records) two.word(r.flags).word(static_cast<uint16_t>(r.row));
        for (const auto& l : labels) {
            three.word(l.page).word(l.offset);
            if (l.runLength >= 0) three.word(static_cast<uint16_t>(l.runLength));
            three.text(l.text);
        }
        if (endLabels) three.word(0xFFFF).word(0xFFFF);
        std::vector<uint8_t> out = one.compressed();
        for (const auto& s : {two.compressed(), three.compressed()})
            out.insert(out.end(), s.begin(), s.end());
        return out;
    }
};

// Code section entries written raw.
std::vector<uint8_t> rawCode(const std::vector<CodeBlockEntry>& blocks, bool end = true) {
    // Each entry is column, row and code, all in one stream; column 0 with row 0xFFFF closes it.
    // Passing end as false lets the stream stop without that mark.
    StreamBytes s;
    for (const auto& b : blocks) {
        s.word(static_cast<uint16_t>(b.column)).word(static_cast<uint16_t>(b.row));
        s.text(std::string(b.code.begin(), b.code.end()));
    }
    if (end) s.word(0).word(0xFFFF);
    return s.compressed();
}

std::vector<uint8_t> words(std::initializer_list<uint16_t> ws) {
    std::vector<uint8_t> out;
    for (uint16_t w : ws) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// A head for B1 (column - 1 = 1, row 1, length 4), then INT 1.
std::vector<uint8_t> headB1() {
    // Eleven bytes: the head word, the column byte, row and length words, then INT and its
    // operand, which the length 4 covers. There is no chain end, so callers add kChainEnd or
    // kContinue, or leave it off to make the chain run out.
    std::vector<uint8_t> b = words({op::kFormulaHead});
    b.push_back(1);
    auto rest = words({1, 4, op::kInt, 1});
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stream whose third code is beyond the dictionary (the next free code is
// 259 at that point).
std::vector<uint8_t> codeBeyondDictionary() {
    // 400 fits in nine bits, which go up to 511, so the reader gets it whole and has to refuse it
    // by comparing it with the dictionary. The code after it keeps the stream from simply ending
    // there.
    return packedCodes({{256, 9}, {'A', 9}, {'B', 9}, {400, 9}, {'C', 9}});
}

// Damage to the tree goes in before it is encoded; damage to the bytes
// after.
struct Case {
    const char* what;
    int stage;  // where the load stops: 1 resources, 2 settings, 3 title, 4 worksheet
    std::function<void(MenuTree&)> tree;
    std::function<void(AppBlockParts&)> parts = nullptr;
};

// The builder's parts with a worksheet of one label at A1 and two code
// blocks ready at (537, 1) and (537, 2); cases change what they need.
RawWorksheet baseWorksheet() {
    RawWorksheet w;
    // The label in row 5 has no text entry, which the loader accepts. It gives runs and row
    // numbers something to collide with.
    w.records = {{1, kLabel, 1},
                 {1, kLabel, 5},
                 {kCodeBlockColumn, kCodeLabel, 1},
                 {kCodeBlockColumn, kCodeLabel, 2}};
    w.index();
    w.labels = {{0, 0, -1, "first"}};
    return w;
}

// Replaces the whole worksheet section with w as it stands, so it has to come after the changes to
// w. codeBlocks is what the image claims, which need not match what p.code holds.
void useWorksheet(AppBlockParts& p, RawWorksheet w, uint32_t codeBlocks = 0) {
    w.image.set(image::codeBlockCount, codeBlocks);
    p.worksheet = w.bytes();
}

// Counts lead the resource section, low byte first. Bytes 0 and 1 set to 0x7FFF claim 32768
// records, and 0x40 in byte 3 raises the pool size to at least 16384 bytes. Tree indexes follow
// prepare(): 0 is the root, 1 File, 2 Save, 3 Quit.
const Case kCases[] = {
    // --- menus, dialogs and messages
    {"records cut short", 1, nullptr,
     [](AppBlockParts& p) { p.resources[0] = 0xFF, p.resources[1] = 0x7F; }},
    {"text pool cut short", 1, nullptr, [](AppBlockParts& p) { p.resources[3] = 0x40; }},
    {"child outside the table", 1, [](MenuTree& t) { t.nodes[0].firstChild = 99; }},
    {"sibling outside the table", 1, [](MenuTree& t) { t.nodes[1].next = 1000; }},
    {"sibling ring not closed", 1, [](MenuTree& t) { t.nodes[1].next = 2; }},
    {"node in two menus", 1, [](MenuTree& t) { t.nodes[2].firstChild = 1; }},
    {"menu inside itself", 1,
     [](MenuTree& t) {
         // File's ring (File, Quit) hangs below Save, which is below File.
         t.nodes[0].firstChild = MenuNode::kNone;
         // The root's link is cut so that File hangs in one menu only; unlike in the case above,
         // the circle itself must be noticed.
         t.nodes[2].firstChild = 1;
     }},
    {"name outside the pool", 1, [](MenuTree& t) { t.nodes[1].name = 5000; }},
    {"hint outside the pool", 1, [](MenuTree& t) { t.nodes[1].hint = 5000; }},
    {"message index cut short", 1, nullptr,
     [](AppBlockParts& p) { p.resources.resize(p.resources.size() - 100); }},
    {"more messages counted than there are", 1, nullptr,
     [](AppBlockParts& p) { p.resources[7] = 0x20; }},
    {"resident text outside its block", 1, nullptr,
     [](AppBlockParts& p) {
         // The first index entry (message 5, resident); two index entries
         // and two 80-byte records end the section.
         size_t entry = p.resources.size() - 2 * 80 - 2 * 6;
         // 160 + 12 puts the entry 172 bytes before the end. Its byte 4 set to 240 moves the
         // text's place beyond the resident block.
         p.resources[entry + 4] = 0xF0;
     }},
    {"tree stream with a code beyond the dictionary", 1, nullptr,
     [](AppBlockParts& p) {
         // Written after the counts, so those still read correctly and the failure comes from the
         // stream.
         auto bad = codeBeyondDictionary();
         std::copy(bad.begin(), bad.end(), p.resources.begin() + kResourceCountsBytes);
     }},
    // --- settings and menu state
    {"menu state for fewer records", 2, nullptr,
     [](AppBlockParts& p) {
         HeapDictionaryPages d;
         encodeMenuStateSection("ab", d, p.menuState);
     }},
    {"menu state stream damaged", 2, nullptr,
     [](AppBlockParts& p) { p.menuState = codeBeyondDictionary(); }},
    // --- title
    {"title stream with a code beyond the dictionary", 3, nullptr,
     [](AppBlockParts& p) { p.title = codeBeyondDictionary(); }},
    // --- worksheet
    {"image cut short", 4, nullptr, [](AppBlockParts& p) { p.worksheet.resize(40); }},
    {"column index running backwards", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // Entry 4 points to record 2, and entry 5 now points back to record 0.
         w.image.set(image::columnIndexOffset, 5, 0);
         useWorksheet(p, w);
     }},
    {"column index between records", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // The third record starts at offset 24, so a record takes 12 bytes and 30 falls in the
         // middle of one.
         w.image.set(image::columnIndexOffset, 799, 30);
         useWorksheet(p, w);
     }},
    {"column index beyond every page", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.image.set(image::columnIndexPage, 799, 60000);
         useWorksheet(p, w);
     }},
    {"records in the help columns", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // Goes in before the code records to keep the column order, and index() runs again, so
         // index and records agree and the column itself is the ground for refusal.
         w.records.insert(w.records.begin() + 2, {kHelpIndexFirstColumn, kLabel, 1});
         w.index();
         useWorksheet(p, w);
     }},
    {"rows out of order", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // Both records of column 1 now have row 1; rows must rise strictly, so a duplicate counts
         // as out of order.
         w.records[1].row = 1;
         useWorksheet(p, w);
     }},
    {"row 0", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.records[0].row = 0;
         useWorksheet(p, w);
     }},
    {"fewer records than the index says", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // index() is not called again: the index still ends at record 4 while the stream holds
         // three.
         w.records.pop_back();
         useWorksheet(p, w);
     }},
    {"no last column", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.image.set(image::lastColumn, 0);
         useWorksheet(p, w);
     }},
    {"more names than name records", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.image.set(image::nameCount, 3);
         useWorksheet(p, w);
     }},
    {"more code blocks than code records", 4, nullptr,
     [](AppBlockParts& p) { useWorksheet(p, baseWorksheet(), 7); }},
    {"label text for a number", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.records[0].flags = 0;
         useWorksheet(p, w);
     }},
    {"label text beyond the array", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.labels = {{3, 0, -1, "far"}};
         useWorksheet(p, w);
     }},
    {"label text between records", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.labels = {{0, 6, -1, "half"}};
         useWorksheet(p, w);
     }},
    {"label text for a code record", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // Offset 24 is record 2, a code label; its content may not come from the label stream.
         w.labels = {{0, 24, -1, "code"}};
         useWorksheet(p, w);
     }},
    {"labels without their end", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.endLabels = false;
         useWorksheet(p, w);
     }},
    {"run of one row", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // A run needs two rows or more, so a length of 1 is refused.
         w.records[0].flags = kLabel | CellFlags::kLabelRun;
         w.labels = {{0, 0, 1, "run"}};
         useWorksheet(p, w);
     }},
    {"run without its length", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.records[0].flags = kLabel | CellFlags::kLabelRun;
         w.labels = {};
         useWorksheet(p, w);
     }},
    {"run over the next record", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.records[0].flags = kLabel | CellFlags::kLabelRun;
         // Five rows from row 1 reach row 5, where the next record sits.
         w.labels = {{0, 0, 5, "run"}};
         useWorksheet(p, w);
     }},
    {"run kept in the text area", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.records[0].flags = kLabel | CellFlags::kLabelRun | CellFlags::kLabelInTextArea;
         w.labels = {};
         useWorksheet(p, w);
     }},
    {"record stream with a code beyond the dictionary", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         useWorksheet(p, w);
         // The first stream is rebuilt intact, so the load gets through the image before it meets
         // the bad record stream. No label stream follows, as the load ends before it would be
         // read.
         StreamBytes one;
         one.bytes(std::vector<uint8_t>(w.image.bytes().begin(), w.image.bytes().end()));
         for (const auto& t : w.texts) one.text(t);
         p.worksheet = cat(one.compressed(), codeBeyondDictionary());
     }},
    // --- compiled code
    {"code block for a missing cell", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         p.code = rawCode({{kCodeBlockColumn, 9, cat(headB1(), words({op::kChainEnd}))}});
     }},
    {"code block for a worksheet cell", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         p.code = rawCode({{1, 1, cat(headB1(), words({op::kChainEnd}))}});
     }},
    {"code block for a record outside the text area", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         w.records[2].flags = kLabel;
         useWorksheet(p, w, 1);
         p.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({op::kChainEnd}))}});
     }},
    {"two blocks for one record", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 2);
         auto b = cat(headB1(), words({op::kChainEnd}));
         // The count of 2 is met, so it is the repeated record that is refused.
         p.code = rawCode({{kCodeBlockColumn, 1, b}, {kCodeBlockColumn, 1, b}});
     }},
    {"fewer blocks than counted", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 2);
         p.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({op::kChainEnd}))}});
     }},
    {"more blocks than counted", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         auto b = cat(headB1(), words({op::kChainEnd}));
         p.code = rawCode({{kCodeBlockColumn, 1, b}, {kCodeBlockColumn, 2, b}});
     }},
    {"empty code block", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         p.code = rawCode({{kCodeBlockColumn, 1, {}}});
     }},
    {"code section without its end", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         p.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({op::kChainEnd}))}}, false);
     }},
    {"chain running off its block", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         p.code = rawCode({{kCodeBlockColumn, 1, headB1()}});
     }},
    {"operand cut by the block end", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         auto b = headB1();
         // Eleven bytes become ten, leaving half of INT's operand word.
         b.resize(b.size() - 1);
         p.code = rawCode({{kCodeBlockColumn, 1, b}});
     }},
    {"continue to a missing block", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         p.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({op::kContinue, 5}))}});
     }},
    {"continue in a circle", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 2);
         // Block 0 continues to 1 and 1 back to 0. Both targets exist, so the loader has to notice
         // a block it has already passed or it would follow the chain for ever.
         p.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({op::kContinue, 1}))},
                           {kCodeBlockColumn, 2, words({op::kInt, 2, op::kContinue, 0})}});
     }},
    {"chain start outside its block", 4, nullptr,
     [](AppBlockParts& p) {
         RawWorksheet w = baseWorksheet();
         // The one block is 13 bytes long, 11 from headB1() and the chain end word, so 400 lies
         // far outside.
         w.image.set(image::chainStartOffset, 400);
         useWorksheet(p, w, 1);
         p.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({op::kChainEnd}))}});
     }},
    {"code word beyond the opcodes", 4, nullptr,
     [](AppBlockParts& p) {
         useWorksheet(p, baseWorksheet(), 1);
         p.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({900, op::kChainEnd}))}});
     }},
};

class DamagedTest : public ::testing::Test {
  protected:
    LoaderHarness h;

    // The builder's application with three menu items and two messages.
    static void prepare(AppBuilder& app) {
        // Nodes are numbered in the order they are added: File 1, Save 2, Quit 3. kCases edits
        // nodes by these numbers, so inserting an item earlier would shift them.
        int file = app.menuItem(MenuTree::kRoot, 0, "&File");
        app.menuItem(file, 1, "&Save", "Saves");
        app.menuItem(MenuTree::kRoot, 1, "&Quit");
        app.messages.push_back({600, "Other text", false});
    }

    // Building must succeed, since the builder takes damaged sections as they are; refusing is the
    // loader's part. The stage is compared as well, so a load that stops elsewhere for another
    // reason does not pass.
    void expectRefused(const AppBlockParts& parts, int stage, const std::string& what) {
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(appendApplicationBlock(file, parts, error)) << what;
        h.write("APP.OVR", file);
        EXPECT_FALSE(h.load()) << what;
        EXPECT_EQ(h.stage, stage) << what;
        ASSERT_FALSE(h.reporter.shown.empty()) << what;
        EXPECT_EQ(h.reporter.shown.back().number, kMsgNotValidInput) << what;
        EXPECT_EQ(h.reporter.shown.back().detail, h.dosName("APP.OVR")) << what;
    }
};

TEST_F(DamagedTest, EveryDamageIsRefusedWithTheName) {
    for (const Case& c : kCases) {
        // A fresh builder for each case keeps damage from carrying over. The tree is changed
        // before sections() encodes it, the parts after. A failed assert in expectRefused returns
        // from that function only, so later cases still run.
        AppBuilder app;
        prepare(app);
        if (c.tree) c.tree(app.menus);
        AppBlockParts parts = app.sections();
        if (c.parts) c.parts(parts);
        expectRefused(parts, c.stage, c.what);
    }
}

TEST_F(DamagedTest, SettingsSizeWord) {
    AppBuilder app;
    prepare(app);
    AppBlockParts parts = app.sections();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(appendApplicationBlock(file, parts, error));
    // The settings section starts at the header's settings offset.
    size_t block = 0;
    // The block starts at 0 because file was empty, and the settings offset is the header's first
    // word, low byte first. Its fourth byte is left out, being zero for an offset below 16 MB.
    uint32_t settingsAt = file[block] | file[block + 1] << 8 | file[block + 2] << 16;
    // The size word 494 is 0x01EE; the new low byte makes it 493.
    file[settingsAt] = 0xED;
    h.write("APP.OVR", file);
    EXPECT_FALSE(h.load());
    EXPECT_EQ(h.stage, 2);
    EXPECT_EQ(h.reporter.lastNumber(), kMsgNotValidInput);
}

TEST_F(DamagedTest, TheUndamagedBaseLoads) {
    AppBuilder app;
    prepare(app);
    AppBlockParts parts = app.sections();
    // Shows that the base itself is accepted, so the refusals above come from the damage and not
    // from the base.
    RawWorksheet w = baseWorksheet();
    w.image.set(image::codeBlockCount, 2);
    parts.worksheet = w.bytes();
    // The chain spans both blocks: INT 1 in block 0, on to block 1, INT 2, end. The circle case
    // differs only in its last words.
    parts.code = rawCode({{kCodeBlockColumn, 1, cat(headB1(), words({op::kContinue, 1}))},
                          {kCodeBlockColumn, 2, words({op::kInt, 2, op::kChainEnd})}});
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(appendApplicationBlock(file, parts, error));
    h.write("APP.OVR", file);
    ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
    ASSERT_TRUE(h.store->cellLocate(1, 1));
    EXPECT_EQ(h.store->getText(), "first");
    // Column 2, row 1 is B1: the head stores the column less one.
    EXPECT_TRUE(h.loaded->code.formulaOf(2, 1));
}

// A library that names itself badly or is missing is refused by name.
TEST_F(DamagedTest, LibraryProblems) {
    AppBuilder app;
    prepare(app);
    AppBlockParts parts = app.sections();
    parts.libraryName = "NOSUCH.LIB";
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(appendApplicationBlock(file, parts, error));
    h.write("APP.OVR", file);
    EXPECT_FALSE(h.load());
    EXPECT_EQ(h.reporter.lastNumber(), kMsgFileNotFound);

    // A library whose resource offset points at rubbish.
    AppBlockParts lib = app.sections();
    ByteVector library = buildLibraryFile(lib.settings, lib.resources, lib.menuState);
    // Byte 4 is the low byte of the library's second word, the resource offset. The trailer stays
    // right, so the library is still recognised as one.
    library[4] = 0xF0;
    h.write("SHARED.LIB", library);
    parts.libraryName = "SHARED.LIB";
    // appendApplicationBlock adds to what is there, so the earlier application has to go first.
    file.clear();
    ASSERT_TRUE(appendApplicationBlock(file, parts, error));
    h.write("APP.OVR", file);
    EXPECT_FALSE(h.load());
    EXPECT_EQ(h.reporter.lastNumber(), kMsgNotValidInput);
    EXPECT_EQ(h.reporter.shown.back().detail, h.dosName("SHARED.LIB"));
}

// Random damage: bytes changed anywhere in the block, and sections cut at
// random lengths. The loader may accept what still makes sense; it never
// fails in any other way than by its messages.
TEST_F(DamagedTest, RandomDamageNeverCrashes) {
    AppBuilder app;
    prepare(app);
    app.label(1, 1, "A label with some length to it");
    app.store().storeLabel(2, 1, 0, "run");
    app.store().storeLabel(2, 2, 0, "run");
    app.number(3, 3, 1.0, CellFlags::kInputCell);
    std::vector<uint8_t> chain = cat(headB1(), words({op::kChainEnd}));
    app.codeBlock(chain);
    app.title[2] = "{RED}Title";
    AppBlockParts base = app.sections();
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(appendApplicationBlock(good, base, error));
    h.write("APP.OVR", good);
    // The starting file has to load, or refusals in the rounds would prove nothing.
    ASSERT_TRUE(h.load());

    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 random(20261222);
    auto allowed = [](int n) {
        return n == kMsgNotValidInput || n == kMsgImproperVersion || n == kMsgFileSeekError ||
               n == kMsgFileNotFound || n == kMsgCantOpenFile || n == 0 /* host text */ || n == 354;
    };
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> bytes = good;
        int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Picks from the first byte after the header up to the last before the trailer, so
            // both of those stay whole. Two changes may hit one byte or write the value already
            // there, one reason why a successful load is allowed.
            size_t at =
                kAppHeaderSize + random() % (bytes.size() - kAppHeaderSize - kAppTrailerSize);
            bytes[at] = static_cast<uint8_t>(random());
        }
        h.write("APP.OVR", bytes);
        if (!h.load()) {
            ASSERT_FALSE(h.reporter.shown.empty()) << round;
            EXPECT_TRUE(allowed(h.reporter.shown.back().number))
                << round << ": " << h.reporter.shown.back().number;
        }
    }
    // Must list the same sections in the same order as target, since which indexes both. The sizes
    // come from base, the cuts go to the copy.
    std::vector<uint8_t>* sections[] = {&base.code, &base.title, &base.worksheet, &base.resources,
                                        &base.menuState};
    for (int round = 0; round < 60; ++round) {
        AppBlockParts cut = base;
        std::vector<uint8_t>* target[] = {&cut.code, &cut.title, &cut.worksheet, &cut.resources,
                                          &cut.menuState};
        int which = static_cast<int>(random() % 5);
        size_t size = sections[which]->size();
        // The remainder gives 0 to size - 1, so a section with bytes in it gets shorter; an empty
        // one stays empty, as a remainder by 0 is undefined.
        target[which]->resize(size ? random() % size : 0);
        std::vector<uint8_t> file;
        ASSERT_TRUE(appendApplicationBlock(file, cut, error));
        h.write("APP.OVR", file);
        if (!h.load()) {
            ASSERT_FALSE(h.reporter.shown.empty());
            EXPECT_TRUE(allowed(h.reporter.shown.back().number));
        }
    }
}

}  // namespace
}  // namespace tarvo
