// What the @function routines need from the running application besides
// the cells the evaluator reaches: random numbers, the clock, the number
// settings, cell attributes for @CELL, the cell pointer, the data file name
// and the chain formulas of criterion cells. Each runtime (and each tool)
// owns one and hands it to its evaluator with Evaluator::setFunctionHost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formula/functions_database.h"
#include "formula/functions_math.h"
#include "platform/clock.h"
#include "store/cell_address.h"
#include "values/format_settings.h"

namespace tarvo {

class FunctionHost {
  public:
    virtual ~FunctionHost() = default;

    virtual RandomSource& random() = 0;
    // Local date and time for @NOW and for the current year of @DATEVALUE.
    virtual DateTime now() = 0;
    virtual const FormatSettings& formatSettings() = 0;

    // @CELL and @CELLPOINTER: the flags word of a cell's record, nullopt when
    // the cell has none.
    virtual std::optional<uint16_t> cellFlags(int column, int row) = 0;
    // The column's width, or the current window's default width when the
    // column has none (provided by the worksheet display).
    virtual int columnWidth(int column) = 0;
    // The fully qualified name of the current data file (start-up state).
    virtual std::string dataFileName() = 0;
    // The worksheet's current cell.
    virtual CellAddress cellPointer() = 0;
    // Chain formulas of criterion cells; null when formulas are not known.
    virtual CriterionFormulas* criterionFormulas() { return nullptr; }
};

// A host with plain settable parts: for the tools and the tests, and a base
// the runtime can override piece by piece.
class BasicFunctionHost : public FunctionHost {
  public:
    // The random numbers are seeded from the clock, as at program start.
    explicit BasicFunctionHost(const Clock& clock);

    RandomSource& random() override { return random_; }
    DateTime now() override { return clock_.now(); }
    const FormatSettings& formatSettings() override { return settings_; }
    std::optional<uint16_t> cellFlags(int, int) override { return std::nullopt; }
    int columnWidth(int) override { return defaultWidth_; }
    std::string dataFileName() override { return dataFileName_; }
    CellAddress cellPointer() override { return pointer_; }
    CriterionFormulas* criterionFormulas() override { return criterionFormulas_; }

    FormatSettings& settings() { return settings_; }
    void setDefaultWidth(int width) { defaultWidth_ = width; }
    void setDataFileName(std::string name) { dataFileName_ = std::move(name); }
    void setCellPointer(CellAddress at) { pointer_ = at; }
    // The chain formulas criterion cells are read from (none: criteria see
    // only the cells' values).
    void setCriterionFormulas(CriterionFormulas* formulas) { criterionFormulas_ = formulas; }

  private:
    const Clock& clock_;
    RandomSource random_;
    FormatSettings settings_;
    int defaultWidth_ = 9;
    std::string dataFileName_;
    CellAddress pointer_{1, 1};
    CriterionFormulas* criterionFormulas_ = nullptr;
};

class CellStore;

// A host whose cell attributes come from the worksheet's cell store.
class StoreFunctionHost : public BasicFunctionHost {
  public:
    StoreFunctionHost(const Clock& clock, CellStore& store)
        : BasicFunctionHost(clock), store_(store) {}
    std::optional<uint16_t> cellFlags(int column, int row) override;

  private:
    CellStore& store_;
};

// The seed that program start takes from the clock.
uint32_t randomSeedOf(const DateTime& now);

// Registers every @function routine of the families. Also declared with the
// dispatch table; repeated here for the families' own users.
class FunctionRegistry;
void registerFormulaFunctions(FunctionRegistry& registry);

}  // namespace tarvo
