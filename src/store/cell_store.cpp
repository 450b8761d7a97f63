/*
 * Keeps worksheet cells as fixed-size records, ordered by column and then by row, in consecutive
 * pages, with a column index that holds where each column's records start. A lookup makes the
 * record that covers a cell current and pins its page, and the setters and push methods then work
 * on that current record. Equal labels in neighbouring rows can share one record, a run, which has
 * to be split before one of its cells can take another content. Texts lie in the record's payload,
 * in the chunk store or in the text area, as the record's flags say. Inserting or deleting records
 * moves everything behind them and shifts the index, which drops the current record, so callers
 * locate their cell again afterwards.
 */
#include "store/cell_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/app_layout.h"
#include "core/ascii.h"
#include "core/reporter.h"
#include "store/page_manager.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

constexpr const char* kModule = "CELLSTORE";

// Stored into a cell of a run before a value overwrites it: matches no label.
constexpr int kFillerLength = 25;
constexpr uint8_t kFillerByte = 0xFF;

// Column 0 is a valid store column, although rows start at 1, and columns beyond the worksheet
// count up to kLastStoreColumn.
bool validColumn(int column) {
    return column >= 0 && column <= kLastStoreColumn;
}

// How a record's payload holds text; a change of layout drops the text.
enum class TextLayout { kNone, kChunks, kRunChunks, kTextArea };

// The kind is tested first because the run and text-area flags only mean something for a label. A
// string and a plain label share one layout, so a record can change between them and keep its
// text.
TextLayout layoutOf(uint16_t flags) {
    uint16_t kind = flags & CellFlags::kKindMask;
    if (kind == CellFlags::kKindString) return TextLayout::kChunks;
    if (kind != CellFlags::kKindLabel) return TextLayout::kNone;
    if (flags & CellFlags::kLabelInTextArea) return TextLayout::kTextArea;
    return (flags & CellFlags::kLabelRun) ? TextLayout::kRunChunks : TextLayout::kChunks;
}

// memcpy that may be handed an empty (null) buffer.
void copyBytes(void* to, const void* from, long n) {
    if (n > 0) std::memcpy(to, from, size_t(n));
}

// The payload is all zero, so a blank text record has length 0 and no chunk address. The row must
// fit 16 bits; createBlock() clamps it before coming here.
CellRecord blankRecord(uint16_t flags, int row) {
    CellRecord r{};
    r.flags = flags;
    r.row = static_cast<int16_t>(row);
    return r;
}

}  // namespace

CellStore::CellStore(PageManager& pages, ValueStack& stack, Reporter& reporter)
    : pages_(pages),
      stack_(stack),
      reporter_(reporter),
      textArea_(pages),
      chunks_(pages),
      names_(*this),
      graphs_(*this) {}

CellStore::~CellStore() = default;

// Order matters here: the page manager is reset first, and the records take their first page
// before the chunk store and the text area set themselves up. That gives page 0 to the records.
void CellStore::initialize() {
    pages_.pageInit();
    formatsUnderLabels_.clear();
    current_ = nullptr;
    pinnedPage_ = -1;
    currentColumn_ = -1;
    iterColumn_ = -1;
    rangeActive_ = false;
    cellsDone_ = true;
    index_.clear();
    formats_.clear();
    names_.setCount(0);
    graphs_.setCount(0);
    // With the count back at 0, ensureRecordPages() below asks for page 0 again and checks that it
    // gets it.
    recordPages_ = 0;
    workWord_ = 0;
    // The hook captures this store, so the page manager must not call it once the store is gone.
    pages_.setSwapShortageHook([this] { pages_.pageRelease(textArea_.currentPage()); });
    ensureRecordPages(1);
    chunks_.initialize();
    textArea_.initialize();
}

// Out-of-range limits are pulled in rather than refused: a last row of 0 becomes 1 and one of
// 40000 becomes 32767, the largest row a record's 16-bit field can hold.
void CellStore::setLimits(int lastColumn, int lastRow) {
    lastColumn_ = std::clamp(lastColumn, 1, kWorksheetColumns);
    lastRow_ = std::clamp(lastRow, 1, 32767);
}

// ---------------------------------------------------------------- records

CellRecord* CellStore::recordAt(RecordPosition p, bool forWrite) const {
    // The cast only gives both branches one type. A caller that passes forWrite = false must not
    // write through the result, as the page was fetched for reading.
    uint8_t* base =
        forWrite ? pages_.pageForWrite(p.page) : const_cast<uint8_t*>(pages_.pageForRead(p.page));
    return reinterpret_cast<CellRecord*>(base + p.offset);
}

// Fetches the current record again by its position, this time for writing. The setters call it
// once more after releaseText(), because work in the chunk store may fetch other pages and leave
// an older pointer behind. There must be a current record.
CellRecord* CellStore::writableCurrent() {
    current_ = recordAt(currentPosition(), true);
    return current_;
}

// r must be the record at p. Pinning its page is what lets current_ stay a plain pointer between
// calls.
void CellStore::makeCurrent(int column, RecordPosition p, CellRecord* r) {
    current_ = r;
    currentIndex_ = p.index();
    currentColumn_ = column;
    // Records on the page that is already pinned need no new pin, and pinGeneration_ then stays
    // the same, so an iteration can tell that its page is still the pinned one.
    if (pinnedPage_ != p.page) {
        pages_.pinPage(p.page);
        pinnedPage_ = p.page;
        ++pinGeneration_;
    }
}

// currentIndex_ keeps its old value; a null current_ alone says that there is no current record.
void CellStore::clearCurrent() {
    current_ = nullptr;
    currentColumn_ = -1;
    if (pinnedPage_ >= 0) {
        pages_.unpin();
        pinnedPage_ = -1;
        ++pinGeneration_;
    }
}

void CellStore::ensureRecordPages(long records) {
    // Rounds up to whole pages and asks for at least one, so an empty store still has a page to
    // address. One record more than a full page needs two pages. Pages are only added here, not
    // given back.
    long needed = std::max(1L, (records + kRecordsPerPage - 1) / kRecordsPerPage);
    while (recordPages_ < needed) {
        PageNumber p = pages_.pageNewBottom();
        // Record pages are the only bottom pages, so they come in order.
        if (p != recordPages_) reporter_.fatalInternal(kModule, __LINE__);
        ++recordPages_;
    }
}

void CellStore::readRecords(long first, long count, CellRecord* out) {
    while (count > 0) {
        RecordPosition p = RecordPosition::ofIndex(first);
        // A piece ends at the page's last record, because the next page need not follow this one
        // in memory.
        long n = std::min(count, long(kRecordsPerPage) - p.offset / kRecordBytes);
        std::memcpy(out, pages_.pageForRead(p.page) + p.offset, n * kRecordBytes);
        out += n;
        first += n;
        count -= n;
    }
}

void CellStore::writeRecords(long first, long count, const CellRecord* in) {
    while (count > 0) {
        RecordPosition p = RecordPosition::ofIndex(first);
        long n = std::min(count, long(kRecordsPerPage) - p.offset / kRecordBytes);
        std::memcpy(pages_.pageForWrite(p.page) + p.offset, in, n * kRecordBytes);
        in += n;
        first += n;
        count -= n;
    }
}

