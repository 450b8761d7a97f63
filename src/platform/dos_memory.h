// The machine's memory as the program sees it: a pool of conventional memory
// handed out in paragraphs (16 bytes) the way DOS does, and an expanded memory
// manager with a page frame of four 16 KB windows. Both are simulated in host
// memory; sizes come from a config so that tests can run the page manager out
// of conventional memory or EMS at will.
//
// Addresses are segments (paragraph numbers). They are 32-bit here because a
// generous pool does not fit the 1 MB of a real PC; `address(segment)` turns
// one into a host pointer. Mapping an EMS page into a window only changes
// which host page the window's segment resolves to: nothing is copied.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

using Segment = uint32_t;

struct DosMemoryConfig {
    static constexpr uint32_t kMaxKb = 1048560;  // 65535 pages of 16 KB

    uint32_t conventionalKb = 640;  // free conventional memory at start
    uint32_t emsKb = 65536;         // expanded memory owned by the EMM
    bool emsEnabled = true;         // false: no EMM is installed
    uint8_t emsVersion = 0x40;      // BCD, major in the high nibble
    int emsHandleLimit = 255;       // handles the EMM can hand out (1..255)

    // Reads TARVO_CONVENTIONAL_KB and TARVO_EMS_KB (decimal kilobytes; values
    // that are not plain numbers keep the default, larger ones are capped at
    // kMaxKb) and NOEMS (defined with any value: no EMM).
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;
    static DosMemoryConfig fromEnvironment(const Lookup& lookup);
};

// Conventional memory: first-fit allocation of paragraph blocks, as DOS
// functions 48h (allocate), 49h (free) and the largest-block answer of a
// failed 48h.
class ConventionalPool {
  public:
    static constexpr Segment kBaseSegment = 0x0800;

    explicit ConventionalPool(uint32_t paragraphs);

    struct Allocation {
        bool ok = false;
        Segment segment = 0;
        uint32_t largestFree = 0;  // on failure: the largest block DOS still has
    };
    Allocation allocate(uint32_t paragraphs);
    bool free(Segment segment);
    uint32_t largestFree() const;
    uint32_t totalParagraphs() const { return paragraphs_; }
    int blocksInUse() const;

    // Host address of a segment inside the pool, nullptr outside it.
    uint8_t* address(Segment segment) const;
    Segment endSegment() const { return kBaseSegment + paragraphs_; }

  private:
    struct Block {
        uint32_t paragraphs;
        bool used;
    };
    uint32_t paragraphs_;
    std::unique_ptr<uint8_t, void (*)(void*)> bytes_;
    std::map<Segment, Block> blocks_;  // keyed by start, covering the pool
};

// The expanded memory manager (INT 67h, LIM 3.0 and later). Every call returns
// the EMM status byte in `status` (0 = success).
class EmsManager {
  public:
    static constexpr uint32_t kPageSize = 16384;
    static constexpr int kWindows = 4;

    enum Status : uint8_t {
        kOk = 0x00,
        kSoftwareFailure = 0x80,
        kHardwareFailure = 0x81,
        kInvalidHandle = 0x83,
        kUnknownFunction = 0x84,
        kNoMoreHandles = 0x85,
        kNotEnoughTotalPages = 0x87,
        kNotEnoughFreePages = 0x88,
        kZeroPagesRequested = 0x89,
        kLogicalPageOutOfRange = 0x8A,
        kPhysicalPageOutOfRange = 0x8B,
    };
    // The functions, also used to plant a failure for a test.
    enum Function : uint8_t {
        kStatus = 0x40,
        kPageFrame = 0x41,
        kPageCounts = 0x42,
        kAllocate = 0x43,
        kMap = 0x44,
        kRelease = 0x45,
        kVersion = 0x46,
    };

    EmsManager(uint32_t pages, bool installed, uint8_t version, int handleLimit,
               Segment frameSegment);

    // The 8 bytes at offset 10 of the INT 67h handler's segment: the device
    // name "EMMXXXX0" when an EMM is installed. Counts as a call.
    std::array<char, 8> deviceName() const;

    struct Reply {
        uint8_t status = kOk;
        uint32_t value = 0;  // version byte, frame segment, handle, free pages
        uint32_t total = 0;  // page counts: total pages
    };
    Reply status();
    Reply version();
    Reply pageFrame();
    Reply pageCounts();  // value = unallocated pages, total = all pages
    Reply allocate(uint16_t pages);
    uint8_t map(uint16_t handle, uint16_t logicalPage, int window);
    uint8_t release(uint16_t handle);

    // Host address of the page mapped in a window, nullptr when none is.
    uint8_t* windowAddress(int window) const;
    // The frame's segments: window w is at frameSegment + w * 0x400.
    Segment frameSegment() const { return frame_; }
    // Host address for a segment of the frame (the window it falls in).
    uint8_t* address(Segment segment) const;

    // Observation and fault planting for tests.
    int callCount() const { return calls_; }
    int handlesInUse() const;
    uint32_t freePages() const { return freePages_; }
    // The next call of `function` answers `status` instead of doing its work.
    void failNext(Function function, uint8_t status);

  private:
    struct Handle {
        bool used = false;
        std::vector<std::unique_ptr<uint8_t[]>> pages;  // allocated on first map
        uint16_t pageCount = 0;
    };
    bool enter(Function function, uint8_t& planted);

    uint32_t totalPages_;
    uint32_t freePages_;
    bool installed_;
    uint8_t version_;
    int handleLimit_;
    Segment frame_;
    std::vector<Handle> handles_;  // index = handle number; 0 is the system's
    std::array<uint8_t*, kWindows> windows_{};
    mutable int calls_ = 0;
    std::optional<std::pair<Function, uint8_t>> planted_;
};

// Both memories and the one address space they share.
class DosMemory {
  public:
    explicit DosMemory(const DosMemoryConfig& config = {});

    ConventionalPool& conventional() { return conventional_; }
    EmsManager& ems() { return ems_; }
    const DosMemoryConfig& config() const { return config_; }

    // Host address of a segment: conventional memory or the EMS page frame;
    // nullptr for an unmapped window or a segment that is neither.
    uint8_t* address(Segment segment) const;

  private:
    DosMemoryConfig config_;
    ConventionalPool conventional_;
    EmsManager ems_;
};

}  // namespace tarvo
