/*
 * Reads a spooler data file back into cells, parses the command tail's words, and lays the cells
 * out as text lines on pages. readSpoolerData checks the ranges that the layout code then uses as
 * indexes without checking again, so data built in another way must keep the same rules. SpoolRows
 * sorts the cells by row and column and renders any slice of a row's line. spoolStrips and
 * rowsPerPage decide where pages break, and both the page count and the layout use them, so the
 * two agree. Pages go out through a sink strip by strip, each strip from its top row to its last.
 */
#include "print/spooler_pages.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "print/spooler_data_file.h"

namespace tarvo {

namespace {

constexpr int kLastColumn = 256;
constexpr int kLastRow = 32767;
constexpr std::string_view kKinds = "RLCDB";

// Reads an unsigned 16-bit value, low byte first, with no bounds check: callers compare the size
// beforehand.
int wordAt(std::string_view bytes, std::size_t at) {
    return loadLittle<std::uint16_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

}  // namespace

std::optional<SpoolData> readSpoolerData(std::string_view bytes, std::string& error) {
    using namespace spooler_file;
    // The size is tested first, which keeps bytes[4] and the four header words below within the
    // data.
    if (bytes.size() < kHeaderBytes || bytes.substr(0, kMagic.size()) != kMagic || bytes[4] != 0) {
        error = "not a spooler data file";
        return std::nullopt;
    }
    SpoolData d;
    d.firstRow = wordAt(bytes, 5);
    d.lastRow = wordAt(bytes, 7);
    d.firstColumn = wordAt(bytes, 9);
    d.lastColumn = wordAt(bytes, 11);
    // Once this holds, the column count is 1 to 256 and every row or column offset from the first
    // one is non-negative.
    if (d.firstRow < 1 || d.firstRow > d.lastRow || d.lastRow > kLastRow || d.firstColumn < 1 ||
        d.firstColumn > d.lastColumn || d.lastColumn > kLastColumn) {
        error = "the range in the header is not a range of the worksheet";
        return std::nullopt;
    }
    // Columns 2 to 5, for example, have 4 width bytes, so the first record starts at byte 13 + 4 =
    // 17.
    const std::size_t columns = static_cast<std::size_t>(d.lastColumn - d.firstColumn + 1);
    std::size_t at = kHeaderBytes;
    if (bytes.size() < at + columns) {
        error = "the file ends inside the column widths";
        return std::nullopt;
    }
    d.widths.assign(bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + columns));
    at += columns;
    // Each round consumes at least a record head, so the loop ends even on damaged input: at the
    // end record, or with an error when the bytes run out.
    while (true) {
        if (bytes.size() < at + kRecordHeadBytes) {
            error = "the file ends before its end record";
            return std::nullopt;
        }
        SpoolCell cell;
        cell.row = wordAt(bytes, at);
        cell.column = wordAt(bytes, at + 2);
        cell.kind = bytes[at + 4];
        const std::size_t length = static_cast<std::size_t>(wordAt(bytes, at + 5));
        at += kRecordHeadBytes;
        // The end record is a head of zeros. It has to be recognised before the range check, which
        // would refuse its row 0.
        if (cell.row == 0 && cell.column == 0 && cell.kind == 0 && length == 0) break;
        // `at` is already past the head here, so the head's size is taken off to name the byte
        // where the record begins.
        const std::string where = " at byte " + std::to_string(at - kRecordHeadBytes);
        if (cell.row < d.firstRow || cell.row > d.lastRow || cell.column < d.firstColumn ||
            cell.column > d.lastColumn) {
            error = "a cell outside the range" + where;
            return std::nullopt;
        }
        // The check above makes this index valid. Refusing hidden columns means that every
        // accepted cell has a column at least one character wide.
        if (d.widths[static_cast<std::size_t>(cell.column - d.firstColumn)] == 0) {
            error = "a cell in a hidden column" + where;
            return std::nullopt;
        }
        if (cell.kind == 0 || kKinds.find(cell.kind) == std::string_view::npos) {
            error = "a cell of an unknown kind" + where;
            return std::nullopt;
        }
        if (bytes.size() < at + length) {
            error = "the file ends inside a cell's text" + where;
            return std::nullopt;
        }
        cell.text = std::string(bytes.substr(at, length));
        at += length;
        d.cells.push_back(std::move(cell));
    }
    // The end record must be the last thing in the file, so trailing bytes refuse the whole file.
    if (at != bytes.size()) {
        error = "bytes after the end record";
        return std::nullopt;
    }
    return d;
}

std::optional<SpoolSwitches> parseSpoolerSwitches(const std::vector<std::string>& words,
                                                  std::string& error) {
    SpoolSwitches s;
    for (const std::string& word : words) {
        // Switches are compared in upper case and so match in either case, while the port and the
        // application name are taken from the word as typed.
        const std::string upper = upperCase(word);
        // "/PORT" does not match this prefix because its third character is not a colon. When /P:
        // is given twice, the later port replaces the earlier.
        if (upper.rfind("/P:", 0) == 0) {
            s.port = word.substr(3);
        } else if (upper == "/PORT") {
            s.portrait = true;
        } else if (upper == "/LAND") {
            s.landscape = true;
        } else if (upper == "/NFD") {
            s.nfd = true;
        } else if (upper == "/HORZ") {
            s.fitHorizontally = true;
        } else if (upper == "/VERT") {
            s.fitVertically = true;
        } else if (upper == "/FIT") {
            s.fitHorizontally = s.fitVertically = true;
        } else if (!word.empty() && word[0] == '/') {
            error = "unknown switch " + word;
            return std::nullopt;
        } else if (s.application.empty()) {
            s.application = word;
        } else {
            error = "more than one application name: " + word;
            return std::nullopt;
        }
    }
    if (s.application.empty()) {
        error = "no application name";
        return std::nullopt;
    }
    // This also catches a bare "/P:" with nothing after it.
    if (s.port.empty()) {
        error = "no port (/P:)";
        return std::nullopt;
    }
    return s;
}

// A hidden column adds nothing, so it shares its start with the column after it: widths 9, 0, 12
// give starts 0, 9, 9 and a line length of 21.
std::vector<int> spooledColumnStarts(const SpoolData& data, int* lineLength) {
    std::vector<int> starts;
    int at = 0;
    for (std::uint8_t w : data.widths) {
        starts.push_back(at);
        at += w;
    }
    if (lineLength) *lineLength = at;
    return starts;
}

namespace {

// The cells of each row in column order, found without a grid of the whole
// range: cells of row r are order[rowStart[r]] .. order[rowStart[r + 1] - 1].
// Cells of one place keep the file's order, so a later one prints over an
// earlier one.
class SpoolRows {
  public:
    // Groups the cells by row with a counting sort: count per row, sum the counts into start
    // positions, then drop each cell index into its row's slots. With rows 3 to 5 and cells in
    // rows 4, 3, 4, rowStart_ becomes 0, 1, 3, 3 and order_ becomes 1, 0, 2. The extra last entry
    // lets the last row find its end like any other.
    explicit SpoolRows(const SpoolData& data) : data_(data) {
        starts_ = spooledColumnStarts(data, &length_);
        const std::size_t rows = rowCount();
        rowStart_.assign(rows + 1, 0);
        for (const SpoolCell& c : data.cells)
            ++rowStart_[static_cast<std::size_t>(c.row - data.firstRow) + 1];
        for (std::size_t r = 0; r < rows; ++r) rowStart_[r + 1] += rowStart_[r];
        order_.resize(data.cells.size());
        // A working copy that advances as slots fill; rowStart_ itself must stay as it is for
        // part.
        std::vector<std::size_t> next(rowStart_.begin(), rowStart_.end() - 1);
        for (std::size_t i = 0; i < data.cells.size(); ++i)
            order_[next[static_cast<std::size_t>(data.cells[i].row - data.firstRow)]++] = i;
        // The sort has to be stable, or two cells at one place could swap and the wrong one would
        // print on top.
        for (std::size_t r = 0; r < rows; ++r)
            std::stable_sort(order_.begin() + static_cast<long>(rowStart_[r]),
                             order_.begin() + static_cast<long>(rowStart_[r + 1]),
                             [&](std::size_t x, std::size_t y) {
                                 return data.cells[x].column < data.cells[y].column;
                             });
    }

