// tarvo-calc: evaluates formulas from the command line on an empty worksheet
// of 256 columns and 8192 rows. --set enters values into cells as a user
// types them, --setting changes the number punctuation, --format and --width
// print the text a cell of that format and width would show.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/evaluator.h"
#include "formula/evaluator_cells.h"
#include "formula/function_registry.h"
#include "formula/functions_host.h"
#include "formula/parser.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dos_memory.h"
#include "shell/reporter.h"
#include "store/cell_address.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "values/entry.h"
#include "screen/cell_text.h"
#include "values/format_settings.h"
#include "values/formula_entry.h"
#include "values/number_text.h"

namespace tarvo {
namespace {

constexpr int kSheetColumns = 256;
constexpr int kSheetRows = 8192;
constexpr int kMaxWidth = 240;

constexpr const char* kUsage =
    "usage: tarvo-calc [--set CELL=ENTRY]... [--setting NAME=VALUE]...\n"
    "                  [--format CODE --width N] [--integer-mode] [--] FORMULA...\n";

constexpr const char* kHelp =
    "Evaluates each FORMULA on an empty worksheet of 256 columns and 8192 rows\n"
    "and prints its value: a number in general form, a string as it is, or\n"
    "ERR / NA.\n"
    "\n"
    "  --set CELL=ENTRY     enter ENTRY into CELL as a user would type it\n"
    "  --setting NAME=VALUE decimal-point, thousands-separator, argument-separator,\n"
    "                       currency-symbol, currency-position, negative-parentheses,\n"
    "                       date-order, time-style, zero-display, zero-text\n"
    "  --format CODE        print the text a cell of this format shows\n"
    "  --width N            ... in a column N characters wide (1-240)\n"
    "  --integer-mode       evaluate the formulas as integer-mode chain formulas do\n"
    "  --                   everything after it is a formula\n"
    "\n"
    "Exit status: 0 done, 1 syntax error in a formula, 2 bad command line.\n";

// Bad command line: one line naming the problem, exit status 2.
struct UsageError {
    std::string message;
};

// The tool's reporter: messages go to standard error; a fatal end is a
// failure exit, never a success.
class ToolReporter : public Reporter {
  public:
    void showMessage(int number, std::string_view detail) override {
        std::fprintf(stderr, "tarvo-calc: message %d%s%.*s\n", number, detail.empty() ? "" : ": ",
                     int(detail.size()), detail.data());
    }
    [[noreturn]] void fatalInternal(std::string_view source, int line) override {
        std::fprintf(stderr, "tarvo-calc: internal error %.*s %d\n", int(source.size()),
                     source.data(), line);
        fatalExit();
    }
    [[noreturn]] void fatalExit() override { throw ProgramExit{3}; }
};

// Command-line text is UTF-8; the engine works in code page 437.
std::string toCp437(std::string_view utf8, const char* what) {
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        std::optional<char32_t> ch = decodeUtf8(utf8, pos);
        std::optional<uint8_t> code = ch ? unicodeToCp437(*ch) : std::nullopt;
        if (!code) throw UsageError{std::string(what) + " has a character code page 437 lacks"};
        out.push_back(char(*code));
    }
    return out;
}

struct Options {
    std::vector<std::string> sets;
    std::vector<std::string> settings;
    std::optional<std::string> format;
    std::optional<int> width;
    bool integerMode = false;
    bool help = false;
    std::vector<std::string> formulas;
};

int parseWidth(std::string_view text) {
    int n = 0;
    if (text.empty() || text.size() > 3) throw UsageError{"--width needs a number from 1 to 240"};
    for (char c : text) {
        if (c < '0' || c > '9') throw UsageError{"--width needs a number from 1 to 240"};
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxWidth) throw UsageError{"--width needs a number from 1 to 240"};
    return n;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    bool formulasOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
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
        if (size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        auto value = [&]() -> std::string {
            if (hasInline) return std::string(inlineValue);
            if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
            return argv[++i];
        };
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
            o.help = true;
        } else if (name == "--version") {
            flag();
            std::printf("tarvo-calc %s\n", TARVO_VERSION);
            throw ProgramExit{0};
        } else if (name == "--app" || name == "--data" || name == "--save") {
            throw UsageError{std::string(name) + " is not available yet: application and " +
                             "worksheet files cannot be loaded or written by this build"};
        } else if (name == "--stats") {
            throw UsageError{"--stats needs a recalculation, which runs only with --app, " +
                             std::string("not available yet")};
        } else {
            throw UsageError{"unknown option " + std::string(name)};
        }
    }
    if (o.format.has_value() != o.width.has_value())
        throw UsageError{o.format ? "--format needs --width" : "--width needs --format"};
    return o;
}

// The one empty worksheet and everything that works on it.
class Calculator {
  public:
    explicit Calculator(const FormatSettings& settings)
        : settings_(settings),
          pages_(memory_, reporter_,
                 PageManagerConfig{false, std::filesystem::temp_directory_path(), 0}),
          store_(pages_, stack_, reporter_),
          sheet_(store_),
          context_(settings_, ReferenceLimits{kSheetColumns, kSheetRows},
                   [this](std::string_view name, CellRange* range) {
                       return store_.nameRange(name, range);
                   }),
          evaluator_(stack_, sheet_, registry_, reporter_),
          entries_(context_, evaluator_) {
        pages_.pageInit();
        store_.initialize();
        store_.setLimits(kSheetColumns, kSheetRows);
        registerFormulaFunctions(registry_);
        host_.settings() = settings_;
        evaluator_.setFunctionHost(&host_);
    }

