// The DOS view of the host's files. The system speaks DOS names
// (C:\DIR\FILE.EXT, upper case); this layer maps drives to host directories
// (C: is the host root, TARVO_DRIVE_<LETTER> maps the others), resolves names
// component by component without regard to case, and turns host errors into
// the critical errors the user is told about. A name the user gave (on the
// command line, in a prompt) keeps its spelling for the file it creates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_stream.h"
#include "core/message_numbers.h"
#include "platform/environment.h"

namespace tarvo {

class Reporter;

enum class OpenMode { kRead, kReadWrite, kCreate };
enum class Share { kCompatible, kDenyNone, kDenyWrite, kDenyAll };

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

// Failures made on purpose, for tests: the Nth open, read, write or rename
// (counted per kind from 1, since the policy was set or reset) fails with a
// chosen host error, or for a read with kShortRead: it gives half of what was
// asked and no error; so may the ones after it, for a fault that lasts.
// Production runs have none.
enum class FileFault { kOpen, kRead, kWrite, kRename };

class FileFaults {
  public:
    static constexpr size_t kKinds = 4;
    static constexpr int kShortRead = -1;
    // `times` for a fault that stays: every operation from the Nth on fails.
    static constexpr int kFromThenOn = 0;
    // Fails `times` operations of `kind` in a row, from the `n`th on, with
    // `hostErrno`; n 0 fails none.
    void failAt(FileFault kind, int n, int hostErrno, int times = 1);
    // Starts counting again and fails nothing.
    void reset();
    // Counts one operation of `kind`: the host error it must fail with
    // (kShortRead for a short read), or 0.
    int take(FileFault kind);
    // How many operations of `kind` were counted.
    int count(FileFault kind) const { return seen_[index(kind)]; }

  private:
    static size_t index(FileFault kind) { return static_cast<size_t>(kind); }
    std::array<int, kKinds> seen_{};
    std::array<int, kKinds> failAt_{};
    std::array<int, kKinds> times_{};
    std::array<int, kKinds> error_{};
};

// `name` spelled the way `model` is: the stem of `model` when the two share
// it (without regard to case), and the rest in lower case when the model's
// extension (or, without one, its stem) has letters and all of them are lower
// case. LOWER.OVR from lower.ovr gives lower.wk1 for LOWER.WK1; a name that
// shares nothing with the model stays as it is.
std::string spellLike(std::string_view model, std::string_view name);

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
    // 385 and 388 itself; critical errors through the handler. The spelling
    // given is remembered for the name (see toHost).
    QualifyResult qualifyPath(std::string_view name, size_t limit = kNoLimit);
    // Resolves a full DOS name to a host path, matching each component
    // exactly first, then without regard to case. A last component that does
    // not exist (a file about to be created) takes the spelling the user
    // gave for that name, or for a name it is derived from (the same stem in
    // the same directory: the data file of an application, a backup), else
    // the spelling passed in.
    std::optional<std::string> toHost(std::string_view dosName);
    // The DOS name of a host path (absolute or relative to the current one).
    std::string fromHost(std::string_view hostPath) const;
    // The same for a name the user gave: its spelling is remembered as
    // qualifyPath does.
    std::string fromHostGiven(std::string_view hostPath);

    bool fileExists(std::string_view dosName);
    bool directoryExists(std::string_view dosName);

    // --- files
    // With `reportCritical` false a critical error is only recorded (the
    // caller has its own way of telling the user, such as offering to open
    // a file in use read-only).
    DosFile open(std::string_view dosName, OpenMode mode, Share share = Share::kCompatible,
                 bool reportCritical = true);
    // Reads up to n bytes; returns the count, or -1 on error.
    long read(DosFile& f, void* buffer, size_t n);
    long write(DosFile& f, const void* buffer, size_t n);
    // Seeks; whence as lseek. Returns the new position or -1.
    long long seek(DosFile& f, long long offset, int whence);
    bool remove(std::string_view dosName);
    bool rename(std::string_view fromDos, std::string_view toDos);

    // --- host-level file work of the savers (a new file written beside the
    // old one and put in its place). These only record a failure
    // (lastError); the callers tell the user in their own words.
    // Creates a new empty file named `prefix` and six random characters in
    // the host directory; `hostPath` receives its name.
    DosFile createTemporary(const std::string& hostDirectory, std::string_view prefix,
                            std::string& hostPath);
    // Reads up to n bytes at `position`: the count (short at the end), or -1.
    long readAt(DosFile& f, void* buffer, size_t n, uint64_t position);
    // Writes all n bytes at `position`.
    bool writeAt(DosFile& f, const void* buffer, size_t n, uint64_t position);
    bool truncate(DosFile& f, uint64_t length);
    // Puts what was written on the disk (counts as a write).
    bool sync(DosFile& f);
    bool renameHost(const std::string& fromHost, const std::string& toHost);

    // The injected failures; none unless a test sets them.
    void setFaults(FileFaults* faults) { faults_ = faults; }
    // Counts an operation against the injected failures: the host error it
    // must fail with (recorded as the last error), or 0.
    int injected(FileFault kind);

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
    // "C:\A\B", upper case unless `keepCase`.
    std::string normalise(char drive, const std::string& path, bool keepCase = false) const;
    std::string fromHostSpelled(std::string_view hostPath) const;
    void rememberSpelling(std::string spelled);
    // The spelling for a full DOS name (upper case) about to be created.
    std::string spellingFor(const std::string& full) const;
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
    FileFaults* faults_ = nullptr;
    // Full DOS names as the user spelled them, newest last; a few are enough
    // for the names one command works with.
    std::vector<std::string> spellings_;
    static constexpr size_t kSpellingsKept = 32;
};

// A new host file, written beside the one it is to replace and then put in
// its place. Until then it is removed when it goes away, also while the
// program unwinds after a fatal error, so none is ever left beside a file.
class TemporaryFile {
  public:
    explicit TemporaryFile(DosFiles& files) : files_(files) {}
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // `prefix` and six random characters in the host directory.
    bool create(const std::string& hostDirectory, std::string_view prefix);
    DosFile& file() { return file_; }
    // Puts it on the disk and in the place of the host file `target`; false
    // with the host error in `error`. Afterwards nothing is left to remove.
    bool replace(const std::string& target, int& error);

  private:
    DosFiles& files_;
    DosFile file_;
    std::string path_;
};

// A buffered sink and a read-ahead source over a file of the view, so that
// every host read and write of a saver or reader goes through it.
class DosFileSink : public FileSink {
  public:
    DosFileSink(DosFiles& files, DosFile& file, uint64_t position = 0)
        : FileSink(file.fd(), position), files_(files), file_(file) {}
    ~DosFileSink() override { flush(); }

  protected:
    long putAt(const uint8_t* bytes, size_t n, uint64_t position) override;

  private:
    DosFiles& files_;
    DosFile& file_;
};

class DosFileSource : public FileSource {
  public:
    DosFileSource(DosFiles& files, DosFile& file, uint64_t position = 0)
        : FileSource(file.fd(), position), files_(files), file_(file) {}

  protected:
    long getAt(uint8_t* out, size_t n, uint64_t position) override;

  private:
    DosFiles& files_;
    DosFile& file_;
};

}  // namespace tarvo
