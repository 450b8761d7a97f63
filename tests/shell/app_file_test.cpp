/*
 * Builds small application and library files in a temporary directory and checks what appOpen
 * accepts, which offsets it hands back and which message it reports when it refuses. appImage and
 * libraryImage make the bytes, TempDir puts them on disk, and the fixture's open() qualifies the
 * name before calling appOpen. Results come back through an OpenApplication, refusals through the
 * RecordingReporter that the fixture shares with DosFiles. That reporter gathers messages, so the
 * loops over bad files empty it before each attempt.
 */
#include "shell/app_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/bytes.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::RecordingReporter;
using testing::TempDir;

using testing::le32;

// An application file: some front matter, a block made of the header and
// `body`, and the trailer.
std::string appImage(const uint32_t (&header)[6], const std::string& body = "",
                     const std::string& front = "MZ-front") {
    // Six header words and the reserved one make 28 bytes. The trailer stores the block size plus
    // one, so with an empty body it holds 29, and the block start is found at file size 44 - 8 -
    // 28 = 8.
    std::string block;
    for (uint32_t v : header) block += le32(v);
    block += le32(0);  // reserved
    block += body;
    return front + block + le32(static_cast<uint32_t>(block.size() + 1)) + le32(kAppTrailerMagic);
}

class AppOpenTest : public ::testing::Test {
  protected:
    // Declaration order matters: files is built from env and dir, and ctx from files, reporter and
    // env, so those must be constructed first.
    TempDir dir;
    Environment env = Environment::fromMap({});
    RecordingReporter reporter;
    DosFiles files{env, dir.path()};
    AppOpenContext ctx{files, reporter, env, ""};

    void SetUp() override {
        files.setReporter(&reporter);
        ctx.startupDirectory = files.currentDirectory();
    }
    bool open(const std::string& rel, OpenApplication& app) {
        return appOpen(ctx, files.qualifyPath(rel).name, app);
    }
};

TEST_F(AppOpenTest, AcceptsAWellFormedBlockAndFindsItsStart) {
    dir.write("GOOD.OVR", appImage({100, 200, 0, 28, 40, 1000000000}));
    OpenApplication app;
    ASSERT_TRUE(open("good.ovr", app));
    EXPECT_TRUE(reporter.shown.empty());
    EXPECT_EQ(app.blockStart, 8);  // after the front matter
    // This is the largest offset accepted; 1000000001 is refused in the damaged files below.
    EXPECT_EQ(app.header.worksheetOffset, 1000000000u);
    EXPECT_FALSE(app.resourcesInLibrary);
    EXPECT_EQ(app.resourceBase, app.blockStart);
    EXPECT_EQ(app.settingsOffset, 100u);
}

TEST_F(AppOpenTest, ReopensUnderItsOwnName) {
    dir.write("GOOD.OVR", appImage({100, 200, 0, 28, 40, 50}));
    OpenApplication app;
    ASSERT_TRUE(open("good.ovr", app));
    // The name passed in belongs to the object being filled, so appOpen has to cope with input and
    // output that overlap.
    ASSERT_TRUE(appOpen(ctx, app.name, app));
    EXPECT_EQ(app.name.substr(app.name.size() - 8), "GOOD.OVR");
}

TEST_F(AppOpenTest, RefusesDamagedFilesWithTheirMessages) {
    std::string good = appImage({100, 200, 0, 28, 40, 50});
    std::string wrongMagic = good;
    wrongMagic.back() = 0x1C;
    // Replaces the eight trailer bytes: the magic is right, but a length of 1073741824 would put
    // the block start before the file.
    std::string longBlock =
        good.substr(0, good.size() - 8) + le32(1u << 30) + le32(kAppTrailerMagic);
    const struct {
        const char* what;
        std::string bytes;
        int message;
        std::string detailSuffix;
    } cases[] = {
        {"wrong magic", wrongMagic, kMsgImproperVersion, "BAD.OVR"},
        {"offset past the limit", appImage({100, 200, 0, 28, 1000000001, 50}), kMsgNotValidInput,
         "BAD.OVR"},
        {"negative offset", appImage({100, 200, 0, 0xFFFFFFF0u, 40, 50}), kMsgNotValidInput,
         "BAD.OVR"},
        {"empty file", "", kMsgFileSeekError, "BAD.OVR"},
        {"shorter than a trailer", "abc", kMsgFileSeekError, "BAD.OVR"},
        {"block longer than the file", longBlock, kMsgFileSeekError, "BAD.OVR"},
        {"truncated header", std::string("xx") + le32(3) + le32(kAppTrailerMagic),
         kMsgNotValidInput, "BAD.OVR"},
    };
    for (const auto& c : cases) {
        dir.write("BAD.OVR", c.bytes);
        reporter.shown.clear();
        OpenApplication app;
        EXPECT_FALSE(open("BAD.OVR", app)) << c.what;
        // One message per refusal, no more; the assert also guards the shown[0] accesses below.
        ASSERT_EQ(reporter.shown.size(), 1u) << c.what;
        EXPECT_EQ(reporter.shown[0].number, c.message) << c.what;
        const std::string& d = reporter.shown[0].detail;
        EXPECT_EQ(d.substr(d.size() - c.detailSuffix.size()), c.detailSuffix) << c.what;
    }
}

