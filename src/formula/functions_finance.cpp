/*
 * Works out the loan, growth, depreciation and cash-flow @functions. The closed-form ones refuse
 * non-finite arguments first, and a zero divisor or a non-finite result leaves them with an empty
 * optional. The two cash-flow functions read a sparse list in which a cell's place sets its
 * discount period, and they look for ERR and NA before summing. The rate search also checks its
 * storage against the free bytes before it copies the flows into a dense array and iterates.
 */
#include "formula/functions_finance.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "formula/functions_math.h"

namespace tarvo {

namespace {

// Division as the floating-point unit traps it.
std::optional<double> divide(double a, double b) {
    if (b == 0) return std::nullopt;
    return finiteOrErr(a / b);
}

std::optional<double> power(double base, double exponent) {
    return finiteOrErr(std::pow(base, exponent));
}

bool allFinite(std::initializer_list<double> xs) {
    for (double x : xs)
        if (!std::isfinite(x)) return false;
    return true;
}

// A cell's contribution to a cash-flow list: numbers count, the rest is 0.
double cashFlowOf(const ListItem& c) {
    return c.isNumeric() ? c.number : 0.0;
}

// ERR over NA over everything else, across the list from place `from` on.
Outcome worstOf(const CashFlowList& cells, uint64_t from) {
    // An NA is only remembered, since an ERR may still follow it; an ERR ends the scan at once.
    Outcome worst = Outcome::kValue;
    for (const auto& e : cells.entries) {
        if (e.index < from) continue;
        if (e.cell.kind == ItemKind::kErr) return Outcome::kErr;
        if (e.cell.kind == ItemKind::kNa) worst = Outcome::kNa;
    }
    return worst;
}

uint16_t upperBits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<uint16_t>(bits >> 48);
}

}  // namespace

std::optional<double> payment(double principal, double rate, double term) {
    if (!allFinite({principal, rate, term})) return std::nullopt;
    if (rate == 0) return divide(principal, term);
    if (!(1 + rate > 0)) return std::nullopt;  // logarithm of a non-positive number
    const double exponent = term * std::log(1 + rate);
    // exp overflows a little above 709, and long before that e / (e - 1) rounds to 1, which leaves
    // principal * rate.
    if (exponent > 700) return finiteOrErr(principal * rate);
    const double e = std::exp(exponent);
    return divide(principal * rate * e, e - 1);
}

std::optional<double> presentValue(double pmt, double rate, double term) {
    if (!allFinite({pmt, rate, term}) || rate == 0) return std::nullopt;
    auto p = power(1 + rate, -term);
    if (!p) return std::nullopt;
    return divide(pmt * (1 - *p), rate);
}

std::optional<double> futureValue(double pmt, double rate, double term) {
    if (!allFinite({pmt, rate, term})) return std::nullopt;
    auto p = power(1 + rate, term);
    if (!p) return std::nullopt;
    return divide(pmt * (*p - 1), rate);
}

std::optional<double> ratePerPeriod(double future, double present, double term) {
    if (!allFinite({future, present, term})) return std::nullopt;
    auto q = divide(future, present);
    auto inv = divide(1, term);
    if (!q || !inv) return std::nullopt;
    // 100 growing to 200 over 10 periods gives 2^0.1 - 1, about 0.0718. A negative ratio with a
    // fractional exponent has no real power and ends as ERR.
    auto p = power(*q, *inv);
    if (!p) return std::nullopt;
    return *p - 1;
}

std::optional<double> termOfPayments(double pmt, double rate, double future) {
    if (!allFinite({pmt, rate, future})) return std::nullopt;
    auto q = divide(future * rate, pmt);
    if (!q) return std::nullopt;
    auto top = naturalLog(1 + *q);
    auto bottom = naturalLog(1 + rate);
    if (!top || !bottom) return std::nullopt;
    return divide(*top, *bottom);
}

std::optional<double> compoundingTerm(double rate, double future, double present) {
    if (!allFinite({rate, future, present})) return std::nullopt;
    auto q = divide(future, present);
    if (!q) return std::nullopt;
    auto top = naturalLog(*q);
    auto bottom = naturalLog(1 + rate);
    if (!top || !bottom) return std::nullopt;
    return divide(*top, *bottom);
}

