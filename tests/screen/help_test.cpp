/*
 * Checks the help file format and the window that shows it. Sample pages are turned into bytes by
 * buildHelpFile, then read back directly, damaged on purpose, or handed to a Help object. The
 * window tests feed keys from a queue and read the result from video memory; when the queue runs
 * dry the input ends with the page still drawn, so a test can see what was shown.
 */
#include "screen/help.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "compiler/help_build.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "screen/sound.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::RecordingReporter;
using testing::TempDir;

// Page 1 links to 2, 3 and 9 (no such page); page 2 has no link; page 3
// links back to 1.
std::vector<HelpSourcePage> samplePages() {
    return {
        {{"CONTENTS", 0}, {"", 0}, {"Entering", 2}, {"Table", 3}, {"Nowhere", 9}},
        {{"ENTERING", 0}, {"Type and press Enter.", 0}},
        {{"TABLE", 0}, {std::string(70, 'x'), 0}, {"Back", 1}},
    };
}

TEST(HelpFile, PagesReadBackAsWritten) {
    auto pages = samplePages();
    std::vector<uint8_t> file = buildHelpFile(pages);
    auto header = readHelpHeader(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pageCount, 3);
    for (int p = 1; p <= 3; ++p) {
        HelpPage page;
        ASSERT_EQ(readHelpPage(file, p, page), HelpRead::kOk) << p;
        ASSERT_EQ(page.lines.size(), size_t(kHelpPageLines));
        for (size_t i = 0; i < page.lines.size(); ++i) {
            // A page reads back with kHelpPageLines lines whatever its source had, so lines past
            // the source's end are compared with a default HelpLine.
            HelpLine expected;
            if (i < pages[size_t(p - 1)].size())
                expected = {pages[size_t(p - 1)][i].text, pages[size_t(p - 1)][i].link};
            EXPECT_EQ(page.lines[i], expected) << p << ":" << i;
        }
    }
    HelpPage page;
    EXPECT_EQ(readHelpPage(file, 0, page), HelpRead::kRefused);
    EXPECT_EQ(readHelpPage(file, 4, page), HelpRead::kRefused);
}

TEST(HelpFile, AnEmptyPageIsRefused) {
    std::vector<uint8_t> file = buildHelpFile(samplePages());
    // indexPosition counts from 1, hence the - 1, and the 4-byte index entries run from the last
    // page to the first: page p is at (pageCount - p) * 4, so page 3 is at offset 0 and page 2 at
    // offset 4. With both entries equal, page 2 has no bytes of its own.
    auto h = *readHelpHeader(file);
    // Page 2's entry made equal to page 3's.
    const size_t entry2 = h.indexPosition - 1 + size_t(h.pageCount - 2) * 4;
    const size_t entry3 = h.indexPosition - 1 + size_t(h.pageCount - 3) * 4;
    std::copy(file.begin() + long(entry3), file.begin() + long(entry3) + 4,
              file.begin() + long(entry2));
    HelpPage page;
    EXPECT_EQ(readHelpPage(file, 2, page), HelpRead::kRefused);
    EXPECT_EQ(readHelpPage(file, 3, page), HelpRead::kOk);
}

TEST(HelpFile, LinkTexts) {
    // Spaces around the digits are accepted, but a letter after them or a number as large as 99999
    // gives 0, which stands for no link.
    const struct {
        const char* text;
        int number;
    } cases[] = {{"12", 12}, {"", 0}, {" 7", 7}, {"7 ", 7}, {"x", 0}, {"7x", 0}, {"99999", 0}};
    for (const auto& c : cases) EXPECT_EQ(helpLinkNumber(c.text), c.number) << c.text;
}

// Damaged and cut-off files never give lines from outside the file: every
// prefix of a good file, and files with bytes changed at random.
TEST(HelpFile, DamagedFilesAreRecognised) {
    const std::vector<uint8_t> good = buildHelpFile(samplePages());
    // n stops short of the full size, so each cut lacks at least the last byte, and n = 0 is the
    // empty file. Even a page whose text lies before the cut must fail.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        for (int p = 0; p <= 4; ++p) {
            HelpPage page;
            EXPECT_NE(readHelpPage(cut, p, page), HelpRead::kOk) << n << " " << p;
        }
    }
    // The fixed seed gives the same damaged files on each run, so a failure can be repeated.
    std::mt19937 random(15);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = uint8_t(random());
        for (int p = 1; p <= 3; ++p) {
            HelpPage page;
            // The changed bytes may miss this page or only alter its letters, so kOk is allowed.
            // The size must still hold: no more lines than a page has, no more text than the file
            // has bytes.
            if (readHelpPage(bad, p, page) == HelpRead::kOk) {
                EXPECT_LE(page.lines.size(), size_t(kHelpPageLines));
                size_t bytes = 0;
                for (const auto& l : page.lines) bytes += l.text.size();
                EXPECT_LE(bytes, bad.size());
            }
        }
    }
}

