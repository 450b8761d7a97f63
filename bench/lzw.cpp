// LZW stream throughput, with gzip -1 / gzip -d on the same data in the same
// run for scale. gzip runs as a child process on a temporary file (the data
// is large enough that starting the process does not matter), so all figures
// are wall-clock time.
#include "shell/lzw.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace tarvo;

// 8,388,608 bytes.
constexpr size_t kDataSize = 8 << 20;

// Labels, formulas and messages: words from a small vocabulary.
Bytes textData() {
    static const char* words[] = {"Total ",
                                  "Rate ",
                                  "Loan ",
                                  "Payment ",
                                  "Interest ",
                                  "@SUM(",
                                  "A1..A12",
                                  ") ",
                                  "Balance ",
                                  "\r\n",
                                  "Principal ",
                                  "Year ",
                                  "@PMT(B3,B4/12,B5*12)",
                                  "Month "};
    // A fixed seed with a plain remainder gives the same words on every run, so figures from
    // different runs can be compared.
    std::mt19937 gen(1);
    Bytes out;
    out.reserve(kDataSize);
    while (out.size() < kDataSize) {
        const char* w = words[gen() % std::size(words)];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    // The last word may run past the target, so the end is cut to make the size exact.
    out.resize(kDataSize);
    return out;
}

// Cell records as the worksheet section holds them: a flags word from a few
// kinds and a row number counting up, column after column, with a double now
// and then.
Bytes recordData() {
    std::mt19937 gen(2);
    // Three of the six kinds have bit 0x0010 set, so about half the records carry a double and
    // take 12 bytes instead of 4.
    static const uint16_t kinds[] = {0x0000, 0x0001, 0x0010, 0x8010, 0x0602, 0x0011};
    Bytes out;
    out.reserve(kDataSize);
    uint16_t row = 0;
    while (out.size() < kDataSize) {
        uint16_t flags = kinds[gen() % std::size(kinds)];
        // Counts 1 to 2000 and then starts again at 1, since 2000 % 2000 + 1 is 1.
        row = static_cast<uint16_t>(row % 2000 + 1);
        // Low byte first: flags 0x8010 become the bytes 10 80.
        out.push_back(flags & 0xFF);
        out.push_back(flags >> 8);
        out.push_back(row & 0xFF);
        out.push_back(row >> 8);
        if (flags & 0x0010) {
            // Quarters from 0 to 2499.75 are exact in binary, so the low bytes of these doubles
            // are zero and repeat from record to record.
            double v = static_cast<double>(gen() % 10000) / 4;
            uint8_t b[8];
            std::memcpy(b, &v, 8);
            out.insert(out.end(), b, b + 8);
        }
    }
    out.resize(kDataSize);
    return out;
}

// Bytes with no pattern to find, the hard case for a dictionary coder. The set is half the size of
// the others, so rates must be worked out from the size of the input and not from kDataSize.
Bytes randomData() {
    std::mt19937 gen(3);
    Bytes out(kDataSize / 2);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

// Builds a set on first use and keeps it for the process, so the LZW and gzip runs share the same
// bytes. Map entries do not move when others are added, so references handed out earlier stay
// valid. Any number but 0 and 1 gives the random set.
const Bytes& dataSet(int which) {
    static std::map<int, Bytes> sets;
    auto it = sets.find(which);
    if (it != sets.end()) return it->second;
    Bytes b = which == 0 ? textData() : which == 1 ? recordData() : randomData();
    return sets.emplace(which, std::move(b)).first->second;
}

const char* dataName(int which) {
    return which == 0 ? "text" : which == 1 ? "records" : "random";
}

Bytes lzwCompress(const Bytes& in) {
    HeapDictionaryPages pages;
    MemorySink sink;
    // Half as much again, plus 64 bytes, leaves room for data that grows when coded, as the random
    // set may.
    sink.bytes().reserve(in.size() + in.size() / 2 + 64);
    LzwWriter writer(pages);
    writer.lzwWriteBegin(sink);
    writer.lzwWrite(in);
    // The stream must be ended before its bytes are taken from the sink.
    writer.lzwWriteEnd();
    // The sink is local, so its buffer is moved out instead of copied.
    return std::move(sink.bytes());
}

void BM_LzwEncode(benchmark::State& state) {
    const Bytes& in = dataSet(static_cast<int>(state.range(0)));
    state.SetLabel(dataName(static_cast<int>(state.range(0))));
    // The dictionary pages and the sink outlive the loop, and each pass makes only a new writer
    // over them.
    HeapDictionaryPages pages;
    MemorySink sink;
    sink.bytes().reserve(in.size() + in.size() / 2 + 64);
    size_t out = 0;
    for (auto _ : state) {
        // Clearing a vector keeps its capacity, so the room reserved above serves every pass.
        sink.bytes().clear();
        LzwWriter writer(pages);
        writer.lzwWriteBegin(sink);
        writer.lzwWrite(in);
        writer.lzwWriteEnd();
        out = sink.bytes().size();
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    // Coded size over plain size: below 1 the data shrank, above 1 it grew.
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in.size());
}

void BM_LzwDecode(benchmark::State& state) {
    const Bytes& in = dataSet(static_cast<int>(state.range(0)));
    state.SetLabel(dataName(static_cast<int>(state.range(0))));
    // Coding the input and sizing the output happen before the loop, so only reading is timed.
    Bytes stream = lzwCompress(in);
    Bytes out(in.size());
    HeapDictionaryPages pages;
    for (auto _ : state) {
        MemorySource source(stream);
        LzwReader reader(pages);
        reader.lzwReadBegin(source);
        size_t got = reader.lzwRead(out);
        if (got != in.size()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // The full comparison stays outside the timing and checks what the last pass left in out.
    // Inside the loop only the length is checked.
    if (out != in) state.SkipWithError("decode differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// The data set in a temporary file, with its gzip -1 form beside it.
struct GzipFiles {
    std::string plain, packed;
    size_t packedSize = 0;
    // Removes both files on every way out of runGzip, including a failed setup. Unlinking a file
    // that was never made just fails, and the result is ignored.
    ~GzipFiles() {
        ::unlink(plain.c_str());
        ::unlink(packed.c_str());
    }
};

bool writeFile(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its own
    // result counts too, as buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool makeGzipFiles(const Bytes& in, GzipFiles& files) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    // The process id keeps runs going on at the same time apart. Within one process the name is
    // reused, which works because each GzipFiles removes its files before the next is made.
    files.plain = dir + "/tarvo_bench_lzw_" + std::to_string(::getpid());
    files.packed = files.plain + ".gz";
    if (!writeFile(files.plain, in)) return false;
    // With -c gzip writes to standard output and leaves the plain file in place, where the
    // compression benchmark still needs it.
    std::string cmd = "gzip -1 -c '" + files.plain + "' > '" + files.packed + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    struct stat st;
    if (::stat(files.packed.c_str(), &st) != 0) return false;
    files.packedSize = static_cast<size_t>(st.st_size);
    return true;
}

// Times the whole child process, its start and file reading included. Output goes to /dev/null, so
// the ratio comes from the packed file made during setup and is the same in both directions.
void runGzip(benchmark::State& state, bool decompress) {
    const Bytes& in = dataSet(static_cast<int>(state.range(0)));
    state.SetLabel(dataName(static_cast<int>(state.range(0))));
    GzipFiles files;
    if (!makeGzipFiles(in, files)) {
        state.SkipWithError("gzip not available");
        return;
    }
    std::string cmd = decompress ? "gzip -d -c '" + files.packed + "' > /dev/null"
                                 : "gzip -1 -c '" + files.plain + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gzip failed");
    }
    // Counts plain bytes for decompression as well, as the LZW benchmarks do, so that the rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["ratio"] =
        static_cast<double>(files.packedSize) / static_cast<double>(in.size());
}

void BM_GzipCompress(benchmark::State& state) {
    runGzip(state, false);
}
void BM_GzipDecompress(benchmark::State& state) {
    runGzip(state, true);
}

// The range 0 to 2 picks the text, records and random sets. Real time is needed for gzip, whose
// work is done in a child process and would be missing from this process's CPU time, and LZW uses
// it too so that both are measured alike.
BENCHMARK(BM_LzwEncode)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipCompress)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipDecompress)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
