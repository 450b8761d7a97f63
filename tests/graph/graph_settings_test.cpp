/*
 * Pins the stored layout of the graph settings and their way to bytes and back. One sample with
 * distinctive field values is encoded, checked at fixed offsets, decoded again and passed through
 * a worksheet image. Further tests cover texts that are too long, blocks that are too short and
 * the values a reset gives. The offsets are a storage format, so a failure here means that stored
 * blocks would be read differently.
 */
#include "graph/graph_settings.h"

#include <gtest/gtest.h>

#include <array>

namespace tarvo {
namespace {

// The values differ between neighbouring fields so that a swapped or shifted field shows. A new
// field needs a value here, or the round trip could lose it unnoticed.
GraphSettings everyFieldSet() {
    GraphSettings s;
    s.xRange = {1, 2, 1, 10};
    for (int i = 0; i < kGraphSeries; ++i) {
        s.seriesRange[i] = {static_cast<int16_t>(2 + i), 2, static_cast<int16_t>(2 + i), 10};
        s.labelRange[i] = {static_cast<int16_t>(10 + i), 3, static_cast<int16_t>(10 + i), 11};
        s.seriesFormat[i] = static_cast<uint16_t>(i % 4);
        s.labelPosition[i] = static_cast<uint16_t>(i);
        s.legends[i] = std::string("Legend ") + static_cast<char>('A' + i);
    }
    s.graphType = GraphType::kMixed;
    s.graphOptions = 0x0D;
    s.spareOptionByte = 0x5A;
    s.graphFlags = 0x2803;
    s.yScaleMode = 3;
    s.xManualLow = -1.5;
    s.xManualHigh = 2.5e10;
    s.yManualLow = 0.001;
    s.yManualHigh = 950;
    s.xSkipFactor = 8192;
    s.xAxisFormat = {0x12, 0x4100, 0x34};
    s.yAxisFormat = {0x56, 0x4102, 0x78};
    s.xIndicatorShown = 1;
    s.titles = {"Sales 1987", "\\B1", "Month", "Dollars"};
    s.yIndicatorShown = 1;
    return s;
}

TEST(GraphSettingsTest, EveryFieldSitsAtItsOffset) {
    auto b = everyFieldSet().encoded();
    // Reads a word with the low byte first. Bytes 106 and 107 hold 0x0D and 0x5A, which gives
    // 0x5A0D: the options and the spare byte in one check.
    auto word = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    struct Case {
        size_t offset;
        uint16_t value;
    };
    const Case cases[] = {
        {0, 1},        {2, 2},        {6, 10},      // xRange
        {8, 2},        {48, 7},       {54, 10},     // seriesRange A, F
        {56, 10},      {96, 15},      {104, 7},     // labelRange A, F; graphType
        {106, 0x5A0D}, {108, 0x2803}, {110, 0},     // options + spare byte; flags
        {120, 1},      {122, 0},      {132, 5},     // seriesFormat F; labelPosition
        {134, 3},      {168, 8192},   {170, 0x12},  // yScaleMode; skip; x format
        {172, 0x4100}, {174, 0x34},   {176, 0x56},  //
        {178, 0x4102}, {180, 0x78},   {182, 1},     // y format; x indicator
        {464, 1},                                   // y indicator
    };
    // Checking the first and last element of an array also fixes its stride: series A starts at 8
    // and F at 48, five ranges of 8 bytes later.
    for (const Case& c : cases) EXPECT_EQ(word(c.offset), c.value) << "offset " << c.offset;
    EXPECT_EQ(FieldCodec<double>::load(&b[136]), -1.5);
    EXPECT_EQ(FieldCodec<double>::load(&b[144]), 2.5e10);
    EXPECT_EQ(FieldCodec<double>::load(&b[152]), 0.001);
    EXPECT_EQ(FieldCodec<double>::load(&b[160]), 950.0);
    // Reads up to the first NUL. Titles are 40 bytes apart, so the fourth starts at 184 + 3 * 40 =
    // 304. Legends are 20 apart, so the sixth starts at 344 + 5 * 20 = 444 and ends right before
    // the word at 464.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[184])), "Sales 1987");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[224])), "\\B1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[304])), "Dollars");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[344])), "Legend A");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[444])), "Legend F");
}

TEST(GraphSettingsTest, DecodeAndEncodeAreInverses) {
    GraphSettings s = everyFieldSet();
    auto b = s.encoded();
    EXPECT_EQ(GraphSettings::decode(b), s);
    // The check before this one finds a field lost on the way through the bytes; this one finds
    // bytes that decoding drops or encoding writes differently.
    EXPECT_EQ(GraphSettings::decode(b).encoded(), b);
    GraphSettings reset = GraphSettings::resetSettings();
    EXPECT_EQ(GraphSettings::decode(reset.encoded()), reset);
}

TEST(GraphSettingsTest, TextsAreCutToTheirFieldAndReadToTheirNul) {
    GraphSettings s;
    // Both texts are longer than their fields: 60 characters are cut to 39 and 30 to 19, which
    // leaves one byte for the NUL.
    s.titles[0] = std::string(60, 'T');
    s.legends[5] = std::string(30, 'L');
    auto b = s.encoded();
    EXPECT_EQ(b[184 + 39], 0);  // the last byte of a title stays NUL
    EXPECT_EQ(b[464], 0);       // the last legend does not run into the word after it
    GraphSettings back = GraphSettings::decode(b);
    EXPECT_EQ(back.titles[0], std::string(39, 'T'));
    EXPECT_EQ(back.legends[5], std::string(19, 'L'));
    // A stored field without a NUL still gives at most its limit.
    std::array<uint8_t, GraphSettings::kBytes> raw{};
    // No byte in the block is NUL, so only the field limits can stop the reading.
    raw.fill('x');
    GraphSettings odd = GraphSettings::decode(raw);
    EXPECT_EQ(odd.titles[3].size(), 39u);
    EXPECT_EQ(odd.legends[0].size(), 19u);
    // A short block reads as zeros beyond its end.
    std::array<uint8_t, 10> shortBlock{};
    shortBlock[0] = 3;
    GraphSettings cut = GraphSettings::decode(shortBlock);
    EXPECT_EQ(cut.xRange.firstColumn, 3);
    EXPECT_EQ(cut.graphType, GraphType::kNone);
}

TEST(GraphSettingsTest, TheImageKeepsTheCurrentBlock) {
    WorksheetImage image;
    image.clear();
    GraphSettings s = everyFieldSet();
    s.toImage(image);
    // Byte 104 is the low byte of the graph type, and 7 is kMixed.
    EXPECT_EQ(image.get(image::graphSettings)[104], 7);
    EXPECT_EQ(GraphSettings::fromImage(image), s);
}

TEST(GraphSettingsTest, ResetGivesTheLineTypeWithTheYIndicator) {
    GraphSettings r = GraphSettings::resetSettings();
    EXPECT_EQ(r.graphType, GraphType::kLine);
    // Compared as a whole number, so an extra option bit set by the reset would fail as well.
    EXPECT_EQ(r.graphOptions, 8);
    EXPECT_TRUE(r.yIndicatorOn());
    EXPECT_FALSE(r.yScaleManual());
    EXPECT_FALSE(r.xRange.isSet());
    EXPECT_EQ(r.xSkipFactor, 1);
    EXPECT_EQ(r.xAxisFormat.style, 0x4100);
    EXPECT_EQ(r.yAxisFormat.style, 0x4100);
}

}  // namespace
}  // namespace tarvo
