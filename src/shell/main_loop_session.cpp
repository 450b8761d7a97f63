#include "shell/main_loop_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dos_files.h"
#include "screen/colour_table.h"
#include "screen/screen_refresh.h"
#include "shell/app_load.h"
#include "shell/worksheet_file.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

// Panel colour entry.
constexpr int kPanelColour = 5;
constexpr int kEditRow = 2;

}  // namespace

FormatSettings formatSettingsOf(const ApplicationSettings& s, const WorksheetImage& image) {
    FormatSettings f;
    auto character = [](uint16_t stored, char fallback) {
        return stored >= 32 && stored < 256 ? char(stored) : fallback;
    };
    f.decimalPoint = character(s.get(settings::decimalPoint), '.');
    f.thousandsSeparator = character(s.get(settings::thousandsSeparator), ',');
    f.argumentSeparator = character(s.get(settings::argumentSeparator), ',');
    f.setCurrency(s.text(settings::currencySymbol).substr(0, FormatSettings::kCurrencySymbolSize));
    f.currencyPosition = s.get(settings::currencyPosition);
    f.negativeParentheses = s.get(settings::negativeParentheses) != 0;
    const int order = s.get(settings::dateOrder), style = s.get(settings::timeStyle);
    f.dateOrder = int16_t(order >= 1 && order <= 4 ? order : 1);
    f.timeStyle = int16_t(style >= 1 && style <= 4 ? style : 1);
    f.zeroDisplay = s.get(settings::zeroDisplay);
    f.zeroText = image.text(image::zeroText);
    // Punctuation that would make number texts ambiguous falls back to the
    // defaults rather than misreading every entry.
    if (!formatSettingsConflict(f).empty()) {
        f.decimalPoint = '.';
        f.thousandsSeparator = ',';
    }
    return f;
}

// ---------------------------------------------------------------- links

bool readLinkedCell(WorksheetFiles& sheets, DosFiles& files, const ApplicationSettings& settings,
                    std::string_view fileName, std::string_view reference, ValueStack& stack) {
    CellAddress cell;
    if (!parseAddress(reference, ReferenceLimits{kFileReadColumnLimit, kFileReadRowLimit}, &cell))
        return false;
    auto qualified = files.qualifyPath(std::string(fileName));
    if (!qualified.ok) return false;
    std::vector<SheetRecord> records;
    if (!sheets.readRecords(qualified.name, sheetFileOptions(settings), records)) return false;
    // Cells are kept 0-based in the file.
    const int column = cell.column - 1, row = cell.row - 1;
    auto at = [&](const SheetRecord& r) {
        return r.body.size() >= 5 && (r.body[1] | r.body[2] << 8) == column &&
               (r.body[3] | r.body[4] << 8) == row;
    };
    bool formulaHere = false;
    for (const SheetRecord& r : records) {
        if (r.opcode == sheetrec::kString && formulaHere) {
            stack.pop();  // the formula's string result replaces its number
            stack.pushBytes(r.body.data(),
                            strnlen(reinterpret_cast<const char*>(r.body.data()), r.body.size()));
            return true;
        }
        if (formulaHere) return true;
        if (!at(r)) continue;
        const uint8_t* v = r.body.data() + 5;
        switch (r.opcode) {
            case sheetrec::kInteger:
                if (r.body.size() < 7) return false;
                stack.pushSmall(int16_t(v[0] | v[1] << 8));
                return true;
            case sheetrec::kNumber:
            case sheetrec::kFormula: {
                if (r.body.size() < 13) return false;
                double x;
                std::memcpy(&x, v, 8);
                if (v[6] == 0xF0 && v[7] == 0xFF)
                    stack.pushNA();
                else if (!std::isfinite(x))
                    stack.pushErr();
                else
                    stack.pushNumber(x);
                if (r.opcode == sheetrec::kNumber) return true;
                formulaHere = true;  // a string record may follow
                break;
            }
            case sheetrec::kLabel: {
                size_t n = strnlen(reinterpret_cast<const char*>(v), r.body.size() - 5);
                if (n > 0 && alignmentOfPrefix(char(v[0])) >= 0) {
                    ++v;
                    --n;
                }
                stack.pushBytes(v, n);
                return true;
            }
            default:
                break;
        }
    }
    if (!formulaHere) stack.pushSmall(0);
    return true;
}

// ---------------------------------------------------------------- edit views

