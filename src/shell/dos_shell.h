// Leaving the runtime for a while: the command interpreter (alone, or for
// one command line) or another program. The terminal is handed to the child
// and taken back, the user's directory comes back whatever the child did,
// and the screen is drawn again. The results are those of runProgram.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/message_numbers.h"
#include "platform/child_process.h"

namespace tarvo {

class DosFiles;
class Reporter;

struct DosShellParts {
    ChildPrograms& programs;
    DosFiles& files;
    Reporter& reporter;
    std::function<std::string(int number)> messageText;  // catalogue text
    std::string runtimeName;
    std::function<int()> mode;
    std::function<void(int mode)> setMode;
    // The mouse is reset before the child and set up again after it.
    std::function<void()> mouseOff;
    std::function<void()> mouseOn;
    // The screen set up again and redrawn in full.
    std::function<void()> redraw;
};

// With `runProgram` set, `command` is the program and `tail` its command
// tail, run in WAIT mode. Otherwise the command interpreter runs: for the
// command line `command` when it is not empty, else interactively below the
// return message. Returns runProgram's result.
int dosShell(DosShellParts& parts, std::string_view command, bool runProgram,
             std::string_view tail = {});

}  // namespace tarvo
