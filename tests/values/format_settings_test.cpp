/*
 * Checks format settings and format codes as text on the way in and, for codes, back out.
 * NAME=VALUE assignments go through applyFormatSetting into a FormatSettings record; clashes
 * between the punctuation characters do not stop an assignment and are looked for separately by
 * formatSettingsConflict. The second half turns codes into three-word entries with parseFormatCode
 * and checks that formatCodeOf gives text that parses to the same entry. Refused input is expected
 * to return false, put a reason in the error string and leave the target as it was.
 */
#include "values/format_settings.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(FormatSettings, DefaultsAreThePlainPunctuation) {
    FormatSettings s;
    EXPECT_EQ(s.decimalPoint, '.');
    EXPECT_EQ(s.thousandsSeparator, ',');
    EXPECT_EQ(s.argumentSeparator, ',');
    EXPECT_EQ(s.currency(), "");
    EXPECT_FALSE(s.negativeParentheses);
    EXPECT_EQ(s.zeroDisplay, FormatSettings::kZeroShown);
}

TEST(FormatSettings, EachSettingIsApplied) {
    FormatSettings s;
    std::string error;
    // All the assignments go to one record, so a setting that disturbed another would show in the
    // checks below. The first makes the decimal point a comma while the thousands separator is
    // still a comma, and it must be accepted all the same.
    for (const char* a :
         {"decimal-point=,", "thousands-separator=.", "argument-separator=;", "currency-symbol=kr",
          "currency-position=after", "negative-parentheses=on", "date-order=4", "time-style=3",
          "zero-display=text", "zero-text=^nil"}) {
        EXPECT_TRUE(applyFormatSetting(s, a, error)) << a << ": " << error;
    }
    EXPECT_EQ(s.decimalPoint, ',');
    EXPECT_EQ(s.thousandsSeparator, '.');
    EXPECT_EQ(s.argumentSeparator, ';');
    EXPECT_EQ(s.currency(), "kr");
    EXPECT_EQ(s.currencyPosition, FormatSettings::kCurrencyAfter);
    EXPECT_TRUE(s.negativeParentheses);
    EXPECT_EQ(s.dateOrder, 4);
    EXPECT_EQ(s.timeStyle, 3);
    EXPECT_EQ(s.zeroDisplay, FormatSettings::kZeroAsText);
    EXPECT_EQ(s.zeroText, "^nil");

    EXPECT_TRUE(applyFormatSetting(s, "currency-position=none", error));
    EXPECT_EQ(s.currencyPosition, FormatSettings::kCurrencyNone);
    // Capitals are taken too: BEFORE means the same as before.
    EXPECT_TRUE(applyFormatSetting(s, "currency-position=BEFORE", error));
    EXPECT_EQ(s.currencyPosition, FormatSettings::kCurrencyBefore);
    EXPECT_TRUE(applyFormatSetting(s, "negative-parentheses=off", error));
    EXPECT_FALSE(s.negativeParentheses);
    EXPECT_TRUE(applyFormatSetting(s, "thousands-separator= ", error));  // a blank is allowed
    EXPECT_EQ(s.thousandsSeparator, ' ');
    EXPECT_TRUE(applyFormatSetting(s, "currency-symbol=", error));  // no symbol
    EXPECT_EQ(s.currency(), "");
    // Sixteen characters is the longest symbol accepted; the next test refuses seventeen.
    EXPECT_TRUE(applyFormatSetting(s, "currency-symbol=0123456789ABCDEF", error));
    EXPECT_EQ(s.currency(), "0123456789ABCDEF");
}

