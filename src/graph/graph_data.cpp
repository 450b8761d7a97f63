/*
 * Turns a graph's settings and the worksheet cells they point at into plain values, labels and
 * texts that can be drawn without going back to the worksheet. GraphData::read walks the ranges
 * cell by cell and must run first, since seriesDrawn and dataRange work from its result together
 * with the same settings. Throughout, a vector index is the point number, so values, X labels and
 * data labels belong together by position.
 */
#include "graph/graph_data.h"

#include <algorithm>
#include <cmath>

#include "store/cell_address.h"

namespace tarvo {
namespace {

// The stacked type stacks whatever the flag says; bar and mixed graphs stack only when the flag is
// set.
bool stackedBars(const GraphSettings& s) {
    return s.graphType == GraphType::kStackedBar ||
           ((s.graphType == GraphType::kBar || s.graphType == GraphType::kMixed) && s.stacked());
}

bool isBarSeries(const GraphSettings& s, int k) {
    switch (s.graphType) {
        case GraphType::kBar:
        case GraphType::kStackedBar:
            return true;
        case GraphType::kMixed:
            return k < 3;
        default:
            return false;
    }
}

bool hasDataLabels(const GraphSettings& s, int k) {
    return s.labelRange[k].isSet() && s.labelPosition[k] != GraphSettings::kLabelNone;
}

std::string trimmed(std::string s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Error, NA and empty cells all give an empty text. A number is formatted in a field of 12 and
// loses its padding, so that it can be centred or measured by its visible characters.
std::string cellText(const GraphCells& cells, int column, int row) {
    GraphCell c = cells.cell(column, row);
    switch (c.kind) {
        case GraphCell::Kind::kText:
            return c.text;
        case GraphCell::Kind::kNumber:
            return trimmed(cells.formatted(column, row, 12));
        default:
            return {};
    }
}

// Zero is not included by itself: the first finite value sets both ends, so 5 and then 9 give
// 5..9. An infinite running total is passed over and leaves the ends as they were.
void widen(ValueRange& r, double v) {
    if (!std::isfinite(v)) return;
    if (!r.any) {
        r = {v, v, true};
    } else {
        r.low = std::min(r.low, v);
        r.high = std::max(r.high, v);
    }
}

}  // namespace

// The corners may come in either order.
std::vector<std::pair<int, int>> rangeCells(const StoredRange& range) {
    std::vector<std::pair<int, int>> out;
    if (!range.isSet()) return out;
    // Corners outside the worksheet (a damaged block) are brought inside it.
    int c1 = std::max<int>(1, std::min(range.firstColumn, range.lastColumn));
    int c2 = std::min<int>(kWorksheetColumns, std::max(range.firstColumn, range.lastColumn));
    int r1 = std::max<int>(1, std::min(range.firstRow, range.lastRow));
    int r2 = std::max(range.firstRow, range.lastRow);
    for (int c = c1; c <= c2; ++c)
        for (int r = r1; r <= r2; ++r) {
            // The limit counts cells over all columns: two columns of 5000 rows give the first
            // column whole and 3192 cells of the second.
            if (static_cast<int>(out.size()) >= kMaxGraphPoints) return out;
            out.emplace_back(c, r);
        }
    return out;
}

// Only one step is resolved: a cell whose own text starts with a backslash is shown as it stands.
std::string resolveGraphText(const std::string& text, const GraphCells& cells) {
    if (text.empty() || text[0] != '\\') return text;
    CellAddress a;
    ReferenceLimits limits;
    limits.lastColumn = kWorksheetColumns;
    limits.lastRow = 32767;
    if (!parseAddress(trimmed(text.substr(1)), limits, &a)) return {};
    return cellText(cells, a.column, a.row);
}

GraphData GraphData::read(const GraphSettings& s, const GraphCells& cells) {
    GraphData d;
    for (int k = 0; k < kGraphSeries; ++k) {
        d.seriesSet[k] = s.seriesRange[k].isSet();
        for (auto [c, r] : rangeCells(s.seriesRange[k])) {
            GraphCell cell = cells.cell(c, r);
            bool number = cell.kind == GraphCell::Kind::kNumber && std::isfinite(cell.number);
            // A cell without a usable number still takes its place, otherwise every later point
            // would move against its labels.
            d.series[k].push_back(number ? std::optional<double>(cell.number) : std::nullopt);
        }
        // The longest series sets the number of points; shorter ones simply end early, so readers
        // must check each vector's size.
        d.points = std::max(d.points, static_cast<int>(d.series[k].size()));
        for (auto [c, r] : rangeCells(s.labelRange[k]))
            d.dataLabels[k].push_back(cellText(cells, c, r));
        d.legends[k] = resolveGraphText(s.legends[k], cells).substr(0, 19);
    }
    if (s.xRange.isSet()) {
        for (auto [c, r] : rangeCells(s.xRange)) {
            GraphCell cell = cells.cell(c, r);
            d.xLabels.push_back(cellText(cells, c, r));
            bool number = cell.kind == GraphCell::Kind::kNumber && std::isfinite(cell.number);
            d.xValues.push_back(number ? std::optional<double>(cell.number) : std::nullopt);
        }
    }
    // XY takes its points from the X range; the other types label points 1..n
    // where no X range is set.
    if (s.graphType == GraphType::kXy && s.xRange.isSet())
        d.points = std::min(d.points, static_cast<int>(d.xValues.size()));
    // Without an X range the points are 1..n, as labels and (XY) as values.
    for (int i = static_cast<int>(d.xLabels.size()); i < d.points && !s.xRange.isSet(); ++i) {
        d.xLabels.push_back(std::to_string(i + 1));
        d.xValues.push_back(i + 1);
    }
    for (int t = 0; t < kGraphTitles; ++t) d.titles[t] = resolveGraphText(s.titles[t], cells);
    return d;
}

// An out-of-range k is refused before any array is indexed. Format 0 hides a line series unless it
// has data labels to show.
bool seriesDrawn(const GraphSettings& s, const GraphData& d, int k) {
    if (k < 0 || k >= kGraphSeries || !d.seriesSet[k]) return false;
    bool visible = s.seriesFormat[k] != 0 || hasDataLabels(s, k);
    switch (s.graphType) {
        case GraphType::kLine:
        case GraphType::kXy:
            return visible;
        case GraphType::kBar:
        case GraphType::kStackedBar:
            return true;
        case GraphType::kPie:
            return k == 0;
        case GraphType::kHighLowCloseOpen:
            return k < 4;
        case GraphType::kMixed:
            // A to C are the bars of a mixed graph and need no format; D to F are lines, left out
            // when their flag bit is set.
            return k < 3 || ((s.graphFlags & GraphSettings::kSeriesFlag[k]) == 0 && visible);
        case GraphType::kNone:
            break;
    }
    return false;
}

// Stacked values 3, 4 and -2 at one point widen the range with 3, 7 and 5, giving 3..7. Line
// series of a mixed graph count by their own value and stay out of the total.
ValueRange dataRange(const GraphSettings& s, const GraphData& d) {
    ValueRange r;
    bool stack = stackedBars(s);
    for (int i = 0; i < d.points; ++i) {
        double total = 0;
        for (int k = 0; k < kGraphSeries; ++k) {
            if (!seriesDrawn(s, d, k) || i >= static_cast<int>(d.series[k].size())) continue;
            const auto& v = d.series[k][i];
            if (!v) continue;
            if (stack && isBarSeries(s, k)) {
                total += *v;
                widen(r, total);
            } else {
                widen(r, *v);
            }
        }
    }
    return r;
}

ValueRange xDataRange(const GraphData& d) {
    ValueRange r;
    for (const auto& v : d.xValues)
        if (v) widen(r, *v);
    return r;
}

}  // namespace tarvo
