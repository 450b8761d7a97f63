/*
 * Feeds lists of cells to ListAccumulator and compares its statistics with values worked out by
 * hand or by closed formulas. An accumulator is made for one statistic, takes cells one at a time,
 * and hands back a value, a whole-number flag and an outcome. The result may be read midway and
 * more cells added afterwards. Most tests go through a helper that does all this for one list;
 * those that need repeat counts or several statistics side by side drive the accumulators
 * themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formula/functions_stats.h"

namespace tarvo {
namespace {

NumberResult over(ListStatistic s, const std::vector<ListItem>& cells) {
    ListAccumulator acc(s);
    for (const auto& c : cells) acc.addCell(c);
    return acc.result();
}

TEST(FunctionsStats, CountAndAverageWithLabels) {
    // Three numbers, two labels, five blank cells.
    std::vector<ListItem> cells{ListItem::of(1.5),   ListItem::whole(2),  ListItem::label("a"),
                                ListItem::missing(), ListItem::of(3),     ListItem::label(""),
                                ListItem::noValue(), ListItem::missing(), ListItem::missing(),
                                ListItem::missing()};
    EXPECT_EQ(over(ListStatistic::kCount, cells).value, 5);
    EXPECT_DOUBLE_EQ(over(ListStatistic::kSum, cells).value, 6.5);
    // Labels add 0 to the sum but count in the divisor: 1.5 + 2 + 3 over five cells.
    EXPECT_DOUBLE_EQ(over(ListStatistic::kAverage, cells).value, 6.5 / 5);
    EXPECT_EQ(over(ListStatistic::kAverage, {ListItem::label("x"), ListItem::whole(4)}).value, 2);
    // Labels take part in the extremes as 0.
    EXPECT_EQ(over(ListStatistic::kMinimum, {ListItem::label("x"), ListItem::whole(4)}).value, 0);
    // The label's 0 beats -4. The next check has no label and must give -2, so the maximum may not
    // start from 0.
    EXPECT_EQ(over(ListStatistic::kMaximum, {ListItem::label("x"), ListItem::of(-4)}).value, 0);
    EXPECT_EQ(over(ListStatistic::kMaximum, {ListItem::of(-4), ListItem::of(-2)}).value, -2);
}

TEST(FunctionsStats, EmptyListsAndErrors) {
    const std::vector<ListItem> blank{ListItem::missing(), ListItem::noValue()};
    EXPECT_EQ(over(ListStatistic::kSum, blank).value, 0);
    EXPECT_TRUE(over(ListStatistic::kSum, blank).whole);
    EXPECT_EQ(over(ListStatistic::kCount, blank).value, 0);
    // These have no meaning without a cell, unlike the sum and count, which are 0.
    for (auto s : {ListStatistic::kAverage, ListStatistic::kVariance, ListStatistic::kDeviation,
                   ListStatistic::kMinimum, ListStatistic::kMaximum})
        EXPECT_EQ(over(s, blank).outcome, Outcome::kErr);
    EXPECT_EQ(over(ListStatistic::kSum, {ListItem::na(), ListItem::of(1)}).outcome, Outcome::kNa);
    // ERR wins over NA whichever comes first.
    EXPECT_EQ(over(ListStatistic::kSum, {ListItem::na(), ListItem::err()}).outcome, Outcome::kErr);
    EXPECT_EQ(over(ListStatistic::kSum, {ListItem::err(), ListItem::na()}).outcome, Outcome::kErr);
    // @COUNT counts every cell that is not blank.
    EXPECT_EQ(over(ListStatistic::kCount, {ListItem::err(), ListItem::na()}).value, 2);
    // The sum 2e308 is beyond the range of a double, and has to end as ERR instead of infinity.
    EXPECT_EQ(over(ListStatistic::kSum, {ListItem::of(1e308), ListItem::of(1e308)}).outcome,
              Outcome::kErr);
}

TEST(FunctionsStats, RunRecordsCountEveryRowInRange) {
    ListAccumulator count(ListStatistic::kCount), avg(ListStatistic::kAverage);
    for (auto* a : {&count, &avg}) {
        // The second argument is the number of rows in the run. Four labels and one 10 make five
        // cells with an average of 10 / 5 = 2; the seven blanks add nothing.
        a->addCell(ListItem::label("same"), 4);
        a->addCell(ListItem::whole(10));
        a->addCell(ListItem::missing(), 7);
    }
    EXPECT_EQ(count.result().value, 5);
    EXPECT_EQ(avg.result().value, 2);
}

TEST(FunctionsStats, WholeSumsStayExact) {
    ListAccumulator sum(ListStatistic::kSum);
    // The total 6442450941 no longer fits 32 bits but must still be marked whole.
    for (int i = 0; i < 3; ++i) sum.addCell(ListItem::whole(2147483647));
    EXPECT_EQ(sum.result().value, 3.0 * 2147483647);
    EXPECT_TRUE(sum.result().whole);
    sum.addCell(ListItem::of(0.5));
    EXPECT_FALSE(sum.result().whole);
}

TEST(FunctionsStats, AgreeWithClosedForms) {
    // The values near a million have a variance of only 2/3, which subtracting squares of about
    // 1e12 would blur far beyond the tolerance. The single 42 has variance 0.
    const std::vector<std::vector<double>> tables{
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {0.5, 0.25, 0.125, 3.75, 12.5},
        {-40, 15.5, 22, 7.125, -3, 99.9, 1000},
        {1e6, 1e6 + 1, 1e6 + 2},
        {42},
    };
    for (const auto& xs : tables) {
        ListAccumulator sum(ListStatistic::kSum), avg(ListStatistic::kAverage),
            var(ListStatistic::kVariance), sd(ListStatistic::kDeviation);
        long double s = 0;
        for (double x : xs) {
            for (auto* a : {&sum, &avg, &var, &sd}) a->addCell(ListItem::of(x));
            s += x;
        }
        const long double n = xs.size(), mean = s / n;
        long double m2 = 0;
        for (double x : xs) m2 += (x - mean) * (x - mean);
        // Divides by n, not n - 1.
        const long double variance = m2 / n;
        auto rel = [](double got, long double want) {
            // A wanted value of 0 allows no relative error, so the absolute one is used.
            return want == 0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
        };
        EXPECT_LE(rel(sum.result().value, s), 1e-12);
        EXPECT_LE(rel(avg.result().value, mean), 1e-12);
        EXPECT_LE(rel(var.result().value, variance), 1e-12) << xs.size();
        EXPECT_LE(rel(sd.result().value, std::sqrt(variance)), 1e-12);
    }
}

}  // namespace
}  // namespace tarvo