// Moves `count` records from index `from` to index `to`, in pieces that lie
// within one page at each end. Each piece passes through a buffer of ours,
// so no two pages need to be addressable at once.
void CellStore::moveRecords(long from, long to, long count) {
    if (count <= 0 || from == to) return;
    std::vector<CellRecord> piece(kRecordsPerPage);
    auto roomBefore = [](long end) {
        // Counts the records from the start of the page holding record end - 1 up to end. Taking 1
        // off first makes an end on a page boundary belong to the page before: 2 * kRecordsPerPage
        // gives a full page, kRecordsPerPage + 1 gives 1.
        return end - ((end - 1) / kRecordsPerPage) * kRecordsPerPage;
    };
    auto roomAfter = [](long start) { return kRecordsPerPage - start % kRecordsPerPage; };
    // Moving up copies the last records first. Where the two areas overlap, copying from the front
    // would overwrite records that have not been read yet.
    if (to > from) {
        long remaining = count;
        while (remaining > 0) {
            long n =
                std::min({remaining, roomBefore(from + remaining), roomBefore(to + remaining)});
            readRecords(from + remaining - n, n, piece.data());
            writeRecords(to + remaining - n, n, piece.data());
            remaining -= n;
        }
    } else {
        // Moving down is the mirror case: the front goes first, so each write lands on records
        // already copied or on free space.
        long done = 0;
        while (done < count) {
            long n = std::min({count - done, roomAfter(from + done), roomAfter(to + done)});
            readRecords(from + done, n, piece.data());
            writeRecords(to + done, n, piece.data());
            done += n;
        }
    }
}

// The end entry is shifted too, as it marks where the last column stops. A negative delta closes a
// gap after a deletion.
void CellStore::shiftIndex(int firstEntry, long delta) {
    for (int e = firstEntry; e <= ColumnIndex::kEndEntry; ++e)
        index_.set(e, index_.start(e).advancedBy(delta));
}

// ---------------------------------------------------------------- lookup

bool CellStore::findInColumn(int column, int row, RecordPosition* pos) {
    // On success *pos is the record that starts at the row or the run that covers it. On failure
    // *pos is where a record for this row would have to be inserted to keep the column sorted. The
    // search picks a page first and then a slot in it, so few pages are touched.
    RecordPosition s = index_.start(column), e = index_.end(column);
    if (s == e) {
        *pos = s;
        return false;
    }
    const long first = s.index();
    const long last = e.index() - 1;
    // Pages: the last page whose first record lies at or above the row.
    int lo = s.page;
    int hi = RecordPosition::ofIndex(last).page;
    // Lookups come in runs down a column (the chain, a range, the display),
    // so the page the last one ended in mostly holds the next: trying it
    // first touches one page instead of a search's several, each of them an
    // EMS mapping or a swap read once the store is large.
    if (int hint = pageHint_[column]; hint >= lo && hint <= hi && lo < hi) {
        // The column's first and last pages may also hold records of its neighbours, so the ends
        // are clipped to this column before any row is compared.
        const long hintFirst = std::max(first, long(hint) * kRecordsPerPage);
        const long hintLast = std::min(last, long(hint) * kRecordsPerPage + kRecordsPerPage - 1);
        const auto* base = reinterpret_cast<const CellRecord*>(pages_.pageForRead(uint16_t(hint)));
        const long pageFirst = long(hint) * kRecordsPerPage;
        // The hint counts only if the row lies between this column's first and last record on that
        // page, or if no later page exists. A row in a gap between two pages, or inside a run that
        // is the last record of its page, goes to the full search.
        if (base[hintFirst - pageFirst].row <= row &&
            (hint == hi || base[hintLast - pageFirst].row >= row))
            lo = hi = hint;
    }
    // The middle is rounded up so that lo = mid always makes progress: with lo 3 and hi 4 it is 4,
    // while rounding down would give 3 again and never end.
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;  // above the column's first page: offset 0 is ours
        int r = recordAt({uint16_t(mid), 0}, false)->row;
        if (r < row) {
            lo = mid;
        } else if (r > row) {
            hi = mid - 1;
        } else {
            *pos = {uint16_t(mid), 0};
            return true;
        }
    }
    // Slots of that page: the last record whose row is not greater.
    const long pageFirst = long(lo) * kRecordsPerPage;
    long a = std::max(first, pageFirst);
    long b = std::min(last, pageFirst + kRecordsPerPage - 1);
    const CellRecord* base = reinterpret_cast<const CellRecord*>(pages_.pageForRead(uint16_t(lo)));
    long found = -1;
    // In a column without gaps a row lies as far from the page's first
    // record of the column as their rows differ: one look finds it there.
    if (const long guess = a + (row - base[a - pageFirst].row);
        guess >= a && guess <= b && base[guess - pageFirst].row == row) {
        // If the page's first record of the column has row 5, row 9 is looked for 4 slots further
        // on. A gap or a run in between makes the row comparison fail, and the binary search does
        // the work instead.
        found = guess;
        a = b + 1;
    }
    while (a <= b) {
        long m = (a + b) / 2;
        if (base[m - pageFirst].row <= row) {
            found = m;
            a = m + 1;
        } else {
            b = m - 1;
        }
    }
    pageHint_[column] = uint16_t(lo);
    // This happens only on the column's first page, since any later page is chosen because it
    // starts at or above the row. The new record therefore belongs at the column's very start.
    if (found < 0) {
        *pos = s;
        return false;
    }
    const CellRecord& rec = base[found - pageFirst];
    // A run starting at row 3 with 4 rows covers rows 3 to 6: row 5 finds it, while row 7 misses
    // and gets the position right after it.
    if (rec.row == row || (rec.isRun() && row <= rec.lastRow())) {
        *pos = RecordPosition::ofIndex(found);
        return true;
    }
    *pos = RecordPosition::ofIndex(found + 1);
    return false;
}

bool CellStore::cellLocate(int column, int row) {
    // Inside a run the current record's row differs from the row asked for, so the question is
    // kept. storeStackValue() needs it to know which cell of the run to replace.
    asked_ = {static_cast<int16_t>(column), static_cast<int16_t>(row)};
    if (!validColumn(column) || row < 1) {
        clearCurrent();
        insertPos_ = {};
        return false;
    }
    RecordPosition pos;
    if (findInColumn(column, row, &pos)) {
        makeCurrent(column, pos, recordAt(pos, true));
        return true;
    }
    clearCurrent();
    insertPos_ = pos;
    return false;
}

bool CellStore::selectPosition(RecordPosition position) {
    // The position comes from the caller, so it has to lie before the end of the records and on a
    // record boundary. The row noted as asked for is the record's first one, even if it is a run.
    int column = columnOfPosition(position);
    if (column < 0 || position.offset % kRecordBytes != 0 || position.offset > kLastRecordOffset) {
        clearCurrent();
        return false;
    }
    makeCurrent(column, position, recordAt(position, true));
    asked_ = {static_cast<int16_t>(column), current_->row};
    return true;
}

int CellStore::columnOfPosition(RecordPosition position) const {
    if (position >= index_.arrayEnd()) return -1;
    // The last column whose records start at or before the position (of
    // empty columns that start there, the last).
    const int hint = columnHint_;
    // An empty column can never match here, because its start equals its end. A hint left over
    // from before records moved is harmless, as it is tested against the present index.
    if (index_.start(hint) <= position && position < index_.end(hint)) return hint;
    int lo = 0, hi = kLastStoreColumn;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        // Going right on equal starts skips empty columns: if columns 3 and 4 are empty and start
        // where column 5 does, a position there gives 5, the column that has the record.
        if (index_.start(mid) <= position) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    columnHint_ = lo;
    return lo;
}

// ---------------------------------------------------------------- iteration

int CellStore::columnStart(int column, int row) {
    columnStartQuiet(column, row);
    return columnNext();
}

// Sets the iteration just before the first record that covers or follows the row, without making
// anything current. An invalid column is noted as -1, and the first step then reports kEnd.
void CellStore::columnStartQuiet(int column, int row) {
    iterColumn_ = validColumn(column) ? column : -1;
    iterRow_ = 0;
    iterFloor_ = std::max(row, 1);
    iterRunLast_ = 0;
    iterLimit_ = 0;
    if (iterColumn_ < 0) return;
    RecordPosition next;
    findInColumn(column, iterFloor_, &next);
    iterNext_ = next.index();
}

