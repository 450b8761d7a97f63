// Recalculation of the formula chain. The compiled formulas of an
// application form one chain laid out in calculation order: each formula is
// a head (its own cell and the length of its code) followed by its code, the
// chain goes on in other code blocks through CONTINUE and ends with the
// chain-end word. A recalculation runs the chain from its start.
//
// A short list of changed cells keeps a small change cheap: while it holds
// at most 31 cells, each formula is first only scanned for a reference to
// one of them and evaluated only on a hit, and every formula evaluated adds
// its own cell, so that later formulas depending on it follow. A longer list,
// a request for a full recalculation or the full-from position turn the pass
// into a full one. Cells the user or a macro wrote a value into (the
// entry-made mark) keep that value: the chain skips their formulas.
//
// Every change of a cell's content (entry, macro and data commands, files)
// goes through noteChangedCell; recalculate then runs the chain.
//
// A selective pass does not walk the whole chain: an index of the chain's
// readers (which formulas refer to which cells and ranges, which are always
// recomputed) gives the formulas that may refer to a listed cell, and those
// are scanned and evaluated in chain order, each evaluated formula bringing
// in the readers of its own cell. What is evaluated, in which order, with
// which values, is what a scan of every formula would give; a list that
// overflows goes on as a full pass from there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "formula/dependency_index.h"
#include "formula/evaluator.h"
#include "store/cell_address.h"
#include "store/cell_record.h"
#include "store/row_shift.h"

namespace tarvo {

class CellStore;

// How a pass treats the chain's formulas.
enum class RecalcMode : uint8_t {
    kNone,       // nothing changed: no formula is evaluated
    kSelective,  // scan each formula, evaluate those that refer to a listed cell
    kFull,       // evaluate every formula
};

// What the last recalculation did.
struct RecalcStatistics {
    RecalcMode mode = RecalcMode::kNone;  // how it began
    bool becameFull = false;  // a selective pass turned full (list overflow, full-from position)
    int passes = 0;           // 0 without a chain; more than 1 while iterating
    long formulas = 0;        // formula heads of the chain (one pass)
    long evaluated = 0;       // chain formulas evaluated, all passes
    long lastPassEvaluated = 0;
    long skipped = 0;      // entry-made or missing cells, all passes
    long scanned = 0;      // formulas scanned against the list, all passes
    bool damaged = false;  // a pass stopped at code that is not a chain
};

class Recalculation {
  public:
    static constexpr int kChangedCells = ChangedCellList::kCapacity;

    // The evaluator must run on the store's stack and over the store; the
    // chain's blocks are read through `blocks`, which the evaluator is given
    // too (CONTINUE inside a formula).
    Recalculation(CellStore& store, Evaluator& evaluator, CodeBlocks& blocks);
    Recalculation(const Recalculation&) = delete;
    Recalculation& operator=(const Recalculation&) = delete;

    // --- the chain, kept with the worksheet
    // Where its first head lies; without a chain recalculate does nothing.
    void setChain(CodePosition start) {
        chain_ = start;
        chainChanged();
    }
    void clearChain() {
        chain_.reset();
        chainChanged();
    }
    bool hasChain() const { return chain_.has_value(); }
    std::optional<CodePosition> chainStart() const { return chain_; }

    // --- iteration (worksheet settings): while on, a recalculation runs
    // `count` passes. A user can set 1 to 50; a count from a file outside
    // that range counts as the nearest of the two, so that a damaged file
    // cannot make every recalculation run thousands of passes.
    static constexpr int kMinIterations = 1;
    static constexpr int kMaxIterations = 50;
    void setIteration(bool on, int count) {
        iterationOn_ = on;
        iterationCount_ = std::clamp(count, kMinIterations, kMaxIterations);
    }
    int iterationCount() const { return iterationCount_; }

    // --- what the next recalculation looks at
    // The one entry point for every change of a cell's content.
    void noteChangedCell(int column, int row) { changed_.add(column, row); }
    // Cells moved or replaced wholesale (sort, row insertion and deletion,
    // erasing or loading the worksheet): the next pass is full.
    void requestFullRecalculation() { fullRequested_ = true; }
    bool fullRecalculationRequested() const { return fullRequested_; }
    // From the formula whose head lies at `head` on, the next recalculation
    // evaluates every formula (commands that recalculate part of the chain).
    void setFullFrom(CodePosition head) { fullFrom_ = head; }
    const ChangedCellList& changedCells() const { return changed_; }
    // True when a recalculation now would evaluate something.
    bool pending() const { return fullRequested_ || !changed_.empty() || fullFrom_.has_value(); }

