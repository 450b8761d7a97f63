// The screen layer: adapter flags, line counts, colour sets, scrolling,
// saved rectangles, boxes and tones.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "platform/video.h"

namespace tarvo {
namespace {

// Every case passes 25 rows and leaves the third argument of detect at its default, so the table
// shows what the adapter kind alone decides.
TEST(DisplayState, FlagsOfEachAdapter) {
    struct Case {
        AdapterKind kind;
        bool vgaClass;
        int egaKind, colourAdapter;
        bool monochrome, hercules;
        uint16_t segment;
    };
    const Case cases[] = {
        {AdapterKind::kMonochrome, false, 0, 0, true, false, 0xB000},
        {AdapterKind::kCga, false, 0, 1, false, false, 0xB800},
        {AdapterKind::kEga, false, -1, 1, false, false, 0xB800},
        {AdapterKind::kVga, true, 0, 1, false, false, 0xB800},
        {AdapterKind::kMcga, true, 0, 1, false, false, 0xB800},
        {AdapterKind::kHercules, false, 0, 0, true, true, 0xB000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        DisplayState s = DisplayState::detect(c.kind, 25);
        EXPECT_EQ(s.vgaClass, c.vgaClass);
        EXPECT_EQ(s.egaKind, c.egaKind);
        EXPECT_EQ(s.colourAdapter, c.colourAdapter);
        EXPECT_EQ(s.monochrome, c.monochrome);
        EXPECT_EQ(s.hercules, c.hercules);
        EXPECT_EQ(s.videoSegment, c.segment);
        // The row count passed in is kept for VGA and MCGA only; the other kinds get 0 although
        // they were handed the same 25.
        EXPECT_EQ(s.startRows, c.vgaClass ? 25 : 0);
    }
    // An EGA found in BIOS mode 2 is the other EGA kind.
    EXPECT_EQ(DisplayState::detect(AdapterKind::kEga, 25, 2).egaKind, 1);
    EXPECT_EQ(adapterKindNamed("mono"), AdapterKind::kMonochrome);
    EXPECT_EQ(adapterKindNamed("hercules"), AdapterKind::kHercules);
    // An unknown name gives an empty optional, not some default adapter, so callers must test the
    // result before using it.
    EXPECT_FALSE(adapterKindNamed("svga").has_value());
}

// Three outcomes are told apart: the count is granted, it is refused with 0 and the rows stay at
// 25, or the adapter has one count and answers 25 to a larger request. VGA asked for 30 is
// refused, while CGA asked for 43 simply answers 25.
TEST(LineCount, EachAdapterAllowsItsCounts) {
    struct Case {
        AdapterKind kind;
        int requested;
        int answer;  // 0: refused
        int rowsAfter;
    };
    const Case cases[] = {
        {AdapterKind::kVga, 50, 50, 50},        {AdapterKind::kVga, 43, 43, 43},
        {AdapterKind::kVga, 25, 25, 25},        {AdapterKind::kVga, 30, 0, 25},
        {AdapterKind::kEga, 43, 43, 43},        {AdapterKind::kEga, 50, 0, 25},
        {AdapterKind::kEga, 25, 25, 25},        {AdapterKind::kCga, 43, 25, 25},
        {AdapterKind::kMonochrome, 50, 25, 25}, {AdapterKind::kHercules, 43, 25, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " asked " + std::to_string(c.requested));
        // A new video memory for each case keeps the rows set by one case from passing as the
        // result of the next.
        VideoMemory video;
        RecordingSound sound;
        Screen screen(video, sound, c.kind);
        EXPECT_EQ(screen.setLineCount(c.requested), c.answer);
        EXPECT_EQ(video.rows(), c.rowsAfter);
    }
}

TEST(LineCount, RefusedStoredCountFallsBackTo25) {
    VideoMemory video;
    RecordingSound sound;
    Screen ega(video, sound, AdapterKind::kEga);
    // lastScreenRow counts from zero, so 49 stores 50 lines. An EGA refuses 50 when setLineCount
    // asks for it and returns 0, but applyLineCount must end with a usable count, so it answers 25
    // and writes 24 back.
    ega.geometry().lastScreenRow = 49;
    EXPECT_EQ(ega.applyLineCount(), 25);
    EXPECT_EQ(ega.geometry().lastScreenRow, 24);
    EXPECT_EQ(video.rows(), 25);

    Screen cga(video, sound, AdapterKind::kCga);
    // 42 stands for 43 lines, a count the CGA cannot show; the stored value has to be corrected
    // here too, not just the return value.
    cga.geometry().lastScreenRow = 42;
    EXPECT_EQ(cga.applyLineCount(), 25);
    EXPECT_EQ(cga.geometry().lastScreenRow, 24);
}

TEST(LineCount, ExitRestoresTheCountAtStart) {
    VideoMemory video(50);
    RecordingSound sound;
    Screen screen(video, sound, AdapterKind::kVga, 50);
    EXPECT_EQ(screen.geometry().lastScreenRow, 49);
    EXPECT_EQ(screen.setLineCount(25), 25);
    // With the cursor hidden first, the shape check below can pass only if restoreAtExit puts the
    // cursor back as well as the rows.
    video.hideCursor();
    screen.restoreAtExit();
    EXPECT_EQ(video.rows(), 50);
    EXPECT_EQ(video.cursorShape(), cursorNormalShape);
}

TEST(ColourSets, ChosenByTheAdapterState) {
    VideoMemory video;
    RecordingSound sound;
    Screen colourScreen(video, sound, AdapterKind::kVga);
    EXPECT_EQ(colourScreen.lastActivatedSet(), ColourSet::kColour);
    EXPECT_EQ(colourScreen.colour(colour::kNormal), 0x17);
    EXPECT_EQ(colourScreen.colour(colour::kWait), 0xCF);
    // On a colour adapter, clearing this flag selects kMonochromeOnColour, which is a different
    // set from the kMonochrome one a monochrome adapter gets. The new choice is made by
    // chooseActiveSet, so it is called after the flag changes.
    colourScreen.state().colourSet = false;
    colourScreen.chooseActiveSet();
    EXPECT_EQ(colourScreen.lastActivatedSet(), ColourSet::kMonochromeOnColour);
    EXPECT_EQ(colourScreen.colour(colour::kNormal), 0x05);

    Screen mono(video, sound, AdapterKind::kMonochrome);
    EXPECT_EQ(mono.lastActivatedSet(), ColourSet::kMonochrome);
    EXPECT_EQ(mono.colour(colour::kEntryMade), 0x8F);
    EXPECT_EQ(mono.colour(22), 0x17);
    // 31 is the last index with an entry of its own; from 32 on, the lookup falls back to entry 0.
    EXPECT_EQ(mono.colour(31), 0x08);
    // Out-of-range indexes read entry 0 rather than memory beyond the table.
    EXPECT_EQ(mono.colour(32), mono.colour(0));
    EXPECT_EQ(mono.colour(-1), mono.colour(0));
}

// The stored form is three sets of 34 bytes, 102 in all. Each set holds 32 colours at offsets 0 to
// 31, then two zero bytes at 32 and 33.
TEST(ColourSets, SetsKeepTheirTwoZeroBytes) {
    StoredColourSets sets = StoredColourSets::defaults();
    ASSERT_EQ(sets.bytes().size(), 102u);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(sets.bytes()[size_t(s * 34 + 32)], 0);
        EXPECT_EQ(sets.bytes()[size_t(s * 34 + 33)], 0);
    }
    ColourTable t = sets.table(ColourSet::kMonochromeOnColour);
    t.set(5, 0x4E);
    sets.store(ColourSet::kMonochromeOnColour, t);
    // The second set starts at byte 34, so its entry 5 is byte 39.
    EXPECT_EQ(sets.bytes()[34 + 5], 0x4E);
    EXPECT_EQ(sets.bytes()[5], 0x71);  // the colour set is untouched
    // Storing a table must write the colours without disturbing the zero bytes that close the set.
    EXPECT_EQ(sets.bytes()[34 + 33], 0);
}

class ScreenOps : public ::testing::Test {
  protected:
    // Members are built in the order they are declared, and screen is constructed from video and
    // sound, so both must stay above it.
    VideoMemory video;
    RecordingSound sound;
    Screen screen{video, sound, AdapterKind::kVga};

