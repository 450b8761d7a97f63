/*
 * Gives a store benchmark a scratch directory and a cell store whose page manager is pointed at
 * it.
 */
#include "support/bench_store.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace tarvo::bench {

ScratchDirectory::ScratchDirectory(std::string_view tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tarvo-bench-" + std::string(tag) + "-XXXXXX"))
            .string();
    // Without a directory there is nowhere to measure: stop at once.
    if (!::mkdtemp(pattern.data())) std::abort();
    // mkdtemp has replaced the X's in place, so this is the created directory's name.
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

BenchStore::BenchStore(std::string_view tag, const Options& options)
    : dir(tag),
      reporter(options.quiet),
      memory(options.memory),
      pages(memory, reporter, PageManagerConfig{options.noEms, dir.path(), 0}),
      store(pages, stack, reporter) {
    store.initialize();
    // With zero columns, the limits that initialize() left stay in force.
    if (options.columns > 0) store.setLimits(options.columns, options.rows);
}

}  // namespace tarvo::bench
