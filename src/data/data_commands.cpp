/*
 * Binds the data commands to their menu numbers and holds the helpers they share for asking
 * questions and for reading and writing cells. registerIn connects the handlers to the dispatch.
 * Answers come through askRange and askValue, which return nothing when the user gives up the
 * question. Numbers are written through writeNumber, whose changes reach both the recalculation
 * and the host by way of noteChanged.
 */
#include "data/data_commands.h"

#include <cstdio>

#include "entry/entry.h"
#include "entry/store_value.h"
#include "formula/recalc.h"
#include "store/cell_store.h"
#include "store/value_stack.h"

namespace tarvo {

DataCommands::DataCommands(CommandWorld world, DataEngine engine) : w_(world), e_(engine) {}

void DataCommands::registerIn(CommandDispatch& dispatch) {
    // The handlers hold a pointer to this object, so it must outlive any call made through
    // dispatch. addN also passes the number on, for handlers that serve several commands.
    auto add = [&](int number, MenuResult (DataCommands::*f)()) {
        dispatch.add(number, [this, f](int) { return (this->*f)(); });
    };
    auto addN = [&](int number, MenuResult (DataCommands::*f)(int)) {
        dispatch.add(number, [this, f](int n) { return (this->*f)(n); });
    };
    add(3002, &DataCommands::sortKeyTexts);
    add(3003, &DataCommands::fill);
    for (int n = 3004; n <= 3007; ++n) addN(n, &DataCommands::defineTable);
    add(3008, &DataCommands::deleteTable);
    add(3009, &DataCommands::resetTable);
    add(3010, &DataCommands::sortRange);
    addN(3011, &DataCommands::sortKey);
    addN(3012, &DataCommands::sortKey);
    add(3013, &DataCommands::sortReset);
    add(3014, &DataCommands::sortGo);
    for (int n = 3015; n <= 3017; ++n) addN(n, &DataCommands::queryRange);
    for (int n = 3018; n <= 3021; ++n) addN(n, &DataCommands::queryRun);
    dispatch.add(3022, [](int) { return MenuResult::kEscape; });
    add(3023, &DataCommands::queryReset);
    add(3024, &DataCommands::distribution);
}

std::string storedRangeText(const StoredRange& r) {
    if (!r.isSet()) return {};
    if (r.firstColumn == r.lastColumn && r.firstRow == r.lastRow)
        return addressText(r.firstColumn, r.firstRow);
    return rangeText(CellRange{{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}});
}

std::optional<CellRange> DataCommands::askRange(int prompt, const StoredRange& offered,
                                                bool* invalid) {
    RangeQuestion q;
    q.prompt = prompt;
    q.offered = storedRangeText(offered);
    RangeAnswer a = w_.prompts.askRange(q);
    // Lets the caller tell a text that is not a reference from Escape, since both return nothing.
    if (invalid) *invalid = a.status == RangeStatus::kNotReference;
    if (!a.chosen()) return std::nullopt;
    return a.range;
}

std::optional<double> DataCommands::askValue(int prompt, double offered) {
    char text[40];
    // Fifteen digits offer 0.1 as 0.1 and not as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.15g", offered);
    for (;;) {
        auto answer = w_.prompts.askText(prompt, text, 240);
        if (!answer) return std::nullopt;
        ValueStack& s = w_.stack;
        const int before = s.level();
        // A usable answer evaluates with a negative result and adds exactly one value to the
        // stack. Otherwise, or when that value is not a number, the stack returns to its earlier
        // level and the question is asked again with the same offered text.
        if (e_.formulas.evaluateOnce(*answer, s) < 0 && s.level() == before + 1) {
            const ValueTag t = s.topTag();
            std::optional<double> v;
            if (t == ValueTag::kSmall || t == ValueTag::kLong || t == ValueTag::kDouble)
                v = s.numberAt(s.level());
            s.pop();
            if (v) return v;
        }
        s.reset(before);
        w_.host.beep();
    }
}

void DataCommands::noteChanged(int column, int row) {
    e_.recalc.noteChangedCell(column, row);
    w_.host.noteChanged(column, row);
}

int DataCommands::writeNumber(int column, int row, double value) {
    // storeCellValue is handed the stack and not the number, so the push must come first.
    w_.stack.pushNumber(value);
    return storeCellValue(w_.store, w_.stack, column, row, w_.checks,
                          [this](int c, int r) { noteChanged(c, r); });
}

std::optional<double> DataCommands::numberAt(int column, int row) {
    CellStore& store = w_.store;
    if (!store.cellLocate(column, row)) return std::nullopt;
    // Refers to the located cell, so it is read only after cellLocate has succeeded.
    const CellRecord& r = store.current();
    if (r.state() != CellFlags::kStateValue) return std::nullopt;
    if (r.kind() == CellFlags::kKindDouble) return r.doubleValue();
    if (r.kind() == CellFlags::kKindInteger) return double(r.integerValue());
    return std::nullopt;
}

}  // namespace tarvo
