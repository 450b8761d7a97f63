/*
 * Opens an application file and works out where its resources lie. appOpen reads the trailer at
 * the end of the file, steps back from there to the block, and decodes the header. A settings
 * offset of zero sends it to openLibrary, which finds and checks the shared library and takes the
 * offsets from the library's own front. Either way OpenApplication ends up with a base and offsets
 * that later loading can use without knowing the case, and the application file is left positioned
 * at its block.
 */
#include "shell/app_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/byte_order.h"
#include "core/reporter.h"
#include "platform/environment.h"

namespace tarvo {

namespace {

// Reads exactly n bytes; false on a read error or at the end of the file.
// The host may give fewer bytes than asked before the end: read on.
bool readExactly(DosFiles& files, DosFile& f, void* buffer, size_t n, int& error) {
    // Zero together with a false result means that the file ended early; reportRead tells the two
    // failures apart by this.
    error = 0;
    size_t done = 0;
    while (done < n) {
        long got = files.read(f, static_cast<uint8_t*>(buffer) + done, n - done);
        if (got < 0) {
            error = files.lastError();
            return false;
        }
        if (got == 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// A failed read: the host's text for the error when there was one; a file
// that simply ends too early is not a valid application.
void reportRead(AppOpenContext& ctx, int error, const std::string& name) {
    // With the critical error flag set, no further message is shown for the same failure.
    if (ctx.files.criticalErrorFlag()) return;
    if (error != 0) {
        ctx.reporter.showText(std::string(std::strerror(error)) + ": " + name);
    } else {
        ctx.reporter.showMessage(kMsgNotValidInput, name);
    }
}

bool offsetInRange(uint32_t value) {
    // The signed test turns away values with the top bit set: 0x80000000 becomes negative. Zero
    // passes, since it can mean that a part is absent.
    return static_cast<int32_t>(value) >= 0 && value <= kAppHeaderOffsetLimit;
}

bool openLibrary(AppOpenContext& ctx, OpenApplication& app) {
    // In the library case this offset leads to the library's name, so zero leaves nothing to look
    // for.
    if (app.header.resourceOffset == 0) {
        ctx.reporter.showMessage(kMsgNotValidInput, app.name);
        return false;
    }
    // The name is stored in the application file, so its offset counts from the block start,
    // unlike the offsets taken from the library further down.
    if (ctx.files.seek(app.file, app.blockStart + app.header.resourceOffset, SEEK_SET) < 0) {
        ctx.reporter.showMessage(kMsgFileSeekError, app.name);
        return false;
    }
    uint8_t lengthBytes[2];
    int error = 0;
    if (!readExactly(ctx.files, app.file, lengthBytes, 2, error)) {
        reportRead(ctx, error, app.name);
        return false;
    }
    size_t length = loadLittle<uint16_t>(lengthBytes);
    // The length comes from the file, so it is checked before a string of that size is made and
    // read.
    if (length >= kLibraryNameLimit) {
        ctx.reporter.showMessage(kMsgNotValidInput, app.name);
        return false;
    }
    std::string libName(length, '\0');
    if (length && !readExactly(ctx.files, app.file, libName.data(), length, error)) {
        reportRead(ctx, error, app.name);
        return false;
    }
    // The name ends at its first zero byte, even when the stored length counts more bytes.
    libName.resize(std::strlen(libName.c_str()));

    // The start-up directory first, then the directories of PATH.
    std::string found;
    std::string startDir = ctx.startupDirectory;
    if (!startDir.empty() && startDir.back() != '\\') startDir += '\\';
    // A name such as C:\APPS\RES.LIB is tried as it stands, SUB\RES.LIB only below the start-up
    // directory, and plain RES.LIB there first and then along PATH.
    bool hasDirectory = libName.find_first_of("\\/:") != std::string::npos;
    std::string candidate =
        hasDirectory && (libName.size() > 1 && (libName[1] == ':' || libName[0] == '\\'))
            ? libName
            : startDir + libName;
    if (ctx.files.fileExists(candidate)) found = candidate;
    if (found.empty() && !hasDirectory) {
        for (const auto& dir : ctx.env.searchPath()) {
            std::string dosDir = ctx.files.fromHost(dir);
            if (dosDir.back() != '\\') dosDir += '\\';
            if (ctx.files.fileExists(dosDir + libName)) {
                found = dosDir + libName;
                break;
            }
        }
    }
    if (found.empty()) {
        ctx.reporter.showMessage(kMsgFileNotFound, libName);
        return false;
    }
    auto qualified = ctx.files.qualifyPath(found);
    if (!qualified.ok) return false;
    app.libraryName = qualified.name;
    app.library = ctx.files.open(app.libraryName, OpenMode::kReadWrite);
    if (!app.library.isOpen()) {
        if (!ctx.files.criticalErrorFlag())
            ctx.reporter.showMessage(kMsgCantOpenFile, app.libraryName);
        return false;
    }
    uint8_t tail[4], front[12];
    long long end = ctx.files.seek(app.library, 0, SEEK_END);
    // Sixteen bytes are the least that hold the 12 bytes at the front and the 4-byte trailer
    // without overlap. The steps run from left to right and stop at the first failure, so each
    // read follows its own seek.
    bool valid = end >= 16 && ctx.files.seek(app.library, end - 4, SEEK_SET) >= 0 &&
                 readExactly(ctx.files, app.library, tail, 4, error) &&
                 ctx.files.seek(app.library, 0, SEEK_SET) == 0 &&
                 readExactly(ctx.files, app.library, front, 12, error);
    // The first front word is the settings offset. Zero is refused, because a library has to hold
    // the settings itself.
    if (!valid || loadLittle<uint32_t>(tail) != kLibraryTrailerMagic ||
        loadLittle<uint32_t>(front) == 0) {
        if (!ctx.files.criticalErrorFlag())
            ctx.reporter.showMessageJoined(kMsgImproperVersion, app.libraryName);
        return false;
    }
    app.resourcesInLibrary = true;
    // Library offsets count from the start of the library file, so the base is zero. The header of
    // the application keeps its own values; only these resolved fields change.
    app.resourceBase = 0;
    app.settingsOffset = loadLittle<uint32_t>(front);
    app.resourceOffset = loadLittle<uint32_t>(front + 4);
    app.menuStateOffset = loadLittle<uint32_t>(front + 8);
    return true;
}

}  // namespace

bool decodeAppHeader(const uint8_t* bytes, AppBlockHeader& out) {
    out.settingsOffset = loadLittle<uint32_t>(bytes);
    out.resourceOffset = loadLittle<uint32_t>(bytes + 4);
    out.menuStateOffset = loadLittle<uint32_t>(bytes + 8);
    out.codeOffset = loadLittle<uint32_t>(bytes + 12);
    out.titleOffset = loadLittle<uint32_t>(bytes + 16);
    out.worksheetOffset = loadLittle<uint32_t>(bytes + 20);
    out.reserved = loadLittle<uint32_t>(bytes + 24);
    // Only the four offsets tested here decide the result, but all seven fields are filled in even
    // when it is false.
    return offsetInRange(out.settingsOffset) && offsetInRange(out.codeOffset) &&
           offsetInRange(out.titleOffset) && offsetInRange(out.worksheetOffset);
}

bool appOpen(AppOpenContext& ctx, std::string_view name, OpenApplication& out) {
    // `name` may be the name of `out` itself (reopening the same file).
    std::string wanted(name);
    // Starting from a fresh value drops all that an earlier open left behind. After a failure the
    // fields hold whatever was reached, so callers must go by the result.
    out = OpenApplication{};
    out.name = std::move(wanted);
    // The flag is cleared once here, so that the later tests see only critical errors raised
    // during this open.
    ctx.files.clearCriticalError();
    out.file = ctx.files.open(out.name, OpenMode::kRead);
    if (!out.file.isOpen()) {
        if (!ctx.files.criticalErrorFlag()) ctx.reporter.showMessage(kMsgCantOpenFile, out.name);
        return false;
    }
    out.fileLength = ctx.files.seek(out.file, 0, SEEK_END);
    if (out.fileLength < 0) {
        ctx.reporter.showMessage(kMsgFileSeekError, out.name);
        return false;
    }
    if (out.fileLength < 8 || ctx.files.seek(out.file, out.fileLength - 8, SEEK_SET) < 0) {
        ctx.reporter.showMessage(kMsgFileSeekError, out.name);
        return false;
    }
    uint8_t trailer[8];
    int error = 0;
    if (!readExactly(ctx.files, out.file, trailer, 8, error)) {
        reportRead(ctx, error, out.name);
        return false;
    }
    // The trailer is two little-endian words: the distance back to the block, then the mark that
    // identifies the file. The mark is tested first, since the distance means nothing without it.
    if (loadLittle<uint32_t>(trailer + 4) != kAppTrailerMagic) {
        ctx.reporter.showMessageJoined(kMsgImproperVersion, out.name);
        return false;
    }
    // With a file of 10000 bytes and a stored distance of 2500, the block starts at 10000 - 7 -
    // 2500 = 7493. The sum is signed and 64 bits wide, so too large a distance gives a negative
    // start, which the next test catches.
    out.blockStart = out.fileLength - 7 - static_cast<long long>(loadLittle<uint32_t>(trailer));
    if (out.blockStart < 0 || ctx.files.seek(out.file, out.blockStart, SEEK_SET) < 0) {
        ctx.reporter.showMessage(kMsgFileSeekError, out.name);
        return false;
    }
    uint8_t header[kAppHeaderSize];
    if (!readExactly(ctx.files, out.file, header, kAppHeaderSize, error)) {
        reportRead(ctx, error, out.name);
        return false;
    }
    if (!decodeAppHeader(header, out.header)) {
        ctx.reporter.showMessage(kMsgNotValidInput, out.name);
        return false;
    }
    // Resources in the application file itself use the block start as their base and the header's
    // offsets unchanged.
    if (out.header.settingsOffset != 0) {
        out.resourceBase = out.blockStart;
        out.settingsOffset = out.header.settingsOffset;
        out.resourceOffset = out.header.resourceOffset;
        out.menuStateOffset = out.header.menuStateOffset;
    } else if (!openLibrary(ctx, out)) {
        return false;
    }
    // Reading the header, and perhaps the library name, has moved the file position; callers get
    // the file back at the block start.
    if (ctx.files.seek(out.file, out.blockStart, SEEK_SET) < 0) {
        ctx.reporter.showMessage(kMsgFileSeekError, out.name);
        return false;
    }
    return true;
}

}  // namespace tarvo
