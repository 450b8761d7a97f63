// Draws the worksheet windows: the layout of one or two windows, the columns
// each window shows, the column border and the row numbers, rows drawn right
// to left so that long labels spill into empty neighbours (and tails of
// labels reach in from columns left of the window), the colours of cells,
// and the cell pointer. Redraws choose the cheapest way that is right: a
// full redraw, a scroll with only the exposed rows drawn, nothing, or the
// rows that show one worksheet row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/cell_text.h"
#include "screen/screen.h"
#include "screen/worksheet_view.h"
#include "store/cell_address.h"
#include "store/cell_record.h"

namespace tarvo {

class CellStore;
class Clock;
class TextSlots;
struct FormatSettings;

// Why the pointer is not to be painted now, besides the view's own switches.
struct PointerContext {
    bool findMode = false;       // FIND shows the found record instead
    bool anchoredRange = false;  // POINT with an anchored range shows its highlight
};

class WorksheetDisplay {
  public:
    WorksheetDisplay(Screen& screen, CellStore& store, WorksheetView& view,
                     const FormatSettings& settings, const TextSlots& slots, const Clock& clock);

    // Window layout for the line count, menu style, border switch and split
    // now in force; sets the usable area of the screen geometry and asks
    // for a full redraw.
    void layoutWindows();
    // The columns window `w` shows; for the current window the first
    // column moves right until the pointer's column is among them.
    void layoutColumns(int w);

    // The windows, each in the cheapest right way (full, scroll, nothing).
    void drawWindows();
    // The pointer kept inside the current window's shown rows and columns.
    void clampPointer();
    // Paints the pointer over the current cell (unless something keeps it
    // off) and places the cursor in its middle column.
    void paintPointer(const PointerContext& context = {});
    // Puts back what the pointer covered, and the border colours.
    void removePointer();
    bool pointerPainted() const { return pointer_.painted; }
    // The range prompt's highlight: while set, the cells of the range shown
    // in the current window are painted in its place of the pointer.
    void setHighlight(std::optional<CellRange> range) { highlight_ = range; }
    const std::optional<CellRange>& highlight() const { return highlight_; }

    // After one cell changed: the screen rows showing the pointer's row, in
    // every window.
    void redrawPointerRow(const PointerContext& context = {});
    // Rows of `w` that show worksheet row `row` drawn again.
    void redrawRow(int w, int row);

    // The page number '#' stands for in window titles.
    void setPageNumber(int page) { pageNumber_ = page; }
    // The row cache speeds up walking down the rows; off, every cell is
    // looked up on its own (tests compare the two).
    void setRowCacheEnabled(bool on) { cacheEnabled_ = on; }
    // Store lookups done by the drawing (figures for tests and benchmarks).
    long lookups() const { return lookups_; }

    // The name of a column in the border: "A".."Z", then two letters.
    static std::string columnName(int column);
    // The screen row that shows worksheet row `row` in `w`, or 0.
    int screenRowOf(const WorksheetWindow& w, int row) const;

  private:
    struct CellAt {
        bool exists = false;
        CellRecord record{};
    };
    struct CacheEntry {
        bool valid = false;
        bool atEnd = false;
        RecordPosition position{};
        int firstRow = 0, lastRow = 0;
        int lastAsked = 0;
    };

    void drawWindow(int w);
    void drawFull(WorksheetWindow& win);
    void drawColumnBorder(int w);
    void drawRowNumber(const WorksheetWindow& win, int screenRow, int row, bool highlighted);
    void drawRow(const WorksheetWindow& win, int row, int screenRow);
    void drawTail(const WorksheetWindow& win, int row, int screenRow, int scrollStart, int& free);
    void blankRow(const WorksheetWindow& win, int screenRow);
    void syncWindows();
    std::uint8_t cellColour(const CellRecord& record, const CellFormat& format) const;
    // Looks the cell up, through the row cache when `slot` >= 0.
    CellAt lookUp(int column, int row, int slot);
    std::string textOf(const CellRecord& record, const CellFormat& format, int width);
    void resetCache(size_t slots);
    const VisibleColumn* visibleColumn(const WorksheetWindow& win, int column) const;
    void paintBorderHighlight(bool highlighted);
    void paintRangeHighlight(const CellRange& range);

    Screen& screen_;
    CellStore& store_;
    WorksheetView& view_;
    const FormatSettings& settings_;
    const TextSlots& slots_;
    const Clock& clock_;
    int pageNumber_ = 1;

    struct PointerMark {
        bool painted = false;
        bool range = false;  // a range highlight rather than the pointer
        int window = 1;
        int row = 0, column = 0, width = 0;  // screen position
        int worksheetRow = 0, worksheetColumn = 0;
        std::vector<std::uint16_t> saved;
        // Cells under a range highlight: row, column and the saved cell.
        struct Saved {
            int row, column;
            std::uint16_t cell;
        };
        std::vector<Saved> rangeSaved;
    } pointer_;
    std::optional<CellRange> highlight_;

    bool cacheEnabled_ = true;
    std::vector<CacheEntry> cache_;
    std::uint32_t cacheGeneration_ = 0;
    long lookups_ = 0;
};

}  // namespace tarvo