// Steps are counted as record indexes: a position is two 16-bit halves, and
// rebuilding one per step costs more than the step itself.
int CellStore::columnNextStep() {
    const long idx = iterNext_;
    iterLimit_ = 0;
    if (iterColumn_ < 0 || idx >= index_.end(iterColumn_).index()) {
        clearCurrent();
        iterRunLast_ = 0;
        return kEnd;
    }
    RecordPosition p = RecordPosition::ofIndex(idx);
    CellRecord* r = recordAt(p, true);
    makeCurrent(iterColumn_, p, r);
    iterPage_ = p.page;
    iterPageFirst_ = long(p.page) * kRecordsPerPage;
    // Stepping back by the record's slot number gives the address of the page's slot 0, from which
    // other records of the page can be reached by index.
    iterBase_ = r - (idx - iterPageFirst_);
    // Both counters are remembered so that a later step can notice a changed pin or moved records,
    // either of which makes the cached page address useless.
    iterPinGeneration_ = pinGeneration_;
    iterMoveGeneration_ = moveGeneration_;
    iterNext_ = idx + 1;
    iterRow_ = std::max<int>(r->row, iterFloor_);
    // The floor matters only for the first record, which may be a run that starts above the
    // requested row. Clearing it lets later records count from their own rows.
    iterFloor_ = 0;
    iterRunLast_ = r->lastRow();
    // iterBase_ reaches only records of this page, and the column may end before the page does, so
    // the nearer of the two ends is the limit.
    iterLimit_ = std::min(index_.end(iterColumn_).index(), iterPageFirst_ + kRecordsPerPage);
    // For a run that starts above the requested row this is the run's own first row, while
    // iterRow_ holds the requested one.
    return r->row;
}

// Visits every covered row, where the record steps visit each run once. Started at row 5 with a
// run over rows 3 to 6, it returns 5, then 6, then goes on to the next record.
int CellStore::columnNextRow() {
    if (iterColumn_ >= 0 && iterRow_ < iterRunLast_) {
        ++iterRow_;
        RecordPosition p = RecordPosition::ofIndex(iterNext_ - 1);
        // The caller may have located another cell since the last row, so the run's record, the
        // one just before iterNext_, is made current again.
        if (!current_ || currentIndex_ != iterNext_ - 1)
            makeCurrent(iterColumn_, p, recordAt(p, true));
        return iterRow_;
    }
    if (columnNext() == kEnd) return kEnd;
    return iterRow_;
}

void CellStore::rangeStart(const CellRange& range) {
    range_ = CellRange::spanning(range.first, range.last);
    range_.first.column = static_cast<int16_t>(std::max<int>(range_.first.column, 0));
    range_.last.column = static_cast<int16_t>(std::min<int>(range_.last.column, kLastStoreColumn));
    range_.first.row = static_cast<int16_t>(std::max<int>(range_.first.row, 1));
    rangeColumn_ = range_.first.column;
    // Clamping can leave the corners crossed, for example first row 1 and last row 0. Such a range
    // contains nothing, and the first call to rangeNextRecord() returns false.
    rangeActive_ = range_.first.column <= range_.last.column && range_.first.row <= range_.last.row;
    rangeColumnOpen_ = false;
}

bool CellStore::rangeNextRecord() {
    // Goes down one column after another and leaves empty cells out. The first record of a column
    // may be a run that starts above the range but reaches into it. rangeNext_ is a record
    // position kept between calls, so records must not be inserted or deleted during the walk.
    while (rangeActive_) {
        if (rangeColumn_ > range_.last.column) break;
        if (!rangeColumnOpen_) {
            findInColumn(rangeColumn_, range_.first.row, &rangeNext_);
            rangeColumnOpen_ = true;
        }
        // The position found may already be the next column's first record, so the column's end
        // has to be checked before the record's row is looked at.
        if (rangeNext_ < index_.end(rangeColumn_)) {
            CellRecord* r = recordAt(rangeNext_, true);
            if (r->row <= range_.last.row) {
                makeCurrent(rangeColumn_, rangeNext_, r);
                rangeNext_ = rangeNext_.next();
                return true;
            }
        }
        ++rangeColumn_;
        rangeColumnOpen_ = false;
    }
    rangeActive_ = false;
    clearCurrent();
    return false;
}

// The corners are kept in the given order, as they set the direction of the walk.
void CellStore::rangeCellsStart(CellAddress from, CellAddress to) {
    cellsFrom_ = from;
    cellsTo_ = to;
    cellsAt_ = from;
    cellsDone_ = false;
}

bool CellStore::rangeNextCell(CellAddress* cell) {
    if (cellsDone_) return false;
    // Columns change fastest, each time towards the end corner. From column 3, row 2 to column 2,
    // row 3 the cells come as (3,2), (2,2), (3,3), (2,3).
    CellAddress at = cellsAt_;
    if (cell) *cell = at;
    if (at.column != cellsTo_.column) {
        cellsAt_.column = static_cast<int16_t>(at.column + (cellsTo_.column > at.column ? 1 : -1));
    } else if (at.row != cellsTo_.row) {
        cellsAt_.column = cellsFrom_.column;
        cellsAt_.row = static_cast<int16_t>(at.row + (cellsTo_.row > at.row ? 1 : -1));
    } else {
        cellsDone_ = true;
    }
    // The cell is reported whether or not it has a record; for an empty one there is no current
    // record afterwards.
    cellLocate(at.column, at.row);
    return true;
}

// ---------------------------------------------------------------- texts

void CellStore::releaseText(CellRecord* r) {
    // Text-area texts are left as they are, since writeText() can use their space again. For the
    // others, clearing the length and the chunk address keeps a second call from releasing the
    // same chunks twice.
    TextLayout layout = layoutOf(r->flags);
    if (layout == TextLayout::kChunks || layout == TextLayout::kRunChunks) {
        int count = ChunkStore::chunkCount(r->storedLength());
        if (count > 0) chunks_.release(r->word(3), r->word(2), count);
        r->setWord(0, 0);
        r->setWord(2, 0);
        r->setWord(3, 0);
    }
}

void CellStore::writeText(CellRecord* r, const uint8_t* text, int length, int runLength) {
    // A text-area record uses all four payload words: length, space taken, offset and page. Page 0
    // means that no text is stored yet, which cannot be confused with a real place because page 0
    // belongs to the records.
    if (r->inTextArea()) {
        if (length > TextArea::kUsableBytes) length = TextArea::kUsableBytes;
        // Bytes 6-7 remember the space a text took, so a shorter text written
        // over it can say its own length and a longer one may still reuse it.
        int space = r->word(3) != 0 ? std::max(r->word(0), r->word(1)) : 0;
        // A text of 40 bytes replaced by one of 10 keeps its space of 40, so a later one of 30
        // still goes to the same place. One of 50 is appended elsewhere and the space becomes 50.
        if (space > 0 && length <= space) {
            textArea_.write({r->word(3), r->word(2)}, text, length);
        } else {
            TextPosition at = textArea_.append(text, length);
            r->setWord(2, at.offset);
            r->setWord(3, at.page);
            space = length;
        }
        r->setWord(0, static_cast<uint16_t>(length));
        r->setWord(1, static_cast<uint16_t>(space));
        return;
    }
    // A run keeps its row count in word 1, and the stored length includes those two bytes: "abc"
    // has stored length 3 as a single label and 5 in a run. Readers take the 2 off again.
    bool run = runLength > 0;
    int limit = ChunkStore::kMaxStoredLength - (run ? 2 : 0);
    if (length > limit) length = limit;
    int stored = run ? length + 2 : length;
    int count = ChunkStore::chunkCount(stored);
    // The old payload is gone from here on, so the text must not point into it and its chunks must
    // have been released before.
    std::memset(r->payload, 0, sizeof r->payload);
    r->setWord(0, static_cast<uint16_t>(stored));
    if (run) r->setWord(1, static_cast<uint16_t>(runLength));
    if (count == 0) {
        copyBytes(r->payload + (run ? 4 : 2), text, length);
        return;
    }
    // With chunks in use, a text without a run count keeps its first two bytes in word 1. In a run
    // that word holds the count, so all bytes go to the chunks.
    int inRecord = run ? 0 : 2;
    copyBytes(r->payload + 2, text, inRecord);
    uint16_t page, first;
    chunks_.store(text + inRecord, length - inRecord, count, &page, &first);
    r->setWord(2, first);
    r->setWord(3, page);
}