void PanelEditView::show(const std::string& text, int cursor) {
    const int width = std::max(screen_.geometry().usableColumns, 1);
    const int offset = std::max(0, cursor - width + 1);
    const std::string visible = text.substr(std::min<size_t>(size_t(offset), text.size()));
    screen_.writeField(kEditRow, 1, screen_.geometry().usableColumns, screen_.colour(kPanelColour),
                       visible);
    screen_.setCursor(kEditRow, 1 + cursor - offset);
    screen_.showCursor();
}

void PanelEditView::close() {
    panel_.drawPanel();
    screen_.hideCursor();
}

void InCellEditView::show(const std::string& text, int cursor) {
    const WorksheetWindow& win = view_.current();
    const int row = display_.screenRowOf(win, view_.pointerRow);
    int column = win.cellsLeft;
    for (const VisibleColumn& vc : win.visible)
        if (vc.column == view_.pointerColumn) column = vc.screenColumn;
    if (row == 0) return;
    const int width = std::max(win.rightEdge - column, 1);
    const int offset = std::max(0, cursor - width + 1);
    const std::string visible = text.substr(std::min<size_t>(size_t(offset), text.size()));
    screen_.writeField(row, column, width, screen_.colour(kPanelColour), visible);
    screen_.setCursor(row, column + cursor - offset);
    screen_.showCursor();
}

void InCellEditView::close() {
    display_.redrawPointerRow();
    screen_.hideCursor();
}

bool EndingKeySource::waitForInput() {
    if (!keyboard_.waitForInput()) reporter_.fatalExit();
    return true;
}

// ---------------------------------------------------------------- session

ReadySession::ReadySession(SessionParts parts)
    : parts_(parts),
      settings_(formatSettingsOf(parts.loaded.settings, parts.loaded.image)),
      screen_(parts.video, parts.sound, parts.adapter, parts.video.rows()),
      display_(screen_, parts.store, view_, settings_, slots_, parts.clock),
      panel_(screen_, view_, parts.store, settings_, slots_, indicators_, parts.clock,
             [this](int n) { return parts_.catalogue.text(n); }),
      keys_(parts.keyboard),
      errorKeys_(parts.keyboard, parts.reporter),
      movement_(view_, pointer_, parts.store, keys_, *this),
      panelEdit_(screen_, panel_),
      cellEdit_(screen_, display_, view_),
      rangePrompt_(RangePointerParts{screen_,
                                     panel_,
                                     view_,
                                     display_,
                                     movement_,
                                     keys_,
                                     parts.store,
                                     settings_,
                                     [this](int n) { return parts_.catalogue.text(n); },
                                     [this] { refreshScreen(display_, panel_, view_, false); },
                                     [this] { beep(); },
                                     [this] { state_.pendingCommand = 0; },
                                     {}}),
      sheet_(parts.store),
      context_(settings_, parts.store.referenceLimits(),
               [this](std::string_view name, CellRange* range) {
                   return parts_.store.nameRange(name, range);
               }),
      functionHost_(parts.clock, parts.store),
      evaluator_(parts.stack, sheet_, registry_, parts.reporter),
      entries_(context_, evaluator_,
               [this](std::string_view file, std::string_view reference, ValueStack& stack) {
                   return parts_.sheets && parts_.files &&
                          readLinkedCell(*parts_.sheets, *parts_.files, parts_.loaded.settings,
                                         file, reference, stack);
               }),
      blocks_(parts.pages),
      recalculation_(parts.store, evaluator_, blocks_),
      loop_(MainLoopParts{
          parts.stack, parts.reporter, parts.keyboard, keys_, parts.store, settings_, pointer_,
          movement_, *this, commands_, state_, &entries_,
          [this](int c, int r) { recalculation_.noteChangedCell(c, r); }, nullptr,
          [this] {
              return CellAddress{int16_t(view_.pointerColumn), int16_t(view_.pointerRow)};
          }}) {
    registerFormulaFunctions(registry_);
    functionHost_.settings() = settings_;
    evaluator_.setFunctionHost(&functionHost_);
    evaluator_.setCodeBlocks(&blocks_);
    if (parts.loaded.code.hasChain) recalculation_.setChain(parts.loaded.code.chainStart);
    recalculation_.setIteration(parts.loaded.image.get(image::iterationOn) != 0,
                                parts.loaded.image.get(image::iterationCount));

    const WorksheetImage& image = parts.loaded.image;
    const ApplicationSettings& s = parts.loaded.settings;
    view_.loadImage(image);
    view_.lastColumn = parts.store.lastColumn();
    view_.lastRow = parts.store.lastRow();
    view_.pointerColumn = view_.pointerRow = 1;
    view_.globalProtection = image.get(image::globalProtection) != 0;
    view_.wideLayout = s.get(settings::wideLayout) != 0;
    panel_.settings().indicatorOnTopLine = s.get(settings::indicatorOnTopLine) != 0;
    panel_.settings().messagesOnStatusLine = s.get(settings::messagesOnStatusLine) != 0;
    screen_.setBellOff(s.get(settings::beepOff) != 0);

    state_.enterRecalc = image.get(image::automaticRecalc);
    state_.checks.entryLocks = s.get(settings::entryLocks);
    state_.checks.globalProtection = view_.globalProtection;
    state_.defaultLabelPrefix = normalDefaultPrefix(char(image.get(image::defaultLabelPrefix)));

    keys_.setBeep([this] { beep(); });
    keys_.setBreakEnabled(s.get(settings::breakEnabled) != 0);
    keys_.setShiftChanged([this](uint8_t shift) { shiftChanged(shift); });
}

