// How the engine tells the user about a failure and how it leaves the program.
// Subsystems get a Reporter& instead of reaching for globals; the runtime
// implements it over the message catalogue and the screen, tests record it.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace tarvo {

// Thrown by fatalExit after the exit handlers have run; caught by the program
// mains (which then return `code`) and by tests. It is the one exception the
// engine throws, and only to unwind out of the program.
struct ProgramExit {
    int code = 0;
};

class Reporter {
  public:
    virtual ~Reporter() = default;
    // Shows catalogue message `number`, followed by ": " and `detail` when
    // `detail` is not empty, and waits for a key.
    virtual void showMessage(int number, std::string_view detail = {}) = 0;
    // Shows catalogue message `number` with `suffix` joined directly (for
    // texts that end in a blank, such as "Found Improper Version of "), and
    // waits for a key.
    virtual void showMessageJoined(int number, std::string_view suffix) {
        showMessage(number, suffix);
    }
    // Shows a text that is not a catalogue message (a host error text) and
    // waits for a key.
    virtual void showText(std::string_view text) { showMessage(0, text); }
    // Internal check failed: message 381, ": ", source, a blank and the line;
    // a key; then fatalExit.
    [[noreturn]] virtual void fatalInternal(std::string_view source, int line) = 0;
    // A fatal condition: shows catalogue message `number` (as showMessage),
    // waits for a key and ends the program through fatalExit as a failure.
    [[noreturn]] virtual void fatalMessage(int number, std::string_view detail = {});
    // The one way out: restores the host, runs the exit handlers in reverse
    // order of registration and throws ProgramExit{0}.
    [[noreturn]] virtual void fatalExit() = 0;
};

inline void Reporter::fatalMessage(int number, std::string_view detail) {
    showMessage(number, detail);
    fatalExit();
    std::abort();  // fatalExit does not come back
}

}  // namespace tarvo
