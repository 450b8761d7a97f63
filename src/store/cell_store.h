// The cell store: every cell of the worksheet and a few internal tables, as
// one array of 12-byte records sorted by column and then row, spread over
// 16 KB pages of the page manager. Empty cells have no record. A column
// index says where each column's records begin, so a lookup is two binary
// searches (pages, then slots) and a column scan is a walk through memory.
//
// Most operations work on the *current record*: the one the last lookup or
// iteration step found. Its address stays valid until the next store call
// that locates, iterates or changes the array.
//
// Pseudo-columns above 256 hold internal tables:
//   257, 258  help index (topic texts, file positions)
//   536..     tables of the compiled application (536 from row 100: links)
//   794       work list of the file commands
//   797       named graphs   (GraphNameTable)
//   798       range names    (NameTable)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/cell_address.h"
#include "store/cell_record.h"
#include "store/format_table.h"
#include "store/name_table.h"
#include "store/text_area.h"
#include "store/text_chunks.h"

namespace tarvo {

class PageManager;
class Reporter;
class ValueStack;
class WorksheetImage;

// Columns above the worksheet that hold internal tables.
struct PseudoColumn {
    static constexpr int kHelpTopics = 257;      // rows 1..36: topic texts
    static constexpr int kHelpPositions = 258;   // rows 1..36: file positions (32-bit)
    static constexpr int kCompiledTables = 536;  // and up: tables of the compiled application
    static constexpr int kLinkFirstRow = 100;    // in column 536: link entries
    static constexpr int kFileWorkList = 794;
    static constexpr int kGraphNames = 797;
    static constexpr int kNames = 798;
};

// Error codes of the store, shown as catalogue message code + 349.
enum class StoreError : int {
    kPagesExhausted = 6,    // page numbers 0..2560 used up (fatal; raised by the page manager)
    kNameTableDamaged = 7,  // a sorted table has a row without a record (fatal)
    kTooManyGraphs = 8,     // the GraphNameTable holds 32766 entries (fatal)
    kFormatTableFull = 9,   // no free FormatTable entry after collection (fatal)
    kNotAReference = 10,    // not an address, range or range name (shown, caller goes on)
};
inline constexpr int kStoreErrorMessageBase = 349;

// Compiled formulas may refer to cells by RecordPosition. Before records
// move (createBlock, deleteBlock, sorting), such references must be turned
// back into column/row form. The formula engine implements this and
// registers it with CellStore::setReferenceConverter.
class ReferenceConverter {
  public:
    virtual ~ReferenceConverter() = default;
    // True while the compiled code holds record positions.
    virtual bool referencesResolved() const = 0;
    // Turns every record-position reference back into column/row form;
    // afterwards referencesResolved() is false until the engine resolves
    // again (before the code next runs).
    virtual void unresolveReferences() = 0;
};

// How parsed references are limited (set by the worksheet file code).
enum class ReferenceMode {
    kWorksheet,    // 1..lastColumn, 1..lastRow
    kReadingFile,  // 256 columns, 32000 rows
    kWritingFile,  // no limit check
};

class CellStore {
  public:
    CellStore(PageManager& pages, ValueStack& stack, Reporter& reporter);
    ~CellStore();
    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;

    // Empties the store: (re)initialises the page manager, so every page
    // taken before is given back; clears the column index, the format table
    // (count -1), the name and graph counts, the chunk pages and the
    // TextArea; takes the first record page, the first chunk page and the
    // first TextArea page.
    void initialize();

    // --- worksheet limits (loaded with the application)
    int lastColumn() const { return lastColumn_; }
    int lastRow() const { return lastRow_; }
    void setLimits(int lastColumn, int lastRow);

    // --- lookup and the current record
    // Finds the record holding (column, row), a row covered by a LabelRun
    // included, and makes it current. Nothing is found (and nothing changes)
    // for column < 0, column > 798 or row < 1; then insertionPosition() is
    // where a record for the cell would go.
    bool cellLocate(int column, int row);
    // Makes the record at `position` current (record-position references of
    // compiled formulas); false when the position is beyond the array.
    bool selectPosition(RecordPosition position);

    bool hasCurrent() const { return current_ != nullptr; }
    // The current record; only while hasCurrent().
    const CellRecord& current() const { return *current_; }
    uint16_t currentFlags() const { return current_->flags; }
    int currentRow() const { return current_->row; }
    int currentColumn() const { return currentColumn_; }
    RecordPosition currentPosition() const { return RecordPosition::ofIndex(currentIndex_); }
    // After a failed cellLocate: where a record for the cell belongs.
    RecordPosition insertionPosition() const { return insertPos_; }
    // The column and row last asked for.
    CellAddress lastAsked() const { return asked_; }
    // Forgets the current record (and unpins its page).
    void clearCurrent();

