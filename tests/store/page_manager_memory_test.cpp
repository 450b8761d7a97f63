// The simulated DOS memory under the page manager: conventional blocks and
// the expanded memory manager.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/dos_memory.h"

namespace tarvo {
namespace {

// The environment is passed in as a lookup function, so the cases need not touch that of the
// process. Values that are empty, negative or followed by other characters fall back to the
// default, and a number that is too large is cut to kMaxKb. For NOEMS only its presence counts,
// even with an empty value.
TEST(DosMemoryConfigTest, ReadsSizesAndNoEmsFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        uint32_t conventionalKb, emsKb;
        bool emsEnabled;
    };
    const DosMemoryConfig defaults;
    const Case cases[] = {
        {{}, defaults.conventionalKb, defaults.emsKb, true},
        {{{"TARVO_CONVENTIONAL_KB", "48"}, {"TARVO_EMS_KB", "256"}}, 48, 256, true},
        {{{"TARVO_EMS_KB", "0"}}, defaults.conventionalKb, 0, true},
        {{{"NOEMS", ""}}, defaults.conventionalKb, defaults.emsKb, false},
        {{{"TARVO_CONVENTIONAL_KB", "12x"}, {"TARVO_EMS_KB", "-5"}},
         defaults.conventionalKb,
         defaults.emsKb,
         true},
        {{{"TARVO_CONVENTIONAL_KB", ""}}, defaults.conventionalKb, defaults.emsKb, true},
        {{{"TARVO_EMS_KB", "99999999999"}}, defaults.conventionalKb, DosMemoryConfig::kMaxKb, true},
    };
    for (const Case& c : cases) {
        auto config = DosMemoryConfig::fromEnvironment(
            [&](std::string_view name) -> std::optional<std::string> {
                auto it = c.env.find(std::string(name));
                // An unset variable and one set to an empty string must stay distinct, or the
                // NOEMS case could not switch EMS off.
                if (it == c.env.end()) return std::nullopt;
                return it->second;
            });
        EXPECT_EQ(config.conventionalKb, c.conventionalKb);
        EXPECT_EQ(config.emsKb, c.emsKb);
        EXPECT_EQ(config.emsEnabled, c.emsEnabled);
    }
}

// Sizes and segments are counted in paragraphs. Three blocks of 1024 out of 4096 leave 1024, the
// largest size that a failed request reports back.
TEST(ConventionalPoolTest, AllocatesFirstFitAndTellsTheLargestBlockOnFailure) {
    ConventionalPool pool(4096);
    auto a = pool.allocate(1024);
    auto b = pool.allocate(1024);
    auto c = pool.allocate(1024);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_EQ(a.segment, ConventionalPool::kBaseSegment);
    EXPECT_EQ(b.segment, a.segment + 1024);
    EXPECT_EQ(pool.largestFree(), 1024u);

    auto tooBig = pool.allocate(2000);
    EXPECT_FALSE(tooBig.ok);
    EXPECT_EQ(tooBig.largestFree, 1024u);

    // Freeing the middle block and then its neighbours joins them again.
    EXPECT_TRUE(pool.free(b.segment));
    // A segment is released only if a block in use starts there: a second free and a segment
    // inside the old block are both refused.
    EXPECT_FALSE(pool.free(b.segment));
    EXPECT_FALSE(pool.free(b.segment + 1));
    // The freed middle block and the free end of the pool are 1024 each but are separated by the
    // third block, so they do not add up yet.
    EXPECT_EQ(pool.largestFree(), 1024u);
    auto d = pool.allocate(512);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.segment, b.segment);  // first fit
    EXPECT_TRUE(pool.free(d.segment));
    EXPECT_TRUE(pool.free(c.segment));
    // Releasing the third block joins the hole before it and the free end after it: 1024 + 1024 +
    // 1024 = 3072.
    EXPECT_EQ(pool.largestFree(), 3072u);
    EXPECT_TRUE(pool.free(a.segment));
    EXPECT_EQ(pool.largestFree(), 4096u);
    EXPECT_EQ(pool.blocksInUse(), 0);
    // A request for zero paragraphs fails even though the whole pool is free.
    EXPECT_FALSE(pool.allocate(0).ok);
}

