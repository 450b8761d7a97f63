// The database functions (@DSUM .. @DSTD) and the pieces the data query
// commands share with them: the criteria compiler, which turns a criteria
// range into one compiled test formula, and the record visit, which runs
// that test for each record of an input range.
//
// The input range's first row holds field names and each row below is a
// record; record offset k is the row (first row + 1 + k). The criteria
// range's first row names fields and its rows below hold criteria: the
// criteria of one row must all hold, and any one row suffices.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formula/functions_stats.h"
#include "formula/functions_values.h"
#include "store/value_stack.h"

namespace tarvo {

// The compiled code of the chain formula that computes a cell, if any.
class CriterionFormulas {
  public:
    virtual ~CriterionFormulas() = default;
    // The formula's code without its head, in one piece, up to END, the next
    // formula head or the chain end; empty when the cell holds no formula.
    virtual std::span<const uint8_t> formulaOf(int column, int row) = 0;
};

struct CriteriaSources {
    CellSource& cells;
    CriterionFormulas* formulas = nullptr;
    // Reads a text as a typed number (the entry conversion); may be empty.
    std::function<std::optional<double>(std::string_view)> readNumber;
};

// Compiles the criteria into one test formula ending with END; its value
// is a non-zero whole number for a matching record when run with the
// record's offset. Fails (std::nullopt) when a range starts outside the
// worksheet, a criterion's field is not among the input's field names, a
// criterion formula's code is damaged, or the test would not fit the 16-bit
// jump distances.
std::optional<std::vector<uint8_t>> compileCriteria(const RangeValue& input,
                                                    const RangeValue& criteria,
                                                    const CriteriaSources& sources);

// Copies the code of a criterion formula (up to END, a formula head or the
// chain end) with every reference into `records` made row-relative: CELL
// and its forms to 260, the cell operator forms k + 275 to k + 425, the
// reversed cell forms 307, 309, 310 to 429, 431, 432, and RANGE, 450, 451
// to 477, 478, 479 when both corners lie inside. Operand sizes do not
// change, so jumps inside the formula stay valid. The copy has no END.
// nullopt for damaged code or a CONTINUE (the code must be in one piece).
std::optional<std::vector<uint8_t>> rowRelativeCopy(std::span<const uint8_t> code,
                                                    const RangeValue& records);

// Runs the compiled test for one record: true when it matched.
using RecordTest = std::function<bool(int recordOffset)>;

// The records of an input range and the visit over the matching ones.
class RecordVisit {
  public:
    explicit RecordVisit(const RangeValue& input) : input_(input) {}
    int recordCount() const {
        return input_.lastRow > input_.firstRow ? input_.lastRow - input_.firstRow : 0;
    }
    int rowOfRecord(int offset) const { return input_.firstRow + 1 + offset; }
    // The next matching record after `offset` in direction `step` (+1 or
    // -1); std::nullopt when the search leaves the records.
    std::optional<int> nextMatch(int offset, int step, const RecordTest& test) const;
    // Calls `visit` for every matching record in order.
    void forEachMatch(const RecordTest& test, const std::function<void(int offset)>& visit) const;

  private:
    RangeValue input_;
};

// A database statistic: the field at column offset `fieldOffset` of every
// matching record, accumulated as the list functions do (blank cells
// skipped). ERR when the offset is outside the input's width or a range
// starts outside the worksheet.
NumberResult databaseStatistic(ListStatistic statistic, const RangeValue& input, int fieldOffset,
                               CellSource& cells, const RecordTest& test);

// The two rules the compiler compares by, exposed for the data commands:
// field names equal as "=" finds them (letters a-z as A-Z; a text against a
// number counts as 0), and the criterion text pattern match.
bool fieldNamesEqual(const ListItem& a, const ListItem& b);
bool textPatternMatches(std::string_view field, std::string_view pattern);

}  // namespace tarvo
