/*
 * Calls the text functions directly with short strings and checks their edges. Positions count
 * from 0. A refused argument gives an empty optional, which the tests keep apart from a valid
 * empty string. Results are held to 240 characters in two ways: replacing refuses a longer result,
 * while repeating cuts it. The calls share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formula/functions_text.h"

namespace tarvo {
namespace {

using Text = std::optional<std::string>;

TEST(FunctionsText, MidLeftRightBounds) {
    EXPECT_EQ(textMid("abcdef", 2, 3), Text("cde"));
    // A start at or past the end is valid and gives an empty text; only negative arguments are
    // refused.
    EXPECT_EQ(textMid("abc", 5, 1), Text(""));
    EXPECT_EQ(textMid("abc", 3, 1), Text(""));
    EXPECT_EQ(textMid("abc", 1, 0), Text(""));
    EXPECT_EQ(textMid("abc", 1, 99), Text("bc"));
    EXPECT_EQ(textMid("abc", -1, 1), std::nullopt);
    EXPECT_EQ(textMid("abc", 0, -1), std::nullopt);
    EXPECT_EQ(textLeft("abc", 2), Text("ab"));
    EXPECT_EQ(textLeft("abc", 9), Text("abc"));
    EXPECT_EQ(textLeft("abc", -1), std::nullopt);
    EXPECT_EQ(textRight("abc", 2), Text("bc"));
    EXPECT_EQ(textRight("abc", 3), Text("abc"));
    EXPECT_EQ(textRight("abc", 0), Text(""));
    EXPECT_EQ(textRight("abc", -2), std::nullopt);
}

TEST(FunctionsText, FindBounds) {
    EXPECT_EQ(textFind("b", "abcb", 0), 1);
    // The position counts from the start of the text, not from where the search began.
    EXPECT_EQ(textFind("b", "abcb", 2), 3);
    EXPECT_EQ(textFind("B", "abc", 0), std::nullopt);
    EXPECT_EQ(textFind("x", "", 0), std::nullopt);
    EXPECT_EQ(textFind("", "abc", 2), 2);
    // An empty search text is found at the start position itself, up to and including the length.
    EXPECT_EQ(textFind("", "abc", 3), 3);
    EXPECT_EQ(textFind("", "abc", 4), std::nullopt);
    EXPECT_EQ(textFind("bc", "abc", 2), std::nullopt);  // past length - length(search)
    EXPECT_EQ(textFind("abcd", "abc", 0), std::nullopt);
    EXPECT_EQ(textFind("a", "abc", -1), std::nullopt);
}

TEST(FunctionsText, ReplaceAppendsAndRefusesOverlongResults) {
    // A start past the end appends without padding the gap.
    EXPECT_EQ(textReplace("abc", 5, 1, "x"), Text("abcx"));
    EXPECT_EQ(textReplace("abcdef", 2, 10, "x"), Text("abx"));
    EXPECT_EQ(textReplace("abcdef", 1, 2, "XYZ"), Text("aXYZdef"));
    EXPECT_EQ(textReplace("abc", 0, 0, ">"), Text(">abc"));
    EXPECT_EQ(textReplace("abc", -1, 0, "x"), std::nullopt);
    EXPECT_EQ(textReplace("abc", 0, -1, "x"), std::nullopt);
    // The limit applies to the result: 240 - 1 + 1 fits, while 241 in the next check does not.
    EXPECT_EQ(textReplace(std::string(240, 'a'), 0, 1, "b")->size(), 240u);
    EXPECT_EQ(textReplace(std::string(240, 'a'), 0, 0, "b"), std::nullopt);
}

TEST(FunctionsText, RepeatCutsAt240) {
    EXPECT_EQ(textRepeat("ab", 3), Text("ababab"));
    EXPECT_EQ(textRepeat("ab", 0), Text(""));
    EXPECT_EQ(textRepeat("", 30000), Text(""));
    EXPECT_EQ(textRepeat("ab", -1), std::nullopt);
    // 98301 characters are cut to 240, which is 80 whole copies.
    EXPECT_EQ(textRepeat("abc", 32767)->size(), 240u);
    EXPECT_EQ(cutToTextLimit(std::string(300, 'x')).size(), 240u);
}

TEST(FunctionsText, CaseTrimCleanCodeChar) {
    EXPECT_EQ(textUpper("abc xyz \x81"), "ABC XYZ \x81");  // no folding outside a-z
    EXPECT_EQ(textLower("ABC-Z1"), "abc-z1");
    // A letter after anything but a letter becomes a capital, even after a digit or an apostrophe.
    EXPECT_EQ(textProper("hELLO wORLD 2nd o'neil"), "Hello World 2Nd O'Neil");
    EXPECT_EQ(textTrim("  a   b  c  "), "a b c");
    EXPECT_EQ(textTrim("   "), "");
    // The literal is split because a hex escape would otherwise swallow the b or c after it.
    EXPECT_EQ(textClean(std::string("a\x01\x02"
                                    "b\x1f"
                                    "c")),
              "abc");
    EXPECT_TRUE(textExact("Ab", "Ab"));
    EXPECT_FALSE(textExact("Ab", "AB"));
    EXPECT_EQ(textCode("A"), 65);
    // The byte is read as unsigned; a signed char would give -23.
    EXPECT_EQ(textCode("\xe9"), 233);
    EXPECT_EQ(textCode(""), std::nullopt);
    EXPECT_EQ(textChar(65), Text("A"));
    EXPECT_EQ(textChar(255), Text("\xff"));
    EXPECT_EQ(textChar(0), std::nullopt);
    EXPECT_EQ(textChar(256), std::nullopt);
}

}  // namespace
}  // namespace tarvo
