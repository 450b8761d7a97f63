/*
 * Turns the in-memory contents of an application into the block at the end of an application file,
 * and reads such a block back. Writing compresses the sections into buffers of their own before
 * the block is appended; reading goes from the trailer to the header and by its offsets to each
 * section. Writer and reader must change together: end marks, the column index and the record
 * flags tell the reader what comes next in a stream. The checks made while reading also establish
 * the ascending column index and sorted labels that the lookups by record index rely on.
 */
#include "compiler/app_build.h"

#include <algorithm>

#include "core/byte_order.h"
#include "core/byte_stream.h"
#include "shell/app_file.h"
#include "shell/lzw.h"

namespace tarvo {

namespace {

// Entries 0 to kEndEntry are valid; the last one gives the end of the record array, not a column.
RecordPosition indexPosition(const WorksheetImage& image, int entry) {
    return {image.get(image::columnIndexPage, entry), image.get(image::columnIndexOffset, entry)};
}

// Keeps the low 16 bits, so -1 goes out as 0xFFFF and comes back as -1 through a signed readWord.
bool writeStreamWord(LzwWriter& w, int value) {
    return lzwWriteWord(w, static_cast<uint16_t>(value)) == LzwStatus::kOk;
}

// The view borrows the bytes, so the vector must outlive it.
std::string_view asText(const ByteVector& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One stream of column, row and code text for each block. The blocks are not counted; the end mark
// closes the list.
bool writeCodeSection(const AppContents& app, DictionaryPages& pages, ByteVector& out) {
    MemorySink sink;
    LzwWriter w(pages);
    if (w.lzwWriteBegin(sink) != LzwStatus::kOk) return false;
    for (const auto& block : app.code) {
        writeStreamWord(w, block.column);
        writeStreamWord(w, block.row);
        lzwWriteText(w, asText(block.code));
    }
    // A row below 0 ends the entries.
    writeStreamWord(w, 0);
    writeStreamWord(w, -1);
    // readCodeSection returns as soon as it sees the negative row and does not read this word.
    writeStreamWord(w, 0);
    if (w.lzwWriteEnd() != LzwStatus::kOk) return false;
    out = std::move(sink.bytes());
    return true;
}

// Puts three LZW streams one after another into the same sink: image and texts, records, labels.
// Each writer is gone before the next starts on the shared dictionary pages. The error stays as it
// was when compression fails; writeApplication then supplies a general message.
bool writeWorksheetSection(const AppContents& app, DictionaryPages& pages, ByteVector& out,
                           std::string& error) {
    MemorySink sink;
    {
        LzwWriter w(pages);
        w.lzwWriteBegin(sink);
        w.lzwWrite(app.image.bytes());
        for (const auto& t : app.texts) lzwWriteText(w, t);
        if (w.lzwWriteEnd() != LzwStatus::kOk) return false;
    }
    // The record stream carries no count: the reader takes the number from the index's end entry.
    // A different array size would make it stop short or run past the records.
    const long end = app.columnStart(ColumnIndex::kEndEntry);
    if (end != static_cast<long>(app.records.size())) {
        error = "the record array does not match its column index";
        return false;
    }
    {
        LzwWriter w(pages);
        w.lzwWriteBegin(sink);
        for (const auto& r : app.records) {
            // Flags that are not saved are masked here, so a record read back has them clear.
            writeStreamWord(w, r.flags & ~kRecordFlagsNotSaved);
            writeStreamWord(w, r.row);
        }
        if (w.lzwWriteEnd() != LzwStatus::kOk) return false;
    }
    {
        LzwWriter w(pages);
        w.lzwWriteBegin(sink);
        // The reader insists on ascending positions that belong to label records, so app.labels
        // must be sorted by index without duplicates.
        for (const auto& label : app.labels) {
            // Labels outside the record array are passed over without an error.
            if (label.index < 0 || label.index >= end) continue;
            if (!labelKeptInFile(app.columnOfRecord(label.index))) continue;
            RecordPosition p = RecordPosition::ofIndex(label.index);
            writeStreamWord(w, p.page);
            writeStreamWord(w, p.offset);
            const AppRecord& r = app.records[static_cast<size_t>(label.index)];
            // The run length is present only when all bits of kRunMask are set. The reader makes
            // the same test on the records it already has, which is why they precede the labels.
            if ((r.flags & CellFlags::kRunMask) == CellFlags::kRunMask)
                writeStreamWord(w, label.runLength);
            lzwWriteText(w, label.text);
        }
        // A negative position ends the labels.
        writeStreamWord(w, -1);
        writeStreamWord(w, -1);
        if (w.lzwWriteEnd() != LzwStatus::kOk) return false;
    }
    out = std::move(sink.bytes());
    return true;
}

// The same word 0xFFFF gives 65535 by default and -1 when isSigned is set. On failure the value is
// left unset.
bool readWord(LzwReader& r, int& value, bool isSigned = false) {
    uint16_t w;
    if (!lzwReadWord(r, w)) return false;
    value = isSigned ? static_cast<int16_t>(w) : w;
    return true;
}

// Blocks read before a failure stay in out; the caller supplies the message.
bool readCodeSection(MemorySource& src, DictionaryPages& pages, AppContents& out) {
    LzwReader r(pages);
    if (r.lzwReadBegin(src) != LzwStatus::kOk) return false;
    for (;;) {
        int column, row;
        if (!readWord(r, column) || !readWord(r, row, true)) return false;
        if (row < 0) return true;
        std::string code;
        if (!lzwReadText(r, code)) return false;
        out.code.push_back({column, row, ByteVector(code.begin(), code.end())});
        // Accepts at most 65535 blocks, so a stream without an end mark cannot grow the list
        // without bound.
        if (out.code.size() > 65535) return false;
    }
}

bool readWorksheetSection(MemorySource& src, DictionaryPages& pages, AppContents& out,
                          std::string& error) {
    {
        LzwReader r(pages);
        // The whole image must arrive, since the column index checked below is part of it.
        if (r.lzwReadBegin(src) != LzwStatus::kOk ||
            r.lzwRead(out.image.bytes()) != kWorksheetImageBytes) {
            error = "worksheet image: " + std::string(lzwStatusText(r.status()));
            return false;
        }
        for (auto& t : out.texts) {
            if (!lzwReadText(r, t)) {
                error = "worksheet texts: " + std::string(lzwStatusText(r.status()));
                return false;
            }
        }
    }
    // The index must ascend and stay within what 2561 pages can hold.
    long previous = 0;
    // Equal neighbours pass, because an empty column starts where the next one does. Starts of 0,
    // 3, 3, 5 are accepted and leave column 1 empty; 0, 3, 2 is refused at column 2.
    for (int e = 0; e <= ColumnIndex::kEndEntry; ++e) {
        RecordPosition p = indexPosition(out.image, e);
        long i = p.index();
        if (p.offset % kRecordBytes != 0 || p.offset > kLastRecordOffset || i < previous ||
            i > 2561L * kRecordsPerPage) {
            error = "column index out of order at column " + std::to_string(e);
            return false;
        }
        previous = i;
    }
    const long end = out.columnStart(ColumnIndex::kEndEntry);
    {
        LzwReader r(pages);
        if (r.lzwReadBegin(src) != LzwStatus::kOk) return false;
        // The index check above has bounded this size, so a damaged file cannot ask for an
        // arbitrary amount of memory.
        out.records.resize(static_cast<size_t>(end));
        for (auto& rec : out.records) {
            int flags, row;
            if (!readWord(r, flags) || !readWord(r, row, true)) {
                error = "record array: " + std::string(lzwStatusText(r.status()));
                return false;
            }
            rec = {static_cast<uint16_t>(flags), static_cast<int16_t>(row)};
        }
    }
    {
        LzwReader r(pages);
        if (r.lzwReadBegin(src) != LzwStatus::kOk) return false;
        // Starting at -1 lets record 0 carry the first label. Demanding a strict rise afterwards
        // rules out duplicates and gives labelAt its sorted list.
        long last = -1;
        for (;;) {
            int page, offset;
            if (!readWord(r, page, true) || !readWord(r, offset, true)) {
                error = "label texts: " + std::string(lzwStatusText(r.status()));
                return false;
            }
            if (page < 0 || offset < 0) break;
            if (offset % kRecordBytes != 0 || offset > kLastRecordOffset) {
                error = "label position out of range";
                return false;
            }
            AppLabel label;
            label.index = RecordPosition{uint16_t(page), uint16_t(offset)}.index();
            // The test against end must come first: the last one indexes the records with this
            // position.
            if (label.index >= end || label.index <= last ||
                (out.records[size_t(label.index)].flags & CellFlags::kKindMask) !=
                    CellFlags::kKindLabel) {
                error = "label text for a record that is not a label";
                return false;
            }
            last = label.index;
            if ((out.records[size_t(label.index)].flags & CellFlags::kRunMask) ==
                CellFlags::kRunMask) {
                int n;
                if (!readWord(r, n)) return false;
                label.runLength = static_cast<uint16_t>(n);
            }
            if (!lzwReadText(r, label.text)) return false;
            out.labels.push_back(std::move(label));
        }
    }
    return true;
}

// The header's section offsets count from start, which is itself a position in the file.
struct BlockView {
    long long start = 0;
    AppBlockHeader header;
};

// Works from the end of the file backwards. The size test comes first so that the trailer pointer
// cannot fall before the data.
bool locateBlock(std::span<const uint8_t> file, BlockView& out, std::string& error) {
    if (file.size() < kAppTrailerSize + kAppHeaderSize) {
        error = "file too short for an application";
        return false;
    }
    const uint8_t* trailer = file.data() + file.size() - kAppTrailerSize;
    if (loadLittle<uint32_t>(trailer + 4) != kAppTrailerMagic) {
        error = "no application trailer";
        return false;
    }
    // Signed 64-bit arithmetic lets an overlong length show as a negative start instead of
    // wrapping. With 1000 bytes and a length of 593 the block starts at 400. The header must fit
    // behind that start before it is decoded.
    long long start = static_cast<long long>(file.size()) - 7 - loadLittle<uint32_t>(trailer);
    if (start < 0 || start + static_cast<long long>(kAppHeaderSize) > (long long)file.size()) {
        error = "block length outside the file";
        return false;
    }
    if (!decodeAppHeader(file.data() + start, out.header)) {
        error = "header offsets out of range";
        return false;
    }
    out.start = start;
    return true;
}

}  // namespace

// Both column ranges are inclusive. Only the texts are left out: the records of these labels are
// still written, so after reading, labelAt returns null for them.
bool labelKeptInFile(int column) {
    if (column >= kHelpIndexFirstColumn && column <= kHelpIndexLastColumn) return false;
    return column < kCodeBlockColumn || column > kLastCodeColumn;
}

// Clamping makes columnStart(column + 1) usable as the end of the last column too.
long AppContents::columnStart(int column) const {
    column = std::clamp(column, 0, ColumnIndex::kEndEntry);
    return indexPosition(image, column).index();
}

// Needs an ascending column index; gives -1 for an index outside the record array.
int AppContents::columnOfRecord(long index) const {
    if (index < 0 || index >= columnStart(ColumnIndex::kEndEntry)) return -1;
    // The last column whose start is at or before the index, among non-empty ones.
    int lo = 0, hi = ColumnIndex::kEndEntry - 1;
    while (lo < hi) {
        // Rounding up guarantees progress when hi is lo + 1. With starts 0, 3, 3 and end 5, index
        // 3 moves lo to 1 and then to 2, past the empty column 1.
        int mid = (lo + hi + 1) / 2;
        if (columnStart(mid) <= index)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// A binary search, so labels must be sorted by index. The pointer goes into the vector and is lost
// when labels changes.
const AppLabel* AppContents::labelAt(long index) const {
    auto it = std::lower_bound(labels.begin(), labels.end(), index,
                               [](const AppLabel& l, long i) { return l.index < i; });
    return it != labels.end() && it->index == index ? &*it : nullptr;
}

// A section that fails to encode leaves out untouched, as it is cleared only once all parts are
// ready. Pass error empty: the worksheet's general message is set only then.
bool writeApplication(const AppContents& app, ByteVector& out, std::string& error) {
    HeapDictionaryPages pages;
    AppBlockParts parts;
    if (!writeCodeSection(app, pages, parts.code)) {
        error = "cannot compress the compiled code";
        return false;
    }
    {
        MemorySink sink;
        if (writeTitleTexts(sink, pages, app.title) != LzwStatus::kOk) {
            error = "cannot compress the title screen";
            return false;
        }
        parts.title = std::move(sink.bytes());
    }
    if (!writeWorksheetSection(app, pages, parts.worksheet, error)) {
        if (error.empty()) error = "cannot compress the worksheet";
        return false;
    }
    parts.settings = app.settings;
    if (!encodeResourceSection(app.resources, pages, parts.resources, error)) return false;
    // An empty menu state is not encoded, and its part stays empty.
    if (!app.menuState.empty() && !encodeMenuStateSection(app.menuState, pages, parts.menuState)) {
        error = "cannot compress the menu state";
        return false;
    }
    out.clear();
    return appendApplicationBlock(out, parts, error);
}

// Replaces out at once and fills it as sections succeed, so after a failure it holds only part of
// the application. Sections are found by offset, whatever their order in the file.
bool readApplication(std::span<const uint8_t> file, AppContents& out, std::string& error) {
    out = AppContents{};
    BlockView block;
    if (!locateBlock(file, block, error)) return false;
    const AppBlockHeader& h = block.header;
    if (h.settingsOffset == 0) {
        error = "the resources are in a library file";
        return false;
    }
    HeapDictionaryPages pages;
    MemorySource src(file);
    // False for an offset at or past the end of the file; the short-circuit at each call then
    // keeps the decoder from running.
    auto at = [&](uint32_t offset) {
        src.seek(static_cast<size_t>(block.start + offset));
        return block.start + offset < (long long)file.size();
    };
    if (!at(h.codeOffset) || !readCodeSection(src, pages, out)) {
        error = "compiled code section damaged";
        return false;
    }
    if (!at(h.titleOffset) || readTitleTexts(src, pages, out.title) != LzwStatus::kOk) {
        error = "title section damaged";
        return false;
    }
    if (!at(h.worksheetOffset) || !readWorksheetSection(src, pages, out, error)) {
        if (error.empty()) error = "worksheet section damaged";
        return false;
    }
    if (!at(h.settingsOffset) || decodeSettingsSection(src, out.settings) != SectionStatus::kOk) {
        error = "settings section damaged";
        return false;
    }
    ResourceCounts counts;
    if (!at(h.resourceOffset) || decodeResourceTree(src, pages, counts, out.resources.records,
                                                    out.resources.textPool) != SectionStatus::kOk) {
        error = "menu and dialog section damaged";
        return false;
    }
    {
        // The message index, then the resident texts and the others' records.
        const size_t entries = size_t{counts.messageTexts} + counts.messageRefs;
        // There is no seek here: the index is read from where decodeResourceTree left the source.
        ByteVector index(entries * kMessageIndexEntryBytes);
        if (src.read(index) != index.size()) {
            error = "message index cut short";
            return false;
        }
        // Text offsets count from the end of the index. If that is at 5000, an entry with offset
        // 120 has its text at 5120.
        const size_t records = src.position();
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* p = index.data() + i * kMessageIndexEntryBytes;
            CatalogueMessage m;
            m.number = loadLittle<uint16_t>(p);
            m.resident = loadLittle<int16_t>(p + 2) == -1;
            size_t textAt = records + loadLittle<uint16_t>(p + 4);
            // The full fixed-size field must lie in the file even for a short text, which keeps
            // the scan for the terminator in bounds. A text without a zero byte takes the whole
            // field.
            if (textAt + kMessageTextBytes > file.size()) {
                error = "message text outside the file";
                return false;
            }
            const char* t = reinterpret_cast<const char*>(file.data() + textAt);
            size_t n = 0;
            while (n < kMessageTextBytes && t[n] != 0) ++n;
            m.text.assign(t, n);
            out.resources.messages.push_back(std::move(m));
        }
    }
    // Offset 0 means there is no menu state, and out.menuState stays empty.
    if (h.menuStateOffset != 0) {
        if (!at(h.menuStateOffset) ||
            decodeMenuStateSection(src, pages, out.menuState) != SectionStatus::kOk) {
            error = "menu state section damaged";
            return false;
        }
    }
    return true;
}

// Sizes are not taken from the header but from the distance to the next section. Returns an empty
// list when no valid block is found; the reason is dropped.
std::vector<AppSectionInfo> applicationSections(std::span<const uint8_t> file) {
    std::vector<AppSectionInfo> sections;
    BlockView block;
    std::string error;
    if (!locateBlock(file, block, error)) return sections;
    const AppBlockHeader& h = block.header;
    struct Named {
        const char* name;
        uint32_t offset;
    };
    std::vector<Named> named = {
        {"code", h.codeOffset}, {"title", h.titleOffset}, {"worksheet", h.worksheetOffset}};
    if (h.settingsOffset != 0) {
        named.push_back({"settings", h.settingsOffset});
        named.push_back({"resources", h.resourceOffset});
        if (h.menuStateOffset != 0) named.push_back({"menu state", h.menuStateOffset});
    } else {
        // With settingsOffset 0 the resource offset leads to a library name, the case
        // readApplication refuses.
        named.push_back({"library name", h.resourceOffset});
    }
    // The sizes need file order. Offsets 40, 140 and 200 with the block's end at 900 give 100, 60
    // and 700 bytes.
    std::sort(named.begin(), named.end(),
              [](const Named& a, const Named& b) { return a.offset < b.offset; });
    const uint32_t blockEnd = static_cast<uint32_t>(file.size() - kAppTrailerSize - block.start);
    // A damaged header may name offsets past the block: such a section is
    // empty at the block's end, so that no reader goes beyond the file.
    auto inBlock = [&](uint32_t offset) { return std::min(offset, blockEnd); };
    for (size_t i = 0; i < named.size(); ++i) {
        // Clamping keeps the sorted order, so next is never below offset and the subtraction
        // cannot wrap. Of two sections at the same offset, the earlier in the list gets size 0.
        const uint32_t offset = inBlock(named[i].offset);
        const uint32_t next = i + 1 < named.size() ? inBlock(named[i + 1].offset) : blockEnd;
        sections.push_back({named[i].name, offset, next - offset});
    }
    return sections;
}

}  // namespace tarvo