// Returns the text's full length even if the buffer took less of it, so a caller can see that the
// text was cut.
int CellStore::readText(const CellRecord* r, uint8_t* buffer, int capacity) {
    TextLayout layout = layoutOf(r->flags);
    if (layout == TextLayout::kNone) return 0;
    if (layout == TextLayout::kTextArea) {
        int length = r->word(0);
        if (r->word(3) != 0)
            textArea_.read({r->word(3), r->word(2)}, buffer, std::min(length, capacity));
        return length;
    }
    bool run = layout == TextLayout::kRunChunks;
    int stored = r->storedLength();
    // A blank record can carry the run flag with a stored length of 0; without the lower bound its
    // length would come out as -2.
    int length = run ? std::max(stored - 2, 0) : stored;
    int count = ChunkStore::chunkCount(stored);
    if (count == 0) {
        copyBytes(buffer, r->payload + (run ? 4 : 2), std::min(length, capacity));
        return length;
    }
    int inRecord = run ? 0 : 2;
    if (capacity >= length) {
        copyBytes(buffer, r->payload + 2, inRecord);
        chunks_.read(r->word(3), r->word(2), length - inRecord, count, buffer + inRecord);
    } else {
        // Reading chunks takes no capacity and delivers the whole text, so for a small buffer it
        // goes to a temporary first and is then cut.
        std::vector<uint8_t> all(length);
        copyBytes(all.data(), r->payload + 2, inRecord);
        chunks_.read(r->word(3), r->word(2), length - inRecord, count, all.data() + inRecord);
        copyBytes(buffer, all.data(), capacity);
    }
    return length;
}

std::string CellStore::recordText(const CellRecord* r) {
    TextLayout layout = layoutOf(r->flags);
    if (layout == TextLayout::kNone) return {};
    int length =
        layout == TextLayout::kRunChunks ? std::max(r->storedLength() - 2, 0) : r->storedLength();
    std::string s(length, '\0');
    readText(r, reinterpret_cast<uint8_t*>(s.data()), length);
    return s;
}

// The text is read while the run flag is still set, because that flag tells where its bytes lie.
// Callers pass a copy of the record and write it back afterwards, since storing the text may fetch
// other pages.
void CellStore::makeSingleLabel(CellRecord* r) {
    std::string text = recordText(r);
    releaseText(r);
    r->flags &= uint16_t(~CellFlags::kLabelRun);
    writeText(r, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), 0);
}

// A length below 2 turns the run into a single label. Changing between single label and run stores
// the text again, since the row count takes up two bytes of the layout.
void CellStore::setRunLength(CellRecord* r, int length) {
    if (length < 2) {
        if (r->isRun()) makeSingleLabel(r);
        return;
    }
    if (!r->isRun()) {
        std::string text = recordText(r);
        releaseText(r);
        r->flags |= CellFlags::kLabelRun;
        writeText(r, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), length);
        return;
    }
    // From one run length to another only the count changes; the text and its chunks stay where
    // they are.
    r->setWord(1, static_cast<uint16_t>(length));
}

// ---------------------------------------------------------------- writing

void CellStore::setFlags(uint16_t flags) {
    if (!current_) return;
    CellRecord* r = writableCurrent();
    // With the same layout the payload survives, so a string that becomes a plain label keeps its
    // text.
    if (layoutOf(r->flags) != layoutOf(flags)) {
        releaseText(r);
        r = writableCurrent();
        // Otherwise the bytes of an old number would be taken for a text length and a chunk
        // address.
        std::memset(r->payload, 0, sizeof r->payload);
    }
    r->flags = flags;
}

void CellStore::setInteger(int32_t value) {
    if (!current_) return;
    CellRecord* r = writableCurrent();
    if (layoutOf(r->flags) != TextLayout::kNone) {
        // Must come before the payload is overwritten, because the payload holds the only address
        // of the text's chunks.
        releaseText(r);
        r = writableCurrent();
        r->flags = uint16_t((r->flags & ~CellFlags::kKindMask) | CellFlags::kKindInteger);
    }
    std::memset(r->payload, 0, sizeof r->payload);
    r->setInteger(value);
}

void CellStore::setDouble(double value) {
    if (!current_) return;
    CellRecord* r = writableCurrent();
    if (layoutOf(r->flags) != TextLayout::kNone) {
        releaseText(r);
        r = writableCurrent();
        r->flags = uint16_t((r->flags & ~CellFlags::kKindMask) | CellFlags::kKindDouble);
    }
    r->setDouble(value);
}

void CellStore::setText(const void* text, int length, int runLength) {
    if (!current_) return;
    if (length < 0) length = 0;
    CellRecord* r = writableCurrent();
    // A number becomes a string here, with its payload cleared so that releaseText() below finds
    // no chunks to give back.
    if (layoutOf(r->flags) == TextLayout::kNone) {
        r->flags = uint16_t((r->flags & ~CellFlags::kKindMask) | CellFlags::kKindString);
        std::memset(r->payload, 0, sizeof r->payload);
    }
    // Only labels outside the text area can be runs, and a run has at least two rows; any other
    // request for a run stores a plain text.
    bool run = runLength >= 2 && r->isLabel() && !r->inTextArea();
    // A text-area record keeps its old place and space, which writeText() compares with the new
    // length.
    if (!r->inTextArea()) releaseText(r);
    r = writableCurrent();
    if (r->isLabel()) {
        if (run) {
            r->flags |= CellFlags::kLabelRun;
        } else {
            r->flags &= uint16_t(~CellFlags::kLabelRun);
        }
    }
    // The text may come from a page the chunk store is about to replace.
    const uint8_t* from = static_cast<const uint8_t*>(text);
    uint8_t small[256];
    std::vector<uint8_t> large;
    uint8_t* copy = small;
    if (length > int(sizeof small)) {
        large.assign(from, from + length);
        copy = large.data();
    } else {
        copyBytes(small, from, length);
    }
    writeText(r, copy, length, run ? runLength : 0);
}

int CellStore::getText(void* buffer, int capacity) {
    if (!current_) return 0;
    return readText(current_, static_cast<uint8_t*>(buffer), capacity);
}

std::string CellStore::getText() {
    if (!current_) return {};
    return recordText(current_);
}

