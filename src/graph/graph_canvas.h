// Where a graph is drawn: the graphics kit's raster, or a PIC file. The
// drawing lays itself out in character cells of 8 x 8 pixels of the
// canvas's size and calls these operations; each canvas renders them its
// way (the raster with the built-in font, PIC as its own items).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics_kit.h"

namespace tarvo {

// How a text lies about its anchor point: centred on it, or starting or
// ending there, along the text. The anchor lies on the text's base line: the
// bottom edge of its character row (row r of 8-pixel rows numbered from 1
// has its base line at y = 8r), or for upright text the right edge of its
// column.
enum class TextAlign : uint8_t { kCentre, kLeft, kRight };
// The first title is written in the larger PIC font; on a screen every text
// is 8 x 8.
enum class TextRole : uint8_t { kFirstTitle, kOther };

class GraphCanvas {
  public:
    virtual ~GraphCanvas() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int aspectX() const = 0;
    virtual int aspectY() const = 0;
    virtual void setColour(int colour) = 0;
    virtual void setFillPattern(const FillPattern& pattern) = 0;
    // Dashed lines (the grid); a picture file draws every line solid.
    virtual void setLineStyle(uint16_t) {}
    virtual void line(int x1, int y1, int x2, int y2) = 0;
    virtual void rectangle(int x1, int y1, int x2, int y2, bool filled) = 0;
    // Angles in radians, counter-clockwise from the right, from <= to.
    virtual void pieSlice(int cx, int cy, int rx, int ry, double from, double to, bool filled) = 0;
    virtual void text(int x, int y, std::string_view text, TextDirection direction, TextAlign align,
                      TextRole role) = 0;
};

// The screen: the graphics kit in graphics mode.
class RasterCanvas : public GraphCanvas {
  public:
    explicit RasterCanvas(GraphicsKit& kit) : kit_(kit) {}
    int width() const override { return kit_.geometry().width; }
    int height() const override { return kit_.geometry().height; }
    int aspectX() const override { return kit_.aspectX(); }
    int aspectY() const override { return kit_.aspectY(); }
    void setColour(int colour) override { kit_.setColour(colour); }
    void setFillPattern(const FillPattern& p) override { kit_.setFillPattern(p); }
    void setLineStyle(uint16_t style) override { kit_.setLineStyle(style); }
    void line(int x1, int y1, int x2, int y2) override { kit_.line(x1, y1, x2, y2); }
    void rectangle(int x1, int y1, int x2, int y2, bool filled) override {
        kit_.rectangle(x1, y1, x2, y2, filled);
    }
    void pieSlice(int cx, int cy, int rx, int ry, double from, double to, bool filled) override {
        kit_.pieSlice(cx, cy, rx, ry, from, to, filled);
    }
    void text(int x, int y, std::string_view text, TextDirection direction, TextAlign align,
              TextRole role) override;

  private:
    GraphicsKit& kit_;
};

// A PIC picture of the 640 x 350 space: words high byte first, X = 5x,
// Y = 2311 - floor(6.602857142857143 y), points off the page at (0, 0). The
// text placement byte is 0 for centred texts, 5 for texts that start at
// their point and 6 (our choice) for texts that end there; direction 1 is
// vertical.
class PicCanvas : public GraphCanvas {
  public:
    static constexpr int kWidth = 640, kHeight = 350;
    PicCanvas();
    int width() const override { return kWidth; }
    int height() const override { return kHeight; }
    int aspectX() const override { return 35; }  // as the EGA screen
    int aspectY() const override { return 48; }
    void setColour(int colour) override;
    // A plotter fills only solidly: a patterned area is drawn as its outline.
    void setFillPattern(const FillPattern& pattern) override { solid_ = pattern == kSolidFill; }
    void line(int x1, int y1, int x2, int y2) override;
    void rectangle(int x1, int y1, int x2, int y2, bool filled) override;
    void pieSlice(int cx, int cy, int rx, int ry, double from, double to, bool filled) override;
    void text(int x, int y, std::string_view text, TextDirection direction, TextAlign align,
              TextRole role) override;

    // The picture with its end byte.
    std::vector<uint8_t> finish();

    // The written form of a point and of a colour.
    static std::pair<uint16_t, uint16_t> picPoint(int x, int y);
    static uint8_t picColour(int colour);

  private:
    void point(uint8_t item, int x, int y);
    void word(uint16_t w);
    void moveTo(int x, int y);
    void drawTo(int x, int y);

    std::vector<uint8_t> bytes_;
    int colour_ = -1;          // the last colour written
    int font_ = -1;            // the last font written
    int textSize_ = -1;        // the last text size written (as the font's role)
    int atX_ = -1, atY_ = -1;  // the pen after the last item
    bool solid_ = true;
};

}  // namespace tarvo
