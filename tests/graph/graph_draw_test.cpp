/*
 * Checks the path from worksheet cells and graph settings to a finished graph. In most tests fake
 * cells are filled in, GraphData::read turns them and a GraphSettings into points, labels and
 * titles, and the result is drawn. drawGraphOn with a RecordingCanvas exposes the calls and
 * coordinates, drawGraph yields a raster for a given screen, and graphPic yields a byte stream
 * that is compared in part or in full. Settings start from resetSettings, so a test sets only what
 * it depends on. GraphData holds what the cells gave for the settings it was read with, so the
 * tests read again after changing a range or a graph type.
 */
#include "graph/graph_draw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graph_fixture.h"

namespace tarvo {
namespace {

constexpr double kPi = 3.141592653589793;

// The four fields are first column, first row, last column, last row, so the column is given
// twice. The casts are needed because a braced initializer refuses to narrow an int to int16_t.
StoredRange columnRange(int column, int first, int last) {
    return {static_cast<int16_t>(column), static_cast<int16_t>(first), static_cast<int16_t>(column),
            static_cast<int16_t>(last)};
}

// The values stand in column 2 from row 1 down. No X range is set, so the slices are named by
// their point numbers.
GraphSettings pieOf(int points) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kPie;
    s.seriesRange[0] = columnRange(2, 1, points);
    return s;
}

TEST(GraphDataTest, NumbersOnlyCountAndTextsComeFromCells) {
    FakeGraphCells cells;
    // Arguments are column, row, value. Column 2 holds a number, a text, two errors and a number
    // in rows 1 to 5. Row 6 stays empty although the range set below includes it.
    cells.number(2, 1, 5).text(2, 2, "label").error(2, 3).error(2, 4, true).number(2, 5, -3);
    cells.text(1, 1, "Jan").number(1, 2, 2.5).text(4, 4, "From a cell");
    GraphSettings s = GraphSettings::resetSettings();
    s.seriesFormat[0] = 1;
    s.seriesRange[0] = columnRange(2, 1, 6);
    s.xRange = columnRange(1, 1, 3);
    // Column D is the fourth, so this reads cell (4, 4). The next title checks that dollar signs
    // and a lower-case letter lead to the same cell.
    s.titles[0] = "\\D4";
    s.titles[1] = "\\$d$4";
    s.titles[2] = "\\A2";    // a number in the cell's format, field of 12
    s.titles[3] = "\\ZZ99";  // no such cell address: empty
    s.legends[0] = "\\A9";   // an empty cell: empty
    s.legends[1] = "Plain";
    GraphData d = GraphData::read(s, cells);
    // The count comes from the length of the range, rows 1 to 6, and not from how many of its
    // cells hold numbers.
    ASSERT_EQ(d.points, 6);
    EXPECT_EQ(d.series[0][0], 5.0);
    // Indices count from 0 and rows from 1: these are the text in row 2, the errors in rows 3 and
    // 4 and the empty row 6. They keep their places as missing points, so -3 from row 5 is still
    // found at index 4.
    for (int i : {1, 2, 3, 5}) EXPECT_FALSE(d.series[0][i]) << i;
    EXPECT_EQ(d.series[0][4], -3.0);
    // Text is taken as it is, the number 2.5 is formatted to two decimals, and the empty third row
    // still yields a label, so labels stay in step with their points.
    EXPECT_EQ(d.xLabels, (std::vector<std::string>{"Jan", "2.50", ""}));
    EXPECT_EQ(d.titles[0], "From a cell");
    EXPECT_EQ(d.titles[1], "From a cell");
    EXPECT_EQ(d.titles[2], "2.50");
    EXPECT_EQ(d.titles[3], "");
    EXPECT_EQ(d.legends[0], "");
    EXPECT_EQ(d.legends[1], "Plain");
    ValueRange r = dataRange(s, d);
    EXPECT_EQ(r.low, -3);
    EXPECT_EQ(r.high, 5);
    // Without an X range the points are labelled 1..n, and an XY graph
    // takes those numbers as its x values.
    s.xRange = {};
    EXPECT_EQ(GraphData::read(s, cells).xLabels.back(), "6");
    s.graphType = GraphType::kXy;
    GraphData xy = GraphData::read(s, cells);
    EXPECT_EQ(xy.points, 6);
    EXPECT_EQ(xy.xValues.back(), 6.0);
    EXPECT_EQ(xDataRange(xy).low, 1);
}

TEST(GraphDataTest, RangesKeepInsideTheWorksheet) {
    struct Case {
        StoredRange range;
        size_t cells;
        std::pair<int, int> first;
    };
    // Fields run first column, first row, last column, last row. The reversed block {3, 5, 2, 1}
    // becomes columns 2 to 3 by rows 1 to 5, which is 10 cells starting at (2, 1). The damaged one
    // is cut to columns 255 to 256 and rows 1 to 2, which is 4 cells. A first column of 0 means no
    // range at all and is not clamped to 1. The last case would give 32767 cells and stops at
    // kMaxGraphPoints.
    const Case cases[] = {
        {{2, 3, 2, 5}, 3, {2, 3}},
        {{3, 5, 2, 1}, 10, {2, 1}},        // corners the wrong way round
        {{255, -4, 300, 2}, 4, {255, 1}},  // a damaged block: cut to A1..IV
        {{0, 1, 5, 5}, 0, {0, 0}},         // not set
        {{1, 1, 1, 32767}, static_cast<size_t>(kMaxGraphPoints), {1, 1}},
    };
    for (const Case& c : cases) {
        auto cells = rangeCells(c.range);
        EXPECT_EQ(cells.size(), c.cells) << c.range.firstColumn << "," << c.range.firstRow;
        // An unset range gives no cells, and calling front() on an empty vector is undefined. The
        // {0, 0} in that case is only a filler.
        if (!cells.empty()) {
            EXPECT_EQ(cells.front(), c.first);
        }
    }
    // Down the first column, then on into the next.
    auto two = rangeCells({1, 1, 2, 2});
    EXPECT_EQ(two, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
}

TEST(GraphDataTest, StackedBarsRangeOverTheirRunningTotals) {
    FakeGraphCells cells;
    cells.column(1, 1, {10, 20}).column(2, 1, {30, 40});
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kStackedBar;
    s.seriesRange[0] = columnRange(1, 1, 2);
    s.seriesRange[1] = columnRange(2, 1, 2);
    // The first point stacks to 10 and then 10 + 30 = 40, the second to 20 and then 20 + 40 = 60.
    // The range spans these running totals, so the low is 10 and the high is 60, not the largest
    // single value, 40.
    ValueRange r = dataRange(s, GraphData::read(s, cells));
    EXPECT_EQ(r.low, 10);
    EXPECT_EQ(r.high, 60);
    // The line type leaves out a series with format 0 and no data labels.
    s.graphType = GraphType::kLine;
    // Series A now has format 0 and no label range, so its 10 and 20 drop out and only column 2,
    // with 30 and 40, sets the range.
    s.seriesFormat = {0, 1};
    r = dataRange(s, GraphData::read(s, cells));
    EXPECT_EQ(r.low, 30);
    EXPECT_EQ(r.high, 40);
}

TEST(GraphDrawTest, AFreshLineGraphDrawsLinesAndSymbols) {
    // Reset settings with only a series range: the user has chosen no
    // format yet, and still sees the points joined, each with its symbol.
    FakeGraphCells cells;
    cells.column(2, 1, {1, 3, 2});
    GraphSettings s = GraphSettings::resetSettings();
    s.seriesRange[0] = columnRange(2, 1, 3);
    // Reads and draws afresh for each call, so the two canvases differ only through the settings
    // passed in.
    auto draw = [&](const GraphSettings& settings) {
        RecordingCanvas canvas(640, 480);
        drawGraphOn(canvas, settings, GraphData::read(settings, cells), false, false,
                    FormatSettings{});
        return canvas;
    };
    const RecordingCanvas fresh = draw(s);
    s.seriesFormat[0] = GraphSettings::kFormatSymbols;
    const RecordingCanvas symbolsOnly = draw(s);
    // Frame, ticks and other strokes are the same in both drawings, so subtracting the counts
    // leaves just the segments that join the points.
    EXPECT_EQ(fresh.lines - symbolsOnly.lines, 2);  // two segments join three points
    // The plot's frame and series A's square at each point.
    EXPECT_EQ(fresh.rectangles.size(), 4u);
    EXPECT_EQ(symbolsOnly.rectangles.size(), 4u);
}

TEST(GraphDrawTest, PieOneOneTwoGoesClockwiseFromTheTop) {
    FakeGraphCells cells;
    cells.column(2, 1, {1, 1, 2});
    RecordingCanvas canvas(640, 480);
    drawGraphOn(canvas, pieOf(3), GraphData::read(pieOf(3), cells), false, false, FormatSettings{});
    // The canvas records unfilled slices too, so only the filled ones are kept to get one entry
    // per point.
    std::vector<RecordedSlice> filled;
    for (const auto& sl : canvas.slices)
        if (sl.filled) filled.push_back(sl);
    ASSERT_EQ(filled.size(), 3u);
    // Angles are in radians with the top at pi/2, and going clockwise makes them fall. The total
    // is 4, so the first value takes a quarter from pi/2 down to 0, the second a quarter down to
    // -pi/2, and the third a half down to -3 pi/2. Each slice is still recorded with its smaller
    // angle as the start.
    const double spans[][2] = {{0, kPi / 2}, {-kPi / 2, 0}, {-3 * kPi / 2, -kPi / 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(filled[i].from, spans[i][0], 1e-9) << i;
        EXPECT_NEAR(filled[i].to, spans[i][1], 1e-9) << i;
        EXPECT_EQ(filled[i].cx, 320);
        EXPECT_EQ(filled[i].cy, 240);
        EXPECT_EQ(filled[i].rx, 120);
        EXPECT_EQ(filled[i].ry, 120);
    }
    // A label is the point's number, then its share of the total: 1 of 4 is 25.0%, 2 of 4 is
    // 50.0%.
    EXPECT_NE(canvas.findText("1 (25.0%)"), nullptr);
    EXPECT_NE(canvas.findText("2 (25.0%)"), nullptr);
    EXPECT_NE(canvas.findText("3 (50.0%)"), nullptr);
}

TEST(GraphDrawTest, PieCodesExplodeAndChooseTheFill) {
    FakeGraphCells cells;
    // Column 3 becomes the second series range, which a pie reads as one code per slice. 103 is
    // 100 for an exploded slice plus fill 3, -2 counts by its absolute value, and 8 is a plain
    // fill code.
    cells.column(2, 1, {1, 1, 2}).column(3, 1, {103, -2, 8});
    GraphSettings s = pieOf(3);
    s.seriesRange[1] = columnRange(3, 1, 3);
    GraphData d = GraphData::read(s, cells);
    for (bool colour : {false, true}) {
        // The last two arguments give the pixel aspect, which squeezes the vertical radius so that
        // the pie looks round: 120 * 35 / 48 is 87 in integer arithmetic.
        RecordingCanvas canvas(640, 350, 35, 48);
        drawGraphOn(canvas, s, d, colour, false, FormatSettings{});
        ASSERT_GE(canvas.slices.size(), 3u);
        const RecordedSlice& first = canvas.slices[0];
        // 103: exploded 20 pixels out along the middle of its arc (up right).
        EXPECT_EQ(first.cx, 320 + static_cast<int>(std::lround(20 * std::cos(kPi / 4))));
        EXPECT_LT(first.cy, 175);
        EXPECT_EQ(first.ry, 120 * 35 / 48);
        const RecordedSlice& second = canvas.slices[1];
        EXPECT_EQ(second.cx, 320);  // |-2| = 2: not exploded
        // In colour the code picks a colour and the fill is solid; without colour the same code
        // picks a hatch pattern instead.
        if (colour) {
            EXPECT_EQ(first.colour, graphColour(3));
            EXPECT_EQ(first.fill, kSolidFill);
            EXPECT_EQ(canvas.slices[2].colour, 0);  // 8: black
        } else {
            EXPECT_EQ(first.fill, fillPattern(3));
            EXPECT_EQ(second.fill, fillPattern(2));
            EXPECT_EQ(canvas.slices[2].fill, fillPattern(8));
        }
    }
    // The smaller pie of a colour CGA screen explodes by 10.
    RecordingCanvas cga(640, 200, 5, 12);
    drawGraphOn(cga, s, d, true, false, FormatSettings{});
    EXPECT_EQ(cga.slices[0].rx, 60);
    EXPECT_EQ(cga.slices[0].cx, 320 + static_cast<int>(std::lround(10 * std::cos(kPi / 4))));
}

TEST(GraphDrawTest, PieValuesThatAreNotPositiveCountAsZero) {
    FakeGraphCells cells;
    // The negative value, the text and the error each count as 0, so the total is 3 and the second
    // slice takes all of it. The zero slices still get a label.
    cells.column(2, 1, {-5, 3}).text(2, 3, "x").error(2, 4);
    RecordingCanvas canvas(640, 480);
    drawGraphOn(canvas, pieOf(4), GraphData::read(pieOf(4), cells), false, false, FormatSettings{});
    EXPECT_NE(canvas.findText("2 (100.0%)"), nullptr);
    EXPECT_NE(canvas.findText("1 (0.0%)"), nullptr);
    // All zero: nothing at all.
    FakeGraphCells zeros;
    // With a total of 0 no share can be worked out, so no slice may reach the canvas.
    zeros.column(2, 1, {0, -1, 0});
    RecordingCanvas empty(640, 480);
    drawGraphOn(empty, pieOf(3), GraphData::read(pieOf(3), zeros), false, false, FormatSettings{});
    EXPECT_TRUE(empty.slices.empty());
}

TEST(GraphDrawTest, ABarGraphWithoutSeriesBeepsAfterItsTitles) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kBar;
    s.titles[0] = "Nothing";
    FakeGraphCells cells;
    RecordingCanvas canvas(640, 480);
    // The return value says whether to beep. The title must be drawn even though there is no data
    // to plot, and it must be the only text.
    EXPECT_TRUE(drawGraphOn(canvas, s, GraphData::read(s, cells), false, false, FormatSettings{}));
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].text, "Nothing");
    EXPECT_EQ(canvas.texts[0].y, 8);
    EXPECT_EQ(canvas.texts[0].align, TextAlign::kCentre);
    EXPECT_EQ(canvas.texts[0].x, 320);
    // No graph type: nothing drawn, no beep.
    s.graphType = GraphType::kNone;
    RecordingCanvas none(640, 480);
    EXPECT_FALSE(drawGraphOn(none, s, GraphData::read(s, cells), false, false, FormatSettings{}));
    EXPECT_TRUE(none.texts.empty());
}

