// Pages: the print range laid out in vertical strips of the columns that fit
// between the margins, each row as the screen shows its cells at their
// widths, with border columns and rows, header and footer, page breaks,
// printer codes and emphasis. The bytes go to a PrintOutput; printer codes
// (setup string, emphasis and the page codes) go only to printers, never
// into print files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "print/print_settings.h"

namespace tarvo {

class CellStore;
struct FormatSettings;
struct WorksheetView;

class PrintOutput {
  public:
    virtual ~PrintOutput() = default;
    // False when the bytes could not be written.
    virtual bool send(std::string_view bytes) = 0;
    // A print file takes no printer codes and ends every line with a line
    // feed (no printer adds one).
    virtual bool isFile() const = 0;
};

// The worksheet as the screen shows it: cells, column widths, hidden
// columns and the current window's default width and format.
struct PrintSheet {
    CellStore& store;
    const WorksheetView& view;
    const FormatSettings& formats;
};

// Where the paper stands, kept from one command to the next.
struct PaperPosition {
    int page = 1;
    int line = 1;  // line 1: the top of a page
};

struct PageEvents {
    // Wait between pages: message 233 until Enter; false stops printing.
    std::function<bool()> waitForNextPage;
    // Ctrl-Break: printing stops at the next line.
    std::function<bool()> breakPending;
};

enum class PrintStatus { kDone, kWriteFailed, kStopped };

// A header or footer text for page `page` on `today`, `width` columns wide
// (quotes around it removed, # the page, @ the date, parts split at |).
std::string headerLine(std::string_view text, int page, const DateTime& today, int width);
// The date as headers show it: 05-Mar-87, 25-Dec-2026.
std::string headerDate(const DateTime& today);

// Unless unformatted, the page must hold at least one printed line.
bool pageLayoutFits(const PrintSettings& settings);

class PagePrinter {
  public:
    PagePrinter(PrintSheet sheet, const PrintSettings& settings, DateTime today,
                PaperPosition& paper, PrintOutput& out, PageEvents events = {});

    // Go: the setup string, then the print range.
    PrintStatus printRange();
    // Line: one line feed.
    PrintStatus advanceLine();
    // Page: to the top of the next page, with the footer.
    PrintStatus advancePage();

    // The strips of the range: first and last column of each.
    std::vector<std::pair<int, int>> strips() const;

  private:
    struct Line {
        std::string text;
        // Spans of emphasized (unprotected) cells: [begin, end).
        std::vector<std::pair<int, int>> emphasis;
    };

    bool formatted() const { return !s_.unformatted; }
    int leftMargin() const { return formatted() ? s_.leftMargin : 0; }
    // The first position past the right margin; no limit when unformatted.
    int rightLimit() const;
    int widthOf(int column) const;
    bool hidden(int column) const;

    bool send(std::string_view bytes);
    bool sendCodes(std::string_view codes);
    bool endLine(bool doubled);
    bool blankLine();
    bool sendLine(const Line& line);
    bool topOfPage(int firstColumn, int lastColumn);
    bool pageBreak();
    bool printRow(int row, int firstColumn, int lastColumn);
    // Lays out one row: border columns and the strip's columns.
    Line buildLine(int row, int firstColumn, int lastColumn);
    void putCell(Line& line, int& position, int column, int row, int width);
    PrintStatus printStrip(int firstColumn, int lastColumn);

    PrintSheet sheet_;
    const PrintSettings& s_;
    DateTime today_;
    PaperPosition& paper_;
    PrintOutput& out_;
    PageEvents events_;
    bool failed_ = false;
    bool stopped_ = false;
    bool freshPage_ = false;  // only the header and borders on this page so far
};

}  // namespace tarvo
