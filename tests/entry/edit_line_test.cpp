// The edit line over scripted keys: edit keys, insert and overwrite, the
// length limit, finishing and cancelling, syntax errors, CALC, templates.
#include "entry/edit_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/calendar.h"
#include "entry/entry_keys.h"
#include "store/value_stack.h"

namespace tarvo {
namespace {

using ready_test::ScriptedKeys;

// Knows a few formulas by their text; anything else fails at its start.
class FewFormulas : public EntryFormulas {
  public:
    // Each key is the complete text of an entry, matched exactly. In errors the number is the
    // offset evaluateOnce reports: 1 is the comma in "1,23", and 4 is the end of "+A1*", where an
    // operand is still wanted.
    std::map<std::string, double> values{{"+A1*2", 6}, {"2+3", 5}};
    std::map<std::string, int> errors{{"1,23", 1}, {"+A1*", 4}};

    // Follows the result rule the edit line relies on: -1 means one value was pushed, and anything
    // else is the offset of the error with the stack left untouched. Unknown text therefore fails
    // at 0, which would put the cursor at the start of the line.
    int evaluateOnce(std::string_view text, ValueStack& stack) override {
        if (auto v = values.find(std::string(text)); v != values.end()) {
            stack.pushNumber(v->second);
            return -1;
        }
        if (auto e = errors.find(std::string(text)); e != errors.end()) return e->second;
        if (text == "+\"s\"") {
            stack.pushText(std::string_view("s"));
            return -1;
        }
        return 0;
    }
    // Pushes only when both names match. A false return leaves the stack alone, and the entry is
    // then stored as kErr, as the MISSING.WK case expects.
    bool readLinkedValue(std::string_view file, std::string_view ref, ValueStack& stack) override {
        if (file != "OTHER.WK" || ref != "A1") return false;
        stack.pushSmall(77);
        return true;
    }
};

// Keeps only the latest drawing, so a test can let its keys run out and then check the text and
// cursor the user would be left with.
class RecordingView : public EditLineView {
  public:
    void show(const std::string& text, int cursor) override {
        shown = text;
        shownCursor = cursor;
        ++draws;
    }
    void close() override { closed = true; }
    std::string shown;
    // No real cursor is at -1, so a line that was never drawn can't pass for one with its cursor
    // at 0.
    int shownCursor = -1;
    int draws = 0;
    bool closed = false;
};

// One scripted entry with all it needs. Members are initialized in declaration order and context
// is built from the ones above it, so it has to stay last. The beep callback captures this, so an
// Entry must be used where it was constructed and not copied or moved.
struct Entry {
    explicit Entry(std::string_view script) : keys(script) { settings.setCurrency("$"); }

    // An empty start is a new entry; other text stands for a cell being edited. The call returns
    // when a key ends the entry or when the script runs out.
    EntryOutcome run(std::string start = {}) {
        line.begin(std::move(start));
        return runEditLine(context, line);
    }
    // The mask must be one that fromText accepts. The check is an EXPECT because gtest's ASSERT
    // macros can't be used in a function that returns a value.
    EntryOutcome runTemplate(std::string_view mask) {
        auto t = EntryTemplate::fromText(mask, settings);
        EXPECT_TRUE(t.has_value());
        line.beginTemplate(*t);
        return runEditLine(context, line);
    }

