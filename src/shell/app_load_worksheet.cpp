// The worksheet section (image and texts, the record array, the label texts)
// and the compiled code section, loaded into the cell store.
#include <algorithm>

#include "core/byte_order.h"
#include "formula/opcodes.h"
#include "shell/app_load.h"
#include "shell/app_load_detail.h"
#include "store/cell_store.h"
#include "store/page_manager.h"

namespace tarvo {

using namespace appdetail;

namespace {

// The highest record count the store has pages for. A file that claims more is refused before its
// column index is used.
constexpr long kMaxRecords = long{PageManager::kPageCount} * kRecordsPerPage;
constexpr size_t kChunkBytes = 64 * 1024;

bool isCodeColumn(int column) {
    return column >= kCodeBlockColumn && column <= kLastCodeColumn;
}
bool isHelpColumn(int column) {
    return column >= kHelpIndexFirstColumn && column <= kHelpIndexLastColumn;
}

// Entry e is where column e starts and entry e + 1 is where it ends, so pseudo columns and
// ordinary columns are measured the same way.
RecordPosition indexEntry(const WorksheetImage& image, int entry) {
    return {image.get(image::columnIndexPage, entry), image.get(image::columnIndexOffset, entry)};
}

// The image's own consistency: a column index that runs forward through
// whole record slots from (0, 0), empty help columns, limits and counts the
// record array can hold.
bool imageIsSound(const WorksheetImage& image, long& total) {
    // Entry 0 must be exactly (0, 0), and no later entry may lie before the one ahead of it. Equal
    // neighbours are allowed: they describe an empty column.
    RecordPosition previous{0, 0};
    for (int e = 0; e <= ColumnIndex::kEndEntry; ++e) {
        RecordPosition p = indexEntry(image, e);
        if (p.offset % kRecordBytes != 0 || p.offset > kLastRecordOffset) return false;
        if (p < previous || (e == 0 && p != RecordPosition{})) return false;
        previous = p;
    }
    // The end entry lies one past the last record, so its index is the record count: page 2, slot
    // 3 gives 2 * kRecordsPerPage + 3. The loop above does not limit the page word; the comparison
    // below does.
    total = previous.index();
    if (total > kMaxRecords) return false;
    auto count = [&](int column) {
        return indexEntry(image, column + 1).index() - indexEntry(image, column).index();
    };
    // writeWorksheetSection writes these columns as empty, and readLabels refuses any label placed
    // in them.
    if (count(kHelpIndexFirstColumn) != 0 || count(kHelpIndexLastColumn) != 0) return false;
    int lastColumn = image.get(image::lastColumn), lastRow = image.get(image::lastRow);
    if (lastColumn < 1 || lastColumn > kWorksheetColumns || lastRow < 1) return false;
    int lastFormat = image.get(image::lastFormatIndex);
    // -1 is accepted as well as every index of the table, so the field has to be compared as a
    // signed number.
    if (lastFormat < -1 || lastFormat >= FormatTable::kEntries) return false;
    if (image.get(image::nameCount) > count(PseudoColumn::kNames)) return false;
    if (image.get(image::graphCount) > count(PseudoColumn::kGraphNames)) return false;
    // The code columns lie side by side, so one subtraction counts the records of them all.
    // readCode binds each block to a record of its own, hence there cannot be more blocks than
    // records.
    long codeRecords = indexEntry(image, kLastCodeColumn + 1).index() -
                       indexEntry(image, kCodeBlockColumn).index();
    if (image.get(image::codeBlockCount) > static_cast<uint32_t>(codeRecords)) return false;
    return true;
}

struct RecordEntry {
    uint16_t flags;
    int16_t row;
};

// Rows ascending within each column, at least 1; a run never in the
// TextArea. Runs are checked against their neighbours once their lengths
// are known.
bool recordsAreSound(const WorksheetImage& image, const std::vector<RecordEntry>& records) {
    for (int c = 0; c < ColumnIndex::kEndEntry; ++c) {
        // These indices stay inside `records` because imageIsSound has already shown that the
        // entries run forward and end at the total, which is the number of entries read.
        long begin = indexEntry(image, c).index(), end = indexEntry(image, c + 1).index();
        int previous = 0;
        for (long i = begin; i < end; ++i) {
            const RecordEntry& r = records[i];
            // `previous` restarts at 0 for each column. Rows 3, 5, 9 pass; 3, 5, 5 fails at the
            // second 5, so a cell has one record at most.
            if (r.row < 1 || r.row <= previous) return false;
            previous = r.row;
            bool label = (r.flags & CellFlags::kKindMask) == CellFlags::kKindLabel;
            if (label && (r.flags & CellFlags::kLabelRun) &&
                (r.flags & CellFlags::kLabelInTextArea))
                return false;
        }
    }
    return true;
}

// The records from index `begin` up to `end` of the loaded array, a page's
// share at a time: `visit(record, index)` until it says false.
template <typename Visit>
bool forEachLoadedRecord(CellStore& store, long begin, long end, Visit visit) {
    // The record pointer is fetched anew for every page and is used only up to that page's end.
    // With 100 records to a page, the range 250 to 420 would be visited in shares of 50, 100 and
    // 20.
    while (begin < end) {
        CellRecord* records = store.recordForLoad(RecordPosition::ofIndex(begin));
        const long onPage = std::min(end - begin, kRecordsPerPage - begin % kRecordsPerPage);
        for (long i = 0; i < onPage; ++i)
            if (!visit(records[i], begin + i)) return false;
        begin += onPage;
    }
    return true;
}

// Runs cover at least two rows and end above the next record.
bool runsAreSound(CellStore& store, long total) {
    const ColumnIndex& index = store.columnIndex();
    for (int c = 0; c < ColumnIndex::kEndEntry; ++c) {
        // The end is capped at the checked total, so the scan cannot pass the records that were
        // filled from the file.
        long begin = index.start(c).index(), end = std::min(index.end(c).index(), total);
        long previousLast = 0;
        bool sound = forEachLoadedRecord(store, begin, end, [&](const CellRecord& r, long) {
            long first = r.row;
            // A run at row 5 with length 3 has its last row at 7: a following record at row 7 is
            // refused, one at row 8 passes.
            long last = first + r.runLength() - 1;
            // readLabels refuses short lengths itself, so this is for runs that got no entry in
            // the label stream.
            if (r.isRun() && r.runLength() < 2) return false;
            // Rows are signed 16-bit numbers, so a run may not reach past 32767. The sum is made
            // in long and cannot wrap before the test.
            if (first <= previousLast || last > 32767) return false;
            previousLast = last;
            return true;
        });
        if (!sound) return false;
    }
    return true;
}

// Fills the store in stages that hand their results on through `total_`, the image in `out_` and
// the shared `source_`. The image, the records and the labels are three compressed streams lying
// one after another, so each stage must read its stream to the end before the next begins. A
// failure part of the way can leave the store and `out_` partly filled; the caller gets false and
// the user has been told.
class WorksheetLoader {
  public:
    WorksheetLoader(AppLoadContext& ctx, CellStore& store, LoadedApplication& out)
        : ctx_(ctx),
          store_(store),
          out_(out),
          source_(ctx.files, ctx.app.file,
                  static_cast<uint64_t>(ctx.app.blockStart) + ctx.app.header.worksheetOffset) {}

