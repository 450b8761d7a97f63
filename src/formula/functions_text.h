// Cores of the text @functions over code page 437 byte strings. Positions
// and counts arrive already truncated to whole 16-bit numbers; std::nullopt
// stands for the value ERR. Results are never longer than 240 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

constexpr int kFormulaTextLimit = 240;

// Cuts a result to the length a formula string may have.
std::string cutToTextLimit(std::string s);

std::optional<std::string> textMid(std::string_view s, int start, int count);
std::optional<std::string> textLeft(std::string_view s, int count);
std::optional<std::string> textRight(std::string_view s, int count);
std::optional<int> textFind(std::string_view search, std::string_view s, int start);
std::optional<std::string> textReplace(std::string_view s, int start, int count,
                                       std::string_view replacement);
std::optional<std::string> textRepeat(std::string_view s, int count);
std::string textUpper(std::string_view s);
std::string textLower(std::string_view s);
std::string textProper(std::string_view s);
std::string textTrim(std::string_view s);
std::string textClean(std::string_view s);
bool textExact(std::string_view a, std::string_view b);
// Code of the first character; an empty text is ERR.
std::optional<int> textCode(std::string_view s);
std::optional<std::string> textChar(int code);

}  // namespace tarvo