// A segment step is 16 bytes, so three segments on are 48 bytes. Valid segments run from the base
// up to base + 63; the one just past the end and the one before the base give null.
TEST(ConventionalPoolTest, SegmentsAddressThePoolSixteenBytesApart) {
    ConventionalPool pool(64);
    auto a = pool.allocate(64);
    ASSERT_TRUE(a.ok);
    uint8_t* base = pool.address(a.segment);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(pool.address(a.segment + 3), base + 48);
    EXPECT_EQ(pool.address(a.segment + 64), nullptr);
    EXPECT_EQ(pool.address(ConventionalPool::kBaseSegment - 1), nullptr);
}

TEST(ConventionalPoolTest, EmptyPoolRefusesEverything) {
    ConventionalPool pool(0);
    auto a = pool.allocate(1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.largestFree, 0u);
}

class EmsManagerTest : public ::testing::Test {
  protected:
    // Must stay declared before ems, which is a reference bound to a part of this object; members
    // are initialised in the order of declaration.
    DosMemory memory{DosMemoryConfig{.conventionalKb = 64, .emsKb = 160}};  // 10 pages
    EmsManager& ems = memory.ems();
};

TEST_F(EmsManagerTest, AnswersTheDetectionCalls) {
    auto name = ems.deviceName();
    EXPECT_EQ(std::string(name.data(), 8), "EMMXXXX0");
    EXPECT_EQ(ems.status().status, EmsManager::kOk);
    // The version is in binary-coded decimal with the major number in the high digit, so 0x40
    // means 4.0.
    EXPECT_EQ(ems.version().value, 0x40u);
    auto frame = ems.pageFrame();
    EXPECT_EQ(frame.status, EmsManager::kOk);
    // The page frame must lie beyond conventional memory; otherwise one segment could mean both a
    // pool block and a mapped page.
    EXPECT_GE(frame.value, memory.conventional().endSegment());
    auto counts = ems.pageCounts();
    EXPECT_EQ(counts.value, 10u);
    EXPECT_EQ(counts.total, 10u);
    EXPECT_EQ(ems.callCount(), 5);  // the device name read counts as a call too
}

// The cases build on one another. After 6 of the 10 pages are taken, 5 is within the total but
// above the 4 left, so the status differs from that for 11. The following 4 use up the rest, and
// even 1 then fails.
TEST_F(EmsManagerTest, AllocationStatusesFollowThePageCounts) {
    struct Case {
        uint16_t pages;
        uint8_t status;
    };
    const Case cases[] = {
        {0, EmsManager::kZeroPagesRequested},
        {11, EmsManager::kNotEnoughTotalPages},
        {6, EmsManager::kOk},
        {5, EmsManager::kNotEnoughFreePages},
        {4, EmsManager::kOk},
        {1, EmsManager::kNotEnoughFreePages},
    };
    for (const Case& c : cases) EXPECT_EQ(ems.allocate(c.pages).status, c.status) << c.pages;
    EXPECT_EQ(ems.freePages(), 0u);
    EXPECT_EQ(ems.handlesInUse(), 2);
}

