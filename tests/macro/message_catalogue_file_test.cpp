/*
 * Exercises a message catalogue that holds some texts in memory and fetches the others from a file
 * when asked. CatalogueFile lays out such a file as bytes, CountingFile serves those bytes and
 * counts each open, close and read, and Fixture loads a catalogue from the first with the second
 * as its host. The tests then look texts up by number and judge caching and file handling by the
 * counters, slots and use counts. The source must stand at the index before loading, and switches
 * such as setKeepOpen affect the lookups that follow them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "macro/message_catalogue.h"

namespace tarvo {
namespace {

using Bytes = std::vector<uint8_t>;

// A resource file around a catalogue: some front matter, the index, the
// resident texts, then the records of the other messages.
struct CatalogueFile {
    static constexpr size_t kFront = 100;
    Bytes bytes;
    uint16_t resident = 0, other = 0;

    struct Message {
        uint16_t number;
        std::string text;
        bool resident;
    };
    // Residents are counted in a first pass because the offset of every other message depends on
    // their total.
    explicit CatalogueFile(const std::vector<Message>& messages) {
        Bytes index, texts, records;
        for (const auto& m : messages) (m.resident ? resident : other)++;
        size_t residentSeen = 0, otherSeen = 0;
        for (const auto& m : messages) {
            // Offsets run from the start of the resident texts in steps of 80, with the others
            // numbered on after the residents. With 3 residents the first other message gets 3 *
            // 80 = 240. The 16-bit field holds this up to index 819 (65520); one more message
            // would wrap.
            uint16_t offset = static_cast<uint16_t>(m.resident ? residentSeen++ * 80
                                                               : (resident + otherSeen++) * 80);
            // 0xFFFF marks a resident entry, 0 one whose text stays in the file.
            uint16_t state = m.resident ? 0xFFFF : 0;
            // An index entry is six bytes: number, state and offset, each low byte first.
            for (uint16_t w : {m.number, state, offset}) {
                index.push_back(static_cast<uint8_t>(w));
                index.push_back(static_cast<uint8_t>(w >> 8));
            }
            // Records have a fixed 80 bytes padded with zeros. A text of 80 or more fills its
            // record, so no terminator follows it.
            Bytes record(80, 0);
            std::memcpy(record.data(), m.text.data(), std::min<size_t>(80, m.text.size()));
            Bytes& target = m.resident ? texts : records;
            target.insert(target.end(), record.begin(), record.end());
        }
        // The filler keeps the catalogue away from position 0, so a lookup that forgot the base
        // position would read the wrong bytes.
        bytes.assign(kFront, 'x');
        bytes.insert(bytes.end(), index.begin(), index.end());
        bytes.insert(bytes.end(), texts.begin(), texts.end());
        bytes.insert(bytes.end(), records.begin(), records.end());
    }
};

class CountingFile : public MessageFile {
  public:
    explicit CountingFile(const Bytes& bytes) : bytes_(bytes) {}
    bool open() override {
        // Counts attempts, so an open that fails is included.
        ++opens;
        if (failOpen) return false;
        open_ = true;
        return true;
    }
    void close() override {
        ++closes;
        open_ = false;
    }
    bool isOpen() const override { return open_; }
    bool readAt(uint64_t position, std::span<uint8_t> out) override {
        // Only records the failure; the read itself still goes on.
        EXPECT_TRUE(open_) << "read from a closed file";
        ++reads;
        // A failing read has already been counted and leaves out untouched.
        if (failRead || position + out.size() > bytes_.size()) return false;
        std::memcpy(out.data(), bytes_.data() + position, out.size());
        return true;
    }
    int opens = 0, closes = 0, reads = 0;
    bool failOpen = false, failRead = false;

  private:
    // Refers to the caller's bytes, which must outlive this object.
    const Bytes& bytes_;
    bool open_ = false;
};

std::string nth(int i) {
    return "Message number " + std::to_string(i);
}

// The member order matters: host refers to file.bytes, so file has to be built first and destroyed
// after it.
struct Fixture {
    CatalogueFile file;
    CountingFile host;
    MessageCatalogue catalogue;
    explicit Fixture(const std::vector<CatalogueFile::Message>& messages, bool library = false)
        : file(messages), host(file.bytes) {
        MemorySource source(file.bytes);
        source.seek(CatalogueFile::kFront);
        EXPECT_EQ(catalogue.loadCatalogue(source, CatalogueFile::kFront, file.resident, file.other,
                                          &host, library),
                  MessageCatalogue::LoadStatus::kOk);
    }
    // Expects the number to be known. Tests of unknown numbers call getMessage themselves.
    std::string get(int number) {
        std::string out;
        EXPECT_TRUE(catalogue.getMessage(number, out)) << number;
        return out;
    }
};

// Messages 1000.. are other (non-resident) ones, 500.. resident ones.
std::vector<CatalogueFile::Message> manyMessages(int others, int residents = 3) {
    std::vector<CatalogueFile::Message> m;
    for (int i = 0; i < residents; ++i)
        m.push_back({static_cast<uint16_t>(500 + i), nth(500 + i), true});
    for (int i = 0; i < others; ++i)
        m.push_back({static_cast<uint16_t>(1000 + i), nth(1000 + i), false});
    return m;
}

TEST(MessageCatalogueFileTest, TextsComeFromTheirPlaces) {
    std::string eighty(80, 'e');
    Fixture f({{7, "Resident text", true},
               {9, "Other text", false},
               {375, "An application's own 375", false},
               {11, eighty + "beyond", false},
               {7, "A second entry for 7 is never found", false}});
    EXPECT_EQ(f.get(7), "Resident text");
    EXPECT_EQ(f.get(9), "Other text");
    EXPECT_EQ(f.get(11), eighty);
    // Built-in texts come first.
    EXPECT_EQ(f.get(375), "Not a valid input file");
    // Starts non-empty to show that a failed lookup clears the string.
    std::string out = "junk";
    EXPECT_FALSE(f.catalogue.getMessage(12, out));
    EXPECT_EQ(out, "");
    // Only 9 and 11 needed the file: 7 is resident, 375 is built in, and 12 is refused without a
    // read.
    EXPECT_EQ(f.host.reads, 2);
}

TEST(MessageCatalogueFileTest, FortyFirstMessageTakesTheLeastUsedSlot) {
    Fixture f(manyMessages(41));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(f.get(1000 + i), nth(1000 + i));
    for (int slot = 0; slot < 40; ++slot) EXPECT_EQ(f.catalogue.useCount(slot), 1);
    // Every message but 1006 is used again, so slot 6 is the least used.
    for (int i = 0; i < 40; ++i) {
        if (i != 6) f.get(1000 + i);
    }
    // The second round was served from the cache, which raised every count but that of slot 6 to
    // 2.
    EXPECT_EQ(f.host.reads, 40);
    EXPECT_EQ(f.get(1040), nth(1040));
    EXPECT_EQ(f.catalogue.cacheSlotOf(1040), 6);
    EXPECT_EQ(f.catalogue.cacheSlotOf(1006), -1);
    // A new text starts again at 1 instead of inheriting a count, so slot 6 is still the smallest
    // and 1006 replaces 1040 there.
    EXPECT_EQ(f.catalogue.useCount(6), 1);
    EXPECT_EQ(f.host.reads, 41);
    // 1006 comes from the file again, into the first slot of the smallest count.
    EXPECT_EQ(f.get(1006), nth(1006));
    EXPECT_EQ(f.host.reads, 42);
    EXPECT_EQ(f.catalogue.cacheSlotOf(1006), 6);
    EXPECT_EQ(f.catalogue.cacheSlotOf(1040), -1);
    // Cached and resident texts need no file.
    f.get(1006);
    f.get(501);
    EXPECT_EQ(f.host.reads, 42);
}

TEST(MessageCatalogueFileTest, UseCountsStopAtTheirLimit) {
    Fixture f(manyMessages(2));
    // A plain counter would reach 33000 here, so the loop must run at least to kMaxUseCount to
    // show the stop.
    for (int i = 0; i < 33000; ++i) f.get(1000);
    EXPECT_EQ(f.catalogue.useCount(0), MessageCatalogue::kMaxUseCount);
}

TEST(MessageCatalogueFileTest, WithoutKeepOpenEveryFileLookupOpensAndCloses) {
    Fixture f(manyMessages(5));
    f.catalogue.setKeepOpen(false);
    for (int i = 0; i < 5; ++i) f.get(1000 + i);
    EXPECT_EQ(f.host.opens, 5);
    // One close per lookup: setKeepOpen(false) added none, as the file was not open then.
    EXPECT_EQ(f.host.closes, 5);
    EXPECT_FALSE(f.host.isOpen());
    f.get(1002);  // cached
    f.get(500);   // resident
    EXPECT_EQ(f.host.opens, 5);

    // Kept open: opened at once and not again.
    f.catalogue.setKeepOpen(true);
    EXPECT_EQ(f.host.opens, 6);
    EXPECT_TRUE(f.host.isOpen());
    // With 45 messages for 40 slots some texts are replaced, and still one open serves all reads.
    Fixture g(manyMessages(45));
    g.catalogue.setKeepOpen(true);
    for (int i = 0; i < 45; ++i) g.get(1000 + i);
    EXPECT_EQ(g.host.opens, 1);
    EXPECT_EQ(g.host.closes, 0);
    g.catalogue.setKeepOpen(false);
    EXPECT_EQ(g.host.closes, 1);
    EXPECT_FALSE(g.host.isOpen());
}

TEST(MessageCatalogueFileTest, HeldFilesStayOpen) {
    Fixture f(manyMessages(3));
    f.catalogue.setHeld(true);
    f.get(1000);
    f.get(1001);
    EXPECT_EQ(f.host.opens, 1);
    EXPECT_TRUE(f.host.isOpen());
    // Ending the hold closes the file at once, without waiting for another lookup.
    f.catalogue.setHeld(false);
    EXPECT_FALSE(f.host.isOpen());
}

TEST(MessageCatalogueFileTest, LibraryStaysOpenWhateverTheSwitch) {
    Fixture f(manyMessages(3), /*library=*/true);
    // No lookup has run yet, so loading itself opened the file.
    EXPECT_TRUE(f.host.isOpen());
    f.catalogue.setKeepOpen(false);
    f.get(1000);
    f.get(1001);
    EXPECT_TRUE(f.host.isOpen());
    EXPECT_EQ(f.host.opens, 1);
    EXPECT_EQ(f.host.closes, 0);
}

