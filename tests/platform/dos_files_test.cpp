#include "platform/dos_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::RecordingReporter;
using testing::TempDir;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

class DosFilesTest : public ::testing::Test {
  protected:
    TempDir dir;
    Environment env = Environment::fromMap({});
    RecordingReporter reporter;
    std::string dosDir = "C:" + upper(dir.path());  // the temp dir as DOS sees it

    void SetUp() override { std::replace(dosDir.begin(), dosDir.end(), '/', '\\'); }
    DosFiles makeFiles() {
        DosFiles files(env, dir.path());
        files.setReporter(&reporter);
        return files;
    }
};

TEST_F(DosFilesTest, CurrentDirectoryIsTheHostDirectoryUpperCased) {
    DosFiles files = makeFiles();
    EXPECT_EQ(files.currentDrive(), 'C');
    EXPECT_EQ(files.currentDirectory(), dosDir);
}

TEST_F(DosFilesTest, QualifyMakesNamesAbsoluteAndUpperCase) {
    dir.mkdir("Sub/Deeper");
    DosFiles files = makeFiles();
    const struct {
        const char* given;
        std::string expected;
    } cases[] = {
        {"loan.ovr", dosDir + "\\LOAN.OVR"},
        {"sub/x.dat", dosDir + "\\SUB\\X.DAT"},
        {"SUB\\DEEPER\\..\\y", dosDir + "\\SUB\\Y"},
        {"./sub/./z", dosDir + "\\SUB\\Z"},
        {"\\tmp", "C:\\TMP"},
        {"c:/tmp/a.b", "C:\\TMP\\A.B"},
    };
    for (const auto& c : cases) {
        auto r = files.qualifyPath(c.given);
        ASSERT_TRUE(r.ok) << c.given;
        EXPECT_EQ(r.name, c.expected) << c.given;
    }
    EXPECT_TRUE(reporter.shown.empty());
}

TEST_F(DosFilesTest, QualifyFailures) {
    DosFiles files = makeFiles();
    // A missing directory: message 385 with the full name.
    auto missing = files.qualifyPath("nodir/file.dat");
    EXPECT_FALSE(missing.ok);
    ASSERT_EQ(reporter.shown.size(), 1u);
    EXPECT_EQ(reporter.shown[0].number, kMsgDirectoryNotFound);
    EXPECT_EQ(reporter.shown[0].detail, dosDir + "\\NODIR\\FILE.DAT");
    // A colon inside the directory part: message 388.
    EXPECT_FALSE(files.qualifyPath("b\\c:d\\e").ok);
    EXPECT_EQ(reporter.lastNumber(), kMsgBadDirectoryName);
    // A drive that is not mapped is not ready: the critical error.
    EXPECT_FALSE(files.qualifyPath("A:\\FILE").ok);
    EXPECT_EQ(reporter.lastNumber(), kMsgDriveNotReady);
    EXPECT_TRUE(files.criticalErrorFlag());
    // The length limit applies only when asked for.
    std::string longName(80, 'x');
    EXPECT_TRUE(files.qualifyPath(longName).ok);
    EXPECT_FALSE(files.qualifyPath(longName, DosFiles::kDosNameLimit).ok);
}

TEST_F(DosFilesTest, LongHostDirectoriesWork) {
    std::string deep = std::string(70, 'd') + "/" + std::string(40, 'e');
    dir.mkdir(deep);
    DosFiles files(env, dir / deep);
    files.setReporter(&reporter);
    auto r = files.qualifyPath("app");
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.name.size(), 66u);
    EXPECT_EQ(*files.toHost(r.name), dir / deep + "/app");  // spelled as given
}

TEST_F(DosFilesTest, ResolvesWithoutRegardToCaseExactMatchFirst) {
    dir.write("Mixed/Loan.ovr", "a");
    dir.write("Mixed/EXACT.DAT", "b");
    dir.write("Mixed/exact.dat", "c");
    DosFiles files = makeFiles();
    EXPECT_EQ(*files.toHost(dosDir + "\\MIXED\\LOAN.OVR"), dir / "Mixed/Loan.ovr");
    EXPECT_EQ(*files.toHost(dosDir + "\\MIXED\\EXACT.DAT"), dir / "Mixed/EXACT.DAT");
    // A new file is spelled as the system spells it.
    EXPECT_EQ(*files.toHost(dosDir + "\\MIXED\\NEW.DAT"), dir / "Mixed/NEW.DAT");
    EXPECT_FALSE(files.toHost(dosDir + "\\NOPE\\NEW.DAT").has_value());
    EXPECT_TRUE(files.fileExists("mixed/loan.OVR"));
    EXPECT_FALSE(files.fileExists("mixed"));
    EXPECT_TRUE(files.directoryExists("MIXED"));
}

