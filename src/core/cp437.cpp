/*
 * Converts single characters between code page 437 and Unicode, and Unicode to and from UTF-8. Two
 * constant glyph arrays serve the forward direction by index; the reverse direction searches a
 * sorted table built from those same arrays plus the look-alikes, so the two directions cannot
 * drift apart. The UTF-8 functions know nothing of the code page, and a caller goes from host text
 * to a code by passing the result of decodeUtf8 to unicodeToCp437. Apart from the reverse table,
 * which is constant once built, no state is kept between calls.
 */
#include "core/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvo {
namespace {

// Glyphs of the control range 0-31; 32-126 are ASCII.
constexpr std::array<char16_t, 32> kLow = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// 127 (the house) and the upper half.
constexpr std::array<char16_t, 129> kHigh = {
    0x2302,
    // 128
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    // 144
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // 160
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 176: shading and box drawing
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 192
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 208
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 224: Greek and mathematics
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    // 240
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Characters that fonts and keyboards use for the same shapes.
constexpr std::pair<char16_t, std::uint8_t> kLookAlikes[] = {
    {0x03B2, 225},  // Greek beta for the sharp s
    {0x03BC, 230},  // Greek mu for the micro sign
    {0x2211, 228},  // n-ary sum for capital sigma
    {0x2126, 234},  // ohm sign for capital omega
    {0x2208, 238},  // element of for epsilon
    {0x03D5, 237},  // phi symbol
    {0x00F8, 237},  // o with stroke, the usual stand-in for phi
    {0x2205, 237},  // empty set, likewise
};

struct ReverseTable {
    // The 95 codes 32 to 126 are left out because ASCII never reaches the table. That leaves 32 +
    // 129 = 161 glyphs plus the look-alikes, which the constructor fills exactly; a spare slot
    // would stay zero after the sorted part and break the binary search.
    std::array<std::pair<char32_t, std::uint8_t>, 256 - 95 + std::size(kLookAlikes)> entries{};
    ReverseTable() {
        std::size_t n = 0;
        for (int c = 0; c < 32; ++c) entries[n++] = {kLow[c], static_cast<std::uint8_t>(c)};
        for (int c = 127; c < 256; ++c)
            entries[n++] = {kHigh[c - 127], static_cast<std::uint8_t>(c)};
        for (auto [u, c] : kLookAlikes) entries[n++] = {u, c};
        // Ordered by character first, then by code, as the lower_bound in unicodeToCp437 requires.
        std::sort(entries.begin(), entries.begin() + n);
    }
};

const ReverseTable& reverseTable() {
    // Built on the first lookup; the language makes this initialisation happen once even with
    // several threads.
    static const ReverseTable table;
    return table;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t code) {
    if (code < 32) return kLow[code];
    if (code < 127) return code;
    return kHigh[code - 127];
}

std::optional<std::uint8_t> unicodeToCp437(char32_t ch) {
    // Must come before the search, since the table has no entries for 32 to 126. U+0001 gives code
    // 1, and so does the glyph U+263A through the table.
    if (ch < 128) return static_cast<std::uint8_t>(ch);  // ASCII, controls as themselves
    const auto& entries = reverseTable().entries;
    // Code 0 is the smallest second member, so the search lands on the first entry for `ch` if
    // there is one.
    auto it = std::lower_bound(entries.begin(), entries.end(), std::make_pair(ch, std::uint8_t{0}));
    if (it != entries.end() && it->first == ch) return it->second;
    return std::nullopt;
}

void appendUtf8(std::string& out, char32_t ch) {
    // The replacement happens before the length is chosen, so U+FFFD is written as three bytes.
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xFFFD;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        // For example U+2302 becomes E2 8C 82: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
    // At the end `pos` stays put, so a loop must test for the end itself or it would take this for
    // malformed input and never finish.
    if (pos >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int length;
    char32_t ch;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, ch = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, ch = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, ch = lead & 0x07;
    } else {
        ++pos;  // continuation byte, overlong lead or out of range
        return std::nullopt;
    }
    // Checked before any continuation byte is read, which keeps byte() inside the text.
    if (pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            // Only the lead is skipped: in C3 41 the next call still returns the 'A'.
            ++pos;
            return std::nullopt;
        }
        ch = ch << 6 | (b & 0x3F);
    }
    // Indexed by sequence length; the first two entries are padding. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong, while F4 90 80 80 gives 0x110000 and fails the upper
    // limit.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < kSmallest[length] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return ch;
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    // A lower bound only: each code yields one to three bytes.
    out.reserve(cp437.size());
    for (char c : cp437) {
        const auto code = static_cast<std::uint8_t>(c);
        // Line breaks are not kept: code 10 comes out as the glyph U+25D9, so text has to be split
        // into lines beforehand.
        appendUtf8(out, code == 0 ? U' ' : cp437ToUnicode(code));
    }
    return out;
}

}  // namespace tarvo
