/*
 * Wires the cell store, evaluator, recalculation and worksheet file code into one object and
 * brings an application up over them. Start-up runs in a fixed order: opening fills app_,
 * resources create a fresh loaded_, settings and worksheet fill that further. Only after the
 * worksheet is in does hasApplication_ turn true, and from then on write checks, label prefix and
 * file options come from loaded_ instead of defaults. Two nested helpers refer back to the engine:
 * one passes file values through the entry checks, the other digs a cell's formula out of the
 * loaded code chain for criterion functions.
 */
#include "shell/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "formula/opcodes.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "shell/sealing.h"

namespace tarvo {

// Works in two stages: each field first gets its own range check, then the punctuation is judged
// as a set, because a character can be valid alone and still clash with another field.
FormatSettings formatSettingsOf(const ApplicationSettings& s, const WorksheetImage& image) {
    FormatSettings f;
    // A stored 44 gives ','; 0 or 300 gives the fallback, so neither a control code nor a value
    // too big for one byte becomes punctuation.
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
    // Only 1 to 4 are accepted; a stored 0 or 5 becomes 1.
    f.dateOrder = int16_t(order >= 1 && order <= 4 ? order : 1);
    f.timeStyle = int16_t(style >= 1 && style <= 4 ? style : 1);
    f.zeroDisplay = s.get(settings::zeroDisplay);
    f.zeroText = image.text(image::zeroText);
    // Punctuation that would make number texts ambiguous falls back to the
    // defaults rather than misreading every entry.
    if (!formatSettingsConflict(f).empty()) {
        f.decimalPoint = '.';
        f.thousandsSeparator = ',';
        // With the decimal point back to '.', an argument separator of '.' would collide with it,
        // so it becomes ','. Another choice such as ';' is kept.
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
        // Fetched anew for each value, so a change of the lock or protection settings takes effect
        // at once.
        WriteChecks checks = engine_.writeChecks();
        checks.userInput = false;
        CellStore& store = engine_.store();
        // A blank has no value to push, so it goes through the erase routine with the same checks
        // and leaves the stack alone.
        if (value.kind == SheetValue::Kind::kBlank) {
            eraseCellValue(store, column, row, checks);
            return;
        }
        ValueStack& stack = engine_.stack();
        // The level is remembered so that the reset below removes whatever this value put on the
        // stack, whether or not the write was accepted.
        int level = stack.level();
        switch (value.kind) {
            case SheetValue::Kind::kErr:
                stack.pushErr();
                break;
            case SheetValue::Kind::kNA:
                stack.pushNA();
                break;
            case SheetValue::Kind::kLabel:
                // The prefix travels as the first character of the text: prefix ' and text ABC are
                // pushed as 'ABC.
                stack.pushText(std::string(1, value.prefix) + value.text);
                break;
            default:
                stack.pushNumber(value.number);
                break;
        }
        // A refused write leaves the cell as the application has it.
        storeCellValue(store, stack, column, row, checks, {}, TextStore::kLabel);
        stack.reset(level);
    }

  private:
    Engine& engine_;
};

// The chain formula behind a criterion cell, read from the chain's code: the
// loader's list of heads says where each formula starts. References moved by
// row commands rewrite the heads in place, so a head that no longer names
// its cell makes the list be read again from the code.
class Engine::ChainFormulas : public CriterionFormulas {
  public:
    explicit ChainFormulas(Engine& engine) : engine_(engine) {}

    std::span<const uint8_t> formulaOf(int column, int row) override {
        // The returned span points into code_, so a result is good only until the next call.
        // Clearing first also means that a formula read() cannot take gives an empty span and not
        // the previous cell's code.
        code_.clear();
        CellStore& store = engine_.store_;
        // A value entered over the formula is what the cell holds now.
        if (!store.cellLocate(column, row) || (store.current().flags & CellFlags::kEntryMade) != 0)
            return {};
        auto at = find(column, row);
        if (!at) return {};
        read(*at);
        return code_;
    }

  private:
    // A formula head decoded from the chain, copied out so that it stays usable after its block is
    // released.
    struct Head {
        int column = 0, row = 0;
        bool single = false;
        uint16_t length = 0;  // of the code after the head
        CodePosition codeStart;
    };

    // A head takes 7 bytes: the operation word at 0, the cell operand at 2 and the length word at
    // 5, so the code starts at offset + 7. With fewer than 7 bytes left, or another operation
    // word, there is no head here.
    std::optional<Head> headAt(CodePosition at) {
        PageCodeBlocks& blocks = engine_.blocks_;
        std::span<const uint8_t> bytes = blocks.acquire(at.block);
        std::optional<Head> head;
        const size_t offset = at.offset;
        if (bytes.size() >= offset + 2 + 5) {
            const uint8_t* p = bytes.data() + offset;
            const uint16_t word = readWord(p);
            if (word == op::kFormulaHead || word == op::kFormulaHeadInteger) {
                const CellOperand cell = readCellOperand(p + 2);
                const uint16_t length = readWord(p + 5);
                // The length word also carries the single-reference flag, so the flag is split off
                // and the rest masked to get the length.
                head = Head{cell.column, cell.row, (length & kHeadSingleReference) != 0,
                            uint16_t(length & kHeadLengthMask),
                            CodePosition{at.block, uint16_t(offset + 7)}};
            }
        }
        // An empty span means the block was not acquired, so there is nothing to give back.
        if (!bytes.empty()) blocks.release(at.block);
        return head;
    }

