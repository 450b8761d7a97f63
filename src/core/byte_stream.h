// Byte sources and sinks under the compressed streams and the application
// file sections: a host file seen through its descriptor, or memory. The
// readers and writers above them never care which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvo {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to out.size() bytes and returns how many it read: fewer only
    // at the end of the data or after a host error (see error()).
    virtual size_t read(std::span<uint8_t> out) = 0;
    // The host error (errno) of the last failed read, 0 when none failed.
    virtual int error() const { return 0; }
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all of `bytes`; false when they could not all be written.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    virtual int error() const { return 0; }
};

// Reads from a block of memory the caller keeps alive.
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t read(std::span<uint8_t> out) override;
    size_t position() const { return pos_; }
    void seek(size_t pos) { pos_ = pos < bytes_.size() ? pos : bytes_.size(); }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Appends to a byte vector.
class MemorySink : public ByteSink {
  public:
    bool write(std::span<const uint8_t> bytes) override;
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads a host file through its descriptor at a position of its own (pread),
// so that the descriptor's offset is left alone and a seek is free. Reads
// ahead in blocks; the descriptor stays owned by the caller.
class FileSource : public ByteSource {
  public:
    explicit FileSource(int fd, uint64_t position = 0) : fd_(fd), pos_(position) {}
    size_t read(std::span<uint8_t> out) override;
    int error() const override { return error_; }
    uint64_t position() const { return pos_; }
    void seek(uint64_t position);

  protected:
    // One host read at `position`: the count, or -1 with errno set. A
    // file view above the core replaces it to see every read.
    virtual long getAt(uint8_t* out, size_t n, uint64_t position);

  private:
    static constexpr size_t kBufferSize = 64 * 1024;
    int fd_;
    uint64_t pos_;           // logical position: the next byte read()
    uint64_t bufStart_ = 0;  // file position of buf_[0]
    std::vector<uint8_t> buf_;
    int error_ = 0;
};

// Writes a host file through its descriptor at a position of its own
// (pwrite), gathering small writes. Nothing is on the file before flush()
// (or the destructor, which cannot report a failure) has run.
class FileSink : public ByteSink {
  public:
    explicit FileSink(int fd, uint64_t position = 0) : fd_(fd), pos_(position) {}
    ~FileSink() override { flush(); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write(std::span<const uint8_t> bytes) override;
    int error() const override { return error_; }
    // Puts the gathered bytes on the file; false when that failed (then, and
    // after any earlier failure, the sink stays failed).
    bool flush();
    // Position of the next byte written.
    uint64_t position() const { return pos_ + pending_.size(); }
    // Flushes, then continues at `position`.
    bool seek(uint64_t position);

  protected:
    // One host write at `position`: the count put, or -1 with errno set. A
    // file view above the core replaces it to see every write; a class that
    // does must flush in its own destructor.
    virtual long putAt(const uint8_t* bytes, size_t n, uint64_t position);

  private:
    static constexpr size_t kBufferSize = 64 * 1024;
    int fd_;
    uint64_t pos_;  // file position of pending_[0]
    std::vector<uint8_t> pending_;
    int error_ = 0;
};

}  // namespace tarvo