TEST(GraphDrawTest, LayoutFollowsTheCharacterRowsOfTheScreen) {
    FakeGraphCells cells;
    cells.column(2, 1, {1, 2, 3});
    GraphSettings s = GraphSettings::resetSettings();
    s.seriesRange[0] = columnRange(2, 1, 3);
    s.seriesFormat[0] = 3;
    s.legends[0] = "Sales";
    // The order is first title, second title, x-axis title, y-axis title.
    s.titles = {"First", "Second", "Months", "Units"};
    struct Case {
        int height;
        int lastRow;
    };
    // A character row is 8 pixels high and the last row is (height - 1) / 8: 199 / 8 = 24, 349 / 8
    // = 43, 479 / 8 = 59. At 350 lines that row starts at y 344 and is cut short by the screen
    // edge. The legend stands on the last row and the x-axis title one row above it.
    for (Case c : {Case{200, 24}, Case{350, 43}, Case{480, 59}}) {
        RecordingCanvas canvas(640, c.height);
        drawGraphOn(canvas, s, GraphData::read(s, cells), false, false, FormatSettings{});
        ASSERT_NE(canvas.findText("Sales"), nullptr);
        EXPECT_EQ(canvas.findText("Sales")->y, 8 * c.lastRow) << c.height;
        EXPECT_EQ(canvas.findText("Months")->y, 8 * (c.lastRow - 1)) << c.height;
        EXPECT_EQ(canvas.findText("Second")->y, 16);
        EXPECT_EQ(canvas.findText("Units")->direction, TextDirection::kVertical);
    }
    // Exchanged by the horizontal flag.
    s.graphFlags |= GraphSettings::kFlagHorizontal;
    RecordingCanvas swapped(640, 480);
    drawGraphOn(swapped, s, GraphData::read(s, cells), false, false, FormatSettings{});
    EXPECT_EQ(swapped.findText("Months")->direction, TextDirection::kVertical);
    EXPECT_EQ(swapped.findText("Units")->direction, TextDirection::kHorizontal);
}

