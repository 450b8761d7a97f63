// DIF export and import: the writer's lines, the reader's items and faults,
// and both commands through the dispatch over files in a scratch directory.
#include "interchange/dif.h"

#include "interchange/interchange_fixture.h"

namespace tarvo::interchange_test {
namespace {

std::string crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) (s += l) += "\r\n";
    return s;
}

std::string lf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) (s += l) += "\n";
    return s;
}

const char* const kHeader[] = {"TABLE",  "0,1", "\"\"", "VECTORS", "0,3", "\"\"",
                               "TUPLES", "0,2", "\"\"", "DATA",    "0,0", "\"\""};

TEST(DifNumberText, ScientificWithFifteenDecimals) {
    struct Case {
        const char* digits;
        const char* text;
    };
    const Case cases[] = {
        {"1234.5", "1.234500000000000E+03"},    {"0", "0.000000000000000E+00"},
        {"-2.5E-10", "-2.500000000000000E-10"}, {"123456789012345", "1.234567890123450E+14"},
        {"-7", "-7.000000000000000E+00"},
    };
    for (const Case& c : cases) EXPECT_EQ(difNumberText(c.digits), c.text) << c.digits;
}

TEST(DifReader, HeadersOfOtherProgramsAndTheirFaults) {
    struct Case {
        std::string file;
        DifStatus status;
        long vectors, tuples;
    };
    const Case cases[] = {
        // Another program's header: its own title, line feeds only, and an
        // item we do not use before DATA.
        {lf({"TABLE", "0,1", "\"GNUMERIC\"", "VECTORS", "0,4", "\"\"", "TUPLES", "0,9", "\"\"",
             "LABEL", "1,0", "\"x\"", "DATA", "0,0", "\"\""}),
         DifStatus::kOk, 4, 9},
        {crlf({"TABLE", "0,1", "\"\"", "DATA", "0,0", "\"\""}), DifStatus::kOk, 0, 0},
        // Ends inside the header: unreadable.
        {lf({"TABLE", "0,1", "\"\"", "VECTORS", "0,3"}), DifStatus::kUnreadable, 0, 0},
        {"", DifStatus::kUnreadable, 0, 0},
        // Not DIF at all.
        {lf({"a,b,c", "1,2,3", "4,5,6"}), DifStatus::kDamaged, 0, 0},
        // A line longer than the reader takes.
        {lf({"TABLE", "0,1", std::string(600, 'x').c_str(), "DATA", "0,0", "\"\""}),
         DifStatus::kDamaged, 0, 0},
    };
    for (const Case& c : cases) {
        DifReader r(c.file);
        EXPECT_EQ(r.readHeader(), c.status) << c.file;
        EXPECT_EQ(r.vectors(), c.vectors) << c.file;
        EXPECT_EQ(r.tuples(), c.tuples) << c.file;
    }
}

// The items of a data section as one short text each.
std::vector<std::string> items(const std::string& data, DifStatus* status) {
    std::string file = lf({"TABLE", "0,1", "\"\"", "DATA", "0,0", "\"\""}) + data;
    DifReader r(file);
    EXPECT_EQ(r.readHeader(), DifStatus::kOk);
    std::vector<std::string> out;
    DifReader::Item item;
    while (r.next(item)) {
        if (item.kind == DifReader::Item::Kind::kGroupStart) {
            out.push_back("BOT");
            continue;
        }
        switch (item.value.kind) {
            case DifValue::Kind::kNumber: {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", item.value.number);
                out.push_back(buf);
                break;
            }
            case DifValue::Kind::kText:
                out.push_back("'" + item.value.text);
                break;
            case DifValue::Kind::kErr:
                out.push_back("ERR");
                break;
            case DifValue::Kind::kNa:
                out.push_back("NA");
                break;
            case DifValue::Kind::kEmpty:
                out.push_back("-");
                break;
        }
    }
    *status = r.status();
    return out;
}

