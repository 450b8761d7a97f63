// What a finished cell entry becomes. Typed text is a value entry when it
// starts like a number or a formula, otherwise a label. A value entry is
// first read as a plain number; anything else is compiled as a formula and
// evaluated once, and only its value is kept. The interactive edit line,
// macro input and the calculator's --set all come through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "values/format_settings.h"
#include "values/number_text.h"

namespace tarvo {

class ValueStack;

// The longest entry the edit line holds.
inline constexpr int kEntryLimit = 240;

// Formulas for the entry: compiled and evaluated once. The runtime implements
// this over the formula parser and the evaluator (FormulaEntryRunner); tests
// can give a small fixture.
class EntryFormulas {
  public:
    virtual ~EntryFormulas() = default;
    // Compiles `text` and evaluates it once, leaving exactly its value on top
    // of `stack`. Returns -1 on success, otherwise the number of characters
    // accepted before the syntax error (nothing is left on the stack).
    virtual int evaluateOnce(std::string_view text, ValueStack& stack) = 0;
    // Reads the value of `reference` in the worksheet file `fileName` (a
    // link formula: +<<FILE>>A1) onto `stack`. False when it cannot be read;
    // the entry then holds ERR.
    virtual bool readLinkedValue(std::string_view fileName, std::string_view reference,
                                 ValueStack& stack) = 0;
};

struct EntryValue {
    enum class Kind : uint8_t {
        kInteger,  // `number` holds a 16-bit whole kNumber
        kLong,     // `number` holds a 32-bit whole kNumber
        kDouble,   // `number`
        kNA,
        kErr,
        kLabel,        // `label` holds the text with its prefix
        kSyntaxError,  // `errorPosition` characters were accepted
        kTooLong,      // longer than the edit line holds
    };
    Kind kind = Kind::kInteger;
    double number = 0;
    std::string label;
    int errorPosition = 0;

    bool isNumber() const {
        return kind == Kind::kInteger || kind == Kind::kLong || kind == Kind::kDouble;
    }
    // Something a cell can hold (not a syntax error nor an over-long entry).
    bool storable() const { return kind != Kind::kSyntaxError && kind != Kind::kTooLong; }
};

struct EntryRules {
    const FormatSettings& settings;
    // Put before labels typed without a prefix: an apostrophe, a double
    // quote or a caret (see normalDefaultPrefix).
    char defaultLabelPrefix = '\'';
};

// True for the characters that start a value entry: digits, ".+-$(,#@" and
// the first character of the currency symbol.
bool startsValueEntry(char first, const FormatSettings& settings);

// True for the label prefixes: apostrophe, double quote, caret, backslash,
// vertical bar.
bool isLabelPrefix(char c);

// The default label prefix as the worksheet may hold it: anything but an
// apostrophe, a caret or a double quote is read as the apostrophe.
char normalDefaultPrefix(char stored);

// Finishes an entry of typed text. `formulas` may be null where no formula
// can be evaluated; a value entry that is not a plain number is then a
// syntax error at its start. The stack is left as it was found.
EntryValue finishEntry(std::string_view text, const EntryRules& rules, ValueStack& stack,
                       EntryFormulas* formulas);

// The entry's value taken from the top of the stack (and popped): numbers,
// ERR and NA as themselves, a string as a label with an apostrophe.
EntryValue entryValueFromStack(ValueStack& stack);

// Pushes the value for storing: a number as its kind, ERR, NA, or a label's
// text (with its prefix). Nothing for a syntax error or over-long entry.
void pushEntryValue(ValueStack& stack, const EntryValue& value);

// The edit-line text of a value: "@ERR", "@NA", a number's general text, or
// a label as it is stored (what EDIT starts with and what CALC shows).
std::string entryEditText(const EntryValue& value, const FormatSettings& settings);

}  // namespace tarvo
