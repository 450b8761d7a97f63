/*
 * Turns the spooled cells into plain text on a fixed grid chosen by orientation. writeSpoolText()
 * counts the pages, then layOutSpoolPages() fills a TextPages, which passes each finished page to
 * the caller's `write`; finish() must follow the last page to send the closing form feed.
 */
#include "spool_output.h"

namespace tarvo {

namespace {

// Text pages for a printer at 10 characters an inch: 80 across and 60 down
// in portrait, 132 across (condensed) and 45 down in landscape.
constexpr int kTextColumns = 80, kTextLines = 60;
constexpr int kLandscapeColumns = 132, kLandscapeLines = 45;

// Gathers one page and hands it on when it is complete.
class TextPages : public SpoolPageSink {
  public:
    // `write` is kept by reference and must outlive this object.
    TextPages(bool formFeeds, const std::function<bool(std::string_view)>& write)
        : formFeeds_(formFeeds), write_(write) {}
    bool beginPage(int) override {
        // The feed leads the next page, so three pages go out as text, feed and text, feed and
        // text, with a last feed from finish().
        if (pages_++ > 0 && formFeeds_) page_ += '\f';
        return true;
    }
    bool line(std::string_view text) override {
        page_ += text;
        page_ += '\n';
        return true;
    }
    bool endPage() override { return flush(); }
    bool finish() {
        if (formFeeds_ && pages_ > 0) page_ += '\f';
        return flush();
    }

  private:
    bool flush() {
        // An empty page is not passed on and counts as success.
        const bool ok = page_.empty() || write_(page_);
        page_.clear();
        return ok;
    }
    bool formFeeds_;
    const std::function<bool(std::string_view)>& write_;
    std::string page_;
    std::size_t pages_ = 0;
};

}  // namespace

std::string tooManyPagesError(std::size_t pages) {
    return "the range would make " + std::to_string(pages) + " pages; at most " +
           std::to_string(kMaxSpoolPages) + " are printed";
}

SpoolOutcome writeSpoolText(const SpoolData& data, const SpoolLayout& layout,
                            const std::function<bool(std::string_view)>& write,
                            std::string& error) {
    SpoolPageShape shape;
    shape.columns = layout.landscape ? kLandscapeColumns : kTextColumns;
    shape.lines = layout.landscape ? kLandscapeLines : kTextLines;
    shape.fitHorizontally = layout.fitHorizontally;
    shape.fitVertically = layout.fitVertically;
    // Counting comes first, so a refused job has sent nothing to the printer or file.
    if (const std::size_t pages = countSpoolPages(data, shape); pages > kMaxSpoolPages) {
        error = tooManyPagesError(pages);
        return SpoolOutcome::kTooManyPages;
    }
    TextPages pages(layout.formFeeds, write);
    // finish() runs only after a complete layout, so a stopped job gets no closing feed.
    if (!layOutSpoolPages(data, shape, pages) || !pages.finish()) {
        error = "the pages could not be written";
        return SpoolOutcome::kWriteFailed;
    }
    return SpoolOutcome::kWritten;
}

}  // namespace tarvo
