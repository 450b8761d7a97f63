// The screen-setup commands: colour sets by adapter, VID files, line
// counts, switches and the colour picker.
#include "screen/screen_setup.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/screen.h"

namespace tarvo {
namespace {

// Keeps files in memory and answers prompts from values the test sets beforehand; an empty
// optional plays the user cancelling. Messages, prompts and file prompts go to separate lists so
// that each kind can be checked alone.
class FakeHost : public ScreenSetupHost {
  public:
    std::map<std::string, std::vector<uint8_t>> files;
    std::optional<std::string> nextName;
    std::optional<int> nextNumber;
    std::vector<int> messages, prompts, filePrompts;
    int colourChanges = 0, lineChanges = 0, panelRedraws = 0;
    std::optional<int> mouseDelay;

    std::optional<std::string> promptFileName(int message, std::string_view extension) override {
        filePrompts.push_back(message);
        EXPECT_EQ(extension, "VID");
        return nextName;
    }
    std::optional<std::vector<uint8_t>> readFile(const std::string& name) override {
        // Uses find because operator[] would create an empty entry, and a missing file would then
        // look like one of zero bytes.
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    bool writeFile(const std::string& name, std::span<const uint8_t> bytes) override {
        files[name].assign(bytes.begin(), bytes.end());
        return true;
    }
    // The allowed range is checked on every call: -1 is a valid answer, so cancelling needs the
    // empty optional and cannot be a special number.
    std::optional<int> promptNumber(int message, int low, int high) override {
        messages.push_back(message);
        EXPECT_EQ(low, -1);
        EXPECT_EQ(high, 500);
        return nextNumber;
    }
    void showMessage(int number) override { messages.push_back(number); }
    void showPrompt(int message) override { prompts.push_back(message); }
    void coloursChanged() override { ++colourChanges; }
    void lineCountChanged() override { ++lineChanges; }
    void setMouseDelay(int ms) override { mouseDelay = ms; }
    void redrawPanel() override { ++panelRedraws; }
};

// The declaration order is the order of construction: video and sound come before the screen that
// is given them, and script before the keyboard that reads from it.
struct Rig {
    explicit Rig(AdapterKind kind, std::vector<KeyCode> typed = {})
        : screen(video, sound, kind), script(typed), keyboard(script) {}
    // The result tells whether the code is a setup command at all, not whether the command was
    // carried out.
    bool run(int code) { return runScreenSetupCommand(code, screen, state, host, keyboard); }

