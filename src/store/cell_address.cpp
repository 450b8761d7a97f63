/*
 * Converts cell addresses and ranges between numbers and text, keeping no state between calls.
 * Range parsing splits the text at its periods, has parseAddress read each corner and lets
 * CellRange::spanning order them. Both parsers write their result only on success, and a null
 * output pointer just tests validity.
 */
#include "store/cell_address.h"

#include <algorithm>

#include "core/ascii.h"

namespace tarvo {

namespace {

// Reading stops at these values: beyond them no valid reference can follow.
constexpr int kColumnReadLimit = 260;
constexpr int kRowReadLimit = 3200;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
int letterValue(char c) {
    return (c >= 'a' ? c - 'a' : c - 'A') + 1;
}

}  // namespace

// Each axis is ordered separately, so B1 and A5 give A1..B5.
CellRange CellRange::spanning(CellAddress a, CellAddress b) {
    CellRange r;
    r.first.column = std::min(a.column, b.column);
    r.first.row = std::min(a.row, b.row);
    r.last.column = std::max(a.column, b.column);
    r.last.row = std::max(a.row, b.row);
    return r;
}

std::string columnLetters(int column) {
    std::string s;
    if (column <= 26) {
        s += static_cast<char>(column + 64);
    } else {
        // Subtracting 1 keeps multiples of 26 with the lower first letter: 52 gives 51 / 26 = 1,
        // so AZ.
        s += static_cast<char>((column - 1) / 26 + 64);
        int rem = column % 26;
        s += static_cast<char>(rem == 0 ? 'Z' : rem + 64);
    }
    return s;
}

std::string addressText(int column, int row) {
    return columnLetters(column) + std::to_string(row);
}

std::string rangeText(const CellRange& range) {
    return addressText(range.first) + ".." + addressText(range.last);
}

bool parseAddress(std::string_view text, const ReferenceLimits& limits, CellAddress* out) {
    int column = 0;
    int row = 0;
    bool inRow = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '$') continue;
        if (!inRow && isAsciiLetter(c)) {
            // Letters count from 1, not 0: IV is 9 * 26 + 22 = 256.
            column = column * 26 + letterValue(c);
            if (column > kColumnReadLimit) return false;
        } else if (isDigit(c)) {
            // Stopping here leaves text unread, so the check after the loop rejects it. The
            // largest row is thus 32009, which fits 16 bits even when limits are unchecked.
            if (row > kRowReadLimit) break;
            inRow = true;
            row = row * 10 + (c - '0');
        } else {
            break;
        }
    }
    if (i != text.size() || column < 1 || row < 1) return false;
    if (!limits.unchecked && (column > limits.lastColumn || row > limits.lastRow)) return false;
    if (out) *out = CellAddress{static_cast<int16_t>(column), static_cast<int16_t>(row)};
    return true;
}

bool parseRangeText(std::string_view text, const ReferenceLimits& limits, CellRange* out) {
    size_t dot = text.find('.');
    CellAddress a, b;
    if (dot == std::string_view::npos) {
        if (!parseAddress(text, limits, &a)) return false;
        b = a;
    } else {
        if (!parseAddress(text.substr(0, dot), limits, &a)) return false;
        size_t rest = dot;
        while (rest < text.size() && text[rest] == '.') ++rest;
        // A text ending in periods leaves an empty corner, which parseAddress rejects.
        if (!parseAddress(text.substr(rest), limits, &b)) return false;
    }
    if (out) *out = CellRange::spanning(a, b);
    return true;
}

}  // namespace tarvo