    std::size_t rowCount() const {
        return static_cast<std::size_t>(data_.lastRow - data_.firstRow + 1);
    }
    int length() const { return length_; }
    const std::vector<int>& starts() const { return starts_; }

    // The part [first, end) of row r's line, trailing blanks cut.
    std::string part(std::size_t r, int first, int end) const {
        std::string line;
        const std::size_t rowEnd = rowStart_[r + 1];
        for (std::size_t i = rowStart_[r]; i < rowEnd; ++i) {
            const SpoolCell& c = data_.cells[order_[i]];
            // A left text runs on only over empty columns: up to the next
            // column of this row that has a cell.
            std::size_t j = i + 1;
            while (j < rowEnd && data_.cells[order_[j]].column == c.column) ++j;
            // With no further column in the row, the text may run to the end of the line.
            const int runOnEnd = j < rowEnd ? startOf(data_.cells[order_[j]].column) : length_;
            place(c, runOnEnd, first, end, line);
        }
        // For a blank or empty line the search gives npos, and npos + 1 wraps to 0, which erases
        // everything.
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }

  private:
    int startOf(int column) const {
        return starts_[static_cast<std::size_t>(column - data_.firstColumn)];
    }

    // Puts cell c's text where it shows, as far as it falls inside
    // [first, end) of the line.
    void place(const SpoolCell& c, int runOnEnd, int first, int end, std::string& line) const {
        const std::size_t k = static_cast<std::size_t>(c.column - data_.firstColumn);
        const int start = starts_[k];
        const int width = data_.widths[k];
        std::string text = c.text;
        int at = start;
        bool runOn = false;
        if (c.kind == 'D') {
            // Cuts or pads to exactly the column width; the padding blanks also cover whatever an
            // earlier text ran into this column.
            text.resize(static_cast<std::size_t>(width), ' ');
        } else if (c.kind == 'R' || c.kind == 'C') {
            // Numbers come without blanks; they keep one before the next
            // column as on screen.
            const bool number = c.kind == 'R' && (text.empty() || text.front() != ' ');
            // "12.5" becomes five characters, so in a column 9 wide it starts 4 in and ends one
            // short of the right edge.
            if (number && (text.empty() || text.back() != ' ')) text += ' ';
            const int n = static_cast<int>(text.size());
            if (n <= width) {
                // An odd blank left over by centring falls on the right: 4 characters in a width
                // of 9 start 2 in.
                at = start + (c.kind == 'R' ? width - n : (width - n) / 2);
            } else if (number) {
                // A width of 5 gives four asterisks and a blank, so a number is never shown cut
                // off.
                text = std::string(static_cast<std::size_t>(std::max(width - 1, 0)), '*') + " ";
                text.resize(static_cast<std::size_t>(width));
            } else {
                // A text too wide for its column is treated like a left text: it starts at the
                // column's start and may run on.
                runOn = true;
            }
        } else {
            runOn = true;
        }
        const int stop = runOn ? runOnEnd : start + width;
        const int room = std::max(0, std::min(stop - at, static_cast<int>(text.size())));
        // Keeps only what falls in the slice. A text of 30 characters at position 10, asked for
        // [20, 40), gives from 20 and to 40, so its characters from offset 10 on are copied. This
        // is how a text running across a strip boundary continues on the next strip.
        const int from = std::max(at, first), to = std::min(at + room, end);
        if (from >= to) return;
        const std::size_t need = static_cast<std::size_t>(to - first);
        // The line only grows, so text already placed further right stays.
        if (line.size() < need) line.resize(need, ' ');
        line.replace(static_cast<std::size_t>(from - first), static_cast<std::size_t>(to - from),
                     text, static_cast<std::size_t>(from - at),
                     static_cast<std::size_t>(to - from));
    }

