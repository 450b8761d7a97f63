#include "formula/functions_stats.h"

#include <cmath>

namespace tarvo {

void ListAccumulator::addCell(const ListItem& cell, uint32_t repeat) {
    if (repeat == 0) return;
    switch (cell.kind) {
        case ItemKind::Missing:
        case ItemKind::NoValue:
            return;
        case ItemKind::Err:
            if (statistic_ == ListStatistic::Count)
                count_ += repeat;
            else
                sawErr_ = true;
            return;
        case ItemKind::Na:
            if (statistic_ == ListStatistic::Count)
                count_ += repeat;
            else
                sawNa_ = true;
            return;
        case ItemKind::Text:
            addNumber(0, true, repeat);
            return;
        case ItemKind::Whole:
            addNumber(cell.number, true, repeat);
            return;
        case ItemKind::Number:
            addNumber(cell.number, false, repeat);
            return;
    }
}

void ListAccumulator::addNumber(double x, bool whole, uint32_t repeat) {
    count_ += repeat;
    int64_t product = 0, total = 0;
    if (whole && std::fabs(x) <= 2147483648.0 &&
        !__builtin_mul_overflow(static_cast<int64_t>(x), int64_t(repeat), &product) &&
        !__builtin_add_overflow(wholeSum_, product, &total)) {
        wholeSum_ = total;
    } else {
        otherSum_ += x * repeat;
        anyOther_ = anyOther_ || !whole;
    }
    sumOfSquares_ += x * x * repeat;
    if (!haveExtreme_) {
        extreme_ = x;
        haveExtreme_ = true;
    } else if (statistic_ == ListStatistic::Minimum ? x < extreme_ : x > extreme_) {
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
        case ListStatistic::Sum:
            return finite(sum, !anyOther_);
        case ListStatistic::Count:
            return NumberResult::of(n, true);
        case ListStatistic::Average:
            if (count_ == 0) return NumberResult::err();
            return finite(sum / n);
        case ListStatistic::Minimum:
        case ListStatistic::Maximum:
            if (!haveExtreme_) return NumberResult::err();
            return NumberResult::of(extreme_);
        case ListStatistic::Variance:
        case ListStatistic::Deviation: {
            if (count_ == 0) return NumberResult::err();
            double variance = (n * sumOfSquares_ - sum * sum) / (n * n);
            if (variance < 0) variance = 0;  // rounding below zero
            if (statistic_ == ListStatistic::Deviation) variance = std::sqrt(variance);
            return finite(variance);
        }
    }
    return NumberResult::err();
}

}  // namespace tarvo