TEST(DifReader, EntriesValueIndicatorsAndFaults) {
    struct Case {
        std::string data;
        V items;
        DifStatus status;
    };
    const Case cases[] = {
        {lf({"-1,0", "BOT", "0,1.5", "V", "1,0", "\"a \"b\" c\"", "1,0", "\"\"", "-1,0", "EOD"}),
         {"BOT", "1.5", "'a \"b\" c", "'"},
         DifStatus::kOk},
        // Quotes doubled inside a text are read once; quotes that are not
        // all doubled are kept as they stand.
        {lf({"-1,0", "BOT", "1,0", "\"say \"\"hi\"\"\"", "1,0", "\"a\"\"b\"c\"", "1,0", "\"\"\"\"",
             "-1,0", "EOD"}),
         {"BOT", "'say \"hi\"", "'a\"\"b\"c", "'\""},
         DifStatus::kOk},
        // The value indicators other programs write, and the number forms.
        {lf({"-1,0", "BOT", "0,0", "NA", "0,0", "ERROR", "0,1", "TRUE", "0,0", "FALSE", "0,-3e+10",
             "V", "0,.5", "V", "0,+1.234500000000000E+03", "V", "-1,0", "EOD"}),
         {"BOT", "NA", "ERR", "1", "0", "-30000000000", "0.5", "1234.5"},
         DifStatus::kOk},
        // Carriage returns before the line feeds are dropped.
        {"-1,0\r\nBOT\r\n0,2\r\nV\r\n-1,0\r\nEOD\r\n", {"BOT", "2"}, DifStatus::kOk},
        // A number without V, a number that is not one, a number beyond
        // doubles: the items before it stay.
        {lf({"-1,0", "BOT", "0,1", "V", "0,2", "X", "0,3", "V"}),
         {"BOT", "1"},
         DifStatus::kDamaged},
        {lf({"-1,0", "BOT", "0,abc", "V"}), {"BOT"}, DifStatus::kDamaged},
        {lf({"-1,0", "BOT", "0,1e400", "V"}), {"BOT"}, DifStatus::kDamaged},
        // The data ends without EOD, or with another word.
        {lf({"-1,0", "BOT", "0,1", "V"}), {"BOT", "1"}, DifStatus::kDamaged},
        {lf({"-1,0", "BOT", "0,1", "V", "-1,0", "END"}), {"BOT", "1"}, DifStatus::kDamaged},
        // A type that is no number.
        {lf({"-1,0", "BOT", "x,0", "V"}), {"BOT"}, DifStatus::kDamaged},
        // A text line longer than the reader takes.
        {lf({"-1,0", "BOT", "1,0", ("\"" + std::string(520, 'y') + "\"").c_str()}),
         {"BOT"},
         DifStatus::kDamaged},
        // The last line without a line feed still counts.
        {"-1,0\nBOT\n0,4\nV\n-1,0\nEOD", {"BOT", "4"}, DifStatus::kOk},
    };
    for (const Case& c : cases) {
        DifStatus status;
        EXPECT_EQ(items(c.data, &status), c.items) << c.data;
        EXPECT_EQ(status, c.status) << c.data;
    }
}

// ------------------------------------------------------------- the commands

using DifCommandsTest = InterchangeTest;

