/*
 * Checks that what the section encoders and the application builder write can be read back by the
 * runtime's decoders, and that bad sizes, cut data and exceeded limits are refused. The first
 * tests work in memory: an encoder fills a ByteVector and a MemorySource walks it for the
 * decoders, which run in the order the sections lie. The AppBlockTest cases go through real files,
 * opening them with appOpen and seeking to base plus offset. One HeapDictionaryPages serves
 * encoding and decoding in turn, so a test can also see whether pages were given back.
 */
#include "shell/app_sections.h"

#include <gtest/gtest.h>

#include <cstring>

#include "macro/message_catalogue.h"
#include "platform/environment.h"
#include "shell/app_file.h"
#include "shell/title_screen.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

ApplicationSettings sampleSettings() {
    ApplicationSettings s;
    // Byte i holds i * 7 + 1 modulo 256, so neighbours differ and values repeat only after 256
    // bytes; a field that lands one byte off shows up in a comparison.
    for (size_t i = 0; i < s.bytes().size(); ++i) s.bytes()[i] = static_cast<uint8_t>(i * 7 + 1);
    return s;
}

ResourceSection sampleResources() {
    ResourceSection r;
    for (int i = 0; i < 3; ++i) {
        ResourceRecord rec{};
        rec[0] = static_cast<uint8_t>(i);
        rec[23] = 0xEE;
        r.records.push_back(rec);
    }
    std::string pool = "&Worksheet\0&Range\0&Quit\0";
    r.textPool.assign(pool.begin(), pool.end());
    r.messages = {
        {5, "(c) the author", false},
        {20, "Save file:", true},
        {7, std::string(90, 'h'), false},  // kept to 80
        {21, "Retrieve file:", true},
    };
    return r;
}

// Lets the catalogue fetch texts from a byte vector as if from a file. It keeps a reference, so
// the vector must outlive it, and positions count from the vector's first byte.
class MemoryMessageFile : public MessageFile {
  public:
    explicit MemoryMessageFile(const ByteVector& b) : bytes_(b) {}
    bool open() override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool readAt(uint64_t position, std::span<uint8_t> out) override {
        // A read reaching past the end fails as a whole and leaves out untouched; one ending
        // exactly at the last byte succeeds.
        if (position + out.size() > bytes_.size()) return false;
        std::memcpy(out.data(), bytes_.data() + position, out.size());
        return true;
    }

  private:
    const ByteVector& bytes_;
    bool open_ = false;
};

TEST(AppSectionsTest, SettingsSectionCarriesTheRecordWithoutDisplayWords) {
    ByteVector bytes = encodeSettingsSection(sampleSettings());
    ASSERT_EQ(bytes.size(), 494u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 494);
    // The five display words take bytes 2 to 11, right after the size word. They are written as
    // zero, so expected has them cleared before the comparison.
    for (int i = 2; i < 12; ++i) EXPECT_EQ(bytes[i], 0) << i;
    MemorySource source(bytes);
    ApplicationSettings back;
    ASSERT_EQ(decodeSettingsSection(source, back), SectionStatus::kOk);
    ApplicationSettings expected = sampleSettings();
    for (int i = 0; i < 5; ++i) expected.set(settings::displayChoice, i, 0);
    EXPECT_TRUE(std::equal(back.bytes().begin(), back.bytes().end(), expected.bytes().begin()));

    ByteVector wrongSize = bytes;
    // 494 is 0x01EE, so changing the low byte alone makes the size word disagree while all the
    // data is still there. The next case is the reverse: the right size word, one byte short.
    wrongSize[0] = 0xEC;  // 492
    MemorySource a(wrongSize);
    EXPECT_EQ(decodeSettingsSection(a, back), SectionStatus::kBadSize);
    ByteVector cut(bytes.begin(), bytes.end() - 1);
    MemorySource b(cut);
    EXPECT_EQ(decodeSettingsSection(b, back), SectionStatus::kTruncated);
}