    // The order is fixed: the records need the count from the image, the labels need the records'
    // flags, the code needs the block count and the bound records, and the chain needs the pages
    // that the blocks landed on. The first failure stops the rest.
    bool run() { return readImage() && readRecords() && readLabels() && readCode() && walkChain(); }

  private:
    bool damaged() { return appdetail::damaged(ctx_.reporter, ctx_.app.name); }
    // A stream that ends too early without a read error still has a status to report from;
    // whatever is neither a read error nor a lack of memory becomes the damaged file message.
    bool failed(LzwReader& reader, ByteSource& source) {
        return streamFailure(ctx_.reporter, reader.status(), source, ctx_.app.name);
    }

    bool readImage() {
        LzwReader reader(ctx_.dictionaries);
        if (reader.lzwReadBegin(source_) != LzwStatus::kOk) return failed(reader, source_);
        if (reader.lzwRead(out_.image.bytes()) != kWorksheetImageBytes)
            return failed(reader, source_);
        for (int i = 0; i < kWorksheetTextCount; ++i) {
            std::string& text = out_.texts[i];
            if (!lzwReadText(reader, text)) return failed(reader, source_);
            // A text over its limit is cut down, not treated as damage.
            if (text.size() > kWorksheetTextLimits[i]) text.resize(kWorksheetTextLimits[i]);
        }
        // This call also sets `total_`, which every later stage uses as its bound.
        if (!imageIsSound(out_.image, total_)) return damaged();
        return true;
    }