void CellStore::storeStackValue(int level) {
    if (!current_) return;
    // A value belongs to one cell, so a run is split first and the cell, which then has its own
    // record, is located again.
    if (current_->isRun()) {
        int column = currentColumn_;
        // An iteration can make a run current without a question being noted, and the row last
        // asked for may then lie outside it. The run's first row is used in that case.
        int row = current_->covers(asked_.row) ? asked_.row : current_->row;
        splitRunForValue(column, row);
        if (!cellLocate(column, row)) return;
    }
    CellRecord* r = writableCurrent();
    releaseText(r);
    r = writableCurrent();
    // Picked up before the flags are replaced: only the bits in kKeptOnStore outlive the old
    // content.
    uint16_t kept = r->flags & CellFlags::kKeptOnStore;
    std::memset(r->payload, 0, sizeof r->payload);
    // A level outside the stack stores an error value instead of reading past the stack.
    ValueTag tag = level >= 1 && level <= stack_.level() ? stack_.tagAt(level) : ValueTag::kErr;
    switch (tag) {
        case ValueTag::kSmall:
            r->flags = kept | CellFlags::kKindInteger;
            r->setInteger(stack_.smallAt(level));
            break;
        case ValueTag::kLong:
            r->flags = kept | CellFlags::kKindInteger;
            r->setInteger(stack_.longAt(level));
            break;
        case ValueTag::kDouble:
        case ValueTag::kFpu:
            r->flags = kept | CellFlags::kKindDouble;
            r->setDouble(stack_.doubleAt(level));
            break;
        case ValueTag::kText: {
            r->flags = kept | CellFlags::kKindString;
            std::string_view t = stack_.textAt(level);
            std::vector<uint8_t> copy(t.begin(), t.end());
            writeText(r, copy.data(), int(copy.size()), 0);
            break;
        }
        case ValueTag::kNA:
            r->flags = kept | CellFlags::kStateNA;
            break;
        default:
            r->flags = kept | CellFlags::kStateErr;
            break;
    }
}

// ---------------------------------------------------------------- pushing

void CellStore::pushCellText() {
    // A number or a missing cell pushes an empty text, so the stack gets exactly one value either
    // way.
    if (current_ && layoutOf(current_->flags) != TextLayout::kNone) {
        std::string t = recordText(current_);
        stack_.pushBytes(t.data(), t.size());
    } else {
        stack_.pushEmptyText();
    }
}

void CellStore::pushCellValue() {
    if (!current_) {
        stack_.pushEmptyText();
        return;
    }
    // The state goes before the kind, because an error or NA cell has nothing of use in its
    // payload, whatever its kind bits say.
    switch (current_->state()) {
        case CellFlags::kStateErr:
            stack_.pushErr();
            return;
        case CellFlags::kStateNA:
            stack_.pushNA();
            return;
        case CellFlags::kStateNoValue:
            stack_.pushEmptyText();
            return;
        default:
            break;
    }
    switch (current_->kind()) {
        case CellFlags::kKindDouble:
            stack_.pushDouble(current_->doubleValue());
            break;
        case CellFlags::kKindInteger:
            stack_.pushLong(current_->integerValue());
            break;
        default:
            pushCellText();
            break;
    }
}

void CellStore::pushLabelWithPrefix() {
    if (!current_ || !current_->isLabel()) {
        pushCellValue();
        return;
    }
    switch (current_->state()) {
        case CellFlags::kStateErr:
            stack_.pushErr();
            return;
        case CellFlags::kStateNA:
            stack_.pushNA();
            return;
        default:
            break;
    }
    char prefix = labelPrefix(current_->flags);
    // A label without a value still has an alignment, so the prefix alone is pushed.
    if (current_->state() == CellFlags::kStateNoValue) {
        stack_.pushBytes(&prefix, 1);
        return;
    }
    std::string t = recordText(current_);
    // The prefix is pushed as a new value and the text is appended to it, which leaves a single
    // text on the stack.
    stack_.pushBytes(&prefix, 1);
    stack_.appendBytes(t.data(), t.size());
}

// ---------------------------------------------------------------- blocks

void CellStore::prepareRecordMove(int firstColumn) {
    // Must run before any record moves, while the converter can still work with the old positions.
    // Only records from the first changed column onwards move, so a change beyond the worksheet's
    // columns leaves resolved references valid.
    if (firstColumn <= kWorksheetColumns && converter_ && converter_->referencesResolved())
        converter_->unresolveReferences();
    ++moveGeneration_;
}

void CellStore::createBlock(int firstColumn, int firstRow, int lastColumn, int lastRow,
                            uint16_t flags) {
    // Gives every cell of the block a record. Cells that have one, or that lie in a run, keep it,
    // and the flags apply only to the new records. The corners may come in any order and are
    // clamped to the store.
    int fc = std::max(std::min(firstColumn, lastColumn), 0);
    int lc = std::min(std::max(firstColumn, lastColumn), kLastStoreColumn);
    int fr = std::max(std::min(firstRow, lastRow), 1);
    int lr = std::min(std::max(firstRow, lastRow), 32767);
    if (fc > lc || fr > lr) return;
    const int height = lr - fr + 1;

    // Count the missing cells, reading only.
    std::vector<long> missing(lc - fc + 1, 0);
    long total = 0;
    {
        // The scan object lives only as long as the counting, so it has ended before the first
        // record is written.
        PageManager::ReadOnlyScan scan(pages_);
        for (int c = fc; c <= lc; ++c) {
            RecordPosition p;
            findInColumn(c, fr, &p);
            long covered = 0;
            for (RecordPosition e = index_.end(c); p < e; p = p.next()) {
                const CellRecord* r = recordAt(p, false);
                if (r->row > lr) break;
                // Only the part of a run inside the block counts: for rows 5 to 14, a run over
                // rows 3 to 6 covers 2 of them.
                covered += std::min(r->lastRow(), lr) - std::max<int>(r->row, fr) + 1;
            }
            missing[c - fc] = height - covered;
            total += missing[c - fc];
        }
    }
    if (total == 0) return;

    prepareRecordMove(fc);
    // The current record may be about to move, so its pointer and its pin are dropped first.
    clearCurrent();
    const long arrayEnd = index_.totalRecords();
    // The pages must exist before the move, because the last records go beyond the present end.
    ensureRecordPages(arrayEnd + total);

    // Columns after the block move whole.
    long tailStart = index_.start(lc + 1).index();
    moveRecords(tailStart, tailStart + total, arrayEnd - tailStart);

    // Block columns, from the last one down, merged with their new records.
    std::vector<long> oldStart(lc - fc + 2);
    // The loop below sets the index entries from the last column down, so the old start of column
    // c + 1 would be lost by the time column c needs it as its end.
    for (int c = fc; c <= lc + 1; ++c) oldStart[c - fc] = index_.start(c).index();
    // For each column this is the number of new records in the block's columns before it, and so
    // the distance the column moves. With 2, 0 and 3 cells missing, the three columns move by 0, 2
    // and 2 and the tail by 5.
    long before = total;
    std::vector<CellRecord> old, merged;
    for (int c = lc; c >= fc; --c) {
        before -= missing[c - fc];
        long start = oldStart[c - fc];
        long count = oldStart[c - fc + 1] - start;
        if (missing[c - fc] > 0) {
            old.resize(count);
            readRecords(start, count, old.data());
            merged.clear();
            merged.reserve(count + missing[c - fc]);
            // The next row that still needs a record. For rows 1 to 4 and a run over rows 2 to 3,
            // the result is a blank row 1, the run and a blank row 4.
            int next = fr;
            for (const CellRecord& r : old) {
                while (next <= lr && next < r.row) merged.push_back(blankRecord(flags, next++));
                if (r.lastRow() >= next) next = r.lastRow() + 1;
                merged.push_back(r);
            }
            while (next <= lr) merged.push_back(blankRecord(flags, next++));
            // The whole column was read into memory before, so writing over its old place loses
            // nothing. The columns after it have already moved out of the way.
            writeRecords(start + before, long(merged.size()), merged.data());
        } else if (before > 0) {
            // A full column moves as it is; with nothing new before it, it already lies in the
            // right place.
            moveRecords(start, start + before, count);
        }
        index_.set(c, RecordPosition::ofIndex(start + before));
    }
    shiftIndex(lc + 1, total);
}

bool CellStore::ensureCell(int column, int row, uint16_t flags) {
    if (!validColumn(column) || row < 1) return cellLocate(column, row);
    if (cellLocate(column, row)) {
        // A single record is enough, but a run stands for several cells and has to be split so
        // that this cell can be changed alone.
        if (!current_->isRun()) return true;
        splitRunForValue(column, row);
        return cellLocate(column, row);
    }
    createBlock(column, row, column, row, flags);
    return cellLocate(column, row);
}

