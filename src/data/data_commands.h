// The data commands: fill and distribution, data tables, sort and query.
// They work on the worksheet through the same world as the worksheet
// commands (store, prompts, host) and need three more things: the formula
// engine (texts evaluated as formulas, criteria tested per record), the
// recalculation (a table recalculates once per substituted value) and, for
// the query's FIND mode, the screen and keys of the running program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_layout.h"
#include "formula/functions_database.h"
#include "macro/command_dispatch.h"
#include "macro/worksheet_commands.h"
#include "platform/keyboard.h"
#include "store/cell_address.h"

namespace tarvo {

class EntryFormulas;
struct FormatSettings;
class Evaluator;
class Recalculation;

// Messages of the data commands.
namespace data_msg {
inline constexpr int kFillRange = 190;
inline constexpr int kFillStart = 191;
inline constexpr int kFillStep = 192;
inline constexpr int kFillStop = 193;
inline constexpr int kSortRange = 194;
inline constexpr int kPrimaryKey = 195;
inline constexpr int kSecondaryKey = 196;
inline constexpr int kKeyOutside = 197;
inline constexpr int kSortOrder = 253;
inline constexpr int kTooManyTables = 184;
inline constexpr int kTableRange = 185;
inline constexpr int kTableTooSmall = 186;
inline constexpr int kTableLabelMissing = 187;
inline constexpr int kNoTable = 188;
inline constexpr int kTableLabelUnusable = 189;
inline constexpr int kInputCell1 = 257;
inline constexpr int kInputCell2 = 258;
inline constexpr int kQueryInput = 230;
inline constexpr int kQueryCriteria = 231;
inline constexpr int kQueryOutput = 232;
inline constexpr int kOutputFull = 234;
inline constexpr int kDistributionValues = 235;
inline constexpr int kDistributionBins = 236;
}  // namespace data_msg

// What the query's FIND mode needs from the running program: the mode
// indicator, the row highlight, the keys and a cell entry on a record. The
// sort shows its WAIT indicator through it too.
class FindScreen {
  public:
    virtual ~FindScreen() = default;
    virtual int mode() const = 0;
    virtual void setMode(int mode) = 0;
    // Highlights `range` in place of the cell pointer (none: the pointer).
    virtual void setHighlight(std::optional<CellRange> range) = 0;
    virtual void redraw() = 0;
    // Nothing when the input has ended.
    virtual std::optional<KeyCode> readKey() = 0;
    // A cell entry on the current cell, started by `first` (EDIT opens
    // the cell's content).
    virtual void startEntry(KeyCode first) = 0;
};

struct DataEngine {
    EntryFormulas& formulas;
    Evaluator& evaluator;
    Recalculation& recalc;
    // The number settings a typed criterion number is read with; may be
    // null (plain decimal numbers).
    const FormatSettings* numberSettings = nullptr;
};

// One key column of a sort: column and order (1 descending, 2 ascending).
struct SortKey {
    int column = 0;  // 0: none
    int order = 2;
};

// Sorts the rows of `range` by the keys in place; `fixed` holds one byte
// per column of the range (nonzero: the column stays). Returns the
// permutation it applied (entry i: the offset of the row that now stands
// at position i). Exposed for the file chooser and for tests.
std::vector<uint16_t> sortRows(CellStore& store, const CellRange& range, SortKey primary,
                               SortKey secondary, const std::vector<uint8_t>& fixed);

// The text a prompt offers for a stored range: one address for one cell,
// empty when the range is not set.
std::string storedRangeText(const StoredRange& range);

// The heap sort of a permutation of 0..n under `greater(i, j)`, which
// yields whichever of the two permutation indexes sorts later (i when
// equal).
template <class Greater>
void heapSortPermutation(std::vector<uint16_t>& p, Greater greater);

class DataCommands {
  public:
    DataCommands(CommandWorld world, DataEngine engine);

    // Puts every handler of these commands into `dispatch`.
    void registerIn(CommandDispatch& dispatch);

    // The FIND-mode screen; without one, find beeps and the sort shows no
    // WAIT.
    void setFindScreen(FindScreen* screen) { find_ = screen; }

    // The TABLE key: chooses a table and computes it.
    void runDataTable();
    // The QUERY key: the last of find, extract, unique or delete again.
    void repeatQuery();
    // FIND mode's movement keys; false when the key is refused.
    bool findMove(KeyCode key);

  private:
    // fill and distribution
    MenuResult fill();
    MenuResult distribution();
    // tables
    MenuResult defineTable(int number);
    MenuResult deleteTable();
    MenuResult resetTable();
    int chooseTable();
    // sort
    MenuResult sortKeyTexts();
    MenuResult sortRange();
    MenuResult sortKey(int number);
    MenuResult sortReset();
    MenuResult sortGo();
    // query
    MenuResult queryRange(int number);
    MenuResult queryRun(int number);
    MenuResult queryReset();
    MenuResult queryFind();
    MenuResult queryExtract(bool unique);
    MenuResult queryDelete();

    // A range through the POINT prompt; nothing on Escape or a text that is
    // not a reference.
    std::optional<CellRange> askRange(int prompt, const StoredRange& offered,
                                      bool* invalid = nullptr);
    // A number typed on the entry line (a formula or a date is evaluated).
    std::optional<double> askValue(int prompt, double offered);
    // Writes a number into a cell; 0 or the refusal's message.
    int writeNumber(int column, int row, double value);
    void noteChanged(int column, int row);
    // The value the cell holds as a number (nothing for labels, blanks and
    // errors); `numeric` tells a number from everything else.
    std::optional<double> numberAt(int column, int row);

    // The compiled criteria test of the stored ranges; false when a range
    // is missing or the criteria do not compile (it beeps).
    bool prepareQuery(bool needOutput);
    bool testRecord(int offset);
    // Evaluates a table's formula cell onto the stack.
    void evaluateTableFormula(int column, int row);

    CommandWorld w_;
    DataEngine e_;
    FindScreen* find_ = nullptr;

    // Working state of a query command while it runs.
    struct QueryRun {
        bool active = false;
        CellRange input{};
        std::vector<uint8_t> code;
        int record = -1;
        int direction = 1;
    } query_;
    // The sort's key texts (not saved).
    std::string primaryText_, secondaryText_;
};

template <class Greater>
void heapSortPermutation(std::vector<uint16_t>& p, Greater greater) {
    if (p.size() < 2) return;
    const long n = long(p.size()) - 1;
    auto siftDown = [&](long k, long last) {
        while (last >= 1 && k <= (last - 1) / 2) {
            long c = 2 * k + 1;
            if (c != last) c = greater(c, c + 1);
            if (greater(k, c) == k) return;
            std::swap(p[k], p[c]);
            k = c;
        }
    };
    for (long k = (n - 1) / 2; k >= 0; --k) siftDown(k, n);
    long last = n;
    while (last != 0) {
        std::swap(p[0], p[last]);
        --last;
        siftDown(0, last);
    }
}

}  // namespace tarvo
