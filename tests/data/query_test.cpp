// Data query over a small database: criteria kinds, extract and unique,
// the output range's limits, delete, find and the QUERY key.
#include "data/data_fixture.h"

namespace tarvo::data_test {
namespace {

using V = std::vector<std::string>;

class QueryTest : public DataTest {
  protected:
    QueryTest() {
        // A1..C6: NAME, QTY, PRICE and five records.
        const char* names[] = {"apple", "pear", "apricot", "plum", "avocado"};
        const int qty[] = {5, 3, 5, 8, 5};
        const double price[] = {1, 2, 3, 1, 3};
        h.label(1, 1, "NAME");
        h.label(2, 1, "QTY");
        h.label(3, 1, "PRICE");
        for (int i = 0; i < 5; ++i) {
            h.label(1, i + 2, names[i]);
            h.integer(2, i + 2, qty[i]);
            h.number(3, i + 2, price[i]);
        }
        setRange(image::queryInput, "A1..C6");
    }
    // Criteria in column H: a field name and one criterion below it.
    void criterion(const char* field, const char* label, std::optional<double> number = {}) {
        store().deleteBlock(CellRange{{8, 1}, {9, 3}});
        h.label(8, 1, field);
        if (label) h.label(8, 2, label);
        if (number) h.number(8, 2, *number);
        setRange(image::queryCriteria, "H1..H2");
    }
};

TEST_F(QueryTest, ExtractCopiesFieldsByNameWhateverTheirOrderAndCase) {
    struct Case {
        const char* field;
        const char* label;
        std::optional<double> number;
        V names;  // extracted NAME column
    };
    const Case cases[] = {
        {"QTY", nullptr, 5, {"'apple", "'apricot", "'avocado"}},
        {"name", "a*", {}, {"'apple", "'apricot", "'avocado"}},
        {"NAME", "p?ar", {}, {"'pear"}},
        {"NAME", "PLUM", {}, {"'plum"}},
        // An empty criterion matches every record.
        {"PRICE", nullptr, {}, {"'apple", "'pear", "'apricot", "'plum", "'avocado"}},
    };
    for (const Case& c : cases) {
        criterion(c.field, c.label, c.number);
        h.label(5, 1, "price");
        h.label(6, 1, "Name");
        setRange(image::queryOutput, "E1..F9");
        EXPECT_EQ(run(3019), MenuResult::kStay) << c.field;
        V names = column(6, 2, 9);
        names.resize(c.names.size());
        EXPECT_EQ(names, c.names) << c.field << " " << (c.label ? c.label : "");
        EXPECT_EQ(show(6, int(c.names.size()) + 2), "-") << c.field;
    }
    EXPECT_EQ(column(5, 2, 6), (V{"1", "2", "3", "1", "3"}));
    EXPECT_EQ(image.get(image::lastQuery), 3019);
}

TEST_F(QueryTest, UniqueDropsRowsEqualInEveryOutputColumn) {
    criterion("QTY", nullptr, 5);
    h.label(5, 1, "QTY");
    h.label(6, 1, "PRICE");
    setRange(image::queryOutput, "E1..F9");
    EXPECT_EQ(run(3020), MenuResult::kStay);
    // (5, 1), (5, 3), (5, 3): two rows.
    EXPECT_EQ(column(5, 2, 4), (V{"5", "5", "-"}));
    EXPECT_EQ(column(6, 2, 4), (V{"1", "3", "-"}));
}

TEST_F(QueryTest, OutputRangeLimits) {
    criterion("QTY", nullptr, 5);
    h.label(5, 1, "NAME");
    // Names plus two rows: two records, then message 234.
    setRange(image::queryOutput, "E1..E3");
    run(3019);
    EXPECT_EQ(host.messages, (std::vector<int>{data_msg::kOutputFull}));
    EXPECT_EQ(column(5, 2, 4), (V{"'apple", "'apricot", "-"}));
    // One row: down to the last row of the worksheet, after erasing it.
    h.label(5, 200, "old");
    setRange(image::queryOutput, "E1..E1");
    host.messages.clear();
    run(3019);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(column(5, 2, 5), (V{"'apple", "'apricot", "'avocado", "-"}));
    EXPECT_EQ(show(5, 200), "-");
}

TEST_F(QueryTest, MissingRangesAndBadCriteriaBeepAndWriteNothing) {
    h.label(5, 1, "NAME");
    h.label(5, 2, "kept");  // an earlier output: not erased by a refused query
    setRange(image::queryOutput, "E1..E9");
    criterion("NOSUCHFIELD", "x");
    EXPECT_EQ(run(3019), MenuResult::kStay);
    // An input range without field names: the criterion names no field.
    criterion("QTY", nullptr, 5);
    setRange(image::queryInput, "B2..C6");
    EXPECT_EQ(run(3019), MenuResult::kStay);
    EXPECT_EQ(run(3021), MenuResult::kStay);
    setRange(image::queryInput, "A1..C6");
    image.set(image::queryCriteria, StoredRange{});
    EXPECT_EQ(run(3021), MenuResult::kStay);
    EXPECT_EQ(host.beeps, 4);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(column(5, 2, 3), (V{"'kept", "-"}));
    EXPECT_EQ(column(1, 2, 6), (V{"'apple", "'pear", "'apricot", "'plum", "'avocado"}));
    EXPECT_EQ(column(2, 2, 6), (V{"5", "3", "5", "8", "5"}));
}

TEST_F(QueryTest, DeleteClosesTheGapsAndErasesTheBottomRows) {
    criterion("NAME", "p*");  // records 2 and 4
    EXPECT_EQ(run(3021), MenuResult::kEscape);
    EXPECT_EQ(column(1, 1, 6), (V{"'NAME", "'apple", "'apricot", "'avocado", "-", "-"}));
    EXPECT_EQ(column(2, 2, 6), (V{"5", "5", "5", "-", "-"}));
    EXPECT_EQ(column(3, 2, 6), (V{"1", "3", "3", "-", "-"}));
    // Nothing matches now: nothing changes.
    EXPECT_EQ(run(3021), MenuResult::kStay);
}

TEST_F(QueryTest, FindStepsThroughMatchesAndTheQueryKeyRepeats) {
    criterion("QTY", nullptr, 5);  // records 0, 2, 4: rows 2, 4, 6
    find.keys = {keys::down,  keys::down,  keys::down,  keys::up, keys::end,   keys::home,
                 keys::right, keys::right, keys::right, 'x',      keys::escape};
    EXPECT_EQ(run(3018), MenuResult::kStay);
    EXPECT_EQ(find.rowsShown, (std::vector<int>{2, 4, 6, 4, 6, 2, 2, 2, 2}));
    EXPECT_EQ(find.entries, (std::vector<KeyCode>{'x'}));
    EXPECT_EQ(find.modes.front(), mode::kFind);
    EXPECT_EQ(find.modes.back(), 0);
    EXPECT_FALSE(find.highlight);
    // The third Down and the third Right had nowhere to go.
    EXPECT_EQ(host.beeps, 2);

    // The QUERY key leaves FIND with result 0.
    find.keys = {465};
    EXPECT_EQ(run(3018), MenuResult::kEnd);
    // No match: FIND ends at once.
    criterion("QTY", nullptr, 99);
    find.keys = {keys::down};
    EXPECT_EQ(run(3018), MenuResult::kStay);
    EXPECT_EQ(find.keys.size(), 1u);

    // F7 runs the last query command again; before any, it beeps.
    image.set(image::lastQuery, 0);
    host.beeps = 0;
    data.repeatQuery();
    EXPECT_EQ(host.beeps, 1);
    criterion("QTY", nullptr, 8);
    h.label(5, 1, "NAME");
    setRange(image::queryOutput, "E1..E9");
    run(3019);
    criterion("QTY", nullptr, 3);
    data.repeatQuery();
    EXPECT_EQ(column(5, 2, 3), (V{"'pear", "-"}));
}

TEST_F(QueryTest, RangePromptsOfferTheStoredRangesAndResetClearsThem) {
    prompts.ranges = {"A1..C9", "H1..I2", "K1..L1"};
    EXPECT_EQ(run(3015), MenuResult::kStay);
    run(3016);
    run(3017);
    EXPECT_EQ(prompts.offers, (V{"A1..C6", "", ""}));
    EXPECT_EQ(prompts.asked, (std::vector<int>{230, 231, 232}));
    EXPECT_EQ(image.get(image::queryOutput), (StoredRange{11, 1, 12, 1}));
    EXPECT_EQ(run(3023), MenuResult::kStay);
    EXPECT_FALSE(image.get(image::queryInput).isSet());
    EXPECT_FALSE(image.get(image::queryCriteria).isSet());
    EXPECT_FALSE(image.get(image::queryOutput).isSet());
    EXPECT_EQ(run(3022), MenuResult::kEscape);
}

}  // namespace
}  // namespace tarvo::data_test