TEST(GraphDrawTest, LegendsTakeTwoLinesWhenOneIsTooNarrow) {
    FakeGraphCells cells;
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kBar;
    for (int k = 0; k < kGraphSeries; ++k) {
        cells.column(k + 1, 1, {1.0 + k});
        s.seriesRange[k] = columnRange(k + 1, 1, 1);
        // Each legend takes its 17 characters plus 2 more columns. Four need 76 of the 79 columns
        // and a fifth would need 95, so E and F go to the second line. With two lines the first
        // moves up to row 58, leaving row 59 for the rest.
        s.legends[k] = std::string(17, static_cast<char>('A' + k));  // 19 columns each
    }
    RecordingCanvas canvas(640, 480);  // 79 columns: four fit on the first line
    drawGraphOn(canvas, s, GraphData::read(s, cells), false, false, FormatSettings{});
    EXPECT_EQ(canvas.findText(std::string(17, 'A'))->y, 8 * 58);
    EXPECT_EQ(canvas.findText(std::string(17, 'D'))->y, 8 * 58);
    EXPECT_EQ(canvas.findText(std::string(17, 'E'))->y, 8 * 59);
    EXPECT_EQ(canvas.findText(std::string(17, 'F'))->y, 8 * 59);
}

TEST(GraphDrawTest, TheYIndicatorNeedsBothSwitches) {
    FakeGraphCells cells;
    cells.column(2, 1, {0, 12000});
    GraphSettings s = GraphSettings::resetSettings();
    s.seriesRange[0] = columnRange(2, 1, 2);
    s.seriesFormat[0] = 1;
    struct Case {
        uint8_t options;
        uint16_t shown;
        bool drawn;
    };
    // Each switch is turned off once while the other stays on, which shows that neither is enough
    // alone.
    for (Case c : {Case{8, 1, true}, Case{0, 1, false}, Case{8, 0, false}}) {
        s.graphOptions = c.options;
        s.yIndicatorShown = c.shown;
        RecordingCanvas canvas(640, 480);
        drawGraphOn(canvas, s, GraphData::read(s, cells), false, false, FormatSettings{});
        EXPECT_EQ(canvas.findText("(Thousands)") != nullptr, c.drawn) << int(c.options);
        // Tick labels are divided by the divisor: 0 .. 13 (thousands).
        EXPECT_NE(canvas.findText("13"), nullptr);
    }
}