TEST(AppSectionsTest, ResourceSectionFeedsTheTreeAndTheCatalogue) {
    HeapDictionaryPages pages;
    ByteVector bytes;
    std::string error;
    ASSERT_TRUE(encodeResourceSection(sampleResources(), pages, bytes, error)) << error;

    MemorySource source(bytes);
    ResourceCounts counts;
    std::vector<ResourceRecord> records;
    ByteVector pool;
    ASSERT_EQ(decodeResourceTree(source, pages, counts, records, pool), SectionStatus::kOk);
    // Stored as the number of records less one: three records give 2.
    EXPECT_EQ(counts.nodeCount, 2);
    EXPECT_EQ(counts.messageTexts, 2);
    EXPECT_EQ(counts.messageRefs, 2);
    EXPECT_EQ(records, sampleResources().records);
    EXPECT_EQ(pool, sampleResources().textPool);

    // The file sees the same bytes as source, so positions taken from one hold in the other.
    // decodeResourceTree has left source right after the tree, where the catalogue begins, so
    // loading must follow it.
    MemoryMessageFile file(bytes);
    MessageCatalogue catalogue;
    ASSERT_EQ(catalogue.loadCatalogue(source, source.position(), counts.messageTexts,
                                      counts.messageRefs, &file, false),
              MessageCatalogue::LoadStatus::kOk);
    EXPECT_EQ(catalogue.text(5), "(c) the author");
    EXPECT_EQ(catalogue.text(20), "Save file:");
    EXPECT_EQ(catalogue.text(21), "Retrieve file:");
    EXPECT_EQ(catalogue.text(7), std::string(80, 'h'));
    EXPECT_EQ(catalogue.index()[1].state, MessageCatalogue::kResident);
}

TEST(AppSectionsTest, ResourceLimitsAreRefused) {
    HeapDictionaryPages pages;
    ByteVector bytes;
    std::string error;
    ResourceSection noRoot = sampleResources();
    noRoot.records.clear();
    EXPECT_FALSE(encodeResourceSection(noRoot, pages, bytes, error));
    ResourceSection bigPool = sampleResources();
    // 70000 is above 65535, the most a 16-bit size can hold.
    bigPool.textPool.resize(70000);
    EXPECT_FALSE(encodeResourceSection(bigPool, pages, bytes, error));
    ResourceSection many = sampleResources();
    // 820 messages are accepted and one more is not. The 820 all share number 1, so repeated
    // numbers are no ground for refusal here; the count is.
    many.messages.assign(820, {1, "x", false});
    EXPECT_TRUE(encodeResourceSection(many, pages, bytes, error)) << error;
    many.messages.push_back({2, "y", true});
    EXPECT_FALSE(encodeResourceSection(many, pages, bytes, error));
    EXPECT_FALSE(error.empty());
}

TEST(AppSectionsTest, DamagedResourceTreeIsReported) {
    HeapDictionaryPages pages;
    ByteVector bytes;
    std::string error;
    encodeResourceSection(sampleResources(), pages, bytes, error);
    ResourceCounts counts;
    std::vector<ResourceRecord> records;
    ByteVector pool;
    ByteVector moreRecords = bytes;
    moreRecords[0] = 200;  // claims 201 records
    MemorySource a(moreRecords);
    EXPECT_NE(decodeResourceTree(a, pages, counts, records, pool), SectionStatus::kOk);
    ByteVector cut(bytes.begin(), bytes.begin() + 12);
    MemorySource b(cut);
    EXPECT_NE(decodeResourceTree(b, pages, counts, records, pool), SectionStatus::kOk);
    // Both decodes failed part way, and the pages they took must be back; otherwise damaged files
    // would use pages up.
    EXPECT_EQ(pages.pagesInUse(), 0);
}

TEST(AppSectionsTest, MenuStateRoundTrips) {
    HeapDictionaryPages pages;
    ByteVector bytes;
    // The length is given because the state starts with a zero byte; without it the string would
    // be empty. The zeros at both ends must survive the round trip.
    std::string state("\0\1\2\3\4\0\0", 7);
    ASSERT_TRUE(encodeMenuStateSection(state, pages, bytes));
    MemorySource source(bytes);
    std::string back;
    ASSERT_EQ(decodeMenuStateSection(source, pages, back), SectionStatus::kOk);
    EXPECT_EQ(back, state);
}

// Files built here open with the runtime's own checks, and every header
// offset leads to its section.
class AppBlockTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    Environment env = Environment::fromMap({});
    testing::RecordingReporter reporter;
    DosFiles files{env, dir.path()};
    AppOpenContext ctx{files, reporter, env, ""};
    HeapDictionaryPages pages;

    void SetUp() override {
        files.setReporter(&reporter);
        ctx.startupDirectory = files.currentDirectory();
    }
    void write(const std::string& name, const ByteVector& bytes) {
        dir.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Code and worksheet are filler that opening does not decode; title, settings and resources
    // are properly encoded so that they can be read back. No library name is set, which keeps the
    // resources in the application file itself.
    AppBlockParts parts() {
        AppBlockParts p;
        p.code = {1, 2, 3};
        TitleTexts title;
        title[6] = "{YELLOW}Loan";
        MemorySink titleSink;
        writeTitleTexts(titleSink, pages, title);
        p.title = titleSink.bytes();
        p.worksheet = ByteVector(100, 0x77);
        p.settings = sampleSettings();
        std::string error;
        encodeResourceSection(sampleResources(), pages, p.resources, error);
        return p;
    }
};

