// An application file as plain parts, between the compiler, the decompiler
// and the file: the settings, the menu and dialog tree with its texts, the
// messages, the title screen, the worksheet image with its seven texts, the
// record array (flags and rows), the label texts and the compiled code
// blocks. Writing lays the parts out as the runtime reads them; reading
// takes a file apart again without any runtime behind it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/app_layout.h"
#include "shell/app_sections.h"
#include "shell/title_screen.h"
#include "store/cell_record.h"

namespace tarvo {

// One record of the record array as the file keeps it.
struct AppRecord {
    uint16_t flags = 0;
    int16_t row = 0;
    bool operator==(const AppRecord&) const = default;
};

// The text of a label record, by the record's index in the array.
struct AppLabel {
    long index = 0;
    uint16_t runLength = 0;  // a LabelRun's rows; 0 for an ordinary label
    std::string text;
    bool operator==(const AppLabel&) const = default;
};

// A compiled code block: the TextArea label at (column, row) that holds it.
struct AppCodeBlock {
    int column = 0;
    int row = 0;
    ByteVector code;
    bool operator==(const AppCodeBlock&) const = default;
};

struct AppContents {
    ApplicationSettings settings;
    ResourceSection resources;
    std::string menuState;  // one byte per menu record; empty: no section
    TitleTexts title;
    WorksheetImage image;
    std::array<std::string, kWorksheetTextCount> texts;
    std::vector<AppRecord> records;  // array order, as the image's ColumnIndex cuts it
    std::vector<AppLabel> labels;    // ascending by index
    std::vector<AppCodeBlock> code;

    // The column of record `index` by the image's ColumnIndex; -1 beyond the end.
    int columnOfRecord(long index) const;
    // Index range [first, end) of a column's records.
    long columnStart(int column) const;
    long columnEnd(int column) const { return columnStart(column + 1); }
    const AppLabel* labelAt(long index) const;
};

// Whether a column's labels travel in the file (help index and code columns
// do not).
bool labelKeptInFile(int column);

// The application file: an empty front, then the block.
bool writeApplication(const AppContents& app, ByteVector& out, std::string& error);

// Reads every part of an application file held in memory. False (with
// `error` set) when the file is damaged or holds its resources in a library.
bool readApplication(std::span<const uint8_t> file, AppContents& out, std::string& error);

// The sections of a file as (name, bytes) pairs in file order, with the
// parts they decode to; two files whose section list and decoded parts agree
// build the same application.
struct AppSectionInfo {
    std::string name;
    uint32_t offset = 0;  // from the block start
    uint32_t size = 0;
};
std::vector<AppSectionInfo> applicationSections(std::span<const uint8_t> file);

}  // namespace tarvo
