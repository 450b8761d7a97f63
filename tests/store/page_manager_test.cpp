// The page manager: the same suite over conventional memory, EMS and the swap
// file, then the paths particular to each place and the failures.
#include "store/page_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using PM = PageManager;
using testing::TempDir;

// A reporter whose fatalExit runs the exit handlers first, as the program does.
class ExitingReporter : public testing::RecordingReporter {
  public:
    // Run last-registered first by fatalExit(). Each start() adds one handler, so a test that
    // starts the fixture repeatedly on the same reporter collects several.
    std::vector<std::function<void()>> exitHandlers;
    [[noreturn]] void fatalExit() override {
        // The handlers have to run before the base call, because that call does not return.
        for (auto it = exitHandlers.rbegin(); it != exitHandlers.rend(); ++it) (*it)();
        RecordingReporter::fatalExit();
    }
};

// Every byte of a page tells which page and which version it holds.
uint8_t patternByte(int page, int version, int i) {
    // The term i >> 8 keeps the pattern from repeating every 256 bytes: for page 0, version 0,
    // byte 0 is 0, while byte 256 is 256 * 31 + 1, which is 1 modulo 256. Data shifted by a
    // 256-byte block is therefore noticed.
    return static_cast<uint8_t>(page * 7 + version * 13 + i * 31 + (i >> 8));
}
void fillPage(uint8_t* bytes, int page, int version) {
    for (int i = 0; i < PM::kPageSize; ++i) bytes[i] = patternByte(page, version, i);
}
// Returns the first byte that differs, -1 when the page is as filled.
int checkPage(const uint8_t* bytes, int page, int version) {
    for (int i = 0; i < PM::kPageSize; ++i)
        if (bytes[i] != patternByte(page, version, i)) return i;
    // Success is -1 rather than 0 because 0 is a valid offset of a differing byte.
    return -1;
}

// One memory layout for the parameterized suite. The machine's own memory and the manager's switch
// are separate fields, so expanded memory can be present and still be turned off.
struct PlaceSetup {
    // Used as the test name suffix and also searched by EachSetupReachesItsPlace: it must contain
    // "Ems" or "Swap" exactly when the setup puts pages there.
    const char* name;
    DosMemoryConfig memory;
    bool noEms;
};

// The kilobytes one page takes, so that memory sizes read as page counts: 6 * kBlockKb + 4 holds
// six pages and leaves 4 KB over.
constexpr uint32_t kBlockKb = 16;

// Shared state and helpers for the fixtures below. It does not derive from a gtest class, so it
// can be combined with both Test and TestWithParam.
class PagesFixture {
  protected:
    // Builds a machine and an initialized manager on it. A test that calls this again resets pages
    // first, since assigning memory destroys the DosMemory the previous manager was built on. An
    // empty swapDirectory selects the fixture's temporary directory.
    void start(const DosMemoryConfig& memoryConfig, bool noEms, uint64_t swapLimit = 0,
               const fs::path& swapDirectory = {}) {
        memory = std::make_unique<DosMemory>(memoryConfig);
        PageManagerConfig config{
            noEms, swapDirectory.empty() ? fs::path(dir.path()) : swapDirectory, swapLimit};
        // The pointer is read here, so a test that wants faults counted or injected sets
        // swapFaults before it calls start().
        config.swapFaults = swapFaults;
        pages = std::make_unique<PageManager>(*memory, reporter, config);
        // The handler captures the fixture and not the manager, so after a restart it acts on
        // whatever pages holds then. Several handlers may shut down the same manager, which works
        // because a repeated pageShutdown() does nothing harmful. pages must not be null when a
        // fatal exit happens.
        reporter.exitHandlers.push_back([this] { pages->pageShutdown(); });
        pages->pageInit();
    }
    // Expects the call to end the program with message `number`.
    template <typename F>
    void expectFatal(int number, F&& call) {
        // The exit count must be exactly 1 and the reporter adds up over its life, so a test
        // expecting a second fatal exit first clears fatalExits or replaces the reporter.
        EXPECT_THROW(call(), ProgramExit);
        EXPECT_EQ(reporter.lastNumber(), number);
        EXPECT_EQ(reporter.fatalExits, 1);
    }
    int swapPagesAmong(const std::vector<PageNumber>& list) const {
        int n = 0;
        for (PageNumber p : list) n += (pages->pageInfo(p).flags & PM::kSwap) ? 1 : 0;
        return n;
    }
    // Appends to all without clearing it. On a fresh manager all[i] is page i, which the swap
    // tests rely on when they pick pages by index. Asking for more pages than there are
    // conventional blocks starts the swap file as a side effect.
    void fillBottom(int count) {
        for (int i = 0; i < count; ++i) {
            PageNumber p = pages->pageNewBottom();
            fillPage(pages->pageForWrite(p), p, 0);
            all.push_back(p);
        }
    }

    // The order of these members matters: they are destroyed in reverse, so pages goes first,
    // while the memory, the reporter and the directory it was built with still exist.
    TempDir dir;
    ExitingReporter reporter;
    FileFaults* swapFaults = nullptr;
    std::unique_ptr<DosMemory> memory;
    std::unique_ptr<PageManager> pages;
    std::vector<PageNumber> all;
};

// --- the suite every configuration passes

class PageSuite : public PagesFixture, public ::testing::TestWithParam<PlaceSetup> {
  protected:
    void SetUp() override { start(GetParam().memory, GetParam().noEms); }
    void TearDown() override {
        // The manager must be gone before the directory is looked at, since its destruction is
        // what removes a swap file still in use.
        pages.reset();
        EXPECT_TRUE(dir.empty()) << "files left in the swap directory";
    }
    // 25 bottom and 15 top pages, interleaved, each filled with version 0.
    void allocateMix() {
        // Of every eight pages five are bottom and three are top. On a fresh manager all[3] is
        // bottom page 3, all[5] to all[7] are top pages 2560, 2559 and 2558, and all[8] is bottom
        // page 5.
        for (int i = 0; i < 40; ++i) {
            PageNumber p = (i % 8 < 5) ? pages->pageNewBottom() : pages->pageNewTop();
            fillPage(pages->pageForWrite(p), p, 0);
            all.push_back(p);
        }
    }
    // Visits each page once in an order far from that of allocation. With 40 pages the indexes run
    // 5, 22, 39, 16 and so on. It is a permutation because 17 shares no factor with 40; a page
    // count divisible by 17 would break that.
    std::vector<PageNumber> scrambled() const {
        std::vector<PageNumber> order;
        for (size_t i = 0; i < all.size(); ++i) order.push_back(all[(i * 17 + 5) % all.size()]);
        return order;
    }
};

