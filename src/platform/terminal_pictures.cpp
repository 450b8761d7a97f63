#include "platform/terminal_pictures.h"

#include <chafa.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/ascii.h"
#include "platform/png_file.h"

namespace tarvo {
namespace {

constexpr std::string_view kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view kAttributesQuery = "\x1b[c";
// A terminal that does not say how large its cells are: the usual 1:2.
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;
// Base64 bytes in one kitty data chunk: the protocol's largest.
constexpr size_t kKittyChunk = 4096;
// The kitty form of "the data is a PNG file".
constexpr guint kKittyPngFormat = 100;

// Frees a glib or chafa object at the end of a scope.
template <typename T, void (*Free)(T*)>
struct Owned {
    T* p;
    explicit Owned(T* object) : p(object) {}
    ~Owned() {
        if (p) Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};
void freeString(GString* s) {
    g_string_free(s, TRUE);
}
void freeText(gchar* s) {
    g_free(s);
}

void appendPosition(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

// The device attributes reply: ESC [ ? Ps ; ... c. Returns its length at
// `at` (0: none there) and whether attribute 4 (sixel) is among them.
size_t attributesReply(std::string_view s, size_t at, bool* sixel) {
    if (s.compare(at, 3, "\x1b[?") != 0) return 0;
    size_t i = at + 3;
    int value = -1;
    bool hasSixel = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 100000) return 0;
        } else if (c == ';' || c == 'c') {
            if (value == 4) hasSixel = true;
            value = -1;
            if (c == 'c') {
                *sixel = hasSixel;
                return i + 1 - at;
            }
        } else {
            return 0;
        }
    }
    return 0;  // cut short: not yet complete
}

// The kitty reply: ESC _ G ... ESC \ . Returns its length (0: none there).
size_t kittyReply(std::string_view s, size_t at, bool* ok) {
    if (s.compare(at, 3, "\x1b_G") != 0) return 0;
    const size_t end = s.find("\x1b\\", at + 3);
    if (end == std::string_view::npos) return 0;
    const std::string_view body = s.substr(at + 3, end - at - 3);
    const size_t semicolon = body.find(';');
    *ok = semicolon != std::string_view::npos && body.substr(semicolon + 1) == "OK";
    return end + 2 - at;
}

ChafaTermInfo* termInfoFor(PictureProtocol protocol) {
    // The sequences come from chafa's own table of terminals, picked by the
    // protocol rather than by the real TERM: the choice is already made.
    gchar term[] = "TERM=xterm-256color";
    gchar sixel[] = "TERM=mlterm";
    gchar kitty[] = "TERM=xterm-kitty";
    gchar* envp[] = {protocol == PictureProtocol::kKitty   ? kitty
                     : protocol == PictureProtocol::kSixel ? sixel
                                                           : term,
                     nullptr};
    ChafaTermDb* db = chafa_term_db_get_default();
    return chafa_term_db_detect(db, envp);
}

ChafaCanvasMode canvasMode(PictureColours colours) {
    switch (colours) {
        case PictureColours::kIndexed16:
            return CHAFA_CANVAS_MODE_INDEXED_16;
        case PictureColours::kIndexed256:
            return CHAFA_CANVAS_MODE_INDEXED_256;
        case PictureColours::kTrueColour:
            break;
    }
    return CHAFA_CANVAS_MODE_TRUECOLOR;
}

// Kitty graphics as a PNG file, which the terminal scales into the place:
// a graph's flat colours compress to a few kilobytes, where the raw pixels
// chafa sends for the place's size run to megabytes. The sequences are
// chafa's; the chunks are base64 as the protocol wants them.
std::string kittyPng(const Raster& raster, const PicturePlace& place, ChafaTermInfo* term) {
    const std::vector<uint8_t> png = encodePng(raster);
    if (png.empty()) return {};
    Owned<gchar, freeText> data(g_base64_encode(png.data(), png.size()));
    const std::string_view encoded(data.p);
    std::string out;
    char seq[CHAFA_TERM_SEQ_LENGTH_MAX];
    out.append(seq, chafa_term_info_emit_begin_kitty_immediate_image_v1(
                        term, seq, kKittyPngFormat, guint(raster.width), guint(raster.height),
                        guint(place.columns), guint(place.rows)));
    for (size_t at = 0; at < encoded.size(); at += kKittyChunk) {
        out.append(seq, chafa_term_info_emit_begin_kitty_image_chunk(term, seq));
        out.append(encoded.substr(at, kKittyChunk));
        out.append(seq, chafa_term_info_emit_end_kitty_image_chunk(term, seq));
    }
    out.append(seq, chafa_term_info_emit_end_kitty_image(term, seq));
    return out;
}

}  // namespace

std::string_view pictureQuery() {
    static const std::string query = std::string(kKittyQuery) + std::string(kAttributesQuery);
    return query;
}

PictureReply parsePictureReply(std::string_view bytes) {
    PictureReply reply;
    size_t i = 0;
    while (i < bytes.size()) {
        if (!reply.complete) {
            bool flag = false;
            if (size_t n = kittyReply(bytes, i, &flag)) {
                reply.kitty = reply.kitty || flag;
                i += n;
                continue;
            }
            if (size_t n = attributesReply(bytes, i, &flag)) {
                reply.sixel = flag;
                reply.complete = true;
                i += n;
                continue;
            }
        }
        reply.other += bytes[i++];
    }
    return reply;
}

