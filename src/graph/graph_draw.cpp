/*
 * Draws a graph from its settings and the values already read, on a canvas that is either a screen
 * raster or a PIC picture. GraphPainter does the drawing for both, and drawGraph and graphPic only
 * supply the canvas and collect the result. The order inside paint matters: the legends are
 * measured first, then the axes fix the plot rectangle and the scales, and only then can series be
 * placed, since their pixel positions come from those fields. The truth value passed back up from
 * paint is the request to beep, not success.
 */
#include "graph/graph_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/png_file.h"
#include "values/number_text.h"

namespace tarvo {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kTextColour = 15;
constexpr int kGridColour = 7;
constexpr uint16_t kGridStyle = 0x8888;  // dotted
constexpr int kTick = 3;                 // tick length in pixels
constexpr int kAxisLabelWidth = 9;       // field of a tick label
constexpr int kLegendLimit = 19;

// Pattern n is entry n - 1.
const std::array<FillPattern, 8> kFills = {{
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 1 solid
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},  // 2 rising hatch
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},  // 3 falling hatch
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // 4 horizontal lines
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},  // 5 vertical lines
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // 6 checks
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // 7 crosses
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 8 empty
}};
// Colours 2..7 of the graph; 1 is white and 8 black.
constexpr std::array<int, 8> kGraphColours = {15, 9, 12, 10, 14, 11, 13, 0};

bool isBar(const GraphSettings& s, int k) {
    return s.graphType == GraphType::kBar || s.graphType == GraphType::kStackedBar ||
           (s.graphType == GraphType::kMixed && k < 3);
}
bool stacking(const GraphSettings& s) {
    return s.graphType == GraphType::kStackedBar ||
           ((s.graphType == GraphType::kBar || s.graphType == GraphType::kMixed) && s.stacked());
}
bool dataLabelsOf(const GraphSettings& s, int k) {
    return s.labelRange[k].isSet() && s.labelPosition[k] != GraphSettings::kLabelNone;
}

std::string trim(const std::string& t) {
    size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

struct Rect {
    int left, top, right, bottom;
};

// Liang-Barsky: cuts the segment to `r`; false when nothing is left.
bool clipSegment(const Rect& r, double& x1, double& y1, double& x2, double& y2) {
    // t0 and t1 bound the part of the segment kept so far, as fractions of its length.
    double t0 = 0, t1 = 1, dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - r.left, r.right - x1, y1 - r.top, r.bottom - y1};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so there is no crossing to divide for: it is
        // either wholly outside or not cut here.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        // A negative p means the segment enters across this edge and can only raise t0; a positive
        // one means it leaves and can only lower t1. With the left edge at 10 and x running from 0
        // to 20, p is -20 and q is -10, so t is 0.5 and the start moves to x = 10.
        double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // All four results are worked out from the old start point before any of it is overwritten.
    double ax = x1 + t0 * dx, ay = y1 + t0 * dy, bx = x1 + t1 * dx, by = y1 + t1 * dy;
    x1 = ax, y1 = ay, x2 = bx, y2 = by;
    return true;
}

// The clamp keeps the rounded value well within an int, so a point far off a narrow scale cannot
// overflow; an infinite value or NaN becomes 0.
int toPixel(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1.0e6, 1.0e6)));
}

// Draws one graph once: layoutLegends appends to its list, so a second paint on the same object
// would repeat the legends. The canvas, settings, data and formats are held by reference and must
// outlive the painter.
class GraphPainter {
  public:
    GraphPainter(GraphCanvas& c, const GraphSettings& s, const GraphData& d, bool colour, bool pic,
                 const FormatSettings& formats)
        : c_(c), s_(s), d_(d), colour_(colour), pic_(pic), formats_(formats) {
        // The last column and row whose origin, 8 times the number, still lies on the canvas: 640
        // by 200 pixels give 79 and 24.
        columns_ = (c.width() - 1) / 8;
        rows_ = (c.height() - 1) / 8;
    }

    bool paint();

