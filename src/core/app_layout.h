// Byte layouts of the application file, shared by the runtime, the compiler
// and the dump tool: the trailer and block header, the section framing, the
// 492-byte settings record and the 6510-byte worksheet image.
//
// The two records stay byte records: they are loaded and saved as copies and
// read through typed fields at fixed offsets. Every offset lives here. Where
// the format fixes a field's place it is used as it stands; the places marked
// "(our choice)" are fields the format names without a place, chosen once
// here for every program that reads or writes application files. Unmarked
// gaps are unused and written as zeros.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/byte_order.h"

namespace tarvo {

// ------------------------------------------------------------ trailer, header

inline constexpr size_t kAppTrailerSize = 8;  // blockLength (32 bits), magic (32 bits)
inline constexpr uint32_t kAppTrailerMagic = 0x1DEBED67;
// A library file ends with these four bytes instead of a trailer.
inline constexpr uint32_t kLibraryTrailerMagic = 0x22222222;
inline constexpr size_t kAppHeaderSize = 28;
// Checked header offsets lie in 0..this, inclusive.
inline constexpr uint32_t kAppHeaderOffsetLimit = 1000000000;
// A stored library name is shorter than this.
inline constexpr size_t kLibraryNameLimit = 66;
// A library's own resource offsets: its first 12 bytes.
inline constexpr size_t kLibraryHeaderSize = 12;

// Header fields (32-bit, little-endian), by byte offset from the block start.
struct AppHeaderField {
    static constexpr size_t kSettingsOffset = 0;   // from the resource base; 0: library
    static constexpr size_t kResourceOffset = 4;   // library case: the name, from the block
    static constexpr size_t kMenuStateOffset = 8;  // from the resource base; 0: none
    static constexpr size_t kCodeOffset = 12;      // from the block start
    static constexpr size_t kTitleOffset = 16;
    static constexpr size_t kWorksheetOffset = 20;
    static constexpr size_t kReserved = 24;
};

// ------------------------------------------------------------ section framing

// The settings section: a size word counting itself, then the record.
inline constexpr uint16_t kSettingsSectionSize = 494;
inline constexpr size_t kSettingsBytes = 492;
// The resource section: four 16-bit counts, then the LZW stream of the
// records and text pool, then the message index and texts as they stand.
inline constexpr size_t kResourceCountsBytes = 8;
inline constexpr size_t kResourceRecordBytes = 24;
inline constexpr size_t kMessageIndexEntryBytes = 6;
inline constexpr size_t kMessageTextBytes = 80;
// A resource record: 12 little-endian words. Word 0 is the node kind; words
// 7 and 8 are byte offsets into the text pool (8: 0 for no second text);
// word 9 is the index of the first child (0: none), words 10 and 11 the
// indices of the next and previous sibling (always set: siblings form a
// ring). The 8-bit pairs (our choice) keep their first field in the low
// byte; bit 7 of the ring position byte is a menu's pop-up flag. Texts in
// the pool end with a NUL; offset 0 holds the empty text.
struct ResourceWord {
    static constexpr int kKind = 0;
    static constexpr int kStateRing = 1;    // low byte state, high byte ring position
    static constexpr int kBinding = 2;      // command number, variable index, macro column
    static constexpr int kAction = 3;       // action index; menu items: the saved hint
    static constexpr int kExtra = 4;        // menu items of kinds 0 and 1: the help context
    static constexpr int kColumnRow = 5;    // low byte column, high byte row
    static constexpr int kWidthHeight = 6;  // low byte width, high byte height
    static constexpr int kName = 7;
    static constexpr int kHint = 8;
    static constexpr int kFirstChild = 9;
    static constexpr int kNextSibling = 10;
    static constexpr int kPreviousSibling = 11;
    static constexpr int kCount = 12;
};
inline constexpr uint8_t kResourcePopUpBit = 0x80;
// Kinds below this get help context numbers 1, 2, 3 ... in record order.
inline constexpr uint16_t kHelpNumberedKinds = 2;
// The records are written in tree order (a node, then its children's
// subtrees, siblings in ring order from the first child), so record order is
// the tree order the menu state follows. The menu state section's text holds
// one state byte per record, in record order.
//
// The message records follow the index: the resident texts first (resident
// index entries give their offset in that block), then the other messages'
// records, whose index entries give their offset from the first resident
// text. An index entry's state word is -1 for a resident message, 0 for the
// others; `messageTexts` counts the resident entries, `messageRefs` the rest.
// The title section: this many length-prefixed texts, screen rows 1..25.
inline constexpr int kTitleLines = 25;
// The worksheet section, stream 1: the image, then these texts.
inline constexpr size_t kWorksheetImageBytes = 6510;
inline constexpr int kWorksheetTextCount = 7;
enum class WorksheetText : int {
    kPrintSetup = 0,     // at most 40 characters
    kFooter = 1,         // at most 242
    kHeader = 2,         // at most 242
    kTopOfPageCode = 3,  // at most 40
    kBeforeFooterCode = 4,
    kHelpFileName = 5,
    kPanelText = 6,  // at most 240
};
inline constexpr std::array<size_t, kWorksheetTextCount> kWorksheetTextLimits = {40, 242, 242, 40,
                                                                                 40, 80,  240};
// Stream 2: 4 bytes for each record of the record array (flags, row).
inline constexpr size_t kRecordEntryBytes = 4;
inline constexpr uint16_t kRecordFlagsNotSaved = 0x4000;  // the drill-down mark
// Columns whose records and labels the file leaves out: the help index.
inline constexpr int kHelpIndexFirstColumn = 257;
inline constexpr int kHelpIndexLastColumn = 258;

// Compiled code blocks (our choice). The code section's entries become
// TextArea labels at (kCodeBlockColumn, k + 1) for block k = 0, 1, ... in
// file order; a CONTINUE operand and the chain start (worksheet image, below)
// name a block by k in the file and by its TextArea page once loaded. A
// formula cell finds its code through the chain itself: every formula head
// names its own cell, so the loader indexes the heads as it binds the blocks.
// Columns from kCodeBlockColumn to kLastCodeColumn are kept for code; their
// labels are not in worksheet stream 3.
inline constexpr int kCodeBlockColumn = 537;
inline constexpr int kLastCodeColumn = 793;
inline constexpr size_t kCodeBlockLimit = 16380;  // one TextArea page
// Link entries: labels of this column from kFirstLinkRow on.
inline constexpr int kLinkColumn = 536;
inline constexpr int kFirstLinkRow = 100;

// ------------------------------------------------------------ typed fields

// A range as stored: first column, first row, last column, last row (16-bit
// words); a first column of 0 means not set.
struct StoredRange {
    int16_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
    bool isSet() const { return firstColumn != 0; }
    bool operator==(const StoredRange&) const = default;
};
template <>
struct FieldCodec<StoredRange> {
    static constexpr size_t kSize = 8;
    static StoredRange load(const uint8_t* p) {
        using W = FieldCodec<int16_t>;
        return {W::load(p), W::load(p + 2), W::load(p + 4), W::load(p + 6)};
    }
    static void store(uint8_t* p, const StoredRange& r) {
        using W = FieldCodec<int16_t>;
        W::store(p, r.firstColumn);
        W::store(p + 2, r.firstRow);
        W::store(p + 4, r.lastColumn);
        W::store(p + 6, r.lastRow);
    }
};

// A format entry as stored: attr, style, picture.
struct StoredFormat {
    uint16_t attr = 0, style = 0, picture = 0;
    bool operator==(const StoredFormat&) const = default;
};
template <>
struct FieldCodec<StoredFormat> {
    static constexpr size_t kSize = 6;
    static StoredFormat load(const uint8_t* p) {
        using W = FieldCodec<uint16_t>;
        return {W::load(p), W::load(p + 2), W::load(p + 4)};
    }
    static void store(uint8_t* p, const StoredFormat& f) {
        using W = FieldCodec<uint16_t>;
        W::store(p, f.attr);
        W::store(p + 2, f.style);
        W::store(p + 4, f.picture);
    }
};

// A field of record `Record`: its type and its byte offset. The record type
// is part of the field's type, so a settings field cannot read the image.
template <typename Record, typename T>
struct Field {
    uint16_t offset;
    static constexpr size_t kSize = FieldCodec<T>::kSize;
};

// `count` fields of one type, one after the other.
template <typename Record, typename T>
struct ArrayField {
    uint16_t offset;
    uint16_t count;
    static constexpr size_t kElementSize = FieldCodec<T>::kSize;
    // Element i; the caller keeps i below count (checked where it is read).
    constexpr Field<Record, T> at(int i) const {
        return {static_cast<uint16_t>(offset + i * kElementSize)};
    }
};

// Raw bytes: texts (NUL-terminated within `size` unless said otherwise) and
// blocks copied as a whole.
template <typename Record>
struct BytesField {
    uint16_t offset;
    uint16_t size;
};

template <typename Record, size_t N>
class ByteRecord {
  public:
    static constexpr size_t kSize = N;

