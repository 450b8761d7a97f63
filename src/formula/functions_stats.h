// The accumulator of the list @functions (@SUM, @AVG, @COUNT, @MIN, @MAX,
// @VAR, @STD) and of the database statistics. Values and cells are added one
// at a time (a run of equal cells with a repeat count); the final operation
// turns the totals into the result.
#pragma once

#include <cstdint>

#include "formula/functions_values.h"

namespace tarvo {

enum class ListStatistic : uint8_t {
    kSum,
    kAverage,
    kCount,
    kMinimum,
    kMaximum,
    kVariance,
    kDeviation
};

class ListAccumulator {
  public:
    explicit ListAccumulator(ListStatistic statistic = ListStatistic::kSum)
        : statistic_(statistic) {}

    ListStatistic statistic() const { return statistic_; }

    // A cell of a range (or `repeat` equal cells of a run record). Blank cells
    // are skipped; labels count as 0; an ERR or NA cell makes the result that
    // error (ERR over NA). @COUNT counts every cell that is not blank.
    void addCell(const ListItem& cell, uint32_t repeat = 1);
    // A value argument: strings count as 0, ERR and NA pass into the result.
    void addValue(const ListItem& value) { addCell(value, 1); }

    NumberResult result() const;

    int64_t count() const { return count_; }

  private:
    void addNumber(double x, bool whole, uint32_t repeat);

    ListStatistic statistic_;
    int64_t count_ = 0;
    // Whole-number cells sum exactly, in a width that a worksheet cannot
    // overflow; anything beyond falls back to the double sum.
    int64_t wholeSum_ = 0;
    double otherSum_ = 0;
    double sumOfSquares_ = 0;
    bool haveExtreme_ = false;
    double extreme_ = 0;
    bool anyOther_ = false;  // a double entered the sum
    bool sawErr_ = false;
    bool sawNa_ = false;
};

}  // namespace tarvo
