// The arguments of a macro command: the text after the keyword, split into at
// most eight arguments, each with its type suffix.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

struct ArgumentList {
    static constexpr int kMaxArguments = 8;
    static constexpr size_t kMaxText = 255;
    enum Suffix : uint8_t { none = 0, value = 1, string = 2 };

    int count = 0;
    std::array<std::string, kMaxArguments> text;
    std::array<Suffix, kMaxArguments> suffix{};

    const std::string& operator[](int i) const { return text[size_t(i)]; }
};

// Splits at ';' or at `separator`, but not inside double quotes nor inside
// parentheses; strips a ":VALUE"/":STRING" suffix (or a leading part of it of
// two characters or more, in any case) and unquotes each argument, except
// that argument `keepQuotes` (0-based; -1 none) keeps its quote characters.
ArgumentList splitArguments(std::string_view text, char separator, int keepQuotes = -1);

// Removes one pair of surrounding double quotes and turns each doubled quote
// inside into one; any other text is returned as it is.
std::string unquoteArgument(std::string_view text);

}  // namespace tarvo
