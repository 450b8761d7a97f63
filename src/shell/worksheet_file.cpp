/*
 * Reads and writes worksheet files as a stream of records, each an opcode, a length and a body,
 * with optional LZW compression outside and optional sealing of the records inside. On reading,
 * readFile opens the file, picks the plain or compressed source and hands each record to
 * applyRecord, which works out the target cell by mode (retrieve, combine or link) and passes it
 * to storeValue or markEntry. ReadContext carries what one read needs and finds out, so
 * definitions of names have to arrive before the cells that depend on them. On writing,
 * writeRecords sends the cells of a range into a temporary file that takes the target's place once
 * everything is flushed. File coordinates are 0-based and worksheet coordinates 1-based; the
 * conversions sit in applyRecord, sheetCombine and writeRecords. dataFile_ and lock_ belong
 * together: a save over the data file has to drop the lock and take it again.
 */
#include "shell/worksheet_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/app_layout.h"
#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/byte_stream.h"
#include "core/reporter.h"
#include "shell/lzw.h"
#include "shell/sealing.h"
#include "store/cell_store.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

using namespace sheetrec;

// ERR and NA travel as number records with these patterns. numberValue has to recognise whatever
// writeRecords puts out here, so the two change together.
constexpr uint8_t kErrBytes[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
constexpr uint8_t kNaBytes[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0xFF};
// The name field of a name record: at most 15 characters, then at least one zero byte.
constexpr int kNameBytes = 16;

// A file's number as the cell value it stands for.
SheetValue numberValue(const uint8_t* bytes) {
    SheetValue v;
    // NA is told by the top two bytes alone, whatever the lower six hold, while ERR below needs
    // all six to be zero.
    if (bytes[6] == 0xF0 && bytes[7] == 0xFF) {
        v.kind = SheetValue::Kind::kNA;
    } else if (bytes[7] == 0x7F && bytes[6] == 0xF0 &&
               std::all_of(bytes, bytes + 6, [](uint8_t b) { return b == 0; })) {
        v.kind = SheetValue::Kind::kErr;
    } else {
        v.kind = SheetValue::Kind::kNumber;
        // Copied bytewise because the number starts at offset 5 of a record body and need not be
        // aligned for a double.
        std::memcpy(&v.number, bytes, 8);
        // Other non-finite patterns are no value a cell can hold.
        if (!std::isfinite(v.number)) v.kind = SheetValue::Kind::kErr;
    }
    return v;
}

SheetValue labelValue(const uint8_t* text, size_t n) {
    SheetValue v;
    v.kind = SheetValue::Kind::kLabel;
    size_t len = 0;
    while (len < n && text[len] != 0) ++len;
    if (len > 0 && alignmentOfPrefix(static_cast<char>(text[0])) >= 0) {
        v.prefix = static_cast<char>(text[0]);
        v.text.assign(reinterpret_cast<const char*>(text) + 1, len - 1);
    } else {
        v.text.assign(reinterpret_cast<const char*>(text), len);
    }
    return v;
}

// An LZW stream seen as a byte source.
class LzwSource : public ByteSource {
  public:
    explicit LzwSource(LzwReader& reader) : reader_(reader) {}
    size_t read(std::span<uint8_t> out) override { return reader_.lzwRead(out); }

  private:
    LzwReader& reader_;
};

// An LZW stream seen as a byte sink. A failure shows only as false; the host error behind it has
// to be asked of the file sink underneath, as writeFile does.
class LzwSink : public ByteSink {
  public:
    explicit LzwSink(LzwWriter& writer) : writer_(writer) {}
    bool write(std::span<const uint8_t> bytes) override {
        return writer_.lzwWrite(bytes) == LzwStatus::kOk;
    }

  private:
    LzwWriter& writer_;
};

// A failure without an error number becomes EIO, since strerror(0) would describe a success.
int hostErrorOf(int error) {
    return error ? error : EIO;
}

}  // namespace

// ------------------------------------------------------------ record layer

class WorksheetFiles::RecordReader {
  public:
    enum class Result { kOk, kEnd, kInvalid, kReadError };

    RecordReader(ByteSource& source, std::optional<uint8_t> key) : source_(source), key_(key) {}

    // The first record must be a BOF, plain or sealed; a sealed one needs
    // the key.
    Result readBof() {
        uint8_t header[4];
        if (!readBytes(header, 4)) return failure();
        uint16_t opcode = loadLittle<uint16_t>(header), length = loadLittle<uint16_t>(header + 2);
        uint8_t body[2];
        // The two version bytes are read to get past them but not compared with anything.
        if (opcode == kBof && length == 2) {
            if (!readBytes(body, 2)) return failure();
            return Result::kOk;
        }
        // The BOF itself is never sealed, so a sealed file can be told from a plain one before the
        // key is used. Without a key such a file is kInvalid.
        if (opcode == kSealedBof && length == kSealedBofLength && key_) {
            if (!readBytes(body, 2)) return failure();
            // Set only when key_ holds a value, which is what lets next() use *key_ without
            // asking. A plain file read with a key at hand leaves this false, and its records are
            // taken as they are.
            sealed_ = true;
            return Result::kOk;
        }
        return Result::kInvalid;
    }

    // Reads one record into rec, reusing its body buffer. What kEnd means is up to the caller:
    // readFile takes it for a file cut short, readRecords for a normal end.
    Result next(SheetRecord& rec) {
        uint8_t header[4];
        size_t got = source_.read(header);
        if (got == 0 && source_.error() == 0) return Result::kEnd;  // no EOF record: stop cleanly
        // One to three bytes, or none with a host error pending, is a broken header; failure()
        // tells the two cases apart.
        if (got != 4) return failure();
        // The header has to be unsealed before the length in it can be used, so header and body
        // are sealed as two separate pieces, here and in RecordWriter::write.
        if (sealed_) sealBytes(header, *key_);
        rec.opcode = loadLittle<uint16_t>(header);
        // Taken as signed, so a length of 0x8000 or more turns negative and is refused below,
        // before the body is resized.
        int16_t length = static_cast<int16_t>(loadLittle<uint16_t>(header + 2));
        if (length < 0 || length > kMaxBodyLength || rec.opcode > 255) return Result::kInvalid;
        rec.body.resize(static_cast<size_t>(length));
        if (length && !readBytes(rec.body.data(), rec.body.size())) return failure();
        if (sealed_) sealBytes(rec.body, *key_);
        return Result::kOk;
    }

