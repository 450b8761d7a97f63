// tarvo-calc: evaluates formulas from the command line, on an empty worksheet
// of 256 columns and 8192 rows or on an application's worksheet (--app) with
// its data file, recalculated as the runtime does. --set enters values into
// cells as a user types them (with a selective recalculation after each one
// when an application is loaded), --setting changes the number punctuation,
// --format and --width print the text a cell of that format and width would
// show, --save writes the worksheet to a data file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_layout.h"
#include "core/cp437.h"
#include "core/reporter.h"
#include "entry/entry.h"
#include "entry/store_value.h"
#include "graph/graph_draw.h"
#include "graph/named_graphs.h"
#include "macro/message_catalogue.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "platform/png_file.h"
#include "screen/cell_text.h"
#include "shell/engine.h"
#include "shell/runtime.h"
#include "store/cell_address.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "values/format_settings.h"
#include "values/number_text.h"

namespace tarvo {
namespace {

// Dimensions of the worksheet used without --app; the constructor hands them to the engine.
constexpr int kSheetColumns = 256;
constexpr int kSheetRows = 8192;
constexpr int kMaxWidth = 240;

// Printed only by --help, ahead of the longer text below. A bad command line gets just its
// one-line message.
constexpr const char* kUsage =
    "usage: tarvo-calc [--app APP [--data FILE]] [--set CELL=ENTRY]... [--setting NAME=VALUE]...\n"
    "                  [--format CODE --width N] [--integer-mode] [--stats] [--save FILE]\n"
    "                  [--graph NAME] [--png FILE [--adapter KIND]]\n"
    "                  [--] FORMULA...\n";

constexpr const char* kHelp =
    "Evaluates each FORMULA and prints its value: a number in general form, a\n"
    "string as it is, or ERR / NA. The worksheet is empty (256 columns, 8192\n"
    "rows) unless --app loads an application.\n"
    "\n"
    "  --app APP            load the application file APP (.OVR when it has no\n"
    "                       extension) with its data file, and recalculate\n"
    "  --data FILE          read this data file instead of the application's own\n"
    "  --set CELL=ENTRY     enter ENTRY into CELL as a user would type it; with\n"
    "                       --app the formulas that depend on it follow\n"
    "  --stats              print on standard error what the last recalculation\n"
    "                       evaluated: \"recalculation: MODE, N of M chain formulas\n"
    "                       evaluated\" (MODE full, selective or none)\n"
    "  --save FILE          write the worksheet to the data file FILE after the\n"
    "                       entries\n"
    "  --png FILE           write the application's current graph (with --graph,\n"
    "                       the named graph) as a PNG picture, after the entries\n"
    "  --graph NAME         the named graph for --png\n"
    "  --adapter KIND       the graphics screen it is drawn for: vga (default), ega,\n"
    "                       cga, hercules\n"
    "  --setting NAME=VALUE decimal-point, thousands-separator, argument-separator,\n"
    "                       currency-symbol, currency-position, negative-parentheses,\n"
    "                       date-order, time-style, zero-display, zero-text\n"
    "  --format CODE        print the text a cell of this format shows\n"
    "  --width N            ... in a column N characters wide (1-240)\n"
    "  --integer-mode       evaluate the formulas as integer-mode chain formulas do\n"
    "  --                   everything after it is a formula\n"
    "\n"
    "A formula that does not compile prints what is wrong and the number of\n"
    "characters accepted (\"syntax error at 2\", \"unknown function @SUMM at 0\").\n"
    "Exit status: 0 done, 1 syntax error in a formula or an entry, 2 bad command\n"
    "line, 3 a file could not be read or written or an entry was refused (the\n"
    "message is on standard error).\n";

// Bad command line: one line naming the problem, exit status 2.
struct UsageError {
    // main puts the program name in front and the newline behind, so the text holds neither.
    std::string message;
};

// The tool's reporter: messages go to standard error, in the application's
// words when its catalogue is loaded; a fatal end is a failure exit, never a
// success.
class ToolReporter : public Reporter {
  public:
    // The catalogue is kept by reference and read at each message, so words loaded after
    // construction are used from then on.
    explicit ToolReporter(MessageCatalogue& catalogue) : catalogue_(catalogue) {}
    // The detail is set off with a colon and is optional. Messages are in code page 437 and are
    // converted to UTF-8 only when printed.
    void showMessage(int number, std::string_view detail) override {
        std::string text = textOf(number);
        if (!detail.empty()) text += ": " + std::string(detail);
        std::fprintf(stderr, "tarvo-calc: %s\n", cp437ToUtf8(text).c_str());
    }
    // The suffix follows the message text directly, with no separator added here. That is why the
    // fallback text in textOf ends in a space.
    void showMessageJoined(int number, std::string_view suffix) override {
        std::fprintf(stderr, "tarvo-calc: %s%s\n", cp437ToUtf8(textOf(number)).c_str(),
                     cp437ToUtf8(suffix).c_str());
    }
    void showText(std::string_view text) override {
        std::fprintf(stderr, "tarvo-calc: %s\n", cp437ToUtf8(text).c_str());
    }
    // Throws instead of calling exit, so the stack unwinds to main and a Calculator that was fully
    // built still shuts its page manager down.
    [[noreturn]] void fatalInternal(std::string_view source, int line) override {
        std::fprintf(stderr, "tarvo-calc: internal error %.*s %d\n", int(source.size()),
                     source.data(), line);
        throw ProgramExit{kFileFailure};
    }
    [[noreturn]] void fatalExit() override { throw ProgramExit{kFileFailure}; }

