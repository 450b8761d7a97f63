// Loading applications written by the section encoders: what goes in comes
// out, in the store, the menus, the catalogue, the settings, the title
// screen and the formula chain.
#include <gtest/gtest.h>

#include "formula/opcodes.h"
#include "shell/loader_harness.h"
#include "shell/title_screen.h"

namespace tarvo {
namespace {

using namespace testing;

// Compiled code assembled by hand.
struct Code {
    // The vector grows in call order, so its size is the offset at which the next instruction
    // starts. The tests count on these sizes: 7 bytes for head(), 5 for cell(), 4 for integer()
    // and next(), 2 for add() and end().
    std::vector<uint8_t> b;
    // Low byte first: 0x0102 becomes 02 01.
    Code& word(uint16_t w) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
        return *this;
    }
    // Callers give 1-based columns, but the code holds column - 1 in one byte, so column 2 is
    // stored as 1. The length is written as given.
    Code& head(int column, int row, uint16_t length) {
        word(op::kFormulaHead);
        b.push_back(static_cast<uint8_t>(column - 1));
        word(static_cast<uint16_t>(row));
        return word(length);
    }
    Code& integer(int16_t v) { return word(op::kInt).word(static_cast<uint16_t>(v)); }
    Code& cell(int column, int row) {
        word(op::kCell);
        b.push_back(static_cast<uint8_t>(column - 1));
        return word(static_cast<uint16_t>(row));
    }
    Code& add() { return word(op::kAdd); }
    // The operand is a block index as the file has it; loading replaces it with the page that the
    // block was put on.
    Code& next(uint16_t block) { return word(op::kContinue).word(block); }
    Code& end() { return word(op::kChainEnd); }
};

// Each test gets a fresh harness and builder. It describes an application in `app`, lets build()
// write and load it, and looks at the outcome through `h`. The builder keeps its contents between
// builds, so a second build() differs just by what was changed in between.
class LoaderTest : public ::testing::Test {
  protected:
    LoaderHarness h;
    AppBuilder app;

