// The graph commands through the command dispatch, over a real store with
// scripted answers and a window that records what was shown and written.
#include "graph/graph_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "macro/commands_fixture.h"

namespace tarvo {
namespace {

using command_test::CommandsTest;

// Keeps a record of what the commands do to the window. A test sets the display, the mode and the
// write result beforehand.
struct RecordingWindow {
    DisplayState display = DisplayState::detect(AdapterKind::kVga);
    std::vector<Raster> pictures;
    int keyWaits = 0, ends = 0;
    int mode = 0;
    std::vector<int> modes;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> written;
    // Returned by writeFile: 0 when the write succeeds, otherwise the number of the message to
    // show.
    int writeFailure = 0;

    // The callbacks hold a pointer to this object, so it must stay in place for as long as the
    // returned window is used.
    GraphWindow window() {
        GraphWindow w;
        w.display = [this] { return display; };
        w.showPicture = [this](const Raster& r) { pictures.push_back(r); };
        w.endPicture = [this] { ++ends; };
        w.waitForKey = [this] { ++keyWaits; };
        w.mode = [this] { return mode; };
        // Changes the mode as well as recording it, so that a later mode() sees the new one and a
        // command can restore the old.
        w.setMode = [this](int m) {
            modes.push_back(m);
            mode = m;
        };
        // The bytes are recorded even when a failure is returned.
        w.writeFile = [this](const std::string& name, const std::vector<uint8_t>& bytes) {
            written.emplace_back(name, bytes);
            return writeFailure;
        };
        return w;
    }
};

class GraphCommandsTest : public CommandsTest {
  protected:
    // The members are already built when this body runs, so graphs can register its commands,
    // which run() then reaches by number.
    GraphCommandsTest() {
        graphs.registerIn(dispatch);
        // Sends axis changes made by the general format commands on to the graph settings.
        commands.setAxisFormatter([this](const std::function<void(FormatEntry&)>& change) {
            graphs.changeAxisFormat(change);
        });
        // Fills B1..B4 with 10, 20, 30 and 40, the series that the view and save tests draw.
        for (int row = 1; row <= 4; ++row) {
            h.stack.pushNumber(row * 10);
            storeCellValue(store(), h.stack, 2, row, checks, [](int, int) {});
        }
    }
    // Returns a copy, so a test can keep it as a snapshot while later commands run.
    GraphSettings current() { return graphs.current(); }
    // Column comes before row in both corners, counted from 1: r(2, 1, 2, 10) is B1..B10. The
    // casts are needed because braces do not allow narrowing from int.
    static StoredRange r(int c1, int r1, int c2, int r2) {
        return {int16_t(c1), int16_t(r1), int16_t(c2), int16_t(r2)};
    }