TEST(GraphDrawTest, MonochromeRefusesAndColourNeedsAColourScreen) {
    GraphSettings s = pieOf(2);
    FakeGraphCells cells;
    cells.number(2, 1, 1).number(2, 2, 1);  // the second slice takes the first colour
    GraphData d = GraphData::read(s, cells);
    GraphPicture mono = drawGraph(
        s, d, graphScreenFor(DisplayState::detect(AdapterKind::kMonochrome)), FormatSettings{});
    // A refusal is reported by the flag together with an empty raster, not by a blank picture.
    EXPECT_TRUE(mono.refused);
    EXPECT_TRUE(mono.raster.empty());
    GraphScreen herc = graphScreenFor(DisplayState::detect(AdapterKind::kHercules));
    EXPECT_EQ(herc.mode, GraphicsMode::kHercules);
    EXPECT_FALSE(herc.colourScreen);
    GraphScreen vga = graphScreenFor(DisplayState::detect(AdapterKind::kVga));
    EXPECT_EQ(vga.mode, GraphicsMode::kVga);
    EXPECT_TRUE(vga.colourScreen);
    // With the colour option on, a Hercules graph is still white on black.
    s.graphOptions |= GraphSettings::kOptionColour;
    GraphPicture h = drawGraph(s, d, herc, FormatSettings{});
    // Pixels are colour indices, with 0 for black and 15 for white. On a colour screen one pixel
    // of any other index is enough to pass below.
    for (uint8_t p : h.raster.pixels) ASSERT_TRUE(p == 0 || p == 15);
    GraphPicture v = drawGraph(s, d, vga, FormatSettings{});
    bool coloured = false;
    for (uint8_t p : v.raster.pixels) coloured = coloured || (p != 0 && p != 15);
    EXPECT_TRUE(coloured);
}