    // The status the help text gives for file failures and refused entries. It is public because
    // Calculator throws it as well.
    static constexpr int kFileFailure = 3;

  private:
    // The application's words when it has them, else the program's own; a
    // number nobody knows is still named.
    std::string textOf(int number) {
        std::string text;
        // A number without a catalogue text, say 12, gives "message 12 ", so a joined suffix stays
        // readable.
        if (!catalogue_.getMessage(number, text)) text = "message " + std::to_string(number) + " ";
        return text;
    }

    MessageCatalogue& catalogue_;
};

// Command-line text is UTF-8; the engine works in code page 437.
std::string toCp437(std::string_view utf8, const char* what) {
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        // The loop does not advance pos itself; it relies on decodeUtf8 moving it past the
        // character it read.
        std::optional<char32_t> ch = decodeUtf8(utf8, pos);
        // Malformed UTF-8 and a character outside the code page take the same path. Both are
        // refused rather than replaced, so a formula is never evaluated with altered text.
        std::optional<uint8_t> code = ch ? unicodeToCp437(*ch) : std::nullopt;
        if (!code) throw UsageError{std::string(what) + " has a character code page 437 lacks"};
        out.push_back(char(*code));
    }
    return out;
}

// The command line after parsing. An empty optional means the option was not given, which differs
// from an empty value. The lists keep the order typed, since entries and settings are applied one
// after another.
struct Options {
    std::vector<std::string> sets;
    std::vector<std::string> settings;
    std::optional<std::string> format;
    std::optional<int> width;
    bool integerMode = false;
    bool help = false;
    std::optional<std::string> app, data, save, graph, png;
    AdapterKind adapter = AdapterKind::kVga;
    bool stats = false;
    std::vector<std::string> formulas;
};

int parseWidth(std::string_view text) {
    int n = 0;
    // At most three digits keeps n at 999 or below, so the sum cannot overflow. It also refuses
    // padded forms such as 0240.
    if (text.empty() || text.size() > 3) throw UsageError{"--width needs a number from 1 to 240"};
    for (char c : text) {
        if (c < '0' || c > '9') throw UsageError{"--width needs a number from 1 to 240"};
        // For "240" n goes through 2, 24 and 240.
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxWidth) throw UsageError{"--width needs a number from 1 to 240"};
    return n;
}

// Accepts both "--name value" and "--name=value", and throws at the first problem. Rules about
// combinations wait until the loop is over, so the options may come in any order.
Options parseOptions(int argc, char** argv) {
    Options o;
    bool formulasOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Whatever does not start with two dashes is a formula, so -5+2 can be given as it is. One
        // that does start with two dashes has to follow a lone "--".
        if (formulasOnly || arg.size() < 2 || arg.substr(0, 2) != "--") {
            o.formulas.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            formulasOnly = true;
            continue;
        }
        std::string_view name = arg, inlineValue;
        bool hasInline = false;
        // Splits at the first equals sign only: --set=A1=5 gives the name --set and the value
        // A1=5.
        if (size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        // Must be called once per option, and only by options that take a value, because it may
        // move i past the next argument.
        auto value = [&]() -> std::string {
            if (hasInline) return std::string(inlineValue);
            if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
            // The next argument is taken whatever it looks like. In "--width --stats" the value is
            // "--stats", which parseWidth then refuses.
            return argv[++i];
        };
        // Options without a value call this first, so --stats=yes is an error and not silently
        // accepted.
        auto flag = [&]() {
            if (hasInline) throw UsageError{std::string(name) + " takes no value"};
        };
        if (name == "--set") {
            o.sets.push_back(value());
        } else if (name == "--setting") {
            o.settings.push_back(value());
        } else if (name == "--format") {
            o.format = value();
        } else if (name == "--width") {
            o.width = parseWidth(value());
        } else if (name == "--integer-mode") {
            flag();
            o.integerMode = true;
        } else if (name == "--help") {
            flag();
            // Only noted here, so the rest of the command line is still checked before the help is
            // printed.
            o.help = true;
        } else if (name == "--version") {
            flag();
            std::printf("tarvo-calc %s\n", TARVO_VERSION);
            // ProgramExit is also the way to end early with success; main returns its code.
            throw ProgramExit{0};
        } else if (name == "--app") {
            o.app = value();
        } else if (name == "--data") {
            o.data = value();
        } else if (name == "--save") {
            o.save = value();
        } else if (name == "--graph") {
            o.graph = value();
        } else if (name == "--png") {
            o.png = value();
        } else if (name == "--adapter") {
            const std::string kind = value();
            std::optional<AdapterKind> a = adapterKindNamed(kind);
            if (!a) throw UsageError{"unknown adapter " + kind};
            o.adapter = *a;
        } else if (name == "--stats") {
            flag();
            o.stats = true;
        } else {
            throw UsageError{"unknown option " + std::string(name)};
        }
    }
    // Compares only whether each was given. The message names the missing one: --format alone
    // gives "--format needs --width".
    if (o.format.has_value() != o.width.has_value())
        throw UsageError{o.format ? "--format needs --width" : "--width needs --format"};
    if (o.data && !o.app) throw UsageError{"--data needs --app"};
    if (o.stats && !o.app) throw UsageError{"--stats needs --app: only an application has a chain"};
    if (o.png && !o.app) throw UsageError{"--png needs --app: graphs belong to an application"};
    if (o.graph && !o.png) throw UsageError{"--graph needs --png"};
    // Catches forms such as --save= that carry an empty value. The graph name goes through the
    // same check.
    for (const std::optional<std::string>* file : {&o.app, &o.data, &o.save, &o.png, &o.graph})
        if (*file && (*file)->empty()) throw UsageError{"a file name must not be empty"};
    return o;
}

// What the last recalculation did, as --stats prints it.
std::string statisticsLine(const RecalcStatistics& s, long chainLength) {
    // Any mode other than full and selective is printed as "none".
    const char* mode = s.mode == RecalcMode::kFull        ? "full"
                       : s.mode == RecalcMode::kSelective ? "selective"
                                                          : "none";
    // With 3 formulas evaluated in a chain of 40, a selective pass prints "recalculation:
    // selective, 3 of 40 chain formulas evaluated".
    std::string line = std::string("recalculation: ") + mode + ", " + std::to_string(s.evaluated) +
                       " of " + std::to_string(chainLength) + " chain formulas evaluated";
    // The remarks from here on are added only when they apply, so an ordinary pass prints exactly
    // the form described in the help.
    if (s.becameFull) line += ", full from the middle of the pass";
    if (s.passes > 1) line += ", " + std::to_string(s.passes) + " passes";
    if (s.skipped > 0) line += ", " + std::to_string(s.skipped) + " kept entries";
    if (s.damaged) line += ", the chain is damaged";
    return line;
}

// The worksheet (empty, or an application's) and everything that works on it.
class Calculator {
  public:
    Calculator()
        : reporter_(catalogue_),
          files_(env_, std::filesystem::current_path().string()),
          // The memory the runtime would have, from the same variables.
          memory_(DosMemoryConfig::fromEnvironment(
              [this](std::string_view name) { return env_.get(std::string(name)); })),
          pages_(memory_, reporter_,
                 PageManagerConfig{env_.emsDisabled(), std::filesystem::temp_directory_path(), 0}),
          clock_(makeSystemClock()) {
        files_.setReporter(&reporter_);
        // The page manager is started before the engine that works on it is created; the
        // destructor undoes the two in the opposite order.
        pages_.pageInit();
        engine_ = std::make_unique<Engine>(
            EngineServices{files_, reporter_, env_, pages_, stack_, catalogue_, *clock_});
        engine_->setLimits(kSheetColumns, kSheetRows);
    }
    ~Calculator() {
        // Reset by hand because members are destroyed only after this body has run, and by then
        // the pages would already be shut down under the engine.
        engine_.reset();
        pages_.pageShutdown();
    }