  private:
    void titles();
    void layoutLegends();
    void legends();
    void axes();
    void yAxis();
    void xLabels();
    void xScaleAxis();
    void lineSeries(int k, bool xy);
    void bars();
    void highLowCloseOpen();
    void pie();
    void symbol(int k, int x, int y);
    void dataLabel(int k, int i, int x, int y);
    void seriesColourOn(int k);
    void segment(double x1, double y1, double x2, double y2);
    std::string axisText(double value, const StoredFormat& format) const;
    // Pixels count downwards, hence the subtraction from the bottom. With the plot from 36 to 164
    // and a scale of 0..100, the value 25 lands at 164 - 25 * 128 / 100 = 132. It holds only after
    // axes() has set plot_ and y_, and y_ must not have equal ends.
    double yPixel(double v) const {
        return plot_.bottom - (v - y_.low) * (plot_.bottom - plot_.top) / (y_.high - y_.low);
    }
    double xPixel(double v) const {
        return plot_.left + (v - x_.low) * (plot_.right - plot_.left) / (x_.high - x_.low);
    }
    // The middle of point i's slot: four points across 400 pixels from x = 40 put the first at 90.
    // The lower limit of 1 avoids dividing by zero when there are no points.
    double slotX(int i) const {
        return plot_.left + (plot_.right - plot_.left) * (i + 0.5) / std::max(d_.points, 1);
    }
    // Points on the frame count as inside. Symbols and data labels are tested with this, because
    // they are not cut at the frame as segment() cuts lines.
    bool inside(double x, double y) const {
        return x >= plot_.left && x <= plot_.right && y >= plot_.top && y <= plot_.bottom;
    }
    // Upright texts at the left, centred on the screen's height: the y-axis
    // title in the first column, the y scale indicator beside it in the
    // second. A picture file's texts are 60 units high, 12 pixels across an
    // upright line, so there the second column moves 4 pixels right to clear
    // the first.
    void upright(int column, const std::string& t) {
        const int x = 8 * column + (pic_ && column == 2 ? 4 : 0);
        c_.text(x, c_.height() / 2, t, TextDirection::kVertical, TextAlign::kCentre,
                TextRole::kOther);
    }
    void text(int column, int row, const std::string& t, TextAlign align,
              TextRole role = TextRole::kOther) {
        c_.text(column, row, t, TextDirection::kHorizontal, align, role);
    }

    GraphCanvas& c_;
    const GraphSettings& s_;
    const GraphData& d_;
    bool colour_, pic_;
    const FormatSettings& formats_;
    int columns_, rows_;
    Rect plot_{};
    int labelY_ = 0;  // the x labels' character row, in pixels
    AxisScale y_, x_;
    // Legends: the series with one, and the first series of the second line.
    std::vector<int> legendSeries_;
    size_t secondLine_ = 0;
    int legendRows_ = 0;
};

// The padding is trimmed because axes() measures these texts to place the left edge of the plot.
std::string GraphPainter::axisText(double value, const StoredFormat& f) const {
    if (!std::isfinite(value)) return {};
    if (std::fabs(value) < 1e-12) value = 0;  // a tick the step's rounding left off zero
    std::string t = numberDisplayText(CellNumber::ofDouble(value), f.style, f.picture,
                                      kAxisLabelWidth, formats_);
    return trim(t);
}

void GraphPainter::titles() {
    c_.setColour(kTextColour);
    if (!d_.titles[0].empty())
        text(c_.width() / 2, 8, d_.titles[0], TextAlign::kCentre, TextRole::kFirstTitle);
    if (!d_.titles[1].empty())
        text(c_.width() / 2, 8 * (pic_ ? 3 : 2), d_.titles[1], TextAlign::kCentre);
}

// Decides which legends are shown and on how many lines. It must run before axes(), which keeps
// legendRows_ rows free at the bottom. Each legend takes its length plus 2 columns.
void GraphPainter::layoutLegends() {
    if (s_.graphType == GraphType::kPie) return;
    int total = 0, width = 0;
    for (int k = 0; k < kGraphSeries; ++k) {
        if (d_.legends[k].empty() || !seriesDrawn(s_, d_, k)) continue;
        legendSeries_.push_back(k);
        total += static_cast<int>(d_.legends[k].size()) + 2;
    }
    if (legendSeries_.empty()) return;
    legendRows_ = 1;
    secondLine_ = legendSeries_.size();
    if (total > columns_) {
        legendRows_ = 2;
        secondLine_ = 0;
        // Fills the first line as far as it goes. Six legends of 12 characters need 84 of 79
        // columns, so five (70 columns) stay on the first line and the sixth starts the second.
        for (int k : legendSeries_) {
            int w = static_cast<int>(d_.legends[k].size()) + 2;
            // The first legend is accepted even if it is wider than the line, so the first line is
            // never empty.
            if (width + w > columns_ && secondLine_ > 0) break;
            width += w;
            ++secondLine_;
        }
    }
}

