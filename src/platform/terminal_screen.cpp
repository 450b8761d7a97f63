// The terminal backend: video memory shown on a real terminal, only the
// cells that changed since the last present, in one write.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "platform/screen_backend.h"
#include "platform/terminal.h"
#include "platform/terminal_pictures.h"

namespace tarvo {
namespace {

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Cells are 16 bits wide, so this 32-bit value equals none of them; a shown_ filled with it makes
// every cell count as changed.
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

// Twelve bytes hold the longest 32-bit int, "-2147483648", with its ending null, so the text is
// not cut and length stays within digits.
void appendNumber(std::string& out, int n) {
    char digits[12];
    const int length = std::snprintf(digits, sizeof digits, "%d", n);
    out.append(digits, static_cast<std::size_t>(length));
}

// Keeps in shown_ a copy of what was last sent and sends the cells that differ from it. Clearing
// shown_ is how the methods say that the copy no longer holds; the next present that draws then
// erases the terminal and sends everything.
class TerminalBackend : public ScreenBackend {
  public:
    TerminalBackend(Terminal& terminal, Environment environment, int queryTimeoutMs)
        : terminal_(terminal),
          environment_(std::move(environment)),
          queryTimeoutMs_(queryTimeoutMs) {}

    void present(const VideoMemory& video) override;
    void setMonochrome(bool monochrome) override {
        // The same cell gets other colours in the other mode, yet would still compare equal to
        // shown_, so the copy must go.
        if (monochrome_ != monochrome) shown_.clear();
        monochrome_ = monochrome;
    }
    void bell() override { terminal_.write("\a"); }
    void restore() override {
        // Comes before terminal_.restore(), because endPicture writes its clearing text only while
        // the terminal is in full screen.
        endPicture();
        terminal_.restore();
        shown_.clear();
    }
    std::uint64_t presentCount() const override { return presents_; }
    void showPicture(const Raster& raster) override;
    void endPicture() override;

  private:
    // What the terminal can show, asked once.
    const PictureOptions& pictureOptions();

    void appendAttribute(std::string& out, std::uint8_t attribute) const;
    void showTooSmall(TerminalSize size, int rowsNeeded);
    void appendCursor(std::string& out, const VideoMemory& video);

