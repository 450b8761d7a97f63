/*
 * Holds the state a worksheet display works from and moves it between memory and the worksheet
 * image. loadImage replaces values that cannot be used with defaults and asks for a full redraw,
 * so a new image takes effect on the next drawing. saveImage writes the fields back as they stand,
 * without correcting them. The column helpers count columns from 1 to 256 and share the width and
 * hidden-column arrays with both image methods.
 */
#include "screen/worksheet_view.h"

#include "core/app_layout.h"

namespace tarvo {

bool WorksheetView::columnHidden(int column) const {
    if (column < 1 || column > 256) return false;
    // Each word holds eight columns in its low bits, so 32 words cover 256 columns. Column 10 is
    // bit 1 of word 1: 9 / 8 = 1 and 9 % 8 = 1.
    return (hiddenColumns[static_cast<size_t>((column - 1) / 8)] >> ((column - 1) % 8)) & 1;
}

void WorksheetView::setColumnHidden(int column, bool hidden) {
    if (column < 1 || column > 256) return;
    // The word and bit are found as in columnHidden; the two must stay in step. The other bits of
    // the word are kept.
    std::uint16_t& word = hiddenColumns[static_cast<size_t>((column - 1) / 8)];
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << ((column - 1) % 8));
    word =
        hidden ? static_cast<std::uint16_t>(word | bit) : static_cast<std::uint16_t>(word & ~bit);
}

int WorksheetView::widthOf(int column, const WorksheetWindow& w) const {
    // A column outside 1 to 256 counts as one without its own width. The window's default comes
    // next and the fixed default of 9 last, so the result is always above zero.
    int width = column >= 1 && column <= 256 ? columnWidth[static_cast<size_t>(column - 1)] : 0;
    if (width == 0) width = w.defaultWidth;
    return width > 0 ? width : WorksheetWindow::kDefaultColumnWidth;
}

void WorksheetView::loadImage(const WorksheetImage& image) {
    lastColumn = image.get(image::lastColumn);
    lastRow = image.get(image::lastRow);
    // Limits that cannot be used fall back to the full worksheet of 256 columns and 8192 rows.
    if (lastColumn < 1 || lastColumn > 256) lastColumn = 256;
    if (lastRow < 1) lastRow = 8192;
    for (int c = 0; c < 256; ++c)
        columnWidth[static_cast<size_t>(c)] = image.get(image::columnWidth, c);
    for (int i = 0; i < 32; ++i)
        hiddenColumns[static_cast<size_t>(i)] = image.get(image::hiddenColumns, i);
    // All three window records are read, whatever the window count says. The layout's own fields,
    // such as the screen edges and the visible columns, are left alone.
    for (int w = 1; w <= kMaxWindows; ++w) {
        WorksheetWindow& win = window(w);
        auto word = [&](uint16_t field) { return int(image.get(image::windowWord(w, field))); };
        using F = image::WindowField;
        win.firstColumn = word(F::kFirstColumn);
        win.topRow = word(F::kTopRow);
        win.titleFirstRow = word(F::kTitleFirstRow);
        win.titleLastRow = word(F::kTitleLastRow);
        win.titleFirstColumn = word(F::kTitleFirstColumn);
        win.titleLastColumn = word(F::kTitleLastColumn);
        win.defaultWidth = word(F::kDefaultWidth);
        const StoredFormat f = image.get(image::windowDefaultFormat(w));
        win.defaultFormat = {f.attr, f.style, f.picture};
        win.pointerColumn = word(F::kPointerColumn);
        win.pointerRow = word(F::kPointerRow);
        win.size = word(F::kSize);
        // An image written before the windows were set shows the top left.
        if (win.firstColumn < 1) win.firstColumn = 1;
        if (win.topRow < 1) win.topRow = 1;
        if (win.pointerColumn < 1) win.pointerColumn = 1;
        if (win.pointerRow < 1) win.pointerRow = 1;
        // A default width of 0 or 241 becomes 9, while 1 and 240 are kept.
        if (win.defaultWidth < 1 || win.defaultWidth > 240)
            win.defaultWidth = WorksheetWindow::kDefaultColumnWidth;
    }
    // Every value other than 2 means the first window, and likewise a single window for the count.
    currentWindow = image.get(image::currentWindow) == 2 ? 2 : 1;
    windowCount = image.get(image::windowCount) == 2 ? 2 : 1;
    splitVertical = image.get(image::splitVertical) != 0;
    syncScroll = image.get(image::syncScroll) != 0;
    // This is the live pointer; the pointers in the window records serve while their window is not
    // the current one.
    pointerColumn = image.get(image::pointerColumn);
    pointerRow = image.get(image::pointerRow);
    if (pointerColumn < 1) pointerColumn = 1;
    if (pointerRow < 1) pointerRow = 1;
    globalProtection = image.get(image::globalProtection) != 0;
    // What is on the screen was drawn from the old values, so no part of it can be reused.
    fullRedraw = true;
}

void WorksheetView::saveImage(WorksheetImage& image) const {
    // A width of 0 is saved as 0, not as the width it stands for, so the column goes on following
    // its window's default after the next load.
    for (int c = 0; c < 256; ++c)
        image.set(image::columnWidth, c, columnWidth[static_cast<size_t>(c)]);
    for (int i = 0; i < 32; ++i)
        image.set(image::hiddenColumns, i, hiddenColumns[static_cast<size_t>(i)]);
    for (int w = 1; w <= kMaxWindows; ++w) {
        const WorksheetWindow& win = window(w);
        auto set = [&](uint16_t field, int v) { image.set(image::windowWord(w, field), v); };
        using F = image::WindowField;
        set(F::kFirstColumn, win.firstColumn);
        set(F::kTopRow, win.topRow);
        set(F::kTitleFirstRow, win.titleFirstRow);
        set(F::kTitleLastRow, win.titleLastRow);
        set(F::kTitleFirstColumn, win.titleFirstColumn);
        set(F::kTitleLastColumn, win.titleLastColumn);
        set(F::kDefaultWidth, win.defaultWidth);
        image.set(image::windowDefaultFormat(w),
                  StoredFormat{win.defaultFormat.attr, win.defaultFormat.style,
                               win.defaultFormat.picture});
        set(F::kPointerColumn, win.pointerColumn);
        set(F::kPointerRow, win.pointerRow);
        set(F::kSize, win.size);
    }
    image.set(image::currentWindow, currentWindow);
    image.set(image::windowCount, windowCount);
    // Switches are written as 1 or 0; loading takes every nonzero value as on.
    image.set(image::splitVertical, splitVertical ? 1 : 0);
    image.set(image::syncScroll, syncScroll ? 1 : 0);
    image.set(image::pointerColumn, pointerColumn);
    image.set(image::pointerRow, pointerRow);
}

}  // namespace tarvo
