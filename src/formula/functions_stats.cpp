/*
 * Folds items one at a time into running totals and derives the chosen statistic from them at the
 * end. addCell sorts an item by kind and sends numbers, and texts as 0, to addNumber, which
 * updates count, sums, squares and extreme together whatever the statistic is. Errors are just
 * flagged on the way and weighed in result, which changes nothing and so may be called between
 * additions.
 */
#include "formula/functions_stats.h"

#include <cmath>

namespace tarvo {

void ListAccumulator::addCell(const ListItem& cell, uint32_t repeat) {
    if (repeat == 0) return;
    switch (cell.kind) {
        case ItemKind::kMissing:
        case ItemKind::kNoValue:
            return;
        case ItemKind::kErr:
            // For a count, an error cell is one more filled cell, so it must not set the flag that
            // would turn the result into ERR.
            if (statistic_ == ListStatistic::kCount)
                count_ += repeat;
            else
                sawErr_ = true;
            return;
        case ItemKind::kNa:
            if (statistic_ == ListStatistic::kCount)
                count_ += repeat;
            else
                sawNa_ = true;
            return;
        case ItemKind::kText:
            addNumber(0, true, repeat);
            return;
        case ItemKind::kWhole:
            addNumber(cell.number, true, repeat);
            return;
        case ItemKind::kNumber:
            addNumber(cell.number, false, repeat);
            return;
    }
}

void ListAccumulator::addNumber(double x, bool whole, uint32_t repeat) {
    count_ += repeat;
    int64_t product = 0, total = 0;
    // The bound keeps the cast to int64_t in range, and both overflow checks run before wholeSum_
    // is touched, so a failed step leaves the exact sum intact.
    if (whole && std::fabs(x) <= 2147483648.0 &&
        !__builtin_mul_overflow(static_cast<int64_t>(x), int64_t(repeat), &product) &&
        !__builtin_add_overflow(wholeSum_, product, &total)) {
        wholeSum_ = total;
    } else {
        otherSum_ += x * repeat;
        anyOther_ = anyOther_ || !whole;
    }
    sumOfSquares_ += x * x * repeat;
    // The first number is taken as it stands; compared with the initial 0, a minimum of 5 and 7
    // would come out as 0.
    if (!haveExtreme_) {
        extreme_ = x;
        haveExtreme_ = true;
    } else if (statistic_ == ListStatistic::kMinimum ? x < extreme_ : x > extreme_) {
        extreme_ = x;
    }
}

NumberResult ListAccumulator::result() const {
    if (sawErr_) return NumberResult::err();
    if (sawNa_) return NumberResult::na();
    const double sum = static_cast<double>(wholeSum_) + otherSum_;
    const double n = static_cast<double>(count_);
    auto finite = [](double x, bool whole = false) {
        return std::isfinite(x) ? NumberResult::of(x, whole) : NumberResult::err();
    };
    switch (statistic_) {
        case ListStatistic::kSum:
            return finite(sum, !anyOther_);
        case ListStatistic::kCount:
            return NumberResult::of(n, true);
        case ListStatistic::kAverage:
            if (count_ == 0) return NumberResult::err();
            return finite(sum / n);
        case ListStatistic::kMinimum:
        case ListStatistic::kMaximum:
            if (!haveExtreme_) return NumberResult::err();
            return NumberResult::of(extreme_);
        case ListStatistic::kVariance:
        case ListStatistic::kDeviation: {
            if (count_ == 0) return NumberResult::err();
            // Population variance from the totals: 1 and 3 give n = 2, sum 4 and squares 10, so (2
            // * 10 - 16) / 4 = 1.
            double variance = (n * sumOfSquares_ - sum * sum) / (n * n);
            if (variance < 0) variance = 0;  // rounding below zero
            if (statistic_ == ListStatistic::kDeviation) variance = std::sqrt(variance);
            return finite(variance);
        }
    }
    return NumberResult::err();
}

}  // namespace tarvo
