/*
 * Turns an adapter kind and a starting line count into state flags, a geometry and an active
 * colour table, then draws text, boxes, scrolls and saved rectangles as cells in video memory. The
 * constructor settles the flags first, because the line count and the colour set are both chosen
 * from them. Later line count requests go through setLineCount, which checks them against the same
 * flags. The active table is a copy of one stored set, and lastSet_ records which one. Rows and
 * columns count from 1, and right and bottom edges are included.
 */
#include "screen/screen.h"

#include <algorithm>
#include <string>

#include "platform/screen_backend.h"

namespace tarvo {

// The remainder picks the pitch, so 6 gives 6 % 4 = 2 and 3350. A negative remainder falls to the
// default: -1 gives 3600, while -4 gives 520.
int beepPitch(int n) {
    switch (n % 4) {
        case 0:
            return 520;
        case 1:
            return 1040;
        case 2:
            return 3350;
        default:
            return 3600;
    }
}

// Pitch and length are dropped: any tone becomes the backend's one bell.
void BellSound::tone(int, int) {
    backend_.bell();
}

// The match is exact and case-sensitive, so "VGA" gives nothing.
std::optional<AdapterKind> adapterKindNamed(std::string_view name) {
    if (name == "vga") return AdapterKind::kVga;
    if (name == "ega") return AdapterKind::kEga;
    if (name == "cga") return AdapterKind::kCga;
    if (name == "mono") return AdapterKind::kMonochrome;
    if (name == "hercules") return AdapterKind::kHercules;
    if (name == "mcga") return AdapterKind::kMcga;
    return std::nullopt;
}

DisplayState DisplayState::detect(AdapterKind kind, int startRows, std::uint8_t startMode) {
    DisplayState s;
    s.adapter = kind;
    switch (kind) {
        case AdapterKind::kCga:
            s.colourAdapter = 1;
            break;
        case AdapterKind::kEga:
            s.egaKind = -1;
            s.colourAdapter = 1;
            break;
        case AdapterKind::kVga:
        case AdapterKind::kMcga:
            s.vgaClass = true;
            s.colourAdapter = 1;
            break;
        case AdapterKind::kHercules:
            s.hercules = true;
            s.monochrome = true;
            break;
        default:
            s.monochrome = true;
            break;
    }
    // Mode 0 means the caller named none, so the monochrome flag just set decides it. This must
    // come before the segment is chosen, since mode 7 alone selects 0xB000.
    if (startMode == 0) startMode = s.monochrome ? 7 : 3;
    s.startMode = startMode;
    s.videoSegment = startMode == 7 ? 0xB000 : 0xB800;
    if (s.vgaClass) s.startRows = static_cast<std::uint8_t>(startRows);
    if (startMode == 2 && s.egaKind != 0) s.egaKind = 1;
    return s;
}

Screen::Screen(VideoMemory& video, Sound& sound, AdapterKind adapter, int startRows)
    : video_(video), sound_(sound) {
    // An invalid count is replaced before detect stores it, because setLineCount(0) later reads it
    // back from the state.
    if (!VideoMemory::validRowCount(startRows)) startRows = VideoMemory::kDefaultRows;
    state_ = DisplayState::detect(adapter, startRows);
    // Only EGA and VGA class adapters have more than 25 lines to begin with.
    startCount_ = state_.vgaClass ? startRows : VideoMemory::kDefaultRows;
    if (video_.rows() != startCount_) video_.setRows(startCount_);
    geometry_.lastScreenRow = startCount_ - 1;
    geometry_.lastUsableRow = geometry_.lastScreenRow;
    // Needs state_ filled in, since setForState reads its flags.
    chooseActiveSet();
}

ColourSet Screen::setForState() const {
    if (state_.monochrome) return ColourSet::kMonochrome;
    return state_.colourSet ? ColourSet::kColour : ColourSet::kMonochromeOnColour;
}

void Screen::chooseActiveSet() {
    lastSet_ = setForState();
    colours_ = stored_.table(lastSet_);
}

// Leaves state_.colourSet alone, so a later chooseActiveSet can switch back to another set unless
// the caller changes that flag too.
void Screen::activateSet(ColourSet set) {
    lastSet_ = set;
    colours_ = stored_.table(set);
}

int Screen::setLineCount(int rows) {
    // With neither EGA nor VGA class the video rows are not touched; the answer is 25 even for a
    // request of 43.
    if (state_.egaKind == 0 && !state_.vgaClass) return VideoMemory::kDefaultRows;
    if (rows == 0) rows = state_.vgaClass ? state_.startRows : startCount_;
    // 43 lines need EGA or VGA class, 50 only VGA class, and 25 suits both. A refusal returns 0
    // before video memory is changed.
    const bool allowed = rows == 43 || (state_.vgaClass && (rows == 50 || rows == 25)) ||
                         (state_.egaKind != 0 && rows == 25);
    if (!allowed) return 0;
    video_.setRows(rows);
    return rows;
}

int Screen::applyLineCount() {
    int rows = setLineCount(geometry_.lastScreenRow + 1);
    // Only EGA and VGA class adapters can refuse, and both accept 25, so the second request
    // succeeds and the row computed below is never -1.
    if (rows == 0) {
        geometry_.lastScreenRow = 24;
        rows = setLineCount(25);
    }
    // Adapters with one line count keep it whatever was asked.
    geometry_.lastScreenRow = rows - 1;
    return rows;
}

void Screen::setTextMode() {
    if (video_.rows() != geometry_.lastScreenRow + 1) applyLineCount();
}

void Screen::restoreAtExit() {
    video_.showCursor();
    int rows = setLineCount(0);
    // The geometry follows only when the starting count was accepted; a refusal would otherwise
    // make the last row -1.
    if (rows > 0) geometry_.lastScreenRow = rows - 1;
}

void Screen::clearScreen() {
    video_.clear(colour(colour::kNormal));
}

void Screen::writeField(int row, int column, int width, std::uint8_t attribute,
                        std::string_view cp437) {
    if (width <= 0) return;
    // Text of exactly the field's width takes this path too, so the padding below has at least one
    // cell to fill. A 4-character text in a field of 12 gets 8 blanks.
    if (static_cast<int>(cp437.size()) >= width) {
        video_.writeText(row, column, attribute, cp437.substr(0, static_cast<size_t>(width)));
        return;
    }
    video_.writeText(row, column, attribute, cp437);
    const int n = static_cast<int>(cp437.size());
    video_.writeRepeated(videoCell(' ', attribute), width - n, row, column + n);
}

void Screen::scroll(int top, int left, int bottom, int right, int lines, std::uint8_t attribute) {
    top = std::max(top, 1);
    left = std::max(left, 1);
    bottom = std::min(bottom, video_.rows());
    right = std::min(right, video_.columns());
    // A window clipped away entirely draws nothing and is not counted as a scroll.
    if (top > bottom || left > right) return;
    ++scrolls_;
    const int height = bottom - top + 1;
    const int width = right - left + 1;
    const std::uint16_t blank = videoCell(' ', attribute);
    const int moved = lines > 0 ? lines : -lines;
    // A count of 0 blanks the whole window, as does one that would move every row out.
    if (lines == 0 || moved >= height) {
        for (int r = top; r <= bottom; ++r) video_.writeRepeated(blank, width, r, left);
        return;
    }
    auto copyRow = [&](int from, int to) {
        for (int c = left; c <= right; ++c) video_.setCell(to, c, video_.cell(from, c));
    };
    // Copying starts at the edge the rows move towards, so no row is overwritten before it has
    // been read. For rows 5 to 10 scrolled up by 2, row 7 goes to 5 and so on to 10 into 8, then
    // rows 9 and 10 are blanked.
    if (lines > 0) {
        for (int r = top; r + moved <= bottom; ++r) copyRow(r + moved, r);
        for (int r = bottom - moved + 1; r <= bottom; ++r)
            video_.writeRepeated(blank, width, r, left);
    } else {
        for (int r = bottom; r - moved >= top; --r) copyRow(r - moved, r);
        for (int r = top; r < top + moved; ++r) video_.writeRepeated(blank, width, r, left);
    }
}

// Each row takes its cells plus two words for index and length, and one end mark closes the list.
// An empty rectangle still needs that mark. Eight rows of 12 cells take 8 * 14 + 1 = 113 words.
int Screen::savedRectangleWords(int left, int top, int right, int bottom) {
    if (right < left || bottom < top) return 1;
    return (bottom - top + 1) * (right - left + 1 + 2) + 1;
}

bool Screen::saveRectangle(int left, int top, int right, int bottom,
                           std::span<std::uint16_t> buffer) {
    if (buffer.empty()) {
        saveError_ = true;
        return false;
    }
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, video_.columns());
    bottom = std::min(bottom, video_.rows());
    size_t at = 0;
    const size_t room = buffer.size() - 1;  // the end mark always fits
    bool complete = true;
    for (int r = top; r <= bottom && complete; ++r) {
        const int width = right - left + 1;
        if (width <= 0) break;
        // A row is saved whole or not at all, so a list cut short still holds only complete runs.
        if (at + 2 + static_cast<size_t>(width) > room) {
            complete = false;
            break;
        }
        buffer[at++] = static_cast<std::uint16_t>(VideoMemory::cellIndex(r, left));
        buffer[at++] = static_cast<std::uint16_t>(width);
        for (int c = left; c <= right; ++c) buffer[at++] = video_.cell(r, c);
    }
    buffer[at] = 0xFFFF;
    // The flag stays set through later successful saves until clearSaveError is called.
    if (!complete) saveError_ = true;
    return complete;
}

