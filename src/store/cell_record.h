// The 12-byte cell record, its flag bits, positions in the record array and
// the column index. These are byte layouts: records live in 16 KB pages and
// are loaded from and written to files as they stand (little-endian).
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>

namespace tarvo {

inline constexpr int kPageBytes = 16384;
inline constexpr int kRecordBytes = 12;
inline constexpr int kRecordsPerPage = 1365;     // the last 4 bytes of a page are unused
inline constexpr int kLastRecordOffset = 16368;  // offset of the page's last record
inline constexpr int kRecordPageBytes = 16380;   // bytes of a page that hold records

// Bits of CellRecord::flags.
struct CellFlags {
    static constexpr uint16_t kInputCell = 0x8000;  // accepts entries and data-file values
    static constexpr uint16_t kDrillDown = 0x4000;  // in a drill-down location; not saved

    static constexpr uint16_t kStateMask = 0x3000;
    static constexpr uint16_t kStateValue = 0x0000;
    static constexpr uint16_t kStateNoValue = 0x1000;  // exists only for format/protection/input
    static constexpr uint16_t kStateErr = 0x2000;
    static constexpr uint16_t kStateNA = 0x3000;

    static constexpr uint16_t kProtected = 0x0800;

    static constexpr uint16_t kKindMask = 0x0600;
    static constexpr uint16_t kKindDouble = 0x0000;
    static constexpr uint16_t kKindInteger = 0x0200;  // 32-bit integer
    static constexpr uint16_t kKindString = 0x0400;   // string value (formula result)
    static constexpr uint16_t kKindLabel = 0x0600;

    static constexpr uint16_t kEntryMade = 0x0100;  // input cell holding an entered/read value

    // Low byte, numbers and string values: index into the FormatTable.
    static constexpr uint16_t kFormatMask = 0x00FF;

    // Low byte, labels: the label's own attributes.
    static constexpr uint16_t kLabelHidden = 0x0080;
    static constexpr uint16_t kAlignMask = 0x0070;
    static constexpr uint16_t kAlignLeft = 0x0000;         // prefix '
    static constexpr uint16_t kAlignRight = 0x0010;        // prefix "
    static constexpr uint16_t kAlignCentre = 0x0020;       // prefix ^
    static constexpr uint16_t kAlignRepeat = 0x0030;       // prefix backslash
    static constexpr uint16_t kAlignNonPrinting = 0x0040;  // prefix |, shown left
    static constexpr uint16_t kLabelInTextArea = 0x0008;   // text kept in the TextArea
    static constexpr uint16_t kLabelDisplayBit = 0x0004;   // passed to display as 0x0100
    static constexpr uint16_t kLabelRun = 0x0002;          // record is a LabelRun

    // Storing a value keeps these bits: input, drill-down, protection,
    // entry made and the low byte.
    static constexpr uint16_t kKeptOnStore = 0xC9FF;

    // flags & kTextAreaLabelMask == kTextAreaLabelMask: label with its text in the TextArea.
    static constexpr uint16_t kTextAreaLabelMask = kKindMask | kLabelInTextArea;
    // flags & kRunMask == kRunMask: a LabelRun.
    static constexpr uint16_t kRunMask = kKindMask | kLabelRun;
};

// The prefix character that shows a label's alignment, from its flags.
char labelPrefix(uint16_t flags);
// Alignment bits for a prefix character, or -1 when `c` is not a prefix.
int alignmentOfPrefix(char c);

// A record as it lies in its page. Payload by kind:
//   double:          bytes 4-11 IEEE double
//   32-bit integer:  bytes 4-7
//   string / label:  bytes 4-5 stored length, then text or chunk reference
//   TextArea label:  bytes 4-5 length, 8-9 offset, 10-11 page in the TextArea
//   ERR, NA, none:   ignored
struct CellRecord {
    uint16_t flags;
    int16_t row;
    uint8_t payload[8];

