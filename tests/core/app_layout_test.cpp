/*
 * Pins the byte layout of the two stored records, the settings and the worksheet image, from two
 * sides. The field tables are first checked as a whole for bounds, overlaps and repeated names.
 * Values are then written through the typed accessors and looked up in the raw bytes, mostly at
 * offsets given as plain numbers, so a field that moves fails here instead of taking the test
 * along with it. The last tests cover the edges: array indexes out of range and texts that are too
 * long or shorter than what they replace.
 */
#include "core/app_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarvo {
namespace {

// Gaps between fields are allowed; only overlaps and overruns fail. The checks are EXPECTs, so one
// run names every offending field.
void expectDisjointAndInside(std::span<const FieldInfo> fields, size_t recordSize) {
    struct Extent {
        size_t begin, end;
        const char* name;
    };
    std::vector<Extent> extents;
    for (const auto& f : fields) {
        // An array field occupies its element size times its count: 256 elements of one byte at
        // offset 100 would end at 356, the first byte after it.
        size_t end = f.offset + size_t{f.size} * f.count;
        EXPECT_LE(end, recordSize) << f.name;
        EXPECT_GT(f.size, 0u) << f.name;
        extents.push_back({f.offset, end, f.name});
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // After sorting by start, comparing neighbours is enough: if each field ends before the next
    // begins, no two fields further apart can meet.
    for (size_t i = 1; i < extents.size(); ++i) {
        EXPECT_LE(extents[i - 1].end, extents[i].begin)
            << extents[i - 1].name << " overlaps " << extents[i].name;
    }
}

TEST(AppLayoutTest, FieldsLieInsideTheirRecordAndNeverOverlap) {
    expectDisjointAndInside(settingsFields(), kSettingsBytes);
    expectDisjointAndInside(imageFields(), kWorksheetImageBytes);
    // The fixed parts of the image follow each other without a gap.
    EXPECT_EQ(image::columnIndexOffset.offset,
              image::columnIndexPage.offset + 2 * image::kColumnIndexEntries);
    EXPECT_EQ(image::storeWorkWord.offset,
              image::columnIndexOffset.offset + 2 * image::kColumnIndexEntries);
    EXPECT_EQ(image::lastColumn.offset, image::formatPicture.offset + 2 * image::kFormatEntries);
    // The last field of each record must end exactly where the record does, so a record size
    // changed without its fields is noticed.
    EXPECT_EQ(settings::afterHeaderCode.offset + settings::afterHeaderCode.size, kSettingsBytes);
    EXPECT_EQ(image::chainStartOffset.offset + 2, kWorksheetImageBytes);
}

TEST(AppLayoutTest, FieldNamesAreUnique) {
    // Names need to be unique only within one record, so the list starts anew for each table.
    // Sorting brings equal names together for adjacent_find.
    for (auto fields : {settingsFields(), imageFields()}) {
        std::vector<std::string> names;
        // Copied into strings so that names are compared by their text, not by pointer.
        for (const auto& f : fields) names.emplace_back(f.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    }
}

TEST(AppLayoutTest, TypedFieldsAreLittleEndianAtTheirOffsets) {
    ApplicationSettings s;
    s.set(settings::colourSetSelector, 0x1234);
    s.set(settings::updateSwitch, -1);
    s.set(settings::entryLocks, 0xA5);
    EXPECT_EQ(s.bytes()[10], 0x34);
    EXPECT_EQ(s.bytes()[11], 0x12);
    EXPECT_EQ(s.bytes()[220], 0xFF);
    EXPECT_EQ(s.bytes()[221], 0xFF);
    EXPECT_EQ(s.bytes()[48], 0xA5);
    EXPECT_EQ(s.get(settings::updateSwitch), -1);
    EXPECT_EQ(s.get(settings::colourSetSelector), 0x1234);

    WorksheetImage img;
    img.set(image::fillStep, -2.5);
    EXPECT_EQ(img.get(image::fillStep), -2.5);
    // -2.5 is C004000000000000, stored low byte first.
    EXPECT_EQ(img.bytes()[6340 + 7], 0xC0);
    EXPECT_EQ(img.bytes()[6340 + 6], 0x04);
    // Each byte of the value differs, so a wrong byte order or width shows: 04 comes first at 6502
    // and 01 last at 6505.
    img.set(image::codeBlockCount, 0x01020304u);
    EXPECT_EQ(img.bytes()[6502], 0x04);
    EXPECT_EQ(img.bytes()[6505], 0x01);

    // Four 16-bit numbers in a row: the 3 begins at 6486 and the -1 six bytes later at 6492. The
    // other range must still be empty, which shows the write stayed in its own field.
    StoredRange r{3, 10, 5, -1};
    img.set(image::queryInput, r);
    EXPECT_EQ(img.get(image::queryInput), r);
    EXPECT_EQ(img.get(image::queryOutput), StoredRange{});
    EXPECT_EQ(img.bytes()[6486], 3);
    EXPECT_EQ(img.bytes()[6492], 0xFF);

    StoredFormat f{0x0102, 0x0304, 0x0506};
    img.set(image::windowDefaultFormat(2), f);
    EXPECT_EQ(img.get(image::windowDefaultFormat(2)), f);
    EXPECT_EQ(img.get(image::windowDefaultFormat(1)), StoredFormat{});
    img.set(image::windowWord(2, image::WindowField::kTopRow), 77);
    // Window 2's block begins 32 bytes after kWindowBlocks and the top row is 2 bytes into it. 77
    // fits in the low byte, so one byte is enough to check.
    EXPECT_EQ(img.bytes()[image::kWindowBlocks + 32 + 2], 77);
}

TEST(AppLayoutTest, ArrayElementsOutsideTheArrayReadZeroAndAreNotWritten) {
    WorksheetImage img;
    // 255 is the last valid index; the writes just past either end must be dropped, not land in a
    // neighbouring field.
    img.set(image::columnWidth, 255, 12);
    img.set(image::columnWidth, 256, 99);  // one past the end
    img.set(image::columnWidth, -1, 99);
    EXPECT_EQ(img.get(image::columnWidth, 255), 12);
    EXPECT_EQ(img.get(image::columnWidth, 256), 0);
    // The byte after the widths belongs to the hidden columns and is untouched.
    EXPECT_EQ(img.bytes()[image::hiddenColumns.offset], 0);
    img.set(image::tableKind, 10, 2);
    EXPECT_EQ(img.get(image::tableKind, 10), 2);
    EXPECT_EQ(img.get(image::tableLastColumn, 0), 0);
}

TEST(AppLayoutTest, TextsArePaddedAndCut) {
    ApplicationSettings s;
    EXPECT_TRUE(s.setText(settings::dataFileExtension, "WKS"));
    EXPECT_EQ(s.text(settings::dataFileExtension), "WKS");
    // The result tells whether the whole text fitted. A longer one is still stored, cut to five
    // characters, with the sixth byte kept as the closing zero.
    EXPECT_FALSE(s.setText(settings::dataFileExtension, "TOOLONG"));
    EXPECT_EQ(s.text(settings::dataFileExtension), "TOOLO");
    EXPECT_EQ(s.bytes()[238 + 5], 0);
    // The currency symbol may use all 16 bytes.
    std::string sixteen(16, '$');
    EXPECT_TRUE(s.setText(settings::currencySymbol, sixteen, true));
    EXPECT_EQ(s.text(settings::currencySymbol), sixteen);
    // The symbol fills 222 to 237, so 238 is the first byte of the extension, still holding the T
    // of TOOLO set above.
    EXPECT_EQ(s.bytes()[238], 'T');  // the next field is intact
    // A shorter text must clear the rest of the field, or the old dollar signs would follow it.
    s.setText(settings::currencySymbol, "kr");
    EXPECT_EQ(s.text(settings::currencySymbol), "kr");
    EXPECT_EQ(s.bytes()[222 + 2], 0);
    EXPECT_EQ(s.bytes()[222 + 15], 0);
}

}  // namespace
}  // namespace tarvo