    // Members are built in the order they are declared, and graphs takes both formats and window
    // in its initializer, so these two must stand before it.
    FormatSettings formats;
    RecordingWindow window;
    GraphCommands graphs{CommandWorld{*h.store, h.stack, h.view, pointer, movement, settings, image,
                                      checks, dispatch, prompts, host},
                         formats, window.window()};
};

// 5249 asks for the group range, then 5250 splits it by columns and 5251 by rows. The first column
// or row becomes the x range and the rest fill the series in order.
TEST_F(GraphCommandsTest, GroupRangeGivesTheXRangeAndTheSeries) {
    run(5207);
    prompts.ranges = {"A1..D10"};
    EXPECT_EQ(run(5249), MenuResult::kStay);
    EXPECT_EQ(run(5250), MenuResult::kEscape);
    GraphSettings s = current();
    EXPECT_EQ(s.graphType, GraphType::kLine);
    EXPECT_EQ(s.xRange, r(1, 1, 1, 10));
    EXPECT_EQ(s.seriesRange[0], r(2, 1, 2, 10));
    EXPECT_EQ(s.seriesRange[1], r(3, 1, 3, 10));
    EXPECT_EQ(s.seriesRange[2], r(4, 1, 4, 10));
    // A1..D10 has four columns: one for x and three for series, so the fourth series stays unset.
    EXPECT_FALSE(s.seriesRange[3].isSet());

    // By rows, the old series go first; more than seven rows give six.
    prompts.ranges = {"A1..C9"};
    run(5249);
    run(5251);
    s = current();
    EXPECT_EQ(s.xRange, r(1, 1, 3, 1));
    EXPECT_EQ(s.seriesRange[0], r(1, 2, 3, 2));
    // Row 1 goes to x and rows 2 to 7 to the six series; rows 8 and 9 are dropped.
    EXPECT_EQ(s.seriesRange[5], r(1, 7, 3, 7));
}

TEST_F(GraphCommandsTest, GroupCommandsWithoutAGroupRangeBeep) {
    // The first pair splits a data range, the second a range of data labels, and neither range has
    // been given.
    for (int n : {5250, 5251, 5244, 5245}) {
        const int before = host.beeps;
        EXPECT_EQ(run(n), MenuResult::kStay) << n;
        EXPECT_EQ(host.beeps, before + 1) << n;
    }
    // Comparing with settings read from an empty image shows that the refused commands changed
    // nothing.
    EXPECT_EQ(current(), GraphSettings::fromImage(WorksheetImage{}));
}

TEST_F(GraphCommandsTest, SeriesFormatsFollowTheSelector) {
    // The selector only marks the series; the format command that follows it reads the mark and
    // makes the change.
    run(1022);  // series D
    EXPECT_EQ(run(5256), MenuResult::kEscape);
    EXPECT_EQ(current().seriesFormat[3], 3);
    // Format 3 sets this flag and format 1 further down clears it again, so the stored number and
    // the flag must change together.
    EXPECT_EQ(current().graphFlags & 0x2000, 0x2000);
    run(5174);
    // The dialog's number is one above the stored one: 4 for 3.
    EXPECT_EQ(graphs.dialogValues().seriesFormat[3], 4);
    run(1022);
    run(5253);
    EXPECT_EQ(current().seriesFormat[3], 1);
    EXPECT_EQ(current().graphFlags & 0x2000, 0);
    // This selector stands for the whole graph, so the next format goes to all series.
    run(1018);
    run(5254);
    for (int k = 0; k < kGraphSeries; ++k) EXPECT_EQ(current().seriesFormat[k], 2) << k;
    // Without a selector there is no series to change.
    dispatch.setPendingCommand(0);
    const int before = host.beeps;
    run(5255);
    EXPECT_EQ(host.beeps, before + 1);
    EXPECT_EQ(current().seriesFormat[0], 2);
}

TEST_F(GraphCommandsTest, ScaleCommandsActOnTheChosenAxis) {
    // 5233 chooses the x axis and 5232 the y axis. The choice holds for the scale commands that
    // follow until another one is made.
    run(5233);
    run(5258);
    // The manual bits of both axes share yScaleMode, so setting or clearing one must leave the
    // other alone.
    EXPECT_EQ(current().yScaleMode, GraphSettings::kScaleXManual);
    run(5232);
    run(5258);
    EXPECT_EQ(current().yScaleMode, GraphSettings::kScaleXManual | GraphSettings::kScaleYManual);
    run(5257);
    EXPECT_EQ(current().yScaleMode, GraphSettings::kScaleXManual);

    // An end that is not a number beeps and is asked again.
    prompts.texts = {"lots", "1,250.5"};
    EXPECT_EQ(run(5260), MenuResult::kStay);
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(current().yManualHigh, 1250.5);
    // The dialog keeps the text as typed, comma included, while the setting holds the number
    // 1250.5.
    EXPECT_EQ(graphs.dialogValues().yHigh, "1,250.5");
    // The refused text is offered again, so the user can correct it instead of starting over.
    EXPECT_EQ(prompts.offers.back(), "lots");
    // With the x axis chosen, the low end and the indicator commands below write the x fields.
    run(5233);
    prompts.texts = {"-3"};
    run(5259);
    EXPECT_EQ(current().xManualLow, -3);
    run(5262);
    EXPECT_EQ(current().xIndicatorShown, 0);
    EXPECT_EQ(current().yIndicatorShown, 0);
    // Back on the y axis, so that 5261 turns on its indicator and not that of x.
    run(5232);
    run(5261);
    EXPECT_EQ(current().yIndicatorShown, 1);
}

TEST_F(GraphCommandsTest, TypesFlagsOptionsAndTheirResults) {
    struct Case {
        int number;
        MenuResult result;
        // Looks at the settings left by the command; the bit tests give an int, which converts to
        // bool.
        std::function<bool(const GraphSettings&)> holds;
    };
    // The rows build on one another and cannot be reordered. 5193 sets all four bits of 0xF0, 5188
    // clears them, and 5191 then sets 0x40 alone. Likewise 5231 must leave exactly 0x1C, with the
    // 3 of 5230 gone and the 0x18 of 5265 kept; 5266 takes 0x18 away, leaving 0x04, and 5236
    // leaves 0.
    const Case cases[] = {
        {5177, MenuResult::kEscape, [](auto& s) { return s.graphType == GraphType::kXy; }},
        {5181, MenuResult::kEscape, [](auto& s) { return s.graphType == GraphType::kMixed; }},
        {5183, MenuResult::kStay, [](auto& s) { return s.horizontal(); }},
        {5182, MenuResult::kStay, [](auto& s) { return !s.horizontal(); }},
        {5184, MenuResult::kEscape, [](auto& s) { return s.stacked(); }},
        {5193, MenuResult::kStay, [](auto& s) { return (s.graphFlags & 0xF0) == 0xF0; }},
        {5188, MenuResult::kStay, [](auto& s) { return (s.graphFlags & 0xF0) == 0; }},
        {5191, MenuResult::kStay, [](auto& s) { return (s.graphFlags & 0xF0) == 0x40; }},
        {5194, MenuResult::kEscapeTwice, [](auto& s) { return s.graphFlags & 0x200; }},
        {5196, MenuResult::kEscapeTwice, [](auto& s) { return !(s.graphFlags & 0x400); }},
        {5199, MenuResult::kEscape, [](auto& s) { return s.graphFlags & 0x100; }},
        {5235, MenuResult::kStay, [](auto& s) { return s.colour(); }},
        {5230, MenuResult::kEscape, [](auto& s) { return (s.graphOptions & 3) == 3; }},
        {5265, MenuResult::kEscape, [](auto& s) { return (s.graphOptions & 0x18) == 0x18; }},
        {5231, MenuResult::kEscape, [](auto& s) { return s.graphOptions == 0x1C; }},
        {5266, MenuResult::kEscape, [](auto& s) { return s.graphOptions == 0x04; }},
        {5236, MenuResult::kStay, [](auto& s) { return s.graphOptions == 0; }},
    };
    // The settings are not reset between rows.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.number), c.result) << c.number;
        EXPECT_TRUE(c.holds(current())) << c.number;
    }
}

TEST_F(GraphCommandsTest, RangesAreAskedWithTheOneSetOffered) {
    prompts.ranges = {"B1..B4"};
    EXPECT_EQ(run(5203), MenuResult::kStay);  // series C
    EXPECT_EQ(prompts.asked.back(), 293);
    EXPECT_EQ(current().seriesRange[2], r(2, 1, 2, 4));
    prompts.ranges = {""};  // Escape keeps it
    run(5203);
    // The range set before is what the question offers, so Escape can leave it as it was.
    EXPECT_EQ(prompts.offers.back(), "B1..B4");
    EXPECT_EQ(current().seriesRange[2], r(2, 1, 2, 4));
    prompts.ranges = {"nowhere", "A1"};  // not a reference: asked again
    run(5200);
    EXPECT_EQ(prompts.asked.back(), 259);
    // A single cell makes a range whose two corners are equal. The one beep below belongs to the
    // refused answer.
    EXPECT_EQ(current().xRange, r(1, 1, 1, 1));
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(GraphCommandsTest, ResetsKeepWhatTheyShould) {
    // Fields of each kind get a value that differs from the defaults, so that every reset shows
    // both what it clears and what it spares.
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kPie;
    s.xRange = r(1, 1, 1, 4);
    s.seriesRange[1] = r(2, 1, 2, 4);
    s.labelRange[1] = r(3, 1, 3, 4);
    s.titles = {"One", "Two", "X", "Y"};
    s.legends[0] = "Legend";
    s.graphOptions = 0x07;
    s.xSkipFactor = 5;
    s.yScaleMode = 3;
    graphs.setCurrent(s);

    run(5216);  // the options; ranges and type stay
    GraphSettings t = current();
    EXPECT_EQ(t.graphType, GraphType::kPie);
    EXPECT_EQ(t.seriesRange[1], s.seriesRange[1]);
    EXPECT_EQ(t.titles[0], "");
    EXPECT_EQ(t.legends[0], "");
    // The options go back to their default, which is not 0.
    EXPECT_EQ(t.graphOptions, GraphSettings::kOptionYIndicator);
    EXPECT_EQ(t.yScaleMode, 0);
    // The skip factor belongs to the x range, so 5216 leaves it at 5 and only 5208 below returns
    // it to 1.
    EXPECT_EQ(t.xSkipFactor, 5);

    // Puts everything back, so that the next reset is judged on its own.
    graphs.setCurrent(s);
    run(5210);  // series B and its data labels
    EXPECT_FALSE(current().seriesRange[1].isSet());
    EXPECT_FALSE(current().labelRange[1].isSet());
    EXPECT_EQ(current().xRange, s.xRange);
    // Runs on the result of 5210. With the x range go its skip factor and the x title in
    // titles[2]; the first title stays.
    run(5208);
    EXPECT_FALSE(current().xRange.isSet());
    EXPECT_EQ(current().xSkipFactor, 1);
    EXPECT_EQ(current().titles[2], "");
    EXPECT_EQ(current().titles[0], "One");
    EXPECT_EQ(run(5207), MenuResult::kEscape);
    EXPECT_EQ(current(), GraphSettings::resetSettings());
}

TEST_F(GraphCommandsTest, LegendsAndTitlesNameTheirSeriesAndLine) {
    prompts.texts = {"East"};
    EXPECT_EQ(run(5218), MenuResult::kEscape);
    EXPECT_EQ(prompts.asked.back(), 260);
    // The series share one question, and the suffix tells the user which is meant: B is
    // legends[1].
    EXPECT_EQ(prompts.suffixes.back(), "B");
    EXPECT_EQ(current().legends[1], "East");
    prompts.texts = {"Amount"};
    run(5227);
    EXPECT_EQ(prompts.asked.back(), 269);
    // The titles are stored as first line, second line, x and y, so the y title lands in
    // titles[3].
    EXPECT_EQ(prompts.suffixes.back(), "Y");
    EXPECT_EQ(current().titles[3], "Amount");
    prompts.texts = {std::nullopt};  // Escape
    EXPECT_EQ(run(5224), MenuResult::kStay);
    EXPECT_EQ(current().titles[0], "");

    prompts.ranges = {"A1..A9"};
    run(5223);
    const GraphSettings s = current();
    // A legend made of a backslash and an address refers to a cell. The nine cells given serve six
    // series, one each, and A7..A9 are left over.
    EXPECT_EQ(s.legends[0], "\\A1");
    EXPECT_EQ(s.legends[5], "\\A6");
}

TEST_F(GraphCommandsTest, DataLabelPositionsGoToTheSeriesSetLast) {
    prompts.ranges = {"C1..C4"};
    run(5239);  // series C
    EXPECT_EQ(prompts.asked.back(), 299);
    // Position commands name no series themselves; they act on the one whose labels were set last,
    // here C alone.
    EXPECT_EQ(run(5270), MenuResult::kEscape);
    EXPECT_EQ(current().labelPosition[2], 3);
    EXPECT_EQ(current().labelPosition[0], 0);

    prompts.ranges = {"A1..D2"};
    run(5243);
    // Unlike the split of a data range, no row is taken for x: row 1 goes straight to the first
    // series.
    run(5244);  // one row each
    EXPECT_EQ(current().labelRange[0], r(1, 1, 4, 1));
    EXPECT_EQ(current().labelRange[1], r(1, 2, 4, 2));
    // The last labels were set for a group, so the position goes to both of its series, while C
    // keeps the 3 from before.
    EXPECT_EQ(run(5272), MenuResult::kEscapeTwice);
    EXPECT_EQ(current().labelPosition[0], 5);
    EXPECT_EQ(current().labelPosition[1], 5);
    EXPECT_EQ(current().labelPosition[2], 3);
    // The group range is remembered and can be split again without asking. By columns A1..D2 gives
    // four series, the last with D1..D2.
    run(5245);  // one column each
    EXPECT_EQ(current().labelRange[3], r(4, 1, 4, 2));
}

TEST_F(GraphCommandsTest, NamedGraphsAreCreatedUsedAndDeleted) {
    prompts.texts = {"Sales"};
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kBar;
    s.seriesRange[0] = r(2, 1, 2, 4);
    graphs.setCurrent(s);
    // Sixteen characters beep and the name is asked again.
    prompts.names = {"SIXTEEN_LETTERS_", "sales"};
    EXPECT_EQ(run(5246), MenuResult::kEscape);
    EXPECT_EQ(host.beeps, 1);
    // Names are stored in capitals.
    EXPECT_EQ(graphs.graphNames(), std::vector<std::string>{"SALES"});

    // Clears the current settings, so that they can equal s again only by coming from the named
    // graph.
    run(5207);
    prompts.names = {"SALES"};
    // Using a named graph makes it current and also draws it, hence the one picture below.
    EXPECT_EQ(run(1027), MenuResult::kEscape);
    EXPECT_EQ(prompts.asked.back(), 264);
    EXPECT_EQ(prompts.list, std::vector<std::string>{"SALES"});
    EXPECT_EQ(current(), s);
    ASSERT_EQ(window.pictures.size(), 1u);

    prompts.names = {"NONE"};
    run(1027);
    // Beeps add up over the whole test: one for the long name, one here and one for the failed
    // delete. An unknown name draws nothing.
    EXPECT_EQ(host.beeps, 2);
    EXPECT_EQ(window.pictures.size(), 1u);

    prompts.names = {"NONE"};
    run(5247);
    EXPECT_EQ(host.beeps, 3);
    prompts.names = {"sales"};
    // Finds SALES from small letters, so case does not matter here either.
    run(5247);
    EXPECT_TRUE(graphs.graphNames().empty());
    prompts.names = {"A", "B"};
    run(5246);
    // Takes the second scripted name; 5248 then deletes both graphs at once without asking for a
    // name.
    run(5246);
    run(5248);
    EXPECT_TRUE(graphs.graphNames().empty());
}

TEST_F(GraphCommandsTest, ViewShowsWaitsAndBringsTheTextBack) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kBar;
    s.seriesRange[0] = r(2, 1, 2, 4);
    graphs.setCurrent(s);
    EXPECT_EQ(run(4000), MenuResult::kStay);
    ASSERT_EQ(window.pictures.size(), 1u);
    // The picture takes its size from the adapter: 640 by 480 on VGA, 200 lines high on CGA.
    EXPECT_EQ(window.pictures[0].width, 640);
    EXPECT_EQ(window.pictures[0].height, 480);
    // One wait for a key and one return to text belong to each view.
    EXPECT_EQ(window.keyWaits, 1);
    EXPECT_EQ(window.ends, 1);
    EXPECT_EQ(host.beeps, 0);

    // The window reads this field at each call, so graphs sees the new adapter although it was
    // built earlier.
    window.display = DisplayState::detect(AdapterKind::kCga);
    graphs.view();
    EXPECT_EQ(window.pictures.back().height, 200);

    // No graphics: a beep and nothing else.
    window.display = DisplayState::detect(AdapterKind::kMonochrome);
    EXPECT_FALSE(graphs.view());
    EXPECT_EQ(host.beeps, 1);
    // Both counts stay at 2, from the two views that worked.
    EXPECT_EQ(window.pictures.size(), 2u);
    EXPECT_EQ(window.keyWaits, 2);
}

TEST_F(GraphCommandsTest, SaveWritesThePictureInWaitMode) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kPie;
    s.seriesRange[0] = r(2, 1, 2, 4);
    graphs.setCurrent(s);
    // Any mode other than 1 will do here; it lets the restored mode be told from the wait mode.
    window.mode = 5;
    prompts.files = {"C:\\OUT.PIC"};
    EXPECT_EQ(run(1026), MenuResult::kStay);
    EXPECT_EQ(prompts.asked.back(), 271);
    ASSERT_EQ(window.written.size(), 1u);
    EXPECT_EQ(window.written[0].first, "C:\\OUT.PIC");
    EXPECT_EQ(window.written[0].second, graphs.picture());
    EXPECT_EQ(window.written[0].second.back(), 0x60);  // the end byte
    // Wait mode 1 is entered for the write and the earlier mode 5 comes back after it.
    EXPECT_EQ(window.modes, (std::vector<int>{1, 5}));