    // Looks the cell up in the list of heads and checks the answer against the head itself. On a
    // mismatch or a miss the list is read again and the search repeated once; if rereading moved
    // nothing, a second try could not differ and is skipped.
    std::optional<Head> find(int column, int row) {
        LoadedCode& code = engine_.loaded_->code;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (auto at = code.formulaOf(column, row)) {
                auto head = headAt(*at);
                if (head && head->column == column && head->row == row) return head;
            }
            if (attempt == 0 && !reindex(code)) break;
        }
        return std::nullopt;
    }

    // Reads the cell of every listed head again; false when nothing moved.
    bool reindex(LoadedCode& code) {
        bool moved = false;
        for (LoadedCode::Head& h : code.heads) {
            auto head = headAt(h.position);
            // A position where no head can be read keeps its old cell in the list.
            if (!head || (head->column == h.column && head->row == h.row)) continue;
            h.column = int16_t(head->column);
            h.row = int16_t(head->row);
            moved = true;
        }
        if (!moved) return false;
        // New addresses can break the order of the list, so it is sorted again by column, then
        // row. Entries that name the same cell keep their relative order.
        std::stable_sort(code.heads.begin(), code.heads.end(),
                         [](const LoadedCode::Head& a, const LoadedCode::Head& b) {
                             return std::pair(a.column, a.row) < std::pair(b.column, b.row);
                         });
        return true;
    }

    // The formula's code in one piece: a single reference becomes the cell
    // operation on its operand; other code is taken to its length (or, when
    // the head gives none that fits, to the block's end: the reader stops at
    // END or the next head and refuses a continuation).
    void read(const Head& head) {
        // The block stays acquired while its bytes are copied to code_ and is released at the end,
        // so an early return added after the empty check would leave it held.
        PageCodeBlocks& blocks = engine_.blocks_;
        std::span<const uint8_t> bytes = blocks.acquire(head.codeStart.block);
        if (bytes.empty()) return;
        const size_t from = head.codeStart.offset;
        if (head.single) {
            // A single reference stores just the 3 operand bytes. Wrapped between a cell operation
            // and END they make 7 bytes: 2 + 3 + 2.
            if (bytes.size() >= from + 3) {
                uint8_t word[2];
                writeWord(word, op::kCell);
                code_.assign(word, word + 2);
                code_.insert(code_.end(), bytes.begin() + long(from),
                             bytes.begin() + long(from + 3));
                writeWord(word, op::kEnd);
                code_.insert(code_.end(), word, word + 2);
            }
        } else if (head.length != 0 && from + head.length <= bytes.size()) {
            // The code to its length, closed by END in case it ends without.
            code_.assign(bytes.begin() + long(from), bytes.begin() + long(from + head.length));
            uint8_t word[2];
            writeWord(word, op::kEnd);
            code_.insert(code_.end(), word, word + 2);
        } else if (from < bytes.size()) {
            code_.assign(bytes.begin() + long(from), bytes.end());
        }
        blocks.release(head.codeStart.block);
    }

    Engine& engine_;
    std::vector<uint8_t> code_;
};

// Members are built in the order the class declares them, so store_ exists before sheet_, and
// sheet_ and registry_ before evaluator_. Keep that order when adding members. The lambdas and the
// two helpers hold the engine's address, which is one reason it cannot be copied.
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
      entryPath_(std::make_unique<CheckedEntryPath>(*this)),
      chainFormulas_(std::make_unique<ChainFormulas>(*this)) {
    store_.initialize();
    // The context was built with default limits; it can take the real ones only once the store is
    // initialised.
    context_.setReferenceLimits(store_.referenceLimits());
    registerFormulaFunctions(registry_);
    functionHost_.setCriterionFormulas(chainFormulas_.get());
    evaluator_.setFunctionHost(&functionHost_);
    evaluator_.setCodeBlocks(&blocks_);
    sheets_.setEntryPath(entryPath_.get());
    // Cells changed by file reading are reported one at a time here, while a wholesale change asks
    // for a full recalculation instead.
    sheets_.setChangeNotice(
        [this](int column, int row) { recalculation_.noteChangedCell(column, row); });
    sheets_.setWholesaleChange([this] { recalculation_.requestFullRecalculation(); });
    settingsChanged();
}

Engine::~Engine() = default;

