/*
 * Puts ValueStack through its public calls and checks the outcome by level, tag, content and start
 * offset. Levels count from 1 at the bottom, and the texts share one byte area in which each
 * occupies a stretch, so several tests compare startAt as well as the text itself. The
 * table-driven tests build a new stack for each row, so no row depends on what an earlier one left
 * behind.
 */
#include "store/value_stack.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo {
namespace {

TEST(ValueStack, ConcatenateJoinsInPlace) {
    ValueStack vs;
    vs.pushText("AB");
    // Taken before the second push, so that the last check can show that the join left the lower
    // text where it was.
    int start = vs.startAt(1);
    vs.pushText("CD");
    vs.concatenate();
    ASSERT_EQ(vs.level(), 1);
    EXPECT_EQ(vs.topText(), "ABCD");
    EXPECT_EQ(vs.startAt(1), start);
}

TEST(ValueStack, ConcatenateMovesNonAdjacentTopAndCutsAt240) {
    ValueStack vs;
    vs.pushText(std::string(200, 'a'));
    vs.pushText(std::string(200, 'b'));
    // The two texts make 400 bytes against a limit of 240, so the lower one stays whole and the
    // upper one gives only its first 40 bytes.
    vs.concatenate();
    EXPECT_EQ(vs.topText().size(), 240u);
    EXPECT_EQ(vs.topText(), std::string(200, 'a') + std::string(40, 'b'));

    ValueStack gap;
    gap.pushText("XYZW");
    gap.keepLeft(2);  // leaves a gap between "XY" and the next text
    gap.pushText("Q");
    // The new text starts after "XY", so it is adjacent; make a real gap:
    gap.pop();
    gap.pushText("QRSTUV");
    gap.keepRight(2);  // "UV", starting 4 bytes into its stretch
    // The two bytes must be moved down next to "XY". Adding the lengths without moving anything
    // would give "XYQR".
    gap.concatenate();
    EXPECT_EQ(gap.topText(), "XYUV");
}

// `at` is the position, from 1, of the first byte of the upper part: 4 cuts "ABCDEFG" into "ABC"
// and "DEFG". Zero acts like 1, and a position past the end leaves the upper part empty. Two
// levels result even when one part is empty.
struct SplitCase {
    int at;
    const char* lower;
    const char* upper;
    int levels;
};

TEST(ValueStack, SplitAt) {
    const SplitCase cases[] = {
        {4, "ABC", "DEFG", 2},
        {1, "", "ABCDEFG", 2},
        {0, "", "ABCDEFG", 2},
        {9, "ABCDEFG", "", 2},
    };
    for (const auto& c : cases) {
        ValueStack vs;
        vs.pushText("ABCDEFG");
        vs.splitAt(c.at);
        // Fatal, because the next checks read level 2, which has to exist.
        ASSERT_EQ(vs.level(), c.levels) << c.at;
        EXPECT_EQ(vs.textAt(1), c.lower) << c.at;
        EXPECT_EQ(vs.textAt(2), c.upper) << c.at;
    }
}

TEST(ValueStack, TakingTextsApart) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*op)(ValueStack&);
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"middle 3 2", [](ValueStack& v) { v.middle(3, 2); }, "ABCDEF", "CD"},
        {"middle 7 2", [](ValueStack& v) { v.middle(7, 2); }, "ABCDEF", ""},
        {"keep right 2", [](ValueStack& v) { v.keepRight(2); }, "ABCDEF", "EF"},
        {"keep right 9", [](ValueStack& v) { v.keepRight(9); }, "ABCDEF", "ABCDEF"},
        {"keep left 2", [](ValueStack& v) { v.keepLeft(2); }, "ABCDEF", "AB"},
        {"set length grows", [](ValueStack& v) { v.setLength(5); }, "AB", "AB   "},
        {"set length cuts", [](ValueStack& v) { v.setLength(1); }, "AB", "A"},
        {"trim", [](ValueStack& v) { v.trim(); }, "  a b  ", "a b"},
        {"trim left", [](ValueStack& v) { v.trimLeft(); }, "  ab ", "ab "},
        {"trim right", [](ValueStack& v) { v.trimRight(); }, "  ab ", "  ab"},
        {"unquote", [](ValueStack& v) { v.unquote(); }, "\"a\"\"b\"", "a\"b"},
        {"unquote inner only", [](ValueStack& v) { v.unquote(); }, "x\"\"y", "x\"y"},
        {"upper", [](ValueStack& v) { v.toUpperCase(); }, "ab\x82z1", "AB\x82Z1"},
        {"lower", [](ValueStack& v) { v.toLowerCase(); }, "AbZ", "abz"},
        {"first upper", [](ValueStack& v) { v.firstLetterToUpper(); }, "abc", "Abc"},
        {"remove char", [](ValueStack& v) { v.removeChar(','); }, "1,234,5", "12345"},
        {"strip control", [](ValueStack& v) { v.stripControlCharacters(); }, "a\tb\x01", "ab"},
        {"two digits 7", [](ValueStack& v) { v.appendTwoDigits(7); }, "", "07"},
        {"two digits 42", [](ValueStack& v) { v.appendTwoDigits(42); }, "", "42"},
        {"two digits 100", [](ValueStack& v) { v.appendTwoDigits(100); }, "", "??"},
        {"two digits -1", [](ValueStack& v) { v.appendTwoDigits(-1); }, "", "??"},
        {"append integer", [](ValueStack& v) { v.appendInteger(-12); }, "n=", "n=-12"},
        {"colon blank", [](ValueStack& v) { v.appendColonBlank(); }, "X", "X: "},
        {"fill", [](ValueStack& v) { v.appendFill('*', 3); }, "", "***"},
    };
    for (const auto& c : cases) {
        ValueStack vs;
        vs.pushText(c.input);
        c.op(vs);
        EXPECT_EQ(vs.topText(), c.expected) << c.name;
        // Each operation works on the top entry in place, with no entry added or removed.
        EXPECT_EQ(vs.level(), 1) << c.name;
    }
}