    // Held by reference: the data must outlive this object and keep its cells unchanged, since
    // order_ holds indexes into them.
    const SpoolData& data_;
    std::vector<int> starts_;
    int length_ = 0;
    std::vector<std::size_t> rowStart_, order_;
};

// Strips: [first, end) line positions of whole shown columns.
std::vector<std::pair<int, int>> spoolStrips(const SpoolData& data, const SpoolPageShape& shape) {
    int length = 0;
    const std::vector<int> starts = spooledColumnStarts(data, &length);
    if (shape.fitHorizontally) return {{0, length}};
    // At least one position per page, even when the shape says zero or less.
    const int pageColumns = std::max(shape.columns, 1);
    std::vector<std::pair<int, int>> strips;
    int first = -1, end = 0;
    for (std::size_t k = 0; k < data.widths.size(); ++k) {
        const int w = data.widths[k];
        // A hidden column neither opens nor extends a strip.
        if (w == 0) continue;
        // Closes the strip before a column that would not fit whole. Three columns of 30 on a page
        // of 80 give [0, 60) and [60, 90).
        if (first >= 0 && starts[k] + w - first > pageColumns) {
            strips.push_back({first, end});
            first = -1;
        }
        if (first < 0) first = starts[k];
        // The limit matters only for a column wider than the page: 100 wide on a page of 80 ends
        // at 80, and the rest is not printed.
        end = std::min(starts[k] + w, first + pageColumns);
    }
    if (first >= 0) strips.push_back({first, end});
    // With all columns hidden, one empty strip remains, so the rows still make pages of empty
    // lines.
    if (strips.empty()) strips.push_back({0, 0});
    return strips;
}

// The result is at least 1; callers divide by it and step through the rows with it.
std::size_t rowsPerPage(const SpoolData& data, const SpoolPageShape& shape) {
    const std::size_t rows = static_cast<std::size_t>(data.lastRow - data.firstRow + 1);
    return shape.fitVertically ? std::max<std::size_t>(rows, 1)
                               : static_cast<std::size_t>(std::max(shape.lines, 1));
}

// Collects the pages whole.
class CollectedPages : public SpoolPageSink {
  public:
    bool beginPage(int strip) override {
        pages.push_back({strip, {}});
        return true;
    }
    // Adds to the newest page, so beginPage must have been called first.
    bool line(std::string_view text) override {
        pages.back().lines.emplace_back(text);
        return true;
    }
    bool endPage() override { return true; }
    std::vector<SpoolPage> pages;
};

}  // namespace

std::vector<std::string> spooledLines(const SpoolData& data) {
    const SpoolRows rows(data);
    std::vector<std::string> lines;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        std::string line = rows.part(r, 0, rows.length());
        // part cuts trailing blanks; they are put back here so that all lines have the same
        // length.
        line.resize(static_cast<std::size_t>(rows.length()), ' ');
        lines.push_back(std::move(line));
    }
    return lines;
}

