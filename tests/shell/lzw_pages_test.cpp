// The coders' dictionaries in pages of the page manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "platform/dos_memory.h"
#include "shell/lzw.h"
#include "store/page_manager.h"
#include "support/recording_reporter.h"

namespace tarvo {
namespace {

std::vector<uint8_t> sample() {
    std::mt19937 gen(4);
    std::vector<uint8_t> out(60000);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i % 97 < 50 ? gen() : i);
    return out;
}

// A page source that also lets a test look at the page while it is locked.
class WatchedPages : public DictionaryPages {
  public:
    explicit WatchedPages(PageManager& pm) : pm_(pm), inner_(pm) {}
    std::optional<Page> lockPage() override {
        auto page = inner_.lockPage();
        if (page)
            lockedWhileRunning = (pm_.pageInfo(page->number).flags & PageManager::kLocked) != 0;
        last = page ? page->number : -1;
        return page;
    }
    void releasePage(Page page) noexcept override { inner_.releasePage(page); }
    bool lockedWhileRunning = false;
    int last = -1;

  private:
    PageManager& pm_;
    PageManagerDictionaryPages inner_;
};

TEST(LzwPagesTest, DictionariesLiveInLockedPagesGivenBackAfterTheStream) {
    // Little memory, so that pages go to EMS and the swap file as well.
    DosMemoryConfig config;
    config.conventionalKb = 128;
    config.emsKb = 64;
    DosMemory memory(config);
    testing::RecordingReporter reporter;
    PageManagerConfig pmConfig;
    pmConfig.swapDirectory = std::filesystem::temp_directory_path();
    PageManager pm(memory, reporter, pmConfig);
    pm.pageInit();
    WatchedPages pages(pm);

    const auto input = sample();
    MemorySink sink;
    LzwWriter writer(pages);
    ASSERT_EQ(writer.lzwWriteBegin(sink), LzwStatus::kOk);
    EXPECT_TRUE(pages.lockedWhileRunning);
    int writerPage = pages.last;
    // Other page traffic while the stream runs must not move the dictionary.
    for (int i = 0; i < 20; ++i) pm.pageForWrite(pm.pageNewBottom())[0] = 1;
    ASSERT_EQ(writer.lzwWrite(input), LzwStatus::kOk);
    ASSERT_EQ(writer.lzwWriteEnd(), LzwStatus::kOk);
    EXPECT_EQ(pm.pageInfo(static_cast<PageNumber>(writerPage)).flags & PageManager::kLocked, 0);
    EXPECT_EQ(pm.releasedCount(), 1);

    MemorySource source(sink.bytes());
    LzwReader reader(pages);
    ASSERT_EQ(reader.lzwReadBegin(source), LzwStatus::kOk);
    EXPECT_EQ(pages.last, writerPage);  // the released page is used again
    std::vector<uint8_t> back(input.size());
    for (size_t done = 0; done < back.size(); done += 5000) {
        for (int i = 0; i < 5; ++i) pm.pageForWrite(pm.pageNewBottom())[1] = 2;
        ASSERT_EQ(reader.lzwRead(std::span<uint8_t>(back).subspan(done, 5000)), 5000u);
    }
    reader.lzwReadEnd();
    EXPECT_EQ(back, input);
    EXPECT_EQ(pm.releasedCount(), 1);
    pm.pageShutdown();
}

// The way out of the program shuts the page manager down while coders are
// still alive (a load failure ends the program from inside a read); their
// destructors then give back pages that are no longer theirs.
TEST(LzwPagesTest, CodersOutlivingTheShutdownGiveNothingBack) {
    DosMemoryConfig config;
    config.conventionalKb = 256;
    DosMemory memory(config);
    testing::RecordingReporter reporter;
    PageManagerConfig pmConfig;
    pmConfig.swapDirectory = std::filesystem::temp_directory_path();
    PageManager pm(memory, reporter, pmConfig);
    pm.pageInit();
    PageManagerDictionaryPages pages(pm);
    MemorySink sink;
    {
        LzwWriter writer(pages);
        ASSERT_EQ(writer.lzwWriteBegin(sink), LzwStatus::kOk);
        ASSERT_EQ(writer.lzwWrite(sample()), LzwStatus::kOk);
    }
    // Unwinding as fatalExit does: the exit handlers have run before the
    // reader's destructor.
    bool exited = false;
    try {
        MemorySource source(sink.bytes());
        LzwReader reader(pages);
        ASSERT_EQ(reader.lzwReadBegin(source), LzwStatus::kOk);
        pm.pageShutdown();
        throw ProgramExit{0};
    } catch (const ProgramExit&) {
        exited = true;
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(reporter.shown.empty());
    EXPECT_EQ(reporter.fatalExits, 0);

    // A coder whose manager started again must not give away the page that
    // now has the same number but another owner.
    pm.pageInit();
    MemorySource source(sink.bytes());
    auto reader = std::make_unique<LzwReader>(pages);
    ASSERT_EQ(reader->lzwReadBegin(source), LzwStatus::kOk);
    pm.pageInit();
    const PageNumber owned = pm.pageNewTop();
    pm.pageLock(owned);
    reader.reset();
    EXPECT_NE(pm.pageInfo(owned).flags & PageManager::kLocked, 0);
    EXPECT_EQ(pm.releasedCount(), 0);
    EXPECT_TRUE(reporter.shown.empty());
    pm.pageShutdown();
}

}  // namespace
}  // namespace tarvo
