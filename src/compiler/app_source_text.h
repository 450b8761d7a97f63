// Texts between an application source (UTF-8) and the application file
// (code page 437 bytes): characters below 128 stay as they are, the others
// go through the code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// Nothing when a character has no place in code page 437; `badAt` then
// holds the byte offset of that character in `utf8`.
std::optional<std::string> sourceTextToCp437(std::string_view utf8, size_t* badAt = nullptr);
std::string cp437ToSourceText(std::string_view cp437);
// A TOML basic string (with its quotes) for a code page 437 text.
std::string tomlQuoted(std::string_view cp437);
// A TOML key: bare when it can be, quoted otherwise.
std::string tomlKey(std::string_view cp437);

}  // namespace tarvo
