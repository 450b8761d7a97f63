/*
 * Checks the LZW writer and reader against each other and against streams laid out by hand.
 * compress() and decompress() run a stream through a fresh coder and check on the way that the
 * dictionary pages are given back. The inputs come from seeded generators or fixed tables, while
 * splitCodes() and packCodes() convert between bytes and single codes, so that tests can watch the
 * dictionary reset or feed the reader streams that the writer does not make. A coder borrows its
 * page source, and a writer may still write to its sink when destroyed, so these are declared
 * before the coder.
 */
#include "shell/lzw.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tarvo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Values lie in 0 to alphabet - 1, so an alphabet of 2 gives the bytes 0 and 1. The seed makes
// runs repeatable, but another standard library may distribute differently, so the tests do not
// expect particular contents.
Bytes randomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, alphabet - 1);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(dist(gen));
    return out;
}

// Words from a small vocabulary: compresses like labels and messages do.
Bytes textLike(size_t n, uint32_t seed) {
    static const char* words[] = {"Total ",    "Rate ", "Loan ",      "Payment ",
                                  "Interest ", "@SUM(", "A1..A12",    ") ",
                                  "Balance ",  "\r\n",  "Principal ", "Year "};
    std::mt19937 gen(seed);
    Bytes out;
    // Whole words are added until at least n bytes are there; the cut to n can leave a partial
    // word at the end.
    while (out.size() < n) {
        const char* w = words[gen() % std::size(words)];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

// A sequence in which no pair of neighbouring bytes repeats (a de Bruijn
// sequence over bytes, order 2): the writer can never extend a literal, so
// every byte comes out as one code and the reset point is predictable.
Bytes distinctPairs() {
    Bytes seq;
    // Indexes 1 and 2 hold the current word; a[0] stays 0 and gives a[1] its first value.
    std::vector<int> a(3, 0);
    auto db = [&](auto& self, int t, int p) -> void {
        if (t > 2) {
            // p is the length of the repeating part, and a word is emitted when p divides 2. The
            // output begins 0, then 0 1, 0 2 and so on to 0 255, then 1, 1 2, 1 3, and comes to
            // 65536 bytes.
            if (2 % p == 0)
                for (int j = 1; j <= p; ++j) seq.push_back(static_cast<uint8_t>(a[j]));
        } else {
            a[t] = a[t - p];
            self(self, t + 1, p);
            for (int j = a[t - p] + 1; j < 256; ++j) {
                a[t] = j;
                self(self, t + 1, t);
            }
        }
    };
    db(db, 1, 1);
    return seq;
}

Bytes compress(const Bytes& in, bool marked = false) {
    HeapDictionaryPages pages;
    MemorySink sink;
    LzwWriter writer(pages);
    // EXPECT and not ASSERT, because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(writer.lzwWriteBegin(sink), LzwStatus::kOk);
    EXPECT_EQ(writer.lzwWrite(in), LzwStatus::kOk);
    EXPECT_EQ(marked ? writer.lzwWriteEndMarked() : writer.lzwWriteEnd(), LzwStatus::kOk);
    // Checked while the writer still exists: ending the stream must return the pages, without
    // waiting for the destructor.
    EXPECT_EQ(pages.pagesInUse(), 0);
    EXPECT_EQ(writer.sinkBytes(), sink.bytes().size());
    return sink.bytes();
}

// Reads `count` bytes in pieces of `piece` (0: all at once).
Bytes decompress(MemorySource& source, size_t count, size_t piece, LzwStatus* status = nullptr) {
    HeapDictionaryPages pages;
    LzwReader reader(pages);
    Bytes out(count);
    size_t done = 0;
    // A failed begin skips the reading, yet its status still reaches the caller.
    if (reader.lzwReadBegin(source) == LzwStatus::kOk) {
        while (done < count) {
            size_t n = piece == 0 ? count - done : std::min(piece, count - done);
            size_t got = reader.lzwRead(std::span<uint8_t>(out.data() + done, n));
            done += got;
            // A short count means that the stream ended or failed; the status tells which.
            if (got < n) break;
        }
    }
    if (status) *status = reader.status();
    reader.lzwReadEnd();
    EXPECT_EQ(pages.pagesInUse(), 0);
    // Keeps just the bytes delivered, so that callers can see a short read by the size.
    out.resize(done);
    return out;
}

// Splits a stream into codes following the width schedule the reader uses
// (one code after a clear without an entry, then one entry per code).
std::vector<unsigned> splitCodes(const Bytes& stream, size_t maxCodes) {
    std::vector<unsigned> codes;
    size_t bit = 0;
    unsigned next = 258;
    bool afterClear = true;
    auto width = [](unsigned n) { return n < 512 ? 9 : n < 1024 ? 10 : n < 2048 ? 11 : 12; };
    while (codes.size() < maxCodes) {
        // The width follows the entry after the next one: with next at 510 a code still has 9
        // bits, at 511 it has 10.
        int w = width(next + 1);
        // Padding is not recognised and would be split into codes as well, so the caller bounds
        // the result with maxCodes.
        if (bit + w > stream.size() * 8) break;
        unsigned code = 0;
        for (int i = 0; i < w; ++i, ++bit) {
            code = (code << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
        }
        codes.push_back(code);
        if (code == 256) {
            next = 258;
            afterClear = true;
        } else if (afterClear) {
            // The first code after a clear has no string before it to extend, so it adds no entry.
            afterClear = false;
        } else if (next < 3276) {
            // Counting stops at 3276, which makes 3275 the last entry.
            ++next;
        }
    }
    return codes;
}

struct RoundTrip {
    const char* name;
    Bytes input;
};

std::vector<RoundTrip> roundTrips() {
    Bytes allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<uint8_t>(i);
    // The runs and the repeated AB make the writer use an entry in the code right after the one
    // that created it, before the reader has completed it. The random bytes and distinct pairs
    // fill the dictionary and force resets.
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"one zero byte", {0x00}},
        {"two bytes", bytesOf("AB")},
        {"repeat of the previous string", bytesOf("ABABABABABABABA")},
        {"all byte values", allBytes},
        {"long run", Bytes(200000, 'x')},
        {"long run of 0xFF", Bytes(70000, 0xFF)},
        {"two letters", randomBytes(50000, 3, 2)},
        {"text", textLike(300000, 7)},
        {"random bytes, several resets", randomBytes(150000, 11)},
        {"distinct pairs", distinctPairs()},
    };
}

TEST(LzwTest, RoundTripsInWholeStreamsOfBlocks) {
    for (const auto& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        for (bool marked : {false, true}) {
            Bytes stream = compress(c.input, marked);
            EXPECT_EQ(stream.size() % 8, 0u);
            EXPECT_GE(stream.size(), 8u);
            // Pieces of 1 and 7 bytes make decoded strings straddle the reads; 0 reads everything
            // in one call.
            for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{512}}) {
                SCOPED_TRACE(piece);
                MemorySource source(stream);
                LzwStatus status;
                Bytes back = decompress(source, c.input.size(), piece, &status);
                EXPECT_EQ(back, c.input);
                // The reader stops at the end of the stream (the end code of a
                // marked stream may lie in one more block).
                if (!marked) {
                    // Streams can follow each other in a file, so the reader must take in the
                    // padding and nothing beyond. For the empty input no read happens, and
                    // beginning and ending the stream must consume its one block.
                    EXPECT_EQ(source.position(), stream.size());
                }
            }
        }
    }
}