TEST_P(PageSuite, PagesKeepTheirBytesWhereverTheyLive) {
    allocateMix();
    for (PageNumber p : scrambled()) ASSERT_EQ(checkPage(pages->pageForRead(p), p, 0), -1) << p;
    // Rewrite every other page, then read all back twice in different orders.
    for (size_t i = 0; i < all.size(); i += 2) fillPage(pages->pageForWrite(all[i]), all[i], 1);
    for (int round = 0; round < 2; ++round) {
        auto order = round ? scrambled() : all;
        for (PageNumber p : order) {
            // The position in all, not the page number, decides the version: the even positions
            // were rewritten with version 1 and the odd ones still hold version 0.
            auto at = std::find(all.begin(), all.end(), p) - all.begin();
            ASSERT_EQ(checkPage(pages->pageForRead(p), p, at % 2 ? 0 : 1), -1) << p;
        }
    }
}

TEST_P(PageSuite, EveryPageHasExactlyOnePlace) {
    allocateMix();
    for (PageNumber p : all) {
        // Comparing the masked value with each flag in turn rejects both a page with no place and
        // one with two, as a combination of flags equals none of the three.
        uint8_t where = pages->pageInfo(p).flags & (PM::kConventional | PM::kEms | PM::kSwap);
        EXPECT_TRUE(where == PM::kConventional || where == PM::kEms || where == PM::kSwap) << p;
    }
}

TEST_P(PageSuite, NewBottomPagesAreZeroedUpToByte16380) {
    // Dirty all conventional memory first, so zeroes cannot come for free.
    ConventionalPool& pool = memory->conventional();
    // The Ems setup has no conventional memory at all, so there is nothing to dirty. A paragraph
    // is 16 bytes, hence the factor in the length.
    if (pool.totalParagraphs() > 0)
        std::memset(pool.address(ConventionalPool::kBaseSegment), 0xAA,
                    size_t{pool.totalParagraphs()} * 16);
    for (int i = 0; i < 30; ++i) {
        PageNumber p = pages->pageNewBottom();
        const uint8_t* bytes = pages->pageForRead(p);
        for (int b = 0; b < PM::kZeroFilledBytes; ++b) ASSERT_EQ(bytes[b], 0) << p << " " << b;
        if (pages->pageInfo(p).flags & PM::kConventional) {
            // The last byte lies beyond the zero-filled part and still shows the 0xAA from above.
            // That proves the zeroes were written by the manager and that it stopped where it
            // should. It is checked for conventional pages only, as the other places do not hand
            // out this dirtied memory directly.
            EXPECT_EQ(bytes[16383], 0xAA);
        }
        fillPage(pages->pageForWrite(p), p, 0);  // leaves garbage in buffers for the next one
    }
}

TEST_P(PageSuite, ALockedPageStaysAtItsAddress) {
    allocateMix();
    PageNumber held = all[3];
    // The page is accessed before it is locked, so the lock holds it at the address just returned.
    uint8_t* bytes = pages->pageForWrite(held);
    pages->pageLock(held);
    EXPECT_TRUE(pages->pageInfo(held).flags & PM::kLocked);
    // The 39 other pages outnumber both the 12 swap buffers and the 4 EMS windows, so the manager
    // has to pass over the locked page again and again while it looks for room.
    for (PageNumber p : scrambled())
        if (p != held) fillPage(pages->pageForWrite(p), p, 1);
    EXPECT_EQ(pages->pageForWrite(held), bytes);
    EXPECT_EQ(checkPage(bytes, held, 0), -1);
    // Written through the pointer kept since before the lock. The final check finds version 2
    // after the page has become free to move, so the change was carried along.
    fillPage(bytes, held, 2);
    pages->pageUnlock(held);
    EXPECT_FALSE(pages->pageInfo(held).flags & PM::kLocked);
    for (PageNumber p : scrambled())
        if (p != held) {
            ASSERT_EQ(checkPage(pages->pageForRead(p), p, 1), -1);
        }
    EXPECT_EQ(checkPage(pages->pageForRead(held), held, 2), -1);
}

// Unlike locks, which several pages can hold at once, there is a single pin, and pinning another
// page releases the first.
TEST_P(PageSuite, ThePinnedPageStaysAtItsAddress) {
    allocateMix();
    PageNumber current = all[7];
    uint8_t* bytes = pages->pageForWrite(current);
    pages->pinPage(current);
    for (PageNumber p : scrambled())
        if (p != current) {
            ASSERT_EQ(checkPage(pages->pageForRead(p), p, 0), -1);
        }
    EXPECT_EQ(pages->pageForWrite(current), bytes);
    fillPage(bytes, current, 3);
    pages->pinPage(all[8]);  // the pin moves on; the old page may go now
    // These writes compete for buffers or windows now that the old page may be displaced, so the
    // check below shows that version 3 outlived the loss of its address. The newly pinned page is
    // left out and stays at version 0.
    for (PageNumber p : scrambled())
        if (p != current && p != all[8]) fillPage(pages->pageForWrite(p), p, 1);
    EXPECT_EQ(checkPage(pages->pageForRead(current), current, 3), -1);
    pages->unpin();
    EXPECT_EQ(pages->pinnedSegment(), 0u);
}

TEST_P(PageSuite, AReadOnlyScanReadsEverythingAndNests) {
    allocateMix();
    {
        // Two guards are alive at once and both end at the closing brace. The check after it shows
        // that nesting leaves no scan mode behind.
        PM::ReadOnlyScan outer(*pages);
        PM::ReadOnlyScan inner(*pages);
        EXPECT_EQ(pages->accessMode(), 8);
        for (PageNumber p : scrambled()) ASSERT_EQ(checkPage(pages->pageForRead(p), p, 0), -1);
    }
    EXPECT_FALSE(pages->readOnlyScan());
    // Pages read in during the scan are changed here. If the scan's read-only state stuck to them,
    // these writes could be dropped on eviction and the read below would find version 0.
    for (PageNumber p : all) fillPage(pages->pageForWrite(p), p, 1);
    for (PageNumber p : scrambled()) ASSERT_EQ(checkPage(pages->pageForRead(p), p, 1), -1);
}

TEST_P(PageSuite, ShutdownGivesEverythingBackAndInitStartsAfresh) {
    allocateMix();
    fs::path swapFile = pages->swapFilePath();
    // The path is non-empty exactly when the file is open, so setups that never swap must report
    // an empty one.
    EXPECT_EQ(!swapFile.empty(), pages->swapFileOpen());
    if (pages->swapFileOpen()) {
        EXPECT_TRUE(fs::exists(swapFile));
    }
    pages->pageShutdown();
    pages->pageShutdown();  // twice is harmless
    EXPECT_TRUE(dir.empty());
    EXPECT_FALSE(pages->swapFileOpen());
    EXPECT_EQ(memory->conventional().blocksInUse(), 0);
    EXPECT_EQ(memory->ems().handlesInUse(), 0);
    EXPECT_EQ(memory->ems().freePages(), memory->ems().pageCounts().total);

    pages->pageInit();
    // allocateMix() appends, and numbering starts again from 0 after pageInit(), so the old
    // entries would otherwise stand beside new pages with the same numbers.
    all.clear();
    allocateMix();
    EXPECT_EQ(all.front(), 0);
    for (PageNumber p : scrambled()) ASSERT_EQ(checkPage(pages->pageForRead(p), p, 0), -1);
}