// Odd data in every type on every screen: drawn or refused, never a crash or
// a hang (the sanitizer build checks the arithmetic).
TEST(GraphDrawTest, OddDataIsDrawnWithoutFault) {
    struct Data {
        const char* name;
        std::vector<double> values;
    };
    // The sets aim at the scaling arithmetic. A single point or equal values give a range of zero
    // width, and 1.7e308 + 1.6e308 is past the largest double, about 1.8e308, so a plain sum of
    // them becomes infinite. The tiny and mixed sets stretch the choice of tick step.
    const Data sets[] = {
        {"one point", {42}},
        {"all zero", {0, 0, 0, 0}},
        {"negative", {-5, -10, -1}},
        {"huge", {1e300, -1e300, 5e307}},
        {"largest", {1.7e308, 1.6e308, 0}},
        {"tiny", {1e-300, 2e-300, 3e-300}},
        {"mixed magnitudes", {1e-9, 1e9, -1e12}},
    };
    const GraphicsMode modes[] = {GraphicsMode::kVga, GraphicsMode::kEga, GraphicsMode::kCga,
                                  GraphicsMode::kHercules};
    for (const Data& data : sets) {
        FakeGraphCells cells;
        for (int k = 0; k < kGraphSeries; ++k) cells.column(k + 1, 1, data.values);
        cells.text(1, 2, "text").error(2, 1).error(3, 1, true);
        for (int t = 1; t <= 7; ++t) {
            GraphSettings s = GraphSettings::resetSettings();
            s.graphType = static_cast<GraphType>(t);
            s.graphOptions |= GraphSettings::kOptionColour | 3;  // grid both ways
            for (int k = 0; k < kGraphSeries; ++k) {
                // The series range goes one row past the data and so takes in a cell that holds no
                // number, while the X range below stops at the data. The two lengths therefore
                // differ on purpose.
                s.seriesRange[k] = columnRange(k + 1, 1, static_cast<int>(data.values.size()) + 1);
                s.seriesFormat[k] = 3;
                s.labelRange[k] = s.seriesRange[k];
                // Each series gets a different label position, so one drawing covers as many
                // positions as there are series.
                s.labelPosition[k] = static_cast<uint16_t>(k);
                s.legends[k] = "Series";
            }
            s.xRange = columnRange(1, 1, static_cast<int>(data.values.size()));
            GraphData d = GraphData::read(s, cells);
            for (GraphicsMode m : modes) {
                GraphPicture p = drawGraph(s, d, {m, true}, FormatSettings{});
                EXPECT_FALSE(p.raster.empty()) << data.name << " type " << t;
            }
            std::vector<uint8_t> pic = graphPic(s, d, FormatSettings{});
            // The header is 17 bytes and the end mark one more, so anything longer than 18 shows
            // that something was written between them.
            ASSERT_GT(pic.size(), 18u);
            EXPECT_EQ(pic.back(), 0x60) << data.name << " type " << t;
        }
    }
    // A manual scale with its ends the wrong way round.
    GraphSettings s = GraphSettings::resetSettings();
    // Both axes are set to manual, but only the y ends are given here, with low above high. The
    // graph must still be drawn.
    s.yScaleMode = GraphSettings::kScaleYManual | GraphSettings::kScaleXManual;
    s.yManualLow = 10;
    s.yManualHigh = -10;
    s.graphType = GraphType::kXy;
    s.seriesRange[0] = columnRange(2, 1, 3);
    s.xRange = columnRange(1, 1, 3);
    s.seriesFormat[0] = 3;
    FakeGraphCells cells;
    cells.column(1, 1, {1, 2, 3}).column(2, 1, {4, 5, 6});
    EXPECT_FALSE(
        drawGraph(s, GraphData::read(s, cells), {GraphicsMode::kVga, true}, FormatSettings{})
            .raster.empty());
}

