// What a graph reads from the worksheet: the cells of its ranges, through an
// interface the runtime fills (the cell store and the number formats live
// with it), and the series, labels and titles drawn from them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph_scale.h"
#include "graph/graph_settings.h"

namespace tarvo {

struct GraphCell {
    enum class Kind { kEmpty, kNumber, kText, kError, kNa };
    Kind kind = Kind::kEmpty;
    double number = 0;  // kind number
    std::string text;   // kind text: the label or string value, code page 437
};

class GraphCells {
  public:
    virtual ~GraphCells() = default;
    virtual GraphCell cell(int column, int row) const = 0;
    // A number cell's value in the cell's own format, in a field of `width`
    // characters.
    virtual std::string formatted(int column, int row, int width) const = 0;
};

// Cells of a range in reading order: down the first column, then on into the
// next one. An unset range has none; at most kMaxGraphPoints.
inline constexpr int kMaxGraphPoints = 8192;
std::vector<std::pair<int, int>> rangeCells(const StoredRange& range);

// The text of a title or legend: a text starting with a backslash names a
// cell whose label, string or formatted number (field of 12) it shows; an
// empty or unreadable cell gives an empty text.
std::string resolveGraphText(const std::string& text, const GraphCells& cells);

// The series and labels of one graph, read once before it is drawn.
struct GraphData {
    // Values of series A..F, one per point; nothing for a cell that is not a
    // number (label, empty, ERR, NA) or not finite.
    std::array<std::vector<std::optional<double>>, kGraphSeries> series;
    std::array<bool, kGraphSeries> seriesSet{};
    // The X range's cells as label text (line, bar and similar types), or
    // the numbers 1..n when it is not set; and its values (XY).
    std::vector<std::string> xLabels;
    std::vector<std::optional<double>> xValues;
    // Data label texts of each series, by point.
    std::array<std::vector<std::string>, kGraphSeries> dataLabels;
    int points = 0;
    std::array<std::string, kGraphTitles> titles;
    std::array<std::string, kGraphSeries> legends;

    static GraphData read(const GraphSettings& settings, const GraphCells& cells);
};

// Whether series k is drawn by the graph's type.
bool seriesDrawn(const GraphSettings& settings, const GraphData& data, int k);

// The lowest and highest value drawn on the y axis (stacked bars: their
// running totals).
ValueRange dataRange(const GraphSettings& settings, const GraphData& data);
// The X range's values (XY type).
ValueRange xDataRange(const GraphData& data);

}  // namespace tarvo
