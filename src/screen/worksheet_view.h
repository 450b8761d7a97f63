// What the worksheet display works from: the windows (their place on the
// screen, the part of the worksheet each shows, titles, default width and
// format), the column widths and hidden columns, the cell pointer and the
// switches applications set (frozen display and panel, border off, pointer
// off). Loaded from and saved into the worksheet image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/format_table.h"

namespace tarvo {

class WorksheetImage;

enum class MenuStyle : std::uint8_t { kRing, kPullDown };

// One column as the layout placed it: the worksheet column, its first screen
// column and the columns it takes on screen (less than its width when it is
// a first column cut at the window's edge).
struct VisibleColumn {
    int column = 0;
    int screenColumn = 0;
    int width = 0;
    bool title = false;
};

struct WorksheetWindow {
    static constexpr int kDefaultColumnWidth = 9;

    // Screen rows and columns (1-based).
    int borderRow = 4;  // the column-border row above the cells
    int top = 5, bottom = 24;
    int left = 1, right = 76;
    int cellsLeft = 5;
    int rightEdge = 77;  // first screen column beyond the window

    // Worksheet columns and rows shown.
    int firstColumn = 1, lastShownColumn = 1;
    int topRow = 1, lastShownRow = 1;
    int titleFirstRow = 0, titleLastRow = 0;        // 0: no title rows
    int titleFirstColumn = 0, titleLastColumn = 0;  // 0: no title columns

    int defaultWidth = kDefaultColumnWidth;
    FormatEntry defaultFormat{0, 0x0100, 0};

    // Width (side by side) or height (one above the other) of the first of
    // two windows, border included; 0 lets the layout halve the screen.
    int size = 0;
    // The pointer while the window is not the current one.
    int pointerColumn = 1, pointerRow = 1;

    std::vector<VisibleColumn> visible;
    int previousTopRow = -1, previousFirstColumn = -1;
    bool previousShowHidden = false;

    int titleRowCount() const {
        return titleFirstRow > 0 && titleLastRow >= titleFirstRow ? titleLastRow - titleFirstRow + 1
                                                                  : 0;
    }
    bool hasTitleColumns() const {
        return titleFirstColumn > 0 && titleLastColumn >= titleFirstColumn;
    }
    // First screen row of the scrolling rows (below the title rows).
    int scrollTop() const { return top + titleRowCount(); }
    int scrollRows() const { return bottom - scrollTop() + 1; }
    int width() const { return right - left + 1; }
};

struct WorksheetView {
    static constexpr int kMaxWindows = 3;

    int lastColumn = 256, lastRow = 8192;
    int currentWindow = 1;
    int windowCount = 1;
    bool splitVertical = false;
    bool syncScroll = false;
    int pointerColumn = 1, pointerRow = 1;
    std::array<std::uint8_t, 256> columnWidth{};  // 0: the window's default
    std::array<std::uint16_t, 32> hiddenColumns{};
    bool showHidden = false;
    bool fullRedraw = true;

    // Switches of the running application.
    bool displayFrozen = false;  // WINDOWSOFF
    bool panelFrozen = false;    // PANELOFF
    bool borderOff = false;      // BORDERSOFF, FRAMEOFF
    bool pointerOff = false;     // CELLPOINTEROFF
    MenuStyle menuStyle = MenuStyle::kRing;
    bool wideLayout = false;
    bool mousePresent = false;
    bool globalProtection = false;

    std::array<WorksheetWindow, kMaxWindows> windows;

    WorksheetWindow& window(int w) {
        return windows[static_cast<std::size_t>(w < 1 || w > 3 ? 0 : w - 1)];
    }
    const WorksheetWindow& window(int w) const {
        return windows[static_cast<std::size_t>(w < 1 || w > 3 ? 0 : w - 1)];
    }
    WorksheetWindow& current() { return window(currentWindow); }
    const WorksheetWindow& current() const { return window(currentWindow); }

    bool columnHidden(int column) const;
    void setColumnHidden(int column, bool hidden);
    // The column's width in `w`'s terms (its own, else the window default).
    int widthOf(int column, const WorksheetWindow& w) const;

    void loadImage(const WorksheetImage& image);
    void saveImage(WorksheetImage& image) const;
};

}  // namespace tarvo
