/*
 * Simulates DOS conventional memory and a LIM expanded memory manager in host memory, and resolves
 * segment numbers to host pointers. The conventional pool is one host buffer described by a map of
 * adjacent blocks, which allocation splits and freeing merges. Expanded pages are separate host
 * buffers owned by handles; a window is a bare pointer to one of them, so page ownership and
 * window state must change together. The EMS calls that return a status first go through enter,
 * which counts the call and may answer it with a failure. DosMemory builds the pool first, since
 * the page frame is placed above its end.
 */
#include "platform/dos_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarvo {

namespace {

constexpr uint32_t kParagraphsPerKb = 64;
constexpr Segment kFrameFloor = 0xE000;       // where a PC's page frame usually sits
constexpr Segment kWindowParagraphs = 0x400;  // 16 KB

// Accepts digits only, so a sign, a space or a unit suffix yields nullopt and the caller keeps its
// default. The limit of twelve characters keeps the 64-bit sum from overflowing before the cap is
// applied.
std::optional<uint32_t> parseKb(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 12) return std::nullopt;
    uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return static_cast<uint32_t>(std::min<uint64_t>(value, DosMemoryConfig::kMaxKb));
}

Segment frameAbove(Segment poolEnd) {
    // Rounds up to a 0x1000-paragraph (64 KB) boundary. A 640 KB pool ends at 0xA800, which rounds
    // to 0xB000, so the floor 0xE000 wins; a pool ending at 0xE801 gets its frame at 0xF000.
    Segment aligned = (poolEnd + 0xFFF) & ~Segment{0xFFF};
    return std::max(kFrameFloor, aligned);
}

}  // namespace

DosMemoryConfig DosMemoryConfig::fromEnvironment(const Lookup& lookup) {
    DosMemoryConfig config;
    if (auto kb = parseKb(lookup("TARVO_CONVENTIONAL_KB"))) config.conventionalKb = *kb;
    if (auto kb = parseKb(lookup("TARVO_EMS_KB"))) config.emsKb = *kb;
    if (lookup("NOEMS")) config.emsEnabled = false;
    return config;
}

// --- conventional memory

ConventionalPool::ConventionalPool(uint32_t paragraphs)
    : paragraphs_(paragraphs),
      // calloc leaves untouched host pages uncommitted, so a generous pool
      // costs only what is used.
      bytes_(static_cast<uint8_t*>(std::calloc(std::max<size_t>(size_t{paragraphs} * 16, 1), 1)),
             std::free) {
    // The size asked for is at least one byte, so a null buffer means the host refused it; the
    // pool then has no blocks and every allocation fails.
    if (!bytes_) paragraphs_ = 0;
    if (paragraphs_ > 0) blocks_.emplace(kBaseSegment, Block{paragraphs_, false});
}

ConventionalPool::Allocation ConventionalPool::allocate(uint32_t paragraphs) {
    Allocation result;
    if (paragraphs > 0) {
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            Block& block = it->second;
            if (block.used || block.paragraphs < paragraphs) continue;
            if (block.paragraphs > paragraphs) {
                // Emplacing into a std::map leaves the iterator and the block reference valid.
                // Taking 0x100 paragraphs from a free 0xA000 block at 0x0800 leaves a free 0x9F00
                // block at 0x0900.
                blocks_.emplace(it->first + paragraphs,
                                Block{block.paragraphs - paragraphs, false});
                block.paragraphs = paragraphs;
            }
            block.used = true;
            result.ok = true;
            result.segment = it->first;
            return result;
        }
    }
    result.largestFree = largestFree();
    return result;
}

bool ConventionalPool::free(Segment segment) {
    auto it = blocks_.find(segment);
    if (it == blocks_.end() || !it->second.used) return false;
    it->second.used = false;
    // Merging both ways keeps free blocks from ever being neighbours, so largestFree can judge
    // blocks singly. The following block is absorbed first, because merging into the previous one
    // erases this entry.
    auto next = std::next(it);
    if (next != blocks_.end() && !next->second.used) {
        it->second.paragraphs += next->second.paragraphs;
        blocks_.erase(next);
    }
    if (it != blocks_.begin()) {
        auto prev = std::prev(it);
        if (!prev->second.used) {
            prev->second.paragraphs += it->second.paragraphs;
            blocks_.erase(it);
        }
    }
    return true;
}

uint32_t ConventionalPool::largestFree() const {
    uint32_t largest = 0;
    for (const auto& [segment, block] : blocks_)
        if (!block.used) largest = std::max(largest, block.paragraphs);
    return largest;
}

int ConventionalPool::blocksInUse() const {
    return static_cast<int>(std::count_if(blocks_.begin(), blocks_.end(),
                                          [](const auto& entry) { return entry.second.used; }));
}

uint8_t* ConventionalPool::address(Segment segment) const {
    if (segment < kBaseSegment || segment >= endSegment()) return nullptr;
    return bytes_.get() + size_t{segment - kBaseSegment} * 16;
}

// --- expanded memory

EmsManager::EmsManager(uint32_t pages, bool installed, uint8_t version, int handleLimit,
                       Segment frameSegment)
    : totalPages_(installed ? std::min<uint32_t>(pages, 0xFFFF) : 0),
      freePages_(totalPages_),
      installed_(installed),
      version_(version),
      handleLimit_(std::clamp(handleLimit, 1, 255)),
      frame_(frameSegment),
      handles_(1) {
    handles_[0].used = true;  // handle 0 belongs to the operating system
}

std::array<char, 8> EmsManager::deviceName() const {
    ++calls_;
    std::array<char, 8> name{};
    if (installed_) std::memcpy(name.data(), "EMMXXXX0", 8);
    return name;
}