void ReadySession::drawFirstScreen() {
    recalculation_.requestFullRecalculation();
    recalculation_.recalculate();
    display_.layoutWindows();
    view_.fullRedraw = true;
    panel_.setMode(mode::kReady);
    screen_.hideCursor();
    refreshScreen(display_, panel_, view_, true);
}

void ReadySession::beep() {
    screen_.errorBeep();
}

void ReadySession::showError(int number) {
    ErrorWait wait;
    wait.keys = &errorKeys_;
    wait.flushTypeAhead = [this] { keys_.flush(); };
    panel_.showError(number, wait);
}

void ReadySession::setMode(int m) {
    if (panel_.currentMode() != m) panel_.setMode(m);
}

void ReadySession::refreshPanel() {
    if (statusDue_) {
        panel_.drawStatusLine();
        statusDue_ = false;
    }
}

void ReadySession::recalculate() {
    recalculation_.recalculate();
    panel_.setRecalcIndicator(false);
}

void ReadySession::redrawCurrentCell() {
    display_.redrawPointerRow();
    panel_.refreshCellLine();
    // A change that waits for recalculation shows CALC.
    if (recalculation_.pending() && !indicators_.recalcPending) panel_.setRecalcIndicator(true);
}

void ReadySession::redrawScreen() {
    view_.fullRedraw = true;
    refreshScreen(display_, panel_, view_, true);
    statusDue_ = false;
}

EditLineView& ReadySession::editLineView() {
    if (state_.inCellEditing) return cellEdit_;
    return panelEdit_;
}

int ReadySession::currentYear() {
    return parts_.clock.now().year - 1900;
}

bool ReadySession::scrollLock() {
    return (parts_.keyboard.shiftFlags() & shift::scrollLock) != 0;
}

void ReadySession::redraw() {
    refreshScreen(display_, panel_, view_, statusDue_);
    statusDue_ = false;
}

void ReadySession::statusChanged() {
    indicators_.endPending = pointer_.endMode;
    statusDue_ = true;
}

void ReadySession::inputRangeEnded() {
    keys_.macroStateFlags() &= uint16_t(~MacroState::kReadingAnswer);
    view_.fullRedraw = true;
}

// A change left pending (a macro wrote cells while recalculation waited
// for it to end) is brought in before the pointer moves on.
void ReadySession::beforeMove() {
    const int setting = state_.enterRecalc;
    if (setting == 0 || !recalculation_.pending()) return;
    if (setting > 0 && macroRunning()) return;
    recalculate();
    view_.fullRedraw = true;
}

void ReadySession::setSearching(bool on) {
    if (on) {
        searchingFrom_ = panel_.currentMode();
        panel_.setMode(mode::kWait);
    } else {
        panel_.setMode(searchingFrom_);
    }
}

void ReadySession::shiftChanged(uint8_t shift) {
    indicators_.shiftFlags = shift;
    indicators_.scrollLock = (shift & shift::scrollLock) != 0;
    indicators_.numLock = (shift & shift::numLock) != 0;
    indicators_.capsLock = (shift & shift::capsLock) != 0;
    indicators_.overwrite = keys_.overwrite();
    panel_.drawStatusLine();
}

}  // namespace tarvo
