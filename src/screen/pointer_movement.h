// Moves the cell pointer of the current window for the movement keys and
// keeps the window's view in step: arrows (with hidden columns, the restrict
// range and titles), End followed by an arrow, Scroll Lock, PgUp and PgDn,
// Home and End, Tab and Shift-Tab through tab-stop cells or by screenfuls,
// F6 between two windows, the walks of the input range and of the
// drill-down restriction, and automatic titles. Queued movement keys are
// taken at once, so a burst of them costs one redraw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/app_layout.h"
#include "core/message_numbers.h"
#include "platform/keyboard.h"
#include "screen/worksheet_view.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class KeyReader;

// Values of the drill-down restriction.
namespace drill {
inline constexpr int kOff = 0;
inline constexpr int kOn = -1;
inline constexpr int kRightward = 99;  // stays on after each move
// Any other positive value: being set up; on after the first move.
}  // namespace drill

// The pointer state the movement adds to the windows.
struct PointerState {
    // Per window: where its pointer may go; unset means the whole worksheet.
    std::array<StoredRange, WorksheetView::kMaxWindows> restrictRange{};
    bool endMode = false;
    int autoTitleColumn = 0, autoTitleRow = 0;  // 0: none
    bool noTabStops = false;
    // The worksheet's input mode: the pointer stays on unprotected cells of
    // this range (active while its first row is not 0).
    StoredRange inputRange{};
    int drillRestriction = drill::kOff;

    bool inputRangeActive() const { return inputRange.firstRow != 0; }
    bool drillActive() const { return drillRestriction != drill::kOff; }
};

// What movement needs from the rest of the system.
class PointerHost {
  public:
    virtual ~PointerHost() = default;
    virtual void beep() = 0;
    virtual void showMessage(int number) = 0;
    virtual bool macroRunning() const = 0;
    // The mode shown (READY, POINT, FIND, ...).
    virtual int mode() const = 0;
    virtual bool scrollLock() = 0;
    // Before each move: the recalculation the Enter setting asks for.
    virtual void beforeMove() {}
    // The columns and rows window `w` shows, for its first column and top
    // row as they now stand.
    virtual void layoutColumns(int w) = 0;
    // The pointer kept inside the current window's shown rows and columns.
    virtual void clampPointer() = 0;
    // Draws what the moves changed (a full redraw when the view asks).
    virtual void redraw() = 0;
    // The END indicator changed.
    virtual void statusChanged() = 0;
    // The input range ended (the answering flag cleared, screen redrawn).
    virtual void inputRangeEnded() = 0;
    // WAIT shown while the drill-down walk searches.
    virtual void setSearching(bool) {}
    // FIND mode: the query moves to matching records; false when the key
    // is refused there.
    virtual bool findMove(KeyCode) { return false; }
};

class PointerMovement {
  public:
    PointerMovement(WorksheetView& view, PointerState& state, CellStore& store, KeyReader& keys,
                    PointerHost& host);

    // True for Tab, Shift-Tab, F6, Home, Up, PgUp, Left, Right, End, Down
    // and PgDn.
    static bool isMovementKey(KeyCode key);

    // Carries out one movement key (and the movement keys queued behind
    // it), then draws once.
    void movePointer(KeyCode key);
    // Makes the current window show the pointer.
    void scrollToPointer();

    // The title commands (and automatic titles).
    bool setColumnTitles();
    bool setRowTitles();
    void clearColumnTitles();
    void clearRowTitles();

    // The restrict range of the current window, clamped to the worksheet.
    CellRange restrictRange() const;

  private:
    enum class Step { kUp, kDown, kLeft, kRight };

    void moveOnce(KeyCode key);
    void arrow(KeyCode key);
    void ordinaryArrow(KeyCode key);
    bool endArrow(KeyCode key);
    bool scrollLockArrow(KeyCode key);
    void pageUp();
    void pageDown();
    void home();
    void endKey();
    void tab(bool forward);
    void tabByScreenful(bool forward);
    void nextWindow();
    void restrictedWalk(KeyCode key, bool drillDown);
    void autoTitlesAfter(int oldColumn, int oldRow);
    void refuse(KeyCode key);

    bool usable(int column) const;
    bool titleRowsShown() const;
    bool titleColumnsShown() const;
    // The first row and column the pointer may reach outside POINT mode.
    int minimumRow() const;
    int minimumColumn() const;
    bool pointMode() const;
    // Column `from` stepped by `delta`, past unusable columns; 0 when the
    // step leaves `range`.
    int stepColumn(int from, int delta, const CellRange& range) const;
    bool cellEmpty(int column, int row);
    bool tabStop(int column, int row);
    bool unprotected(int column, int row);
    bool drillDownCell(int column, int row);
    // Screen columns window `win` has for its scrolling columns.
    int scrollingWidth(const WorksheetWindow& win) const;

    // The next cell after `from` in reading order (rows, then columns) or in
    // column order, forwards or backwards, wrapping within `range`, that
    // satisfies `wanted`; `from` itself is the last one tried.
    template <typename Wanted>
    std::optional<CellAddress> findInReadingOrder(CellAddress from, bool forward,
                                                  const CellRange& range, Wanted wanted);
    template <typename Wanted>
    std::optional<CellAddress> findInColumnOrder(CellAddress from, bool forward,
                                                 const CellRange& range, Wanted wanted);

    WorksheetView& view_;
    PointerState& state_;
    CellStore& store_;
    KeyReader& keys_;
    PointerHost& host_;
};

}  // namespace tarvo