void GraphPainter::legends() {
    // Draws the legends from `from` up to but not including `to`, centred as a group on one row.
    auto line = [&](size_t from, size_t to, int row) {
        int width = 0;
        for (size_t i = from; i < to; ++i)
            width += static_cast<int>(d_.legends[legendSeries_[i]].size()) + 2;
        // A line wider than the screen starts at the left edge instead of at a negative column.
        int column = std::max(0, (columns_ + 1 - width) / 2);
        for (size_t i = from; i < to; ++i) {
            int k = legendSeries_[i];
            int x = 8 * column, y = 8 * row;
            seriesColourOn(k);
            bool bar = isBar(s_, k) || s_.graphType == GraphType::kHighLowCloseOpen;
            if (bar) {
                // The same choice of pattern as in bars(), so the key matches the bars it stands
                // for.
                c_.setFillPattern(colour_ ? kFills[0] : kFills[(k + 1) % 8]);
                c_.rectangle(x + 1, y - 7, x + 6, y - 2, true);
            } else {
                // The key shows what the series' format draws; a series with format 0, drawn only
                // for its data labels, has just its text here.
                if (s_.seriesFormat[k] & GraphSettings::kFormatLines)
                    c_.line(x, y - 4, x + 7, y - 4);
                if (s_.seriesFormat[k] & GraphSettings::kFormatSymbols) symbol(k, x + 4, y - 4);
            }
            c_.setColour(kTextColour);
            text(x + 8, y, d_.legends[k].substr(0, kLegendLimit), TextAlign::kLeft);
            column += static_cast<int>(d_.legends[k].size()) + 2;
        }
    };
    if (legendRows_ == 1) line(0, legendSeries_.size(), rows_);
    if (legendRows_ == 2) {
        line(0, secondLine_, rows_ - 1);
        line(secondLine_, legendSeries_.size(), rows_);
    }
}

void GraphPainter::seriesColourOn(int k) {
    c_.setColour(colour_ ? seriesColour(k) : kTextColour);
}

// The plot area and both axes. The y labels' width decides the left edge.
void GraphPainter::axes() {
    // Both scales have to be set before anything is placed, as yPixel and xPixel divide by their
    // spans.
    ValueRange yr = yAxisRange(s_, dataRange(s_, d_));
    y_ = scaleAxis(yr.low, yr.high);
    if (s_.graphType == GraphType::kXy) {
        ValueRange xr =
            s_.xScaleManual() ? ValueRange{s_.xManualLow, s_.xManualHigh, true} : xDataRange(d_);
        double lo = xr.any ? xr.low : 0, hi = xr.any ? xr.high : 0;
        // Equal or reversed ends are opened to a span of 1 before scaling: a single X value of 5
        // gives 5..6, and no values at all give 0..1.
        if (lo >= hi) hi = lo + 1;
        x_ = scaleAxis(lo, hi);
    }
    // The labels are formatted once here just to find the widest, with the same divisor and format
    // that yAxis() prints them with.
    int ticks = tickCount(y_);
    size_t widest = 1;
    for (int i = 0; i <= ticks; ++i)
        widest =
            std::max(widest, axisText((y_.low + i * y_.step) / y_.divisor, s_.yAxisFormat).size());
    widest = std::min<size_t>(widest, kAxisLabelWidth);

    bool horizontal = s_.horizontal();
    const std::string& leftTitle = horizontal ? d_.titles[2] : d_.titles[3];
    const std::string& bottomTitle = horizontal ? d_.titles[3] : d_.titles[2];
    // Rows are handed out from the bottom up: legends, bottom title, axis labels, then the plot.
    // With 24 rows, one legend line and a title, these are rows 24, 23 and 22, and the plot ends
    // at 22 * 8 - 12 = 164.
    int legendTop = rows_ + 1 - legendRows_;
    int bottomTitleRow = legendTop - 1;
    int labelRow = bottomTitle.empty() ? legendTop - 1 : bottomTitleRow - 1;
    const bool yIndicator = !y_.indicator.empty() && s_.yIndicatorOn();
    // Columns 1 and 2 are kept for the upright title and the scale indicator when either is
    // present. A widest label of 5 then puts the plot's left edge at 8 * (3 + 5) + 4 = 68.
    int labelColumn = leftTitle.empty() && !yIndicator ? 1 : 3;
    plot_.left = 8 * (labelColumn + static_cast<int>(widest)) + 4;
    plot_.right = 8 * columns_ - 4;
    plot_.top = 8 * 4 + 4;
    labelY_ = 8 * labelRow;
    plot_.bottom = labelY_ - 12;
    // A plot at least 8 pixels high keeps the bottom below the top, which yPixel and the clamps in
    // bars() depend on.
    if (plot_.bottom <= plot_.top + 8) plot_.bottom = plot_.top + 8;

    c_.setColour(kTextColour);
    if (!bottomTitle.empty())
        text((plot_.left + plot_.right) / 2, 8 * bottomTitleRow, bottomTitle, TextAlign::kCentre);
    if (!leftTitle.empty()) upright(1, leftTitle);
    if (yIndicator) upright(2, y_.indicator);
    c_.rectangle(plot_.left, plot_.top, plot_.right, plot_.bottom, false);
    yAxis();
    if (s_.graphType == GraphType::kXy)
        xScaleAxis();
    else
        xLabels();
}