    ScriptedKeys keys;
    RecordingView view;
    FormatSettings settings;
    ValueStack stack;
    FewFormulas formulas;
    EditLine line;
    // The apostrophe is the prefix given to labels typed without one, so A1*2 is stored as 'A1*2.
    // The 126 comes back as the year of a date typed without a year, in
    // DerivedTemplatesReadDatesTimesAndAnswers.
    EntryContext context{keys.reader, view, settings, stack,
                         &formulas,   '\'', 126,      [this] { ++keys.beeps; }};
};

TEST(EditLine, TypedEntriesBecomeTheirValues) {
    struct Case {
        const char* keys;
        EntryValue::Kind kind;
        double number;
        const char* label;
    };
    // A leading + makes A1*2 a formula; without it the same text is a label. The kind also depends
    // on how the value was pushed: pushNumber(6) arrives as kLong, pushSmall(77) as kInteger. A
    // text result becomes a label with the default prefix. A link that can't be read is still
    // stored, as an error value and without a beep.
    const Case cases[] = {
        {"123~", EntryValue::Kind::kInteger, 123, ""},
        {"1,234.5~", EntryValue::Kind::kDouble, 1234.5, ""},
        {"(12)~", EntryValue::Kind::kInteger, -12, ""},
        {"12%~", EntryValue::Kind::kDouble, 0.12, ""},
        {"$1,000~", EntryValue::Kind::kInteger, 1000, ""},
        {"1 1/2~", EntryValue::Kind::kDouble, 1.5, ""},
        {"3/4~", EntryValue::Kind::kDouble, 0.75, ""},
        {"+A1*2~", EntryValue::Kind::kLong, 6, ""},
        {"A1*2~", EntryValue::Kind::kLabel, 0, "'A1*2"},
        {"^Title~", EntryValue::Kind::kLabel, 0, "^Title"},
        {"|marked~", EntryValue::Kind::kLabel, 0, "|marked"},
        {"+\"s\"~", EntryValue::Kind::kLabel, 0, "'s"},
        {"+<<OTHER.WK>>A1~", EntryValue::Kind::kInteger, 77, ""},
        {"+<<MISSING.WK>>A1~", EntryValue::Kind::kErr, 0, ""},
    };
    for (const Case& c : cases) {
        Entry e(c.keys);
        EntryOutcome out = e.run();
        ASSERT_EQ(out.end, EntryOutcome::End::kStored) << c.keys;
        EXPECT_EQ(out.key, keys::enter);
        EXPECT_EQ(out.value.kind, c.kind) << c.keys;
        EXPECT_DOUBLE_EQ(out.value.number, c.number) << c.keys;
        EXPECT_EQ(out.value.label, c.label) << c.keys;
        EXPECT_EQ(e.keys.beeps, 0) << c.keys;
        EXPECT_TRUE(e.view.closed);
        // The entry has to take its result off the stack; a value left behind would still be there
        // for the next user of the stack.
        EXPECT_TRUE(e.stack.empty());
    }
}

TEST(EditLine, SyntaxErrorBeepsAndPutsTheCursorThere) {
    // 1,23 is no number; as a formula it fails at the ",". The user then
    // mends it in place: the cursor stands after "1".
    Entry e("1,23~{DEL}~");
    // The first Enter gets offset 1 from evaluateOnce, so the line beeps and stays open with the
    // cursor on the comma. {DEL} removes it, and the second Enter stores 123.
    EntryOutcome out = e.run();
    EXPECT_EQ(e.keys.beeps, 1);
    ASSERT_EQ(out.end, EntryOutcome::End::kStored);
    EXPECT_EQ(out.text, "123");
    EXPECT_DOUBLE_EQ(out.value.number, 123);
}

TEST(EditLine, EditKeys) {
    struct Case {
        const char* keys;
        const char* text;
        int cursor;
    };
    // The cursor is counted from 0 and stands after the last character typed. Tab and back tab
    // move by five: from 0 to 5, where X leaves the cursor at 6, and from 8 back to 3, where X
    // leaves it at 4. Backspace and Left at the start change nothing.
    const Case cases[] = {
        {"abc{LEFT}{LEFT}X", "aXbc", 2},
        {"abc{HOME}X{END}Y", "XabcY", 5},
        {"abc{LEFT}{BS}", "ac", 1},
        {"abc{HOME}{DEL}", "bc", 0},
        {"abc{HOME}{BS}{LEFT}", "abc", 0},
        {"abcdefgh{HOME}{TAB}X", "abcdeXfgh", 6},
        {"abcdefgh{BTAB}X", "abcXdefgh", 4},
        {"abc{HOME}{INS}XY{INS}Z", "XYZc", 3},  // overwrite, then insert again
        {"abc{ESC}xy", "xy", 2},
    };
    for (const Case& c : cases) {
        Entry e(c.keys);
        e.run();  // the keys run out: the entry ends without storing
        EXPECT_EQ(e.view.shown, c.text) << c.keys;
        EXPECT_EQ(e.view.shownCursor, c.cursor) << c.keys;
    }
}

// An answer a prompt offers stands until the first edit key: typing
// replaces it, the other edit keys work on it, a key that edits nothing
// leaves it offered.
TEST(EditLine, AnOfferedAnswerIsReplacedByTypingAndEditedByEditKeys) {
    struct Case {
        const char* offered;
        const char* keys;
        const char* text;
        int cursor;
    };
    // In "x{BS}y" the x has already replaced the offer, so Backspace removes that x and not the n
    // of Loan.
    const Case cases[] = {
        {"2", "", "2", 1},   // untouched
        {"2", "0", "0", 1},  // typed over, not appended
        {"2", "15", "15", 2},
        {"A", "D", "D", 1},               // a one-character answer
        {"Loan", "{BS}s", "Loas", 4},     // Backspace edits the offer
        {"Loan", "{HOME}x", "xLoan", 1},  // so do the cursor keys
        {"Loan", "{LEFT}x", "Loaxn", 4},
        {"Loan", "{END}x", "Loanx", 5},
        {"Loan", "{DEL}x", "Loanx", 5},  // nothing to delete, but editing now
        {"Loan", "{ESC}x", "x", 1},      // Escape empties it, as any line
        {"Loan", "{UP}x", "x", 1},       // no edit key: still offered
        {"Loan", "x{BS}y", "y", 1},
    };
    FormatSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offered) + " " + c.keys);
        EditLine line;
        line.offer(c.offered);
        EXPECT_TRUE(line.offered());
        // Keys go straight to handleKey and not through runEditLine, so the script can go on after
        // {UP}, a key that ends a running entry.
        for (KeyCode key : ready_test::keysOf(c.keys)) line.handleKey(key, false, settings);
        EXPECT_EQ(line.text(), c.text);
        EXPECT_EQ(line.cursor(), c.cursor);
    }
    // A second Escape leaves, as on an empty line.
    EditLine line;
    line.offer("Loan");
    EXPECT_EQ(line.handleKey(keys::escape, false, settings), EditOutcome::kChanged);
    EXPECT_EQ(line.handleKey(keys::escape, false, settings), EditOutcome::kCancelled);
    // A line begun afresh has nothing offered.
    line.offer("Loan");
    // The text is the same as the offer, so only the cleared offered state can make x append here
    // where it would otherwise replace.
    line.begin("Loan");
    EXPECT_FALSE(line.offered());
    line.handleKey('x', false, settings);
    EXPECT_EQ(line.text(), "Loanx");
}