void CellStore::deleteBlock(const CellRange& block) {
    // Removes records and leaves the rows below where they are; closing the rows is the job of
    // closeRows(). Whether a record is dropped depends on its first row, so a run that starts
    // above the block stays as it is.
    CellRange b = CellRange::spanning(block.first, block.last);
    int fc = std::max<int>(b.first.column, 0);
    int lc = std::min<int>(b.last.column, kLastStoreColumn);
    int fr = std::max<int>(b.first.row, 1);
    int lr = b.last.row;
    // Done before the early returns, so the formats noted from the block's first row downwards go
    // even if no record has to be deleted.
    for (int c = fc; c <= lc; ++c) forgetFormatsUnderLabels(c, fr);
    if (fc > lc || fr > lr) return;

    // Anything to do at all?
    bool any = false;
    for (int c = fc; c <= lc && !any; ++c) {
        RecordPosition p;
        findInColumn(c, fr, &p);
        for (RecordPosition e = index_.end(c); p < e && !any; p = p.next()) {
            const CellRecord* r = recordAt(p, false);
            if (r->row > lr) break;
            // The lookup may land on a run that starts above the block, which is no reason to move
            // anything.
            any = r->row >= fr;
        }
    }
    if (!any) return;

    prepareRecordMove(fc);
    clearCurrent();
    // The tail's place and the old end are read now, because the loop changes the index.
    const long oldTail = index_.start(lc + 1).index();
    const long arrayEnd = index_.totalRecords();
    long dropped = 0;
    std::vector<CellRecord> recs, kept;
    for (int c = fc; c <= lc; ++c) {
        long start = index_.start(c).index();
        long count = index_.end(c).index() - start;
        recs.resize(count);
        readRecords(start, count, recs.data());
        kept.clear();
        for (CellRecord r : recs) {
            if (r.row < fr || r.row > lr) {
                kept.push_back(r);
            } else if (r.lastRow() > lr) {
                // A run reaching below the block keeps its lower part.
                int remaining = r.lastRow() - lr;
                // A run over rows 3 to 9 and a block down to row 5 leave a run that starts at row
                // 6 with 4 rows. The remaining length is worked out before the row changes, as
                // lastRow() counts from it.
                r.row = static_cast<int16_t>(lr + 1);
                setRunLength(&r, remaining);
                kept.push_back(r);
            } else {
                releaseText(&r);
            }
        }
        // Column c's new start (entry c+1 is set by the next round or below).
        index_.set(c, RecordPosition::ofIndex(start - dropped));
        // dropped still counts only the records removed from earlier columns. The kept records
        // never reach beyond the column's old end, so the next column is still intact when it is
        // read.
        writeRecords(start - dropped, long(kept.size()), kept.data());
        dropped += count - long(kept.size());
        // The next column's old start is still in entry c+1.
    }
    moveRecords(oldTail, oldTail - dropped, arrayEnd - oldTail);
    shiftIndex(lc + 1, -dropped);
}

// Visits the records of one column in place.
template <typename Fn>
static void forEachInColumn(const ColumnIndex& index, PageManager& pages, int column, Fn fn) {
    // fn gets a reference into the page just fetched, so work that may fetch other pages has to
    // wait until the walk is over, as closeRows() does for its single labels.
    RecordPosition e = index.end(column);
    for (RecordPosition p = index.start(column); p < e;) {
        CellRecord* base = reinterpret_cast<CellRecord*>(pages.pageForWrite(p.page));
        // On the last page only the slots before the column's end belong to it; the rest are the
        // next column's.
        long last = (p.page == e.page) ? e.offset / kRecordBytes : kRecordsPerPage;
        for (long i = p.offset / kRecordBytes; i < last; ++i)
            fn(base[i], RecordPosition{p.page, uint16_t(i * kRecordBytes)});
        p = RecordPosition{uint16_t(p.page + 1), 0};
    }
}

void CellStore::keepFormatUnderLabel(int column, int row, const FormatEntry& format) {
    // The format itself is noted and not its table index, so collectFormats() can renumber the
    // table without looking here.
    formatsUnderLabels_[{column, row}] = format;
}

std::optional<FormatEntry> CellStore::takeFormatUnderLabel(int column, int row) {
    auto it = formatsUnderLabels_.find({column, row});
    if (it == formatsUnderLabels_.end()) return std::nullopt;
    FormatEntry format = it->second;
    formatsUnderLabels_.erase(it);
    return format;
}

void CellStore::forgetFormatsUnderLabels(int column, int fromRow) {
    // Keys sort by column and then by row, so the entries from this row to the column's end lie
    // next to each other. All of them go, since the rows they name may no longer mean the same
    // cells.
    auto it = formatsUnderLabels_.lower_bound({column, fromRow});
    while (it != formatsUnderLabels_.end() && it->first.first == column)
        it = formatsUnderLabels_.erase(it);
}

void CellStore::shiftRows(int column, int fromRow, int toRow) {
    // Opens rows fromRow to toRow by renumbering: with rows 5 to 6, row 5 becomes 7. No record
    // changes its place, since the order stays the same, and so the index needs no update.
    int n = toRow - fromRow + 1;
    if (!validColumn(column) || n <= 0) return;
    forgetFormatsUnderLabels(column, fromRow);
    forEachInColumn(index_, pages_, column, [&](CellRecord& r, RecordPosition) {
        if (r.row >= fromRow) {
            r.row = static_cast<int16_t>(r.row + n);
        } else if (r.isRun() && r.lastRow() >= fromRow - 1) {
            r.setWord(1, static_cast<uint16_t>(r.runLength() + n));
        }
    });
}

void CellStore::closeRows(int column, int firstRow, int lastRow) {
    // Closes the rows by renumbering what lies below: with rows 3 to 5 closed, row 8 becomes 5.
    // Records that start within the closed rows must be gone already, as they are not removed here
    // and would share a row number with those moving up.
    int n = lastRow - firstRow + 1;
    if (!validColumn(column) || n <= 0) return;
    forgetFormatsUnderLabels(column, firstRow);
    std::vector<RecordPosition> singles;  // runs left with one row
    forEachInColumn(index_, pages_, column, [&](CellRecord& r, RecordPosition p) {
        if (r.row > lastRow) {
            r.row = static_cast<int16_t>(r.row - n);
        } else if (r.isRun() && r.lastRow() >= firstRow) {
            // With rows 3 to 5 closed, a run over rows 2 to 9 goes from 8 rows to 5. One over rows
            // 2 to 4 ends inside the closed rows and keeps only the 1 row above them.
            int length = r.lastRow() >= lastRow ? r.runLength() - n : firstRow - r.row;
            if (length >= 2) {
                r.setWord(1, static_cast<uint16_t>(length));
            } else {
                // The count of 1 makes the record cover just its own row until its text is stored
                // again below.
                r.setWord(1, 1);
                singles.push_back(p);
            }
        }
    });
    // Texts are stored again without the run count, one record at a time.
    for (RecordPosition p : singles) {
        CellRecord r = *recordAt(p, false);
        makeSingleLabel(&r);
        *recordAt(p, true) = r;
    }
    // The loop above fetched pages, so the current record's pointer is fetched anew; its position
    // has not changed.
    if (!singles.empty() && current_) current_ = recordAt(currentPosition(), true);
}

// ---------------------------------------------------------------- labels

bool CellStore::sameLabel(const CellRecord* r, uint16_t flags, std::string_view text) {
    // The flags are compared without the run bit, so the caller must pass them without it too.
    // Comparing lengths first saves reading most texts that differ.
    if (!r->isLabel() || r->inTextArea()) return false;
    if ((r->flags & uint16_t(~CellFlags::kLabelRun)) != flags) return false;
    if (r->textLength() != int(text.size())) return false;
    return recordText(r) == text;
}