class HelpWindowTest : public ::testing::Test {
  protected:
    RecordingReporter reporter;
    VideoMemory video;
    RecordingSound sound;
    Screen screen{video, sound, AdapterKind::kVga};
    std::deque<KeyCode> keys;
    std::optional<std::pair<int, int>> click;
    int beeps = 0;
    int redraws = 0;
    Help help{reporter};

    void SetUp() override {
        Help::Window w;
        w.screen = &screen;
        // An empty queue gives nullopt, meaning the input ended. showHelp then returns without
        // calling redraw, so the box stays in video memory for the checks.
        w.readKey = [this]() -> std::optional<KeyCode> {
            if (keys.empty()) return std::nullopt;
            KeyCode k = keys.front();
            keys.pop_front();
            return k;
        };
        w.clickedCell = [this] { return click; };
        w.beep = [this] { ++beeps; };
        w.redraw = [this] { ++redraws; };
        help.setWindow(std::move(w));
        ASSERT_TRUE(help.openHelpBytes("C:\\LOAN.HLP", buildHelpFile(samplePages())));
    }
    std::string row(int r) {
        std::string s;
        for (int c = 1; c <= 80; ++c) s += char(video.character(r, c));
        return s;
    }
    // The page's first line, as the box shows it (the input ended there).
    std::string shownTitle() {
        // substr counts from 0 and columns from 1, so index 5 with length 64 is columns 6 to 69,
        // the text between the borders. Cutting at the first space works because the sample titles
        // are single words.
        std::string line = row(help.boxTop() + 1).substr(5, 64);
        return line.substr(0, line.find(' '));
    }
    uint8_t attributeOfLine(int index) { return video.attribute(help.boxTop() + 1 + index, 6); }
};

TEST_F(HelpWindowTest, KeysInTheWindow) {
    const struct {
        int context;
        std::vector<KeyCode> keys;
        const char* shown;  // "" when the window closed
        int beeps;
    } cases[] = {
        {0, {}, "CONTENTS", 0},   // context 0: page 1
        {99, {}, "CONTENTS", 0},  // beyond the last page
        {3, {}, "TABLE", 0},
        {1, {keys::enter}, "ENTERING", 0},  // the first link at first
        {1, {keys::down, keys::enter}, "TABLE", 0},
        {1, {keys::down, keys::down, keys::down, keys::enter}, "ENTERING", 0},  // wraps
        {1, {keys::up, keys::up, keys::enter}, "TABLE", 0},
        {1, {keys::end, keys::enter}, "CONTENTS", 1},  // no page 9: beep, stays
        {1, {keys::pageUp}, "CONTENTS", 1},            // no page 0
        {1, {keys::pageDown, keys::pageDown}, "TABLE", 0},
        {2, {keys::down}, "ENTERING", 1},  // no links to choose
        {2, {keys::enter}, "", 0},         // Enter without a link closes
        {1, {keys::escape}, "", 0},
        {1, {keys::breakKey}, "", 0},
        {1, {'x'}, "CONTENTS", 1},
    };
    // Page 1's links go to pages 2, 3 and 9, in that order, and the first is selected at the
    // start. Three Downs go to 3, 9, then around to 2; two Ups go to 9, then 3, so Enter opens
    // TABLE.
    for (const auto& c : cases) {
        keys.assign(c.keys.begin(), c.keys.end());
        beeps = 0;
        redraws = 0;
        screen.clearScreen();
        help.showHelp(c.context);
        std::string label = std::to_string(c.context) + " / " + std::to_string(c.keys.size());
        // The redraw count tells the two endings apart: closing by a key asks for one, running out
        // of input asks for none.
        if (std::string(c.shown).empty()) {
            EXPECT_EQ(redraws, 1) << label;
        } else {
            EXPECT_EQ(redraws, 0) << label;
            EXPECT_EQ(shownTitle(), c.shown) << label;
        }
        EXPECT_EQ(beeps, c.beeps) << label;
        EXPECT_FALSE(help.showing());
    }
}