TEST(EditLine, EscapeOnAnEmptyLineCancels) {
    Entry e("ab{ESC}{ESC}");
    EntryOutcome out = e.run();
    EXPECT_EQ(out.end, EntryOutcome::End::kCancelled);
    EXPECT_EQ(out.key, keys::escape);
    EXPECT_TRUE(e.view.closed);
}

// Ctrl-Break (and Ctrl-C, the same key 3) cancels however much was typed.
TEST(EditLine, BreakCancelsAtOnce) {
    // FewFormulas doesn't know "12+a", so Enter would be refused. Break must end the entry without
    // evaluating the text, and in one press where Escape takes two.
    Entry e("12+a{BREAK}");
    EntryOutcome out = e.run();
    EXPECT_EQ(out.end, EntryOutcome::End::kCancelled);
    EXPECT_EQ(out.key, keys::breakKey);
    EXPECT_TRUE(e.view.closed);
}

// These keys store the entry just as Enter does, and out.key tells the caller which one it was.
TEST(EditLine, MovingKeysEndTheEntry) {
    for (const char* k : {"{UP}", "{DOWN}", "{PGUP}", "{PGDN}"}) {
        Entry e(std::string("5") + k);
        EntryOutcome out = e.run();
        ASSERT_EQ(out.end, EntryOutcome::End::kStored) << k;
        EXPECT_EQ(out.key, ready_test::keysOf(k)[0]);
        EXPECT_DOUBLE_EQ(out.value.number, 5);
    }
}

TEST(EditLine, TheLineHoldsAtMost240Characters) {
    // Filling the line exactly to the limit makes y the first character too many. The size is
    // checked on out.text, which doesn't include the prefix that a label's value carries.
    std::string keys(kEntryLimit, 'x');
    Entry e(keys + "yz{HOME}{INS}Q~");
    EntryOutcome out = e.run();
    EXPECT_EQ(e.keys.beeps, 2);  // y and z refused; overwriting at full length is fine
    ASSERT_EQ(out.end, EntryOutcome::End::kStored);
    EXPECT_EQ(out.text.size(), size_t(kEntryLimit));
    EXPECT_EQ(out.text[0], 'Q');
}

