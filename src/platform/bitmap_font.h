// The built-in bitmap font of the graphics screen: one glyph per code page
// 437 character, addressed by its code through a table of (width in pixels,
// offset of the bitmap). A bitmap is a sequence of bands of 8 rows, one byte
// per row with the leftmost pixel in bit 7; a glyph wider than 8 pixels has
// one band per 8 columns. Every glyph of this font is 8 x 8, one for each
// code 1..255. The pictures are our own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarvo {

class BitmapFont {
  public:
    struct Entry {
        uint16_t width = 0;   // 0: no glyph (nothing drawn, the advance stays 8)
        uint16_t offset = 0;  // into bitmaps()
    };

    // The font every graph uses.
    static const BitmapFont& builtIn();

    const Entry& entry(uint8_t code) const { return table_[code]; }
    const std::vector<uint8_t>& bitmaps() const { return bitmaps_; }
    bool has(uint8_t code) const { return table_[code].width != 0; }

    // Calls plot(x, y) for every set pixel of the glyph, x right and y down
    // from its top left. A row stops at its last set pixel.
    template <typename Plot>
    void draw(uint8_t code, Plot&& plot) const {
        const Entry& e = table_[code];
        int bands = (e.width + 7) / 8;
        for (int band = 0; band < bands; ++band) {
            for (int row = 0; row < 8; ++row) {
                unsigned bits = bitmaps_[e.offset + band * 8 + row];
                for (int col = 0; bits != 0; ++col, bits = (bits << 1) & 0xFF)
                    if (bits & 0x80) plot(band * 8 + col, row);
            }
        }
    }

    // Builds a font from 8 x 8 pictures: for each code, 8 rows of 8
    // characters ('#' set, anything else clear), rows separated by a blank.
    struct Picture {
        uint8_t code;
        const char* rows;
    };
    explicit BitmapFont(const std::vector<Picture>& pictures);

  private:
    std::array<Entry, 256> table_{};
    std::vector<uint8_t> bitmaps_;
};

}  // namespace tarvo
