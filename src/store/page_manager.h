// Virtual memory of the worksheet store: 16 KB pages numbered 0..2560, each
// kept in a block of conventional memory, a page of expanded memory (mapped
// into one of the four windows of the page frame on access) or a slot of the
// swap file (copied into one of at most 12 conventional buffers on access).
//
// A caller asks for a page by number and gets a host pointer to its byte 0.
// The pointer stays valid until the next access of another page, except for
// a conventional page (always valid), a locked page and the pinned page
// (valid until unlocked or unpinned). Code that copies between two pages
// locks one of them first.
//
// Page numbers come from two ends: bottom pages count up from 0 (the record
// array), top pages count down from 2560 (text chunks, text area, work
// pages). The numbers are plain 16-bit words, so they can be stored in the
// column index and in records.
//
// Errors end the program through the Reporter (message, a key, fatalExit);
// the calls that raise them therefore never return in that case.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/reporter.h"
#include "platform/dos_memory.h"

namespace tarvo {

class FileFaults;

using PageNumber = uint16_t;

// Error codes of the page manager; each shows message code + 349, except
// OutOfSwap which shows message 261.
enum class PageError : int {
    kVmBuffersLocked = 1,        // 350 "All VM buffers are locked"
    kEmsBuffersLocked = 2,       // 351 "All EMS buffers are locked"
    kEmmError = 4,               // 353 "Unexpected EMM error"
    kOutOfSwap = 5,              // 261 "Out of memory. Press [Enter] and save your data"
    kPageNumbersUsedUp = 6,      // 355 (from the message catalogue)
    kTooFewVirtualBuffers = 21,  // 370 "Not enough conventional memory for virtual buffers"
};
constexpr int pageErrorMessage(PageError error) {
    return error == PageError::kOutOfSwap ? 261 : static_cast<int>(error) + 349;
}

struct PageManagerConfig {
    bool noEms = false;                   // NOEMS: never touch the EMM
    std::filesystem::path swapDirectory;  // host directory of the swap file
    // Disk space the swap file may take, in bytes (0: as much as the disk
    // has). A file that would grow beyond it counts as a full disk.
    uint64_t swapFileLimit = 0;
    // Failures of the swap file made on purpose (tests): its creation counts
    // as an open, each page written (growth included) as a write, each page
    // read as a read. None in production.
    FileFaults* swapFaults = nullptr;
};

class PageManager {
  public:
    static constexpr int kPageSize = 16384;
    static constexpr int kZeroFilledBytes = 16380;  // of a new bottom page
    static constexpr int kPageCount = 2561;
    static constexpr PageNumber kTopPage = 2560;
    static constexpr int kMaxBuffers = 12;
    static constexpr int kMinBuffers = 4;
    static constexpr int kReleasedStackSize = 10;
    static constexpr int kMaxEmsHandles = 51;
    static constexpr uint32_t kBlockParagraphs = 1024;

    // PageTable flags.
    static constexpr uint8_t kConventional = 0x01;
    static constexpr uint8_t kEms = 0x02;
    static constexpr uint8_t kSwap = 0x04;
    static constexpr uint8_t kLocked = 0x10;
    static constexpr uint8_t kClean = 0x20;

    // `memory` and `reporter` must outlive the manager. Nothing is taken
    // from either, and EMS is not looked for, until pageInit.
    PageManager(DosMemory& memory, Reporter& reporter, PageManagerConfig config);
    // Releases whatever pageShutdown has not: the swap file never outlives
    // the manager.
    ~PageManager();
    PageManager(const PageManager&) = delete;
    PageManager& operator=(const PageManager&) = delete;

    // Detects EMS (unless noEms) and resets all state. Calling it again first
    // gives back everything held, as pageShutdown does.
    void pageInit();

    // Next bottom page (conventional preferred, then EMS, then swap), its
    // first 16380 bytes zeroed.
    PageNumber pageNewBottom();
    // A page from the released-page stack, else the next top page (EMS
    // preferred, then conventional, then swap). Content undefined.
    PageNumber pageNewTop();