    // --set CELL=ENTRY, through the entry classification as typed.
    void enter(std::string_view assignment) {
        size_t eq = assignment.find('=');
        if (eq == std::string_view::npos)
            throw UsageError{"--set " + std::string(assignment) + ": expected CELL=ENTRY"};
        std::string cellText(assignment.substr(0, eq));
        CellAddress cell;
        if (!parseAddress(cellText, ReferenceLimits{kSheetColumns, kSheetRows}, &cell))
            throw UsageError{"--set " + std::string(assignment) + ": " + cellText +
                             " is not a cell of the worksheet (A1..IV8192)"};
        std::string text = toCp437(assignment.substr(eq + 1), "--set");
        EntryValue value = finishEntry(text, EntryRules{settings_, '\''}, stack_, &entries_);
        if (value.kind == EntryValue::Kind::TooLong)
            throw UsageError{"--set " + cellText + ": an entry holds at most 240 characters"};
        if (value.kind == EntryValue::Kind::SyntaxError) {
            std::fprintf(stderr, "tarvo-calc: --set %s: syntax error at %d\n", cellText.c_str(),
                         value.errorPosition);
            throw ProgramExit{1};
        }
        if (value.kind == EntryValue::Kind::Label) {
            store_.storeLabel(cell.column, cell.row, 0, value.label);
            return;
        }
        pushEntryValue(stack_, value);
        sheet_.storeValue(cell.column, cell.row, stack_, stack_.level());
        stack_.reset();
    }

    // Evaluates one formula and returns the line to print; a syntax error
    // gives the number of characters accepted instead.
    std::optional<std::string> evaluate(std::string_view formula, bool integerMode,
                                        const std::optional<FormatEntry>& format, int width,
                                        int* errorPosition) {
        std::string text = toCp437(formula, "a formula");
        ParseResult parsed = parseFormula(text, context_, buffer_);
        if (!parsed.ok) {
            *errorPosition = parsed.errorPosition;
            return std::nullopt;
        }
        evaluator_.setIntegerMode(integerMode);
        evaluator_.evaluate(buffer_.code());
        std::string line = format ? displayText(*format, width) : plainText();
        stack_.reset();
        return cp437ToUtf8(line);
    }

  private:
    std::string plainText() const {
        int top = stack_.level();
        switch (stack_.topTag()) {
            case ValueTag::Small:
            case ValueTag::Long:
            case ValueTag::Double:
            case ValueTag::Fpu:
                return generalText(stack_.numberAt(top), settings_);
            case ValueTag::Text:
                return std::string(stack_.topText());
            case ValueTag::NA:
                return "NA";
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
        if (tag == ValueTag::Text) {
            value.kind = DisplayValue::Kind::text;
            value.text = stack_.topText();
        } else if (tag == ValueTag::NA) {
            value.kind = DisplayValue::Kind::na;
        } else if (tag == ValueTag::Err || tag == ValueTag::Range) {
            value.kind = DisplayValue::Kind::err;
        } else if (tag == ValueTag::Small || tag == ValueTag::Long) {
            value.isInteger = true;
            value.integer = tag == ValueTag::Small ? stack_.smallAt(top) : stack_.longAt(top);
        } else {
            value.real = stack_.doubleAt(top);
        }
        return valueDisplayText(value, format, width, settings_);
    }

    const FormatSettings& settings_;
    ToolReporter reporter_;
    DosMemory memory_;
    PageManager pages_;
    ValueStack stack_;
    CellStore store_;
    StoreWorksheet sheet_;
    SettingsFormulaContext context_;
    FunctionRegistry registry_;
    std::unique_ptr<Clock> clock_ = makeSystemClock();
    StoreFunctionHost host_{*clock_, store_};
    Evaluator evaluator_;
    FormulaEntryRunner entries_;
    FormulaBuffer buffer_;
};

int run(int argc, char** argv) {
    Options o = parseOptions(argc, argv);
    if (o.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (o.formulas.empty()) throw UsageError{"no formula given"};

    FormatSettings settings;
    for (const std::string& s : o.settings) {
        std::string error;
        if (!applyFormatSetting(settings, toCp437(s, "--setting"), error))
            throw UsageError{"--setting " + s + ": " + error};
    }
    if (std::string conflict = formatSettingsConflict(settings); !conflict.empty())
        throw UsageError{conflict};
    std::optional<FormatEntry> format;
    if (o.format) {
        FormatEntry entry;
        std::string error;
        if (!parseFormatCode(*o.format, entry, error))
            throw UsageError{"--format " + *o.format + ": " + error};
        format = entry;
    }

    auto calculator = std::make_unique<Calculator>(settings);
    for (const std::string& s : o.sets) calculator->enter(s);
    for (const std::string& f : o.formulas) {
        int errorPosition = 0;
        std::optional<std::string> line =
            calculator->evaluate(f, o.integerMode, format, o.width.value_or(0), &errorPosition);
        if (!line) {
            std::fflush(stdout);
            std::fprintf(stderr, "syntax error at %d\n", errorPosition);
            return 1;
        }
        std::printf("%s\n", line->c_str());
    }
    return 0;
}

}  // namespace
}  // namespace tarvo

int main(int argc, char** argv) {
    try {
        return tarvo::run(argc, argv);
    } catch (const tarvo::UsageError& e) {
        std::fprintf(stderr, "tarvo-calc: %s\n", e.message.c_str());
        return 2;
    } catch (const tarvo::ProgramExit& e) {
        return e.code;
    }
}