    int error() const { return source_.error(); }

  private:
    bool readBytes(uint8_t* out, size_t n) { return source_.read({out, n}) == n; }
    // A short read counts as a read error if the source has an error number, otherwise as a file
    // that is not valid.
    Result failure() const { return source_.error() ? Result::kReadError : Result::kInvalid; }

    ByteSource& source_;
    std::optional<uint8_t> key_;
    bool sealed_ = false;
};

// The counterpart of RecordReader: the same framing and the same sealed pieces. A key given here
// decides by itself that the file is sealed, BOF included.
class WorksheetFiles::RecordWriter {
  public:
    RecordWriter(ByteSink& sink, std::optional<uint8_t> key) : sink_(sink), key_(key) {}

    bool writeBof() {
        std::vector<uint8_t> rec;
        if (key_) {
            appendLittle<uint16_t>(rec, kSealedBof);
            appendLittle<uint16_t>(rec, kSealedBofLength);
            appendLittle<uint16_t>(rec, kSealedVersion);
        } else {
            appendLittle<uint16_t>(rec, kBof);
            appendLittle<uint16_t>(rec, 2);
            appendLittle<uint16_t>(rec, kPlainVersion);
        }
        return sink_.write(rec);
    }

    // The body comes by value because sealing changes it in place; the caller's bytes stay plain
    // and can be written again.
    bool write(uint16_t opcode, std::vector<uint8_t> body) {
        std::vector<uint8_t> header;
        appendLittle<uint16_t>(header, opcode);
        // The length is cut to 16 bits here and next() refuses more than kMaxBodyLength, so
        // callers have to keep bodies within that limit, as writeRecords does for long texts.
        appendLittle<uint16_t>(header, static_cast<uint16_t>(body.size()));
        if (key_) {
            sealBytes(header, *key_);
            sealBytes(body, *key_);
        }
        return sink_.write(header) && sink_.write(body);
    }

    int error() const { return sink_.error(); }

  private:
    ByteSink& sink_;
    std::optional<uint8_t> key_;
};

// ------------------------------------------------------------ set-up

WorksheetFiles::WorksheetFiles(CellStore& store, ValueStack& stack, DosFiles& files,
                               Reporter& reporter, DictionaryPages& dictionaries)
    : store_(store),
      stack_(stack),
      files_(files),
      reporter_(reporter),
      dictionaries_(dictionaries) {}

SheetFileOptions sheetFileOptions(const ApplicationSettings& settings, const PasswordTable& table) {
    SheetFileOptions options;
    uint16_t word = settings.get(settings::worksheetFileOptions);
    options.compress = (word & settings::kCompressFiles) != 0;
    // Without a key, files are written plain and a sealed file is refused by readBof.
    if (word & settings::kSealFiles) options.sealKey = sealingKey(settings, table);
    return options;
}

// ------------------------------------------------------------ reading

bool WorksheetFiles::openForReading(std::string_view name, ReadMode mode, DosFile& file) {
    // Cleared first so that the flag asked at the end speaks of this open and not of an earlier
    // one.
    files_.clearCriticalError();
    if (!files_.fileExists(name)) {
        // A link stays quiet about a missing file: its entries are not satisfied and sheetLink
        // gives their targets ERR.
        if (mode != ReadMode::kLink) reporter_.showMessage(kMsgFileDoesNotExist, name);
        return false;
    }
    // A retrieve holds on to the handle as the lock on the data file, hence the deny-write share.
    // The other modes read and let go.
    if (mode == ReadMode::kRetrieve) {
        file = files_.open(name, OpenMode::kReadWrite, Share::kDenyWrite, false);
        if (!file.isOpen() && DosFiles::criticalMessageFor(files_.lastError()) != 0) {
            // In use by someone else: offer to read it without the lock.
            if (askReadOnly_ && !askReadOnly_(std::string(name))) return false;
        }
    } else {
        file = files_.open(name, OpenMode::kReadWrite);
    }
    // Second try for every mode: a file that cannot be opened for writing, or that the user agreed
    // to read without the lock, is opened for reading only.
    if (!file.isOpen()) file = files_.open(name, OpenMode::kRead);
    if (!file.isOpen()) {
        if (mode != ReadMode::kLink && !files_.criticalErrorFlag())
            reporter_.showMessage(kMsgCantOpenFile, name);
        return false;
    }
    return true;
}

// Reads a whole file into the worksheet in the manner of ctx.mode. Cells are stored as their
// records arrive, so a failure halfway leaves the earlier ones in place. The handle goes to
// keepOpen only after a complete read; otherwise it closes here.
bool WorksheetFiles::readFile(std::string_view dosName, const SheetFileOptions& options,
                              ReadContext& ctx, DosFile* keepOpen) {
    DosFile file;
    if (!openForReading(dosName, ctx.mode, file)) return false;
    std::string name(dosName);

    DosFileSource raw(files_, file);
    uint8_t magic[4] = {};
    bool compressed = raw.read(magic) == 4 && std::memcmp(magic, kCompressedMagic, 4) == 0;
    // A plain file has no magic, so the bytes just read belong to its BOF and have to be read
    // again.
    if (!compressed) raw.seek(0);
    LzwReader lzw(dictionaries_);
    LzwSource lzwSource(lzw);
    if (compressed && lzw.lzwReadBegin(raw) != LzwStatus::kOk) {
        reporter_.showMessage(kMsgNotValidInput, name);
        return false;
    }
    RecordReader reader(compressed ? static_cast<ByteSource&>(lzwSource) : raw, options.sealKey);

    auto fail = [&](RecordReader::Result result) {
        // raw is asked as well because LzwSource has no error() of its own: a host error under a
        // compressed stream would otherwise pass for a file that is not valid.
        if (result == RecordReader::Result::kReadError || raw.error() != 0)
            reporter_.showText(std::string(std::strerror(hostErrorOf(raw.error()))) + ": " + name);
        else
            reporter_.showMessage(kMsgNotValidInput, name);
        return false;
    };

    auto bof = reader.readBof();
    if (bof != RecordReader::Result::kOk) return fail(bof);

    // The loop below leaves by break alone, never by return, so that the worksheet's own reference
    // mode is always set again after it.
    store_.setReferenceMode(ReferenceMode::kReadingFile);
    int pendingColumn = -1, pendingRow = -1;
    SheetRecord rec;
    bool ok = true;
    for (;;) {
        auto result = reader.next(rec);
        // Only the EOF record ends a file; running out of data before it
        // means the file was cut short.
        if (result == RecordReader::Result::kEnd) result = RecordReader::Result::kInvalid;
        if (result != RecordReader::Result::kOk) {
            ok = fail(result);
            break;
        }
        if (rec.opcode == kEof) break;
        // Every other opcode counts as a cell record, also one that applyRecord would ignore.
        bool cellRecord = rec.opcode != kName && rec.opcode != kNameAlt && rec.opcode != kRange &&
                          rec.opcode != kBof;
        if (ctx.mode == ReadMode::kCombine && !ctx.sourceName.empty() && !ctx.sourceRange &&
            cellRecord) {
            // ok stays true and sourceRange stays empty, which is how sheetCombine knows that the
            // name was not found and gives the message.
            break;  // a named source must be defined before the first cell
        }
        applyRecord(rec, ctx, pendingColumn, pendingRow);
    }
    store_.setReferenceMode(ReferenceMode::kWorksheet);
    // Moved out only after the last read, since raw reads through this same handle.
    if (ok && keepOpen) *keepOpen = std::move(file);
    return ok;
}

