/*
 * Runs typed texts through finishEntry and checks the EntryValue each one becomes, with a scripted
 * formula engine that records what it is asked. Numbers and labels are settled from the text and
 * settings alone, links go to readLinkedValue, and other value entries go to evaluateOnce. The
 * engine hands its result back on the value stack shared with the fixture, which must be empty
 * again after each entry. The last test goes the other way, turning an EntryValue into edit text
 * and into a stack value and back.
 */
#include "entry/entry.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "store/value_stack.h"

namespace tarvo {
namespace {

// Stands in for the parser and evaluator: knows a few formulas by their
// text and records what reached it.
class ScriptedFormulas : public EntryFormulas {
  public:
    // The scripted answer for one text. An errorPosition of 0 or more wins over the other fields;
    // otherwise tag picks the push, and number or text supplies its value where the tag needs one.
    struct Result {
        int errorPosition = -1;  // -1: evaluates
        ValueTag tag = ValueTag::kSmall;
        double number = 0;
        std::string text;
    };
    std::map<std::string, Result> known;
    std::vector<std::string> evaluated;
    std::vector<std::pair<std::string, std::string>> links;
    bool linkReadable = true;

    // Returns -1 with one value pushed, or the position of the refused character with nothing
    // pushed. The text is recorded before the lookup, so refused and unknown texts count as calls
    // too; an unknown text is refused at position 0.
    int evaluateOnce(std::string_view text, ValueStack& stack) override {
        evaluated.emplace_back(text);
        auto it = known.find(std::string(text));
        if (it == known.end()) return 0;
        const Result& r = it->second;
        if (r.errorPosition >= 0) return r.errorPosition;
        switch (r.tag) {
            case ValueTag::kSmall:
                stack.pushSmall(int16_t(r.number));
                break;
            case ValueTag::kLong:
                stack.pushLong(int32_t(r.number));
                break;
            case ValueTag::kDouble:
                stack.pushDouble(r.number);
                break;
            case ValueTag::kText:
                stack.pushText(std::string_view(r.text));
                break;
            case ValueTag::kNA:
                stack.pushNA();
                break;
            case ValueTag::kErr:
                stack.pushErr();
                break;
            // Of the scripted results only kRange gets here. Its corners don't matter, since the
            // test only looks at what finishEntry makes of a range.
            default:
                stack.pushRange({1, 1, 2, 2});
                break;
        }
        return -1;
    }
    // Records the file and reference as finishEntry split them, even when the read then fails. A
    // failed read pushes nothing; a good one gives 2.5 whatever was asked for.
    bool readLinkedValue(std::string_view file, std::string_view reference,
                         ValueStack& stack) override {
        links.emplace_back(file, reference);
        if (!linkReadable) return false;
        stack.pushDouble(2.5);
        return true;
    }
};

// The test framework builds a new fixture for each test, so changed settings, recorded calls and
// linkReadable don't carry over to the next one.
class EntryTest : public ::testing::Test {
  protected:
    EntryTest() {
        formulas.known["+A1*2"] = {-1, ValueTag::kSmall, 6, {}};
        formulas.known["1,23"] = {1, ValueTag::kSmall, 0, {}};  // refused at the ","
        formulas.known["#AND#"] = {0, ValueTag::kSmall, 0, {}};
        formulas.known["+\"ab\"&\"c\""] = {-1, ValueTag::kText, 0, "abc"};
        formulas.known["@NA"] = {-1, ValueTag::kNA, 0, {}};
        formulas.known["@ERR"] = {-1, ValueTag::kErr, 0, {}};
        formulas.known["+A1..B2"] = {-1, ValueTag::kRange, 0, {}};
        formulas.known["7/2"] = {-1, ValueTag::kDouble, 3.5, {}};
    }
    // The rules are built anew on each call, so a test can change settings between two entries.
    // The level check here covers refused entries as well as good ones.
    EntryValue enter(std::string_view text, char prefix = '\'') {
        EntryRules rules{settings, prefix};
        EntryValue v = finishEntry(text, rules, stack, &formulas);
        EXPECT_EQ(stack.level(), 0) << "entry left the stack dirty: " << text;
        return v;
    }

