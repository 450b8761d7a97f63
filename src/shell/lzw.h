// LZW streams: the compression of the application file's sections and of
// compressed worksheet files.
//
// A stream is a sequence of codes packed most significant bit first. Codes
// 0..255 are bytes, 256 clears the dictionary, 257 ends the data, new strings
// take codes from 258 on. Codes are 9 bits wide at first and grow by one bit
// (up to 12) when the writer's next free code reaches 512, 1024 and 2048.
// The dictionary has room for 3276 codes: when the writer's next free code
// reaches 3276 it writes its current code and a clear code and starts over.
// A stream starts with a clear code; the writer emits through an 8-byte
// buffer and pads a partly filled last buffer with 0x55 bytes and a final
// 0xFF, so every stream is a whole number of 8-byte blocks.
//
// Each coder's dictionary is one locked page taken from a DictionaryPages
// for as long as its stream runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/byte_stream.h"

namespace tarvo {

inline constexpr uint16_t kLzwClearCode = 256;
inline constexpr uint16_t kLzwEndCode = 257;
inline constexpr uint16_t kLzwFirstFreeCode = 258;
inline constexpr uint16_t kLzwDictionaryCodes = 3276;
inline constexpr int kLzwMinWidth = 9;
inline constexpr int kLzwMaxWidth = 12;
inline constexpr size_t kLzwBlockBytes = 8;
inline constexpr uint8_t kLzwPadByte = 0x55;
inline constexpr uint8_t kLzwLastPadByte = 0xFF;
// What a dictionary needs of its page: the bytes of a page that every page
// kind offers (a 16 KB page less its 4 reserved bytes).
inline constexpr size_t kLzwDictionaryBytes = 16380;

// Where dictionaries live. A page is locked for the caller from lockPage()
// until releasePage(), so its address stays valid while a stream runs.
class DictionaryPages {
  public:
    struct Page {
        int number = -1;
        uint8_t* bytes = nullptr;  // at least kLzwDictionaryBytes
        uint32_t epoch = 0;        // the page manager's, when the page was had
    };
    virtual ~DictionaryPages() = default;
    // A locked page, or nothing when no page can be had.
    virtual std::optional<Page> lockPage() = 0;
    // Called from the coders' destructors, so it must never fail nor report:
    // a page whose owner has gone (the program is ending) is simply dropped.
    virtual void releasePage(Page page) noexcept = 0;
};

// Dictionary pages from the heap, for the tools and for tests that do not
// run a page manager.
class HeapDictionaryPages : public DictionaryPages {
  public:
    std::optional<Page> lockPage() override;
    void releasePage(Page page) noexcept override;
    int pagesInUse() const { return inUse_; }

  private:
    int inUse_ = 0;
};

class PageManager;

// Dictionary pages from the page manager: a top page, locked while the stream
// runs and offered back for reuse when it ends. The page manager ends the
// program itself when it has no page left.
class PageManagerDictionaryPages : public DictionaryPages {
  public:
    explicit PageManagerDictionaryPages(PageManager& pages) : pages_(pages) {}
    std::optional<Page> lockPage() override;
    // A page had before the manager shut down (or started again) is not
    // the reader's any more: nothing to give back.
    void releasePage(Page page) noexcept override;

  private:
    PageManager& pages_;
};

enum class LzwStatus {
    kOk,
    kEndOfData,   // the reader met the end code before it had all it wanted
    kTruncated,   // the stream broke off before the wanted bytes
    kBadCode,     // a code the dictionary cannot have, or a stream not opened by a clear code
    kReadError,   // the source failed; its error() tells why
    kWriteError,  // the sink failed; its error() tells why
    kNoMemory,    // no dictionary page
    kNotStarted,  // used before lzwReadBegin / lzwWriteBegin succeeded
};

const char* lzwStatusText(LzwStatus status);

// Reads one stream. The reader takes whole 8-byte blocks from its source and
// never reads a block it does not need, so after the last wanted byte the
// source stands at the end of the stream, ready for whatever follows it.
class LzwReader {
  public:
    explicit LzwReader(DictionaryPages& pages) : pages_(pages) {}
    ~LzwReader() { lzwReadEnd(); }
    LzwReader(const LzwReader&) = delete;
    LzwReader& operator=(const LzwReader&) = delete;