TEST(LzwTest, LongRunsCompressWell) {
    // The run goes out as strings of 1, 2, 3 and so on bytes, and 632 of them cover 200000. At 10
    // bits or less each, that is about 800 bytes.
    EXPECT_LT(compress(Bytes(200000, 'x')).size(), 2000u);
    EXPECT_LT(compress(textLike(300000, 7)).size(), 300000u / 3);
}

// Code 260 reaches the reader before its entry is complete: "ABA" has to be built from the
// previous string "AB" and that string's own first byte.
TEST(LzwTest, ExactStreamOfASmallInput) {
    // clear, 'A', 'B', 258 ("AB"), 260 ("ABA"), nine bits each; 45 bits make 6
    // bytes, and the block is padded with 0x55 and a final 0xFF.
    Bytes expected = {0x80, 0x10, 0x48, 0x50, 0x28, 0x20, 0x55, 0xFF};
    EXPECT_EQ(compress(bytesOf("ABABABA")), expected);
}

TEST(LzwTest, EmptyStreamIsOneClearCodeInOneBlock) {
    // The 9-bit clear code fills 0x80 and the top bit of the second byte; five 0x55 and the 0xFF
    // complete the block.
    Bytes expected = {0x80, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF};
    EXPECT_EQ(compress({}), expected);
}