    // --- iteration over one column
    // Returned when an iteration has no further record.
    static constexpr int kEnd = 0;
    // Makes the record that holds `row`, else the next one of the column,
    // current and returns its row (kEnd when there is none). columnNext then
    // continues after it.
    int columnStart(int column, int row);
    // The same without reading a record: the next columnNext yields the
    // record that holds `row`, else the next one.
    void columnStartQuiet(int column, int row);
    // The next record of the column becomes current; returns its row, or
    // kEnd past the column's last record.
    int columnNext() {
        // The common step, inline: the next record lies on the page walked
        // last, that page is still the pinned one, and nothing has moved.
        const long idx = iterNext_;
        if (idx < iterLimit_ && pinGeneration_ == iterPinGeneration_ &&
            moveGeneration_ == iterMoveGeneration_) {
            CellRecord* r = iterBase_ + (idx - iterPageFirst_);
            current_ = r;
            currentIndex_ = idx;
            currentColumn_ = iterColumn_;
            iterNext_ = idx + 1;
            iterRow_ = r->row;
            iterRunLast_ = r->lastRow();
            return r->row;
        }
        return columnNextStep();
    }
    // Like columnNext, but yields each row a LabelRun covers in turn (the run
    // record staying current).
    int columnNextRow();

    // --- iteration over a range
    // Visits the existing records of `range` (corners in any order): column
    // by column, rows ascending. Each call to rangeNextRecord makes the next
    // one current; false when there are no more.
    void rangeStart(const CellRange& range);
    bool rangeNextRecord();
    // Visits every cell from `from` to `to`, existing or not: row by row,
    // columns from from.column towards to.column (either direction), rows
    // likewise. Each rangeNextCell locates the cell (hasCurrent() tells if
    // it exists) and stores its address in `cell`; false when all cells have
    // been visited. rangeCellsDone() turns true as the last cell is visited.
    void rangeCellsStart(CellAddress from, CellAddress to);
    bool rangeNextCell(CellAddress* cell);
    bool rangeCellsDone() const { return cellsDone_; }

    // --- writing the current record
    // Writes flags. Changing a record between a text kind (string value or
    // label outside the TextArea) and any other kind drops the old payload
    // (returning its chunks), so a text is never read from number bytes.
    void setFlags(uint16_t flags);
    // Write the payload; the caller sets the kind bits. On a record that
    // holds a text, the text is released first and the kind becomes integer
    // or double.
    void setInteger(int32_t value);
    void setDouble(double value);
    // Stores a text into the current label or string record; runLength 0 for
    // an ordinary record, n >= 2 for a LabelRun of n rows (the run bit of a
    // label follows runLength). A record of a number kind becomes a string
    // value. A text kept in the TextArea may be up to 16380 bytes, one in
    // chunks up to 13644 (both are cut there: all chunks of a text share one
    // chunk page).
    void setText(const void* text, int length, int runLength = 0);
    // An ordinary (one-row) text. A run's text goes through the form above,
    // so that a call with two arguments always means (text, length).
    void setText(std::string_view text) { setText(text.data(), static_cast<int>(text.size()), 0); }
    // Copies the current record's text into `buffer` (at most `capacity`
    // bytes) and returns the text's length (for a run without its count).
    int getText(void* buffer, int capacity);
    std::string getText();
    // Stores the stack entry at `level` as the current record's value: small
    // and long integers as 32-bit integers, doubles as doubles, texts as
    // string values, NA and ERR as those states. Only the kind and state
    // bits and the payload change.
    void storeStackValue(int level);

    // --- pushing onto the ValueStack
    // The text of a label or string record (an empty text otherwise).
    void pushCellText();
    // The value as a typed entry: double, long, string, NA, ERR; a record
    // without a value pushes an empty text. No current record: empty text.
    void pushCellValue();
    // A label's text preceded by its prefix character (only the prefix when
    // it has no value); ERR and NA push those values; other kinds push their
    // value as pushCellValue does.
    void pushLabelWithPrefix();

