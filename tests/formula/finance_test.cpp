#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "formula/functions_finance.h"

namespace tarvo {
namespace {

void expectRelative(double actual, long double expected, const char* what) {
    const long double scale = std::max<long double>(std::fabs(expected), 1e-300L);
    EXPECT_LE(std::fabs(actual - expected) / scale, 1e-12L) << what << ": " << actual;
}

CashFlowList numbers(std::initializer_list<double> xs) {
    std::vector<ListItem> out;
    for (double x : xs) out.push_back(ListItem::of(x));
    return CashFlowList::dense(out);
}

NumberResult netPresentValue(double rate, std::vector<ListItem> cells) {
    return tarvo::netPresentValue(rate, CashFlowList::dense(std::move(cells)));
}

TEST(FunctionsFinance, TableEdges) {
    EXPECT_EQ(payment(1000, 0, 10), 100);
    EXPECT_EQ(payment(1000, 0.1, 10000), 100);  // the large-term limit
    EXPECT_EQ(payment(1000, 0, 0), std::nullopt);
    EXPECT_EQ(payment(1000, -1, 10), std::nullopt);
    EXPECT_EQ(payment(1000, -0.5, 0), std::nullopt);  // e - 1 = 0
    EXPECT_EQ(presentValue(100, 0, 10), std::nullopt);
    EXPECT_EQ(futureValue(100, 0, 10), std::nullopt);
    EXPECT_EQ(presentValue(100, -2, 0.5), std::nullopt);  // negative base, fractional power
    EXPECT_EQ(futureValue(1, 1, 5000), std::nullopt);     // overflow
    EXPECT_EQ(ratePerPeriod(100, 0, 5), std::nullopt);
    EXPECT_EQ(ratePerPeriod(100, 50, 0), std::nullopt);
    EXPECT_EQ(termOfPayments(0, 0.1, 100), std::nullopt);
    EXPECT_EQ(termOfPayments(100, 0, 100), std::nullopt);  // ln(1) = 0 below
    EXPECT_EQ(compoundingTerm(0.1, -5, 10), std::nullopt);
    EXPECT_EQ(straightLine(1000, 100, 0), std::nullopt);
    EXPECT_DOUBLE_EQ(*straightLine(1000, 100, 9), 100);
    EXPECT_EQ(sumOfYearsDigits(1000, 100, 5, 6), std::nullopt);
    EXPECT_EQ(sumOfYearsDigits(1000, 100, 5, 0), std::nullopt);
    EXPECT_EQ(sumOfYearsDigits(1000, 100, 0.5, 0.5), std::nullopt);
    EXPECT_DOUBLE_EQ(*sumOfYearsDigits(1000, 100, 5, 1), 300);
    EXPECT_EQ(doubleDeclining(1000, 100, 5, 6), std::nullopt);
    EXPECT_EQ(doubleDeclining(-1, 0, 5, 1), std::nullopt);
    EXPECT_EQ(doubleDeclining(1000, 100, 5, 0), std::nullopt);
    EXPECT_EQ(doubleDeclining(1000, 100, 0.5, 0.5), std::nullopt);
    EXPECT_DOUBLE_EQ(*doubleDeclining(1000, 100, 5, 1), 400);
}

TEST(FunctionsFinance, DoubleDecliningNeverGoesBelowSalvage) {
    double book = 1000;
    for (int period = 1; period <= 5; ++period) {
        double d = *doubleDeclining(1000, 100, 5, period);
        EXPECT_GE(d, 0);
        book -= d;
        EXPECT_GE(book, 100 - 1e-9) << period;
    }
    EXPECT_NEAR(*doubleDeclining(1000, 100, 5, 5), 29.6, 1e-9);
    EXPECT_EQ(*doubleDeclining(100, 500, 5, 2), 0);  // salvage above book value
}

TEST(FunctionsFinance, AgreesWithClosedForms) {
    struct Case {
        double principal, rate, term;
    } cases[] = {{1000, 0.1, 10},    {250000, 0.005, 360}, {1, 0.25, 3},
                 {99.5, 0.0001, 12}, {5e6, 0.07, 30},      {-400, 0.03, 7}};
    for (const auto& c : cases) {
        const long double growth = std::pow(1.0L + c.rate, (long double)c.term);
        long double pmt = c.principal * c.rate / (1 - 1 / growth);
        expectRelative(*payment(c.principal, c.rate, c.term), pmt, "pmt");
        long double pv = c.principal * (1 - 1 / growth) / c.rate;
        expectRelative(*presentValue(c.principal, c.rate, c.term), pv, "pv");
        // The future value as the sum of the compounded payments.
        long double fv = 0;
        for (int k = 0; k < int(c.term); ++k) fv += c.principal * std::pow(1.0L + c.rate, k);
        expectRelative(*futureValue(c.principal, c.rate, c.term), fv, "fv");
        expectRelative(*ratePerPeriod(double(c.principal * growth), c.principal, c.term), c.rate,
                       "rate");
        expectRelative(*compoundingTerm(c.rate, double(c.principal * growth), c.principal), c.term,
                       "cterm");
        expectRelative(*termOfPayments(c.principal, c.rate, double(fv)), c.term, "term");

        // Present value of level payments, discounted one period each.
        std::vector<ListItem> flows;
        for (int k = 0; k < int(c.term); ++k) flows.push_back(ListItem::of(c.principal));
        auto npv = netPresentValue(c.rate, flows);
        // Blank cells keep their place: the same flows every other period.
        CashFlowList sparse;
        sparse.count = 2 * flows.size();
        for (size_t k = 0; k < flows.size(); ++k) sparse.add(2 * k + 1, flows[k]);
        auto everyOther = tarvo::netPresentValue(c.rate, sparse);
        long double twoPeriods = 0;
        for (int k = 1; k <= int(c.term); ++k)
            twoPeriods += c.principal / std::pow(1.0L + c.rate, 2.0L * k);
        expectRelative(everyOther.value, twoPeriods, "npv with gaps");
        ASSERT_TRUE(npv.ok());
        expectRelative(npv.value, pv, "npv");

        // A loan paid back by level payments has that rate as its IRR.
        std::vector<ListItem> loan{ListItem::of(-c.principal)};
        for (int k = 0; k < int(c.term); ++k) loan.push_back(ListItem::of(double(pmt)));
        // Newton's method from a guess near the answer (from 0.1 the 360-period
        // loan runs off toward the pole and ends in ERR, as the search does).
        auto irr = internalRate(c.rate * 1.5, CashFlowList::dense(loan), 8000 * 9);
        ASSERT_TRUE(irr.ok()) << c.principal;
        EXPECT_NEAR(irr.value, c.rate, 1e-6 * c.rate);  // converges to the 1E-7 tolerance
    }
    // Depreciation schedules add up to cost less salvage.
    long double syd = 0, sln = 0;
    for (int p = 1; p <= 7; ++p) syd += *sumOfYearsDigits(12345, 345, 7, p);
    for (int p = 1; p <= 7; ++p) sln += *straightLine(12345, 345, 7);
    expectRelative(double(syd), 12000, "syd");
    expectRelative(double(sln), 12000, "sln");
}

TEST(FunctionsFinance, NpvLabelsTakeTheirPeriod) {
    std::vector<ListItem> cells{ListItem::of(110), ListItem::label("x"), ListItem::whole(133)};
    cells[2] = ListItem::of(133.1);
    auto r = netPresentValue(0.1, cells);
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r.value, 200, 1e-9);
    cells[1] = ListItem::missing();
    EXPECT_NEAR(netPresentValue(0.1, cells).value, 200, 1e-9);
    cells[1] = ListItem::noValue();
    EXPECT_NEAR(netPresentValue(0.1, cells).value, 200, 1e-9);
    cells[1] = ListItem::na();
    EXPECT_EQ(netPresentValue(0.1, cells).outcome, Outcome::kNa);
    cells[0] = ListItem::err();
    EXPECT_EQ(netPresentValue(0.1, cells).outcome, Outcome::kErr);
    EXPECT_EQ(tarvo::netPresentValue(-1, numbers({1, 2})).outcome, Outcome::kErr);
}

TEST(FunctionsFinance, NpvOverflowGuard) {
    // 1 + rate = 0.001 has binary exponent -10: 205 cells pass 2048.
    std::vector<ListItem> many(205, ListItem::of(1));
    EXPECT_EQ(netPresentValue(-0.999, many).outcome, Outcome::kErr);
    many.resize(204);
    // 204 periods of 1000^k overflow anyway; the sum guard catches it.
    EXPECT_EQ(netPresentValue(-0.999, many).outcome, Outcome::kErr);
    std::vector<ListItem> few(3, ListItem::of(1));
    EXPECT_NEAR(netPresentValue(-0.999, few).value, 1000 + 1e6 + 1e9, 1e-3);
    EXPECT_EQ(tarvo::netPresentValue(-0.5, numbers({1e308, 1e308})).outcome, Outcome::kErr);
}

TEST(FunctionsFinance, IrrCases) {
    auto irr = [](double guess, std::vector<ListItem> cells, size_t room = 8000) {
        return internalRate(guess, CashFlowList::dense(std::move(cells)), room);
    };
    auto flows = [](std::initializer_list<double> xs) {
        std::vector<ListItem> out;
        for (double x : xs) out.push_back(ListItem::of(x));
        return out;
    };
    auto r = irr(0.1, flows({-100, 110}));
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r.value, 0.1, 1e-12);
    r = irr(0.1, flows({100, -110}));  // negated first
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r.value, 0.1, 1e-12);
    EXPECT_NEAR(irr(-5, flows({-100, 110})).value, 0.1, 1e-9);  // guess below -1 becomes 0

    EXPECT_EQ(irr(0.1, flows({0, 110})).outcome, Outcome::kErr);
    EXPECT_EQ(irr(0.1, {ListItem::label("a"), ListItem::of(110)}).outcome, Outcome::kErr);
    EXPECT_EQ(irr(0.1, {ListItem::missing(), ListItem::of(110)}).outcome, Outcome::kErr);
    EXPECT_EQ(irr(0.1, {ListItem::noValue(), ListItem::of(110)}).outcome, Outcome::kErr);
    EXPECT_EQ(irr(0.1, {ListItem::na(), ListItem::of(110)}).outcome, Outcome::kNa);
    EXPECT_EQ(irr(0.1, {ListItem::of(-100), ListItem::na()}).outcome, Outcome::kNa);
    EXPECT_EQ(irr(0.1, {ListItem::of(-100), ListItem::na(), ListItem::err()}).outcome,
              Outcome::kErr);
    EXPECT_EQ(irr(0.1, flows({-100})).outcome, Outcome::kErr);
    EXPECT_EQ(irr(0.1, {}).outcome, Outcome::kErr);
    EXPECT_EQ(irr(-1, flows({-100, 110})).outcome, Outcome::kErr);  // division by zero

    // Labels and blanks in later cells count as 0 and keep their place.
    r = irr(0.1, {ListItem::of(-100), ListItem::label("x"), ListItem::of(121)});
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(r.value, 0.1, 1e-9);

    // From a far guess a long loan never converges: ERR rather than a hang.
    std::vector<ListItem> loan{ListItem::of(-250000)};
    for (int k = 0; k < 360; ++k) loan.push_back(ListItem::of(*payment(250000, 0.005, 360)));
    EXPECT_EQ(irr(0.1, loan, 8000).outcome, Outcome::kErr);
    EXPECT_NEAR(irr(0.004, loan, 8000).value, 0.005, 1e-9);

    // No sign change: no rate exists; the search ends in ERR or -1, never hangs.
    auto none = irr(0.1, flows({-100, -50, -20}));
    EXPECT_TRUE(none.outcome == Outcome::kErr || (none.ok() && none.value == -1));
}

