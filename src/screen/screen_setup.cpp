/*
 * Carries out the screen setup commands by number: colour edits, choice of colour set, colour
 * files, line count, mouse settings and dialog switches. Codes with a table entry go to editEntry,
 * which runs the colour picker twice, for background and then foreground; the rest go through one
 * switch. A colour edit changes the active table first and then copies it into the set last
 * activated, so it survives a change of set. The host does the prompting and file access and is
 * told of changes so that it can redraw.
 */
#include "screen/screen_setup.h"

#include <array>

#include "platform/keyboard.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

// Entries edited by 3054 onward, in command order.
constexpr std::array<int, 32> kEditedEntries = {0,  1,  2,  3,  14, 15, 16,         // 3054-3060
                                                12, 10, 23, 4,  13, 6,  22, 5, 18,  // 3061-3069
                                                7,  8,  17,                         // 3070-3072
                                                9,  11,                             // 3073-3074
                                                19, 20, 21,                         // 3075-3077
                                                24, 25, 26, 27, 28, 29, 30, 31};    // 3078-3085

// The offset from this code indexes the table: 3061 gives 7, which is entry 12.
constexpr int kFirstEditCode = 3054;

// applyLineCount takes its request from the geometry, so the row is set first: 43 lines are asked
// for as last row 42. The host is told last, when the count in force is known.
void changeLineCount(int rows, Screen& screen, ScreenSetupHost& host) {
    screen.geometry().lastScreenRow = rows - 1;
    screen.applyLineCount();
    host.lineCountChanged();
}

// Nothing is stored until both colours are picked, so cancelling either list leaves the entry as
// it was.
void editEntry(int entry, Screen& screen, ScreenSetupHost& host, KeySource& keys) {
    const std::uint8_t current = screen.colour(entry);
    host.showPrompt(setup_message::kBackgroundPrompt);
    std::optional<int> background = pickColourLine(screen, keys, 8, current, -1);
    if (!background) return;
    host.showPrompt(setup_message::kForegroundPrompt);
    std::optional<int> foreground = pickColourLine(screen, keys, 16, current, *background);
    if (!foreground) return;
    // Background 1 and foreground 14 give 1 * 16 + 14 = 30, or 0x1E. The background list ends at
    // 7, so an edit also clears bit 7, which command 3086 toggles.
    screen.colours().set(entry, static_cast<std::uint8_t>(*background * 16 + *foreground));
    screen.storedSets().store(screen.lastActivatedSet(), screen.colours());
    host.coloursChanged();
}

}  // namespace

int setupCommandEntry(int code) {
    const int i = code - kFirstEditCode;
    return i >= 0 && i < static_cast<int>(kEditedEntries.size())
               ? kEditedEntries[static_cast<size_t>(i)]
               : -1;
}

// A negative background asks for a background colour; otherwise the list offers foregrounds shown
// on the given one. The list is drawn over the worksheet and the cells beneath come back at the
// end, whether a line was chosen or not.
std::optional<int> pickColourLine(Screen& screen, KeySource& keys, int lines, std::uint8_t entry,
                                  int background) {
    const ScreenGeometry& g = screen.geometry();
    // With 80 usable columns the list covers columns 66 to 77, and with 4 panel lines it starts on
    // row 5.
    const int left = g.usableColumns - 14, right = g.usableColumns - 3;
    const int top = g.panelLines + 1, bottom = top + lines - 1;
    std::vector<std::uint16_t> saved(
        static_cast<size_t>(Screen::savedRectangleWords(left, top, right, bottom)));
    // An incomplete save must not be written back, so the result is kept for the end.
    const bool restorable = screen.saveRectangle(left, top, right, bottom, saved);
    const bool colourAdapter = screen.state().colourAdapter != 0 && !screen.state().monochrome;

    auto sample = [&](int line) {
        int attr = background < 0 ? line * 16 + (entry & 0x0F) : background * 16 + line;
        // Without colour, foreground 7 on the last background would be 0x77, the same value for
        // both halves; taking 7 off gives 0x70 and keeps the sample readable.
        if (background < 0 && !colourAdapter && line == lines - 1) attr -= 7;
        return static_cast<std::uint8_t>(attr);
    };
    auto draw = [&](int currentLine) {
        for (int line = 0; line < lines; ++line) {
            const int row = top + line;
            const std::uint8_t listAttr =
                screen.colour(line == currentLine ? colour::kHighlight : colour::kPickerList);
            std::string number = std::to_string(line);
            if (number.size() < 2) number.insert(0, 1, ' ');
            // The field is written before the sample because it blanks all 12 cells. The number
            // and its margins take the first 4, and the sample covers the next 6.
            screen.writeField(row, left, right - left + 1, listAttr, " " + number + " ");
            screen.writeText(row, left + 4, sample(line), "XXXXXX");
        }
    };

    int current = 0;
    if (background < 0) {
        current = entry >> 4 & 0x07;
    } else {
        current = entry & 0x0F;
    }
    std::optional<int> chosen;
    bool pendingOne = false;  // "1" typed in the 16-line list: 10-15 may follow
    for (;;) {
        draw(current);
        std::optional<KeyCode> key = keys.waitForKey();
        // The end of the input counts as a cancel, so the loop cannot wait for ever.
        if (!key || *key == keys::escape || *key == keys::breakKey || *key == keys::breakKeyword)
            break;
        const KeyCode k = *key;
        if (k >= '0' && k <= '9') {
            const int digit = k - '0';
            if (pendingOne && 10 + digit < lines) {
                chosen = 10 + digit;
                break;
            }
            pendingOne = false;
            if (digit >= lines) {
                screen.errorBeep();
                continue;
            }
            current = digit;
            if (digit == 1 && lines > 10) {
                pendingOne = true;
                continue;
            }
            chosen = digit;
            break;
        }
        pendingOne = false;
        switch (k) {
            case keys::up:
                current = current == 0 ? lines - 1 : current - 1;
                break;
            case keys::down:
                current = current == lines - 1 ? 0 : current + 1;
                break;
            case keys::home:
            case keys::pageUp:
                current = 0;
                break;
            case keys::end:
            case keys::pageDown:
                current = lines - 1;
                break;
            case keys::enter:
                chosen = current;
                break;
            default:
                screen.errorBeep();
                break;
        }
        // The breaks above leave only the switch, so Enter needs this test to end the loop.
        if (chosen) break;
    }
    if (restorable) screen.restoreRectangle(saved);
    return chosen;
}