    // --- the readers index
    // The index is read from the chain's code once, on the first selective
    // pass, and holds while the code stays as it is: entries, values written
    // by macros and commands, records that move or are copied leave it true.
    // Whoever rewrites the chain's code (references adjusted after a move,
    // a copy, a row inserted or deleted; a chain replaced in its blocks)
    // calls chainChanged() afterwards, and the next selective pass reads
    // the index again. setChain and clearChain call it themselves.
    void chainChanged() { indexState_ = IndexState::kStale; }
    // Rows were inserted into or deleted from the worksheet: every row
    // reference of the chain's code follows, the index is read again and
    // the next pass is full. False when the chain could not be walked whole.
    bool shiftRows(const RowChange& change);
    // Off: selective passes scan every formula of the chain (for
    // comparisons; on by default).
    void setReadersIndex(bool on) { indexOn_ = on; }
    // Off: every list function sums its whole range (for comparisons; on by
    // default).
    void setRangeReuse(bool on) { rangeReuse_ = on; }
    // The index, read now when it is stale; empty when the chain cannot be
    // read whole (selective passes then scan).
    const DependencyIndex* readersIndex();

    // Told the cell of every formula evaluated, in the order they are.
    void setEvaluationObserver(std::function<void(int column, int row)> observer) {
        observer_ = std::move(observer);
    }

    // Runs the chain as the list and the requests say, then empties the
    // list and clears the requests (the full-from position included).
    void recalculate();

    // Told when a recalculation starts running the chain (true) and when it
    // is done (false): the mode indicator shows the calculating state.
    void setCalculatingNotice(std::function<void(bool running)> notice) {
        calculating_ = std::move(notice);
    }

    // Recalculates only the chain's formulas whose cells lie in `range`, in
    // row order (each row left to right) or, `byColumns`, in column order
    // (each column top to bottom), whatever their order in the chain. The
    // pass runs `passes` times, or fewer when `done`, asked after each pass,
    // says so. Entry-made cells keep their values; formulas outside the
    // range are left as they are. Returns the passes run.
    int recalculateRange(const CellRange& range, bool byColumns, int passes,
                         const std::function<bool()>& done = {});

    const RecalcStatistics& statistics() const { return stats_; }
    // The number of formulas in the chain (walked, nothing evaluated); -1
    // when the chain is damaged.
    long chainLength();

  private:
    struct Head;
    class Walk;
    enum class IndexState : uint8_t { kStale, kReady, kUnreadable };

    RecalcMode startingMode() const;
    void runPass(RecalcMode mode);
    void runChainFrom(CodePosition start);
    void runIndexedPass(const DependencyIndex& index);
    void queueReaders(const DependencyIndex& index, int column, int row,
                      DependencyIndex::Formula from);
    void queue(DependencyIndex::Formula formula);
    bool buildIndex();
    std::optional<CodePosition> runDue(const Head& head, bool& evaluated);
    bool readStep(CodePosition at, uint16_t& word, Head& head, uint16_t& next);
    std::optional<CodePosition> skipCode(CodePosition start, DependencyIndex* index = nullptr,
                                         DependencyIndex::Formula formula = 0);
    std::optional<CodePosition> skipFormula(const Head& head);
    std::optional<CodePosition> nextAfter(const EvaluationEnd& end, const Head& head);
    bool formulaHits(const Head& head, std::optional<CodePosition>& next);
    std::optional<CodePosition> evaluateFormula(const Head& head, RecordPosition cell,
                                                uint32_t generation);

    CellStore& store_;
    Evaluator& evaluator_;
    CodeBlocks& blocks_;
    std::optional<CodePosition> chain_;
    bool iterationOn_ = false;
    int iterationCount_ = kMinIterations;
    ChangedCellList changed_;
    bool fullRequested_ = false;
    std::optional<CodePosition> fullFrom_;
    RecalcStatistics stats_;
    std::function<void(bool)> calculating_;
    RecalcMode mode_ = RecalcMode::kNone;  // of the pass running
    std::function<void(int, int)> observer_;

    bool indexOn_ = true;
    bool rangeReuse_ = true;
    IndexState indexState_ = IndexState::kStale;
    DependencyIndex index_;
    // The formulas an indexed pass has still to look at, least first, and
    // the pass that last queued each one.
    std::priority_queue<DependencyIndex::Formula, std::vector<DependencyIndex::Formula>,
                        std::greater<>>
        due_;
    std::vector<uint32_t> queuedIn_;
    uint32_t passSerial_ = 0;
};

}  // namespace tarvo