    bool readRecords() {
        LzwReader reader(ctx_.dictionaries);
        if (reader.lzwReadBegin(source_) != LzwStatus::kOk) return failed(reader, source_);
        // Gathered in host memory and checked before the store sees any of it.
        std::vector<RecordEntry> records;
        // At most 65536 entries are reserved in advance; a longer array grows as its entries
        // really arrive.
        records.reserve(static_cast<size_t>(std::min<long>(total_, 1 << 16)));
        std::vector<uint8_t> chunk(kChunkBytes);
        long left = total_;
        while (left > 0) {
            // Whole entries only, so that none is split between two turns. If an entry takes 4
            // bytes, a turn holds 65536 / 4 = 16384 of them, and 40000 records are read as 16384,
            // 16384 and 7232.
            size_t want =
                static_cast<size_t>(std::min<long>(left, kChunkBytes / kRecordEntryBytes));
            std::span<uint8_t> bytes(chunk.data(), want * kRecordEntryBytes);
            if (reader.lzwRead(bytes) != bytes.size()) return failed(reader, source_);
            for (size_t i = 0; i < want; ++i) {
                const uint8_t* p = bytes.data() + i * kRecordEntryBytes;
                // The bits that the writer strips are stripped here too, so a file cannot bring
                // them into the store.
                records.push_back(
                    {static_cast<uint16_t>(loadLittle<uint16_t>(p) & ~kRecordFlagsNotSaved),
                     static_cast<int16_t>(loadLittle<uint16_t>(p + 2))});
            }
            left -= static_cast<long>(want);
        }
        reader.lzwReadEnd();
        if (!recordsAreSound(out_.image, records)) return damaged();

        // The store must have the column index before its record slots can be filled. Only flags
        // and rows are set below; the label texts follow in readLabels and the code in readCode.
        if (!store_.loadImage(out_.image)) return damaged();
        forEachLoadedRecord(store_, 0, total_, [&](CellRecord& r, long i) {
            r.flags = records[i].flags;
            r.row = records[i].row;
            return true;
        });
        return true;
    }