std::size_t countSpoolPages(const SpoolData& data, const SpoolPageShape& shape) {
    const std::size_t rows = static_cast<std::size_t>(data.lastRow - data.firstRow + 1);
    const std::size_t perPage = rowsPerPage(data, shape);
    // Rounds up so that a partly filled last page counts: 130 rows at 60 a page give 189 / 60 = 3
    // pages for each strip.
    return spoolStrips(data, shape).size() * ((rows + perPage - 1) / perPage);
}

bool layOutSpoolPages(const SpoolData& data, const SpoolPageShape& shape, SpoolPageSink& sink) {
    const SpoolRows rows(data);
    const std::size_t perPage = rowsPerPage(data, shape);
    const auto strips = spoolStrips(data, shape);
    for (std::size_t s = 0; s < strips.size(); ++s) {
        const auto [first, end] = strips[s];
        for (std::size_t top = 0; top < rows.rowCount(); top += perPage) {
            if (!sink.beginPage(static_cast<int>(s))) return false;
            // The last page of a strip may have fewer lines than the others; it is not padded.
            for (std::size_t r = top; r < std::min(rows.rowCount(), top + perPage); ++r)
                if (!sink.line(rows.part(r, first, end))) return false;
            if (!sink.endPage()) return false;
        }
    }
    return true;
}

std::vector<SpoolPage> layOutSpoolPages(const SpoolData& data, int pageColumns, int pageLines,
                                        bool fitHorizontally, bool fitVertically) {
    CollectedPages collected;
    // The result can be ignored because this sink never returns false.
    layOutSpoolPages(data, {pageColumns, pageLines, fitHorizontally, fitVertically}, collected);
    return std::move(collected.pages);
}

}  // namespace tarvo
