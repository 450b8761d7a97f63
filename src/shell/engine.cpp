#include "shell/engine.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "shell/sealing.h"

namespace tarvo {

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
        if (f.argumentSeparator == '.') f.argumentSeparator = ',';
    }
    return f;
}

// Values from worksheet files reach cells that are not input cells as if the
// user had typed them: through the write checks of an entry.
class Engine::CheckedEntryPath : public SheetEntryPath {
  public:
    explicit CheckedEntryPath(Engine& engine) : engine_(engine) {}

    void enterValue(int column, int row, const SheetValue& value) override {
        WriteChecks checks = engine_.writeChecks();
        checks.userInput = false;
        CellStore& store = engine_.store();
        if (value.kind == SheetValue::Kind::Blank) {
            eraseCellValue(store, column, row, checks);
            return;
        }
        ValueStack& stack = engine_.stack();
        int level = stack.level();
        switch (value.kind) {
            case SheetValue::Kind::Err:
                stack.pushErr();
                break;
            case SheetValue::Kind::NA:
                stack.pushNA();
                break;
            case SheetValue::Kind::Label:
                stack.pushText(std::string(1, value.prefix) + value.text);
                break;
            default:
                stack.pushNumber(value.number);
                break;
        }
        // A refused write leaves the cell as the application has it.
        storeCellValue(store, stack, column, row, checks, {}, TextStore::label);
        stack.reset(level);
    }

  private:
    Engine& engine_;
};

Engine::Engine(EngineServices services)
    : services_(services),
      store_(services.pages, services.stack, services.reporter),
      dictionaries_(services.pages),
      loaded_(std::make_unique<LoadedApplication>()),
      sheet_(store_),
      context_(settings_, ReferenceLimits{},
               [this](std::string_view name, CellRange* range) {
                   return store_.nameRange(name, range);
               }),
      functionHost_(services.clock, store_),
      evaluator_(services.stack, sheet_, registry_, services.reporter),
      entries_(context_, evaluator_,
               [this](std::string_view file, std::string_view reference, ValueStack& stack) {
                   return readLinkedCell(file, reference, stack);
               }),
      blocks_(services.pages),
      recalculation_(store_, evaluator_, blocks_),
      sheets_(store_, services.stack, services.files, services.reporter, dictionaries_),
      entryPath_(std::make_unique<CheckedEntryPath>(*this)) {
    store_.initialize();
    context_.setReferenceLimits(store_.referenceLimits());
    registerFormulaFunctions(registry_);
    evaluator_.setFunctionHost(&functionHost_);
    evaluator_.setCodeBlocks(&blocks_);
    sheets_.setEntryPath(entryPath_.get());
    sheets_.setChangeNotice(
        [this](int column, int row) { recalculation_.noteChangedCell(column, row); });
    settingsChanged();
}

Engine::~Engine() = default;

void Engine::setLimits(int lastColumn, int lastRow) {
    store_.setLimits(lastColumn, lastRow);
    context_.setReferenceLimits(store_.referenceLimits());
}

// ---------------------------------------------------------------- start-up

bool Engine::openApplication(std::string_view dosName, const std::string& startupDirectory) {
    AppOpenContext ctx{services_.files, services_.reporter, services_.env, startupDirectory};
    app_ = OpenApplication{};
    hasApplication_ = false;
    return appOpen(ctx, dosName, app_);
}

bool Engine::loadResources() {
    loaded_ = std::make_unique<LoadedApplication>();
    messageFile_ = std::make_unique<AppMessageFile>(services_.files, app_);
    AppLoadContext ctx{app_, services_.reporter, dictionaries_};
    return appLoadResources(ctx, *loaded_, services_.catalogue, messageFile_.get());
}

bool Engine::loadSettings() {
    AppLoadContext ctx{app_, services_.reporter, dictionaries_};
    return appLoadSettings(ctx, *loaded_);
}

bool Engine::showTitle(VideoMemory& video) {
    AppLoadContext ctx{app_, services_.reporter, dictionaries_};
    return appShowTitle(ctx, video, services_.catalogue, *loaded_);
}

bool Engine::loadWorksheet() {
    AppLoadContext ctx{app_, services_.reporter, dictionaries_};
    if (!appLoadWorksheet(ctx, store_, *loaded_)) return false;
    hasApplication_ = true;
    followApplication();
    return true;
}

bool Engine::loadApplication(std::string_view dosName, const std::string& startupDirectory) {
    return openApplication(dosName, startupDirectory) && loadResources() && loadSettings() &&
           loadWorksheet();
}

void Engine::followApplication() {
    const LoadedApplication& l = *loaded_;
    settings_ = formatSettingsOf(l.settings, l.image);
    settingsChanged();
    context_.setReferenceLimits(store_.referenceLimits());
    if (l.code.hasChain) recalculation_.setChain(l.code.chainStart);
    recalculation_.setIteration(l.image.get(image::iterationOn) != 0,
                                l.image.get(image::iterationCount));
}

bool Engine::retrieveDataFile(const std::string& dosName) {
    return sheets_.sheetRetrieve(dosName, fileOptions());
}

void Engine::readLinkedFiles() {
    auto links = sheets_.linkEntries(loaded_->image.get(image::lastLinkRow));
    if (!links.empty()) sheets_.sheetLink(links, fileOptions());
}

void Engine::recalculateAll() {
    recalculation_.requestFullRecalculation();
    recalculation_.recalculate();
}

// ---------------------------------------------------------------- settings

WriteChecks Engine::writeChecks() const {
    WriteChecks checks;
    if (!hasApplication_) return checks;
    checks.entryLocks = loaded_->settings.get(settings::entryLocks);
    checks.globalProtection = loaded_->image.get(image::globalProtection) != 0;
    return checks;
}

char Engine::defaultLabelPrefix() const {
    if (!hasApplication_) return '\'';
    return normalDefaultPrefix(char(loaded_->image.get(image::defaultLabelPrefix)));
}

SheetFileOptions Engine::fileOptions() const {
    if (!hasApplication_) return SheetFileOptions{};
    return sheetFileOptions(loaded_->settings,
                            passwordTableSetting(services_.env.get(kPasswordTableVariable)));
}

// ---------------------------------------------------------------- links

// A link typed at the keyboard (+<<FILE>>A1): the value of one cell of
// another worksheet file onto the stack; an empty cell reads as 0. False
// when the file cannot be read or the reference is no cell address.
bool Engine::readLinkedCell(std::string_view fileName, std::string_view reference,
                            ValueStack& stack) {
    CellAddress cell;
    if (!parseAddress(reference, ReferenceLimits{kFileReadColumnLimit, kFileReadRowLimit}, &cell))
        return false;
    auto qualified = services_.files.qualifyPath(std::string(fileName));
    if (!qualified.ok) return false;
    std::vector<SheetRecord> records;
    if (!sheets_.readRecords(qualified.name, fileOptions(), records)) return false;
    // Cells are kept 0-based in the file.
    const int column = cell.column - 1, row = cell.row - 1;
    auto at = [&](const SheetRecord& r) {
        return r.body.size() >= 5 && loadLittle<uint16_t>(r.body.data() + 1) == column &&
               loadLittle<uint16_t>(r.body.data() + 3) == row;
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
                stack.pushSmall(loadLittle<int16_t>(v));
                return true;
            case sheetrec::kNumber:
            case sheetrec::kFormula: {
                if (r.body.size() < 13) return false;
                double x = loadLittle<double>(v);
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

}  // namespace tarvo
