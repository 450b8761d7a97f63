// The screen-setup commands of the application menu: choosing the active
// colour set, loading and saving the three sets as a VID file, the line
// count, the dialog switches, the mouse delay and arrows, and editing one
// colour entry with the colour picker (a background list, then a
// foreground list).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class KeySource;
class Screen;

// What the commands need from the rest of the system.
class ScreenSetupHost {
  public:
    virtual ~ScreenSetupHost() = default;
    // The file prompt for a file of type `extension`; nothing when the user
    // cancels.
    virtual std::optional<std::string> promptFileName(int message, std::string_view extension) = 0;
    // The whole file; nothing when it cannot be read (the host reports why).
    virtual std::optional<std::vector<std::uint8_t>> readFile(const std::string& name) = 0;
    // False when the file could not be written (the host reports why).
    virtual bool writeFile(const std::string& name, std::span<const std::uint8_t> bytes) = 0;
    // A number in low..high from the panel; nothing when cancelled.
    virtual std::optional<int> promptNumber(int message, int low, int high) = 0;
    virtual void showMessage(int number) = 0;
    // The prompt above the colour picker's list.
    virtual void showPrompt(int message) = 0;
    // Colours changed: dialog colours refreshed, the whole screen redrawn.
    virtual void coloursChanged() = 0;
    // Line count changed: windows laid out again, the whole screen redrawn.
    virtual void lineCountChanged() = 0;
    // -1 switches the mouse off; other values restart it with that delay.
    virtual void setMouseDelay(int milliseconds) = 0;
    // The panel drawn again (mouse arrows switched).
    virtual void redrawPanel() = 0;
};

struct ScreenSetupState {
    int editedEntry = 0;
    int mouseDelay = 80;
    bool mouseArrows = true;
    bool dialogSwitch[2] = {false, false};
};

// Message numbers of the commands.
namespace setup_message {
inline constexpr int kBackgroundPrompt = 11;
inline constexpr int kForegroundPrompt = 12;
inline constexpr int kLineCountRefused = 14;
inline constexpr int kLoadColours = 17;
inline constexpr int kSaveColours = 20;
inline constexpr int kMouseDelay = 390;
}  // namespace setup_message

// The colour entry commands 3054-3085 edit; -1 for other codes.
int setupCommandEntry(int code);

// Runs one command (3040-3087). False for a code that is not one of them.
bool runScreenSetupCommand(int code, Screen& screen, ScreenSetupState& state, ScreenSetupHost& host,
                           KeySource& keys);

// The colour picker's list: `lines` lines (8 backgrounds or 16
// foregrounds) at the right of the screen over a saved rectangle. Returns
// the line chosen, or nothing when cancelled.
std::optional<int> pickColourLine(Screen& screen, KeySource& keys, int lines, std::uint8_t entry,
                                  int background);

}  // namespace tarvo