    // Row r gets the letter A + (r - 1) and the attribute r across all 80 columns, so either one
    // tells which row a cell came from: G with attribute 7 is row 7. With 25 rows the letters do
    // not repeat.
    void fillRows() {
        for (int r = 1; r <= 25; ++r)
            screen.writeText(r, 1, uint8_t(r), std::string(80, char('A' + (r - 1) % 26)));
    }
};

TEST_F(ScreenOps, ScrollUpAndDownMoveOnlyTheWindow) {
    fillRows();
    // The arguments are top, left, bottom, right, line count and fill attribute, and a positive
    // count moves text up. Rows 7 to 10 land on 5 to 8, and rows 9 and 10 are blanked.
    screen.scroll(5, 3, 10, 8, 2, 0x07);
    EXPECT_EQ(video.character(5, 3), 'G');  // row 7 moved up to row 5
    EXPECT_EQ(video.attribute(5, 3), 7);
    EXPECT_EQ(video.character(8, 8), 'J');
    EXPECT_EQ(video.character(9, 3), ' ');
    // Row 10 held attribute 10 before, so 7 here proves that blanked rows take the attribute
    // passed to scroll.
    EXPECT_EQ(video.attribute(10, 8), 0x07);
    EXPECT_EQ(video.character(5, 2), 'E');  // outside the window
    EXPECT_EQ(video.character(5, 9), 'E');
    EXPECT_EQ(video.character(11, 3), 'K');

    // The rows are filled again because the first scroll left the window's letters out of step
    // with their row numbers.
    fillRows();
    screen.scroll(5, 1, 10, 80, -1, 0x07);
    EXPECT_EQ(video.character(5, 1), ' ');
    EXPECT_EQ(video.character(6, 1), 'E');
    EXPECT_EQ(video.character(10, 80), 'I');
    EXPECT_EQ(video.character(11, 1), 'K');
    // One call counts once however many lines it moves, so the scrolls by 2 and by -1 make two.
    EXPECT_EQ(screen.scrollCount(), 2);

    // Scrolling by the whole height blanks the window.
    fillRows();
    // Five lines is more than the two rows of the window; the excess must not reach row 4.
    screen.scroll(2, 1, 3, 80, 5, 0x07);
    EXPECT_EQ(video.character(2, 1), ' ');
    EXPECT_EQ(video.character(3, 80), ' ');
    EXPECT_EQ(video.character(4, 1), 'D');
}

TEST_F(ScreenOps, SavedRectangleComesBackExactly) {
    fillRows();
    const std::string before = dumpScreen(video) + dumpAttributes(video);
    // Rectangles are given as left, top, right, bottom, column first, unlike scroll. The buffer
    // has exactly the computed size, so the end mark 0xFFFF must fall on its last word.
    std::vector<uint16_t> buffer(size_t(Screen::savedRectangleWords(70, 3, 80, 9)));
    ASSERT_TRUE(screen.saveRectangle(70, 3, 80, 9, buffer));
    EXPECT_EQ(buffer.back(), 0xFFFF);
    EXPECT_EQ(buffer[0], VideoMemory::cellIndex(3, 70));
    // The box covers exactly the saved cells: columns 70 to 80 (width 11) and rows 3 to 9. The
    // check after it makes sure there is damage to undo.
    screen.drawBox(70, 3, 9, 11, 0x4F, true);
    EXPECT_NE(dumpScreen(video) + dumpAttributes(video), before);
    screen.restoreRectangle(buffer);
    EXPECT_EQ(dumpScreen(video) + dumpAttributes(video), before);
    EXPECT_FALSE(screen.saveError());
}

TEST_F(ScreenOps, SaveThatDoesNotFitSetsTheErrorFlag) {
    fillRows();
    const std::string before = dumpScreen(video);
    std::vector<uint16_t> small(30);  // room for two rows of 11 cells, not seven
    EXPECT_FALSE(screen.saveRectangle(70, 3, 80, 9, small));
    EXPECT_TRUE(screen.saveError());
    // What was kept is still an ended list: restoring it cannot run wild.
    screen.restoreRectangle(small);
    EXPECT_EQ(dumpScreen(video), before);
    // The error flag stays set, even through a restore, until it is cleared explicitly.
    screen.clearSaveError();
    EXPECT_FALSE(screen.saveError());
}

TEST_F(ScreenOps, BoxesOfEveryShape) {
    // The arguments are left column, top row, bottom row, width, attribute and double lines. The
    // numbers below are code page 437 line characters: 201, 187, 200 and 188 are the double
    // corners, 205 and 186 the edges.
    screen.drawBox(1, 1, 3, 4, 0x70, true);
    EXPECT_EQ(video.character(1, 1), 201);
    EXPECT_EQ(video.character(1, 2), 205);
    EXPECT_EQ(video.character(1, 4), 187);
    EXPECT_EQ(video.character(2, 1), 186);
    EXPECT_EQ(video.character(2, 2), ' ');
    EXPECT_EQ(video.character(2, 4), 186);
    EXPECT_EQ(video.character(3, 1), 200);
    EXPECT_EQ(video.character(3, 4), 188);
    EXPECT_EQ(video.attribute(3, 4), 0x70);

    // Width 2: corners only. Bottom right below the top: no middle rows.
    screen.drawBox(10, 5, 6, 2, 0x07, false);
    EXPECT_EQ(video.character(5, 10), 218);
    EXPECT_EQ(video.character(5, 11), 191);
    EXPECT_EQ(video.character(6, 10), 192);
    EXPECT_EQ(video.character(6, 11), 217);
    // Column 12 and row 7 lie just outside the box, so they catch a width or height that is one
    // too large.
    EXPECT_EQ(video.character(5, 12), ' ');
    EXPECT_EQ(video.character(7, 10), ' ');
}

TEST_F(ScreenOps, WriteFieldPadsAndCuts) {
    // The field is columns 5 to 10: two letters, then four blanks in the field's own attribute.
    // Column 11 must keep its old attribute.
    screen.writeField(2, 5, 6, 0x1F, "ab");
    EXPECT_EQ(video.character(2, 6), 'b');
    EXPECT_EQ(video.character(2, 10), ' ');
    EXPECT_EQ(video.attribute(2, 10), 0x1F);
    EXPECT_EQ(video.attribute(2, 11), 0x07);
    screen.writeField(3, 1, 3, 0x1F, "abcdef");
    EXPECT_EQ(video.character(3, 3), 'c');
    EXPECT_EQ(video.character(3, 4), ' ');
}

TEST_F(ScreenOps, BeepsAndPitches) {
    screen.errorBeep();
    screen.beepKeyword(2);
    // Four beeps are asked for but two tones are expected, because the two after this line must be
    // silent.
    screen.setBellOff(true);
    screen.errorBeep();
    screen.beepKeyword(0);
    ASSERT_EQ(sound.tones.size(), 2u);
    EXPECT_EQ(sound.tones[0], (RecordingSound::Tone{1400, 85}));
    EXPECT_EQ(sound.tones[1], (RecordingSound::Tone{3350, 85}));

    // The number is reduced to 0 to 3 before the pitch is chosen: 5 acts as 1, -1 as 3 and -4 as
    // 0. A plain % would leave -1 negative, so negative input has to be wrapped upwards.
    const std::pair<int, int> pitches[] = {{0, 520},  {1, 1040},  {2, 3350}, {3, 3600},
                                           {5, 1040}, {-1, 3600}, {-4, 520}};
    for (auto [n, hz] : pitches) EXPECT_EQ(beepPitch(n), hz) << n;
}

TEST_F(ScreenOps, SnowCheckFlipsTheColourAdapterSign) {
    EXPECT_FALSE(screen.state().snowCheck());
    screen.toggleSnowCheck();
    EXPECT_TRUE(screen.state().snowCheck());
    screen.toggleSnowCheck();
    // Two toggles must give back the original 1, since the same field also tells that a colour
    // adapter is present.
    EXPECT_EQ(screen.state().colourAdapter, 1);
}

}  // namespace
}  // namespace tarvo
