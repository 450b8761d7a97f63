/*
 * Keeps handlers in one table per module and runs them by command number. add sizes a table on its
 * module's first registration, so an empty table means none was made. find turns that case, an
 * empty entry and an invalid number alike into null, which has and run test.
 */
#include "macro/command_dispatch.h"

namespace tarvo {

bool CommandDispatch::validNumber(int number) {
    const int module = moduleOf(number);
    if (number < 0 || module < kFirstModule || module > kLastModule) return false;
    // Module 3 has 90 entries, so 3089 is valid and 3090 is not.
    return number - module * 1000 < kTableSizes[module];
}

bool CommandDispatch::add(int number, Handler handler) {
    if (!validNumber(number)) return false;
    auto& table = tables_[moduleOf(number)];
    if (table.empty()) table.resize(kTableSizes[moduleOf(number)]);
    table[number - moduleOf(number) * 1000] = std::move(handler);
    return true;
}

const CommandDispatch::Handler* CommandDispatch::find(int number) const {
    if (!validNumber(number)) return nullptr;
    const auto& table = tables_[moduleOf(number)];
    if (table.empty()) return nullptr;
    const Handler& h = table[number - moduleOf(number) * 1000];
    return h ? &h : nullptr;
}

bool CommandDispatch::has(int number) const {
    return find(number) != nullptr;
}

MenuResult CommandDispatch::run(int number) {
    const Handler* handler = find(number);
    // Leaving here keeps pending_ and recorded_ as they were.
    if (!handler) return moduleOf(number) == 1 ? MenuResult::kStay : MenuResult::kEnd;
    // The handler may record another pending command (a selector) or clear
    // it (a prompt left with Escape); that value outlives the call.
    recorded_ = pending_;
    pending_ = number;
    return (*handler)(number);
}

}  // namespace tarvo