// False means only that the code is not a setup command. Refused and cancelled commands return
// true, as they have been dealt with.
bool runScreenSetupCommand(int code, Screen& screen, ScreenSetupState& state, ScreenSetupHost& host,
                           KeySource& keys) {
    DisplayState& display = screen.state();
    if (const int entry = setupCommandEntry(code); entry >= 0) {
        // Remembered before the edit, so 3086 acts on this entry even if the edit is cancelled.
        state.editedEntry = entry;
        editEntry(entry, screen, host, keys);
        return true;
    }
    switch (code) {
        case 3040:
        case 3041:
            if (display.monochrome) {
                screen.errorBeep();
                return true;
            }
            // Kept in step with the set activated next, so that chooseActiveSet would pick the
            // same one.
            display.colourSet = code == 3040;
            screen.activateSet(code == 3040 ? ColourSet::kColour : ColourSet::kMonochromeOnColour);
            host.coloursChanged();
            return true;
        case 3042:
            if (!display.monochrome) {
                screen.errorBeep();
                return true;
            }
            screen.activateSet(ColourSet::kMonochrome);
            host.coloursChanged();
            return true;
        case 3043: {
            std::optional<std::string> name =
                host.promptFileName(setup_message::kLoadColours, "VID");
            if (!name) return true;
            std::optional<std::vector<std::uint8_t>> bytes = host.readFile(*name);
            if (!bytes) return true;
            // Only a whole VID file replaces the sets; anything else would
            // leave them half overwritten.
            if (bytes->size() != static_cast<size_t>(kVidFileBytes)) {
                screen.errorBeep();
                return true;
            }
            const bool wasMonochromeOnColour =
                screen.lastActivatedSet() == ColourSet::kMonochromeOnColour;
            screen.setStoredSets(StoredColourSets::fromBytes(
                std::span<const std::uint8_t, kVidFileBytes>(bytes->data(), kVidFileBytes)));
            // Replacing the stored sets leaves the active table unchanged, so a set must be
            // activated again for the loaded colours to show. The choice keeps to the set in use,
            // except that an adapter without colour gets the monochrome one.
            if (display.colourAdapter == 0) {
                screen.activateSet(ColourSet::kMonochrome);
            } else if (wasMonochromeOnColour) {
                screen.activateSet(ColourSet::kMonochromeOnColour);
            } else {
                screen.activateSet(ColourSet::kColour);
            }
            host.coloursChanged();
            return true;
        }
        case 3044: {
            std::optional<std::string> name =
                host.promptFileName(setup_message::kSaveColours, "VID");
            if (name) host.writeFile(*name, screen.storedSets().bytes());
            return true;
        }
        case 3045: {
            std::optional<int> delay = host.promptNumber(setup_message::kMouseDelay, -1, 500);
            if (!delay) return true;
            state.mouseDelay = *delay;
            host.setMouseDelay(*delay);
            return true;
        }
        case 3046:
            state.mouseArrows = !state.mouseArrows;
            host.redrawPanel();
            return true;
        case 3047:
            changeLineCount(25, screen, host);
            return true;
        case 3048:
        case 3049: {
            // Tested here because changeLineCount would not report a refusal: on an EGA, a request
            // for 50 lines would simply end as 25.
            const bool allowed =
                code == 3048 ? display.egaKind != 0 || display.vgaClass : display.vgaClass;
            if (!allowed) {
                screen.errorBeep();
                host.showMessage(setup_message::kLineCountRefused);
                return true;
            }
            changeLineCount(code == 3048 ? 43 : 50, screen, host);
            return true;
        }
        case 3050:
        case 3051:
            // The two pairs run in opposite directions: 3050 turns the first switch on, while for
            // the second it is the later code, 3053.
            state.dialogSwitch[0] = code == 3050;
            return true;
        case 3052:
        case 3053:
            state.dialogSwitch[1] = code == 3053;
            return true;
        case 3086: {
            const int entry = state.editedEntry;
            // Flips the top bit and keeps both colours: 0x1E becomes 0x9E, and a second use brings
            // 0x1E back.
            screen.colours().set(entry, static_cast<std::uint8_t>(screen.colour(entry) ^ 0x80));
            screen.storedSets().store(screen.lastActivatedSet(), screen.colours());
            host.coloursChanged();
            return true;
        }
        // Accepted with nothing to do; true keeps the caller from taking it for an unknown code.
        case 3087:
            return true;
        default:
            return false;
    }
}

}  // namespace tarvo