// Turns one record into a change of the worksheet. The switch yields the file's 0-based cell and
// its value, then the mode decides the target. Records that are too short or of an unknown opcode
// are skipped without a message. pendingColumn and pendingRow live in readFile and link a formula
// to the string record after it.
void WorksheetFiles::applyRecord(const SheetRecord& rec, ReadContext& ctx, int& pendingColumn,
                                 int& pendingRow) {
    const auto& b = rec.body;
    // Cell bodies hold a format byte, the column at offset 1 and the row at offset 3. Nothing is
    // checked here, so each case tests the size before the call.
    auto cellOf = [&](int& column, int& row) {
        column = loadLittle<uint16_t>(b.data() + 1);
        row = loadLittle<uint16_t>(b.data() + 3);
    };
    int column = 0, row = 0;
    SheetValue value;
    switch (rec.opcode) {
        case kRange:
            // Noted in every mode and for a body of any size; sheetRetrieve recalculates only for
            // a file that had this record.
            ctx.sawRange = true;
            if (ctx.mode == ReadMode::kRetrieve && b.size() >= 8) {
                auto at = [&](size_t offset) {
                    return static_cast<int16_t>(
                        std::min<int>(loadLittle<uint16_t>(b.data() + offset) + 1, 32767));
                };
                // Corners become 1-based and are held at 32767 so that they fit an int16_t: a
                // stored 0 gives 1, and a stored 65535 gives 32767 instead of wrapping round.
                // resetEntriesNotGiven trims them to the worksheet later.
                ctx.fileRange = CellRange::spanning({at(0), at(2)}, {at(4), at(6)});
            }
            return;
        case kName:
        case kNameAlt: {
            // 16 bytes of name and four 16-bit corners, 24 in all.
            if (b.size() < 24) return;
            std::string name(reinterpret_cast<const char*>(b.data()),
                             strnlen(reinterpret_cast<const char*>(b.data()), kNameBytes));
            // Kept 0-based, like the cell records, so a combine can compare the two directly.
            CellRange range{{static_cast<int16_t>(loadLittle<uint16_t>(b.data() + 16)),
                             static_cast<int16_t>(loadLittle<uint16_t>(b.data() + 18))},
                            {static_cast<int16_t>(loadLittle<uint16_t>(b.data() + 20)),
                             static_cast<int16_t>(loadLittle<uint16_t>(b.data() + 22))}};
            // The first definition of the name counts; later ones find sourceRange set. The
            // comparison is exact, and sourceName is in upper case.
            if (ctx.mode == ReadMode::kCombine && !ctx.sourceName.empty() &&
                name == ctx.sourceName && !ctx.sourceRange) {
                ctx.sourceRange = CellRange::spanning(range.first, range.last);
            }
            if (ctx.mode == ReadMode::kLink) {
                // Several links may ask for the same name, so the loop does not stop at the first.
                // Only the range's first cell matters, in 1-based form, to match targetColumn and
                // targetRow below.
                for (SheetLink* link : ctx.links)
                    if (link->rangeName == name)
                        link->source = {static_cast<int16_t>(range.first.column + 1),
                                        static_cast<int16_t>(range.first.row + 1)};
            }
            return;
        }
        case kBlank:
            if (b.size() < 5) return;
            cellOf(column, row);
            value.kind = SheetValue::Kind::kBlank;
            break;
        case kInteger:
            if (b.size() < 7) return;
            cellOf(column, row);
            value.kind = SheetValue::Kind::kNumber;
            // The cast brings the sign back: the stored word 0xFFFE is -2.
            value.number = static_cast<int16_t>(loadLittle<uint16_t>(b.data() + 5));
            break;
        case kNumber:
        case kFormula:
            // Five bytes of address and eight of number. For a formula only this last value is
            // taken; whatever follows it in the body is ignored.
            if (b.size() < 13) return;
            cellOf(column, row);
            value = numberValue(b.data() + 5);
            break;
        case kLabel:
            if (b.size() < 6) return;
            cellOf(column, row);
            value = labelValue(b.data() + 5, b.size() - 5);
            break;
        case kString:
            // The string value of the formula just before.
            if (pendingColumn < 0) return;
            column = pendingColumn;
            row = pendingRow;
            value = labelValue(b.data(), b.size());
            value.prefix = '\'';
            break;
        case kEntry:
            if (b.size() < 5) return;
            cellOf(column, row);
            break;
        default:
            return;
    }
    // Remembered for one cell record only: a string record takes the cell of the formula before
    // it, and any other cell record in between clears it. Range, name and unknown records return
    // earlier and leave it alone.
    pendingColumn = rec.opcode == kFormula ? column : -1;
    pendingRow = row;

    // Where the file's cell goes.
    int targetColumn, targetRow;
    if (ctx.mode == ReadMode::kCombine) {
        if (ctx.sourceRange) {
            // Both sides are 0-based file coordinates here.
            if (!ctx.sourceRange->contains(column, row)) return;
            // The source range's first cell lands on ctx.at. With a range starting at file cell
            // (1, 1) and at = (5, 10), file cell (2, 3) goes to column 2 - 1 + 5 = 6 and row 3 - 1
            // + 10 = 12.
            targetColumn = column - ctx.sourceRange->first.column + ctx.at.column;
            targetRow = row - ctx.sourceRange->first.row + ctx.at.row;
        } else {
            // No +1 is needed: a 0-based file cell added to a 1-based address is 1-based already,
            // and file cell (0, 0) falls on ctx.at itself.
            targetColumn = column + ctx.at.column;
            targetRow = row + ctx.at.row;
        }
    } else {
        targetColumn = column + 1;
        targetRow = row + 1;
    }

    if (ctx.mode == ReadMode::kLink) {
        // One file cell may feed several links, so all of them are looked at. An entry record
        // carries no value and satisfies none.
        for (size_t i = 0; i < ctx.links.size(); ++i) {
            SheetLink* link = ctx.links[i];
            if (link->source.column == targetColumn && link->source.row == targetRow &&
                rec.opcode != kEntry) {
                storeValue(value, link->target.column, link->target.row, ctx);
                ctx.linkSatisfied[i] = true;
            }
        }
        return;
    }
    // Cells beyond the worksheet are dropped silently, so a larger file can still be read as far
    // as it fits.
    if (targetColumn < 1 || targetColumn > store_.lastColumn() || targetRow < 1 ||
        targetRow > store_.lastRow())
        return;
    if (ctx.mode == ReadMode::kRetrieve) {
        // These two sets are what resetEntriesNotGiven compares the worksheet with after the read;
        // entered holds just the cells that had an entry record.
        ctx.given.insert({targetColumn, targetRow});
        if (rec.opcode == kEntry) ctx.entered.insert({targetColumn, targetRow});
    }
    if (rec.opcode == kEntry)
        markEntry(targetColumn, targetRow);
    else
        storeValue(value, targetColumn, targetRow, ctx);
}

