/*
 * Packs bytes into variable-width LZW codes and unpacks them again, both one block at a time. The
 * writer grows the longest string it knows, emits its code when the next byte no longer fits, and
 * stores the longer string; the reader rebuilds the same dictionary from the codes alone, one
 * entry behind. Both must therefore agree exactly on when the width grows and when the dictionary
 * is cleared. Each stream is opened by a begin call, which borrows one dictionary page, and closed
 * by an end call, which gives it back. The first failure stays in the status and stops further
 * work.
 */
#include "shell/lzw.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tarvo {

namespace {

// The code width for a given next free code (the writer's view).
int widthFor(unsigned nextFree) {
    // The width goes up as soon as the next free code needs it: 511 still gives 9 bits, 512 gives
    // 10, although the highest code stored by then is 511.
    if (nextFree < 512) return 9;
    if (nextFree < 1024) return 10;
    if (nextFree < 2048) return 11;
    return kLzwMaxWidth;
}

// The reader's dictionary: for each code its prefix code, the length of its
// string and its last byte. Strings are rebuilt backwards from these, straight
// into the caller's buffer when they fit.
struct ReaderDictionary {
    // For codes below 256 only the length is filled in. The backward walk stops at those codes, so
    // their prefix and suffix are never read.
    uint16_t prefix[kLzwDictionaryCodes];
    uint16_t length[kLzwDictionaryCodes];
    uint8_t suffix[kLzwDictionaryCodes];
};
static_assert(sizeof(ReaderDictionary) <= kLzwDictionaryBytes);

// The writer's dictionary: an open-addressed table keyed by (prefix code,
// byte). A slot packs prefix (12 bits), byte (8) and code (12); 0 is empty,
// which no slot can hold since every stored code is at least 258.
inline constexpr unsigned kWriterSlots = 4093;  // prime, so every probe step visits all
struct WriterDictionary {
    // For prefix 65, byte 66 and code 300 the slot is 0x414212C: the key 0x4142 in the upper 20
    // bits and 0x12C in the lower 12.
    uint32_t slot[kWriterSlots];
};
static_assert(sizeof(WriterDictionary) <= kLzwDictionaryBytes);

// The tables are built straight in the page's raw bytes, so a page that is missing or not aligned
// for 32-bit slots is refused.
bool suitablePage(const DictionaryPages::Page& page) {
    return page.bytes != nullptr &&
           reinterpret_cast<uintptr_t>(page.bytes) % alignof(uint32_t) == 0;
}

}  // namespace

// Returns string literals, so the caller must not free them. A value outside the enum gives "?".
const char* lzwStatusText(LzwStatus status) {
    switch (status) {
        case LzwStatus::kOk:
            return "ok";
        case LzwStatus::kEndOfData:
            return "end of data";
        case LzwStatus::kTruncated:
            return "stream breaks off";
        case LzwStatus::kBadCode:
            return "invalid code in stream";
        case LzwStatus::kReadError:
            return "read error";
        case LzwStatus::kWriteError:
            return "write error";
        case LzwStatus::kNoMemory:
            return "no memory for the dictionary";
        case LzwStatus::kNotStarted:
            return "stream not started";
    }
    return "?";
}

// ---------------------------------------------------------------- pages

std::optional<DictionaryPages::Page> HeapDictionaryPages::lockPage() {
    // Running out of memory gives an empty optional instead of an exception; the begin calls turn
    // that into kNoMemory.
    auto* bytes = new (std::nothrow) uint8_t[kLzwDictionaryBytes];
    if (bytes == nullptr) return std::nullopt;
    ++inUse_;
    return Page{-1, bytes};
}

void HeapDictionaryPages::releasePage(Page page) noexcept {
    // A null page was never counted, so it must not lower the count either.
    if (page.bytes == nullptr) return;
    delete[] page.bytes;
    --inUse_;
}

// ---------------------------------------------------------------- reader

