/*
 * Follows a picture from the terminal's answers to the bytes that draw it, without a terminal:
 * only strings and values are compared. The parsed reply and the environment choose the protocol,
 * symbols and colours, the size of the screen gives the place, and the encoder turns a raster into
 * escape sequences for that place. The encoder tests ask placePicture for the expected position,
 * so they rely on the placement table being right.
 */
#include "platform/terminal_pictures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/png_file.h"

namespace tarvo {
namespace {

// The attribute reply, ESC [ ? ... c, is what makes the answer complete; a kitty answer is read on
// the way to it.
TEST(PictureReply, AttributesAndKittyAnswersWithKeysBetween) {
    struct Case {
        const char* name;
        std::string bytes;
        bool complete, sixel, kitty;
        // Bytes that belong to neither answer, in their order, so that typed keys are not lost.
        std::string other;
    };
    // Parameters are compared whole: 4 in "62;4;22" means sixel, 14 does not. An unfinished reply
    // is handed back entire in other. After the first complete reply a second one is left there
    // too, and its 4 must not switch sixel on.
    const Case cases[] = {
        {"sixel among the attributes", "\x1b[?62;4;22c", true, true, false, ""},
        {"no sixel", "\x1b[?1;2c", true, false, false, ""},
        {"attribute 14 is not 4", "\x1b[?64;14c", true, false, false, ""},
        {"kitty answers OK first", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true, false, true, ""},
        {"kitty refuses", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c", true, false, false, ""},
        {"keys typed around the answers stay", "a\x1b[?1;2cb", true, false, false, "ab"},
        {"no answer yet", "", false, false, false, ""},
        {"cut short", "\x1b[?62;4", false, false, false, "\x1b[?62;4"},
        {"a second reply is a key sequence", "\x1b[?1c\x1b[?4c", true, false, false, "\x1b[?4c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureReply r = parsePictureReply(c.bytes);
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_EQ(r.sixel, c.sixel);
        EXPECT_EQ(r.kitty, c.kitty);
        EXPECT_EQ(r.other, c.other);
    }
}

TEST(PictureOptions, TheReplyTheSettingAndTheColourDepth) {
    PictureReply sixel;
    sixel.complete = sixel.sixel = true;
    PictureReply kitty;
    // This reply offers both protocols, so the cases can show that kitty is preferred.
    kitty.complete = kitty.kitty = kitty.sixel = true;
    PictureReply plain;
    plain.complete = true;
    struct Case {
        const char* name;
        PictureReply reply;
        std::map<std::string, std::string> env;
        PictureProtocol protocol;
        PictureSymbols symbols;
        PictureColours colours;
    };
    // TARVO_GRAPHICS overrides the reply in both directions: it forces symbols on a terminal that
    // offers kitty, and sixel on one that offered nothing. "Braille" with a capital shows that
    // case does not matter. The colour depth comes from COLORTERM or TERM, and falls to 16 colours
    // when neither tells of more.
    const Case cases[] = {
        {"plain terminal",
         plain,
         {{"TERM", "xterm"}},
         PictureProtocol::kSymbols,
         PictureSymbols::kBlocks,
         PictureColours::kIndexed16},
        {"256 colours",
         plain,
         {{"TERM", "screen-256color"}},
         PictureProtocol::kSymbols,
         PictureSymbols::kBlocks,
         PictureColours::kIndexed256},
        {"true colour",
         sixel,
         {{"COLORTERM", "truecolor"}},
         PictureProtocol::kSixel,
         PictureSymbols::kBlocks,
         PictureColours::kTrueColour},
        {"kitty before sixel",
         kitty,
         {},
         PictureProtocol::kKitty,
         PictureSymbols::kBlocks,
         PictureColours::kIndexed16},
        {"braille chosen",
         kitty,
         {{"TARVO_GRAPHICS", "Braille"}},
         PictureProtocol::kSymbols,
         PictureSymbols::kBraille,
         PictureColours::kIndexed16},
        {"blocks chosen",
         sixel,
         {{"TARVO_GRAPHICS", "blocks"}},
         PictureProtocol::kSymbols,
         PictureSymbols::kBlocks,
         PictureColours::kIndexed16},
        {"sixel chosen",
         plain,
         {{"TARVO_GRAPHICS", "sixel"}},
         PictureProtocol::kSixel,
         PictureSymbols::kBlocks,
         PictureColours::kIndexed16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is built from the case's map alone, so the variables of the machine
        // running the test cannot change the result.
        const PictureOptions o = choosePictureOptions(c.reply, Environment::fromMap(c.env));
        EXPECT_EQ(o.protocol, c.protocol);
        EXPECT_EQ(o.symbols, c.symbols);
        EXPECT_EQ(o.colours, c.colours);
    }
}

TEST(PicturePlace, TheLargestFourByThreeAreaCentred) {
    struct Case {
        PictureSpace space;
        PicturePlace place;
    };
    // Cells are rounded down and the spare ones halved. In the first case 500 pixels of height
    // allow 500 * 4 / 3 = 666 of width, 66 cells of 10, and the column is (80 - 66) / 2 + 1 = 8.
    // In the tall one 400 pixels of width give 300 of height, 15 rows, starting at (60 - 15) / 2 +
    // 1 = 23. The last would round to 0 rows, so a minimum of one cell applies.
    const Case cases[] = {
        // 800 x 500 pixels: 666 x 500 fits, 66 x 25 cells.
        {{80, 25, 10, 20}, {8, 1, 66, 25}},
        // Cells of unknown size count as 10 x 20.
        {{80, 25, 0, 0}, {8, 1, 66, 25}},
        // A wide terminal: the height decides.
        {{200, 50, 8, 16}, {34, 1, 133, 50}},
        // A tall one: the width decides.
        {{40, 60, 10, 20}, {1, 23, 40, 15}},
        {{1, 1, 10, 20}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const PicturePlace p = placePicture(c.space);
        EXPECT_EQ(p.column, c.place.column) << c.space.columns << "x" << c.space.rows;
        EXPECT_EQ(p.row, c.place.row) << c.space.columns << "x" << c.space.rows;
        EXPECT_EQ(p.columns, c.place.columns) << c.space.columns << "x" << c.space.rows;
        EXPECT_EQ(p.rows, c.place.rows) << c.space.columns << "x" << c.space.rows;
    }
}

// Left half bright red, right half blue: enough for every encoder to show.
Raster twoColours() {
    // 64 x 48 is itself four by three, like the area it is drawn in.
    Raster r(64, 48);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) r.set(x, y, x < r.width / 2 ? 12 : 1);
    return r;
}

int count(const std::string& s, const std::string& part) {
    int n = 0;
    // Moves on by one character after a match, so overlapping matches would each count.
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

TEST(EncodePicture, CharactersPlacedRowByRowWithoutOtherProtocols) {
    const PictureSpace space{80, 25, 10, 20};
    const PicturePlace place = placePicture(space);
    for (PictureSymbols symbols : {PictureSymbols::kBlocks, PictureSymbols::kBraille}) {
        const std::string out = encodePicture(
            twoColours(), space, {PictureProtocol::kSymbols, symbols, PictureColours::kTrueColour});
        SCOPED_TRACE(symbols == PictureSymbols::kBlocks ? "blocks" : "braille");
        // rfind from position 0 can match only at the start, so this asks that the output begins
        // with the reset and the clearing of the screen.
        EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
        // Each row is placed at the picture's column: no line feeds.
        EXPECT_EQ(out.find('\n'), std::string::npos);
        for (int row = place.row; row < place.row + place.rows; ++row)
            EXPECT_NE(
                out.find("\x1b[" + std::to_string(row) + ";" + std::to_string(place.column) + "H"),
                std::string::npos)
                << row;
        // ESC P opens sixel data and ESC _ G a kitty command; plain characters must contain
        // neither.
        EXPECT_EQ(out.find("\x1bP"), std::string::npos);
        EXPECT_EQ(out.find("\x1b_G"), std::string::npos);
        // The palette's bright red and blue, in true colour.
        EXPECT_NE(out.find("255;85;85"), std::string::npos);
        EXPECT_NE(out.find("0;0;170"), std::string::npos);
    }
}

TEST(EncodePicture, SixelAndKittyWrapTheirData) {
    const PictureSpace space{80, 25, 10, 20};
    const std::string sixel = encodePicture(
        twoColours(), space,
        {PictureProtocol::kSixel, PictureSymbols::kBlocks, PictureColours::kTrueColour});
    EXPECT_NE(sixel.find("\x1bP"), std::string::npos);
    EXPECT_NE(sixel.find("\x1b\\"), std::string::npos);
    // The cursor must be at row 1, column 8 before the data, since a sixel picture is drawn from
    // the cursor. If the move were absent, find would give npos and nothing could be greater.
    EXPECT_GT(sixel.find("\x1bP"), sixel.find("\x1b[1;8H"));
    const std::string kitty = encodePicture(
        twoColours(), space,
        {PictureProtocol::kKitty, PictureSymbols::kBlocks, PictureColours::kTrueColour});
    EXPECT_GE(count(kitty, "\x1b_G"), 1);
    EXPECT_EQ(pictureClear(PictureProtocol::kKitty).rfind("\x1b_Ga=d\x1b\\", 0), 0u);
    EXPECT_EQ(pictureClear(PictureProtocol::kSymbols), "\x1b[0m\x1b[2J");
}

// Base64 back to bytes (the test's own reading of the kitty data).
std::vector<uint8_t> fromBase64(const std::string& text) {
    // A character's position in this string is its six-bit value.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Padding ends the data, and the bits left over are dropped: "TQ==" gives 12 bits, one
        // byte and four spare.
        if (c == '=') break;
        bits = (bits << 6) | uint32_t(alphabet.find(c));
        count += 6;
        // A byte is ready once eight bits are held: T and W, 19 and 22, make 12 bits, the upper
        // eight give 77, and four wait for the next character. The cast cuts off older bits still
        // standing above.
        if (count >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
        }
    }
    return out;
}

TEST(EncodePicture, KittyGetsTheRasterAsAPngInChunks) {
    // Noise, so that the PNG takes many chunks.
    Raster r(640, 480);
    // A fixed seed makes the same noise on every run; the mask below keeps each pixel within the
    // 16 palette colours.
    uint32_t seed = 1;
    for (uint8_t& p : r.pixels) {
        seed = seed * 1103515245u + 12345u;
        p = uint8_t((seed >> 16) & 15);
    }
    const PictureSpace space{80, 25, 10, 20};
    const PicturePlace place = placePicture(space);
    const std::string out = encodePicture(
        r, space, {PictureProtocol::kKitty, PictureSymbols::kBlocks, PictureColours::kTrueColour});
    // Placed, then the image of 640 x 480 pixels in the place's cells.
    const std::string begin = "\x1b_Ga=T,f=100,s=640,v=480,c=" + std::to_string(place.columns) +
                              ",r=" + std::to_string(place.rows) + ",m=1\x1b\\";
    const std::string at =
        "\x1b[" + std::to_string(place.row) + ";" + std::to_string(place.column) + "H";
    // Clearing, cursor move and image header must stand at the very start with nothing between
    // them.
    ASSERT_EQ(out.find("\x1b[0m\x1b[2J" + at + begin), 0u) << out.substr(0, 80);
    std::string data;
    int chunks = 0;
    size_t pos = out.find(begin) + begin.size();
    // Seven is the length of the chunk's opening, ESC _ G m = 1 and the semicolon; the loop ends
    // at the first command that differs.
    while (out.compare(pos, 7, "\x1b_Gm=1;") == 0) {
        const size_t end = out.find("\x1b\\", pos);
        ASSERT_NE(end, std::string::npos);
        // The limit of 4096 is on the base64 text alone, without the opening and the terminator.
        EXPECT_LE(end - pos - 7, 4096u);
        data += out.substr(pos + 7, end - pos - 7);
        // Steps over the two bytes of the terminator, ESC and backslash.
        pos = end + 2;
        ++chunks;
    }
    // An empty command with m=0 closes the transfer, and nothing may follow it.
    EXPECT_EQ(out.substr(pos), "\x1b_Gm=0\x1b\\");
    // Makes sure the noise really needed several chunks; with one, the splitting would go
    // untested.
    EXPECT_GT(chunks, 1);
    // The chunks are joined before decoding, because they are pieces of one base64 text.
    EXPECT_EQ(fromBase64(data), encodePng(r));
}

// With no pixels not even the clearing sequence is sent, so the screen stays as it was.
TEST(EncodePicture, AnEmptyRasterGivesNothing) {
    EXPECT_EQ(encodePicture(Raster{}, PictureSpace{}, PictureOptions{}), "");
}

}  // namespace
}  // namespace tarvo