TEST(PicTest, PointsAndColoursAreWrittenAsThePlotterCountsThem) {
    struct Point {
        int x, y;
        uint16_t X, Y;
    };
    // Plotter x is five times the pixel x. Plotter y counts upwards from the bottom, and the pairs
    // here fit 2311 less the whole part of y * 2311 / 350: for y 349 that is 2311 - 2304 = 7.
    // Points beyond the left, right or top edge give (0, 0) and are not clamped to the nearest
    // edge.
    const Point points[] = {
        {639, 0, 3195, 2311}, {0, 349, 0, 7}, {320, 175, 1600, 1156},
        {641, 10, 0, 0},      {-1, 10, 0, 0}, {10, -1, 0, 0},
    };
    for (const Point& p : points) {
        auto [X, Y] = PicCanvas::picPoint(p.x, p.y);
        EXPECT_EQ(X, p.X) << p.x << "," << p.y;
        EXPECT_EQ(Y, p.Y) << p.x << "," << p.y;
    }
    // Screen colours 0 and 9 to 15 have numbers of their own. The last two pairs show that other
    // colours, here 1 and 7, fall back to 0, the number that white (15) also gets.
    const std::pair<int, int> colours[] = {{0, 15}, {9, 3},  {10, 6}, {11, 5}, {12, 4},
                                           {13, 2}, {14, 1}, {15, 0}, {1, 0},  {7, 0}};
    for (auto [from, to] : colours) EXPECT_EQ(PicCanvas::picColour(from), to) << from;
}

