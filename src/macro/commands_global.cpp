// The resident commands and the global settings of the worksheet module,
// and the table that puts every worksheet command into the dispatch.
#include <array>

#include "macro/worksheet_commands.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// Carries out the settings commands and binds the command numbers of the worksheet module to their
// handlers. Most handlers follow one path: ask if a value is needed, write it to the worksheet
// image or the application settings, tell the host, and return how far the menu steps back. A
// prompt that is given up returns before anything is written. Several handlers derive a value from
// the distance to the first number of their group, so the ranges in registerIn and the arithmetic
// in the handlers must be changed together.
constexpr int kPromptDirectory = 243;
constexpr int kPromptZeroText = 146;
constexpr int kPromptCurrency = 240;
constexpr int kPromptIteration = 62;
constexpr int kDirectoryMax = 144;
constexpr int kCurrencyMax = 16;

struct Punctuation {
    char decimalPoint, argumentSeparator, thousandsSeparator;
};
// The order carries meaning: counting from 0, a decimal comma adds 1 to the index, a semicolon
// between arguments adds 2, and a blank between thousands adds 4. punctuationSet relies on this to
// work back from the settings to a row.
constexpr std::array<Punctuation, 8> kPunctuation{{
    {'.', ',', ','},
    {',', '.', '.'},
    {'.', ';', ','},
    {',', ';', '.'},
    {'.', ',', ' '},
    {',', '.', ' '},
    {'.', ';', ' '},
    {',', ';', ' '},
}};

}  // namespace

// Gives no value when the user leaves without choosing, so callers test the result before they
// change anything.
std::optional<CellRange> WorksheetCommands::askRange(int prompt, std::string offered,
                                                     bool anchored) {
    RangeQuestion q;
    q.prompt = prompt;
    q.offered = std::move(offered);
    q.anchored = anchored;
    const RangeAnswer a = w_.prompts.askRange(q);
    if (!a.chosen()) return std::nullopt;
    return a.range;
}

// Numbers that stay in the menu are the first half of a two-step command: formatCommand, for one,
// later reads back a recorded 1000 or 1025 to find its target.
MenuResult WorksheetCommands::selector(int number) {
    // The dispatch has recorded the number as the pending command.
    const bool endsMenu = number == 1013 || (number >= 1044 && number <= 1046) ||
                          (number >= 1051 && number <= 1054) || number == 1139 || number == 1140;
    return endsMenu ? MenuResult::kEnd : MenuResult::kStay;
}

// 1002 stores -1 for automatic and 1003 stores 0; the host gets the same value as the image.
MenuResult WorksheetCommands::recalcCommand(int number) {
    const int setting = number == 1002 ? -1 : 0;
    w_.image.set(image::automaticRecalc, int16_t(setting));
    w_.host.setRecalcSetting(setting);
    return MenuResult::kEnd;
}

// 1004 switches protection on and 1005 off. The image, the entry checks and the view each hold a
// copy, and all three must be set together or cells would be checked by one rule and shown by
// another.
MenuResult WorksheetCommands::protectionCommand(int number) {
    const bool on = number == 1004;
    w_.image.set(image::globalProtection, int16_t(on ? 1 : 0));
    w_.checks.globalProtection = on;
    w_.view.globalProtection = on;
    w_.host.statusChanged();
    return MenuResult::kEnd;
}

// 1006 returns to the menu and 1038 ends it, whether or not the change works. Links are read again
// just after a successful change.
MenuResult WorksheetCommands::directoryCommand(int number) {
    auto name = w_.prompts.askText(kPromptDirectory, w_.host.currentDirectory(), kDirectoryMax);
    if (!name) return MenuResult::kStay;
    if (!w_.host.changeDirectory(*name)) {
        w_.host.showMessage(kMsgNotAtDirectory, *name);
        return number == 1006 ? MenuResult::kStay : MenuResult::kEnd;
    }
    w_.host.rereadLinks();
    return number == 1006 ? MenuResult::kStay : MenuResult::kEnd;
}

// The display codes are 0 for 1007, 1 for 1008 and 2 for 1009, which also stores a text.
MenuResult WorksheetCommands::zeroCommand(int number) {
    if (number == 1009) {
        auto text = w_.prompts.askText(kPromptZeroText, w_.image.text(image::zeroText),
                                       FormatSettings::kZeroTextMax);
        if (!text) return MenuResult::kStay;
        w_.image.setText(image::zeroText, *text);
        w_.settings.set(settings::zeroDisplay, uint16_t(2));
    } else {
        // 1008 clears the stored text, while 1007 leaves it in the image, where a later 1009
        // offers it again.
        if (number == 1008) w_.image.setText(image::zeroText, "");
        w_.settings.set(settings::zeroDisplay, uint16_t(number == 1008 ? 1 : 0));
    }
    w_.host.settingsChanged();
    return MenuResult::kEnd;
}