    // This is the engine's own settings object. After changing it the caller has to call
    // settingsChanged, as run does once all assignments are in.
    FormatSettings& settings() { return engine_->settings(); }
    // After the settings changed: the parts that keep a copy follow.
    void settingsChanged() { engine_->settingsChanged(); }

    // Loads the application as the runtime starts it: menus and messages,
    // settings, the worksheet with its chain, then its data file (or
    // `dataFile`, a host path), and recalculates the whole chain.
    void loadApplication(const std::string& appPath, const std::optional<std::string>& dataFile) {
        // From here on names are DOS names, which is what the engine and the file layer are given;
        // only the command line uses host paths.
        std::string program = files_.fromHost(appPath);
        // LOAN becomes LOAN.OVR, while a name that already has an extension is kept.
        if (!Runtime::hasExtension(program)) program += ".OVR";
        // Tested before loading so that the message can name the file. fatalExit throws, so
        // nothing below runs after a failure.
        if (!files_.fileExists(program)) {
            reporter_.showMessage(kMsgFileDoesNotExist, program);
            reporter_.fatalExit();
        }
        if (!engine_->loadApplication(program, files_.currentDirectory())) reporter_.fatalExit();

        // The extension comes from the application's settings, so it can be asked for only after
        // the load has succeeded.
        std::string extension = engine_->loaded().settings.text(settings::dataFileExtension);
        // An empty name stands for no --data, and the data file is then named after the
        // application.
        std::string given = dataFile ? dosNameOf(*dataFile) : std::string();
        std::string data = Runtime::dataFileNameFor(program, given, extension);
        if (!files_.fileExists(data)) {
            reporter_.showMessage(kMsgFileDoesNotExist, data);
            reporter_.fatalExit();
        }
        if (!engine_->retrieveDataFile(data)) reporter_.fatalExit();
        engine_->readLinkedFiles();
        // Comes last so that the formulas are computed from the values of both the data file and
        // the linked files.
        engine_->recalculateAll();
    }