    // --- creating and removing records
    // Creates a record (the given flags and row, zero payload) for every cell
    // of the block that has none; a LabelRun covering a cell counts as one.
    void createBlock(int firstColumn, int firstRow, int lastColumn, int lastRow, uint16_t flags);
    // Makes sure (column, row) has a record of its own (creating it with
    // `flags` when missing; a LabelRun covering it is split as by
    // splitRunForValue) and makes it current. False for a cell outside the
    // store's columns and rows.
    bool ensureCell(int column, int row, uint16_t flags);
    // Removes every record inside `block`; runs reaching out of it are cut.
    void deleteBlock(const CellRange& block);
    // Opens rows fromRow..toRow in one column: rows at or below fromRow move
    // down by n = toRow - fromRow + 1; a run reaching fromRow - 1 or beyond
    // grows by n.
    void shiftRows(int column, int fromRow, int toRow);
    // Closes the gap after rows firstRow..lastRow of one column were removed:
    // rows below lastRow move up by n; runs across the gap are shortened.
    void closeRows(int column, int firstRow, int lastRow);

    // --- labels (with run merging)
    // Stores a label at (column, row). `flags` gives the marks and attributes;
    // the kind becomes label, protection is set. A leading prefix character
    // (' " ^ \ |) sets the alignment and is dropped; without one the cell's
    // old alignment stays. Equal labels in adjacent rows merge into runs.
    void storeLabel(int column, int row, uint16_t flags, std::string_view text);
    // Before a value is entered into a cell covered by a run: splits the run
    // so that the cell has a record of its own (a filler label).
    void splitRunForValue(int column, int row);
    // Splits the LabelRun holding (column, row) into one label record per
    // row, each with the run's text, so that rows can be moved one by one.
    void splitRun(int column, int row);
    // Writes the current record's flags and payload exactly as given,
    // without releasing a text the record held: for moving record contents
    // from cell to cell, where every text ends up owned by exactly one record.
    void setRawContents(uint16_t flags, const uint8_t (&payload)[8]);

    // --- formats
    FormatTable& formats() { return formats_; }
    const FormatTable& formats() const { return formats_; }
    FormatEntry& workingFormat() { return workingFormat_; }
    // Index of the working FormatEntry, added when new. A full table is
    // collected first (entries no record of columns 0..256 uses are freed);
    // still full is StoreError 9.
    int internFormat();
    // internFormat, then the index goes into the low byte of the current
    // record's flags. A label keeps its low byte: there it holds the label's
    // attributes (alignment, run bit, TextArea bit), not a format.
    int applyFormat();
    // A label's record has no room for a format, so the format of a value
    // cell that an entry turns into a label is kept beside the record: a
    // value entered there later (or an erase) gets it back. Moving rows in
    // a column forgets what was kept below the move.
    void keepFormatUnderLabel(int column, int row, const FormatEntry& format);
    std::optional<FormatEntry> takeFormatUnderLabel(int column, int row);

    // --- positions
    // Column whose records contain `position`, or -1 beyond the array end.
    int columnOfPosition(RecordPosition position) const;
    const ColumnIndex& columnIndex() const { return index_; }

    // --- references and address texts
    void setReferenceMode(ReferenceMode mode) { referenceMode_ = mode; }
    ReferenceMode referenceMode() const { return referenceMode_; }
    ReferenceLimits referenceLimits() const;
    // Reads the top ValueStack text as a cell address (the stack is left as
    // it is).
    bool parseCellReference(CellAddress* out);
    // Reads the top ValueStack text as a range, else as a range name (upper
    // cased; a stored last row of -1 means lastRow). Neither: false, and
    // StoreError 10 is shown unless `silent`. The stack is left as it is.
    bool parseRange(CellRange* out, bool silent = false);
    // Append "B12" / "A1..B5" to the top ValueStack text.
    void pushAddressText(int column, int row);
    void pushRangeText(const CellRange& range);

    // --- range names and named graphs
    NameTable& names() { return names_; }
    GraphNameTable& graphNames() { return graphs_; }
    // Row of the name (1..count) or -(row) where it would be inserted.
    int nameFind(std::string_view name) { return names_.find(name); }
    // The name's range, a last row of -1 read as lastRow.
    bool nameRange(std::string_view name, CellRange* out);
    bool nameDelete(std::string_view name) { return names_.remove(name); }

    // --- moving records
    void setReferenceConverter(ReferenceConverter* converter) { converter_ = converter; }
    // Called before records of the array move (also by sorting): when the
    // move touches worksheet columns, resolved references are converted back.
    void prepareRecordMove(int firstColumn);
    // Counts moves of records; a change tells a holder of positions that
    // they may be stale.
    uint32_t moveGeneration() const { return moveGeneration_; }

    // --- read-only scans (pages read from swap are not written back)
    void beginReadOnlyScan();
    void endReadOnlyScan();

    // --- the TextArea (long texts and compiled code)
    TextArea& textArea() { return textArea_; }