    // Loading again destroys the previous engine, so anything reached through h.store or h.loaded
    // before a second build() must be fetched anew.
    bool build(const std::string& file = "APP.OVR") {
        h.write(file, app.bytes());
        return h.load(file);
    }
};

TEST_F(LoaderTest, WorksheetRecordsAndTextsComeBack) {
    app.number(1, 1, 42.0, CellFlags::kInputCell | 3);
    app.number(2, 200, 1.5, CellFlags::kProtected);
    app.label(1, 3, "Hi", CellFlags::kAlignRight);
    app.label(1, 4, "A label long enough for chunks");
    // Three equal labels, one below the other, are expected back as a single run record. They go
    // in through the store itself, not through the builder's label().
    app.store().storeLabel(3, 5, 0, "Same");
    app.store().storeLabel(3, 6, 0, "Same");
    app.store().storeLabel(3, 7, 0, "Same");
    std::string longText(300, 'x');
    app.label(4, 1, longText, CellFlags::kLabelInTextArea);
    app.label(PseudoColumn::kCompiledTables, PseudoColumn::kLinkFirstRow, "LINK.WK1");
    app.store().names().defineRange("TOTAL", CellRange{{2, 3}, {4, 9}});
    app.texts[static_cast<int>(WorksheetText::kHelpFileName)] = "APP.HLP";
    app.texts[static_cast<int>(WorksheetText::kFooter)] = std::string(300, 'f');
    app.image.set(image::iterationCount, 5);
    ASSERT_TRUE(build()) << h.reporter.lastNumber();

    CellStore& s = *h.store;
    // The loaded store reports 256 columns and 8192 rows, though the ordinary cells stored above
    // reach no further than column 4 and row 200.
    EXPECT_EQ(s.lastColumn(), 256);
    EXPECT_EQ(s.lastRow(), 8192);
    ASSERT_TRUE(s.cellLocate(1, 1));
    EXPECT_EQ(s.currentFlags(), CellFlags::kInputCell | 3);
    // Values are not part of the application file: the chain and the data
    // file give them.
    EXPECT_EQ(s.current().doubleValue(), 0.0);
    ASSERT_TRUE(s.cellLocate(2, 200));
    EXPECT_EQ(s.currentFlags(), CellFlags::kProtected);
    const struct {
        int column, row;
        std::string text;
    } labels[] = {{1, 3, "Hi"},
                  {1, 4, "A label long enough for chunks"},
                  {3, 6, "Same"},
                  {4, 1, longText},
                  {PseudoColumn::kCompiledTables, PseudoColumn::kLinkFirstRow, "LINK.WK1"}};
    // Row 6 of column 3 lies inside the run, so it shows that a row other than the first leads to
    // the shared text as well.
    for (const auto& l : labels) {
        ASSERT_TRUE(s.cellLocate(l.column, l.row)) << l.text;
        EXPECT_EQ(s.getText(), l.text);
    }
    // Located at its first row, the run covers rows 5 to 7, hence the length of 3.
    ASSERT_TRUE(s.cellLocate(3, 5));
    EXPECT_TRUE(s.current().isRun());
    EXPECT_EQ(s.current().runLength(), 3);
    ASSERT_TRUE(s.cellLocate(1, 3));
    EXPECT_EQ(s.currentFlags() & CellFlags::kAlignMask, CellFlags::kAlignRight);
    CellRange total;
    ASSERT_TRUE(s.nameRange("TOTAL", &total));
    EXPECT_EQ(total.first.column, 2);
    EXPECT_EQ(total.last.row, 9);
    EXPECT_EQ(h.loaded->texts[static_cast<int>(WorksheetText::kHelpFileName)], "APP.HLP");
    // Texts longer than the panel and footer allow are cut to their limit.
    EXPECT_EQ(h.loaded->texts[static_cast<int>(WorksheetText::kFooter)].size(), 242u);
    EXPECT_EQ(h.loaded->image.get(image::iterationCount), 5);
}

TEST_F(LoaderTest, MenuTreeAndCatalogue) {
    // menuItem() returns the node's index. It serves as the parent of further items and still
    // names the same node after the load, because the nodes keep their order in the file.
    int file = app.menuItem(MenuTree::kRoot, 0, "&File", "Files  and more");
    int save = app.menuItem(file, 1, "&Save");
    app.menuItem(file, 2, "&Macro");
    int quit = app.menuItem(MenuTree::kRoot, 1, "&Quit");
    app.menus.nodes[save].binding = 1003;
    app.menus.nodes[quit].state = 3;
    app.messages.push_back({200, "Resident two hundred", true});
    // These take the numbers 500 to 544; the first and the last of them are looked up below.
    for (int i = 0; i < 45; ++i)
        app.messages.push_back({uint16_t(500 + i), "Other " + std::to_string(i), false});
    ASSERT_TRUE(build());

    const MenuTree& m = h.loaded->menus;
    ASSERT_EQ(m.size(), 5);
    auto top = m.children(MenuTree::kRoot);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(m.name(top[0]), "&File");
    EXPECT_EQ(m.hint(top[0]), "Files  and more");
    EXPECT_EQ(m.hint(top[1]), "");
    auto items = m.children(top[0]);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(m.name(items[0]), "&Save");
    EXPECT_EQ(m.nodes[items[0]].binding, 1003);
    EXPECT_EQ(m.nodes[top[1]].state, 3);
    // Items of kinds 0 and 1 are numbered in record order; the macro item
    // (kind 2) keeps what it had.
    EXPECT_EQ(m.nodes[MenuTree::kRoot].extra, 1);
    // Root, File and Save count up to 3; Macro is passed over, so Quit gets 4 and not 5.
    EXPECT_EQ(m.nodes[file].extra, 2);
    EXPECT_EQ(m.nodes[save].extra, 3);
    EXPECT_EQ(m.nodes[quit].extra, 4);
    // The search ignores case, since the item is stored as "&Quit".
    EXPECT_EQ(m.findByName(1, "&QUIT"), quit);

    MessageCatalogue& c = *h.catalogue;
    EXPECT_EQ(c.text(5), "Press any key to go on");
    EXPECT_EQ(c.text(200), "Resident two hundred");
    EXPECT_EQ(c.text(544), "Other 44");
    EXPECT_EQ(c.text(500), "Other 0");
    // An unknown number gives an empty text.
    EXPECT_EQ(c.text(9999), "");
}

TEST_F(LoaderTest, SettingsAndMenuState) {
    // The file carries 7 in all five places, so the zeros expected below show that loading resets
    // the display choices.
    for (int i = 0; i < 5; ++i) app.settings.set(settings::displayChoice, i, 7);
    app.settings.set(settings::updateSwitch, -1);
    app.settings.set(settings::screenRows, 43);
    app.settings.setText(settings::currencySymbol, "kr");
    int item = app.menuItem(MenuTree::kRoot, 1, "&One");
    app.menus.nodes[item].state = 1;
    ASSERT_TRUE(build());
    const ApplicationSettings& s = h.loaded->settings;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.get(settings::displayChoice, i), 0);
    EXPECT_EQ(s.get(settings::updateSwitch), -1);
    EXPECT_EQ(h.loaded->updateSwitchAtLoad, -1);
    EXPECT_EQ(s.get(settings::screenRows), 43);
    EXPECT_EQ(s.text(settings::currencySymbol), "kr");
    EXPECT_EQ(h.loaded->menus.nodes[item].state, 1);

