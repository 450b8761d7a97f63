// Financial @functions in doubles. std::nullopt stands for ERR: a domain
// failure, a division by zero, an overflow or anything not finite.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The cells of a range in range order (column by column, top to bottom), as
// the cash-flow functions read them: `count` cells in all, of which only
// those with content are listed, by their place (0-based, ascending). The
// cells not listed are blank and count as 0 but keep their place.
struct CashFlowList {
    struct Entry {
        uint64_t index;
        ListItem cell;
    };
    uint64_t count = 0;
    std::vector<Entry> entries;

    void add(uint64_t index, ListItem cell) { entries.push_back({index, std::move(cell)}); }
    static CashFlowList dense(std::vector<ListItem> cells);
};

// @NPV: the first cell is discounted by one period.
NumberResult netPresentValue(double rate, const CashFlowList& cells);

// Bytes one cash flow takes in the string area while @IRR iterates.
size_t irrStorageBytes(const ListItem& cell);

// @IRR: the first cell is the value at time 0; `freeBytes` is the room the
// string area offers for the later values.
NumberResult internalRate(double guess, const CashFlowList& cells, size_t freeBytes);

}  // namespace tarvo