    // --- worksheet image: the store's fields (name and graph counts, column
    // index, format table, limits, the store's work word)
    void saveImage(WorksheetImage& image) const;
    // Replaces index, formats, counts and limits; then allocates the record
    // pages up to the new array end (zeroed) so the loader can fill the
    // records with recordForLoad. False, and the store left empty, when the
    // image's column index is not well formed (positions out of order, not
    // on a record, or beyond the page numbers).
    bool loadImage(const WorksheetImage& image);
    // The record at `position` for the loader (nullptr for a position that
    // is not on a record); valid until the next store call. The records
    // after it on the same page follow it in memory.
    CellRecord* recordForLoad(RecordPosition position);

    // --- errors
    // Shows message code + 349; codes other than 10 then end the program.
    void raise(StoreError code);

    // --- figures and checks
    long recordCount() const { return index_.totalRecords(); }
    ChunkStore& chunkStore() { return chunks_; }
    int recordPageCount() const { return recordPages_; }

  private:
    // Record access.
    CellRecord* recordAt(RecordPosition p, bool forWrite) const;
    CellRecord* writableCurrent();
    void makeCurrent(int column, RecordPosition p, CellRecord* r);
    // Position of the record holding `row` in `column` (true), else of the
    // first record below it or the column's end (false).
    bool findInColumn(int column, int row, RecordPosition* pos);
    void ensureRecordPages(long records);
    void readRecords(long first, long count, CellRecord* out);
    void writeRecords(long first, long count, const CellRecord* in);
    void moveRecords(long from, long to, long count);
    void shiftIndex(int firstEntry, long delta);

    // Texts of records (the record may be a copy in host memory).
    void releaseText(CellRecord* r);
    void writeText(CellRecord* r, const uint8_t* text, int length, int runLength);
    int readText(const CellRecord* r, uint8_t* buffer, int capacity);
    std::string recordText(const CellRecord* r);
    void makeSingleLabel(CellRecord* r);
    void setRunLength(CellRecord* r, int length);

    // Label runs.
    bool sameLabel(const CellRecord* r, uint16_t flags, std::string_view text);
    bool mergeWithNeighbours(int column, int row, uint16_t flags, std::string_view text,
                             bool cellHasRecord);

    void collectFormats();
    int columnNextStep();

    PageManager& pages_;
    ValueStack& stack_;
    Reporter& reporter_;
    ColumnIndex index_;
    // Per column, the page its last lookup ended in (only ever a guess,
    // checked before use).
    uint16_t pageHint_[ColumnIndex::kEntries] = {};
    // The column the last position was found in: positions asked for in
    // array order mostly lie in it.
    mutable int columnHint_ = 0;
    FormatTable formats_;
    FormatEntry workingFormat_;
    std::map<std::pair<int, int>, FormatEntry> formatsUnderLabels_;  // (column, row)
    void forgetFormatsUnderLabels(int column, int fromRow);
    TextArea textArea_;
    ChunkStore chunks_;
    NameTable names_;
    GraphNameTable graphs_;
    ReferenceConverter* converter_ = nullptr;
    ReferenceMode referenceMode_ = ReferenceMode::kWorksheet;
    uint32_t moveGeneration_ = 0;
    uint16_t workWord_ = 0;
    int lastColumn_ = kWorksheetColumns;
    int lastRow_ = 8192;
    int recordPages_ = 0;

    // Current record.
    CellAddress asked_{};
    CellRecord* current_ = nullptr;
    int currentColumn_ = -1;
    long currentIndex_ = 0;  // index of the current record
    RecordPosition insertPos_{};
    int pinnedPage_ = -1;
    uint32_t pinGeneration_ = 0;  // changes whenever the pinned page does
    // Column iteration.
    int iterColumn_ = -1;
    long iterNext_ = 0;               // index of the next record
    int iterRow_ = 0;                 // columnNextRow: last row yielded
    int iterFloor_ = 0;               // first row wanted after a start
    int iterRunLast_ = 0;             // last row of the record last yielded
    CellRecord* iterBase_ = nullptr;  // record 0 of the page being walked
    int iterPage_ = -1;
    long iterPageFirst_ = 0;  // index of that page's record 0
    long iterLimit_ = 0;      // the fast step runs below this index
    uint32_t iterMoveGeneration_ = 0;
    uint32_t iterPinGeneration_ = 0;
    // Range iteration.
    CellRange range_{};
    int rangeColumn_ = 0;
    bool rangeActive_ = false;
    bool rangeColumnOpen_ = false;
    RecordPosition rangeNext_{};
    CellAddress cellsFrom_{}, cellsTo_{}, cellsAt_{};
    bool cellsDone_ = true;
};

}  // namespace tarvo
