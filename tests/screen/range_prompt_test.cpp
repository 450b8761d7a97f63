// The range prompt over a real store, display and pointer movement: pointing
// with the period's corners, Escape and Backspace, typed addresses, ranges
// and names, an offered range, F3 and the highlight on the screen.
#include "screen/range_prompt.h"

#include <gtest/gtest.h>

#include "entry/entry_keys.h"
#include "screen/display_fixture.h"
#include "screen/pointer_movement.h"
#include "screen/screen_refresh.h"

namespace tarvo {
namespace {

using testing::PromptHost;

// Runs the prompt against the real display, panel and pointer movement, with keys from a script.
// The callbacks capture this and not copies, so a test can set onName and picked after the prompt
// is built and read the counters once it returns.
class RangePromptTest : public ::testing::Test {
  protected:
    RangePromptTest() {
        h.view.lastRow = 8192;
        h.display.layoutColumns(1);
        h.refresh();
    }
    // The script must hold the keys that end the prompt as well, because the call runs until the
    // prompt is over. The pointer is not put back afterwards: a second ask starts where the first
    // one left it.
    PointedRange ask(std::string_view script, std::optional<std::string_view> offered = {},
                     bool anchored = false) {
        keys.add(script);
        return prompt.rangePrompt("Range to erase", offered, anchored);
    }
    void at(int column, int row) {
        h.view.pointerColumn = column;
        h.view.pointerRow = row;
        move.scrollToPointer();
    }
    // An EXPECT is used because the ASSERT macros need a function returning void. After a failed
    // parse the test goes on with a default range.
    static CellRange range(const char* text) {
        CellRange r;
        EXPECT_TRUE(parseRangeText(text, ReferenceLimits{}, &r)) << text;
        return r;
    }
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void name(const char* n, const char* text) {
        CellRange r = range(text);
        ASSERT_GT(h.store->names().defineRange(n, r), 0);
    }

    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    PointerState state;
    PromptHost host{h};
    PointerMovement move{h.view, state, *h.store, keys.reader, host};
    int cleared = 0;
    std::optional<std::string> picked;
    RangePointer prompt{RangePointerParts{h.screen,
                                          h.panel,
                                          h.view,
                                          h.display,
                                          move,
                                          keys.reader,
                                          *h.store,
                                          h.settings,
                                          [](int n) { return "Message " + std::to_string(n); },
                                          [this] { h.refresh(false); },
                                          [this] { ++beeps; },
                                          [this] { ++cleared; },
                                          [this](std::string_view) {
                                              // The hook runs while the prompt is still waiting
                                              // for the answer, so it can look at the mode and the
                                              // screen in the middle of a run. Calling an empty
                                              // std::function throws, hence the check for tests
                                              // that set no hook.
                                              if (onName) onName();
                                              return picked;
                                          },
                                          {}}};
    std::function<void()> onName;
    int beeps = 0;
};

// One run of the prompt: where the pointer starts, the keys, and how the prompt, the range and the
// pointer must end up.
struct Case {
    const char* what;
    int column, row;
    const char* keys;
    RangePromptResult result;
    const char* range;  // expected when chosen
    int pointerColumn, pointerRow;
};

// The parameterised fixture builds a new harness for every case, so no pointer position or anchor
// carries over.
class RangePromptCases : public RangePromptTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RangePromptCases, EndsWithTheRangeAndThePointer) {
    const Case& c = GetParam();
    at(c.column, c.row);
    PointedRange a = ask(c.keys);
    EXPECT_EQ(a.result, c.result) << c.what;
    // The other results give no range to compare; their cases leave the expected text empty.
    if (c.result == RangePromptResult::kChosen) {
        EXPECT_EQ(rangeText(a.range), c.range) << c.what;
    }
    EXPECT_EQ(h.view.pointerColumn, c.pointerColumn) << c.what;
    EXPECT_EQ(h.view.pointerRow, c.pointerRow) << c.what;
}

// The corner cases all start as C3..D5 with the anchor on C3 and the pointer on D5. Each further
// period moves the anchor one corner on and the pointer to the opposite one: anchor C5 with
// pointer D3, D5 with C3, D3 with C5, then C3 with D5 again. The range stays the same throughout.
// Typed references leave the pointer alone, and Ctrl-C, unlike Escape, leaves it where the
// anchored moves took it.
INSTANTIATE_TEST_SUITE_P(
    Keys, RangePromptCases,
    ::testing::Values(
        Case{"Enter alone takes the pointer's cell", 2, 2, "~", RangePromptResult::kChosen,
             "B2..B2", 2, 2},
        Case{"unanchored moves carry the cell along", 1, 1, "{DOWN}{RIGHT 2}~",
             RangePromptResult::kChosen, "C2..C2", 3, 2},
        Case{"period, moves, Enter", 3, 3, ".{DOWN 2}{RIGHT}~", RangePromptResult::kChosen,
             "C3..D5", 4, 5},
        Case{"period moves the anchor to the lower left", 3, 3, ".{DOWN 2}{RIGHT}.~",
             RangePromptResult::kChosen, "C3..D5", 4, 3},
        Case{"then to the lower right", 3, 3, ".{DOWN 2}{RIGHT}..~", RangePromptResult::kChosen,
             "C3..D5", 3, 3},
        Case{"then to the upper right", 3, 3, ".{DOWN 2}{RIGHT}...~", RangePromptResult::kChosen,
             "C3..D5", 3, 5},
        Case{"and back to the upper left", 3, 3, ".{DOWN 2}{RIGHT}....~",
             RangePromptResult::kChosen, "C3..D5", 4, 5},
        Case{"a one-row range swaps its columns", 2, 2, ".{RIGHT 3}.~", RangePromptResult::kChosen,
             "B2..E2", 2, 2},
        Case{"a one-column range swaps its rows", 2, 2, ".{DOWN 3}.~", RangePromptResult::kChosen,
             "B2..B5", 2, 2},
        Case{"Escape with an anchor goes back to it and prompts on", 3, 3,
             ".{DOWN 2}{RIGHT}{ESC}{DOWN}~", RangePromptResult::kChosen, "C4..C4", 3, 4},
        Case{"a second Escape cancels", 3, 3, ".{DOWN}{ESC}{ESC}", RangePromptResult::kCancelled,
             "", 3, 3},
        Case{"Backspace drops the anchor where the pointer is", 3, 3, ".{DOWN 2}{BS}{RIGHT}~",
             RangePromptResult::kChosen, "D5..D5", 4, 5},
        Case{"Ctrl-C cancels even when anchored", 3, 3, ".{DOWN}{BREAK}",
             RangePromptResult::kCancelled, "", 3, 4},
        Case{"typed range in any order", 1, 1, "b5.a1~", RangePromptResult::kChosen, "A1..B5", 1,
             1},
        Case{"typed single address", 1, 1, "b5~", RangePromptResult::kChosen, "B5..B5", 1, 1},
        Case{"typed with dollars and many periods", 1, 1, "$c$2...$a$1~",
             RangePromptResult::kChosen, "A1..C2", 1, 1},
        Case{"typed beyond the worksheet's size", 1, 1, "a9000~", RangePromptResult::kChosen,
             "A9000..A9000", 1, 1},
        Case{"typed text that is no reference", 1, 1, "nothing~", RangePromptResult::kNotReference,
             "", 1, 1},
        Case{"Escape while typing goes back to pointing", 1, 1, "zz{ESC}{DOWN}~",
             RangePromptResult::kChosen, "A2..A2", 1, 2},
        Case{"typing drops the anchor", 2, 2, ".{DOWN}c3~", RangePromptResult::kChosen, "C3..C3", 2,
             3}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The mode is set to something other than point first, so that the last check proves the old mode
// was restored. It is inspected from the name key's hook; no name is picked, so the prompt goes on
// to the Enter that ends it.
TEST_F(RangePromptTest, ModeIsPointWhileItRunsAndComesBack) {
    h.panel.setMode(mode::kMenu);
    keys.add("{NAME}~");
    onName = [this] { EXPECT_EQ(h.panel.currentMode(), mode::kPoint); };
    prompt.rangePrompt("Range");
    EXPECT_EQ(h.panel.currentMode(), mode::kMenu);
}

// Enter is tried first, to show that a chosen range leaves the counter at 0. Without an anchor a
// single Escape is enough to cancel.
TEST_F(RangePromptTest, CancelClearsThePendingCommandOthersDoNot) {
    ask("~");
    EXPECT_EQ(cleared, 0);
    ask("{ESC}");
    EXPECT_EQ(cleared, 1);
}

TEST_F(RangePromptTest, NamesTypedOrPicked) {
    name("TOTALS", "B2..C4");
    // The name was defined in capitals and is typed in small letters, so the lookup must ignore
    // case.
    EXPECT_EQ(rangeText(ask("totals~").range), "B2..C4");
    PointedRange missing = ask("nosuch~");
    EXPECT_EQ(missing.result, RangePromptResult::kNotReference);

    picked = "TOTALS";
    // The script has no Enter: a name picked from the list ends the prompt by itself.
    PointedRange byList = ask("{NAME}");
    ASSERT_TRUE(byList.chosen());
    EXPECT_EQ(rangeText(byList.range), "B2..C4");
    // Nothing picked: the prompt goes on.
    picked.reset();
    EXPECT_EQ(rangeText(ask("{NAME}{DOWN}~").range), "A2..A2");
}

// Enter straight away returns the offer unchanged. Unanchored, the pointer starts on B2, so Right
// gives the single cell C2. Anchored, it starts on C3 with B2 held fast, so Down stretches the
// range to B2..C4. The pointer is put back to A1 in between because these runs move it.
TEST_F(RangePromptTest, OfferedRangeHoldsUntilTheFirstMove) {
    EXPECT_EQ(rangeText(ask("~", "B2..C3").range), "B2..C3");
    at(1, 1);
    // Not anchored: the pointer starts on the offer's first corner and the
    // first move drops it.
    EXPECT_EQ(rangeText(ask("{RIGHT}~", "B2..C3").range), "C2..C2");
    // Anchored: the pointer on its last corner, the range follows it.
    at(1, 1);
    EXPECT_EQ(rangeText(ask("{DOWN}~", "B2..C3", true).range), "B2..C4");
    // An offer that is no reference is dropped.
    at(1, 1);
    EXPECT_EQ(rangeText(ask("~", "junk").range), "A1..A1");
}

// Each of the two keys is refused with its own beep, and the prompt goes on to accept Enter with
// the pointer still on B2.
TEST_F(RangePromptTest, OtherKeysBeepAndChangeNothing) {
    at(2, 2);
    PointedRange a = ask("{CALC}{EDIT}~");
    EXPECT_EQ(rangeText(a.range), "B2..B2");
    EXPECT_EQ(beeps, 2);
}

TEST_F(RangePromptTest, PanelLineAndHighlightWhileAnchored) {
    h.number(2, 3, 12.5);
    h.label(3, 4, "'text");
    at(2, 3);
    // The screen as the prompt shows it when it reads the name key.
    onName = [this] { testing::expectScreen(h.video, "range_prompt_anchored", 1, 8); };
    // The period anchors B3 and the moves take the pointer to C4, so the hook sees B3..C4
    // highlighted when the name key is read. It has to be looked at there, since the highlight is
    // removed before the prompt returns. Nothing is picked, so Enter still ends the prompt.
    PointedRange a = ask(".{DOWN}{RIGHT}{NAME}~");
    EXPECT_EQ(rangeText(a.range), "B3..C4");
    // The highlight is gone and the pointer is back.
    EXPECT_FALSE(h.display.highlight());
    EXPECT_TRUE(h.display.pointerPainted());
    testing::expectScreen(h.video, "range_prompt_after", 1, 8);
}

}  // namespace
}  // namespace tarvo
