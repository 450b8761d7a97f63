/*
 * Lays a worksheet range out as pages of text with headers, footers, borders and printer codes,
 * and sends them line by line. printRange splits the columns into strips that fit between the
 * margins, printStrip walks the rows of one strip, and printRow opens and closes pages as the
 * paper position demands. endLine is the one place that counts lines, so line ends have to pass
 * through it. A failed send or a stop request sets a flag that the status returned at the end is
 * made from.
 */
#include "print/print_pages.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "screen/cell_text.h"
#include "screen/worksheet_view.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool allBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// The parts of a header between its bars, at most three.
std::vector<std::string> headerParts(std::string_view text) {
    // Starts with one part, so the caller can use the first without a test. Bars after the second
    // are kept as text: "a|b|c|d" gives "a", "b" and "c|d".
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '|' && parts.size() < 3)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

}  // namespace

std::string headerDate(const DateTime& today) {
    // Keeps the offset into the month names inside the table, which has three letters for each
    // month.
    const int month = std::clamp(today.month, 1, 12);
    char buffer[32];
    // Years of the 1900s print as two digits, so 1991 gives 91 and 1905 gives 05; other years
    // print in full, as 2005 does.
    const bool shortYear = today.year >= 1900 && today.year <= 1999;
    std::snprintf(buffer, sizeof buffer, "%02d-%.3s-%0*d", today.day, kMonthNames + 3 * (month - 1),
                  shortYear ? 2 : 1, shortYear ? today.year - 1900 : today.year);
    return buffer;
}

std::string headerLine(std::string_view text, int page, const DateTime& today, int width) {
    // One quote is taken from each end if present. The second test checks for emptiness again
    // because the text may have been a single quote.
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
    std::string expanded;
    const std::string number = std::to_string(page);
    const std::string date = headerDate(today);
    for (char c : text) {
        if (c == '#')
            expanded += number;
        else if (c == '@')
            expanded += date;
        else
            expanded.push_back(c);
    }
    const std::vector<std::string> parts = headerParts(expanded);
    width = std::max(width, 0);
    std::string line(size_t(width), ' ');
    // Text beyond the width is cut, a start left of the line moves to column 0, and a later part
    // overwrites an earlier one where they meet.
    auto put = [&](const std::string& part, int at) {
        at = std::max(at, 0);
        for (size_t i = 0; i < part.size() && at + int(i) < width; ++i)
            line[size_t(at) + i] = part[i];
    };
    put(parts[0], 0);
    // Centred, with an odd space left on the right: a part of 9 characters in a width of 72 starts
    // at 31.
    if (parts.size() > 1) put(parts[1], (width - int(parts[1].size())) / 2);
    if (parts.size() > 2) put(parts[2], width - int(parts[2].size()));
    return trimRight(line);
}

bool pageLayoutFits(const PrintSettings& s) {
    if (s.unformatted) return true;
    // The 6 lines are the header with two blank lines below it and the footer with two above it. A
    // length of 66 with margins of 2 and 2 leaves 56 lines for rows, and the strict comparison
    // keeps at least one.
    return s.topMargin + s.bottomMargin + 6 < s.pageLength && s.leftMargin < s.rightMargin;
}

PagePrinter::PagePrinter(PrintSheet sheet, const PrintSettings& settings, DateTime today,
                         PaperPosition& paper, PrintOutput& out, PageEvents events)
    : sheet_(sheet),
      s_(settings),
      today_(today),
      paper_(paper),
      out_(out),
      events_(std::move(events)) {}

int PagePrinter::rightLimit() const {
    // Large enough to mean no limit, yet far enough below INT_MAX that adding a column width to it
    // cannot overflow.
    return formatted() ? s_.rightMargin : INT_MAX / 4;
}

int PagePrinter::widthOf(int column) const {
    const WorksheetView& v = sheet_.view;
    if (column < 1 || column > 256) return v.current().defaultWidth;
    // Columns count from 1 and the array from 0. A stored width of 0 means that the column follows
    // the window's default.
    const int own = v.columnWidth[size_t(column - 1)];
    return own != 0 ? own : v.current().defaultWidth;
}

bool PagePrinter::hidden(int column) const {
    return sheet_.view.columnHidden(column);
}