TEST_F(AppOpenTest, ADirectoryOrMissingFileCannotBeOpened) {
    dir.mkdir("DIR.OVR");
    OpenApplication app;
    EXPECT_FALSE(open("DIR.OVR", app));
    EXPECT_EQ(reporter.lastNumber(), kMsgCantOpenFile);
    EXPECT_FALSE(open("NONE.OVR", app));
    EXPECT_EQ(reporter.lastNumber(), kMsgCantOpenFile);
}

std::string libraryImage(uint32_t firstWord = 50) {
    // Twelve bytes of offsets, 40 of filler and a four-byte trailer make 56. appOpen accepts this
    // although offset 60 lies past the end, so opening does not follow the offsets.
    return le32(firstWord) + le32(60) + le32(0) + std::string(40, 'r') + "\x22\x22\x22\x22";
}

std::string appWithLibrary(const std::string& libName) {
    // The name is stored after a two-byte length, low byte first. Header word 0 is 0, which sends
    // appOpen to the library, and word 1 is 28, where this section starts.
    std::string nameSection;
    nameSection += static_cast<char>(libName.size() & 0xFF);
    nameSection += static_cast<char>(libName.size() >> 8);
    nameSection += libName;
    // The name section follows the 28-byte header.
    return appImage({0, 28, 0, 28, 28, 28}, nameSection);
}

TEST_F(AppOpenTest, ResolvesTheLibraryFromTheStartupDirectoryThenPath) {
    dir.write("SHARED.LIB", libraryImage());
    dir.write("APP.OVR", appWithLibrary("SHARED.LIB"));
    OpenApplication app;
    ASSERT_TRUE(open("APP.OVR", app));
    EXPECT_TRUE(app.resourcesInLibrary);
    EXPECT_EQ(app.settingsOffset, 50u);
    EXPECT_EQ(app.resourceOffset, 60u);
    EXPECT_EQ(app.resourceBase, 0);
    EXPECT_TRUE(app.library.isOpen());

    TempDir pathDir;
    pathDir.write("ONPATH.LIB", libraryImage());
    // PATH goes into the context while files keeps the empty environment, so the library search
    // must read the context's. The absent first directory must not end the search, and the
    // lower-case name must still find ONPATH.LIB.
    Environment withPath = Environment::fromMap({{"PATH", "/nonexistent:" + pathDir.path()}});
    AppOpenContext pathCtx{files, reporter, withPath, files.currentDirectory()};
    dir.write("APP2.OVR", appWithLibrary("onpath.lib"));
    OpenApplication app2;
    ASSERT_TRUE(appOpen(pathCtx, files.qualifyPath("APP2.OVR").name, app2));
    EXPECT_NE(app2.libraryName.find("ONPATH.LIB"), std::string::npos);
}

TEST_F(AppOpenTest, LibraryFailures) {
    // The library image is 56 bytes, so keeping 52 removes just its four-byte trailer.
    dir.write("BADTAIL.LIB", libraryImage().substr(0, 52) + "XXXX");
    dir.write("ZERO.LIB", libraryImage(0));
    const struct {
        const char* what;
        std::string app;
        int message;
    } cases[] = {
        {"name of 66 characters", appWithLibrary(std::string(66, 'N')), kMsgNotValidInput},
        {"no resource offset", appImage({0, 0, 0, 28, 28, 28}), kMsgNotValidInput},
        {"library not found", appWithLibrary("MISSING.LIB"), kMsgFileNotFound},
        {"wrong library trailer", appWithLibrary("BADTAIL.LIB"), kMsgImproperVersion},
        {"library starting with 0", appWithLibrary("ZERO.LIB"), kMsgImproperVersion},
    };
    for (const auto& c : cases) {
        dir.write("LIBAPP.OVR", c.app);
        reporter.shown.clear();
        OpenApplication app;
        EXPECT_FALSE(open("LIBAPP.OVR", app)) << c.what;
        EXPECT_EQ(reporter.lastNumber(), c.message) << c.what;
    }
    // 65 characters is still a valid length (the file just is not there).
    dir.write("LIBAPP.OVR", appWithLibrary(std::string(65, 'N')));
    OpenApplication app;
    EXPECT_FALSE(open("LIBAPP.OVR", app));
    EXPECT_EQ(reporter.lastNumber(), kMsgFileNotFound);
}

}  // namespace
}  // namespace tarvo
