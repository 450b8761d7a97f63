// Built-in commands by number. A command number div 1000 selects one of five
// modules, each with a table indexed by the number's offset in its module.
// The resident module's handlers live with the macro layer; the print, graph,
// interchange, data and screen-setup subsystems register theirs when the
// runtime is composed, so no lower layer needs to know them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvo {

// What a handler tells the menu that ran it.
enum class MenuResult : int {
    kEnd = 0,          // the menu ends
    kEscape = 1,       // as Escape: leave this menu level
    kStay = 2,         // stay in the menu and redraw it
    kEscapeTwice = 3,  // as Escape twice
    kEndAtOnce = 5,    // end at once without a choice
};

class CommandDispatch {
  public:
    using Handler = std::function<MenuResult(int number)>;

    static constexpr int kFirstModule = 1;
    static constexpr int kLastModule = 5;
    // Entries per module table, from the module's first number.
    static constexpr std::array<int, kLastModule + 1> kTableSizes{0, 146, 5, 90, 1, 284};

    // False when the number lies outside every module's table.
    static bool validNumber(int number);

    // Puts `handler` in the table entry of `number`; a later registration
    // replaces an earlier one. False for a number outside the tables.
    bool add(int number, Handler handler);
    bool has(int number) const;

    // Run command: calls the handler with its number and records it as the
    // pending command while it runs. An empty entry does nothing: the
    // resident module then stays in the menu, the other modules end it.
    MenuResult run(int number);

    // The command being carried out, or recorded by a selector command for
    // the commands that follow; 0 for none.
    int pendingCommand() const { return pending_; }
    void setPendingCommand(int number) { pending_ = number; }
    // The pending command as it stood when the running command started: a
    // selector recorded before it (1000 before a format command).
    int recordedCommand() const { return recorded_; }

  private:
    static int moduleOf(int number) { return number / 1000; }
    const Handler* find(int number) const;

    std::array<std::vector<Handler>, kLastModule + 1> tables_{};
    int pending_ = 0;
    int recorded_ = 0;
};

}  // namespace tarvo
