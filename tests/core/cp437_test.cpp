/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, and the UTF-8
 * encoder and decoder that go with it. The first tests pin down single glyphs and then take all
 * 256 codes out and back. The later ones cover characters that map to a look-alike or to nothing,
 * code points that cannot be encoded, and byte sequences the decoder must refuse. The tests share
 * no state.
 */
#include "core/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarvo {
namespace {

TEST(Cp437, GlyphSpotChecks) {
    const std::pair<int, char32_t> glyphs[] = {
        {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {7, U'•'},   {16, U'►'},  {17, U'◄'},
        {24, U'↑'},  {25, U'↓'},  {26, U'→'},  {27, U'←'},  {30, U'▲'},  {31, U'▼'},
        {'A', U'A'}, {127, U'⌂'}, {128, U'Ç'}, {130, U'é'}, {156, U'£'}, {158, U'₧'},
        {176, U'░'}, {177, U'▒'}, {178, U'▓'}, {179, U'│'}, {186, U'║'}, {187, U'╗'},
        {188, U'╝'}, {191, U'┐'}, {192, U'└'}, {196, U'─'}, {197, U'┼'}, {200, U'╚'},
        {201, U'╔'}, {205, U'═'}, {206, U'╬'}, {217, U'┘'}, {218, U'┌'}, {219, U'█'},
        {220, U'▄'}, {223, U'▀'}, {224, U'α'}, {225, U'ß'}, {227, U'π'}, {236, U'∞'},
        {241, U'±'}, {248, U'°'}, {250, U'·'}, {251, U'√'}, {254, U'■'}, {255, U'\u00A0'},
    };
    for (auto [code, glyph] : glyphs) {
        EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(code)), glyph) << code;
    }
}

TEST(Cp437, AllCodesAreDistinctAndComeBack) {
    std::set<char32_t> seen;
    for (int code = 0; code < 256; ++code) {
        const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(code));
        // insert().second is false when a lower code already gave this glyph, so a duplicate is
        // reported at the later code.
        EXPECT_TRUE(seen.insert(glyph).second) << code;
        EXPECT_EQ(unicodeToCp437(glyph), code) << code;
    }
}

TEST(Cp437, FromUnicode) {
    EXPECT_EQ(unicodeToCp437(U'\t'), 9);   // ASCII controls as themselves
    EXPECT_EQ(unicodeToCp437(U'β'), 225);  // the sharp s look-alike
    EXPECT_EQ(unicodeToCp437(U'µ'), 230);  // micro sign, the glyph itself
    EXPECT_EQ(unicodeToCp437(U'μ'), 230);  // Greek mu
    EXPECT_EQ(unicodeToCp437(U'€'), std::nullopt);
    EXPECT_EQ(unicodeToCp437(U'中'), std::nullopt);
}

TEST(Cp437, Utf8Encoding) {
    std::string out;
    // The last two values are not encodable, a surrogate and one past U+10FFFF. Each becomes
    // U+FFFD, the bytes EF BF BD.
    for (char32_t c : {U'A', U'é', U'░', U'😀', char32_t{0xD800}, char32_t{0x110000}}) {
        appendUtf8(out, c);
    }
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x96\x91\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
    // The length 4 keeps the leading NUL, where a plain C string would end. The NUL comes out as a
    // space.
    EXPECT_EQ(cp437ToUtf8(std::string("\x00\x01\xC9\xCD", 4)),
              " \xE2\x98\xBA\xE2\x95\x94\xE2\x95\x90");
}

TEST(Cp437, Utf8DecodingRejectsMalformedInput) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> first;
        std::size_t next;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9x", U'é', 2},
        {"\xF0\x9F\x98\x80", U'😀', 4},
        {"\x80", std::nullopt, 1},              // stray continuation byte
        {"\xC0\x80", std::nullopt, 1},          // overlong NUL
        {"\xE0\x80\x80", std::nullopt, 1},      // overlong
        {"\xED\xA0\x80", std::nullopt, 1},      // surrogate
        {"\xF4\x90\x80\x80", std::nullopt, 1},  // beyond U+10FFFF
        {"\xE2\x96", std::nullopt, 1},          // cut short
        {"\xE2(\x91", std::nullopt, 1},         // not a continuation
    };
    for (const Case& c : cases) {
        // A refused sequence still moves pos on by one byte, so a loop over bad input advances.
        // After E2 the "(" can still be read as itself.
        std::size_t pos = 0;
        EXPECT_EQ(decodeUtf8(c.bytes, pos), c.first) << c.bytes;
        EXPECT_EQ(pos, c.next) << c.bytes;
    }
}

}  // namespace
}  // namespace tarvo
