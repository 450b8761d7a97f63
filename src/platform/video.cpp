/*
 * Holds the text screen as one flat run of cells and turns it into text dumps. Writes check their
 * starting position with inside(), convert it with cellIndex() and stop at the end of the run, so
 * they may cross rows but not leave the screen. Each accepted change adds one to changes_, however
 * many cells it touches and even if the values stay the same; refused calls leave it alone.
 */
#include "platform/video.h"

#include <algorithm>

#include "core/cp437.h"

namespace tarvo {
namespace {
constexpr std::uint16_t kBlank = videoCell(' ', 0x07);
}

// An invalid count falls back to 25 rows here, where setRows refuses it. The size of cells_ uses
// rows_, so rows_ must stay declared before cells_ in the class.
VideoMemory::VideoMemory(int rows)
    : rows_(validRowCount(rows) ? rows : kDefaultRows), cells_(rows_ * screenColumns, kBlank) {}

bool VideoMemory::setRows(int rows) {
    if (!validRowCount(rows)) return false;
    rows_ = rows;
    // Clears even when the count is unchanged. The cursor is not moved: one at row 40 is off the
    // screen after a change to 25 rows and becomes invisible.
    cells_.assign(rows_ * screenColumns, kBlank);
    ++changes_;
    return true;
}

bool VideoMemory::inside(int row, int column) const {
    return row >= 1 && row <= rows_ && column >= 1 && column <= screenColumns;
}

std::uint16_t VideoMemory::cell(int row, int column) const {
    return inside(row, column) ? cells_[cellIndex(row, column)] : 0;
}

void VideoMemory::setCell(int row, int column, std::uint16_t value) {
    if (!inside(row, column)) return;
    cells_[cellIndex(row, column)] = value;
    ++changes_;
}

void VideoMemory::writeText(int row, int column, std::uint8_t attribute, std::string_view cp437) {
    if (!inside(row, column)) return;
    const std::size_t start = cellIndex(row, column);
    // At row 25, column 78 of a 25-row screen, start is 1997, so 2000 - 1997 = 3 characters fit
    // and the rest are dropped.
    const std::size_t count = std::min(cp437.size(), cells_.size() - start);
    for (std::size_t i = 0; i < count; ++i) {
        cells_[start + i] = videoCell(static_cast<std::uint8_t>(cp437[i]), attribute);
    }
    ++changes_;
}

void VideoMemory::fillAttribute(int row, int column, int count, std::uint8_t attribute) {
    // A negative count must be stopped here: added to the unsigned start below, it would wrap
    // round.
    if (!inside(row, column) || count <= 0) return;
    const std::size_t start = cellIndex(row, column);
    const std::size_t end = std::min(cells_.size(), start + count);
    for (std::size_t i = start; i < end; ++i) {
        cells_[i] = videoCell(cellCharacter(cells_[i]), attribute);
    }
    ++changes_;
}

void VideoMemory::writeRepeated(std::uint16_t cellValue, int count, int row, int column) {
    if (!inside(row, column) || count <= 0) return;
    const std::size_t start = cellIndex(row, column);
    const std::size_t end = std::min(cells_.size(), start + count);
    std::fill(cells_.begin() + start, cells_.begin() + end, cellValue);
    ++changes_;
}

void VideoMemory::clear(std::uint8_t attribute) {
    std::fill(cells_.begin(), cells_.end(), videoCell(' ', attribute));
    ++changes_;
}

void VideoMemory::setCursorPosition(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
    ++changes_;
}

std::uint16_t VideoMemory::setCursorShape(std::uint16_t shape) {
    const std::uint16_t previous = cursorShape_;
    cursorShape_ = shape;
    ++changes_;
    return previous;
}

std::string dumpScreen(const VideoMemory& video) {
    std::string out;
    // Only a first estimate: characters that need three UTF-8 bytes can make the string grow
    // beyond it.
    out.reserve(video.cellCount() * 2 + video.rows());
    for (int row = 1; row <= video.rows(); ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            const std::uint8_t c = video.character(row, column);
            appendUtf8(out, c == 0 ? U' ' : cp437ToUnicode(c));
        }
        out += '\n';
    }
    return out;
}

std::string dumpAttributes(const VideoMemory& video) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Exact here: 25 rows take 2000 * 2 + 25 = 4025 bytes.
    out.reserve(video.cellCount() * 2 + video.rows());
    for (int row = 1; row <= video.rows(); ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            const std::uint8_t a = video.attribute(row, column);
            out += kHex[a >> 4];
            out += kHex[a & 15];
        }
        out += '\n';
    }
    return out;
}

}  // namespace tarvo