// The arguments of map are the handle, the logical page and the window. A window only points to
// its page, so a pointer such as w0 stays with the logical page when the window is mapped to
// another one.
TEST_F(EmsManagerTest, MappingIsAPointerChangeAndPagesKeepTheirBytes) {
    auto h = ems.allocate(3);
    ASSERT_EQ(h.status, EmsManager::kOk);
    auto handle = static_cast<uint16_t>(h.value);
    ASSERT_EQ(ems.map(handle, 0, 0), EmsManager::kOk);
    ASSERT_EQ(ems.map(handle, 1, 1), EmsManager::kOk);
    uint8_t* w0 = ems.windowAddress(0);
    uint8_t* w1 = ems.windowAddress(1);
    ASSERT_NE(w0, nullptr);
    std::memset(w0, 0x11, EmsManager::kPageSize);
    std::memset(w1, 0x22, EmsManager::kPageSize);
    // The same logical page in another window is the same memory.
    ASSERT_EQ(ems.map(handle, 0, 3), EmsManager::kOk);
    EXPECT_EQ(ems.windowAddress(3), w0);
    ASSERT_EQ(ems.map(handle, 1, 0), EmsManager::kOk);
    EXPECT_EQ(ems.windowAddress(0)[100], 0x22);
    EXPECT_EQ(ems.windowAddress(3)[100], 0x11);
    // The frame's segments resolve to the mapped pages.
    Segment frame = ems.frameSegment();
    // A window is 0x400 paragraphs, or 16 KB. Two paragraphs into window 3 are 32 bytes into
    // logical page 0, which is where w0 still points.
    EXPECT_EQ(memory.address(frame + 0x400 * 3 + 2), w0 + 32);
    EXPECT_EQ(memory.address(frame + 0x400 * 2), nullptr);  // nothing mapped there

    EXPECT_EQ(ems.map(handle, 3, 0), EmsManager::kLogicalPageOutOfRange);
    EXPECT_EQ(ems.map(handle, 0, 4), EmsManager::kPhysicalPageOutOfRange);
    EXPECT_EQ(ems.map(99, 0, 0), EmsManager::kInvalidHandle);
    // Logical page 0xFFFF unmaps the window instead of being rejected as out of range.
    EXPECT_EQ(ems.map(handle, 0xFFFF, 0), EmsManager::kOk);
    EXPECT_EQ(ems.windowAddress(0), nullptr);

    EXPECT_EQ(ems.release(handle), EmsManager::kOk);
    EXPECT_EQ(ems.windowAddress(3), nullptr);  // its pages left the frame
    EXPECT_EQ(ems.release(handle), EmsManager::kInvalidHandle);
    EXPECT_EQ(ems.freePages(), 10u);
}

// Two of ten pages are in use when the third request fails, so the handle limit is the cause and
// not the page count. Releasing a handle makes room for a new one.
TEST(EmsManagerLimitTest, RefusesHandlesBeyondTheLimit) {
    DosMemory memory{DosMemoryConfig{.emsKb = 160, .emsHandleLimit = 2}};
    EmsManager& ems = memory.ems();
    auto a = ems.allocate(1);
    auto b = ems.allocate(1);
    EXPECT_EQ(a.status, EmsManager::kOk);
    EXPECT_EQ(b.status, EmsManager::kOk);
    EXPECT_EQ(ems.allocate(1).status, EmsManager::kNoMoreHandles);
    EXPECT_EQ(ems.release(static_cast<uint16_t>(a.value)), EmsManager::kOk);
    EXPECT_EQ(ems.allocate(1).status, EmsManager::kOk);
}

// With EMS disabled the manager object still exists and can be called; the device name is all zero
// bytes and the calls report a status other than kOk.
TEST(EmsManagerLimitTest, NoEmmAnswersNothing) {
    DosMemory memory{DosMemoryConfig{.emsEnabled = false}};
    EmsManager& ems = memory.ems();
    EXPECT_EQ(ems.deviceName(), (std::array<char, 8>{}));
    EXPECT_NE(ems.status().status, EmsManager::kOk);
    EXPECT_NE(ems.allocate(1).status, EmsManager::kOk);
}

// A planted failure waits for its own function: the version call in between neither fails nor uses
// it up, and the second status call succeeds again.
TEST_F(EmsManagerTest, APlantedFailureHitsOnlyTheNextCallOfItsFunction) {
    ems.failNext(EmsManager::kStatus, EmsManager::kHardwareFailure);
    EXPECT_EQ(ems.version().status, EmsManager::kOk);
    EXPECT_EQ(ems.status().status, EmsManager::kHardwareFailure);
    EXPECT_EQ(ems.status().status, EmsManager::kOk);
}

}  // namespace
}  // namespace tarvo