TEST_P(PageSuite, DestroyingTheManagerWithoutShutdownCleansUpToo) {
    allocateMix();
    pages.reset();
    EXPECT_TRUE(dir.empty());
    EXPECT_EQ(memory->conventional().blocksInUse(), 0);
    EXPECT_EQ(memory->ems().handlesInUse(), 0);
}

// Each setup gets the same 40 pages. The first two have 64 blocks of one kind and never run short.
// Swap has 12 blocks and a half, so 28 pages find no block. EmsThenSwap has room for 14 + 8 = 22
// pages before the file is needed, and its 14 blocks exceed the 12 that can become buffers.
const PlaceSetup kSetups[] = {
    {"Conventional", {.conventionalKb = 64 * kBlockKb, .emsEnabled = false}, true},
    {"Ems", {.conventionalKb = 0, .emsKb = 64 * kBlockKb}, false},
    {"Swap", {.conventionalKb = 12 * kBlockKb + 8, .emsEnabled = false}, true},
    {"EmsThenSwap", {.conventionalKb = 14 * kBlockKb, .emsKb = 8 * kBlockKb}, false},
};
// gtest accepts only letters, digits and underscores in these suffixes, so a setup name must not
// contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Places, PageSuite, ::testing::ValuesIn(kSetups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageSuiteSetups, EachSetupReachesItsPlace) {
    // Guards the suite itself: each configuration must really use the place
    // it is named for.
    for (const PlaceSetup& setup : kSetups) {
        TempDir dir;
        testing::RecordingReporter reporter;
        DosMemory memory(setup.memory);
        PageManager pages(memory, reporter, {setup.noEms, dir.path()});
        pages.pageInit();
        uint8_t seen = 0;
        // The same mix as allocateMix(), so what is proved here holds for the suite. The mix is
        // repeated because this test does not use the fixture.
        for (int i = 0; i < 40; ++i) {
            PageNumber p = (i % 8 < 5) ? pages.pageNewBottom() : pages.pageNewTop();
            // Flags are collected as each page is created. A conventional page converted to swap
            // later therefore still counts as having been conventional.
            seen |= pages.pageInfo(p).flags;
        }
        std::string name = setup.name;
        // Comparing two truth values checks both directions: the place must be reached when the
        // name mentions it and must not be reached when it does not.
        EXPECT_EQ((seen & PM::kSwap) != 0, name.find("Swap") != std::string::npos) << name;
        EXPECT_EQ((seen & PM::kEms) != 0, name.find("Ems") != std::string::npos) << name;
        EXPECT_EQ(pages.buffers().size(), (seen & PM::kSwap) ? 12u : 0u) << name;
    }
}

// --- numbering

class PageNumbering : public PagesFixture, public ::testing::Test {
  protected:
    // 41000 KB gives 2562 whole blocks, one more than the 2561 page numbers from 0 to 2560. The
    // numbers thus run out before the memory does, and no swap file gets in the way.
    void SetUp() override { start({.conventionalKb = 41000, .emsEnabled = false}, true); }
};

TEST_F(PageNumbering, BottomCountsUpTopCountsDownAndReleasedPagesComeBackLastFirst) {
    EXPECT_EQ(pages->pageNewBottom(), 0);
    EXPECT_EQ(pages->pageNewBottom(), 1);
    EXPECT_EQ(pages->pageNewTop(), 2560);
    EXPECT_EQ(pages->pageNewTop(), 2559);
    pages->pageRelease(2560);
    pages->pageRelease(2559);
    pages->pageRelease(2559);  // already offered: would give one page two owners
    EXPECT_EQ(pages->releasedCount(), 2);
    // The released pages form a stack: 2560 went in first and 2559 last, so 2559 comes out first.
    // Once it is empty the counter goes on at 2558, where it had stopped.
    EXPECT_EQ(pages->pageNewTop(), 2559);
    EXPECT_EQ(pages->pageNewTop(), 2560);
    EXPECT_EQ(pages->pageNewTop(), 2558);
    EXPECT_EQ(pages->pageNewBottom(), 2);  // bottom pages never come from the stack
}

TEST_F(PageNumbering, TheReleasedStackHoldsTen) {
    std::vector<PageNumber> tops;
    // Eleven pages, 2560 down to 2550, are one more than the stack can hold.
    for (int i = 0; i < 11; ++i) tops.push_back(pages->pageNewTop());
    for (PageNumber p : tops) pages->pageRelease(p);
    EXPECT_EQ(pages->releasedCount(), PM::kReleasedStackSize);
    // Released in the order tops[0] to tops[9], the pages come back from tops[9], 2551, up to
    // tops[0], 2560.
    for (int i = 9; i >= 0; --i) EXPECT_EQ(pages->pageNewTop(), tops[i]);
    // 2560 - 11 is 2549, the next fresh number. Page 2550, released when the stack was full, is
    // not offered again.
    EXPECT_EQ(pages->pageNewTop(), 2560 - 11);  // the eleventh was not kept
}

TEST_F(PageNumbering, CrossingCountersEndTheProgramWithMessage355) {
    struct Case {
        int bottoms;
        bool lastIsTop;
    };
    for (Case c : {Case{0, true}, Case{0, false}, Case{100, true}, Case{100, false}}) {
        // Each case needs the full range of numbers again, and the exit handler has already shut
        // the manager down after the previous case.
        pages->pageShutdown();
        pages->pageInit();
        reporter.shown.clear();
        reporter.fatalExits = 0;
        for (int i = 0; i < c.bottoms; ++i) pages->pageNewBottom();
        while (pages->nextTop() >= pages->nextBottom()) pages->pageNewTop();
        // With 100 bottom pages the top counter stops at 99. With none it stops at -1, after page
        // 0 was given out as a top page, so nextTop() has to be signed: an unsigned value would
        // never fall below 0 and the loop above would not end.
        ASSERT_EQ(pages->nextTop(), pages->nextBottom() - 1);
        expectFatal(355, [&] { c.lastIsTop ? pages->pageNewTop() : pages->pageNewBottom(); });
    }
    EXPECT_EQ(pageErrorMessage(PageError::kPageNumbersUsedUp), 355);
}

TEST_F(PageNumbering, ReleasedPagesAreStillHandedOutWhenTheNumbersAreUsedUp) {
    while (pages->nextTop() >= pages->nextBottom()) pages->pageNewTop();
    // Page 1000 was handed out by the loop above, as every number was. Getting it back without a
    // message shows that the released stack is consulted before the counters are checked.
    pages->pageRelease(1000);
    EXPECT_EQ(pages->pageNewTop(), 1000);
    EXPECT_TRUE(reporter.shown.empty());
}

