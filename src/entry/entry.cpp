/*
 * Turns the text of a finished entry into a value and carries such values to and from the
 * calculation stack. finishEntry tries the readings in a fixed order, and the first that applies
 * decides: too long, label, plain number, link, formula. Links and formulas are worked out by
 * EntryFormulas, which leaves its result on the stack; entryValueFromStack takes it off again, so
 * the stack ends at the level it started from. pushEntryValue and entryEditText pass a finished
 * value on, to the stack or back into text for the edit line.
 */
#include "entry/entry.h"

#include <cstring>

#include "store/value_stack.h"

namespace tarvo {

bool startsValueEntry(char first, const FormatSettings& settings) {
    if (first >= '0' && first <= '9') return true;
    // NUL is ruled out first because strchr would find it at the end of the list.
    if (first != '\0' && std::strchr(".+-$(,#@", first) != nullptr) return true;
    std::string_view currency = settings.currency();
    // One character settles it: with the currency text "DM", an entry beginning with D is a value
    // entry.
    return !currency.empty() && first == currency[0];
}

bool isLabelPrefix(char c) {
    return labelPrefixAlignment(c) >= 0;
}

char normalDefaultPrefix(char stored) {
    // Anything but these three characters, 0 included, becomes an apostrophe, so a label built
    // with the result has a usable prefix.
    return stored == '\'' || stored == '^' || stored == '"' ? stored : '\'';
}

namespace {

EntryValue numberEntry(const TextNumber& n) {
    EntryValue v;
    switch (n.kind) {
        case TextNumber::Kind::kInteger:
            v.kind = EntryValue::Kind::kInteger;
            break;
        case TextNumber::Kind::kLong:
            v.kind = EntryValue::Kind::kLong;
            break;
        case TextNumber::Kind::kDouble:
            v.kind = EntryValue::Kind::kDouble;
            break;
    }
    v.number = n.value;
    return v;
}

EntryValue ofKind(EntryValue::Kind kind) {
    EntryValue v;
    v.kind = kind;
    return v;
}

EntryValue syntaxError(int position) {
    EntryValue v = ofKind(EntryValue::Kind::kSyntaxError);
    v.errorPosition = position;
    return v;
}

EntryValue labelEntry(std::string text) {
    EntryValue v = ofKind(EntryValue::Kind::kLabel);
    v.label = std::move(text);
    return v;
}

// +<<FILE>>REFERENCE (the plus is optional): the file name and the
// reference, or false when the text is not a link.
bool splitLink(std::string_view text, std::string_view& file, std::string_view& reference) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (!text.starts_with("<<")) return false;
    text.remove_prefix(2);
    size_t close = text.find(">>");
    // A missing ">>" or an empty file name, as in "<<>>A1", makes the text no link.
    if (close == std::string_view::npos || close == 0) return false;
    file = text.substr(0, close);
    // Both views point into the caller's text and last only as long as it does. "+<<BUDGET>>A1"
    // gives BUDGET and A1.
    reference = text.substr(close + 2);
    return !reference.empty();
}

}  // namespace

EntryValue entryValueFromStack(ValueStack& stack) {
    EntryValue v;
    // Needs a value on top of the stack, and removes exactly that one at the end, after it has
    // been read.
    const int top = stack.level();
    switch (stack.topTag()) {
        case ValueTag::kSmall:
            v.kind = EntryValue::Kind::kInteger;
            v.number = stack.smallAt(top);
            break;
        case ValueTag::kLong:
            v.kind = EntryValue::Kind::kLong;
            v.number = stack.longAt(top);
            break;
        case ValueTag::kDouble:
        case ValueTag::kFpu:
            v.kind = EntryValue::Kind::kDouble;
            v.number = stack.doubleAt(top);
            break;
        case ValueTag::kText:
            // The text is copied into the label before the pop below removes its stack entry.
            v = labelEntry("'" + std::string(stack.topText()));
            break;
        case ValueTag::kNA:
            v.kind = EntryValue::Kind::kNA;
            break;
        case ValueTag::kErr:
        case ValueTag::kRange:  // a range is not a value a cell can hold
            v.kind = EntryValue::Kind::kErr;
            break;
    }
    stack.pop();
    return v;
}

