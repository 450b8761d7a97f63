// Mouse events as keys: the right button is Escape; in READY mode a click on
// the panel rows opens the menu; in READY and POINT mode the mouse arrows give
// their arrow keys (repeated while held, Help once on release), a click in
// the other window switches windows, a click on the pointer's cell is Enter
// and a press on another cell walks the pointer there one cell at a time
// while the button is held (in POINT mode anchoring the range first, so a
// drag selects it). Every key goes through the normal key handling, so every
// rule of pointer movement applies. In other modes the event is handed to
// the input loop as key 800 (menus, dialogs and choosers take clicks
// themselves).
#pragma once

#include <cstdint>
#include <functional>

#include "input/key_reader.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "screen/control_panel.h"
#include "screen/worksheet_view.h"

namespace tarvo {

class Clock;

// The mouse arrows at the right of the panel: screen column 78, rows 3 to 7
// (left, right, up, down, help), each clickable over the columns 77 to 79.
struct MouseArrows {
    static constexpr int kColumn = 78;
    static constexpr int kFirstRow = 3;
    static constexpr KeyCode kKeys[5] = {keys::left, keys::right, keys::up, keys::down, keys::f1};
    // The key of the arrow at the 1-based screen cell, or 0.
    static KeyCode keyAt(int column, int row);
};

// What the translation asks of the rest of the system.
struct MouseKeyContext {
    std::function<int()> mode;              // the mode indicator's mode
    std::function<bool()> rangeAnchored;    // POINT: the range prompt has an anchor
    std::function<void()> dropRangeAnchor;  // POINT: the anchor collapses to the pointer
    std::function<void()> beep;             // a refusal
};

class MouseKeys : public MouseKeyHook {
  public:
    static constexpr int kDefaultRepeatDelay = 80;

    // All references must outlive the translator.
    MouseKeys(Mouse& mouse, Keyboard& keyboard, const WorksheetView& view,
              const PanelSettings& panel, Clock& clock, MouseKeyContext context);

    KeyCode keyForEvent(const MouseEvent& event, bool macroReading) override;
    bool holding() const override { return hold_ != Hold::kNone; }
    KeyCode nextHeldKey(bool macroReading) override;
    // Ends any repeat or walk (a macro took over, the input loop changed).
    void cancelHold() { hold_ = Hold::kNone; }
    // The running input loop reads key 800 and the current event itself.
    void setPassEvents(bool on) { passEvents_ = on; }
    bool passEvents() const { return passEvents_; }

    // The mouse repeat delay in milliseconds: -1 switches the mouse off;
    // 0..500 restart it, keeping the pointer where it is. Other values (a
    // damaged settings record) count as the default.
    void setRepeatDelay(int milliseconds);
    int repeatDelay() const { return repeatDelay_; }

    // The worksheet cell (1-based) shown at the 1-based screen cell of
    // window `w`, outside its title rows and title columns; false elsewhere.
    static bool cellAt(const WorksheetView& view, const WorksheetWindow& w, int column, int row,
                       int& cellColumn, int& cellRow);

  private:
    enum class Hold { kNone, kArrow, kHelp, kWalk };

    KeyCode leftPress(int column, int row, bool macroReading);
    // The next step of the walk towards the mouse's cell, or 0.
    KeyCode walkStep() const;
    bool pointMode() const;
    int mode() const;
    // Shows the screen (with the mouse pointer) until `nextAt_`.
    void waitUntilDue();
    unsigned stepDelay() const;

    Mouse& mouse_;
    Keyboard& keyboard_;
    const WorksheetView& view_;
    const PanelSettings& panel_;
    Clock& clock_;
    MouseKeyContext context_;
    int repeatDelay_ = kDefaultRepeatDelay;
    bool passEvents_ = false;

    void startHold(Hold hold, std::uint64_t nextAt);

    Hold hold_ = Hold::kNone;
    KeyCode heldKey_ = keys::none;
    std::uint32_t releasesAtPress_ = 0;
    std::uint64_t nextAt_ = 0;
};

}  // namespace tarvo