// CALC replaces the text with its value but doesn't end the entry. When there is no value to show,
// the text stays as typed and the line beeps once.
TEST(EditLine, CalcShowsTheValueOfAValueEntry) {
    Entry e("2+3{CALC}");
    e.run();
    EXPECT_EQ(e.view.shown, "5");
    EXPECT_EQ(e.keys.beeps, 0);

    Entry bad("+A1*{CALC}");
    bad.run();
    EXPECT_EQ(bad.view.shown, "+A1*");
    EXPECT_EQ(bad.keys.beeps, 1);

    Entry label("abc{CALC}");  // a label entry has no value to show
    label.run();
    EXPECT_EQ(label.view.shown, "abc");
    EXPECT_EQ(label.keys.beeps, 1);
}

TEST(EditLine, EditCellStartsWithTheContent) {
    // The cursor starts behind the existing content, so Backspace takes the 2 and the 9 makes 19.
    Entry e("{BS}9~");
    EntryOutcome out = e.run("12");
    EXPECT_DOUBLE_EQ(out.value.number, 19);
}

TEST(EntryTemplates, DigitsAndLettersWithLiteralsSkipped) {
    // The dash is never typed, yet it is part of the stored text. A mask with letter positions
    // gives a label, even though the entry starts with digits.
    Entry e("12jan~");
    EntryOutcome out = e.runTemplate("99-AAA");
    ASSERT_EQ(out.end, EntryOutcome::End::kStored);
    EXPECT_EQ(out.text, "12-jan");
    EXPECT_EQ(out.value.kind, EntryValue::Kind::kLabel);
    EXPECT_EQ(out.value.label, "'12-jan");
    EXPECT_EQ(e.keys.beeps, 0);
}

TEST(EntryTemplates, ALetterWhereADigitStandsBeeps) {
    // A refused key doesn't use up its position: x beeps, and the 2 still lands in the second
    // digit place. The blank at the end is the unfilled last letter.
    Entry e("1x2ja");
    e.runTemplate("99-AAA");
    EXPECT_EQ(e.keys.beeps, 1);
    EXPECT_EQ(e.view.shown, "12-ja ");
    EXPECT_EQ(e.view.shownCursor, 5);
}

TEST(EntryTemplates, IncompleteTemplateIsNotStored) {
    // Enter with letter positions still blank beeps and leaves the entry open, so the j that
    // follows goes into the first of them.
    Entry e("12~j");
    e.runTemplate("99-AAA");
    EXPECT_EQ(e.keys.beeps, 1);
    EXPECT_EQ(e.view.shown, "12-j  ");
}

TEST(EntryTemplates, MaskCharacters) {
    struct Case {
        const char* mask;
        const char* keys;
        const char* shown;
        int beeps;
    };
    // Typing a separator early closes the group before it and shifts its digits right: "1/"
    // becomes "01/", and "12." in 9999.99 becomes "  12.". Positions not yet filled show as
    // blanks, and ! and Y turn letters into capitals.
    const Case cases[] = {
        {"!!!", "ab1", "AB1", 0},
        {"YYL", "ynt", "YNT", 0},
        {"Y", "x", " ", 1},
        {"NN", "a-", "a ", 1},
        {"##", "+ ", "+ ", 0},
        {"PP", "a,", "a ", 1},  // a comma is not among the P characters
        {"(999) 999", "123456", "(123) 456", 0},
        {"9999.99", "12.5", "  12.5 ", 0},
        {"99/99/99", "1/2/", "01/02/  ", 0},
        {"99-AAA", "ab", "  -   ", 2},
    };
    for (const Case& c : cases) {
        Entry e(c.keys);
        e.runTemplate(c.mask);
        EXPECT_EQ(e.view.shown, c.shown) << c.mask << " " << c.keys;
        EXPECT_EQ(e.keys.beeps, c.beeps) << c.mask << " " << c.keys;
    }
}

