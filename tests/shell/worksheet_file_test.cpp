/*
 * Checks how worksheets are saved to record files, read back, extracted, combined and linked. A
 * Sheet joins a cell store with a file layer over a temporary directory, and two Sheets over one
 * directory show what passes through the file alone. Some tests look at the raw records, others
 * build damaged or foreign files byte by byte. The later tests make host operations fail one at a
 * time and demand that the old file survives, that no temporary file stays and that the user is
 * told why.
 */
#include "shell/worksheet_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "shell/lzw.h"
#include "shell/session_commands.h"
#include "store/cell_store_fixture.h"
#include "support/cell_text.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::cellText;
using testing::StoreHarness;
using testing::TempDir;
using testing::TextsShown;

const testing::StoreSetup kSetup = testing::kStoreSetups[0];

// A worksheet with its file layer over a temporary directory.
struct Sheet {
    // A reference, so several sheets can share one directory; the test must declare the directory
    // before them.
    TempDir& dir;
    Environment env = Environment::fromMap({});
    StoreHarness h{kSetup};
    DosFiles files{env, dir.path()};
    HeapDictionaryPages dictionaries;
    // Built from the store, the reporter, files and dictionaries, so it must stay declared after
    // them: members are initialised in the order of declaration.
    WorksheetFiles sheets{*h.store, h.stack, files, h.reporter, dictionaries};

    // The file layer reports to the same reporter as the worksheet layer, so a test finds the
    // messages of both in one place.
    explicit Sheet(TempDir& d) : dir(d) { files.setReporter(&h.reporter); }
    std::string name(const std::string& rel) { return files.qualifyPath(rel).name; }

    // A cell's value as text: a number, 'label, ERR, NA, or "-" when blank.
    std::string value(int column, int row) {
        return cellText(*h.store, column, row, "-", TextsShown::kWithPrefix);
    }
    // putNumber makes the cell and leaves it current, and setFlags then acts on that current cell,
    // so nothing may come between them. The marks are given again because the flags are set
    // together with the state.
    void setErr(int column, int row, uint16_t marks = 0) {
        h.putNumber(column, row, 0, marks);
        h.store->setFlags(uint16_t(marks | CellFlags::kStateErr));
    }
    void setNA(int column, int row, uint16_t marks = 0) {
        h.putNumber(column, row, 0, marks);
        h.store->setFlags(uint16_t(marks | CellFlags::kStateNA));
    }
    std::vector<SheetRecord> records(const std::string& rel, const SheetFileOptions& o = {}) {
        std::vector<SheetRecord> out;
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which does not compile in
        // a function that returns one.
        EXPECT_TRUE(sheets.readRecords(name(rel), o, out));
        return out;
    }
};

std::vector<uint16_t> opcodes(const std::vector<SheetRecord>& records) {
    std::vector<uint16_t> out;
    for (const auto& r : records) out.push_back(r.opcode);
    return out;
}

const uint16_t kInput = CellFlags::kInputCell;
// An input cell in which an entry was made. A save writes an ENTRY record just before the record
// of such a cell.
const uint16_t kEntered = CellFlags::kInputCell | CellFlags::kEntryMade;

TEST(WorksheetFile, NumbersAreWrittenAsIntegerOrNumberRecords) {
    TempDir dir;
    Sheet s(dir);
    // An INTEGER record takes whole numbers from -32767 to 32767. -32768 would fit 16 bits but is
    // still written as a NUMBER, and so is anything with a fraction.
    const struct {
        double value;
        uint16_t opcode;
    } cases[] = {{32767, sheetrec::kInteger},  {32768, sheetrec::kNumber},
                 {-32767, sheetrec::kInteger}, {-32768, sheetrec::kNumber},
                 {2.5, sheetrec::kNumber},     {0, sheetrec::kInteger}};
    int row = 1;
    for (const auto& c : cases) s.h.putNumber(1, row++, c.value);
    ASSERT_TRUE(s.sheets.sheetSave(s.name("NUM.DAT"), SaveScope::kNormal, {}));
    auto recs = s.records("NUM.DAT");
    ASSERT_EQ(recs.size(), 2 + std::size(cases) + 1);  // BOF RANGE cells EOF
    EXPECT_EQ(recs[1].opcode, sheetrec::kRange);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(recs[2 + i].opcode, cases[i].opcode) << cases[i].value;
    EXPECT_EQ(recs.back().opcode, sheetrec::kEof);
}