void GraphPainter::yAxis() {
    int ticks = tickCount(y_);
    // Far enough off the canvas that the first label is not taken for one too close to its
    // neighbour.
    int lastLabel = -1000;
    int labelRight = plot_.left - 4;
    for (int i = 0; i <= ticks; ++i) {
        // Each tick is worked out from the low end instead of by adding the step again and again,
        // so rounding errors do not pile up.
        double v = y_.low + i * y_.step;
        int y = toPixel(yPixel(v));
        c_.setColour(kTextColour);
        c_.line(plot_.left - kTick, y, plot_.left, y);
        // Bit 1 of the options asks for horizontal grid lines. The first and last ticks get none,
        // as the frame is already drawn there.
        if ((s_.graphOptions & 1) && i > 0 && i < ticks) {
            c_.setColour(kGridColour);
            c_.setLineStyle(kGridStyle);
            c_.line(plot_.left + 1, y, plot_.right - 1, y);
            // Without going back to the solid style, the following ticks and series lines would be
            // dotted too.
            c_.setLineStyle(0xFFFF);
            c_.setColour(kTextColour);
        }
        // Only the label is dropped; the tick and grid line of this step are already drawn.
        if (std::abs(y - lastLabel) < 9) continue;  // closer than a row: left out
        lastLabel = y;
        text(labelRight, y + 4, axisText(v / y_.divisor, s_.yAxisFormat), TextAlign::kRight);
    }
}

void GraphPainter::xLabels() {
    if (d_.points <= 0) return;
    // A skip factor of 0 must become 1, or the loop below would never advance.
    int skip = std::max<int>(1, s_.xSkipFactor);
    double slot = static_cast<double>(plot_.right - plot_.left) / d_.points;
    // The characters that fit between two labelled points, at 8 pixels each: 20 points over 400
    // pixels with a skip of 2 leave 20 * 2 / 8 = 5. Longer labels are cut to this, but at least
    // one character stays.
    size_t room = static_cast<size_t>(std::max(1.0, slot * skip / 8));
    for (int i = 0; i < d_.points; i += skip) {
        int x = toPixel(slotX(i));
        c_.setColour(kTextColour);
        c_.line(x, plot_.bottom, x, plot_.bottom + kTick);
        // Bit 2 of the options asks for vertical grid lines, here one at each labelled point.
        if ((s_.graphOptions & 2) && s_.graphType != GraphType::kPie) {
            c_.setColour(kGridColour);
            c_.setLineStyle(kGridStyle);
            c_.line(x, plot_.top + 1, x, plot_.bottom - 1);
            c_.setLineStyle(0xFFFF);
            c_.setColour(kTextColour);
        }
        if (i < static_cast<int>(d_.xLabels.size()) && !d_.xLabels[i].empty())
            text(x, labelY_, d_.xLabels[i].substr(0, room), TextAlign::kCentre);
    }
}