TEST(MessageCatalogueFileTest, FileFailuresGiveEmptyTextsAndAreRetried) {
    Fixture f(manyMessages(3));
    f.host.failOpen = true;
    std::string out;
    EXPECT_FALSE(f.catalogue.getMessage(1000, out));
    EXPECT_EQ(out, "");
    f.host.failOpen = false;
    f.host.failRead = true;
    // Unlike a failed open, a failed read still reports the message as found, with an empty text.
    EXPECT_TRUE(f.catalogue.getMessage(1000, out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(f.host.isOpen());
    // The empty text must not take a slot, or the retry below would get it from the cache.
    EXPECT_EQ(f.catalogue.cacheSlotOf(1000), -1);
    f.host.failRead = false;
    EXPECT_EQ(f.get(1000), nth(1000));
    EXPECT_EQ(f.get(500), nth(500));
}

TEST(MessageCatalogueFileTest, DamagedCataloguesAreRefused) {
    CatalogueFile file(manyMessages(2, 2));
    CountingFile host(file.bytes);
    MessageCatalogue catalogue;
    {
        // The file ends inside the resident texts.
        Bytes cut(file.bytes.begin(), file.bytes.end() - 2 * 80 - 1);
        // The whole file has 100 + 4 * 6 + 4 * 80 = 444 bytes. Cutting 161 leaves 283, one short
        // of the end of the resident texts at 284.
        MemorySource source(cut);
        source.seek(CatalogueFile::kFront);
        EXPECT_EQ(catalogue.loadCatalogue(source, CatalogueFile::kFront, 2, 2, &host, false),
                  MessageCatalogue::LoadStatus::kTruncated);
        EXPECT_FALSE(catalogue.catalogueLoaded());
    }
    {
        // A resident entry pointing past the resident texts.
        Bytes bad = file.bytes;
        // Each entry is 6 bytes with its offset at byte 4. The value was 80; 160 is the first
        // offset past two resident texts.
        bad[CatalogueFile::kFront + 6 + 4] = 160;  // second entry's text offset
        MemorySource source(bad);
        source.seek(CatalogueFile::kFront);
        EXPECT_EQ(catalogue.loadCatalogue(source, CatalogueFile::kFront, 2, 2, &host, false),
                  MessageCatalogue::LoadStatus::kDamaged);
        std::string out;
        // The entry for 500 is intact, but a refused catalogue supplies none of its messages.
        EXPECT_FALSE(catalogue.getMessage(500, out));
    }
    {
        // Without a file the other messages are unknown; the resident ones stay.
        MemorySource source(file.bytes);
        source.seek(CatalogueFile::kFront);
        // The same object loads properly after two refusals.
        EXPECT_EQ(catalogue.loadCatalogue(source, CatalogueFile::kFront, 2, 2, nullptr, false),
                  MessageCatalogue::LoadStatus::kOk);
        std::string out;
        EXPECT_TRUE(catalogue.getMessage(501, out));
        EXPECT_FALSE(catalogue.getMessage(1001, out));
    }
}

}  // namespace
}  // namespace tarvo
