#include "shell/app_sections.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

namespace {

void put16(ByteVector& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(ByteVector& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set32(ByteVector& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void append(ByteVector& out, const ByteVector& part) {
    out.insert(out.end(), part.begin(), part.end());
}

SectionStatus fromLzw(const LzwReader& reader) {
    switch (reader.status()) {
        case LzwStatus::ok:
            return SectionStatus::ok;
        case LzwStatus::readError:
            return SectionStatus::readError;
        case LzwStatus::truncated:
            return SectionStatus::truncated;
        default:
            return SectionStatus::badStream;
    }
}

SectionStatus readExactly(ByteSource& source, std::span<uint8_t> out) {
    if (source.read(out) == out.size()) return SectionStatus::ok;
    return source.error() != 0 ? SectionStatus::readError : SectionStatus::truncated;
}

}  // namespace

const char* sectionStatusText(SectionStatus status) {
    switch (status) {
        case SectionStatus::ok:
            return "ok";
        case SectionStatus::truncated:
            return "section breaks off";
        case SectionStatus::badSize:
            return "wrong section size";
        case SectionStatus::badCounts:
            return "impossible counts";
        case SectionStatus::badStream:
            return "damaged compressed stream";
        case SectionStatus::readError:
            return "read error";
    }
    return "?";
}

// ------------------------------------------------------------ settings

ByteVector encodeSettingsSection(const ApplicationSettings& settings) {
    ApplicationSettings copy = settings;
    for (int i = 0; i < settings::displayChoice.count; ++i) copy.set(settings::displayChoice, i, 0);
    ByteVector out;
    put16(out, kSettingsSectionSize);
    out.insert(out.end(), copy.bytes().begin(), copy.bytes().end());
    return out;
}

SectionStatus decodeSettingsSection(ByteSource& source, ApplicationSettings& out) {
    uint8_t size[2];
    if (auto s = readExactly(source, size); s != SectionStatus::ok) return s;
    if (get16(size) != kSettingsSectionSize) return SectionStatus::badSize;
    ApplicationSettings record;
    if (auto s = readExactly(source, record.bytes()); s != SectionStatus::ok) return s;
    for (int i = 0; i < settings::displayChoice.count; ++i)
        record.set(settings::displayChoice, i, 0);
    out = record;
    return SectionStatus::ok;
}

// ------------------------------------------------------------ resources

bool encodeResourceSection(const ResourceSection& section, DictionaryPages& pages, ByteVector& out,
                           std::string& error) {
    const size_t residents =
        static_cast<size_t>(std::count_if(section.messages.begin(), section.messages.end(),
                                          [](const CatalogueMessage& m) { return m.resident; }));
    const size_t others = section.messages.size() - residents;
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
        error = "too many messages: at most " + std::to_string(0xFFFF / kMessageTextBytes + 1);
        return false;
    }
    ByteVector bytes;
    put16(bytes, static_cast<uint16_t>(section.records.size() - 1));
    put16(bytes, static_cast<uint16_t>(section.textPool.size()));
    put16(bytes, static_cast<uint16_t>(residents));
    put16(bytes, static_cast<uint16_t>(others));

    MemorySink stream;
    LzwWriter writer(pages);
    writer.lzwWriteBegin(stream);
    for (const auto& record : section.records) writer.lzwWrite(record);
    writer.lzwWrite(section.textPool);
    if (writer.lzwWriteEnd() != LzwStatus::ok) {
        error = lzwStatusText(writer.status());
        return false;
    }
    append(bytes, stream.bytes());

    ByteVector residentTexts, otherTexts;
    for (const auto& m : section.messages) {
        ByteVector& texts = m.resident ? residentTexts : otherTexts;
        size_t offset =
            m.resident ? residentTexts.size() : residents * kMessageTextBytes + otherTexts.size();
        put16(bytes, m.number);
        put16(bytes, m.resident ? 0xFFFF : 0);
        put16(bytes, static_cast<uint16_t>(offset));
        size_t n = std::min(m.text.size(), kMessageTextBytes);
        texts.insert(texts.end(), m.text.begin(), m.text.begin() + static_cast<ptrdiff_t>(n));
        texts.resize(texts.size() + kMessageTextBytes - n, 0);
    }
    append(bytes, residentTexts);
    append(bytes, otherTexts);
    out = std::move(bytes);
    return true;
}

SectionStatus decodeResourceTree(ByteSource& source, DictionaryPages& pages, ResourceCounts& counts,
                                 std::vector<ResourceRecord>& records, ByteVector& textPool) {
    uint8_t head[kResourceCountsBytes];
    if (auto s = readExactly(source, head); s != SectionStatus::ok) return s;
    counts = {get16(head), get16(head + 2), get16(head + 4), get16(head + 6)};
    LzwReader reader(pages);
    if (reader.lzwReadBegin(source) != LzwStatus::ok) return fromLzw(reader);
    records.assign(size_t{counts.nodeCount} + 1, ResourceRecord{});
    for (auto& record : records) {
        if (reader.lzwRead(record) != record.size()) return fromLzw(reader);
    }
    textPool.assign(counts.textPoolSize, 0);
    if (reader.lzwRead(textPool) != textPool.size()) return fromLzw(reader);
    return SectionStatus::ok;
}

// ------------------------------------------------------------ menu state

bool encodeMenuStateSection(std::string_view state, DictionaryPages& pages, ByteVector& out) {
    MemorySink sink;
    LzwWriter writer(pages);
    writer.lzwWriteBegin(sink);
    lzwWriteText(writer, state);
    if (writer.lzwWriteEnd() != LzwStatus::ok) return false;
    out = std::move(sink.bytes());
    return true;
}

SectionStatus decodeMenuStateSection(ByteSource& source, DictionaryPages& pages,
                                     std::string& state) {
    LzwReader reader(pages);
    if (reader.lzwReadBegin(source) != LzwStatus::ok) return fromLzw(reader);
    if (!lzwReadText(reader, state)) return fromLzw(reader);
    return SectionStatus::ok;
}

// ------------------------------------------------------------ block and library

bool appendApplicationBlock(ByteVector& file, const AppBlockParts& parts, std::string& error) {
    ByteVector block(kAppHeaderSize, 0);
    auto offsetHere = [&](size_t field) {
        set32(block, field, static_cast<uint32_t>(block.size()));
    };
    offsetHere(AppHeaderField::kCodeOffset);
    append(block, parts.code);
    offsetHere(AppHeaderField::kTitleOffset);
    append(block, parts.title);
    offsetHere(AppHeaderField::kWorksheetOffset);
    append(block, parts.worksheet);
    if (!parts.libraryName.empty()) {
        if (parts.libraryName.size() >= kLibraryNameLimit) {
            error = "library name longer than " + std::to_string(kLibraryNameLimit - 1);
            return false;
        }
        offsetHere(AppHeaderField::kResourceOffset);
        put16(block, static_cast<uint16_t>(parts.libraryName.size()));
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
    if (block.size() > kAppHeaderOffsetLimit) {
        error = "application block too large";
        return false;
    }
    put32(block, static_cast<uint32_t>(block.size() + 1));
    put32(block, kAppTrailerMagic);
    append(file, block);
    return true;
}

ByteVector buildLibraryFile(const ApplicationSettings& settings, const ByteVector& resources,
                            const ByteVector& menuState) {
    ByteVector file(kLibraryHeaderSize, 0);
    set32(file, AppHeaderField::kSettingsOffset, static_cast<uint32_t>(file.size()));
    append(file, encodeSettingsSection(settings));
    set32(file, AppHeaderField::kResourceOffset, static_cast<uint32_t>(file.size()));
    append(file, resources);
    if (!menuState.empty()) {
        set32(file, AppHeaderField::kMenuStateOffset, static_cast<uint32_t>(file.size()));
        append(file, menuState);
    }
    put32(file, kLibraryTrailerMagic);
    return file;
}

}  // namespace tarvo