void GraphPainter::xScaleAxis() {
    int ticks = tickCount(x_);
    int lastRight = -1000;
    for (int i = 0; i <= ticks; ++i) {
        double v = x_.low + i * x_.step;
        int x = toPixel(xPixel(v));
        c_.setColour(kTextColour);
        c_.line(x, plot_.bottom, x, plot_.bottom + kTick);
        if ((s_.graphOptions & 2) && i > 0 && i < ticks) {
            c_.setColour(kGridColour);
            c_.setLineStyle(kGridStyle);
            c_.line(x, plot_.top + 1, x, plot_.bottom - 1);
            c_.setLineStyle(0xFFFF);
            c_.setColour(kTextColour);
        }
        std::string t = axisText(v / x_.divisor, s_.xAxisFormat);
        // Half the label's width, at 8 pixels a character. "100" centred at x = 100 covers 88 to
        // 112, so the next label is printed only if it starts beyond 112.
        int half = static_cast<int>(t.size()) * 4;
        if (x - half <= lastRight) continue;
        lastRight = x + half;
        text(x, labelY_, t, TextAlign::kCentre);
    }
    if (!x_.indicator.empty() && s_.xIndicatorShown)
        text(plot_.right, labelY_ + 8, x_.indicator, TextAlign::kRight);
}

// Cuts the line at the plot frame, so data beyond a manual scale does not run over the titles and
// labels.
void GraphPainter::segment(double x1, double y1, double x2, double y2) {
    if (!clipSegment(plot_, x1, y1, x2, y2)) return;
    c_.line(toPixel(x1), toPixel(y1), toPixel(x2), toPixel(y2));
}

// Six figures in a 7 x 7 square about the point, one per series.
void GraphPainter::symbol(int k, int x, int y) {
    switch (k % 6) {
        case 0:  // square
            c_.rectangle(x - 3, y - 3, x + 3, y + 3, false);
            break;
        case 1:  // plus
            c_.line(x - 3, y, x + 3, y);
            c_.line(x, y - 3, x, y + 3);
            break;
        case 2:  // diamond
            c_.line(x, y - 3, x + 3, y);
            c_.line(x + 3, y, x, y + 3);
            c_.line(x, y + 3, x - 3, y);
            c_.line(x - 3, y, x, y - 3);
            break;
        case 3:  // cross
            c_.line(x - 3, y - 3, x + 3, y + 3);
            c_.line(x - 3, y + 3, x + 3, y - 3);
            break;
        case 4:  // triangle
            c_.line(x, y - 3, x + 3, y + 3);
            c_.line(x + 3, y + 3, x - 3, y + 3);
            c_.line(x - 3, y + 3, x, y - 3);
            break;
        default:  // star: plus and cross
            c_.line(x - 3, y, x + 3, y);
            c_.line(x, y - 3, x, y + 3);
            c_.line(x - 2, y - 2, x + 2, y + 2);
            c_.line(x - 2, y + 2, x + 2, y - 2);
            break;
    }
}

// Positions 0 centred on the point, 1 above, 2 below, 3 left, 4 right.
void GraphPainter::dataLabel(int k, int i, int x, int y) {
    if (!dataLabelsOf(s_, k) || i >= static_cast<int>(d_.dataLabels[k].size())) return;
    const std::string& t = d_.dataLabels[k][i];
    if (t.empty()) return;
    c_.setColour(kTextColour);
    switch (s_.labelPosition[k]) {
        case 1:
            text(x, y - 4, t, TextAlign::kCentre);
            break;
        case 2:
            text(x, y + 13, t, TextAlign::kCentre);
            break;
        case 3:
            text(x - 5, y + 4, t, TextAlign::kRight);
            break;
        case 4:
            text(x + 5, y + 4, t, TextAlign::kLeft);
            break;
        default:
            text(x, y + 4, t, TextAlign::kCentre);
            break;
    }
}

