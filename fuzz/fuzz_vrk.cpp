// The spooler's data file as tarvo-spool reads it, then laid out on pages of
// a shape the input chooses: the reader must refuse what is not a data file
// and keep what it accepts inside the range it names, and the pages must
// agree with their count and stay inside their strips.
#include <algorithm>

#include "fuzz_input.h"
#include "print/spooler_pages.h"

namespace {

using namespace tarvo;

// Checks each page and line as it comes.
class CheckedPages : public SpoolPageSink {
  public:
    CheckedPages(std::size_t widest, std::size_t lines) : widest_(widest), lines_(lines) {}
    bool beginPage(int strip) override {
        fuzz::require(strip >= lastStrip_);
        lastStrip_ = strip;
        ++pages;
        inPage_ = 0;
        return true;
    }
    bool line(std::string_view text) override {
        fuzz::require(text.size() <= widest_);
        fuzz::require(text.empty() || text.back() != ' ');
        fuzz::require(++inPage_ <= lines_);
        return true;
    }
    bool endPage() override { return true; }
    std::size_t pages = 0;

  private:
    std::size_t widest_, lines_;
    int lastStrip_ = 0;
    std::size_t inPage_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // Three bytes choose the page: columns, lines, and the fit switches.
    SpoolPageShape shape;
    shape.columns = 1 + in.byte() % 140;
    shape.lines = 1 + in.byte() % 70;
    const uint8_t fit = in.byte();
    shape.fitHorizontally = fit & 1;
    shape.fitVertically = fit & 2;
    const std::string_view bytes = in.rest();
    std::string error;
    const auto read = readSpoolerData(bytes, error);
    if (!read) {
        fuzz::require(!error.empty());
        return 0;
    }
    const SpoolData& d = *read;
    fuzz::require(d.widths.size() == std::size_t(d.lastColumn - d.firstColumn + 1));
    // Every record takes at least its 7-byte head.
    fuzz::require(d.cells.size() * 7 <= bytes.size());
    for (const SpoolCell& c : d.cells) {
        fuzz::require(c.row >= d.firstRow && c.row <= d.lastRow);
        fuzz::require(c.column >= d.firstColumn && c.column <= d.lastColumn);
        fuzz::require(d.widths[std::size_t(c.column - d.firstColumn)] != 0);
    }
    const std::size_t pages = countSpoolPages(d, shape);
    const std::size_t rows = std::size_t(d.lastRow - d.firstRow + 1);
    const std::size_t perPage = shape.fitVertically ? rows : std::size_t(shape.lines);
    // Laying out is linear in the lines; the big ones only slow the search.
    if (pages * std::min(perPage, rows) > 20000) return 0;
    int length = 0;
    spooledColumnStarts(d, &length);
    const std::size_t widest =
        shape.fitHorizontally ? std::size_t(length) : std::size_t(shape.columns);
    CheckedPages checked(widest, perPage);
    fuzz::require(layOutSpoolPages(d, shape, checked));
    fuzz::require(checked.pages == pages);
    return 0;
}
