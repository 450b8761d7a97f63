// A cell store over a real page manager, in the memory setups the store must
// work in: conventional memory only, EMS, and a swap file with few buffers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos_memory.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "support/recording_reporter.h"

namespace tarvo::testing {

struct StoreSetup {
    const char* name;
    DosMemoryConfig memory;
    bool noEms;
};

inline void PrintTo(const StoreSetup& setup, std::ostream* os) {
    *os << setup.name;
}

inline constexpr uint32_t kPageKb = 16;

// Conventional: everything fits in DOS memory. Ems: record pages and chunks in
// EMS. Swap: twelve conventional pages and a residual block, then the swap
// file (so most pages live on disk behind twelve buffers).
inline const StoreSetup kStoreSetups[] = {
    {"Conventional", {.conventionalKb = 512 * kPageKb, .emsEnabled = false}, true},
    {"Ems", {.conventionalKb = 0, .emsKb = 512 * kPageKb}, false},
    {"Swap", {.conventionalKb = 12 * kPageKb + 8, .emsEnabled = false}, true},
};

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvo-cells-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class StoreHarness {
  public:
    explicit StoreHarness(const StoreSetup& setup) {
        memory = std::make_unique<DosMemory>(setup.memory);
        pages = std::make_unique<PageManager>(*memory, reporter,
                                              PageManagerConfig{setup.noEms, dir.path(), 0});
        store = std::make_unique<CellStore>(*pages, stack, reporter);
        store->initialize();
        store->setLimits(256, 8192);
    }
    ~StoreHarness() {
        store.reset();
        pages->pageShutdown();
    }

    // A number cell, created when missing.
    void putNumber(int column, int row, double value, uint16_t flags = 0) {
        ASSERT_TRUE(store->ensureCell(column, row, flags));
        store->setFlags(uint16_t(flags & ~CellFlags::kKindMask));
        store->setDouble(value);
    }
    // A plain label record (no run merging).
    void putLabel(int column, int row, const std::string& text, uint16_t flags = 0) {
        ASSERT_TRUE(store->ensureCell(column, row, CellFlags::kKindLabel | flags));
        store->setFlags(CellFlags::kKindLabel | flags);
        store->setText(text);
    }
    double numberAt(int column, int row) {
        return store->cellLocate(column, row) ? store->current().doubleValue() : -1.0;
    }
    std::string textAt(int column, int row) {
        return store->cellLocate(column, row) ? store->getText() : std::string("<none>");
    }
    int chunkFree() {
        ChunkStore& c = store->chunkStore();
        return c.freeSlots(c.currentPage());
    }

    ScratchDir dir;
    RecordingReporter reporter;
    std::unique_ptr<DosMemory> memory;
    std::unique_ptr<PageManager> pages;
    ValueStack stack;
    std::unique_ptr<CellStore> store;
};

class StoreTest : public ::testing::TestWithParam<StoreSetup> {
  protected:
    void SetUp() override { h = std::make_unique<StoreHarness>(GetParam()); }
    void TearDown() override { h.reset(); }
    CellStore& store() { return *h->store; }
    ValueStack& stack() { return h->stack; }
    std::unique_ptr<StoreHarness> h;
};

inline std::string setupName(const ::testing::TestParamInfo<StoreSetup>& info) {
    return info.param.name;
}

}  // namespace tarvo::testing
