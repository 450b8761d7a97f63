// The spooler's side of the data file: reading it back (every field
// checked, so a damaged or foreign file is refused with a reason), the
// command tail's switches, and the cells laid out as lines of text on pages
// of a given size, split into strips of columns and runs of rows unless
// the range is to be fitted across or down the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The spooler program's exit codes, chosen among the results the hand-off
// reports: each names the message the user then sees.
namespace spooler_exit {
inline constexpr int kPrinted = 0;
inline constexpr int kUsage = 2;                // a command line of no hand-off: not reported
inline constexpr int kBadDataFile = 11;         // 340
inline constexpr int kDataFileMissing = 53;     // 364 "File not found"
inline constexpr int kDeviceError = 57;         // 378
inline constexpr int kPrinterUnavailable = 68;  // 378
inline constexpr int kCannotWrite = 75;         // 373
}  // namespace spooler_exit

struct SpoolCell {
    int row = 0, column = 0;
    char kind = 0;  // R, L, C, D or B
    std::string text;
};

struct SpoolData {
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    std::vector<std::uint8_t> widths;  // first to last column; 0 hidden
    std::vector<SpoolCell> cells;      // as the file lists them
};

// The data file's contents, or nothing with `error` saying what is wrong.
std::optional<SpoolData> readSpoolerData(std::string_view bytes, std::string& error);

struct SpoolSwitches {
    std::string application;  // the first word: the application without extension
    std::string port;         // after /P:
    bool portrait = false, landscape = false, nfd = false;
    bool fitHorizontally = false, fitVertically = false;  // /FIT sets both
};

// The command tail's words after the program name; nothing with `error`
// for a word that is no switch of ours or a missing application or port.
std::optional<SpoolSwitches> parseSpoolerSwitches(const std::vector<std::string>& words,
                                                  std::string& error);

struct SpoolPage {
    int strip = 0;  // 0-based strip of columns
    std::vector<std::string> lines;
};

// Every row of the range as one line of text: each shown column at its
// width, numbers and right-aligned texts against their column's right edge,
// centred texts centred, left texts from the column's start and running on
// over empty columns to the right; a number too wide for its column shows
// asterisks as on screen.
std::vector<std::string> spooledLines(const SpoolData& data);

// The line positions where each shown column starts, and the line length.
std::vector<int> spooledColumnStarts(const SpoolData& data, int* lineLength = nullptr);

// How the cells go onto pages: strips of whole columns at most `columns`
// wide (a column wider than the page is a strip of its own, cut at the
// page's edge), each strip with all of its rows, `lines` to a page, before
// the next strip begins. Fitted horizontally: one strip as wide as the
// range; fitted vertically: all rows of a strip on one page.
struct SpoolPageShape {
    int columns = 80, lines = 60;
    bool fitHorizontally = false, fitVertically = false;
};

// The most pages one job may make. A data file of a few hundred bytes can
// name a range of 32,767 rows by 256 columns 255 wide; laid out it would be
// hundreds of thousands of empty pages, so such a job is refused instead.
inline constexpr std::size_t kMaxSpoolPages = 100000;

// How many pages the shape makes, without laying them out.
std::size_t countSpoolPages(const SpoolData& data, const SpoolPageShape& shape);

// Takes the pages a line at a time: no page is ever held whole. A false
// return stops the layout.
class SpoolPageSink {
  public:
    virtual ~SpoolPageSink() = default;
    virtual bool beginPage(int strip) = 0;
    virtual bool line(std::string_view text) = 0;  // trailing blanks cut
    virtual bool endPage() = 0;
};

// Lays the pages out into `sink`, one line at a time, in the order they
// print. False when the sink stopped it.
bool layOutSpoolPages(const SpoolData& data, const SpoolPageShape& shape, SpoolPageSink& sink);

// The same pages collected (for callers that want them whole).
std::vector<SpoolPage> layOutSpoolPages(const SpoolData& data, int pageColumns, int pageLines,
                                        bool fitHorizontally, bool fitVertically);

}  // namespace tarvo
