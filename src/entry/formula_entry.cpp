#include "entry/formula_entry.h"

namespace tarvo {

namespace {

// Moves the top entry of `from` onto `to`.
void moveTop(ValueStack& from, ValueStack& to) {
    const int top = from.level();
    switch (from.topTag()) {
        case ValueTag::kSmall:
            to.pushSmall(from.smallAt(top));
            break;
        case ValueTag::kLong:
            to.pushLong(from.longAt(top));
            break;
        case ValueTag::kDouble:
        case ValueTag::kFpu:
            to.pushDouble(from.doubleAt(top));
            break;
        case ValueTag::kText:
            to.pushText(from.topText());
            break;
        case ValueTag::kNA:
            to.pushNA();
            break;
        case ValueTag::kErr:
            to.pushErr();
            break;
        case ValueTag::kRange:
            to.pushRange(from.rangeAt(top));
            break;
    }
    from.pop();
}

}  // namespace

int FormulaEntryRunner::evaluateOnce(std::string_view text, ValueStack& stack) {
    FormulaBuffer buffer;
    ParseResult parsed = parseFormula(text, context_, buffer);
    if (!parsed.ok) return parsed.errorPosition;

    ValueStack& own = evaluator_.stack();
    const int base = own.level();
    // From the main loop the stack is empty and the run is a top-level one;
    // a macro that enters a value while its own formula runs nests.
    if (base == 0) {
        evaluator_.evaluate(buffer.code());
    } else {
        evaluator_.evaluateNested(buffer.code());
    }
    if (own.level() != base + 1 || own.faulted()) {
        // Code that ran off its end leaves no single value: the entry is ERR.
        own.reset(base);
        own.pushErr();
    }
    if (&own != &stack) moveTop(own, stack);
    return -1;
}

bool FormulaEntryRunner::readLinkedValue(std::string_view fileName, std::string_view reference,
                                         ValueStack& stack) {
    return links_ && links_(fileName, reference, stack);
}

}  // namespace tarvo