TEST(PicTest, TitlesOfABarGraphWithoutSeriesByteForByte) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kBar;
    s.titles[0] = "Q1";
    s.titles[1] = "East";
    FakeGraphCells cells;
    bool beep = false;
    std::vector<uint8_t> pic = graphPic(s, GraphData::read(s, cells), FormatSettings{}, &beep);
    // Coordinates are written high byte first: 1600 is 0x06, 0x40 and 2259 is 0x08, 0xD3. A text
    // ends with a zero byte. Colour 15 maps to 0, which leaves the colour byte at 0xB0.
    const std::vector<uint8_t> want = {
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x44,
        0x00, 0x00, 0x00, 0x00, 0x0C, 0x7F, 0x09, 0x06,  // header
        0xB0,                                            // colour 15
        0xA7, 0x00, 0xAC, 0x00, 130,  0x00, 120,         // first title: font 0, 130 x 120
        0xA0, 0x06, 0x40, 0x08, 0xD3,                    // move to (320, 8): 1600, 2259
        0xA8, 0x00, 'Q',  '1',  0x00,                    // centred
        0xA7, 0x01, 0xAC, 0x00, 70,   0x00, 60,          // the others: font 1, 70 x 60
        0xA0, 0x06, 0x40, 0x08, 0x69,                    // (320, 24): 2311 - 158 = 2153
        0xA8, 0x00, 'E',  'a',  's',  't',  0x00,        //
        0x60,                                            // end
    };
    EXPECT_EQ(pic, want);
    EXPECT_TRUE(beep);
}

