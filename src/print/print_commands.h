// The print menu's commands: the settings (range, borders, margins, page
// length, header and footer, codes, destination and serial line, printer
// defaults, clear), the destination opened and closed, and go, line, page
// and align. Go either prints the range itself or, with the spooler
// setting on, hands it to the spooler program through a hook that the
// composed runtime fills.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/calendar.h"
#include "macro/command_dispatch.h"
#include "macro/worksheet_commands.h"
#include "print/print_pages.h"
#include "print/print_settings.h"

namespace tarvo {

class Environment;
class PrintDevice;
struct FormatSettings;

// Messages of printing.
namespace print_msg {
inline constexpr int kPrinterError = 29;
inline constexpr int kRangePrompt = 42;
inline constexpr int kPageLength = 52;
inline constexpr int kRightMargin = 53;
inline constexpr int kDefaultPageLength = 54;
inline constexpr int kLeftMargin = 55;
inline constexpr int kColumnGap = 56;
inline constexpr int kSetup = 58;
inline constexpr int kBadSerialSpeed = 171;
inline constexpr int kNoSerialPort = 179;
inline constexpr int kHeader = 213;
inline constexpr int kFooter = 214;
inline constexpr int kTopMargin = 215;
inline constexpr int kBottomMargin = 216;
inline constexpr int kBorderRange = 217;
inline constexpr int kPrintFile = 218;  // the print file's name
inline constexpr int kDefault = 219;    // before a printer default's prompt
inline constexpr int kNoPrintRange = 220;
inline constexpr int kNextPage = 233;
inline constexpr int kTopOfPageCode = 272;
inline constexpr int kBeforeFooterCode = 273;
inline constexpr int kAfterHeaderCode = 276;
inline constexpr int kEmphasisOnCode = 279;
inline constexpr int kEmphasisOffCode = 280;
inline constexpr int kNoRoom = 290;
}  // namespace print_msg

// What the commands hand to the programs around them when the runtime is
// composed.
struct PrintHooks {
    // Hands the print range to the spooler program; returns the menu result.
    std::function<int(const PrintSettings&)> spoolerHandOff;
};

// What printing needs of the running program beyond the commands' world.
class PrintHost {
  public:
    virtual ~PrintHost() = default;
    // Message 233 with the running macro paused until Enter (other keys
    // beep); false when printing is to stop instead.
    virtual bool waitForNextPage() = 0;
    // A Ctrl-Break since the last question (taken).
    virtual bool breakPending() = 0;
    // WAIT on the mode indicator while printing; false puts the mode back.
    virtual void setPrinting(bool on) = 0;
    virtual DateTime today() = 0;
    // The host path a DOS file name stands for; nothing when it cannot be
    // written there.
    virtual std::optional<std::string> hostPath(const std::string& dosName) = 0;
};

struct PrintParts {
    CommandWorld world;
    PrintTexts& texts;
    const FormatSettings& formats;
    PrintHost& host;
    const Environment& env;
};

class PrintCommands {
  public:
    explicit PrintCommands(PrintParts parts);
    ~PrintCommands();
    PrintCommands(const PrintCommands&) = delete;
    PrintCommands& operator=(const PrintCommands&) = delete;

    void registerIn(CommandDispatch& dispatch);
    PrintHooks& hooks() { return hooks_; }

    // The settings as they stand in the records now.
    PrintSettings settings() const;
    PaperPosition paper() const { return paper_; }
    bool destinationOpen() const { return device_ != nullptr; }
    // Closes an open print file or device (quit, leaving the print menu,
    // the end of the program); false when its last bytes were lost.
    bool closeDestination();
    // The border texts that 5114 prepared for the print-settings dialog.
    const std::string& borderRowsText() const { return borderRowsText_; }
    const std::string& borderColumnsText() const { return borderColumnsText_; }

  private:
    void store(const PrintSettings& s);
    // Reads, changes and writes back the settings.
    MenuResult change(const std::function<void(PrintSettings&)>& edit,
                      MenuResult result = MenuResult::kEscape);

    MenuResult destinationPort(int number);
    MenuResult openPrinter();
    MenuResult openFile();
    MenuResult serialCommand(int number);
    MenuResult askRangeSetting(int number);
    MenuResult askNumberSetting(int number);
    MenuResult askTextSetting(int number);
    MenuResult defaultNumber(int number);
    MenuResult defaultSetup();
    MenuResult prepareDialogTexts();
    MenuResult go();
    MenuResult advance(int number);
    MenuResult quit();
    MenuResult spoolerOption(int number);

    // Opens the printer of the destination setting; false (reported) when
    // it cannot be used.
    bool openDestination(const PrintSettings& s);
    // Runs `work` on a page printer over the open destination and reports
    // a failure; the destination's job ends afterwards.
    void onPaper(const PrintSettings& s, const std::function<PrintStatus(PagePrinter&)>& work);
    void printerFailed();

    PrintParts p_;
    PrintHooks hooks_;
    std::unique_ptr<PrintDevice> device_;
    PaperPosition paper_;
    // The texts of the print-settings dialog.
    std::string borderRowsText_, borderColumnsText_;
    std::string printFile_;  // the last print file's name, offered again
};

}  // namespace tarvo
