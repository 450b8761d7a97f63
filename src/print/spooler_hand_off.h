// Printing through the spooler program: Go with the use-spooler setting on
// writes the print range into the data file, runs the spooler ("VRK", found
// as a program along PATH) with a window over the worksheet while it works,
// deletes the data file whatever happened, and reports the spooler's result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "macro/command_dispatch.h"
#include "print/print_settings.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class DosFiles;
class Screen;
class WindowTable;
struct WorksheetView;
struct FormatSettings;

inline constexpr std::string_view kSpoolerProgram = "VRK";

// One job: the print range (nothing when it is not set), the port or print
// file the spooler prints to, and the option byte.
struct SpoolJob {
    std::optional<CellRange> range;
    std::string port;
    std::uint8_t options = 0;
};

// The job the print settings describe.
SpoolJob spoolJobOf(const PrintSettings& settings);

struct SpoolerHandOffParts {
    CellStore& store;
    const WorksheetView& view;
    const FormatSettings& formats;
    DosFiles& files;
    // The application file's full DOS name and the start-up directory.
    std::function<std::string()> programName;
    std::function<std::string()> startupDirectory;
    // Runs a program with a command tail and waits for it: its exit code
    // 0..255, or the child-program results 256 and up.
    std::function<int(std::string_view program, std::string_view tail)> runProgram;
    // Shows the window while the spooler works (true) and takes it away.
    std::function<void(bool shown)> window;
    // The general error report (a running macro's error trap takes it).
    std::function<void(int message, std::string_view detail)> report;
    std::function<int()> mode;
    std::function<void(int mode)> setMode;
};

class SpoolerHandOff {
  public:
    explicit SpoolerHandOff(SpoolerHandOffParts parts) : p_(std::move(parts)) {}

    // Go with the spooler: the menu stays (result 2) once the range is set.
    MenuResult go(const SpoolJob& job);

  private:
    // Writes the data file; false (and nothing left behind) when it fails.
    bool writeDataFile(const std::string& dosName, const std::string& bytes);

    SpoolerHandOffParts p_;
};

// The spooler window: 42 by 5 at column 19, row 10, with `running` on row
// 10 at column 33 and `hint` on row 14 at column 35, in the frame lines.
// Returns the window's number (0 when it could not open).
int openSpoolerWindow(WindowTable& windows, Screen& screen, std::string_view running,
                      std::string_view hint);

}  // namespace tarvo
