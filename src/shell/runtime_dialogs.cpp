// The dialog variables of the running worksheet: every setting the variable
// table names bound to where it lives (the menus, the macro switches, the
// settings record, the worksheet image and its texts), with the routines
// of the print and graph settings dialogs.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "macro/dialog_toolkit.h"
#include "macro/dialog_variables.h"
#include "macro/interactive_ui.h"
#include "macro/menu_system.h"
#include "print/print_settings.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "shell/sealing.h"
#include "shell/session_commands.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

namespace v = dialog_variable;

// A number of the table's index, with the range the table gives it.
DialogVariable number(int index, std::function<int()> get, std::function<void(int)> set) {
    // An index the table does not know keeps the word kind and whatever range a new DialogVariable
    // starts with. The range is only recorded here and the setter is passed on as it came, so a
    // setter that must hold its range checks it itself, as settingWord and graphNumber do below.
    DialogVariable var;
    var.kind = DialogVariable::Kind::kWord;
    if (const DialogVariableInfo* info = dialogVariableInfo(index)) {
        if (info->kind == DialogValueKind::kByte) var.kind = DialogVariable::Kind::kByte;
        var.numberMinimum = info->minimum;
        var.numberMaximum = info->maximum;
    }
    var.get = std::move(get);
    var.set = std::move(set);
    return var;
}

DialogVariable text(int index, std::function<std::string()> get,
                    std::function<void(const std::string&)> set) {
    // The setter is wrapped so that a text is cut to the table's maximum before it is stored: with
    // a maximum of 10, a text of 14 characters keeps its first 10, and a maximum of 0 or less
    // stores an empty text. The limit is copied when the variable is made, so changing maxLength
    // afterwards does not move the cut.
    DialogVariable var;
    var.kind = DialogVariable::Kind::kText;
    if (const DialogVariableInfo* info = dialogVariableInfo(index)) var.maxLength = info->maximum;
    var.getText = std::move(get);
    // Shown-only texts have no setter.
    if (set)
        var.setText = [set = std::move(set), max = var.maxLength](const std::string& s) {
            set(s.substr(0, static_cast<size_t>(std::max(0, max))));
        };
    return var;
}

template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
    // This is the raw memory image of the value, so T has to be a plain, trivially copyable type
    // with no strings or pointers of its own. The result goes back through valueOf with the same
    // T.
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

template <class T>
void valueOf(std::span<const uint8_t> bytes, T& value) {
    // Bytes of any other length are ignored and the value keeps what it had.
    if (bytes.size() == sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
}

// The three values of -1/0/+1 words that the dialogs offer as 0, 1, 2.
int choiceOf(int stored, int first, int second) {
    // Whatever matches neither value reads as 2. With first -1 and second 0, the stored words -1,
    // 0 and 1 become 0, 1 and 2; with first 0 and second 1, a stored -1 becomes 2.
    return stored == first ? 0 : stored == second ? 1 : 2;
}

}  // namespace

// Needs the session and the menus to exist, since the box is drawn on the session's screen and
// belongs to the menus' windows. It waits for the key itself, so the caller goes on only when the
// box has been answered.
void Runtime::showBoxedMessage(int number) {
    Screen& screen = session_->screen();
    const int box =
        openMessageBox(menus_->windows(), screen, catalogue_.text(number),
                       DialogToolkit::kInvalidAttribute, DialogToolkit::kInvalidAttribute);
    // The program ends with the box on the screen when no key comes.
    if (!session_->keys().readNextKey()) fatalExit();
    // Reached only after a key, because fatalExit does not return. A zero handle is not passed to
    // close.
    if (box) menus_->windows().close(box);
}