TEST_F(DifCommandsTest, ExportByColumnsWritesTheHeaderCountsAndOneGroupPerColumn) {
    sampleSheet();
    answerDif("OUT.DIF", 'R', "B2..D3");
    EXPECT_EQ(run(kDifExportCommand), MenuResult::kEnd);
    EXPECT_EQ(prompts.asked, (std::vector<int>{154, 155, 156}));
    std::string expected;
    for (const char* l : kHeader) (expected += l) += "\r\n";
    expected += crlf({"-1,0",
                      "BOT",
                      "0,1.234500000000000E+03",
                      "V",
                      "0,0",
                      "ERROR",
                      "-1,0",
                      "BOT",
                      "1,0",
                      "\"say \"hi\"\"",
                      "0,-7.000000000000000E+00",
                      "V",
                      "-1,0",
                      "BOT",
                      "1,0",
                      "\"\"",
                      "0,0",
                      "NA",
                      "-1,0",
                      "EOD"});
    EXPECT_EQ(read("OUT.DIF"), expected);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(DifCommandsTest, ExportByRowsSwapsTheCountsAndWritesOneGroupPerRow) {
    sampleSheet();
    answerDif("OUT.DIF", 'C', "B2..D3");
    run(kDifExportCommand);
    const std::string text = read("OUT.DIF");
    EXPECT_NE(text.find("VECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,3\r\n"), std::string::npos);
    const std::string data = text.substr(text.find("DATA\r\n0,0\r\n\"\"\r\n") + 15);
    EXPECT_EQ(data, crlf({"-1,0", "BOT", "0,1.234500000000000E+03", "V", "1,0", "\"say \"hi\"\"",
                          "1,0", "\"\"", "-1,0", "BOT", "0,0", "ERROR", "0,-7.000000000000000E+00",
                          "V", "0,0", "NA", "-1,0", "EOD"}));
}

TEST_F(DifCommandsTest, ImportReproducesAnExportAtThePointerInEitherOrder) {
    sampleSheet();
    h.number(4, 2, 0.1);
    for (KeyCode order : {KeyCode('R'), KeyCode('C'), keys::enter}) {
        answerDif("OUT.DIF", order, "B2..D3");
        run(kDifExportCommand);
        pointerAt(6, 10);
        answerDif("OUT.DIF", order);
        EXPECT_EQ(run(kDifImportCommand), MenuResult::kEnd);
        EXPECT_EQ(row(10, 6, 8), (V{"1234.5", "'say \"hi\"", "0.1"})) << order;
        EXPECT_EQ(row(11, 6, 8), (V{"ERR", "-7", "NA"})) << order;
        EXPECT_TRUE(host.messages.empty()) << order;
    }
}

TEST_F(DifCommandsTest, ImportOfAnotherProgramsFileByRows) {
    // As a spreadsheet program writes it: each group is a row.
    work.write("PEER.DIF",
               lf({"TABLE", "0,1",   "\"GNUMERIC\"", "VECTORS", "0,3",  "\"\"", "TUPLES", "0,2",
                   "\"\"",  "DATA",  "0,0",          "\"\"",    "-1,0", "BOT",  "1,0",    "\"a\"",
                   "0,1.5", "V",     "1,0",          "\"^up\"", "-1,0", "BOT",  "0,0",    "NA",
                   "0,0",   "ERROR", "0,1",          "TRUE",    "-1,0", "EOD"}));
    pointerAt(1, 1);
    answerDif("PEER.DIF", 'C');
    run(kDifImportCommand);
    EXPECT_EQ(prompts.asked, (std::vector<int>{154, 158}));
    // A text that starts like a label prefix keeps its first character.
    EXPECT_EQ(row(1, 1, 3), (V{"'a", "1.5", "'^up"}));
    EXPECT_EQ(row(2, 1, 3), (V{"NA", "ERR", "1"}));
    EXPECT_EQ(host.recalcs, 1);
}

TEST_F(DifCommandsTest, ImportFaultsKeepWhatWasStoredAndSaySo) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<int> messages;
        V column;  // column A, rows 1..3
    };
    std::string head;
    for (const char* l : kHeader) (head += l) += "\n";
    const Case cases[] = {
        {"no EOD", head + lf({"-1,0", "BOT", "0,1", "V", "0,2", "V"}), {160}, {"1", "2", "-"}},
        {"no V",
         head + lf({"-1,0", "BOT", "0,1", "V", "0,2", "Q", "0,3", "V"}),
         {160},
         {"1", "-", "-"}},
        {"too large",
         head + lf({"-1,0", "BOT", "0,5", "V", "0,1e999", "V"}),
         {160},
         {"5", "-", "-"}},
        {"not DIF", lf({"name,value", "a,1", "b,2", "c,3"}), {160}, {"-", "-", "-"}},
        {"short header", lf({"TABLE", "0,1", "\"\"", "VECTORS"}), {144}, {"-", "-", "-"}},
    };
    for (const Case& c : cases) {
        for (int r = 1; r <= 3; ++r) eraseCellValue(store(), 1, r, checks);
        host.messages.clear();
        work.write("BAD.DIF", c.file);
        pointerAt(1, 1);
        answerDif("BAD.DIF", 'R');
        run(kDifImportCommand);
        EXPECT_EQ(host.messages, c.messages) << c.what;
        EXPECT_EQ(column(1, 1, 3), c.column) << c.what;
    }
}

