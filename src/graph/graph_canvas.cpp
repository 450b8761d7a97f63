/*
 * Draws a graph's primitives either through the graphics kit or as the bytes of a PIC picture. The
 * picture canvas appends items to one buffer that starts with a fixed header, and remembers the
 * last colour, font, text size and pen position so that repeated settings and moves are left out.
 * finish() adds the end byte and moves the buffer out, so it is called once, after all drawing.
 */
#include "graph/graph_canvas.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

constexpr uint8_t kHeader[] = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x44,
                               0x00, 0x00, 0x00, 0x00, 0x0C, 0x7F, 0x09, 0x06};
constexpr uint8_t kColourItem = 0xB0;
constexpr uint8_t kMoveItem = 0xA0;
constexpr uint8_t kDrawItem = 0xA2;
constexpr uint8_t kAreaItem = 0x30;
constexpr uint8_t kAreaPoints = 0x03;
constexpr uint8_t kFontItem = 0xA7;
constexpr uint8_t kTextSizeItem = 0xAC;
constexpr uint8_t kTextItem = 0xA8;
constexpr uint8_t kEndItem = 0x60;

uint8_t placementOf(TextAlign a) {
    switch (a) {
        case TextAlign::kCentre:
            return 0;
        case TextAlign::kLeft:
            return 5;
        case TextAlign::kRight:
            return 6;
    }
    return 0;
}

}  // namespace

void RasterCanvas::text(int x, int y, std::string_view s, TextDirection direction, TextAlign align,
                        TextRole) {
    // Eight pixels per character: three characters centred at x = 100 have length 24 and shift 12,
    // so they start at 88; right-aligned they start at 76.
    int length = static_cast<int>(s.size()) * 8;
    int shift = align == TextAlign::kCentre ? length / 2 : align == TextAlign::kRight ? length : 0;
    // The anchor is the text's base line: the row above it (horizontal), the
    // column left of it (vertical, which reads upwards from the bottom).
    if (direction == TextDirection::kHorizontal)
        kit_.text(x - shift, y - 8, s, direction);
    else
        kit_.text(x - 8, y + shift - 1, s, direction);
}

PicCanvas::PicCanvas() {
    bytes_.assign(std::begin(kHeader), std::end(kHeader));
}

std::pair<uint16_t, uint16_t> PicCanvas::picPoint(int x, int y) {
    long X = 5L * x;
    long Y = 2311L - static_cast<long>(std::floor(6.602857142857143 * y));
    // Words are unsigned: a point left of or below the page is beyond it too.
    auto X16 = static_cast<uint16_t>(X), Y16 = static_cast<uint16_t>(Y);
    // Y counts upwards from the page's bottom edge: (100, 100) becomes (500, 2311 - 660 = 1651). x
    // = 641 gives 3205, past the limit of 3200, and so collapses to (0, 0).
    if (X < 0 || Y < 0 || X > 65535 || Y > 65535 || X16 > 3200 || Y16 > 2311) return {0, 0};
    return {X16, Y16};
}

uint8_t PicCanvas::picColour(int colour) {
    switch (colour) {
        case 0:
            return 15;
        case 9:
            return 3;
        case 10:
            return 6;
        case 11:
            return 5;
        case 12:
            return 4;
        case 13:
            return 2;
        case 14:
            return 1;
        default:
            return 0;  // 15 and the rest
    }
}

void PicCanvas::word(uint16_t w) {
    bytes_.push_back(static_cast<uint8_t>(w >> 8));
    bytes_.push_back(static_cast<uint8_t>(w));
}

void PicCanvas::point(uint8_t item, int x, int y) {
    // Item 0 writes the coordinates alone, for the corners that follow an area's count byte.
    if (item) bytes_.push_back(item);
    auto [X, Y] = picPoint(x, y);
    word(X);
    word(Y);
}

void PicCanvas::moveTo(int x, int y) {
    // Lines joined end to end need no move between them; the test compares canvas coordinates,
    // before scaling.
    if (x == atX_ && y == atY_) return;
    point(kMoveItem, x, y);
    atX_ = x;
    atY_ = y;
}

void PicCanvas::drawTo(int x, int y) {
    point(kDrawItem, x, y);
    atX_ = x;
    atY_ = y;
}

void PicCanvas::setColour(int colour) {
    colour &= 15;
    // colour_ starts at -1, which the mask can't yield, so the first colour is always written.
    // Colour 9 goes out as 0xB0 | 3 = 0xB3.
    if (colour == colour_) return;
    colour_ = colour;
    bytes_.push_back(static_cast<uint8_t>(kColourItem | picColour(colour)));
}

void PicCanvas::line(int x1, int y1, int x2, int y2) {
    moveTo(x1, y1);
    drawTo(x2, y2);
}

void PicCanvas::rectangle(int x1, int y1, int x2, int y2, bool filled) {
    // The area is written first and its outline after it; with a pattern set only the outline
    // remains.
    if (filled && solid_) {
        bytes_.push_back(kAreaItem);
        bytes_.push_back(kAreaPoints);
        point(0, x1, y1);
        point(0, x2, y1);
        point(0, x2, y2);
        point(0, x1, y2);
    }
    moveTo(x1, y1);
    drawTo(x2, y1);
    drawTo(x2, y2);
    drawTo(x1, y2);
    drawTo(x1, y1);
}

void PicCanvas::pieSlice(int cx, int cy, int rx, int ry, double from, double to, bool) {
    // The outline: a plotter has no fill patterns.
    if (rx <= 0 || ry <= 0 || !std::isfinite(from) || !std::isfinite(to)) return;
    if (to < from) std::swap(from, to);
    double span = std::min(to - from, 6.283185307179586);
    // A full turn takes 90 chords of 4 degrees; a quarter turn gives 22.5, cut to 22, and the
    // thinnest slice still gets 2.
    int steps = std::clamp(static_cast<int>(span / 6.283185307179586 * 90), 2, 90);
    auto at = [&](double a) {
        return std::pair{cx + static_cast<int>(std::lround(rx * std::cos(a))),
                         cy - static_cast<int>(std::lround(ry * std::sin(a)))};
    };
    moveTo(cx, cy);
    for (int i = 0; i <= steps; ++i) {
        // The first pass draws the radius out from the centre, the later ones the arc.
        auto [x, y] = at(from + span * i / steps);
        drawTo(x, y);
    }
    drawTo(cx, cy);
}

void PicCanvas::text(int x, int y, std::string_view s, TextDirection direction, TextAlign align,
                     TextRole role) {
    int font = role == TextRole::kFirstTitle ? 0 : 1;
    if (font != font_) {
        font_ = font;
        bytes_.push_back(kFontItem);
        bytes_.push_back(static_cast<uint8_t>(font));
    }
    if (font != textSize_) {
        textSize_ = font;
        bytes_.push_back(kTextSizeItem);
        word(font == 0 ? 130 : 70);
        word(font == 0 ? 120 : 60);
    }
    moveTo(x, y);
    bytes_.push_back(kTextItem);
    int dir = direction == TextDirection::kVertical ? 1 : 0;
    bytes_.push_back(static_cast<uint8_t>(dir * 16 + placementOf(align)));
    // A zero byte ends the string in the file, so zeros inside the text are dropped.
    for (char c : s)
        if (c != '\0') bytes_.push_back(static_cast<uint8_t>(c));
    bytes_.push_back(0);
}

std::vector<uint8_t> PicCanvas::finish() {
    bytes_.push_back(kEndItem);
    return std::move(bytes_);
}

}  // namespace tarvo