TEST_F(PageNumbering, AnUnknownPageIsAnInternalError) {
    pages->pageNewBottom();
    // Only page 0 exists. 5 lies in the unused gap between the two counters, 2561 is just above
    // the highest number and 0xFFFF is the largest 16-bit value.
    for (PageNumber bad : {PageNumber{5}, PageNumber{2561}, PageNumber{0xFFFF}}) {
        reporter.fatalExits = 0;
        expectFatal(381, [&] { pages->pageForWrite(bad); });
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(reporter.shown.back().detail.rfind("CELLFUNC ", 0), 0u);
        reporter.fatalExits = 0;
        expectFatal(381, [&] { pages->pageForRead(bad); });
        reporter.fatalExits = 0;
        expectFatal(381, [&] { pages->pageLock(bad); });
        // The first fatal exit of a round already shut the manager down through the exit handler,
        // so the two calls after it meet a manager without pages. It is set up again here for the
        // next number.
        pages->pageInit();
        pages->pageNewBottom();
    }
}

// --- conventional memory

class ConventionalPages : public PagesFixture, public ::testing::Test {};

TEST_F(ConventionalPages, TheFirstRequestLearnsTheLargestBlockAndTheLastTakesTheRest) {
    start({.conventionalKb = 6 * kBlockKb + 4, .emsEnabled = false}, true);
    fillBottom(6);
    // A kilobyte is 64 paragraphs, so the figure is 100 * 64 = 6400, the whole pool as it was
    // before the first page was taken.
    EXPECT_EQ(pages->largestFreeAtStart(), (6 * kBlockKb + 4) * 64);
    // The sixth page took the last whole block, but memory counts as exhausted only once a request
    // has failed, which the next page brings about.
    EXPECT_FALSE(pages->dosExhausted());
    EXPECT_EQ(pages->residualBlock(), nullptr);
    PageNumber top = pages->pageNewTop();  // no block left: goes to swap
    EXPECT_TRUE(pages->dosExhausted());
    EXPECT_TRUE(pages->pageInfo(top).flags & PM::kSwap);
    // The 4 KB too small for a page are 256 paragraphs. They make the seventh DOS block beside the
    // six page blocks.
    EXPECT_EQ(pages->residualParagraphs(), 256u);
    uint8_t* rest = pages->residualBlock();
    ASSERT_NE(rest, nullptr);
    std::memset(rest, 0x5C, 256 * 16);  // all of it is ours
    EXPECT_EQ(pages->dosBlockCount(), 7);
    EXPECT_EQ(memory->conventional().largestFree(), 0u);
    // The residual block is not a page: it never became a buffer.
    EXPECT_EQ(pages->buffers().size(), 6u);
    // Reading the pages moves data through the buffers. The residual block must come through
    // untouched, which its last byte shows afterwards.
    for (PageNumber p : all) EXPECT_EQ(checkPage(pages->pageForRead(p), p, 0), -1);
    EXPECT_EQ(rest[4095], 0x5C);
    pages->pageShutdown();
    EXPECT_EQ(memory->conventional().blocksInUse(), 0);
}

TEST_F(ConventionalPages, ALargePoolAnswersTheProbeAndGetsItBack) {
    start({.conventionalKb = 1024, .emsEnabled = false}, true);
    pages->pageNewBottom();
    // 1024 KB is 65536 paragraphs, yet the recorded size stops at 0x7FFF, or 32767. The one block
    // in use is the page's own, so nothing taken for measuring is kept.
    EXPECT_EQ(pages->largestFreeAtStart(), 0x7FFFu);
    EXPECT_EQ(memory->conventional().blocksInUse(), 1);
}

TEST_F(ConventionalPages, TopPagesTakeConventionalMemoryWithoutEms) {
    for (bool noEms : {true, false}) {
        pages.reset();
        start({.conventionalKb = 4 * kBlockKb, .emsEnabled = noEms}, noEms);  // ignored or absent
        PageNumber p = pages->pageNewTop();
        EXPECT_EQ(pages->pageInfo(p).flags, PM::kConventional);
        // -1 means expanded memory was never looked for, 0 that it was looked for and not found.
        // The loop covers both: first present but switched off, then allowed but absent.
        EXPECT_EQ(pages->emsAvailable(), noEms ? -1 : 0);
    }
}

// --- expanded memory

class EmsPages : public PagesFixture, public ::testing::Test {
  protected:
    std::vector<PageNumber> tops(int n) {
        std::vector<PageNumber> list;
        for (int i = 0; i < n; ++i) list.push_back(pages->pageNewTop());
        return list;
    }
};

TEST_F(EmsPages, NoEmsMakesNoEmmCallAtAll) {
    start({.conventionalKb = 8 * kBlockKb, .emsKb = 16 * kBlockKb}, true);
    auto list = tops(4);
    fillBottom(2);
    for (PageNumber p : list) {
        EXPECT_EQ(pages->pageInfo(p).flags, PM::kConventional);
        fillPage(pages->pageForWrite(p), p, 0);
    }
    // Shutdown comes before the call count is read, so releasing the pages is covered by the
    // promise of no EMM calls too.
    pages->pageShutdown();
    EXPECT_EQ(pages->emsAvailable(), -1);
    EXPECT_EQ(memory->ems().callCount(), 0);
}

TEST_F(EmsPages, DetectionRefusesAnUnusableEmm) {
    struct Case {
        const char* what;
        uint8_t version;
        std::optional<EmsManager::Function> failing;
    };
    // Only the row whose text contains "enough" is expected to work, because the loop derives the
    // expectation from that word. Keep it out of the text of any failing row.
    const Case cases[] = {
        {"version 2.0", 0x20, std::nullopt},
        {"version fails", 0x40, EmsManager::kVersion},
        {"status fails", 0x40, EmsManager::kStatus},
        {"frame fails", 0x40, EmsManager::kPageFrame},
        {"counts fail", 0x40, EmsManager::kPageCounts},
        {"version 3.0 is enough", 0x30, std::nullopt},
    };
    for (const Case& c : cases) {
        pages.reset();
        memory = std::make_unique<DosMemory>(DosMemoryConfig{
            .conventionalKb = 2 * kBlockKb, .emsKb = 4 * kBlockKb, .emsVersion = c.version});
        // The failure must be armed between building the memory and pageInit(), where detection
        // happens. That is why this test builds the manager itself instead of calling start().
        if (c.failing) memory->ems().failNext(*c.failing, EmsManager::kSoftwareFailure);
        pages =
            std::make_unique<PageManager>(*memory, reporter, PageManagerConfig{false, dir.path()});
        pages->pageInit();
        bool usable = std::string(c.what).find("enough") != std::string::npos;
        EXPECT_EQ(pages->emsAvailable(), usable ? 4 : 0) << c.what;
        EXPECT_EQ(pages->pageInfo(pages->pageNewTop()).flags, usable ? PM::kEms : PM::kConventional)
            << c.what;
    }
}

// Two conventional and three EMS pages. The top and bottom requests first take their own kind; the
// fifth step, a bottom page, finds conventional memory used up and takes the last EMS page.
TEST_F(EmsPages, TopPagesPreferEmsAndBottomPagesPreferConventional) {
    start({.conventionalKb = 2 * kBlockKb, .emsKb = 3 * kBlockKb}, false);
    struct Step {
        bool top;
        uint8_t where;
    };
    const Step steps[] = {
        {true, PM::kEms},           {false, PM::kConventional}, {true, PM::kEms},
        {false, PM::kConventional}, {false, PM::kEms},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        PageNumber p = steps[i].top ? pages->pageNewTop() : pages->pageNewBottom();
        EXPECT_EQ(pages->pageInfo(p).flags, steps[i].where) << i;
    }
    EXPECT_EQ(pages->emsInUse(), 3);
    // Both exhausted; two conventional pages are too few buffers for swapping.
    expectFatal(370, [&] { pages->pageNewTop(); });
}