TEST_F(DifCommandsTest, ImportNeverWritesOutsideTheWorksheet) {
    store().setLimits(3, 4);
    answerDif("OUT.DIF", 'R', "A1..D1");
    for (int c = 1; c <= 3; ++c) h.number(c, 1, c);
    run(kDifExportCommand);  // D1 lies outside: an empty entry
    // Imported at C3 by rows: C3 fits, the rest of the row does not.
    pointerAt(3, 3);
    answerDif("OUT.DIF", 'C');
    run(kDifImportCommand);
    EXPECT_EQ(show(3, 3), "1");
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgBadAddress}));
    // By columns from C3: C3 and C4 hold the first group, nothing more.
    host.messages.clear();
    h.number(1, 1, 9);
    answerDif("OUT.DIF", 'R', "A1..A6");
    run(kDifExportCommand);
    answerDif("OUT.DIF", 'R');
    run(kDifImportCommand);
    EXPECT_EQ(column(3, 3, 4), (V{"9", "'"}));
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgBadAddress}));
}

TEST_F(DifCommandsTest, RefusedCellsDoNotStopTheImportAndTheLastRefusalIsShown) {
    // No number over a label.
    checks.entryLocks = entry_lock::kOverLabel;
    h.label(1, 2, "'keep");
    work.write("IN.DIF", [] {
        std::string s;
        for (const char* l : kHeader) (s += l) += "\n";
        return s + lf({"-1,0", "BOT", "0,1", "V", "0,2", "V", "0,3", "V", "-1,0", "EOD"});
    }());
    pointerAt(1, 1);
    answerDif("IN.DIF", 'R');
    run(kDifImportCommand);
    EXPECT_EQ(column(1, 1, 3), (V{"1", "'keep", "3"}));
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgEntryLocked}));
}

TEST_F(DifCommandsTest, TheOrderKeyEscapeAndTheReplaceQuestion) {
    h.number(1, 1, 1);
    // Lower-case letters beep and the key is read again; Escape writes nothing.
    answerDif("OUT.DIF", 'r', "A1");
    prompts.keyAnswers = {KeyCode('r'), KeyCode('x'), keys::escape};
    EXPECT_EQ(run(kDifExportCommand), MenuResult::kStay);
    EXPECT_EQ(host.beeps, 2);
    EXPECT_FALSE(exists("OUT.DIF"));
    // Break ends too.
    answerDif("OUT.DIF", keys::breakKey, "A1");
    run(kDifExportCommand);
    EXPECT_FALSE(exists("OUT.DIF"));
    // An existing file kept when the replace question is cancelled.
    work.write("OUT.DIF", "old");
    answerDif("OUT.DIF", 'R', "A1");
    prompts.replace = {ReplaceChoice::kCancel};
    run(kDifExportCommand);
    EXPECT_EQ(read("OUT.DIF"), "old");
    answerDif("OUT.DIF", 'R', "A1");
    prompts.replace = {ReplaceChoice::kReplace};
    run(kDifExportCommand);
    EXPECT_EQ(read("OUT.DIF").substr(0, 7), "TABLE\r\n");
    // Nothing but the file itself is left in the directory.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(work.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    // Import: Escape at the order key stores nothing.
    pointerAt(5, 5);
    answerDif("OUT.DIF", keys::escape);
    EXPECT_EQ(run(kDifImportCommand), MenuResult::kStay);
    EXPECT_EQ(show(5, 5), "-");
    // A file that does not exist.
    answerDif("NONE.DIF", 'R');
    run(kDifImportCommand);
    EXPECT_EQ(host.messages.back(), kMsgFileDoesNotExist);
}

TEST_F(DifCommandsTest, UnicodeTextsOfAnotherProgramBecomeCodePage437) {
    // With the byte-order mark some programs put first.
    std::string s = "\xEF\xBB\xBF";
    for (const char* l : kHeader) (s += l) += "\n";
    s += lf({"-1,0", "BOT", "1,0", "\"caf\xC3\xA9 \xE2\x82\xAC\"", "-1,0", "EOD"});
    work.write("U.DIF", s);
    pointerAt(1, 1);
    answerDif("U.DIF", 'R');
    run(kDifImportCommand);
    // e acute is 0x82 in the code page; the euro sign is not in it.
    EXPECT_EQ(show(1, 1), "'caf\x82 ?");
}

}  // namespace
}  // namespace tarvo::interchange_test
