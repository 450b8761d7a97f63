#include "compiler/help_build.h"

namespace tarvo {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> buildHelpFile(const std::vector<HelpSourcePage>& pages) {
    std::vector<uint8_t> out;
    put16(out, uint32_t(pages.size()));
    put32(out, 0);  // the index position, once it is known
    // Positions count from 1.
    std::vector<uint32_t> starts;
    for (const HelpSourcePage& page : pages) {
        starts.push_back(uint32_t(out.size() + 1));
        for (size_t i = 0; i < kHelpSourceLines; ++i) {
            if (i >= page.size()) {
                put16(out, 0);
                continue;
            }
            std::string bytes = page[i].text;
            bytes.push_back('\0');
            if (page[i].link != 0) bytes += std::to_string(page[i].link);
            put16(out, uint32_t(bytes.size()));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    // Where the last page ends, just before the index; then the entries,
    // the last page's first.
    put32(out, uint32_t(out.size() + 1));
    set32(out, 2, uint32_t(out.size() + 1));
    for (size_t p = pages.size(); p >= 1; --p) put32(out, starts[p - 1]);
    return out;
}

}  // namespace tarvo