void Engine::setLimits(int lastColumn, int lastRow) {
    store_.setLimits(lastColumn, lastRow);
    // The context holds limits of its own, so they must be passed on whenever the store's size
    // changes, or references would be checked against the old size.
    context_.setReferenceLimits(store_.referenceLimits());
}

// ---------------------------------------------------------------- start-up

bool Engine::openApplication(std::string_view dosName, const std::string& startupDirectory) {
    AppOpenContext ctx{services_.files, services_.reporter, services_.env, startupDirectory};
    // The old application is dropped before the new one is tried, so after a failed open the
    // engine answers as one without an application.
    app_ = OpenApplication{};
    hasApplication_ = false;
    return appOpen(ctx, dosName, app_);
}

bool Engine::loadResources() {
    // A new object replaces the old one, so references obtained from loaded() before this call are
    // no longer valid. ChainFormulas goes through loaded_ on each lookup and so follows the
    // change.
    loaded_ = std::make_unique<LoadedApplication>();
    // Built over app_, so openApplication has to come first.
    messageFile_ = std::make_unique<AppMessageFile>(services_.files, app_);
    AppLoadContext ctx{services_.files, app_, services_.reporter, dictionaries_};
    return appLoadResources(ctx, *loaded_, services_.catalogue, messageFile_.get());
}

bool Engine::loadSettings() {
    AppLoadContext ctx{services_.files, app_, services_.reporter, dictionaries_};
    return appLoadSettings(ctx, *loaded_);
}

bool Engine::showTitle(VideoMemory& video) {
    AppLoadContext ctx{services_.files, app_, services_.reporter, dictionaries_};
    return appShowTitle(ctx, video, services_.catalogue, *loaded_);
}

bool Engine::loadWorksheet() {
    AppLoadContext ctx{services_.files, app_, services_.reporter, dictionaries_};
    if (!appLoadWorksheet(ctx, store_, *loaded_)) return false;
    // Set before followApplication and only after a successful load; a failed load leaves the
    // defaults of writeChecks and fileOptions in force.
    hasApplication_ = true;
    followApplication();
    return true;
}

bool Engine::loadApplication(std::string_view dosName, const std::string& startupDirectory) {
    // The steps stop at the first failure, so later ones don't run on half-loaded data.
    return openApplication(dosName, startupDirectory) && loadResources() && loadSettings() &&
           loadWorksheet();
}

void Engine::followApplication() {
    const LoadedApplication& l = *loaded_;
    // Assigning settings_ is not enough: settingsChanged() copies it to the function host, which
    // keeps its own.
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
    // The image's last link row tells how far down the link entries are looked for; with none
    // found, no file is touched.
    auto links = sheets_.linkEntries(loaded_->image.get(image::lastLinkRow));
    if (!links.empty()) sheets_.sheetLink(links, fileOptions());
}

void Engine::recalculateAll() {
    // The request comes first so that the run covers the whole worksheet and not just the cells
    // noted as changed.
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
    // The address is checked against the limits for reading files, not those of the current
    // worksheet, since the other file may be larger.
    if (!parseAddress(reference, ReferenceLimits{kFileReadColumnLimit, kFileReadRowLimit}, &cell))
        return false;
    auto qualified = services_.files.qualifyPath(std::string(fileName));
    if (!qualified.ok) return false;
    std::vector<SheetRecord> records;
    if (!sheets_.readRecords(qualified.name, fileOptions(), records)) return false;
    // Cells are kept 0-based in the file.
    const int column = cell.column - 1, row = cell.row - 1;
    // A cell record holds its column at byte 1, its row at byte 3 and its content from byte 5. A
    // reference to A1 is parsed as 1,1 and so matches 0,0 here.
    auto at = [&](const SheetRecord& r) {
        return r.body.size() >= 5 && loadLittle<uint16_t>(r.body.data() + 1) == column &&
               loadLittle<uint16_t>(r.body.data() + 3) == row;
    };
    // Set once a formula's number is on the stack. The record right after it then decides: a
    // string replaces the number, anything else leaves it as the result.
    bool formulaHere = false;
    for (const SheetRecord& r : records) {
        if (r.opcode == sheetrec::kString && formulaHere) {
            stack.pop();  // the formula's string result replaces its number
            // The text ends at its first zero byte or at the end of the record, so a missing
            // terminator does not read past the body.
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
                // 5 bytes of cell header plus an 8-byte double make 13; an integer needs 5 + 2 =
                // 7.
                if (r.body.size() < 13) return false;
                double x = loadLittle<double>(v);
                // These two top bytes mark NA. The pattern is also non-finite as a double, so it
                // must be tested before isfinite or NA would turn into ERR.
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
                // A leading alignment prefix is stripped, so 'ABC gives ABC; a first character
                // that is no prefix stays part of the text.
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
    // When the formula was the last record its number is already on the stack, and a 0 pushed as
    // well would leave two values.
    if (!formulaHere) stack.pushSmall(0);
    return true;
}

}  // namespace tarvo