TEST_F(HelpWindowTest, LinesInTheirColoursAndCutTo64) {
    keys.assign({keys::down});
    help.showHelp(1);
    EXPECT_EQ(attributeOfLine(0), screen.colour(19));
    EXPECT_EQ(attributeOfLine(2), screen.colour(20));
    EXPECT_EQ(attributeOfLine(3), screen.colour(21));  // selected after Down
    // The box runs from column 5 to 70.
    EXPECT_EQ(row(help.boxTop()).substr(4, 66).find(' '), std::string::npos);
    // The first call used up the keys, so page 3 stays on screen. Columns 6 to 70 hold 64 of the
    // 70 x's and then the right border.
    help.showHelp(3);
    EXPECT_EQ(row(help.boxTop() + 2).substr(5, 65), std::string(64, 'x') + "\xB3");
}

TEST_F(HelpWindowTest, MouseSelectsThenFollows) {
    const int linkRow = help.boxTop() + 1 + 3;  // "Table"
    // The first 800 moves the selection from the first link to the clicked line; the second, on
    // the line now selected, follows it to page 3.
    keys.assign({800, 800});
    click = std::pair<int, int>(linkRow, 10);
    help.showHelp(1);
    EXPECT_EQ(shownTitle(), "TABLE");
    keys.assign({800});
    click = std::pair<int, int>(help.boxTop() + 1, 10);  // a line without a link
    beeps = 0;
    help.showHelp(1);
    EXPECT_EQ(beeps, 1);
}

TEST_F(HelpWindowTest, HelpBoxSettingsPlaceTheWindow) {
    // The top border is on row 5, so six lines put the bottom one on row 5 + 6 + 1 = 12. Index 4
    // is column 5, where the corners stand.
    help.setBox(5, 6);
    help.showHelp(1);
    EXPECT_EQ(row(5)[4], '\xDA');
    EXPECT_EQ(row(12)[4], '\xC0');  // 6 lines between the borders
}

TEST_F(HelpWindowTest, DamagedPageClosesHelp) {
    std::vector<uint8_t> file = buildHelpFile(samplePages());
    auto h = *readHelpHeader(file);
    // Page 3 claims to start beyond the end of the file.
    const size_t entry3 = h.indexPosition - 1;
    file[entry3 + 2] = 0x7F;
    ASSERT_TRUE(help.openHelpBytes("C:\\LOAN.HLP", file));
    // Paging from page 1 towards page 3 runs into the damaged entry, which reports the message and
    // turns help off for later calls.
    keys.assign({keys::pageDown, keys::pageDown});
    help.showHelp(1);
    EXPECT_EQ(reporter.lastNumber(), kMsgNotValidInput);
    EXPECT_FALSE(help.available());
    beeps = 0;
    help.showHelp(1);
    EXPECT_EQ(beeps, 1);  // help is off now
}

TEST(HelpOpen, FoundHereOrAlongPathElseMessage7) {
    TempDir here, onPath;
    {
        auto bytes = buildHelpFile(samplePages());
        onPath.write("app.hlp", std::string(bytes.begin(), bytes.end()));
    }
    // The directory that does not exist comes first, so the search has to go on past it to find
    // app.hlp.
    Environment env = Environment::fromMap({{"PATH", "/nonexistent:" + onPath.path()}});
    DosFiles files(env, here.path());
    RecordingReporter reporter;
    files.setReporter(&reporter);
    const struct {
        const char* name;
        bool available;
        int message;
    } cases[] = {
        {"", false, 0},
        {"CUSTOMIZ.HLP", false, 0},
        {"customiz.hlp", false, 0},
        {"MISSING.HLP", false, kMsgHelpNotFound},
        {"app.hlp", true, 0},
    };
    for (const auto& c : cases) {
        reporter.shown.clear();
        Help help(reporter);
        help.openHelp(c.name, files, env);
        EXPECT_EQ(help.available(), c.available) << c.name;
        EXPECT_EQ(reporter.lastNumber(), c.message) << c.name;
    }
    // The current directory comes first.
    auto bytes = buildHelpFile({{{"MINE", 0}}});
    // This copy has one page and the one on PATH has three, so the page count tells which was
    // opened.
    here.write("APP.HLP", std::string(bytes.begin(), bytes.end()));
    Help help(reporter);
    help.openHelp("APP.HLP", files, env);
    ASSERT_TRUE(help.available());
    EXPECT_EQ(help.pageCount(), 1);
}

}  // namespace
}  // namespace tarvo
