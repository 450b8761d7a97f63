/*
 * Runs key text through parseKeySyntax() and compares what comes out. One parameter table holds
 * texts that must give an exact list of key codes, the other holds texts that must fail with a
 * position and a message. The last tests fix the wording of describe() and check that the name
 * table and its lookup agree.
 */
#include "platform/key_syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvo {
namespace {

struct GoodCase {
    const char* text;
    std::vector<KeyCode> keys;
};

class KeySyntaxGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(KeySyntaxGood, GivesTheKeys) {
    const KeySyntaxResult result = parseKeySyntax(GetParam().text);
    // The message after << is evaluated only when the assertion fails, so error is not
    // dereferenced for a text that parsed.
    ASSERT_TRUE(result.ok()) << result.error->describe();
    EXPECT_EQ(result.keys, GetParam().keys);
}

// Names match in any case and have short forms, so {d} and {Down} both give 480. Characters
// outside ASCII become single code page 437 codes: the two bytes of é give 130.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeySyntaxGood,
    ::testing::Values(
        GoodCase{"", {}}, GoodCase{"ab", {'a', 'b'}}, GoodCase{"~", {13}},
        GoodCase{"{DOWN 3}12~", {480, 480, 480, '1', '2', 13}},
        GoodCase{"{DOWN 0}", {}},  // a count of 0 gives nothing
        GoodCase{"{down}{d}{D}{Down}", {480, 480, 480, 480}},
        GoodCase{"{GOTO}B5~", {463, 'B', '5', 13}},
        GoodCase{"{ESC}{ESCAPE}{MENU}/", {27, 27, 47, 47}}, GoodCase{"{{}{~}", {'{', '~'}},
        GoodCase{"{}}", {'}'}},  // empty pair, then a brace
        GoodCase{"a{}b", {'a', 'b'}}, GoodCase{"a{;a comment}b", {'a', 'b'}},
        GoodCase{"a{;open to the end", {'a'}},
        GoodCase{"{BS}{BACKSPACE}{TAB}{BIGRIGHT}{BTAB}{BIGLEFT}", {8, 8, 9, 9, 415, 415}},
        GoodCase{"{HELP}{EDIT}{NAME}{ABS}{WINDOW}{QUERY}{TABLE}{CALC}{GRAPH}",
                 {459, 460, 461, 462, 464, 465, 466, 467, 468}},
        GoodCase{"{HOME}{U}{UP}{PGUP}{L}{LEFT}{R}{RIGHT}{END}{PGDN}",
                 {471, 472, 472, 473, 475, 475, 477, 477, 479, 481}},
        GoodCase{"{INS}{INSERT}{DEL}{DELETE}{BREAK}{RET}", {482, 482, 483, 483, 400, 13}},
        GoodCase{"{RIGHT  2 }", {477, 477}},
        GoodCase{"line\none\r\n", {'l', 'i', 'n', 'e', 'o', 'n', 'e'}},  // line breaks ignored
        GoodCase{"\xC3\xA9\xE2\x96\x91\xCE\xB2", {130, 176, 225}}        // é, light shade, beta
        ));

struct BadCase {
    const char* text;
    // Counted from 1. A bad name or a missing } points at the opening brace, so ab{NOSUCH} gives
    // 3; a bad count points at its first character, so {DOWN x} gives 7.
    int position;
    const char* message;  // part of the message
};

class KeySyntaxBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(KeySyntaxBad, SaysWhereAndWhy) {
    const KeySyntaxResult result = parseKeySyntax(GetParam().text);
    ASSERT_FALSE(result.ok());
    // Keys read before the fault are dropped too: ab{NOSUCH} yields neither 'a' nor 'b'.
    EXPECT_TRUE(result.keys.empty());
    EXPECT_EQ(result.error->position, GetParam().position);
    EXPECT_NE(result.error->message.find(GetParam().message), std::string::npos)
        << result.error->message;
}

// The twenty-digit count does not fit in 64 bits, yet must give the same message as 32001, so the
// number may not wrap around while it is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeySyntaxBad,
    ::testing::Values(
        BadCase{"ab{NOSUCH}", 3, "unknown key name {NOSUCH}"}, BadCase{"{DOWN", 1, "missing }"},
        BadCase{"x{DOWN 3", 2, "missing }"}, BadCase{"{DOWN x}", 7, "whole number"},
        BadCase{"{DOWN -1}", 7, "whole number"}, BadCase{"{DOWN 32001}", 7, "above 32000"},
        BadCase{"{DOWN 99999999999999999999}", 7, "above 32000"},
        BadCase{"{GOTO 2}", 7, "{GOTO} takes no count"}, BadCase{"{BEEP}", 1, "not a key"},
        BadCase{"{?}", 1, "not a key"}, BadCase{"{ 3}", 1, "missing key name"},
        BadCase{"a\tb", 2, "control character"},
        BadCase{"\xE4\xB8\xAD", 1, "U+4E2D"},  // no code page 437 form
        BadCase{"ab\xFF", 3, "not valid UTF-8"}));

TEST(KeySyntax, DescribeNamesThePosition) {
    EXPECT_EQ(parseKeySyntax("{X}").error->describe(), "unknown key name {X} at character 1");
}

TEST(KeyNames, TableIsSortedForHalving) {
    const auto table = keyNameTable();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    // Comparing addresses also rules out duplicates, which is_sorted would let through: the lookup
    // can return just one of two entries with the same name.
    for (const KeyNameEntry& entry : table) {
        EXPECT_EQ(findKeyName(entry.name), &entry) << entry.name;
    }
    EXPECT_EQ(findKeyName("pgdn")->code, 481);
    // A mere prefix of PGDN must not match, although a search by halving ends up next to it.
    EXPECT_EQ(findKeyName("PGD"), nullptr);
    EXPECT_EQ(findKeyName(""), nullptr);
}

}  // namespace
}  // namespace tarvo
