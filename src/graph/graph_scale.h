// Axis scaling: the automatic widening of the y range, and the step, the
// rounded ends, the divisor and the scale indicator of an axis.
#pragma once

#include <string>

#include "graph/graph_settings.h"

namespace tarvo {

struct ValueRange {
    double low = 0, high = 0;
    bool any = false;  // false: no numeric value was found
};

struct AxisScale {
    double low = 0, high = 0;  // the ends, rounded to the step
    double step = 1;
    double divisor = 1;     // tick labels are values / divisor
    std::string indicator;  // "(Thousands)", "(Millions)", "(Times 10E9)" or empty
};

// The y range drawn: the manual ends, or the data's range widened by the
// automatic margins (for bar and mixed types always including 0; a range
// without width gets one).
ValueRange yAxisRange(const GraphSettings& settings, ValueRange data);

// Step, ends, divisor and indicator of an axis from `low` to `high`. The
// indicator comes from the values before rounding to the step. Ends that
// are not finite or in the wrong order give a scale of 0..1.
AxisScale scaleAxis(double low, double high);

// Number of ticks from low to high by step (at least 1, at most kMaxTicks).
inline constexpr int kMaxTicks = 1000;
int tickCount(const AxisScale& scale);

}  // namespace tarvo
