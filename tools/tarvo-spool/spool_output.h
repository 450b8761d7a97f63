// tarvo-spool's two kinds of output: pages as PDF (cairo, a monospaced
// font) and pages as lines of text for a print file or a printer. Both take
// the pages a line at a time, so a long job never sits in memory whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "print/spooler_pages.h"

namespace tarvo {

struct SpoolLayout {
    bool landscape = false;
    bool fitHorizontally = false, fitVertically = false;
    bool formFeeds = true;  // between pages of text
};

enum class SpoolOutcome {
    kWritten,
    kTooManyPages,  // the job would make more than kMaxSpoolPages pages
    kWriteFailed,
};

// Text pages: each line ends with a line feed, pages are separated by a
// form feed (unless `formFeeds` is off). `write` gets them a page at a
// time; a false return stops the job.
SpoolOutcome writeSpoolText(const SpoolData& data, const SpoolLayout& layout,
                            const std::function<bool(std::string_view)>& write, std::string& error);

// Writes a PDF file at `hostPath` (a temporary file beside it renamed when
// complete); `error` says why when it is not written. `pageCount` gets the
// number of pages.
SpoolOutcome writeSpoolPdf(const SpoolData& data, const SpoolLayout& layout,
                           const std::string& hostPath, std::string& error,
                           int* pageCount = nullptr);

// The refusal of a job with too many pages.
std::string tooManyPagesError(std::size_t pages);

}  // namespace tarvo
