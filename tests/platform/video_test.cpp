/*
 * Checks the screen memory cell by cell and the text dumps made from it. Rows and columns count
 * from 1, and a cell joins one character byte with one attribute byte. Each test builds its own
 * VideoMemory, writes to it, then reads back single cells or the rows of a dump, so no state
 * passes between tests. The last test hands a screen to the headless backend, which keeps the
 * picture and counts the calls made to it.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/screen_backend.h"

namespace tarvo {
namespace {

// getline drops the newlines and adds no empty string after the last one, so a dump of 25 rows
// gives exactly 25 strings.
std::vector<std::string> lines(const std::string& dump) {
    std::vector<std::string> out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Takes r from 1 as the screen does and shifts it to the vector's index. at() throws for a row
// outside the dump instead of reading past its end.
std::string row(const VideoMemory& video, int r) {
    return lines(dumpScreen(video)).at(r - 1);
}

TEST(Video, StartsBlankInTheClearAttribute) {
    VideoMemory video;
    EXPECT_EQ(video.rows(), 25);
    EXPECT_EQ(video.columns(), 80);
    EXPECT_EQ(video.cell(1, 1), videoCell(' ', 0x07));
    EXPECT_EQ(video.cell(25, 80), videoCell(' ', 0x07));
}

TEST(Video, WriteTextRunsOnIntoTheNextRowAndStopsAtTheEnd) {
    VideoMemory video;
    video.writeText(1, 79, 0x17, "abcd");
    EXPECT_EQ(video.cell(1, 79), videoCell('a', 0x17));
    EXPECT_EQ(video.cell(1, 80), videoCell('b', 0x17));
    EXPECT_EQ(video.cell(2, 1), videoCell('c', 0x17));
    EXPECT_EQ(video.cell(2, 2), videoCell('d', 0x17));
    EXPECT_EQ(video.cell(2, 3), videoCell(' ', 0x07));

    video.writeText(25, 79, 0x70, "xyz");  // the last two cells, no further
    EXPECT_EQ(video.character(25, 79), 'x');
    EXPECT_EQ(video.character(25, 80), 'y');
    EXPECT_EQ(video.cell(25, 81), 0);  // outside reads as 0
}

TEST(Video, WritesOutsideTheScreenChangeNothing) {
    VideoMemory video;
    // The vector holds its own copy, so the last comparison covers the whole screen and not just
    // the cells near the edges.
    const std::vector<std::uint16_t> before(video.cells().begin(), video.cells().end());
    video.writeText(0, 1, 0x17, "a");
    video.writeText(26, 1, 0x17, "a");
    // Column 81 of row 1 has the same linear offset as column 1 of row 2, so the column needs a
    // check of its own.
    video.writeText(1, 81, 0x17, "a");
    video.writeText(1, 0, 0x17, "a");
    video.fillAttribute(26, 1, 5, 0x17);
    video.writeRepeated(videoCell('x', 0x17), 3, -1, 1);
    video.setCell(1, 81, 1);
    EXPECT_EQ(std::vector<std::uint16_t>(video.cells().begin(), video.cells().end()), before);
}

TEST(Video, FillAttributeKeepsCharacters) {
    VideoMemory video;
    video.writeText(3, 5, 0x17, "hello");
    // Three cells from column 6 reach column 8, the e and both l's; h and o keep 0x17.
    video.fillAttribute(3, 6, 3, 0x4F);
    EXPECT_EQ(video.cell(3, 5), videoCell('h', 0x17));
    EXPECT_EQ(video.cell(3, 6), videoCell('e', 0x4F));
    EXPECT_EQ(video.cell(3, 8), videoCell('l', 0x4F));
    EXPECT_EQ(video.cell(3, 9), videoCell('o', 0x17));
    video.fillAttribute(3, 5, 0, 0x70);  // nothing
    EXPECT_EQ(video.attribute(3, 5), 0x17);
}

TEST(Video, RepeatedCellsAndClear) {
    VideoMemory video;
    // 78 cells from column 2 end at 2 + 78 - 1 = 79, leaving columns 1 and 80 blank.
    video.writeRepeated(videoCell(205, 0x1F), 78, 2, 2);
    EXPECT_EQ(video.cell(2, 1), videoCell(' ', 0x07));
    EXPECT_EQ(video.cell(2, 2), videoCell(205, 0x1F));
    EXPECT_EQ(video.cell(2, 79), videoCell(205, 0x1F));
    EXPECT_EQ(video.cell(2, 80), videoCell(' ', 0x07));
    video.clear(0x17);
    EXPECT_EQ(video.cell(2, 2), videoCell(' ', 0x17));
    EXPECT_EQ(video.cell(25, 80), videoCell(' ', 0x17));
}

TEST(Video, LineCounts) {
    VideoMemory video;
    video.writeText(1, 1, 0x17, "x");
    EXPECT_FALSE(video.setRows(30));
    EXPECT_EQ(video.rows(), 25);
    EXPECT_EQ(video.character(1, 1), 'x');  // a refused count changes nothing
    // An accepted count also blanks the screen: the x is gone, and there are 50 * 80 = 4000 cells.
    EXPECT_TRUE(video.setRows(50));
    EXPECT_EQ(video.rows(), 50);
    EXPECT_EQ(video.cellCount(), 4000);
    EXPECT_EQ(video.character(1, 1), ' ');
    video.writeText(50, 80, 0x17, "z");
    EXPECT_EQ(video.character(50, 80), 'z');
    EXPECT_EQ(lines(dumpScreen(video)).size(), 50u);
    EXPECT_EQ(VideoMemory(43).rows(), 43);
}

TEST(Video, Cursor) {
    VideoMemory video;
    EXPECT_TRUE(video.cursorVisible());
    // Hiding the cursor and setting its shape both return the shape they replace, so a caller can
    // put the old one back.
    EXPECT_EQ(video.hideCursor(), cursorNormalShape);
    EXPECT_FALSE(video.cursorVisible());
    EXPECT_EQ(video.setCursorShape(0x0007), cursorHiddenShape);
    EXPECT_EQ(video.showCursor(), 0x0007);
    video.setCursorPosition(5, 10);
    EXPECT_EQ(video.cursorRow(), 5);
    EXPECT_EQ(video.cursorColumn(), 10);
    EXPECT_TRUE(video.cursorVisible());
    video.setCursorPosition(26, 1);  // off the screen: no cursor shows
    EXPECT_FALSE(video.cursorVisible());
}

TEST(Video, DumpScreenIsEightyUtf8CharactersPerRow) {
    VideoMemory video;
    video.writeText(1, 1, 0x17, "\xC9\xCD\xBB Total \x01");
    // The string gets an explicit length of 1, because a literal read up to its first zero byte
    // would be empty.
    video.writeText(1, 80, 0x17, std::string(1, '\0'));
    video.writeText(2, 1, 0x17, "\xB0\xB1\xB2\xDB");
    const auto rows = lines(dumpScreen(video));
    ASSERT_EQ(rows.size(), 25u);
    // Eleven characters and 69 blanks make 80. The string has more than 80 bytes, since the line
    // signs and the face take several each in UTF-8.
    EXPECT_EQ(rows[0], "╔═╗ Total ☺" + std::string(69, ' '));  // byte 0 shows as a blank
    EXPECT_EQ(rows[1], "░▒▓█" + std::string(76, ' '));
    EXPECT_EQ(rows[24], std::string(80, ' '));
    EXPECT_EQ(dumpScreen(video).back(), '\n');
}

TEST(Video, DumpAttributes) {
    VideoMemory video;
    video.writeText(1, 1, 0x1F, "ab");
    video.fillAttribute(1, 80, 1, 0xCF);
    const auto rows = lines(dumpAttributes(video));
    ASSERT_EQ(rows.size(), 25u);
    std::string expected = "1F1F";
    // Two hex digits for each cell: 2 cells of 1F, 77 of 07 and one of CF make 80.
    for (int i = 3; i < 80; ++i) expected += "07";
    expected += "CF";
    EXPECT_EQ(rows[0], expected);
}

TEST(HeadlessBackend, KeepsWhatWasPresented) {
    VideoMemory video;
    auto backend = makeHeadlessBackend();
    EXPECT_EQ(backend->presentCount(), 0u);
    video.writeText(25, 1, 0xCF, "Correct Syntax");
    backend->present(video);
    // Overwrites all 14 characters after the present, so the old text can come only from the
    // backend's own copy.
    video.writeText(25, 1, 0x07, "changed later ");
    EXPECT_EQ(backend->presentCount(), 1u);
    EXPECT_EQ(row(backend->lastPresented(), 25).substr(0, 14), "Correct Syntax");
    EXPECT_EQ(backend->lastPresented().attribute(25, 1), 0xCF);
    backend->bell();
    backend->restore();
    EXPECT_EQ(backend->bells(), 1);
    EXPECT_EQ(backend->restores(), 1);
}

}  // namespace
}  // namespace tarvo
