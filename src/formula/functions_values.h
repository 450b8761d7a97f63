// One cell or one value argument as the list, cash-flow, lookup and
// database functions see it, independent of where it came from.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

enum class ItemKind : uint8_t {
    kMissing,  // no record, or an empty cell
    kNoValue,  // a record that exists only for its format, protection or input mark
    kNumber,   // a double
    kWhole,    // a 32-bit whole number (integer cell or whole value)
    kText,     // a label or a string value
    kErr,
    kNa,
};

struct ListItem {
    ItemKind kind = ItemKind::kMissing;
    double number = 0;  // for Number and Whole
    std::string text;   // for Text

    static ListItem missing() { return {}; }
    static ListItem noValue() { return {ItemKind::kNoValue, 0, {}}; }
    static ListItem of(double x) { return {ItemKind::kNumber, x, {}}; }
    static ListItem whole(int32_t n) { return {ItemKind::kWhole, double(n), {}}; }
    static ListItem label(std::string s) { return {ItemKind::kText, 0, std::move(s)}; }
    static ListItem err() { return {ItemKind::kErr, 0, {}}; }
    static ListItem na() { return {ItemKind::kNa, 0, {}}; }

    bool isNumeric() const { return kind == ItemKind::kNumber || kind == ItemKind::kWhole; }
    bool isBlank() const { return kind == ItemKind::kMissing || kind == ItemKind::kNoValue; }
};

// The three possible outcomes of a function over cells: a value, ERR or NA.
enum class Outcome : uint8_t { kValue, kErr, kNa };

struct NumberResult {
    Outcome outcome = Outcome::kErr;
    double value = 0;
    bool whole = false;  // the value came out of whole numbers only

    static NumberResult of(double x, bool wholeValue = false) {
        return {Outcome::kValue, x, wholeValue};
    }
    static NumberResult err() { return {Outcome::kErr, 0, false}; }
    static NumberResult na() { return {Outcome::kNa, 0, false}; }
    bool ok() const { return outcome == Outcome::kValue; }
};

// Reads single cells for the lookup and database functions: Missing for a
// cell without a record or value, otherwise its content.
class CellSource {
  public:
    virtual ~CellSource() = default;
    virtual ListItem cellAt(int column, int row) = 0;
};

}  // namespace tarvo
