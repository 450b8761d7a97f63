/*
 * Checks the numeric functions one group at a time: rounding, remainders, conversion to whole
 * numbers, domain limits and the random source. A function that cannot give a result returns an
 * empty optional, so the tests compare with nullopt as well as with values. Most checks sit right
 * at a limit, where a change in rounding or range would show first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "formula/functions_math.h"

namespace tarvo {
namespace {

struct RoundCase {
    double x;
    int decimals;
    std::optional<double> expected;
};

TEST(FunctionsMath, RoundHalvesAwayFromZeroAndNegativeDecimals) {
    // Decimals run from -15 to 15, and 16 either way gives no result. Negative counts round left
    // of the point: 1250 at -2 is 12.5 hundreds, which goes up to 1300.
    const RoundCase cases[] = {
        {2.5, 0, 3},           {-2.5, 0, -3},          {1234, -2, 1200},   {1250, -2, 1300},
        {-1250, -2, -1300},    {0.125, 2, 0.13},       {-0.125, 2, -0.13}, {3.14159, 3, 3.142},
        {1, 16, std::nullopt}, {1, -16, std::nullopt}, {7, 15, 7},         {1e300, 2, 1e300},
        {123456789, -15, 0},   {5e14, -15, 1e15},      {-0.4, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = roundTo(c.x, c.decimals);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.x << "," << c.decimals;
        if (r) {
            EXPECT_DOUBLE_EQ(*r, *c.expected) << c.x << "," << c.decimals;
            // The comparison above treats -0 and 0 as equal, so the sign needs its own check; -0.4
            // is the case that could produce it.
            EXPECT_FALSE(std::signbit(*r) && *r == 0) << "negative zero";
        }
    }
}

TEST(FunctionsMath, ModuloTakesTheSignOfX) {
    EXPECT_EQ(moduloOf(-7, 3), -1);
    EXPECT_EQ(moduloOf(7, -3), 1);
    EXPECT_EQ(moduloOf(7, 3), 1);
    EXPECT_DOUBLE_EQ(*moduloOf(7.5, 2), 1.5);
    EXPECT_EQ(moduloOf(7, 0), std::nullopt);
    // Large operands keep their exact remainder.
    EXPECT_EQ(moduloOf(1e17 + 2, 7), std::fmod(1e17 + 2, 7));
}

TEST(FunctionsMath, WholeArgumentsMustFitSixteenBits) {
    EXPECT_EQ(wholeArgument16(2.9), 2);
    EXPECT_EQ(wholeArgument16(-2.9), -2);
    // The fraction is dropped before the range is checked, so 32767.9 still fits.
    EXPECT_EQ(wholeArgument16(32767.9), 32767);
    EXPECT_EQ(wholeArgument16(-32768), -32768);
    EXPECT_EQ(wholeArgument16(32768), std::nullopt);
    EXPECT_EQ(wholeArgument16(-32769), std::nullopt);
    EXPECT_EQ(wholeArgument16(1e300), std::nullopt);
    EXPECT_EQ(wholeArgument16(INFINITY), std::nullopt);
    EXPECT_EQ(truncateToLong(2147483647.5), 2147483647);
    EXPECT_EQ(truncateToLong(2147483648.0), std::nullopt);
    EXPECT_EQ(truncateToLong(-2147483648.5), -2147483648);
    EXPECT_EQ(roundToLong(2.5), 3);
    EXPECT_EQ(roundToLong(-2.5), -3);
    // Rounding up gives 2147483648, one more than fits, while truncating the same number above
    // succeeds.
    EXPECT_EQ(roundToLong(2147483647.5), std::nullopt);
}

TEST(FunctionsMath, DomainFailuresAreErr) {
    EXPECT_EQ(squareRoot(-1), std::nullopt);
    EXPECT_EQ(squareRoot(9), 3);
    EXPECT_EQ(naturalLog(0), std::nullopt);
    EXPECT_EQ(commonLog(-5), std::nullopt);
    EXPECT_DOUBLE_EQ(*commonLog(1000), 3);
    EXPECT_EQ(exponential(1000), std::nullopt);
    EXPECT_EQ(arcSine(1.0000001), std::nullopt);
    EXPECT_EQ(arcCosine(-1.5), std::nullopt);
    EXPECT_DOUBLE_EQ(*arcCosine(-1), kPi);
    EXPECT_DOUBLE_EQ(*angleOfPoint(0, 1), kPi / 2);  // the point (0, 1)
    EXPECT_DOUBLE_EQ(*angleOfPoint(-1, 0), kPi);
}

TEST(FunctionsMath, RandomSourceIsReproducibleAndCoversBothEnds) {
    RandomSource a(42), b(42), c(43);
    bool differs = false, sawZero = false, sawTop = false;
    // Two million draws over 32768 values average about 61 for each, enough to expect both ends to
    // turn up. The fixed seeds make the result the same on every run.
    for (int i = 0; i < 2000000; ++i) {
        int x = a.nextRaw();
        ASSERT_EQ(x, b.nextRaw());
        ASSERT_GE(x, 0);
        ASSERT_LE(x, 32767);
        differs = differs || x != c.nextRaw();
        sawZero = sawZero || x == 0;
        sawTop = sawTop || x == 32767;
    }
    EXPECT_TRUE(differs);
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawTop);
    RandomSource d(7);
    double first = d.next();
    // Setting the seed again must restart the sequence just as constructing with it does.
    d.setSeed(7);
    EXPECT_EQ(d.next(), first);
    EXPECT_LE(first, 1.0);
}

}  // namespace
}  // namespace tarvo
