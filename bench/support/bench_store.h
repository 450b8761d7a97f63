// A cell store of its own for the benchmarks of the layers below the engine,
// with the page manager it lives in; its swap file goes in a scratch
// directory that is removed afterwards.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/dos_memory.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "support/bench_app.h"

namespace tarvo::bench {

// A new directory under the temporary directory (tarvo-bench-TAG-XXXXXX),
// removed with everything in it when this goes.
class ScratchDirectory {
  public:
    explicit ScratchDirectory(std::string_view tag);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The store is initialised, and its limits set when `columns` is above 0.
struct BenchStore {
    struct Options {
        DosMemoryConfig memory;
        bool noEms = true;
        int columns = 0, rows = 0;
        bool quiet = true;  // the reporter's messages go nowhere
    };
    BenchStore(std::string_view tag, const Options& options);
    ~BenchStore() { pages.pageShutdown(); }
    BenchStore(const BenchStore&) = delete;
    BenchStore& operator=(const BenchStore&) = delete;

    ScratchDirectory dir;
    BenchReporter reporter;
    DosMemory memory;
    PageManager pages;
    ValueStack stack;
    CellStore store;
};

}  // namespace tarvo::bench
