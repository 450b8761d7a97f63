/*
 * Checks the title screen's texts from their compressed section in the application file to the
 * lines shown. Writing and reading share dictionary pages that must be given back afterwards. A
 * colour name in braces at the start of a line becomes its attribute, and the bottom line gives
 * way to the application's message.
 */
#include "shell/title_screen.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Covers an empty first line, colour prefixes, a line of 300 characters, and a last line that is
// stored but replaced on the screen.
TitleTexts sampleTexts() {
    TitleTexts t;
    t[0] = "";
    t[2] = "        LOAN CALCULATOR";
    t[6] = "{Yellow}  Version 1.0";
    t[7] = "{white on blue}Press a key";
    t[10] = std::string(300, '=');
    t[24] = "own bottom line, never shown";
    return t;
}

TEST(TitleScreenTest, SectionRoundTrips) {
    HeapDictionaryPages pages;
    MemorySink sink;
    ASSERT_EQ(writeTitleTexts(sink, pages, sampleTexts()), LzwStatus::kOk);
    MemorySource source(sink.bytes());
    TitleTexts back;
    // Reading must clear lines that are empty in the section; otherwise this text would survive.
    back[3] = "stale";
    ASSERT_EQ(readTitleTexts(source, pages, back), LzwStatus::kOk);
    EXPECT_EQ(back, sampleTexts());
    EXPECT_EQ(source.position(), sink.bytes().size());
    EXPECT_EQ(pages.pagesInUse(), 0);
}

TEST(TitleScreenTest, DamagedSectionIsReportedWithEmptyLines) {
    HeapDictionaryPages pages;
    MemorySink sink;
    writeTitleTexts(sink, pages, sampleTexts());
    for (size_t cut : {size_t{0}, size_t{8}, sink.bytes().size() / 2}) {
        std::vector<uint8_t> part(sink.bytes().begin(), sink.bytes().begin() + cut);
        MemorySource source(part);
        TitleTexts back;
        EXPECT_NE(readTitleTexts(source, pages, back), LzwStatus::kOk) << cut;
        EXPECT_EQ(back[24], "") << cut;
    }
}

TEST(TitleScreenTest, ColourNamesInBracesGiveTheLineItsAttribute) {
    // The attribute is the background times 16 plus the foreground: white 15 on blue 1 gives 0x1F.
    // A prefix that is unknown, unclosed, incomplete or not at the very start stays in the text.
    struct Case {
        const char* text;
        const char* shown;
        std::optional<uint8_t> attribute;
    } cases[] = {
        {"{YELLOW}Title", "Title", 0x0E},
        {"{yellow}Title", "Title", 0x0E},
        {"{White On Blue} Title", " Title", 0x1F},
        {"{BLACK ON LIGHTGRAY}x", "x", 0x70},
        {"{grey}", "", 0x07},
        {"{PURPLE}Title", "{PURPLE}Title", std::nullopt},
        {"{RED Title", "{RED Title", std::nullopt},
        {" {RED}Title", " {RED}Title", std::nullopt},
        {"{RED ON}x", "{RED ON}x", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        TitleLine line = titleLine(c.text);
        EXPECT_EQ(line.text, c.shown) << c.text;
        EXPECT_EQ(line.attribute, c.attribute) << c.text;
    }
    // The names stand in attribute order, so a name's index is its colour.
    for (size_t i = 0; i < colourNames().size(); ++i) {
        EXPECT_EQ(colourAttributeByName(colourNames()[i]), i);
    }
}

TEST(TitleScreenTest, BottomRowShowsTheApplicationsMessage) {
    auto lines = titleScreenLines(sampleTexts(), "Copyright line from message 5");
    EXPECT_EQ(lines[6].text, "  Version 1.0");
    EXPECT_EQ(lines[6].attribute, 0x0E);
    EXPECT_EQ(lines[2].attribute, std::nullopt);
    EXPECT_EQ(lines[0].text, "");
    EXPECT_EQ(lines[24].text, "Copyright line from message 5");
}

}  // namespace
}  // namespace tarvo