// A retrieve gives the worksheet the file describes: within the file's
// range, an entry the file does not hold was made after the file was saved
// (a save writes every cell but labels and unentered chain formulas), so it
// is taken back. A chain formula computes again; any other cell goes back to
// no value. Cells without an entry mark (the application's own, also those
// an older file does not know) and labels stay as they are.
void WorksheetFiles::resetEntriesNotGiven(const ReadContext& ctx) {
    // A file without a usable range record says nothing about what it covers, so nothing is taken
    // back.
    if (!ctx.fileRange) return;
    CellRange range = *ctx.fileRange;
    // The file may come from a larger worksheet; its far corner is trimmed to this one, and a
    // range that then lies wholly outside ends the work.
    range.last.column = int16_t(std::min<int>(range.last.column, store_.lastColumn()));
    range.last.row = int16_t(std::min<int>(range.last.row, store_.lastRow()));
    if (range.first.column > range.last.column || range.first.row > range.last.row) return;
    struct Reset {
        int column, row;
        bool chain;
    };
    // Changes wait until the scan is over: cellLocate picks a new current cell, and the scan
    // itself works through the current cell.
    std::vector<Reset> resets;
    store_.rangeStart(range);
    while (store_.rangeNextRecord()) {
        const CellRecord& r = store_.current();
        if (!(r.flags & CellFlags::kEntryMade) || r.isLabel()) continue;
        const std::pair<int, int> cell{store_.currentColumn(), r.row};
        const bool chain = (r.flags & CellFlags::kInputCell) != 0;
        // For a chain formula a value record is not enough, since its computed value may be in the
        // file too; only an entry record shows that someone typed over it.
        if (chain ? ctx.entered.count(cell) != 0 : ctx.given.count(cell) != 0) continue;
        resets.push_back({cell.first, cell.second, chain});
    }
    bool chainReset = false;
    for (const Reset& c : resets) {
        if (!store_.cellLocate(c.column, c.row)) continue;
        uint16_t flags = uint16_t(store_.currentFlags() & ~CellFlags::kEntryMade);
        if (c.chain) {
            // Losing the mark is enough for a chain formula; its old value stays until the
            // recalculation.
            store_.setFlags(flags);
            chainReset = true;
        } else {
            // Kind and state are cleared as whole fields before the new bits go in, so no bits of
            // the former kind remain beside kKindInteger.
            store_.setFlags(uint16_t((flags & ~(CellFlags::kKindMask | CellFlags::kStateMask)) |
                                     CellFlags::kKindInteger | CellFlags::kStateNoValue));
            store_.setInteger(0);
        }
        if (noteChanged_) noteChanged_(c.column, c.row);
    }
    store_.clearCurrent();
    // Called once after all cells rather than for each one.
    if (chainReset && replacedWholesale_) replacedWholesale_();
}

// Restores the mark of a typed-over chain formula from an entry record. Cells that do not exist or
// are not input cells are left alone. A cell without a value is given the value state, as an entry
// counts as one.
void WorksheetFiles::markEntry(int column, int row) {
    if (!store_.cellLocate(column, row)) return;
    uint16_t flags = store_.currentFlags();
    if (!(flags & CellFlags::kInputCell)) return;
    flags |= CellFlags::kEntryMade;
    if ((flags & CellFlags::kStateMask) == CellFlags::kStateNoValue)
        flags = static_cast<uint16_t>((flags & ~CellFlags::kStateMask) | CellFlags::kStateValue);
    store_.setFlags(flags);
}