bool EmsManager::enter(Function function, uint8_t& status) {
    ++calls_;
    if (!installed_) {
        status = kSoftwareFailure;
        return false;
    }
    // A planted failure waits for its own function, survives calls to others, and is used up once
    // it answers.
    if (planted_ && planted_->first == function) {
        status = planted_->second;
        planted_.reset();
        return false;
    }
    status = kOk;
    return true;
}

void EmsManager::failNext(Function function, uint8_t status) {
    planted_ = std::make_pair(function, status);
}

EmsManager::Reply EmsManager::status() {
    Reply reply;
    enter(kStatus, reply.status);
    return reply;
}

EmsManager::Reply EmsManager::version() {
    Reply reply;
    if (enter(kVersion, reply.status)) reply.value = version_;
    return reply;
}

EmsManager::Reply EmsManager::pageFrame() {
    Reply reply;
    if (enter(kPageFrame, reply.status)) reply.value = frame_;
    return reply;
}

EmsManager::Reply EmsManager::pageCounts() {
    Reply reply;
    if (enter(kPageCounts, reply.status)) {
        reply.value = freePages_;
        reply.total = totalPages_;
    }
    return reply;
}

EmsManager::Reply EmsManager::allocate(uint16_t pages) {
    Reply reply;
    if (!enter(kAllocate, reply.status)) return reply;
    if (pages == 0) {
        reply.status = kZeroPagesRequested;
        return reply;
    }
    // Total is tested before free so that the status tells a request that can never fit from one
    // that may fit after a release: with 8 pages in all and 5 free, 9 gives 0x87 and 6 gives 0x88.
    if (pages > totalPages_) {
        reply.status = kNotEnoughTotalPages;
        return reply;
    }
    if (pages > freePages_) {
        reply.status = kNotEnoughFreePages;
        return reply;
    }
    // The lowest released handle number is reused before the table grows. Entry 0 is skipped here
    // and left out of the limit count.
    auto slot =
        std::find_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return !h.used; });
    if (slot == handles_.end()) {
        if (static_cast<int>(handles_.size()) - 1 >= handleLimit_) {
            reply.status = kNoMoreHandles;
            return reply;
        }
        slot = handles_.emplace(handles_.end());
    }
    slot->used = true;
    slot->pageCount = pages;
    slot->pages.resize(pages);
    freePages_ -= pages;
    reply.value = static_cast<uint32_t>(slot - handles_.begin());
    return reply;
}

uint8_t EmsManager::map(uint16_t handle, uint16_t logicalPage, int window) {
    uint8_t status;
    if (!enter(kMap, status)) return status;
    if (window < 0 || window >= kWindows) return kPhysicalPageOutOfRange;
    if (handle == 0 || handle >= handles_.size() || !handles_[handle].used) return kInvalidHandle;
    Handle& h = handles_[handle];
    // The handle has already been checked, so even unmapping needs a live one.
    if (logicalPage == 0xFFFF) {  // unmap the window
        windows_[window] = nullptr;
        return kOk;
    }
    if (logicalPage >= h.pageCount) return kLogicalPageOutOfRange;
    auto& page = h.pages[logicalPage];
    if (!page) page = std::make_unique<uint8_t[]>(kPageSize);
    // Growth of the handle table moves the owning pointers, not the page buffers, so this raw
    // pointer stays good until the handle is released.
    windows_[window] = page.get();
    return kOk;
}

uint8_t EmsManager::release(uint16_t handle) {
    uint8_t status;
    if (!enter(kRelease, status)) return status;
    if (handle == 0 || handle >= handles_.size() || !handles_[handle].used) return kInvalidHandle;
    Handle& h = handles_[handle];
    // Windows drop their pointers before the handle is reset, because the reset frees the page
    // buffers. Several windows may show the same page, so the scan does not stop at the first
    // match.
    for (auto& page : h.pages)
        for (auto& window : windows_)
            if (page && window == page.get()) window = nullptr;
    freePages_ += h.pageCount;
    h = Handle{};
    return kOk;
}

uint8_t* EmsManager::windowAddress(int window) const {
    if (window < 0 || window >= kWindows) return nullptr;
    return windows_[window];
}

uint8_t* EmsManager::address(Segment segment) const {
    if (!installed_ || segment < frame_) return nullptr;
    Segment offset = segment - frame_;
    // With the frame at 0xE000, segment 0xE410 is window 1, paragraph 0x10, hence 256 bytes into
    // the mapped page.
    int window = static_cast<int>(offset / kWindowParagraphs);
    if (window >= kWindows || !windows_[window]) return nullptr;
    return windows_[window] + size_t{offset % kWindowParagraphs} * 16;
}

int EmsManager::handlesInUse() const {
    return static_cast<int>(std::count_if(handles_.begin() + 1, handles_.end(),
                                          [](const Handle& h) { return h.used; }));
}

// --- both

DosMemory::DosMemory(const DosMemoryConfig& config)
    : config_(config),
      conventional_(std::min(config.conventionalKb, DosMemoryConfig::kMaxKb) * kParagraphsPerKb),
      ems_(std::min(config.emsKb, DosMemoryConfig::kMaxKb) / (EmsManager::kPageSize / 1024),
           config.emsEnabled, config.emsVersion, config.emsHandleLimit,
           frameAbove(conventional_.endSegment())) {}

uint8_t* DosMemory::address(Segment segment) const {
    if (uint8_t* p = conventional_.address(segment)) return p;
    return ems_.address(segment);
}

}  // namespace tarvo