MenuResult WorksheetCommands::punctuationCommand(int number) {
    // 5042 picks row 0 and 5049 row 7, the last one.
    const Punctuation& p = kPunctuation[size_t(number - 5042)];
    w_.settings.set(settings::decimalPoint, uint16_t(uint8_t(p.decimalPoint)));
    w_.settings.set(settings::argumentSeparator, uint8_t(p.argumentSeparator));
    w_.settings.set(settings::thousandsSeparator, uint16_t(uint8_t(p.thousandsSeparator)));
    w_.host.settingsChanged();
    return MenuResult::kEscape;
}

MenuResult WorksheetCommands::currencySymbol() {
    auto text = w_.prompts.askText(kPromptCurrency, w_.settings.text(settings::currencySymbol),
                                   kCurrencyMax);
    if (!text) return MenuResult::kStay;
    // The text is cut to 16 characters here as well, so the limit does not rest on the prompt
    // alone.
    w_.settings.setText(settings::currencySymbol, text->substr(0, kCurrencyMax), true);
    w_.host.settingsChanged();
    return MenuResult::kStay;
}

// Each group of numbers maps to its own setting: 5053 to 5056 give date orders 1 to 4, 5057 to
// 5060 time styles 1 to 4, and 5061 and 5062 switch the parentheses on and off.
MenuResult WorksheetCommands::internationalCommand(int number) {
    ApplicationSettings& s = w_.settings;
    if (number == 5051 || number == 5052)
        s.set(settings::currencyPosition, int16_t(number == 5051 ? -1 : 0));
    else if (number >= 5053 && number <= 5056)
        s.set(settings::dateOrder, uint16_t(number - 5052));
    else if (number >= 5057 && number <= 5060)
        s.set(settings::timeStyle, uint16_t(number - 5056));
    else
        s.set(settings::negativeParentheses, uint16_t(number == 5061 ? 1 : 0));
    w_.host.settingsChanged();
    return MenuResult::kEscape;
}

// The setting is stored as "off", so 5040 writes 1 to silence the beep and 5039 writes 0.
MenuResult WorksheetCommands::beepCommand(int number) {
    w_.settings.set(settings::beepOff, uint16_t(number == 5040 ? 1 : 0));
    w_.host.settingsChanged();
    return MenuResult::kEscapeTwice;
}

MenuResult WorksheetCommands::iterationCommand() {
    const int current = w_.image.get(image::iterationCount);
    // The stored count is brought into 1 to 50 before it is offered: a stored 0 is offered as 1.
    auto count = w_.prompts.askNumber({kPromptIteration, std::clamp(current, 1, 50), 1, 50, {}});
    if (!count) return MenuResult::kStay;
    w_.image.set(image::iterationCount, int16_t(*count));
    // A count of 1 means a single pass, so iteration counts as on from 2 upwards. The image and
    // the host are given the same pair of values.
    w_.image.set(image::iterationOn, int16_t(*count > 1 ? 1 : 0));
    w_.host.setIteration(*count > 1, *count);
    return MenuResult::kEnd;
}

// 1039 stores 0, 1040 stores 1 and 1041 stores -1.
MenuResult WorksheetCommands::scopeCommand(int number) {
    static constexpr int16_t kScope[] = {0, 1, -1};
    w_.image.set(image::saveScope, kScope[number - 1039]);
    w_.host.statusChanged();
    return MenuResult::kEscape;
}

// 1030 stores 0, 1031 stores 1 and 1032 stores -1. The menu stays open, unlike after the scope
// choice.
MenuResult WorksheetCommands::combineModeCommand(int number) {
    static constexpr int16_t kMode[] = {0, 1, -1};
    w_.image.set(image::combineMode, kMode[number - 1030]);
    w_.host.statusChanged();
    return MenuResult::kStay;
}

// Counts from 1, one more than the row in kPunctuation. A decimal comma, a semicolon and a blank
// between thousands give 2 + 2 + 4 = 8, which is row 7.
int WorksheetCommands::punctuationSet() const {
    const ApplicationSettings& s = w_.settings;
    int set = s.get(settings::decimalPoint) == '.' ? 1 : 2;
    if (s.get(settings::argumentSeparator) == ';') set += 2;
    if (s.get(settings::thousandsSeparator) == ' ') set += 4;
    return set;
}

