/*
 * Makes, checks and applies format lines on plain strings. makeFormatLine marks the words of a
 * sample line, validFormatLine tests a line that may have been edited, and splitDataLine cuts data
 * lines by it, letting a field outgrow its marks where the text does. Field letters are compared
 * in upper case, so callers convert first.
 */
#include "data/parse_format.h"

#include "core/ascii.h"

namespace tarvo {

namespace {

bool isFieldLetter(char c) {
    return c == 'D' || c == 'T' || c == 'V' || c == 'L' || c == 'S';
}

}  // namespace

bool validFormatLine(std::string_view format) {
    char before = 0;
    for (char c : format) {
        if (c == '>') {
            // An accepted '>' already leads back to a letter, so one character of memory is
            // enough; at the start it is 0 and '>' fails.
            if (before != '>' && !isFieldLetter(before)) return false;
        } else if (c != '*' && !isFieldLetter(c)) {
            return false;
        }
        before = c;
    }
    return true;
}

std::string makeFormatLine(std::string_view line, const WordTests& tests) {
    std::string format(line.size(), '*');
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ') ++end;
        const std::string_view word = line.substr(i, end - i);
        // The first test that passes decides. "Bolt 12" gives "L>>>*V>" when only isNumber accepts
        // 12.
        char kind = 'L';
        if (tests.isDate && tests.isDate(word))
            kind = 'D';
        else if (tests.isTime && tests.isTime(word))
            kind = 'T';
        else if (tests.isNumber && tests.isNumber(word))
            kind = 'V';
        format[i] = kind;
        for (size_t k = i + 1; k < end; ++k) format[k] = '>';
        i = end;
    }
    return format;
}

std::vector<ParseField> splitDataLine(std::string_view format, std::string_view line) {
    // Positions count from 1, as the format line is read.
    const long n = long(line.size());
    const long fn = long(format.size());
    auto T = [&](long k) { return line[size_t(k - 1)]; };
    auto F = [&](long k) { return k >= 1 && k <= fn ? format[size_t(k - 1)] : '\0'; };
    auto blank = [&](long k) { return T(k) == ' '; };
    auto trimmed = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return std::string(s);
    };
    std::vector<ParseField> fields;
    auto restAsLabel = [&](long p) {
        std::string text = trimmed(line.substr(size_t(p - 1)));
        // Blanks after the last field are no field.
        if (!text.empty() || p == 1) fields.push_back({'L', std::move(text)});
    };

    // p is the first position not yet used, s and e are the field's ends, x the last position
    // before the next field. Under "L>>>***V>" the line "Bolt  1250", with two blanks, gives
    // "Bolt" and "1250", though V marks only the second and third digits.
    long p = 1;
    while (p <= n) {
        long s = p;
        while (s <= fn && !isFieldLetter(F(s))) ++s;
        if (s > fn || s > n) {
            restAsLabel(p);
            return fields;
        }
        const char kind = F(s);
        long e = s;
        while (F(e + 1) == '>') ++e;
        long next = e + 1;
        while (next <= fn && !isFieldLetter(F(next))) ++next;
        long x = next <= fn ? next - 1 : n;
        if (kind == 'S') {
            p = e + 1;
            continue;
        }
        if (e > n) e = n;
        if (x > n) x = n;
        // A field that starts in mid-word reaches back to the word's start, but not into text
        // already used.
        if (!blank(s))
            while (s > p && !blank(s - 1)) --s;
        if (!blank(e)) {
            const char nextKind = F(next);
            long lastBlank = 0;
            for (long k = e + 1; k <= x; ++k)
                if (blank(k)) lastBlank = k;
            if (kind == 'L') {
                const bool numberNext = nextKind == 'D' || nextKind == 'T' || nextKind == 'V';
                // Before a date, time or number the label stops short of the last blank, leaving
                // the next field its whole word; in the example e becomes 5, not 7.
                e = numberNext && lastBlank ? lastBlank - 1 : x;
            } else {
                while (e < x && !blank(e + 1)) ++e;
            }
        }
        if (p == 1) {
            // Text ahead of the first field does not fit the format, so the line is kept whole as
            // one label.
            for (long k = 1; k < s; ++k) {
                if (!blank(k)) {
                    restAsLabel(1);
                    return fields;
                }
            }
        }
        fields.push_back({kind, trimmed(line.substr(size_t(s - 1), size_t(e - s + 1)))});
        p = e + 1;
    }
    return fields;
}

}  // namespace tarvo