// Puts one value from a file into a worksheet cell. Existing input cells are changed right here,
// so that they stay input cells; all others go through entryPath_ if one is set, else through
// defaultEnter. The callers have mapped the target already.
void WorksheetFiles::storeValue(const SheetValue& fileValue, int column, int row,
                                ReadContext& ctx) {
    SheetValue value = fileValue;
    bool exists = store_.cellLocate(column, row);
    // Only numbers are added or subtracted; labels, blanks, ERR and NA are handled as in a copy.
    if (ctx.combine != CombineMode::kCopy && value.kind == SheetValue::Kind::kNumber) {
        // A missing cell, a label or a cell in any state but a plain value counts as 0. With 10 in
        // the cell and 4 in the file, an add gives 14 and a subtract 6; into an empty cell the
        // subtract gives -4.
        double old = 0;
        if (exists) {
            const CellRecord& r = store_.current();
            if (r.state() == CellFlags::kStateValue) {
                if (r.kind() == CellFlags::kKindDouble) old = r.doubleValue();
                if (r.kind() == CellFlags::kKindInteger) old = r.integerValue();
            }
        }
        value.number = ctx.combine == CombineMode::kAdd ? old + value.number : old - value.number;
    }
    if (exists && (store_.currentFlags() & CellFlags::kInputCell)) {
        uint16_t flags = store_.currentFlags();
        switch (value.kind) {
            case SheetValue::Kind::kBlank:
                // A blank also takes the entry mark away, together with the value.
                store_.setFlags(static_cast<uint16_t>(
                    (flags & ~CellFlags::kStateMask & ~CellFlags::kEntryMade) |
                    CellFlags::kStateNoValue));
                break;
            case SheetValue::Kind::kLabel:
                // A label is a value: a cell that had none has one now.
                store_.storeLabel(column, row,
                                  flags & ~(CellFlags::kProtected | CellFlags::kStateMask),
                                  std::string(1, value.prefix) + value.text);
                break;
            default: {
                int level = stack_.level();
                if (value.kind == SheetValue::Kind::kErr)
                    stack_.pushErr();
                else if (value.kind == SheetValue::Kind::kNA)
                    stack_.pushNA();
                else
                    stack_.pushNumber(value.number);
                // The value goes from the top of the stack into the current cell, the one found by
                // cellLocate above, so no other cell may be located in between. The stack then
                // returns to its former level.
                store_.storeStackValue(stack_.level());
                stack_.reset(level);
                break;
            }
        }
        // In a retrieve the marks come from the file's entry records instead. Combines and links
        // count as entries made now. The cell is located again because a value or label has just
        // been stored.
        if (ctx.mode != ReadMode::kRetrieve && store_.cellLocate(column, row)) {
            uint16_t now = store_.currentFlags();
            now |= CellFlags::kEntryMade;
            if ((now & CellFlags::kStateMask) == CellFlags::kStateNoValue)
                now = static_cast<uint16_t>(now & ~CellFlags::kStateMask);
            store_.setFlags(now);
        }
    } else if (entryPath_) {
        entryPath_->enterValue(column, row, value);
    } else {
        defaultEnter(column, row, value);
    }
    if (noteChanged_) noteChanged_(column, row);
}

// Enters a value when no entry path is set. A blank changes an existing cell but creates none, and
// a label goes straight to storeLabel.
void WorksheetFiles::defaultEnter(int column, int row, const SheetValue& value) {
    bool exists = store_.cellLocate(column, row);
    uint16_t flags = exists ? store_.currentFlags() : 0;
    switch (value.kind) {
        case SheetValue::Kind::kBlank:
            if (exists)
                store_.setFlags(
                    static_cast<uint16_t>((flags & (CellFlags::kInputCell | CellFlags::kDrillDown |
                                                    CellFlags::kProtected)) |
                                          CellFlags::kStateNoValue | CellFlags::kKindDouble));
            return;
        case SheetValue::Kind::kLabel:
            store_.storeLabel(column, row, flags & ~(CellFlags::kProtected | CellFlags::kStateMask),
                              std::string(1, value.prefix) + value.text);
            return;
        default:
            break;
    }
    // A cell that held a label keeps just its input, drill-down and protection flags, so that
    // nothing of the label's kind or alignment clings to the number.
    if (exists && store_.current().isLabel())
        flags = static_cast<uint16_t>(
            flags & (CellFlags::kInputCell | CellFlags::kDrillDown | CellFlags::kProtected));
    // Also makes the cell the current one for storeStackValue below. If it cannot be made, the
    // value is dropped.
    if (!store_.ensureCell(column, row, flags)) return;
    if (exists) store_.setFlags(flags);
    int level = stack_.level();
    if (value.kind == SheetValue::Kind::kErr)
        stack_.pushErr();
    else if (value.kind == SheetValue::Kind::kNA)
        stack_.pushNA();
    else
        stack_.pushNumber(value.number);
    store_.storeStackValue(stack_.level());
    stack_.reset(level);
}

// Replaces the worksheet's data with the file's and makes the file the data file. The entries the
// file lacks are taken back before the recalculation, so that their chain formulas compute with
// it.
bool WorksheetFiles::sheetRetrieve(std::string_view dosName, const SheetFileOptions& options) {
    ReadContext ctx;
    ctx.mode = ReadMode::kRetrieve;
    // Goes first because the file retrieved may be the very one this lock is on, and readFile
    // opens it with deny-write again.
    lock_.close();
    DosFile kept;
    bool ok = readFile(dosName, options, ctx, &kept);
    if (ok) resetEntriesNotGiven(ctx);
    // A failed read leaves dataFile_ with its former name.
    if (!ok && !kept.isOpen()) return false;
    dataFile_.assign(dosName);
    lock_ = std::move(kept);
    if (ctx.sawRange && recalculate_) recalculate_();
    return ok;
}

// Adds a file, or a part of it, to the worksheet at `at`. `source` is tried as a range first and
// as a name second; an empty one means the whole file.
bool WorksheetFiles::sheetCombine(std::string_view dosName, std::string_view source, CellAddress at,
                                  CombineMode mode, const SheetFileOptions& options) {
    ReadContext ctx;
    ctx.mode = ReadMode::kCombine;
    ctx.at = at;
    ctx.combine = mode;
    if (!source.empty()) {
        CellRange range;
        ReferenceLimits limits{kFileReadColumnLimit, kFileReadRowLimit, false};
        if (parseRangeText(source, limits, &range)) {
            // File coordinates are 0-based.
            range.first.column--, range.first.row--, range.last.column--, range.last.row--;
            ctx.sourceRange = range;
        } else {
            // In upper case because applyRecord compares names exactly; more than 15 characters
            // cannot occur in a name record.
            std::string name = upperCase(source);
            if (name.size() > kNameBytes - 1) {
                reporter_.showMessage(kMsgCombineRangeInvalid);
                return false;
            }
            ctx.sourceName = name;
        }
    }
    bool ok = readFile(dosName, options, ctx, nullptr);
    if (ok && !ctx.sourceName.empty() && !ctx.sourceRange) {
        reporter_.showMessage(kMsgCombineRangeInvalid);
        return false;
    }
    // Runs after a failed read too, since cells stored before the failure stay in the worksheet.
    if (recalculate_) recalculate_();
    return ok;
}