TEST_F(AppBlockTest, ApplicationFileOpensAndLeadsToItsSections) {
    for (bool withMenuState : {false, true}) {
        SCOPED_TRACE(withMenuState);
        AppBlockParts p = parts();
        if (withMenuState) encodeMenuStateSection("abc", pages, p.menuState);
        // Five bytes of front matter make the block start at 5. Header offsets count from there,
        // so the seeks below add blockStart.
        ByteVector file = {'M', 'Z', 0, 0, 9};
        std::string error;
        ASSERT_TRUE(appendApplicationBlock(file, p, error)) << error;
        write("LOAN.OVR", file);

        OpenApplication app;
        ASSERT_TRUE(appOpen(ctx, files.qualifyPath("loan.ovr").name, app));
        EXPECT_TRUE(reporter.shown.empty());
        EXPECT_EQ(app.blockStart, 5);
        EXPECT_FALSE(app.resourcesInLibrary);
        FileSource source(app.file.fd());

        source.seek(static_cast<uint64_t>(app.blockStart) + app.header.codeOffset);
        uint8_t code[3];
        ASSERT_EQ(source.read(code), 3u);
        EXPECT_EQ(code[2], 3);

        source.seek(static_cast<uint64_t>(app.blockStart) + app.header.titleOffset);
        TitleTexts title;
        ASSERT_EQ(readTitleTexts(source, pages, title), LzwStatus::kOk);
        EXPECT_EQ(title[6], "{YELLOW}Loan");
        // The title stream has to end exactly where the worksheet begins, so a decoder that
        // consumed too much would be caught here.
        EXPECT_EQ(source.position(),
                  static_cast<uint64_t>(app.blockStart) + app.header.worksheetOffset);

        source.seek(static_cast<uint64_t>(app.resourceBase) + app.settingsOffset);
        ApplicationSettings settings;
        ASSERT_EQ(decodeSettingsSection(source, settings), SectionStatus::kOk);
        EXPECT_EQ(settings.get(settings::updateSwitch),
                  sampleSettings().get(settings::updateSwitch));
        // The resources follow the settings directly. The tree is then read without another seek,
        // relying on this position.
        EXPECT_EQ(source.position(), static_cast<uint64_t>(app.resourceBase) + app.resourceOffset);

        ResourceCounts counts;
        std::vector<ResourceRecord> records;
        ByteVector pool;
        ASSERT_EQ(decodeResourceTree(source, pages, counts, records, pool), SectionStatus::kOk);
        EXPECT_EQ(records.size(), 3u);

        if (withMenuState) {
            ASSERT_NE(app.menuStateOffset, 0u);
            source.seek(static_cast<uint64_t>(app.resourceBase) + app.menuStateOffset);
            std::string state;
            ASSERT_EQ(decodeMenuStateSection(source, pages, state), SectionStatus::kOk);
            EXPECT_EQ(state, "abc");
        } else {
            EXPECT_EQ(app.menuStateOffset, 0u);
        }
    }
}

TEST_F(AppBlockTest, LibraryHoldsTheSharedResources) {
    AppBlockParts p = parts();
    write("SHARED.LIB", buildLibraryFile(p.settings, p.resources, {}));
    p.libraryName = "SHARED.LIB";
    ByteVector file;
    std::string error;
    ASSERT_TRUE(appendApplicationBlock(file, p, error)) << error;
    write("APP.OVR", file);

    OpenApplication app;
    ASSERT_TRUE(appOpen(ctx, files.qualifyPath("app.ovr").name, app));
    EXPECT_TRUE(app.resourcesInLibrary);
    // A zero settings offset marks an application whose resources live in a library. The offsets
    // then come from the library's own header and are used on library.fd(), not on app.file.
    EXPECT_EQ(app.header.settingsOffset, 0u);
    FileSource source(app.library.fd());
    source.seek(static_cast<uint64_t>(app.resourceBase) + app.settingsOffset);
    ApplicationSettings settings;
    ASSERT_EQ(decodeSettingsSection(source, settings), SectionStatus::kOk);
    ResourceCounts counts;
    std::vector<ResourceRecord> records;
    ByteVector pool;
    source.seek(static_cast<uint64_t>(app.resourceBase) + app.resourceOffset);
    ASSERT_EQ(decodeResourceTree(source, pages, counts, records, pool), SectionStatus::kOk);
    EXPECT_EQ(pool, sampleResources().textPool);

    // The builder keeps the limit that appOpen enforces: 65 characters fit, 66 do not. file still
    // holds the earlier block, as only the return values matter here.
    p.libraryName = std::string(66, 'L');
    EXPECT_FALSE(appendApplicationBlock(file, p, error));
    p.libraryName = std::string(65, 'L');
    EXPECT_TRUE(appendApplicationBlock(file, p, error));
}

}  // namespace
}  // namespace tarvo