TEST_F(EmsPages, BatchesHalveUntilEightOrFewerRemain) {
    start({.conventionalKb = 0, .emsKb = 100 * kBlockKb}, false);
    // 100 available: batches of 50, 25, 12, 6 (13 left, halved), then the last 7.
    const std::vector<int> allocatedAfter = {50, 75, 87, 93, 100};
    for (int n = 1; n <= 100; ++n) {
        PageNumber p = pages->pageNewTop();
        ASSERT_EQ(pages->pageInfo(p).flags, PM::kEms);
        // EMS locations count from 1 across all batches, so the nth page has location n whichever
        // handle it belongs to.
        EXPECT_EQ(pages->pageInfo(p).location, static_cast<uint32_t>(n));
        // Finds the total allocated once the batch holding page n has been taken: page 50 still
        // fits the first batch, while page 51 brings the total to 75.
        int expected = *std::find_if(allocatedAfter.begin(), allocatedAfter.end(),
                                     [n](int a) { return a >= n; });
        EXPECT_EQ(pages->emsAllocated(), expected) << n;
    }
    EXPECT_EQ(pages->emsHandleCount(), 5);
    // This stays at the number found at detection and does not shrink as pages are handed out.
    EXPECT_EQ(pages->emsAvailable(), 100);
}

TEST_F(EmsPages, AShortBatchTakesWhatIsFreeAndStopsAsking) {
    start({.conventionalKb = 4 * kBlockKb, .emsKb = 20 * kBlockKb}, false);
    // Someone else takes 15 of the 20 pages after detection: the batch of 10
    // fails, the free 5 are taken, and no batch is asked for again.
    ASSERT_EQ(memory->ems().allocate(15).status, EmsManager::kOk);
    auto list = tops(6);
    EXPECT_EQ(pages->emsAllocated(), 5);
    // The figure drops from 20 to 5, level with what is allocated, so nothing seems left to ask
    // for and the sixth page goes to conventional memory.
    EXPECT_EQ(pages->emsAvailable(), 5);
    EXPECT_EQ(pages->emsHandleCount(), 1);
    EXPECT_EQ(pages->pageInfo(list[4]).flags, PM::kEms);
    EXPECT_EQ(pages->pageInfo(list[5]).flags, PM::kConventional);
}

TEST_F(EmsPages, ARefusedHandleEndsTheBatches) {
    start({.conventionalKb = 4 * kBlockKb, .emsKb = 20 * kBlockKb, .emsHandleLimit = 1}, false);
    auto list = tops(11);
    EXPECT_EQ(pages->emsAllocated(), 10);
    // The first batch of 10 uses the only handle. The refusal of the second lowers the available
    // count from 20 to 10, which ends the requests.
    EXPECT_EQ(pages->emsAvailable(), 10);
    EXPECT_EQ(pages->pageInfo(list[10]).flags, PM::kConventional);
    // Taken after the refusal, so the two further pages can be shown to cause no EMM call.
    const int calls = memory->ems().callCount();
    tops(2);
    EXPECT_EQ(memory->ems().callCount(), calls);  // no further batch asked for
}

TEST_F(EmsPages, PagesSpreadOverHandlesMapToTheRightMemory) {
    // Half of 30 is 15; of the 15 left 7 are taken, and the last 8 go in one piece.
    start({.conventionalKb = 0, .emsKb = 30 * kBlockKb}, false);  // batches 15, 7, 8
    std::vector<PageNumber> list = tops(30);
    EXPECT_EQ(pages->emsHandleCount(), 3);
    for (PageNumber p : list) fillPage(pages->pageForWrite(p), p, 0);
    for (size_t i = 0; i < list.size(); ++i) {
        // Steps of 7 through 30 pages visit each once, as the two share no factor, and cross
        // between handles: 0, 7 and 14 lie in the first, 21 in the second, 28 in the third.
        PageNumber p = list[(i * 7) % list.size()];
        ASSERT_EQ(checkPage(pages->pageForRead(p), p, 0), -1) << p;
    }
}

TEST_F(EmsPages, WindowsAreChosenInTurnAndAMappedPageStaysPut) {
    start({.conventionalKb = 0, .emsKb = 8 * kBlockKb}, false);
    auto list = tops(6);
    const uint8_t* first = pages->pageForRead(list[0]);
    for (int i = 1; i < 4; ++i) pages->pageForRead(list[i]);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(pages->emsWindowPage(w), list[w]);
    EXPECT_EQ(pages->pageForRead(list[0]), first);  // already in window 0: no remap
    // After four mappings the turn has wrapped round to window 0. Reading a page that is already
    // mapped does not advance it.
    EXPECT_EQ(pages->emsNextWindow(), 0);
    pages->pageForRead(list[4]);
    pages->pageForRead(list[5]);
    EXPECT_EQ(pages->emsWindowPage(0), list[4]);
    EXPECT_EQ(pages->emsWindowPage(1), list[5]);
    EXPECT_EQ(pages->emsNextWindow(), 2);
    // A page in a window costs no EMM call; one whose window went to another
    // page is mapped again, into the next window, and answers from there.
    const int calls = memory->ems().callCount();
    pages->pageForWrite(list[5]);
    pages->pageForRead(list[2]);
    EXPECT_EQ(memory->ems().callCount(), calls);
    // Window 0 went to list[4], so list[0] is mapped anew. The turn stands at 2, and list[2] loses
    // its window to it.
    const uint8_t* again = pages->pageForRead(list[0]);
    EXPECT_EQ(memory->ems().callCount(), calls + 1);
    EXPECT_EQ(pages->emsWindowPage(2), list[0]);
    EXPECT_EQ(again, memory->ems().windowAddress(2));
    EXPECT_EQ(pages->emsNextWindow(), 3);
    // ... and so is the page it displaced.
    pages->pageForWrite(list[2]);
    EXPECT_EQ(pages->emsWindowPage(3), list[2]);
    EXPECT_EQ(memory->ems().callCount(), calls + 2);
}

// The first four pages fill windows 0 to 3 and the turn comes back to 0. The pin on 0 and the lock
// on 1 are passed over, so the fifth page takes window 2, and the turn continues from there to 3.
TEST_F(EmsPages, LockedAndPinnedWindowsAreSkipped) {
    start({.conventionalKb = 0, .emsKb = 8 * kBlockKb}, false);
    auto list = tops(6);
    pages->pageForWrite(list[0]);
    pages->pinPage(list[0]);
    pages->pageForWrite(list[1]);
    pages->pageLock(list[1]);
    pages->pageForRead(list[2]);
    pages->pageForRead(list[3]);
    pages->pageForRead(list[4]);  // windows 0 and 1 are taken: goes to 2
    EXPECT_EQ(pages->emsWindowPage(2), list[4]);
    EXPECT_EQ(pages->emsWindowPage(0), list[0]);
    EXPECT_EQ(pages->emsWindowPage(1), list[1]);
    EXPECT_EQ(pages->emsNextWindow(), 3);
}

