/*
 * Draws into an in-memory raster of palette indices that enterGraphics sizes from the mode's
 * geometry. Outlines, arcs and radii are all built from line(), which either writes a solid
 * horizontal run straight into the raster or walks pixel by pixel through linePixel and plot.
 * Filled shapes ask fillsAt about each inside pixel and leave the gaps of the pattern as they
 * were. Colour, line style and fill pattern are shared state read while drawing, so they must be
 * set before the call they are meant for. Until enterGraphics succeeds the raster is empty and
 * drawing has no effect.
 */
#include "platform/graphics_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/bitmap_font.h"

namespace tarvo {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// The arc is drawn as a chain of at most this many short lines.
constexpr int kArcSteps = 1000;

}  // namespace

GraphicsGeometry graphicsGeometry(GraphicsMode mode) {
    // Vertical radius = r * aspectX / aspectY: the screen's 3/4 height over
    // its pixel rows against its 1 width over its pixel columns.
    switch (mode) {
        case GraphicsMode::kHercules:
            return {720, 348, 29, 45};  // 348*4 : 720*3
        case GraphicsMode::kVga:
            return {640, 480, 1, 1};
        case GraphicsMode::kEga:
            // 350*4 : 640*3 is 1400 : 1920, or 35 : 48, so a circle with a horizontal radius of 96
            // needs a vertical radius of 70.
            return {640, 350, 35, 48};
        case GraphicsMode::kCga:
            return {640, 200, 5, 12};
        case GraphicsMode::kNone:
            break;
    }
    return {0, 0, 1, 1};
}

const std::array<Rgb, 16> kGraphicsPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

GraphicsKit::GraphicsKit(GraphicsMode mode) : mode_(mode), geometry_(graphicsGeometry(mode)) {}

int GraphicsKit::enterGraphics() {
    if (mode_ == GraphicsMode::kNone) return 1;
    // The new raster is all zeros, so entering again wipes the picture. The settings below go back
    // to their defaults too, which means a colour or pattern chosen before this call is lost.
    raster_ = Raster(geometry_.width, geometry_.height);
    active_ = true;
    colour_ = 15;
    lineStyle_ = 0xFFFF;
    fill_ = kSolidFill;
    curX_ = curY_ = 0;
    return 0;
}

void GraphicsKit::moveTo(int x, int y) {
    curX_ = x;
    curY_ = y;
}

void GraphicsKit::lineTo(int x, int y) {
    line(curX_, curY_, x, y);
    moveTo(x, y);
}

void GraphicsKit::plot(int x, int y) {
    raster_.set(x, y, colour_);
}

void GraphicsKit::linePixel(int x, int y, int step) {
    // Steps count pixels from the start of the line and wrap every 16: 0xF0F0 draws steps 0 to 3,
    // skips 4 to 7, draws 8 to 11 and skips 12 to 15.
    if (lineStyle_ & (0x8000u >> (step & 15))) plot(x, y);
}

