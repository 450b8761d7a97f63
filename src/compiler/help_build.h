// The help file an application's help pages compile into: numbered pages of
// up to 18 lines, a line possibly linking to another page. Every page is
// written with all 18 lines (empty ones after the text), and an index that
// ends each page where the next begins.
#pragma once

#include <cstdint>
#include <span>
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

// A help file read back into its pages, for a source: each page's lines as
// stored, the empty ones after its text left out (the build writes them
// again). `notes` say what a source cannot carry as the file has it: an
// empty page (it becomes one of blank lines) and a link to a page the file
// lacks (the line keeps its text, without the link).
struct HelpFileContents {
    std::vector<HelpSourcePage> pages;
    std::vector<std::string> notes;
};
// False, with the reason in `error`, when the file is damaged.
bool readHelpFile(std::span<const uint8_t> file, HelpFileContents& out, std::string& error);

}  // namespace tarvo