TEST_F(EmsPages, FourLockedPagesLeaveNoWindowForAFifth) {
    // The second round replaces one lock with the pin, to show that three locks and a pin block
    // the windows just as four locks do.
    for (bool pinOne : {false, true}) {
        pages.reset();
        reporter = ExitingReporter{};
        start({.conventionalKb = 0, .emsKb = 8 * kBlockKb}, false);
        auto list = tops(5);
        for (int i = 0; i < 4; ++i) {
            pages->pageForWrite(list[i]);
            if (pinOne && i == 2)
                pages->pinPage(list[i]);
            else
                pages->pageLock(list[i]);
        }
        expectFatal(351, [&] { pages->pageForRead(list[4]); });
    }
}

TEST_F(EmsPages, ARefusedMappingIsAnEmmError) {
    start({.conventionalKb = 0, .emsKb = 8 * kBlockKb}, false);
    auto list = tops(2);
    pages->pageForRead(list[0]);
    memory->ems().failNext(EmsManager::kMap, EmsManager::kHardwareFailure);
    // This access must not use up the armed failure, so that it is still waiting for the page that
    // really needs a mapping.
    pages->pageForRead(list[0]);  // mapped already: no EMM call
    expectFatal(353, [&] { pages->pageForRead(list[1]); });
}

// --- the swap file

class SwapPages : public PagesFixture, public ::testing::Test {
  protected:
    // `blocks` conventional pages, no EMS.
    void startSwap(int blocks, uint64_t limit = 0) {
        // The extra 8 KB are too small for a page, so exactly `blocks` pages fit and a residue is
        // left over.
        start({.conventionalKb = static_cast<uint32_t>(blocks) * kBlockKb + 8, .emsEnabled = false},
              true, limit);
    }
    // Returns the index of the buffer holding the page, -1 when it is not in one. Indexes stay
    // with the memory block, so a test can tell which buffer changed its page.
    int bufferOf(PageNumber page) const {
        auto list = pages->buffers();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].page == page) return static_cast<int>(i);
        return -1;
    }
    // Writes `byte` over a page's slot in the file behind the manager's back.
    void scribbleOverSlot(PageNumber page, uint8_t byte) {
        // A second descriptor of its own, so the manager's file position is not disturbed. A
        // failing ASSERT in this helper leaves only the helper, not the test that called it.
        int fd = ::open(pages->swapFilePath().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> bytes(PM::kPageSize, byte);
        // Slots count from 1 and block 0 comes before them, so slot n starts at n * kPageSize.
        off_t at = static_cast<off_t>(pages->pageInfo(page).location) * PM::kPageSize;
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), PM::kPageSize);
        ::close(fd);
    }
    // Accesses twelve other pages, so `page` leaves its buffer.
    void evict(PageNumber page) {
        // Works by least recent use: after twelve other pages have been touched, each of the
        // twelve buffers holds something newer. It needs twelve buffers, none locked or pinned,
        // and at least thirteen swap pages in all; the assertions below catch a setup that does
        // not provide them.
        int n = 0;
        for (PageNumber p : all)
            if (p != page && n < PM::kMaxBuffers && (pages->pageInfo(p).flags & PM::kSwap)) {
                pages->pageForRead(p);
                ++n;
            }
        ASSERT_EQ(n, PM::kMaxBuffers);
        ASSERT_EQ(bufferOf(page), -1);
    }
};

TEST_F(SwapPages, TheFirstSlotCreatesTheFileAndConvertsTopPagesFirst) {
    startSwap(5);
    fillBottom(3);                        // 0, 1, 2
    PageNumber t1 = pages->pageNewTop();  // 2560
    PageNumber t2 = pages->pageNewTop();  // 2559
    // Locked so that the conversion can be seen to keep the lock flag.
    pages->pageLock(1);
    std::vector<Segment> segments;
    // While a page is conventional its location is a segment; after conversion the same field
    // holds a slot number. The segments must therefore be saved now, in the order of conversion
    // expected below.
    for (PageNumber p : {t2, t1, PageNumber{2}, PageNumber{1}, PageNumber{0}})
        segments.push_back(pages->pageInfo(p).location);
    EXPECT_FALSE(pages->swapFileOpen());

    // The five blocks are taken, so this sixth page is the one that brings the swap file into
    // being.
    PageNumber p = pages->pageNewBottom();
    ASSERT_TRUE(pages->swapFileOpen());
    fs::path file = pages->swapFilePath();
    EXPECT_EQ(file.parent_path(), dir.path());
    EXPECT_EQ(file.filename().string().rfind("TSC", 0), 0u);
    // Converted in order: top pages from the latest up, then bottom pages down.
    const PageNumber order[] = {t2, t1, 2, 1, 0};
    auto list = pages->buffers();
    ASSERT_EQ(list.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages->pageInfo(order[i]).location, static_cast<uint32_t>(i + 1));
        // Each buffer is the very block its page lived in: converting a page gives it a slot in
        // the file and leaves its memory where it is.
        EXPECT_EQ(list[i].segment, segments[i]);
    }
    // The clean flag is masked out because either value is acceptable here; the place and the lock
    // are what count.
    EXPECT_EQ(pages->pageInfo(1).flags & ~PM::kClean, PM::kSwap | PM::kLocked);
    EXPECT_EQ(pages->pageInfo(p).flags & (PM::kConventional | PM::kEms | PM::kSwap), PM::kSwap);
    EXPECT_EQ(pages->pageInfo(p).location, 6u);
    EXPECT_EQ(pages->swapSlotsInUse(), 6);
    EXPECT_EQ(fs::file_size(file), 7u * PM::kPageSize);  // block 0 and six slots
    // The converted pages kept their bytes.
    for (PageNumber q : {PageNumber{0}, PageNumber{1}, PageNumber{2}})
        EXPECT_EQ(checkPage(pages->pageForRead(q), q, 0), -1);
    pages->pageShutdown();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SwapPages, AtMostTwelvePagesBecomeBuffers) {
    startSwap(14);
    // The fifteenth page finds no block and forces the conversion, which goes from page 13 in slot
    // 1 down to page 2 in slot 12. The limit is then reached, and pages 0 and 1 remain
    // conventional.
    fillBottom(15);
    EXPECT_EQ(pages->buffers().size(), 12u);
    EXPECT_EQ(pages->pageInfo(0).flags, PM::kConventional);
    EXPECT_EQ(pages->pageInfo(1).flags, PM::kConventional);
    EXPECT_EQ(pages->pageInfo(2).location, 12u);
    EXPECT_EQ(pages->pageInfo(13).location, 1u);
    for (PageNumber p : all) EXPECT_EQ(checkPage(pages->pageForRead(p), p, 0), -1);
}

