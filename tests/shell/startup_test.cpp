/*
 * Starts the whole program in process over temporary directories, with scripted keys, a headless
 * screen and a fixed clock, and checks how the start ends. The fixture's run() builds a new
 * Runtime, waits for the ProgramExit that ends it, and returns the bottom screen line after
 * checking it against the exit code and the failure lines. Files and keys belong to the fixture,
 * so successive runs in a test see what earlier steps wrote. Tests that need the screen afterwards
 * build their own Runtime.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screen/colour_table.h"
#include "screen/screen.h"
#include "shell/runtime.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;

std::string appImage() {
    return testing::minimalApplication();
}

// A loadable application whose code section lies `codeOffset` bytes into
// the block (a sparse file for the large offsets).
void writeWithCodeOffset(const std::string& hostPath, uint32_t codeOffset) {
    testing::AppBuilder app;
    app.messages.clear();
    testing::writeWithCodeAt(hostPath, app.sections(), codeOffset);
}

// Rows and columns count from 1. Trailing blanks are dropped but leading ones stay, which is why
// the expected READY line begins with 75 blanks.
std::string rowText(const VideoMemory& video, int row) {
    std::string s;
    for (int c = 1; c <= video.columns(); ++c) s += static_cast<char>(video.character(row, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class StartupTest : public ::testing::Test {
  protected:
    // The host services hold plain pointers to backend and keys, so these must outlive each
    // Runtime built from host; as fixture members they do.
    TempDir dir;
    TempDir swapDir;
    HeadlessBackend backend;
    ScriptedKeystrokes keys;
    HostServices host;
    std::string dosDir;

    void SetUp() override {
        // The swap directory is kept apart from the working directory, so that
        // NoSwapFileIsLeftBehind can simply ask for it to be empty.
        host.env = Environment::fromMap({{"VMPATH", swapDir.path()}, {"NOEMS", ""}});
        host.hostCurrentDirectory = dir.path();
        host.clock = std::make_unique<FixedClock>(DateTime{2026, 12, 22, 10, 30, 15, 50});
        host.backend = &backend;
        host.keystrokes = &keys;
        dosDir = "C:" + dir.path();
        // The form in which the program reports the host directory: /tmp/ab becomes C:\TMP\AB.
        for (char& c : dosDir) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    }

    // Runs the start-up with the given keys; returns the bottom line of the
    // screen as it was left, and the messages shown on the way.
    std::string run(std::vector<std::string> args, std::vector<KeyCode> typed = {}) {
        keys.add(typed);
        Runtime runtime(host);
        // A programStart that returns without throwing leaves exited false and code at -1, and so
        // fails the checks below.
        bool exited = false;
        int code = -1;
        try {
            runtime.programStart(args);
        } catch (const ProgramExit& e) {
            exited = true;
            code = e.code;
        }
        EXPECT_TRUE(exited);
        EXPECT_TRUE(runtime.exitHandlers().ran());
        EXPECT_EQ(runtime.files().currentDirectory(), dosDir);
        // The Runtime dies with this call, so the names are copied to the fixture for the tests to
        // look at.
        programName = runtime.programName();
        dataFileName = runtime.dataFileName();
        swapDirectory = runtime.swapDirectory();
        std::string bottom = rowText(runtime.video(), runtime.video().rows());
        // A start that reached READY ends normally; any other is a failure
        // that hands its message lines to the host.
        const auto& failure = runtime.failureLines();
        if (bottom == ready) {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(failure.empty());
        } else {
            EXPECT_EQ(code, 1) << bottom;
            // The last failure line must be the very text left on the bottom row, so the host and
            // the screen tell the user the same thing.
            EXPECT_TRUE(!failure.empty() && failure.back() == bottom) << bottom;
        }
        return bottom;
    }
    std::string programName, dataFileName, swapDirectory;
    const std::string usage = "Correct Syntax is: RUN ProgramName [DataFileName]";
    // An accepted start ends on the READY screen: the mode on the status line.
    const std::string ready = std::string(75, ' ') + "READY";
};

TEST_F(StartupTest, NoArgumentsShowsTheUsageLine) {
    EXPECT_EQ(run({}), usage);
}

// With no key typed the run ends on the error; a key moves it on to the usage line. The extension
// OVR is added when the name has none, so nosuch.app keeps its own.
TEST_F(StartupTest, MissingApplicationThenUsageLine) {
    EXPECT_EQ(run({"nosuch"}), "File not found: " + dosDir + "\\NOSUCH.OVR");
    EXPECT_EQ(run({"nosuch"}, {'~'}), usage);
    EXPECT_EQ(run({"nosuch.app"}), "File not found: " + dosDir + "\\NOSUCH.APP");
}

TEST_F(StartupTest, DataFileInAMissingDirectory) {
    // The application must exist, so that the data file's path is what stops the start.
    dir.write("APP.OVR", appImage());
    EXPECT_EQ(run({"app", "nodir/x.dat"}), "Directory not found: " + dosDir + "\\NODIR\\X.DAT");
    EXPECT_EQ(run({"app", "nodir/x.dat"}, {13}), usage);
}

TEST_F(StartupTest, ApplicationChecksShowTheirMessages) {
    const struct {
        const char* what;
        std::string bytes;
        uint32_t codeOffset;  // not 0: a loadable file with its code section there
        std::string line;     // ready: accepted
    } cases[] = {
        {"good", appImage(), 0, ready},
        {"offset 1,000,000,000", "", 1000000000, ready},
        {"offset 1,000,000,001", "", 1000000001, "Not a valid input file: " + dosDir + "\\T.OVR"},
        {"wrong magic", "0123456789abcdef", 0, "Found Improper Version of " + dosDir + "\\T.OVR"},
        {"empty", "", 0, "File seek error: " + dosDir + "\\T.OVR"},
    };
    std::string error;
    // An accepted application still needs its data file to reach READY; without T.WK1 the good
    // cases would end on a missing file.
    ASSERT_TRUE(writeInitialDataFile(dir / "T.WK1", 256, 8192, {}, error)) << error;
    for (const auto& c : cases) {
        // Rewritten for each case. Where a code offset is given, the empty file is then replaced
        // by a loadable one with its code section at that offset; 1,000,000,000 is the last offset
        // accepted.
        dir.write("T.OVR", c.bytes);
        if (c.codeOffset) writeWithCodeOffset(dir / "T.OVR", c.codeOffset);
        EXPECT_EQ(run({"t"}), c.line) << c.what;
        EXPECT_EQ(programName, dosDir + "\\T.OVR");
    }
    // A directory of the right name is found but cannot be opened, which gives another message
    // than a missing file.
    dir.mkdir("D.OVR");
    EXPECT_EQ(run({"d"}), "Can't open file: " + dosDir + "\\D.OVR");
}

TEST_F(StartupTest, TheDataFileIsRetrievedOrItsAbsenceReported) {
    dir.write("APP.OVR", appImage());
    // The three starts go from no data file to a good one to a damaged one, so the order of the
    // writes matters.
    EXPECT_EQ(run({"app"}), "File does not exist: " + dosDir + "\\APP.WK1");
    std::string error;
    ASSERT_TRUE(writeInitialDataFile(dir / "APP.WK1", 256, 8192, {}, error)) << error;
    EXPECT_EQ(run({"app"}), ready);
    dir.write("APP.WK1", "damaged");
    EXPECT_EQ(run({"app"}), "Not a valid input file: " + dosDir + "\\APP.WK1");
}

TEST_F(StartupTest, NamesAreQualifiedAndUpperCased) {
    // The host file is in lower case and the program reports upper case, so finding it must not
    // depend on case.
    dir.write("app.ovr", appImage());
    // DATA.WK1 does not exist, so this start fails. The result is ignored because the names are
    // set by then.
    run({"app", "Data"});
    EXPECT_EQ(programName, dosDir + "\\APP.OVR");
    // The data file takes the application's data extension.
    EXPECT_EQ(dataFileName, dosDir + "\\DATA.WK1");
    std::string swap = "C:" + swapDir.path();
    for (char& c : swap) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    EXPECT_EQ(swapDirectory, swap);
}

TEST_F(StartupTest, NoSwapFileIsLeftBehind) {
    dir.write("APP.OVR", appImage());
    run({"app"});
    EXPECT_TRUE(std::filesystem::is_empty(swapDir.path()));
    EXPECT_GE(backend.restores(), 1);
}

TEST_F(StartupTest, TheApplicationsLineCountAndColourSetAreInForce) {
    // Stored sets of one attribute each, so that every entry shows where it
    // came from: 2E the colour set, 5F monochrome on colour, 70 monochrome.
    testing::AppBuilder app;
    app.messages.clear();
    // A view into the settings, filled set by set from set * kColourSetBytes. No case below
    // expects 0x5F, so that value would show that the wrong set was taken.
    auto sets = app.settings.span(settings::colourSets);
    const uint8_t fills[] = {0x2E, 0x5F, 0x70};
    for (int set = 0; set < 3; ++set)
        std::fill_n(sets.begin() + set * kColourSetBytes, colour::kEntries, fills[set]);
    std::string error;
    ASSERT_TRUE(writeInitialDataFile(dir / "APP.WK1", 256, 8192, {}, error)) << error;
    // VGA turns 49 rows into 50. The other adapters fall back to 25 when they cannot show the
    // count asked for, as EGA does with 50.
    const struct {
        AdapterKind adapter;
        int stored;  // the screen rows the application asks for
        int rows;
        uint8_t attribute;
    } cases[] = {
        {AdapterKind::kVga, 50, 50, 0x2E},        {AdapterKind::kVga, 43, 43, 0x2E},
        {AdapterKind::kVga, 49, 50, 0x2E},        {AdapterKind::kEga, 43, 43, 0x2E},
        {AdapterKind::kEga, 50, 25, 0x2E},        {AdapterKind::kCga, 43, 25, 0x2E},
        {AdapterKind::kMonochrome, 50, 25, 0x70}, {AdapterKind::kHercules, 43, 25, 0x70},
    };
    for (const auto& c : cases) {
        app.settings.set(settings::screenRows, c.stored);
        dir.write("APP.OVR", app.text());
        host.adapter = c.adapter;
        // Built here and not through run(), because the screen must still be there for the
        // attribute checks. No keys are scripted, so the start ends when READY wants one.
        Runtime runtime(host);
        EXPECT_THROW(runtime.programStart({"app"}), ProgramExit);
        const VideoMemory& video = runtime.video();
        const std::string what = std::to_string(int(c.adapter)) + "/" + std::to_string(c.stored);
        ASSERT_EQ(video.rows(), c.rows) << what;
        EXPECT_EQ(rowText(video, c.rows), ready) << what;  // the status line on the last row
        // READY begins in column 76, after the 75 blanks.
        EXPECT_EQ(video.attribute(c.rows, 76), c.attribute) << what;      // READY
        EXPECT_EQ(video.attribute(c.rows - 1, 20), c.attribute) << what;  // a cell
    }

    // A file that stored no sets (all zeros) gets the built-in ones.
    std::fill(sets.begin(), sets.end(), 0);
    // With 25 rows, row 24 is again the line above the status line, where a cell's colour can be
    // read.
    app.settings.set(settings::screenRows, 25);
    dir.write("APP.OVR", app.text());
    const std::pair<AdapterKind, uint8_t> builtIn[] = {{AdapterKind::kVga, 0x17},
                                                       {AdapterKind::kMonochrome, 0x05}};
    for (auto [adapter, cells] : builtIn) {
        host.adapter = adapter;
        Runtime runtime(host);
        EXPECT_THROW(runtime.programStart({"app"}), ProgramExit);
        EXPECT_EQ(runtime.video().attribute(24, 20), cells) << int(adapter);
    }
}

// The program's own path serves when no data file is given, with its extension replaced. An
// extension is looked for after the last backslash: the dots in APPS.V2 and D.IR belong to
// directories, so WK1 is appended there.
TEST(DataFileName, Rule) {
    const struct {
        const char* program;
        const char* given;
        const char* expected;
    } cases[] = {
        {"C:\\APPS\\LOAN.OVR", "", "C:\\APPS\\LOAN.WK1"},
        {"C:\\APPS.V2\\LOAN", "", "C:\\APPS.V2\\LOAN.WK1"},
        {"C:\\APPS\\LOAN.OVR", "C:\\DATA\\MINE", "C:\\DATA\\MINE.WK1"},
        {"C:\\APPS\\LOAN.OVR", "C:\\DATA\\MINE.DAT", "C:\\DATA\\MINE.DAT"},
        {"C:\\APPS\\LOAN.OVR", "C:\\D.IR\\MINE", "C:\\D.IR\\MINE.WK1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Runtime::dataFileNameFor(c.program, c.given, "WK1"), c.expected) << c.given;
}

}  // namespace
}  // namespace tarvo
