// Opening an application file: the trailer at its end, the block header, and
// the shared resource library when the block names one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_layout.h"
#include "core/message_numbers.h"
#include "platform/dos_files.h"

namespace tarvo {

class Reporter;
class Environment;

struct AppBlockHeader {
    uint32_t settingsOffset = 0;  // 0: the resources are in a library file
    uint32_t resourceOffset = 0;  // library case: offset of the library name
    uint32_t menuStateOffset = 0;
    uint32_t codeOffset = 0;
    uint32_t titleOffset = 0;
    uint32_t worksheetOffset = 0;
    uint32_t reserved = 0;
};

// An application file that passed its checks, positioned at its block.
struct OpenApplication {
    std::string name;  // full DOS name
    DosFile file;
    long long fileLength = 0;
    long long blockStart = 0;
    AppBlockHeader header;

    // Where the menus, dialogs, messages and settings live: the application
    // file (base = block start) or the library (base = 0, its own offsets).
    bool resourcesInLibrary = false;
    std::string libraryName;  // full DOS name
    DosFile library;
    long long resourceBase = 0;
    uint32_t settingsOffset = 0, resourceOffset = 0, menuStateOffset = 0;
};

struct AppOpenContext {
    DosFiles& files;
    Reporter& reporter;
    const Environment& env;
    std::string startupDirectory;  // DOS name; the first place a library is searched
};

// Opens `name` for reading and checks its trailer, header and library. On a
// failure the message has been shown (and a key taken) and false returned.
bool appOpen(AppOpenContext& ctx, std::string_view name, OpenApplication& out);

// Decodes the 28-byte block header; false when a checked offset is out of
// range.
bool decodeAppHeader(const uint8_t* bytes, AppBlockHeader& out);

}  // namespace tarvo
