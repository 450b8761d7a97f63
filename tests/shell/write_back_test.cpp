// Writing a running application back: the settings and the menu state in
// place, and the whole worksheet through a new file that replaces the old
// one only when it was written completely.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formula/opcodes.h"
#include "shell/loader_harness.h"

namespace tarvo {
namespace {

using namespace testing;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> chainForB1() {
    // head B1 (length 4), INT 7, chain end
    return {0x01, 0x01, 1, 1, 0, 4, 0, 0x05, 0, 7, 0, 0x03, 0x01};
}

class WriteBackTest : public ::testing::Test {
  protected:
    LoaderHarness h;
    AppBuilder app;
    int item = 0;

    void SetUp() override {
        int file = app.menuItem(MenuTree::kRoot, 0, "&File");
        item = app.menuItem(file, 1, "&Save");
        app.messages.push_back({600, "A message kept in the file", false});
        app.label(1, 1, "Kept label");
        app.number(2, 1, 0, CellFlags::kInputCell);
        app.codeBlock(chainForB1());
        app.title[0] = "The title";
    }
    void writeAndLoad(const std::vector<uint8_t>& front = {}) {
        h.write("APP.OVR", app.bytes(front));
        ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
    }
    std::string appPath() { return h.dir / "APP.OVR"; }
    int filesInDirectory() {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(h.dir.path())) ++n;
        return n;
    }
};

TEST_F(WriteBackTest, SettingsGoBackInPlaceWithTheSwitchAsLoaded) {
    writeAndLoad();
    ApplicationSettings& s = h.loaded->settings;
    s.set(settings::quitConfirmation, 1);
    s.set(settings::updateSwitch, -1);  // SAVEOVROFF meanwhile
    s.set(settings::displayChoice, 2, 9);
    auto ctx = h.saveContext();
    size_t sizeBefore = readFile(appPath()).size();
    ASSERT_TRUE(appSaveSettings(ctx, h.app(), *h.loaded));
    EXPECT_EQ(readFile(appPath()).size(), sizeBefore);
    ASSERT_TRUE(h.load());
    EXPECT_EQ(h.loaded->settings.get(settings::quitConfirmation), 1);
    EXPECT_EQ(h.loaded->settings.get(settings::updateSwitch), 0);
    EXPECT_EQ(h.loaded->settings.get(settings::displayChoice, 2), 0);
}

TEST_F(WriteBackTest, MenuStateReplacesItsSectionOrTakesTheTrailersPlace) {
    for (bool withSection : {true, false}) {
        app.withMenuState = withSection;
        writeAndLoad();
        EXPECT_EQ(h.app().menuStateOffset != 0, withSection);
        h.loaded->menus.nodes[item].state = 1;
        auto ctx = h.saveContext();
        ASSERT_TRUE(appSaveMenuState(ctx, h.app(), h.loaded->menus));
        ASSERT_TRUE(h.load()) << withSection;
        EXPECT_NE(h.app().menuStateOffset, 0u);
        EXPECT_EQ(h.loaded->menus.nodes[item].state, 1);
        // Twice in a row: the file stays as long as it was.
        size_t size = readFile(appPath()).size();
        h.loaded->menus.nodes[item].state = 0;
        auto again = h.saveContext();
        ASSERT_TRUE(appSaveMenuState(again, h.app(), h.loaded->menus));
        EXPECT_EQ(readFile(appPath()).size(), size);
        ASSERT_TRUE(h.load());
        EXPECT_EQ(h.loaded->menus.nodes[item].state, 0);
        EXPECT_EQ(h.catalogue->text(600), "A message kept in the file");
    }
}

TEST_F(WriteBackTest, ItemsAddedAtRunTimeAreNotSavedWithTheMenuState) {
    writeAndLoad();
    // An APPMENU item below File, removed by DELMENU like a loaded one.
    MenuNode added;
    added.kind = node_kind::kMacro;
    added.name = h.loaded->menus.addText("&Added");
    const int at = h.loaded->menus.append(h.loaded->menus.findByPath("F"), added);
    h.loaded->menus.nodes[at].state = item_state::kRemoved;
    h.loaded->menus.nodes[item].state = item_state::kRemoved;
    auto ctx = h.saveContext();
    ASSERT_TRUE(appSaveMenuState(ctx, h.app(), h.loaded->menus));
    // The file still loads, with the loaded item's state kept.
    ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
    EXPECT_EQ(h.loaded->menus.nodes[item].state, item_state::kRemoved);
    EXPECT_EQ(h.loaded->menus.findByPath("FA"), -1);
}

TEST_F(WriteBackTest, RewriteStoresTheWorksheetAndKeepsEverythingElse) {
    std::vector<uint8_t> front(3000, 0xAB);
    writeAndLoad(front);
    ::chmod(appPath().c_str(), 0640);
    CellStore& s = *h.store;
    s.storeLabel(3, 4, 0, "Added at run time");
    s.storeLabel(300, 2, 0, "Beyond the help columns");
    // The help index is built at start and never written.
    s.storeLabel(kHelpIndexFirstColumn, 1, 0, "Help topic");
    s.ensureCell(kHelpIndexLastColumn, 1, CellFlags::kKindInteger);
    h.loaded->settings.set(settings::quitConfirmation, 1);
    h.loaded->menus.nodes[item].state = 2;
    auto ctx = h.saveContext();
    ASSERT_TRUE(appRewrite(ctx, h.app(), s, *h.loaded, h.catalogue.get(), h.messageFile()))
        << h.reporter.lastNumber() << " " << h.reporter.shown.back().detail;
    // The catalogue follows the resources to their new place at once.
    EXPECT_EQ(h.catalogue->text(600), "A message kept in the file");
    EXPECT_EQ(filesInDirectory(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(appPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(readFile(appPath()).substr(0, 3000), std::string(3000, '\xAB'));

    ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
    const struct {
        int column, row;
        const char* text;
    } labels[] = {
        {1, 1, "Kept label"}, {3, 4, "Added at run time"}, {300, 2, "Beyond the help columns"}};
    for (const auto& l : labels) {
        ASSERT_TRUE(h.store->cellLocate(l.column, l.row)) << l.text;
        EXPECT_EQ(h.store->getText(), l.text);
    }
    EXPECT_FALSE(h.store->cellLocate(kHelpIndexFirstColumn, 1));
    EXPECT_FALSE(h.store->cellLocate(kHelpIndexLastColumn, 1));
    EXPECT_TRUE(h.loaded->code.formulaOf(2, 1));
    EXPECT_EQ(h.loaded->settings.get(settings::quitConfirmation), 1);
    EXPECT_EQ(h.loaded->menus.nodes[item].state, 2);
    EXPECT_EQ(h.loaded->title[0], "The title");
    EXPECT_EQ(h.catalogue->text(600), "A message kept in the file");
}

TEST_F(WriteBackTest, AFailedRewriteLeavesTheOldFile) {
    writeAndLoad();
    std::string before = readFile(appPath());
    // Enough new labels that the new file must grow past the limit.
    for (int r = 1; r <= 400; ++r)
        h.store->storeLabel(5, r, 0, "row " + std::to_string(r) + " text");
    auto ctx = h.saveContext();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = before.size() + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = appRewrite(ctx, h.app(), *h.store, *h.loaded);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    ASSERT_FALSE(h.reporter.shown.empty());
    EXPECT_EQ(h.reporter.shown.back().number, kMsgRewriteFailed);
    EXPECT_EQ(h.reporter.shown.back().detail, std::strerror(EFBIG));
    EXPECT_EQ(readFile(appPath()), before);
    EXPECT_EQ(filesInDirectory(), 1);
}

// A disk that fills up while the new menu state goes on: the part that got
// written is cut off again, and the file reads as before.
TEST_F(WriteBackTest, AMenuStateThatDoesNotFitLeavesTheOldFile) {
    for (bool withSection : {true, false}) {
        SCOPED_TRACE(withSection);
        app.withMenuState = withSection;
        writeAndLoad();
        std::string before = readFile(appPath());
        h.loaded->menus.nodes[item].state = 1;
        auto ctx = h.saveContext();
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = before.size() + 3;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        bool ok = appSaveMenuState(ctx, h.app(), h.loaded->menus);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(ok);
        ASSERT_FALSE(h.reporter.shown.empty());
        EXPECT_EQ(h.reporter.shown.back().detail.substr(0, std::strlen(std::strerror(EFBIG))),
                  std::strerror(EFBIG));
        EXPECT_EQ(readFile(appPath()), before);
        ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
        EXPECT_EQ(h.loaded->menus.nodes[item].state, 0);
    }
}

TEST_F(WriteBackTest, LibraryCase) {
    AppBlockParts parts = app.sections();
    h.write("SHARED.LIB", buildLibraryFile(parts.settings, parts.resources, parts.menuState));
    app.libraryName = "SHARED.LIB";
    writeAndLoad();
    ASSERT_TRUE(h.app().resourcesInLibrary);
    h.store->storeLabel(3, 3, 0, "Stored with a library");
    h.loaded->settings.set(settings::quitConfirmation, 1);
    h.loaded->menus.nodes[item].state = 3;
    auto ctx = h.saveContext();
    ASSERT_TRUE(appRewrite(ctx, h.app(), *h.store, *h.loaded)) << h.reporter.lastNumber();
    ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
    ASSERT_TRUE(h.store->cellLocate(3, 3));
    EXPECT_EQ(h.store->getText(), "Stored with a library");
    EXPECT_EQ(h.loaded->settings.get(settings::quitConfirmation), 1);
    EXPECT_EQ(h.loaded->menus.nodes[item].state, 3);
    EXPECT_EQ(h.catalogue->text(600), "A message kept in the file");
    EXPECT_TRUE(h.loaded->code.formulaOf(2, 1));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// Every host step of a write-back made to fail in turn, until the write-back
// no longer reaches the failing step: a write-back that fails leaves the old
// file as it was (unless the new one took its place whole), no temporary
// file is left, the user is told, and the program goes on.
enum class WriteBack { kSettings, kMenuState, kRewrite };

struct WriteBackFault {
    const char* what;
    WriteBack op;
    FileFault kind;
    int error;
    // The message shown when step 1, 2... fails (the last one for the steps
    // after), and the start of the last one's detail when it is fixed.
    std::vector<int> messages;
    std::string detail;
};

class WriteBackFaultTest : public WriteBackTest {
  protected:
    bool run(WriteBack op) {
        auto ctx = h.saveContext();
        switch (op) {
            case WriteBack::kSettings:
                return appSaveSettings(ctx, h.app(), *h.loaded);
            case WriteBack::kMenuState:
                return appSaveMenuState(ctx, h.app(), h.loaded->menus);
            case WriteBack::kRewrite:
                return appRewrite(ctx, h.app(), *h.store, *h.loaded, h.catalogue.get(),
                                  h.messageFile());
        }
        return false;
    }
    void change() {
        h.store->storeLabel(3, 4, 0, "Added at run time");
        h.loaded->settings.set(settings::quitConfirmation, 1);
        h.loaded->menus.nodes[item].state = 2;
    }
};

TEST_F(WriteBackFaultTest, EveryStepFailsCleanly) {
    const std::string name = "APP.OVR";
    auto hostText = [&](int error) { return std::string(std::strerror(error)) + ": "; };
    const WriteBackFault cases[] = {
        {"settings, open", WriteBack::kSettings, FileFault::kOpen, ENOENT, {kMsgCantOpenFile}, ""},
        {"settings, disk full",
         WriteBack::kSettings,
         FileFault::kWrite,
         ENOSPC,
         {0},
         hostText(ENOSPC)},
        {"settings, device error",
         WriteBack::kSettings,
         FileFault::kWrite,
         EIO,
         {0},
         hostText(EIO)},
        {"menu state, open",
         WriteBack::kMenuState,
         FileFault::kOpen,
         ENOENT,
         {kMsgCantOpenFile},
         ""},
        {"menu state, disk full",
         WriteBack::kMenuState,
         FileFault::kWrite,
         ENOSPC,
         {0},
         hostText(ENOSPC)},
        // The old file is opened and read as a load does (a device error is
        // a critical error there), then the new one is made beside it.
        {"rewrite, open", WriteBack::kRewrite, FileFault::kOpen, ENOENT, {kMsgCantOpenFile}, ""},
        {"rewrite, read",
         WriteBack::kRewrite,
         FileFault::kRead,
         EIO,
         {kMsgDiskError, kMsgDiskError, kMsgRewriteFailed},
         std::strerror(EIO)},
        {"rewrite, disk full",
         WriteBack::kRewrite,
         FileFault::kWrite,
         ENOSPC,
         {kMsgRewriteFailed},
         std::strerror(ENOSPC)},
        {"rewrite, rename",
         WriteBack::kRewrite,
         FileFault::kRename,
         EACCES,
         {kMsgRewriteFailed},
         std::strerror(EACCES)},
    };
    h.files.setReporter(&h.reporter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What the write-back leaves when nothing fails.
        writeAndLoad();
        change();
        ASSERT_TRUE(run(c.op));
        const std::string written = readFile(appPath());
        int failures = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("step " + std::to_string(n));
            ASSERT_LT(n, 100) << "the write-back never got past its faults";
            writeAndLoad();
            change();
            const std::string before = readFile(appPath());
            FileFaults faults;
            faults.failAt(c.kind, n, c.error);
            h.files.setFaults(&faults);
            h.reporter.shown.clear();
            bool ok = run(c.op);
            h.files.setFaults(nullptr);
            EXPECT_EQ(filesInDirectory(), 1);
            EXPECT_EQ(h.reporter.fatalExits, 0);
            if (faults.count(c.kind) < n) {
                EXPECT_TRUE(ok);
                break;
            }
            if (ok) {
                // Got over it: the menu state was saved before the fault,
                // which hit the tidying after it (the file may stay longer).
                EXPECT_EQ(c.op, WriteBack::kMenuState);
                ASSERT_TRUE(h.load()) << h.reporter.lastNumber();
                EXPECT_EQ(h.loaded->menus.nodes[item].state, 2);
                continue;
            }
            ++failures;
            ASSERT_FALSE(h.reporter.shown.empty());
            const auto& shown = h.reporter.shown.back();
            const std::string now = readFile(appPath());
            if (now == before) {
                size_t step = std::min<size_t>(static_cast<size_t>(n), c.messages.size()) - 1;
                EXPECT_EQ(shown.number, c.messages[step]) << shown.detail;
                if (!c.detail.empty() && step + 1 == c.messages.size()) {
                    EXPECT_EQ(shown.detail.substr(0, c.detail.size()), c.detail);
                }
            } else if (c.op == WriteBack::kRewrite) {
                // Only once the new file has taken the old one's place whole:
                // reopening it failed as opening the old one would have, or
                // reading its messages again failed with the host's text.
                EXPECT_EQ(now, written);
                if (shown.number == 0) {
                    EXPECT_EQ(shown.detail.substr(0, c.detail.size()), c.detail);
                } else {
                    EXPECT_EQ(shown.number, c.messages.front());
                }
            } else {
                ADD_FAILURE() << "a write-back that failed changed the file";
            }
            // Whatever failed, the file on the disk is one the runtime loads.
            EXPECT_TRUE(h.load()) << h.reporter.lastNumber();
        }
        EXPECT_GT(failures, 0);
    }
}

}  // namespace
}  // namespace tarvo
