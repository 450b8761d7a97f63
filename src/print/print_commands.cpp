/*
 * Turns print menu command numbers into changes of the stored print settings, or into output sent
 * to a port or a file. registerIn binds the numbers to handlers, and several handlers look their
 * number up again in the tables here to find the prompt, the limits and the field. A settings
 * handler decodes a fresh copy from the world's records, edits it and encodes it back, so a
 * cancelled question changes nothing. Printing passes through onPaper, which opens the destination
 * if none is open and runs a PagePrinter over it. The open device and the paper position outlive a
 * single command.
 */
#include "print/print_commands.h"

#include <algorithm>

#include "platform/print_port.h"
#include "store/cell_address.h"

namespace tarvo {

namespace {

// The spooler program's name when the hook is missing, as its own
// hand-off reports a spooler that is not there.
constexpr int kFileNotFound = 364;
constexpr const char* kMissingSpooler = "vrk.EXE";

// One numeric question held as data. The pointers to members let a single handler read and write
// whichever field the row names. registerIn sends rows with a fallback to defaultNumber and rows
// with a null one to askNumberSetting.
struct NumberSetting {
    int number;
    int prompt;
    int low, high;
    int PrintSettings::*current;
    int PrinterDefaults::*fallback;  // the printer default it also sets (5106-5110)
};

constexpr int kLR = print_limits::kMaxLeftRightMargin;
constexpr int kTB = print_limits::kMaxTopBottomMargin;

// The numbers asked for, with their prompts and limits.
constexpr NumberSetting kNumberSettings[] = {
    {5106, print_msg::kLeftMargin, 0, kLR, &PrintSettings::leftMargin,
     &PrinterDefaults::leftMargin},
    {5107, print_msg::kRightMargin, 0, kLR, &PrintSettings::rightMargin,
     &PrinterDefaults::rightMargin},
    {5108, print_msg::kTopMargin, 0, kTB, &PrintSettings::topMargin, &PrinterDefaults::topMargin},
    {5109, print_msg::kBottomMargin, 0, kTB, &PrintSettings::bottomMargin,
     &PrinterDefaults::bottomMargin},
    {5110, print_msg::kDefaultPageLength, print_limits::kMinPageLength,
     print_limits::kMaxPageLength, &PrintSettings::pageLength, &PrinterDefaults::pageLength},
    {5147, print_msg::kLeftMargin, 0, kLR, &PrintSettings::leftMargin, nullptr},
    {5148, print_msg::kRightMargin, 0, kLR, &PrintSettings::rightMargin, nullptr},
    {5149, print_msg::kTopMargin, 0, kTB, &PrintSettings::topMargin, nullptr},
    {5150, print_msg::kBottomMargin, 0, kTB, &PrintSettings::bottomMargin, nullptr},
    {5156, print_msg::kPageLength, print_limits::kMinPageLength, print_limits::kMaxPageLength,
     &PrintSettings::pageLength, nullptr},
    {5159, print_msg::kColumnGap, 0, print_limits::kMaxColumnGap, &PrintSettings::columnGap,
     nullptr},
};

// One text question held as data. The length limits both the prompt and the stored text. The
// result applies to an accepted answer; a cancelled one returns kEscape whatever the row says.
struct TextSetting {
    int number;
    int prompt;
    int maxLength;
    std::string PrintSettings::*text;
    MenuResult result;
};

constexpr TextSetting kTextSettings[] = {
    {5145, print_msg::kHeader, print_limits::kHeaderLength, &PrintSettings::header,
     MenuResult::kStay},
    {5146, print_msg::kFooter, print_limits::kHeaderLength, &PrintSettings::footer,
     MenuResult::kStay},
    {5155, print_msg::kSetup, print_limits::kCodeLength, &PrintSettings::setup, MenuResult::kStay},
    {5162, print_msg::kEmphasisOnCode, print_limits::kCodeLength, &PrintSettings::emphasisOn,
     MenuResult::kEscape},
    {5163, print_msg::kEmphasisOffCode, print_limits::kCodeLength, &PrintSettings::emphasisOff,
     MenuResult::kEscape},
    {5164, print_msg::kTopOfPageCode, print_limits::kCodeLength, &PrintSettings::topOfPage,
     MenuResult::kEscape},
    {5165, print_msg::kAfterHeaderCode, print_limits::kCodeLength, &PrintSettings::afterHeader,
     MenuResult::kEscape},
    {5166, print_msg::kBeforeFooterCode, print_limits::kCodeLength, &PrintSettings::beforeFooter,
     MenuResult::kEscape},
};

// Spooler option commands: bits cleared, then bits set.
struct SpoolerOptionChange {
    int number;
    uint8_t clear, set;
};
// These masks cover a whole group of exclusive choices. Clearing the group before setting one bit
// keeps portrait and landscape from being on together, and clearing without setting leaves the
// choice open, as 5277 does.
constexpr uint8_t kOrientation = spooler_option::kPortrait | spooler_option::kLandscape;
constexpr uint8_t kFit = spooler_option::kFitHorizontally | spooler_option::kFitVertically;
constexpr SpoolerOptionChange kSpoolerOptions[] = {
    {5275, kOrientation, spooler_option::kPortrait},
    {5276, kOrientation, spooler_option::kLandscape},
    {5277, kOrientation, 0},
    {5278, spooler_option::kNfd, 0},
    {5279, 0, spooler_option::kNfd},
    {5280, kFit, spooler_option::kFitHorizontally},
    {5281, kFit, spooler_option::kFitVertically},
    {5282, 0, kFit},
    {5283, kFit, 0},
};

// Indexed by command number minus 5127, so the order here must follow the commands: 5128 takes
// index 1, odd parity.
constexpr int kParityCodes[] = {serial_code::kParityNone, serial_code::kParityOdd,
                                serial_code::kParityEven, serial_code::kParityMark,
                                serial_code::kParitySpace};

// An unset range gives an empty text, so the question offers nothing instead of an address made
// from zeros.
std::string storedRangeText(const StoredRange& r) {
    if (!r.isSet()) return {};
    return rangeText(CellRange{{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}});
}

// An open destination as pages see it.
class DeviceOutput : public PrintOutput {
  public:
    explicit DeviceOutput(PrintDevice& device) : d_(device) {}
    bool send(std::string_view bytes) override { return d_.write(bytes); }
    bool isFile() const override { return d_.isFile(); }