TEST_F(SwapPages, ThreeConvertiblePagesAreTooFewForBuffers) {
    struct Case {
        int bottoms, tops;
        bool enough;
    };
    // Four is the least that works, and top and bottom pages count alike: 2 + 2 is enough, 1 + 2
    // is not.
    for (Case c : {Case{3, 0, false}, Case{1, 2, false}, Case{0, 0, false}, Case{4, 0, true},
                   Case{2, 2, true}}) {
        pages.reset();
        reporter = ExitingReporter{};
        startSwap(c.bottoms + c.tops);
        for (int i = 0; i < c.bottoms; ++i) pages->pageNewBottom();
        for (int i = 0; i < c.tops; ++i) pages->pageNewTop();
        if (c.enough) {
            pages->pageNewBottom();
            EXPECT_EQ(pages->buffers().size(), static_cast<size_t>(c.bottoms + c.tops));
            EXPECT_TRUE(reporter.shown.empty());
        } else {
            fs::path file;
            expectFatal(370, [&] {
                // The hook belongs to a swap file that cannot be made or grown. Having too few
                // buffers is a different failure, and the path set here would reveal that the hook
                // ran.
                pages->setSwapShortageHook([&] { file = "hook must not run"; });
                pages->pageNewBottom();
            });
            EXPECT_TRUE(file.empty());
            EXPECT_TRUE(dir.empty()) << "the swap file outlived the fatal exit";
        }
    }
    EXPECT_EQ(pageErrorMessage(PageError::kTooFewVirtualBuffers), 370);
}

// The swap file failing at each of its steps (made, grown, a page written
// back or read in): the program runs out of memory rather than go on with a
// page that lost its bytes, and no swap file is left. Without the fault every
// page reads back as it was written.
TEST_F(SwapPages, AFailingSwapFileIsOutOfMemory) {
    // Twenty pages share six buffers, so the two rounds keep evicting and reading back. Each page
    // is checked for the version of the round before ahead of being given the next one, so a lost
    // write shows up one round later.
    auto work = [&] {
        fillBottom(20);
        for (int round = 1; round <= 2; ++round)
            for (PageNumber p : all) {
                ASSERT_EQ(checkPage(pages->pageForRead(p), p, round - 1), -1) << p;
                fillPage(pages->pageForWrite(p), p, round);
            }
    };
    // A first run without faults counts the opens, writes and reads that the work performs. Those
    // counts then decide how many failures to inject.
    FileFaults counted;
    swapFaults = &counted;
    startSwap(6);
    work();
    pages->pageShutdown();
    for (FileFault kind : {FileFault::kOpen, FileFault::kWrite, FileFault::kRead}) {
        const int operations = counted.count(kind);
        ASSERT_GT(operations, 0);
        // Fails the nth operation of each kind in turn. The extra last step lies beyond the final
        // operation, so its fault never strikes and the work must finish; this also shows that the
        // count was complete.
        for (int n = 1; n <= operations + 1; ++n) {
            SCOPED_TRACE(std::to_string(int(kind)) + " step " + std::to_string(n));
            FileFaults injected;
            injected.failAt(kind, n, ENOSPC);
            swapFaults = &injected;
            pages.reset();
            // fillBottom() appends, so page numbers left from the previous run would be checked
            // against a manager that has just started over.
            all.clear();
            reporter = ExitingReporter{};
            startSwap(6);
            if (n > operations) {
                work();
                EXPECT_TRUE(reporter.shown.empty());
                pages->pageShutdown();
            } else {
                expectFatal(261, work);
            }
            EXPECT_TRUE(dir.empty()) << "a swap file was left";
        }
    }
}

TEST_F(SwapPages, TheSwapFileIsGoneAfterAFatalExitEvenWithoutExitHandlers) {
    startSwap(4);
    // Without handlers nothing shuts the manager down during the fatal exit, which leaves the
    // removal of the file to the destructor alone.
    reporter.exitHandlers.clear();
    fillBottom(5);
    // Four blocks and five pages leave one page outside the buffers. With all four locked there is
    // no room to bring it in.
    for (auto buffer : pages->buffers()) pages->pageLock(static_cast<PageNumber>(buffer.page));
    PageNumber outside = 0;
    for (PageNumber p : all)
        if (bufferOf(p) < 0) outside = p;
    EXPECT_FALSE(dir.empty());
    expectFatal(350, [&] { pages->pageForRead(outside); });
    pages.reset();  // the program's own end, without its exit list
    EXPECT_TRUE(dir.empty());
}

TEST_F(SwapPages, AllBuffersLockedOrPinnedEndTheProgram) {
    for (bool pinOne : {false, true}) {
        pages.reset();
        reporter = ExitingReporter{};
        all.clear();
        startSwap(12);
        // Twelve pages hold the buffers and two are outside. The second round pins one page in
        // place of a lock, which must block its buffer just as well.
        fillBottom(14);
        auto list = pages->buffers();
        for (size_t i = 0; i < list.size(); ++i) {
            auto page = static_cast<PageNumber>(list[i].page);
            if (pinOne && i == 5)
                pages->pinPage(page);
            else
                pages->pageLock(page);
        }
        PageNumber outside = 0;
        for (PageNumber p : all)
            if (bufferOf(p) < 0) outside = p;
        expectFatal(350, [&] { pages->pageForRead(outside); });
        EXPECT_TRUE(dir.empty());
    }
}

TEST_F(SwapPages, TheLeastRecentlyUsedBufferGoes) {
    startSwap(12);
    fillBottom(20);
    auto list = pages->buffers();
    // Touch the buffered pages in a scrambled order; the first touched is
    // then the least recent and makes room for the next page read in.
    std::vector<PageNumber> held;
    for (size_t i = 0; i < list.size(); ++i)
        held.push_back(static_cast<PageNumber>(list[(i * 5) % 12].page));
    for (PageNumber p : held) pages->pageForRead(p);
    PageNumber outside = 0;
    for (PageNumber p : all)
        if ((pages->pageInfo(p).flags & PM::kSwap) && bufferOf(p) < 0) outside = p;
    // Remembered before the read, to show that the new page takes over exactly the buffer of the
    // oldest one.
    int slot = bufferOf(held[0]);
    pages->pageForRead(outside);
    EXPECT_EQ(bufferOf(held[0]), -1);
    EXPECT_EQ(bufferOf(outside), slot);
    for (size_t i = 1; i < held.size(); ++i) EXPECT_GE(bufferOf(held[i]), 0);
}