    // Without a menu state section the states are the resources' own.
    app.withMenuState = false;
    // State 2 differs from the 1 of the first load, so it cannot be a leftover. `s` refers into
    // the engine that the next build destroys, which is why the checks after it go through
    // h.loaded again.
    app.menus.nodes[item].state = 2;
    ASSERT_TRUE(build());
    // An offset of 0 marks the section as absent.
    EXPECT_EQ(h.app().menuStateOffset, 0u);
    EXPECT_EQ(h.loaded->menus.nodes[item].state, 2);
}

TEST_F(LoaderTest, TitleScreenWithColourBottomLineAndLoadingMessage) {
    // title[i] goes to screen row i + 1, so title[6] is read back from row 7.
    app.title[0] = "Budget planner";
    app.title[6] = "{YELLOW ON BLUE}In colour";
    app.title[9] = "{NOCOLOUR}Stays as it is";
    // This would be row 25, which the key prompt takes.
    app.title[24] = "never shown";
    // Wider than the 80 columns: the rest is dropped and not wrapped, as the empty row 5 shows.
    app.title[3] = std::string(100, 'w');
    app.settings.set(settings::loadingMessageColumn, 30);
    app.settings.set(settings::loadingMessageRow, 12);
    app.settings.set(settings::loadingMessageAttribute, 0x4F);
    ASSERT_TRUE(build());
    EXPECT_EQ(h.rowText(1), "Budget planner");
    EXPECT_EQ(h.rowText(7), "In colour");
    // 0x1E is background 1, blue, in the high half and foreground 14, yellow, in the low half.
    EXPECT_EQ(h.video.attribute(7, 1), 0x1E);
    EXPECT_EQ(h.video.attribute(1, 1), kTitleDefaultAttribute);
    // A word in braces that is no colour stays in the text.
    EXPECT_EQ(h.rowText(10), "{NOCOLOUR}Stays as it is");
    EXPECT_EQ(h.rowText(4), std::string(80, 'w'));
    EXPECT_EQ(h.rowText(5), "");
    EXPECT_EQ(h.rowText(25), "Press any key to go on");
    // The message has a leading space of its own at column 30, so 29 blanks precede it and the "L"
    // stands in column 31.
    EXPECT_EQ(h.rowText(12), std::string(29, ' ') + " Loading. Please Wait...");
    EXPECT_EQ(h.video.attribute(12, 30), 0x4F);
    // Drawing leaves out the colour prefix, but the loaded title keeps it.
    EXPECT_EQ(h.loaded->title[6], "{YELLOW ON BLUE}In colour");

    // Outside the screen the loading message is not shown.
    for (auto [column, row] : {std::pair{0, 12}, {81, 12}, {30, 0}, {30, 26}}) {
        // Each pair lies just past one edge of the screen. The harness keeps its VideoMemory from
        // load to load, so it is cleared here, or text of an earlier round could be taken for a
        // new message.
        h.video.clear(0x07);
        app.settings.set(settings::loadingMessageColumn, column);
        app.settings.set(settings::loadingMessageRow, row);
        ASSERT_TRUE(build());
        for (int r = 1; r <= 24; ++r)
            EXPECT_EQ(h.rowText(r).find("Loading"), std::string::npos) << column << "," << row;
    }
}