  private:
    // Borrowed from device_, not owned. Nothing may be sent through it once printerFailed has
    // reset the device.
    PrintDevice& d_;
};

}  // namespace

// The texts, formats, host and environment in the parts are held by reference, so they must
// outlive this object.
PrintCommands::PrintCommands(PrintParts parts) : p_(std::move(parts)) {}

// Defined here because the header only forward-declares PrintDevice, and the unique_ptr needs the
// complete type to destroy it.
PrintCommands::~PrintCommands() {
    // Whatever is still open is delivered; nothing here may throw.
    if (device_) device_->close();
}

PrintSettings PrintCommands::settings() const {
    return decodePrintSettings(p_.world.settings, p_.world.image, p_.texts);
}

// Writes the whole set of settings back, so the argument must start from settings(); a freshly
// constructed PrintSettings would overwrite the fields the command did not mean to touch.
void PrintCommands::store(const PrintSettings& s) {
    encodePrintSettings(s, p_.world.settings, p_.world.image, p_.texts);
}

// Suits changes that need no question: the edit works on a decoded copy, and the records are
// written once after it returns.
MenuResult PrintCommands::change(const std::function<void(PrintSettings&)>& edit,
                                 MenuResult result) {
    PrintSettings s = settings();
    edit(s);
    store(s);
    return result;
}

// The registered functions capture this object, so the dispatch must not run them after it is
// destroyed. The three helpers adapt handlers without a number, handlers that need it to tell
// several commands apart, and simple edits that go through change.
void PrintCommands::registerIn(CommandDispatch& d) {
    auto add = [&](int number, MenuResult (PrintCommands::*f)()) {
        d.add(number, [this, f](int) { return (this->*f)(); });
    };
    auto addN = [&](int number, MenuResult (PrintCommands::*f)(int)) {
        d.add(number, [this, f](int n) { return (this->*f)(n); });
    };
    auto flag = [&](int number, auto apply, MenuResult result = MenuResult::kEscape) {
        d.add(number, [this, apply, result](int) { return change(apply, result); });
    };
    // The ports take consecutive numbers from 5031 in the order of kPrintPortNames, and
    // destinationPort subtracts the same base to get the index back.
    for (int k = 0; k < int(kPrintPortNames.size()); ++k)
        addN(5031 + k, &PrintCommands::destinationPort);
    flag(5104, [](PrintSettings& s) { s.defaults.lineFeed = true; });
    flag(5105, [](PrintSettings& s) { s.defaults.lineFeed = false; });
    for (const NumberSetting& n : kNumberSettings)
        addN(n.number,
             n.fallback ? &PrintCommands::defaultNumber : &PrintCommands::askNumberSetting);
    flag(5111, [](PrintSettings& s) { s.defaults.waitBetweenPages = true; });
    flag(5112, [](PrintSettings& s) { s.defaults.waitBetweenPages = false; });
    add(5113, &PrintCommands::defaultSetup);
    add(5114, &PrintCommands::prepareDialogTexts);
    add(5115, &PrintCommands::openPrinter);
    add(5116, &PrintCommands::openFile);
    d.add(5117, [](int) { return MenuResult::kEscape; });
    for (int n = 5118; n <= 5138; ++n) addN(n, &PrintCommands::serialCommand);
    addN(5139, &PrintCommands::askRangeSetting);
    addN(5140, &PrintCommands::advance);
    addN(5141, &PrintCommands::advance);
    addN(5142, &PrintCommands::advance);
    add(5143, &PrintCommands::go);
    add(5144, &PrintCommands::quit);
    for (const TextSetting& t : kTextSettings) addN(t.number, &PrintCommands::askTextSetting);
    // Removes the margins in one step. The right margin is a column position, not a width, so it
    // goes to its maximum to leave the widest line, while the other three go to zero.
    flag(5151, [](PrintSettings& s) {
        s.leftMargin = 0;
        s.topMargin = 0;
        s.bottomMargin = 0;
        s.rightMargin = print_limits::kMaxLeftRightMargin;
    });
    for (int n = 5152; n <= 5154; ++n) addN(n, &PrintCommands::askRangeSetting);
    flag(5157, [](PrintSettings& s) { s.unformatted = false; });
    flag(5158, [](PrintSettings& s) { s.unformatted = true; });
    flag(5160, [](PrintSettings& s) { s.doubleSpacing = true; });
    flag(5161, [](PrintSettings& s) { s.doubleSpacing = false; });
    d.add(5169, [](int) { return MenuResult::kEscapeTwice; });
    flag(5170, [](PrintSettings& s) { clearAllPrintSettings(s); });
    flag(5171, [](PrintSettings& s) { s.range = {}; });
    flag(5172, [](PrintSettings& s) { s.borders = {}; });
    flag(5173, [](PrintSettings& s) { clearPrintFormat(s); });
    // Direct or through the spooler, and the spooler's options.
    flag(5167, [](PrintSettings& s) { s.useSpooler = false; });
    flag(5168, [](PrintSettings& s) { s.useSpooler = true; });
    for (const SpoolerOptionChange& o : kSpoolerOptions)
        addN(o.number, &PrintCommands::spoolerOption);
}

// Stores the choice only; 5033 stores index 2. A destination that is already open stays in use,
// because onPaper opens one only when there is none.
MenuResult PrintCommands::destinationPort(int number) {
    return change([number](PrintSettings& s) { s.destination = number - 5031; });
}

MenuResult PrintCommands::serialCommand(int number) {
    return change([number](PrintSettings& s) {
        // The first upper bound that fits decides, so these tests must stay in ascending order.
        // For example, 5124 stores speed index 6, 5129 takes entry 2 of kParityCodes, and 5134
        // stores data bits code 2.
        if (number <= 5126)
            s.serialSpeed = number - 5118;
        else if (number <= 5131)
            s.parityBits = kParityCodes[number - 5127];
        else if (number <= 5135)
            s.dataBitsCode = number - 5132;
        else
            s.stopBitsCode = number == 5136 ? serial_code::kOneStopBit : serial_code::kTwoStopBits;
    });
}

MenuResult PrintCommands::spoolerOption(int number) {
    for (const SpoolerOptionChange& o : kSpoolerOptions)
        if (o.number == number)
            return change([o](PrintSettings& s) {
                // Clearing comes before setting: 5276 on a portrait setting drops the portrait
                // bit, then adds landscape, and leaves the fit bits alone. The complement is
                // promoted to int, hence the cast back to a byte.
                s.spoolerOptions = uint8_t((s.spoolerOptions & ~o.clear) | o.set);
            });
    return MenuResult::kEscape;
}

MenuResult PrintCommands::askNumberSetting(int number) {
    for (const NumberSetting& n : kNumberSettings) {
        if (n.number != number) continue;
        PrintSettings s = settings();
        NumberQuestion q;
        q.prompt = n.prompt;
        // The member pointer picks the field, so the number offered is the setting as it stands in
        // the records now.
        q.offered = s.*n.current;
        q.low = n.low;
        q.high = n.high;
        q.showRange = true;
        // Movement keys step the offered number.
        q.preview = [](int) {};
        if (n.fallback) q.prefix = print_msg::kDefault;
        auto answer = p_.world.prompts.askNumber(q);
        if (!answer) return MenuResult::kEscape;
        s.*n.current = *answer;
        if (n.fallback) s.defaults.*n.fallback = *answer;
        store(s);
        // A number directly in the options menu keeps that menu open.
        return number == 5156 || number == 5159 ? MenuResult::kStay : MenuResult::kEscape;
    }
    return MenuResult::kEscape;
}

// Offers the printer default, not the current setting, and writes the answer to both. With a
// default of 4 and a current margin of 10, answering 6 leaves both at 6, so the new default takes
// effect at once.
MenuResult PrintCommands::defaultNumber(int number) {
    for (const NumberSetting& n : kNumberSettings) {
        if (n.number != number) continue;
        PrintSettings s = settings();
        NumberQuestion q;
        q.prompt = n.prompt;
        q.prefix = print_msg::kDefault;
        // The fallback is used here without a test, so a table row may reach this handler only if
        // it has one.
        q.offered = s.defaults.*n.fallback;
        q.low = n.low;
        q.high = n.high;
        q.showRange = true;
        q.preview = [](int) {};
        auto answer = p_.world.prompts.askNumber(q);
        if (!answer) return MenuResult::kEscape;
        s.defaults.*n.fallback = *answer;
        s.*n.current = *answer;
        store(s);
        return MenuResult::kEscape;
    }
    return MenuResult::kEscape;
}

MenuResult PrintCommands::askTextSetting(int number) {
    for (const TextSetting& t : kTextSettings) {
        if (t.number != number) continue;
        PrintSettings s = settings();
        auto answer = p_.world.prompts.askText(t.prompt, s.*t.text, t.maxLength);
        if (!answer) return MenuResult::kEscape;
        // The limit is applied again here, so the stored text cannot exceed it whatever the prompt
        // returns.
        s.*t.text = answer->substr(0, size_t(t.maxLength));
        store(s);
        return t.result;
    }
    return MenuResult::kEscape;
}

MenuResult PrintCommands::defaultSetup() {
    PrintSettings s = settings();
    TextQuestion q;
    q.prompt = print_msg::kSetup;
    q.prefix = print_msg::kDefault;
    q.offered = s.defaults.setup;
    q.maxLength = print_limits::kCodeLength;
    auto answer = p_.world.prompts.askText(q);
    if (!answer) return MenuResult::kEscape;
    s.defaults.setup = answer->substr(0, size_t(print_limits::kCodeLength));
    // As with the numeric defaults, the new default also replaces the setup string of the current
    // settings.
    s.setup = s.defaults.setup;
    store(s);
    return MenuResult::kEscape;
}

// Serves 5139 for the print range and 5152 to 5154 for the borders. The settings are decoded
// before the question and stored only after a range has been chosen. The print range returns kStay
// even when cancelled; the border commands return kEscape.
MenuResult PrintCommands::askRangeSetting(int number) {
    PrintSettings s = settings();
    RangeQuestion q;
    if (number == 5139) {
        q.prompt = print_msg::kRangePrompt;
        q.offered = storedRangeText(s.range);
    } else {
        q.prompt = print_msg::kBorderRange;
        StoredRange offered = s.borders;
        // Borders can be half set, since 5152 fills only the columns and 5153 only the rows. A
        // zero in either half means there is no complete range to offer.
        if (offered.firstColumn != 0 && offered.firstRow != 0) q.offered = storedRangeText(offered);
    }
    // Pointing moves the cell pointer; printing leaves it where it was.
    WorksheetView& view = p_.world.view;
    // Taken before the question so that the pointer and the window's scroll position can be put
    // back together. The screen is redrawn only if one of the four values changed.
    const int column = view.pointerColumn, row = view.pointerRow;
    const int top = view.current().topRow, first = view.current().firstColumn;
    const RangeAnswer a = p_.world.prompts.askRange(q);
    if (view.pointerColumn != column || view.pointerRow != row || view.current().topRow != top ||
        view.current().firstColumn != first) {
        view.pointerColumn = column;
        view.pointerRow = row;
        view.current().topRow = top;
        view.current().firstColumn = first;
        p_.world.host.redraw();
    }
    if (a.status == RangeStatus::kNotReference) p_.world.host.beep();
    if (!a.chosen()) return number == 5139 ? MenuResult::kStay : MenuResult::kEscape;
    const CellRange& r = a.range;
    if (number == 5139) {
        s.range = {r.first.column, r.first.row, r.last.column, r.last.row};
    } else {
        // 5152 keeps the columns, 5153 the rows and 5154 both. Choosing columns 2 to 4 and rows 3
        // to 5 under 5152 therefore stores columns 2 to 4 and leaves the border rows as they were.
        if (number != 5153) {
            s.borders.firstColumn = r.first.column;
            s.borders.lastColumn = r.last.column;
        }
        if (number != 5152) {
            s.borders.firstRow = r.first.row;
            s.borders.lastRow = r.last.row;
        }
    }
    store(s);
    return number == 5139 ? MenuResult::kStay : MenuResult::kEscape;
}

MenuResult PrintCommands::prepareDialogTexts() {
    const PrintSettings s = settings();
    // Cleared first, so a border that has since been removed does not keep its old text.
    borderRowsText_.clear();
    borderColumnsText_.clear();
    // A border row has no columns of its own, so column 1 stands in on both corners to make a full
    // range; rows 1 to 3 become the cells of column 1 from row 1 to row 3. Border columns use row
    // 1 in the same way.
    if (s.hasBorderRows())
        borderRowsText_ = rangeText(CellRange{{1, s.borders.firstRow}, {1, s.borders.lastRow}});
    if (s.hasBorderColumns())
        borderColumnsText_ =
            rangeText(CellRange{{s.borders.firstColumn, 1}, {s.borders.lastColumn, 1}});
    return MenuResult::kStay;
}

// Drops the device as well as reporting the failure, so the next print command opens the
// destination afresh instead of writing to one that has failed.
void PrintCommands::printerFailed() {
    if (device_) {
        device_->abandon();
        device_.reset();
    }
    p_.world.host.showMessage(print_msg::kPrinterError);
}

bool PrintCommands::openDestination(const PrintSettings& s) {
    // The old destination goes first, since it may be the very port about to be opened.
    closeDestination();
    // The stored index comes from the records, so it is brought into the table's range before use.
    const int index = std::clamp(s.destination, 0, int(kPrintPortNames.size()) - 1);
    const std::string_view name = kPrintPortNames[size_t(index)];
    PortOpening o;
    // A port name is three letters and one digit, and the digit becomes the port number: the
    // character '2' at position 3 gives 2. The serial line settings are passed on for COM ports
    // only.
    if (name.substr(0, 3) == "COM") {
        SerialLine line{s.serialSpeed, s.parityBits, s.dataBitsCode, s.stopBitsCode};
        o = openSerialPort(name[3] - '0', line, p_.env);
    } else {
        o = openParallelPrinter(name[3] - '0', p_.env);
    }
    switch (o.failure) {
        case PortFailure::kNone:
            device_ = std::move(o.device);
            return true;
        case PortFailure::kBadSpeed:
            p_.world.host.showMessage(print_msg::kBadSerialSpeed, std::to_string(s.serialSpeed));
            return false;
        case PortFailure::kNoSerial:
            p_.world.host.showMessage(print_msg::kNoSerialPort, name.substr(3, 1));
            return false;
        case PortFailure::kPrinter:
            p_.world.host.showMessage(print_msg::kPrinterError);
            return false;
    }
    return false;
}

MenuResult PrintCommands::openPrinter() {
    // The result can be ignored, because openDestination has already shown the message for a
    // failure and the menu goes on the same way.
    openDestination(settings());
    return MenuResult::kEscape;
}

MenuResult PrintCommands::openFile() {
    auto name = p_.world.prompts.askFileName(print_msg::kPrintFile, "PRN", printFile_);
    if (!name) return MenuResult::kEscape;
    const ReplaceChoice choice = p_.world.prompts.confirmReplace(*name);
    if (choice == ReplaceChoice::kCancel) return MenuResult::kEscape;
    // Comes after both questions, so cancelling either one leaves the destination that was open
    // still in use.
    closeDestination();
    auto host = p_.host.hostPath(*name);
    PortOpening o;
    if (host) o = openPrintFile(*host);
    // The missing host path must be tested as well, because in that case nothing was opened and
    // the failure field says nothing about the file.
    if (!host || o.failure != PortFailure::kNone) {
        p_.world.host.showMessage(print_msg::kPrinterError, *name);
        return MenuResult::kEscape;
    }
    device_ = std::move(o.device);
    // Remembered only after a successful open, so a name that failed is not offered next time.
    printFile_ = *name;
    return MenuResult::kEscape;
}

// May be called when nothing is open, which counts as success. The device is released even if
// closing fails, so a second call does not try again.
bool PrintCommands::closeDestination() {
    if (!device_) return true;
    const bool ok = device_->close();
    device_.reset();
    return ok;
}

void PrintCommands::onPaper(const PrintSettings& s,
                            const std::function<PrintStatus(PagePrinter&)>& work) {
    // An open destination is reused, which lets several prints follow one another into the same
    // file or printer.
    if (!device_ && !openDestination(s)) return;
    DeviceOutput out(*device_);
    PageEvents events;
    events.waitForNextPage = [this] { return p_.host.waitForNextPage(); };
    events.breakPending = [this] { return p_.host.breakPending(); };
    PagePrinter printer(PrintSheet{p_.world.store, p_.world.view, p_.formats}, s, p_.host.today(),
                        paper_, out, events);
    p_.host.setPrinting(true);
    PrintStatus status = work(printer);
    // A stopped print still ends its job, but one whose writing failed does not. A failure to end
    // the job counts as a write failure and is reported in the same way.
    if (status != PrintStatus::kWriteFailed && !device_->endJob())
        status = PrintStatus::kWriteFailed;
    // The mode indicator is put back before printerFailed shows its message.
    p_.host.setPrinting(false);
    if (status == PrintStatus::kWriteFailed) printerFailed();
}

MenuResult PrintCommands::go() {
    const PrintSettings s = settings();
    if (!s.range.isSet()) {
        p_.world.host.showMessage(print_msg::kNoPrintRange);
        return MenuResult::kStay;
    }
    if (s.useSpooler) {
        // The hook receives the decoded settings and its number is returned as the menu result.
        // The page layout test below applies only to printing done here.
        if (hooks_.spoolerHandOff) return MenuResult(hooks_.spoolerHandOff(s));
        p_.world.host.showMessage(kFileNotFound, kMissingSpooler);
        return MenuResult::kStay;
    }
    // Refused before anything is sent.
    if (!pageLayoutFits(s)) {
        p_.world.host.showMessage(print_msg::kNoRoom);
        return MenuResult::kStay;
    }
    onPaper(s, [](PagePrinter& p) { return p.printRange(); });
    return MenuResult::kStay;
}

MenuResult PrintCommands::advance(int number) {
    // Aligning only resets the recorded paper position; nothing is sent and no destination is
    // opened.
    if (number == 5142) {
        paper_ = {};
        return MenuResult::kStay;
    }
    const PrintSettings s = settings();
    // Advancing a page needs room for the footer and margins, so the layout is tested as in go. A
    // single line feed has no such need.
    if (number == 5141 && !pageLayoutFits(s)) {
        p_.world.host.showMessage(print_msg::kNoRoom);
        return MenuResult::kStay;
    }
    onPaper(
        s, [number](PagePrinter& p) { return number == 5140 ? p.advanceLine() : p.advancePage(); });
    return MenuResult::kStay;
}

MenuResult PrintCommands::quit() {
    if (!closeDestination()) p_.world.host.showMessage(print_msg::kPrinterError);
    return MenuResult::kEnd;
}

}  // namespace tarvo