// Draws one series as lines, symbols or both. For XY graphs the X values place the points; for the
// others the slot middles do.
void GraphPainter::lineSeries(int k, bool xy) {
    uint16_t format = s_.seriesFormat[k];
    bool havePrevious = false;
    double px = 0, py = 0;
    for (int i = 0; i < d_.points && i < static_cast<int>(d_.series[k].size()); ++i) {
        const auto& v = d_.series[k][i];
        std::optional<double> xv =
            xy ? (i < static_cast<int>(d_.xValues.size()) ? d_.xValues[i] : std::nullopt)
               : std::optional<double>(0);
        if (!v || !xv) {
            havePrevious = false;  // a gap in the data breaks the line
            continue;
        }
        double x = xy ? xPixel(*xv) : slotX(i), y = yPixel(*v);
        // Set again for every point, because dataLabel() switches to the text colour.
        seriesColourOn(k);
        if ((format & GraphSettings::kFormatLines) && havePrevious) segment(px, py, x, y);
        if ((format & GraphSettings::kFormatSymbols) && inside(x, y))
            symbol(k, toPixel(x), toPixel(y));
        if (inside(x, y)) dataLabel(k, i, toPixel(x), toPixel(y));
        // A point outside the plot is remembered too, so the line leading back in is drawn from
        // the frame onwards.
        px = x, py = y, havePrevious = true;
    }
}

void GraphPainter::bars() {
    std::vector<int> drawn;
    for (int k = 0; k < kGraphSeries; ++k)
        if (isBar(s_, k) && seriesDrawn(s_, d_, k)) drawn.push_back(k);
    if (drawn.empty() || d_.points <= 0) return;
    bool stack = stacking(s_);
    double slot = static_cast<double>(plot_.right - plot_.left) / d_.points;
    // The bars take 70% of a slot and the rest is split on both sides. With a slot of 100 pixels
    // and two series side by side, each bar is 35 wide and they start at 15 and 50.
    double group = slot * 0.7;
    int perGroup = stack ? 1 : static_cast<int>(drawn.size());
    double width = group / perGroup;
    // Bars stand on zero, or on the nearer end of the scale when zero is off it: on a scale of
    // 20..100, unstacked bars rise from 20.
    double base = std::clamp(0.0, y_.low, y_.high);
    for (int i = 0; i < d_.points; ++i) {
        double total = base;
        for (size_t j = 0; j < drawn.size(); ++j) {
            int k = drawn[j];
            // A missing value leaves its place in the group empty, since the offset goes by j and
            // not by the bars drawn.
            if (i >= static_cast<int>(d_.series[k].size()) || !d_.series[k][i]) continue;
            double v = *d_.series[k][i];
            double from = stack ? total : base, to = stack ? total + v : v;
            if (stack) total += v;
            double left = plot_.left + slot * i + (slot - group) / 2 + (stack ? 0 : width * j);
            // Ends beyond the scale are held at the frame, because a rectangle is not clipped as a
            // segment is.
            double y1 = std::clamp(yPixel(from), double(plot_.top), double(plot_.bottom));
            double y2 = std::clamp(yPixel(to), double(plot_.top), double(plot_.bottom));
            // One pixel less leaves a gap to the next bar, while the maximum keeps a very narrow
            // bar one pixel wide.
            int x1 = toPixel(left), x2 = std::max(x1, toPixel(left + width) - 1);
            seriesColourOn(k);
            c_.setFillPattern(colour_ ? kFills[0] : kFills[(k + 1) % 8]);
            c_.rectangle(x1, toPixel(y1), x2, toPixel(y2), true);
            // The smaller y is the upper end on screen, so the label is placed from the top of the
            // bar for negative values as well.
            dataLabel(k, i, (x1 + x2) / 2, toPixel(std::min(y1, y2)));
        }
    }
}

// Series A to D are read as high, low, close and open. All marks use the colour of series A, and
// each is drawn only if its values are there.
void GraphPainter::highLowCloseOpen() {
    for (int i = 0; i < d_.points; ++i) {
        auto value = [&](int k) -> std::optional<double> {
            if (!seriesDrawn(s_, d_, k) || i >= static_cast<int>(d_.series[k].size())) return {};
            return d_.series[k][i];
        };
        double x = slotX(i);
        seriesColourOn(0);
        auto high = value(0), low = value(1), close = value(2), open = value(3);
        // The upright line needs both ends; close is marked 4 pixels to the right of it and open 4
        // to the left.
        if (high && low) segment(x, yPixel(*high), x, yPixel(*low));
        if (close) segment(x, yPixel(*close), x + 4, yPixel(*close));
        if (open) segment(x - 4, yPixel(*open), x, yPixel(*open));
    }
}

