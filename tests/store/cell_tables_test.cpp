// The store's tables and errors: formats with their collection, range names
// and named graphs, references read from the value stack, the worksheet
// image, and the StoreError codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_layout.h"
#include "store/cell_store_fixture.h"

namespace tarvo {
namespace {

using F = CellFlags;
class CellTables : public testing::StoreTest {};

// Each of the three words depends on i, so the numbers used here give distinct entries; format(2)
// is {0x102, 6, 0xF002}.
FormatEntry format(int i) {
    return {uint16_t(0x100 + i), uint16_t(i * 3), uint16_t(0xF000 | i)};
}

// Column 1, rows 1..256: a number using format i at row i + 1, except the
// rows in `skip`.
void fillFormats(CellStore& s, testing::StoreHarness& h, std::vector<int> skip = {}) {
    for (int i = 0; i < 256; ++i) {
        s.workingFormat() = format(i);
        // Interning comes before the skip test, so a skipped format still takes up its entry but
        // has no record that uses it.
        ASSERT_EQ(s.internFormat(), i);
        if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
        h.putNumber(1, i + 1, i);
        ASSERT_TRUE(s.cellLocate(1, i + 1));
        ASSERT_EQ(s.applyFormat(), i);
    }
}

TEST_P(CellTables, The256thFormatIsAcceptedAndReused) {
    fillFormats(store(), *h);
    EXPECT_EQ(store().formats().lastIndex(), 255);
    // The table is full, but an equal entry is found by its content, so no new one is needed.
    // Index 77 belongs to the number in row 78.
    store().workingFormat() = format(77);
    EXPECT_EQ(store().internFormat(), 77);
    ASSERT_TRUE(store().cellLocate(1, 78));
    EXPECT_EQ(store().current().formatIndex(), 77);
}

TEST_P(CellTables, The257thFormatCollectsUnusedEntries) {
    // Entry 5 is used only by a label (whose low byte is not a format) and by
    // a record of a pseudo-column (not scanned): both leave it free.
    fillFormats(store(), *h, {5});
    h->putLabel(1, 6, "label", 5);
    h->putNumber(300, 1, 1, 5);
    store().workingFormat() = format(999);
    int index = store().internFormat();
    // Dropping entry 5 leaves 255 entries at 0 to 254, and the new format takes 255. The record in
    // row 256 now holds 254 instead of 255.
    EXPECT_EQ(index, 255);
    EXPECT_EQ(store().formats().entry(255), format(999));
    // Entries above 5 moved down one, and so did their records' indexes.
    for (int i : {0, 4, 6, 100, 255}) {
        ASSERT_TRUE(store().cellLocate(1, i + 1));
        int now = store().current().formatIndex();
        EXPECT_EQ(now, i < 5 ? i : i - 1) << i;
        EXPECT_EQ(store().formats().entry(now), format(i)) << i;
    }
    ASSERT_TRUE(store().cellLocate(1, 6));
    EXPECT_EQ(store().currentFlags() & 0xFF, 5);  // the label's attributes are untouched
    EXPECT_TRUE(h->reporter.shown.empty());
}

TEST_P(CellTables, AFullFormatTableEndsTheProgram) {
    fillFormats(store(), *h);
    store().workingFormat() = format(999);
    // Each entry is used by a number in column 1, so the collection frees nothing and the 257th
    // format has no place.
    EXPECT_THROW(store().internFormat(), ProgramExit);
    EXPECT_EQ(h->reporter.lastNumber(), 358);
    EXPECT_EQ(h->reporter.fatalExits, 1);
}

TEST_P(CellTables, RangeNamesStaySortedAndResolve) {
    NameTable& names = store().names();
    names.defineRange("ZETA", CellRange{{3, 4}, {5, 9}});
    names.defineRange("ALPHA", CellRange{{1, 1}, {2, 2}});
    names.defineRange("MID", CellRange{{256, 1}, {256, -1}});  // to the last row
    names.defineRange("AL", CellRange{{7, 7}, {7, 7}});
    ASSERT_EQ(names.count(), 4);
    std::vector<std::string> order;
    for (int row = 1; row <= names.count(); ++row) order.push_back(names.nameAt(row));
    EXPECT_EQ(order, (std::vector<std::string>{"AL", "ALPHA", "MID", "ZETA"}));
    EXPECT_EQ(store().nameFind("MID"), 3);
    EXPECT_EQ(store().nameFind("A"), -1);
    // A missing name gives the row it would take, negated: B would come after AL and ALPHA, in row
    // 3. Rows count from 1, so the sign is never lost on a zero.
    EXPECT_EQ(store().nameFind("B"), -3);
    EXPECT_EQ(store().nameFind("ZZ"), -5);
    CellRange r;
    ASSERT_TRUE(store().nameRange("MID", &r));
    // The end row of -1 is replaced by the sheet's last row when the name is resolved, here 8192
    // from the harness's setLimits().
    EXPECT_EQ(r, (CellRange{{256, 1}, {256, 8192}}));
    ASSERT_TRUE(store().nameRange("ZETA", &r));
    EXPECT_EQ(r, (CellRange{{3, 4}, {5, 9}}));

    names.defineRange("ALPHA", CellRange{{9, 9}, {10, 10}});  // redefined in place
    EXPECT_EQ(names.count(), 4);
    ASSERT_TRUE(store().nameRange("ALPHA", &r));
    EXPECT_EQ(r, (CellRange{{9, 9}, {10, 10}}));

    // Deleting moves the later names up one row, so ALPHA goes from 2 to 1, and the name column
    // must no longer have a record in row 4.
    EXPECT_TRUE(store().nameDelete("AL"));
    EXPECT_FALSE(store().nameDelete("AL"));
    EXPECT_EQ(names.count(), 3);
    EXPECT_EQ(store().nameFind("ALPHA"), 1);
    EXPECT_EQ(store().nameFind("ZETA"), 3);
    EXPECT_FALSE(store().cellLocate(NameTable::kColumn, 4));
}

TEST_P(CellTables, NamedGraphsKeepTheirSettings) {
    GraphNameTable& graphs = store().graphNames();
    std::vector<uint8_t> a(GraphNameTable::kSuffixBytes), b(GraphNameTable::kSuffixBytes);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = uint8_t(i);
        b[i] = uint8_t(255 - i);
    }
    EXPECT_EQ(graphs.define("SALES", a.data()), 1);
    // define() returns the row the name was given. COSTS sorts ahead of SALES and takes row 1, so
    // SALES moves to row 2 and its settings must move with it.
    EXPECT_EQ(graphs.define("COSTS", b.data()), 1);
    std::vector<uint8_t> got(GraphNameTable::kSuffixBytes);
    ASSERT_TRUE(graphs.suffixOf("SALES", got.data()));
    EXPECT_EQ(got, a);
    ASSERT_TRUE(graphs.suffixOf("COSTS", got.data()));
    EXPECT_EQ(got, b);
    EXPECT_EQ(graphs.find("SALES"), 2);
    EXPECT_FALSE(graphs.suffixOf("PROFIT", got.data()));
}

TEST_P(CellTables, TooManyGraphsEndsTheProgram) {
    std::vector<uint8_t> settings(GraphNameTable::kSuffixBytes);
    // A full table of (empty) entries, as a loaded worksheet may hold it.
    store().createBlock(GraphNameTable::kColumn, 1, GraphNameTable::kColumn,
                        GraphNameTable::kMaxEntries, F::kKindLabel);
    // The rows were made directly in the record array, so the table's own count has to be set to
    // match before define() can find it full.
    store().graphNames().setCount(GraphNameTable::kMaxEntries);
    h->reporter.shown.clear();
    EXPECT_THROW(store().graphNames().define("ONE MORE", settings.data()), ProgramExit);
    EXPECT_EQ(h->reporter.lastNumber(), 357);
}

TEST_P(CellTables, AMissingNameEntryEndsTheProgram) {
    store().names().defineRange("ONE", CellRange{{1, 1}, {1, 1}});
    store().names().setCount(3);  // rows 2 and 3 have no records
    // ZZZ sorts after ONE, so the search has to go on to rows 2 and 3, which the count promises
    // but no record backs.
    EXPECT_THROW(store().nameFind("ZZZ"), ProgramExit);
    EXPECT_EQ(h->reporter.lastNumber(), 356);
}

TEST_P(CellTables, ReferencesAreReadFromTheStackTop) {
    ValueStack& vs = stack();
    // A0 has the form of an address, but row 0 is refused, so the parser goes on to the names.
    // Lower case is accepted there too: "a0" finds A0.
    store().names().defineRange("A0", CellRange{{2, 3}, {4, 5}});
    store().names().defineRange("TOTAL", CellRange{{1, 1}, {1, -1}});
    struct Case {
        const char* text;
        bool valid;
        CellRange range;
    } cases[] = {
        {"a1..b2", true, {{1, 1}, {2, 2}}},
        {"$A$1..$B$2", true, {{1, 1}, {2, 2}}},
        {"B2..A1", true, {{1, 1}, {2, 2}}},
        {"c3", true, {{3, 3}, {3, 3}}},
        {"a0", true, {{2, 3}, {4, 5}}},  // not an address, but a name
        {"total", true, {{1, 1}, {1, 8192}}},
        {"IW1", false, {}},
        {"A32768", false, {}},
        {"A8193", false, {}},
        {"NOWHERE", false, {}},
    };
    for (const Case& c : cases) {
        h->reporter.shown.clear();
        vs.pushText(c.text);
        CellRange r;
        EXPECT_EQ(store().parseRange(&r), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(r, c.range) << c.text;
            EXPECT_TRUE(h->reporter.shown.empty());
        } else {
            // Not a reference: the message is shown and the caller goes on.
            ASSERT_EQ(h->reporter.shown.size(), 1u) << c.text;
            EXPECT_EQ(h->reporter.lastNumber(), 359);
            EXPECT_EQ(h->reporter.fatalExits, 0);
        }
        // parseRange() neither pops the text nor changes it, on success or failure, so the caller
        // has to pop it.
        EXPECT_EQ(vs.level(), 1);
        EXPECT_EQ(vs.topText(), c.text);
        vs.pop();
    }
    h->reporter.shown.clear();
    vs.pushText("NOWHERE");
    // The second argument holds back the message, and the range may be null here, so a caller can
    // simply ask whether a text is a reference.
    EXPECT_FALSE(store().parseRange(nullptr, true));
    EXPECT_TRUE(h->reporter.shown.empty());
    vs.pop();

    CellAddress a;
    vs.pushText("$iv$8192");
    EXPECT_TRUE(store().parseCellReference(&a));
    EXPECT_EQ(a, (CellAddress{256, 8192}));
    vs.pop();
    vs.pushText("A9000");
    // The refused text stays on top of the stack, so it can be tried again under the next mode.
    EXPECT_FALSE(store().parseCellReference(&a));
    store().setReferenceMode(ReferenceMode::kReadingFile);  // 256 columns, 32000 rows
    EXPECT_TRUE(store().parseCellReference(&a));
    vs.pop();
    vs.pushText("A32001");
    EXPECT_FALSE(store().parseCellReference(&a));
    store().setReferenceMode(ReferenceMode::kWritingFile);  // no limits
    EXPECT_TRUE(store().parseCellReference(&a));
    vs.pop();
    store().setReferenceMode(ReferenceMode::kWorksheet);
    // These limits count in worksheet mode, which is why the mode is put back first; E is column
    // 5, one past the new last column.
    store().setLimits(4, 50);
    vs.pushText("E1");
    EXPECT_FALSE(store().parseCellReference(&a));
    vs.pop();
}

TEST_P(CellTables, AddressTextsAreAppendedToTheTop) {
    ValueStack& vs = stack();
    vs.pushText("at ");
    // Appends to the text on top and pushes no new entry, so one pop() at the end clears the
    // stack.
    store().pushAddressText(27, 5);
    vs.appendText(", ");
    store().pushRangeText(CellRange{{52, 1}, {256, 8192}});
    EXPECT_EQ(vs.topText(), "at AA5, AZ1..IV8192");
    vs.pop();
}

TEST_P(CellTables, TheWorksheetImageCarriesTheStoreTables) {
    for (int row = 1; row <= 1500; ++row) h->putNumber(3, row, row);
    h->putNumber(798, 2, 1);
    store().workingFormat() = format(9);
    store().internFormat();
    // Only the counts are set, with no name records behind them, since the image carries the
    // tables' state and not the records.
    store().names().setCount(1);
    store().graphNames().setCount(2);
    store().setLimits(100, 3000);
    WorksheetImage image;
    store().saveImage(image);
    EXPECT_EQ(image.get(image::lastColumn), 100);
    EXPECT_EQ(image.get(image::lastFormatIndex), 0);
    EXPECT_EQ(image.get(image::columnIndexPage, 799), store().columnIndex().arrayEnd().page);

    testing::StoreHarness other(GetParam());
    ASSERT_TRUE(other.store->loadImage(image));
    CellStore& s = *other.store;
    for (int e = 0; e < ColumnIndex::kEntries; ++e)
        ASSERT_EQ(s.columnIndex().start(e), store().columnIndex().start(e)) << e;
    EXPECT_EQ(s.formats().entry(0), format(9));
    EXPECT_EQ(s.formats().lastIndex(), 0);
    EXPECT_EQ(s.names().count(), 1);
    EXPECT_EQ(s.graphNames().count(), 2);
    EXPECT_EQ(s.lastColumn(), 100);
    EXPECT_EQ(s.lastRow(), 3000);
    // The loader fills the records by position.
    for (long i = 0; i < s.recordCount(); ++i) {
        RecordPosition p = RecordPosition::ofIndex(i);
        CellRecord* r = s.recordForLoad(p);
        EXPECT_EQ(r->flags, 0);
        // Positions 0 to 1499 are column 3, rows 1 to 1500; position 1500 is the record in column
        // 798, row 2. The value is the position, so row 1500 reads 1499.
        r->row = int16_t(i < 1500 ? i + 1 : 2);
        r->setDouble(double(i));
    }
    EXPECT_EQ(other.numberAt(3, 1500), 1499);
    EXPECT_EQ(other.numberAt(798, 2), 1500);
    EXPECT_EQ(s.recordForLoad({0, 13}), nullptr);
}

TEST_P(CellTables, AMalformedColumnIndexIsRefused) {
    struct Case {
        int entry;
        uint16_t page, offset;
    } cases[] = {
        {5, 0, 13},     // not on a record
        {5, 0, 16380},  // past the page's last record
        {5, 3000, 0},   // beyond the page numbers
        {799, 0, 0},    // the end before a column's start
    };
    for (const Case& c : cases) {
        WorksheetImage image;
        // Puts the entries from 3 on at offset 24, which keeps the index in order, so that the one
        // entry spoiled below is the reason for the refusal.
        for (int e = 3; e < ColumnIndex::kEntries; ++e) image.set(image::columnIndexOffset, e, 24);
        image.set(image::columnIndexPage, c.entry, c.page);
        image.set(image::columnIndexOffset, c.entry, c.offset);
        EXPECT_FALSE(store().loadImage(image)) << c.entry << " " << c.offset;
        // After a refusal the store is empty but still usable: the lookup must return false and
        // not follow the bad entry.
        EXPECT_EQ(store().recordCount(), 0);
        EXPECT_FALSE(store().cellLocate(10, 1));
    }
}

TEST_P(CellTables, ApplyingAFormatLeavesLabelAttributesAlone) {
    for (int row = 1; row <= 3; ++row) store().storeLabel(1, row, 0, "^centred run");
    ASSERT_TRUE(store().cellLocate(1, 2));
    // Row 2 lies inside the run, so these flags belong to one record shared by three rows. The low
    // byte of a label is not a format index, and writing one there would change all three.
    uint16_t flags = store().currentFlags();
    store().workingFormat() = format(3);
    EXPECT_EQ(store().applyFormat(), 0);
    EXPECT_EQ(store().currentFlags(), flags);
    EXPECT_EQ(h->textAt(1, 3), "centred run");
}

INSTANTIATE_TEST_SUITE_P(Memory, CellTables, ::testing::ValuesIn(testing::kStoreSetups),
                         testing::setupName);

TEST(CellStoreErrors, UsedUpPageNumbersEndTheProgram) {
    // Enough memory for every page number, so that the numbers run out first.
    testing::StoreSetup big{
        "Big", {.conventionalKb = 2600 * testing::kPageKb, .emsEnabled = false}, true};
    testing::StoreHarness h(big);
    std::string text(TextArea::kUsableBytes, 'x');
    ASSERT_TRUE(h.store->ensureCell(540, 1, F::kKindLabel | F::kLabelInTextArea));
    auto fill = [&] {
        // The bound of 3000 ends the loop if the expected exit never comes.
        for (int i = 0; i < 3000; ++i) h.store->textArea().append(text.data(), int(text.size()));
    };
    EXPECT_THROW(fill(), ProgramExit);
    EXPECT_EQ(h.reporter.lastNumber(), 355);
}

}  // namespace
}  // namespace tarvo
