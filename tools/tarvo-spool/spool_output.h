// tarvo-spool's two kinds of output: pages as PDF (cairo, a monospaced
// font) and pages as lines of text for a print file or a printer.
#pragma once

#include <string>

#include "print/spooler_pages.h"

namespace tarvo {

struct SpoolLayout {
    bool landscape = false;
    bool fitHorizontally = false, fitVertically = false;
    bool formFeeds = true;  // between pages of text
};

// Text pages: each line ends with a line feed, pages are separated by a
// form feed (unless `formFeeds` is off).
std::string spoolText(const SpoolData& data, const SpoolLayout& layout);

// Writes a PDF file at `hostPath` (a temporary file beside it renamed when
// complete); false with `error` when it cannot be written. `pageCount`
// gets the number of pages.
bool writeSpoolPdf(const SpoolData& data, const SpoolLayout& layout, const std::string& hostPath,
                   std::string& error, int* pageCount = nullptr);

}  // namespace tarvo
