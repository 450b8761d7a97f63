#include "graph/graph_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvo {
namespace {

GraphSettings ofType(GraphType t) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = t;
    return s;
}

TEST(GraphScaleTest, AutomaticYRangeWidensAndKeepsZeroForBars) {
    struct Case {
        GraphType type;
        double low, high;
        double wantLow, wantHigh;
    };
    const Case cases[] = {
        {GraphType::kLine, 0, 950, 0, 959.5},
        {GraphType::kLine, 100, 200, 99.00990099009901, 202},
        {GraphType::kLine, -200, -100, -202, -99.00990099009901},
        {GraphType::kBar, 7, 7, 0, 7.07},       // a positive low becomes 0
        {GraphType::kMixed, -5, -1, -5.05, 0},  // a high that is not positive becomes 0
        {GraphType::kStackedBar, 7, 7, 6.9306930693069306, 7.07},
        {GraphType::kLine, 0, 0, 0, 1},  // no width: one more than the low
        {GraphType::kLine, 5, 5, 4.9504950495049505, 5.05},
    };
    for (const Case& c : cases) {
        ValueRange r = yAxisRange(ofType(c.type), {c.low, c.high, true});
        EXPECT_DOUBLE_EQ(r.low, c.wantLow) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(r.high, c.wantHigh) << c.low << ".." << c.high;
    }
    // No numbers at all is the range 0..1.
    ValueRange none = yAxisRange(ofType(GraphType::kLine), {});
    EXPECT_EQ(none.low, 0);
    EXPECT_EQ(none.high, 1);
    // A manual scale is taken as it stands.
    GraphSettings manual = ofType(GraphType::kBar);
    manual.yScaleMode = GraphSettings::kScaleYManual;
    manual.yManualLow = 10;
    manual.yManualHigh = 20;
    ValueRange m = yAxisRange(manual, {0, 1000, true});
    EXPECT_EQ(m.low, 10);
    EXPECT_EQ(m.high, 20);
}

TEST(GraphScaleTest, AxisStepEndsAndIndicator) {
    struct Case {
        double low, high;
        double step, wantLow, wantHigh, divisor;
        const char* indicator;
    };
    const Case cases[] = {
        // 0..950 widened: f = log10(959.5) - 2 = 0.982, step 100; 959.5 * 1.17 > 1000.
        {0, 959.5, 100, 0, 1000, 1000, "(Thousands)"},
        // 0..800 widened: 808 * 1.17 = 945, c = 2: no indicator.
        {0, 808, 100, 0, 900, 1, ""},
        // 0..12 000 widened: log10(12120) = 4.08, f = 0.08: step 1000.
        {0, 12120, 1000, 0, 13000, 1000, "(Thousands)"},
        // All 7 in a bar graph: 0..7.07, step 1, ends 0 and 8.
        {0, 7.07, 1, 0, 8, 1, ""},
        // f between 1/3 and 1/2: step 0.2 of the power; 0..25 gives f = 0.398.
        {0, 25, 2, 0, 26, 1, ""},
        // f between 1/2 and 2/3: 0..40, f = 0.602: step 5.
        {0, 40, 5, 0, 40, 1, ""},
        {-30, 30, 10, -30, 30, 1, ""},  // log10(60) = 1.778: step 10
        {0, 2e6, 1e5, 0, 2e6, 1e6, "(Millions)"},
        {0, 5e9, 1e9, 0, 5e9, 1e9, "(Times 10E9)"},
        {0, 5e10, 1e10, 0, 5e10, 1e9, "(Times 10E9)"},  // c = 10 rounds down to 9
        {0, 5e11, 1e11, 0, 5e11, 1e9, "(Times 10E9)"},  // c = 11 too
        {0, 5e12, 1e12, 0, 5e12, 1e12, "(Times 10E12)"},
        {0, 2e-6, 1e-7, 0, 2e-6, 1e-6, "(Times 10E-6)"},
        {0, 1e-4, 1e-5, 0, 1e-4, 1, ""},                           // c = -4: inside the plain range
        {0, 0, 0.1, 0, 0.1, 1, ""},                                // no width: one step
        {0, 1.7e308, 1e307, 0, 1.7e308, 1e306, "(Times 10E306)"},  // b * 1.17 overflows
    };
    for (const Case& c : cases) {
        AxisScale s = scaleAxis(c.low, c.high);
        EXPECT_NEAR(s.step, c.step, c.step * 1e-9) << c.low << ".." << c.high;
        EXPECT_NEAR(s.low, c.wantLow, c.step * 1e-9) << c.low << ".." << c.high;
        EXPECT_NEAR(s.high, c.wantHigh, c.step * 1e-9) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(s.divisor, c.divisor) << c.low << ".." << c.high;
        EXPECT_EQ(s.indicator, c.indicator) << c.low << ".." << c.high;
    }
}

TEST(GraphScaleTest, NonsenseEndsGiveAUsableScale) {
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [low, high] :
         {std::pair{inf, 1.0}, {0.0, std::nan("")}, {5.0, 1.0}, {-1.7e308, 1.7e308}}) {
        AxisScale s = scaleAxis(low, high);
        EXPECT_GT(s.high, s.low);
        EXPECT_GT(s.step, 0);
        EXPECT_GE(tickCount(s), 1);
        EXPECT_LE(tickCount(s), kMaxTicks);
    }
    // A tiny range far from zero still has ends a step apart.
    AxisScale far = scaleAxis(1e15, 1e15 + 0.5);
    EXPECT_GT(far.high, far.low);
    EXPECT_EQ(tickCount(scaleAxis(0, 959.5)), 10);
}

}  // namespace
}  // namespace tarvo