EntryValue finishEntry(std::string_view text, const EntryRules& rules, ValueStack& stack,
                       EntryFormulas* formulas) {
    // An entry of exactly kEntryLimit characters still passes.
    if (text.size() > size_t(kEntryLimit)) return ofKind(EntryValue::Kind::kTooLong);

    if (text.empty() || !startsValueEntry(text[0], rules.settings)) {
        // A prefix typed by the user is kept as it is. Without one the default goes in front: abc
        // with the default ^ becomes "^abc", and an empty text becomes the prefix alone.
        if (!text.empty() && isLabelPrefix(text[0])) return labelEntry(std::string(text));
        return labelEntry(normalDefaultPrefix(rules.defaultLabelPrefix) + std::string(text));
    }

    // Comes before links and formulas, so a plain number can be entered even when formulas is
    // null.
    if (std::optional<TextNumber> n = valueText(text, rules.settings)) return numberEntry(*n);

    const int level = stack.level();
    std::string_view file, reference;
    if (splitLink(text, file, reference)) {
        // Success means exactly one more value on the stack. Otherwise whatever was left there is
        // dropped, and the entry becomes ERR instead of a syntax error.
        if (formulas == nullptr || !formulas->readLinkedValue(file, reference, stack) ||
            stack.level() != level + 1) {
            stack.reset(level);
            return ofKind(EntryValue::Kind::kErr);
        }
        return entryValueFromStack(stack);
    }

    if (formulas == nullptr) return syntaxError(0);
    int errorPosition = formulas->evaluateOnce(text, stack);
    // A negative position means that no error was reported. A level that did not rise by exactly
    // one still counts as a failure, and having no position of its own it is placed at 0.
    if (errorPosition >= 0 || stack.level() != level + 1) {
        stack.reset(level);
        return syntaxError(errorPosition >= 0 ? errorPosition : 0);
    }
    return entryValueFromStack(stack);
}

void pushEntryValue(ValueStack& stack, const EntryValue& value) {
    switch (value.kind) {
        case EntryValue::Kind::kInteger:
            // The narrowing relies on kind matching the size of the number, which templateValue
            // sees to for dates.
            stack.pushSmall(int16_t(value.number));
            break;
        case EntryValue::Kind::kLong:
            stack.pushLong(int32_t(value.number));
            break;
        case EntryValue::Kind::kDouble:
            stack.pushDouble(value.number);
            break;
        case EntryValue::Kind::kNA:
            stack.pushNA();
            break;
        case EntryValue::Kind::kErr:
            stack.pushErr();
            break;
        case EntryValue::Kind::kLabel:
            stack.pushText(std::string_view(value.label));
            break;
        case EntryValue::Kind::kSyntaxError:
        case EntryValue::Kind::kTooLong:
            // Failed entries push nothing, so after them the caller finds the stack at its old
            // level.
            break;
    }
}

std::string entryEditText(const EntryValue& value, const FormatSettings& settings) {
    switch (value.kind) {
        case EntryValue::Kind::kInteger:
        case EntryValue::Kind::kLong:
        case EntryValue::Kind::kDouble:
            return generalText(value.number, settings);
        case EntryValue::Kind::kNA:
            // Like "@ERR" below, this begins with @, so startsValueEntry takes the text as a value
            // entry again when the line is finished.
            return "@NA";
        case EntryValue::Kind::kErr:
            return "@ERR";
        case EntryValue::Kind::kLabel:
            return value.label;
        case EntryValue::Kind::kSyntaxError:
        case EntryValue::Kind::kTooLong:
            break;
    }
    return {};
}

}  // namespace tarvo