    bool readLabels() {
        LzwReader reader(ctx_.dictionaries);
        if (reader.lzwReadBegin(source_) != LzwStatus::kOk) return failed(reader, source_);
        std::string text;
        for (;;) {
            uint16_t page = 0, offset = 0;
            if (!lzwReadWord(reader, page) || !lzwReadWord(reader, offset))
                return failed(reader, source_);
            // The list ends at an offset that is negative as a signed word; the writer puts 0xFFFF
            // there, which reads as -1. The page word of that last pair is not looked at.
            if (static_cast<int16_t>(offset) < 0) break;
            RecordPosition at{page, offset};
            // Alignment and range are tested before index() is called, since an offset between two
            // slots would be taken for a record it does not name.
            if (offset % kRecordBytes != 0 || offset > kLastRecordOffset || at.index() >= total_)
                return damaged();
            int column = store_.columnOfPosition(at);
            // The help columns have to be empty, and records in the code columns get their
            // contents from readCode.
            if (column < 0 || isHelpColumn(column) || isCodeColumn(column)) return damaged();
            if (!store_.selectPosition(at) || !store_.current().isLabel()) return damaged();
            uint16_t runLength = 0;
            // The run flag from the record stream decides whether a length word comes next. If
            // flag and stream disagreed, all that follows would be read out of step.
            if (store_.current().isRun()) {
                if (!lzwReadWord(reader, runLength)) return failed(reader, source_);
                if (runLength < 2) return damaged();
            }
            if (!lzwReadText(reader, text)) return failed(reader, source_);
            // The stream may have touched other pages: find the record again.
            store_.selectPosition(at);
            store_.setText(text.data(), static_cast<int>(text.size()), runLength);
        }
        reader.lzwReadEnd();
        store_.clearCurrent();
        if (!runsAreSound(store_, total_)) return damaged();
        return true;
    }

    // Each code block goes to the start of a TextArea page of its own, so
    // that CONTINUE can name it by page.
    bool readCode() {
        // Starting from an empty LoadedCode matters because the arrays below are appended to:
        // entry k must belong to block k of this file.
        LoadedCode& code = out_.code;
        code.clear();
        const uint32_t expected = out_.image.get(image::codeBlockCount);
        // The code section has a place of its own in the file, so it gets its own source and
        // leaves `source_` alone.
        DosFileSource source(
            ctx_.files, ctx_.app.file,
            static_cast<uint64_t>(ctx_.app.blockStart) + ctx_.app.header.codeOffset);
        LzwReader reader(ctx_.dictionaries);
        if (reader.lzwReadBegin(source) != LzwStatus::kOk) return failed(reader, source);
        std::string block;
        TextArea& area = store_.textArea();
        for (;;) {
            uint16_t column = 0, row = 0;
            if (!lzwReadWord(reader, column) || !lzwReadWord(reader, row))
                return failed(reader, source);
            // The end mark is a negative row; writeCodeSection writes column 0 and row 0xFFFF.
            if (static_cast<int16_t>(row) < 0) break;
            if (!lzwReadText(reader, block)) return failed(reader, source);
            if (static_cast<uint32_t>(code.blockCount()) >= expected) return damaged();
            if (block.empty() || block.size() > kCodeBlockLimit) return damaged();
            // Finding a cell is not enough: the record must be at exactly the row asked for and be
            // marked as keeping its contents in the TextArea.
            if (!isCodeColumn(column) || !store_.cellLocate(column, static_cast<int16_t>(row)) ||
                store_.currentRow() != static_cast<int16_t>(row) || !store_.current().inTextArea())
                return damaged();
            // A record bound to a block already has its text space.
            if (store_.current().word(3) != 0) return damaged();
            // The rest of a page already begun is reserved so that the next text starts a new one.
            // At offset 100, kUsableBytes - 100 bytes are given up; at offset 0 nothing is.
            TextPosition at = area.writePosition();
            if (at.offset != 0) area.reserve(TextArea::kUsableBytes - at.offset);
            store_.setText(block.data(), static_cast<int>(block.size()));
            const CellRecord& r = store_.current();
            // The block must have landed at offset 0, because blockPages records the page alone.
            if (r.word(2) != 0) return damaged();
            code.blockPages.push_back(r.word(3));
            code.blockLengths.push_back(static_cast<uint16_t>(block.size()));
        }
        reader.lzwReadEnd();
        store_.clearCurrent();
        if (static_cast<uint32_t>(code.blockCount()) != expected) return damaged();
        return true;
    }

