#include "entry/entry.h"

#include <cstring>

#include "store/value_stack.h"

namespace tarvo {

bool startsValueEntry(char first, const FormatSettings& settings) {
    if (first >= '0' && first <= '9') return true;
    if (first != '\0' && std::strchr(".+-$(,#@", first) != nullptr) return true;
    std::string_view currency = settings.currency();
    return !currency.empty() && first == currency[0];
}

bool isLabelPrefix(char c) {
    return labelPrefixAlignment(c) >= 0;
}

char normalDefaultPrefix(char stored) {
    return stored == '\'' || stored == '^' || stored == '"' ? stored : '\'';
}

namespace {

EntryValue numberEntry(const TextNumber& n) {
    EntryValue v;
    switch (n.kind) {
        case TextNumber::Kind::Integer:
            v.kind = EntryValue::Kind::Integer;
            break;
        case TextNumber::Kind::Long:
            v.kind = EntryValue::Kind::Long;
            break;
        case TextNumber::Kind::Double:
            v.kind = EntryValue::Kind::Double;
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
    EntryValue v = ofKind(EntryValue::Kind::SyntaxError);
    v.errorPosition = position;
    return v;
}

EntryValue labelEntry(std::string text) {
    EntryValue v = ofKind(EntryValue::Kind::Label);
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
    if (close == std::string_view::npos || close == 0) return false;
    file = text.substr(0, close);
    reference = text.substr(close + 2);
    return !reference.empty();
}

}  // namespace

EntryValue entryValueFromStack(ValueStack& stack) {
    EntryValue v;
    const int top = stack.level();
    switch (stack.topTag()) {
        case ValueTag::Small:
            v.kind = EntryValue::Kind::Integer;
            v.number = stack.smallAt(top);
            break;
        case ValueTag::Long:
            v.kind = EntryValue::Kind::Long;
            v.number = stack.longAt(top);
            break;
        case ValueTag::Double:
        case ValueTag::Fpu:
            v.kind = EntryValue::Kind::Double;
            v.number = stack.doubleAt(top);
            break;
        case ValueTag::Text:
            v = labelEntry("'" + std::string(stack.topText()));
            break;
        case ValueTag::NA:
            v.kind = EntryValue::Kind::NA;
            break;
        case ValueTag::Err:
        case ValueTag::Range:  // a range is not a value a cell can hold
            v.kind = EntryValue::Kind::Err;
            break;
    }
    stack.pop();
    return v;
}

EntryValue finishEntry(std::string_view text, const EntryRules& rules, ValueStack& stack,
                       EntryFormulas* formulas) {
    if (text.size() > size_t(kEntryLimit)) return ofKind(EntryValue::Kind::TooLong);

    if (text.empty() || !startsValueEntry(text[0], rules.settings)) {
        if (!text.empty() && isLabelPrefix(text[0])) return labelEntry(std::string(text));
        return labelEntry(normalDefaultPrefix(rules.defaultLabelPrefix) + std::string(text));
    }

    if (std::optional<TextNumber> n = valueText(text, rules.settings)) return numberEntry(*n);

    const int level = stack.level();
    std::string_view file, reference;
    if (splitLink(text, file, reference)) {
        if (formulas == nullptr || !formulas->readLinkedValue(file, reference, stack) ||
            stack.level() != level + 1) {
            stack.reset(level);
            return ofKind(EntryValue::Kind::Err);
        }
        return entryValueFromStack(stack);
    }

    if (formulas == nullptr) return syntaxError(0);
    int errorPosition = formulas->evaluateOnce(text, stack);
    if (errorPosition >= 0 || stack.level() != level + 1) {
        stack.reset(level);
        return syntaxError(errorPosition >= 0 ? errorPosition : 0);
    }
    return entryValueFromStack(stack);
}

void pushEntryValue(ValueStack& stack, const EntryValue& value) {
    switch (value.kind) {
        case EntryValue::Kind::Integer:
            stack.pushSmall(int16_t(value.number));
            break;
        case EntryValue::Kind::Long:
            stack.pushLong(int32_t(value.number));
            break;
        case EntryValue::Kind::Double:
            stack.pushDouble(value.number);
            break;
        case EntryValue::Kind::NA:
            stack.pushNA();
            break;
        case EntryValue::Kind::Err:
            stack.pushErr();
            break;
        case EntryValue::Kind::Label:
            stack.pushText(std::string_view(value.label));
            break;
        case EntryValue::Kind::SyntaxError:
        case EntryValue::Kind::TooLong:
            break;
    }
}

std::string entryEditText(const EntryValue& value, const FormatSettings& settings) {
    switch (value.kind) {
        case EntryValue::Kind::Integer:
        case EntryValue::Kind::Long:
        case EntryValue::Kind::Double:
            return generalText(value.number, settings);
        case EntryValue::Kind::NA:
            return "@NA";
        case EntryValue::Kind::Err:
            return "@ERR";
        case EntryValue::Kind::Label:
            return value.label;
        case EntryValue::Kind::SyntaxError:
        case EntryValue::Kind::TooLong:
            break;
    }
    return {};
}

}  // namespace tarvo