TEST(FormatSettings, BadSettingsNameTheProblemAndChangeNothing) {
    struct Case {
        const char* assignment;
        const char* inMessage;
    };
    // Only a fragment of each message is matched, so the words around it may change. An empty
    // value is refused for decimal-point and time-style, although currency-symbol= is valid and
    // clears the symbol.
    const Case cases[] = {
        {"decimal-point", "NAME=VALUE"},
        {"colour=red", "unknown setting \"colour\""},
        {"decimal-point=", "one character"},
        {"decimal-point=,,", "one character"},
        {"decimal-point=5", "cannot be"},
        {"thousands-separator=E", "cannot be"},
        {"argument-separator=-", "cannot be"},
        {"currency-symbol=0123456789ABCDEFG", "at most 16"},
        {"currency-position=left", "before, after or none"},
        {"negative-parentheses=maybe", "on or off"},
        {"date-order=5", "1, 2, 3 or 4"},
        {"date-order=0", "1, 2, 3 or 4"},
        {"time-style=", "1, 2, 3 or 4"},
        {"zero-display=on", "off, blank or text"},
    };
    for (const auto& c : cases) {
        // With a fresh record for each case, the defaults checked below are what the record held
        // before the refused call.
        FormatSettings s;
        std::string error;
        EXPECT_FALSE(applyFormatSetting(s, c.assignment, error)) << c.assignment;
        EXPECT_NE(error.find(c.inMessage), std::string::npos) << c.assignment << ": " << error;
        EXPECT_EQ(s.decimalPoint, '.');
        EXPECT_EQ(s.dateOrder, 1);
        EXPECT_EQ(s.currency(), "");
    }
    // One character over the limit is refused; substr(1) then drops one to land exactly on the
    // limit, so both sides of the bound are covered.
    std::string tooLong(FormatSettings::kZeroTextMax + 1, 'x');
    FormatSettings s;
    std::string error;
    EXPECT_FALSE(applyFormatSetting(s, "zero-text=" + tooLong, error));
    EXPECT_TRUE(applyFormatSetting(s, "zero-text=" + tooLong.substr(1), error));
}

TEST(FormatSettings, ConflictingPunctuationIsReported) {
    // Each step applies one more setting to the same record.
    struct Step {
        const char* setting;
        const char* conflict;  // empty: none
    };
    // After the first step the comma is the decimal point, thousands separator and argument
    // separator at once, and the thousands clash is the one reported. Moving the thousands
    // separator to a point uncovers the clash with the argument separator, and the semicolon
    // clears that. The last two steps move the decimal point onto each of the other two characters
    // in turn.
    const Step steps[] = {
        {"decimal-point=,", "decimal-point and thousands-separator are both \",\""},
        {"thousands-separator=.", "decimal-point and argument-separator are both \",\""},
        {"argument-separator=;", ""},
        {"decimal-point=;", "decimal-point and argument-separator are both \";\""},
        {"decimal-point=.", "decimal-point and thousands-separator are both \".\""},
    };
    FormatSettings s;
    // By default the thousands and argument separators are both commas, and that pair does not
    // count as a conflict.
    EXPECT_EQ(formatSettingsConflict(s), "");
    for (const Step& step : steps) {
        std::string error;
        // Fatal on failure, because the later steps build on this one.
        ASSERT_TRUE(applyFormatSetting(s, step.setting, error)) << step.setting;
        EXPECT_EQ(formatSettingsConflict(s), step.conflict) << step.setting;
    }
}

