/*
 * Turns the settings, resources and menu state of an application into bytes and back, and joins
 * finished sections into an application block or a library file. Both builders start from a zeroed
 * header and write each section's position into it just before adding the section. They encode the
 * settings themselves, but take resources and menu state already encoded. The decoders read from a
 * source that stands at their section and translate the compressed stream's status into a
 * SectionStatus. No state is kept here between calls; the dictionary pages come from the caller.
 */
#include "shell/app_sections.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

namespace tarvo {

namespace {

// `part` must not be `out` itself: inserting a vector's own range into it is undefined.
void append(ByteVector& out, const ByteVector& part) {
    out.insert(out.end(), part.begin(), part.end());
}

// A stream status without a counterpart of its own becomes kBadStream.
SectionStatus fromLzw(const LzwReader& reader) {
    switch (reader.status()) {
        case LzwStatus::kOk:
            return SectionStatus::kOk;
        case LzwStatus::kReadError:
            return SectionStatus::kReadError;
        case LzwStatus::kTruncated:
            return SectionStatus::kTruncated;
        default:
            return SectionStatus::kBadStream;
    }
}

// Sorts a short read by the source's error code: nonzero means the read failed, zero means the
// data ended too early.
SectionStatus readExactly(ByteSource& source, std::span<uint8_t> out) {
    if (source.read(out) == out.size()) return SectionStatus::kOk;
    return source.error() != 0 ? SectionStatus::kReadError : SectionStatus::kTruncated;
}

}  // namespace

const char* sectionStatusText(SectionStatus status) {
    switch (status) {
        case SectionStatus::kOk:
            return "ok";
        case SectionStatus::kTruncated:
            return "section breaks off";
        case SectionStatus::kBadSize:
            return "wrong section size";
        case SectionStatus::kBadCounts:
            return "impossible counts";
        case SectionStatus::kBadStream:
            return "damaged compressed stream";
        case SectionStatus::kReadError:
            return "read error";
    }
    // Reached only by a value outside the enumerators; leaving `default` out of the switch lets a
    // compiler warn when a new status has no text.
    return "?";
}

// ------------------------------------------------------------ settings

ByteVector encodeSettingsSection(const ApplicationSettings& settings) {
    // The caller's settings keep their display words; only the copy that goes out has them zeroed.
    ApplicationSettings copy = settings;
    for (int i = 0; i < settings::displayChoice.count; ++i) copy.set(settings::displayChoice, i, 0);
    ByteVector out;
    appendLittle<uint16_t>(out, kSettingsSectionSize);
    out.insert(out.end(), copy.bytes().begin(), copy.bytes().end());
    return out;
}

SectionStatus decodeSettingsSection(ByteSource& source, ApplicationSettings& out) {
    uint8_t size[2];
    if (auto s = readExactly(source, size); s != SectionStatus::kOk) return s;
    // The size word must match exactly, so a record of another length is refused before any of it
    // is read.
    if (loadLittle<uint16_t>(size) != kSettingsSectionSize) return SectionStatus::kBadSize;
    ApplicationSettings record;
    if (auto s = readExactly(source, record.bytes()); s != SectionStatus::kOk) return s;
    for (int i = 0; i < settings::displayChoice.count; ++i)
        record.set(settings::displayChoice, i, 0);
    // Assigned only after everything was read, so on failure `out` keeps its old contents.
    out = record;
    return SectionStatus::kOk;
}

// ------------------------------------------------------------ resources

bool encodeResourceSection(const ResourceSection& section, DictionaryPages& pages, ByteVector& out,
                           std::string& error) {
    // Counted before the messages are laid out, because the offset of every non-resident text
    // depends on the number of residents.
    const size_t residents =
        static_cast<size_t>(std::count_if(section.messages.begin(), section.messages.end(),
                                          [](const CatalogueMessage& m) { return m.resident; }));
    const size_t others = section.messages.size() - residents;
    // The count is stored as records - 1, so 65536 records still fit as 0xFFFF, while an empty
    // tree would wrap to that same value.
    if (section.records.empty() || section.records.size() > 0x10000) {
        error = "the menu and dialog tree needs 1 to 65536 records";
        return false;
    }
    if (section.textPool.size() > 0xFFFF) {
        error = "the text pool of the menus and dialogs exceeds 65535 bytes";
        return false;
    }
    // Every message's record offset must fit 16 bits.
    if (!section.messages.empty() && (section.messages.size() - 1) * kMessageTextBytes > 0xFFFF) {
        // With 80-byte texts this gives 65535 / 80 + 1 = 820 messages; the last one then starts at
        // 819 * 80 = 65520. The limit also keeps both message counts within 16 bits.
        error = "too many messages: at most " + std::to_string(0xFFFF / kMessageTextBytes + 1);
        return false;
    }
    ByteVector bytes;
    appendLittle<uint16_t>(bytes, static_cast<uint16_t>(section.records.size() - 1));
    appendLittle<uint16_t>(bytes, static_cast<uint16_t>(section.textPool.size()));
    appendLittle<uint16_t>(bytes, static_cast<uint16_t>(residents));
    appendLittle<uint16_t>(bytes, static_cast<uint16_t>(others));

    MemorySink stream;
    LzwWriter writer(pages);
    writer.lzwWriteBegin(stream);
    for (const auto& record : section.records) writer.lzwWrite(record);
    writer.lzwWrite(section.textPool);
    if (writer.lzwWriteEnd() != LzwStatus::kOk) {
        error = lzwStatusText(writer.status());
        return false;
    }
    append(bytes, stream.bytes());

    ByteVector residentTexts, otherTexts;
    for (const auto& m : section.messages) {
        ByteVector& texts = m.resident ? residentTexts : otherTexts;
        // Offsets count from the start of the resident texts, with the others following the whole
        // resident group. For the order other, resident, other there is one resident, so the
        // offsets are 80, 0 and 160. The offset has to be taken before the text is added below.
        size_t offset =
            m.resident ? residentTexts.size() : residents * kMessageTextBytes + otherTexts.size();
        appendLittle<uint16_t>(bytes, m.number);
        appendLittle<uint16_t>(bytes, m.resident ? 0xFFFF : 0);
        appendLittle<uint16_t>(bytes, static_cast<uint16_t>(offset));
        // Longer texts are cut and shorter ones padded with zeros to the fixed record size: 5
        // bytes get 75 zeros. A text that fills the record has no zero after it.
        size_t n = std::min(m.text.size(), kMessageTextBytes);
        texts.insert(texts.end(), m.text.begin(), m.text.begin() + static_cast<ptrdiff_t>(n));
        texts.resize(texts.size() + kMessageTextBytes - n, 0);
    }
    append(bytes, residentTexts);
    append(bytes, otherTexts);
    // Replaces whatever `out` held, and only on success.
    out = std::move(bytes);
    return true;
}

SectionStatus decodeResourceTree(ByteSource& source, DictionaryPages& pages, ResourceCounts& counts,
                                 std::vector<ResourceRecord>& records, ByteVector& textPool) {
    uint8_t head[kResourceCountsBytes];
    if (auto s = readExactly(source, head); s != SectionStatus::kOk) return s;
    // Set before the stream is opened, so `counts` may already be filled in when a later step
    // fails.
    counts = {loadLittle<uint16_t>(head), loadLittle<uint16_t>(head + 2),
              loadLittle<uint16_t>(head + 4), loadLittle<uint16_t>(head + 6)};
    LzwReader reader(pages);
    if (reader.lzwReadBegin(source) != LzwStatus::kOk) return fromLzw(reader);
    // Undoes the encoder's minus one, widened first: a stored 0 means the root alone, 0xFFFF means
    // 65536 records.
    records.assign(size_t{counts.nodeCount} + 1, ResourceRecord{});
    for (auto& record : records) {
        if (reader.lzwRead(record) != record.size()) return fromLzw(reader);
    }
    textPool.assign(counts.textPoolSize, 0);
    if (reader.lzwRead(textPool) != textPool.size()) return fromLzw(reader);
    return SectionStatus::kOk;
}

// ------------------------------------------------------------ menu state

bool encodeMenuStateSection(std::string_view state, DictionaryPages& pages, ByteVector& out) {
    MemorySink sink;
    LzwWriter writer(pages);
    writer.lzwWriteBegin(sink);
    lzwWriteText(writer, state);
    if (writer.lzwWriteEnd() != LzwStatus::kOk) return false;
    // On failure `out` is left as it was.
    out = std::move(sink.bytes());
    return true;
}

SectionStatus decodeMenuStateSection(ByteSource& source, DictionaryPages& pages,
                                     std::string& state) {
    LzwReader reader(pages);
    if (reader.lzwReadBegin(source) != LzwStatus::kOk) return fromLzw(reader);
    if (!lzwReadText(reader, state)) return fromLzw(reader);
    return SectionStatus::kOk;
}

// ------------------------------------------------------------ block and library

bool appendApplicationBlock(ByteVector& file, const AppBlockParts& parts, std::string& error) {
    // Built apart from `file`, so a failure leaves `file` untouched and the offsets count from the
    // block's start, whatever comes before it. Header fields not set below stay zero.
    ByteVector block(kAppHeaderSize, 0);
    // Must run just before the section is appended, as it records the current end of the block. It
    // asks for block.data() each time because appending may move the buffer.
    auto offsetHere = [&](size_t field) {
        storeLittle<uint32_t>(block.data() + field, static_cast<uint32_t>(block.size()));
    };
    offsetHere(AppHeaderField::kCodeOffset);
    append(block, parts.code);
    offsetHere(AppHeaderField::kTitleOffset);
    append(block, parts.title);
    offsetHere(AppHeaderField::kWorksheetOffset);
    append(block, parts.worksheet);
    // A library name takes precedence: settings, resources and menu state in `parts` are then
    // ignored, and the settings and menu state offsets stay zero.
    if (!parts.libraryName.empty()) {
        if (parts.libraryName.size() >= kLibraryNameLimit) {
            error = "library name longer than " + std::to_string(kLibraryNameLimit - 1);
            return false;
        }
        // Here the resource offset leads to the name, a 16-bit length and then the characters
        // without a closing zero.
        offsetHere(AppHeaderField::kResourceOffset);
        appendLittle<uint16_t>(block, static_cast<uint16_t>(parts.libraryName.size()));
        block.insert(block.end(), parts.libraryName.begin(), parts.libraryName.end());
    } else {
        offsetHere(AppHeaderField::kSettingsOffset);
        append(block, encodeSettingsSection(parts.settings));
        offsetHere(AppHeaderField::kResourceOffset);
        append(block, parts.resources);
        if (!parts.menuState.empty()) {
            offsetHere(AppHeaderField::kMenuStateOffset);
            append(block, parts.menuState);
        }
    }
    // One check at the end covers all offsets, since none can exceed the block's final size.
    if (block.size() > kAppHeaderOffsetLimit) {
        error = "application block too large";
        return false;
    }
    // The size is taken before the trailer is added, and one more than it is stored: 1000 bytes of
    // header and sections give 1001, and the finished block has 1008.
    appendLittle<uint32_t>(block, static_cast<uint32_t>(block.size() + 1));
    appendLittle<uint32_t>(block, kAppTrailerMagic);
    append(file, block);
    return true;
}

ByteVector buildLibraryFile(const ApplicationSettings& settings, const ByteVector& resources,
                            const ByteVector& menuState) {
    // The header uses the same field positions as the application block, but offsets count from
    // the start of the file. Without a menu state its offset stays zero.
    ByteVector file(kLibraryHeaderSize, 0);
    storeLittle<uint32_t>(file.data() + AppHeaderField::kSettingsOffset,
                          static_cast<uint32_t>(file.size()));
    append(file, encodeSettingsSection(settings));
    storeLittle<uint32_t>(file.data() + AppHeaderField::kResourceOffset,
                          static_cast<uint32_t>(file.size()));
    append(file, resources);
    if (!menuState.empty()) {
        storeLittle<uint32_t>(file.data() + AppHeaderField::kMenuStateOffset,
                              static_cast<uint32_t>(file.size()));
        append(file, menuState);
    }
    // Unlike the application block's trailer, this one has no size word before it.
    appendLittle<uint32_t>(file, kLibraryTrailerMagic);
    return file;
}

}  // namespace tarvo
