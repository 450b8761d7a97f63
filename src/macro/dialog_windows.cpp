/*
 * Windows are drawn straight into the video cells, and what they cover is kept as a copy in each
 * slot. Opening claims a free slot, copies the cells the box and its shadow will touch and only
 * then draws; hiding or closing writes the copy back. A copy holds whatever was on screen at that
 * moment, other windows included, so overlapping windows give the right screen back only when they
 * are taken down newest first. The order list records the opening order for that purpose.
 */
#include "macro/dialog_windows.h"

#include <algorithm>

#include "platform/video.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

// Code page 437 single-line box characters, written as character codes into video cells.
constexpr std::uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr std::uint8_t kHorizontal = 196, kVertical = 179;
constexpr int kMessageBoxRow = 10;
constexpr size_t kMessageBoxText = 72;

}  // namespace

WindowTable::~WindowTable() {
    // Nothing of the screen is left covered, whatever the way out.
    closeAll();
}

// A hidden window still counts as existing here, so a caller that wants to draw must test the
// state as well.
const WindowSlot* WindowTable::slot(int window) const {
    if (window < 1 || window > kSlots || slots_[window - 1].state == 0) return nullptr;
    return &slots_[window - 1];
}

int WindowTable::openCount() const {
    return static_cast<int>(order_.size());
}

// Width and height include the frame itself: column 5 with width 10 puts the right side in column
// 14. Below 2 in either direction opposite corners would fall on the same cell, so nothing is
// drawn.
void WindowTable::drawFrame(Screen& screen, int column, int row, int width, int height,
                            std::uint8_t attribute) {
    if (width < 2 || height < 2) return;
    VideoMemory& v = screen.video();
    const int right = column + width - 1, bottom = row + height - 1;
    v.setCell(row, column, videoCell(kTopLeft, attribute));
    v.setCell(row, right, videoCell(kTopRight, attribute));
    v.setCell(bottom, column, videoCell(kBottomLeft, attribute));
    v.setCell(bottom, right, videoCell(kBottomRight, attribute));
    if (width > 2) {
        screen.writeRepeated(videoCell(kHorizontal, attribute), width - 2, row, column + 1);
        screen.writeRepeated(videoCell(kHorizontal, attribute), width - 2, bottom, column + 1);
    }
    for (int r = row + 1; r < bottom; ++r) {
        v.setCell(r, column, videoCell(kVertical, attribute));
        v.setCell(r, right, videoCell(kVertical, attribute));
    }
}

// Reads the rectangle held in the slot's saved fields, which must be set first. The cells go in
// row by row, the order restore() takes them out in.
void WindowTable::save(WindowSlot& w) {
    const VideoMemory& v = screen_.video();
    w.saved.clear();
    for (int r = 0; r < w.savedHeight; ++r)
        for (int c = 0; c < w.savedWidth; ++c)
            w.saved.push_back(v.cell(w.savedTop + r, w.savedLeft + c));
}

void WindowTable::restore(WindowSlot& w) {
    VideoMemory& v = screen_.video();
    size_t i = 0;
    for (int r = 0; r < w.savedHeight; ++r)
        for (int c = 0; c < w.savedWidth; ++c)
            if (i < w.saved.size()) v.setCell(w.savedTop + r, w.savedLeft + c, w.saved[i++]);
}

// The shadow reads the characters already on screen and changes only their colour, so save() has
// to run before this. The frame comes last because the fill covers the whole box, edges included.
void WindowTable::draw(WindowSlot& w) {
    VideoMemory& v = screen_.video();
    for (int r = 0; r < w.height; ++r)
        screen_.writeRepeated(videoCell(' ', w.fill), w.width, w.row + r, w.column);
    if (w.shadow != WindowSlot::kNone) {
        const int columns = screen_.geometry().screenColumns, rows = v.rows();
        const int right = w.column + w.width;
        // The shadow is two columns wide, or one when the first column right of the box is already
        // the last. With 80 columns, a box at column 70 of width 10 has right = 80, and 81 > 80
        // gives 1.
        const int shadowColumns =
            (w.shadow & WindowSlot::kNoRightShadow) ? 0 : (right + 1 > columns ? 1 : 2);
        // Bit 7 is the flag for no right shadow, which leaves the low seven bits for the
        // attribute.
        const std::uint8_t attr = w.shadow & 0x7F;
        // Starting one row down and running one row past the box sets the shadow off from it. The
        // strip below starts one column in for the same reason; the corner cells get the same
        // value from both passes.
        for (int r = w.row + 1; r <= w.row + w.height && r <= rows; ++r)
            for (int c = right; c < right + shadowColumns && c <= columns; ++c)
                v.setCell(r, c, videoCell(static_cast<std::uint8_t>(v.cell(r, c) & 0xFF), attr));
        const int below = w.row + w.height;
        if (below <= rows)
            for (int c = w.column + 1; c < right + shadowColumns && c <= columns; ++c)
                v.setCell(below, c,
                          videoCell(static_cast<std::uint8_t>(v.cell(below, c) & 0xFF), attr));
    }
    if (w.frame != WindowSlot::kNone)
        drawFrame(screen_, w.column, w.row, w.width, w.height, w.frame);
}