void GraphPainter::pie() {
    if (!d_.seriesSet[0]) return;
    std::vector<double> values;
    double total = 0;
    for (const auto& v : d_.series[0]) {
        // Negative and missing values count as 0 but keep their index, so the codes of series B
        // and the X labels still match their slices.
        double x = v && *v > 0 ? *v : 0;
        values.push_back(x);
        total += x;
    }
    // Nothing to share out, or a sum that overflowed: both would spoil the divisions by the total
    // below.
    if (!(total > 0) || !std::isfinite(total)) return;
    bool small = colour_ && c_.height() == 200;
    int radius = small ? 60 : 120;
    // The vertical radius is scaled by the canvas's aspect so that the pie looks round: with an
    // aspect of 5 to 6, a radius of 120 becomes 100.
    int rx = radius, ry = std::max(1, radius * c_.aspectX() / c_.aspectY());
    int cx = c_.width() / 2, cy = c_.height() / 2;
    // Slices start at the top and go clockwise, as the angle falls from one to the next.
    double angle = kPi / 2;
    for (size_t i = 0; i < values.size(); ++i) {
        // The tiny minimum keeps the two angles of a zero slice apart.
        double span = std::max(2 * kPi * values[i] / total, 0.0000001);
        double from = angle - span, mid = angle - span / 2;
        int fill = static_cast<int>(i % 8) + 1;
        bool exploded = false;
        // Series B holds a code per slice: 100 or more pulls the slice out, and the rest modulo 8
        // picks the fill, with 0 meaning 8. So 103 is pulled out with fill 3, and 16 gives fill 8.
        // The sign is ignored, and a missing code counts as 0.
        if (d_.seriesSet[1]) {
            double code = 0;
            if (i < d_.series[1].size() && d_.series[1][i]) code = std::fabs(*d_.series[1][i]);
            if (!std::isfinite(code)) code = 0;
            if (code >= 100) {
                exploded = true;
                code = std::fmod(code, 100);
            }
            fill = static_cast<int>(std::fmod(std::floor(code), 8));
            if (fill == 0) fill = 8;
        }
        int ox = 0, oy = 0;
        if (exploded) {
            int out = small ? 10 : 20;
            // Moves the slice along its middle angle. The y part is negated because pixels count
            // downwards, and scaled like the vertical radius.
            ox = toPixel(out * std::cos(mid));
            oy = -toPixel(out * std::sin(mid) * c_.aspectX() / c_.aspectY());
        }
        if (colour_) {
            c_.setColour(graphColour(fill));
            c_.setFillPattern(kFills[0]);
        } else {
            c_.setColour(kTextColour);
            c_.setFillPattern(kFills[fill - 1]);
        }
        c_.pieSlice(cx + ox, cy + oy, rx, ry, from, angle, true);
        if (colour_ && fill == 8) {  // a black slice still shows its edge
            c_.setColour(kTextColour);
            c_.pieSlice(cx + ox, cy + oy, rx, ry, from, angle, false);
        }
        // The label outside the arc: the X label and the share.
        char share[32];
        // A value of 1 in a total of 4 reads "(25.0%)".
        std::snprintf(share, sizeof share, "(%.1f%%)", 100.0 * values[i] / total);
        std::string label = i < d_.xLabels.size() ? d_.xLabels[i] : std::string();
        label = label.empty() ? share : label + " " + share;
        int lx = cx + ox + toPixel((rx + 10) * std::cos(mid));
        int ly = cy + oy - toPixel((ry + 8) * std::sin(mid));
        c_.setColour(kTextColour);
        // Labels right of the pie run outwards to the right and those on the left outwards to the
        // left; near the top and bottom, where the cosine is within 0.2 of zero, they are centred.
        TextAlign align = std::cos(mid) > 0.2    ? TextAlign::kLeft
                          : std::cos(mid) < -0.2 ? TextAlign::kRight
                                                 : TextAlign::kCentre;
        text(lx, ly + 4, label, align);
        angle = from;
    }
}

