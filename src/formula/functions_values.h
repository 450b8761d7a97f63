// One cell or one value argument as the list, cash-flow, lookup and
// database functions see it, independent of where it came from.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

enum class ItemKind : uint8_t {
    Missing,  // no record, or an empty cell
    NoValue,  // a record that exists only for its format, protection or input mark
    Number,   // a double
    Whole,    // a 32-bit whole number (integer cell or whole value)
    Text,     // a label or a string value
    Err,
    Na,
};

struct ListItem {
    ItemKind kind = ItemKind::Missing;
    double number = 0;  // for Number and Whole
    std::string text;   // for Text

    static ListItem missing() { return {}; }
    static ListItem noValue() { return {ItemKind::NoValue, 0, {}}; }
    static ListItem of(double x) { return {ItemKind::Number, x, {}}; }
    static ListItem whole(int32_t n) { return {ItemKind::Whole, double(n), {}}; }
    static ListItem label(std::string s) { return {ItemKind::Text, 0, std::move(s)}; }
    static ListItem err() { return {ItemKind::Err, 0, {}}; }
    static ListItem na() { return {ItemKind::Na, 0, {}}; }

    bool isNumeric() const { return kind == ItemKind::Number || kind == ItemKind::Whole; }
    bool isBlank() const { return kind == ItemKind::Missing || kind == ItemKind::NoValue; }
};

// The three possible outcomes of a function over cells: a value, ERR or NA.
enum class Outcome : uint8_t { Value, Err, Na };

struct NumberResult {
    Outcome outcome = Outcome::Err;
    double value = 0;
    bool whole = false;  // the value came out of whole numbers only

    static NumberResult of(double x, bool wholeValue = false) {
        return {Outcome::Value, x, wholeValue};
    }
    static NumberResult err() { return {Outcome::Err, 0, false}; }
    static NumberResult na() { return {Outcome::Na, 0, false}; }
    bool ok() const { return outcome == Outcome::Value; }
};

// Reads single cells for the lookup and database functions: Missing for a
// cell without a record or value, otherwise its content.
class CellSource {
  public:
    virtual ~CellSource() = default;
    virtual ListItem cellAt(int column, int row) = 0;
};

}  // namespace tarvo
