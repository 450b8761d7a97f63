/*
 * Checks the table that maps command numbers to handlers: which numbers it accepts, what running
 * one returns, and how the pending command is kept. A handler is added under its number, and run
 * then makes that number pending, calls the handler and passes its result on. Each test builds its
 * own dispatch, so nothing carries over between them.
 */
#include "macro/command_dispatch.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(CommandDispatch, NumbersOutsideTheModuleTablesAreRefused) {
    struct Case {
        int number;
        bool valid;
    };
    // The cases sit on the edges of the number ranges: 1145 is the last of its range and 1146 is
    // refused.
    const Case cases[] = {{999, false},  {1000, true},  {1145, true},  {1146, false}, {2004, true},
                          {2005, false}, {3089, true},  {3090, false}, {4000, true},  {4001, false},
                          {5283, true},  {5284, false}, {6000, false}, {-1, false},   {0, false}};
    CommandDispatch dispatch;
    for (const auto& c : cases) {
        EXPECT_EQ(CommandDispatch::validNumber(c.number), c.valid) << c.number;
        EXPECT_EQ(dispatch.add(c.number, [](int) { return MenuResult::kEnd; }), c.valid)
            << c.number;
    }
}

TEST(CommandDispatch, RunCallsTheHandlerWithItsNumberAsThePendingCommand) {
    CommandDispatch dispatch;
    int seen = 0, pendingInside = 0;
    dispatch.add(5010, [&](int n) {
        seen = n;
        // Read inside the handler, because the number must be pending before the handler starts.
        pendingInside = dispatch.pendingCommand();
        return MenuResult::kEscapeTwice;
    });
    EXPECT_EQ(dispatch.run(5010), MenuResult::kEscapeTwice);
    EXPECT_EQ(seen, 5010);
    EXPECT_EQ(pendingInside, 5010);
}

TEST(CommandDispatch, ASelectorKeepsThePendingCommandItRecords) {
    CommandDispatch dispatch;
    dispatch.add(1000, [&](int) {
        dispatch.setPendingCommand(1000);
        return MenuResult::kStay;
    });
    dispatch.add(1139, [&](int) {
        dispatch.setPendingCommand(0);
        return MenuResult::kEnd;
    });
    // What a handler records outlasts the run, even a 0 that replaces the 1139 set before the
    // call.
    dispatch.run(1000);
    EXPECT_EQ(dispatch.pendingCommand(), 1000);
    dispatch.run(1139);
    EXPECT_EQ(dispatch.pendingCommand(), 0);
}

TEST(CommandDispatch, EmptyEntriesDoNothing) {
    CommandDispatch dispatch;
    // The result for an empty entry depends on its range: 1001 stays in the menu, 3005 and 5200
    // end it.
    EXPECT_EQ(dispatch.run(1001), MenuResult::kStay);
    EXPECT_EQ(dispatch.run(3005), MenuResult::kEnd);
    EXPECT_EQ(dispatch.run(5200), MenuResult::kEnd);
    EXPECT_FALSE(dispatch.has(5200));
    dispatch.add(5200, [](int) { return MenuResult::kEscape; });
    EXPECT_TRUE(dispatch.has(5200));
    // Adding a number again replaces its handler.
    dispatch.add(5200, [](int) { return MenuResult::kEndAtOnce; });
    EXPECT_EQ(dispatch.run(5200), MenuResult::kEndAtOnce);
}

}  // namespace
}  // namespace tarvo