    Terminal& terminal_;
    Environment environment_;
    int queryTimeoutMs_;
    // Empty until the first picture; endPicture reads the protocol from it to choose the matching
    // clear.
    std::optional<PictureOptions> pictureOptions_;
    bool pictureShown_ = false;
    std::vector<std::uint32_t> shown_;  // cells as the terminal shows them; empty: unknown
    int shownRows_ = 0;
    TerminalSize shownSize_{};
    // The redrawGeneration() at the last drawing; another value at the next present forces a full
    // redraw.
    std::uint64_t shownGeneration_ = 0;
    bool tooSmallShown_ = false;
    int cursorStyle_ = 0;  // 0 the terminal's own, 1 block, 3 underline (DECSCUSR numbers)
    bool monochrome_ = false;
    std::uint64_t presents_ = 0;
};

// Blink is shown as a bright background, as a PC does with blinking off;
// monochrome attributes follow the monochrome adapter: black on black is
// invisible, 70h reverse, foreground 1 underlined, bit 3 bright.
void TerminalBackend::appendAttribute(std::string& out, std::uint8_t attribute) const {
    const int foreground = attribute & 0x0F;
    const int background = attribute >> 4;
    // Starts with 0, a reset, so an underline or brightness set for an earlier cell does not carry
    // over. In colour, attribute 1Fh gives 0;97;44: bright white (90 + 7) on blue (40 + 4).
    out += "\x1b[0;";
    if (monochrome_) {
        const int bg = (background & 8) ? 100 : 40;
        // The mask 77h drops the bright and blink bits, so 08h is matched like 00h, and 78h is
        // matched like 70h below.
        if ((attribute & 0x77) == 0x00) {
            appendNumber(out, 30);
        } else if ((attribute & 0x77) == 0x70) {
            appendNumber(out, (foreground & 8) ? 90 : 30);
            out += ';';
            appendNumber(out, (background & 8) ? 107 : 47);
            out += 'm';
            return;
        } else {
            // Both 01h and 09h are underlined: 09h gives 0;4;97;40. Background colour bits have no
            // effect in this branch, so 17h looks like 07h.
            if ((foreground & 7) == 1) out += "4;";
            appendNumber(out, (foreground & 8) ? 97 : 37);
        }
        out += ';';
        appendNumber(out, bg);
        out += 'm';
        return;
    }
    appendNumber(out, ((foreground & 8) ? 90 : 30) + kAnsiColour[foreground & 7]);
    out += ';';
    appendNumber(out, ((background & 8) ? 100 : 40) + kAnsiColour[background & 7]);
    out += 'm';
}

void TerminalBackend::showTooSmall(TerminalSize size, int rowsNeeded) {
    std::string text = "This terminal is " + std::to_string(size.columns) + " x " +
                       std::to_string(size.rows) + " characters; the screen needs " +
                       std::to_string(screenColumns) + " x " + std::to_string(rowsNeeded) +
                       ". Please make the terminal larger.";
    // Word-wrapped by hand: autowrap is off while the terminal is ours.
    std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
    int row = 1;
    std::size_t at = 0;
    // At least 1, so each pass of the loop takes some text.
    const std::size_t width = std::max(1, size.columns);
    while (at < text.size() && row <= size.rows) {
        std::size_t take = std::min(width, text.size() - at);
        if (at + take < text.size()) {
            // The search includes the character just past the line, so a word that ends exactly at
            // the last column stays whole. With width 10, "This terminal" breaks at the blank at
            // 4, giving "This" and then "terminal". A word longer than the line has no blank to
            // break at and is cut at the width.
            const std::size_t blank = text.rfind(' ', at + take);
            if (blank != std::string::npos && blank > at) take = blank - at;
        }
        out += "\x1b[";
        appendNumber(out, row++);
        out += ";1H";
        out.append(text, at, take);
        at += take;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    terminal_.write(out);
}

void TerminalBackend::appendCursor(std::string& out, const VideoMemory& video) {
    if (!video.cursorVisible()) {
        out += "\x1b[?25l";
        return;
    }
    // Scan lines: a cursor taller than three lines is shown as a block.
    const int start = (video.cursorShape() >> 8) & 0x1F, end = video.cursorShape() & 0x1F;
    // Shape 0607h spans 7 - 6 = 1 and is an underline; 0007h spans 7 and is a block. An end above
    // the start also counts as a block.
    const int style = end - start >= 3 || end < start ? 1 : 3;
    // Sent only on a change; cursorStyle_ 0 equals neither style, so the first visible cursor
    // always sends one.
    if (style != cursorStyle_) {
        out += "\x1b[";
        appendNumber(out, style);
        out += " q";
        cursorStyle_ = style;
    }
    out += "\x1b[";
    appendNumber(out, video.cursorRow());
    out += ';';
    appendNumber(out, video.cursorColumn());
    out += "H\x1b[?25h";
}

void TerminalBackend::present(const VideoMemory& video) {
    ++presents_;
    if (pictureShown_) return;  // the picture stays until endPicture
    if (!terminal_.fullScreen()) {
        terminal_.enterFullScreen();
        shown_.clear();
        // Forgets the style, so appendCursor sends it again on the newly entered screen.
        cursorStyle_ = 0;
    }
    const TerminalSize size = terminal_.size();
    if (size.columns < screenColumns || size.rows < video.rows()) {
        // The message is written again only when the size changes, not at every present while the
        // terminal stays too small.
        if (!tooSmallShown_ || size.columns != shownSize_.columns || size.rows != shownSize_.rows) {
            showTooSmall(size, video.rows());
        }
        tooSmallShown_ = true;
        terminal_.setKeysHeld(true);
        shownSize_ = size;
        // The message has overwritten the cells, so nothing in shown_ can be kept.
        shown_.clear();
        return;
    }
    terminal_.setKeysHeld(false);
    // Compared before the fields below take their new values. The row count matters for memory
    // too: going from 25 to 50 rows raises the cells from 2000 to 4000, and the loop would index
    // past the end of an old shown_.
    if (tooSmallShown_ || size.columns != shownSize_.columns || size.rows != shownSize_.rows ||
        shownRows_ != video.rows() || shownGeneration_ != terminal_.redrawGeneration()) {
        shown_.clear();
    }
    tooSmallShown_ = false;
    shownSize_ = size;
    shownRows_ = video.rows();
    shownGeneration_ = terminal_.redrawGeneration();

    std::string out;
    if (shown_.empty()) {
        out += "\x1b[0m\x1b[2J";
        shown_.assign(video.cellCount(), kUnknown);
    }
    const auto cells = video.cells();
    // Row 0 matches no cell, so the first changed cell always gets a position.
    int atRow = 0, atColumn = 0;  // where the terminal's cursor is after our writes
    int attribute = -1;
    for (int index = 0; index < video.cellCount(); ++index) {
        const std::uint16_t cell = cells[index];
        if (shown_[index] == cell) continue;
        shown_[index] = cell;
        const int row = index / screenColumns + 1, column = index % screenColumns + 1;
        // Neighbouring changed cells share one position: changes at columns 5, 6 and 9 of a row
        // move the cursor only for 5 and 9.
        if (row != atRow || column != atColumn) {
            out += "\x1b[";
            appendNumber(out, row);
            out += ';';
            appendNumber(out, column);
            out += 'H';
        }
        if (cellAttribute(cell) != attribute) {
            attribute = cellAttribute(cell);
            appendAttribute(out, static_cast<std::uint8_t>(attribute));
        }
        const std::uint8_t c = cellCharacter(cell);
        appendUtf8(out, c == 0 ? U' ' : cp437ToUnicode(c));
        atRow = row;
        atColumn = column + 1;  // at column 80 autowrap is off, so this never matches a cell
    }
    if (attribute != -1) out += "\x1b[0m";
    // Comes after the cells, since writing them moves the terminal's cursor.
    appendCursor(out, video);
    // shown_ was updated while the text was built; after a failed write it may claim cells that
    // never arrived, so it is dropped.
    if (!terminal_.write(out)) shown_.clear();
}

const PictureOptions& TerminalBackend::pictureOptions() {
    if (!pictureOptions_) {
        std::string reply;
        // The test parses the whole reply so far each time and is met once the device attributes
        // are in it.
        terminal_.ask(
            pictureQuery(), queryTimeoutMs_,
            [](std::string_view r) { return parsePictureReply(r).complete; }, reply);
        PictureReply parsed = parsePictureReply(reply);
        // Keys typed while waiting are mixed into the reply; they are handed back here so that
        // they are not lost as input.
        if (!parsed.other.empty()) terminal_.unread(std::move(parsed.other));
        // Stored even if the reply was incomplete, so the question is not repeated. With neither
        // protocol reported, the choice is symbols unless TARVO_GRAPHICS names another.
        pictureOptions_ = choosePictureOptions(parsed, environment_);
    }
    return *pictureOptions_;
}

void TerminalBackend::showPicture(const Raster& raster) {
    if (!terminal_.fullScreen()) terminal_.enterFullScreen();
    const PictureOptions& options = pictureOptions();
    const TerminalSize size = terminal_.size();
    PictureSpace space{size.columns, size.rows, 0, 0};
    // Without pixel sizes the cell stays 0 x 0 and placePicture takes its default. A terminal 800
    // pixels wide with 80 columns gives cells 10 wide.
    if (size.pixelWidth > 0 && size.pixelHeight > 0) {
        space.cellWidth = size.pixelWidth / size.columns;
        space.cellHeight = size.pixelHeight / size.rows;
    }
    terminal_.write("\x1b[?25l" + encodePicture(raster, space, options));
    // From here present only counts its calls, until endPicture resets this.
    pictureShown_ = true;
    shown_.clear();
}

void TerminalBackend::endPicture() {
    // Lets restore call this whether or not a picture is up.
    if (!pictureShown_) return;
    if (terminal_.fullScreen())
        terminal_.write(
            pictureClear(pictureOptions_ ? pictureOptions_->protocol : PictureProtocol::kSymbols));
    pictureShown_ = false;
    shown_.clear();  // the next present draws every cell
}

}  // namespace

// The backend keeps a reference to the terminal, which must therefore outlive it.
std::unique_ptr<ScreenBackend> makeTerminalBackend(Terminal& terminal, Environment environment,
                                                   int queryTimeoutMs) {
    return std::make_unique<TerminalBackend>(terminal, std::move(environment), queryTimeoutMs);
}

}  // namespace tarvo