    // --set CELL=ENTRY, through the entry classification as typed, stored
    // with the application's write checks; the chain follows.
    void enter(std::string_view assignment) {
        // The first equals sign ends the cell name, and the entry may hold more of them: B1=A1=5
        // enters A1=5 into B1.
        size_t eq = assignment.find('=');
        if (eq == std::string_view::npos)
            throw UsageError{"--set " + std::string(assignment) + ": expected CELL=ENTRY"};
        std::string cellText(assignment.substr(0, eq));
        CellAddress cell;
        CellStore& store = engine_->store();
        // Taken from the store in use, so the accepted cells and the range in the message follow
        // the loaded application's dimensions.
        ReferenceLimits limits{store.lastColumn(), store.lastRow()};
        if (!parseAddress(cellText, limits, &cell))
            throw UsageError{"--set " + std::string(assignment) + ": " + cellText +
                             " is not a cell of the worksheet (A1.." +
                             addressText(limits.lastColumn, limits.lastRow) + ")"};
        std::string text = toCp437(assignment.substr(eq + 1), "--set");
        // Classifies the text under the settings now in force. The two failing kinds are turned
        // away below, before anything is pushed or stored.
        EntryValue value = finishEntry(text, EntryRules{settings(), engine_->defaultLabelPrefix()},
                                       stack_, &engine_->entries());
        // Treated as a bad command line with status 2, whereas a syntax error in the entry ends
        // with status 1.
        if (value.kind == EntryValue::Kind::kTooLong)
            throw UsageError{"--set " + cellText + ": an entry holds at most 240 characters"};
        if (value.kind == EntryValue::Kind::kSyntaxError) {
            // The entry tells only where; the formula's own parse says what,
            // when it stops at the same place.
            ParseResult parsed = parseFormula(text, engine_->formulaContext(), buffer_);
            // The parser's explanation is used only when both stopped at the same character. If
            // the entry stopped at 4 and the parser at 2, its words would describe another place,
            // so the plain wording is printed with 4.
            std::string what = !parsed.ok && parsed.errorPosition == value.errorPosition
                                   ? describeParseError(parsed)
                                   : "syntax error";
            std::fprintf(stderr, "tarvo-calc: --set %s: %s at %d\n", cellText.c_str(), what.c_str(),
                         value.errorPosition);
            throw ProgramExit{1};
        }
        // storeCellValue takes the value from the stack, not from a parameter, so the push has to
        // come first.
        pushEntryValue(stack_, value);
        Recalculation& recalc = engine_->recalculation();
        // The callback tells the recalculation which cells were changed, which is what a selective
        // pass works from. A result of 0 means stored; another value says why the cell was
        // refused.
        int refused =
            storeCellValue(store, stack_, cell.column, cell.row, engine_->writeChecks(),
                           [&recalc](int column, int row) { recalc.noteChangedCell(column, row); });
        // Done before the result is looked at, so the stack is empty again for the next entry or
        // formula either way.
        stack_.reset();
        if (refused != 0) {
            // kWriteOutside is not shown as a message number itself but is mapped to the invalid
            // input message. Other refusals are message numbers already.
            reporter_.showMessage(refused == kWriteOutside ? kMsgNotValidInput : refused, cellText);
            reporter_.fatalExit();
        }
        // Runs after each entry, so the next --set finds the dependent formulas up to date. The
        // empty worksheet has no chain to recalculate.
        if (engine_->hasApplication()) recalc.recalculate();
    }

