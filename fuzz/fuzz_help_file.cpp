// Help files: the header, the page index and every page it names (and the
// pages just outside it), each read from the whole file.
#include "fuzz_input.h"
#include "screen/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    std::optional<tarvo::HelpHeader> header = tarvo::readHelpHeader(file);
    const int pages = header ? std::min(header->pageCount, 300) : 3;
    for (int p = -1; p <= pages + 1; ++p) {
        tarvo::HelpPage page;
        if (tarvo::readHelpPage(file, p, page) != tarvo::HelpRead::kOk) continue;
        tarvo::fuzz::require(int(page.lines.size()) <= tarvo::kHelpPageLines);
        (void)page.firstLink();
        for (const tarvo::HelpLine& line : page.lines) (void)tarvo::helpLinkNumber(line.text);
    }
    return 0;
}
