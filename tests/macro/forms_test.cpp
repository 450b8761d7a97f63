// Forms over a real store and a stand-in macro engine: the key lists read
// from cells, the filter, eight levels and the ninth refused, FORMBREAK
// putting the outer key table and input range back, the macro's level and
// return level restored, and the pointer on the first input cell.
#include "macro/forms.h"

#include <gtest/gtest.h>

#include "entry/entry_keys.h"
#include "macro/fake_macros.h"
#include "screen/display_fixture.h"
#include "screen/pointer_movement.h"

namespace tarvo {
namespace {

CellRange range(const char* text) {
    CellRange r;
    EXPECT_TRUE(parseRangeText(text, ReferenceLimits{}, &r)) << text;
    return r;
}

class FormsTest : public ::testing::Test {
  protected:
    FormsTest() {
        // Input cells B2..C3 (unprotected), lists in column H.
        for (int c = 2; c <= 3; ++c)
            for (int r = 2; r <= 3; ++r) h.number(c, r, 0, testing::formatOf("G"), 0);
        h.label(8, 1, "YN");
        h.label(9, 1, "{ESC}~");
        h.label(8, 2, "{DEL}");
        h.label(8, 3, "ab{NOSUCH}c");
        h.label(8, 4, "{{}{~}{}}{down}");
    }
    FormRequest request(const char* input, const char* include = nullptr,
                        const char* exclude = nullptr, const char* table = nullptr) {
        FormRequest r;
        r.input = range(input);
        if (include) r.includeList = range(include);
        if (exclude) r.excludeList = range(exclude);
        if (table) r.callTable = range(table);
        return r;
    }

    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    FakeMacros macros;
    PointerState pointer;
    std::vector<KeyCode> pending;
    int beeps = 0;
    Forms forms{FormParts{macros,
                          keys.reader,
                          *h.store,
                          pointer,
                          h.view,
                          [this](KeyCode k) { pending.push_back(k); },
                          [this] { ++beeps; },
                          {},
                          [this](int level) { levels.push_back(level); },
                          [this] { return mode; }}};
    std::vector<int> levels;
    int mode = mode::kReady;
};

TEST_F(FormsTest, IncludeListLetsOnlyItsKeysThrough) {
    ASSERT_TRUE(forms.startForm(request("B2..C3", "H1..I1")));
    struct Case {
        KeyCode key;
        bool passes;
    } cases[] = {{'Y', true},  {'N', true},  {keys::escape, true}, {keys::enter, true},
                 {'y', false}, {'A', false}, {keys::down, false}};
    for (const Case& c : cases) EXPECT_EQ(forms.filterKey(c.key), c.passes) << c.key;
    EXPECT_EQ(beeps, 3);
}

TEST_F(FormsTest, ExcludeListRefusesOnlyItsKeys) {
    ASSERT_TRUE(forms.startForm(request("B2..C3", nullptr, "H2")));
    EXPECT_FALSE(forms.filterKey(keys::del));
    EXPECT_TRUE(forms.filterKey('x'));
    EXPECT_TRUE(forms.filterKey(keys::down));
}

TEST_F(FormsTest, KeyListsReadTheMacroKeySyntax) {
    EXPECT_EQ(forms.keysOfRange(range("H1..I1"), 1),
              (std::vector<int>{'Y', 'N', keys::escape, keys::enter}));
    // An unknown name stops the reading; the keys before it stay.
    EXPECT_EQ(forms.keysOfRange(range("H3"), 1), (std::vector<int>{'a', 'b'}));
    EXPECT_EQ(forms.keysOfRange(range("H4"), -1),
              (std::vector<int>{-'{', -'~', -'}', -keys::down}));
    // Duplicates are kept once.
    h.label(8, 5, "aAa");
    EXPECT_EQ(forms.keysOfRange(range("H5"), 1), (std::vector<int>{'a', 'A'}));
}

TEST_F(FormsTest, NinthFormFailsAndTheEightStay) {
    for (int i = 0; i < Forms::kLevels; ++i) ASSERT_TRUE(forms.startForm(request("B2..C3")));
    EXPECT_FALSE(forms.startForm(request("B2..C3")));
    EXPECT_EQ(forms.level(), 7);
    forms.endAllForms();
    EXPECT_FALSE(forms.formActive());
    EXPECT_FALSE(forms.formBreak());
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1}));
}