TEST_F(LoaderTest, CodeBlocksGoToTheirOwnPagesAndTheChainIsIndexed) {
    app.number(2, 1, 0, CellFlags::kInputCell);
    app.number(3, 1, 0, CellFlags::kInputCell);
    // B1 = 2 + 3, continued in block 1; C1 = B1. The chain starts in block
    // 0 at offset 0.
    Code b0, b1;
    // The length of 10 is 4 bytes for the 2, 4 for the 3 and 2 for the add; the 4 bytes of next(1)
    // are not counted.
    b0.head(2, 1, 10).integer(2).next(1);
    // The 3 and the add take 6 bytes, which puts the head of C1 at offset 6 of this block.
    b1.integer(3).add().head(3, 1, 5).cell(2, 1).end();
    app.codeBlock(b0.b);
    app.codeBlock(b1.b);
    app.label(4, 1, std::string(500, 'y'), CellFlags::kLabelInTextArea);
    ASSERT_TRUE(build());

    const LoadedCode& code = h.loaded->code;
    ASSERT_EQ(code.blockCount(), 2);
    EXPECT_TRUE(code.hasChain);
    EXPECT_NE(code.blockPages[0], code.blockPages[1]);
    EXPECT_EQ(code.chainStart, (CodePosition{code.blockPages[0], 0}));
    // The file held a block index here; the loaded image holds the page, in agreement with
    // chainStart.
    EXPECT_EQ(h.loaded->image.get(image::chainStartBlock), code.blockPages[0]);
    EXPECT_EQ(code.blockOfPage(code.blockPages[1]), 1);
    auto b1Head = code.formulaOf(2, 1);
    ASSERT_TRUE(b1Head);
    EXPECT_EQ(*b1Head, (CodePosition{code.blockPages[0], 0}));
    auto c1Head = code.formulaOf(3, 1);
    ASSERT_TRUE(c1Head);
    EXPECT_EQ(*c1Head, (CodePosition{code.blockPages[1], 6}));
    EXPECT_FALSE(code.formulaOf(4, 1));

    // Each block starts its page; the record holds its place; CONTINUE now
    // names the page.
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(h.store->cellLocate(kCodeBlockColumn, k + 1));
        const CellRecord& r = h.store->current();
        // Words 3 and 2 are the page and offset of the block, and word 0 is its length.
        EXPECT_EQ(r.word(3), code.blockPages[k]);
        EXPECT_EQ(r.word(2), 0);
        EXPECT_EQ(r.word(0), code.blockLengths[k]);
    }
    const uint8_t* first = h.store->textArea().forRead({code.blockPages[0], 0});
    // b0 is 15 bytes long and ends with CONTINUE and its operand, so these two words are at
    // offsets 11 and 13.
    EXPECT_EQ(readWord(first + b0.b.size() - 4), op::kContinue);
    EXPECT_EQ(readWord(first + b0.b.size() - 2), code.blockPages[1]);
    // The long label in the TextArea is untouched by the blocks.
    ASSERT_TRUE(h.store->cellLocate(4, 1));
    EXPECT_EQ(h.store->getText(), std::string(500, 'y'));
}

