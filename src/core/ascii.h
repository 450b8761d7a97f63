// ASCII letters as the system compares and stores names: only a-z change
// case; every other byte, code page 437 letters included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

constexpr bool isAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isAsciiUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isAsciiLetter(char c) {
    return isAsciiLower(c) || isAsciiUpper(c);
}
constexpr char upperCase(char c) {
    return isAsciiLower(c) ? char(c - 'a' + 'A') : c;
}
constexpr char lowerCase(char c) {
    return isAsciiUpper(c) ? char(c - 'A' + 'a') : c;
}
inline std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upperCase(c);
    return out;
}

}  // namespace tarvo
