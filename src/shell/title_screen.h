// The application's title screen: 25 texts, one per screen row, compressed
// as one stream in the title section. A text may begin with a colour name in
// braces, "{YELLOW}Budget 1.0" or "{WHITE ON BLUE}...", that gives its line
// an attribute of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_layout.h"
#include "shell/lzw.h"

namespace tarvo {

using TitleTexts = std::array<std::string, kTitleLines>;

// Reads the section's stream from `source`, which stands at it.
LzwStatus readTitleTexts(ByteSource& source, DictionaryPages& pages, TitleTexts& out);
// Writes the section's stream. Texts longer than a 16-bit length are cut.
LzwStatus writeTitleTexts(ByteSink& sink, DictionaryPages& pages, const TitleTexts& texts);

// The attribute byte a colour name stands for: one of the sixteen colour
// names (foreground on black), or "FOREGROUND ON BACKGROUND"; case does not
// matter. Nothing for an unknown name.
std::optional<uint8_t> colourAttributeByName(std::string_view name);
// The names, by colour number 0..15.
const std::array<std::string_view, 16>& colourNames();

struct TitleLine {
    std::string text;                  // what is drawn
    std::optional<uint8_t> attribute;  // nothing: the default attribute
};
// A text with a known colour name in braces at its start loses the braces
// and the name and takes the colour; any other text stays as it is.
TitleLine titleLine(std::string_view text);
// The lines of the title screen as shown: row 25 holds `bottomLine` (the
// application's message 5) instead of its own text.
std::array<TitleLine, kTitleLines> titleScreenLines(const TitleTexts& texts,
                                                    std::string_view bottomLine);

}  // namespace tarvo