TEST(LzwTest, PaddingOnlyForAPartlyFilledBlock) {
    // Distinct bytes are one 9-bit code each, after the 9-bit clear code.
    struct Case {
        // The stream holds one code more than this, for the clear.
        size_t distinct;
        size_t size;
        std::vector<uint8_t> tail;  // the last bytes of the stream
    };
    const Case cases[] = {
        // 64 codes: 576 bits, exactly nine blocks, no padding at all.
        {63, 72, {}},
        // 63 codes: 567 bits; the last block holds 55 bits in 7 bytes + 0xFF.
        {62, 72, {0xFF}},
        // 65 codes: 9 bits in the tenth block, 2 bytes, five 0x55, 0xFF.
        {64, 80, {0x55, 0x55, 0x55, 0x55, 0x55, 0xFF}},
        // 7 codes: 63 bits fill all 8 bytes once the last partial byte is out.
        {6, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distinct);
        Bytes input(c.distinct);
        // No value repeats, so the writer finds no pair in its dictionary and the number of codes
        // is known.
        for (size_t i = 0; i < c.distinct; ++i) input[i] = static_cast<uint8_t>(i + 1);
        Bytes stream = compress(input);
        ASSERT_EQ(stream.size(), c.size);
        // An empty tail passes here whatever the stream holds; the check of the last byte below
        // covers those cases.
        EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(), stream.end() - c.tail.size()));
        if (c.tail.empty()) {
            // The last byte is code bits (low bits zero), not padding.
            EXPECT_NE(stream.back(), 0xFF);
        }
        MemorySource source(stream);
        EXPECT_EQ(decompress(source, input.size(), 0), input);
    }
    // 6 distinct bytes: the last code, 0x06, ends one bit before the block end.
    Bytes six = compress({1, 2, 3, 4, 5, 6});
    // Seven codes take 63 bits, so the last byte holds the low seven bits of code 6 and one zero
    // bit: 0x0C.
    EXPECT_EQ(six.back(), 0x06 << 1);
}

TEST(LzwTest, WriterResetsWhenTheDictionaryIsFull) {
    Bytes input = distinctPairs();
    // Enough to pass one reset, which comes after 3019 bytes, and to leave data for the new
    // dictionary.
    input.resize(4000);
    Bytes stream = compress(input);
    // 3030 codes are the first clear, 3019 literals, the second clear and nine literals after it.
    std::vector<unsigned> codes = splitCodes(stream, 3030);
    ASSERT_EQ(codes.size(), 3030u);
    // clear, 3018 literals that each add an entry (258..3275), then the
    // current code and a clear; the dictionary starts over at 9 bits.
    EXPECT_EQ(codes[0], 256u);
    for (size_t i = 0; i < 3019; ++i) ASSERT_EQ(codes[1 + i], input[i]) << i;
    EXPECT_EQ(codes[3020], 256u);
    // Two clears now precede the literals, so code 3021 stands for input[3019].
    for (size_t i = 3021; i < codes.size(); ++i) EXPECT_EQ(codes[i], input[i - 2]) << i;
    MemorySource source(stream);
    EXPECT_EQ(decompress(source, input.size(), 100), input);
}

TEST(LzwTest, MarkedStreamTellsTheEndOfData) {
    for (const auto& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        Bytes stream = compress(c.input, true);
        MemorySource source(stream);
        LzwStatus status;
        // Asking for 100 bytes too many drives the reader into the end code. An unmarked stream
        // has no such code, so there the caller has to know the size.
        Bytes back = decompress(source, c.input.size() + 100, 0, &status);
        EXPECT_EQ(status, LzwStatus::kEndOfData);
        EXPECT_EQ(back, c.input);
        EXPECT_EQ(source.position(), stream.size());
    }
}