// Splits the range's visible columns into first and last pairs, one pair for each pass down the
// rows. The starting position includes the border columns, because buildLine repeats them in each
// strip.
std::vector<std::pair<int, int>> PagePrinter::strips() const {
    std::vector<std::pair<int, int>> out;
    const StoredRange& r = s_.range;
    if (!r.isSet()) return out;
    int base = leftMargin();
    if (s_.hasBorderColumns())
        for (int c = s_.borders.firstColumn; c <= s_.borders.lastColumn; ++c)
            if (!hidden(c)) base += widthOf(c) + s_.columnGap;
    int position = 0;
    for (int c = r.firstColumn; c <= r.lastColumn; ++c) {
        if (hidden(c)) continue;
        const int width = widthOf(c);
        // From position 4 with width 9, no gap and a right margin of 76, eight columns end exactly
        // at 76 and the ninth opens a new strip. A column too wide for the page still gets a strip
        // of its own, so the split always moves on.
        if (out.empty() || position + width > rightLimit()) {
            out.push_back({c, c});
            position = base;
        }
        out.back().second = c;
        position += width + s_.columnGap;
    }
    return out;
}

bool PagePrinter::send(std::string_view bytes) {
    // Once a send has failed nothing more is sent, so callers may check late without mixing
    // further output in.
    if (failed_) return false;
    if (!out_.send(bytes)) failed_ = true;
    return !failed_;
}

bool PagePrinter::sendCodes(std::string_view codes) {
    // Printer codes are left out of files, which counts as success unless an earlier send failed.
    if (out_.isFile() || codes.empty()) return !failed_;
    return send(decodePrinterCodes(codes));
}

bool PagePrinter::endLine(bool doubled) {
    std::string end = "\r";
    if (out_.isFile() || s_.defaults.lineFeed) end += '\n';
    if (doubled) end += out_.isFile() ? "\r\n" : "\n";
    if (!send(end)) return false;
    paper_.line += doubled ? 2 : 1;
    const int length = std::max(s_.pageLength, 1);
    while (paper_.line > length) paper_.line -= length;
    return true;
}

bool PagePrinter::blankLine() {
    return endLine(false);
}

bool PagePrinter::sendLine(const Line& line) {
    std::string text = trimRight(line.text);
    if (!out_.isFile() && !line.emphasis.empty()) {
        const std::string on = decodePrinterCodes(s_.emphasisOn);
        const std::string off = decodePrinterCodes(s_.emphasisOff);
        // Adjacent emphasized cells make one span.
        std::vector<std::pair<int, int>> spans;
        for (auto span : line.emphasis) {
            if (!spans.empty() && spans.back().second >= span.first)
                spans.back().second = std::max(spans.back().second, span.second);
            else
                spans.push_back(span);
        }
        // Trimming may have removed blanks that an emphasized cell covers, so the text is padded
        // to the end of the last span before codes are inserted there.
        if (int(text.size()) < spans.back().second) text.resize(size_t(spans.back().second), ' ');
        // From the right, so the positions to the left stay where they were.
        for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
            text.insert(size_t(it->second), off);
            text.insert(size_t(it->first), on);
        }
    }
    return send(text) && endLine(s_.doubleSpacing);
}

void PagePrinter::putCell(Line& line, int& position, int column, int row, int width) {
    const int start = position;
    // Advanced before the cell is looked up, so an empty cell still takes its width and the
    // columns after it stay aligned.
    position += width + s_.columnGap;
    CellStore& store = sheet_.store;
    if (!store.cellLocate(column, row)) return;
    const CellRecord record = store.current();
    const CellFormat format = fetchCellFormat(record, store.formats(),
                                              sheet_.view.current().defaultFormat, sheet_.formats);
    const int limit = rightLimit();
    if (format.unprotected && start < limit)
        line.emphasis.push_back({start, std::min(start + width, limit)});
    std::string text;
    if (!format.hidden && record.state() == CellFlags::kStateValue &&
        (record.isLabel() || record.isString()))
        text = store.getText();
    const std::string shown = recordDisplayText(record, text, format, width, sheet_.formats);
    // An empty-looking cell leaves a long label on its left showing, as on
    // screen; any other cell covers its own columns.
    if (allBlank(shown)) return;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int at = start + int(i);
        if (at >= limit) break;
        if (int(line.text.size()) <= at) line.text.resize(size_t(at) + 1, ' ');
        line.text[size_t(at)] = shown[i];
    }
}

PagePrinter::Line PagePrinter::buildLine(int row, int firstColumn, int lastColumn) {
    Line line;
    int position = leftMargin();
    line.text.assign(size_t(position), ' ');
    if (s_.hasBorderColumns())
        for (int c = s_.borders.firstColumn; c <= s_.borders.lastColumn; ++c)
            if (!hidden(c)) putCell(line, position, c, row, widthOf(c));
    for (int c = firstColumn; c <= lastColumn; ++c)
        if (!hidden(c)) putCell(line, position, c, row, widthOf(c));
    return line;
}