TEST(EntryTemplates, EditKeysMoveOverMaskPositions) {
    Entry e("12ja{BS}{BS}{BS}x{LEFT}{LEFT}{DEL}");
    e.runTemplate("99-AAA");
    // BS three times blanks a, j and 2 (skipping the dash); x does not fit a
    // digit position; Left stops at the first position; Del blanks the 1.
    EXPECT_EQ(e.view.shown, "  -   ");
    EXPECT_EQ(e.view.shownCursor, 0);
    // The beep is for the x alone; Left at the first position does nothing and is silent.
    EXPECT_EQ(e.keys.beeps, 1);
}

TEST(EntryTemplates, NumericTemplateIsAValue) {
    Entry e("12.5~");
    EntryOutcome out = e.runTemplate("9999.99");
    // The second decimal place is still blank, which a numeric mask accepts where 99-AAA refuses
    // to finish.
    ASSERT_EQ(out.end, EntryOutcome::End::kStored);
    EXPECT_DOUBLE_EQ(out.value.number, 12.5);
}

TEST(EntryTemplates, DerivedFromTheCellFormat) {
    FormatSettings s;
    struct Case {
        FormatEntry format;
        const char* mask;
    };
    // These masks hold for default settings, so the loop has to run before s is changed below.
    const Case cases[] = {
        {{0, format_style::kYesNo, 0}, "L"},
        {{0, 0, format_picture::kDateTime | 1}, "99-AAA-999"},
        {{0, 0, format_picture::kDateTime | 2}, "99-AAA"},
        {{0, 0, format_picture::kDateTime | 3}, "AAA-999"},
        {{0, 0, format_picture::kDateTime | 4}, "99/99/999"},
        {{0, 0, format_picture::kDateTime | 5}, "99/999"},
        {{0, 0, format_picture::kDateTime | 8}, "99:99:99"},
        {{0, 0, format_picture::kDateTime | 9}, "99:99"},
    };
    for (const Case& c : cases) {
        auto t = EntryTemplate::derivedFrom(c.format, s);
        ASSERT_TRUE(t.has_value()) << c.mask;
        EXPECT_EQ(t->text(), c.mask);
    }
    // A format that is neither a yes/no answer nor a date or time gives no template.
    EXPECT_FALSE(EntryTemplate::derivedFrom({0, 0x0100, 2}, s).has_value());
    // The time style and date order change only the literals between the digit positions. The
    // changes to s add up from here on.
    s.timeStyle = 4;
    EXPECT_EQ(EntryTemplate::derivedFrom({0, 0, format_picture::kDateTime | 8}, s)->text(),
              "99h99m99s");
    s.timeStyle = 2;
    EXPECT_EQ(EntryTemplate::derivedFrom({0, 0, format_picture::kDateTime | 9}, s)->text(),
              "99.99");
    s.dateOrder = 3;
    EXPECT_EQ(EntryTemplate::derivedFrom({0, 0, format_picture::kDateTime | 4}, s)->text(),
              "99.99.999");
}

TEST(EntryTemplates, DerivedTemplatesReadDatesTimesAndAnswers) {
    FormatSettings s;
    // The mask is derived from s but read back under the Entry's own settings. The two agree
    // because both keep the default date and time styles; a test that changes one must change the
    // other.
    auto run = [&](FormatEntry f, std::string_view keys) {
        Entry e(keys);
        auto t = EntryTemplate::derivedFrom(f, s);
        e.line.beginTemplate(*t);
        return runEditLine(e.context, e.line);
    };
    EntryOutcome date = run({0, 0, format_picture::kDateTime | 2}, "5-mar~");
    ASSERT_EQ(date.end, EntryOutcome::End::kStored);
    EXPECT_EQ(date.text, "05-mar");
    EXPECT_DOUBLE_EQ(date.value.number, *dateSerial(126, 3, 5));
    // Typing p is enough for PM. 06:30 PM is 18.5 hours, stored as the fraction 18.5 / 24 of a
    // day, about 0.7708.
    EntryOutcome time = run({0, 0, format_picture::kDateTime | 7}, "0630p~");
    ASSERT_EQ(time.end, EntryOutcome::End::kStored);
    EXPECT_EQ(time.text, "06:30 PM");
    EXPECT_NEAR(time.value.number, 18.5 / 24, 1e-9);
    // The answer is stored as a number, and t counts as yes, giving 1.
    EntryOutcome answer = run({0, format_style::kYesNo, 0}, "t~");
    EXPECT_DOUBLE_EQ(answer.value.number, 1);
}

}  // namespace
}  // namespace tarvo
