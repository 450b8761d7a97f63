// Pictures on a terminal: what the terminal can show (learned by asking
// it), and the escape text that shows a graphics raster with the best of
// that: sixel or kitty graphics where the terminal answers that it has them,
// else coloured Unicode block or braille characters. The encoders are
// libchafa's (kitty graphics get the raster as a PNG file from libpng, in
// chafa's sequences); this file only chooses and places.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/graphics_kit.h"

namespace tarvo {

enum class PictureProtocol { kSymbols, kSixel, kKitty };
enum class PictureSymbols { kBlocks, kBraille };
enum class PictureColours { kIndexed16, kIndexed256, kTrueColour };

struct PictureOptions {
    PictureProtocol protocol = PictureProtocol::kSymbols;
    PictureSymbols symbols = PictureSymbols::kBlocks;
    PictureColours colours = PictureColours::kIndexed256;
};

// Where a picture goes: the terminal in cells, and one cell in pixels
// (0 when the terminal does not say).
struct PictureSpace {
    int columns = 80;
    int rows = 25;
    int cellWidth = 0;
    int cellHeight = 0;
};

// Sent to learn what the terminal shows: the kitty graphics query, then
// the primary device attributes request. Every terminal answers the latter,
// so its reply marks the end of the answers.
std::string_view pictureQuery();

struct PictureReply {
    bool complete = false;  // the device attributes came back
    bool sixel = false;     // attribute 4 among them
    bool kitty = false;     // the graphics query was answered OK
    std::string other;      // bytes of neither reply (keys typed meanwhile)
};
PictureReply parsePictureReply(std::string_view bytes);

// The options for a terminal that gave `reply`. TARVO_GRAPHICS chooses
// instead when set (blocks, braille, sixel or kitty); the colour depth
// follows COLORTERM and TERM.
PictureOptions choosePictureOptions(const PictureReply& reply, const Environment& environment);

// The picture's place in the space: a 4:3 screen as the adapter showed it,
// as large as fits, centred. Cells, 1-based.
struct PicturePlace {
    int column = 1, row = 1;
    int columns = 0, rows = 0;
};
PicturePlace placePicture(const PictureSpace& space);

// Escape text that clears the terminal and shows `raster` in its place.
// An empty raster gives an empty text.
std::string encodePicture(const Raster& raster, const PictureSpace& space,
                          const PictureOptions& options);

// What takes a picture off the terminal again (the text screen is then
// drawn in full).
std::string pictureClear(PictureProtocol protocol);

}  // namespace tarvo