bool GraphPainter::paint() {
    if (s_.graphType == GraphType::kNone) return false;
    titles();
    bool anySeries = false;
    for (int k = 0; k < kGraphSeries; ++k) anySeries = anySeries || d_.seriesSet[k];
    // A bar graph with no series set shows its titles only and asks for a beep.
    if ((s_.graphType == GraphType::kBar || s_.graphType == GraphType::kStackedBar) && !anySeries)
        return true;
    if (s_.graphType == GraphType::kPie) {
        pie();
        return false;
    }
    layoutLegends();
    axes();
    switch (s_.graphType) {
        case GraphType::kLine:
        case GraphType::kXy:
            for (int k = 0; k < kGraphSeries; ++k)
                if (seriesDrawn(s_, d_, k)) lineSeries(k, s_.graphType == GraphType::kXy);
            break;
        case GraphType::kBar:
        case GraphType::kStackedBar:
            bars();
            break;
        case GraphType::kMixed:
            bars();
            // The lines come after the bars so that they lie on top of them.
            for (int k = 3; k < kGraphSeries; ++k)
                if (seriesDrawn(s_, d_, k)) lineSeries(k, false);
            break;
        case GraphType::kHighLowCloseOpen:
            highLowCloseOpen();
            break;
        default:
            break;
    }
    legends();
    return false;
}

}  // namespace

int graphColour(int number) {
    return kGraphColours[std::clamp(number, 1, 8) - 1];
}
int seriesColour(int series) {
    // The doubled remainder keeps a negative series number inside the table: -1 becomes 5, the
    // same as series F.
    return kGraphColours[1 + ((series % 6) + 6) % 6];
}
const FillPattern& fillPattern(int number) {
    return kFills[std::clamp(number, 1, 8) - 1];
}

GraphScreen graphScreenFor(const DisplayState& display) {
    GraphScreen g;
    switch (display.adapter) {
        case AdapterKind::kMonochrome:
            g.mode = GraphicsMode::kNone;
            break;
        case AdapterKind::kHercules:
            g.mode = GraphicsMode::kHercules;
            break;
        case AdapterKind::kCga:
            g.mode = GraphicsMode::kCga;
            break;
        case AdapterKind::kEga:
            g.mode = GraphicsMode::kEga;
            break;
        case AdapterKind::kVga:
        // MCGA is drawn in the VGA mode.
        case AdapterKind::kMcga:
            g.mode = GraphicsMode::kVga;
            break;
    }
    // Says only what the screen can do; drawGraph also requires the graph's own colour setting
    // before it draws in colour.
    g.colourScreen =
        display.colourAdapter != 0 && display.colourSet && !display.hercules && !display.monochrome;
    return g;
}

bool drawGraphOn(GraphCanvas& canvas, const GraphSettings& settings, const GraphData& data,
                 bool colour, bool pic, const FormatSettings& formats) {
    GraphPainter painter(canvas, settings, data, colour, pic, formats);
    return painter.paint();
}

GraphPicture drawGraph(const GraphSettings& settings, const GraphData& data, GraphScreen screen,
                       const FormatSettings& formats) {
    GraphPicture out;
    GraphicsKit kit(screen.mode);
    // When the mode cannot be entered, the caller gets an empty raster with `refused` set and no
    // beep request from the painter.
    if (kit.enterGraphics() != 0) {
        out.refused = true;
        return out;
    }
    RasterCanvas canvas(kit);
    out.beep = drawGraphOn(canvas, settings, data, settings.colour() && screen.colourScreen, false,
                           formats);
    kit.leaveGraphics();
    out.raster = kit.takeRaster();
    return out;
}

std::vector<uint8_t> graphPic(const GraphSettings& settings, const GraphData& data,
                              const FormatSettings& formats, bool* beep) {
    PicCanvas canvas;
    // No screen takes part here, so the graph's colour setting alone decides.
    bool b = drawGraphOn(canvas, settings, data, settings.colour(), true, formats);
    if (beep) *beep = b;
    return canvas.finish();
}

// The picture is built in memory before the file is written, so `beep` is set even when the write
// then fails.
bool writeGraphPic(const std::string& path, const GraphSettings& settings, const GraphData& data,
                   const FormatSettings& formats, std::string* error, bool* beep) {
    return writeFileReplacing(path, graphPic(settings, data, formats, beep), error);
}

}  // namespace tarvo