LzwStatus LzwReader::lzwReadBegin(ByteSource& source) {
    // Ends a stream still open first, so its page is back before another is locked and a reader
    // never holds two.
    lzwReadEnd();
    source_ = &source;
    in_ = BitCursor{};
    sourceBytes_ = 0;
    spillPos_ = spillSize_ = 0;
    page_ = pages_.lockPage();
    if (!page_ || !suitablePage(*page_)) {
        if (page_) pages_.releasePage(*page_);
        page_.reset();
        return status_ = LzwStatus::kNoMemory;
    }
    // The arrays are left unset by this. That works because lookups are limited to codes below the
    // next free one, and each entry is filled in before that limit passes it.
    auto* dict = new (page_->bytes) ReaderDictionary;
    prefix_ = dict->prefix;
    length_ = dict->length;
    suffix_ = dict->suffix;
    // A byte's own code stands for a string of one byte.
    std::fill(length_, length_ + 256, uint16_t{1});
    status_ = LzwStatus::kOk;
    width_ = kLzwMinWidth;
    uint16_t code;
    if (!nextCode(in_, width_, code)) return status_;
    // A stream has to open with the clear code at the smallest width, which is what lzwWriteBegin
    // emits first. On failure here the page stays locked until lzwReadEnd or the next begin.
    if (code != kLzwClearCode) return status_ = LzwStatus::kBadCode;
    startDictionary(nextFree_, width_, previous_);
    return status_;
}

// Can be called repeatedly. Only kOk turns into kNotStarted; an error or the end of data stays
// readable after the page is gone.
void LzwReader::lzwReadEnd() noexcept {
    if (page_) pages_.releasePage(*page_);
    page_.reset();
    prefix_ = length_ = nullptr;
    suffix_ = nullptr;
    if (status_ == LzwStatus::kOk) status_ = LzwStatus::kNotStarted;
}

void LzwReader::startDictionary(unsigned& nextFree, int& width, int& previous) {
    // Works on references because lzwRead calls it on its local copies. Old entries are not
    // erased: with the next free code back at the start, they cannot be reached until they are
    // overwritten.
    nextFree = kLzwFirstFreeCode;
    // The reader adds each entry one code later than the writer did, so it
    // widens one code earlier.
    width = widthFor(nextFree + 1);
    // Minus one means no string precedes, so the next code has to be a plain byte.
    previous = -1;
}

// Whole blocks only: the writer's streams end on a block boundary, so the
// source never moves past the end of this stream.
bool LzwReader::fetchBlock(BitCursor& in) {
    // A short read is used as it comes. Only zero bytes count as failure, and the source's error()
    // then separates a read error from a stream that breaks off.
    size_t got = source_->read(std::span<uint8_t>(block_, kLzwBlockBytes));
    sourceBytes_ += got;
    if (got == 0) {
        status_ = source_->error() != 0 ? LzwStatus::kReadError : LzwStatus::kTruncated;
        return false;
    }
    in.size = got;
    in.pos = 0;
    return true;
}

