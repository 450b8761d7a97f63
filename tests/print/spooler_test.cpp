// The spooler hand-off: the data file of a small worksheet compared byte for
// byte with an expected file, the command tail for each option combination,
// and Go with a stand-in spooler program on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "macro/dialog_windows.h"
#include "platform/child_process.h"
#include "platform/dos_files.h"
#include "print/spooler_data_file.h"
#include "print/spooler_hand_off.h"
#include "screen/display_fixture.h"

namespace tarvo {
namespace {

using testing::DisplayHarness;
using testing::formatOf;

// Stream-buffer iterators copy every byte, white space included, and binary mode leaves line ends
// alone. A file that cannot be opened comes back as an empty string, so callers that need it to
// exist have to check for that.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A1..E6 with column C hidden and D 12 wide:
//   A1 'Name   B1 ^Total        D1 \-          E1 (empty, a format only)
//   A2 12     B2 12.5 (F2)     D2 "Right      E2 ERR
//   A3 |skip  B3 7             D3 text        (row 3 is left out)
//   A4 '|bar  B4 hidden 9      D4 string value "sum" (centred format)
//   A5 input cell, empty non-printing label   B5 3
class SpoolerDataTest : public ::testing::Test {
  protected:
    SpoolerDataTest() {
        // The width array counts columns from 0 but setColumnHidden counts from 1, so index 3 here
        // is column D while 3 in the next line is column C. The cell helpers take column first,
        // then row.
        h.view.columnWidth[3] = 12;
        h.view.setColumnHidden(3, true);
        h.label(1, 1, "'Name");
        h.label(2, 1, "^Total");
        h.label(3, 1, "'hidden column");
        h.label(4, 1, "\\-");
        h.stateCell(5, 1, CellFlags::kStateNoValue);
        h.integer(1, 2, 12);
        h.number(2, 2, 12.5, formatOf("F2"));
        h.label(4, 2, "\"Right");
        h.stateCell(5, 2, CellFlags::kStateErr);
        // The bar as the label's own prefix, in the first column of the range, drops the whole
        // row, so B3 and D3 must not appear in the file. In A4 the bar comes after an apostrophe
        // prefix, and that row is kept.
        h.label(1, 3, "|skip");
        h.number(2, 3, 7);
        h.label(4, 3, "'text");
        h.label(1, 4, "'|bar");
        h.number(2, 4, 9, formatOf("H"));
        FormatEntry centred{};
        centred.attr = format_attr::kAlignCentre;
        h.stringValue(4, 4, "sum", centred);
        h.label(1, 5, "|", CellFlags::kInputCell);
        h.number(2, 5, 3);
        h.view.setColumnHidden(3, true);
    }
    CellRange range{{1, 1}, {5, 5}};
    DisplayHarness h;
};

TEST_F(SpoolerDataTest, DataFileMatchesTheExpectedFile) {
    const std::string bytes = spoolerDataBytes(*h.store, range, h.view, h.settings);
    const std::string expected =
        readFile(std::string(TARVO_SOURCE_DIR) + "/tests/print/expected/FIXTURE.vrk");
    // A missing expected file reads as empty; stopping here tells that apart from a real
    // difference in the bytes.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(bytes, expected);
}

// The same file read back record by record: what each cell became.
TEST_F(SpoolerDataTest, RecordsByCell) {
    const std::string bytes = spoolerDataBytes(*h.store, range, h.view, h.settings);
    ASSERT_GE(bytes.size(), spooler_file::kHeaderBytes + 5);
    EXPECT_EQ(bytes.substr(0, 5), std::string("VRKd\0", 5));
    // The widths start at byte 13, one byte per column: 9, 9, 0 for hidden C, 12 for D and 9.
    EXPECT_EQ(bytes.substr(13, 5), std::string("\x09\x09\x00\x0C\x09", 5));
    std::map<std::pair<int, int>, std::string> cells;
    std::size_t at = spooler_file::kHeaderBytes + 5;
    // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise
    // turn negative and spoil the other half of the word.
    auto word = [&](std::size_t p) {
        return int(uint8_t(bytes[p])) | int(uint8_t(bytes[p + 1])) << 8;
    };
    while (true) {
        // Seven bytes are the fixed part of a record, the end record included. Without this check
        // a file lacking its end record would be read past its end.
        ASSERT_LE(at + 7, bytes.size());
        const int row = word(at), column = word(at + 2), n = word(at + 5);
        const char kind = bytes[at + 4];
        // Row and column both 0 mark the end record, since real cells count from 1. It must be the
        // last thing in the file.
        if (row == 0 && column == 0) {
            EXPECT_EQ(kind, 0);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(at + 7, bytes.size());
            break;
        }
        // Keyed by column, then row, the other way round from the order in the record, to match
        // the helpers that filled the sheet.
        cells[{column, row}] = std::string(1, kind) + ":" + bytes.substr(at + 7, size_t(n));
        at += 7 + size_t(n);
    }
    // Cells with nothing to print leave no record: the value-less E1, B4 with its hidden format,
    // all of column C and all of row 3. Left and bar labels end in two blanks, centred and
    // right-aligned texts have one on each side, and numbers have none. The repeating label in D1
    // is already filled out to its 12 places.
    const std::map<std::pair<int, int>, std::string> expected{
        {{1, 1}, "L:Name  "},  {{1, 2}, "R:12"},    {{1, 4}, "B:bar  "}, {{1, 5}, "L:  "},
        {{2, 1}, "C: Total "}, {{2, 2}, "R:12.50"}, {{2, 5}, "R:3"},     {{4, 1}, "D:------------"},
        {{4, 2}, "R: Right "}, {{4, 4}, "C: sum "}, {{5, 2}, "R:ERR"},
    };
    EXPECT_EQ(cells, expected);
}

TEST_F(SpoolerDataTest, WideColumnsGiveNumbersTheWidestField) {
    h.view.columnWidth[1] = 120;
    h.number(2, 2, 1234567.25, formatOf(",2"));
    const std::string bytes =
        spoolerDataBytes(*h.store, CellRange{{2, 2}, {2, 2}}, h.view, h.settings);
    // One column means one width byte, so the record starts at 14 and its text at 21. The length
    // word is 12, the size of "1,234,567.25": the number is formatted in full but not padded out
    // to the 120 places of its column.
    EXPECT_EQ(bytes.substr(14, 7), std::string("\x02\x00\x02\x00R\x0C\x00", 7));
    EXPECT_EQ(bytes.substr(21, 12), "1,234,567.25");
}

TEST(SpoolerNames, DataFileAndFormatFile) {
    // The directory comes from the first argument and only the base name from the second, whose
    // own directory and extension are dropped. A root directory already ends in a backslash and
    // gets no second one.
    EXPECT_EQ(spoolerDataFileName("C:\\WORK", "C:\\APPS\\BUDGET.OVR"), "C:\\WORK\\BUDGET.vrk");
    EXPECT_EQ(spoolerDataFileName("C:\\", "BUDGET.OVR"), "C:\\BUDGET.vrk");
    EXPECT_EQ(spoolerFormatFileName("C:\\WORK\\BUDGET.vrk"), "C:\\WORK\\BUDGET.FMT");
}

TEST(SpoolerTail, OptionSwitchesInOrder) {
    struct Case {
        uint8_t options;
        const char* switches;
    };
    // Each bit adds one switch, in a fixed order from the lowest bit up, except that 8 and 16
    // together become /FIT instead of /HORZ /VERT. So 31 gives four switches, not five, and the
    // bits in 0xE0 add nothing.
    const Case cases[] = {
        {0, ""},
        {1, " /PORT"},
        {2, " /LAND"},
        {4, " /NFD"},
        {8, " /HORZ"},
        {16, " /VERT"},
        {24, " /FIT"},
        {1 | 4 | 8, " /PORT /NFD /HORZ"},
        {2 | 24, " /LAND /FIT"},
        {2 | 4 | 16, " /LAND /NFD /VERT"},
        {31, " /PORT /LAND /NFD /FIT"},
        {0xE0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spoolerCommandTail("C:\\APPS\\BUDGET.OVR", "LPT1:", c.options),
                  std::string("C:\\APPS\\BUDGET /P:LPT1:") + c.switches)
            << int(c.options);
    // The dot belongs to a directory, so it does not start an extension and nothing is cut off.
    EXPECT_EQ(spoolerCommandTail("C:\\APPS.X\\BUDGET", "COM2:", 0), "C:\\APPS.X\\BUDGET /P:COM2:");
}

// The window while the spooler works: 42 by 5 at column 19, row 10, the
// two messages in its top and bottom frame lines, the screen back after it.
TEST(SpoolerWindow, MessagesInTheFrameLines) {
    DisplayHarness h;
    h.label(3, 7, "'under the window");
    h.refresh();
    const std::string before = dumpScreen(h.video);
    WindowTable windows(h.screen);
    const int n = openSpoolerWindow(windows, h.screen, "Printing...", "Press Esc to stop printing");
    ASSERT_NE(n, 0);
    auto cells = [&h](int row, int column, int count) {
        std::string out;
        for (int c = column; c < column + count; ++c) out += char(h.video.character(row, c));
        return out;
    };
    const WindowSlot* w = windows.slot(n);
    // The window covers columns 19 to 60 and rows 10 to 14, so its frame lines are rows 10 and 14.
    EXPECT_EQ((std::vector<int>{w->column, w->row, w->width, w->height}),
              (std::vector<int>{19, 10, 42, 5}));
    EXPECT_EQ(cells(10, 33, 11), "Printing...");
    EXPECT_EQ(cells(14, 35, 26), "Press Esc to stop printing");
    windows.close(n);
    EXPECT_EQ(dumpScreen(h.video), before);
    // A message longer than the frame line stops at the window's edge.
    const int m = openSpoolerWindow(windows, h.screen, std::string(60, 'x'), "");
    // The top message starts at column 33 whatever its length, which leaves 28 places up to the
    // edge at column 60.
    EXPECT_EQ(cells(10, 33, 28), std::string(28, 'x'));
    EXPECT_NE(cells(10, 61, 1), "x");
    windows.close(m);
}

TEST(SpoolerJob, FromThePrintSettings) {
    PrintSettings s;
    EXPECT_FALSE(spoolJobOf(s).range);
    s.range = StoredRange{3, 9, 1, 2};  // corners in any order
    s.destination = 3;
    s.spoolerOptions = 2 | 24;
    const SpoolJob job = spoolJobOf(s);
    ASSERT_TRUE(job.range);
    // The smaller column and the smaller row are each put in the first corner, so (3,9)-(1,2)
    // becomes (1,2)-(3,9).
    EXPECT_EQ(job.range->first, (CellAddress{1, 2}));
    EXPECT_EQ(job.range->last, (CellAddress{3, 9}));
    EXPECT_EQ(job.port, "COM2:");
    EXPECT_EQ(job.options, 2 | 24);
}

// Go with a stand-in spooler: a shell script named VRK in a directory on
// PATH, run through the child-program layer, that keeps a copy of the data
// file and of its arguments and exits with a chosen status.
class SpoolerGoTest : public ::testing::Test {
  protected:
    SpoolerGoTest() {
        // The directory has to exist before setScript writes into it.
        bin.mkdir("bin");
        work.mkdir("elsewhere");
        setScript(0);
    }
    void setScript(int status) {
        const std::string path = bin / "bin/VRK";
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete before chmod and before anything runs it. The -f test is needed because the
        // shell passes on a pattern that matches no file as plain text. Each run writes the args
        // file, so its absence proves that the script did not run.
        std::ofstream(path) << "#!/bin/sh\n"
                               "for f in *.vrk *.VRK; do [ -f \"$f\" ] && cp \"$f\" \""
                            << bin.path() << "/seen.vrk\"; done\n"
                            << "echo \"$@\" > \"" << bin.path() << "/args\"\n"
                            << "exit " << status << "\n";
        ::chmod(path.c_str(), 0755);
    }
    MenuResult go(SpoolJob job) {
        // The start-up directory and the mode are read through lambdas at the time of the call, so
        // a test can change the members first. What the hand-off does to the window, messages and
        // modes is recorded in this fixture.
        SpoolerHandOff handOff(SpoolerHandOffParts{
            *h.store, h.view, h.settings, files, [] { return std::string("C:\\APPS\\SHEET.OVR"); },
            [this] { return startup; },
            [this](std::string_view program, std::string_view tail) {
                return children.runProgram(program, -1, tail);
            },
            [this](bool shown) { windowEvents += shown ? "open " : "close "; },
            [this](int message, std::string_view detail) {
                // A message with a detail is kept as "364: detail", one without as the bare
                // number.
                reports.push_back(std::to_string(message) + (detail.empty() ? "" : ": ") +
                                  std::string(detail));
            },
            [this] { return mode; }, [this](int m) { modes.push_back(m); }});
        return handOff.go(job);
    }
    SpoolJob job() { return SpoolJob{CellRange{{1, 1}, {2, 2}}, "LPT1:", 2 | 24}; }
    // Anything in the start-up directory besides the directory of the test.
    bool leftBehind() const {
        for (const auto& entry : std::filesystem::directory_iterator(work.path()))
            if (entry.path().filename() != "elsewhere") return true;
        return false;
    }

    DisplayHarness h;
    // Members are built in the order they are declared, and env, files, startup, launcher and
    // children each use ones above them, so moving a line here can break the set-up.
    testing::TempDir bin, work;
    Environment env = Environment::fromMap({{"PATH", bin / "bin"}});
    DosFiles files{env, work.path()};
    std::string startup = files.currentDirectory();
    // Programs are still launched by the real launcher; only the answer about free space changes,
    // to 1000 bytes, once tooFull is set.
    struct NoSpace : ChildLauncher {
        explicit NoSpace(std::unique_ptr<ChildLauncher> real) : real_(std::move(real)) {}
        int launch(const ChildRequest& r) override { return real_->launch(r); }
        std::optional<std::uint64_t> freeBytes(const std::string& d) override {
            return tooFull ? std::optional<std::uint64_t>(1000) : real_->freeBytes(d);
        }
        bool tooFull = false;
        std::unique_ptr<ChildLauncher> real_;
    } launcher{makeHostChildLauncher()};
    ChildPrograms children{files, env, launcher, work.path()};
    std::string windowEvents;
    std::vector<std::string> reports;
    int mode = 5;
    std::vector<int> modes;
};

TEST_F(SpoolerGoTest, RunsTheSpoolerWithTheDataFileAndDeletesIt) {
    h.label(1, 1, "'Hello");
    h.number(2, 2, 42);
    // The user's directory now differs from the start-up one, so the test can tell where the data
    // file is written and whether the hand-off comes back.
    ASSERT_TRUE(files.changeDirectory(files.fromHost(work / "elsewhere")));
    EXPECT_EQ(go(job()), MenuResult::kStay);
    EXPECT_EQ(readFile(bin / "args"), std::string("C:\\APPS\\SHEET /P:LPT1: /LAND /FIT\n"));
    // The copy was made while the script ran, so it shows that the file was complete by then; the
    // original should be gone by now.
    EXPECT_EQ(readFile(bin / "seen.vrk"),
              spoolerDataBytes(*h.store, job().range.value(), h.view, h.settings));
    EXPECT_EQ(windowEvents, "open close ");
    EXPECT_TRUE(reports.empty());
    // Nothing is left in the start-up directory, and the user's directory
    // is back.
    EXPECT_FALSE(leftBehind());
    EXPECT_EQ(files.currentDirectory(), files.fromHost(work / "elsewhere"));
    // Mode 1 is set for the run, then the mode that was current before, 5, is put back.
    EXPECT_EQ(modes, (std::vector<int>{1, 5}));
}

TEST_F(SpoolerGoTest, ResultsAndTheirMessages) {
    struct Case {
        int status;
        const char* report;  // "" for none
    };
    // The detail is the format file's name, made from the data file's: SHEET.FMT in the start-up
    // directory.
    const std::string fmt = ": " + spoolerFormatFileName(startup + "\\SHEET.vrk");
    // Statuses 0, 1 and 255 say nothing to the user; the others here each lead to one message. The
    // data file has to be deleted whatever the status.
    const Case cases[] = {
        {0, ""},     {1, ""},     {10, "364"}, {53, "364"}, {76, "364"}, {11, "340"},
        {12, "340"}, {57, "378"}, {68, "378"}, {75, "373"}, {255, ""},
    };
    for (const Case& c : cases) {
        setScript(c.status);
        reports.clear();
        go(job());
        const std::string expected = *c.report ? c.report + fmt : "";
        EXPECT_EQ(reports.empty() ? "" : reports.front(), expected) << c.status;
        EXPECT_LE(reports.size(), 1u);
        EXPECT_FALSE(leftBehind()) << c.status;
    }
}

TEST_F(SpoolerGoTest, MissingSpoolerAndNoSwapSpace) {
    std::filesystem::remove(bin / "bin/VRK");
    go(job());
    // When the program cannot be found the number is the same as for statuses 10, 53 and 76, but
    // the detail names the program instead of the format file.
    EXPECT_EQ(reports, (std::vector<std::string>{"364: vrk.EXE"}));
    EXPECT_FALSE(leftBehind());
    // The script is put back so that lack of space is the only thing left to stop the run.
    setScript(0);
    reports.clear();
    launcher.tooFull = true;
    go(job());
    EXPECT_EQ(reports, (std::vector<std::string>{"371"}));
    EXPECT_FALSE(leftBehind());
}

TEST_F(SpoolerGoTest, NoRangeOrNoDataFileRunsNothing) {
    SpoolJob none = job();
    none.range.reset();
    EXPECT_EQ(go(none), MenuResult::kStay);
    EXPECT_EQ(reports, (std::vector<std::string>{"220"}));
    EXPECT_FALSE(std::filesystem::exists(bin / "args"));

    reports.clear();
    startup = "C:\\NO\\SUCH\\DIRECTORY";
    go(job());
    EXPECT_EQ(reports, (std::vector<std::string>{"29"}));
    EXPECT_FALSE(std::filesystem::exists(bin / "args"));
    // Nothing cleared this between the two calls, so it covers both: the window opens only once
    // there is a range and the data file could be written.
    EXPECT_EQ(windowEvents, "");
}

}  // namespace
}  // namespace tarvo
