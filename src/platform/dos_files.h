// The DOS view of the host's files. The system speaks DOS names
// (C:\DIR\FILE.EXT, upper case); this layer maps drives to host directories
// (C: is the host root, TARVO_DRIVE_<LETTER> maps the others), resolves names
// component by component without regard to case, and turns host errors into
// the critical errors the user is told about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/message_numbers.h"
#include "platform/environment.h"

namespace tarvo {

class Reporter;

enum class OpenMode { Read, ReadWrite, Create };
enum class Share { Compatible, DenyNone, DenyWrite, DenyAll };

// An open host file. Moves only; closes itself.
class DosFile {
  public:
    DosFile() = default;
    explicit DosFile(int fd) : fd_(fd) {}
    DosFile(DosFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile() { close(); }

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

  private:
    int fd_ = -1;
};

struct QualifyResult {
    bool ok = false;
    std::string name;  // the full DOS name in upper case
};

class DosFiles {
  public:
    static constexpr size_t kNoLimit = static_cast<size_t>(-1);
    // The longest DOS name: the names given on the command line and those a
    // stored format holds (library names, link entries).
    static constexpr size_t kDosNameLimit = 66;

    // `hostCurrentDirectory` is the host's current directory at start.
    DosFiles(const Environment& env, std::string hostCurrentDirectory);

    // Critical errors are shown through the reporter (message and a key).
    void setReporter(Reporter* reporter) { reporter_ = reporter; }
    // When set, changes of directory are also made in the process (so that
    // child programs start where the user is). Tests leave it off.
    void setFollowProcessDirectory(bool follow) { followProcess_ = follow; }

    // --- drives and directories
    std::optional<std::string> driveRoot(char letter) const;
    char currentDrive() const { return drive_; }
    // The current directory as a DOS name, "C:\WORK\APP" (no trailing slash).
    std::string currentDirectory() const;
    std::string hostCurrentDirectory() const { return hostCwd_; }
    // Changes drive and directory to a DOS directory name; false when it
    // does not exist (critical errors reported).
    bool changeDirectory(std::string_view dosDirectory);

    // --- names
    // Makes a name absolute against the current drive and directory, checks
    // that its directory exists, upper-cases it. `limit` is the longest name
    // accepted, before it is made absolute (kDosNameLimit for the command
    // line and stored names; host-length elsewhere). Reports messages
    // 385 and 388 itself; critical errors through the handler.
    QualifyResult qualifyPath(std::string_view name, size_t limit = kNoLimit);
    // Resolves a full DOS name to a host path, matching each component
    // exactly first, then without regard to case. A last component that does
    // not exist is spelled as given (for creating files).
    std::optional<std::string> toHost(std::string_view dosName);
    // The DOS name of a host path (absolute or relative to the current one).
    std::string fromHost(std::string_view hostPath) const;

    bool fileExists(std::string_view dosName);
    bool directoryExists(std::string_view dosName);

    // --- files
    // With `reportCritical` false a critical error is only recorded (the
    // caller has its own way of telling the user, such as offering to open
    // a file in use read-only).
    DosFile open(std::string_view dosName, OpenMode mode, Share share = Share::Compatible,
                 bool reportCritical = true);
    // Reads up to n bytes; returns the count, or -1 on error.
    long read(DosFile& f, void* buffer, size_t n);
    long write(DosFile& f, const void* buffer, size_t n);
    // Seeks; whence as lseek. Returns the new position or -1.
    long long seek(DosFile& f, long long offset, int whence);
    bool remove(std::string_view dosName);
    bool rename(std::string_view fromDos, std::string_view toDos);

    // The error of the last failed operation (host errno) and whether the
    // critical-error handler already told the user about it.
    int lastError() const { return lastError_; }
    bool criticalErrorFlag() const { return criticalFlag_; }
    void clearCriticalError() { criticalFlag_ = false; }

    // The message a host error stands for when it is a critical (device)
    // error, 0 for ordinary failures such as a missing file.
    static int criticalMessageFor(int hostErrno);
    // Runs the critical-error handler for a host error: shows the message,
    // waits for a key, sets the flag. Ordinary errors are left to callers.
    void noteHostError(int hostErrno);

  private:
    struct Split {
        char drive = 0;
        std::string path;  // with backslashes, absolute ("\DIR\FILE") or relative
    };
    Split splitDrive(std::string_view name) const;
    std::string normalise(char drive, const std::string& path) const;  // "C:\A\B"
    std::optional<std::string> resolveComponents(const std::string& root, std::string_view rest,
                                                 bool lastMayBeNew);

    const Environment& env_;
    Reporter* reporter_ = nullptr;
    bool followProcess_ = false;
    char drive_ = 'C';
    std::string dosCwd_;   // without drive: "\WORK\APP" or "\"
    std::string hostCwd_;  // host form of the same
    int lastError_ = 0;
    bool criticalFlag_ = false;
};

}  // namespace tarvo
