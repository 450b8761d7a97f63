// The readable keys of a [graphs.NAME] table: the graph's type, ranges,
// titles, legends, options, series formats and scales, read onto a settings
// block and written back from one. A block the keys cannot say exactly (bits
// with no key of their own) is written as its raw bytes instead.
#pragma once

#include <toml++/toml.h>

#include <functional>
#include <string>

#include "graph/graph_settings.h"

namespace tarvo {

using GraphKeyError = std::function<void(const toml::source_region&, std::string)>;

// The keys of a graph table besides `settings` (the raw block) and
// `current`.
const std::initializer_list<std::string_view>& graphKeyNames();

// Applies the readable keys of `t` to `settings` (the raw block, or the
// reset settings when there is none); `lastColumn` and `lastRow` bound the
// ranges. Each bad value goes to `error`.
void readGraphKeys(const toml::table& t, int lastColumn, int lastRow, GraphSettings& settings,
                   const GraphKeyError& error);

// The readable keys of `settings`, one per line, as they differ from the
// reset settings; nothing when reading them back would not give `settings`
// exactly.
std::optional<std::string> graphKeysText(const GraphSettings& settings);

}  // namespace tarvo