TEST(PicTest, BarsAreFilledAreasOnlyInColour) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = GraphType::kBar;
    s.seriesRange[0] = columnRange(2, 1, 2);
    FakeGraphCells cells;
    cells.column(2, 1, {1, 2});
    // Sets all the graph options at once, then counts how often the two-byte start of a filled
    // area occurs in the picture. The search resumes one byte after each hit, or it would find the
    // same place again.
    auto areas = [&](bool colour) {
        s.graphOptions = colour ? GraphSettings::kOptionColour : 0;
        std::vector<uint8_t> pic = graphPic(s, GraphData::read(s, cells), FormatSettings{});
        int n = 0;
        const uint8_t area[] = {0x30, 0x03};
        for (auto at = pic.begin();
             (at = std::search(at, pic.end(), std::begin(area), std::end(area))) != pic.end(); ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(areas(true), 2);   // one a bar
    EXPECT_EQ(areas(false), 0);  // hatched: outlines
}

TEST(PicTest, TheYTitleAndItsIndicatorStandInTheirColumnsByteForByte) {
    // One point, a manual scale of 0 to 5000: (Thousands), ticks 0..5 every
    // 1000. The y-axis title stands in the first column (x 8), the indicator
    // beside it in the second (x 8 * 2 + 4), both centred at y 175. The plot
    // area runs from x 36 (3 columns, one for the labels, 4 more) to 628 and
    // from y 36 to 332 (the x labels' row 43 less 12).
    GraphSettings s = GraphSettings::resetSettings();
    s.seriesRange[0] = columnRange(2, 1, 1);
    s.seriesFormat[0] = GraphSettings::kFormatLines;  // one point: no line, no symbol
    s.yScaleMode = GraphSettings::kScaleYManual;
    s.yManualLow = 0;
    s.yManualHigh = 5000;
    s.titles[3] = "Units";
    FakeGraphCells cells;
    cells.number(2, 1, 2500);
    const std::vector<uint8_t> pic = graphPic(s, GraphData::read(s, cells), FormatSettings{});
    // The expected bytes are appended in drawing order: titles, frame, y ticks with their labels,
    // then the x tick and its label. The whole vector is compared, so changing the order of
    // drawing breaks this test even when the picture looks the same.
    std::vector<uint8_t> want;
    auto add = [&](std::initializer_list<uint8_t> bytes) { want.insert(want.end(), bytes); };
    auto text = [&](uint8_t form, std::string_view t) {
        add({0xA8, form});
        want.insert(want.end(), t.begin(), t.end());
        add({0x00});
    };
    add({0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x44});  // header
    add({0x00, 0x00, 0x00, 0x00, 0x0C, 0x7F, 0x09, 0x06});
    add({0xB0});                                  // colour 15
    add({0xA7, 0x01, 0xAC, 0x00, 70, 0x00, 60});  // font 1, 70 x 60
    add({0xA0, 0x00, 0x28, 0x04, 0x84});          // move (8, 175): 40, 2311 - 1155
    text(0x10, "Units");                          // upright, centred
    add({0xA0, 0x00, 0x64, 0x04, 0x84});          // move (20, 175): 100, 1156
    text(0x10, "(Thousands)");
    add({0xA0, 0x00, 0xB4, 0x08, 0x1A});  // the frame: move (36, 36): 180, 2311 - 237
    add({0xA2, 0x0C, 0x44, 0x08, 0x1A});  // draw (628, 36): 3140, 2074
    add({0xA2, 0x0C, 0x44, 0x00, 0x77});  // draw (628, 332): 3140, 2311 - 2192
    add({0xA2, 0x00, 0xB4, 0x00, 0x77});  // draw (36, 332)
    add({0xA2, 0x00, 0xB4, 0x08, 0x1A});  // draw (36, 36)
    // Each tick from x 33 (165) to 36 (180) at y 332 - 59.2 i, rounded; its
    // label ends at (32, y + 4), x 160.
    const std::pair<uint16_t, uint16_t> tickY[6] = {
        {119, 93}, {509, 483}, {898, 872}, {1295, 1268}, {1684, 1658}, {2074, 2047},
    };
    for (int i = 0; i < 6; ++i) {
        const auto [tick, label] = tickY[i];
        // Splits a 16-bit y into high and low byte: 509 becomes 0x01, 0xFD. The explicit casts
        // keep the low 8 bits and are required, since the braced list refuses to narrow.
        add({0xA0, 0x00, 165, uint8_t(tick >> 8), uint8_t(tick)});
        add({0xA2, 0x00, 180, uint8_t(tick >> 8), uint8_t(tick)});
        add({0xA0, 0x00, 160, uint8_t(label >> 8), uint8_t(label)});
        text(0x06, std::string(1, char('0' + i)));  // ending there
    }
    // The one x point at 36 + 592 / 2 = 332: its tick down to y 335, its
    // label centred on the labels' row (y 344).
    add({0xA0, 0x06, 0x7C, 0x00, 0x77});  // move (332, 332): 1660, 119
    add({0xA2, 0x06, 0x7C, 0x00, 0x64});  // draw (332, 335): 1660, 100
    add({0xA0, 0x06, 0x7C, 0x00, 0x28});  // move (332, 344): 1660, 40
    text(0x00, "1");
    want.push_back(0x60);
    EXPECT_EQ(pic, want);

    // On a screen, texts are 8 pixels across: the second column is x 16.
    RecordingCanvas screen(640, 480);
    drawGraphOn(screen, s, GraphData::read(s, cells), false, false, FormatSettings{});
    const RecordedText* indicator = screen.findText("(Thousands)");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->x, 16);
    EXPECT_EQ(indicator->direction, TextDirection::kVertical);
    EXPECT_EQ(screen.findText("Units")->x, 8);
}

TEST(PicTest, TheYAxisTitleIsWrittenUpright) {
    GraphSettings s = GraphSettings::resetSettings();
    s.titles[3] = "Units";
    s.seriesRange[0] = columnRange(2, 1, 2);
    s.seriesFormat[0] = 1;
    FakeGraphCells cells;
    cells.column(2, 1, {1, 2});
    std::vector<uint8_t> pic = graphPic(s, GraphData::read(s, cells), FormatSettings{});
    // The second byte is the text's form, 0x10 for upright and centred, as opposed to the 0x00 of
    // a horizontal centred title.
    const std::vector<uint8_t> text = {0xA8, 0x10, 'U', 'n', 'i', 't', 's', 0x00};
    auto at = std::search(pic.begin(), pic.end(), text.begin(), text.end());
    // Must stop the test on failure, because the checks below read backwards from this position.
    ASSERT_NE(at, pic.end());
    // Moved to column 1 (x 8 -> 40) first.
    EXPECT_EQ(*(at - 5), 0xA0);
    EXPECT_EQ(*(at - 4), 0x00);
    EXPECT_EQ(*(at - 3), 40);
}

}  // namespace
}  // namespace tarvo
