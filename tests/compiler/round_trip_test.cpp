// Build, decompile, build again: the same sections, byte for byte.
#include <gtest/gtest.h>

#include "compiler_support.h"

namespace tarvo {
namespace {

using testing::buildFile;
using testing::readBack;
using testing::readTextFile;

// Bytes of the block before the trailer.
uint32_t applicationBlockLength(const ByteVector& f) {
    const uint8_t* t = f.data() + f.size() - 8;
    return (uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24) - 1;
}

void expectSameSections(const ByteVector& a, const ByteVector& b) {
    auto sa = applicationSections(a);
    auto sb = applicationSections(b);
    ASSERT_EQ(sa.size(), sb.size());
    ASSERT_FALSE(sa.empty());
    for (size_t i = 0; i < sa.size(); ++i) {
        EXPECT_EQ(sa[i].name, sb[i].name);
        EXPECT_EQ(sa[i].size, sb[i].size) << sa[i].name;
        if (sa[i].size == sb[i].size) {
            const long base = long(a.size() - 8) - long(applicationBlockLength(a));
            const long baseB = long(b.size() - 8) - long(applicationBlockLength(b));
            EXPECT_TRUE(std::equal(a.begin() + base + sa[i].offset,
                                   a.begin() + base + sa[i].offset + sa[i].size,
                                   b.begin() + baseB + sb[i].offset))
                << "section " << sa[i].name << " differs";
        }
    }
    EXPECT_TRUE(a == b) << "the files differ";
}

void roundTrip(const std::string& source) {
    ByteVector first = buildFile(source);
    AppContents app = readBack(first);
    std::string decompiled = applicationSource(app);
    BuildResult again = buildApplicationSource(decompiled);
    ASSERT_TRUE(again.ok) << testing::diagnosticsText(again) << decompiled;
    ByteVector second;
    std::string error;
    ASSERT_TRUE(writeApplication(again.app, second, error)) << error;
    expectSameSections(first, second);
}

TEST(RoundTrip, Examples) {
    for (const char* name :
         {"/examples/loan.toml", "/examples/stock.toml", "/examples/sales.toml"}) {
        SCOPED_TRACE(name);
        roundTrip(readTextFile(std::string(TARVO_SOURCE_DIR) + name));
    }
}

// The help file's pages come back as [[help]]: the rebuilt help file is the
// same, byte for byte, and the application too.
TEST(RoundTrip, HelpPagesFromTheHelpFile) {
    for (const char* name : {"/examples/loan.toml", "/tests/compiler/help_pages.toml"}) {
        SCOPED_TRACE(name);
        BuildResult first;
        const ByteVector file =
            buildFile(readTextFile(std::string(TARVO_SOURCE_DIR) + name), &first);
        ASSERT_FALSE(first.helpFile.empty());
        HelpFileContents help;
        std::string error;
        ASSERT_TRUE(readHelpFile(first.helpFile, help, error)) << error;
        EXPECT_TRUE(help.notes.empty());
        const std::string decompiled = applicationSource(readBack(file), {}, &help.pages);
        BuildResult again = buildApplicationSource(decompiled);
        ASSERT_TRUE(again.ok) << testing::diagnosticsText(again) << decompiled;
        EXPECT_EQ(again.helpFile, first.helpFile);
        ByteVector second;
        ASSERT_TRUE(writeApplication(again.app, second, error)) << error;
        expectSameSections(file, second);
    }
}

TEST(HelpFileRead, WhatASourceCannotSayAndDamagedFiles) {
    // Two pages by hand: page 1 one line, page 2 empty (its entry is where
    // page 1 ends), then the end entry and the index, the last page first.
    const ByteVector emptyPage = {0x02, 0x00, 0x10, 0x00, 0x00, 0x00,  // 2 pages, index at 16
                                  0x03, 0x00, 'h',  'i',  0x00,        // page 1: "hi"
                                  0x0C, 0x00, 0x00, 0x00,              // the end: 12
                                  0x0C, 0x00, 0x00, 0x00,              // page 2 at 12
                                  0x07, 0x00, 0x00, 0x00};             // page 1 at 7
    const std::vector<uint8_t> badLink = buildHelpFile({{{"Next", 9}, {"", 0}}});
    const std::vector<uint8_t> built = buildHelpFile({{{"A", 2}}, {{"B"}, {""}, {"C", 1}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
        std::vector<HelpSourcePage> pages;
        size_t notes;
    };
    const Case cases[] = {
        {"lines after the text are left out, blank ones between kept",
         built,
         true,
         {{{"A", 2}}, {{"B"}, {""}, {"C", 1}}},
         0},
        {"an empty page", emptyPage, true, {{{"hi"}}, {}}, 1},
        {"a link beyond the last page is left out", badLink, true, {{{"Next", 0}}}, 1},
        {"cut short", std::vector<uint8_t>(built.begin(), built.begin() + 20), false, {}, 0},
        {"no header", {0x01}, false, {}, 0},
    };
    for (const Case& c : cases) {
        HelpFileContents read;
        std::string error;
        EXPECT_EQ(readHelpFile(c.file, read, error), c.ok) << c.what;
        EXPECT_EQ(error.empty(), c.ok) << c.what << ": " << error;
        if (!c.ok) continue;
        ASSERT_EQ(read.pages.size(), c.pages.size()) << c.what;
        for (size_t p = 0; p < c.pages.size(); ++p) {
            ASSERT_EQ(read.pages[p].size(), c.pages[p].size()) << c.what << " page " << p + 1;
            for (size_t l = 0; l < c.pages[p].size(); ++l) {
                EXPECT_EQ(read.pages[p][l].text, c.pages[p][l].text) << c.what;
                EXPECT_EQ(read.pages[p][l].link, c.pages[p][l].link) << c.what;
            }
        }
        EXPECT_EQ(read.notes.size(), c.notes) << c.what;
    }
}

// Graphs come back in readable keys where those say the block exactly, in
// bytes where they cannot (a bit no key names), and the current graph as
// the named graph it equals.
TEST(RoundTrip, GraphsInReadableKeysOrBytes) {
    const std::string source = R"toml(
[cells]
A1 = "East"
[graphs.SHARES]
current = true
type = "pie"
x = "A1..A3"
a = "B1..B3"
b = "C1"
title = "Shares \u00e9"
legends = { a = "\\A1", f = "Last" }
data-labels = { c = "D1..D3" }
label-positions = { c = "below" }
formats = { a = "lines", e = "hidden" }
grid = "vertical"
colour = true
horizontal = true
stacked = true
options = 24
flags = 1024
x-scale = { manual = true, low = -2.5, high = 1e10, indicator = false }
y-scale = { low = 3.0 }
skip = 7
x-format = "C2"
y-format = "P1"
[graphs.ZERO]
settings = "00"
)toml";
    // "00" is short: the raw form needs every byte.
    BuildResult bad = buildApplicationSource(source);
    EXPECT_FALSE(bad.ok);
    std::string hex;
    for (size_t i = 0; i < image::kGraphSettingsBytes; ++i) hex += i == 107 ? "01" : "00";
    std::string good = source;
    good.replace(good.find("\"00\""), 4, "\"" + hex + "\"");
    ByteVector first = buildFile(good);
    AppContents app = readBack(first);
    std::string decompiled = applicationSource(app);
    const size_t shares = decompiled.find("[graphs.SHARES]\ncurrent = true\n");
    ASSERT_NE(shares, std::string::npos) << decompiled;
    EXPECT_NE(decompiled.find("type = \"pie\"\n", shares), std::string::npos) << decompiled;
    EXPECT_NE(decompiled.find("formats = { a = \"lines\", e = \"hidden\" }"), std::string::npos)
        << decompiled;
    const size_t zero = decompiled.find("[graphs.ZERO]\nsettings = \"");
    EXPECT_NE(zero, std::string::npos) << decompiled;
    ASSERT_GT(zero, shares);
    const std::string sharesKeys = decompiled.substr(shares, zero - shares);
    EXPECT_EQ(sharesKeys.find("settings"), std::string::npos) << sharesKeys;
    for (const char* key : {"x-scale = { manual = true, low = -2.5, high = 10000000000.0, "
                            "indicator = false }",
                            "options = 24", "flags = 1024", "skip = 7", "x-format = \"C2\"",
                            "label-positions = { c = \"below\" }", "legends = { a = \"\\\\A1\", f"})
        EXPECT_NE(sharesKeys.find(key), std::string::npos) << key << "\n" << sharesKeys;
    EXPECT_EQ(decompiled.find("graphSettings"), std::string::npos);
    roundTrip(good);
}

// A long formula written with range names and round numbers: its text
// shown again must still fit an entry, else the source does not build.
// Print settings the readable keys cannot say (a flag stored as 5, both
// orientation bits, a high byte of the spooler options, a margin past its
// limit) come back through the raw fields, and the keys say the rest.
TEST(RoundTrip, PrintSettingsInKeysOrFields) {
    roundTrip(R"toml(
[print]
header = "Kept"
bottom-margin = 7
[sheet.fields]
printDoubleSpacing = 5
printLeftMargin = 300
[settings.fields]
spoolerOptions = 30467
)toml");
    const AppContents app = readBack(buildFile(R"toml(
[print]
bottom-margin = 7
[settings.fields]
spoolerOptions = 3
)toml"));
    const std::string source = applicationSource(app);
    EXPECT_NE(source.find("bottom-margin = 7"), std::string::npos) << source;
    EXPECT_EQ(source.find("printBottomMargin"), std::string::npos) << source;
    // Both orientation bits: no orientation key, the field instead.
    EXPECT_NE(source.find("spoolerOptions = 3"), std::string::npos) << source;
    EXPECT_EQ(source.find("orientation ="), std::string::npos) << source;
}

TEST(RoundTrip, LongFormulasWithNamesAndRoundNumbersStillFit) {
    std::string formula = "@SUM(R)*1E9";
    while (formula.size() < 220) formula += "+@MAX(R,T)/1E6-T*25E19";
    roundTrip(R"toml(
[sheet]
columns = 40
rows = 2000

[names]
R = "AA1000..AB1999"
T = "AC1500"

[cells]
A1 = ")toml" + formula +
              "\"\n");
}

TEST(RoundTrip, EverythingTheSourceCanSay) {
    roundTrip(R"toml(
[application]
title = ["{YELLOW}Top", "", "plain ÄÖ"]
help-file = "APP.HLP"
panel-text = "Panel"
password = "Secret"
compress-files = true
seal-files = true
default-menu = "none"

[settings]
decimal-point = ","
thousands-separator = "."
argument-separator = ";"
currency-symbol = "EUR"
currency-position = "after"
negative-parentheses = true
date-order = 2
time-style = 3
zero-display = "text"
zero-text = "-"

[settings.fields]
menuStyle = 1
quitConfirmation = 0

[sheet]
columns = 20
rows = 300
label-prefix = "^"
widths = { A = 20, C = 3 }
hidden = ["D"]
recalculation = "manual"
iteration = 5
protection = true

[sheet.fields]
sortRange = "A1..B9"
fillStep = 2.5

[print]
setup = "\u001B@"
header = "Head"
footer = "Foot"
range = "A1..C9"
border-rows = "1..2"
left-margin = 0
right-margin = 132
page-length = 88
double-spacing = true
destination = "LPT3"
parity = "mark"
orientation = "portrait"
fit = "page"

[print.defaults]
page-length = 72
line-feed = true

[names]
FIRST = "A1"
BLOCK = "A1..C3"

[graphs.SALES]
settings = ")toml" +
              std::string(932, '0') + R"toml("

[[links]]
file = "RATES.WK1"
name = "PRIME"
target = "B9"

[cells]
A1 = "Title"
A2 = "'same"
A3 = "'same"
A4 = "'same"
A5 = { entry = "\"hidden", format = "H", protected = false }
B1 = { entry = "1,5", format = "F2", input = true }
B2 = { entry = "+B1*2", integer = true }
B3 = { entry = "@SUM(BLOCK)", format = "C2", input = "dots" }
B4 = { format = "P1", protected = false }
B5 = 70000
B6 = "+B1"

[[menu]]
name = "&Run"
macro = "C1"
hint = "Runs it"

[[menu]]
name = "&More"
[[menu.items]]
name = "&Quit"
command = 1138
state = "macro-only"

[dialogs.ASK]
kind = "dialog"
column = 10
row = 5
width = 40
height = 10
[[dialogs.ASK.items]]
name = "&Name"
kind = "text"
binding = 12
height = 30

[messages]
5 = "Bottom line"
19 = { text = "No entry here", resident = true }
900 = "Own message"
)toml");
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// Damaged files are refused or read as far as they hold together; neither
// the reader nor the decompiler reads outside what it was given.
TEST(DamagedFiles, NeverReadOutOfBounds) {
    ByteVector good = testing::buildFile(R"toml(
[names]
N = "A1"
[[links]]
file = "F.WK1"
name = "X"
target = "B2"
[cells]
A1 = "'a"
A2 = "'a"
B1 = "+A1+1"
[[menu]]
name = "&Go"
macro = "A1"
)toml");
    AppContents intact;
    std::string why;
    ASSERT_TRUE(readApplication(good, intact, why)) << why;
    ASSERT_FALSE(applicationSource(intact).empty());
    uint32_t seed = 12345;
    int refused = 0, read = 0;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        ByteVector bad = good;
        if (round % 4 == 0) {
            bad.resize(next() % bad.size());
        } else {
            for (int k = 0; k < 1 + round % 5; ++k)
                bad[next() % bad.size()] ^= uint8_t(1 + next() % 255);
        }
        AppContents app;
        std::string error;
        if (readApplication(bad, app, error)) {
            ++read;
            // What was read decompiles to a source again.
            EXPECT_FALSE(applicationSource(app).empty()) << "round " << round;
        } else {
            ++refused;
            EXPECT_FALSE(error.empty()) << "round " << round << ": refused without a reason";
        }
        // A cut file has lost its trailer: it is never taken for whole.
        if (round % 4 == 0) {
            EXPECT_FALSE(readApplication(bad, app, error)) << "round " << round;
        }
        for (const AppSectionInfo& s : applicationSections(bad))
            EXPECT_LE(uint64_t(s.offset) + s.size, bad.size())
                << "round " << round << " " << s.name;
    }
    // Both ways out were taken.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace tarvo