// Collects the present values for the dialog and changes no setting.
MenuResult WorksheetCommands::prepareSettingsDialog() {
    settingsDialog_.punctuation = punctuationSet();
    settingsDialog_.directory = w_.host.currentDirectory();
    auto code = [this](int window) { return formatCodeOf(w_.view.window(window).defaultFormat); };
    settingsDialog_.defaultFormat = code(w_.view.currentWindow);
    // The second code belongs to whichever of windows 1 and 2 is not current; with a single window
    // it is empty.
    settingsDialog_.secondDefaultFormat =
        w_.view.windowCount > 1 ? code(w_.view.currentWindow == 1 ? 2 : 1) : std::string();
    return MenuResult::kStay;
}

MenuResult WorksheetCommands::quitCommand() {
    const bool confirm = w_.settings.get(settings::quitConfirmation) != 0;
    // The question is asked when the setting wants it, the worksheet has changed and the dialog
    // exists. If one of these fails, the program quits at once.
    if (confirm && w_.host.worksheetChanged() && w_.prompts.hasDialog("VQ")) {
        auto answer = w_.prompts.askDialog("VQ");
        // Leaving the dialog returns to the menu, while the answer 1140 closes the menu; neither
        // quits.
        if (!answer) return MenuResult::kStay;
        if (*answer == 1140) return MenuResult::kEnd;
    }
    w_.host.quit();
    return MenuResult::kEnd;
}

// The handlers keep a pointer to this object, so it must live as long as the dispatch may call
// them.
void WorksheetCommands::registerIn(CommandDispatch& d) {
    // The member receives the number it was called by, which lets one handler serve a whole range
    // of commands.
    auto add = [&](int first, int last, auto member) {
        for (int n = first; n <= last; ++n)
            d.add(n, [this, member](int k) { return (this->*member)(k); });
    };
    // For members that take no number; the one the dispatch passes is dropped.
    auto add0 = [&](int number, MenuResult (WorksheetCommands::*member)()) {
        d.add(number, [this, member](int) { return (this->*member)(); });
    };
    using C = WorksheetCommands;
    // Selectors.
    add(1000, 1000, &C::selector);
    add(1018, 1025, &C::selector);
    add(1047, 1047, &C::selector);
    add(1013, 1013, &C::selector);
    add(1044, 1046, &C::selector);
    add(1051, 1054, &C::selector);
    add(1139, 1140, &C::selector);
    // These two do no work of their own and just step back, by one level or by two.
    d.add(1141, [](int) { return MenuResult::kEscape; });
    d.add(1142, [](int) { return MenuResult::kEscapeTwice; });
    // Resident commands.
    add(1001, 1001, &C::widthCommand);
    add(1002, 1003, &C::recalcCommand);
    add(1004, 1005, &C::protectionCommand);
    add(1006, 1006, &C::directoryCommand);
    add(1038, 1038, &C::directoryCommand);
    add(1007, 1009, &C::zeroCommand);
    add(1010, 1011, &C::hideCommand);
    add0(1012, &C::clearInputCells);
    add(1014, 1017, &C::titlesCommand);
    add(1030, 1032, &C::combineModeCommand);
    add(1039, 1041, &C::scopeCommand);
    add0(1048, &C::eraseRange);
    add(1049, 1050, &C::protectRange);
    d.add(1137, [this](int) {
        w_.host.dosShell();
        return MenuResult::kEnd;
    });
    add0(1138, &C::quitCommand);
    // Worksheet module.
    add(5000, 5025, &C::formatCommand);
    add(5027, 5029, &C::labelPrefix);
    add0(5026, &C::prepareSettingsDialog);
    add0(5030, &C::iterationCommand);
    add(5039, 5040, &C::beepCommand);
    // The eight numbers match the eight rows of kPunctuation; a ninth would index past the table.
    add(5042, 5049, &C::punctuationCommand);
    add0(5050, &C::currencySymbol);
    add(5051, 5062, &C::internationalCommand);
    add(5063, 5066, &C::widthCommand);
    add(5067, 5071, &C::windowCommand);
    add(5080, 5082, &C::labelAlignment);
    add0(5083, &C::createName);
    add0(5084, &C::deleteName);
    add(5085, 5088, &C::nameLabels);
    add0(5089, &C::resetNames);
    add0(5090, &C::nameTable);
    add0(5091, &C::justify);
    add0(5092, &C::inputRange);
    add(5093, 5094, &C::copyCommand);
    add0(5095, &C::search);
    add(5098, 5103, &C::markCommand);
    add0(5274, &C::moveCommand);
}

}  // namespace tarvo
