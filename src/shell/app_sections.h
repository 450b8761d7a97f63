// Sections of the application file as bytes: the settings, resource and menu
// state sections, and the block that holds them all with its header and
// trailer (or a library file for shared resources). The compiler builds
// files with these; the loader reads the sections with the decoders and
// hands the parts to the subsystems that own their meaning.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/app_layout.h"
#include "core/byte_stream.h"
#include "shell/lzw.h"

namespace tarvo {

using ByteVector = std::vector<uint8_t>;

// ------------------------------------------------------------ settings

// The size word and the record; the display words go out as zeros.
ByteVector encodeSettingsSection(const ApplicationSettings& settings);
enum class SectionStatus { kOk, kTruncated, kBadSize, kBadCounts, kBadStream, kReadError };
const char* sectionStatusText(SectionStatus status);
// Reads the section from `source`, which stands at it. The display words
// read as zeros whatever the file holds.
SectionStatus decodeSettingsSection(ByteSource& source, ApplicationSettings& out);

// ------------------------------------------------------------ resources

using ResourceRecord = std::array<uint8_t, kResourceRecordBytes>;

struct CatalogueMessage {
    uint16_t number = 0;
    std::string text;  // at most 80 bytes are kept
    bool resident = false;
};

struct ResourceSection {
    std::vector<ResourceRecord> records;  // the menu and dialog tree; at least the root
    ByteVector textPool;
    std::vector<CatalogueMessage> messages;
};

// The four counts at the head of the section.
struct ResourceCounts {
    uint16_t nodeCount = 0;  // records - 1
    uint16_t textPoolSize = 0;
    uint16_t messageTexts = 0;  // resident messages
    uint16_t messageRefs = 0;   // messages read from the file when needed
};

// Counts, one stream with the records and the text pool, then the message
// index, the resident texts and the other messages' records. The index keeps
// the order of `messages`; resident texts come first among the records.
// False (with `error` set) when the parts exceed what the counts and offsets
// can say.
bool encodeResourceSection(const ResourceSection& section, DictionaryPages& pages, ByteVector& out,
                           std::string& error);

// Reads the counts, the records and the text pool; the source is left at
// the message index (for MessageCatalogue::loadCatalogue).
SectionStatus decodeResourceTree(ByteSource& source, DictionaryPages& pages, ResourceCounts& counts,
                                 std::vector<ResourceRecord>& records, ByteVector& textPool);

// ------------------------------------------------------------ menu state

// One stream with one length-prefixed text: a byte per menu record.
bool encodeMenuStateSection(std::string_view state, DictionaryPages& pages, ByteVector& out);
SectionStatus decodeMenuStateSection(ByteSource& source, DictionaryPages& pages,
                                     std::string& state);

// ------------------------------------------------------------ block and library

struct AppBlockParts {
    ByteVector code;       // compiled code section
    ByteVector title;      // title section
    ByteVector worksheet;  // worksheet section
    // The resources, in the block unless libraryName is set.
    ApplicationSettings settings;
    ByteVector resources;
    ByteVector menuState;     // empty: none
    std::string libraryName;  // the library that holds the resources instead
};

// Appends the application block to `file` (which holds whatever comes before
// it): header, code, title, worksheet, then settings, resources and menu
// state (or the library name), then the trailer. False (with `error`) when
// an offset or the library name does not fit the format.
bool appendApplicationBlock(ByteVector& file, const AppBlockParts& parts, std::string& error);

// A library file: its three resource offsets, the settings, resource and menu
// state sections, and the closing bytes 22 22 22 22.
ByteVector buildLibraryFile(const ApplicationSettings& settings, const ByteVector& resources,
                            const ByteVector& menuState);

}  // namespace tarvo