// Unpacks the link table. An entry is source column and row, target column and row (8 bytes), the
// range name, the file name and a final word with the file name's length m. Missing or
// inconsistent entries are skipped.
std::vector<SheetLink> WorksheetFiles::linkEntries(int lastLinkRow) {
    std::vector<SheetLink> links;
    for (int row = PseudoColumn::kLinkFirstRow; row <= lastLinkRow; ++row) {
        if (!store_.cellLocate(PseudoColumn::kCompiledTables, row)) continue;
        std::string text = store_.getText();
        if (text.size() < 10) continue;
        auto* p = reinterpret_cast<const uint8_t*>(text.data());
        size_t m = loadLittle<uint16_t>(p + text.size() - 2);
        if (text.size() < 10 + m) continue;
        // The range name has no length of its own; it is what remains. An entry of 21 bytes with m
        // = 8 leaves 21 - 10 - 8 = 3 bytes for the name.
        size_t n = text.size() - 10 - m;
        SheetLink link;
        link.row = row;
        link.source = {static_cast<int16_t>(loadLittle<uint16_t>(p)),
                       static_cast<int16_t>(loadLittle<uint16_t>(p + 2))};
        link.target = {static_cast<int16_t>(loadLittle<uint16_t>(p + 4)),
                       static_cast<int16_t>(loadLittle<uint16_t>(p + 6))};
        link.rangeName = text.substr(8, n);
        link.fileName = text.substr(8 + n, m);
        links.push_back(std::move(link));
    }
    return links;
}

// Fetches the linked values. Neighbouring links to the same file share one read, so links sorted
// by file name open each file once; the order given is otherwise kept.
void WorksheetFiles::sheetLink(std::vector<SheetLink>& links, const SheetFileOptions& options) {
    size_t begin = 0;
    while (begin < links.size()) {
        size_t end = begin + 1;
        while (end < links.size() && links[end].fileName == links[begin].fileName) ++end;
        ReadContext ctx;
        ctx.mode = ReadMode::kLink;
        for (size_t i = begin; i < end; ++i) {
            // The old source is forgotten, so that a cell can match only after the file has
            // defined the link's range name in this read.
            links[i].source = {};
            ctx.links.push_back(&links[i]);
        }
        // Runs parallel to ctx.links: the same index means the same link in both.
        ctx.linkSatisfied.assign(ctx.links.size(), false);
        auto qualified = files_.qualifyPath(links[begin].fileName);
        // The result is not needed: after a path or read failure the links still open are settled
        // with ERR below.
        if (qualified.ok) readFile(qualified.name, options, ctx, nullptr);
        SheetValue err;
        err.kind = SheetValue::Kind::kErr;
        for (size_t i = 0; i < ctx.links.size(); ++i) {
            SheetLink& link = *ctx.links[i];
            if (!ctx.linkSatisfied[i]) storeValue(err, link.target.column, link.target.row, ctx);
            // The entry remembers where its value came from.
            if (store_.cellLocate(PseudoColumn::kCompiledTables, link.row)) {
                std::string text = store_.getText();
                if (text.size() >= 4) {
                    auto* bytes = reinterpret_cast<uint8_t*>(text.data());
                    // Overwrites the first four bytes, the source field that linkEntries reads;
                    // the length and the rest of the entry stay the same.
                    storeLittle<uint16_t>(bytes, uint16_t(link.source.column));
                    storeLittle<uint16_t>(bytes + 2, uint16_t(link.source.row));
                    store_.setText(text);
                }
            }
        }
        begin = end;
    }
}

// Lists a file's records with their bodies unsealed, without touching the worksheet. Data that
// runs out between two records is a normal end here, unlike in readFile. After a failure `out`
// keeps what was read up to then.
bool WorksheetFiles::readRecords(std::string_view dosName, const SheetFileOptions& options,
                                 std::vector<SheetRecord>& out) {
    out.clear();
    DosFile file = files_.open(dosName, OpenMode::kRead);
    if (!file.isOpen()) {
        reporter_.showMessage(kMsgCantOpenFile, dosName);
        return false;
    }
    DosFileSource raw(files_, file);
    uint8_t magic[4] = {};
    bool compressed = raw.read(magic) == 4 && std::memcmp(magic, kCompressedMagic, 4) == 0;
    if (!compressed) raw.seek(0);
    LzwReader lzw(dictionaries_);
    LzwSource lzwSource(lzw);
    if (compressed && lzw.lzwReadBegin(raw) != LzwStatus::kOk) {
        reporter_.showMessage(kMsgNotValidInput, dosName);
        return false;
    }
    RecordReader reader(compressed ? static_cast<ByteSource&>(lzwSource) : raw, options.sealKey);
    if (reader.readBof() != RecordReader::Result::kOk) {
        reporter_.showMessage(kMsgNotValidInput, dosName);
        return false;
    }
    // readBof has consumed this record, so it is put back by hand, with an empty body.
    out.push_back({kBof, {}});
    SheetRecord rec;
    for (;;) {
        auto result = reader.next(rec);
        if (result == RecordReader::Result::kEnd) return true;
        if (result != RecordReader::Result::kOk) {
            reporter_.showMessage(kMsgNotValidInput, dosName);
            return false;
        }
        out.push_back(rec);
        if (rec.opcode == kEof) return true;
    }
}

// ------------------------------------------------------------ writing

namespace {

// The first five bytes of a cell record, in the layout that applyRecord's cellOf expects; the
// value follows at offset 5.
std::vector<uint8_t> cellBody(int column, int row) {
    std::vector<uint8_t> body;
    body.push_back(kFormatByte);
    appendLittle<uint16_t>(body, static_cast<uint16_t>(column));
    appendLittle<uint16_t>(body, static_cast<uint16_t>(row));
    return body;
}

}  // namespace

