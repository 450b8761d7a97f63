// Row insertion and deletion across all worksheet columns, with everything
// that names rows following: the cells, the compiled formulas, the range
// names, the named graphs and the graph, print, window and data-command
// settings, the data tables and the worksheet's last row.
#pragma once

#include <cstdint>
#include <functional>

#include "data/data_commands.h"
#include "store/row_shift.h"

namespace tarvo {

namespace rows_msg {
inline constexpr int kInsertPrompt = 281;
inline constexpr int kDeletePrompt = 282;
inline constexpr int kFixedRow = 283;  // followed by the number of fixed rows
inline constexpr int kTooManyRows = 289;
}  // namespace rows_msg

// The worksheet never has more rows than this.
inline constexpr int kMaxWorksheetRows = 32000;

// A stored range after a row change; a range that lay wholly in deleted
// rows is cleared (its first column becomes 0). Unset ranges stay unset.
void shiftStoredRange(StoredRange& range, const RowChange& change);

// The rows moving, without questions or messages: the cells, the compiled
// chain (through the recalculation, which also reads its index again), the
// stored ranges and the last row.
class WorksheetRows {
  public:
    WorksheetRows(CellStore& store, WorksheetImage& image, WorksheetView& view,
                  Recalculation& recalc)
        : store_(store), image_(image), view_(view), recalc_(recalc) {}

    // Opens rows first..last (the caller has checked the row limit).
    void insert(int first, int last);
    // Removes rows first..last (at most up to the last row).
    void remove(int first, int last);

  private:
    void setLastRow(int lastRow);
    void shiftSettings(const RowChange& change);
    void shiftNames(const RowChange& change);
    void shiftGraphs(const RowChange& change);
    void shiftTables(const RowChange& change);
    void shiftWindows(const RowChange& change);
    // Inserted rows take the formats of the cells beside them.
    void formatNewRows(int first, int last);

    CellStore& store_;
    WorksheetImage& image_;
    WorksheetView& view_;
    Recalculation& recalc_;
};

class RowCommands {
  public:
    // `busy` shows WAIT (true) while the rows move and the mode before it
    // again (false); may be empty.
    RowCommands(CommandWorld world, DataEngine engine, std::function<void(bool)> busy = {})
        : w_(world),
          rows_(world.store, world.image, world.view, engine.recalc),
          busy_(std::move(busy)) {}

    void registerIn(CommandDispatch& dispatch);

    // The work of the commands once the rows are known: 0, or the message
    // that refused them (shown).
    int insertRows(int first, int last);
    int deleteRows(int first, int last);

  private:
    MenuResult command(bool insert);
    // The checks both commands make; 0 or the message shown.
    int refusal(bool insert, int first, int count);
    void begin();
    void end();

    CommandWorld w_;
    WorksheetRows rows_;
    std::function<void(bool)> busy_;
};

}  // namespace tarvo
