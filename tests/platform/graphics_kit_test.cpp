#include "platform/graphics_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/bitmap_font.h"

namespace tarvo {
namespace {

int countColour(const Raster& r, uint8_t c) {
    int n = 0;
    for (uint8_t p : r.pixels) n += p == c;
    return n;
}

TEST(GraphicsKitTest, EachAdapterModeHasItsRaster) {
    struct Case {
        GraphicsMode mode;
        int width, height;
    };
    const Case cases[] = {{GraphicsMode::kHercules, 720, 348},
                          {GraphicsMode::kVga, 640, 480},
                          {GraphicsMode::kEga, 640, 350},
                          {GraphicsMode::kCga, 640, 200}};
    for (const Case& c : cases) {
        GraphicsKit kit(c.mode);
        ASSERT_EQ(kit.enterGraphics(), 0);
        EXPECT_EQ(kit.raster().width, c.width);
        EXPECT_EQ(kit.raster().height, c.height);
        EXPECT_EQ(countColour(kit.raster(), 0), c.width * c.height);
        // A circle keeps its shape on a 4:3 screen: the vertical radius in
        // pixels over the horizontal one is the rows over 3/4 of the columns.
        double ratio = static_cast<double>(kit.aspectX()) / kit.aspectY();
        EXPECT_NEAR(ratio, c.height / (0.75 * c.width), 0.01);
    }
    GraphicsKit mono(GraphicsMode::kNone);
    EXPECT_NE(mono.enterGraphics(), 0);
    EXPECT_TRUE(mono.raster().empty());
}

TEST(GraphicsKitTest, LinesReachBothEndsAndClip) {
    GraphicsKit kit(GraphicsMode::kCga);
    kit.enterGraphics();
    kit.setColour(12);
    kit.moveTo(10, 10);
    kit.lineTo(20, 15);
    EXPECT_EQ(kit.raster().at(10, 10), 12);
    EXPECT_EQ(kit.raster().at(20, 15), 12);
    EXPECT_EQ(kit.currentX(), 20);
    EXPECT_EQ(countColour(kit.raster(), 12), 11);
    kit.setColour(3);
    kit.line(-100, 5, 1000, 5);  // the horizontal fast path, clipped both sides
    EXPECT_EQ(countColour(kit.raster(), 3), 640);
    kit.line(5, -1000000000, 5, 1000000000);  // far off: nothing, no overflow
    kit.plot(-1, 0);
    kit.plot(640, 199);
    EXPECT_EQ(countColour(kit.raster(), 3), 640);
    // A dashed style leaves gaps.
    kit.setColour(4);
    kit.setLineStyle(0xF0F0);
    kit.line(0, 100, 15, 100);
    EXPECT_EQ(countColour(kit.raster(), 4), 8);
}

TEST(GraphicsKitTest, RectanglesFillTheirInsideWithThePattern) {
    GraphicsKit kit(GraphicsMode::kVga);
    kit.enterGraphics();
    kit.setColour(2);
    kit.rectangle(10, 10, 19, 19, false);
    EXPECT_EQ(countColour(kit.raster(), 2), 36);
    kit.setColour(5);
    kit.setFillPattern({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
    kit.rectangle(30, 30, 39, 39, true);
    EXPECT_EQ(countColour(kit.raster(), 5), 36 + 32);  // frame + half of the 8x8 inside
    EXPECT_EQ(kit.raster().at(32, 32), 5);             // (0, 0) of the pattern: bit 7 of 0xAA
    EXPECT_EQ(kit.raster().at(33, 32), 0);
}

TEST(GraphicsKitTest, SlicesFillOnlyTheirAngle) {
    GraphicsKit kit(GraphicsMode::kVga);
    kit.enterGraphics();
    kit.setColour(9);
    // The upper right quarter: from angle 0 to a quarter turn.
    kit.pieSlice(100, 100, 40, 40, 0, 1.5707963267948966, true);
    EXPECT_EQ(kit.raster().at(120, 80), 9);
    EXPECT_EQ(kit.raster().at(80, 80), 0);
    EXPECT_EQ(kit.raster().at(120, 120), 0);
    EXPECT_EQ(kit.raster().at(80, 120), 0);
    EXPECT_EQ(kit.raster().at(140, 100), 9);  // the arc's start on the right
    EXPECT_EQ(kit.raster().at(100, 60), 9);   // its end at the top
    // A circle is symmetric and passes through its four extremes.
    kit.setColour(14);
    kit.circle(300, 300, 50, 25);
    for (auto [x, y] : {std::pair{350, 300}, {250, 300}, {300, 275}, {300, 325}})
        EXPECT_EQ(kit.raster().at(x, y), 14) << x << "," << y;
    // Nonsense angles or radii draw nothing and do not hang.
    kit.setColour(7);
    kit.pieSlice(50, 50, 10, 10, 0, std::numeric_limits<double>::infinity(), true);
    kit.arc(50, 50, -3, 10, 0, 1);
    EXPECT_EQ(countColour(kit.raster(), 7), 0);
}

TEST(GraphicsKitTest, TextUsesTheBuiltInFontInBothDirections) {
    const BitmapFont& font = BitmapFont::builtIn();
    // Every character of code page 437 but NUL has a glyph, and all but the
    // blanks (space, 255) show something; accented letters differ from their
    // base letter.
    auto bitmap = [&](int c) {
        std::vector<std::pair<int, int>> set;
        font.draw(static_cast<uint8_t>(c), [&](int x, int y) { set.emplace_back(x, y); });
        return set;
    };
    for (int c = 1; c < 0x100; ++c) {
        EXPECT_TRUE(font.has(static_cast<uint8_t>(c))) << c;
        EXPECT_EQ(bitmap(c).empty(), c == 0x20 || c == 0xFF) << c;
    }
    for (auto [accented, base] : {std::pair{0x82, 'e'}, {0x81, 'u'}, {0x8E, 'A'}, {0xA4, 'n'}})
        EXPECT_NE(bitmap(accented), bitmap(base)) << accented;
    // Box lines meet the cell's edges, so that boxes join up.
    for (int c : {0xC4, 0xCD}) {  // single and double horizontal
        auto set = bitmap(c);
        EXPECT_TRUE(std::any_of(set.begin(), set.end(), [](auto p) { return p.first == 0; }));
        EXPECT_TRUE(std::any_of(set.begin(), set.end(), [](auto p) { return p.first == 7; }));
    }
    int set = 0;
    font.draw('H', [&](int, int) { ++set; });
    EXPECT_GT(set, 10);

    GraphicsKit kit(GraphicsMode::kEga);
    kit.enterGraphics();
    kit.setColour(15);
    kit.text(0, 0, "I", TextDirection::kHorizontal);
    Raster horizontal = kit.raster();
    kit.enterGraphics();
    kit.text(0, 7, "I", TextDirection::kVertical);
    Raster vertical = kit.raster();
    int pixels = 0;
    font.draw('I', [&](int x, int y) {
        ++pixels;
        EXPECT_EQ(horizontal.at(x, y), 15);
        EXPECT_EQ(vertical.at(y, 7 - x), 15);  // a quarter turn: the top faces left
    });
    EXPECT_EQ(countColour(horizontal, 15), pixels);
    EXPECT_EQ(countColour(vertical, 15), pixels);
    // Each character advances 8 pixels.
    kit.enterGraphics();
    kit.text(0, 0, "II", TextDirection::kHorizontal);
    EXPECT_EQ(countColour(kit.raster(), 15), 2 * pixels);
    EXPECT_EQ(kit.raster().at(8 + 3, 1), horizontal.at(3, 1));
}

}  // namespace
}  // namespace tarvo
