// Video memory: the text screen as the program writes it, a grid of 16-bit
// cells (character in the low byte, attribute in the high byte) of
// `screenColumns` columns and 25, 43 or 50 rows. All drawing writes this grid;
// a screen backend shows it. Rows and columns are 1-based throughout.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Physical columns; also the row pitch of video memory.
inline constexpr int screenColumns = 80;

// Cursor shapes as the BIOS sets them: start scan line in the high byte, end
// scan line in the low byte; bit 5 of the start line hides the cursor.
inline constexpr std::uint16_t cursorHiddenShape = 0x2000;
inline constexpr std::uint16_t cursorNormalShape = 0x0607;

constexpr std::uint16_t videoCell(std::uint8_t character, std::uint8_t attribute) {
    return static_cast<std::uint16_t>(character | (attribute << 8));
}
constexpr std::uint8_t cellCharacter(std::uint16_t cell) {
    return cell & 0xFF;
}
constexpr std::uint8_t cellAttribute(std::uint16_t cell) {
    return cell >> 8;
}

class VideoMemory {
  public:
    static constexpr int kDefaultRows = 25;
    static bool validRowCount(int rows) { return rows == 25 || rows == 43 || rows == 50; }

    // Starts blank (blanks in attribute 07h, the BIOS's clear), cursor at 1,1
    // with the normal shape.
    explicit VideoMemory(int rows = kDefaultRows);

    int rows() const { return rows_; }
    int columns() const { return screenColumns; }
    // Switches the line count as a mode set does: the screen is cleared to
    // attribute 07h. Counts other than 25, 43 and 50 are refused (false).
    bool setRows(int rows);

    // Cell access. A position outside the screen reads as 0 and is not written.
    std::uint16_t cell(int row, int column) const;
    std::uint8_t character(int row, int column) const { return cellCharacter(cell(row, column)); }
    std::uint8_t attribute(int row, int column) const { return cellAttribute(cell(row, column)); }
    void setCell(int row, int column, std::uint16_t value);

    // Character and attribute pairs from (row, column) onward. Like the
    // original there is no wrapping check: text past column 80 continues on
    // the next row, as video memory is one run of cells; it stops at the end
    // of the screen.
    void writeText(int row, int column, std::uint8_t attribute, std::string_view cp437);
    // Changes only the attribute bytes of `count` cells from (row, column).
    void fillAttribute(int row, int column, int count, std::uint8_t attribute);
    // `count` copies of one character+attribute word from (row, column).
    void writeRepeated(std::uint16_t cellValue, int count, int row, int column);
    // The whole screen blank in `attribute`.
    void clear(std::uint8_t attribute);

    // Offset-based access for rectangle save and restore, which keep runs by
    // their video offset: cell index = (row - 1) * screenColumns + column - 1.
    static int cellIndex(int row, int column) { return (row - 1) * screenColumns + column - 1; }
    int cellCount() const { return static_cast<int>(cells_.size()); }
    std::span<const std::uint16_t> cells() const { return cells_; }

    // The hardware cursor. Like the BIOS, a position off the screen is kept
    // and simply shows no cursor. Setting the shape returns the previous one.
    void setCursorPosition(int row, int column);
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    std::uint16_t setCursorShape(std::uint16_t shape);
    std::uint16_t hideCursor() { return setCursorShape(cursorHiddenShape); }
    std::uint16_t showCursor() { return setCursorShape(cursorNormalShape); }
    std::uint16_t cursorShape() const { return cursorShape_; }
    bool cursorVisible() const {
        return (cursorShape_ & 0x2000) == 0 && inside(cursorRow_, cursorColumn_);
    }

    // Counts every change (cells, cursor, line count); a backend can skip
    // presenting when nothing changed since it last looked.
    std::uint64_t changeCount() const { return changes_; }

  private:
    bool inside(int row, int column) const;

    int rows_;
    std::vector<std::uint16_t> cells_;
    int cursorRow_ = 1, cursorColumn_ = 1;
    std::uint16_t cursorShape_ = cursorNormalShape;
    std::uint64_t changes_ = 0;
};

// The characters of the screen as UTF-8: one line per row, each exactly 80
// characters (trailing blanks kept), each ended by '\n'.
std::string dumpScreen(const VideoMemory& video);

// The attributes of the screen: one line per row, each cell as two upper-case
// hexadecimal digits (160 characters), each line ended by '\n'.
std::string dumpAttributes(const VideoMemory& video);

}  // namespace tarvo