// A name the user gave keeps its spelling for the file it creates, and so
// does a name made from it; existing files are still found whatever the case.
TEST_F(DosFilesTest, NewFilesTakeTheSpellingGiven) {
    dir.write("EXISTING.WK1", "x");
    dir.write("Old.wk1", "y");
    DosFiles files = makeFiles();
    const struct {
        const char* given;    // as the user typed it
        const char* created;  // the DOS name the program then creates, or ""
        const char* host;     // the host file it lands in
    } cases[] = {
        {"mine.wk1", "", "mine.wk1"},
        {"existing.wk1", "", "EXISTING.WK1"},     // found, not created anew
        {"lower", "LOWER.WK1", "lower.wk1"},      // an extension added
        {"Mixed", "MIXED.WK1", "Mixed.WK1"},      // stem kept, extension as stored
        {"notes.txt", "NOTES.BAK", "notes.bak"},  // the same stem: derived
        {"third.txt", "OTHER.TXT", "OTHER.TXT"},  // unrelated: the DOS spelling
        {"SHOUT.dat", "", "SHOUT.dat"},
    };
    for (const auto& c : cases) {
        auto q = files.qualifyPath(c.given);
        ASSERT_TRUE(q.ok) << c.given;
        EXPECT_EQ(q.name, upper(dosDir + "\\" + c.given)) << "stored names stay DOS";
        const std::string target = *c.created ? dosDir + "\\" + c.created : q.name;
        EXPECT_EQ(*files.toHost(target), dir / c.host) << c.given;
    }
    // A host path given on a tool's command line.
    EXPECT_EQ(*files.toHost(files.fromHostGiven(dir / "from/../x.dat")), dir / "x.dat");
    // A backup follows the file it is made from.
    ASSERT_TRUE(files.rename(dosDir + "\\OLD.WK1", dosDir + "\\OLD.BAK"));
    EXPECT_TRUE(dir.exists("Old.bak"));
    // and the file written in place of the old one keeps the old spelling.
    EXPECT_EQ(*files.toHost(dosDir + "\\OLD.WK1"), dir / "Old.wk1");
}

TEST(SpellLike, FollowsTheModelsStemAndCase) {
    const struct {
        const char* model;
        const char* name;
        const char* expected;
    } cases[] = {
        {"out/lower.ovr", "out/LOWER.WK1", "out/lower.wk1"},
        {"out/LOAN.OVR", "out/LOAN.WK1", "out/LOAN.WK1"},
        {"C:\\X\\Loan.ovr", "C:\\X\\LOAN.WK1", "C:\\X\\Loan.wk1"},
        {"C:\\X\\Loan", "C:\\X\\LOAN.WK1", "C:\\X\\Loan.WK1"},
        {"C:\\X\\loan", "C:\\X\\LOAN.WK1", "C:\\X\\loan.wk1"},
        {"budget.ovr", "LOAN.WK1", "LOAN.WK1"},
        {"a.1", "A.BAK", "a.bak"},  // no letters in the extension: the stem decides
    };
    for (const auto& c : cases) EXPECT_EQ(spellLike(c.model, c.name), c.expected) << c.model;
}

TEST_F(DosFilesTest, MappedDrives) {
    TempDir other;
    other.write("Data/File.Txt", "x");
    env = Environment::fromMap({{"TARVO_DRIVE_D", other.path()}});
    DosFiles files = makeFiles();
    EXPECT_EQ(*files.driveRoot('d'), other.path());
    EXPECT_EQ(*files.toHost("D:\\DATA\\FILE.TXT"), other / "Data/File.Txt");
    EXPECT_EQ(files.fromHost(other / "Data/File.Txt"), "D:\\DATA\\FILE.TXT");
    EXPECT_EQ(files.fromHost("/usr/bin"), "C:\\USR\\BIN");
    ASSERT_TRUE(files.changeDirectory("D:\\DATA"));
    EXPECT_EQ(files.currentDirectory(), "D:\\DATA");
    EXPECT_EQ(files.hostCurrentDirectory(), other / "Data");
    EXPECT_EQ(files.qualifyPath("file.txt").name, "D:\\DATA\\FILE.TXT");
    ASSERT_TRUE(files.changeDirectory(dosDir));
    EXPECT_EQ(files.currentDirectory(), dosDir);
    EXPECT_FALSE(files.changeDirectory(dosDir + "\\MISSING"));
}