// Fills the dialog tables with closures that read and write the live objects, so nothing is copied
// into a dialog record of its own. The session, menus, menu dispatcher, commands, engine and macro
// interface must all exist before the call and must outlive the bindings. If one of them is
// replaced, the bindings have to be made again before a dialog uses them.
void Runtime::bindDialogSettings() {
    DialogTables& t = menus_->dialogTables();
    DialogToolkit& toolkit = menus_->dialogs();
    ReadySession& session = *session_;
    LoadedApplication& app = engine_->loaded();
    ApplicationSettings& settings = app.settings;
    WorksheetImage& image = app.image;
    SessionCommands& commands = *commands_;
    CommandDispatch& dispatch = *menuCommands_;
    // The cast is unchecked: macroUi_ must really hold an InteractiveUi here, because the edit box
    // position is reached through that type only.
    auto* ui = static_cast<InteractiveUi*>(macroUi_.get());
    // The setters below copy this small closure, which refers to the dispatcher and not to a
    // local, so it still works after this function has returned. The same holds for readPrint,
    // writePrint and formatCode further down.
    auto run = [&dispatch](int command) { dispatch.run(command); };

    // ------------------------------------------------------ macro switches
    t.bind(v::kEditBoxColumn, number(
                                  v::kEditBoxColumn, [ui] { return ui->editBoxColumn(); },
                                  [ui](int c) { ui->setEditBox(c, ui->editBoxRow()); }));
    // The column and the row are set by one call, so each of the two setters passes the other
    // coordinate back as it stands now.
    t.bind(v::kEditBoxRow, number(
                               v::kEditBoxRow, [ui] { return ui->editBoxRow(); },
                               [ui](int r) { ui->setEditBox(ui->editBoxColumn(), r); }));
    t.bind(v::kInCellEditing,
           number(
               v::kInCellEditing, [&session] { return session.state().inCellEditing ? 1 : 0; },
               [&session](int on) { session.state().inCellEditing = on != 0; }));
    t.bind(v::kBreakOff, number(
                             v::kBreakOff, [&session] { return session.keys().breakOff() ? 1 : 0; },
                             [&session](int off) { session.keys().setBreakOff(off != 0); }));

    // The application password is kept scrambled: the field shows only
    // whether one is set, a typed one is scrambled at once, and the save
    // area holds the scrambled bytes.
    {
        // The table is read once and copied into both text closures, so that the comparison in the
        // getter and the scrambling in the setter work with the same one. A later change of the
        // environment has no effect on these bindings.
        const PasswordTable table = passwordTableSetting(host_.env.get(kPasswordTableVariable));
        DialogVariable password;
        password.kind = DialogVariable::Kind::kText;
        password.maxLength = static_cast<int>(kPasswordBytes);
        password.masked = true;
        // No password is recognised by scrambling an empty text and comparing all its bytes with
        // the stored ones. Testing for zero bytes would not do, since the empty password goes
        // through the scrambling as well.
        password.getText = [&settings, table]() -> std::string {
            const StoredPassword none = scramblePassword("", table);
            const auto stored = settings.get(settings::sealingPassword);
            return std::equal(none.begin(), none.end(), stored.begin()) ? "" : "set";
        };
        // An empty text typed here stores exactly the bytes that the getter takes for no password,
        // so clearing the field removes the password. The stored bytes are overwritten in place.
        password.setText = [&settings, table](const std::string& typed) {
            StoredPassword scrambled = scramblePassword(typed, table);
            std::copy(scrambled.begin(), scrambled.end(),
                      settings.span(settings::sealingPassword).begin());
            scrambled.fill(0);
        };
        // The save area takes the bytes and not the text, because restoring through setText would
        // scramble the word "set" as if the user had typed it.
        password.snapshot = [&settings] {
            const auto stored = settings.get(settings::sealingPassword);
            return std::vector<uint8_t>(stored.begin(), stored.end());
        };
        // A saved block of the wrong length is ignored, which leaves the present password in
        // force.
        password.restore = [&settings](std::span<const uint8_t> bytes) {
            std::span<uint8_t> stored = settings.span(settings::sealingPassword);
            if (bytes.size() == stored.size())
                std::copy(bytes.begin(), bytes.end(), stored.begin());
        };
        t.bind(v::kPassword, std::move(password));
    }

    // ------------------------------------------------------ global settings
    // Each change goes through the command that makes it, so that the
    // display, the status line and the recalculation follow as they do
    // from the menu.
    WorksheetCommands& sheet = commands.worksheet();
    // Prepared once now, so that a settings dialog shown beside the menu
    // (DIALOGON) has its values before 5026 first runs.
    sheet.prepareSettingsDialog();
    t.bind(v::kPunctuation, number(
                                v::kPunctuation, [&sheet] { return sheet.punctuationSet(); },
                                [run](int set) {
                                    // Set 1 runs command 5042 and set 8 runs 5049. Any other
                                    // number is dropped, as it would reach a command that has
                                    // nothing to do with this choice.
                                    if (set >= 1 && set <= 8) run(5041 + set);
                                }));
    t.bind(v::kCurrencySymbol,
           text(
               v::kCurrencySymbol, [&settings] { return settings.text(settings::currencySymbol); },
               [&settings, &commands](const std::string& s) {
                   // No menu command is run for this one: the record is written directly, and
                   // settingsChanged comes after the write so that it finds the new symbol in
                   // place.
                   settings.setText(settings::currencySymbol, s, true);
                   commands.settingsChanged();
               }));
    t.bind(v::kCurrencyPosition,
           number(
               v::kCurrencyPosition,
               [&settings] { return choiceOf(settings.get(settings::currencyPosition), -1, 0); },
               [&settings, &commands](int choice) {
                   // Undoes choiceOf in the getter: the choices 0, 1 and 2 are stored as -1, 0 and
                   // 1.
                   settings.set(settings::currencyPosition, int16_t(choice - 1));
                   commands.settingsChanged();
               }));
    // Binds an on/off setting that is read from its stored word but changed by one of two
    // commands. The setter does not compare with the present state, so storing the same value
    // again runs the command again.
    auto flagCommand = [&](int index, std::function<bool()> get, int onCommand, int offCommand) {
        t.bind(index,
               number(
                   index, [get] { return get() ? 1 : 0; },
                   [run, onCommand, offCommand](int on) { run(on ? onCommand : offCommand); }));
    };
    flagCommand(
        v::kNegativeParentheses,
        [&settings] { return settings.get(settings::negativeParentheses) != 0; }, 5061, 5062);
    // The variable says that the beep is off, so 1 runs 5040 and 0 runs 5039. The higher number
    // comes first here, unlike in the other three flags.
    flagCommand(
        v::kBeepOff, [&settings] { return settings.get(settings::beepOff) != 0; }, 5040, 5039);
    flagCommand(
        v::kAutomaticRecalc, [&image] { return image.get(image::automaticRecalc) != 0; }, 1002,
        1003);
    flagCommand(
        v::kGlobalProtection, [&image] { return image.get(image::globalProtection) != 0; }, 1004,
        1005);
    // Binds a settings word that has no command of its own. The index is captured along with the
    // field, so that the setter can look up the range the table gives.
    auto settingWord = [&](int index, Field<SettingsTag, uint16_t> field) {
        t.bind(index, number(
                          index, [&settings, field] { return int(settings.get(field)); },
                          [&settings, &commands, field, index](int x) {
                              const DialogVariableInfo* info = dialogVariableInfo(index);
                              // The check must come before the narrowing to 16 bits, where -1
                              // would turn into 65535. A number out of range is dropped and the
                              // old setting stays, with no settingsChanged call.
                              if (info && (x < info->minimum || x > info->maximum)) return;
                              settings.set(field, uint16_t(x));
                              commands.settingsChanged();
                          }));
    };
    settingWord(v::kZeroDisplay, settings::zeroDisplay);
    settingWord(v::kDateOrder, settings::dateOrder);
    settingWord(v::kTimeStyle, settings::timeStyle);
    settingWord(v::kQuitConfirmation, settings::quitConfirmation);
    t.bind(v::kZeroText, text(
                             v::kZeroText, [&image] { return image.text(image::zeroText); },
                             [&image, &commands](const std::string& s) {
                                 // This text lives in the worksheet image and not in the settings
                                 // record, but the change is announced in the same way.
                                 image.setText(image::zeroText, s);
                                 commands.settingsChanged();
                             }));
    // The count also switches iteration: 1 means off and 2 to 50 mean on. The getter clamps, so an
    // image that holds 0 shows 1, while the stored word is left alone until the user changes it.
    t.bind(v::kIterationCount,
           number(
               v::kIterationCount,
               [&image] { return std::clamp<int>(image.get(image::iterationCount), 1, 50); },
               [&image, &commands](int count) {
                   if (count < 1 || count > 50) return;
                   // The image words and the running commands both have to learn of the change. A
                   // count of 5 stores 5 and 1 and calls setIteration(true, 5); a count of 1
                   // stores 1 and 0 and calls setIteration(false, 1).
                   image.set(image::iterationCount, int16_t(count));
                   image.set(image::iterationOn, int16_t(count > 1 ? 1 : 0));
                   commands.setIteration(count > 1, count);
               }));
    // Choices 0, 1 and 2 run the commands 1039, 1040 and 1041. The clamp keeps a stray number
    // within these three: 7 runs 1041.
    t.bind(v::kSaveScope,
           number(
               v::kSaveScope, [&image] { return choiceOf(image.get(image::saveScope), 0, 1); },
               [run](int choice) { run(1039 + std::clamp(choice, 0, 2)); }));
    // Works like the save scope, with the commands 1030 to 1032.
    t.bind(v::kCombineMode,
           number(
               v::kCombineMode, [&image] { return choiceOf(image.get(image::combineMode), 0, 1); },
               [run](int choice) { run(1030 + std::clamp(choice, 0, 2)); }));
    t.bind(v::kColumnWidth, number(
                                v::kColumnWidth,
                                [&session] {
                                    WorksheetView& view = session.view();
                                    return view.widthOf(0, view.current());
                                },
                                [&session, &commands](int width) {
                                    // A width outside 1 to 240 is dropped and the old one stays.
                                    // The view is changed directly, so the redraw has to be asked
                                    // for here.
                                    if (width < 1 || width > 240) return;
                                    session.view().current().defaultWidth = width;
                                    commands.redraw();
                                }));
    // The default format and the directory are shown only, which the empty setter stands for. Both
    // come from what prepareSettingsDialog put together, so they are as fresh as its last run.
    t.bind(v::kDefaultFormat,
           text(v::kDefaultFormat, [&sheet] { return sheet.settingsDialog().defaultFormat; }, {}));
    t.bind(v::kDirectory,
           text(v::kDirectory, [&sheet] { return sheet.settingsDialog().directory; }, {}));

    // ------------------------------------------------------ print settings
    PrintTexts& texts = app.texts;
    // The print settings are spread over the settings record, the worksheet image and the print
    // texts. Each getter decodes the whole set anew, and each setter decodes it, changes one
    // member and encodes it again, so no binding works from an old copy.
    auto readPrint = [&settings, &image, &texts] {
        return decodePrintSettings(settings, image, texts);
    };
    auto writePrint = [&settings, &image, &texts](const PrintSettings& p) {
        encodePrintSettings(p, settings, image, texts);
    };
    // One accessor serves for reading and writing, as it returns a reference into the decoded
    // copy. A plain function pointer is enough because the accessors below capture nothing. The
    // getter hands back the number itself and not the reference, since the copy is gone when it
    // returns.
    auto printNumber = [&](int index, int& (*field)(PrintSettings&)) {
        t.bind(index, number(
                          index,
                          [readPrint, field] {
                              PrintSettings p = readPrint();
                              return field(p);
                          },
                          [readPrint, writePrint, field](int x) {
                              PrintSettings p = readPrint();
                              field(p) = x;
                              writePrint(p);
                          }));
    };
    printNumber(v::kLeftMargin, [](PrintSettings& p) -> int& { return p.leftMargin; });
    printNumber(v::kRightMargin, [](PrintSettings& p) -> int& { return p.rightMargin; });
    printNumber(v::kTopMargin, [](PrintSettings& p) -> int& { return p.topMargin; });
    printNumber(v::kBottomMargin, [](PrintSettings& p) -> int& { return p.bottomMargin; });
    printNumber(v::kPageLength, [](PrintSettings& p) -> int& { return p.pageLength; });
    printNumber(v::kColumnGap, [](PrintSettings& p) -> int& { return p.columnGap; });
    printNumber(v::kDestination, [](PrintSettings& p) -> int& { return p.destination; });
    printNumber(v::kSerialSpeed, [](PrintSettings& p) -> int& { return p.serialSpeed; });
    // The data bits go through as the stored code. Parity and stop bits need a translation and are
    // bound separately below.
    printNumber(v::kDataBits, [](PrintSettings& p) -> int& { return p.dataBitsCode; });
    printNumber(v::kDefaultLeftMargin,
                [](PrintSettings& p) -> int& { return p.defaults.leftMargin; });
    printNumber(v::kDefaultRightMargin,
                [](PrintSettings& p) -> int& { return p.defaults.rightMargin; });
    printNumber(v::kDefaultTopMargin,
                [](PrintSettings& p) -> int& { return p.defaults.topMargin; });
    printNumber(v::kDefaultBottomMargin,
                [](PrintSettings& p) -> int& { return p.defaults.bottomMargin; });
    printNumber(v::kDefaultPageLength,
                [](PrintSettings& p) -> int& { return p.defaults.pageLength; });
    auto printFlag = [&](int index, bool& (*field)(PrintSettings&)) {
        t.bind(index, number(
                          index,
                          [readPrint, field] {
                              PrintSettings p = readPrint();
                              return field(p) ? 1 : 0;
                          },
                          [readPrint, writePrint, field](int on) {
                              PrintSettings p = readPrint();
                              // Only the lowest bit counts, so 2 clears the flag and 3 sets it.
                              field(p) = (on & 1) != 0;
                              writePrint(p);
                          }));
    };
    printFlag(v::kUnformatted, [](PrintSettings& p) -> bool& { return p.unformatted; });
    printFlag(v::kDoubleSpacing, [](PrintSettings& p) -> bool& { return p.doubleSpacing; });
    printFlag(v::kUseSpooler, [](PrintSettings& p) -> bool& { return p.useSpooler; });
    printFlag(v::kDefaultLineFeed, [](PrintSettings& p) -> bool& { return p.defaults.lineFeed; });
    printFlag(v::kDefaultWait,
              [](PrintSettings& p) -> bool& { return p.defaults.waitBetweenPages; });
    // Parity and stop bits are kept as line-control codes; the dialogs
    // offer them by index.
    static constexpr int kParityCodes[] = {serial_code::kParityNone, serial_code::kParityOdd,
                                           serial_code::kParityEven, serial_code::kParityMark,
                                           serial_code::kParitySpace};
    t.bind(v::kParity, number(
                           v::kParity,
                           [readPrint] {
                               // The index shown is the code's place in kParityCodes, and a code
                               // that is not in the list shows as index 0, no parity. The 5 here
                               // and the 4 in the setter's clamp both follow the length of that
                               // list and must change with it.
                               const int code = readPrint().parityBits;
                               for (int i = 0; i < 5; ++i)
                                   if (kParityCodes[i] == code) return i;
                               return 0;
                           },
                           [readPrint, writePrint](int i) {
                               PrintSettings p = readPrint();
                               p.parityBits = kParityCodes[std::clamp(i, 0, 4)];
                               writePrint(p);
                           }));
    t.bind(
        v::kStopBits,
        number(
            v::kStopBits,
            [readPrint] { return readPrint().stopBitsCode == serial_code::kTwoStopBits ? 1 : 0; },
            [readPrint, writePrint](int two) {
                // Any nonzero choice stores the two-stop-bit code. In the other direction only
                // that exact code shows as 1.
                PrintSettings p = readPrint();
                p.stopBitsCode = two ? serial_code::kTwoStopBits : serial_code::kOneStopBit;
                writePrint(p);
            }));
    auto printText = [&](int index, std::string& (*field)(PrintSettings&)) {
        t.bind(index, text(
                          index,
                          [readPrint, field] {
                              // The lambda's deduced return type is a string and not a reference,
                              // so the text is copied out before the decoded settings go away.
                              PrintSettings p = readPrint();
                              return field(p);
                          },
                          [readPrint, writePrint, field](const std::string& s) {
                              PrintSettings p = readPrint();
                              field(p) = s;
                              writePrint(p);
                          }));
    };
    printText(v::kHeader, [](PrintSettings& p) -> std::string& { return p.header; });
    printText(v::kFooter, [](PrintSettings& p) -> std::string& { return p.footer; });
    printText(v::kSetupString, [](PrintSettings& p) -> std::string& { return p.setup; });
    printText(v::kEmphasisOnCode, [](PrintSettings& p) -> std::string& { return p.emphasisOn; });
    printText(v::kEmphasisOffCode, [](PrintSettings& p) -> std::string& { return p.emphasisOff; });
    printText(v::kTopOfPageCode, [](PrintSettings& p) -> std::string& { return p.topOfPage; });
    printText(v::kAfterHeaderCode, [](PrintSettings& p) -> std::string& { return p.afterHeader; });
    printText(v::kBeforeFooterCode,
              [](PrintSettings& p) -> std::string& { return p.beforeFooter; });
    printText(v::kDefaultSetupString,
              [](PrintSettings& p) -> std::string& { return p.defaults.setup; });
    PrintCommands& print = commands.print();
    t.bind(v::kBorderRowsText,
           text(v::kBorderRowsText, [&print] { return print.borderRowsText(); }, {}));
    t.bind(v::kBorderColumnsText,
           text(v::kBorderColumnsText, [&print] { return print.borderColumnsText(); }, {}));

    // The range fields are custom fields: a range typed (or a range name)
    // is read and stored as the range; an empty one clears it. A text that
    // is no range stays on the line for correction.
    struct RangeField {
        int variable;
        // The text shown for the stored range, and the stored range from a
        // typed one (nothing: clear).
        std::function<std::string(const PrintSettings&)> shown;
        std::function<void(PrintSettings&, std::optional<CellRange>)> store;
        // Holds a typed text that was refused, until the next edit of the same field takes it up.
        std::optional<std::string> pending;
    };
    auto rangeOf = [](const StoredRange& r) {
        return CellRange{{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}};
    };
    // The routines set below run long after this function has returned, so they share ownership of
    // the array and with it the pending texts. The order matters: the position in the array is
    // also the routine number.
    auto fields = std::make_shared<std::array<RangeField, 3>>(std::array<RangeField, 3>{
        RangeField{v::kPrintRange,
                   [rangeOf](const PrintSettings& p) {
                       return p.range.isSet() ? rangeText(rangeOf(p.range)) : std::string();
                   },
                   [](PrintSettings& p, std::optional<CellRange> r) {
                       p.range = r ? StoredRange{r->first.column, r->first.row, r->last.column,
                                                 r->last.row}
                                   : StoredRange{};
                   },
                   {}},
        RangeField{v::kBorderColumns,
                   [](const PrintSettings& p) {
                       // Border columns have no rows of their own, so row 1 fills in to make a
                       // complete range for rangeText. Border rows do the same with column 1.
                       return p.hasBorderColumns() ? rangeText(CellRange{{p.borders.firstColumn, 1},
                                                                         {p.borders.lastColumn, 1}})
                                                   : std::string();
                   },
                   [](PrintSettings& p, std::optional<CellRange> r) {
                       // Only the columns of a typed range are used: one from column 2, row 5 to
                       // column 4, row 9 stores 2 and 4. The border rows share the same record and
                       // are left alone, so clearing the columns does not clear them.
                       p.borders.firstColumn = r ? r->first.column : 0;
                       p.borders.lastColumn = r ? r->last.column : 0;
                   },
                   {}},
        RangeField{v::kBorderRows,
                   [](const PrintSettings& p) {
                       return p.hasBorderRows() ? rangeText(CellRange{{1, p.borders.firstRow},
                                                                      {1, p.borders.lastRow}})
                                                : std::string();
                   },
                   [](PrintSettings& p, std::optional<CellRange> r) {
                       p.borders.firstRow = r ? r->first.row : 0;
                       p.borders.lastRow = r ? r->last.row : 0;
                   },
                   {}},
    });
    for (int k = 0; k < 3; ++k) {
        RangeField& f = (*fields)[size_t(k)];
        DialogVariable range;
        // The variable has no getter or setter. The dialog can only save and restore it, and
        // showing and editing are left to the routine below.
        range.kind = DialogVariable::Kind::kNone;
        const bool borders = k > 0;
        // Both border fields save the whole border record, rows and columns together, so restoring
        // either of them also puts the other back to what it was at that snapshot.
        range.snapshot = [readPrint, borders] {
            const PrintSettings p = readPrint();
            return bytesOf(borders ? p.borders : p.range);
        };
        range.restore = [readPrint, writePrint, borders](std::span<const uint8_t> bytes) {
            PrintSettings p = readPrint();
            // Bytes of the wrong length leave the range as it was just decoded, and the write that
            // follows then stores it unchanged.
            valueOf(bytes, borders ? p.borders : p.range);
            writePrint(p);
        };
        t.bind(f.variable, std::move(range));
        CellStore& store = engine_->store();
        t.setRoutine(k, [fields, k, &toolkit, &store, &image, readPrint, writePrint](
                            int request, MenuTree& tree, int node) {
            RangeField& field = (*fields)[size_t(k)];
            switch (request) {
                case dialog_request::kSize:
                    // The size of the stored range, which is what the snapshot above hands out,
                    // and not the length of the text shown.
                    return int(sizeof(StoredRange));
                case dialog_request::kDraw:
                    toolkit.drawTextField(tree, node, field.shown(readPrint()),
                                          toolkit.focusedNode() == node);
                    return 1;
                default:
                    break;
            }
            // Requests other than size and draw are treated as an edit. The line starts with the
            // refused text if there is one, otherwise with the stored range. The pending text is
            // dropped before editing, so Escape after a refused "abc" brings back the stored range
            // and not "abc".
            std::string typed = field.pending.value_or(field.shown(readPrint()));
            field.pending.reset();
            if (!toolkit.editTextField(tree, node, typed, DialogToolkit::kMaxEditLength))
                return 1;  // Escape: as it was
            std::optional<CellRange> range;
            if (!typed.empty()) {
                // The limits are read at each edit, so a worksheet that has changed its last
                // column or row since the binding is judged by its present size.
                const ReferenceLimits limits{image.get(image::lastColumn),
                                             image.get(image::lastRow)};
                CellRange r;
                // The text is tried as a range first and looked up as a name only if that fails,
                // so a text that could be both counts as a range.
                if (parseRangeText(typed, limits, &r) || store.names().storedRange(typed, &r)) {
                    range = r;
                } else {
                    // The result 0 refuses the entry and nothing is stored, whereas 1 lets the
                    // dialog go on.
                    field.pending = typed;
                    return 0;
                }
            }
            // The settings are decoded after the editing, just before the write, so that only this
            // one range differs from what is stored at that moment. An empty text arrives here
            // with no range and clears the field.
            PrintSettings p = readPrint();
            field.store(p, range);
            writePrint(p);
            return 1;
        });
    }
    // OK in the print settings dialog: the margins must leave room on the
    // page, as printing will ask.
    t.setRoutine(dialog_routine::kPrintPage, [this, readPrint](int request, MenuTree&, int) {
        if (request != dialog_request::kEdit) return 1;
        const PrintSettings p = readPrint();
        // The comparison is strict: with margins of 2 and 2 the sum is 10, so a page length of 11
        // passes and 10 is refused. Unformatted printing skips the test.
        if (p.unformatted || p.topMargin + p.bottomMargin + 6 < p.pageLength) return 1;
        showBoxedMessage(print_msg::kNoRoom);
        return 0;
    });

    // ------------------------------------------------------ graph settings
    GraphCommands& graphs = commands.graphs();
    // Reads from the current graph and changes it by way of a copy that setCurrent puts back, so
    // the graph commands get a complete set of settings with one member altered.
    auto graphNumber = [&](int index, std::function<int(const GraphSettings&)> get,
                           std::function<void(GraphSettings&, int)> set) {
        t.bind(index, number(
                          index, [&graphs, get] { return get(graphs.current()); },
                          [&graphs, set, index](int x) {
                              const DialogVariableInfo* info = dialogVariableInfo(index);
                              // The setters below cast without looking, to an enumeration or to 8
                              // or 16 bits, so the table's range has to be enforced here. A number
                              // out of range leaves the graph untouched.
                              if (info && (x < info->minimum || x > info->maximum)) return;
                              GraphSettings s = graphs.current();
                              set(s, x);
                              graphs.setCurrent(s);
                          }));
    };
    graphNumber(
        v::kGraphType, [](const GraphSettings& s) { return int(s.graphType); },
        [](GraphSettings& s, int x) { s.graphType = GraphType(x); });
    for (int k = 0; k < kGraphSeries; ++k) {
        // The series are bound by counting on from kSeriesFormatA, so their variable numbers must
        // stay consecutive and in the order of the series.
        const uint16_t flag = GraphSettings::kSeriesFlag[size_t(k)];
        // 4 is the both-format left out of a mixed graph (the series' flag).
        graphNumber(
            v::kSeriesFormatA + k,
            [k, flag](const GraphSettings& s) {
                const int format = s.seriesFormat[size_t(k)];
                return format == 3 && (s.graphFlags & flag) ? 4 : format;
            },
            [k, flag](GraphSettings& s, int x) {
                // Choice 4 is stored as format 3 with the flag set, and choice 3 as format 3 with
                // the flag clear. Lower choices clear the flag too, so a series does not come back
                // as 4 when it is later given format 3. The getter looks at the flag only when the
                // format is 3.
                s.seriesFormat[size_t(k)] = uint16_t(std::min(x, 3));
                s.graphFlags =
                    x == 4 ? uint16_t(s.graphFlags | flag) : uint16_t(s.graphFlags & ~flag);
            });
    }
    graphNumber(
        v::kScaleMode, [](const GraphSettings& s) { return int(s.yScaleMode); },
        [](GraphSettings& s, int x) { s.yScaleMode = uint16_t(x); });
    graphNumber(
        v::kGraphOptions, [](const GraphSettings& s) { return int(s.graphOptions); },
        [](GraphSettings& s, int x) { s.graphOptions = uint8_t(x); });
    // This is the whole flag word, including the series flags used by the formats above. Storing
    // it replaces those as well, so a series with format 3 may read as 4 afterwards, or the other
    // way round.
    graphNumber(
        v::kGraphFlags, [](const GraphSettings& s) { return int(s.graphFlags); },
        [](GraphSettings& s, int x) { s.graphFlags = uint16_t(x); });
    // A stored 0 shows as 1 and anything above 8192 as 8192. The getter changes only what is
    // shown.
    graphNumber(
        v::kSkipFactor,
        [](const GraphSettings& s) { return std::clamp<int>(s.xSkipFactor, 1, 8192); },
        [](GraphSettings& s, int x) { s.xSkipFactor = uint16_t(x); });
    auto formatCode = [&graphs](bool yAxis) {
        // The settings are held in a local copy because f refers into them until the code has been
        // built.
        const GraphSettings s = graphs.current();
        const StoredFormat& f = yAxis ? s.yAxisFormat : s.xAxisFormat;
        return formatCodeOf(FormatEntry{f.attr, f.style, f.picture});
    };
    t.bind(v::kXAxisFormat, text(v::kXAxisFormat, [formatCode] { return formatCode(false); }, {}));
    t.bind(v::kYAxisFormat, text(v::kYAxisFormat, [formatCode] { return formatCode(true); }, {}));
    // The accessor is a std::function here, unlike in printText, because the title and legend
    // accessors capture their position.
    auto graphText = [&](int index, std::function<std::string&(GraphSettings&)> field) {
        t.bind(index, text(
                          index,
                          [&graphs, field] {
                              GraphSettings s = graphs.current();
                              return field(s);
                          },
                          [&graphs, field](const std::string& s) {
                              GraphSettings g = graphs.current();
                              field(g) = s;
                              graphs.setCurrent(g);
                          }));
    };
    for (int k = 0; k < kGraphTitles; ++k)
        graphText(v::kTitleFirst + k,
                  [k](GraphSettings& s) -> std::string& { return s.titles[size_t(k)]; });
    for (int k = 0; k < kGraphSeries; ++k)
        graphText(v::kLegendA + k,
                  [k](GraphSettings& s) -> std::string& { return s.legends[size_t(k)]; });
    // The scale ends are edited as the texts typed; one that is no number
    // is held back until the field's routine refuses it.
    auto pendingEnds = std::make_shared<std::array<std::optional<std::string>, 4>>();
    for (int k = 0; k < 4; ++k) {
        // The four variables run from kXLow in the order X low, X high, Y low, Y high. For k = 2
        // this gives the Y axis and its low end.
        const bool yAxis = k >= 2, low = k % 2 == 0;
        t.bind(v::kXLow + k, text(
                                 v::kXLow + k,
                                 [&graphs, pendingEnds, k, yAxis, low] {
                                     // A refused text is shown in place of the stored end, so that
                                     // the user can correct what was typed.
                                     const auto& pending = (*pendingEnds)[size_t(k)];
                                     return pending ? *pending : graphs.scaleEndText(yAxis, low);
                                 },
                                 [&graphs, pendingEnds, k, yAxis, low](const std::string& s) {
                                     auto& pending = (*pendingEnds)[size_t(k)];
                                     // The old refusal is forgotten before the new text is tried,
                                     // so a good entry clears the way for the routine below.
                                     pending.reset();
                                     if (!graphs.setScaleEndText(yAxis, low, s)) pending = s;
                                 }));
    }
    t.setRoutine(dialog_routine::kNumberText, [pendingEnds](int request, MenuTree& tree, int node) {
        if (request != dialog_request::kEdit) return 1;
        // The routine looks only at what the setter left in pendingEnds, so the field's text has
        // to be stored before the routine is asked. A node bound to some other variable is
        // accepted, which also keeps the array index within 0 to 3.
        const int binding = tree.nodes[node].binding;
        if (binding < v::kXLow || binding > v::kYHigh) return 1;
        return (*pendingEnds)[size_t(binding - v::kXLow)] ? 0 : 1;
    });
}

}  // namespace tarvo