TEST_F(FormsTest, BreakPutsTheOuterTablesBack) {
    const CellRange setKey = range("K1..L5");
    macros.table_ = setKey;
    pointer.inputRange = {5, 5, 6, 6};
    ASSERT_TRUE(forms.startForm(request("B2..C3", nullptr, nullptr, "M1..N3")));
    EXPECT_EQ(macros.table_, range("M1..N3"));
    EXPECT_EQ(pointer.inputRange, (StoredRange{2, 2, 3, 3}));
    EXPECT_EQ(h.view.pointerColumn, 2);
    EXPECT_EQ(h.view.pointerRow, 2);
    EXPECT_NE(macros.flags_ & MacroState::kReadingAnswer, 0);
    // A call-table macro one level deeper starts an inner form.
    macros.level_ = 3;
    ASSERT_TRUE(forms.startForm(request("B3..C3", "H1")));
    EXPECT_EQ(macros.table_, std::nullopt);
    macros.level_ = 5;
    ASSERT_TRUE(forms.formBreak());
    EXPECT_EQ(macros.level_, 3);
    EXPECT_EQ(macros.table_, range("M1..N3"));
    EXPECT_TRUE(forms.filterKey('x'));  // the outer form has no list
    ASSERT_TRUE(forms.formBreak());
    EXPECT_EQ(macros.level_, 1);
    EXPECT_EQ(macros.table_, setKey);
    EXPECT_EQ(pointer.inputRange, (StoredRange{5, 5, 6, 6}));
    EXPECT_EQ(macros.flags_ & MacroState::kReadingAnswer, 0);
}

TEST_F(FormsTest, RecordedReturnLevelComesBackAndTheMacroGoesOn) {
    macros.returnLevel_ = {2, 0x40, true};
    ASSERT_TRUE(forms.startForm(request("B2..C3")));
    macros.returnLevel_ = {};
    macros.flags_ |= MacroState::kPause;
    ASSERT_TRUE(forms.formBreak());
    EXPECT_EQ(macros.returnLevel_.level, 2);
    EXPECT_TRUE(macros.returnLevel_.synchronous);
    EXPECT_EQ(macros.flags_, 0);
}

TEST_F(FormsTest, EnterTypedOutsideAnEntryEndsTheInnermostForm) {
    struct Case {
        const char* label;
        int mode;
        int macroLevel;  // the level running when Enter is typed
        bool clearWait;  // the form's wait flag is gone (a prompt's own run)
        bool ends;
    } cases[] = {
        {"READY, the macro waiting", mode::kReady, 1, false, true},
        {"POINT, the macro waiting", mode::kPoint, 1, false, true},
        {"EDIT finishes the entry instead", mode::kEdit, 1, false, false},
        {"a call-table macro runs meanwhile", mode::kReady, 2, false, false},
        {"the macro is not waiting", mode::kReady, 1, true, false},
    };
    for (const Case& c : cases) {
        forms.endAllForms();
        macros.flags_ = 0;
        macros.level_ = 1;
        ASSERT_TRUE(forms.startForm(request("B2..C3"))) << c.label;
        macros.level_ = c.macroLevel;
        if (c.clearWait) macros.flags_ &= uint16_t(~MacroState::kReadingAnswer);
        mode = c.mode;
        EXPECT_EQ(forms.enterTyped(c.mode), c.ends) << c.label;
        EXPECT_EQ(forms.formActive(), !c.ends) << c.label;
    }
    // Through the key reader: the Enter ends the form and is still delivered.
    forms.endAllForms();
    macros.level_ = 1;
    ASSERT_TRUE(forms.startForm(request("B2..C3")));
    mode = mode::kReady;
    keys.add("~");
    EXPECT_EQ(keys.reader.readNextKey(), std::optional<KeyCode>(keys::enter));
    EXPECT_FALSE(forms.formActive());
    EXPECT_EQ(macros.flags_ & MacroState::kReadingAnswer, 0);
    // With no form active an Enter is only an Enter.
    keys.add("~");
    EXPECT_EQ(keys.reader.readNextKey(), std::optional<KeyCode>(keys::enter));
    EXPECT_FALSE(forms.enterTyped(mode::kReady));
}

TEST_F(FormsTest, ProtectedFirstCellQueuesARight) {
    ASSERT_TRUE(forms.startForm(request("B2..C3")));
    EXPECT_TRUE(pending.empty());
    ASSERT_TRUE(forms.startForm(request("A1..C3")));
    EXPECT_EQ(pending, std::vector<KeyCode>{keys::right});
}

}  // namespace
}  // namespace tarvo