int WindowTable::open(int column, int row, int width, int height, std::uint8_t fill,
                      std::uint8_t shadow, std::uint8_t frame) {
    const int columns = screen_.geometry().screenColumns, rows = screen_.video().rows();
    // Only the top left corner has to be on the screen; a box that runs over the right or bottom
    // edge is cut instead of refused.
    if (column < 1 || row < 1 || column > columns || row > rows || width < 1 || height < 1)
        return 0;
    auto free = std::find_if(slots_.begin(), slots_.end(),
                             [](const WindowSlot& s) { return s.state == 0; });
    if (free == slots_.end()) return 0;
    WindowSlot& w = *free;
    w = WindowSlot{};
    w.column = column;
    w.row = row;
    // With 80 columns, column 75 and width 10 leave min(10, 6) = 6 columns.
    w.width = std::min(width, columns - column + 1);
    w.height = std::min(height, rows - row + 1);
    w.fill = fill;
    w.shadow = shadow;
    w.frame = frame;
    // The area under the window, two columns and a row more for the shadow.
    w.savedLeft = column;
    w.savedTop = row;
    // Worked out from the cut size and cut again, so the copy never reaches past the screen: the
    // box at column 75 asks for 8 columns and saves 6. The margin is saved even for a window
    // without a shadow.
    w.savedWidth = std::min(w.width + 2, columns - column + 1);
    w.savedHeight = std::min(w.height + 1, rows - row + 1);
    // Must come before draw(), or the copy would hold the window itself.
    save(w);
    w.state = 1;
    draw(w);
    // Numbers start at 1 because 0 reports failure. The lowest free slot is taken, so the number
    // of a closed window is given out again.
    const int number = static_cast<int>(free - slots_.begin()) + 1;
    order_.push_back(number);
    return number;
}

// The window keeps its place in order_, so openCount() still counts it.
void WindowTable::hide(int window) {
    if (window < 1 || window > kSlots) return;
    WindowSlot& w = slots_[window - 1];
    if (w.state != 1) return;
    restore(w);
    w.state = 2;
}

void WindowTable::show(int window) {
    if (window < 1 || window > kSlots) return;
    WindowSlot& w = slots_[window - 1];
    if (w.state != 2) return;
    // The screen may have changed while the window was hidden, so a fresh copy is taken. draw()
    // brings back fill, shadow and frame but no text; the caller writes that again.
    save(w);
    w.state = 1;
    draw(w);
}

void WindowTable::close(int window) {
    if (window < 1 || window > kSlots) return;
    WindowSlot& w = slots_[window - 1];
    if (w.state == 0) return;
    // A hidden window has already given its cells back; restoring again would put an old copy over
    // whatever was drawn since.
    if (w.state == 1) restore(w);
    w = WindowSlot{};
    order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
}

// close() takes the number out of order_, which is what ends the loop.
void WindowTable::closeAll() {
    while (!order_.empty()) close(order_.back());
}

void WindowTable::writeText(int window, int column, int row, std::uint8_t attribute,
                            std::string_view cp437) {
    const WindowSlot* w = slot(window);
    if (!w || w->state != 1) return;
    const int inset = w->frame != WindowSlot::kNone ? 1 : 0;
    const int innerWidth = w->width - 2 * inset;
    if (row < 1 || row > w->height - 2 * inset || column < 1 || column > innerWidth) return;
    // Room counts from the start column to the inner edge: a framed window 20 wide has 18 inside,
    // so text at column 5 is cut to 14 characters.
    const size_t room = static_cast<size_t>(innerWidth - column + 1);
    screen_.writeText(w->row + inset + row - 1, w->column + inset + column - 1, attribute,
                      cp437.substr(0, room));
}

int openMessageBox(WindowTable& windows, Screen& screen, std::string_view text,
                   std::uint8_t attribute, std::uint8_t frameAttribute) {
    const std::string_view shown = text.substr(0, kMessageBoxText);
    const int width = static_cast<int>(shown.size()) + 2;
    // With 80 columns, 20 characters give width 22 and column (80 - 22) / 2 + 1 = 30. The lower
    // limit of 1 serves a screen narrower than the box, which open() then cuts.
    const int column = std::max(1, (screen.geometry().screenColumns - width) / 2 + 1);
    const int n = windows.open(column, kMessageBoxRow, width, 3, attribute, WindowSlot::kNone,
                               frameAttribute);
    if (n) windows.writeText(n, 1, 1, attribute, shown);
    return n;
}

}  // namespace tarvo