std::optional<double> straightLine(double cost, double salvage, double life) {
    if (!allFinite({cost, salvage, life})) return std::nullopt;
    return divide(cost - salvage, life);
}

std::optional<double> sumOfYearsDigits(double cost, double salvage, double life, double period) {
    if (!allFinite({cost, salvage, life, period})) return std::nullopt;
    if (life < 1 || period < 1 || period > life) return std::nullopt;
    // The weights run from life down to 1 and add up to life * (life + 1) / 2. With cost 1000,
    // salvage 100 and life 5, period 1 gets 10 * 900 / 30 = 300 and period 5 gets 60.
    return divide((life - period + 1) * 2 * (cost - salvage), life * (life + 1));
}

std::optional<double> doubleDeclining(double cost, double salvage, double life, double period) {
    if (!allFinite({cost, salvage, life, period})) return std::nullopt;
    if (life < period || cost < 0 || life < 1 || period < 1) return std::nullopt;
    auto factor = power(1 - 2 / life, period - 1);
    if (!factor) return std::nullopt;
    const double book = cost * *factor;
    const double depreciation = book * 2 / life;
    if (!std::isfinite(depreciation)) return std::nullopt;
    // Stops at salvage: for cost 1000, salvage 100, life 5 and period 5 the book value is 129.6
    // and the full share 51.84, so the result is 29.6. A book value already under salvage gives 0.
    if (book - salvage < depreciation) return std::max(book - salvage, 0.0);
    return depreciation;
}

CashFlowList CashFlowList::dense(std::vector<ListItem> cells) {
    CashFlowList list;
    list.count = cells.size();
    for (size_t i = 0; i < cells.size(); ++i) list.add(i, std::move(cells[i]));
    return list;
}

NumberResult netPresentValue(double rate, const CashFlowList& cells) {
    const double base = 1 + rate;
    if (!std::isfinite(base) || base == 0) return NumberResult::err();
    switch (worstOf(cells, 0)) {
        case Outcome::kErr:
            return NumberResult::err();
        case Outcome::kNa:
            return NumberResult::na();
        case Outcome::kValue:
            break;
    }
    // Powers of 1 / (1 + rate) would overflow: refuse before computing.
    if (std::fabs(base) < 1 && static_cast<double>(cells.count) * std::abs(std::ilogb(base)) > 2048)
        return NumberResult::err();
    const double v = 1 / base;
    double sum = 0;
    for (const auto& e : cells.entries) {
        const double c = cashFlowOf(e.cell);
        if (c == 0) continue;  // blank, label or zero: only its place counts
        // Places count from 0, hence the + 1. At rate 0.1, 110 in place 0 and 133.1 in place 2
        // contribute 100 each, whatever lies between them.
        const double factor = std::pow(v, static_cast<double>(e.index + 1));
        sum += c * factor;
        if (!std::isfinite(sum) || !std::isfinite(factor)) return NumberResult::err();
    }
    if (std::fabs(sum) >= 0x1p1023) return NumberResult::err();
    return NumberResult::of(sum);
}

size_t irrStorageBytes(const ListItem& cell) {
    const double x = cashFlowOf(cell);
    if (x == 0) return 1;
    if (x == std::trunc(x) && x >= -2147483648.0 && x <= 2147483647.0) return 5;
    return 9;
}