    // --save FILE: the worksheet into a data file (host path), in the
    // application's save scope and file options.
    void save(const std::string& path) {
        SaveScope scope = SaveScope::kNormal;
        if (engine_->hasApplication()) {
            // The image holds a plain stored value. Anything other than kBoth or kAll is brought
            // back to kNormal, so the save sees one of three known scopes.
            scope = SaveScope(engine_->loaded().image.get(image::saveScope));
            if (scope != SaveScope::kBoth && scope != SaveScope::kAll) scope = SaveScope::kNormal;
        }
        // The data file read at start may be the one written now.
        engine_->sheets().releaseDataFile();
        if (!engine_->sheets().sheetSave(dosNameOf(path), scope, engine_->fileOptions()))
            reporter_.fatalExit();
    }

    // --png FILE: the current or the named graph drawn for the adapter's
    // graphics screen, as a PNG picture.
    void graphPng(const std::optional<std::string>& name, AdapterKind adapter,
                  const std::string& path) {
        // Starts from the application's current graph. With a name, the named graph is put into
        // this local object before drawing.
        GraphSettings graph = GraphSettings::fromImage(engine_->loaded().image);
        if (name) {
            // The name is converted for the lookup because the engine works in code page 437,
            // while the message below repeats it as the user typed it.
            if (!useNamedGraph(engine_->store().graphNames(), toCp437(*name, "--graph"), &graph)) {
                std::fprintf(stderr, "tarvo-calc: no graph named %s\n", name->c_str());
                throw ProgramExit{ToolReporter::kFileFailure};
            }
        }
        const StoredFormat f = engine_->loaded().image.get(image::windowDefaultFormat(1));
        const FormatEntry windowDefault{f.attr, f.style, f.picture};
        StoreGraphCells cells(engine_->store(), windowDefault, engine_->settings());
        // The cell values are gathered first and then drawn for the chosen adapter's screen, with
        // the same settings that format cells, so --setting affects the picture too.
        GraphPicture picture =
            drawGraph(graph, GraphData::read(graph, cells),
                      graphScreenFor(DisplayState::detect(adapter)), engine_->settings());
        // An adapter without a graphics screen ends the run here, before the picture file is
        // created.
        if (picture.refused) {
            std::fprintf(stderr, "tarvo-calc: this adapter has no graphics\n");
            throw ProgramExit{ToolReporter::kFileFailure};
        }
        std::string error;
        if (!writePngFile(path, picture.raster, &error)) {
            std::fprintf(stderr, "tarvo-calc: %s: %s\n", path.c_str(), error.c_str());
            throw ProgramExit{ToolReporter::kFileFailure};
        }
    }