TEST(FormatCodes, NamedCodesGiveTheirWords) {
    struct Case {
        const char* code;
        FormatEntry entry;
    };
    // The words are attr, style and picture. For the decimal codes the low four bits of the
    // picture hold the number of decimals: F2 is 0x0022, with 0x0020 for the point, and F15 is
    // 0x002F. C2 is 0x8232, which is the 0x8032 of ,2 plus the currency bit 0x0200. Raw triples
    // are read as hexadecimal, with or without a 0x or 0X prefix.
    const Case cases[] = {
        {"G", {0, 0x0100, 0x0100}},
        {"g", {0, 0x0100, 0x0100}},
        {"F0", {0, 0, 0x0080}},
        {"F2", {0, 0, 0x0022}},
        {"F15", {0, 0, 0x002F}},
        {"S0", {0, 0, 0x0040}},
        {"S3", {0, 0, 0x0043}},
        {"C0", {0, 0, 0x8290}},
        {"C2", {0, 0, 0x8232}},
        {",0", {0, 0, 0x8090}},
        {",2", {0, 0, 0x8032}},
        {"P0", {0, 0, 0x0480}},
        {"P1", {0, 0, 0x0421}},
        {"+", {0, 0x1000, 0}},
        {"YN", {0, 0x2000, 0}},
        {"D1", {0, 0, 0x0801}},
        {"D9", {0, 0, 0x0809}},
        {"H", {0x0080, 0, 0}},
        {"0:100:100", {0, 0x0100, 0x0100}},
        {"4000:0:22", {0x4000, 0, 0x0022}},
        {"0x10:0X0:ffff", {0x0010, 0, 0xFFFF}},
    };
    for (const auto& c : cases) {
        // Nonzero starting words show that a parse also writes the words that come out as zero.
        FormatEntry e{1, 2, 3};
        std::string error;
        ASSERT_TRUE(parseFormatCode(c.code, e, error)) << c.code << ": " << error;
        EXPECT_EQ(e, c.entry) << c.code;
    }
}

TEST(FormatCodes, BadCodesNameTheProblem) {
    struct Case {
        const char* code;
        const char* inMessage;
    };
    // A letter with no number is an unknown code, while a bad number after a known letter gets the
    // message for its range. In the raw form 10000 is refused because it needs more than 16 bits.
    const Case cases[] = {
        {"", "unknown format code"},
        {"X2", "unknown format code"},
        {"F", "unknown format code"},
        {"F16", "0 to 15 decimals"},
        {"F123", "0 to 15 decimals"},
        {"F-1", "0 to 15 decimals"},
        {"C2x", "0 to 15 decimals"},
        {"D0", "D1 to D9"},
        {"D10", "D1 to D9"},
        {"YNN", "unknown format code"},
        {"0:100", "attr:style:picture"},
        {"0:100:100:1", "attr:style:picture"},
        {"0:10000:1", "attr:style:picture"},
        {"0:zz:1", "attr:style:picture"},
        {"::", "attr:style:picture"},
    };
    for (const auto& c : cases) {
        FormatEntry e{1, 2, 3};
        std::string error;
        EXPECT_FALSE(parseFormatCode(c.code, e, error)) << c.code;
        EXPECT_NE(error.find(c.inMessage), std::string::npos) << c.code << ": " << error;
        EXPECT_EQ(e, (FormatEntry{1, 2, 3})) << c.code;
    }
}

TEST(FormatCodes, CodeOfAnEntryParsesBackToIt) {
    // The last three entries match no named code: D0 does not exist, for example, so 0x0800 has no
    // D form. They must come back through the raw attr:style:picture form.
    const FormatEntry entries[] = {
        {0, 0x0100, 0x0100}, {0, 0, 0x0080},    {0, 0, 0x0025}, {0, 0, 0x0047}, {0, 0, 0x8290},
        {0, 0, 0x803F},      {0, 0, 0x0421},    {0, 0x1000, 0}, {0, 0x2000, 0}, {0, 0, 0x0805},
        {0x0080, 0, 0},      {0x4000, 0, 0x22}, {0, 0x0200, 0}, {0, 0, 0x0800}, {0, 0, 0x0020},
    };
    for (const auto& e : entries) {
        std::string code = formatCodeOf(e);
        FormatEntry back;
        std::string error;
        ASSERT_TRUE(parseFormatCode(code, back, error)) << code << ": " << error;
        EXPECT_EQ(back, e) << code;
    }
    EXPECT_EQ(formatCodeOf({0, 0, 0x0022}), "F2");
    EXPECT_EQ(formatCodeOf({0, 0, 0x8232}), "C2");
    EXPECT_EQ(formatCodeOf({0, 0, 0x0020}), "0:0:20");  // F0 with a point is not F0
}

}  // namespace
}  // namespace tarvo