bool PagePrinter::topOfPage(int firstColumn, int lastColumn) {
    for (int i = 0; i < s_.topMargin; ++i)
        if (!blankLine()) return false;
    if (!sendCodes(s_.topOfPage)) return false;
    const std::string header =
        headerLine(s_.header, paper_.page, today_, s_.rightMargin - s_.leftMargin);
    if (!send(trimRight(std::string(size_t(s_.leftMargin), ' ') + header)) || !endLine(false))
        return false;
    if (!sendCodes(s_.afterHeader)) return false;
    if (!blankLine() || !blankLine()) return false;
    if (s_.hasBorderRows())
        for (int r = s_.borders.firstRow; r <= s_.borders.lastRow; ++r)
            if (!sendLine(buildLine(r, firstColumn, lastColumn))) return false;
    return true;
}

bool PagePrinter::pageBreak() {
    if (!formatted()) return true;
    const int footerLine = s_.pageLength - s_.bottomMargin;
    while (paper_.line < footerLine)
        if (!blankLine()) return false;
    if (!sendCodes(s_.beforeFooter)) return false;
    const std::string footer =
        headerLine(s_.footer, paper_.page, today_, s_.rightMargin - s_.leftMargin);
    if (!send(trimRight(std::string(size_t(s_.leftMargin), ' ') + footer)) || !endLine(false))
        return false;
    ++paper_.page;
    while (paper_.line != 1)
        if (!blankLine()) return false;
    // Asked after the page is finished and counted, so a refusal leaves the paper at the top of
    // the next page.
    if (s_.defaults.waitBetweenPages && events_.waitForNextPage && !events_.waitForNextPage())
        stopped_ = true;
    return !stopped_;
}

bool PagePrinter::printRow(int row, int firstColumn, int lastColumn) {
    if (events_.breakPending && events_.breakPending()) {
        stopped_ = true;
        return false;
    }
    if (formatted()) {
        // A page that has only its header and borders so far takes the row
        // even when they filled it: every page moves the print on.
        if (!freshPage_ && paper_.line > s_.pageLength - s_.bottomMargin - 3 && !pageBreak())
            return false;
        if (paper_.line == 1) {
            if (!topOfPage(firstColumn, lastColumn)) return false;
            freshPage_ = true;
        }
    }
    // A non-printing label in the range's first column controls the print instead of appearing in
    // it: "::" ends the page, a leading bar sends the rest as printer codes, and other text skips
    // the row. An empty one prints as usual.
    CellStore& store = sheet_.store;
    if (store.cellLocate(s_.range.firstColumn, row)) {
        const CellRecord& first = store.current();
        if (first.isLabel() &&
            (first.flags & CellFlags::kAlignMask) == CellFlags::kAlignNonPrinting) {
            const std::string text = store.getText();
            if (text.rfind("::", 0) == 0) return pageBreak();
            if (!text.empty() && text[0] == '|') return sendCodes(std::string_view(text).substr(1));
            if (!text.empty()) return true;
        }
    }
    // Cleared only when a row is really printed; control rows leave the page counted as fresh.
    freshPage_ = false;
    return sendLine(buildLine(row, firstColumn, lastColumn));
}

PrintStatus PagePrinter::printStrip(int firstColumn, int lastColumn) {
    if (!formatted() && s_.hasBorderRows())
        for (int r = s_.borders.firstRow; r <= s_.borders.lastRow; ++r)
            if (!sendLine(buildLine(r, firstColumn, lastColumn))) return PrintStatus::kWriteFailed;
    for (int row = s_.range.firstRow; row <= s_.range.lastRow; ++row)
        if (!printRow(row, firstColumn, lastColumn)) break;
    // printRow returns false for both a failure and a stop, so the flags tell them apart.
    if (failed_) return PrintStatus::kWriteFailed;
    if (stopped_) return PrintStatus::kStopped;
    return PrintStatus::kDone;
}

PrintStatus PagePrinter::printRange() {
    // The setup codes go out once, before the first strip. No page break follows the last row, so
    // a later print continues below it.
    if (!sendCodes(s_.setup)) return PrintStatus::kWriteFailed;
    for (auto [first, last] : strips()) {
        const PrintStatus status = printStrip(first, last);
        if (status != PrintStatus::kDone) return status;
    }
    return PrintStatus::kDone;
}

PrintStatus PagePrinter::advanceLine() {
    return blankLine() ? PrintStatus::kDone : PrintStatus::kWriteFailed;
}

PrintStatus PagePrinter::advancePage() {
    if (formatted()) {
        // The return value is not needed, because the flags tested below record why it ended
        // early.
        pageBreak();
    } else {
        while (!failed_ && paper_.line != 1) blankLine();
    }
    if (failed_) return PrintStatus::kWriteFailed;
    return stopped_ ? PrintStatus::kStopped : PrintStatus::kDone;
}

}  // namespace tarvo