    VideoMemory video;
    RecordingSound sound;
    Screen screen;
    ScreenSetupState state;
    FakeHost host;
    ScriptedKeystrokes script;
    Keyboard keyboard;
};

// A set that does not suit the adapter is refused with a tone and changes nothing, yet run still
// returns true because the code was recognised. Codes 3039 and 3088 lie just outside the commands
// and return false.
TEST(ScreenSetup, ColourSetsFollowTheAdapter) {
    Rig mono(AdapterKind::kMonochrome);
    EXPECT_TRUE(mono.run(3040));
    EXPECT_TRUE(mono.run(3041));
    EXPECT_EQ(mono.sound.tones.size(), 2u);  // both refused
    EXPECT_EQ(mono.host.colourChanges, 0);
    EXPECT_TRUE(mono.run(3042));
    EXPECT_EQ(mono.screen.lastActivatedSet(), ColourSet::kMonochrome);
    EXPECT_EQ(mono.host.colourChanges, 1);

    Rig vga(AdapterKind::kVga);
    vga.run(3041);
    EXPECT_FALSE(vga.screen.state().colourSet);
    EXPECT_EQ(vga.screen.colour(0), 0x05);
    vga.run(3042);
    EXPECT_EQ(vga.sound.tones.size(), 1u);
    vga.run(3040);
    EXPECT_TRUE(vga.screen.state().colourSet);
    EXPECT_EQ(vga.screen.colour(0), 0x17);
    EXPECT_FALSE(vga.run(3039));
    EXPECT_FALSE(vga.run(3088));
}

TEST(ScreenSetup, VidFilesRoundTripAndKeepTheActiveSet) {
    Rig s(AdapterKind::kVga);
    s.host.nextName = "C:\\COLOURS.VID";
    s.run(3044);
    // The file is three sets of 34 bytes: the colour set at offset 0, monochrome-on-colour at 34
    // and monochrome at 68, 102 bytes in all.
    ASSERT_EQ(s.host.files["C:\\COLOURS.VID"].size(), 102u);
    EXPECT_EQ(s.host.filePrompts, std::vector<int>{20});

    std::vector<uint8_t> file = s.host.files["C:\\COLOURS.VID"];
    file[0] = 0x1A;       // colour set, entry 0
    file[34 + 0] = 0x2B;  // monochrome-on-colour set, entry 0
    s.host.files["C:\\NEW.VID"] = file;
    s.host.nextName = "C:\\NEW.VID";
    // Loading replaces the stored sets but keeps the choice between them. With
    // monochrome-on-colour active, entry 0 comes from byte 34 (0x2B); after switching to the
    // colour set the same file gives byte 0 (0x1A).
    s.run(3041);  // monochrome-on-colour active before loading
    s.run(3043);
    EXPECT_EQ(s.screen.lastActivatedSet(), ColourSet::kMonochromeOnColour);
    EXPECT_EQ(s.screen.colour(0), 0x2B);
    s.run(3040);
    s.run(3043);
    EXPECT_EQ(s.screen.colour(0), 0x1A);

    // A file of the wrong size changes nothing.
    s.host.files["C:\\SHORT.VID"] = std::vector<uint8_t>(101, 0x44);
    s.host.nextName = "C:\\SHORT.VID";
    const StoredColourSets before = s.screen.storedSets();
    const int changes = s.host.colourChanges;
    s.run(3043);
    EXPECT_EQ(s.screen.storedSets(), before);
    EXPECT_EQ(s.host.colourChanges, changes);
    // Nor does a file that cannot be read, or a cancelled prompt.
    s.host.nextName = "C:\\MISSING.VID";
    s.run(3043);
    s.host.nextName.reset();
    s.run(3043);
    EXPECT_EQ(s.screen.storedSets(), before);

    // On a monochrome adapter the monochrome set comes in.
    Rig mono(AdapterKind::kHercules);
    mono.host.files["C:\\NEW.VID"] = file;
    file[68] = 0x0C;
    // The map holds a copy of the vector, so the byte changed at offset 68 reaches the host only
    // when the file is stored again.
    mono.host.files["C:\\NEW.VID"] = file;
    mono.host.nextName = "C:\\NEW.VID";
    mono.run(3043);
    EXPECT_EQ(mono.screen.lastActivatedSet(), ColourSet::kMonochrome);
    EXPECT_EQ(mono.screen.colour(0), 0x0C);
}

// The three codes ask for 50, 43 and 25 lines. VGA takes them all, EGA refuses 50, and CGA refuses
// 43 as well. A refusal shows message 14, keeps the present count and does not report a line
// change. The last screen row counts from 0, so 50 lines give 49.
TEST(ScreenSetup, LineCountsByAdapter) {
    Rig vga(AdapterKind::kVga);
    vga.run(3049);
    EXPECT_EQ(vga.video.rows(), 50);
    EXPECT_EQ(vga.screen.geometry().lastScreenRow, 49);
    vga.run(3048);
    EXPECT_EQ(vga.video.rows(), 43);
    vga.run(3047);
    EXPECT_EQ(vga.video.rows(), 25);
    EXPECT_EQ(vga.host.lineChanges, 3);

    Rig ega(AdapterKind::kEga);
    ega.run(3049);
    EXPECT_EQ(ega.video.rows(), 25);
    EXPECT_EQ(ega.host.messages, std::vector<int>{14});
    EXPECT_EQ(ega.sound.tones.size(), 1u);
    ega.run(3048);
    EXPECT_EQ(ega.video.rows(), 43);

    Rig cga(AdapterKind::kCga);
    cga.run(3048);
    EXPECT_EQ(cga.video.rows(), 25);
    EXPECT_EQ(cga.host.messages, std::vector<int>{14});
    EXPECT_EQ(cga.host.lineChanges, 0);
}

// The codes do not pair up alike: 3050 and 3051 turn the first switch on and off, while for the
// second 3053 is on and 3052 is off.
TEST(ScreenSetup, SwitchesMouseAndBlink) {
    Rig s(AdapterKind::kVga);
    s.run(3050);
    EXPECT_TRUE(s.state.dialogSwitch[0]);
    s.run(3051);
    EXPECT_FALSE(s.state.dialogSwitch[0]);
    s.run(3053);
    EXPECT_TRUE(s.state.dialogSwitch[1]);
    s.run(3052);
    EXPECT_FALSE(s.state.dialogSwitch[1]);
    s.run(3046);
    EXPECT_FALSE(s.state.mouseArrows);
    EXPECT_EQ(s.host.panelRedraws, 1);
    // A delay of -1 is accepted as a real answer, kept in the state and passed on to the host.
    s.host.nextNumber = -1;
    s.run(3045);
    EXPECT_EQ(s.state.mouseDelay, -1);
    EXPECT_EQ(s.host.mouseDelay, -1);
    EXPECT_TRUE(s.run(3087));

    // The command acts on the entry edited last, so the test sets that first. It adds the top bit
    // to the attribute, 0x71 | 0x80 = 0xF1, in the active table and in the stored colour set
    // alike, so that the change survives switching sets.
    s.state.editedEntry = 5;
    s.run(3086);
    EXPECT_EQ(s.screen.colour(5), 0x71 | 0x80);
    EXPECT_EQ(s.screen.storedSets().table(ColourSet::kColour)[5], 0xF1);
}

// The entries do not follow the order of the codes, so the mapping cannot be worked out by
// subtraction. A code that names no entry gives -1; 3086 is one, as it works on the entry edited
// before.
TEST(ScreenSetup, EditedEntriesByCode) {
    const std::pair<int, int> codes[] = {{3054, 0},  {3058, 14}, {3061, 12}, {3063, 23},
                                         {3069, 18}, {3070, 7},  {3072, 17}, {3073, 9},
                                         {3074, 11}, {3075, 19}, {3077, 21}, {3078, 24},
                                         {3085, 31}, {3086, -1}, {3053, -1}};
    for (auto [code, entry] : codes) EXPECT_EQ(setupCommandEntry(code), entry) << code;
}

TEST(ScreenSetup, ColourPickerSetsBackgroundAndForeground) {
    // Background: Down twice from the entry's own (1) to 3, Enter; then
    // foreground "1" "4" picks 14.
    Rig s(AdapterKind::kVga, {keys::down, keys::down, keys::enter, '1', '4'});
    // Both characters and attributes are kept, so a list that left only its colours behind would
    // be noticed too. The fake host does not repaint on a colour change, so the picker itself must
    // put back what it covered.
    const std::string before = dumpScreen(s.video) + dumpAttributes(s.video);
    s.run(3054);  // entry 0
    // Entry 0 starts as 0x17, so the background list opens on 1. The two choices are joined as 3 *
    // 16 + 14 = 0x3E, background in the high half and foreground in the low.
    EXPECT_EQ(s.screen.colour(0), 0x3E);
    EXPECT_EQ(s.screen.storedSets().table(ColourSet::kColour)[0], 0x3E);
    EXPECT_EQ(s.host.prompts, (std::vector<int>{11, 12}));
    EXPECT_EQ(s.state.editedEntry, 0);
    EXPECT_EQ(dumpScreen(s.video) + dumpAttributes(s.video), before);  // list taken away
}

// The list wraps at both ends: with 8 lines, Up from 0 gives 7 and Down from 7 gives 0. A digit
// that can only mean one line chooses it at once. A wrong key beeps and leaves the current line
// alone, so Enter after '9' and 'x' still takes 0. Escape, Break and the end of the input all give
// an empty result.
TEST(ScreenSetup, ColourPickerKeys) {
    struct Case {
        std::vector<KeyCode> typed;
        std::optional<int> chosen;
        int beeps;
    };
    const Case cases[] = {
        {{keys::up, keys::enter}, 7, 0},  // from 0 up wraps to the last line
        {{keys::end, keys::down, keys::enter}, 0, 0},
        {{keys::pageDown, keys::home, keys::enter}, 0, 0},
        {{'5'}, 5, 0},
        {{'9', 'x', keys::enter}, 0, 2},  // no line 9 in the list of 8
        {{keys::escape}, std::nullopt, 0},
        {{keys::breakKey}, std::nullopt, 0},
        {{}, std::nullopt, 0},  // input ends
    };
    for (const Case& c : cases) {
        Rig s(AdapterKind::kVga, c.typed);
        EXPECT_EQ(pickColourLine(s.screen, s.keyboard, 8, 0x07, -1), c.chosen);
        EXPECT_EQ(static_cast<int>(s.sound.tones.size()), c.beeps);
    }
    // In the 16-line list "1" waits for a second digit; Enter takes 1.
    Rig one(AdapterKind::kVga, {'1', keys::enter});
    EXPECT_EQ(pickColourLine(one.screen, one.keyboard, 16, 0x00, 2), 1);
    Rig fifteen(AdapterKind::kVga, {'1', '5'});
    EXPECT_EQ(pickColourLine(fifteen.screen, fifteen.keyboard, 16, 0x00, 2), 15);
}

// Enter accepts a background in the first list and Escape leaves the second. The entry is written
// only when both halves are chosen, so it stays 0x1F and no colour change is reported.
TEST(ScreenSetup, CancelledPickerLeavesTheEntry) {
    Rig s(AdapterKind::kVga, {keys::enter, keys::escape});
    s.run(3055);
    EXPECT_EQ(s.screen.colour(1), 0x1F);
    EXPECT_EQ(s.host.colourChanges, 0);
}

TEST(ScreenSetup, PickerListShowsSamplesInTheirColours) {
    // With no keys the keyboard presents the screen it waits on: the list.
    Rig s(AdapterKind::kVga);
    std::string shown;
    std::string attrs;
    // The list is gone again when pickColourLine returns, so the screen must be copied from inside
    // the wait.
    s.keyboard.setBeforeWait([&] {
        shown = dumpScreen(s.video);
        attrs = dumpAttributes(s.video);
    });
    pickColourLine(s.screen, s.keyboard, 8, 0x1F, -1);
    // Lines from row 5, columns 66-77; line 2 shows XXXXXX in background 2
    // with the entry's foreground F.
    const size_t lineStart = size_t(6) * 81 + 65;  // row 7, column 66
    EXPECT_EQ(shown.substr(lineStart, 10), "  2 XXXXXX");
    EXPECT_EQ(attrs.substr(size_t(6) * 161 + 2 * 69, 2), "2F");
    // The current line (the entry's background, 1) in entry 4's colour.
    EXPECT_EQ(attrs.substr(size_t(5) * 161 + 2 * 65, 2), "07");
}

}  // namespace
}  // namespace tarvo

#include "core/app_layout.h"
#include "screen/display_settings.h"

namespace tarvo {
namespace {

TEST(ScreenSettings, ReadFromAndWrittenToTheSettingsRecord) {
    // The stored value may be a line count or the number of the last line: 24, 42 and 49 become
    // 25, 43 and 50. Zero, as in an empty record, gives 25, and another count such as 30 is passed
    // through.
    const std::pair<int, int> rows[] = {{0, 25},  {24, 25}, {25, 25}, {42, 43},
                                        {43, 43}, {49, 50}, {50, 50}, {30, 30}};
    for (auto [stored, wanted] : rows) EXPECT_EQ(requestedScreenRows(stored), wanted) << stored;

    ApplicationSettings record;
    auto sets = record.span(settings::colourSets);
    const StoredColourSets stock = StoredColourSets::defaults();
    auto defaults = stock.bytes();
    // The record is filled with the built-in sets before one byte is changed, so that entry 0 is
    // the only difference and no set is all zeros.
    std::copy(defaults.begin(), defaults.end(), sets.begin());
    sets[0] = 0x1E;
    record.set(settings::screenRows, 50);
    record.set(settings::wideLayout, 1);
    record.set(settings::indicatorOnTopLine, 1);
    record.set(settings::mouseArrows, 0);
    record.set(settings::mouseRepeatDelay, 120);

    VideoMemory video;
    RecordingSound sound;
    Screen screen(video, sound, AdapterKind::kVga);
    WorksheetView view;
    PanelSettings panel;
    ScreenSetupState setup;
    applyScreenSettings(record, screen, view, panel, setup);
    EXPECT_EQ(screen.colour(0), 0x1E);
    EXPECT_EQ(video.rows(), 50);
    EXPECT_TRUE(view.wideLayout);
    EXPECT_TRUE(panel.indicatorOnTopLine);
    EXPECT_FALSE(panel.mouseArrows);
    EXPECT_EQ(setup.mouseDelay, 120);

    // An EGA cannot give 50 lines: 25 it is.
    Screen ega(video, sound, AdapterKind::kEga);
    // The same record with its 50 lines is applied to the smaller adapter. Both screens share one
    // video memory, so its row count drops from 50 to 25 here.
    applyScreenSettings(record, ega, view, panel, setup);
    EXPECT_EQ(video.rows(), 25);
    EXPECT_EQ(ega.geometry().lastScreenRow, 24);

    // The chosen stored set becomes the active table, whatever the built-in
    // one holds; the monochrome adapter takes the monochrome set.
    ApplicationSettings custom;
    auto customSets = custom.span(settings::colourSets);
    // Fills the first and third sets with values no built-in table would give throughout, and
    // leaves the middle set at zero. The last two bytes of each filled set are left out, as the
    // loop below looks at colour entries only.
    std::fill(customSets.begin(), customSets.begin() + kColourSetBytes - 2, 0x2E);
    std::fill(customSets.begin() + 2 * kColourSetBytes, customSets.end() - 2, 0x70);
    WorksheetView otherView;
    PanelSettings otherPanel;
    ScreenSetupState otherSetup;
    Screen colour(video, sound, AdapterKind::kVga);
    applyScreenSettings(custom, colour, otherView, otherPanel, otherSetup);
    Screen mono(video, sound, AdapterKind::kMonochrome);
    applyScreenSettings(custom, mono, otherView, otherPanel, otherSetup);
    for (int i = 0; i < colour::kEntries; ++i) {
        EXPECT_EQ(colour.colour(i), 0x2E) << i;
        EXPECT_EQ(mono.colour(i), 0x70) << i;
    }
    // The monochrome-on-colour set was left all zeros: the built-in one.
    EXPECT_EQ(colour.storedSets().table(ColourSet::kMonochromeOnColour),
              stock.table(ColourSet::kMonochromeOnColour));
    // A file with no sets at all: the built-in tables, monochrome entry 0
    // included.
    Screen bare(video, sound, AdapterKind::kMonochrome);
    applyScreenSettings(ApplicationSettings{}, bare, otherView, otherPanel, otherSetup);
    EXPECT_EQ(bare.colour(colour::kNormal), 0x05);
    EXPECT_EQ(bare.colours(), stock.table(ColourSet::kMonochrome));

    ApplicationSettings written;
    setup.dialogSwitch[1] = true;
    // The 50 comes from the first Screen object itself: the shared video memory was set to 25
    // lines by the EGA screen above. The delay of 120 has travelled from the first record through
    // setup into the new one.
    storeScreenSettings(written, screen, panel, setup);
    EXPECT_EQ(written.get(settings::screenRows), 50);
    EXPECT_EQ(written.get(settings::colourSets)[0], 0x1E);
    EXPECT_EQ(written.get(settings::dialogSwitch, 1), 1);
    EXPECT_EQ(written.get(settings::mouseRepeatDelay), 120);
}

}  // namespace
}  // namespace tarvo