TEST_F(DosFilesTest, FileOperationsAndErrors) {
    DosFiles files = makeFiles();
    DosFile out = files.open("NEW.BIN", OpenMode::kCreate);
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(files.write(out, "hello", 5), 5);
    out.close();
    EXPECT_TRUE(dir.exists("NEW.BIN"));
    DosFile in = files.open("new.bin", OpenMode::kRead);
    ASSERT_TRUE(in.isOpen());
    char buf[8] = {};
    EXPECT_EQ(files.read(in, buf, sizeof buf), 5);
    EXPECT_EQ(files.seek(in, 1, SEEK_SET), 1);
    in.close();
    // A directory cannot be opened as a file.
    dir.mkdir("ADIR");
    EXPECT_FALSE(files.open("ADIR", OpenMode::kRead).isOpen());
    EXPECT_FALSE(files.open("MISSING.X", OpenMode::kRead).isOpen());
    EXPECT_FALSE(files.criticalErrorFlag());  // ordinary failures are not critical
    EXPECT_TRUE(files.rename("NEW.BIN", "OLD.BIN"));
    EXPECT_TRUE(files.remove("OLD.BIN"));
    EXPECT_FALSE(dir.exists("OLD.BIN"));
}

TEST_F(DosFilesTest, SharingModesUseAdvisoryLocks) {
    dir.write("SHARED.DAT", "x");
    DosFiles files = makeFiles();
    DosFile first = files.open("SHARED.DAT", OpenMode::kReadWrite, Share::kDenyAll);
    ASSERT_TRUE(first.isOpen());
    DosFile second = files.open("SHARED.DAT", OpenMode::kRead, Share::kDenyWrite);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(reporter.lastNumber(), kMsgSharingViolation);
    EXPECT_TRUE(files.criticalErrorFlag());
}