TEST_F(SwapPages, StampsAreRenumberedWhenTheCounterRunsOut) {
    startSwap(12);
    fillBottom(13);
    PageNumber hot = static_cast<PageNumber>(pages->buffers()[4].page);
    while (pages->stampCounter() != 0xFFFF) pages->pageForRead(hot);
    EXPECT_EQ(pages->buffers()[4].stamp, 0xFFFF);
    // The counter is at its 16-bit limit, so this access renumbers instead of counting on. Stamps
    // are given by buffer position, from 11 for buffer 0 down to 0 for buffer 11, so the page just
    // read gets 7 in buffer 4.
    pages->pageForRead(hot);
    auto list = pages->buffers();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(list[i].stamp, 11 - i) << i;
    EXPECT_EQ(pages->stampCounter(), 11);
    // Counting resumes from 11, so this read stamps the buffer with 12 and makes it the newest
    // again.
    pages->pageForRead(hot);
    EXPECT_EQ(pages->buffers()[4].stamp, 12);
    for (PageNumber p : all) EXPECT_EQ(checkPage(pages->pageForRead(p), p, 0), -1);
}

TEST_F(SwapPages, OnlyPagesChangedSinceTheyWereReadAreWrittenBack) {
    // The file's slot is overwritten behind the manager's back once the page
    // is in a buffer; after eviction the page shows the scribble when it was
    // not written back and its own bytes when it was. Accesses: r read, w
    // write, R and W the same inside a read-only scan.
    struct Case {
        const char* accesses;
        bool writtenBack;
    };
    // A write inside a scan does not mark the page as changed, but a later one outside does, as
    // "Ww" shows. A read after a write does not take the mark away again, as "wr" shows.
    const Case cases[] = {
        {"r", false}, {"w", true},  {"R", false}, {"W", false},
        {"rw", true}, {"wr", true}, {"Ww", true}, {"rRr", false},
    };
    startSwap(12);
    fillBottom(30);
    for (const Case& c : cases) {
        PageNumber page = all[20];
        // Evicted first, so that the first access of the case really loads it from the file and
        // its state starts as freshly read.
        evict(page);
        for (const char* a = c.accesses; *a; ++a) {
            bool inScan = *a == 'R' || *a == 'W';
            if (inScan) pages->beginReadOnlyScan();
            if (*a == 'r' || *a == 'R')
                pages->pageForRead(page);
            else
                pages->pageForWrite(page);
            if (inScan) pages->endReadOnlyScan();
        }
        // The clean flag is set exactly when the buffer matches what was read in, and that is what
        // lets the eviction below skip the write.
        EXPECT_EQ((pages->pageInfo(page).flags & PM::kClean) != 0, !c.writtenBack) << c.accesses;
        scribbleOverSlot(page, 0xEE);
        evict(page);
        EXPECT_EQ(pages->pageInfo(page).flags & PM::kClean, 0) << c.accesses;
        // The scribble can be told from the page's own data: byte 123 of page 20 in version 0 is
        // 140 + 3813 = 3953, which is 113 modulo 256, while 0xEE is 238.
        const uint8_t* bytes = pages->pageForRead(page);
        if (c.writtenBack)
            EXPECT_EQ(checkPage(bytes, page, 0), -1) << c.accesses;
        else
            EXPECT_EQ(bytes[123], 0xEE) << c.accesses;
        fillPage(pages->pageForWrite(page), page, 0);  // its own bytes again for the next case
    }
}

TEST_F(SwapPages, AReadOfAnotherPlaceDoesNotMakeTheNextWriteReadOnly) {
    // 14 conventional pages: two stay conventional when the swap file starts.
    startSwap(14);
    fillBottom(30);
    ASSERT_EQ(pages->pageInfo(0).flags, PM::kConventional);
    PageNumber page = all[25];
    evict(page);
    // An access to a conventional page comes between the eviction and the write, to show that what
    // it leaves behind does not affect how the swap page is loaded.
    pages->pageForRead(0);
    uint8_t* bytes = pages->pageForWrite(page);
    fillPage(bytes, page, 7);
    // Had the write been taken for a read, the buffer would be dropped here without being saved,
    // and version 0 would come back from the file.
    evict(page);
    EXPECT_EQ(checkPage(pages->pageForRead(page), page, 7), -1);
}

TEST_F(SwapPages, AMissingSwapDirectoryIsOutOfMemory) {
    // The first directory does not exist and the second is an ordinary file, so a swap file can be
    // made in neither.
    for (const char* where : {"missing/dir", "a-file"}) {
        pages.reset();
        reporter = ExitingReporter{};
        all.clear();
        std::ofstream(dir / "a-file") << "x";
        start({.conventionalKb = 5 * kBlockKb, .emsEnabled = false}, true, 0, dir / where);
        // Four bottom pages and a top page fill the five blocks. That is enough to convert, so the
        // failure comes from the file (261) and not from too few buffers (370).
        fillBottom(4);
        PageNumber top = pages->pageNewTop();
        std::vector<int> shownWhenHooked;
        pages->setSwapShortageHook([&] {
            shownWhenHooked.push_back(static_cast<int>(reporter.shown.size()));
            // The hook calls back into the manager in the middle of a request, so the manager must
            // be in a state that allows it.
            pages->pageRelease(top);
        });
        expectFatal(261, [&] { pages->pageNewBottom(); });
        // The single entry shows that the hook ran once, and its value 0 that no message had been
        // shown by then.
        EXPECT_EQ(shownWhenHooked, std::vector<int>{0}) << where;  // before the message
        EXPECT_EQ(reporter.shown.size(), 1u);
        // Removed so that an empty directory means no swap file; the next round creates it again.
        fs::remove(dir / "a-file");
        EXPECT_TRUE(dir.empty()) << where;
    }
}

TEST_F(SwapPages, ASwapFileThatCannotGrowIsOutOfMemory) {
    // Room for block 0, the 12 converted pages and 3 more slots.
    startSwap(12, 16 * PM::kPageSize);
    fillBottom(15);
    EXPECT_EQ(pages->swapSlotsInUse(), 15);
    EXPECT_FALSE(pages->swapDiskFull());
    // The fifteen slots and block 0 fill the 16 blocks allowed. The next page would need a
    // seventeenth.
    expectFatal(261, [&] { pages->pageNewTop(); });
    EXPECT_TRUE(dir.empty());
}

TEST_F(SwapPages, ARealWriteFailureIsOutOfMemoryToo) {
    // The host refuses to let the file grow past 16 blocks: the write fails
    // as on a full disk. Run in a child so the limit stays there.
    startSwap(12);
    auto child = [&] {
        // Going past the file size limit raises SIGXFSZ, which by default ends the process. When
        // it is ignored the write returns an error instead, and that is the path to be tested.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16 * PM::kPageSize, 16 * PM::kPageSize};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 3 remains if the 40 pages were created without a fatal exit; 4 stands for a wrong
        // message or a swap file still open.
        int code = 3;
        try {
            for (int i = 0; i < 40; ++i) pages->pageNewBottom();
        } catch (const ProgramExit&) {
            code = reporter.lastNumber() == 261 && !pages->swapFileOpen() ? 0 : 4;
        }
        // Leaves without running destructors or exit functions, so the child does not go on to
        // tear down the test program it was copied from.
        std::_Exit(code);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    // The parent created no pages and so has no swap file of its own. An empty directory shows
    // that the child's fatal exit removed the file.
    pages.reset();
    EXPECT_TRUE(dir.empty());
}

}  // namespace
}  // namespace tarvo