TEST_F(LoaderTest, ChainStartingInsideALaterBlock) {
    Code b0, b1;
    b0.integer(9).end();  // code outside the chain
    // integer(1) puts 4 bytes ahead of the head, which gives the start offset of 4 set below.
    b1.integer(1).head(2, 5, 5).integer(7).end();
    app.codeBlock(b0.b);
    app.codeBlock(b1.b);
    app.image.set(image::chainStartBlock, 1);
    app.image.set(image::chainStartOffset, 4);
    ASSERT_TRUE(build());
    const LoadedCode& code = h.loaded->code;
    EXPECT_EQ(code.chainStart, (CodePosition{code.blockPages[1], 4}));
    ASSERT_TRUE(code.formulaOf(2, 5));
    // The 9 in block 0 and the 1 ahead of the head belong to no formula, so the index holds one
    // head.
    EXPECT_EQ(code.heads.size(), 1u);
}

TEST_F(LoaderTest, NoCodeMeansNoChain) {
    ASSERT_TRUE(build());
    EXPECT_FALSE(h.loaded->code.hasChain);
    EXPECT_EQ(h.loaded->code.blockCount(), 0);
}

TEST_F(LoaderTest, ResourcesInALibrary) {
    int item = app.menuItem(MenuTree::kRoot, 1, "&Library item");
    app.menus.nodes[item].state = 4;
    app.messages.push_back({600, "From the library", false});
    app.settings.set(settings::quitConfirmation, 1);
    AppBlockParts sections = app.sections();
    // The library takes the settings, resources and menu state. The application file written next
    // carries its name and lies in the same directory.
    h.write("SHARED.LIB",
            buildLibraryFile(sections.settings, sections.resources, sections.menuState));
    app.libraryName = "SHARED.LIB";
    h.write("APP.OVR", app.bytes());
    ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
    EXPECT_TRUE(h.app().resourcesInLibrary);
    EXPECT_EQ(h.loaded->menus.name(item), "&Library item");
    EXPECT_EQ(h.loaded->menus.nodes[item].state, 4);
    EXPECT_EQ(h.catalogue->text(600), "From the library");
    EXPECT_EQ(h.loaded->settings.get(settings::quitConfirmation), 1);
}

TEST_F(LoaderTest, FrontMatterBeforeTheBlockIsNotRead) {
    h.write("APP.OVR", app.bytes(std::vector<uint8_t>(5000, 0xCC)));
    EXPECT_TRUE(h.load());
}

// A stream whose last code ends exactly at an 8-byte block has no padding;
// the stream after it starts right there.
TEST_F(LoaderTest, StreamEndingOnABlockBoundaryWithoutPadding) {
    HeapDictionaryPages dict;
    bool found = false;
    // Tries panel texts of 0 to 399 bytes until the compressed worksheet ends on a block boundary.
    // The probe must write the same pieces in the same order as the application's own worksheet
    // stream, or the length found would not carry over.
    for (int length = 0; length < 400 && !found; ++length) {
        AppBuilder probe;
        probe.label(1, 1, "after the boundary");
        probe.texts[static_cast<int>(WorksheetText::kPanelText)] = std::string(length, 'p');
        MemorySink sink;
        LzwWriter writer(dict);
        writer.lzwWriteBegin(sink);
        WorksheetImage image = probe.image;
        probe.store().saveImage(image);
        writer.lzwWrite(image.bytes());
        for (const auto& t : probe.texts) lzwWriteText(writer, t);
        writer.lzwWriteEnd();
        // Padding closes with this byte, so any other last byte means there is none. A stream
        // whose code bits happen to end in the same value is passed over, which costs one
        // candidate.
        if (sink.bytes().back() == kLzwLastPadByte) continue;
        found = true;
        app.texts[static_cast<int>(WorksheetText::kPanelText)] = std::string(length, 'p');
    }
    // Without a hit the rest would test a padded stream and prove nothing.
    ASSERT_TRUE(found);
    // The same label as in the probe, so that both worksheet streams come out alike.
    app.label(1, 1, "after the boundary");
    ASSERT_TRUE(build());
    ASSERT_TRUE(h.store->cellLocate(1, 1));
    EXPECT_EQ(h.store->getText(), "after the boundary");
}

}  // namespace
}  // namespace tarvo