// The unread bits are the lowest count bits, earliest on top; used bits above them are masked off.
// With 32 bits held and a width of 9, the code is bits 31 to 23 and 23 bits remain.
inline bool LzwReader::nextCode(BitCursor& in, int width, uint16_t& code) {
    if (in.count < width) {
        if (in.pos + 4 <= in.size) {
            // Usual case: four more bytes of the current block are enough.
            const uint8_t* b = block_ + in.pos;
            in.bits = (in.bits << 32) | (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                      (uint32_t{b[2]} << 8) | b[3];
            in.pos += 4;
            in.count += 32;
        }
        while (in.count < width) {
            // Close to a block's end bytes are taken singly, so a code may begin in one block and
            // finish in the next. On failure the status has been set by fetchBlock.
            if (in.pos == in.size && !fetchBlock(in)) return false;
            in.bits = (in.bits << 8) | block_[in.pos++];
            in.count += 8;
        }
    }
    in.count -= width;
    code = static_cast<uint16_t>((in.bits >> in.count) & ((1u << width) - 1));
    return true;
}

namespace {

// Copies of a few bytes are the common case (words, short texts): a loop
// beats a call.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

// Fills the buffer as far as the stream allows. A count below the size asked for means the status
// tells why; the bytes counted are valid even then.
size_t LzwReader::lzwRead(std::span<uint8_t> out) {
    // An empty buffer (an empty text) may have no address at all.
    if (status_ != LzwStatus::kOk || out.empty()) return 0;
    uint8_t* const target = out.data();
    const size_t wanted = out.size();
    size_t done = 0;
    // Bytes left from a string that did not fit last time come first. The loop below is only
    // reached once they are used up, so it may overwrite the spill buffer.
    if (spillPos_ < spillSize_) {
        size_t n = std::min(wanted, spillSize_ - spillPos_);
        copyBytes(target, spill_ + spillPos_, n);
        spillPos_ += n;
        done = n;
        if (done == wanted) return done;
    }
    // The decoder's state lives in locals during the loop and is stored back after it. Ways out of
    // the loop must break, not return, or the next call would resume from an old position.
    BitCursor in = in_;
    uint16_t* const prefix = prefix_;
    uint16_t* const lengths = length_;
    uint8_t* const suffix = suffix_;
    unsigned nextFree = nextFree_;
    int width = width_;
    int previous = previous_;
    unsigned previousLength = previousLength_;
    while (done < wanted) {
        uint16_t code;
        if (!nextCode(in, width, code)) break;
        if (code == kLzwClearCode) {
            startDictionary(nextFree, width, previous);
            continue;
        }
        if (code == kLzwEndCode) {
            status_ = LzwStatus::kEndOfData;
            break;
        }
        // The first code after a clear adds no entry, as there is no previous string to extend.
        if (previous < 0) {
            if (code > 255) {
                status_ = LzwStatus::kBadCode;
                break;
            }
            target[done++] = static_cast<uint8_t>(code);
            previous = code;
            previousLength = 1;
            continue;
        }
        // The writer can use a code the reader has not stored yet. For "AAA" it sends 65 and then
        // the first free code, meaning "AA"; the reader knows such a string is the previous one
        // plus that string's own first byte.
        const bool repeatsPrevious = code == nextFree;
        // A code past the next free one has no string. The second test keeps a full dictionary
        // from being indexed beyond its end.
        if (code > nextFree || (repeatsPrevious && nextFree >= kLzwDictionaryCodes)) {
            status_ = LzwStatus::kBadCode;
            break;
        }
        const unsigned length = repeatsPrevious ? previousLength + 1 : lengths[code];
        // The string is built in place if all of it fits, otherwise in the spill buffer, as it is
        // produced from its end and cannot be cut off halfway.
        uint8_t* dest = wanted - done >= length ? target + done : spill_;
        // Rebuild the string backwards from its last byte.
        unsigned at = repeatsPrevious ? previousLength : length;
        unsigned c = repeatsPrevious ? static_cast<unsigned>(previous) : code;
        // A prefix is always lower than the code it belongs to, so the walk must reach a plain
        // byte, and the stored length brings it exactly to position 0.
        while (c > 255) {
            dest[--at] = suffix[c];
            c = prefix[c];
        }
        dest[--at] = static_cast<uint8_t>(c);
        if (repeatsPrevious) dest[length - 1] = dest[0];
        // The new entry is the previous string plus the first byte of this one, the pair the
        // writer stored when it emitted the previous code. Once the dictionary is full, decoding
        // goes on without adding.
        if (nextFree < kLzwDictionaryCodes) {
            prefix[nextFree] = static_cast<uint16_t>(previous);
            suffix[nextFree] = dest[0];
            lengths[nextFree] = static_cast<uint16_t>(previousLength + 1);
            ++nextFree;
            // Reaching 511 already moves the width from 9 to 10, because the writer is at 512 by
            // then.
            if (nextFree + 1 == (1u << width) && width < kLzwMaxWidth) ++width;
        }
        previous = code;
        previousLength = length;
        if (dest == spill_) {
            size_t n = wanted - done;
            copyBytes(target + done, spill_, n);
            // With room for 3 bytes and a string of 5, three are delivered now and two wait for
            // the next call.
            spillPos_ = n;
            spillSize_ = length;
            done += n;
        } else {
            done += length;
        }
    }
    in_ = in;
    nextFree_ = nextFree;
    width_ = width;
    previous_ = previous;
    previousLength_ = previousLength;
    return done;
}

// ---------------------------------------------------------------- writer

LzwWriter::~LzwWriter() {
    // An open stream is still flushed here, so the sink must outlive the writer. A write error at
    // this point reaches nobody; call an end function to learn of it.
    if (page_) lzwWriteEnd();
}

void LzwWriter::releasePage() {
    if (page_) pages_.releasePage(*page_);
    page_.reset();
    slots_ = nullptr;
}

LzwStatus LzwWriter::lzwWriteBegin(ByteSink& sink) {
    // The old stream is finished before sink_ changes, so its last block goes to its own sink.
    if (page_) lzwWriteEnd();
    sink_ = &sink;
    buffer_ = 0;
    bufferBits_ = 0;
    sinkBytes_ = 0;
    page_ = pages_.lockPage();
    if (!page_ || !suitablePage(*page_)) {
        if (page_) pages_.releasePage(*page_);
        page_.reset();
        return status_ = LzwStatus::kNoMemory;
    }
    slots_ = (new (page_->bytes) WriterDictionary)->slot;
    status_ = LzwStatus::kOk;
    resetDictionary();
    // Gives the reader the clear code it insists on. The dictionary is reset first because that
    // sets the width used here.
    emit(kLzwClearCode, width_);
    return status_;
}

void LzwWriter::resetDictionary() {
    std::memset(slots_, 0, sizeof(uint32_t) * kWriterSlots);
    nextFree_ = kLzwFirstFreeCode;
    width_ = widthFor(nextFree_);
    pending_ = -1;
}

void LzwWriter::emitBlock() {
    uint8_t block[kLzwBlockBytes];
    for (size_t i = 0; i < kLzwBlockBytes; ++i) {
        // The top byte of the buffer goes out first, matching the order in which nextCode takes
        // bits.
        block[i] = static_cast<uint8_t>(buffer_ >> (56 - 8 * i));
    }
    if (status_ == LzwStatus::kOk) {
        if (sink_->write(block)) {
            sinkBytes_ += kLzwBlockBytes;
        } else {
            status_ = LzwStatus::kWriteError;
        }
    }
    // Emptied after a failure too, so emit can carry on; later blocks are then dropped and the
    // error stays.
    buffer_ = 0;
    bufferBits_ = 0;
}

void LzwWriter::emit(unsigned code, int width) {
    // A full buffer is written at once, so there is room for at least one bit on entry and no
    // shift below reaches 64.
    int room = 64 - bufferBits_;
    if (width <= room) {
        buffer_ |= static_cast<uint64_t>(code) << (room - width);
        bufferBits_ += width;
        if (bufferBits_ == 64) emitBlock();
        return;
    }
    // With 60 bits used and a width of 9, the upper 4 bits complete this block and the lower 5
    // start the next one at shift 59.
    int rest = width - room;
    buffer_ |= static_cast<uint64_t>(code) >> rest;
    bufferBits_ = 64;
    emitBlock();
    buffer_ = static_cast<uint64_t>(code & ((1u << rest) - 1)) << (64 - rest);
    bufferBits_ = rest;
}

// A stream may be written in pieces of any size: the string begun is kept between calls, so the
// codes do not depend on where the input is split.
LzwStatus LzwWriter::lzwWrite(std::span<const uint8_t> bytes) {
    if (status_ != LzwStatus::kOk) return status_;
    // The loop keeps the coder's state in locals: stores into the table could
    // otherwise alias the members and force reloads on every byte.
    uint32_t* const slots = slots_;
    int pending = pending_;
    unsigned nextFree = nextFree_;
    for (uint8_t byte : bytes) {
        if (pending < 0) {
            pending = byte;
            continue;
        }
        const uint32_t key = (static_cast<uint32_t>(pending) << 8) | byte;
        // The top 12 bits of the product give up to 4095, so a single subtraction brings the index
        // below 4093.
        unsigned index = (key * 2654435761u) >> 20;  // 0..4095
        if (index >= kWriterSlots) index -= kWriterSlots;
        uint32_t slot = slots[index];
        if (slot != 0 && (slot >> 12) != key) {
            // The step is never 0 and at most 2048, so one subtraction is enough here as well.
            // Twelve-bit codes from 258 up fill at most 3838 of the 4093 slots, so an empty one
            // ends the search.
            const unsigned step = 1 + ((key * 0x85EBCA6Bu) >> 21);  // 1..2048
            do {
                index += step;
                if (index >= kWriterSlots) index -= kWriterSlots;
                slot = slots[index];
            } while (slot != 0 && (slot >> 12) != key);
        }
        // The longer string is known: carry on with its code and emit nothing yet.
        if (slot != 0) {
            pending = static_cast<int>(slot & 0xFFF);
            continue;
        }
        // Emitted at the width before the new entry is counted. The search ended on an empty slot,
        // so the new string is stored right there.
        emit(static_cast<unsigned>(pending), widthFor(nextFree));
        slots[index] = (key << 12) | nextFree;
        ++nextFree;
        pending = byte;
        // The byte in hand is sent first, as its string would be lost with the reset, and then the
        // clear code at the width still in force. Both sides start again from an empty dictionary.
        if (nextFree == kLzwDictionaryCodes) {
            emit(static_cast<unsigned>(pending), widthFor(nextFree));
            emit(kLzwClearCode, widthFor(nextFree));
            resetDictionary();
            pending = -1;
            nextFree = nextFree_;
        }
    }
    pending_ = pending;
    nextFree_ = nextFree;
    width_ = widthFor(nextFree);
    return status_;
}

LzwStatus LzwWriter::finish(bool marked) {
    // Without a page there is nothing to flush, so ending twice just returns the status.
    if (!page_) return status_;
    if (pending_ >= 0) emit(static_cast<unsigned>(pending_), width_);
    // The reader widens one code early, as if the pending code had added an
    // entry; the end code is written at the width it will read.
    if (marked) emit(kLzwEndCode, widthFor(nextFree_ + 1));
    if (bufferBits_ > 0) {
        // Rounds up to whole bytes: 18 bits fill 3 bytes, so bytes 3 to 6 get the pad byte and
        // byte 7 the last pad byte. The zero bits left in a partly used byte stay.
        int filled = (bufferBits_ + 7) / 8;
        if (filled < static_cast<int>(kLzwBlockBytes)) {
            for (int i = filled; i < static_cast<int>(kLzwBlockBytes) - 1; ++i) {
                buffer_ |= static_cast<uint64_t>(kLzwPadByte) << (56 - 8 * i);
            }
            buffer_ |= kLzwLastPadByte;
        }
        emitBlock();
    }
    releasePage();
    // The result is taken before the status goes back to kNotStarted, so the caller sees kOk for a
    // good stream while later writes are refused.
    LzwStatus result = status_;
    if (status_ == LzwStatus::kOk) status_ = LzwStatus::kNotStarted;
    return result;
}

LzwStatus LzwWriter::lzwWriteEnd() {
    // No end code is written, so whoever reads the stream must know how many bytes to ask for;
    // reading on would take padding for codes.
    return finish(false);
}
LzwStatus LzwWriter::lzwWriteEndMarked() {
    // With the end code in place the reader stops by itself with kEndOfData.
    return finish(true);
}

// ---------------------------------------------------------------- texts

bool lzwReadWord(LzwReader& reader, uint16_t& value) {
    // The low byte comes first: 0x1234 is stored as 34 12. If fewer than two bytes arrive, value
    // is left as it was.
    uint8_t b[2];
    if (reader.lzwRead(b) != 2) return false;
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool lzwReadText(LzwReader& reader, std::string& text) {
    text.clear();
    uint16_t length;
    if (!lzwReadWord(reader, length)) return false;
    text.resize(length);
    // A length of 0 reads nothing and succeeds. A text that breaks off is cleared rather than
    // returned in part.
    if (reader.lzwRead(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), length)) !=
        length) {
        text.clear();
        return false;
    }
    return true;
}

LzwStatus lzwWriteWord(LzwWriter& writer, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return writer.lzwWrite(b);
}

LzwStatus lzwWriteText(LzwWriter& writer, std::string_view text) {
    // The length has to fit a 16-bit word, so a longer text is cut to its first 65535 bytes
    // without notice.
    size_t n = std::min<size_t>(text.size(), 0xFFFF);
    // The result can be ignored: an error stays in the writer, and the next write returns it.
    lzwWriteWord(writer, static_cast<uint16_t>(n));
    return writer.lzwWrite(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), n));
}

}  // namespace tarvo
