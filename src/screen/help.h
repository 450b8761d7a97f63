// Help: the application's help file of numbered pages, each of up to 18
// lines, a line possibly linking to another page; and the help window over
// the worksheet in which the user follows the links, turns pages and leaves.
//
// The file (numbers little-endian): a 16-bit page count n and the 32-bit
// position of the page index. The entry of page p lies at index +
// (n - p) * 4, the last page's first; each is the position of the page's
// first line, and a page ends where the next begins (the entry just before
// the index, "page n + 1", is where the last page ends). Positions count
// from 1. A line is a 16-bit length L and L bytes: the text, a zero byte and
// the link page as decimal digits (no zero byte: no link).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_numbers.h"
#include "platform/keyboard.h"

namespace tarvo {

class DosFiles;
class Environment;
class Reporter;
class Screen;

inline constexpr int kHelpPageLines = 18;
inline constexpr int kHelpTextWidth = 64;
// An application whose help file has this name has no help.
inline constexpr std::string_view kNoHelpName = "CUSTOMIZ.HLP";

struct HelpLine {
    std::string text;  // code page 437
    int link = 0;      // the page it leads to; 0: none
    friend bool operator==(const HelpLine&, const HelpLine&) = default;
};

struct HelpPage {
    int number = 0;
    std::vector<HelpLine> lines;  // at most 18
    int firstLink() const;
};

// How reading a page went.
enum class HelpRead : uint8_t {
    kOk,
    kRefused,  // no such page, or an empty one
    kDamaged,  // the header, the index or a line runs past the file's end
};

// The header of a help file: nothing when it is too short to hold one or
// its index lies outside it.
struct HelpHeader {
    int pageCount = 0;
    uint32_t indexPosition = 0;  // from 1
};
std::optional<HelpHeader> readHelpHeader(std::span<const uint8_t> file);

// Reads page `p` of a whole help file: bytes in, a page or the reason out.
// Any bytes are safe here; a damaged file never yields lines from outside
// the page.
HelpRead readHelpPage(std::span<const uint8_t> file, int p, HelpPage& out);

// The number a link text stands for: leading blanks, then decimal digits;
// anything else (or nothing) is 0, no link.
int helpLinkNumber(std::string_view text);

// The help state of the running application and its window.
class Help {
  public:
    // What the window needs, given once the screen exists.
    struct Window {
        Screen* screen = nullptr;
        // Keys through the key reader; nothing when input has ended.
        std::function<std::optional<KeyCode>()> readKey;
        // The cell a mouse click (key 800) was on: screen row and column.
        std::function<std::optional<std::pair<int, int>>()> clickedCell;
        std::function<void()> beep;
        // The screen under the window drawn again when it closes.
        std::function<void()> redraw;
        // A frozen display is unfrozen before the window opens.
        std::function<void()> unfreeze;
    };
    explicit Help(Reporter& reporter) : reporter_(reporter) {}
    void setWindow(Window window) { p_ = std::move(window); }

    // Opening when the application is loaded: the name from the application
    // (empty or "CUSTOMIZ.HLP": no help), looked for in the current
    // directory and then along PATH. Message 7 when it is not found.
    void openHelp(std::string_view name, DosFiles& files, const Environment& env);
    // The same from bytes already read (tests, tools); false when page 1
    // cannot be read (the message shown, help off).
    bool openHelpBytes(std::string name, std::vector<uint8_t> bytes);
    void closeHelp();
    bool available() const { return open_; }
    int pageCount() const { return header_.pageCount; }
    const std::string& fileName() const { return name_; }

    // Loading a page: false when refused; a damaged file shows its message,
    // is closed and help stays off.
    bool loadPage(int p, HelpPage& out);

    // The help window for page `p` (page 1 when out of range); without a
    // file, only a beep.
    void showHelp(int p);
    bool showing() const { return showing_; }

    // HELPBOX: the window's top row and its number of text lines.
    void setBox(int top, int lines) {
        top_ = top;
        lines_ = lines;
    }
    int boxTop() const { return top_; }
    int boxLines() const { return lines_; }

    // The page page 1 is kept as (it is read when the file is opened).
    const HelpPage& firstPage() const { return first_; }

  private:
    void draw(const HelpPage& page, int selected);
    // The rows of the page's lines inside the box.
    int lineRow(int index) const { return top_ + 1 + index; }

    Reporter& reporter_;
    Window p_;
    std::string name_;
    std::vector<uint8_t> bytes_;
    HelpHeader header_;
    HelpPage first_;
    bool open_ = false;
    bool showing_ = false;
    int top_ = 3;
    int lines_ = kHelpPageLines;
};

}  // namespace tarvo