TEST(LzwTest, StreamsInSuccessionReadBackInOrder) {
    Bytes a = textLike(5000, 1), b = Bytes(1, 'z'), c = randomBytes(9000, 2);
    Bytes file = {'F', 'R', 'O', 'N', 'T'};
    for (const Bytes* part : {&a, &b, &c}) {
        Bytes s = compress(*part);
        file.insert(file.end(), s.begin(), s.end());
    }
    file.push_back('!');
    MemorySource source(file);
    source.seek(5);
    // Each call makes a new reader, so the position of the shared source is all that links the
    // streams; a byte too many or too few would spoil the next one.
    EXPECT_EQ(decompress(source, a.size(), 0), a);
    EXPECT_EQ(decompress(source, b.size(), 0), b);
    EXPECT_EQ(decompress(source, c.size(), 333), c);
    uint8_t after = 0;
    EXPECT_EQ(source.read(std::span<uint8_t>(&after, 1)), 1u);
    // Finding the '!' proves that reading ended right behind the last stream.
    EXPECT_EQ(after, '!');
}

TEST(LzwTest, HostFilesCarryStreamsAtAnOffset) {
    std::string path = ::testing::TempDir() + "lzw_stream_XXXXXX";
    // mkstemp() replaces the X characters in place, so it needs the writable buffer of `path`.
    int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    Bytes a = textLike(100000, 5), b = randomBytes(70000, 6);
    HeapDictionaryPages pages;
    uint64_t endOfFirst;
    {
        // Both streams go through one sink and one writer, starting 100 bytes into the file; a
        // writer may begin again after its end.
        FileSink sink(fd, 100);
        LzwWriter writer(pages);
        writer.lzwWriteBegin(sink);
        writer.lzwWrite(a);
        ASSERT_EQ(writer.lzwWriteEnd(), LzwStatus::kOk);
        endOfFirst = sink.position();
        writer.lzwWriteBegin(sink);
        writer.lzwWrite(b);
        ASSERT_EQ(writer.lzwWriteEnd(), LzwStatus::kOk);
        // The data must be in the file before the source below reads it through the same
        // descriptor.
        ASSERT_TRUE(sink.flush());
    }
    FileSource source(fd, 100);
    LzwReader reader(pages);
    Bytes back(a.size());
    ASSERT_EQ(reader.lzwReadBegin(source), LzwStatus::kOk);
    EXPECT_EQ(reader.lzwRead(back), a.size());
    EXPECT_EQ(back, a);
    EXPECT_EQ(source.position(), endOfFirst);
    back.assign(b.size(), 0);
    // Begins the second stream with no lzwReadEnd() after the first; the page count below shows
    // that no page is lost by this.
    ASSERT_EQ(reader.lzwReadBegin(source), LzwStatus::kOk);
    EXPECT_EQ(reader.lzwRead(back), b.size());
    EXPECT_EQ(back, b);
    reader.lzwReadEnd();
    EXPECT_EQ(pages.pagesInUse(), 0);
    ::close(fd);
    ::unlink(path.c_str());
}

// Codes packed by hand, for streams our writer would never make.
Bytes packCodes(std::initializer_list<std::pair<unsigned, int>> codes) {
    Bytes out;
    uint64_t acc = 0;
    int n = 0;
    for (auto [code, width] : codes) {
        // A code must fit its width, or it would alter the bits of the code before it.
        acc = (acc << width) | code;
        n += width;
        while (n >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
            n -= 8;
        }
    }
    // Zero bits fill the last partial byte. {256, 9} and {65, 9} give 0x80 0x10 0x40, followed by
    // 0x55 up to 8 bytes.
    if (n > 0) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
    while (out.size() % 8) out.push_back(0x55);
    return out;
}

