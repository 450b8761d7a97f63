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

int wordAt(std::string_view bytes, std::size_t at) {
    return loadLittle<std::uint16_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

}  // namespace

std::optional<SpoolData> readSpoolerData(std::string_view bytes, std::string& error) {
    using namespace spooler_file;
    if (bytes.size() < kHeaderBytes || bytes.substr(0, kMagic.size()) != kMagic || bytes[4] != 0) {
        error = "not a spooler data file";
        return std::nullopt;
    }
    SpoolData d;
    d.firstRow = wordAt(bytes, 5);
    d.lastRow = wordAt(bytes, 7);
    d.firstColumn = wordAt(bytes, 9);
    d.lastColumn = wordAt(bytes, 11);
    if (d.firstRow < 1 || d.firstRow > d.lastRow || d.lastRow > kLastRow || d.firstColumn < 1 ||
        d.firstColumn > d.lastColumn || d.lastColumn > kLastColumn) {
        error = "the range in the header is not a range of the worksheet";
        return std::nullopt;
    }
    const std::size_t columns = static_cast<std::size_t>(d.lastColumn - d.firstColumn + 1);
    std::size_t at = kHeaderBytes;
    if (bytes.size() < at + columns) {
        error = "the file ends inside the column widths";
        return std::nullopt;
    }
    d.widths.assign(bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + columns));
    at += columns;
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
        if (cell.row == 0 && cell.column == 0 && cell.kind == 0 && length == 0) break;
        const std::string where = " at byte " + std::to_string(at - kRecordHeadBytes);
        if (cell.row < d.firstRow || cell.row > d.lastRow || cell.column < d.firstColumn ||
            cell.column > d.lastColumn) {
            error = "a cell outside the range" + where;
            return std::nullopt;
        }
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
        const std::string upper = upperCase(word);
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
    if (s.port.empty()) {
        error = "no port (/P:)";
        return std::nullopt;
    }
    return s;
}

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

std::vector<std::string> spooledLines(const SpoolData& data) {
    int length = 0;
    const std::vector<int> starts = spooledColumnStarts(data, &length);
    const std::size_t rows = static_cast<std::size_t>(data.lastRow - data.firstRow + 1);
    std::vector<std::string> lines(rows, std::string(static_cast<std::size_t>(length), ' '));
    // Which cells have a record: a left text runs on only over empty ones.
    const std::size_t columns = data.widths.size();
    std::vector<std::vector<bool>> filled(rows, std::vector<bool>(columns, false));
    for (const SpoolCell& c : data.cells)
        filled[static_cast<std::size_t>(c.row - data.firstRow)]
              [static_cast<std::size_t>(c.column - data.firstColumn)] = true;

    for (const SpoolCell& c : data.cells) {
        const std::size_t r = static_cast<std::size_t>(c.row - data.firstRow);
        const std::size_t k = static_cast<std::size_t>(c.column - data.firstColumn);
        const int start = starts[k];
        const int width = data.widths[k];
        std::string text = c.text;
        int at = start;
        bool runOn = false;
        if (c.kind == 'D') {
            text.resize(static_cast<std::size_t>(width), ' ');
        } else if (c.kind == 'R' || c.kind == 'C') {
            // Numbers come without blanks; they keep one before the next
            // column as on screen.
            const bool number = c.kind == 'R' && (text.empty() || text.front() != ' ');
            if (number && (text.empty() || text.back() != ' ')) text += ' ';
            const int n = static_cast<int>(text.size());
            if (n <= width) {
                at = start + (c.kind == 'R' ? width - n : (width - n) / 2);
            } else if (number) {
                text = std::string(static_cast<std::size_t>(std::max(width - 1, 0)), '*') + " ";
                text.resize(static_cast<std::size_t>(width));
            } else {
                runOn = true;
            }
        } else {
            runOn = true;
        }
        int end = start + width;
        if (runOn) {
            std::size_t next = k + 1;
            while (next < columns && !filled[r][next]) ++next;
            end = next < columns ? starts[next] : length;
        }
        const int room = std::max(0, std::min(end - at, static_cast<int>(text.size())));
        lines[r].replace(static_cast<std::size_t>(at), static_cast<std::size_t>(room), text, 0,
                         static_cast<std::size_t>(room));
    }
    return lines;
}

std::vector<SpoolPage> layOutSpoolPages(const SpoolData& data, int pageColumns, int pageLines,
                                        bool fitHorizontally, bool fitVertically) {
    int length = 0;
    const std::vector<int> starts = spooledColumnStarts(data, &length);
    const std::vector<std::string> lines = spooledLines(data);
    pageColumns = std::max(pageColumns, 1);
    pageLines = std::max(pageLines, 1);

    // Strips: [first, end) line positions of whole shown columns.
    std::vector<std::pair<int, int>> strips;
    if (fitHorizontally) {
        strips.push_back({0, length});
    } else {
        int first = -1, end = 0;
        for (std::size_t k = 0; k < data.widths.size(); ++k) {
            const int w = data.widths[k];
            if (w == 0) continue;
            if (first >= 0 && starts[k] + w - first > pageColumns) {
                strips.push_back({first, end});
                first = -1;
            }
            if (first < 0) first = starts[k];
            end = std::min(starts[k] + w, first + pageColumns);
        }
        if (first >= 0) strips.push_back({first, end});
        if (strips.empty()) strips.push_back({0, 0});
    }
    const std::size_t perPage = fitVertically ? std::max<std::size_t>(lines.size(), 1)
                                              : static_cast<std::size_t>(pageLines);

    std::vector<SpoolPage> pages;
    for (std::size_t s = 0; s < strips.size(); ++s) {
        const auto [first, end] = strips[s];
        for (std::size_t top = 0; top < lines.size(); top += perPage) {
            SpoolPage page;
            page.strip = static_cast<int>(s);
            for (std::size_t i = top; i < std::min(lines.size(), top + perPage); ++i) {
                std::string line = lines[i].substr(static_cast<std::size_t>(first),
                                                   static_cast<std::size_t>(end - first));
                line.erase(line.find_last_not_of(' ') + 1);
                page.lines.push_back(std::move(line));
            }
            pages.push_back(std::move(page));
        }
    }
    return pages;
}

}  // namespace tarvo