    // The replace question's cancel writes nothing; a failure is told.
    prompts.files = {"C:\\OUT.PIC"};
    prompts.replace = {ReplaceChoice::kCancel};
    run(1026);
    EXPECT_EQ(window.written.size(), 1u);
    window.writeFailure = 380;
    prompts.files = {"A:\\OUT.PIC"};
    run(1026);
    // The number returned by the write is shown as the message, with the file name as its detail.
    EXPECT_EQ(host.messages, std::vector<int>{380});
    EXPECT_EQ(host.details, std::vector<std::string>{"A:\\OUT.PIC"});
}

TEST_F(GraphCommandsTest, AxisFormatsThroughTheFormatCommands) {
    run(5233);  // x axis
    // Marks that the next format command is meant for the chosen axis and not for cells.
    run(1025);
    prompts.numbers = {1};
    // The change travels through the axis formatter set in the constructor and ends in the x axis
    // format.
    EXPECT_EQ(run(5000), MenuResult::kEscape);  // fixed, one decimal
    EXPECT_EQ(current().xAxisFormat.picture, 0x0021);
    // The axis that was not chosen must still have its starting format.
    EXPECT_EQ(current().yAxisFormat, GraphSettings::fromImage(WorksheetImage{}).yAxisFormat);
    run(5174);
    EXPECT_EQ(graphs.dialogValues().xAxisFormat.picture, 0x0021);
}

}  // namespace
}  // namespace tarvo
