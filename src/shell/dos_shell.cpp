#include "shell/dos_shell.h"

#include "core/cp437.h"
#include "core/reporter.h"
#include "platform/dos_files.h"
#include "screen/control_panel.h"

namespace tarvo {

namespace {

// The swap request of the shell: always to the file (only the free space of
// its drive is checked on the host).
constexpr int kSwapToFile = -1;

}  // namespace

int dosShell(DosShellParts& parts, std::string_view command, bool runProgram,
             std::string_view tail) {
    const std::string directory = parts.files.currentDirectory();
    if (parts.mouseOff) parts.mouseOff();
    const int savedMode = parts.mode ? parts.mode() : mode::kReady;
    int result;
    std::string program;
    if (runProgram) {
        program = std::string(command);
        if (parts.setMode) parts.setMode(mode::kWait);
        result = parts.programs.runProgram(program, kSwapToFile, tail);
    } else if (!command.empty()) {
        // The interpreter is a host shell: its one-command switch is "-c",
        // and the command line goes to it whole, as typed.
        result = parts.programs.runWithArguments({}, kSwapToFile, {"-c", std::string(command)},
                                                 nullptr, {}, true);
    } else {
        std::string banner = parts.messageText ? parts.messageText(kMsgShellReturn) : std::string();
        // The name follows the message after a blank, unless it ends in one.
        if (!banner.empty() && banner.back() != ' ') banner += ' ';
        banner = cp437ToUtf8(banner + parts.runtimeName);
        result = parts.programs.runWithArguments({}, kSwapToFile, {}, nullptr, banner, true);
    }
    if (!runProgram) program = parts.programs.lastProgram();
    if (parts.setMode) parts.setMode(savedMode);
    if (result < child_result::kSwapFailed || runProgram) {
        parts.files.changeDirectory(directory);
    } else if (result == child_result::kSwapFailed) {
        parts.reporter.showMessage(kMsgNotEnoughDiskSpace, program);
    } else if (result == child_result::kNotFound) {
        parts.reporter.showMessage(kMsgProgramNotFound, program);
    }
    if (parts.mouseOn) parts.mouseOn();
    if (parts.redraw) parts.redraw();
    return result;
}

}  // namespace tarvo