TEST(FunctionsFinance, IrrValueStorageLimit) {
    // One zero takes 1 byte, a whole number 5, any other number 9.
    EXPECT_EQ(irrStorageBytes(ListItem::of(0)), 1u);
    EXPECT_EQ(irrStorageBytes(ListItem::label("a")), 1u);
    EXPECT_EQ(irrStorageBytes(ListItem::whole(7)), 5u);
    EXPECT_EQ(irrStorageBytes(ListItem::of(7)), 5u);
    EXPECT_EQ(irrStorageBytes(ListItem::of(7.5)), 9u);
    auto cells = numbers({-100, 110.5});
    EXPECT_TRUE(internalRate(0.1, cells, 9).ok());
    EXPECT_EQ(internalRate(0.1, cells, 8).outcome, Outcome::kErr);
    // A huge range of blanks is refused by its size alone.
    CashFlowList wide;
    wide.count = 256ull * 32000;
    wide.add(0, ListItem::of(-100));
    wide.add(1, ListItem::of(110));
    EXPECT_EQ(internalRate(0.1, wide, 8180).outcome, Outcome::kErr);
    wide.count = 8177;  // 8175 blank later cells at a byte each, and 110 at five
    EXPECT_TRUE(internalRate(0.1, wide, 8180).ok());
    wide.count = 8178;
    EXPECT_EQ(internalRate(0.1, wide, 8180).outcome, Outcome::kErr);
}

}  // namespace
}  // namespace tarvo
