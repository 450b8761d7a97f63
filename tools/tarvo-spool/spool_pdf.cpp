/*
 * Draws the spooled cells as a PDF through one cairo context. writeSpoolPdf() reserves a temporary
 * file and opens the surface on it, geometryFor() measures the font and settles text size and page
 * grid, and layOutSpoolPages() then feeds PdfPages line by line. The context carries state between
 * these steps: the font must be selected before it is measured, and the size geometryFor() sets
 * last is the one the pages are drawn in. The temporary file takes the final name only after cairo
 * reports success.
 */
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "core/cp437.h"
#include "spool_output.h"

namespace tarvo {

namespace {

// US Letter in points, a half-inch margin all round, 10-point text with
// lines 1.2 times as high.
constexpr double kPaperShort = 612, kPaperLong = 792, kMargin = 36;
constexpr double kFontSize = 10, kLineFactor = 1.2;
// Fitting shrinks the text, never below this.
constexpr double kSmallestFont = 1;
constexpr const char* kFontFamily = "DejaVu Sans Mono";

struct Geometry {
    double width, height;  // the paper
    double fontSize, advance, lineHeight, ascent;
    int columns, lines;  // what fits inside the margins
};

// Portrait leaves 612 - 72 = 540 by 720 points inside the margins. With an advance of 0.6 per
// point, 10-point text is 6 points wide and 12 high, which gives 90 columns and 60 lines.
Geometry geometryFor(cairo_t* cr, const SpoolData& data, const SpoolLayout& layout) {
    Geometry g{};
    g.width = layout.landscape ? kPaperLong : kPaperShort;
    g.height = layout.landscape ? kPaperShort : kPaperLong;
    const double textWidth = g.width - 2 * kMargin, textHeight = g.height - 2 * kMargin;
    // Measuring at size 1 gives the advance per point, which scales to any size; one digit is
    // enough because the font is monospaced.
    cairo_set_font_size(cr, 1);
    cairo_text_extents_t one;
    cairo_text_extents(cr, "0", &one);
    const double advancePerPoint = one.x_advance > 0 ? one.x_advance : 0.6;
    int lineLength = 0;
    spooledColumnStarts(data, &lineLength);
    const int rows = data.lastRow - data.firstRow + 1;
    double size = kFontSize;
    // Each fit can only lower the size, and with both the smaller one wins. At 0.6 per point a
    // 120-character line needs 540 / 72 = 7.5 points, and 100 rows need 720 / 120 = 6, so the text
    // is set at 6.
    if (layout.fitHorizontally && lineLength > 0)
        size = std::min(size, textWidth / (lineLength * advancePerPoint));
    if (layout.fitVertically && rows > 0) size = std::min(size, textHeight / (rows * kLineFactor));
    // At this floor a range may still not fit: 1000 rows would need 0.6 points, but at 1 point a
    // page holds 600 lines.
    size = std::max(size, kSmallestFont);
    cairo_set_font_size(cr, size);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    g.fontSize = size;
    g.advance = advancePerPoint * size;
    g.lineHeight = size * kLineFactor;
    g.ascent = font.ascent;
    // A part of a column or line is dropped, and at least one of each remains so that the grid is
    // never empty.
    g.columns = std::max(1, static_cast<int>(textWidth / g.advance));
    g.lines = std::max(1, static_cast<int>(textHeight / g.lineHeight));
    return g;
}

void selectFont(cairo_t* cr) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

// Draws each line as it comes, and ends each page as it is complete.
class PdfPages : public SpoolPageSink {
  public:
    // Neither the context nor the geometry is owned; both must outlive this object.
    PdfPages(cairo_t* cr, const Geometry& g) : cr_(cr), g_(g) {}
    bool beginPage(int) override {
        // cairo places text by its baseline, so the first one lies an ascent below the top margin.
        baseline_ = kMargin + g_.ascent;
        return true;
    }
    bool line(std::string_view text) override {
        // An empty line draws nothing but still moves the baseline down, so blank rows keep their
        // height.
        if (!text.empty()) {
            cairo_move_to(cr_, kMargin, baseline_);
            cairo_show_text(cr_, cp437ToUtf8(text).c_str());
        }
        baseline_ += g_.lineHeight;
        // An error stays set in a cairo context, so this also catches one from an earlier call.
        return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
    }
    bool endPage() override {
        cairo_show_page(cr_);
        ++pages;
        return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
    }
    int pages = 0;

  private:
    cairo_t* cr_;
    const Geometry& g_;
    double baseline_ = 0;
};

// The font caches go too: the program ends soon after, and a leak check at
// exit sees only what is really lost.
void releaseFonts() {
    // cairo has to let go of its fonts before fontconfig shuts down, and the context and surface
    // must already be destroyed when this is called.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace

SpoolOutcome writeSpoolPdf(const SpoolData& data, const SpoolLayout& layout,
                           const std::string& hostPath, std::string& error, int* pageCount) {
    std::string temporary = hostPath + ".XXXXXX";
    // The descriptor serves only to reserve the name and set the mode; cairo opens the file again
    // by its path.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a file beside " + hostPath;
        return SpoolOutcome::kWriteFailed;
    }
    // Made private; the finished file gets the permissions a new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // The surface needs its size before there is a context to measure with, so the choice made in
    // geometryFor() is repeated here and must stay the same.
    const double width = layout.landscape ? kPaperLong : kPaperShort;
    const double height = layout.landscape ? kPaperShort : kPaperLong;
    cairo_surface_t* surface = cairo_pdf_surface_create(temporary.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    selectFont(cr);
    const Geometry g = geometryFor(cr, data, layout);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // A job with too many pages is refused before a page is drawn.
    const SpoolPageShape shape{g.columns, g.lines, layout.fitHorizontally, layout.fitVertically};
    const std::size_t count = countSpoolPages(data, shape);
    if (count > kMaxSpoolPages) {
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        releaseFonts();
        ::unlink(temporary.c_str());
        error = tooManyPagesError(count);
        return SpoolOutcome::kTooManyPages;
    }
    PdfPages pages(cr, g);
    // The result can be ignored because PdfPages returns false only when the context holds an
    // error, which is read next.
    layOutSpoolPages(data, shape, pages);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so the surface is asked for errors only
    // afterwards. An earlier error from the context is kept.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    releaseFonts();
    if (status != CAIRO_STATUS_SUCCESS) {
        ::unlink(temporary.c_str());
        error = std::string("cannot write the PDF: ") + cairo_status_to_string(status);
        return SpoolOutcome::kWriteFailed;
    }
    if (::rename(temporary.c_str(), hostPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        error = "cannot write " + hostPath;
        return SpoolOutcome::kWriteFailed;
    }
    if (pageCount) *pageCount = pages.pages;
    return SpoolOutcome::kWritten;
}

}  // namespace tarvo
