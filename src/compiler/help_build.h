// The help file an application's help pages compile into: numbered pages of
// up to 18 lines, a line possibly linking to another page. Every page is
// written with all 18 lines (empty ones after the text), and an index that
// ends each page where the next begins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

struct HelpSourceLine {
    std::string text;  // code page 437, at most 64 characters shown
    int link = 0;      // the page it leads to; 0: none
};
using HelpSourcePage = std::vector<HelpSourceLine>;

inline constexpr size_t kHelpSourceLines = 18;

std::vector<uint8_t> buildHelpFile(const std::vector<HelpSourcePage>& pages);

}  // namespace tarvo