// Writes BOF, range, names, cells and EOF, in this order: a named combine and the links need the
// names before any cell. Stops at the first failed write. The caller holds a read-only scan on the
// store meanwhile.
bool WorksheetFiles::writeRecords(RecordWriter& writer, const CellRange& range, SaveScope scope,
                                  bool) {
    if (!writer.writeBof()) return false;
    std::vector<uint8_t> body;
    appendLittle<uint16_t>(body, static_cast<uint16_t>(range.first.column - 1));
    appendLittle<uint16_t>(body, static_cast<uint16_t>(range.first.row - 1));
    appendLittle<uint16_t>(body, static_cast<uint16_t>(range.last.column - 1));
    appendLittle<uint16_t>(body, static_cast<uint16_t>(range.last.row - 1));
    if (!writer.write(kRange, body)) return false;

    // Names that lie wholly inside the range, with their absolute corners.
    NameTable& names = store_.names();
    // Names are numbered from 1. One that no longer gives a range is passed over.
    for (int i = 1; i <= names.count(); ++i) {
        std::string name = names.nameAt(i);
        CellRange r;
        if (!store_.nameRange(name, &r)) continue;
        if (!range.contains(r.first.column, r.first.row) ||
            !range.contains(r.last.column, r.last.row))
            continue;
        // Filling with zeros first also supplies the terminator, as at most 15 characters are
        // copied. The corners then start at offset 16, where applyRecord looks for them.
        body.assign(kNameBytes, 0);
        std::memcpy(body.data(), name.data(), std::min<size_t>(name.size(), kNameBytes - 1));
        appendLittle<uint16_t>(body, static_cast<uint16_t>(r.first.column - 1));
        appendLittle<uint16_t>(body, static_cast<uint16_t>(r.first.row - 1));
        appendLittle<uint16_t>(body, static_cast<uint16_t>(r.last.column - 1));
        appendLittle<uint16_t>(body, static_cast<uint16_t>(r.last.row - 1));
        if (!writer.write(kName, body)) return false;
    }

    // Column by column, through the store's one current cell. Nothing in the loop may locate
    // another cell, or columnNext would go on from there.
    for (int column = range.first.column; column <= range.last.column; ++column) {
        for (int row = store_.columnStart(column, range.first.row);
             row != CellStore::kEnd && row <= range.last.row; row = store_.columnNext()) {
            const CellRecord& r = store_.current();
            uint16_t flags = r.flags;
            bool input = flags & CellFlags::kInputCell;
            bool entered = flags & CellFlags::kEntryMade;
            bool label = r.isLabel();
            // Scopes other than kAll leave labels out, and kNormal also leaves out chain formulas
            // nobody typed over, since those can be computed again.
            if (scope != SaveScope::kAll) {
                if (label) continue;
                if (input && !entered && scope == SaveScope::kNormal) continue;
            }
            int fileColumn = column - range.first.column;
            if (label) {
                std::string text = store_.getText();
                std::string withPrefix = std::string(1, labelPrefix(flags)) + text;
                // Five bytes of address and a final zero come on top, so the body is
                // kMaxBodyLength at most.
                if (withPrefix.size() > kMaxBodyLength - 6) withPrefix.resize(kMaxBodyLength - 6);
                // One label record in the store can cover several rows and may begin above the
                // range. The file gets a record for each covered row inside it: a label on rows 3
                // to 8 saved with a range of rows 5 to 20 gives rows 5 to 8.
                int first = std::max<int>(row, range.first.row);
                int last = std::min<int>(r.lastRow(), range.last.row);
                for (int rr = first; rr <= last; ++rr) {
                    body = cellBody(fileColumn, rr - range.first.row);
                    body.insert(body.end(), withPrefix.begin(), withPrefix.end());
                    body.push_back(0);
                    if (!writer.write(kLabel, body)) return false;
                }
                continue;
            }
            int fileRow = row - range.first.row;
            // The mark is a record of its own, with an address and no value, and comes before the
            // cell's value record.
            if (input && entered && !writer.write(kEntry, cellBody(fileColumn, fileRow)))
                return false;
            body = cellBody(fileColumn, fileRow);
            uint16_t opcode;
            switch (r.state()) {
                case CellFlags::kStateNoValue:
                    opcode = kBlank;
                    break;
                case CellFlags::kStateErr:
                    opcode = kNumber;
                    body.insert(body.end(), kErrBytes, kErrBytes + 8);
                    break;
                case CellFlags::kStateNA:
                    opcode = kNumber;
                    body.insert(body.end(), kNaBytes, kNaBytes + 8);
                    break;
                default:
                    if (r.isString()) {
                        // The quote stands where labelValue looks for a prefix, so a text that
                        // begins with a prefix character itself does not lose it.
                        std::string text = "'" + store_.getText();
                        if (text.size() > kMaxBodyLength - 6) text.resize(kMaxBodyLength - 6);
                        opcode = kLabel;
                        body.insert(body.end(), text.begin(), text.end());
                        body.push_back(0);
                    } else {
                        double v = r.kind() == CellFlags::kKindInteger ? r.integerValue()
                                                                       : r.doubleValue();
                        // Whole numbers from -32767 to 32767 take two bytes instead of eight: 300
                        // becomes an integer record, while 12.5 and -32768 go out as number
                        // records.
                        if (v == std::trunc(v) && std::fabs(v) < 32768) {
                            opcode = kInteger;
                            appendLittle<uint16_t>(body,
                                                   static_cast<uint16_t>(static_cast<int16_t>(v)));
                        } else {
                            opcode = kNumber;
                            uint8_t bytes[8];
                            std::memcpy(bytes, &v, 8);
                            body.insert(body.end(), bytes, bytes + 8);
                        }
                    }
                    break;
            }
            if (!writer.write(opcode, body)) return false;
        }
    }
    return writer.write(kEof, {});
}

// Says nothing if a critical error is flagged already. A full disk, a used-up quota and a file
// grown too large share one message; other errors show the host's own text.
void WorksheetFiles::reportWriteFailure(int error, const std::string& name) {
    if (files_.criticalErrorFlag()) return;
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        reporter_.showMessage(kMsgNotEnoughDiskSpace, name);
    else
        reporter_.showText(std::string(std::strerror(hostErrorOf(error))) + ": " + name);
}

