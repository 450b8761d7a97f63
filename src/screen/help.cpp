/*
 * Loads a help file whole into memory and shows its pages in a box until the user leaves. Opening
 * finds and reads the file, checks its header and keeps page 1 at hand; showing runs a key loop
 * that fetches pages through loadPage and redraws the box before each key. Positions in the file
 * count from 1, and the page index runs backwards in 4-byte entries. A damaged page closes the
 * help from within loadPage, so callers must look at open_ again after a failure.
 */
#include "screen/help.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/reporter.h"
#include "platform/child_process.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

// Both columns belong to the frame: the box is 66 columns wide, with 64 inside.
constexpr int kBoxLeft = 5;
constexpr int kBoxRight = 70;
constexpr int kColourText = 19;
constexpr int kColourLink = 20;
constexpr int kColourSelected = 21;
// Arrives through readKey like a key; showHelp then asks clickedCell for the position.
constexpr KeyCode kMouseEvent = 800;

uint32_t u32At(std::span<const uint8_t> b, size_t at) {
    return loadLittle<uint32_t>(b.data() + at);
}

// The position page `k` starts at (k = n + 1: where the last page ends);
// nothing when its entry is not inside the file.
std::optional<uint32_t> pageEntry(std::span<const uint8_t> file, const HelpHeader& h, int k) {
    // The last page's entry comes first. With indexPosition 101 and 3 pages, page 3 is at offset
    // 100, page 2 at 104 and page 1 at 108, while the end of page 3 is at 96, just before the
    // index.
    const long long at = (long long)h.indexPosition - 1 + (long long)(h.pageCount - k) * 4;
    // The first 6 bytes are the header, so no entry can start there.
    if (at < 6 || at + 4 > (long long)file.size()) return std::nullopt;
    return u32At(file, size_t(at));
}

}  // namespace

int HelpPage::firstLink() const {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].link != 0) return int(i);
    // showHelp takes a negative selection to mean a page without links.
    return -1;
}

int helpLinkNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // Tested at each digit, so a long run of digits cannot overflow `value`.
        if (value > 65535) return 0;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    // Blanks around the number are allowed and nothing else: " 12 " gives 12, "12a" gives 0, which
    // means no link.
    if (digits == 0 || i != text.size()) return 0;
    return int(value);
}

std::optional<HelpHeader> readHelpHeader(std::span<const uint8_t> file) {
    if (file.size() < 6) return std::nullopt;
    HelpHeader h;
    h.pageCount = loadLittle<uint16_t>(file.data());
    h.indexPosition = u32At(file, 2);
    // Computed in 64 bits, so a large index position cannot wrap around and pass the size test.
    if (h.pageCount < 1 || h.indexPosition < 7 ||
        (uint64_t)h.indexPosition - 1 + uint64_t(h.pageCount) * 4 > file.size())
        return std::nullopt;
    return h;
}

// `out` is written on success alone. kRefused means there is no such page to show; kDamaged means
// the file contradicts itself.
HelpRead readHelpPage(std::span<const uint8_t> file, int p, HelpPage& out) {
    auto h = readHelpHeader(file);
    if (!h) return HelpRead::kDamaged;
    if (p < 1 || p > h->pageCount) return HelpRead::kRefused;
    auto start = pageEntry(file, *h, p), end = pageEntry(file, *h, p + 1);
    // A page must start after the header, must not end before it starts and must end inside the
    // file.
    if (!start || !end || *start < 7 || *end < *start || *end - 1 > file.size())
        return HelpRead::kDamaged;
    // Equal positions mean an empty page, which is refused except for page 1.
    if (*start == *end && p > 1) return HelpRead::kRefused;
    HelpPage page;
    page.number = p;
    size_t at = *start - 1;
    const size_t stop = *end - 1;
    // Each line is a 2-byte length followed by that many bytes, and both must fit before the
    // page's end. Lines beyond kHelpPageLines are left unread.
    while (at < stop && int(page.lines.size()) < kHelpPageLines) {
        if (at + 2 > stop) return HelpRead::kDamaged;
        const size_t length = loadLittle<uint16_t>(file.data() + at);
        at += 2;
        if (at + length > stop) return HelpRead::kDamaged;
        std::string_view bytes(reinterpret_cast<const char*>(file.data() + at), length);
        at += length;
        HelpLine line;
        // A zero byte parts the text from a link number: "Index", a zero and "12" give the text
        // "Index" linked to page 12. Without a zero the whole line is text.
        const size_t zero = bytes.find('\0');
        line.text = std::string(bytes.substr(0, zero));
        if (zero != std::string_view::npos) line.link = helpLinkNumber(bytes.substr(zero + 1));
        page.lines.push_back(std::move(line));
    }
    out = std::move(page);
    return HelpRead::kOk;
}