    // Makes `page` addressable for reading and writing; it counts as
    // modified (unless a read-only scan runs). Returns its byte 0.
    uint8_t* pageForWrite(PageNumber page) {
        if (page < kPageCount && direct_[page]) return direct_[page];
        return access(page, false);
    }
    // The same for reading only: a swap page fetched by this call stays clean,
    // so writing through the result is a fault. The read-only request holds
    // for this one access; it never carries over to a later access.
    // Both: a page number that is not allocated is an internal error (381).
    const uint8_t* pageForRead(PageNumber page) {
        if (page < kPageCount && direct_[page]) return direct_[page];
        return access(page, true);
    }

    // Gives a page number back for reuse by pageNewTop (at most 10 are kept;
    // one offered when the stack is full, or offered again while it is still
    // on the stack, is simply not taken).
    //
    // Giving back never fails and never reports: owners give their pages
    // back from destructors, also while the program unwinds after the
    // shutdown has released everything. A page that is not held (any page
    // after pageShutdown) is therefore simply not taken.
    void pageRelease(PageNumber page) noexcept;

    // A locked page is never evicted from a buffer nor unmapped from a window.
    // Unlocking gives back like pageRelease: a page not held is left alone.
    void pageLock(PageNumber page);
    void pageUnlock(PageNumber page) noexcept;

    // Counts pageInit and pageShutdown calls. An owner that keeps a page
    // number across a call of either compares it to know that the number no
    // longer names its page (it may name someone else's by now).
    uint32_t epoch() const { return epoch_; }

    // The page of the current cell record: the window or buffer holding it
    // now is never chosen for replacement until another page is pinned or
    // unpin() is called, so the record's address stays valid. The page must
    // have been accessed just before (it is accessed for reading if needed).
    void pinPage(PageNumber page);
    void unpin() { pinned_ = 0; }

    // Scans that only read: while at least one is open every access counts
    // as read-only, so swap pages read in are never written back. Nested
    // scans add up.
    void beginReadOnlyScan() { accessMode_ += 4; }
    void endReadOnlyScan() {
        if (accessMode_ >= 4) accessMode_ -= 4;
    }
    bool readOnlyScan() const { return accessMode_ >= 4; }
    class ReadOnlyScan {
      public:
        explicit ReadOnlyScan(PageManager& pages) : pages_(pages) { pages_.beginReadOnlyScan(); }
        ~ReadOnlyScan() { pages_.endReadOnlyScan(); }
        ReadOnlyScan(const ReadOnlyScan&) = delete;
        ReadOnlyScan& operator=(const ReadOnlyScan&) = delete;

      private:
        PageManager& pages_;
    };

    // Called just before the out-of-swap message: the store offers its
    // current text area page to the released-page stack here.
    void setSwapShortageHook(std::function<void()> hook) { swapShortageHook_ = std::move(hook); }

    // The exit handler: closes and deletes the swap file, releases the EMS
    // handles (last first) and frees the DOS blocks (last first). Safe to call
    // more than once; the manager needs pageInit before further use.
    void pageShutdown();

    // The residual conventional block taken when DOS had no 16 KB block
    // left (nullptr / 0 when there is none). Always addressable.
    uint8_t* residualBlock() const;
    uint32_t residualParagraphs() const { return residualParagraphs_; }

    // --- state, for the store's checks, the dump tools and the tests
    struct PageInfo {
        uint8_t flags = 0;      // kConventional | kEms | kSwap, kLocked, kClean; 0 = unallocated
        uint32_t location = 0;  // segment, logical EMS page (from 1) or swap slot (from 1)
    };
    PageInfo pageInfo(PageNumber page) const;
    int nextBottom() const { return nextBottom_; }
    int nextTop() const { return nextTop_; }
    int releasedCount() const { return static_cast<int>(released_.size()); }
    uint16_t accessMode() const { return accessMode_; }
    Segment pinnedSegment() const { return pinned_; }

    uint32_t largestFreeAtStart() const { return largestAtStart_; }
    bool dosExhausted() const { return dosExhausted_; }
    int dosBlockCount() const { return static_cast<int>(dosBlocks_.size()); }