TEST(LzwTest, DamagedStreamsEndWithAClearStatus) {
    struct Case {
        const char* name;
        Bytes stream;
        // More than the good codes can deliver, so that the read has to run into the damage.
        size_t wanted;
        LzwStatus status;
    };
    // Code 300 arrives when 258 is the next entry to be made; 258 right after a clear has no
    // string before it to build on; the stream that breaks off keeps 6 bits of its third code.
    const Case cases[] = {
        {"nothing at all", {}, 1, LzwStatus::kTruncated},
        {"one byte of a code", {0x80}, 1, LzwStatus::kTruncated},
        {"not opened by a clear code", packCodes({{65, 9}, {66, 9}}), 2, LzwStatus::kBadCode},
        {"code beyond the dictionary", packCodes({{256, 9}, {65, 9}, {300, 9}}), 5,
         LzwStatus::kBadCode},
        {"string code right after a clear", packCodes({{256, 9}, {258, 9}}), 2,
         LzwStatus::kBadCode},
        {"end code at once", packCodes({{256, 9}, {257, 9}}), 1, LzwStatus::kEndOfData},
        {"stream breaks off", {0x80, 0x10, 0x40}, 4000, LzwStatus::kTruncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source(c.stream);
        LzwStatus status;
        Bytes back = decompress(source, c.wanted, 0, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_LT(back.size(), c.wanted);
    }
}

TEST(LzwTest, CutOrScrambledStreamsNeverReadOutOfBounds) {
    Bytes input = textLike(20000, 9);
    Bytes rnd = randomBytes(20000, 10);
    input.insert(input.end(), rnd.begin(), rnd.end());
    const Bytes stream = compress(input);
    // The step grows with the position: lengths 0 to 5, then 7, 9, 11, 14 and wider apart, so the
    // start is covered most closely.
    for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 5) {
        Bytes partial(stream.begin(), stream.begin() + cut);
        MemorySource source(partial);
        LzwStatus status;
        Bytes back = decompress(source, input.size(), 997, &status);
        EXPECT_NE(status, LzwStatus::kOk) << cut;
        EXPECT_LT(back.size(), input.size());
        // What came out before the break must be a true beginning of the input.
        EXPECT_TRUE(std::equal(back.begin(), back.end(), input.begin())) << cut;
    }
    std::mt19937 gen(12);
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = stream;
        // The value XORed in is 1 to 255, so each hit changes its byte, though two hits can fall
        // on the same one.
        for (int k = 0; k < 4; ++k) damaged[gen() % damaged.size()] ^= 1 + gen() % 255;
        MemorySource source(damaged);
        LzwStatus status;
        Bytes back = decompress(source, input.size(), 0, &status);
        // A changed literal still decodes, so damage may go unnoticed and the contents are not
        // compared; the size limit holds either way.
        if (status != LzwStatus::kOk) ++failures;
        EXPECT_LE(back.size(), input.size());
    }
    // Most damage is caught as a bad code or a stream that runs short.
    EXPECT_GT(failures, 100);
}

class FailingSource : public ByteSource {
  public:
    // No bytes together with a nonzero error() must be told apart from a plain end, for which an
    // empty MemorySource gives kTruncated.
    size_t read(std::span<uint8_t>) override { return 0; }
    int error() const override { return 5; }
};

class FailingSink : public ByteSink {
  public:
    explicit FailingSink(size_t allowed) : allowed_(allowed) {}
    bool write(std::span<const uint8_t> bytes) override {
        // A write that does not fit is refused whole and leaves the allowance as it was.
        if (bytes.size() > allowed_) return false;
        allowed_ -= bytes.size();
        return true;
    }
    int error() const override { return 28; }

  private:
    size_t allowed_;
};

class NoPages : public DictionaryPages {
  public:
    std::optional<Page> lockPage() override { return std::nullopt; }
    // A coder that got no page must not give one back, not even from its destructor.
    void releasePage(Page) noexcept override { ADD_FAILURE() << "released a page never given"; }
};

TEST(LzwTest, HostAndMemoryFailuresAreReported) {
    {
        HeapDictionaryPages pages;
        LzwReader reader(pages);
        FailingSource source;
        EXPECT_EQ(reader.lzwReadBegin(source), LzwStatus::kReadError);
        uint8_t b[4];
        EXPECT_EQ(reader.lzwRead(b), 0u);
        reader.lzwReadEnd();
        EXPECT_EQ(pages.pagesInUse(), 0);
    }
    {
        HeapDictionaryPages pages;
        FailingSink sink(64);
        LzwWriter writer(pages);
        EXPECT_EQ(writer.lzwWriteBegin(sink), LzwStatus::kOk);
        // The result is not looked at: the failure must still be reported when the stream is
        // ended.
        writer.lzwWrite(randomBytes(1000, 1));
        EXPECT_EQ(writer.lzwWriteEnd(), LzwStatus::kWriteError);
        // Bytes that the sink refused are not counted.
        EXPECT_EQ(writer.sinkBytes(), 64u);
        EXPECT_EQ(pages.pagesInUse(), 0);
    }
    {
        NoPages pages;
        MemorySink sink;
        LzwWriter writer(pages);
        EXPECT_EQ(writer.lzwWriteBegin(sink), LzwStatus::kNoMemory);
        EXPECT_EQ(writer.lzwWrite(bytesOf("abc")), LzwStatus::kNoMemory);
        EXPECT_TRUE(sink.bytes().empty());
        // compress() has pages of its own, so the stream is good and the lack of a page is what
        // makes the reader fail.
        Bytes stream = compress(bytesOf("abc"));
        MemorySource source(stream);
        LzwReader reader(pages);
        EXPECT_EQ(reader.lzwReadBegin(source), LzwStatus::kNoMemory);
    }
}

