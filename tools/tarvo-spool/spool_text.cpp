#include "spool_output.h"

namespace tarvo {

namespace {

// Text pages for a printer at 10 characters an inch: 80 across and 60 down
// in portrait, 132 across (condensed) and 45 down in landscape.
constexpr int kTextColumns = 80, kTextLines = 60;
constexpr int kLandscapeColumns = 132, kLandscapeLines = 45;

}  // namespace

std::string spoolText(const SpoolData& data, const SpoolLayout& layout) {
    const int columns = layout.landscape ? kLandscapeColumns : kTextColumns;
    const int lines = layout.landscape ? kLandscapeLines : kTextLines;
    const auto pages =
        layOutSpoolPages(data, columns, lines, layout.fitHorizontally, layout.fitVertically);
    std::string out;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p > 0 && layout.formFeeds) out += '\f';
        for (const std::string& line : pages[p].lines) {
            out += line;
            out += '\n';
        }
    }
    if (layout.formFeeds && !pages.empty()) out += '\f';
    return out;
}

}  // namespace tarvo
