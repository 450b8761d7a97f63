// Financial @functions in doubles. std::nullopt stands for ERR: a domain
// failure, a division by zero, an overflow or anything not finite.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "formula/functions_values.h"

namespace tarvo {

std::optional<double> payment(double principal, double rate, double term);          // @PMT
std::optional<double> presentValue(double payment, double rate, double term);       // @PV
std::optional<double> futureValue(double payment, double rate, double term);        // @FV
std::optional<double> ratePerPeriod(double future, double present, double term);    // @RATE
std::optional<double> termOfPayments(double payment, double rate, double future);   // @TERM
std::optional<double> compoundingTerm(double rate, double future, double present);  // @CTERM
std::optional<double> straightLine(double cost, double salvage, double life);       // @SLN
std::optional<double> sumOfYearsDigits(double cost, double salvage, double life,
                                       double period);  // @SYD
std::optional<double> doubleDeclining(double cost, double salvage, double life,
                                      double period);  // @DDB

// @NPV over the cells of a range in range order; the first cell is
// discounted by one period.
NumberResult netPresentValue(double rate, const std::vector<ListItem>& cells);

// Bytes one cash flow takes in the string area while @IRR iterates.
size_t irrStorageBytes(const ListItem& cell);

// @IRR: `cells` in range order (the first at time 0); `freeBytes` is the
// room the string area offers for the later values.
NumberResult internalRate(double guess, const std::vector<ListItem>& cells, size_t freeBytes);

}  // namespace tarvo
