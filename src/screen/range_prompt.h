// The range prompt every command that needs a range asks through: the
// prompt and the range so far on the panel, the user pointing in POINT mode
// (the period anchors a corner, the movement keys move the other, the
// highlight shows the rectangle), typing an address, a range or a range
// name, or picking a name from the name list. Keys come from the key
// reader, so a macro can answer it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "screen/control_panel.h"
#include "screen/worksheet_display.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class KeyReader;
class PointerMovement;
struct FormatSettings;

// How a range prompt ended.
enum class RangePromptResult : int {
    kChosen = 0,
    kCancelled = -1,
    kNotReference = 2,  // a typed text that is neither an address nor a name
};

struct PointedRange {
    RangePromptResult result = RangePromptResult::kCancelled;
    CellRange range{};  // upper left first; set when chosen
    bool chosen() const { return result == RangePromptResult::kChosen; }
};

struct RangePointerParts {
    Screen& screen;
    ControlPanel& panel;
    WorksheetView& view;
    WorksheetDisplay& display;
    PointerMovement& movement;
    KeyReader& keys;
    CellStore& store;
    const FormatSettings& settings;
    MessageTexts messages;
    // The whole worksheet screen brought up to date (windows, panel line 1,
    // the pointer or the highlight).
    std::function<void()> refresh;
    std::function<void()> beep;
    // Cancelling clears the command waiting for the range.
    std::function<void()> clearPendingCommand;
    // F3: a range name picked from the list of names, shown with the prompt;
    // nothing when none was picked. Without it F3 beeps.
    std::function<std::optional<std::string>(std::string_view prompt)> chooseName;
    // The keyboard's input has ended for good: the program ends there, with
    // the prompt still on the screen.
    std::function<void()> inputEnded;
};

class RangePointer {
  public:
    static constexpr int kPromptRow = 2;
    static constexpr size_t kMaxPrompt = 80;

    explicit RangePointer(RangePointerParts parts) : p_(std::move(parts)) {}

    // Asks for a range. `offered` is a range text shown and highlighted
    // until the user moves, anchors or types; `startAnchored` starts with
    // the offered range (or the pointer's cell) anchored. The mode is POINT
    // meanwhile and the caller's mode comes back afterwards; the highlight
    // is removed unless `keepHighlight`.
    PointedRange rangePrompt(std::string_view prompt, std::optional<std::string_view> offered = {},
                             bool startAnchored = false, bool keepHighlight = false);
    // The prompt as a catalogue message.
    PointedRange rangePrompt(int messageNumber, std::optional<std::string_view> offered = {},
                             bool startAnchored = false, bool keepHighlight = false);
    // The range, or nothing when the prompt was cancelled or the text typed
    // was no reference.
    std::optional<CellRange> askRange(std::string_view prompt,
                                      std::optional<std::string_view> offered = {},
                                      bool startAnchored = false);

    // A typed or offered range text read as the prompt reads it: an address,
    // two addresses joined by periods (in any order), or a range name.
    std::optional<CellRange> parseRange(std::string_view text) const;

    // While the prompt runs (the mouse's pointer walk asks).
    bool running() const { return running_; }
    bool anchored() const { return running_ && anchored_; }
    // The anchor collapses onto the pointer (a mouse press starts a new
    // range).
    void dropAnchor();

    // The name list F3 shows (set once the menus that draw it exist).
    void setNameChooser(std::function<std::optional<std::string>(std::string_view)> choose) {
        p_.chooseName = std::move(choose);
    }

    // Removes a highlight kept by `keepHighlight`.
    void removeHighlight();

  private:
    void startAt(std::optional<std::string_view> offered, bool startAnchored);
    void showLine();
    // The prompt and the separator before the range.
    std::string lead() const;
    void updateHighlight();
    void moveAnchorToNextCorner();
    void escapeAnchor();
    // A text typed from its first character; the answer, or nothing to go
    // back to pointing.
    std::optional<PointedRange> typedText(KeyCode first);
    PointedRange accept(CellRange range) const;
    CellAddress pointerCell() const;
    void setPointer(CellAddress at);
    void beep() {
        if (p_.beep) p_.beep();
    }

    RangePointerParts p_;
    std::string prompt_;
    bool running_ = false;
    bool anchored_ = false;
    CellAddress anchor_{};
    std::optional<CellRange> offered_;
};

}  // namespace tarvo