    // Walks the chain from its start: CONTINUE operands become pages, each
    // formula head is indexed by its cell, and the walk must end with the
    // chain end inside the blocks, visiting no block twice.
    bool walkChain() {
        LoadedCode& code = out_.code;
        // Without blocks there is no chain: hasChain stays false and the heads stay empty.
        if (code.blockCount() == 0) return true;
        uint16_t block = out_.image.get(image::chainStartBlock);
        size_t offset = out_.image.get(image::chainStartOffset);
        // This test works on the file's block number, so it must come before the image field is
        // changed to a page below. writeWorksheetSection turns the page back into a number when
        // saving.
        if (block >= code.blockCount() || offset >= code.blockLengths[block]) return damaged();
        code.hasChain = true;
        code.chainStart = {code.blockPages[block], static_cast<uint16_t>(offset)};
        out_.image.set(image::chainStartBlock, code.blockPages[block]);
        // One mark per block makes the walk finite: inside a block the offset only grows, and no
        // block is entered again.
        std::vector<bool> visited(code.blockCount(), false);
        visited[block] = true;
        TextArea& area = store_.textArea();
        uint8_t* bytes = area.forWrite({code.blockPages[block], 0});
        size_t length = code.blockLengths[block];
        for (;;) {
            // The opcode word must fit: in a block of 10 bytes, offset 8 passes and offset 9
            // fails.
            if (offset + 2 > length) return damaged();
            Opcode opcode = readWord(bytes + offset);
            if (opcode >= kOpcodeCount) return damaged();
            uint8_t* operand = bytes + offset + 2;
            // The length passed is what remains behind the opcode. The operands are read and
            // changed further down only after this has shown that they lie inside the block.
            int n = operandLength(opcode, operand, length - offset - 2);
            if (n < 0) return damaged();
            if (opcode == op::kChainEnd) break;
            if (opcode == op::kContinue) {
                uint16_t next = readWord(operand);
                if (next >= code.blockCount() || visited[next]) return damaged();
                visited[next] = true;
                // The operand is changed in the TextArea itself: if block 2 lies on page 17, the 2
                // becomes 17. The number must be read and checked first, as it is gone afterwards.
                writeWord(operand, code.blockPages[next]);
                block = next;
                bytes = area.forWrite({code.blockPages[block], 0});
                length = code.blockLengths[block];
                offset = 0;
                // The walk goes on at offset 0 of the next block and must not add the length of
                // CONTINUE to it.
                continue;
            }
            if (opcode == op::kFormulaHead || opcode == op::kFormulaHeadInteger) {
                CellOperand cell = readCellOperand(operand);
                // The position is that of the opcode word, taken before the offset moves on.
                code.heads.push_back({static_cast<int16_t>(cell.column),
                                      static_cast<int16_t>(cell.row),
                                      {code.blockPages[block], static_cast<uint16_t>(offset)}});
            }
            // A head at offset 10 with 4 bytes of operands puts the next opcode at 16.
            offset += 2 + static_cast<size_t>(n);
        }
        auto byCell = [](const LoadedCode::Head& a, const LoadedCode::Head& b) {
            return std::pair(a.column, a.row) < std::pair(b.column, b.row);
        };
        // A chain laid out column by column is in cell order already.
        if (!std::is_sorted(code.heads.begin(), code.heads.end(), byCell))
            std::stable_sort(code.heads.begin(), code.heads.end(), byCell);
        code.heads.erase(std::unique(code.heads.begin(), code.heads.end(),
                                     [](const LoadedCode::Head& a, const LoadedCode::Head& b) {
                                         return a.column == b.column && a.row == b.row;
                                     }),
                         code.heads.end());
        return true;
    }

    AppLoadContext& ctx_;
    CellStore& store_;
    LoadedApplication& out_;
    DosFileSource source_;
    long total_ = 0;
};

}  // namespace

bool appLoadWorksheet(AppLoadContext& ctx, CellStore& store, LoadedApplication& out) {
    WorksheetLoader loader(ctx, store, out);
    return loader.run();
}

}  // namespace tarvo
