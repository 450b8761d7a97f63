/*
 * Implements the text functions as plain operations on byte strings, with positions counted from 0
 * and one byte per character. The functions share no state; those that can lengthen or copy out
 * text hold to the common limit, either by cutting through cutToTextLimit or, in textReplace, by
 * giving ERR. Negative positions and counts are refused before they are converted to size_t, where
 * they would turn into huge values.
 */
#include "formula/functions_text.h"

#include <algorithm>

#include "core/ascii.h"

namespace tarvo {

std::string cutToTextLimit(std::string s) {
    if (s.size() > kFormulaTextLimit) s.resize(kFormulaTextLimit);
    return s;
}

std::optional<std::string> textMid(std::string_view s, int start, int count) {
    if (start < 0 || count < 0) return std::nullopt;
    if (count == 0 || static_cast<size_t>(start) >= s.size()) return std::string();
    return cutToTextLimit(std::string(s.substr(start, count)));
}

std::optional<std::string> textLeft(std::string_view s, int count) {
    if (count < 0) return std::nullopt;
    return cutToTextLimit(std::string(s.substr(0, count)));
}

std::optional<std::string> textRight(std::string_view s, int count) {
    if (count < 0) return std::nullopt;
    size_t n = static_cast<size_t>(count);
    if (n >= s.size()) return cutToTextLimit(std::string(s));
    return cutToTextLimit(std::string(s.substr(s.size() - n)));
}

std::optional<int> textFind(std::string_view search, std::string_view s, int start) {
    if (s.empty() || start < 0) return std::nullopt;
    // Signed arithmetic matters here: a search text longer than s makes the difference negative
    // and rejects any start. With 5 characters and a search of 3, the last accepted start is 2.
    if (static_cast<long>(start) > static_cast<long>(s.size()) - static_cast<long>(search.size()))
        return std::nullopt;
    if (search.empty()) return start;
    size_t at = s.find(search, static_cast<size_t>(start));
    if (at == std::string_view::npos) return std::nullopt;
    return static_cast<int>(at);
}

std::optional<std::string> textReplace(std::string_view s, int start, int count,
                                       std::string_view replacement) {
    if (start < 0 || count < 0) return std::nullopt;
    // Both ends are clamped, so a start past the end appends the replacement, and a count that
    // reaches too far removes just what is there.
    size_t from = std::min(static_cast<size_t>(start), s.size());
    size_t to = std::min(from + static_cast<size_t>(count), s.size());
    std::string out;
    out.reserve(from + replacement.size() + (s.size() - to));
    out.append(s.substr(0, from));
    out.append(replacement);
    out.append(s.substr(to));
    // A replacement that grows past the limit is refused rather than cut.
    if (out.size() > kFormulaTextLimit) return std::nullopt;
    return out;
}

std::optional<std::string> textRepeat(std::string_view s, int count) {
    if (count < 0) return std::nullopt;
    std::string out;
    if (s.empty()) return out;
    // Stops as soon as the limit is reached, whatever the count: 100 characters are appended three
    // times, and the 300 are then cut to 240.
    for (int i = 0; i < count && out.size() < kFormulaTextLimit; ++i) out.append(s);
    return cutToTextLimit(std::move(out));
}

std::string textUpper(std::string_view s) {
    return upperCase(s);
}

std::string textLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerCase(c);
    return out;
}

std::string textProper(std::string_view s) {
    std::string out(s);
    // Any character that is not an ASCII letter starts a new word, so "o'neil 2nd" becomes "O'Neil
    // 2Nd".
    bool afterLetter = false;
    for (char& c : out) {
        if (isAsciiLetter(c)) {
            c = afterLetter ? lowerCase(c) : upperCase(c);
            afterLetter = true;
        } else {
            afterLetter = false;
        }
    }
    return out;
}

std::string textTrim(std::string_view s) {
    std::string out;
    bool pendingBlank = false;
    for (char c : s) {
        if (c == ' ') {
            // A blank is held back until another character follows. Leading blanks are dropped,
            // inner runs shrink to one, and trailing blanks are never written.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out.push_back(' ');
        pendingBlank = false;
        out.push_back(c);
    }
    return out;
}

std::string textClean(std::string_view s) {
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
    return out;
}

bool textExact(std::string_view a, std::string_view b) {
    return a == b;
}

std::optional<int> textCode(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // Without the unsigned cast, codes above 127 would come out negative where char is signed.
    return static_cast<unsigned char>(s[0]);
}

std::optional<std::string> textChar(int code) {
    if (code < 1 || code > 255) return std::nullopt;
    return std::string(1, static_cast<char>(code));
}

}  // namespace tarvo