void Screen::restoreRectangle(std::span<const std::uint16_t> buffer) {
    size_t at = 0;
    const int cells = video_.cellCount();
    while (at < buffer.size() && buffer[at] != 0xFFFF) {
        if (at + 1 >= buffer.size()) return;
        const int index = buffer[at];
        const int count = buffer[at + 1];
        at += 2;
        // A run that claims more cells than the buffer holds ends the restore before any of its
        // cells are written.
        if (at + static_cast<size_t>(count) > buffer.size()) return;
        for (int i = 0; i < count; ++i, ++at) {
            const int cell = index + i;
            // Cells beyond the current screen are skipped while the read position still advances,
            // so a save made with more lines stays in step. The index counts from 0 and setCell
            // from 1: with 80 columns, 85 becomes row 2, column 6.
            if (cell < cells)
                video_.setCell(cell / screenColumns + 1, cell % screenColumns + 1, buffer[at]);
        }
    }
}

void Screen::drawBox(int left, int top, int bottom, int width, std::uint8_t attribute,
                     bool doubleLine) {
    if (width < 2 || bottom < top) return;
    struct Set {
        std::uint8_t topLeft, horizontal, topRight, vertical, bottomLeft, bottomRight;
    };
    // Code page 437 line-drawing characters, in the order of the fields of Set.
    static constexpr Set kDouble{201, 205, 187, 186, 200, 188};
    static constexpr Set kSingle{218, 196, 191, 179, 192, 217};
    const Set& s = doubleLine ? kDouble : kSingle;
    const int right = left + width - 1;
    auto edge = [&](int row, std::uint8_t first, std::uint8_t last) {
        video_.setCell(row, left, videoCell(first, attribute));
        video_.writeRepeated(videoCell(s.horizontal, attribute), width - 2, row, left + 1);
        video_.setCell(row, right, videoCell(last, attribute));
    };
    edge(top, s.topLeft, s.topRight);
    for (int r = top + 1; r < bottom; ++r) {
        video_.setCell(r, left, videoCell(s.vertical, attribute));
        video_.setCell(r, right, videoCell(s.vertical, attribute));
    }
    // A box of one row gets its top edge only; a second edge would overwrite it.
    if (bottom > top) edge(bottom, s.bottomLeft, s.bottomRight);
}

// The bell switch is not checked here, so a direct call sounds even while the bell is off.
void Screen::tone(int hertz, int milliseconds) {
    if (hertz > 0 && milliseconds > 0) sound_.tone(hertz, milliseconds);
}

void Screen::errorBeep() {
    if (!bellOff_) tone(kErrorBeepHertz, kBeepMilliseconds);
}

void Screen::beepKeyword(int n) {
    if (!bellOff_) tone(beepPitch(n), kBeepMilliseconds);
}

}  // namespace tarvo
