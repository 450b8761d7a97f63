// Fill and distribution through the command dispatch.
#include "data/data_fixture.h"

namespace tarvo::data_test {
namespace {

using V = std::vector<std::string>;

TEST_F(DataTest, FillWritesTheSeriesColumnByColumnAndBlanksWhatIsPastTheStop) {
    struct Case {
        const char* range;
        const char *start, *step, *stop;
        V a, b;  // columns A and B over the range's rows (B only when in the range)
    };
    const Case cases[] = {
        {"A1..A5", "1", "2", "6", {"1", "3", "5", "-", "-"}, {}},
        {"A1..B3", "1", "1", "100", {"1", "2", "3"}, {"4", "5", "6"}},
        // A negative step with the stop above the start: nothing is written.
        {"A1..A3", "5", "-1", "10", {"-", "-", "-"}, {}},
        {"A1..A5", "10", "-3", "0", {"10", "7", "4", "1", "-"}, {}},
        // A zero step never passes the stop.
        {"A1..A4", "2.5", "0", "0", {"2.5", "2.5", "2.5", "2.5"}, {}},
        // Values are typed as formulas: 2*3 starts the series.
        {"A1..A4", "2*3", "1/2", "7", {"6", "6.5", "7", "-"}, {}},
    };
    for (const Case& c : cases) {
        for (int r = 1; r <= 5; ++r) {
            h.number(1, r, 99);
            h.number(2, r, 99);
        }
        prompts.ranges = {c.range};
        prompts.texts = {c.start, c.step, c.stop};
        EXPECT_EQ(run(3003), MenuResult::kEnd) << c.range;
        const int rows = int(c.a.size());
        EXPECT_EQ(column(1, 1, rows), c.a) << c.range << " " << c.start << " " << c.step;
        if (rows < 5) {
            EXPECT_EQ(show(1, rows + 1), "99") << c.range;
        }
        EXPECT_EQ(column(2, 1, rows), c.b.empty() ? V(size_t(rows), "99") : c.b) << c.range;
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(DataTest, FillPromptsOfferTheLastAnswersAndEscapeGoesBackOnePrompt) {
    prompts.ranges = {"B2..B4"};
    // Escape at the step prompt returns to the start prompt.
    prompts.texts = {"1", std::nullopt, "3", "2", "100"};
    run(3003);
    EXPECT_EQ(prompts.asked, (std::vector<int>{190, 191, 192, 191, 192, 193}));
    EXPECT_EQ(column(2, 2, 4), (V{"3", "5", "7"}));

    prompts.asked.clear();
    prompts.offers.clear();
    prompts.ranges = {"B2..B4"};
    prompts.texts = {"x+", std::nullopt, std::nullopt};  // not a value: asked again
    EXPECT_EQ(run(3003), MenuResult::kStay);
    EXPECT_EQ(prompts.offers[0], "B2..B4");
    EXPECT_EQ(prompts.offers[1], "3");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(column(2, 2, 4), (V{"3", "5", "7"}));
}

TEST_F(DataTest, FillShowsARefusedWriteOnceAfterTheWholeRange) {
    checks.globalProtection = true;
    h.number(1, 2, 0);  // protected
    h.number(1, 3, 0);
    prompts.ranges = {"A1..A4"};
    prompts.texts = {"1", "1", "10"};
    run(3003);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
    // The cells around the refused ones are written; A1 and A4 had no record.
    EXPECT_EQ(show(1, 2), "0");
    EXPECT_EQ(show(1, 3), "0");
}

TEST_F(DataTest, DistributionCountsIntoTheFirstBinNotBelowTheValue) {
    // Values 5, 10, 15, 25 with labels and blanks among them; bins 10, 20
    // end at the label below them.
    h.number(1, 1, 5);
    h.number(1, 2, 10);
    h.label(1, 3, "text");
    h.number(1, 4, 15);
    h.integer(1, 6, 25);
    h.number(3, 1, 10);
    h.number(3, 2, 20);
    h.label(3, 3, "end");
    h.number(3, 4, 1);
    h.number(4, 4, 77);  // below the extra row: untouched
    prompts.ranges = {"A1..A6", "C1..C9"};
    EXPECT_EQ(run(3024), MenuResult::kEnd);
    EXPECT_EQ(column(4, 1, 4), (V{"2", "1", "1", "77"}));
    EXPECT_EQ(prompts.asked, (std::vector<int>{235, 236}));

    // Values on the edges and above the last bin; the bins offered again.
    h.number(1, 1, 20);
    h.number(1, 2, 20.5);
    prompts.ranges = {"A1..A2", "C1..C2"};
    run(3024);
    EXPECT_EQ(prompts.offers[2], "A1..A6");
    EXPECT_EQ(column(4, 1, 3), (V{"0", "1", "1"}));
}

TEST_F(DataTest, DistributionEscapeAndRefusal) {
    h.number(3, 1, 10);
    prompts.ranges = {"A1..A3", "", ""};  // Escape at bins, back to values, Escape
    EXPECT_EQ(run(3024), MenuResult::kStay);
    EXPECT_EQ(prompts.asked, (std::vector<int>{235, 236, 235}));
    EXPECT_FALSE(store().cellLocate(4, 1));

    checks.globalProtection = true;
    h.number(4, 2, 3);
    prompts.ranges = {"A1..A3", "C1..C1"};
    run(3024);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
    EXPECT_EQ(show(4, 2), "3");
}

}  // namespace
}  // namespace tarvo::data_test