TEST(WorksheetFile, ErrAndNaUseTheirBitPatterns) {
    TempDir dir;
    Sheet s(dir);
    s.setErr(1, 1);
    s.setNA(1, 2);
    ASSERT_TRUE(s.sheets.sheetSave(s.name("E.DAT"), SaveScope::kNormal, {}));
    auto recs = s.records("E.DAT");
    // BOF, RANGE, the two cells and EOF.
    ASSERT_EQ(recs.size(), 5u);
    // Little-endian doubles: ERR is stored as plus infinity and NA as minus infinity. They are
    // compared as bytes, since the pattern in the file is what counts.
    const uint8_t err[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
    const uint8_t na[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0xFF};
    // One format byte, two bytes each for column and row, and eight for the double, which
    // therefore starts at offset 5.
    ASSERT_EQ(recs[2].body.size(), 13u);
    EXPECT_EQ(0, std::memcmp(recs[2].body.data() + 5, err, 8));
    EXPECT_EQ(0, std::memcmp(recs[3].body.data() + 5, na, 8));
    // Format byte, 0-based column and row.
    EXPECT_EQ(recs[3].body[0], 0x7F);
    // Low byte of the row: row 2 is stored as 1.
    EXPECT_EQ(recs[3].body[3], 1);
}

TEST(WorksheetFile, SaveScopeDecidesWhatIsWritten) {
    TempDir dir;
    Sheet s(dir);
    s.h.store->storeLabel(1, 1, 0, "'Title");  // application label
    s.h.putNumber(1, 2, 10);                   // ordinary value
    s.h.putNumber(1, 3, 20, kInput);           // input cell, no entry
    s.h.putNumber(1, 4, 30, kEntered);         // input cell with an entry
    // The bare numbers are BOF (0), RANGE (6) and EOF (1). kNormal leaves out the label and the
    // input cell without an entry; kBoth adds that input cell, and kAll adds the label too.
    const struct {
        SaveScope scope;
        std::vector<uint16_t> ops;
    } cases[] = {
        {SaveScope::kNormal, {0, 6, sheetrec::kInteger, sheetrec::kEntry, sheetrec::kInteger, 1}},
        {SaveScope::kBoth,
         {0, 6, sheetrec::kInteger, sheetrec::kInteger, sheetrec::kEntry, sheetrec::kInteger, 1}},
        {SaveScope::kAll,
         {0, 6, sheetrec::kLabel, sheetrec::kInteger, sheetrec::kInteger, sheetrec::kEntry,
          sheetrec::kInteger, 1}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(s.sheets.sheetSave(s.name("S.DAT"), c.scope, {}));
        EXPECT_EQ(opcodes(s.records("S.DAT")), c.ops) << static_cast<int>(c.scope);
    }
}

TEST(WorksheetFile, LabelRunsBecomeOneLabelPerRowAndNamesInsideTheRangeAreWritten) {
    TempDir dir;
    Sheet s(dir);
    // Rows 2 and 6 lie outside the range extracted below (columns 2 to 3, rows 3 to 5), so three
    // of the five labels are written.
    for (int row = 2; row <= 6; ++row) s.h.store->storeLabel(2, row, 0, "^Same");
    s.h.store->names().defineRange("INSIDE", {{2, 3}, {2, 4}});
    s.h.store->names().defineRange("OUTSIDE", {{1, 1}, {9, 9}});
    ASSERT_TRUE(s.sheets.sheetExtract(s.name("X.DAT"), {{2, 3}, {3, 5}}, SaveScope::kAll, {}));
    auto recs = s.records("X.DAT");
    // Opcode 11 is a NAME and 15 a LABEL. OUTSIDE reaches beyond the extracted range, so there is
    // one NAME record.
    ASSERT_EQ(opcodes(recs), (std::vector<uint16_t>{0, 6, 11, 15, 15, 15, 1}));
    // NAME: 16 bytes of name, then the absolute 0-based corners.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(recs[2].body.data())), "INSIDE");
    // INSIDE starts at column 2, row 3, stored as 1 and 2. These stay absolute while the labels
    // count from the corner of the extract, so code that moves one must not move the other.
    EXPECT_EQ(recs[2].body[16], 1);
    EXPECT_EQ(recs[2].body[18], 2);
    // Labels: relative coordinates, prefix, text, NUL.
    EXPECT_EQ(recs[3].body[1], 0);
    // The third label comes from row 5, two rows below the corner at row 3.
    EXPECT_EQ(recs[5].body[3], 2);
    // The length 6 is given so that the closing NUL is compared as well.
    EXPECT_EQ(std::string(recs[3].body.begin() + 5, recs[3].body.end()), std::string("^Same\0", 6));
}

struct RoundTrip {
    const char* name;
    // Whether the file is compressed, and the key byte it is sealed with, if any. Saving and
    // retrieving must be given the same options.
    SheetFileOptions options;
};

class WorksheetRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WorksheetRoundTrip, ValuesSurviveSaveAndRetrieve) {
    TempDir dir;
    Sheet a(dir);
    a.h.putNumber(1, 1, 1234.5, kEntered);
    a.h.putNumber(1, 2, 7, kEntered);
    a.setErr(2, 1, kEntered);
    a.setNA(2, 2, kEntered);
    // Outside the INTEGER range, so a NUMBER record is tried with a negative value too.
    a.h.putNumber(3, 3, -40000);
    a.h.store->storeLabel(4, 4, 0, "\"Right");
    a.h.store->storeLabel(4, 5, 0, "^Mid");
    a.h.store->storeLabel(4, 6, 0, "'Left");
    // kAll, because the labels belong to the application and the other scopes leave them out.
    ASSERT_TRUE(a.sheets.sheetSave(a.name("RT.DAT"), SaveScope::kAll, GetParam().options));

    // A second sheet over the same directory: what it shows can have come from the file alone.
    Sheet b(dir);
    // The application's input cells are there before the data file comes.
    for (auto [c, r] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}}) b.h.putNumber(c, r, 0, kInput);
    // Empty cells, an input cell and a cell kept for its format: the labels
    // they get are values.
    for (auto [flags, row] : {std::pair{kInput, 5}, {uint16_t(0), 6}}) {
        b.h.putNumber(4, row, 0, flags);
        b.h.store->setFlags(uint16_t(flags | CellFlags::kStateNoValue));
    }
    ASSERT_TRUE(b.sheets.sheetRetrieve(b.name("RT.DAT"), GetParam().options));
    EXPECT_EQ(b.value(1, 1), "1234.5");
    EXPECT_EQ(b.value(1, 2), "7");
    EXPECT_EQ(b.value(2, 1), "ERR");
    EXPECT_EQ(b.value(2, 2), "NA");
    EXPECT_EQ(b.value(3, 3), "-40000");
    EXPECT_EQ(b.value(4, 4), "\"Right");
    EXPECT_EQ(b.value(4, 5), "^Mid");
    EXPECT_EQ(b.value(4, 6), "'Left");
    // Locating the cell makes it current, which the flag check below depends on.
    ASSERT_TRUE(b.h.store->cellLocate(1, 1));
    EXPECT_TRUE(b.h.store->currentFlags() & CellFlags::kEntryMade);  // from the ENTRY record
    // After a retrieve the data file stays locked and is remembered as the current one.
    EXPECT_TRUE(b.sheets.dataFileLocked());
    EXPECT_EQ(b.sheets.currentDataFile(), b.name("RT.DAT"));
    EXPECT_TRUE(b.h.reporter.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, WorksheetRoundTrip,
                         ::testing::Values(RoundTrip{"plain", {}},
                                           RoundTrip{"compressed", {true, std::nullopt}},
                                           RoundTrip{"sealed", {false, uint8_t{0x5A}}},
                                           RoundTrip{"compressed_sealed", {true, uint8_t{0xC3}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorksheetFile, CompressedAndSealedFilesLookTheirPart) {
    TempDir dir;
    Sheet s(dir);
    s.h.putNumber(1, 1, 5);
    ASSERT_TRUE(s.sheets.sheetSave(s.name("C.DAT"), SaveScope::kNormal, {true, std::nullopt}));
    std::ifstream in(dir / "C.DAT", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.substr(0, 4), "ssIP");
    // After the four marker bytes the compressed data comes in whole groups of eight bytes.
    EXPECT_EQ((bytes.size() - 4) % 8, 0u);

    ASSERT_TRUE(s.sheets.sheetSave(s.name("SEAL.DAT"), SaveScope::kNormal, {false, uint8_t{9}}));
    std::ifstream sin(dir / "SEAL.DAT", std::ios::binary);
    std::string sealed((std::istreambuf_iterator<char>(sin)), {});
    // The sealed file opens with opcode 0x00CC and length 0x0073, low bytes first, where a plain
    // one has a BOF with opcode 0 and length 2. The length 4 is given because the pattern contains
    // NULs.
    EXPECT_EQ(sealed.substr(0, 4), std::string("\xCC\x00\x73\x00", 4));
    // Read with the seal option off: not a plain BOF.
    Sheet t(dir);
    EXPECT_FALSE(t.sheets.sheetRetrieve(t.name("SEAL.DAT"), {}));
    EXPECT_EQ(t.h.reporter.lastNumber(), kMsgNotValidInput);
}

// Builds a record as it lies in the file: opcode and body length as 16-bit values, low byte first,
// then the body. An INTEGER with its seven-byte body starts 0D 00 07 00.
std::string record(uint16_t op, const std::string& body) {
    std::string r;
    r += static_cast<char>(op & 0xFF);
    r += static_cast<char>(op >> 8);
    r += static_cast<char>(body.size() & 0xFF);
    r += static_cast<char>(body.size() >> 8);
    return r + body;
}
// Column and row count from 0 here, while the store counts from 1: integerBody(1, 1, 3) puts a 3
// into cell (2, 2).
std::string integerBody(int c, int r, int v) {
    std::string b = "\x7F";
    for (int x : {c, r, v}) {
        b += static_cast<char>(x & 0xFF);
        b += static_cast<char>((x >> 8) & 0xFF);
    }
    return b;
}
const std::string kBofRecord = record(0, std::string("\x04\x04", 2));
const std::string kEofRecord = record(1, "");

TEST(WorksheetFile, DamagedFilesStopWithTheirMessageAndKeepWhatWasRead) {
    TempDir dir;
    // A BOF and one cell without an EOF, so each case can add its own damage after a record that
    // reads well.
    std::string good = kBofRecord + record(13, integerBody(0, 0, 11));
    // The truncated record keeps 7 of its 11 bytes, the header and three body bytes. The two bad
    // lengths are 0x0865, which is 2149, and 0xFFFF, which is -1 as a signed 16-bit value. A file
    // that breaks off after good records fails, yet the cells read before the damage stay.
    const struct {
        const char* what;
        std::string bytes;
        int message;
        bool firstCellRead;
    } cases[] = {
        {"no BOF", record(13, integerBody(0, 0, 11)) + kEofRecord, kMsgNotValidInput, false},
        {"empty", "", kMsgNotValidInput, false},
        {"truncated body", good + record(13, integerBody(0, 1, 12)).substr(0, 7), kMsgNotValidInput,
         true},
        {"length past the limit", good + std::string("\x0D\x00\x65\x08", 4), kMsgNotValidInput,
         true},
        {"negative length", good + std::string("\x0D\x00\xFF\xFF", 4), kMsgNotValidInput, true},
        {"opcode beyond 255", good + record(300, "x") + kEofRecord, kMsgNotValidInput, true},
        {"no EOF", good, kMsgNotValidInput, true},
        {"broken compressed stream", std::string("ssIP") + "\x80\x00\x00", kMsgNotValidInput,
         false},
    };
    for (const auto& c : cases) {
        dir.write("BAD.DAT", c.bytes);
        // A new sheet for each case, so that an 11 in the first cell cannot be left from the case
        // before.
        Sheet s(dir);
        EXPECT_FALSE(s.sheets.sheetRetrieve(s.name("BAD.DAT"), {})) << c.what;
        EXPECT_EQ(s.h.reporter.lastNumber(), c.message) << c.what;
        EXPECT_EQ(s.value(1, 1), c.firstCellRead ? "11" : "-") << c.what;
    }
}

TEST(WorksheetFile, UnknownRecordsAndCellsOutsideAreSkipped) {
    TempDir dir;
    dir.write("OK.DAT", kBofRecord + record(150, "whatever") + record(13, integerBody(300, 0, 1)) +
                            record(13, integerBody(0, 9000, 2)) + record(13, integerBody(1, 1, 3)) +
                            kEofRecord);
    Sheet s(dir);
    ASSERT_TRUE(s.sheets.sheetRetrieve(s.name("OK.DAT"), {}));
    EXPECT_EQ(s.value(2, 2), "3");
    // One record in the store: neither the cell at column 301 nor the one at row 9001 was created
    // on the way.
    EXPECT_EQ(s.h.store->recordCount(), 1);
    EXPECT_FALSE(s.sheets.sheetRetrieve(s.name("MISSING.DAT"), {}));
    EXPECT_EQ(s.h.reporter.lastNumber(), kMsgFileDoesNotExist);
}

TEST(WorksheetFile, CombineCopiesAddsAndSubtractsAtThePointer) {
    TempDir dir;
    // A1 is 5, B1 is 6 and A2 is 7.
    dir.write("SRC.DAT", kBofRecord + record(13, integerBody(0, 0, 5)) +
                             record(13, integerBody(1, 0, 6)) + record(13, integerBody(0, 1, 7)) +
                             kEofRecord);
    Sheet s(dir);
    s.h.putNumber(3, 3, 100);
    // The file's A1 lands on the pointer: C3 becomes 100 + 5, and the blank D3 takes the 6 from
    // B1. Subtracting the same file afterwards brings C3 back to 100.
    ASSERT_TRUE(s.sheets.sheetCombine(s.name("SRC.DAT"), "", {3, 3}, CombineMode::kAdd, {}));
    EXPECT_EQ(s.value(3, 3), "105");
    EXPECT_EQ(s.value(4, 3), "6");
    ASSERT_TRUE(s.sheets.sheetCombine(s.name("SRC.DAT"), "", {3, 3}, CombineMode::kSubtract, {}));
    EXPECT_EQ(s.value(3, 3), "100");
    // A source range: only its cells, placed from its corner.
    ASSERT_TRUE(s.sheets.sheetCombine(s.name("SRC.DAT"), "A2..A2", {8, 8}, CombineMode::kCopy, {}));
    // A2 lands on the pointer itself and not one row below it, because offsets count from the
    // corner of the source range.
    EXPECT_EQ(s.value(8, 8), "7");
    EXPECT_EQ(s.value(9, 8), "-");
}

TEST(WorksheetFile, CombineFromANameDefinedInTheFile) {
    TempDir dir;
    Sheet a(dir);
    a.h.putNumber(2, 2, 42);
    a.h.putNumber(3, 3, 43);
    a.h.store->names().defineRange("PART", {{2, 2}, {2, 2}});
    ASSERT_TRUE(a.sheets.sheetSave(a.name("N.DAT"), SaveScope::kNormal, {}));
    Sheet b(dir);
    // The name is found in lower case although it was defined as PART. The 43 lies outside it, so
    // cell (6, 6) stays blank.
    ASSERT_TRUE(b.sheets.sheetCombine(b.name("N.DAT"), "part", {5, 5}, CombineMode::kCopy, {}));
    EXPECT_EQ(b.value(5, 5), "42");
    EXPECT_EQ(b.value(6, 6), "-");
    EXPECT_FALSE(b.sheets.sheetCombine(b.name("N.DAT"), "NOPE", {5, 5}, CombineMode::kCopy, {}));
    EXPECT_EQ(b.h.reporter.lastNumber(), kMsgCombineRangeInvalid);
}

// Builds the text of a link entry: four zero bytes, the target column and row, then the range and
// file names run together. Nothing separates the names; the file name's length in the last two
// bytes tells where it begins, so it must stay in step with the name.
std::string linkEntry(int tc, int tr, const std::string& range, const std::string& file) {
    std::string t(4, '\0');
    for (int x : {tc, tr}) {
        t += static_cast<char>(x & 0xFF);
        t += static_cast<char>(x >> 8);
    }
    t += range + file;
    t += static_cast<char>(file.size() & 0xFF);
    t += static_cast<char>(file.size() >> 8);
    return t;
}

TEST(WorksheetFile, LinksReadEachFileOnceAndMarkMissingValuesErr) {
    TempDir dir;
    Sheet a(dir);
    a.h.putNumber(2, 2, 11);
    a.h.putNumber(4, 4, 22);
    // FIRST covers four cells, and the link takes the value at its top left corner, which is 11.
    a.h.store->names().defineRange("FIRST", {{2, 2}, {3, 3}});
    a.h.store->names().defineRange("SECOND", {{4, 4}, {4, 4}});
    ASSERT_TRUE(a.sheets.sheetSave(a.name("LINKED.DAT"), SaveScope::kNormal, {}));

    Sheet b(dir);
    const std::string entries[] = {
        linkEntry(1, 1, "FIRST", "LINKED.DAT"), linkEntry(1, 2, "SECOND", "LINKED.DAT"),
        linkEntry(1, 3, "NONAME", "LINKED.DAT"), linkEntry(1, 4, "FIRST", "GONE.DAT")};
    int row = PseudoColumn::kLinkFirstRow;
    for (const auto& e : entries) {
        ASSERT_TRUE(
            b.h.store->ensureCell(PseudoColumn::kCompiledTables, row++, CellFlags::kKindLabel));
        // The flags and the text go to the cell that ensureCell has just made current.
        b.h.store->setFlags(CellFlags::kKindLabel);
        b.h.store->setText(e);
    }
    // The loop left row one past the last entry, hence the minus one.
    auto links = b.sheets.linkEntries(row - 1);
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[1].rangeName, "SECOND");
    EXPECT_EQ(links[3].fileName, "GONE.DAT");
    // The two bad links fail in different ways, an unknown name in a good file and a file that
    // does not exist. Both targets get ERR while the good links are still filled.
    b.sheets.sheetLink(links, {});
    EXPECT_EQ(b.value(1, 1), "11");
    EXPECT_EQ(b.value(1, 2), "22");
    EXPECT_EQ(b.value(1, 3), "ERR");
    EXPECT_EQ(b.value(1, 4), "ERR");
    // The entry now names its source cell.
    auto again = b.sheets.linkEntries(row - 1);
    EXPECT_EQ(again[0].source, (CellAddress{2, 2}));
}

// A save that runs out of room leaves the previous file as it was.
TEST(WorksheetFile, AFailedSaveKeepsTheOldFile) {
    TempDir dir;
    {
        Sheet s(dir);
        s.h.putNumber(1, 1, 1);
        ASSERT_TRUE(s.sheets.sheetSave(s.name("KEEP.DAT"), SaveScope::kNormal, {}));
    }
    std::ifstream in(dir / "KEEP.DAT", std::ios::binary);
    std::string before((std::istreambuf_iterator<char>(in)), {});
    // The size limit set below holds for a whole process, so the failing save runs in a child and
    // the test itself can go on writing.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Left alone, this signal would kill the child at the limit. Ignored, it lets the write
        // return an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Sheet s(dir);
        // Each value has a fraction and takes a 17-byte NUMBER record, 4 of header and 13 of body.
        // 2000 of them make 34000 bytes, far over the limit of 4096.
        for (int r = 1; r <= 2000; ++r) s.h.putNumber(1, r, r + 0.5);
        bool saved = s.sheets.sheetSave(s.name("KEEP.DAT"), SaveScope::kNormal, {});
        bool told = s.h.reporter.lastNumber() == kMsgNotEnoughDiskSpace;
        ::_exit(!saved && told ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status means something only after a normal exit, so a child killed by a signal
    // fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream again(dir / "KEEP.DAT", std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(after, before);
    // No temporary file is left beside it.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// Another spreadsheet program must be able to open the plain files. Runs
// where LibreOffice is installed (it is not needed for the build).
TEST(WorksheetFileInterop, AnotherSpreadsheetProgramReadsThePlainFile) {
    // The shell returns 0 when the program is found; anything else skips the test.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice is not installed";
    TempDir dir;
    Sheet s(dir);
    s.h.putNumber(1, 1, 32767);
    s.h.putNumber(1, 2, 32768);
    s.h.putNumber(1, 3, -32767);
    s.h.putNumber(1, 4, 2.5);
    s.h.putNumber(2, 1, 1234.5678, kEntered);
    s.h.store->storeLabel(3, 1, 0, "'Left label");
    s.h.store->storeLabel(3, 2, 0, "\"Right");
    ASSERT_TRUE(s.sheets.sheetSave(s.name("OTHER.WK1"), SaveScope::kAll, {}));
    // HOME is the temporary directory, so the program keeps its profile there and not in the
    // user's own.
    std::string command = "cd " + dir.path() + " && HOME=" + dir.path() +
                          " timeout 120 soffice --headless --norestore --convert-to csv OTHER.WK1"
                          " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "OTHER.csv");
    std::string csv((std::istreambuf_iterator<char>(in)), {});
    // Label prefixes set the alignment and are not part of the text, so they do not appear. Blank
    // cells give empty fields.
    EXPECT_EQ(csv, "32767,1234.5678,Left label\n32768,,Right\n-32767,,\n2.5,,\n");
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// A file that cannot be opened gives an empty string, so a vanished file shows up as a difference
// from the earlier contents.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int entriesIn(const std::string& directory) {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(directory)) ++n;
    return n;
}

// Every host step of a save (plain and compressed) and of a retrieve made to
// fail in turn, until the operation no longer reaches the failing step: the
// file on the disk is as it was, nothing is left beside it, the user is told
// what failed, and the program goes on.
TEST(WorksheetFileFaults, EveryStepOfASaveAndARetrieveFailsCleanly) {
    enum class Op { kSave, kSaveCompressed, kRetrieve };
    // Errors without a message number of their own are shown as number 0, with the host's error
    // text at the start of the detail.
    auto hostText = [](int error) { return std::string(std::strerror(error)) + ": "; };
    const struct {
        const char* what;
        Op op;
        FileFault kind;
        int error;
        int message;
        std::string detail;  // the start of the message's detail, when fixed
        int times = 1;       // operations in a row that fail
    } cases[] = {
        {"save, open", Op::kSave, FileFault::kOpen, EACCES, kMsgCantOpenFile, ""},
        {"save, disk full", Op::kSave, FileFault::kWrite, ENOSPC, kMsgNotEnoughDiskSpace, ""},
        {"save, device error", Op::kSave, FileFault::kWrite, EIO, kMsgDiskError, ""},
        {"save, rename", Op::kSave, FileFault::kRename, EACCES, 0, hostText(EACCES)},
        {"compressed save, disk full", Op::kSaveCompressed, FileFault::kWrite, ENOSPC,
         kMsgNotEnoughDiskSpace, ""},
        {"retrieve, open", Op::kRetrieve, FileFault::kOpen, ENOENT, kMsgCantOpenFile, ""},
        {"retrieve, device error", Op::kRetrieve, FileFault::kRead, EIO, kMsgDiskError, ""},
        {"retrieve, short read", Op::kRetrieve, FileFault::kRead, FileFaults::kShortRead, 0, ""},
        // Faults that last are more than the retrieve can get over.
        {"retrieve, open twice", Op::kRetrieve, FileFault::kOpen, ENOENT, kMsgCantOpenFile, "", 2},
        {"retrieve, device error twice", Op::kRetrieve, FileFault::kRead, EIO, 0, hostText(EIO), 2},
        {"retrieve, device error from then on", Op::kRetrieve, FileFault::kRead, EIO, 0,
         hostText(EIO), FileFaults::kFromThenOn},
        {"retrieve, short reads from then on", Op::kRetrieve, FileFault::kRead,
         FileFaults::kShortRead, 0, "", FileFaults::kFromThenOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int failures = 0;
        // n says which operation of the kind fails. If a save makes three writes, n = 1 to 3 hit
        // one each, and n = 4 finds a count of 3, so the fault was not reached and the loop ends.
        for (int n = 1;; ++n) {
            SCOPED_TRACE("step " + std::to_string(n));
            ASSERT_LT(n, 100) << "the operation never got past its faults";
            TempDir dir;
            Sheet s(dir);
            s.h.putNumber(1, 1, 41);
            s.h.store->storeLabel(2, 3, 0, "kept");
            // Big enough to be read in several pieces.
            for (int r = 10; r < 3000; ++r)
                s.h.store->storeLabel(3, r, 0, "a label of some length, row " + std::to_string(r));
            SheetFileOptions options{c.op == Op::kSaveCompressed, std::nullopt};
            ASSERT_TRUE(s.sheets.sheetSave(s.name("F.DAT"), SaveScope::kNormal, options));
            const std::string path = dir.path() + "/F.DAT";
            // The file holds 41 from here on while the sheet goes on to 42 and a new label. A file
            // changed by a failed save and a sheet changed by a retrieve can therefore be told
            // apart.
            const std::string before = fileText(path);
            s.h.putNumber(1, 1, 42);
            s.h.store->storeLabel(4, 5, 0, "new");

            FileFaults faults;
            faults.failAt(c.kind, n, c.error, c.times);
            // Set after the first save and taken off right after the operation, so that the set-up
            // and the closing checks run without faults.
            s.files.setFaults(&faults);
            s.h.reporter.shown.clear();
            bool ok = c.op == Op::kRetrieve
                          ? s.sheets.sheetRetrieve(s.name("F.DAT"), options)
                          : s.sheets.sheetSave(s.name("F.DAT"), SaveScope::kNormal, options);
            s.files.setFaults(nullptr);
            // The data file alone, with no temporary file beside it, whether the operation worked
            // or not.
            EXPECT_EQ(entriesIn(dir.path()), 1);
            EXPECT_EQ(s.h.reporter.fatalExits, 0);
            if (faults.count(c.kind) < n) {
                EXPECT_TRUE(ok);
                break;
            }
            // A save has no way round a fault, so one that reports success after reaching it falls
            // through to the failure checks and is caught there.
            if (ok && c.op == Op::kRetrieve) {
                // Got over: a short read is read on from where it stopped, a
                // file that cannot be locked is read without the lock.
                EXPECT_EQ(s.value(1, 1), "41");
                EXPECT_EQ(s.value(2, 3), "'kept");
                // The last row written, so reading really went on to the end of the file.
                EXPECT_EQ(s.value(3, 2999), "'a label of some length, row 2999");
                continue;
            }
            ++failures;
            EXPECT_FALSE(ok);
            EXPECT_EQ(fileText(path), before);
            ASSERT_FALSE(s.h.reporter.shown.empty());
            const auto& shown = s.h.reporter.shown.back();
            EXPECT_EQ(shown.number, c.message) << shown.detail;
            if (!c.detail.empty()) {
                EXPECT_EQ(shown.detail.substr(0, c.detail.size()), c.detail);
            }
            // The program goes on: the same file saves and reads again.
            ASSERT_TRUE(s.sheets.sheetSave(s.name("F.DAT"), SaveScope::kNormal, options));
            ASSERT_TRUE(s.sheets.sheetRetrieve(s.name("F.DAT"), options));
            // After a failed retrieve this also shows that the sheet kept its 42 and did not take
            // the 41 from the file.
            EXPECT_EQ(s.value(1, 1), "42");
        }
        // A retrieve gets over every single failure of its reads and opens
        // (the first read is tried again from the start, a file that cannot
        // be locked is read without the lock), and reads on after short
        // reads; a save has none to get over.
        const bool overcome =
            c.op == Op::kRetrieve && (c.times == 1 || c.error == FileFaults::kShortRead);
        // Works both ways: a fault the retrieve should get over may not fail once, and the others
        // must fail at least once, so a case whose fault is never reached is noticed too.
        EXPECT_EQ(failures > 0, !overcome);
    }
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The first data file of a built application, its every host step made to
// fail in turn: the old file stays, nothing is left beside it, the error
// says why; once the fault is past, the new file is complete.
// The writers that put a whole file in place at once: the first data file of
// a built application, and a file a command writes (a PIC picture).
TEST(WorksheetFileFaults, WholeFilesAreWrittenWholeOrNotAtAll) {
    const std::vector<uint8_t> picture(5000, 0x5A);
    // The two writers report in different ways, one with an error text and the other with a
    // message number. Both are turned into a string, empty on success, so that one loop can check
    // them.
    const struct {
        const char* writer;
        std::function<std::string(DosFiles&, const TempDir&)> write;  // "" when it worked
        size_t size;
        std::function<std::string(int)> failure;  // what a host error gives
    } writers[] = {
        {"first data file",
         [](DosFiles& files, const TempDir& dir) {
             std::string error;
             return writeInitialDataFile(files, dir / "APP.WK1", 8, 40, {}, error) ? std::string()
                                                                                   : error;
         },
         // BOF, RANGE and EOF: 6 + 12 + 4 bytes.
         22, [](int error) { return std::string(std::strerror(error)); }},
        {"whole file",
         [&picture](DosFiles& files, const TempDir&) {
             int message = writeWholeFile(files, "APP.WK1", picture);
             return message == 0 ? std::string() : "message " + std::to_string(message);
         },
         picture.size(),
         // A full disk is said; a refused open or rename is "can't open".
         [](int error) {
             return "message " +
                    std::to_string(error == ENOSPC ? kMsgNotEnoughDiskSpace : kMsgCantOpenFile);
         }},
    };
    const struct {
        FileFault kind;
        int error;
    } cases[] = {
        {FileFault::kOpen, EACCES}, {FileFault::kWrite, ENOSPC}, {FileFault::kRename, EACCES}};
    for (const auto& w : writers) {
        for (const auto& c : cases) {
            // The same stepping as above: n moves on until the writer performs fewer than n
            // operations of that kind, and that last run must succeed.
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(w.writer) + ", fault " + std::to_string(int(c.kind)) +
                             " at step " + std::to_string(n));
                ASSERT_LT(n, 20);
                TempDir dir;
                // Twelve bytes, a size that neither writer produces, so the size check also proves
                // that the old file was replaced.
                dir.write("APP.WK1", "the old file");
                Environment env = Environment::fromMap({});
                DosFiles files(env, dir.path());
                FileFaults faults;
                faults.failAt(c.kind, n, c.error);
                files.setFaults(&faults);
                std::string error = w.write(files, dir);
                EXPECT_EQ(entriesIn(dir.path()), 1);
                // The fault was not reached, so this run has to leave the complete new file.
                if (faults.count(c.kind) < n) {
                    ASSERT_EQ(error, "");
                    EXPECT_EQ(fileText(dir / "APP.WK1").size(), w.size);
                    break;
                }
                EXPECT_EQ(error, w.failure(c.error));
                EXPECT_EQ(fileText(dir / "APP.WK1"), "the old file");
            }
        }
    }
}

}  // namespace
}  // namespace tarvo
