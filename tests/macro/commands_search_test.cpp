// Search and replace through the dispatch: matches found column by column
// without regard to case, the answers of the match dialog (next, stop,
// replace this one, replace all), the end message and the texts offered
// again by the next search.
#include <gtest/gtest.h>

#include "macro/commands_fixture.h"

namespace tarvo::command_test {
namespace {

class SearchTest : public CommandsTest {
  protected:
    SearchTest() {
        h.label(1, 1, "Red apple");
        h.label(1, 2, "green");
        h.label(2, 1, "APPLE pie, apple tart");
        h.stringValue(2, 2, "crab apple");
        h.number(3, 1, 5);
    }
    // Starts a search of A1..C2 for "apple" as `kind` (find or replace).
    void start(int kind, std::vector<std::optional<int>> answers,
               std::optional<std::string> replacement = "pear") {
        prompts.ranges = {"A1..C2"};
        prompts.texts = {"apple"};
        if (kind == kReplaceCommand) prompts.texts.push_back(replacement);
        prompts.dialogs = {kind};
        for (auto a : answers) prompts.dialogs.push_back(a);
        EXPECT_EQ(run(5095), MenuResult::kEnd);
    }
    std::pair<int, int> at() const { return {h.view.pointerColumn, h.view.pointerRow}; }
};

TEST_F(SearchTest, FindVisitsEachMatchColumnByColumnUntilStopped) {
    start(kFindCommand, {1053, 1053, std::nullopt});
    // A1, then B1 twice: the third answer (Escape) stops on B1's second match.
    EXPECT_EQ(host.matches, (std::vector<std::pair<int, int>>{{4, 5}, {0, 5}, {11, 5}}));
    EXPECT_EQ(at(), std::make_pair(2, 1));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(prompts.dialogsShown[1], "RSL:5096");
}

TEST_F(SearchTest, FindToTheEndSaysSo) {
    start(kFindCommand, {1053, 1053, 1053, 1053});
    EXPECT_EQ(host.matches.size(), 4u);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgSearchEnd}));
    // The next search offers the range and the text again.
    prompts.ranges = {""};
    run(5095);
    EXPECT_EQ(prompts.offers.back(), "A1..C2");
}

TEST_F(SearchTest, ReplaceAnswersSkipReplaceOneAndStop) {
    start(kReplaceCommand, {1051, 1053, 1054});
    EXPECT_EQ(text(1, 1), "Red pear");
    EXPECT_EQ(text(2, 1), "APPLE pie, apple tart");
    EXPECT_EQ(text(2, 2), "crab apple");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(SearchTest, ReplaceAllGoesOnWithoutAskingAndEndsOnTheLastCell) {
    start(kReplaceCommand, {1052});
    EXPECT_EQ(text(1, 1), "Red pear");
    EXPECT_EQ(text(2, 1), "pear pie, pear tart");
    EXPECT_EQ(text(2, 2), "crab pear");
    EXPECT_TRUE(store().cellLocate(2, 2) && store().current().isString());
    EXPECT_EQ(host.matches.size(), 1u);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(at(), std::make_pair(2, 2));
    // Labels keep their alignment.
    EXPECT_EQ(flagsAt(1, 1) & CellFlags::kAlignMask, CellFlags::kAlignLeft);
}

TEST_F(SearchTest, AReplacementTooLongLeavesTheCellAndBeeps) {
    start(kReplaceCommand, {1052}, std::string(240, 'x'));
    EXPECT_EQ(text(1, 1), "Red apple");
    EXPECT_GE(host.beeps, 1);
}

}  // namespace
}  // namespace tarvo::command_test