TEST(DosFilesCritical, HostErrorsMapToCriticalMessages) {
    const struct {
        int err;
        int message;
    } cases[] = {{EROFS, kMsgWriteProtected},
                 {ENXIO, kMsgDriveNotReady},
                 {ENOMEDIUM, kMsgDriveNotReady},
                 {EIO, kMsgDiskError},
                 {EWOULDBLOCK, kMsgSharingViolation},
                 {ENOENT, 0},
                 {EACCES, 0},
                 {ENOSPC, 0}};
    for (const auto& c : cases) EXPECT_EQ(DosFiles::criticalMessageFor(c.err), c.message) << c.err;
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// Each kind counts on its own; only the chosen operation of a kind fails,
// with the chosen error, and leaves the file as it was.
TEST_F(DosFilesTest, InjectedFailuresHitTheNthOperationOfTheirKind) {
    DosFiles files = makeFiles();
    FileFaults faults;
    files.setFaults(&faults);
    std::string name = dosDir + "\\F.DAT";

    faults.failAt(FileFault::kOpen, 2, ENOENT);
    DosFile f = files.open(name, OpenMode::kCreate);
    ASSERT_TRUE(f.isOpen());
    EXPECT_FALSE(files.open(name, OpenMode::kRead).isOpen());
    EXPECT_EQ(files.lastError(), ENOENT);
    EXPECT_TRUE(files.open(name, OpenMode::kRead).isOpen());
    EXPECT_EQ(faults.count(FileFault::kOpen), 3);

    faults.failAt(FileFault::kWrite, 2, ENOSPC);
    EXPECT_EQ(files.write(f, "abcd", 4), 4);
    EXPECT_EQ(files.write(f, "efgh", 4), -1);
    EXPECT_EQ(files.lastError(), ENOSPC);
    EXPECT_FALSE(files.criticalErrorFlag());  // disk full is the caller's to tell
    EXPECT_TRUE(files.writeAt(f, "wxyz", 4, 4));
    EXPECT_EQ(faults.count(FileFault::kWrite), 3);
    EXPECT_EQ(faults.count(FileFault::kRead), 0);

    char buffer[8] = {};
    faults.failAt(FileFault::kRead, 1, FileFaults::kShortRead);
    EXPECT_EQ(files.readAt(f, buffer, 8, 0), 4);  // short, no error
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(files.readAt(f, buffer, 8, 0), 8);
    EXPECT_EQ(std::string(buffer, 8), "abcdwxyz");
    faults.failAt(FileFault::kRead, 3, EIO);
    EXPECT_EQ(files.seek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(files.read(f, buffer, 8), -1);  // a device error is critical
    EXPECT_TRUE(files.criticalErrorFlag());
    EXPECT_EQ(reporter.lastNumber(), kMsgDiskError);

    faults.failAt(FileFault::kRename, 1, EACCES);
    EXPECT_FALSE(files.rename(name, dosDir + "\\G.DAT"));
    EXPECT_EQ(files.lastError(), EACCES);
    EXPECT_TRUE(files.fileExists(name));
    EXPECT_FALSE(files.fileExists(dosDir + "\\G.DAT"));

    faults.reset();
    EXPECT_EQ(faults.count(FileFault::kOpen), 0);
    files.setFaults(nullptr);
    EXPECT_TRUE(files.rename(name, dosDir + "\\G.DAT"));
}

// A fault that lasts: a run of operations fails, or every one from the Nth
// on, and each kind still counts on its own.
TEST_F(DosFilesTest, InjectedFailuresCanLast) {
    DosFiles files = makeFiles();
    FileFaults faults;
    files.setFaults(&faults);
    std::string name = dosDir + "\\F.DAT";
    DosFile f = files.open(name, OpenMode::kCreate);
    ASSERT_TRUE(f.isOpen());
    const struct {
        int n, times;
        std::vector<bool> fails;  // operations 1, 2, ... of the kind
    } cases[] = {
        {2, 1, {false, true, false, false, false}},
        {2, 2, {false, true, true, false, false}},
        {3, FileFaults::kFromThenOn, {false, false, true, true, true}},
        {0, FileFaults::kFromThenOn, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        faults.reset();
        faults.failAt(FileFault::kWrite, c.n, ENOSPC, c.times);
        for (size_t k = 0; k < c.fails.size(); ++k) {
            EXPECT_EQ(files.writeAt(f, "ab", 2, 0), !c.fails[k])
                << c.n << "/" << c.times << " operation " << k + 1;
            EXPECT_TRUE(files.open(name, OpenMode::kRead).isOpen());
        }
        EXPECT_EQ(faults.count(FileFault::kWrite), int(c.fails.size()));
    }
}

// The buffered sink and source see every host write and read through the
// view: a failure there is the sink's error, and nothing past it is written.
TEST_F(DosFilesTest, SinkAndSourceGoThroughTheView) {
    DosFiles files = makeFiles();
    FileFaults faults;
    files.setFaults(&faults);
    std::string path;
    DosFile f = files.createTemporary(dir.path(), "T", path);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(path.substr(0, dir.path().size() + 2), dir.path() + "/T");
    EXPECT_EQ(faults.count(FileFault::kOpen), 1);
    {
        DosFileSink sink(files, f);
        ASSERT_TRUE(
            sink.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("one"), 3)));
        ASSERT_TRUE(sink.flush());
        faults.failAt(FileFault::kWrite, 2, ENOSPC);
        ASSERT_TRUE(
            sink.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("two"), 3)));
        EXPECT_FALSE(sink.flush());
        EXPECT_EQ(sink.error(), ENOSPC);
    }
    DosFileSource source(files, f);
    uint8_t got[6] = {};
    faults.failAt(FileFault::kRead, 1, EIO);
    EXPECT_EQ(source.read(got), 0u);
    EXPECT_EQ(source.error(), EIO);
    DosFileSource again(files, f);
    EXPECT_EQ(again.read(got), 3u);
    EXPECT_TRUE(files.sync(f));

    faults.failAt(FileFault::kOpen, 2, EACCES);
    std::string none;
    EXPECT_FALSE(files.createTemporary(dir.path(), "T", none).isOpen());
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tarvo
