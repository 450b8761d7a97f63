/*
 * Translates DOS names to host paths and back, and does the file work on the results. A name is
 * split into drive and path, made absolute and upper-cased, then matched against the host
 * directories one component at a time; a short list of remembered spellings decides the case of a
 * name that does not exist yet. Drive, DOS directory and host directory describe one place and
 * must change together. The file operations leave the errno of a failed host call in lastError_,
 * and some also show device errors through the reporter. Opens, reads, writes and renames ask for
 * an injected fault before the host call.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/ascii.h"
#include "core/reporter.h"

namespace tarvo {

namespace {

// Empty parts are kept: "\A\\B" gives "", "A", "", "B", and an empty string gives one empty part.
// The callers pass the result through normaliseComponents, which drops them.
std::vector<std::string> splitOn(std::string_view s, char sep) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= s.size()) {
        size_t end = s.find(sep, begin);
        if (end == std::string_view::npos) end = s.size();
        parts.emplace_back(s.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Collapses ".", ".." and empty components of an absolute path.
std::vector<std::string> normaliseComponents(const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) {
        if (p.empty() || p == ".") continue;
        // The work is on the text alone, so "A\..\B" becomes B whether or not A exists. At the
        // root ".." has nothing to remove and is dropped, which keeps a name from climbing above
        // its drive.
        if (p == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(p);
    }
    return out;
}

bool isDirectory(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is
// missing. isDirectory uses stat and judges the target instead.
bool exists(const std::string& host) {
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0;
}

std::string joinHost(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperCase(a[i]) != upperCase(b[i])) return false;
    return true;
}

// Where the last component of a DOS or host name begins.
size_t lastComponentStart(std::string_view name) {
    size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

// A dot in first place does not begin an extension: ".abc" is all stem, while "A.B.C" has the stem
// "A.B".
std::string_view stemOf(std::string_view component) {
    size_t dot = component.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? component : component.substr(0, dot);
}

// False when there are no letters at all, so "123" does not count as lower case.
bool lettersAllLower(std::string_view s) {
    bool letters = false;
    for (char c : s) {
        if (isAsciiUpper(c)) return false;
        letters = letters || isAsciiLower(c);
    }
    return letters;
}

}  // namespace

std::string spellLike(std::string_view model, std::string_view name) {
    const std::string_view modelLast = model.substr(lastComponentStart(model));
    const size_t nameStart = lastComponentStart(name);
    const std::string_view nameLast = name.substr(nameStart);
    const std::string_view modelStem = stemOf(modelLast), nameStem = stemOf(nameLast);
    if (!sameIgnoringCase(modelStem, nameStem)) return std::string(name);
    const std::string_view modelRest = modelLast.substr(modelStem.size());
    const bool restHasLetters =
        std::any_of(modelRest.begin(), modelRest.end(), [](char c) { return isAsciiLetter(c); });
    // An extension without letters says nothing about case, so the stem decides. With the model
    // "lower.123", "LOWER.WK1" becomes "lower.wk1"; with "Report.Bak", "REPORT.WK1" becomes
    // "Report.WK1", because the capital B leaves the rest as it was given.
    const bool lower = lettersAllLower(restHasLetters ? modelRest : modelStem);
    std::string out(name.substr(0, nameStart));
    out += modelStem;
    for (char c : nameLast.substr(nameStem.size())) out += lower ? lowerCase(c) : c;
    return out;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    // Without this test a move onto itself would close the descriptor it is meant to keep. Setting
    // the other side to -1 leaves just one owner to close it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void DosFile::close() {
    if (fd_ >= 0) ::close(fd_);
    // The reset makes a second close harmless; the destructor calls close again after an explicit
    // one.
    fd_ = -1;
}

DosFiles::DosFiles(const Environment& env, std::string hostCurrentDirectory)
    : env_(env), hostCwd_(std::move(hostCurrentDirectory)) {
    // The drive whose root holds the current directory most closely.
    size_t best = 0;
    std::string rest = hostCwd_;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // C: is the host root and holds every absolute path, so it is not compared: it is what
        // drive_ and rest already stand for when no mapped root matches.
        if (letter == 'C') continue;
        auto root = driveRoot(letter);
        if (!root || root->empty()) continue;
        std::string r = *root;
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        // The character after the match must end a component, or a root /srv/a would claim
        // /srv/ab. The longest root wins: with /srv and /srv/a both mapped, /srv/a/x belongs to
        // the second and becomes "\X".
        if (hostCwd_.compare(0, r.size(), r) == 0 &&
            (hostCwd_.size() == r.size() || hostCwd_[r.size()] == '/') && r.size() > best) {
            best = r.size();
            drive_ = letter;
            rest = hostCwd_.substr(r.size());
        }
    }
    auto parts = normaliseComponents(splitOn(rest, '/'));
    dosCwd_.clear();
    for (const auto& p : parts) dosCwd_ += "\\" + upperCase(p);
    if (dosCwd_.empty()) dosCwd_ = "\\";
}

std::optional<std::string> DosFiles::driveRoot(char letter) const {
    letter = upperCase(letter);
    if (letter == 'C') return std::string("/");
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    auto mapped = env_.get(std::string("TARVO_DRIVE_") + letter);
    if (!mapped || mapped->empty()) return std::nullopt;
    return mapped;
}

std::string DosFiles::currentDirectory() const {
    return std::string(1, drive_) + ":" + dosCwd_;
}

// The drive stays 0 when the name carries none, and callers then use the current one. "a:x/y"
// gives drive A and the relative path "x\y".
DosFiles::Split DosFiles::splitDrive(std::string_view name) const {
    Split s;
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') {
        s.drive = upperCase(name[0]);
        name.remove_prefix(2);
    }
    s.path.assign(name);
    for (char& c : s.path)
        if (c == '/') c = '\\';
    return s;
}

// Only one current directory is kept, so a relative path on another drive starts at that drive's
// root. With C:\WORK current, "B" becomes C:\WORK\B on C: but D:\B on D:.
std::string DosFiles::normalise(char drive, const std::string& path, bool keepCase) const {
    std::string absolute;
    if (!path.empty() && path[0] == '\\')
        absolute = path;
    else if (drive == drive_)
        absolute = dosCwd_ + "\\" + path;
    else
        absolute = "\\" + path;
    auto parts = normaliseComponents(splitOn(absolute, '\\'));
    std::string out(1, drive);
    out += ':';
    // The root keeps its backslash, since the loop below would leave a bare "C:". It is the one
    // result that ends in a backslash, and code that compares or cuts names has to allow for it.
    if (parts.empty()) return out + "\\";
    for (const auto& p : parts) out += "\\" + p;
    return keepCase ? out : upperCase(out);
}

void DosFiles::rememberSpelling(std::string spelled) {
    // An older spelling of the same name goes first, so the list holds each name once and the new
    // entry becomes the newest. When the list is over its size the oldest entry is dropped.
    std::erase_if(spellings_, [&](const std::string& s) { return sameIgnoringCase(s, spelled); });
    spellings_.push_back(std::move(spelled));
    if (spellings_.size() > kSpellingsKept) spellings_.erase(spellings_.begin());
}

std::string DosFiles::spellingFor(const std::string& full) const {
    for (auto it = spellings_.rbegin(); it != spellings_.rend(); ++it)
        if (sameIgnoringCase(*it, full)) return *it;
    // A name derived from one the user gave: same directory, same stem.
    const size_t start = lastComponentStart(full);
    for (auto it = spellings_.rbegin(); it != spellings_.rend(); ++it) {
        const size_t itStart = lastComponentStart(*it);
        if (itStart != start || !sameIgnoringCase(std::string_view(*it).substr(0, start),
                                                  std::string_view(full).substr(0, start)))
            continue;
        if (sameIgnoringCase(stemOf(std::string_view(*it).substr(start)),
                             stemOf(std::string_view(full).substr(start))))
            return spellLike(*it, full);
    }
    return full;
}

// Walks down from `root`, with `host` holding the real path found so far. An exact match avoids
// reading the directory. With no components left the root itself is the answer.
std::optional<std::string> DosFiles::resolveComponents(const std::string& root,
                                                       std::string_view rest, bool lastMayBeNew) {
    auto parts = normaliseComponents(splitOn(rest, '\\'));
    std::string host = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& comp = parts[i];
        bool last = i + 1 == parts.size();
        std::string exact = joinHost(host, comp);
        if (exists(exact)) {
            host = exact;
            continue;
        }
        std::string found;
        if (DIR* dir = ::opendir(host.c_str())) {
            while (dirent* e = ::readdir(dir)) {
                // The first entry the directory yields wins when several differ only in case. A
                // directory that cannot be opened leaves `found` empty, so the component counts as
                // missing.
                if (::strcasecmp(e->d_name, comp.c_str()) == 0) {
                    found = e->d_name;
                    break;
                }
            }
            ::closedir(dir);
        }
        if (!found.empty()) {
            host = joinHost(host, found);
        } else if (last && lastMayBeNew) {
            host = exact;
        } else {
            // A missing directory in the middle of the path fails here; only the last component
            // may be new. A result from toHost therefore does not prove that the file exists, and
            // callers that care must test it.
            return std::nullopt;
        }
    }
    return host;
}

std::optional<std::string> DosFiles::toHost(std::string_view dosName) {
    Split s = splitDrive(dosName);
    char drive = s.drive ? s.drive : drive_;
    auto root = driveRoot(drive);
    if (!root) return std::nullopt;
    std::string full = normalise(drive, s.path);
    // Only case differs between the two, so they cut at the same places.
    const std::string spelled = spellingFor(full);
    // When the name lies inside the current directory, start from its host
    // spelling: it is known to exist and keeps the host's own case.
    std::string cwd = currentDirectory();
    // The match must end at a component: with C:\WORK current, C:\WORK\A.WK1 leaves "\A.WK1", but
    // C:\WORKS is not inside it. The test on the last character is for a current directory "C:\",
    // where the backslash is already part of the match.
    if (drive == drive_ && full.size() >= cwd.size() && full.compare(0, cwd.size(), cwd) == 0 &&
        (full.size() == cwd.size() || full[cwd.size()] == '\\' || cwd.back() == '\\')) {
        return resolveComponents(hostCwd_, std::string_view(spelled).substr(cwd.size()), true);
    }
    // Position 2 skips the drive letter and colon, which `root` already stands for.
    return resolveComponents(*root, std::string_view(spelled).substr(2), true);
}

std::string DosFiles::fromHost(std::string_view hostPath) const {
    return upperCase(fromHostSpelled(hostPath));
}

std::string DosFiles::fromHostGiven(std::string_view hostPath) {
    std::string spelled = fromHostSpelled(hostPath);
    rememberSpelling(spelled);
    return upperCase(spelled);
}

// Chooses the drive as the constructor does, by the longest mapped root, with C: for what is left.
// With D: mapped to /srv/d, /srv/d/Work/a.wk1 gives D:\Work\a.wk1. Case is kept here; the callers
// raise it after taking what they need.
std::string DosFiles::fromHostSpelled(std::string_view hostPath) const {
    std::string absolute(hostPath);
    if (absolute.empty() || absolute[0] != '/') absolute = joinHost(hostCwd_, absolute);
    auto parts = normaliseComponents(splitOn(absolute, '/'));
    std::string normal;
    for (const auto& p : parts) normal += "/" + p;
    if (normal.empty()) normal = "/";
    char drive = 'C';
    std::string rest = normal;
    size_t best = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter == 'C') continue;
        auto root = driveRoot(letter);
        if (!root) continue;
        std::string r = *root;
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        if (normal.compare(0, r.size(), r) == 0 &&
            (normal.size() == r.size() || normal[r.size()] == '/') && r.size() > best) {
            best = r.size();
            drive = letter;
            rest = normal.substr(r.size());
        }
    }
    std::string out(1, drive);
    out += ":";
    auto restParts = normaliseComponents(splitOn(rest, '/'));
    if (restParts.empty()) return out + "\\";
    for (const auto& p : restParts) out += "\\" + p;
    return out;
}

// All checks and the process's own chdir come before the members are assigned, so a failure leaves
// the current drive and directory as they were.
bool DosFiles::changeDirectory(std::string_view dosDirectory) {
    Split s = splitDrive(dosDirectory);
    char drive = s.drive ? s.drive : drive_;
    auto root = driveRoot(drive);
    if (!root || !isDirectory(*root)) {
        // A drive without a usable root is reported as a device error, whereas a missing directory
        // below is only recorded for the caller.
        noteHostError(ENXIO);
        return false;
    }
    std::string full = normalise(drive, s.path);
    auto host = toHost(full);
    if (!host || !isDirectory(*host)) {
        lastError_ = ENOENT;
        return false;
    }
    if (followProcess_ && ::chdir(host->c_str()) != 0) {
        noteHostError(errno);
        return false;
    }
    drive_ = drive;
    dosCwd_ = full.substr(2);
    hostCwd_ = *host;
    return true;
}

QualifyResult DosFiles::qualifyPath(std::string_view name, size_t limit) {
    QualifyResult result;
    // An empty or overlong name fails without a message, so the caller sees only `ok` false.
    if (name.empty() || name.size() > limit) return result;
    Split s = splitDrive(name);
    char drive = s.drive ? s.drive : drive_;
    auto root = driveRoot(drive);
    if (!root || !isDirectory(*root)) {
        noteHostError(ENXIO);
        return result;
    }
    size_t lastSlash = s.path.rfind('\\');
    std::string directoryPart = lastSlash == std::string::npos ? "" : s.path.substr(0, lastSlash);
    // The drive prefix is already gone, so a colon still in the directory part, as in "C:A:\B",
    // cannot be a drive.
    if (directoryPart.find(':') != std::string::npos) {
        if (reporter_) reporter_->showMessage(kMsgBadDirectoryName, name);
        return result;
    }
    std::string full = normalise(drive, s.path);
    size_t cut = full.rfind('\\');
    // A last backslash at position 2 means the file is in the root, and the backslash must stay:
    // C:\A.WK1 gives "C:\", while C:\W\A.WK1 is cut at 4 and gives "C:\W".
    std::string directory = cut <= 2 ? full.substr(0, 3) : full.substr(0, cut);
    auto host = toHost(directory);
    if (!host || !isDirectory(*host)) {
        if (reporter_) reporter_->showMessage(kMsgDirectoryNotFound, full);
        return result;
    }
    // Remembered only once the directory is known to exist, so rejected names do not push useful
    // spellings out of the list.
    rememberSpelling(normalise(drive, s.path, true));
    result.ok = true;
    result.name = full;
    return result;
}

bool DosFiles::fileExists(std::string_view dosName) {
    auto host = toHost(dosName);
    struct stat st {};
    return host && ::stat(host->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DosFiles::directoryExists(std::string_view dosName) {
    auto host = toHost(dosName);
    return host && isDirectory(*host);
}

DosFile DosFiles::open(std::string_view dosName, OpenMode mode, Share share, bool reportCritical) {
    auto host = toHost(dosName);
    if (!host) {
        lastError_ = ENOENT;
        return {};
    }
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::kRead:
            flags |= O_RDONLY;
            break;
        case OpenMode::kReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::kCreate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    if (int error = injected(FileFault::kOpen)) {
        noteHostError(error);
        return {};
    }
    int fd;
    // A signal can interrupt the call before it has done anything, so it is repeated rather than
    // taken as a failure.
    do {
        fd = ::open(host->c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        noteHostError(errno);
        return {};
    }
    // From here the object owns the descriptor, and each early return below closes it.
    DosFile file(fd);
    struct stat st {};
    // The host lets a directory be opened for reading, so it has to be turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        lastError_ = EISDIR;
        return {};
    }
    // kCompatible and kDenyNone take no lock. LOCK_NB makes a conflict fail at once with
    // EWOULDBLOCK, which criticalMessageFor turns into the sharing message. The lock binds only
    // programs that use flock too, and ends when the file is closed.
    int lock = share == Share::kDenyAll ? LOCK_EX : share == Share::kDenyWrite ? LOCK_SH : 0;
    if (lock && ::flock(fd, lock | LOCK_NB) != 0) {
        if (reportCritical)
            noteHostError(errno);
        else
            lastError_ = errno;
        return {};
    }
    return file;
}

long DosFiles::read(DosFile& f, void* buffer, size_t n) {
    if (int error = injected(FileFault::kRead)) {
        if (error != FileFaults::kShortRead) {
            noteHostError(error);
            return -1;
        }
        // A short read is a real read of half the size: a request for 512 bytes gets at most 256,
        // with no error recorded.
        n /= 2;
    }
    ssize_t got;
    do {
        got = ::read(f.fd(), buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) noteHostError(errno);
    return static_cast<long>(got);
}

long DosFiles::write(DosFile& f, const void* buffer, size_t n) {
    size_t done = 0;
    const char* p = static_cast<const char*>(buffer);
    if (int error = injected(FileFault::kWrite)) {
        noteHostError(error);
        return -1;
    }
    // The host may take fewer bytes than asked, so the rest is offered again. The result is n or
    // -1, and after -1 some bytes may already be in the file.
    while (done < n) {
        ssize_t put = ::write(f.fd(), p + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            noteHostError(errno);
            return -1;
        }
        done += static_cast<size_t>(put);
    }
    return static_cast<long>(done);
}

long long DosFiles::seek(DosFile& f, long long offset, int whence) {
    off_t pos = ::lseek(f.fd(), static_cast<off_t>(offset), whence);
    if (pos < 0) noteHostError(errno);
    return static_cast<long long>(pos);
}

bool DosFiles::remove(std::string_view dosName) {
    auto host = toHost(dosName);
    if (!host) return false;
    if (::unlink(host->c_str()) != 0) {
        noteHostError(errno);
        return false;
    }
    return true;
}

bool DosFiles::rename(std::string_view fromDos, std::string_view toDos) {
    auto from = toHost(fromDos);
    auto to = toHost(toDos);
    if (!from || !to) return false;
    // A new name follows the spelling of the file it is made from (a backup).
    if (!exists(*to)) *to = spellLike(*from, *to);
    if (int error = injected(FileFault::kRename)) {
        noteHostError(error);
        return false;
    }
    if (::rename(from->c_str(), to->c_str()) != 0) {
        noteHostError(errno);
        return false;
    }
    // The file written under the old name next (after a backup) keeps the
    // old file's spelling.
    Split s = splitDrive(fromDos);
    std::string full = normalise(s.drive ? s.drive : drive_, s.path);
    // Takes the directory from the DOS name and the last component from the host file: renaming
    // C:\WORK\LOWER.WK1, kept as lower.wk1, remembers C:\WORK\lower.wk1.
    rememberSpelling(full.substr(0, lastComponentStart(full)) +
                     from->substr(lastComponentStart(*from)));
    return true;
}

DosFile DosFiles::createTemporary(const std::string& hostDirectory, std::string_view prefix,
                                  std::string& hostPath) {
    hostPath.clear();
    if (injected(FileFault::kOpen)) return {};
    std::string pattern = hostDirectory;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern.append(prefix);
    pattern += "XXXXXX";
    // mkostemp replaces the six X's in `pattern` itself, so afterwards it holds the real name.
    // `hostPath` is set only on success; TemporaryFile takes an empty path to mean there is
    // nothing to remove.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return {};
    }
    hostPath = pattern;
    return DosFile(fd);
}

long DosFiles::readAt(DosFile& f, void* buffer, size_t n, uint64_t position) {
    if (int error = injected(FileFault::kRead)) {
        if (error != FileFaults::kShortRead) return -1;
        n /= 2;
    }
    ssize_t got;
    do {
        // pread takes its own position and leaves the file offset alone, so this does not disturb
        // read, write or seek on the same file.
        got = ::pread(f.fd(), buffer, n, static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) lastError_ = errno;
    return static_cast<long>(got);
}

bool DosFiles::writeAt(DosFile& f, const void* buffer, size_t n, uint64_t position) {
    if (injected(FileFault::kWrite)) return false;
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t put = ::pwrite(f.fd(), p + done, n - done, static_cast<off_t>(position + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that puts nothing without an error has no room left.
            lastError_ = put < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool DosFiles::truncate(DosFile& f, uint64_t length) {
    if (injected(FileFault::kWrite)) return false;
    if (::ftruncate(f.fd(), static_cast<off_t>(length)) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

// fsync waits until the host has passed the data on to the device. TemporaryFile::replace needs
// that before it renames.
bool DosFiles::sync(DosFile& f) {
    if (injected(FileFault::kWrite)) return false;
    if (::fsync(f.fd()) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

bool DosFiles::renameHost(const std::string& fromHost, const std::string& toHost) {
    if (injected(FileFault::kRename)) return false;
    if (::rename(fromHost.c_str(), toHost.c_str()) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

int DosFiles::injected(FileFault kind) {
    if (!faults_) return 0;
    int error = faults_->take(kind);
    // kShortRead is negative and is no host error, so it is returned without being recorded.
    if (error > 0) lastError_ = error;
    return error;
}

// The counter is not cleared here: `n` counts from the last reset, not from this call. After four
// opens, n must be 5 to hit the next one.
void FileFaults::failAt(FileFault kind, int n, int hostErrno, int times) {
    failAt_[index(kind)] = n;
    times_[index(kind)] = times;
    error_[index(kind)] = hostErrno;
}

void FileFaults::reset() {
    seen_.fill(0);
    failAt_.fill(0);
    times_.fill(0);
    error_.fill(0);
}

int FileFaults::take(FileFault kind) {
    size_t i = index(kind);
    ++seen_[i];
    if (failAt_[i] == 0 || seen_[i] < failAt_[i]) return 0;
    // With n 3 and times 2, operations 3 and 4 fail and the fifth passes, since 5 is not below 3 +
    // 2. kFromThenOn skips this upper bound.
    if (times_[i] != kFromThenOn && seen_[i] >= failAt_[i] + times_[i]) return 0;
    // A fault set without an errno still has to fail, because 0 would mean success to the caller.
    return error_[i] ? error_[i] : EIO;
}

TemporaryFile::~TemporaryFile() {
    file_.close();
    // An empty path means the file was never created or has already taken its target's place.
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::create(const std::string& hostDirectory, std::string_view prefix) {
    file_ = files_.createTemporary(hostDirectory, prefix, path_);
    return file_.isOpen();
}

// The order matters: the data is synced before the rename, so the target's name does not come to
// stand for contents still on their way to the disk. If the sync fails the rename is not tried and
// the old target stays untouched.
bool TemporaryFile::replace(const std::string& target, int& error) {
    bool synced = files_.sync(file_);
    file_.close();
    if (!synced || !files_.renameHost(path_, target)) {
        error = files_.lastError();
        return false;
    }
    // Cleared only after the rename has worked; until then the destructor still removes the file.
    path_.clear();
    return true;
}

long DosFileSink::putAt(const uint8_t* bytes, size_t n, uint64_t position) {
    if (files_.writeAt(file_, bytes, n, position)) return static_cast<long>(n);
    // An injected fault does not set errno, so the recorded error is copied there to go with the
    // -1.
    errno = files_.lastError();
    return -1;
}

long DosFileSource::getAt(uint8_t* out, size_t n, uint64_t position) {
    long got = files_.readAt(file_, out, n, position);
    if (got < 0) errno = files_.lastError();
    return got;
}

int DosFiles::criticalMessageFor(int hostErrno) {
    switch (hostErrno) {
        case EROFS:
            return kMsgWriteProtected;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return kMsgDriveNotReady;
        case EIO:
            return kMsgDiskError;
        case EWOULDBLOCK:
        case ETXTBSY:
            return kMsgSharingViolation;
        default:
            return 0;
    }
}

void DosFiles::noteHostError(int hostErrno) {
    lastError_ = hostErrno;
    int message = criticalMessageFor(hostErrno);
    if (message == 0) return;
    // The flag is set even without a reporter and stays set until clearCriticalError.
    criticalFlag_ = true;
    if (reporter_) reporter_->showMessage(message);
}

}  // namespace tarvo