TEST(ValueStack, PushNumberChoosesLongForWholeNumbers) {
    // A long is chosen only for a whole number that fits 32 signed bits: -2147483648 still fits,
    // while 2147483648 is one too many and stays a double.
    const struct {
        double x;
        ValueTag tag;
    } cases[] = {{3.0, ValueTag::kLong},
                 {2.5, ValueTag::kDouble},
                 {3.0e10, ValueTag::kDouble},
                 {-2147483648.0, ValueTag::kLong},
                 {2147483648.0, ValueTag::kDouble}};
    for (const auto& c : cases) {
        ValueStack vs;
        vs.pushNumber(c.x);
        EXPECT_EQ(vs.topTag(), c.tag) << c.x;
        // Exact comparison works here because each of these values has an exact double form.
        EXPECT_EQ(vs.numberAt(1), c.x);
    }
}

TEST(ValueStack, CharacterQueriesAndBinaryReads) {
    ValueStack vs;
    vs.pushText("ABCA");
    EXPECT_EQ(vs.charAt(1), 'A');
    EXPECT_EQ(vs.charAt(0), -1);
    EXPECT_EQ(vs.charAt(5), -1);
    // The search begins at position 2, so the "A" at 1 is passed over and the one at 4 is found.
    // Zero means not found, whereas charAt answers -1 outside the text.
    EXPECT_EQ(vs.findChar(2, 'A'), 4);
    EXPECT_EQ(vs.findChar(1, 'Z'), 0);
    vs.pop();
    vs.pushEmptyText();
    vs.appendWord(0x1234);
    vs.appendChar(7);
    // Each take removes what it returns: two bytes for the word, then the 7, after which the empty
    // text gives -1.
    EXPECT_EQ(vs.takeFirstWord(), 0x1234);
    EXPECT_EQ(vs.takeFirstChar(), 7);
    EXPECT_EQ(vs.takeFirstChar(), -1);
}

TEST(ValueStack, SwapTextsKeepsOrderInArea) {
    ValueStack vs;
    vs.pushText("first");
    vs.pushText("2nd");
    vs.swapTexts();
    EXPECT_EQ(vs.textAt(1), "2nd");
    EXPECT_EQ(vs.textAt(2), "first");
    // "first" now begins 3 bytes on, the length of "2nd", so the bytes in the area changed places
    // along with the entries.
    EXPECT_EQ(vs.startAt(2), vs.startAt(1) + 3);
    vs.concatenate();
    EXPECT_EQ(vs.topText(), "2ndfirst");
}

TEST(ValueStack, DuplicateNipAndCopy) {
    ValueStack vs;
    vs.pushText("ab");
    vs.pushLong(9);
    vs.pushCopy(1);
    EXPECT_EQ(vs.topText(), "ab");
    EXPECT_EQ(vs.startAt(3), 2);  // after the only other text
    vs.pop();
    vs.duplicate();
    EXPECT_EQ(vs.topTag(), ValueTag::kLong);
    // The stack is now "ab", 9, 9. After nip and pop, the duplicate below must find "ab" on top,
    // which shows that nip did not take the bottom entry.
    EXPECT_EQ(vs.longAt(3), 9);
    vs.nip();
    EXPECT_EQ(vs.level(), 2);
    vs.pop();
    vs.duplicate();
    EXPECT_EQ(vs.textAt(2), "ab");
    EXPECT_EQ(vs.startAt(2), 2);
    char buf[8];
    vs.popToBuffer(buf, sizeof buf);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(vs.level(), 1);
}

TEST(ValueStack, RangeEntriesRoundTrip) {
    ValueStack vs;
    vs.pushRange({1, 2, 3, 4});
    RangeValue r = vs.rangeAt(1);
    EXPECT_EQ(r.firstColumn, 1);
    EXPECT_EQ(r.lastRow, 4);
}

TEST(ValueStack, OverflowIsReportedNotSilent) {
    ValueStack vs;
    int reports = 0;
    vs.setOverflowHandler([&] { ++reports; });
    // Fills the stack exactly, which is not yet a fault. Value i lands on level i + 1, so level 50
    // must still hold 49 after the refused push.
    for (int i = 0; i < ValueStack::kLevels; ++i) vs.pushSmall(int16_t(i));
    EXPECT_FALSE(vs.faulted());
    vs.pushSmall(99);
    EXPECT_TRUE(vs.faulted());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(vs.level(), ValueStack::kLevels);
    EXPECT_EQ(vs.smallAt(50), 49);

    ValueStack text;
    text.setOverflowHandler([&] { ++reports; });
    text.pushText(std::string(8000, 'x'));
    // The 300 blanks are refused as a whole: the text keeps its 8000 bytes and is not filled up to
    // the limit.
    text.appendBlanks(300);
    EXPECT_TRUE(text.faulted());
    EXPECT_EQ(text.topText().size(), 8000u);
    text.reset();
    EXPECT_FALSE(text.faulted());
}

}  // namespace
}  // namespace tarvo