NumberResult internalRate(double guess, const CashFlowList& cells, size_t freeBytes) {
    if (!std::isfinite(guess)) return NumberResult::err();
    // A guess under -1 is replaced by 0. Exactly -1 is kept and gives ERR once the search starts,
    // because 1 + r is then 0.
    double r = guess < -1 ? 0 : guess;
    if (cells.count == 0) return NumberResult::err();

    const ListItem blank;
    const ListItem& first =
        !cells.entries.empty() && cells.entries[0].index == 0 ? cells.entries[0].cell : blank;
    if (first.kind == ItemKind::kNa) return NumberResult::na();
    if (first.kind == ItemKind::kErr || first.kind == ItemKind::kNoValue)
        return NumberResult::err();
    double c0 = cashFlowOf(first);
    if (c0 == 0) return NumberResult::err();
    const double tolerance = std::fabs(c0) * 1e-7;

    // Starts at place 1 because the first cell was judged on its own: its NA is returned even when
    // a later cell holds ERR.
    switch (worstOf(cells, 1)) {
        case Outcome::kErr:
            return NumberResult::err();
        case Outcome::kNa:
            return NumberResult::na();
        case Outcome::kValue:
            break;
    }
    if (cells.count < 2) return NumberResult::err();
    // Every later cell takes room, a blank one a byte; check before holding
    // anything, so that a huge range costs nothing.
    if (cells.count - 1 > freeBytes) return NumberResult::err();
    // One byte for each later cell, then the surplus of the listed ones: five later cells, of
    // which one is 100, one is 0.5 and the rest are blank, need 5 + 4 + 8 = 17.
    size_t needed = cells.count - 1;
    for (const auto& e : cells.entries)
        if (e.index > 0) needed += irrStorageBytes(e.cell) - 1;
    if (needed > freeBytes) return NumberResult::err();

    std::vector<double> c(cells.count, 0.0);
    for (const auto& e : cells.entries)
        if (e.index < cells.count) c[e.index] = cashFlowOf(e.cell);
    // Makes c[0] negative. Negating all flows leaves the roots where they are, but the tests on d
    // and lastPositive below depend on this orientation.
    if (c0 > 0)
        for (double& x : c) x = -x;
    double lastSign = 0;
    for (double x : c)
        if (x != 0) lastSign = x;
    const bool lastPositive = lastSign > 0;

    int movesInARow = 0;
    // At most two runs of 41 steps: one from the guess, then one from the fixed start set at the
    // bottom. movesInARow carries over from the first to the second.
    for (int run = 0; run < 2; ++run) {
        for (int step = 0; step <= 40; ++step) {
            if (1 + r == 0) return NumberResult::err();
            const double v = 1 / (1 + r);
            double f = c[0], d = 0, vk = 1;
            for (size_t k = 1; k < c.size(); ++k) {
                const double vNext = vk * v;  // v^k
                f += c[k] * vNext;
                // f is the net present value at r and d its derivative: c * (1 + r)^-k has the
                // slope -k * c * v^(k + 1).
                d -= static_cast<double>(k) * c[k] * vNext * v;
                vk = vNext;
            }
            if (!allFinite({v, f, d, vk})) return NumberResult::err();

            // 0x30 is three steps of the exponent, a factor of 8, so this asks whether |f| is
            // above roughly 8 * |d|, where a Newton step would be too long. With d = 1, f = 8 goes
            // on to Newton and f = 9 does not.
            const int gap = int(upperBits(std::fabs(f))) - 0x30;
            if (gap > int(upperBits(std::fabs(d)))) {
                if (++movesInARow >= 5) return NumberResult::of(-1, true);
                r = (r - 1) / 2;
                continue;
            }
            movesInARow = 0;
            if (d == 0) return NumberResult::err();  // the division would trap
            const double rn = r - f / d;
            if (!std::isfinite(rn)) return NumberResult::err();
            bool take = false;
            // A step may not jump from above -1 to below it, nor from above -0.9 to below that; r
            // then goes halfway to -1 instead, so 0.2 becomes -0.4.
            if (rn < -1) {
                if (r <= -1)
                    take = true;
                else
                    r = (r - 1) / 2;
            } else if (r < -1) {
                r = (r - 1) / 2;
            } else if (rn <= -0.9 && r >= -0.9) {
                r = (r - 1) / 2;
            } else if (d < 0) {
                take = true;
            } else if (lastPositive) {
                r = (r - 1) / 2;
            } else {
                // Moves away from -1 by half the distance to it: 0.2 becomes 0.8.
                r = r + (r + 1) / 2;
            }
            if (take) {
                r = rn;
                // f belongs to the rate before this step, so the result lies one Newton step past
                // the rate tested. Only a taken step can end the search this way.
                if (std::fabs(f) < tolerance) return NumberResult::of(r);
            }
        }
        if (r < -1) return NumberResult::err();
        r = -1.4426950408889634;
    }
    return NumberResult::err();
}

}  // namespace tarvo
