/*
 * Carries one print job from the settings to the spooler program and back, and draws the window
 * shown meanwhile. spoolJobOf turns the settings into a job, and go takes it through a fixed
 * order: write the data file, change directory, run the program, restore the directory, delete the
 * file, report. The outside world is reached through the callbacks in p_, of which mode, setMode
 * and window may be left empty while the others are called unconditionally.
 */
#include "print/spooler_hand_off.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/message_numbers.h"
#include "macro/dialog_windows.h"
#include "platform/dos_files.h"
#include "print/spooler_data_file.h"
#include "screen/control_panel.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

constexpr int kMsgPrinterOrFileError = 29;
constexpr int kMsgNoPrintRange = 220;

// The spooler window and where its two messages go, in screen cells.
constexpr int kWindowColumn = 19, kWindowRow = 10, kWindowWidth = 42, kWindowHeight = 5;
constexpr int kRunningColumn = 33, kHintColumn = 35;
// Palette entries: the dialog colours.
constexpr int kWindowColour = 5;
constexpr int kShadowColour = 21;

// A write may take fewer bytes than asked, so the loop goes on from what is done. An interrupted
// call is repeated; a result of zero counts as failure, or the loop could spin forever.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SpoolJob spoolJobOf(const PrintSettings& settings) {
    SpoolJob job;
    // An unset range leaves job.range empty, which go answers with a message instead of printing.
    if (settings.range.isSet())
        job.range =
            CellRange::spanning(CellAddress{settings.range.firstColumn, settings.range.firstRow},
                                CellAddress{settings.range.lastColumn, settings.range.lastRow});
    job.port = std::string(settings.portName());
    job.options = settings.spoolerOptions;
    return job;
}

bool SpoolerHandOff::writeDataFile(const std::string& dosName, const std::string& bytes) {
    const auto host = p_.files.toHost(dosName);
    if (!host) return false;
    // The spooler only ever sees a complete file under the data file's name.
    std::string temporary = *host + ".XXXXXX";
    // mkstemp replaces the X's inside `temporary` itself, so the later rename and unlink use the
    // name really created. It lies in the target's own directory, which lets the rename replace an
    // older data file in one step.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    // close stands first so that the descriptor is released even after a failed write; its own
    // failure also counts, since a write error may show up only there.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), host->c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

MenuResult SpoolerHandOff::go(const SpoolJob& job) {
    if (!job.range) {
        p_.report(kMsgNoPrintRange, {});
        return MenuResult::kStay;
    }
    // Taken before the wait mode is set; both later exits put it back after their report.
    const int savedMode = p_.mode ? p_.mode() : mode::kReady;
    if (p_.setMode) p_.setMode(mode::kWait);
    const std::string program = p_.programName();
    const std::string dataName = spoolerDataFileName(p_.startupDirectory(), program);
    const std::string bytes = spoolerDataBytes(p_.store, *job.range, p_.view, p_.formats);
    if (!writeDataFile(dataName, bytes)) {
        p_.report(kMsgPrinterOrFileError, {});
        if (p_.setMode) p_.setMode(savedMode);
        return MenuResult::kStay;
    }
    // The spooler finds the data file in its current directory: it runs in
    // the start-up directory, and the user's directory comes back after it.
    const std::string directory = p_.files.currentDirectory();
    // Both directory changes bracket the run, so nothing between them may return early.
    p_.files.changeDirectory(p_.startupDirectory());
    if (p_.window) p_.window(true);
    const int result =
        p_.runProgram(kSpoolerProgram, spoolerCommandTail(program, job.port, job.options));
    if (p_.window) p_.window(false);
    p_.files.changeDirectory(directory);
    p_.files.remove(dataName);
    if (auto shown = spoolerResultReport(result, dataName))
        p_.report(shown->message, shown->detail);
    if (p_.setMode) p_.setMode(savedMode);
    return MenuResult::kStay;
}

int openSpoolerWindow(WindowTable& windows, Screen& screen, std::string_view running,
                      std::string_view hint) {
    const std::uint8_t colour = screen.colour(kWindowColour);
    const int n = windows.open(kWindowColumn, kWindowRow, kWindowWidth, kWindowHeight, colour,
                               screen.colour(kShadowColour), colour);
    // Without a window nothing is written, so the worksheet stays untouched.
    if (!n) return 0;
    // The texts go over the frame lines, never past the window's edge.
    const int right = kWindowColumn + kWindowWidth - 1;
    // The right edge is column 19 + 42 - 1 = 60, which leaves 28 characters here from column 33
    // and 26 for the hint from column 35.
    screen.writeText(kWindowRow, kRunningColumn, colour,
                     running.substr(0, static_cast<std::size_t>(right - kRunningColumn + 1)));
    screen.writeText(kWindowRow + kWindowHeight - 1, kHintColumn, colour,
                     hint.substr(0, static_cast<std::size_t>(right - kHintColumn + 1)));
    return n;
}

}  // namespace tarvo
