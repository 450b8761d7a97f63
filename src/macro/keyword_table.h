// The names of the macro language: every key name and command keyword with
// its code, sorted by name in byte order so that a name is found by halving.
// Codes below 256 and from 400 to 511 are keys; 256-299, 900-954, 955-967
// and 968-992 are commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvo {

struct KeywordEntry {
    const char* name;  // upper case
    uint16_t code;
    bool repeatAllowed;
    // The table word: the code shifted left by one, the repeat flag in bit 0.
    constexpr uint16_t word() const { return uint16_t(code << 1 | (repeatAllowed ? 1 : 0)); }
};

namespace keyword {
// Commands the engine names itself.
inline constexpr uint16_t kBeep = 7;
inline constexpr uint16_t kBreakKey = 400;
inline constexpr uint16_t kEditKey = 460;
inline constexpr uint16_t kSubroutineCall = 299;
inline constexpr bool isKey(int code) {
    return (code >= 1 && code < 256) || (code >= 400 && code <= 511);
}
inline constexpr bool isCommand(int code) {
    return (code >= 256 && code <= 299) || (code >= 900 && code <= 992);
}
}  // namespace keyword

class KeywordTable {
  public:
    static constexpr int kEntries = 169;
    static std::span<const KeywordEntry> entries();
    // Halving over the sorted names; `upperName` is already upper case.
    static const KeywordEntry* find(std::string_view upperName);
    // The first name in table order with that code (GET, LOOK, key tables);
    // null when the code has no name.
    static const KeywordEntry* nameOf(int code);
};

}  // namespace tarvo