PictureOptions choosePictureOptions(const PictureReply& reply, const Environment& environment) {
    PictureOptions options;
    if (reply.kitty)
        options.protocol = PictureProtocol::kKitty;
    else if (reply.sixel)
        options.protocol = PictureProtocol::kSixel;
    if (auto chosen = environment.get("TARVO_GRAPHICS")) {
        std::string c = *chosen;
        for (char& ch : c) ch = lowerCase(ch);
        if (c == "blocks") options.protocol = PictureProtocol::kSymbols;
        if (c == "braille") {
            options.protocol = PictureProtocol::kSymbols;
            options.symbols = PictureSymbols::kBraille;
        }
        if (c == "sixel") options.protocol = PictureProtocol::kSixel;
        if (c == "kitty") options.protocol = PictureProtocol::kKitty;
    }
    const std::string colourTerm = environment.get("COLORTERM").value_or("");
    const std::string term = environment.get("TERM").value_or("");
    if (colourTerm == "truecolor" || colourTerm == "24bit")
        options.colours = PictureColours::kTrueColour;
    else if (term.find("256") != std::string::npos)
        options.colours = PictureColours::kIndexed256;
    else
        options.colours = PictureColours::kIndexed16;
    return options;
}

PicturePlace placePicture(const PictureSpace& space) {
    const int cellWidth = space.cellWidth > 0 ? space.cellWidth : kDefaultCellWidth;
    const int cellHeight = space.cellHeight > 0 ? space.cellHeight : kDefaultCellHeight;
    const long availableWidth = long(std::max(space.columns, 1)) * cellWidth;
    const long availableHeight = long(std::max(space.rows, 1)) * cellHeight;
    // The widest 4:3 area that fits, in whole cells.
    const long width = std::min(availableWidth, availableHeight * 4 / 3);
    PicturePlace place;
    place.columns = std::clamp(int(width / cellWidth), 1, std::max(space.columns, 1));
    place.rows =
        std::clamp(int((width * 3 / 4 + cellHeight / 2) / cellHeight), 1, std::max(space.rows, 1));
    place.column = (space.columns - place.columns) / 2 + 1;
    place.row = (space.rows - place.rows) / 2 + 1;
    return place;
}

std::string encodePicture(const Raster& raster, const PictureSpace& space,
                          const PictureOptions& options) {
    if (raster.empty() || raster.width <= 0 || raster.height <= 0) return {};
    const PicturePlace place = placePicture(space);
    Owned<ChafaTermInfo, chafa_term_info_unref> term(termInfoFor(options.protocol));
    if (options.protocol == PictureProtocol::kKitty &&
        chafa_term_info_have_seq(term.p, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        const std::string image = kittyPng(raster, place, term.p);
        if (!image.empty()) {
            std::string out = "\x1b[0m\x1b[2J";
            appendPosition(out, place.row, place.column);
            return out + image;
        }
    }
    std::vector<uint8_t> rgb(raster.pixels.size() * 3);
    for (size_t i = 0; i < raster.pixels.size(); ++i) {
        const Rgb c = kGraphicsPalette[raster.pixels[i] & 15];
        rgb[3 * i] = c.r;
        rgb[3 * i + 1] = c.g;
        rgb[3 * i + 2] = c.b;
    }

    Owned<ChafaSymbolMap, chafa_symbol_map_unref> symbols(chafa_symbol_map_new());
    chafa_symbol_map_add_by_tags(
        symbols.p, options.symbols == PictureSymbols::kBraille
                       ? CHAFA_SYMBOL_TAG_BRAILLE
                       : ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    Owned<ChafaCanvasConfig, chafa_canvas_config_unref> config(chafa_canvas_config_new());
    chafa_canvas_config_set_geometry(config.p, place.columns, place.rows);
    chafa_canvas_config_set_cell_geometry(
        config.p, space.cellWidth > 0 ? space.cellWidth : kDefaultCellWidth,
        space.cellHeight > 0 ? space.cellHeight : kDefaultCellHeight);
    chafa_canvas_config_set_symbol_map(config.p, symbols.p);
    chafa_canvas_config_set_canvas_mode(config.p, canvasMode(options.colours));
    chafa_canvas_config_set_pixel_mode(
        config.p, options.protocol == PictureProtocol::kSixel   ? CHAFA_PIXEL_MODE_SIXELS
                  : options.protocol == PictureProtocol::kKitty ? CHAFA_PIXEL_MODE_KITTY
                                                                : CHAFA_PIXEL_MODE_SYMBOLS);
    // Graphs are flat colours and thin lines: no dithering.
    chafa_canvas_config_set_dither_mode(config.p, CHAFA_DITHER_MODE_NONE);
    Owned<ChafaCanvas, chafa_canvas_unref> canvas(chafa_canvas_new(config.p));
    chafa_canvas_draw_all_pixels(canvas.p, CHAFA_PIXEL_RGB8, rgb.data(), raster.width,
                                 raster.height, raster.width * 3);
    Owned<GString, freeString> printed(chafa_canvas_print(canvas.p, term.p));

    std::string out = "\x1b[0m\x1b[2J";
    const std::string_view text(printed.p->str, printed.p->len);
    if (options.protocol == PictureProtocol::kSymbols) {
        // Row by row, each placed: the terminal's autowrap is off and a line
        // feed in raw mode does not return the carriage.
        int row = place.row;
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            appendPosition(out, row++, place.column);
            out.append(text.substr(at, end - at));
            at = end + 1;
        }
        out += "\x1b[0m";
    } else {
        appendPosition(out, place.row, place.column);
        out.append(text);
    }
    return out;
}

std::string pictureClear(PictureProtocol protocol) {
    // Kitty keeps images apart from the text: delete them all.
    std::string out = protocol == PictureProtocol::kKitty ? "\x1b_Ga=d\x1b\\" : "";
    return out + "\x1b[0m\x1b[2J";
}

}  // namespace tarvo