    uint16_t kind() const { return flags & CellFlags::kKindMask; }
    uint16_t state() const { return flags & CellFlags::kStateMask; }
    bool isLabel() const { return kind() == CellFlags::kKindLabel; }
    bool isString() const { return kind() == CellFlags::kKindString; }
    bool isRun() const { return (flags & CellFlags::kRunMask) == CellFlags::kRunMask; }
    bool inTextArea() const {
        return (flags & CellFlags::kTextAreaLabelMask) == CellFlags::kTextAreaLabelMask;
    }
    // Kinds whose text may lie in chunks (string values and labels outside the TextArea).
    bool holdsChunkText() const {
        return (kind() == CellFlags::kKindString || kind() == CellFlags::kKindLabel) &&
               !inTextArea();
    }
    int formatIndex() const { return flags & CellFlags::kFormatMask; }

    // Rows this record covers (1 unless it is a run).
    int runLength() const { return isRun() ? word(1) : 1; }
    int lastRow() const { return row + runLength() - 1; }
    bool covers(int r) const { return r >= row && r <= lastRow(); }

    double doubleValue() const {
        double d;
        std::memcpy(&d, payload, 8);
        return d;
    }
    int32_t integerValue() const {
        int32_t v;
        std::memcpy(&v, payload, 4);
        return v;
    }
    void setDouble(double d) { std::memcpy(payload, &d, 8); }
    void setInteger(int32_t v) { std::memcpy(payload, &v, 4); }

    // 16-bit word i of the payload (i = 0 is bytes 4-5, 1 bytes 6-7, ...).
    uint16_t word(int i) const {
        uint16_t w;
        std::memcpy(&w, payload + 2 * i, 2);
        return w;
    }
    void setWord(int i, uint16_t w) { std::memcpy(payload + 2 * i, &w, 2); }
    // The length field as stored (for a run: text length + 2).
    uint16_t storedLength() const { return word(0); }
    // Length of the text itself.
    int textLength() const { return isRun() ? storedLength() - 2 : storedLength(); }
};
static_assert(sizeof(CellRecord) == kRecordBytes, "records are 12 bytes");

// Where a record lies: page of the record array and byte offset in it.
struct RecordPosition {
    uint16_t page = 0;
    uint16_t offset = 0;  // 0, 12, ... 16368

    friend auto operator<=>(const RecordPosition&, const RecordPosition&) = default;

    // Index of the record in the whole array.
    long index() const { return long(page) * kRecordsPerPage + offset / kRecordBytes; }
    static RecordPosition ofIndex(long index) {
        return {static_cast<uint16_t>(index / kRecordsPerPage),
                static_cast<uint16_t>((index % kRecordsPerPage) * kRecordBytes)};
    }
    // The position after this one ((p, 16368) is followed by (p+1, 0)).
    RecordPosition next() const {
        return offset >= kLastRecordOffset ? RecordPosition{uint16_t(page + 1), 0}
                                           : RecordPosition{page, uint16_t(offset + kRecordBytes)};
    }
    RecordPosition advancedBy(long records) const { return ofIndex(index() + records); }
    // Byte position as files count it (page * 16380 + offset).
    long linearByte() const { return long(page) * kRecordPageBytes + offset; }
};

// Where each column's records begin: entry c (0..798) is the first record of
// column c, entry 799 the end of the whole array. Kept as two word arrays
// (pages, offsets) as the worksheet image holds them; the image has room for
// 801 entries, the last one unused.
class ColumnIndex {
  public:
    static constexpr int kEntries = 801;
    static constexpr int kEndEntry = 799;

    RecordPosition start(int column) const { return {pages_[column], offsets_[column]}; }
    RecordPosition end(int column) const { return start(column + 1); }
    RecordPosition arrayEnd() const { return start(kEndEntry); }
    bool empty(int column) const { return start(column) == end(column); }
    long recordCount(int column) const { return end(column).index() - start(column).index(); }
    long totalRecords() const { return arrayEnd().index(); }

    void set(int entry, RecordPosition p) {
        pages_[entry] = p.page;
        offsets_[entry] = p.offset;
    }
    void clear() {
        std::memset(pages_, 0, sizeof pages_);
        std::memset(offsets_, 0, sizeof offsets_);
    }

    uint16_t* pageWords() { return pages_; }
    uint16_t* offsetWords() { return offsets_; }
    const uint16_t* pageWords() const { return pages_; }
    const uint16_t* offsetWords() const { return offsets_; }

  private:
    uint16_t pages_[kEntries] = {};
    uint16_t offsets_[kEntries] = {};
};

}  // namespace tarvo