    std::string statistics() {
        // Covers the last recalculation only. After several --set options the figures belong to
        // the final entry, not to the sum of them.
        Recalculation& recalc = engine_->recalculation();
        return statisticsLine(recalc.statistics(), recalc.chainLength());
    }
    // Evaluates one formula and returns the line to print; a syntax error
    // gives what is wrong and the number of characters accepted instead.
    std::optional<std::string> evaluate(std::string_view formula, bool integerMode,
                                        const std::optional<FormatEntry>& format, int width,
                                        std::string* error) {
        // A character outside code page 437 throws UsageError and ends with status 2; only a
        // formula that does not parse is reported through error.
        std::string text = toCp437(formula, "a formula");
        ParseResult parsed = parseFormula(text, engine_->formulaContext(), buffer_);
        if (!parsed.ok) {
            *error = describeParseError(parsed) + " at " + std::to_string(parsed.errorPosition);
            return std::nullopt;
        }
        // Set for every formula, so each one is evaluated in the mode the caller asked for.
        engine_->evaluator().setIntegerMode(integerMode);
        // The evaluator leaves its result on top of stack_, where plainText and displayText read
        // it.
        engine_->evaluator().evaluate(buffer_.code());
        std::string line = format ? displayText(*format, width) : plainText();
        // Only after the line has been built, since the value is read from the stack. It also
        // gives the next formula an empty stack.
        stack_.reset();
        return cp437ToUtf8(line);
    }

  private:
    std::string plainText() const {
        int top = stack_.level();
        switch (stack_.topTag()) {
            case ValueTag::kSmall:
            case ValueTag::kLong:
            case ValueTag::kDouble:
            case ValueTag::kFpu:
                // All four number representations go through the same general form, so a decimal
                // point changed with --setting shows here too.
                return generalText(stack_.numberAt(top), engine_->settings());
            case ValueTag::kText:
                return std::string(stack_.topText());
            case ValueTag::kNA:
                return "NA";
            // Takes error values and also ranges, which have no single value to print.
            default:
                return "ERR";
        }
    }

    // The text a cell of this format and width shows for the value: numbers
    // through their picture, texts aligned as the format's attributes say.
    std::string displayText(const FormatEntry& format, int width) const {
        int top = stack_.level();
        ValueTag tag = stack_.topTag();
        DisplayValue value;
        if (tag == ValueTag::kText) {
            value.kind = DisplayValue::Kind::kText;
            value.text = stack_.topText();
        } else if (tag == ValueTag::kNA) {
            value.kind = DisplayValue::Kind::kNa;
        } else if (tag == ValueTag::kErr || tag == ValueTag::kRange) {
            // A range is shown as an error, in agreement with plainText.
            value.kind = DisplayValue::Kind::kErr;
        } else if (tag == ValueTag::kSmall || tag == ValueTag::kLong) {
            value.isInteger = true;
            // Integers are handed over as integers and marked as such, without a detour through
            // floating point.
            value.integer = tag == ValueTag::kSmall ? stack_.smallAt(top) : stack_.longAt(top);
        } else {
            // Reached for the two floating-point tags, kDouble and kFpu.
            value.real = stack_.doubleAt(top);
        }
        return valueDisplayText(value, format, width, engine_->settings());
    }

    // The DOS name of a host path given by the user: a file created under it
    // keeps the spelling given.
    std::string dosNameOf(const std::string& hostPath) { return files_.fromHostGiven(hostPath); }

