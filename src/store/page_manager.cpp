/*
 * Hands out numbered pages and turns a number into a host pointer, wherever the bytes are kept. A
 * new number goes through place, which tries the kinds of memory in turn and records the result in
 * flags_, location_ and direct_. Later requests use direct_ when it is set; otherwise access maps
 * an EMS window or loads a swap buffer, replacing another page if needed. The first swap
 * allocation turns existing conventional pages into those buffers. pageInit must run before EMS
 * can be used, and releaseAll must run before resetState forgets what is held.
 */
#include "store/page_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/dos_files.h"

namespace tarvo {

namespace {

constexpr char kSourceName[] = "CELLFUNC";
constexpr uint32_t kProbeParagraphs = 0x7FFF;
// A paragraph is 16 bytes, so 0x400 paragraphs are the 16384 bytes of one page.
constexpr Segment kWindowParagraphs = 0x400;
// A page number is allocated exactly when one of these bits is set in its flags.
constexpr uint8_t kWhere = PageManager::kConventional | PageManager::kEms | PageManager::kSwap;
constexpr char kEmmName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

// pwrite may store fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of zero counts as failure, or the loop might never end.
bool writeAll(int fd, const uint8_t* bytes, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t n = ::pwrite(fd, bytes, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Here a zero result means the end of the file, so a slot that is not completely there fails to
// load.
bool readAll(int fd, uint8_t* bytes, size_t length, off_t offset) {
    while (length > 0) {
        ssize_t n = ::pread(fd, bytes, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

off_t slotOffset(uint32_t slot) {
    return static_cast<off_t>(slot) * PageManager::kPageSize;
}

}  // namespace

PageManager::PageManager(DosMemory& memory, Reporter& reporter, PageManagerConfig config)
    : memory_(memory), reporter_(reporter), config_(std::move(config)) {
    resetState();
}

PageManager::~PageManager() {
    releaseAll();
}

void PageManager::pageInit() {
    releaseAll();
    resetState();
    ++epoch_;
    if (config_.noEms) return;  // not a single EMM call
    EmsManager& ems = memory_.ems();
    // From here 0 means that EMS was looked for; it stays 0 if a check below fails, and
    // allocateEms then refuses at once. With noEms the value remains -1.
    emsAvailable_ = 0;
    if (std::memcmp(ems.deviceName().data(), kEmmName, 8) != 0) return;
    auto version = ems.version();
    if (version.status != EmsManager::kOk || version.value < 0x30) return;
    if (ems.status().status != EmsManager::kOk) return;
    auto frame = ems.pageFrame();
    if (frame.status != EmsManager::kOk) return;
    auto counts = ems.pageCounts();
    if (counts.status != EmsManager::kOk) return;
    frameSegment_ = frame.value;
    // The windows lie side by side: a frame at 0xE000 gives 0xE000, 0xE400, 0xE800 and 0xEC00.
    for (int w = 0; w < 4; ++w) windows_[w] = Window{frameSegment_ + w * kWindowParagraphs, -1};
    emsAvailable_ = static_cast<int>(counts.value);
}

// Only forgets, gives nothing back: handles, blocks or an open file still held at this point would
// be lost. The epoch, the shortage hook and swapPath_ are left as they are.
void PageManager::resetState() {
    flags_.fill(0);
    location_.fill(0);
    direct_.fill(nullptr);
    nextBottom_ = 0;
    nextTop_ = kTopPage;
    released_.clear();
    accessMode_ = 0;
    pinned_ = 0;

    dosBlocks_.clear();
    dosFirstRequest_ = true;
    dosExhausted_ = false;
    largestAtStart_ = 0;
    residual_ = 0;
    residualParagraphs_ = 0;

    emsAvailable_ = -1;
    emsAllocated_ = 0;
    emsInUse_ = 0;
    emsHandles_.clear();
    frameSegment_ = 0;
    windows_.fill(Window{});
    nextWindow_ = 0;

    swapFd_ = -1;
    swapStarted_ = false;
    slotRoom_ = 0;
    slotsInUse_ = 0;
    diskFull_ = false;
    buffers_.clear();
    stampCounter_ = 0;
}

// Each resource is dropped from its list or marked closed once given back, so a second call finds
// nothing to do. The error code overload of remove keeps a failed deletion from throwing out of
// the destructor.
void PageManager::releaseAll() {
    if (swapFd_ >= 0) {
        ::close(swapFd_);
        swapFd_ = -1;
        std::error_code ignored;
        std::filesystem::remove(swapPath_, ignored);
    }
    slotRoom_ = 0;
    slotsInUse_ = 0;
    buffers_.clear();
    for (auto it = emsHandles_.rbegin(); it != emsHandles_.rend(); ++it)
        memory_.ems().release(it->handle);
    emsHandles_.clear();
    for (auto it = dosBlocks_.rbegin(); it != dosBlocks_.rend(); ++it)
        memory_.conventional().free(*it);
    dosBlocks_.clear();
}

void PageManager::pageShutdown() {
    releaseAll();
    resetState();
    ++epoch_;
}

// --- allocation

PageNumber PageManager::pageNewBottom() {
    // When both counters are equal one number is still free; only after they have crossed is none
    // left.
    if (nextBottom_ > nextTop_) fail(PageError::kPageNumbersUsedUp);
    auto page = static_cast<PageNumber>(nextBottom_++);
    place(page, false);
    // The page needs its memory before it can be zeroed, and access brings a swap page into a
    // buffer for that. The last 4 bytes of the page are not cleared.
    uint8_t* bytes = access(page, false);
    std::memset(bytes, 0, kZeroFilledBytes);
    flags_[page] &= static_cast<uint8_t>(~kClean);  // zeroed even inside a read-only scan
    return page;
}

PageNumber PageManager::pageNewTop() {
    // A released page keeps its memory and its table entries, so it is handed out again without
    // going through place. The one released last comes first.
    if (!released_.empty()) {
        PageNumber page = released_.back();
        released_.pop_back();
        return page;
    }
    if (nextTop_ < nextBottom_) fail(PageError::kPageNumbersUsedUp);
    auto page = static_cast<PageNumber>(nextTop_--);
    place(page, true);
    return page;
}

void PageManager::place(PageNumber page, bool emsFirst) {
    if (emsFirst) {
        if (allocateEms(page) || allocateConventional(page)) return;
    } else {
        if (allocateConventional(page) || allocateEms(page)) return;
    }
    // Swap is the last resort; if it has no room either, the call does not return.
    allocateSwap(page);
}

bool PageManager::allocateConventional(PageNumber page) {
    if (dosExhausted_) return false;
    ConventionalPool& pool = memory_.conventional();
    if (dosFirstRequest_) {
        // Asking for more than can be there tells the largest free block.
        dosFirstRequest_ = false;
        auto probe = pool.allocate(kProbeParagraphs);
        if (probe.ok) {
            pool.free(probe.segment);
            // A probe that succeeds is given back at once, and its size is then recorded as the
            // largest block.
            largestAtStart_ = kProbeParagraphs;
        } else {
            largestAtStart_ = probe.largestFree;
        }
    }
    auto block = pool.allocate(kBlockParagraphs);
    if (!block.ok) {
        // The first refusal ends conventional allocation until the next reset. What is left is
        // taken as the residual block; it joins dosBlocks_ so that releaseAll frees it with the
        // others.
        dosExhausted_ = true;
        if (block.largestFree > 0) {
            auto rest = pool.allocate(block.largestFree);
            if (rest.ok) {
                residual_ = rest.segment;
                residualParagraphs_ = block.largestFree;
                dosBlocks_.push_back(rest.segment);
            }
        }
        return false;
    }
    dosBlocks_.push_back(block.segment);
    flags_[page] = kConventional;
    location_[page] = block.segment;
    direct_[page] = memory_.address(block.segment);
    return true;
}

bool PageManager::allocateEms(PageNumber page) {
    if (emsAvailable_ <= 0) return false;
    if (emsInUse_ >= emsAllocated_ && !requestEmsBatch()) return false;
    ++emsInUse_;
    flags_[page] = kEms;
    // Logical pages are numbered from 1 across all handles, and single ones are never given back,
    // so the count in use is also the newest page's number. accessEms later finds the handle it
    // belongs to.
    location_[page] = static_cast<uint32_t>(emsInUse_);
    direct_[page] = nullptr;
    return true;
}

bool PageManager::requestEmsBatch() {
    if (emsAllocated_ >= emsAvailable_ || emsHandleCount() >= kMaxEmsHandles) return false;
    // Takes half of the remainder while more than 8 pages are left, otherwise all of it. With 100
    // available the batches are 50, 25, 12, 6 and 7, so few handles are needed.
    int asked = emsAvailable_ - emsAllocated_;
    if (asked > 8) asked /= 2;
    if (asked < 1) asked = 8;
    EmsManager& ems = memory_.ems();
    int wanted = std::min(asked, 0xFFFF);
    auto reply = ems.allocate(static_cast<uint16_t>(wanted));
    if (reply.status == EmsManager::kNotEnoughTotalPages ||
        reply.status == EmsManager::kNotEnoughFreePages) {
        // After a refusal for lack of pages, one more try asks for just the number the EMM now
        // reports as free.
        auto counts = ems.pageCounts();
        wanted = counts.status == EmsManager::kOk ? static_cast<int>(counts.value) : 0;
        reply.status = EmsManager::kNotEnoughFreePages;
        if (wanted > 0) reply = ems.allocate(static_cast<uint16_t>(std::min(wanted, 0xFFFF)));
    }
    int got = reply.status == EmsManager::kOk ? wanted : 0;
    if (got > 0) {
        emsHandles_.push_back({static_cast<uint16_t>(reply.value), static_cast<uint16_t>(got)});
        emsAllocated_ += got;
    }
    // A short batch means the EMM is running dry: ask no more.
    if (got < asked) emsAvailable_ = emsAllocated_;
    return got > 0;
}

void PageManager::allocateSwap(PageNumber page) {
    if (!swapStarted_) {
        swapStarted_ = true;
        if (createSwapFile())
            setUpBuffers();
        else
            diskFull_ = true;
    }
    // Computed only after the set-up above, because each page converted to a buffer has taken a
    // slot of its own by then.
    int slot = slotsInUse_ + 1;
    if (slot > slotRoom_ && (diskFull_ || !extendSwapFile())) {
        diskFull_ = true;
        fail(PageError::kOutOfSwap);
    }
    slotsInUse_ = slot;
    flags_[page] = kSwap;
    location_[page] = static_cast<uint32_t>(slot);
    direct_[page] = nullptr;
}

bool PageManager::createSwapFile() {
    std::filesystem::path directory =
        config_.swapDirectory.empty() ? std::filesystem::path(".") : config_.swapDirectory;
    std::random_device entropy;
    std::mt19937 pick(entropy() ^ static_cast<uint32_t>(::getpid()));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (config_.swapFaults && config_.swapFaults->take(FileFault::kOpen) > 0) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "TSC";
        for (int i = 0; i < 5; ++i) name += kDigits[pick() % 16];
        std::filesystem::path path = directory / name;
        // Exclusive create: never reuse or follow someone else's file.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            swapFd_ = fd;
            swapPath_ = path;
            return true;
        }
        // Only a name already in use is worth another try; a different error, such as a missing
        // directory, would come back for the next name too.
        if (errno != EEXIST) return false;
    }
    return false;
}

void PageManager::setUpBuffers() {
    // The conventional pages allocated last become the buffers, top pages
    // first; their memory is their own buffer, so nothing is copied now.
    for (int page = nextTop_ + 1; page <= kTopPage && bufferCount() < kMaxBuffers; ++page)
        if (flags_[page] & kConventional) convertToBuffer(static_cast<PageNumber>(page));
    for (int page = nextBottom_ - 1; page >= 0 && bufferCount() < kMaxBuffers; --page)
        if (flags_[page] & kConventional) convertToBuffer(static_cast<PageNumber>(page));
    // Block 0 and one block per converted page; slot n lives at n * 16 KB.
    static const std::array<uint8_t, kPageSize> zeros{};
    // Converted pages got their slot numbers before the file had any blocks. With 12 of them,
    // blocks 0 to 12 are written and slotRoom_ ends at 12; after a failure it names the last block
    // that was written.
    for (int block = 0; block <= slotsInUse_; ++block) {
        if (exceedsLimit(block) || !swapWrite(zeros.data(), static_cast<uint32_t>(block))) {
            diskFull_ = true;
            break;
        }
        slotRoom_ = block;
    }
    if (bufferCount() < kMinBuffers) fail(PageError::kTooFewVirtualBuffers);
}

void PageManager::convertToBuffer(PageNumber page) {
    // The buffer must take over the segment and address before the lines below overwrite them. The
    // page starts without kClean, so its first eviction writes it to its slot, which holds only
    // zeros until then. Clearing direct_ sends later requests through accessSwap.
    buffers_.push_back(Buffer{location_[page], direct_[page], page, 0});
    flags_[page] = static_cast<uint8_t>(kSwap | (flags_[page] & kLocked));
    location_[page] = static_cast<uint32_t>(++slotsInUse_);
    direct_[page] = nullptr;
}

// Blocks count from 0, so a file ending with block n has n + 1 blocks. A limit of 65536 bytes
// allows blocks 0 to 3, which is three usable slots.
bool PageManager::exceedsLimit(int block) const {
    return config_.swapFileLimit != 0 &&
           static_cast<uint64_t>(block + 1) * kPageSize > config_.swapFileLimit;
}

bool PageManager::extendSwapFile() {
    // Writing the zeros now lets a full disk show up while the page is being allocated, before the
    // slot has to take in evicted data.
    static const std::array<uint8_t, kPageSize> zeros{};
    int block = slotRoom_ + 1;
    if (exceedsLimit(block)) return false;
    if (!swapWrite(zeros.data(), static_cast<uint32_t>(block))) {
        // Drop a partial block so the file stays whole blocks.
        [[maybe_unused]] int ignored = ::ftruncate(swapFd_, slotOffset(block));
        return false;
    }
    slotRoom_ = block;
    return true;
}

bool PageManager::swapWrite(const uint8_t* bytes, uint32_t slot) {
    if (config_.swapFaults && config_.swapFaults->take(FileFault::kWrite) > 0) return false;
    return writeAll(swapFd_, bytes, kPageSize, slotOffset(slot));
}

bool PageManager::swapRead(uint8_t* bytes, uint32_t slot) {
    if (config_.swapFaults && config_.swapFaults->take(FileFault::kRead) > 0) return false;
    return readAll(swapFd_, bytes, kPageSize, slotOffset(slot));
}

// --- access

void PageManager::checkPage(PageNumber page, int line) const {
    // The range test comes first because flags_ has only kPageCount elements.
    if (page >= kPageCount || (flags_[page] & kWhere) == 0)
        reporter_.fatalInternal(kSourceName, line);
}

uint8_t* PageManager::access(PageNumber page, bool readOnly) {
    checkPage(page, __LINE__);
    uint8_t flags = flags_[page];
    if (flags & kEms) return accessEms(page);
    // The read-only wish matters for swap pages alone, as nothing is written back for the other
    // kinds.
    if (flags & kSwap) return accessSwap(page, readOnly || readOnlyScan());
    return direct_[page];
}

// A page mapped in a window has its window's address in the direct table
// until the window is given to another page: a page already in a window
// costs the table read of a conventional page.
uint8_t* PageManager::accessEms(PageNumber page) {
    EmsManager& ems = memory_.ems();
    for (int w = 0; w < 4; ++w)
        if (windows_[w].page == page) return direct_[page] = ems.windowAddress(w);
    int chosen = -1;
    for (int i = 0; i < 4 && chosen < 0; ++i) {
        // The search goes round from the window after the last one chosen, passing over locked
        // pages and the pinned segment.
        int w = (nextWindow_ + i) % 4;
        int held = windows_[w].page;
        if (held >= 0 && (flags_[held] & kLocked)) continue;
        if (windows_[w].segment == pinned_) continue;
        chosen = w;
    }
    if (chosen < 0) fail(PageError::kEmsBuffersLocked);
    nextWindow_ = (chosen + 1) % 4;
    // The page losing the window must lose its direct address too; otherwise pageForRead would
    // return the window while it shows another page.
    if (windows_[chosen].page >= 0) direct_[windows_[chosen].page] = nullptr;
    windows_[chosen].page = -1;
    uint32_t logical = location_[page];
    for (const EmsHandle& handle : emsHandles_) {
        // Walks the handles until the number falls inside one. With handles of 50 and 25 pages,
        // logical page 60 becomes 10 in the second and is mapped as its page 9, since the EMM
        // counts from 0.
        if (logical <= handle.pages) {
            if (ems.map(handle.handle, static_cast<uint16_t>(logical - 1), chosen) !=
                EmsManager::kOk)
                break;
            windows_[chosen].page = page;
            return direct_[page] = ems.windowAddress(chosen);
        }
        logical -= handle.pages;
    }
    fail(PageError::kEmmError);
}

uint8_t* PageManager::accessSwap(PageNumber page, bool readOnly) {
    int found = -1;
    for (int i = 0; i < bufferCount(); ++i)
        if (buffers_[i].page == page) found = i;
    if (found < 0) {
        for (int i = 0; i < bufferCount(); ++i) {
            const Buffer& b = buffers_[i];
            if (b.segment == pinned_ || (b.page >= 0 && (flags_[b.page] & kLocked))) continue;
            // The lowest stamp is the buffer used longest ago; among equal stamps, as after the
            // set-up, the first one wins.
            if (found < 0 || b.stamp < buffers_[found].stamp) found = i;
        }
        if (found < 0) fail(PageError::kVmBuffersLocked);
        Buffer& victim = buffers_[found];
        if (victim.page >= 0) {
            // The old content has to reach its slot before swapRead overwrites the buffer. A clean
            // page skips the write because its slot already holds the same bytes.
            auto& victimFlags = flags_[victim.page];
            // A failed write would silently lose the page: treat it as the
            // swap space shortage it most likely is.
            if (!(victimFlags & kClean) && !swapWrite(victim.bytes, location_[victim.page]))
                swapIoFailure();
            victimFlags &= static_cast<uint8_t>(~kClean);
            victim.page = -1;
        }
        if (!swapRead(victim.bytes, location_[page])) swapIoFailure();
        victim.page = page;
        // Set only when the page has just been read in. A page already in a buffer may hold
        // unsaved changes, and marking it clean on a read would lose them at eviction.
        if (readOnly) flags_[page] |= kClean;
    }
    if (!readOnly) flags_[page] &= static_cast<uint8_t>(~kClean);
    touch(found);
    return buffers_[found].bytes;
}

void PageManager::touch(int buffer) {
    // Going past 0xFFFF would wrap to 0 and make the newest buffer look like the oldest. With 12
    // buffers the stamps become 11 down to 0, and the next touch gives 12.
    if (stampCounter_ == 0xFFFF) {
        // The counter ran out: renumber by position and start again low.
        int count = bufferCount();
        for (int i = 0; i < count; ++i) buffers_[i].stamp = static_cast<uint16_t>(count - 1 - i);
        stampCounter_ = static_cast<uint16_t>(count - 1);
        return;
    }
    buffers_[buffer].stamp = ++stampCounter_;
}

void PageManager::swapIoFailure() {
    // Set before fail, so that the shortage hook already finds the swap file closed to growth.
    diskFull_ = true;
    fail(PageError::kOutOfSwap);
}

// --- the rest of the interface

void PageManager::pageRelease(PageNumber page) noexcept {
    if (page >= kPageCount || (flags_[page] & kWhere) == 0) return;
    // A page refused here keeps its memory until releaseAll, but its number is not handed out
    // again.
    if (static_cast<int>(released_.size()) >= kReleasedStackSize) return;
    // The same page handed out twice would have two owners.
    if (std::find(released_.begin(), released_.end(), page) != released_.end()) return;
    released_.push_back(page);
}

void PageManager::pageLock(PageNumber page) {
    checkPage(page, __LINE__);
    flags_[page] |= kLocked;
}

void PageManager::pageUnlock(PageNumber page) noexcept {
    // The range is all that needs checking: clearing the lock bit of an unallocated page changes
    // nothing.
    if (page >= kPageCount) return;
    flags_[page] &= static_cast<uint8_t>(~kLocked);
}

// Returns 0 when the page is in no window or buffer at the moment; pinned_ uses the same value for
// no pin.
Segment PageManager::segmentHolding(PageNumber page) const {
    uint8_t flags = flags_[page];
    if (flags & kConventional) return location_[page];
    if (flags & kEms) {
        for (const Window& w : windows_)
            if (w.page == page) return w.segment;
    } else {
        for (const Buffer& b : buffers_)
            if (b.page == page) return b.segment;
    }
    return 0;
}

void PageManager::pinPage(PageNumber page) {
    checkPage(page, __LINE__);
    // The pin names a segment, not a page. A pinned conventional page that is later turned into a
    // buffer keeps its segment, so the pin still protects it there.
    Segment segment = segmentHolding(page);
    if (segment == 0) {
        pinned_ = 0;  // the old pin must not stand in the way of bringing the page in
        access(page, true);
        segment = segmentHolding(page);
    }
    pinned_ = segment;
}

uint8_t* PageManager::residualBlock() const {
    return residual_ ? memory_.address(residual_) : nullptr;
}

PageManager::PageInfo PageManager::pageInfo(PageNumber page) const {
    if (page >= kPageCount) return {};
    return {flags_[page], location_[page]};
}

std::vector<PageManager::BufferInfo> PageManager::buffers() const {
    std::vector<BufferInfo> result;
    for (const Buffer& b : buffers_) result.push_back({b.segment, b.page, b.stamp});
    return result;
}

void PageManager::fail(PageError error) {
    // The hook runs before the message is shown, and only for a swap shortage.
    if (error == PageError::kOutOfSwap && swapShortageHook_) swapShortageHook_();
    reporter_.fatalMessage(pageErrorMessage(error));
    std::abort();  // fatalExit does not come back
}

}  // namespace tarvo