    std::span<uint8_t, N> bytes() { return bytes_; }
    std::span<const uint8_t, N> bytes() const { return bytes_; }
    void clear() { bytes_.fill(0); }

    template <typename T>
    T get(Field<Record, T> f) const {
        static_assert(FieldCodec<T>::kSize <= N);
        if (f.offset + FieldCodec<T>::kSize > N) return T{};
        return FieldCodec<T>::load(bytes_.data() + f.offset);
    }
    template <typename T, typename V>
    void set(Field<Record, T> f, V value) {
        if (f.offset + FieldCodec<T>::kSize > N) return;
        FieldCodec<T>::store(bytes_.data() + f.offset, static_cast<T>(value));
    }
    // Element access of an array field; an index outside it reads 0 and
    // writes nothing.
    template <typename T>
    T get(ArrayField<Record, T> f, int i) const {
        if (i < 0 || i >= f.count) return T{};
        return get(f.at(i));
    }
    template <typename T, typename V>
    void set(ArrayField<Record, T> f, int i, V value) {
        if (i < 0 || i >= f.count) return;
        set(f.at(i), value);
    }

    std::span<const uint8_t> get(BytesField<Record> f) const {
        return std::span<const uint8_t>(bytes_).subspan(f.offset, f.size);
    }
    std::span<uint8_t> span(BytesField<Record> f) {
        return std::span<uint8_t>(bytes_).subspan(f.offset, f.size);
    }
    // The text up to its first NUL (or the whole field when it has none).
    std::string text(BytesField<Record> f) const {
        auto b = get(f);
        size_t n = 0;
        while (n < b.size() && b[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(b.data()), n);
    }
    // Stores a text NUL-padded. A text that does not fit is cut, leaving room
    // for a terminating NUL unless `fillsField` allows a text as long as the
    // field. Returns false when it was cut.
    bool setText(BytesField<Record> f, std::string_view s, bool fillsField = false) {
        auto b = span(f);
        size_t room = fillsField || b.empty() ? b.size() : b.size() - 1;
        size_t n = s.size() < room ? s.size() : room;
        std::fill(b.begin(), b.end(), uint8_t{0});
        std::memcpy(b.data(), s.data(), n);
        return n == s.size();
    }

  private:
    std::array<uint8_t, N> bytes_{};
};

// ------------------------------------------------------------ settings record

struct SettingsTag {};
class ApplicationSettings;

// Offsets count from the first byte after the section's size word.
namespace settings {
using W = Field<SettingsTag, uint16_t>;
using S = Field<SettingsTag, int16_t>;
using B = Field<SettingsTag, uint8_t>;
using Bytes = BytesField<SettingsTag>;

// Display choices, found by the runtime at start: read as nothing and
// written as zeros.
inline constexpr ArrayField<SettingsTag, uint16_t> displayChoice{0, 5};
inline constexpr W colourSetSelector{10};     // with displayChoice 3 (offset 6)
inline constexpr W breakEnabled{12};          // (our choice) Ctrl-Break may stop macros
inline constexpr W indicatorOnTopLine{14};    // (our choice) else on the status line
inline constexpr W messagesOnStatusLine{16};  // (our choice) else on the top line
inline constexpr W wideLayout{18};            // (our choice) windows use the full screen
inline constexpr S mouseRepeatDelay{20};      // (our choice) ms, -1 mouse off; default 80
inline constexpr W mouseArrows{22};           // (our choice) default 1
inline constexpr ArrayField<SettingsTag, uint16_t> dialogSwitch{24, 2};  // (our choice)
inline constexpr ArrayField<SettingsTag, uint16_t> menuDisplay{34, 2};
inline constexpr W screenRows{38};
inline constexpr W worksheetFileOptions{46};  // bit 0 compress, bit 1 seal
inline constexpr uint16_t kCompressFiles = 0x0001;
inline constexpr uint16_t kSealFiles = 0x0002;
inline constexpr B entryLocks{48};
inline constexpr size_t kColourSetBytes = 34;
// The colour set, the monochrome-on-colour set and the monochrome set.
inline constexpr Bytes colourSets{60, 3 * kColourSetBytes};
inline constexpr W loadingMessageColumn{164};     // 1..80, else not shown
inline constexpr W loadingMessageRow{166};        // 1..25, else not shown
inline constexpr W loadingMessageAttribute{168};  // (our choice) attribute byte
inline constexpr W menuStyle{182};
inline constexpr W printDestination{192};
inline constexpr W serialSpeed{194};
inline constexpr W parityBits{196};
inline constexpr W dataBitsCode{198};
inline constexpr W stopBitsCode{200};
inline constexpr W quitConfirmation{206};
// 0: the application file is rewritten when the data file is saved and kept
// open for the messages; any other value: closed after start.
inline constexpr S updateSwitch{220};
inline constexpr Bytes currencySymbol{222, 16};    // NUL-padded, may fill the field
inline constexpr Bytes dataFileExtension{238, 6};  // NUL-terminated
inline constexpr Bytes sealingPassword{244, 20};   // scrambled, blank-padded
inline constexpr W useSpooler{292};
inline constexpr W spoolerOptions{296};    // low byte
inline constexpr S currencyPosition{300};  // -1 before, 0 after, other: none
inline constexpr W thousandsSeparator{302};
inline constexpr W decimalPoint{304};
inline constexpr W negativeParentheses{306};
inline constexpr W beepOff{308};
inline constexpr W zeroDisplay{310};  // 0 off, 1 blank, 2 zeroText
inline constexpr W dateOrder{312};
inline constexpr W timeStyle{314};
inline constexpr W defaultBottomMargin{316};
inline constexpr W defaultLineFeed{318};
inline constexpr W defaultLeftMargin{320};
inline constexpr W defaultTopMargin{322};
inline constexpr W defaultRightMargin{324};
inline constexpr W defaultWaitBetweenPages{326};
inline constexpr W defaultPageLength{328};
inline constexpr B argumentSeparator{330};
inline constexpr Bytes emphasisOnCode{332, 40};
inline constexpr Bytes emphasisOffCode{372, 40};
inline constexpr Bytes defaultSetupString{412, 40};
inline constexpr Bytes afterHeaderCode{452, 40};
}  // namespace settings

class ApplicationSettings : public ByteRecord<SettingsTag, kSettingsBytes> {};

// ------------------------------------------------------------ worksheet image

struct ImageTag {};

namespace image {
using W = Field<ImageTag, uint16_t>;
using S = Field<ImageTag, int16_t>;
using D = Field<ImageTag, double>;
using R = Field<ImageTag, StoredRange>;
using Bytes = BytesField<ImageTag>;

inline constexpr W nameCount{0};
inline constexpr int kColumnIndexEntries = 801;
inline constexpr ArrayField<ImageTag, uint16_t> columnIndexPage{2, kColumnIndexEntries};
inline constexpr ArrayField<ImageTag, uint16_t> columnIndexOffset{1604, kColumnIndexEntries};
inline constexpr W storeWorkWord{3206};
inline constexpr W graphCount{3208};
inline constexpr S lastFormatIndex{3210};  // -1: none
inline constexpr int kFormatEntries = 256;
inline constexpr ArrayField<ImageTag, uint16_t> formatAttr{3212, kFormatEntries};
inline constexpr ArrayField<ImageTag, uint16_t> formatStyle{3724, kFormatEntries};
inline constexpr ArrayField<ImageTag, uint16_t> formatPicture{4236, kFormatEntries};
inline constexpr S lastColumn{4748};
inline constexpr S lastRow{4750};

// The current graph's settings block, as named graphs store it (our choice).
inline constexpr size_t kGraphSettingsBytes = 466;
inline constexpr Bytes graphSettings{4752, kGraphSettingsBytes};
// The block begins with its ranges, 8 bytes each (as StoredRange): the X
// range, the series A-F, then the data labels of A-F.
inline constexpr int kGraphBlockRanges = 13;
// Column widths, 0 = the window's default (our choice: one byte each).
inline constexpr ArrayField<ImageTag, uint8_t> columnWidth{5218, 256};
// Hidden columns (our choice): column c is bit (c-1) mod 8 of word (c-1) div 8.
inline constexpr ArrayField<ImageTag, uint16_t> hiddenColumns{5474, 32};

// Windows (our choice): three blocks of 32 bytes, fields at these offsets
// within a block. Use window(w, field) to address one.
inline constexpr uint16_t kWindowBlocks = 5538;
inline constexpr uint16_t kWindowBlockBytes = 32;
inline constexpr int kWindowCount = 3;
struct WindowField {
    static constexpr uint16_t kFirstColumn = 0;    // first column right of the titles
    static constexpr uint16_t kTopRow = 2;         // first row below the titles
    static constexpr uint16_t kTitleFirstRow = 4;  // 0: no title rows
    static constexpr uint16_t kTitleLastRow = 6;
    static constexpr uint16_t kTitleFirstColumn = 8;  // 0: no title columns
    static constexpr uint16_t kTitleLastColumn = 10;
    static constexpr uint16_t kDefaultWidth = 12;
    static constexpr uint16_t kDefaultFormat = 14;  // attr, style, picture
    static constexpr uint16_t kPointerColumn = 20;  // the pointer while the window is not current
    static constexpr uint16_t kPointerRow = 22;
    static constexpr uint16_t kScrollLimitColumn = 24;  // the two scroll limits SAVEPOS keeps
    static constexpr uint16_t kScrollLimitRow = 26;
    static constexpr uint16_t kSize = 28;  // first window's width (side by side) or height
};
constexpr S windowWord(int window, uint16_t field) {
    return {static_cast<uint16_t>(kWindowBlocks + (window - 1) * kWindowBlockBytes + field)};
}
constexpr Field<ImageTag, StoredFormat> windowDefaultFormat(int window) {
    return {windowWord(window, WindowField::kDefaultFormat).offset};
}

// Worksheet-wide display and entry state (our choice).
inline constexpr S currentWindow{5634};  // 1 or 2
inline constexpr S windowCount{5636};    // 1 or 2
inline constexpr S splitVertical{5638};  // two windows side by side
inline constexpr S syncScroll{5640};
inline constexpr S pointerColumn{5642};
inline constexpr S pointerRow{5644};
// Recalculation and file state (our choice).
// The Enter-recalculation setting: negative after every Enter, positive
// only while no macro runs (or one pauses), 0 never.
inline constexpr S automaticRecalc{5646};
inline constexpr S iterationOn{5648};
inline constexpr S iterationCount{5650};
inline constexpr S saveScope{5652};    // 0 normal, +1 both (-1 all)
inline constexpr S combineMode{5654};  // 0 copy, +1 add, -1 subtract
// What a zero shows while zero display asks for a text (our choice): at most
// 242 characters, NUL-terminated.
inline constexpr Bytes zeroText{5656, 243};

inline constexpr S fixedRows{5980};
inline constexpr S globalProtection{5988};
inline constexpr W defaultLabelPrefix{5990};  // ', ^ or a double quote; else read as '

// Print settings.
inline constexpr R printBorders{6148};
inline constexpr S printBottomMargin{6156};
inline constexpr S printPageLength{6158};
inline constexpr S printLeftMargin{6160};
inline constexpr S printRightMargin{6162};
inline constexpr S printTopMargin{6164};
inline constexpr S printDoubleSpacing{6166};
inline constexpr S printColumnGap{6168};
inline constexpr S printUnformatted{6170};  // 0 or -1
inline constexpr R printRange{6350};

// Data tables: slot s = 1..10; slot 0 of each array is a work field.
inline constexpr S tableCount{6172};
inline constexpr S currentTable{6174};
inline constexpr int kTableSlots = 11;
inline constexpr ArrayField<ImageTag, int16_t> tableFirstColumn{6178, kTableSlots};
inline constexpr ArrayField<ImageTag, int16_t> tableFirstRow{6200, kTableSlots};
inline constexpr ArrayField<ImageTag, int16_t> tableKind{6222, kTableSlots};
inline constexpr ArrayField<ImageTag, int16_t> tableLastColumn{6244, kTableSlots};
inline constexpr ArrayField<ImageTag, int16_t> tableLastRow{6266, kTableSlots};
inline constexpr W tableSavedFlags1{6288};
inline constexpr Bytes tableSavedPayload1{6290, 8};
inline constexpr W tableSavedFlags2{6298};
inline constexpr Bytes tableSavedPayload2{6300, 8};
inline constexpr S tableInput1Column{6308};
inline constexpr S tableInput1Row{6310};
inline constexpr S tableInput2Column{6312};
inline constexpr S tableInput2Row{6314};

// Sort.
inline constexpr S sortPrimaryKey{6316};
inline constexpr S sortSecondaryKey{6318};
inline constexpr S sortPrimaryOrder{6320};  // 1 descending, 2 ascending
inline constexpr S sortSecondaryOrder{6322};
inline constexpr R sortRange{6358};

// Fill and distribution.
inline constexpr D fillStart{6324};
inline constexpr D fillStop{6332};
inline constexpr D fillStep{6340};
inline constexpr R fillRange{6366};
inline constexpr R distributionValues{6374};
inline constexpr R distributionBins{6382};

// Parse.
inline constexpr R parseInput{6390};
inline constexpr R parseOutput{6398};

// Matrices and regression.
inline constexpr S regressionIntercept{6348};  // 0 computed, 1 forced to zero
inline constexpr R regressionY{6406};
inline constexpr R regressionX{6414};
inline constexpr R regressionOutput{6422};
inline constexpr R invertMatrix{6430};
inline constexpr R invertOutput{6438};
inline constexpr R multiplyFirst{6446};
inline constexpr R multiplySecond{6454};
inline constexpr R multiplyOutput{6462};

// Query.
inline constexpr R queryCriteria{6470};
inline constexpr R queryOutput{6478};
inline constexpr R queryInput{6486};
inline constexpr S lastQuery{6494};

inline constexpr S lastLinkRow{6498};  // 0: no links
inline constexpr Field<ImageTag, uint32_t> codeBlockCount{6502};
// Where the recalculation chain starts (our choice): its block (in the file
// the code block's index, once loaded its TextArea page) and the offset of
// its first head in that block. No chain when codeBlockCount is 0.
inline constexpr W chainStartBlock{6506};
inline constexpr W chainStartOffset{6508};
}  // namespace image

class WorksheetImage : public ByteRecord<ImageTag, kWorksheetImageBytes> {};

// ------------------------------------------------------------ field tables

// Every named field of a record, for the dump tool, the compiler's settings
// by name and the layout checks.
enum class FieldKind {
    kByte,
    kWord,
    kSignedWord,
    kLongWord,
    kReal,
    kRange,
    kFormat,
    kBytes,
    kText
};
struct FieldInfo {
    const char* name;
    FieldKind kind;
    uint16_t offset;
    uint16_t size;   // bytes of one element
    uint16_t count;  // elements (1 unless an array)
};
std::span<const FieldInfo> settingsFields();
std::span<const FieldInfo> imageFields();

}  // namespace tarvo
