/*
 * Prepares the lines of the title screen and reads and writes their texts in compressed form. A
 * line may open with a colour in braces, which is split off and turned into a screen attribute;
 * the rest is the text to show. Reading and writing go through the texts in the same order, since
 * nothing in the stream is used to tell them apart.
 */
#include "shell/title_screen.h"

#include <vector>

#include "core/ascii.h"

namespace tarvo {

namespace {

// The place in the list is the colour number, 0 to 15, so the order must not change.
constexpr std::array<std::string_view, 16> kColourNames = {
    "BLACK",    "BLUE",         "GREEN",    "CYAN",      "RED",        "MAGENTA",
    "BROWN",    "LIGHTGRAY",    "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN",
    "LIGHTRED", "LIGHTMAGENTA", "YELLOW",   "WHITE"};

std::string upperTrimmed(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return upperCase(s.substr(b, e - b + 1));
}

std::optional<int> colourNumber(std::string_view name) {
    std::string n = upperTrimmed(name);
    if (n == "GRAY" || n == "GREY" || n == "LIGHTGREY") return 7;
    if (n == "DARKGREY") return 8;
    for (size_t i = 0; i < kColourNames.size(); ++i) {
        if (n == kColourNames[i]) return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace

const std::array<std::string_view, 16>& colourNames() {
    return kColourNames;
}

std::optional<uint8_t> colourAttributeByName(std::string_view name) {
    std::string n = upperTrimmed(name);
    // The name is already in upper case, so "yellow on blue" splits here into 14 and 1 and gives 1
    // << 4 | 14 = 0x1E. A single name leaves the background at 0, black.
    size_t on = n.find(" ON ");
    if (on == std::string::npos) {
        auto fg = colourNumber(n);
        if (!fg) return std::nullopt;
        return static_cast<uint8_t>(*fg);
    }
    auto fg = colourNumber(std::string_view(n).substr(0, on));
    auto bg = colourNumber(std::string_view(n).substr(on + 4));
    if (!fg || !bg) return std::nullopt;
    return static_cast<uint8_t>(*bg << 4 | *fg);
}

TitleLine titleLine(std::string_view text) {
    if (!text.empty() && text[0] == '{') {
        size_t close = text.find('}');
        if (close != std::string_view::npos) {
            // Braces that hold no known colour are ordinary text and stay in the line.
            if (auto attribute = colourAttributeByName(text.substr(1, close - 1))) {
                return {std::string(text.substr(close + 1)), attribute};
            }
        }
    }
    return {std::string(text), std::nullopt};
}

std::array<TitleLine, kTitleLines> titleScreenLines(const TitleTexts& texts,
                                                    std::string_view bottomLine) {
    std::array<TitleLine, kTitleLines> lines;
    for (int i = 0; i < kTitleLines - 1; ++i) lines[i] = titleLine(texts[i]);
    lines[kTitleLines - 1] = titleLine(bottomLine);
    return lines;
}

LzwStatus readTitleTexts(ByteSource& source, DictionaryPages& pages, TitleTexts& out) {
    LzwReader reader(pages);
    LzwStatus status = reader.lzwReadBegin(source);
    for (auto& text : out) {
        text.clear();
        // After a failure the remaining texts are still cleared, so none keeps old contents, but
        // nothing more is read.
        if (status == LzwStatus::kOk && !lzwReadText(reader, text)) status = reader.status();
    }
    reader.lzwReadEnd();
    // The data ending before the last text was read means that texts are lacking, so it is
    // reported as truncated.
    return status == LzwStatus::kEndOfData ? LzwStatus::kTruncated : status;
}

LzwStatus writeTitleTexts(ByteSink& sink, DictionaryPages& pages, const TitleTexts& texts) {
    LzwWriter writer(pages);
    writer.lzwWriteBegin(sink);
    for (const auto& text : texts) lzwWriteText(writer, text);
    return writer.lzwWriteEnd();
}

}  // namespace tarvo
