// Code page 437, the character set of every text inside the system, and its
// meeting point with the host: Unicode for the terminal and UTF-8 for command
// lines, files the user writes and screen dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// The glyph the PC's character generator shows for `code`, as Unicode. The
// control range 1-31 and 127 have glyphs of their own (smileys, arrows, the
// house); code 0 maps to U+0000 and shows blank.
char32_t cp437ToUnicode(std::uint8_t code);

// The code page 437 byte for a Unicode character: the exact glyph, a few
// look-alikes that fonts use for the same shape (such as Greek beta for the
// sharp s), ASCII control characters as themselves; nothing when there is no
// such character.
std::optional<std::uint8_t> unicodeToCp437(char32_t ch);

// Appends `ch` in UTF-8. Values outside Unicode and surrogates become U+FFFD.
void appendUtf8(std::string& out, char32_t ch);

// Reads one UTF-8 character at `pos` and advances `pos` past it. Malformed
// input (stray continuation bytes, overlong forms, surrogates, truncation)
// gives nothing; `pos` then moves past the first byte only, so a caller can
// report the position and resynchronise.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);

// Code page 437 text as UTF-8 glyphs, control-range bytes as their glyphs and
// byte 0 as a blank.
std::string cp437ToUtf8(std::string_view cp437);

}  // namespace tarvo
