// The text screen as the rest of the system sees it: the display adapter and
// its state flags, the line count, the screen geometry, the active colour
// table, and the primitives every drawing routine goes through (text and
// attribute writes, repeated cells, scrolling, saved rectangles, boxes, the
// cursor and the beep). Drawing lands in video memory; a backend shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/video.h"
#include "screen/colour_table.h"
#include "screen/sound.h"

namespace tarvo {

enum class AdapterKind : std::uint8_t {
    kMonochrome = 1,
    kCga = 2,
    kEga = 3,
    kVga = 4,
    kMcga = 5,
    kHercules = 16,
};

// The kind named on the command line: vga, ega, cga, mono, hercules (and
// mcga); nothing for any other name.
std::optional<AdapterKind> adapterKindNamed(std::string_view name);

struct DisplayState {
    AdapterKind adapter = AdapterKind::kVga;
    bool vgaClass = false;
    int egaKind = 0;        // 0 no EGA, -1 EGA, +1 EGA started in BIOS mode 2
    int colourAdapter = 0;  // 1 colour; -1 colour with the snow check on
    bool monochrome = false;
    bool hercules = false;
    bool colourSet = true;  // the colour set rather than monochrome-on-colour
    std::uint8_t startMode = 3;
    std::uint8_t startRows = 0;  // VGA class only
    std::uint16_t videoSegment = 0xB800;

    // The flags an adapter of `kind` gives, found in BIOS mode `startMode`
    // with `startRows` text rows.
    static DisplayState detect(AdapterKind kind, int startRows = 25, std::uint8_t startMode = 0);
    bool snowCheck() const { return colourAdapter < 0; }
};

struct ScreenGeometry {
    int screenColumns = tarvo::screenColumns;
    int lastScreenRow = 24;
    int usableColumns = 80;
    int lastUsableRow = 24;
    int panelLines = 4;
    int borderWidth = 4;

    int statusRow() const { return lastUsableRow + 1; }
};

class Screen {
  public:
    // The adapter is detected once, here; the active colours are chosen and
    // the line count at start is in force.
    Screen(VideoMemory& video, Sound& sound, AdapterKind adapter, int startRows = 25);

    VideoMemory& video() { return video_; }
    const VideoMemory& video() const { return video_; }
    DisplayState& state() { return state_; }
    const DisplayState& state() const { return state_; }
    ScreenGeometry& geometry() { return geometry_; }
    const ScreenGeometry& geometry() const { return geometry_; }

    // --- colours
    const ColourTable& colours() const { return colours_; }
    ColourTable& colours() { return colours_; }
    std::uint8_t colour(int index) const { return colours_[index]; }
    StoredColourSets& storedSets() { return stored_; }
    const StoredColourSets& storedSets() const { return stored_; }
    void setStoredSets(const StoredColourSets& sets) { stored_ = sets; }
    // The set chosen by the adapter state: monochrome when `monochrome`,
    // else the colour set when `colourSet`, else monochrome-on-colour.
    ColourSet setForState() const;
    // Copies the set chosen by the state over the active table.
    void chooseActiveSet();
    // Makes `set` active and remembers it as the set edits go back to.
    void activateSet(ColourSet set);
    ColourSet lastActivatedSet() const { return lastSet_; }

    // --- line count
    // Asks for `rows` text rows (0: the count at start). Returns the count
    // in force afterwards, or 0 when the adapter refuses the request.
    // Adapters that are neither EGA nor VGA class always answer 25.
    int setLineCount(int rows);
    // Applies the count the geometry holds (`lastScreenRow` + 1); a refused
    // count becomes 25 lines.
    int applyLineCount();
    // Sets the text mode again (after a graph or a shell) with the current
    // line count.
    void setTextMode();
    // On the way out: cursor shown, the line count at start back.
    void restoreAtExit();

    // --- output
    void clearScreen();
    void writeText(int row, int column, std::uint8_t attribute, std::string_view cp437) {
        video_.writeText(row, column, attribute, cp437);
    }
    void fillAttribute(int row, int column, int count, std::uint8_t attribute) {
        video_.fillAttribute(row, column, count, attribute);
    }
    void writeRepeated(std::uint16_t cellValue, int count, int row, int column) {
        video_.writeRepeated(cellValue, count, row, column);
    }
    // `text` padded with blanks (or cut) to exactly `width` cells.
    void writeField(int row, int column, int width, std::uint8_t attribute, std::string_view cp437);
    // The BIOS scroll of a window of the screen by `lines` rows: up for a
    // positive count, down for a negative one; rows moved in are blank in
    // `attribute`. A count as large as the window blanks it.
    void scroll(int top, int left, int bottom, int right, int lines, std::uint8_t attribute);
    // How many scrolls ran; the redraw tests count them.
    int scrollCount() const { return scrolls_; }

    // --- saved rectangles
    // Copies the cells of the rectangle into `buffer` as runs, one per row:
    // the run's cell index, its length, then its cells; 0xFFFF ends the
    // list. When the list does not fit, the error flag is set, as much as
    // fits is kept (still ended) and false comes back: such a save is not
    // to be restored.
    bool saveRectangle(int left, int top, int right, int bottom, std::span<std::uint16_t> buffer);
    // Writes saved runs back.
    void restoreRectangle(std::span<const std::uint16_t> buffer);
    // Words a save of the rectangle needs.
    static int savedRectangleWords(int left, int top, int right, int bottom);
    bool saveError() const { return saveError_; }
    void clearSaveError() { saveError_ = false; }

    // --- boxes
    // A box `width` columns wide from (top, left) to row `bottom`.
    void drawBox(int left, int top, int bottom, int width, std::uint8_t attribute, bool doubleLine);

    // --- cursor (the previous shape comes back)
    void setCursor(int row, int column) { video_.setCursorPosition(row, column); }
    std::uint16_t hideCursor() { return video_.hideCursor(); }
    std::uint16_t showCursor() { return video_.showCursor(); }

    // --- sound
    void tone(int hertz, int milliseconds);
    // The refusal beep; silent while the bell is off.
    void errorBeep();
    // The BEEP keyword's tone for argument `n`; silent while the bell is off.
    void beepKeyword(int n);
    bool bellOff() const { return bellOff_; }
    void setBellOff(bool off) { bellOff_ = off; }

    // Ctrl-F10: the retrace wait on colour adapters that need it.
    void toggleSnowCheck() { state_.colourAdapter = -state_.colourAdapter; }

  private:
    VideoMemory& video_;
    Sound& sound_;
    DisplayState state_;
    ScreenGeometry geometry_;
    ColourTable colours_;
    StoredColourSets stored_ = StoredColourSets::defaults();
    ColourSet lastSet_ = ColourSet::kColour;
    int startCount_ = 25;
    int scrolls_ = 0;
    bool saveError_ = false;
    bool bellOff_ = false;
};

}  // namespace tarvo
