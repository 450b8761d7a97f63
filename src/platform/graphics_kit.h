// The graphics kit: the graphics screen of the display adapter as an
// in-memory raster of palette indices, and the drawing operations graphs
// are made of (colour, line style, fill pattern, move/draw, pixels,
// rectangles, circles and pie slices, text in the built-in 8x8 font). The
// kit keeps a current position, colour, line style and fill pattern; every
// operation clips to the screen. A terminal, a PNG file or a test looks at
// the raster afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvo {

// The graphics modes of the adapters; `none` stands for an adapter without
// graphics (the monochrome display adapter), which cannot enter graphics.
enum class GraphicsMode : uint8_t { kNone, kHercules, kVga, kEga, kCga };

struct GraphicsGeometry {
    int width = 0, height = 0;
    // Pixel aspect: a vertical distance of d pixels looks as long as a
    // horizontal one of d * aspectY / aspectX, so a circle of radius r has
    // the vertical radius r * aspectX / aspectY.
    int aspectX = 1, aspectY = 1;
    int largestX() const { return width - 1; }
    int largestY() const { return height - 1; }
};

// Hercules 720x348, VGA 640x480, EGA 640x350, CGA 640x200 (each on a 4:3
// screen); none: 0x0.
GraphicsGeometry graphicsGeometry(GraphicsMode mode);

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
// The 16 colours of the adapter's palette, by index.
extern const std::array<Rgb, 16> kGraphicsPalette;

// Pixels as palette indices 0..15, row by row from the top left.
struct Raster {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    Raster() = default;
    Raster(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
    bool empty() const { return pixels.empty(); }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint8_t at(int x, int y) const {
        return inside(x, y) ? pixels[static_cast<size_t>(y) * width + x] : 0;
    }
    void set(int x, int y, uint8_t colour) {
        if (inside(x, y)) pixels[static_cast<size_t>(y) * width + x] = colour;
    }
    bool operator==(const Raster&) const = default;
};

// An 8x8 fill pattern: row y & 7, bit 7 - (x & 7) set means the pixel is
// drawn.
using FillPattern = std::array<uint8_t, 8>;
inline constexpr FillPattern kSolidFill = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

enum class TextDirection : uint8_t {
    kHorizontal,  // pixels step right, rows step down
    kVertical,    // a quarter turn: reads upwards, each character 8 pixels higher
};

class GraphicsKit {
  public:
    explicit GraphicsKit(GraphicsMode mode);

    // Selects the mode and clears the screen; nonzero when the adapter has
    // no graphics mode (nothing is drawn then).
    int enterGraphics();
    void leaveGraphics() { active_ = false; }
    bool active() const { return active_; }

    GraphicsMode mode() const { return mode_; }
    const GraphicsGeometry& geometry() const { return geometry_; }
    int aspectX() const { return geometry_.aspectX; }
    int aspectY() const { return geometry_.aspectY; }

    void setColour(int colour) { colour_ = static_cast<uint8_t>(colour & 15); }
    int colour() const { return colour_; }
    // A 16-bit pattern repeated along lines (bit 15 first); 0xFFFF solid.
    void setLineStyle(uint16_t pattern) { lineStyle_ = pattern; }
    void setFillPattern(const FillPattern& pattern) { fill_ = pattern; }

    void moveTo(int x, int y);
    void lineTo(int x, int y);
    int currentX() const { return curX_; }
    int currentY() const { return curY_; }
    void plot(int x, int y);
    void line(int x1, int y1, int x2, int y2);
    // Four lines; filled fills the inside with the fill pattern as well.
    void rectangle(int x1, int y1, int x2, int y2, bool filled);
    // An elliptical arc about (cx, cy) with radii rx, ry, from angle `from`
    // counter-clockwise to `to` (radians, 0 to the right, y up on screen).
    void arc(int cx, int cy, int rx, int ry, double from, double to);
    void circle(int cx, int cy, int rx, int ry) { arc(cx, cy, rx, ry, 0, 6.283185307179586); }
    // The arc plus both radii; filled fills the slice with the fill pattern.
    void pieSlice(int cx, int cy, int rx, int ry, double from, double to, bool filled);
    // Code page 437 text in the built-in font with its top left (horizontal)
    // or bottom left (vertical) at (x, y); each character advances 8 pixels.
    void text(int x, int y, std::string_view text, TextDirection direction);

    const Raster& raster() const { return raster_; }
    Raster takeRaster() { return std::move(raster_); }

  private:
    void linePixel(int x, int y, int step);
    bool fillsAt(int x, int y) const;

    GraphicsMode mode_;
    GraphicsGeometry geometry_;
    Raster raster_;
    bool active_ = false;
    uint8_t colour_ = 15;
    uint16_t lineStyle_ = 0xFFFF;
    FillPattern fill_ = kSolidFill;
    int curX_ = 0, curY_ = 0;
};

}  // namespace tarvo