    FormatSettings settings;
    ValueStack stack;
    ScriptedFormulas formulas;
};

using Kind = EntryValue::Kind;

// Number kinds follow the value: 123 fits 16 bits and is kInteger, while 100000 is past 32767 and
// becomes kLong. Brackets negate, so (12) is -12; a percent sign divides by 100, so 12% is 0.12;
// and 1 1/2 is 1 plus 0.5.
TEST_F(EntryTest, NumbersAreReadWithoutTheFormulaParser) {
    settings.setCurrency("$");
    struct Case {
        const char* text;
        Kind kind;
        double number;
    };
    const Case cases[] = {
        {"123", Kind::kInteger, 123},     {"1,234.5", Kind::kDouble, 1234.5},
        {"(12)", Kind::kInteger, -12},    {"12%", Kind::kDouble, 0.12},
        {"$1,000", Kind::kInteger, 1000}, {"1 1/2", Kind::kDouble, 1.5},
        {"3/4", Kind::kDouble, 0.75},     {"100000", Kind::kLong, 100000},
        {"-5", Kind::kInteger, -5},       {".5", Kind::kDouble, 0.5},
        {"+7", Kind::kInteger, 7},        {"1E10", Kind::kDouble, 1e10},
    };
    for (const auto& c : cases) {
        EntryValue v = enter(c.text);
        EXPECT_EQ(int(v.kind), int(c.kind)) << c.text;
        EXPECT_DOUBLE_EQ(v.number, c.number) << c.text;
    }
    EXPECT_TRUE(formulas.evaluated.empty());
}

TEST_F(EntryTest, OtherValueEntriesAreEvaluatedOnce) {
    EntryValue v = enter("+A1*2");
    EXPECT_EQ(v.kind, Kind::kInteger);
    EXPECT_EQ(v.number, 6);
    // Comparing the whole list proves there was exactly one call, with the text passed on
    // unchanged.
    EXPECT_EQ(formulas.evaluated, std::vector<std::string>{"+A1*2"});

    v = enter("7/2");
    EXPECT_EQ(v.kind, Kind::kDouble);
    EXPECT_EQ(v.number, 3.5);
    EXPECT_EQ(enter("@NA").kind, Kind::kNA);
    EXPECT_EQ(enter("@ERR").kind, Kind::kErr);
    EXPECT_EQ(enter("+A1..B2").kind, Kind::kErr);  // a range is no cell value
}

// The position is a zero-based index into the typed text: in 1,23 the digit at index 0 is accepted
// and the comma at index 1 is not.
TEST_F(EntryTest, SyntaxErrorsKeepTheirPosition) {
    EntryValue v = enter("1,23");
    EXPECT_EQ(v.kind, Kind::kSyntaxError);
    EXPECT_EQ(v.errorPosition, 1);
    EXPECT_FALSE(v.storable());

    v = enter("#AND#");  // "#" starts a value entry
    EXPECT_EQ(v.kind, Kind::kSyntaxError);
    EXPECT_EQ(v.errorPosition, 0);
    // Shows the text reached the engine; taken as a label, it would have been stored without a
    // call.
    EXPECT_EQ(formulas.evaluated.back(), "#AND#");
}

// The caret is passed as the default prefix to show that it is ignored here, though a typed A1*2
// would become ^A1*2 under it.
TEST_F(EntryTest, AStringResultIsStoredAsALeftLabel) {
    EntryValue v = enter("+\"ab\"&\"c\"", '^');
    EXPECT_EQ(v.kind, Kind::kLabel);
    EXPECT_EQ(v.label, "'abc");  // the apostrophe, whatever the default prefix
}

// A typed prefix is kept and nothing is added, and that includes the backslash and the bar, which
// begin a label but differ from the three default prefixes. An empty entry is still a label,
// holding just the prefix.
TEST_F(EntryTest, LabelsGetTheDefaultPrefixUnlessTheyHaveOne) {
    struct Case {
        const char* text;
        char defaultPrefix;
        const char* label;
    };
    const Case cases[] = {
        {"A1*2", '\'', "'A1*2"},
        {"A1*2", '^', "^A1*2"},
        {"A1*2", '"', "\"A1*2"},
        {"A1*2", '|', "'A1*2"},  // not a default prefix: read as the apostrophe
        {"A1*2", 'x', "'A1*2"},
        {"^Title", '\'', "^Title"},
        {"\"Right", '\'', "\"Right"},
        {"\\-", '\'', "\\-"},
        {"|marked", '^', "|marked"},
        {"'123", '^', "'123"},
        {"", '^', "^"},
        {" 12", '\'', "' 12"},  // a blank starts a label
        {"Total 12", '\'', "'Total 12"},
    };
    for (const auto& c : cases) {
        EntryValue v = enter(c.text, c.defaultPrefix);
        EXPECT_EQ(v.kind, Kind::kLabel) << c.text;
        EXPECT_EQ(v.label, c.label) << c.text;
    }
    EXPECT_TRUE(formulas.evaluated.empty());
}

TEST_F(EntryTest, ValueStartCharacters) {
    for (char c : std::string("0123456789.+-$(,#@")) {
        EXPECT_TRUE(startsValueEntry(c, settings)) << c;
    }
    for (char c : std::string("aZ'^\"\\| <=/*&)")) EXPECT_FALSE(startsValueEntry(c, settings)) << c;
    // The same letter changes sides once the currency text begins with it, so the choice between
    // label and value depends on the settings and not on the character alone.
    EXPECT_FALSE(startsValueEntry('k', settings));
    settings.setCurrency("kr");
    EXPECT_TRUE(startsValueEntry('k', settings));
    EntryValue v = enter("kr12");
    EXPECT_EQ(v.kind, Kind::kInteger);
    EXPECT_EQ(v.number, 12);
}

// With the comma as decimal point, the text refused in the syntax error test is the number 1.23.
// The scripted refusal for it is still in the table, so the empty call list shows it was not used.
TEST_F(EntryTest, DecimalCommaEntries) {
    settings.decimalPoint = ',';
    settings.thousandsSeparator = '.';
    EntryValue v = enter("1,23");
    EXPECT_EQ(v.kind, Kind::kDouble);
    EXPECT_DOUBLE_EQ(v.number, 1.23);
    v = enter(",5");
    EXPECT_EQ(v.kind, Kind::kDouble);
    EXPECT_DOUBLE_EQ(v.number, 0.5);
    EXPECT_TRUE(formulas.evaluated.empty());
}

TEST_F(EntryTest, LinkFormulasReadTheLinkedFile) {
    EntryValue v = enter("+<<SALES.WK1>>B3");
    EXPECT_EQ(v.kind, Kind::kDouble);
    EXPECT_EQ(v.number, 2.5);
    ASSERT_EQ(formulas.links.size(), 1u);
    EXPECT_EQ(formulas.links[0].first, "SALES.WK1");
    EXPECT_EQ(formulas.links[0].second, "B3");
    EXPECT_TRUE(formulas.evaluated.empty());

    // An unreadable link is a good entry with an error value, not a syntax error.
    formulas.linkReadable = false;
    EXPECT_EQ(enter("+<<GONE.WK1>>A1").kind, Kind::kErr);

    // Not links: these go to the parser.
    enter("+<<>>A1");
    enter("+<<X.WK1>>");
    // One call for the empty file name and one for the missing reference.
    EXPECT_EQ(formulas.evaluated.size(), 2u);
}

// The limit is inclusive and counts typed characters, for numbers and labels alike. A number of
// that many digits is too large for the integer kinds, so it is kDouble.
TEST_F(EntryTest, OverLongEntriesAreRefused) {
    std::string longest(kEntryLimit, '1');
    EXPECT_EQ(enter(longest).kind, Kind::kDouble);
    EXPECT_EQ(enter(longest + "1").kind, Kind::kTooLong);
    EXPECT_EQ(enter(std::string(kEntryLimit + 1, 'a')).kind, Kind::kTooLong);
}

// A null engine is allowed: a formula is then refused at its first character and a link becomes
// kErr, while plain numbers still work because they need no engine.
TEST_F(EntryTest, WithoutAFormulaEngineFormulasAreSyntaxErrors) {
    EntryRules rules{settings, '\''};
    EntryValue v = finishEntry("+A1*2", rules, stack, nullptr);
    EXPECT_EQ(v.kind, Kind::kSyntaxError);
    EXPECT_EQ(v.errorPosition, 0);
    EXPECT_EQ(finishEntry("+<<F.WK1>>A1", rules, stack, nullptr).kind, Kind::kErr);
    EXPECT_EQ(finishEntry("12", rules, stack, nullptr).kind, Kind::kInteger);
    EXPECT_EQ(stack.level(), 0);
}

// finishEntry has to check the stack itself and not rely on the return value. Two pushed values
// make a syntax error and are both removed; a claimed link read with no value makes kErr.
TEST_F(EntryTest, AFormulaEngineThatMisbehavesLeavesTheStackClean) {
    class Sloppy : public EntryFormulas {
      public:
        int evaluateOnce(std::string_view, ValueStack& stack) override {
            stack.pushSmall(1);
            stack.pushSmall(2);  // two values: not a result
            return -1;
        }
        bool readLinkedValue(std::string_view, std::string_view, ValueStack&) override {
            return true;  // claims success without a value
        }
    } sloppy;
    EntryRules rules{settings, '\''};
    EXPECT_EQ(finishEntry("+A1", rules, stack, &sloppy).kind, Kind::kSyntaxError);
    EXPECT_EQ(stack.level(), 0);
    EXPECT_EQ(finishEntry("+<<F>>A1", rules, stack, &sloppy).kind, Kind::kErr);
    EXPECT_EQ(stack.level(), 0);
}

// Each value must push exactly one stack item, and entryValueFromStack must take it off again, or
// the next case would start at the wrong level.
TEST_F(EntryTest, EditTextAndStackOfAValue) {
    struct Case {
        EntryValue value;
        const char* text;
        ValueTag tag;
    };
    EntryValue label;
    label.kind = Kind::kLabel;
    label.label = "^Title";
    const Case cases[] = {
        {{Kind::kInteger, 12, {}, 0}, "12", ValueTag::kSmall},
        {{Kind::kLong, 100000, {}, 0}, "100000", ValueTag::kLong},
        {{Kind::kDouble, 1234.5, {}, 0}, "1234.5", ValueTag::kDouble},
        {{Kind::kDouble, 1e20, {}, 0}, "1.E+20", ValueTag::kDouble},
        {{Kind::kNA, 0, {}, 0}, "@NA", ValueTag::kNA},
        {{Kind::kErr, 0, {}, 0}, "@ERR", ValueTag::kErr},
        {label, "^Title", ValueTag::kText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entryEditText(c.value, settings), c.text);
        pushEntryValue(stack, c.value);
        ASSERT_EQ(stack.level(), 1);
        EXPECT_EQ(stack.topTag(), c.tag) << c.text;
        EntryValue back = entryValueFromStack(stack);
        EXPECT_EQ(stack.level(), 0);
        // For the label only the tag and the emptied stack are checked, not what comes back.
        if (c.tag != ValueTag::kText) {
            EXPECT_EQ(back.kind, c.value.kind) << c.text;
            EXPECT_EQ(back.number, c.value.number) << c.text;
        }
    }
    // Edit text uses the current decimal point but no thousands separator, so it can be typed in
    // again under the same settings: 1,5 is read as 1.5 and shown as 1,5.
    settings.decimalPoint = ',';
    EXPECT_EQ(entryEditText({Kind::kDouble, 1234.5, {}, 0}, settings), "1234,5");
    // CALC of an entry shows what EDIT of the stored value would.
    EXPECT_EQ(entryEditText(enter("+\"ab\"&\"c\""), settings), "'abc");
    EXPECT_EQ(entryEditText(enter("1,5"), settings), "1,5");
}

}  // namespace
}  // namespace tarvo
