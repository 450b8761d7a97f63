/*
 * Packs help pages into a binary help file and unpacks such a file into source pages. The file
 * holds a page count, the position of the index, the pages as length-prefixed lines, the position
 * where the pages end, and the index. Numbers are written low byte first. Reading leaves the
 * decoding to readHelpHeader and readHelpPage and tidies what they return.
 */
#include "compiler/help_build.h"

#include "screen/help.h"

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

// Overwrites four bytes that must already be in `out`; buildHelpFile fills the header slot at
// offset 2 this way.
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
            // "Next" linking to page 12 takes 4 + 1 + 2 = 7 bytes. An empty line without a link
            // has length 1 for its zero byte, while a line the page lacks has length 0.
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
    // With no pages the end position fills bytes 7 to 10, so the index position is 11.
    set32(out, 2, uint32_t(out.size() + 1));
    for (size_t p = pages.size(); p >= 1; --p) put32(out, starts[p - 1]);
    return out;
}

bool readHelpFile(std::span<const uint8_t> file, HelpFileContents& out, std::string& error) {
    out = {};
    const std::optional<HelpHeader> header = readHelpHeader(file);
    if (!header) {
        error = "not a help file: its header or its page index lies outside it";
        return false;
    }
    for (int p = 1; p <= header->pageCount; ++p) {
        HelpPage page;
        switch (readHelpPage(file, p, page)) {
            case HelpRead::kOk:
                break;
            case HelpRead::kRefused:
                out.notes.push_back("page " + std::to_string(p) +
                                    " is empty: the source gives it blank lines");
                break;
            case HelpRead::kDamaged:
                error = "page " + std::to_string(p) + " runs past the end of the file";
                return false;
        }
        HelpSourcePage lines;
        for (const HelpLine& line : page.lines) {
            HelpSourceLine l{line.text, line.link};
            if (l.link < 0 || l.link > header->pageCount) {
                out.notes.push_back("page " + std::to_string(p) + " links to page " +
                                    std::to_string(l.link) +
                                    ", which the file does not have: the link is left out");
                l.link = 0;
            }
            lines.push_back(std::move(l));
        }
        // Trailing blank lines can go because buildHelpFile pads a page again; a line with a link
        // but no text stays.
        while (!lines.empty() && lines.back().text.empty() && lines.back().link == 0)
            lines.pop_back();
        out.pages.push_back(std::move(lines));
    }
    return true;
}

}  // namespace tarvo