    // The order of these members matters: C++ initialises them as declared, and the constructor
    // reads env_ for the files and the memory, and passes the reporter and the memory to the page
    // manager. Moving env_ or reporter_ down would hand out objects not yet built.
    Environment env_ = Environment::fromProcess();
    MessageCatalogue catalogue_;
    ToolReporter reporter_;
    DosFiles files_;
    DosMemory memory_;
    PageManager pages_;
    ValueStack stack_;
    std::unique_ptr<Clock> clock_;
    // Declared after the services it is given, and released explicitly in the destructor while
    // they still exist.
    std::unique_ptr<Engine> engine_;
    // One buffer shared by enter and evaluate. Each parse replaces its contents, so the code has
    // to be evaluated before the next formula is parsed.
    FormulaBuffer buffer_;
};

// Checks what it can before the worksheet exists, then works in a fixed order whatever the order
// of the options: application, settings, entries, save, picture, statistics, formulas.
int run(int argc, char** argv) {
    Options o = parseOptions(argc, argv);
    if (o.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    // --app, --save or --png alone is enough work. With --app only, the application is loaded and
    // recalculated, and status 0 says that this succeeded.
    if (o.formulas.empty() && !o.app && !o.save && !o.png) throw UsageError{"no formula given"};
    std::optional<FormatEntry> format;
    if (o.format) {
        FormatEntry entry;
        std::string error;
        if (!parseFormatCode(*o.format, entry, error))
            throw UsageError{"--format " + *o.format + ": " + error};
        format = entry;
    }
    // The settings given on the command line are checked before anything is
    // loaded, and applied over the application's own.
    std::vector<std::string> assignments;
    {
        // A scratch copy that receives the assignments in order, so a wrong name or value is
        // reported before any file is opened.
        FormatSettings probe;
        for (const std::string& s : o.settings) {
            std::string error;
            assignments.push_back(toCp437(s, "--setting"));
            if (!applyFormatSetting(probe, assignments.back(), error))
                throw UsageError{"--setting " + s + ": " + error};
        }
    }

    auto calculator = std::make_unique<Calculator>();
    if (o.app) calculator->loadApplication(*o.app, o.data);
    for (const std::string& assignment : assignments) {
        std::string error;
        // The result is not tested because the probe has already accepted the same text.
        applyFormatSetting(calculator->settings(), assignment, error);
    }
    // Settings that are valid one by one can still contradict each other or the application's own,
    // so the check needs the final combination.
    if (std::string conflict = formatSettingsConflict(calculator->settings()); !conflict.empty())
        throw UsageError{conflict};
    calculator->settingsChanged();

    // Entries come after the settings, so they are read with the punctuation given, and before the
    // save and the picture, so that both include them.
    for (const std::string& s : o.sets) calculator->enter(s);
    if (o.save) calculator->save(*o.save);
    if (o.png) calculator->graphPng(o.graph, o.adapter, *o.png);
    // Goes to standard error, which leaves standard output to the formula results alone.
    if (o.stats) std::fprintf(stderr, "%s\n", calculator->statistics().c_str());
    for (const std::string& f : o.formulas) {
        std::string error;
        // A missing width becomes 0, which happens only without --format; evaluate then does not
        // use the width.
        std::optional<std::string> line =
            calculator->evaluate(f, o.integerMode, format, o.width.value_or(0), &error);
        if (!line) {
            // Standard output may be buffered when it is not a terminal. Flushing puts the earlier
            // results ahead of the error when both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", error.c_str());
            // The first formula that fails ends the run; those after it are not evaluated.
            return 1;
        }
        std::printf("%s\n", line->c_str());
    }
    return 0;
}

}  // namespace
}  // namespace tarvo

// The one place where the tool's exceptions become an exit status, so the code above may throw
// from any depth.
int main(int argc, char** argv) {
    try {
        return tarvo::run(argc, argv);
    } catch (const tarvo::UsageError& e) {
        std::fprintf(stderr, "tarvo-calc: %s\n", e.message.c_str());
        return 2;
    } catch (const tarvo::ProgramExit& e) {
        // The message, if there is one, was printed before the throw, so only the code is passed
        // on.
        return e.code;
    }
}