TEST(LzwTest, UnfinishedWriterFinishesItsStream) {
    HeapDictionaryPages pages;
    MemorySink sink;
    Bytes input = textLike(1234, 3);
    {
        // With no lzwWriteEnd(), leaving the scope makes the destructor write out the rest of the
        // stream and return the page.
        LzwWriter writer(pages);
        writer.lzwWriteBegin(sink);
        writer.lzwWrite(input);
    }
    EXPECT_EQ(pages.pagesInUse(), 0);
    MemorySource source(sink.bytes());
    EXPECT_EQ(decompress(source, input.size(), 0), input);
}

// An empty text read while part of a decoded string is still held back:
// the empty buffer has no address, and the held bytes stay for the next read.
TEST(LzwTest, EmptyReadsWhileAStringIsPending) {
    Bytes input(600, 'x');
    Bytes stream = compress(input);
    HeapDictionaryPages pages;
    MemorySource source(stream);
    LzwReader reader(pages);
    ASSERT_EQ(reader.lzwReadBegin(source), LzwStatus::kOk);
    Bytes back(input.size());
    size_t done = 0;
    // The decoded strings are 1, 2, 3 and so on bytes long. Pieces 1, 2 and 3 each end with a
    // string; after 40 more, byte 46 is the first of a 10-byte string and nine bytes are held
    // back.
    for (size_t piece : {1, 2, 3, 40}) {
        ASSERT_EQ(reader.lzwRead(std::span<uint8_t>(back).subspan(done, piece)), piece);
        done += piece;
        EXPECT_EQ(reader.lzwRead(std::span<uint8_t>()), 0u);
        std::string empty;
        EXPECT_EQ(reader.lzwRead(std::span<uint8_t>(reinterpret_cast<uint8_t*>(empty.data()), 0)),
                  0u);
        EXPECT_EQ(reader.status(), LzwStatus::kOk);
    }
    ASSERT_EQ(reader.lzwRead(std::span<uint8_t>(back).subspan(done)), input.size() - done);
    EXPECT_EQ(back, input);
}

TEST(LzwTest, TextsAndWordsInsideAStream) {
    const std::string texts[] = {"", "abc", std::string(300, 'q'), std::string(70000, 'z')};
    HeapDictionaryPages pages;
    MemorySink sink;
    {
        LzwWriter writer(pages);
        writer.lzwWriteBegin(sink);
        lzwWriteWord(writer, 0xBEEF);
        for (const auto& t : texts) lzwWriteText(writer, t);
        ASSERT_EQ(writer.lzwWriteEnd(), LzwStatus::kOk);
    }
    MemorySource source(sink.bytes());
    LzwReader reader(pages);
    ASSERT_EQ(reader.lzwReadBegin(source), LzwStatus::kOk);
    uint16_t word = 0;
    ASSERT_TRUE(lzwReadWord(reader, word));
    EXPECT_EQ(word, 0xBEEF);
    for (const auto& t : texts) {
        std::string back;
        ASSERT_TRUE(lzwReadText(reader, back));
        // The length is one word, so the text of 70000 bytes comes back cut to 65535.
        EXPECT_EQ(back, t.substr(0, 0xFFFF));
    }
    // A text whose length promises more than the stream holds.
    Bytes cut(sink.bytes().begin(), sink.bytes().begin() + 40);
    MemorySource shortSource(cut);
    ASSERT_EQ(reader.lzwReadBegin(shortSource), LzwStatus::kOk);
    // Old contents, to show that a failed read empties the string.
    std::string back = "old";
    lzwReadWord(reader, word);
    // The 40 bytes may run out before the fourth text, so these results are not checked; the
    // fourth read has to fail.
    for (int i = 0; i < 3; ++i) lzwReadText(reader, back);
    EXPECT_FALSE(lzwReadText(reader, back));
    EXPECT_EQ(back, "");
    EXPECT_NE(reader.status(), LzwStatus::kOk);
}

}  // namespace
}  // namespace tarvo
