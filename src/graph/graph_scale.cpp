/*
 * Turns a graph's values into an axis that can be drawn. yAxisRange settles the raw ends,
 * scaleAxis rounds them to a step and picks the label divisor, and tickCount says how many steps
 * fit between the rounded ends. No state is kept between calls.
 */
#include "graph/graph_scale.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

constexpr double kWiden = 1.01;
constexpr double kNarrow = 0.9900990099009901;  // 1 / 1.01

bool includesZero(GraphType t) {
    return t == GraphType::kBar || t == GraphType::kMixed;
}

}  // namespace

ValueRange yAxisRange(const GraphSettings& settings, ValueRange data) {
    if (settings.yScaleManual()) return {settings.yManualLow, settings.yManualHigh, true};
    double low = data.any ? data.low : 0, high = data.any ? data.high : 0;
    // Both ends move outward whatever their sign, so a negative high shrinks towards zero: data
    // -200..-100 becomes -202 to about -99.01.
    high = high >= 0 ? high * kWiden : high * kNarrow;
    low = low > 0 ? low * kNarrow : low * kWiden;
    if (includesZero(settings.graphType)) {
        if (low > 0) low = 0;
        if (high <= 0) high = 0;
    }
    if (low >= high) high = low + 1;
    return {low, high, true};
}

AxisScale scaleAxis(double low, double high) {
    AxisScale s;
    if (!std::isfinite(low) || !std::isfinite(high) || high < low || !std::isfinite(high - low)) {
        low = 0;
        high = 1;
    }
    double b = std::max(std::fabs(low), std::fabs(high));
    // Near the largest double b * 1.17 overflows; its logarithm does not.
    double scaled = b * 1.17;
    double exponent = std::isfinite(scaled) ? std::log10(scaled) : std::log10(b) + std::log10(1.17);
    int c = b == 0 ? 0 : static_cast<int>(std::floor(exponent));
    if (c > -5 && c < 3) {
        s.divisor = 1;
    } else if (c >= 3 && c < 6) {
        s.divisor = 1000;
        s.indicator = "(Thousands)";
    } else if (c >= 6 && c < 9) {
        s.divisor = 1000000;
        s.indicator = "(Millions)";
    } else {
        // Exponents above 9 drop to a multiple of three, so 11 gives 9; those of -5 and below stay
        // as they are.
        if (c > 9) c = 3 * (c / 3);
        s.divisor = std::pow(10.0, c);
        s.indicator = "(Times 10E" + std::to_string(c) + ")";
    }
    double d = high == low ? 0 : std::log10(high - low);
    double e = std::floor(d);
    double f = d - e;
    // For 0..250, d is about 2.398, so f picks 0.2, the step is 20 and the high end becomes 260.
    double unit = f < 0.333333333 ? 0.1 : f < 0.5 ? 0.2 : f < 0.6666666 ? 0.5 : 1;
    s.step = std::pow(10.0, e) * unit;
    s.high = std::ceil(high / s.step) * s.step;
    s.low = std::floor(low / s.step) * s.step;
    // Ends a step cannot tell apart (a tiny range far from 0) still span one.
    if (!(s.high > s.low)) s.high = s.low + s.step;
    return s;
}

int tickCount(const AxisScale& scale) {
    if (!(scale.step > 0)) return 1;
    // The added half absorbs rounding error in the division. The clamp must precede the cast,
    // since an out-of-range double has no defined int value.
    double n = std::floor((scale.high - scale.low) / scale.step + 0.5);
    if (!std::isfinite(n)) return 1;
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(kMaxTicks)));
}

}  // namespace tarvo