// ---------------------------------------------------------------- the state

void Help::openHelp(std::string_view name, DosFiles& files, const Environment& env) {
    // Closing first means that a failure further down leaves no help open.
    closeHelp();
    name_.clear();
    if (name.empty() || upperCase(name) == kNoHelpName) return;
    // The current directory first, then every directory of PATH.
    std::optional<std::string> dosName;
    // A name with a drive or directory is tried as it stands and not looked for along PATH.
    if (name.find_first_of("\\:") != std::string_view::npos || files.fileExists(name)) {
        if (files.fileExists(name)) dosName = std::string(name);
    } else {
        for (const std::string& dir : env.searchPath()) {
            if (auto host = findInHostDirectory(dir, name, false)) {
                dosName = files.fromHost(*host);
                break;
            }
        }
    }
    if (!dosName) {
        reporter_.showMessage(kMsgHelpNotFound, name);
        return;
    }
    DosFile f = files.open(*dosName, OpenMode::kRead, Share::kDenyNone);
    if (!f.isOpen()) {
        // With the critical error flag set no message is added here; the flag is cleared in both
        // cases so that it does not linger into later file calls.
        if (!files.criticalErrorFlag()) reporter_.showMessage(kMsgCantOpenFile, *dosName);
        files.clearCriticalError();
        return;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    for (;;) {
        long n = files.read(f, chunk, sizeof chunk);
        if (n < 0) {
            if (!files.criticalErrorFlag()) reporter_.showMessage(kMsgFileSeekError, *dosName);
            files.clearCriticalError();
            return;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    openHelpBytes(*dosName, std::move(bytes));
}

bool Help::openHelpBytes(std::string name, std::vector<uint8_t> bytes) {
    closeHelp();
    name_ = std::move(name);
    bytes_ = std::move(bytes);
    auto h = readHelpHeader(bytes_);
    if (!h) {
        reporter_.showMessage(kMsgNotValidInput, name_);
        closeHelp();
        return false;
    }
    header_ = *h;
    // Must be set before loadPage, which refuses while the help is closed. closeHelp has reset
    // first_, so this call reads the file and fills the copy that later requests for page 1 get.
    open_ = true;
    return loadPage(1, first_);
}

// Leaves name_ as it is; openHelp clears that itself.
void Help::closeHelp() {
    open_ = false;
    bytes_.clear();
    bytes_.shrink_to_fit();
    header_ = {};
    first_ = {};
}

// False has two meanings that open_ tells apart: still open, the page was refused; closed, the
// file was damaged and the user has been told.
bool Help::loadPage(int p, HelpPage& out) {
    if (!open_) return false;
    if (p == 1 && first_.number == 1) {
        out = first_;
        return true;
    }
    switch (readHelpPage(bytes_, p, out)) {
        case HelpRead::kOk:
            return true;
        case HelpRead::kRefused:
            return false;
        case HelpRead::kDamaged:
            break;
    }
    // A damaged file says so once and is closed: no garbage is shown.
    reporter_.showMessage(kMsgNotValidInput, name_);
    closeHelp();
    return false;
}

// ---------------------------------------------------------------- the window

void Help::draw(const HelpPage& page, int selected) {
    Screen& s = *p_.screen;
    const int width = kBoxRight - kBoxLeft + 1;
    const uint8_t text = s.colour(kColourText);
    // The frame takes one row above and one below the `lines_` text rows.
    s.drawBox(kBoxLeft, top_, top_ + lines_ + 1, width, text, false);
    for (int i = 0; i < lines_; ++i) {
        const HelpLine* line = i < int(page.lines.size()) ? &page.lines[size_t(i)] : nullptr;
        int colour = kColourText;
        if (line && line->link != 0) colour = i == selected ? kColourSelected : kColourLink;
        std::string shown = line ? line->text.substr(0, kHelpTextWidth) : std::string();
        // Blanks the full inner width in the text colour first, so a link's colour covers just the
        // text field written next.
        s.writeField(lineRow(i), kBoxLeft + 1, width - 2, text, "");
        s.writeField(lineRow(i), kBoxLeft + 1, kHelpTextWidth, s.colour(colour), shown);
    }
    s.hideCursor();
}

void Help::showHelp(int p) {
    if (!open_ || !p_.screen) {
        if (p_.beep) p_.beep();
        return;
    }
    // A call made while the window is already up, say from one of the callbacks, does nothing.
    if (showing_) return;
    showing_ = true;
    if (p_.unfreeze) p_.unfreeze();
    // The box fits the screen: HELPBOX limits are applied where it is set,
    // but a smaller screen since then still must not be overrun.
    const int rows = p_.screen->geometry().lastScreenRow + 1;
    // Restored on leaving, so fitting the box to a small screen does not change the position that
    // was set. On 25 rows a box of 20 lines can start no lower than row 4, which puts its bottom
    // frame on row 25.
    const int savedTop = top_, savedLines = lines_;
    lines_ = std::clamp(lines_, 1, std::max(1, rows - 2));
    top_ = std::clamp(top_, 1, std::max(1, rows - lines_ - 1));

    HelpPage page;
    // A page that cannot be had falls back to page 1, unless damage has just closed the help.
    if (p < 1 || p > header_.pageCount || !loadPage(p, page)) {
        if (!open_ || !loadPage(1, page)) {
            showing_ = false;
            top_ = savedTop;
            lines_ = savedLines;
            if (p_.redraw) p_.redraw();
            return;
        }
    }
    int selected = page.firstLink();
    // Returns whether the window may stay. A refused page beeps and leaves the current page and
    // selection alone; false comes back when damage has closed the help.
    auto turnTo = [&](int to) {
        HelpPage next;
        if (to >= 1 && to <= header_.pageCount && loadPage(to, next)) {
            page = std::move(next);
            selected = page.firstLink();
            return true;
        }
        if (p_.beep) p_.beep();
        return open_;
    };
    auto links = [&] {
        std::vector<int> out;
        // Lines below the box's last row are left out, so the keys cannot move to a link that is
        // not visible.
        for (size_t i = 0; i < page.lines.size() && int(i) < lines_; ++i)
            if (page.lines[i].link != 0) out.push_back(int(i));
        return out;
    };
    bool stay = true;
    bool inputEnded = false;
    while (stay && open_) {
        draw(page, selected);
        auto k = p_.readKey ? p_.readKey() : std::nullopt;
        if (!k) {
            // The program ends with the window as the user last saw it.
            inputEnded = true;
            break;
        }
        if (*k == keys::escape || *k == keys::breakKey || *k == keys::breakKeyword) break;
        std::vector<int> all = links();
        auto position = std::find(all.begin(), all.end(), selected);
        switch (*k) {
            case keys::enter:
                // On a page without links Enter closes the window.
                if (selected < 0)
                    stay = false;
                else
                    stay = turnTo(page.lines[size_t(selected)].link);
                break;
            case keys::pageUp:
                stay = turnTo(page.number - 1);
                break;
            case keys::pageDown:
                stay = turnTo(page.number + 1);
                break;
            case keys::home:
            case keys::end:
            case keys::up:
            case keys::down:
                if (all.empty()) {
                    if (p_.beep) p_.beep();
                } else if (*k == keys::home) {
                    selected = all.front();
                } else if (*k == keys::end) {
                    selected = all.back();
                } else if (*k == keys::up) {
                    selected = position == all.begin() || position == all.end() ? all.back()
                                                                                : *(position - 1);
                } else {
                    selected = position == all.end() || position + 1 == all.end() ? all.front()
                                                                                  : *(position + 1);
                }
                break;
            case kMouseEvent: {
                auto cell = p_.clickedCell ? p_.clickedCell() : std::nullopt;
                // Row top_ is the frame, so a click on row top_ + 1 gives index 0; a click on the
                // frame or outside it counts as no link.
                int index = cell ? cell->first - top_ - 1 : -1;
                bool onLink = cell && cell->second > kBoxLeft && cell->second < kBoxRight &&
                              index >= 0 && index < lines_ &&
                              std::find(all.begin(), all.end(), index) != all.end();
                if (!onLink) {
                    // The first click on a link selects it, and a click on the selected link
                    // follows it.
                    if (p_.beep) p_.beep();
                } else if (index == selected) {
                    stay = turnTo(page.lines[size_t(index)].link);
                } else {
                    selected = index;
                }
                break;
            }
            default:
                if (p_.beep) p_.beep();
                break;
        }
    }
    showing_ = false;
    top_ = savedTop;
    lines_ = savedLines;
    // Skipped when input has ended, so the window stays on the screen.
    if (p_.redraw && !inputEnded) p_.redraw();
}

}  // namespace tarvo