    int emsAvailable() const { return emsAvailable_; }  // -1 after NOEMS, 0 without EMM
    int emsAllocated() const { return emsAllocated_; }
    int emsInUse() const { return emsInUse_; }
    int emsHandleCount() const { return static_cast<int>(emsHandles_.size()); }
    int emsWindowPage(int window) const { return windows_[window].page; }  // -1 none
    int emsNextWindow() const { return nextWindow_; }

    bool swapFileOpen() const { return swapFd_ >= 0; }
    const std::filesystem::path& swapFilePath() const { return swapPath_; }
    int swapSlotsInUse() const { return slotsInUse_; }
    int swapSlotRoom() const { return slotRoom_; }
    bool swapDiskFull() const { return diskFull_; }
    struct BufferInfo {
        Segment segment;
        int page;  // -1 none
        uint16_t stamp;
    };
    std::vector<BufferInfo> buffers() const;
    uint16_t stampCounter() const { return stampCounter_; }

  private:
    struct Window {
        Segment segment = 0;
        int page = -1;
    };
    struct Buffer {
        Segment segment = 0;
        uint8_t* bytes = nullptr;
        int page = -1;
        uint16_t stamp = 0;
    };
    struct EmsHandle {
        uint16_t handle;
        uint16_t pages;
    };

    uint8_t* access(PageNumber page, bool readOnly);
    uint8_t* accessEms(PageNumber page);
    uint8_t* accessSwap(PageNumber page, bool readOnly);
    void touch(int buffer);
    void checkPage(PageNumber page, int line) const;
    Segment segmentHolding(PageNumber page) const;
    int bufferCount() const { return static_cast<int>(buffers_.size()); }

    void place(PageNumber page, bool emsFirst);
    bool allocateConventional(PageNumber page);
    bool allocateEms(PageNumber page);
    bool requestEmsBatch();
    void allocateSwap(PageNumber page);
    bool createSwapFile();
    void setUpBuffers();
    void convertToBuffer(PageNumber page);
    bool exceedsLimit(int block) const;
    bool extendSwapFile();
    // One page's worth of the swap file at a slot's offset.
    bool swapWrite(const uint8_t* bytes, uint32_t slot);
    bool swapRead(uint8_t* bytes, uint32_t slot);
    [[noreturn]] void swapIoFailure();

    [[noreturn]] void fail(PageError error);
    void releaseAll();
    void resetState();

    DosMemory& memory_;
    Reporter& reporter_;
    PageManagerConfig config_;

    std::array<uint8_t, kPageCount> flags_{};
    std::array<uint32_t, kPageCount> location_{};
    // Host address of conventional pages, and of EMS pages while they are
    // mapped in a window.
    std::array<uint8_t*, kPageCount> direct_{};
    int nextBottom_ = 0;
    int nextTop_ = kTopPage;
    std::vector<PageNumber> released_;
    uint16_t accessMode_ = 0;
    Segment pinned_ = 0;
    std::function<void()> swapShortageHook_;

    std::vector<Segment> dosBlocks_;
    bool dosFirstRequest_ = true;
    bool dosExhausted_ = false;
    uint32_t largestAtStart_ = 0;
    Segment residual_ = 0;
    uint32_t residualParagraphs_ = 0;

    int emsAvailable_ = -1;
    int emsAllocated_ = 0;
    int emsInUse_ = 0;
    std::vector<EmsHandle> emsHandles_;
    Segment frameSegment_ = 0;
    std::array<Window, 4> windows_{};
    int nextWindow_ = 0;

    std::filesystem::path swapPath_;
    int swapFd_ = -1;
    bool swapStarted_ = false;  // the first swap slot has been asked for
    int slotRoom_ = 0;
    int slotsInUse_ = 0;
    bool diskFull_ = false;
    uint32_t epoch_ = 0;
    std::vector<Buffer> buffers_;
    uint16_t stampCounter_ = 0;
};

}  // namespace tarvo