// Writes to a temporary file beside the target and puts it in place at the end, so a failure
// before that leaves the old file as it was.
bool WorksheetFiles::writeFile(std::string_view dosName, const CellRange& range, SaveScope scope,
                               const SheetFileOptions& options) {
    std::string name(dosName);
    files_.clearCriticalError();
    auto host = files_.toHost(name);
    if (!host) {
        reporter_.showMessage(kMsgCantOpenFile, name);
        return false;
    }
    std::string directory = host->substr(0, host->rfind('/'));
    if (directory.empty()) directory = "/";
    TemporaryFile temp(files_);
    if (!temp.create(directory, ".tarvo-save-")) {
        int error = files_.lastError();
        files_.noteHostError(error);
        if (!files_.criticalErrorFlag()) reporter_.showMessage(kMsgCantOpenFile, name);
        return false;
    }
    // The new file takes the old one's permissions, or the usual ones.
    struct stat old {};
    ::fchmod(temp.file().fd(), ::stat(host->c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

    bool ok;
    int error = 0;
    // No return may come before endReadOnlyScan; that is why failures are gathered in ok until
    // then.
    store_.beginReadOnlyScan();
    {
        DosFileSink sink(files_, temp.file());
        if (options.compress) {
            // The magic stands outside the LZW stream, because readFile has to see it before it
            // starts to decompress.
            ok = sink.write({reinterpret_cast<const uint8_t*>(kCompressedMagic), 4});
            LzwWriter lzw(dictionaries_);
            ok = ok && lzw.lzwWriteBegin(sink) == LzwStatus::kOk;
            LzwSink lzwSink(lzw);
            RecordWriter writer(lzwSink, options.sealKey);
            ok = ok && writeRecords(writer, range, scope, options.sealKey.has_value());
            // The call stands left of ok so that the stream is ended even after a failed write.
            // The flush below is written this way for the same reason.
            ok = lzw.lzwWriteEndMarked() == LzwStatus::kOk && ok;
        } else {
            RecordWriter writer(sink, options.sealKey);
            ok = writeRecords(writer, range, scope, options.sealKey.has_value());
        }
        ok = sink.flush() && ok;
        // Taken after the flush, which may be the first to meet a full disk.
        error = sink.error();
    }
    store_.endReadOnlyScan();

    bool isDataFile = name == dataFile_;
    if (ok) {
        // The lock is on the file about to be replaced. It is taken again whether or not the
        // replacement worked, on whatever file then bears the name.
        if (isDataFile) lock_.close();
        ok = temp.replace(*host, error);
        if (isDataFile) relockDataFile();
    }
    if (!ok) {
        // Has to come before the report, which stays silent if this raises the critical error
        // flag.
        if (error) files_.noteHostError(error);
        reportWriteFailure(error, name);
        return false;
    }
    return true;
}

bool WorksheetFiles::sheetSave(std::string_view dosName, SaveScope scope,
                               const SheetFileOptions& options) {
    CellRange whole{
        {1, 1},
        {static_cast<int16_t>(store_.lastColumn()), static_cast<int16_t>(store_.lastRow())}};
    if (!writeFile(dosName, whole, scope, options)) return false;
    // A save under another name is a copy: it neither changes dataFile_ nor calls afterSave_.
    if (dosName == dataFile_ && afterSave_) afterSave_(dataFile_);
    return true;
}

// The corners may come in either order; spanning puts them right before writeRecords, which counts
// on first being the upper left.
bool WorksheetFiles::sheetExtract(std::string_view dosName, const CellRange& range, SaveScope scope,
                                  const SheetFileOptions& options) {
    return writeFile(dosName, CellRange::spanning(range.first, range.last), scope, options);
}

// Makes a data file without a worksheet: BOF, range and EOF, no cells. All of it is encoded in
// memory first, so an encoding failure leaves the disk untouched. hostPath is a host path and is
// not translated from a DOS name.
bool writeInitialDataFile(DosFiles& files, const std::string& hostPath, int lastColumn, int lastRow,
                          const SheetFileOptions& options, std::string& error) {
    MemorySink memory;
    HeapDictionaryPages dictionaries;
    std::vector<uint8_t> range;
    appendLittle<uint16_t>(range, 0);
    appendLittle<uint16_t>(range, 0);
    // The far corner is 0-based: 256 columns and 8192 rows are stored as 255 and 8191.
    appendLittle<uint16_t>(range, static_cast<uint16_t>(lastColumn - 1));
    appendLittle<uint16_t>(range, static_cast<uint16_t>(lastRow - 1));
    auto writeFrame = [&](ByteSink& sink) {
        WorksheetFiles::RecordWriter writer(sink, options.sealKey);
        return writer.writeBof() && writer.write(kRange, range) && writer.write(kEof, {});
    };
    bool ok;
    if (options.compress) {
        ok = memory.write({reinterpret_cast<const uint8_t*>(kCompressedMagic), 4});
        LzwWriter lzw(dictionaries);
        LzwSink sink(lzw);
        ok = ok && lzw.lzwWriteBegin(memory) == LzwStatus::kOk && writeFrame(sink);
        // Ends the stream even if the frame failed; ok comes last so that it cannot skip the call.
        ok = lzw.lzwWriteEndMarked() == LzwStatus::kOk && ok;
    } else {
        ok = writeFrame(memory);
    }
    if (!ok) {
        error = "cannot encode the data file";
        return false;
    }
    const size_t slash = hostPath.rfind('/');
    // A bare file name means the current directory, and an empty part before the slash means the
    // root.
    std::string directory = slash == std::string::npos ? "." : hostPath.substr(0, slash);
    if (directory.empty()) directory = "/";
    TemporaryFile temp(files);
    if (!temp.create(directory, ".tarvo-save-")) {
        error = std::strerror(files.lastError() ? files.lastError() : EIO);
        return false;
    }
    struct stat old {};
    ::fchmod(temp.file().fd(), ::stat(hostPath.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    int failure = 0;
    {
        DosFileSink sink(files, temp.file());
        ok = sink.write(memory.bytes()) && sink.flush();
        if (!ok) failure = sink.error();
    }
    // Replaces the target only after the bytes are written and flushed; the sink is gone by then.
    ok = ok && temp.replace(hostPath, failure);
    if (!ok) error = std::strerror(failure ? failure : EIO);
    return ok;
}

// For callers that have no DosFiles yet. An empty environment will do, because hostPath is used as
// it stands.
bool writeInitialDataFile(const std::string& hostPath, int lastColumn, int lastRow,
                          const SheetFileOptions& options, std::string& error) {
    const Environment env = Environment::fromMap({});
    DosFiles files(env, "/");
    return writeInitialDataFile(files, hostPath, lastColumn, lastRow, options, error);
}

// Takes the lock the same way a retrieve does. If the open fails, lock_ simply stays without a
// file and no message is given.
void WorksheetFiles::relockDataFile() {
    lock_.close();
    if (dataFile_.empty()) return;
    lock_ = files_.open(dataFile_, OpenMode::kReadWrite, Share::kDenyWrite, false);
}

}  // namespace tarvo