bool CellStore::mergeWithNeighbours(int column, int row, uint16_t flags, std::string_view text,
                                    bool cellHasRecord) {
    // Tries to cover the cell by lengthening an equal label above or below it instead of storing a
    // record. On success the run is current. The cell itself must not lie in a run; storeLabel()
    // sees to that beforehand.
    if (flags & CellFlags::kLabelInTextArea) return false;
    const CellRange cell = CellRange::single({int16_t(column), int16_t(row)});
    if (row > 1 && cellLocate(column, row - 1) && sameLabel(current_, flags, text)) {
        if (cellHasRecord) deleteBlock(cell);
        // Deleting the cell's own record moved others and cleared the current one, so the
        // neighbour has to be found again.
        cellLocate(column, row - 1);
        RecordPosition pos = currentPosition();
        CellRecord above = *current_;
        setRunLength(&above, above.runLength() + 1);
        *recordAt(pos, true) = above;
        clearCurrent();
        // The run may now touch an equal label below: join them.
        if (row < 32767 && cellLocate(column, row + 1) && current_->row == row + 1 &&
            sameLabel(current_, flags, text)) {
            // Both figures are taken now, because the next step deletes the lower record.
            int belowLength = current_->runLength();
            int belowLast = current_->lastRow();
            deleteBlock(CellRange{{int16_t(column), int16_t(row + 1)},
                                  {int16_t(column), int16_t(belowLast)}});
            cellLocate(column, row);
            pos = currentPosition();
            above = *current_;
            // With equal labels in rows 2 to 4 and 6 to 8 and the same text entered in row 5, the
            // upper run first grows to 4 rows and then to 7, covering 2 to 8.
            setRunLength(&above, above.runLength() + belowLength);
            *recordAt(pos, true) = above;
        }
        cellLocate(column, row);
        return true;
    }
    if (row < 32767 && cellLocate(column, row + 1) && current_->row == row + 1 &&
        sameLabel(current_, flags, text)) {
        if (cellHasRecord) deleteBlock(cell);
        cellLocate(column, row + 1);
        RecordPosition pos = currentPosition();
        CellRecord below = *current_;
        setRunLength(&below, below.runLength() + 1);
        // The cell has no record of its own at this point, so moving the start up by one row keeps
        // the column sorted.
        below.row = static_cast<int16_t>(row);
        *recordAt(pos, true) = below;
        cellLocate(column, row);
        return true;
    }
    return false;
}

void CellStore::storeLabel(int column, int row, uint16_t flags, std::string_view text) {
    if (!validColumn(column) || row < 1) return;
    // A leading prefix character sets the alignment and is not stored. Without one, an existing
    // label keeps its alignment, and any other cell takes it from the given flags.
    int align = text.empty() ? -1 : alignmentOfPrefix(text[0]);
    if (align >= 0) text.remove_prefix(1);
    bool has = cellLocate(column, row);
    if (align < 0)
        align = (has && current_->isLabel()) ? (current_->flags & CellFlags::kAlignMask)
                                             : (flags & CellFlags::kAlignMask);
    const uint16_t newFlags =
        uint16_t((flags & ~(CellFlags::kKindMask | CellFlags::kLabelRun | CellFlags::kAlignMask)) |
                 CellFlags::kKindLabel | CellFlags::kProtected | align);
    // Keep the caller's bytes: they may lie in the value stack we push onto.
    const std::string label(text);

    // Cuts the run around the cell. With a run over rows 2 to 8 and row 5 to be stored, the old
    // record shrinks to rows 2 to 4 and a new run takes rows 6 to 8. If the cell is the run's
    // first row, the old record just starts one row lower.
    if (has && current_->isRun()) {
        if (sameLabel(current_, newFlags, label)) return;
        RecordPosition pos = currentPosition();
        CellRecord run = *current_;
        const std::string runText = recordText(&run);
        const uint16_t plainFlags = uint16_t(run.flags & ~CellFlags::kLabelRun);
        const int first = run.row, last = run.lastRow();
        clearCurrent();
        if (first < row) {
            setRunLength(&run, row - first);
            *recordAt(pos, true) = run;
            if (last > row) {
                // The new record is made with plain flags; setText() turns it into a run if two or
                // more rows remain.
                createBlock(column, row + 1, column, row + 1, plainFlags);
                cellLocate(column, row + 1);
                setText(runText.data(), int(runText.size()), last - row);
            }
        } else {
            run.row = static_cast<int16_t>(row + 1);
            setRunLength(&run, last - row);
            *recordAt(pos, true) = run;
        }
        // After the cut no record covers the cell, so there is none to delete when merging, and
        // one must be created otherwise.
        has = false;
    }
    if (mergeWithNeighbours(column, row, newFlags, label, has)) return;
    if (!has) createBlock(column, row, column, row, newFlags);
    cellLocate(column, row);
    // Flags go first, because they decide in which layout setText() stores the text.
    setFlags(newFlags);
    setText(label);
}

void CellStore::splitRunForValue(int column, int row) {
    if (!cellLocate(column, row) || !current_->isRun()) return;
    uint16_t flags = uint16_t(current_->flags & ~CellFlags::kLabelRun);
    std::string filler(kFillerLength, char(kFillerByte));
    // Leaves the splitting to storeLabel(). As the filler equals no label, the cell cannot merge
    // with a neighbour and ends up with a record of its own, ready to be overwritten.
    storeLabel(column, row, flags, filler);
}

void CellStore::splitRun(int column, int row) {
    if (!cellLocate(column, row) || !current_->isRun()) return;
    const CellRecord run = *current_;
    const std::string text = recordText(&run);
    const uint16_t plainFlags = uint16_t(run.flags & ~CellFlags::kLabelRun);
    const int first = run.row, last = run.lastRow();
    // The first record must become a single label before createBlock() runs, which treats rows
    // covered by a run as present and would otherwise create nothing.
    setText(text.data(), int(text.size()), 0);
    if (last <= first) return;
    createBlock(column, first + 1, column, last, plainFlags);
    for (int r = first + 1; r <= last; ++r) {
        cellLocate(column, r);
        setText(text.data(), int(text.size()), 0);
    }
}

void CellStore::setRawContents(uint16_t flags, const uint8_t (&payload)[8]) {
    // Takes flags and payload exactly as given, including any chunk address in them; nothing is
    // converted or released.
    if (!current_) return;
    CellRecord* r = writableCurrent();
    r->flags = flags;
    std::memcpy(r->payload, payload, sizeof r->payload);
}

// ---------------------------------------------------------------- formats

int CellStore::internFormat() {
    int i = formats_.find(workingFormat_);
    if (i >= 0) return i;
    // Collecting renumbers the table, so a format index obtained before this call may no longer be
    // right afterwards.
    if (formats_.full()) collectFormats();
    i = formats_.append(workingFormat_);
    if (i < 0) raise(StoreError::kFormatTableFull);
    return i;
}

int CellStore::applyFormat() {
    int i = internFormat();
    // Labels keep their flags, and collectFormats() skips them in the same way. The index is
    // returned even if it was not applied.
    if (i >= 0 && current_ && !current_->isLabel()) {
        CellRecord* r = writableCurrent();
        r->flags = uint16_t((r->flags & ~CellFlags::kFormatMask) | i);
    }
    return i;
}