    // Takes the dictionary page and reads the opening clear code.
    LzwStatus lzwReadBegin(ByteSource& source);
    // Fills `out` and returns how many bytes it delivered: all of them unless
    // status() tells otherwise. Once the stream has failed, it stays failed.
    size_t lzwRead(std::span<uint8_t> out);
    // Releases the dictionary page. Safe to call more than once, and at any
    // time: it never fails.
    void lzwReadEnd() noexcept;

    LzwStatus status() const { return status_; }
    // Bytes taken from the source since lzwReadBegin.
    uint64_t sourceBytes() const { return sourceBytes_; }

  private:
    // The bits of the stream not yet taken (the low `count` bits of `bits`)
    // and the read position in the current block. A read works on a copy
    // in locals: stores of decoded bytes could alias the members and force
    // reloads on every byte.
    struct BitCursor {
        uint64_t bits = 0;
        int count = 0;
        size_t pos = 0, size = 0;
    };
    bool nextCode(BitCursor& in, int width, uint16_t& code);
    bool fetchBlock(BitCursor& in);
    static void startDictionary(unsigned& nextFree, int& width, int& previous);

    DictionaryPages& pages_;
    std::optional<DictionaryPages::Page> page_;
    ByteSource* source_ = nullptr;
    LzwStatus status_ = LzwStatus::kNotStarted;

    // Dictionary views into the page.
    uint16_t* prefix_ = nullptr;
    uint16_t* length_ = nullptr;
    uint8_t* suffix_ = nullptr;
    unsigned nextFree_ = kLzwFirstFreeCode;
    int width_ = kLzwMinWidth;
    int previous_ = -1;            // -1: the next code is a literal (after a clear)
    unsigned previousLength_ = 0;  // of the string of `previous_`

    BitCursor in_;
    uint8_t block_[kLzwBlockBytes] = {};
    uint64_t sourceBytes_ = 0;

    // The part of the last decoded string that did not fit the caller's buffer.
    uint8_t spill_[kLzwDictionaryCodes] = {};
    size_t spillPos_ = 0, spillSize_ = 0;
};

// Writes one stream.
class LzwWriter {
  public:
    explicit LzwWriter(DictionaryPages& pages) : pages_(pages) {}
    // A stream that was not finished is finished with lzwWriteEnd.
    ~LzwWriter();
    LzwWriter(const LzwWriter&) = delete;
    LzwWriter& operator=(const LzwWriter&) = delete;

    // Takes the dictionary page and writes the opening clear code.
    LzwStatus lzwWriteBegin(ByteSink& sink);
    LzwStatus lzwWrite(std::span<const uint8_t> bytes);
    // Finishes the stream (pending code, last byte, padding) and releases the
    // page. The marked form writes the end code before finishing.
    LzwStatus lzwWriteEnd();
    LzwStatus lzwWriteEndMarked();

    LzwStatus status() const { return status_; }
    // Bytes handed to the sink since lzwWriteBegin.
    uint64_t sinkBytes() const { return sinkBytes_; }

  private:
    LzwStatus finish(bool marked);
    void emit(unsigned code, int width);
    void emitBlock();
    void resetDictionary();
    void releasePage();

    DictionaryPages& pages_;
    std::optional<DictionaryPages::Page> page_;
    ByteSink* sink_ = nullptr;
    LzwStatus status_ = LzwStatus::kNotStarted;

    uint32_t* slots_ = nullptr;  // open-addressed table of (prefix, byte) -> code
    unsigned nextFree_ = kLzwFirstFreeCode;
    int width_ = kLzwMinWidth;
    int pending_ = -1;  // the code of the longest string matched so far

    // The 8-byte output buffer, filled from its most significant bit.
    uint64_t buffer_ = 0;
    int bufferBits_ = 0;
    uint64_t sinkBytes_ = 0;
};

// Length-prefixed texts and little-endian words inside a stream, as most
// sections hold them. The readers return false when the stream could not
// deliver (the reader's status tells why); a text left half-read is emptied.
bool lzwReadWord(LzwReader& reader, uint16_t& value);
bool lzwReadText(LzwReader& reader, std::string& text);
LzwStatus lzwWriteWord(LzwWriter& writer, uint16_t value);
// A text longer than a 16-bit length can say is cut to 65535 bytes.
LzwStatus lzwWriteText(LzwWriter& writer, std::string_view text);

}  // namespace tarvo