void GraphicsKit::line(int x1, int y1, int x2, int y2) {
    if (y1 == y2 && lineStyle_ == 0xFFFF) {
        // The fast path: a solid horizontal line, clipped once.
        if (y1 < 0 || y1 >= raster_.height) return;
        // These writes bypass the bounds check in Raster::set, so the ends must be clipped here. A
        // line wholly to one side gives a > b and the loop does not run.
        int a = std::max(std::min(x1, x2), 0), b = std::min(std::max(x1, x2), raster_.width - 1);
        for (int x = a; x <= b; ++x)
            raster_.pixels[static_cast<size_t>(y1) * raster_.width + x] = colour_;
        return;
    }
    // Bresenham, in 64 bits so that far-off points cannot overflow.
    long long dx = std::llabs(static_cast<long long>(x2) - x1);
    long long dy = -std::llabs(static_cast<long long>(y2) - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    long long err = dx + dy;
    long long x = x1, y = y1;
    // Lines far outside the screen are cut to a sane length first.
    constexpr long long kFar = 1 << 20;
    // One coordinate beyond 1048576 either way drops the whole line, which bounds the loop below.
    // Solid horizontal lines have already returned above.
    if (std::llabs(x) > kFar || std::llabs(y) > kFar ||
        std::llabs(static_cast<long long>(x2)) > kFar ||
        std::llabs(static_cast<long long>(y2)) > kFar)
        return;
    for (int step = 0;; ++step) {
        linePixel(static_cast<int>(x), static_cast<int>(y), step);
        if (x == x2 && y == y2) break;
        // From (0,0) to (3,1), dx is 3, dy is -1 and err starts at 2; the pixels are (0,0), (1,0),
        // (2,1) and (3,1). Both tests must use the same e2, because a diagonal step passes both.
        long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

bool GraphicsKit::fillsAt(int x, int y) const {
    // The pattern is anchored to the screen origin, not to the shape, so neighbouring filled areas
    // join without a seam. The unsigned casts keep the index in 0..7 for negative coordinates too.
    return (fill_[static_cast<unsigned>(y) & 7] & (0x80u >> (static_cast<unsigned>(x) & 7))) != 0;
}

void GraphicsKit::rectangle(int x1, int y1, int x2, int y2, bool filled) {
    int left = std::min(x1, x2), right = std::max(x1, x2);
    int top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (filled) {
        // The inside leaves out the border, which is drawn afterwards in the line style. A
        // rectangle less than three pixels wide or high has no inside, and the loops do not run.
        int a = std::max(left + 1, 0), b = std::min(right - 1, raster_.width - 1);
        int c = std::max(top + 1, 0), d = std::min(bottom - 1, raster_.height - 1);
        for (int x = a; x <= b; ++x)
            for (int y = c; y <= d; ++y)
                if (fillsAt(x, y)) plot(x, y);
    }
    line(left, top, right, top);
    line(right, top, right, bottom);
    line(right, bottom, left, bottom);
    line(left, bottom, left, top);
}

void GraphicsKit::arc(int cx, int cy, int rx, int ry, double from, double to) {
    if (rx < 0 || ry < 0 || !std::isfinite(from) || !std::isfinite(to)) return;
    // Ends given in falling order are swapped, so from 3 to 1 draws the same arc as from 1 to 3.
    if (to < from) std::swap(from, to);
    double span = std::min(to - from, kTwoPi);
    // About one segment per pixel of arc length: a full circle of radius 100 takes 628 steps. The
    // minimum of 1 still draws a point when both angles are equal.
    int steps = std::clamp(static_cast<int>(span * std::max(rx, ry)), 1, kArcSteps);
    int px = cx + static_cast<int>(std::lround(rx * std::cos(from)));
    int py = cy - static_cast<int>(std::lround(ry * std::sin(from)));
    for (int i = 1; i <= steps; ++i) {
        double a = from + span * i / steps;
        int x = cx + static_cast<int>(std::lround(rx * std::cos(a)));
        int y = cy - static_cast<int>(std::lround(ry * std::sin(a)));
        line(px, py, x, y);
        px = x;
        py = y;
    }
}

void GraphicsKit::pieSlice(int cx, int cy, int rx, int ry, double from, double to, bool filled) {
    // Zero radii are refused here, unlike in arc, because the fill divides by both.
    if (rx <= 0 || ry <= 0 || !std::isfinite(from) || !std::isfinite(to)) return;
    if (to < from) std::swap(from, to);
    double span = std::min(to - from, kTwoPi);
    if (filled) {
        // Every pixel inside the ellipse whose angle (as the arc counts it)
        // lies in [from, from + span], looked for only in the box around the
        // centre, the arc's ends and the quarter points the arc passes.
        double minU = 0, maxU = 0, minV = 0, maxV = 0;
        auto take = [&](double a) {
            minU = std::min(minU, std::cos(a));
            maxU = std::max(maxU, std::cos(a));
            minV = std::min(minV, std::sin(a));
            maxV = std::max(maxV, std::sin(a));
        };
        take(from);
        take(from + span);
        for (int q = 0; q < 4; ++q) {
            // The distance counter-clockwise from the start to this quarter point, brought into
            // one turn. For an arc from 0.5 to 2.0 the top point lies 1.07 on, within the span of
            // 1.5, so the box must reach up to the full ry.
            double a = std::fmod(q * kTwoPi / 4 - from, kTwoPi);
            if (a < 0) a += kTwoPi;
            if (a <= span) take(q * kTwoPi / 4);
        }
        int x0 = std::max(cx + static_cast<int>(std::floor(minU * rx)) - 1, 0);
        int x1 = std::min(cx + static_cast<int>(std::ceil(maxU * rx)) + 1, raster_.width - 1);
        int y0 = std::max(cy - static_cast<int>(std::ceil(maxV * ry)) - 1, 0);
        int y1 = std::min(cy - static_cast<int>(std::floor(minV * ry)) + 1, raster_.height - 1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                double u = static_cast<double>(x - cx) / rx, v = static_cast<double>(cy - y) / ry;
                if (u * u + v * v > 1.0) continue;
                // Dividing by the radii first makes this the same angle arc uses, even when rx and
                // ry differ. fmod keeps the sign of its input, so negative results are raised by a
                // turn before the comparison with span.
                double a = std::atan2(v, u) - from;
                a = std::fmod(a, kTwoPi);
                if (a < 0) a += kTwoPi;
                if (a <= span && fillsAt(x, y)) plot(x, y);
            }
        }
    }
    arc(cx, cy, rx, ry, from, from + span);
    // The cap above yields exactly kTwoPi for a full turn, so a whole ellipse gets no radii.
    if (span < kTwoPi) {
        line(cx, cy, cx + static_cast<int>(std::lround(rx * std::cos(from))),
             cy - static_cast<int>(std::lround(ry * std::sin(from))));
        line(cx, cy, cx + static_cast<int>(std::lround(rx * std::cos(from + span))),
             cy - static_cast<int>(std::lround(ry * std::sin(from + span))));
    }
}

void GraphicsKit::text(int x, int y, std::string_view s, TextDirection direction) {
    const BitmapFont& font = BitmapFont::builtIn();
    for (unsigned char c : s) {
        font.draw(c, [&](int gx, int gy) {
            if (direction == TextDirection::kHorizontal)
                plot(x + gx, y + gy);
            else
                plot(x + gy, y - gx);  // rotated a quarter turn: reads upwards
        });
        // Only the local x or y advances; the kit's current position stays where it was.
        if (direction == TextDirection::kHorizontal)
            x += 8;
        else
            y -= 8;
    }
}

}  // namespace tarvo