void CellStore::collectFormats() {
    bool used[FormatTable::kEntries] = {};
    {
        PageManager::ReadOnlyScan scan(pages_);
        // Only these columns are searched for used formats, and the same ones are renumbered
        // below.
        for (int c = 0; c <= kWorksheetColumns; ++c) {
            RecordPosition e = index_.end(c);
            for (RecordPosition p = index_.start(c); p < e; p = p.next()) {
                const CellRecord* r = recordAt(p, false);
                if (!r->isLabel()) used[r->formatIndex()] = true;
            }
        }
    }
    uint8_t renumber[FormatTable::kEntries];
    // Starting from unchanged numbers leaves an index beyond the table's last entry as it is.
    for (int i = 0; i < FormatTable::kEntries; ++i) renumber[i] = uint8_t(i);
    int next = 0;
    for (int i = 0; i <= formats_.lastIndex(); ++i) {
        if (!used[i]) continue;
        // next never passes i, so no entry is overwritten before it has been read. If 0, 2 and 5
        // are in use, they become 0, 1 and 2.
        formats_.setEntry(next, formats_.entry(i));
        renumber[i] = uint8_t(next++);
    }
    // All entries are in use, so every number stayed the same and no record needs to be written.
    if (next == formats_.size()) return;  // nothing to free
    formats_.setLastIndex(next - 1);
    for (int c = 0; c <= kWorksheetColumns; ++c) {
        forEachInColumn(index_, pages_, c, [&](CellRecord& r, RecordPosition) {
            if (!r.isLabel())
                r.flags = uint16_t((r.flags & ~CellFlags::kFormatMask) | renumber[r.formatIndex()]);
        });
    }
    if (current_) current_ = recordAt(currentPosition(), true);
}

// ---------------------------------------------------------------- references

ReferenceLimits CellStore::referenceLimits() const {
    // While a file is read or written, the fixed file limits replace the worksheet's own, which
    // may be smaller.
    switch (referenceMode_) {
        case ReferenceMode::kReadingFile:
            return {kFileReadColumnLimit, kFileReadRowLimit, false};
        case ReferenceMode::kWritingFile:
            return {kFileReadColumnLimit, kFileReadRowLimit, true};
        default:
            return {lastColumn_, lastRow_, false};
    }
}

bool CellStore::parseCellReference(CellAddress* out) {
    if (stack_.level() < 1 || stack_.topTag() != ValueTag::kText) return false;
    return parseAddress(stack_.topText(), referenceLimits(), out);
}

bool CellStore::parseRange(CellRange* out, bool silent) {
    if (stack_.level() >= 1 && stack_.topTag() == ValueTag::kText) {
        std::string_view text = stack_.topText();
        // Address text is tried before names, so a name that can be read as an address is never
        // looked up. The text stays on the stack.
        if (parseRangeText(text, referenceLimits(), out)) return true;
        if (nameRange(upperCase(text), out)) return true;
    }
    if (!silent) raise(StoreError::kNotAReference);
    return false;
}

void CellStore::pushAddressText(int column, int row) {
    stack_.appendText(addressText(column, row));
}

void CellStore::pushRangeText(const CellRange& range) {
    stack_.appendText(rangeText(range));
}

bool CellStore::nameRange(std::string_view name, CellRange* out) {
    CellRange r;
    if (!names_.storedRange(name, &r)) return false;
    // A last row of -1 stands for the worksheet's last row and is filled in at each call, so it
    // follows setLimits().
    if (r.last.row == -1) r.last.row = static_cast<int16_t>(lastRow_);
    if (out) *out = r;
    return true;
}

// ---------------------------------------------------------------- scans, image, errors

void CellStore::beginReadOnlyScan() {
    pages_.beginReadOnlyScan();
}
void CellStore::endReadOnlyScan() {
    pages_.endReadOnlyScan();
}

// Covers the index, formats, counts and limits but not the records themselves. loadImage() reads
// the same fields back.
void CellStore::saveImage(WorksheetImage& image) const {
    image.set(image::nameCount, names_.count());
    for (int e = 0; e < ColumnIndex::kEntries; ++e) {
        image.set(image::columnIndexPage, e, index_.pageWords()[e]);
        image.set(image::columnIndexOffset, e, index_.offsetWords()[e]);
    }
    image.set(image::storeWorkWord, workWord_);
    image.set(image::graphCount, graphs_.count());
    image.set(image::lastFormatIndex, formats_.lastIndex());
    for (int i = 0; i < FormatTable::kEntries; ++i) {
        image.set(image::formatAttr, i, formats_.attrWords()[i]);
        image.set(image::formatStyle, i, formats_.styleWords()[i]);
        image.set(image::formatPicture, i, formats_.pictureWords()[i]);
    }
    image.set(image::lastColumn, lastColumn_);
    image.set(image::lastRow, lastRow_);
}

bool CellStore::loadImage(const WorksheetImage& image) {
    // The current record and all iterations refer to the old index, so they are ended first.
    clearCurrent();
    iterColumn_ = -1;
    rangeActive_ = false;
    cellsDone_ = true;
    // The index comes from a file: every position must be on a record, in
    // order, and within the page numbers, or lookups would read outside pages.
    ColumnIndex loaded;
    RecordPosition previous{};
    for (int e = 0; e < ColumnIndex::kEntries; ++e) {
        loaded.pageWords()[e] = image.get(image::columnIndexPage, e);
        loaded.offsetWords()[e] = image.get(image::columnIndexOffset, e);
        // Entries after the end entry are carried over but are no column positions, so the order
        // check leaves them out.
        if (e > ColumnIndex::kEndEntry) continue;
        RecordPosition p = loaded.start(e);
        // Equal positions are accepted, as they only mean an empty column. One bad entry empties
        // the index and rejects the image before names, formats or limits have been touched.
        if (p.offset % kRecordBytes != 0 || p.offset > kLastRecordOffset ||
            p.page >= PageManager::kPageCount || p < previous) {
            index_.clear();
            return false;
        }
        previous = p;
    }
    index_ = loaded;
    names_.setCount(image.get(image::nameCount));
    workWord_ = image.get(image::storeWorkWord);
    graphs_.setCount(image.get(image::graphCount));
    formats_.setLastIndex(
        std::clamp<int>(image.get(image::lastFormatIndex), -1, FormatTable::kEntries - 1));
    for (int i = 0; i < FormatTable::kEntries; ++i) {
        formats_.attrWords()[i] = image.get(image::formatAttr, i);
        formats_.styleWords()[i] = image.get(image::formatStyle, i);
        formats_.pictureWords()[i] = image.get(image::formatPicture, i);
    }
    setLimits(image.get(image::lastColumn), image.get(image::lastRow));
    // The loader recreates the records; give it clean pages for them (pages
    // allocated now come zeroed).
    const int held = recordPages_;
    // The number of pages held was taken before this call, so only the old pages are cleared
    // below.
    ensureRecordPages(index_.totalRecords());
    // New pages are not cleared by hand, so the part that the page manager zeroes must span the
    // whole record area.
    static_assert(kRecordPageBytes <= PageManager::kZeroFilledBytes);
    for (int p = 0; p < held; ++p)
        std::memset(pages_.pageForWrite(uint16_t(p)), 0, kRecordPageBytes);
    ++moveGeneration_;
    return true;
}

CellRecord* CellStore::recordForLoad(RecordPosition position) {
    // The position comes from outside, so one between records or beyond the page numbers gives
    // null. Otherwise pages are added until it can be addressed; the column index is not changed.
    if (position.offset % kRecordBytes != 0 || position.offset > kLastRecordOffset ||
        position.page >= PageManager::kPageCount)
        return nullptr;
    ensureRecordPages(position.index() + 1);
    return recordAt(position, true);
}

void CellStore::raise(StoreError code) {
    int number = static_cast<int>(code) + kStoreErrorMessageBase;
    // Text that is no reference is an ordinary input mistake and only shows its message; other
    // codes go to fatalMessage() first.
    if (code != StoreError::kNotAReference) reporter_.fatalMessage(number);
    reporter_.showMessage(number);
}

}  // namespace tarvo
