/*
 * Moves bytes between callers and either memory or a descriptor. A file read is served from a
 * read-ahead window where it can be, otherwise through getAt; file writes collect in a pending
 * buffer that flush hands to putAt. Both host calls take explicit positions and retry when a
 * signal interrupts them.
 */
#include "core/byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvo {

size_t MemorySource::read(std::span<uint8_t> out) {
    // Cannot wrap: seek and read both keep pos_ at or below the size.
    size_t n = std::min(out.size(), bytes_.size() - pos_);
    if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

bool MemorySink::write(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
}

long FileSource::getAt(uint8_t* out, size_t n, uint64_t position) {
    ssize_t got;
    do {
        got = ::pread(fd_, out, n, static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

long FileSink::putAt(const uint8_t* bytes, size_t n, uint64_t position) {
    ssize_t put;
    do {
        put = ::pwrite(fd_, bytes, n, static_cast<off_t>(position));
    } while (put < 0 && errno == EINTR);
    return static_cast<long>(put);
}

// The window stays, so a move inside it costs no host read.
void FileSource::seek(uint64_t position) {
    pos_ = position;
}

size_t FileSource::read(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        // With 30 bytes left in the window, a 100-byte read copies 30, refills, then copies 70 on
        // the next pass.
        if (pos_ >= bufStart_ && pos_ < bufStart_ + buf_.size()) {
            size_t at = static_cast<size_t>(pos_ - bufStart_);
            size_t n = std::min(out.size() - done, buf_.size() - at);
            std::memcpy(out.data() + done, buf_.data() + at, n);
            done += n;
            pos_ += n;
            continue;
        }
        // Large reads go straight to the caller; small ones fill the buffer.
        size_t want = out.size() - done;
        uint8_t* target = out.data() + done;
        bool direct = want >= kBufferSize;
        if (!direct) {
            buf_.resize(kBufferSize);
            target = buf_.data();
            want = kBufferSize;
        }
        long got = getAt(target, want, pos_);
        if (got < 0) {
            error_ = errno;
            // The resize has already disturbed the old contents, which the window test would
            // otherwise still accept.
            if (!direct) buf_.clear();
            break;
        }
        if (direct) {
            done += static_cast<size_t>(got);
            pos_ += static_cast<uint64_t>(got);
            if (got == 0) break;
        } else {
            // Shrinking to the count received keeps bytes beyond a short read out of the window.
            buf_.resize(static_cast<size_t>(got));
            bufStart_ = pos_;
            if (got == 0) break;
        }
    }
    return done;
}

bool FileSink::write(std::span<const uint8_t> bytes) {
    if (error_ != 0) return false;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() >= kBufferSize) return flush();
    return true;
}

bool FileSink::flush() {
    if (error_ != 0) return false;
    size_t done = 0;
    while (done < pending_.size()) {
        long put = putAt(pending_.data() + done, pending_.size() - done, pos_ + done);
        if (put <= 0) {
            // A write that puts nothing sets no errno, so it is recorded as a full disk, which
            // also ends the loop.
            error_ = put < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    pos_ += done;
    pending_.clear();
    return true;
}

bool FileSink::seek(uint64_t position) {
    // Pending bytes belong at the old pos_, so they must go out before it changes.
    if (!flush()) return false;
    pos_ = position;
    return true;
}

}  // namespace tarvo
