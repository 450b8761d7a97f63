// Helpers shared by the loaders and writers of the application file: which
// file holds which section, and how a failure is told to the user.
#pragma once

#include <cstring>
#include <string>

#include "core/byte_stream.h"
#include "core/message_numbers.h"
#include "core/reporter.h"
#include "shell/app_file.h"
#include "shell/app_sections.h"
#include "shell/lzw.h"

namespace tarvo::appdetail {

// The file holding the resources, settings and menu state.
inline DosFile& resourceFile(OpenApplication& app) {
    return app.resourcesInLibrary ? app.library : app.file;
}
inline const std::string& resourceFileName(const OpenApplication& app) {
    return app.resourcesInLibrary ? app.libraryName : app.name;
}

// A section that does not hold what it should.
inline bool damaged(Reporter& reporter, const std::string& name) {
    reporter.showMessage(kMsgNotValidInput, name);
    return false;
}

// A host error (errno) with the host's text; none: the file is damaged.
inline bool hostFailure(Reporter& reporter, int error, const std::string& name) {
    if (error != 0) {
        reporter.showText(std::string(std::strerror(error)) + ": " + name);
        return false;
    }
    return damaged(reporter, name);
}

// A stream that did not deliver: read errors with the host's text, no
// dictionary page as out of memory, anything else as a damaged file.
inline bool streamFailure(Reporter& reporter, LzwStatus status, const ByteSource& source,
                          const std::string& name) {
    if (status == LzwStatus::kReadError) return hostFailure(reporter, source.error(), name);
    if (status == LzwStatus::kNoMemory) {
        reporter.showMessage(kMsgOutOfMemory);
        return false;
    }
    return damaged(reporter, name);
}

// The same for a section decoder's status.
inline bool sectionFailure(Reporter& reporter, SectionStatus status, const ByteSource& source,
                           const std::string& name) {
    if (status == SectionStatus::kReadError) return hostFailure(reporter, source.error(), name);
    return damaged(reporter, name);
}

}  // namespace tarvo::appdetail
