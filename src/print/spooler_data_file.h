// What the print spooler program is handed: the "VRKd" data file with the
// cell texts of the print range, its name beside the start-up directory,
// the command tail that names the application, the port and the options,
// and what each of the spooler's results means to the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "print/print_settings.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
struct WorksheetView;
struct FormatSettings;

// Layout of the data file.
namespace spooler_file {
inline constexpr std::string_view kMagic = "VRKd";
inline constexpr std::size_t kHeaderBytes = 13;
inline constexpr std::size_t kRecordHeadBytes = 7;
}  // namespace spooler_file

// The data file's bytes for `range`: the header, one width byte per column
// (the window default for a column without its own width, 0 for a hidden
// one) and a record per shown cell, column by column, then the end record.
// Widths and the default format come from the current window of `view`.
std::string spoolerDataBytes(CellStore& store, const CellRange& range, const WorksheetView& view,
                             const FormatSettings& settings);

// The data file's DOS name: the start-up directory, the application's base
// name with its dot, and "vrk" (C:\WORK and C:\APPS\BUDGET.OVR give
// C:\WORK\BUDGET.vrk).
std::string spoolerDataFileName(std::string_view startupDirectory, std::string_view programName);

// The name the spooler's failures are reported with: the data file's name
// with the extension "FMT".
std::string spoolerFormatFileName(std::string_view dataFileName);

// The command tail: the application's full name without extension, a
// blank, " /P:" and the port (a port name, or the name of a print file),
// then the option switches.
std::string spoolerCommandTail(std::string_view programName, std::string_view port,
                               std::uint8_t options);

// The report of a spooler result: the message and what follows its ": "
// (empty for none); nothing for a result that is not reported.
struct SpoolerReport {
    int message = 0;
    std::string detail;
};
std::optional<SpoolerReport> spoolerResultReport(int result, std::string_view dataFileName);

}  // namespace tarvo
