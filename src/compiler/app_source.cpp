// The application compiler: a TOML source to the parts of an application
// file. Cells are entered as a user would type them; numbers and formulas
// become one recalculation chain in dependency order.
#include "compiler/app_source.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <sstream>

#include "compiler/app_source_text.h"
#include "compiler/graph_source.h"
#include "compiler/help_build.h"
#include "compiler/print_source.h"
#include "core/ascii.h"
#include "core/byte_order.h"
#include "entry/entry.h"
#include "formula/opcodes.h"
#include "formula/parser.h"
#include "macro/dialog_variables.h"
#include "macro/menu_tree.h"
#include "screen/colour_table.h"
#include "shell/title_screen.h"
#include "store/cell_address.h"
#include "store/cell_store.h"
#include "values/format_settings.h"
#include "values/number_text.h"

namespace tarvo {

// The position is written only when the line is above 0, so a message about the source as a whole,
// such as the one for too many formats, reads "name: message". A placed one reads "app.toml:12:5:
// warning: ...", and the word "warning" is the only thing that sets a warning apart from an error.
std::string formatDiagnostic(std::string_view fileName, const BuildDiagnostic& d) {
    std::string out(fileName);
    if (d.line > 0) out += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    out += d.warning ? ": warning: " : ": ";
    out += d.message;
    return out;
}

namespace {

constexpr uint16_t kDefaultCellStyle = format_style::kWindowDefault;
// The error text in readLinks spells this number out, so the two must change together.
constexpr int kMaxLinkFileName = 66;

// What the source asks of one cell, before it becomes a record. readCell fills it, readFills
// copies it to other cells and compileCells turns it into a record and, for a value, a formula.
// With hasEntry false the cell carries only format and protection. With hasEntry true and an empty
// entry it is an empty label, unless numberGiven says the value is in number.
struct CellSpec {
    std::string entry;  // as typed (code page 437)
    bool numberGiven = false;
    double number = 0;  // a TOML number given directly
    bool hasEntry = false;
    FormatEntry format{0, kDefaultCellStyle, 0};
    bool formatGiven = false;
    bool isProtected = true;
    // Kept apart from the format until compileCells merges them into its attr. An input cell and a
    // plain cell with the same format code can therefore need two entries of the format table.
    uint16_t inputBits = 0;  // attr placeholder and entry bits
    bool integerMode = false;
    // Where errors about the cell point: the node of the cell at first, then the entry string
    // itself when there is one, so that a formula error can be counted from its opening quote.
    int line = 0, column = 0;
};

// A record that has no place in the array yet. Its column and row are the key in records_, and
// buildRecords gives it its index once all records are known.
struct Record {
    uint16_t flags = 0;
    std::string text;
    bool isLabel = false;
    uint16_t runLength = 0;
};

// One link of the recalculation chain. Constants are kept here too, with code that just loads the
// number. singleReference marks code that is one CELL opcode and its operand, five bytes together,
// which writeChain stores in a shorter form.
struct Formula {
    int column, row;
    ByteVector code;  // without END
    bool integerMode;
    bool singleReference;
    int line, col;
};

// Reads a source into the member tables first and builds the parts from them afterwards, so errors
// in unrelated tables come out in one run. An object serves for one source: run moves the result
// out at its end. The options are held by reference and must outlive the object.
class Compiler {
  public:
    explicit Compiler(const BuildOptions& options) : options_(options) {}

    BuildResult run(std::string_view source);

  private:
    // --- diagnostics
    void error(const toml::source_region& at, std::string message) {
        diag(at, std::move(message), false);
    }
    void warning(const toml::source_region& at, std::string message) {
        diag(at, std::move(message), true);
    }
    // Both error and warning end here. An error does not stop the reading, it only sets failed_,
    // which keeps run from starting the next building step. A warning leaves failed_ alone and the
    // build can still succeed.
    void diag(const toml::source_region& at, std::string message, bool isWarning) {
        result_.diagnostics.push_back(
            {int(at.begin.line), int(at.begin.column), std::move(message), isWarning});
        if (!isWarning) failed_ = true;
    }
    // Takes whatever has a source() of its own, so tables, arrays and values can be passed without
    // looking up their position first.
    template <typename N>
    void error(const N& node, std::string message) {
        error(node.source(), std::move(message));
    }

    // --- reading values
    const toml::table* table(const toml::table& parent, std::string_view key);
    void onlyKeys(const toml::table& t, std::initializer_list<std::string_view> keys,
                  std::string_view where);
    std::optional<std::string> text(const toml::node& n, std::string_view what);
    std::optional<int64_t> integer(const toml::node& n, int64_t lo, int64_t hi,
                                   std::string_view what);
    std::optional<bool> boolean(const toml::node& n, std::string_view what);
    std::optional<CellAddress> address(const toml::node& n, std::string_view text);
    std::optional<CellRange> range(const toml::node& n, std::string_view text);
    std::optional<int> columnName(const toml::node& n, std::string_view text);

    // --- parts
    void readApplication(const toml::table& t);
    void warnUnknownColour(const toml::node& at, std::string_view line);
    void readSettings(const toml::table& t);
    void readSheet(const toml::table& t);
    void readPrint(const toml::table& t);
    void readScreen(const toml::table& t);
    void readFields(const toml::table& t, bool image);
    void readNames(const toml::table& t);
    void readGraphs(const toml::table& t);
    void readLinks(const toml::array& a);
    void readCells(const toml::table& t);
    void readFills(const toml::array& a);
    void readCell(CellAddress at, const toml::node& n);
    std::optional<ResourceNode> readNode(const toml::table& t, int depth);
    // An item its letter cannot reach: an earlier item of its menu level
    // has the same hot key.
    void warnDuplicateHotKeys(const ResourceNode& menu);
    void readMenu(const toml::node& n);
    void readDialogs(const toml::table& t);
    void readMessages(const toml::table& t);
    void readHelp(const toml::node& n);

    // Scrambles with the table from the options and writes into the sealing field of the settings.
    // A second call replaces what the first stored, which run relies on: it stores the blank
    // password first and readApplication may store another.
    void storePassword(const std::string& password) {
        auto stored = scramblePassword(password, options_.passwordTable);
        std::copy(stored.begin(), stored.end(),
                  app().settings.span(settings::sealingPassword).begin());
    }

    // --- building
    void compileCells();
    void buildChain();
    std::vector<std::vector<size_t>> formulaReferences() const;
    std::pair<int, int> sheetKey(size_t formula) const;
    std::vector<size_t> chainOrder(const std::vector<std::vector<size_t>>& deps);
    void writeChain(const std::vector<size_t>& order);
    void buildRecords();
    void buildResources();
    int internFormat(const FormatEntry& f, const CellSpec& spec);

    const BuildOptions& options_;
    BuildResult result_;
    bool failed_ = false;
    AppContents& app() { return result_.app; }

    FormatSettings formatSettings_;
    char labelPrefix_ = '\'';
    // The size of this worksheet, at most 256 columns. Addresses, ranges and the formula parser
    // are held to it, so readSheet has to set it before any other table that names cells is read.
    int lastColumn_ = 256, lastRow_ = 8192;
    // Keys are in upper case, the form in which range(), readNode and the formula parser look them
    // up. The map's sorted order is also the order in which buildRecords numbers the name records.
    std::map<std::string, CellRange> names_;
    std::map<std::string, ByteVector> graphs_;
    struct Link {
        std::string file, name;
        CellAddress target;
    };
    std::vector<Link> links_;
    // Holds given and filled cells alike, which is how readFills notices that it would overwrite
    // something. Iteration runs down one column before the next, and formulas_ inherits that
    // order.
    std::map<std::pair<int, int>, CellSpec> cells_;  // (column, row)
    // The key order, column first and then row, is the order of the file's record array, so
    // buildRecords can walk the map once from front to back. The records for code blocks are added
    // there, after the chain is built.
    std::map<std::pair<int, int>, Record> records_;  // every record but code blocks
    // Filled by compileCells in the order of cells_. The position in this vector is the formula's
    // number in the reference lists and in the chain order, so nothing may be inserted or sorted
    // once formulaReferences has run.
    std::vector<Formula> formulas_;
    // The position of a format here is the number that the record flags carry, so entries are only
    // appended. An entry moved or removed would change the look of cells compiled earlier.
    std::vector<FormatEntry> formats_;
    std::optional<ResourceNode> mainMenu_;
    // Either "append" or "none". It decides in buildResources whether the default main menu
    // follows the author's items.
    std::string defaultMenuUse_ = "append";
    std::map<std::string, ResourceNode> dialogs_;
    // The names of dialogs_ in the order they were read, each once. The map itself would give them
    // sorted by name.
    std::vector<std::string> dialogOrder_;
    std::map<uint16_t, CatalogueMessage> messages_;
};

// ------------------------------------------------------------ value helpers

const toml::table* Compiler::table(const toml::table& parent, std::string_view key) {
    // A missing key gives null without a message, since the tables of a source are optional. A key
    // of the wrong type gives null with an error. Callers treat both as nothing to read.
    const toml::node* n = parent.get(key);
    if (!n) return nullptr;
    if (!n->is_table()) {
        error(*n, "\"" + std::string(key) + "\" must be a table");
        return nullptr;
    }
    return n->as_table();
}

void Compiler::onlyKeys(const toml::table& t, std::initializer_list<std::string_view> keys,
                        std::string_view where) {
    // Reports each unknown key and goes on, so several misspellings show in one run. The caller
    // still reads the keys it knows.
    for (auto&& [k, v] : t) {
        if (std::find(keys.begin(), keys.end(), k.str()) == keys.end())
            error(k.source(),
                  "unknown key \"" + std::string(k.str()) + "\" in " + std::string(where));
    }
}

std::optional<std::string> Compiler::text(const toml::node& n, std::string_view what) {
    if (!n.is_string()) {
        error(n, std::string(what) + " must be a string");
        return std::nullopt;
    }
    size_t bad = 0;
    // Texts are converted as they are read, so the length limits that callers check count bytes of
    // code page 437, one for a character. An accented letter that takes two bytes in the source
    // counts once.
    auto t = sourceTextToCp437(n.as_string()->get(), &bad);
    if (!t) error(n, std::string(what) + ": a character has no place in code page 437");
    return t;
}

std::optional<int64_t> Compiler::integer(const toml::node& n, int64_t lo, int64_t hi,
                                         std::string_view what) {
    if (!n.is_integer()) {
        error(n, std::string(what) + " must be a whole number");
        return std::nullopt;
    }
    int64_t v = n.as_integer()->get();
    // Both bounds belong to the range. A value outside is refused and not clamped, and callers
    // leave their field as it was.
    if (v < lo || v > hi) {
        error(n, std::string(what) + " must lie between " + std::to_string(lo) + " and " +
                     std::to_string(hi));
        return std::nullopt;
    }
    return v;
}

std::optional<bool> Compiler::boolean(const toml::node& n, std::string_view what) {
    if (!n.is_boolean()) {
        error(n, std::string(what) + " must be true or false");
        return std::nullopt;
    }
    return n.as_boolean()->get();
}

std::optional<CellAddress> Compiler::address(const toml::node& n, std::string_view t) {
    CellAddress a;
    // Held to the size of this worksheet. With rows = 100, A101 is an error here even though the
    // file format could hold it.
    if (!parseAddress(t, ReferenceLimits{lastColumn_, lastRow_}, &a)) {
        error(n, "\"" + std::string(t) + "\" is not a cell of the worksheet");
        return std::nullopt;
    }
    return a;
}

std::optional<CellRange> Compiler::range(const toml::node& n, std::string_view t) {
    CellRange r;
    // A text that reads as a range is taken as one before the names are tried. The two cannot
    // clash on a cell address, because readNames refuses such names. Names are found only once
    // readNames has run.
    if (parseRangeText(t, ReferenceLimits{lastColumn_, lastRow_}, &r)) return r;
    std::string upper = upperCase(t);
    if (auto it = names_.find(upper); it != names_.end()) return it->second;
    error(n, "\"" + std::string(t) + "\" is not a range of the worksheet");
    return std::nullopt;
}

std::optional<int> Compiler::columnName(const toml::node& n, std::string_view t) {
    CellAddress a;
    // Adding row 1 lets the address parser do the work: "C" is read as C1 and gives column 3. Row
    // 1 exists in every worksheet, as readSheet accepts no row count below 1.
    if (!parseAddress(std::string(t) + "1", ReferenceLimits{lastColumn_, lastRow_}, &a)) {
        error(n, "\"" + std::string(t) + "\" is not a column of the worksheet");
        return std::nullopt;
    }
    return a.column;
}

// ------------------------------------------------------------ application, settings

// A title line that starts with a braced name that is no colour is shown as
// it stands, braces and all: most likely a misspelt colour.
void Compiler::warnUnknownColour(const toml::node& at, std::string_view line) {
    if (line.empty() || line[0] != '{') return;
    const size_t close = line.find('}');
    if (close == std::string_view::npos) return;
    // An attribute means the braces were understood as a colour, so there is nothing to warn
    // about.
    if (titleLine(line).attribute) return;
    std::string known;
    for (std::string_view name : colourNames())
        known += (known.empty() ? "" : " ") + std::string(name);
    // The name lies between the braces: in "{Redd}Hello" the closing brace is at 5, and four
    // characters from position 1 give "Redd". This is a warning because braces at the start of a
    // line may also be meant as text.
    warning(at.source(), "unknown colour {" + std::string(line.substr(1, close - 1)) +
                             "}: the line is shown as it stands (colours: " + known +
                             ", or FOREGROUND ON BACKGROUND)");
}

void Compiler::readApplication(const toml::table& t) {
    onlyKeys(t,
             {"title", "help-file", "panel-text", "password", "compress-files", "seal-files",
              "default-menu"},
             "[application]");
    if (auto* n = t.get("title")) {
        if (!n->is_array()) {
            error(*n, "title must be a list of up to 25 lines");
        } else if (n->as_array()->size() > size_t(kTitleLines)) {
            error(*n, "title has more than 25 lines");
        } else {
            // Counts only the lines that could be converted. A line that fails has set an error
            // already, so the gap it would leave does not matter.
            int row = 0;
            for (auto& line : *n->as_array()) {
                auto s = text(line, "a title line");
                if (!s) continue;
                warnUnknownColour(line, *s);
                app().title[size_t(row++)] = *s;
            }
        }
    }
    // Shared by the plain texts of the worksheet. The limit comes from the table at the same index
    // as the text, so a new key needs only its WorksheetText value.
    auto setText = [&](const char* key, WorksheetText which) {
        if (auto* n = t.get(key)) {
            if (auto s = text(*n, key)) {
                if (s->size() > kWorksheetTextLimits[size_t(which)])
                    error(*n, std::string(key) + " is longer than " +
                                  std::to_string(kWorksheetTextLimits[size_t(which)]) +
                                  " characters");
                app().texts[size_t(which)] = *s;
            }
        }
    };
    setText("help-file", WorksheetText::kHelpFileName);
    setText("panel-text", WorksheetText::kPanelText);
    std::string password;
    if (auto* n = t.get("password")) {
        if (auto s = text(*n, "password")) {
            if (s->size() > kPasswordBytes) error(*n, "the password is longer than 20 characters");
            password = *s;
        }
    }
    // Done even when no password is given: the field then holds the scrambled empty text, the same
    // as run stores for a source without an [application] table.
    storePassword(password);
    uint16_t fileOptions = 0;
    if (auto* n = t.get("compress-files"))
        if (auto b = boolean(*n, "compress-files"); b && *b)
            fileOptions |= settings::kCompressFiles;
    if (auto* n = t.get("seal-files"))
        if (auto b = boolean(*n, "seal-files"); b && *b) fileOptions |= settings::kSealFiles;
    // The bits are collected first and stored in one word. A key that is absent or false leaves
    // its bit clear.
    app().settings.set(settings::worksheetFileOptions, fileOptions);
    if (auto* n = t.get("default-menu")) {
        if (auto s = text(*n, "default-menu")) {
            if (*s != "append" && *s != "none")
                error(*n, "default-menu is \"append\" or \"none\"");
            else
                defaultMenuUse_ = *s;
        }
    }
}

// Each key becomes a "name=value" text for applyFormatSetting, which knows the names and the
// values they take. An integer is written in decimal, and true becomes "on", so "key = true" and
// "key = \"on\"" mean the same.
void Compiler::readSettings(const toml::table& t) {
    for (auto&& [k, v] : t) {
        // A table of raw fields, not a number setting. run hands it to readFields later.
        if (k.str() == "fields") continue;
        std::string value;
        if (v.is_string()) {
            auto s = text(v, std::string(k.str()));
            if (!s) continue;
            value = *s;
        } else if (v.is_integer()) {
            value = std::to_string(v.as_integer()->get());
        } else if (v.is_boolean()) {
            value = v.as_boolean()->get() ? "on" : "off";
        } else {
            error(v, "the value of setting \"" + std::string(k.str()) + "\" must be a string");
            continue;
        }
        std::string why;
        if (!applyFormatSetting(formatSettings_, std::string(k.str()) + "=" + value, why))
            error(k.source(), why);
    }
    // Looked at once after the loop, because only the final combination counts. Exchanging two
    // separators passes through a state in which both are the same character.
    if (auto conflict = formatSettingsConflict(formatSettings_); !conflict.empty())
        error(t.source(), conflict);
}

void Compiler::readSheet(const toml::table& t) {
    onlyKeys(t,
             {"columns", "rows", "column-width", "format", "label-prefix", "widths", "hidden",
              "recalculation", "iteration", "protection", "fields"},
             "[sheet]");
    WorksheetImage& im = app().image;
    // The size comes before the other keys: the column names under widths and hidden below are
    // checked against it.
    if (auto* n = t.get("columns"))
        if (auto v = integer(*n, 1, 256, "columns")) lastColumn_ = int(*v);
    if (auto* n = t.get("rows"))
        if (auto v = integer(*n, 1, kFileReadRowLimit, "rows")) lastRow_ = int(*v);
    // Goes to each window of the image, as there is no single default for the sheet. The same
    // holds for the default format below.
    if (auto* n = t.get("column-width"))
        if (auto v = integer(*n, 1, 240, "column-width"))
            for (int w = 1; w <= image::kWindowCount; ++w)
                im.set(image::windowWord(w, image::WindowField::kDefaultWidth), *v);
    if (auto* n = t.get("format")) {
        if (auto s = text(*n, "format")) {
            FormatEntry f;
            std::string why;
            if (!parseFormatCode(*s, f, why)) {
                error(*n, why);
            } else {
                // The code is parsed once and its three parts are copied to each window. A code
                // that does not parse leaves the defaults of defaultSettings in place.
                for (int w = 1; w <= image::kWindowCount; ++w)
                    im.set(image::windowDefaultFormat(w), StoredFormat{f.attr, f.style, f.picture});
            }
        }
    }
    if (auto* n = t.get("label-prefix")) {
        if (auto s = text(*n, "label-prefix")) {
            if (*s != "'" && *s != "^" && *s != "\"")
                error(*n, "label-prefix is one of ' ^ \"");
            else
                labelPrefix_ = (*s)[0];
        }
    }
    if (auto* w = table(t, "widths")) {
        for (auto&& [k, v] : *w) {
            auto c = columnName(v, k.str());
            auto width = integer(v, 0, 240, "a column width");
            // The width table counts columns from 0, the source from A as 1, so column C goes to
            // entry 2.
            if (c && width) im.set(image::columnWidth, *c - 1, *width);
        }
    }
    if (auto* n = t.get("hidden")) {
        if (!n->is_array()) {
            error(*n, "hidden must be a list of columns");
        } else {
            for (auto& c : *n->as_array()) {
                auto s = text(c, "a hidden column");
                if (!s) continue;
                if (auto col = columnName(c, *s)) {
                    // Eight columns share one element, the lowest bit first. Column J is 10, so it
                    // sets bit 1 of element 1, and column A sets bit 0 of element 0.
                    int bit = (*col - 1) % 8, word = (*col - 1) / 8;
                    // The element is read back and merged, or a second hidden column in the same
                    // group of eight would show the first one again.
                    im.set(image::hiddenColumns, word,
                           im.get(image::hiddenColumns, word) | (1u << bit));
                }
            }
        }
    }
    if (auto* n = t.get("recalculation")) {
        if (auto s = text(*n, "recalculation")) {
            // Three states share one signed word: -1 for automatic, 1 for idle and 0 for manual.
            // defaultSettings stores -1, so a sheet without the key recalculates automatically.
            if (*s == "automatic")
                im.set(image::automaticRecalc, -1);
            else if (*s == "idle")
                im.set(image::automaticRecalc, 1);
            else if (*s == "manual")
                im.set(image::automaticRecalc, 0);
            else
                error(*n, "recalculation is \"automatic\", \"idle\" or \"manual\"");
        }
    }
    if (auto* n = t.get("iteration")) {
        if (auto v = integer(*n, 1, 50, "iteration")) {
            im.set(image::iterationCount, *v);
            // The switch follows from the count: one pass is plain recalculation, so iteration is
            // on only from 2 upward.
            im.set(image::iterationOn, *v > 1 ? 1 : 0);
        }
    }
    if (auto* n = t.get("protection"))
        if (auto b = boolean(*n, "protection")) im.set(image::globalProtection, *b ? 1 : 0);
}

void Compiler::readPrint(const toml::table& t) {
    // Works directly on the settings, the image and the texts, and reports errors through the
    // callback so that they set failed_ like those found here.
    readPrintKeys(t, lastColumn_, lastRow_, app().settings, app().image, app().texts,
                  [this](const toml::source_region& at, std::string message) {
                      error(at, std::move(message));
                  });
    // Read here because range() also accepts a range name, and the names belong to this class.
    // That is why run reads the names before the print table.
    if (auto* n = t.get("range")) {
        if (auto s = text(*n, "range"))
            if (auto r = range(*n, *s))
                app().image.set(image::printRange, StoredRange{r->first.column, r->first.row,
                                                               r->last.column, r->last.row});
    }
}

// The line count and the three stored colour sets. A set is given whole, as
// a list of 32 attributes, or entry by entry over the defaults.
void Compiler::readScreen(const toml::table& t) {
    onlyKeys(t, {"rows", "colour", "mono-on-colour", "mono"}, "[screen]");
    if (auto* n = t.get("rows")) {
        // The bounds catch values far off, and the test below then leaves only the three line
        // counts. A value such as 30 passes the first check and fails the second.
        if (auto v = integer(*n, 25, 50, "rows")) {
            if (*v != 25 && *v != 43 && *v != 50)
                error(*n, "rows is 25, 43 or 50");
            else
                app().settings.set(settings::screenRows, *v);
        }
    }
    const std::pair<const char*, ColourSet> sets[] = {
        {"colour", ColourSet::kColour},
        {"mono-on-colour", ColourSet::kMonochromeOnColour},
        {"mono", ColourSet::kMonochrome},
    };
    // A view into the settings record itself, already filled by defaultSettings. Entries the
    // source does not mention keep their default colour.
    auto block = app().settings.span(settings::colourSets);
    for (auto [key, set] : sets) {
        const toml::node* n = t.get(key);
        if (!n) continue;
        // The sets lie one after another in the block, in the order of the ColourSet values, each
        // kColourSetBytes long.
        uint8_t* entries = block.data() + static_cast<int>(set) * kColourSetBytes;
        if (const toml::array* list = n->as_array()) {
            // A list has no way to say which entry it leaves out, so a short one is refused. The
            // table form below is the one for changing single entries.
            if (list->size() != size_t(colour::kEntries)) {
                error(*n, std::string(key) + " lists all 32 attributes");
                continue;
            }
            for (size_t i = 0; i < list->size(); ++i)
                if (auto v = integer(*list->get(i), 0, 255, "an attribute"))
                    entries[i] = uint8_t(*v);
        } else if (const toml::table* byEntry = n->as_table()) {
            for (auto&& [k, v] : *byEntry) {
                const std::string_view name = k.str();
                int index = -1;
                // With one or two digits and nothing else, stoi can neither throw nor overflow.
                // "07" gives entry 7. Names such as "40" get through here and fail the range test
                // below.
                if (!name.empty() && name.size() <= 2 &&
                    name.find_first_not_of("0123456789") == std::string_view::npos)
                    index = std::stoi(std::string(name));
                if (index < 0 || index >= colour::kEntries) {
                    error(k.source(), "\"" + std::string(name) + "\" is not an entry (0-31)");
                    continue;
                }
                if (auto x = integer(v, 0, 255, "an attribute")) entries[index] = uint8_t(*x);
            }
        } else {
            error(*n, std::string(key) + " is a list of 32 attributes or a table of entries");
        }
    }
}

// Fields the compiler computes itself; a source cannot set them.
bool computedImageField(std::string_view name) {
    // buildRecords writes most of these from what it has counted, for example nameCount from the
    // number of range names. A value from the source would be overwritten or would contradict the
    // records, so readFields reports it instead.
    static const std::set<std::string_view> computed = {
        "nameCount",       "columnIndexPage",  "columnIndexOffset", "graphCount",
        "lastFormatIndex", "formatAttr",       "formatStyle",       "formatPicture",
        "lastColumn",      "lastRow",          "lastLinkRow",       "codeBlockCount",
        "chainStartBlock", "chainStartOffset", "storeWorkWord"};
    return computed.count(name) != 0;
}

// Gives a source access to any listed field of the settings or the image by name. run calls it
// after the readable keys and the number settings have been stored, so a raw field wins over them.
void Compiler::readFields(const toml::table& t, bool isImage) {
    auto fields = isImage ? imageFields() : settingsFields();
    for (auto&& [k, v] : t) {
        const std::string_view key = k.str();
        auto it = std::find_if(fields.begin(), fields.end(),
                               [key](const FieldInfo& f) { return key == f.name; });
        if (it == fields.end()) {
            error(k.source(), "unknown field \"" + std::string(k.str()) + "\"");
            continue;
        }
        if (isImage && computedImageField(it->name)) {
            error(k.source(), "field \"" + std::string(k.str()) + "\" is set by the compiler");
            continue;
        }
        // From here both records are plain bytes, and the offset, size, count and kind of the
        // FieldInfo say where and how to write.
        std::span<uint8_t> bytes = isImage ? std::span<uint8_t>(app().image.bytes())
                                           : std::span<uint8_t>(app().settings.bytes());
        uint8_t* base = bytes.data() + it->offset;
        // Stores one value at p by the kind of the field. A value that does not fit is reported
        // and the bytes keep what they held.
        auto one = [&](const toml::node& n, uint8_t* p) {
            switch (it->kind) {
                case FieldKind::kByte:
                    // The range covers signed and unsigned spelling: -1 and 255 both store the
                    // byte FF. The word and long word cases below do the same, with -1 and 65535
                    // as one and the same word.
                    if (auto x = integer(n, -128, 255, it->name)) p[0] = uint8_t(*x);
                    break;
                case FieldKind::kWord:
                case FieldKind::kSignedWord:
                    if (auto x = integer(n, -32768, 65535, it->name))
                        FieldCodec<uint16_t>::store(p, uint16_t(*x));
                    break;
                case FieldKind::kLongWord:
                    if (auto x = integer(n, INT32_MIN, UINT32_MAX, it->name))
                        FieldCodec<uint32_t>::store(p, uint32_t(*x));
                    break;
                case FieldKind::kReal:
                    if (n.is_number())
                        FieldCodec<double>::store(p, n.value<double>().value_or(0));
                    else
                        error(n, std::string(it->name) + " must be a number");
                    break;
                case FieldKind::kRange:
                    if (auto s = text(n, it->name)) {
                        // An empty text stores a default StoredRange, which is how a source clears
                        // a range field.
                        StoredRange r;
                        if (!s->empty()) {
                            if (auto rr = range(n, *s))
                                r = {rr->first.column, rr->first.row, rr->last.column,
                                     rr->last.row};
                        }
                        FieldCodec<StoredRange>::store(p, r);
                    }
                    break;
                case FieldKind::kFormat:
                    if (auto s = text(n, it->name)) {
                        FormatEntry f;
                        std::string why;
                        if (parseFormatCode(*s, f, why))
                            FieldCodec<StoredFormat>::store(p, {f.attr, f.style, f.picture});
                        else
                            error(n, why);
                    }
                    break;
                case FieldKind::kText:
                    if (auto s = text(n, it->name)) {
                        // One byte stays free, so a field of 16 bytes takes at most 15 characters
                        // and still ends with a zero.
                        if (s->size() >= it->size) {
                            error(n, std::string(it->name) + " holds at most " +
                                         std::to_string(it->size - 1) + " characters");
                        } else {
                            // The whole field is cleared first. Otherwise a short text would leave
                            // the tail of a longer default behind its end.
                            std::fill(p, p + it->size, uint8_t{0});
                            std::copy(s->begin(), s->end(), p);
                        }
                    }
                    break;
                case FieldKind::kBytes:
                    if (auto s = text(n, it->name)) {
                        // Spaces are dropped, so bytes may be written in groups: "0A FF" and
                        // "0aff" both give the two bytes 10 and 255.
                        std::string hex;
                        for (char c : *s)
                            if (c != ' ') hex.push_back(c);
                        // The length and the digits are checked before the conversion, since stoi
                        // throws on a pair that is not a number.
                        if (hex.size() != size_t(it->size) * 2 ||
                            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                            error(n, std::string(it->name) + " needs " + std::to_string(it->size) +
                                         " bytes in hexadecimal");
                        } else {
                            for (size_t i = 0; i < it->size; ++i)
                                p[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
                        }
                    }
                    break;
            }
        };
        // A field with several values takes a list. A list that is shorter than the field changes
        // only the first values and leaves the rest as they were.
        if (it->count > 1) {
            if (!v.is_array()) {
                error(v, std::string(it->name) + " is a list of " + std::to_string(it->count) +
                             " values");
                continue;
            }
            const auto& a = *v.as_array();
            if (a.size() > it->count) {
                error(v,
                      std::string(it->name) + " has only " + std::to_string(it->count) + " values");
                continue;
            }
            // Each element is it->size bytes long, so the third value of a word field is written
            // four bytes after the first.
            for (size_t i = 0; i < a.size(); ++i) one(a[i], base + i * it->size);
        } else {
            one(v, base);
        }
    }
}

// ------------------------------------------------------------ names, graphs, links

void Compiler::readNames(const toml::table& t) {
    for (auto&& [k, v] : t) {
        auto name = sourceTextToCp437(k.str());
        if (!name || name->empty() || name->size() > 15) {
            error(k.source(), "a range name has 1 to 15 characters");
            continue;
        }
        // Names are kept in upper case, so "Rate" and "RATE" are the same name. TOML sees two
        // different keys there, and the count check below catches the pair.
        std::string upper = upperCase(*name);
        CellAddress probe;
        // Tested against the largest sheet and not this one. A name such as AB12 is refused even
        // when the sheet ends at column Z, as it reads as a cell in any larger sheet.
        if (parseAddress(upper, ReferenceLimits{256, kFileReadRowLimit}, &probe)) {
            error(k.source(), "range name \"" + upper + "\" reads as a cell address");
            continue;
        }
        if (names_.count(upper)) {
            error(k.source(), "range name \"" + upper + "\" is given twice");
            continue;
        }
        auto s = text(v, "a range");
        if (!s) continue;
        CellRange r;
        // Parsed directly and not through range(), so a name stands for cells and cannot be
        // defined by another name.
        if (!parseRangeText(*s, ReferenceLimits{lastColumn_, lastRow_}, &r)) {
            error(v, "\"" + *s + "\" is not a range of the worksheet");
            continue;
        }
        names_[upper] = r;
    }
}

// Turns each graph table into the settings block of a named graph. At most one graph may be
// current, and its settings are also written to the image.
void Compiler::readGraphs(const toml::table& t) {
    std::string currentName;
    for (auto&& [k, v] : t) {
        auto name = sourceTextToCp437(k.str());
        if (!name || name->empty() || name->size() > 15) {
            error(k.source(), "a graph name has 1 to 15 characters");
            continue;
        }
        std::string upper = upperCase(*name);
        if (!v.is_table()) {
            error(v, "a graph is a table");
            continue;
        }
        const auto& g = *v.as_table();
        for (auto&& [key, value] : g) {
            // "settings" and "current" are handled in this function. The other keys are those that
            // graphKeyNames lists, and readGraphKeys reads them.
            const std::string_view kn = key.str();
            const auto& names = graphKeyNames();
            if (kn != "settings" && kn != "current" &&
                std::find(names.begin(), names.end(), kn) == names.end())
                error(key.source(), "unknown key \"" + std::string(kn) + "\" in a graph");
        }
        // The raw block, when given, is what the readable keys change;
        // else they start from the settings of a reset graph.
        ByteVector settingsBlock(image::kGraphSettingsBytes, 0);
        bool raw = false;
        if (auto* n = g.get("settings")) {
            if (auto s = text(*n, "settings")) {
                std::string hex;
                for (char c : *s)
                    if (c != ' ' && c != '\n') hex.push_back(c);
                // Two digits for each byte, so the 466 bytes need 932 digits. Line breaks are
                // dropped along with spaces, which allows a multi-line string.
                if (hex.size() != settingsBlock.size() * 2 ||
                    hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    error(*n, "graph settings need 466 bytes in hexadecimal");
                } else {
                    for (size_t i = 0; i < settingsBlock.size(); ++i)
                        settingsBlock[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
                    raw = true;
                }
            }
        }
        GraphSettings settings =
            raw ? GraphSettings::decode(settingsBlock) : GraphSettings::resetSettings();
        readGraphKeys(g, lastColumn_, lastRow_, settings,
                      [this](const toml::source_region& at, std::string message) {
                          error(at, std::move(message));
                      });
        // The settings are encoded again even when a raw block was given, because the readable
        // keys may have changed them. The result is what buildRecords appends to the graph's name.
        const auto block = settings.encoded();
        graphs_[upper] = ByteVector(block.begin(), block.end());
        if (auto* n = g.get("current")) {
            if (auto b = boolean(*n, "current"); b && *b) {
                // The name of the graph that claimed the place first is kept for this message,
                // which is why currentName is a text and not just a flag.
                if (!currentName.empty())
                    error(*n, "graphs " + currentName + " and " + upper + " are both current");
                currentName = upper;
                settings.toImage(app().image);
            }
        }
    }
}

// A link needs all three keys. One that is incomplete or wrong is reported and skipped, and the
// remaining links are still read.
void Compiler::readLinks(const toml::array& a) {
    for (auto& n : a) {
        if (!n.is_table()) {
            error(n, "a link is a table with file, name and target");
            continue;
        }
        const auto& t = *n.as_table();
        onlyKeys(t, {"file", "name", "target"}, "a link");
        Link link;
        auto* file = t.get("file");
        auto* name = t.get("name");
        auto* target = t.get("target");
        if (!file || !name || !target) {
            error(n, "a link needs file, name and target");
            continue;
        }
        auto f = text(*file, "file");
        auto nm = text(*name, "name");
        auto tg = text(*target, "target");
        if (!f || !nm || !tg) continue;
        if (f->empty() || f->size() > size_t(kMaxLinkFileName)) {
            error(*file, "a linked file name has 1 to 66 characters");
            continue;
        }
        // The target is a single cell. address() does not look at range names, so a name is
        // refused here.
        auto at = address(*target, *tg);
        if (!at) continue;
        std::string upper = upperCase(*nm);
        links_.push_back({*f, upper, *at});
    }
}

// ------------------------------------------------------------ cells

void Compiler::readCells(const toml::table& t) {
    for (auto&& [k, v] : t) {
        CellAddress a;
        if (!parseAddress(k.str(), ReferenceLimits{lastColumn_, lastRow_}, &a)) {
            error(k.source(), "\"" + std::string(k.str()) + "\" is not a cell of the worksheet");
            continue;
        }
        // TOML itself refuses a repeated key, so this meets different spellings of one cell.
        if (cells_.count({a.column, a.row})) {
            error(k.source(), "cell " + addressText(a) + " is given twice");
            continue;
        }
        readCell(a, v);
    }
}

// The value of a cell key is either the entry itself or a table with the entry and its attributes.
// Both forms end in one CellSpec. Nothing is compiled here, since a fill may still copy the entry.
void Compiler::readCell(CellAddress at, const toml::node& n) {
    CellSpec spec;
    spec.line = int(n.source().begin.line);
    spec.column = int(n.source().begin.column);
    auto setEntry = [&](const toml::node& e) {
        if (e.is_string()) {
            if (auto s = text(e, "a cell entry")) {
                if (s->size() > size_t(kEntryLimit))
                    error(e, "an entry holds at most 240 characters");
                spec.entry = *s;
                spec.hasEntry = true;
                spec.line = int(e.source().begin.line);
                spec.column = int(e.source().begin.column);
            }
        } else if (e.is_number()) {
            // A TOML number goes past the reading of typed text, so the decimal point and
            // separators chosen in the settings have no effect on it.
            spec.numberGiven = true;
            spec.hasEntry = true;
            spec.number = e.value<double>().value_or(0);
        } else {
            error(e, "a cell entry is a string or a number");
        }
    };
    // These tell a key that was given from one that was left out, because the default for
    // protection depends on the input key.
    bool inputGiven = false, protectedGiven = false;
    if (n.is_table()) {
        const auto& t = *n.as_table();
        onlyKeys(t, {"entry", "format", "protected", "input", "integer"}, "a cell");
        if (auto* e = t.get("entry")) setEntry(*e);
        if (auto* f = t.get("format")) {
            if (auto s = text(*f, "format")) {
                std::string why;
                if (parseFormatCode(*s, spec.format, why))
                    spec.formatGiven = true;
                else
                    error(*f, why);
            }
        }
        if (auto* p = t.get("protected")) {
            if (auto b = boolean(*p, "protected")) {
                spec.isProtected = *b;
                protectedGiven = true;
            }
        }
        if (auto* i = t.get("input")) {
            // Set even for input = false. With no input bits the cell then stays protected as
            // usual.
            inputGiven = true;
            if (i->is_boolean()) {
                if (i->as_boolean()->get()) spec.inputBits = 0x2000 | 0x0400;
            } else if (auto s = text(*i, "input")) {
                if (*s == "underline")
                    spec.inputBits = format_attr::kPlaceholderUnderscore | 0x0400;
                else if (*s == "dots")
                    spec.inputBits = format_attr::kPlaceholderDot | 0x0400;
                else
                    error(*i, "input is true, false, \"underline\" or \"dots\"");
            }
        }
        if (auto* i = t.get("integer"))
            if (auto b = boolean(*i, "integer")) spec.integerMode = *b;
    } else {
        setEntry(n);
    }
    // An input cell is open for the user unless the source says otherwise.
    if (inputGiven && spec.inputBits && !protectedGiven) spec.isProtected = false;
    // Stored even when part of the cell was wrong. The error has already stopped compilation, and
    // readFills can still report overlaps with this cell.
    cells_[{at.column, at.row}] = spec;
}

// The entry as it reads at a cell `dc` columns and `dr` rows away: cell
// references move along unless "$" holds their column or row, as a copy
// would move them. Strings and @function names stay as they are. Nothing
// when a reference would leave the worksheet.
std::optional<std::string> shiftedEntry(std::string_view e, int dc, int dr,
                                        const ReferenceLimits& limits) {
    // The cast matters for letters above 127 of the code page: isalpha is undefined for a negative
    // char.
    auto isAlpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Includes "$" and "_" so that a whole word is cut out at once. A name like TAX_B2 is then
    // seen as one word and its end is not mistaken for a cell.
    auto isWord = [&](char c) { return isAlpha(c) || isDigit(c) || c == '_' || c == '$'; };
    std::string out;
    size_t i = 0;
    while (i < e.size()) {
        char c = e[i];
        // Text in quotes is copied whole, with both quotes. Without a closing quote the rest of
        // the entry is copied, and judging that is left to the formula parser.
        if (c == '"') {
            size_t end = e.find('"', i + 1);
            end = end == std::string_view::npos ? e.size() : end + 1;
            out.append(e.substr(i, end - i));
            i = end;
            continue;
        }
        // A word is examined only at its first character and only when no "@" stands before it. In
        // "@SUM(B2)" the letters S, U and M are copied one by one, each following "@" or a word
        // character, and B2 is examined after the bracket.
        if (!isWord(c) || (i > 0 && (isWord(e[i - 1]) || e[i - 1] == '@'))) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < e.size() && isWord(e[end])) ++end;
        std::string_view word = e.substr(i, end - i);
        // $? letters $? digits, nothing else.
        size_t k = 0;
        // Each "$" is noted by itself, because it holds only its own part: $B2 keeps the column
        // and moves the row, B$2 the other way round.
        bool absColumn = k < word.size() && word[k] == '$';
        if (absColumn) ++k;
        size_t letters = k;
        while (k < word.size() && isAlpha(word[k])) ++k;
        size_t lettersEnd = k;
        bool absRow = k < word.size() && word[k] == '$';
        if (absRow) ++k;
        size_t digits = k;
        while (k < word.size() && isDigit(word[k])) ++k;
        CellAddress a;
        // The address parser gets the letters and digits without the "$" signs.
        std::string plain = std::string(word.substr(letters, lettersEnd - letters)) +
                            std::string(word.substr(digits, k - digits));
        // The word must be used up entirely, with one or two letters and at least one digit.
        // Otherwise it is a name or a number and is copied as it stands. The wide row limit lets a
        // reference beyond this sheet be recognised, so that the test below can refuse it.
        bool isReference = k == word.size() && lettersEnd > letters && k > digits &&
                           lettersEnd - letters <= 2 &&
                           parseAddress(plain, ReferenceLimits{256, 32767}, &a);
        if (!isReference) {
            out.append(word);
            i = end;
            continue;
        }
        // Moving "+B2*$C$1" one column right and two rows down gives "+C4*$C$1": B2 takes both
        // steps and the held reference takes none.
        int column = a.column + (absColumn ? 0 : dc);
        int row = a.row + (absRow ? 0 : dr);
        // One reference outside the sheet gives up the whole entry. For example, A1 moved one
        // column to the left would be column 0.
        if (column < 1 || column > limits.lastColumn || row < 1 || row > limits.lastRow)
            return std::nullopt;
        out += (absColumn ? "$" : "") + columnLetters(column) + (absRow ? "$" : "") +
               std::to_string(row);
        i = end;
    }
    return out;
}

// Copies cells already in cells_, so it has to follow readCells. Its copies go into the same map,
// and a later fill can use them as its source.
void Compiler::readFills(const toml::array& a) {
    const ReferenceLimits limits{lastColumn_, lastRow_};
    for (auto& n : a) {
        // Needs no type check, as run passes the list on only when each element is a table.
        const auto& t = *n.as_table();
        onlyKeys(t, {"from", "to"}, "a fill");
        auto* fromNode = t.get("from");
        auto* toNode = t.get("to");
        if (!fromNode || !toNode) {
            error(n, "a fill needs from and to");
            continue;
        }
        auto fromText = text(*fromNode, "from");
        auto toText = text(*toNode, "to");
        if (!fromText || !toText) continue;
        CellRange from, to;
        // Only ranges are accepted here, not range names.
        if (!parseRangeText(*fromText, limits, &from)) {
            error(*fromNode, "\"" + *fromText + "\" is not a range of the worksheet");
            continue;
        }
        if (!parseRangeText(*toText, limits, &to)) {
            error(*toNode, "\"" + *toText + "\" is not a range of the worksheet");
            continue;
        }
        // As the copy command fills: one cell everywhere, a row down every
        // row, a column across every column, anything else once.
        std::vector<std::pair<int, int>> origins;
        // An origin is where the first cell of "from" lands. A1 to B1:B3 gives three origins.
        // A1:C1 to A2:A4 also gives three, A2 to A4, each taking the whole row of three cells.
        if (from.columnCount() == 1 && from.rowCount() == 1) {
            for (int c = to.first.column; c <= to.last.column; ++c)
                for (int r = to.first.row; r <= to.last.row; ++r) origins.push_back({c, r});
        } else if (from.rowCount() == 1) {
            for (int r = to.first.row; r <= to.last.row; ++r)
                origins.push_back({to.first.column, r});
        } else if (from.columnCount() == 1) {
            for (int c = to.first.column; c <= to.last.column; ++c)
                origins.push_back({c, to.first.row});
        } else {
            // A block is placed once at the first corner of "to". The size of "to" plays no part
            // then.
            origins.push_back({to.first.column, to.first.row});
        }
        bool stop = false;
        for (auto [oc, orow] : origins) {
            for (int c = from.first.column; c <= from.last.column && !stop; ++c) {
                for (int r = from.first.row; r <= from.last.row && !stop; ++r) {
                    // Empty cells of the source range are passed over, so the cells opposite them
                    // stay free for other entries.
                    auto source = cells_.find({c, r});
                    if (source == cells_.end()) continue;
                    int dc = oc - from.first.column, dr = orow - from.first.row;
                    int tc = c + dc, tr = r + dr;
                    // The copy would land on its own source. Skipping it lets "to" include the
                    // source, as in C1 to C1:C12, without the overlap error below.
                    if (dc == 0 && dr == 0) continue;
                    // Only the far edges need a test. The origin lies in the sheet and the cells
                    // of "from" go right and down from it, so column and row cannot fall below 1.
                    if (tc > lastColumn_ || tr > lastRow_) {
                        error(*toNode, "the fill passes the edge of the worksheet");
                        stop = true;
                        break;
                    }
                    // A fill does not replace a cell, whether the source gave it or an earlier
                    // copy made it. A wrong range therefore shows as an error and not as lost
                    // entries.
                    if (cells_.count({tc, tr})) {
                        error(*toNode, "the fill reaches " + addressText(tc, tr) +
                                           ", which is given already");
                        stop = true;
                        break;
                    }
                    CellSpec spec = source->second;
                    // Later messages about the copy point to the "to" of the fill, as the copied
                    // cell has no line of its own in the source.
                    spec.line = int(toNode->source().begin.line);
                    spec.column = int(toNode->source().begin.column);
                    const std::string& e = spec.entry;
                    // The same test as in compileCells decides whether the entry is a value. A
                    // label such as "B2 total" must keep its text, so only values have their
                    // references moved.
                    bool isValue = !e.empty() && !isLabelPrefix(e[0]) &&
                                   startsValueEntry(e[0], formatSettings_);
                    if (spec.hasEntry && !spec.numberGiven && isValue) {
                        auto moved = shiftedEntry(spec.entry, dc, dr, limits);
                        if (!moved) {
                            error(*toNode, "a reference of " + addressText(c, r) +
                                               " would leave the worksheet at " +
                                               addressText(tc, tr));
                            stop = true;
                            break;
                        }
                        spec.entry = *moved;
                    }
                    cells_[{tc, tr}] = spec;
                }
            }
            // Ends this fill after its first error, which would otherwise repeat for each further
            // copy. The next fill is still read.
            if (stop) break;
        }
    }
}

int Compiler::internFormat(const FormatEntry& f, const CellSpec&) {
    // Cells with equal formats share one entry, so the limit of the format table counts different
    // formats and not cells. The limit itself is tested at the end of compileCells.
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i] == f) return int(i);
    formats_.push_back(f);
    return int(formats_.size() - 1);
}

// A constant as the parser would compile it: INT, LONG or REAL#.
ByteVector constantCode(const TextNumber& n) {
    // The code is an opcode word followed by the value in the smallest form that holds it: 4 bytes
    // in all for INT, 6 for LONG and 10 for REAL.
    ByteVector code;
    auto word = [&](uint16_t w) { appendLittle(code, w); };
    if (n.kind == TextNumber::Kind::kInteger) {
        word(op::kInt);
        word(uint16_t(int16_t(n.value)));
    } else if (n.kind == TextNumber::Kind::kLong) {
        word(op::kLong);
        int32_t v = int32_t(n.value);
        // Lowest byte first: 100000 is 000186A0 in hexadecimal and is stored as A0 86 01 00.
        for (int i = 0; i < 4; ++i) code.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    } else {
        word(op::kReal);
        code.resize(code.size() + 8);
        writeDouble(code.data() + code.size() - 8, n.value);
    }
    return code;
}

TextNumber numberKind(double v) {
    TextNumber n{TextNumber::Kind::kDouble, v};
    // A whole number loses its decimal form, so 2.0 becomes an INT and 40000 a LONG, while 2.5
    // stays a REAL. The size test keeps the later conversion to 32 bits in range. Infinity and
    // not-a-number fail one of the two tests and stay REAL.
    if (v == std::floor(v) && std::abs(v) < 2147483647.0) {
        n.kind = (v >= -32768 && v <= 32767) ? TextNumber::Kind::kInteger : TextNumber::Kind::kLong;
    }
    return n;
}

// Sorts each cell into one of three: a label, a value with code for the chain, or an empty cell
// that only carries a format. Each gives a record, and only values are added to formulas_. It runs
// after the names and settings are complete, because the parser asks for both.
void Compiler::compileCells() {
    // Gives the parser this sheet's separators, its size and a lookup of range names, so formulas
    // are held to the same limits as the addresses elsewhere in the source.
    SettingsFormulaContext context(formatSettings_, ReferenceLimits{lastColumn_, lastRow_},
                                   [this](std::string_view upper, CellRange* out) {
                                       auto it = names_.find(std::string(upper));
                                       if (it == names_.end()) return false;
                                       *out = it->second;
                                       return true;
                                   });
    for (auto& [key, spec] : cells_) {
        auto [column, row] = key;
        toml::source_region at;
        at.begin = {toml::source_index(spec.line), toml::source_index(spec.column)};
        const std::string& e = spec.entry;
        // An entry is a label when it is empty, starts with a label prefix or starts with a
        // character that cannot begin a value. A number given directly is not a label, although
        // its entry text is empty.
        bool isLabel =
            spec.hasEntry && !spec.numberGiven &&
            (e.empty() || isLabelPrefix(e[0]) || !startsValueEntry(e[0], formatSettings_));
        if (isLabel) {
            Record r;
            r.isLabel = true;
            std::string textPart = e;
            char prefix = labelPrefix_;
            // The prefix gives the alignment and is taken off the text: "^Total" is stored as
            // "Total" with the alignment of "^". Without a prefix the label-prefix of the sheet
            // applies.
            if (!e.empty() && isLabelPrefix(e[0])) {
                prefix = e[0];
                textPart = e.substr(1);
            }
            r.flags = CellFlags::kKindLabel | uint16_t(alignmentOfPrefix(prefix));
            if (spec.isProtected) r.flags |= CellFlags::kProtected;
            // A label record has no format number, so the hidden attribute is the only part of a
            // given format that it keeps.
            if (spec.formatGiven && (spec.format.attr & format_attr::kHidden))
                r.flags |= CellFlags::kLabelHidden;
            if (spec.integerMode) warning(at, "integer has no meaning for a label");
            r.text = textPart;
            records_[{column, row}] = r;
            continue;
        }
        FormatEntry f = spec.format;
        f.attr |= spec.inputBits;
        Record r;
        // The record starts as a number without a value. No result is computed here: it comes from
        // running the chain, even for a plain constant.
        r.flags = CellFlags::kKindDouble | CellFlags::kStateNoValue;
        if (spec.isProtected) r.flags |= CellFlags::kProtected;
        // The format number is merged into the low bits of the flags. This works only while it
        // stays within the table, and the check after the loop fails the build when it does not.
        r.flags |= uint16_t(internFormat(f, spec));
        if (spec.hasEntry) {
            ByteVector code;
            bool single = false;
            if (spec.numberGiven) {
                code = constantCode(numberKind(spec.number));
            } else if (auto n = valueText(e, formatSettings_)) {
                // An entry that reads as a number under the current settings gets the same short
                // code as a number given directly.
                code = constantCode(*n);
            } else {
                FormulaBuffer buffer;
                ParseResult p = parseFormula(e, context, buffer);
                if (!p.ok) {
                    // The parser counts from the start of the entry, and the string begins with a
                    // quote. With the entry at column 10 and an error position of 3, the message
                    // points to column 14.
                    toml::source_region where = at;
                    // The column of the offending character: after the opening quote.
                    where.begin.column = toml::source_index(spec.column + 1 + p.errorPosition);
                    error(where,
                          describeParseError(p) + " in the formula of " + addressText(column, row));
                    // No record is made for this cell, but the loop goes on, so one run shows the
                    // errors of the other formulas too.
                    continue;
                }
                code.assign(buffer.bytes.begin(), buffer.bytes.begin() + buffer.length);
                // The END is cut off because writeChain puts many formulas one after another in a
                // block and closes the block itself.
                if (code.size() >= 2 && readWord(code.data() + code.size() - 2) == op::kEnd)
                    code.resize(code.size() - 2);
                // Five bytes are the opcode word and the three bytes of a cell operand, so the
                // formula is nothing but a reference, as in "+B2".
                single = code.size() == 5 && readWord(code.data()) == op::kCell;
            }
            r.flags |= CellFlags::kInputCell;
            formulas_.push_back(
                {column, row, std::move(code), spec.integerMode, single, spec.line, spec.column});
        } else if (spec.integerMode) {
            warning(at, "integer has no meaning for a cell without an entry");
        }
        records_[{column, row}] = r;
    }
    // Tested once after all cells, so the message comes once. It belongs to no single cell and has
    // no position.
    if (formats_.size() > size_t(image::kFormatEntries)) {
        error(toml::source_region{}, "more than 256 different formats");
    }
}

// ------------------------------------------------------------ the chain

namespace {

// Strongly connected groups of the reference graph (iterative Tarjan): the
// group of each formula, and their number in *groups.
std::vector<int> circularGroups(const std::vector<std::vector<size_t>>& deps, int* groups) {
    const size_t n = deps.size();
    // index is the order of the first visit, with -1 for not visited yet. low is the smallest
    // index found reachable among the formulas still on the stack. group stays -1 until the group
    // is complete.
    std::vector<int> index(n, -1), low(n, 0), group(n, -1);
    std::vector<bool> onStack(n, false);
    std::vector<size_t> stack;
    int counter = 0;
    *groups = 0;
    for (size_t start = 0; start < n; ++start) {
        if (index[start] >= 0) continue;
        // Each entry is a formula and the position of the next reference to follow. Keeping this
        // list on the heap lets a column of thousands of formulas, each reading the one above,
        // pass without deep recursion.
        std::vector<std::pair<size_t, size_t>> work = {{start, 0}};
        while (!work.empty()) {
            // These are references into the work list and become invalid when it grows. The branch
            // that pushes therefore leaves by continue without using them again, and the next turn
            // takes them anew.
            auto& [v, next] = work.back();
            if (next == 0 && index[v] < 0) {
                index[v] = low[v] = counter++;
                stack.push_back(v);
                onStack[v] = true;
            }
            if (next < deps[v].size()) {
                size_t w = deps[v][next++];
                if (index[w] < 0) {
                    work.push_back({w, 0});
                } else if (onStack[w]) {
                    // Only formulas on the stack count. One that has left it belongs to a finished
                    // group, and nothing in that group leads back here.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // Nothing earlier can be reached from v, so v and what lies above it on the stack form
            // one group. If A1 reads B1 and B1 reads A1, both end with low 0 and leave together. A
            // formula in no circle leaves alone.
            if (low[v] == index[v]) {
                size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    group[w] = *groups;
                } while (w != v);
                ++*groups;
            }
            // Copied before pop_back, since v refers to the entry that is about to go.
            size_t done = v;
            work.pop_back();
            // What the finished formula could reach, its reader can reach as well. This carries a
            // circle's low index back to the formula where the circle began.
            if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
        }
    }
    return group;
}

}  // namespace

// What each formula reads: the indices of the formulas in the cells its code
// names, single cells and ranges alike.
std::vector<std::vector<size_t>> Compiler::formulaReferences() const {
    const size_t n = formulas_.size();
    // Formula index by cell, and rows of formula cells per column.
    std::map<std::pair<int, int>, size_t> byCell;
    // The rows of each column are in ascending order without sorting, because formulas_ was filled
    // in the order of cells_. The binary search below depends on that.
    std::map<int, std::vector<std::pair<int, size_t>>> byColumn;
    for (size_t i = 0; i < n; ++i) {
        byCell[{formulas_[i].column, formulas_[i].row}] = i;
        byColumn[formulas_[i].column].push_back({formulas_[i].row, i});
    }
    std::vector<std::vector<size_t>> deps(n);
    for (size_t i = 0; i < n; ++i) {
        const Formula& f = formulas_[i];
        // A set, so a cell named twice, as in "+A1*A1", or once alone and once within a range
        // counts as one reference.
        std::set<size_t> found;
        if (f.singleReference) {
            // Skips the opcode word to reach the operand.
            CellOperand c = readCellOperand(f.code.data() + 2);
            if (auto it = byCell.find({c.column, c.row}); it != byCell.end())
                found.insert(it->second);
        }
        FormulaWalker walker(std::span<const uint8_t>(f.code));
        CodeStep step;
        while (walker.next(step)) {
            OperandKind kind = opcodeInfo(step.opcode).operand;
            if (kind == OperandKind::kCell && step.operandLength >= 3) {
                CellOperand c = readCellOperand(step.operand);
                // Labels, empty cells and cells outside the source have no formula and are left
                // out: they put no condition on the order.
                if (auto it = byCell.find({c.column, c.row}); it != byCell.end())
                    found.insert(it->second);
            } else if (kind == OperandKind::kRange && step.operandLength >= 6) {
                RangeOperand r = readRangeOperand(step.operand);
                // A last row of 0 or less stands for a range open at the bottom and is taken to
                // the end of the sheet.
                int lastRow = r.lastRow <= 0 ? lastRow_ : r.lastRow;
                for (auto it = byColumn.lower_bound(r.firstColumn);
                     it != byColumn.end() && it->first <= r.lastColumn; ++it) {
                    auto& rows = it->second;
                    // Searches for the row together with formula number 0, the lowest there is, so
                    // a formula in the first row of the range is itself included.
                    auto lo = std::lower_bound(rows.begin(), rows.end(),
                                               std::pair<int, size_t>{r.firstRow, 0});
                    for (; lo != rows.end() && lo->first <= lastRow; ++lo) found.insert(lo->second);
                }
            }
        }
        deps[i].assign(found.begin(), found.end());
    }
    return deps;
}

// Sheet order: row by row, left to right.
std::pair<int, int> Compiler::sheetKey(size_t formula) const {
    // The row comes first here, while cells_ and records_ sort by column first. Comparing formula
    // numbers would therefore not give sheet order.
    return {formulas_[formula].row, formulas_[formula].column};
}

// The chain order: groups of formulas that refer to each other in a circle
// (each group in sheet order, with a warning), groups in the order of what
// they read, the earliest in the sheet first among those ready.
std::vector<size_t> Compiler::chainOrder(const std::vector<std::vector<size_t>>& deps) {
    // Each circle is treated as one unit, which leaves a graph of groups without circles. Each
    // group then becomes ready at some point, and the result holds each formula exactly once.
    const size_t n = deps.size();
    int groups = 0;
    const std::vector<int> group = circularGroups(deps, &groups);
    std::vector<std::vector<size_t>> members(static_cast<size_t>(groups));
    for (size_t i = 0; i < n; ++i) members[size_t(group[i])].push_back(i);
    for (auto& m : members)
        std::sort(m.begin(), m.end(),
                  [&](size_t a, size_t b) { return sheetKey(a) < sheetKey(b); });
    // Groups in dependency order, the earliest in the sheet first among those ready.
    std::vector<std::set<int>> groupDeps(static_cast<size_t>(groups));
    std::vector<std::vector<int>> dependents(static_cast<size_t>(groups));
    for (size_t i = 0; i < n; ++i)
        for (size_t d : deps[i])
            if (group[d] != group[i] && groupDeps[size_t(group[i])].insert(group[d]).second)
                dependents[size_t(group[d])].push_back(group[i]);
    std::vector<size_t> waiting(static_cast<size_t>(groups));
    using Entry = std::pair<std::pair<int, int>, int>;
    // std::greater turns the queue round, so the smallest sheet key comes out first. The first
    // member of a group stands for the group, as members are sorted already.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> ready;
    for (int g = 0; g < groups; ++g) {
        waiting[size_t(g)] = groupDeps[size_t(g)].size();
        if (waiting[size_t(g)] == 0) ready.push({sheetKey(members[size_t(g)][0]), g});
    }
    std::vector<size_t> order;
    // If A1 reads B5, and B5 and C1 are constants, C1 and B5 are ready at the start. C1 comes
    // first as it is in row 1, then B5, and only then A1, although A1 is the earliest in the
    // sheet.
    while (!ready.empty()) {
        int g = ready.top().second;
        ready.pop();
        const auto& m = members[size_t(g)];
        // A group of one is circular only if the formula reads its own cell, as "+A1+1" does in
        // A1.
        bool circular = m.size() > 1 ||
                        std::find(deps[m[0]].begin(), deps[m[0]].end(), m[0]) != deps[m[0]].end();
        if (circular) {
            std::string cellsText;
            // At most eight cells are named, so a large circle does not flood the message.
            for (size_t i = 0; i < m.size() && i < 8; ++i)
                cellsText +=
                    (i ? ", " : "") + addressText(formulas_[m[i]].column, formulas_[m[i]].row);
            if (m.size() > 8) cellsText += ", ...";
            toml::source_region at;
            at.begin = {toml::source_index(formulas_[m[0]].line),
                        toml::source_index(formulas_[m[0]].col)};
            warning(at, "circular references among " + cellsText + ": computed in sheet order");
        }
        order.insert(order.end(), m.begin(), m.end());
        // What reads this group has one group less to wait for and joins the queue when its count
        // reaches 0.
        for (int d : dependents[size_t(g)])
            if (--waiting[size_t(d)] == 0) ready.push({sheetKey(members[size_t(d)][0]), d});
    }
    return order;
}

// The chain's code blocks: a head and the code of each formula in chain
// order, CONTINUE to the next block when one is full, CHAIN.END at the end.
void Compiler::writeChain(const std::vector<size_t>& order) {
    // Each formula is first put together as a piece, so that its full length is known before
    // deciding whether it fits the current block. A formula is not split between blocks.
    auto& blocks = app().code;
    ByteVector current;
    auto word = [](ByteVector& b, uint16_t w) { appendLittle(b, w); };
    for (size_t i : order) {
        const Formula& f = formulas_[i];
        // Also returned to the caller, cell by cell in the order of the code.
        result_.chainOrder.push_back({f.column, f.row});
        ByteVector piece;
        word(piece, f.integerMode ? op::kFormulaHeadInteger : op::kFormulaHead);
        // The head holds the column from 0 in one byte, so 256 columns fit, and the row from 1 in
        // a word. With its opcode and length word it takes 7 bytes.
        piece.push_back(uint8_t(f.column - 1));
        word(piece, uint16_t(f.row));
        if (f.singleReference) {
            // The marker stands in place of the length and only the three operand bytes follow,
            // since the opcode is the same for each such formula. "+B2" takes 10 bytes this way.
            word(piece, kHeadSingleReference);
            piece.insert(piece.end(), f.code.begin() + 2, f.code.begin() + 5);
        } else {
            word(piece, uint16_t(f.code.size() & kHeadLengthMask));
            piece.insert(piece.end(), f.code.begin(), f.code.end());
        }
        // The 4 bytes are kept for the CONTINUE and its block number, which must still fit behind
        // the last formula of the block.
        if (current.size() + piece.size() + 4 > kCodeBlockLimit) {
            word(current, op::kContinue);
            // Blocks are numbered from 0 in the code but from 1 in their rows. When the first
            // block is closed the list is still empty, so it points on to 1, the second block,
            // while its own row is 1.
            word(current, uint16_t(blocks.size() + 1));
            blocks.push_back({kCodeBlockColumn, int(blocks.size()) + 1, std::move(current)});
            // A moved-from vector has no guaranteed content, so it is emptied before the next
            // block is collected in it.
            current.clear();
        }
        current.insert(current.end(), piece.begin(), piece.end());
    }
    // Without formulas no block is made, not even one that holds just the end mark.
    if (!order.empty()) {
        word(current, op::kChainEnd);
        blocks.push_back({kCodeBlockColumn, int(blocks.size()) + 1, std::move(current)});
    }
}

void Compiler::buildChain() {
    writeChain(chainOrder(formulaReferences()));
}

// ------------------------------------------------------------ records and image

void Compiler::buildRecords() {
    // Range names, graphs and links are labels of their pseudo-columns.
    int row = 1;
    for (auto& [name, r] : names_) {
        Record rec;
        rec.isLabel = true;
        rec.flags = CellFlags::kKindLabel;
        rec.text = name;
        rec.text.push_back(char(r.first.column - 1));
        rec.text.push_back(char(r.last.column - 1));
        // The name is followed by the first and last column from 0, a byte each, and the first and
        // last row as words. RATES for B2:C10 is stored as "RATES", the bytes 1 and 2, then the
        // words 2 and 10.
        for (int v : {int(r.first.row), int(r.last.row)}) appendLittle(rec.text, uint16_t(v));
        records_[{PseudoColumn::kNames, row++}] = rec;
    }
    app().image.set(image::nameCount, names_.size());
    row = 1;
    for (auto& [name, block] : graphs_) {
        Record rec;
        rec.isLabel = true;
        rec.flags = CellFlags::kKindLabel;
        rec.text = name;
        // The settings block follows the name directly, without a separator or a length. As the
        // block has a fixed size, the name is what comes before it.
        rec.text.append(block.begin(), block.end());
        records_[{PseudoColumn::kGraphNames, row++}] = rec;
    }
    app().image.set(image::graphCount, graphs_.size());
    row = kFirstLinkRow;
    for (auto& link : links_) {
        Record rec;
        rec.isLabel = true;
        rec.flags = CellFlags::kKindLabel;
        auto put = [&](int v) { appendLittle(rec.text, uint16_t(v)); };
        // A link's text is two zero words, the target's column and row counted from 1, the name,
        // the file name and the length of the file name. That closing length is what tells where
        // the name ends and the file name begins.
        put(0);
        put(0);
        put(link.target.column);
        put(link.target.row);
        rec.text += link.name;
        rec.text += link.file;
        put(int(link.file.size()));
        records_[{kLinkColumn, row++}] = rec;
    }
    // After the loop row is one past the last link, hence the step back. 0 says there are no
    // links.
    app().image.set(image::lastLinkRow, links_.empty() ? 0 : row - 1);
    // Needs the finished chain, so this function must run after buildChain. isLabel stays false on
    // purpose: the code goes to the file through app().code and must not show up among the label
    // texts.
    for (const auto& block : app().code) {
        Record rec;
        rec.flags = CellFlags::kKindLabel | CellFlags::kLabelInTextArea;
        records_[{block.column, block.row}] = rec;
    }

    // The array, column by column; equal labels in adjacent rows share a run.
    WorksheetImage& im = app().image;
    auto& out = app().records;
    auto it = records_.begin();
    // Each column notes where its records begin, before any are added. An empty column notes the
    // same place as the next one, so its range from start to end is empty. The end entry is
    // written the same way and closes the last column.
    for (int column = 0; column <= ColumnIndex::kEndEntry; ++column) {
        RecordPosition p = RecordPosition::ofIndex(long(out.size()));
        im.set(image::columnIndexPage, column, p.page);
        im.set(image::columnIndexOffset, column, p.offset);
        if (column == ColumnIndex::kEndEntry) break;
        long runStart = -1;
        int runLast = 0;
        // The iterator is not reset between columns. It simply moves on through the sorted map,
        // which is why the column loop must run upward and leave none out.
        for (; it != records_.end() && it->first.first == column; ++it) {
            const auto& [key, rec] = *it;
            // A label can join only the run directly above it, without a gap, in a worksheet
            // column whose labels travel in the file. Name, graph and link records are kept single
            // even when they are equal.
            bool joins = runStart >= 0 && rec.isLabel && key.second == runLast + 1 &&
                         labelKeptInFile(column) && column <= kWorksheetColumns;
            if (joins) {
                AppRecord& head = out[size_t(runStart)];
                AppLabel& label = app().labels.back();
                // The run flag is masked out for the comparison, because the head already carries
                // it once a second label has joined. Without that a run would end after two rows.
                if ((head.flags & ~CellFlags::kLabelRun) == rec.flags && label.text == rec.text) {
                    head.flags |= CellFlags::kLabelRun;
                    // Equal labels in A3, A4 and A5 give one record at row 3. Its length becomes 2
                    // when A4 joins and 3 when A5 joins.
                    label.runLength = uint16_t(key.second - head.row + 1);
                    runLast = key.second;
                    continue;
                }
            }
            out.push_back({rec.flags, int16_t(key.second)});
            // A new record ends the run before it. A number between two equal labels therefore
            // keeps them apart.
            runStart = -1;
            if (rec.isLabel) {
                // The label refers to its record by index, and records are only appended, so the
                // labels come out in ascending order as AppContents asks. The last label is the
                // one that belongs to runStart, which the join above relies on.
                app().labels.push_back({long(out.size() - 1), 0, rec.text});
                runStart = long(out.size() - 1);
                runLast = key.second;
            }
        }
    }
    // The last index entry is also set to the end of the array.
    RecordPosition end = RecordPosition::ofIndex(long(out.size()));
    im.set(image::columnIndexPage, ColumnIndex::kEntries - 1, end.page);
    im.set(image::columnIndexOffset, ColumnIndex::kEntries - 1, end.offset);
    if (out.size() > size_t(2400) * kRecordsPerPage)
        error(toml::source_region{}, "too many cells for the worksheet store");

    // This is the last index, not the count, so a sheet without any format stores -1.
    im.set(image::lastFormatIndex, int(formats_.size()) - 1);
    for (size_t i = 0; i < formats_.size() && i < size_t(image::kFormatEntries); ++i) {
        im.set(image::formatAttr, int(i), formats_[i].attr);
        im.set(image::formatStyle, int(i), formats_[i].style);
        im.set(image::formatPicture, int(i), formats_[i].picture);
    }
    // The size is written here and not in readSheet, together with the other fields that a source
    // may not set directly.
    im.set(image::lastColumn, lastColumn_);
    im.set(image::lastRow, lastRow_);
    im.set(image::defaultLabelPrefix, uint8_t(labelPrefix_));
    im.set(image::codeBlockCount, uint32_t(app().code.size()));
    // The chain begins at the first byte of the first block. The jumps from block to block are in
    // the code itself.
    im.set(image::chainStartBlock, 0);
    im.set(image::chainStartOffset, 0);
}

// The number settings into the settings record and the image.
void storeFormatSettings(const FormatSettings& s, ApplicationSettings& out, WorksheetImage& im) {
    // run calls this after [settings] has been read and before the raw fields, so that a field
    // given by name can still change what is stored here.
    out.set(settings::decimalPoint, uint8_t(s.decimalPoint));
    out.set(settings::thousandsSeparator, uint8_t(s.thousandsSeparator));
    out.set(settings::argumentSeparator, uint8_t(s.argumentSeparator));
    out.setText(settings::currencySymbol, s.currency(), true);
    out.set(settings::currencyPosition, s.currencyPosition);
    out.set(settings::negativeParentheses, s.negativeParentheses ? 1 : 0);
    out.set(settings::dateOrder, s.dateOrder);
    out.set(settings::timeStyle, s.timeStyle);
    out.set(settings::zeroDisplay, s.zeroDisplay);
    // The text shown for zero is the one number setting kept in the image. The others are in the
    // settings record.
    im.setText(image::zeroText, s.zeroText);
}

// Fills both records before the source is read. Readers then only change what a source names, and
// a missing table or key needs no further handling.
void defaultSettings(ApplicationSettings& s, WorksheetImage& im) {
    // The runtime copies the chosen set over its active table at start.
    const StoredColourSets defaults = StoredColourSets::defaults();
    std::copy(defaults.bytes().begin(), defaults.bytes().end(),
              s.span(settings::colourSets).begin());
    s.set(settings::mouseRepeatDelay, 80);
    s.set(settings::mouseArrows, 1);
    s.set(settings::screenRows, 25);
    s.set(settings::quitConfirmation, 1);
    s.set(settings::breakEnabled, 1);
    s.setText(settings::dataFileExtension, "WK1");
    s.set(settings::defaultPageLength, 66);
    s.set(settings::defaultLeftMargin, 4);
    s.set(settings::defaultRightMargin, 76);
    s.set(settings::defaultTopMargin, 2);
    s.set(settings::defaultBottomMargin, 2);
    FormatEntry general;
    std::string why;
    // The result is not checked, because the code is fixed here and not taken from the source.
    parseFormatCode("G", general, why);
    // Each window gets the defaults, not just the one that is open at the start, so a window
    // opened later begins with a valid position and width.
    for (int w = 1; w <= image::kWindowCount; ++w) {
        im.set(image::windowWord(w, image::WindowField::kDefaultWidth), 9);
        im.set(image::windowDefaultFormat(w),
               StoredFormat{general.attr, general.style, general.picture});
        im.set(image::windowWord(w, image::WindowField::kFirstColumn), 1);
        im.set(image::windowWord(w, image::WindowField::kTopRow), 1);
        im.set(image::windowWord(w, image::WindowField::kPointerColumn), 1);
        im.set(image::windowWord(w, image::WindowField::kPointerRow), 1);
    }
    im.set(image::currentWindow, 1);
    im.set(image::windowCount, 1);
    im.set(image::pointerColumn, 1);
    im.set(image::pointerRow, 1);
    im.set(image::automaticRecalc, -1);
    im.set(image::iterationCount, 1);
    // The same five numbers as the default page in the settings above. The image has its own copy
    // for this sheet, so change both together.
    im.set(image::printPageLength, 66);
    im.set(image::printLeftMargin, 4);
    im.set(image::printRightMargin, 76);
    im.set(image::printTopMargin, 2);
    im.set(image::printBottomMargin, 2);
}

// ------------------------------------------------------------ menus, dialogs, messages

std::optional<ResourceNode> Compiler::readNode(const toml::table& t, int depth) {
    // Builds menu items and dialogs alike, calling itself for the items below. The general words
    // of a node are shared by several keys: command, macro and binding all write word2, and macro
    // and extra both write word4. When more than one is given, the key read later stands.
    onlyKeys(t,
             {"name", "hint", "kind", "command", "macro", "state", "binding", "action", "extra",
              "column", "row", "width", "height", "popup", "items"},
             "a menu item");
    // Checked before the children are read, so the depth of the recursion is limited too. Menu
    // items start at 1 and a dialog itself at 0.
    if (depth > 12) {
        error(t, "menus nest at most 12 deep");
        return std::nullopt;
    }
    ResourceNode node;
    // Kept in the node because the warning about hot keys comes after the whole source has been
    // read, when the TOML node is no longer at hand.
    node.sourceLine = int(t.source().begin.line);
    node.sourceColumn = int(t.source().begin.column);
    bool kindGiven = false;
    if (auto* n = t.get("name"))
        if (auto s = text(*n, "name")) node.name = *s;
    if (auto* n = t.get("hint"))
        if (auto s = text(*n, "hint")) node.hint = *s;
    if (auto* n = t.get("kind")) {
        // command and macro set the matching kind only when the source names none. An explicit
        // kind stays, even if it was wrong and has been reported.
        kindGiven = true;
        if (n->is_integer()) {
            if (auto v = integer(*n, 0, 65535, "kind")) node.kind = uint16_t(*v);
        } else if (auto s = text(*n, "kind")) {
            if (auto k = nodeKindByName(*s))
                node.kind = *k;
            else
                error(*n, "unknown kind \"" + *s + "\"");
        }
    }
    if (auto* n = t.get("command")) {
        if (auto v = integer(*n, 0, 65535, "command")) node.word2 = uint16_t(*v);
        if (!kindGiven) node.kind = kNodeCommand;
    }
    if (auto* n = t.get("macro")) {
        if (auto s = text(*n, "macro")) {
            CellAddress a;
            CellRange r;
            std::string upper = upperCase(*s);
            // The cell address is tried first, then a range name, of which only the first cell is
            // used. A name for B2:C10 gives column 2 and row 2.
            if (parseAddress(*s, ReferenceLimits{lastColumn_, lastRow_}, &a)) {
                node.word2 = uint16_t(a.column);
                node.word4 = uint16_t(a.row);
            } else if (names_.count(upper)) {
                r = names_[upper];
                node.word2 = uint16_t(r.first.column);
                node.word4 = uint16_t(r.first.row);
            } else {
                error(*n, "\"" + *s + "\" is not a cell or range name");
            }
        }
        if (!kindGiven) node.kind = kNodeMacro;
    }
    if (auto* n = t.get("state")) {
        if (n->is_integer()) {
            if (auto v = integer(*n, 0, 255, "state")) node.state = uint8_t(*v);
        } else if (auto s = text(*n, "state")) {
            static const std::map<std::string, uint8_t> states = {
                {"shown", 0}, {"removed", 1}, {"macro-only", 2}, {"never", 3}, {"fixed", 4}};
            if (auto it = states.find(*s); it != states.end())
                node.state = it->second;
            else
                error(*n, "state is shown, removed, macro-only, never or fixed");
        }
    }
    // Leaves the word unchanged when the key is missing or wrong, so a value set by an earlier key
    // survives.
    auto word = [&](const char* key, uint16_t& out) {
        if (auto* n = t.get(key))
            if (auto v = integer(*n, 0, 65535, key)) out = uint16_t(*v);
    };
    // A control's variable and routine may be named as the dialog tables
    // name them.
    if (auto* n = t.get("binding"); n && n->is_string()) {
        if (auto index = dialogVariableByName(n->value_or(std::string())))
            node.word2 = uint16_t(*index);
        else
            error(*n, "unknown dialog variable \"" + n->value_or(std::string()) + "\"");
    } else {
        // Reached when the key is missing or not a string. A number is stored as it is, and a
        // missing key keeps what command or macro put there.
        word("binding", node.word2);
    }
    if (auto* n = t.get("action"); n && n->is_string()) {
        auto entry = dialogRoutineByName(n->value_or(std::string()));
        // The kind must be settled by now, because it decides which routines are allowed and how
        // they are stored.
        const bool custom = node.kind == kNodeCustom;
        // Custom controls take the routines numbered below 3, and their number is stored directly.
        // Other controls take those from 3 upward, stored as the action that belongs to them. A
        // name from the wrong side is reported like an unknown one.
        if (entry && (custom ? *entry < 3 : *entry >= 3))
            node.word3 = uint16_t(custom ? *entry : dialog_routine::actionFor(*entry));
        else
            error(*n, "unknown dialog routine \"" + n->value_or(std::string()) + "\"");
    } else {
        word("action", node.word3);
    }
    word("extra", node.word4);
    auto byte = [&](const char* key, uint8_t& out) {
        if (auto* n = t.get(key))
            if (auto v = integer(*n, 0, 255, key)) out = uint8_t(*v);
    };
    byte("column", node.column);
    byte("row", node.row);
    byte("width", node.width);
    byte("height", node.height);
    if (auto* n = t.get("popup"))
        if (auto b = boolean(*n, "popup")) node.popUp = *b;
    if (auto* n = t.get("items")) {
        if (!n->is_array_of_tables()) {
            error(*n, "items is a list of tables ([[...items]])");
        } else {
            for (auto& child : *n->as_array())
                if (auto c = readNode(*child.as_table(), depth + 1))
                    node.children.push_back(std::move(*c));
        }
    }
    return node;
}

void Compiler::readMenu(const toml::node& n) {
    if (!n.is_array_of_tables()) {
        error(n, "menu is a list of items ([[menu]])");
        return;
    }
    // A node without a name that only holds the top-level items, the same shape that
    // buildResources extends with the default menu.
    ResourceNode root;
    for (auto& item : *n.as_array())
        if (auto c = readNode(*item.as_table(), 1)) root.children.push_back(std::move(*c));
    mainMenu_ = std::move(root);
}

void Compiler::warnDuplicateHotKeys(const ResourceNode& menu) {
    // Compares only the items of one level. The same letter in different submenus is no conflict,
    // and the loop at the end checks each submenu by itself.
    for (auto [earlier, later] : duplicateHotKeys(menu.children)) {
        const ResourceNode& a = menu.children[earlier];
        const ResourceNode& b = menu.children[later];
        std::string message = "hot key " + std::string(1, hotKeyOf(b.name)) + " of \"" + b.name +
                              "\" is taken by \"" + a.name + "\" earlier in the same menu";
        // Added directly and not through warning(), since only the line and column are left of the
        // item's place in the source.
        result_.diagnostics.push_back({b.sourceLine, b.sourceColumn, std::move(message), true});
    }
    for (const auto& c : menu.children) warnDuplicateHotKeys(c);
}

void Compiler::readDialogs(const toml::table& t) {
    for (auto&& [k, v] : t) {
        if (!v.is_table()) {
            error(v, "a dialog is a table");
            continue;
        }
        // The table of a dialog is itself the top node, and its controls are the items below it.
        auto node = readNode(*v.as_table(), 0);
        if (!node) continue;
        auto name = sourceTextToCp437(k.str());
        if (!name) continue;
        // The runtime finds a dialog by its name.
        node->name = *name;
        // The name is noted only the first time, so buildResources does not place a dialog twice.
        if (!dialogs_.count(*name)) dialogOrder_.push_back(*name);
        dialogs_[*name] = std::move(*node);
    }
}

void Compiler::readMessages(const toml::table& t) {
    for (auto&& [k, v] : t) {
        int number = 0;
        auto key = k.str();
        bool numeric =
            !key.empty() && key.size() <= 5 &&
            std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (numeric) number = std::stoi(std::string(key));
        if (!numeric || number > 65535) {
            error(k.source(), "a message is numbered 0 to 65535");
            continue;
        }
        CatalogueMessage m;
        m.number = uint16_t(number);
        // A message is either a plain string or a table with a text. Pointing at the right node
        // lets one check below serve both and puts its error on the text itself.
        const toml::node* textNode = &v;
        if (v.is_table()) {
            const auto& mt = *v.as_table();
            onlyKeys(mt, {"text", "resident"}, "a message");
            textNode = mt.get("text");
            if (!textNode) {
                error(v, "a message needs its text");
                continue;
            }
            if (auto* r = mt.get("resident"))
                if (auto b = boolean(*r, "resident")) m.resident = *b;
        }
        auto s = text(*textNode, "a message");
        if (!s) continue;
        if (s->size() > kMessageTextBytes) {
            error(*textNode, "a message holds at most 80 characters");
            continue;
        }
        m.text = *s;
        // Kept by number, so "7" and "07" mean the same message and the one read last stays.
        messages_[m.number] = m;
    }
}

void Compiler::buildResources() {
    ResourceNode root;
    if (mainMenu_) root = *mainMenu_;
    // The default items come after the author's own at the top level.
    if (defaultMenuUse_ == "append") {
        ResourceNode defaults = defaultMainMenu();
        for (auto& c : defaults.children) root.children.push_back(std::move(c));
    }
    // The dialogs the runtime asks for first (the author's version where
    // given), then the author's own in source order.
    std::vector<ResourceNode> others;
    std::set<std::string> placed;
    for (auto& d : defaultDialogs()) {
        auto it = dialogs_.find(d.name);
        // The default list fixes the place, and the author's dialog of the same name fixes the
        // content. The names are noted so that the loop below adds only dialogs without a default.
        others.push_back(it != dialogs_.end() ? it->second : d);
        placed.insert(d.name);
    }
    for (auto& name : dialogOrder_)
        if (!placed.count(name)) others.push_back(dialogs_[name]);
    // Runs after the default items have been added, so a clash between an author's item and a
    // default one is found too.
    warnDuplicateHotKeys(root);
    layoutResources(root, others, app().resources, app().menuState);
    std::map<uint16_t, CatalogueMessage> all;
    // Goes in first, so that an author's message with the same number replaces it. The map also
    // puts the list into ascending order of numbers.
    for (const auto& m : defaultMessages()) all[m.number] = m;
    for (auto& [number, m] : messages_) all[number] = m;
    app().resources.messages.clear();
    for (auto& [number, m] : all) app().resources.messages.push_back(m);
}

// [[help]]: one table per page, numbered from 1 in order; each line a text
// or { text = "...", link = PAGE }.
void Compiler::readHelp(const toml::node& n) {
    if (!n.is_array_of_tables()) {
        error(n, "help is a list of pages ([[help]])");
        return;
    }
    const auto& pages = *n.as_array();
    // The name is read from the texts, so this works only after readApplication.
    if (app().texts[size_t(WorksheetText::kHelpFileName)].empty())
        error(n, "help pages need the help file's name (help-file in [application])");
    std::vector<HelpSourcePage> out;
    for (const toml::node& pageNode : pages) {
        const auto& page = *pageNode.as_table();
        onlyKeys(page, {"lines"}, "a help page");
        HelpSourcePage lines;
        const toml::node* linesNode = page.get("lines");
        if (!linesNode || !linesNode->is_array()) {
            error(pageNode, "a help page needs its lines (a list)");
            // A page without lines still takes its place, so the pages after it keep their
            // numbers.
            out.push_back(lines);
            continue;
        }
        const auto& list = *linesNode->as_array();
        if (list.size() > kHelpSourceLines) error(*linesNode, "a help page holds at most 18 lines");
        for (const toml::node& lineNode : list) {
            HelpSourceLine line;
            const toml::node* textNode = &lineNode;
            if (lineNode.is_table()) {
                const auto& lt = *lineNode.as_table();
                onlyKeys(lt, {"text", "link"}, "a help line");
                textNode = lt.get("text");
                // Checked against the number of pages in the source and not those read so far, so
                // a link may point forward.
                if (auto* l = lt.get("link"))
                    if (auto v = integer(*l, 1, int64_t(pages.size()), "a help link"))
                        line.link = int(*v);
            }
            if (!textNode) {
                error(lineNode, "a help line needs its text");
                continue;
            }
            auto t = text(*textNode, "a help line");
            if (!t) continue;
            if (t->size() > 64)
                warning(textNode->source(), "a help line shows only its first 64 characters");
            line.text = *t;
            lines.push_back(std::move(line));
        }
        out.push_back(std::move(lines));
    }
    if (out.size() > 32767) error(n, "a help file holds at most 32767 pages");
    result_.helpFile = buildHelpFile(out);
}

// The reading steps come in the order in which they need each other, and the building steps run
// only while there is no error. Whatever happens, the diagnostics are returned, and ok tells
// whether the parts may be used.
BuildResult Compiler::run(std::string_view source) {
    toml::table root;
    try {
        root = toml::parse(source);
    } catch (const toml::parse_error& e) {
        // The parser stops at its first syntax error and gives no table, so this is then the only
        // message.
        error(e.source(), std::string(e.description()));
        result_.ok = false;
        return std::move(result_);
    }
    onlyKeys(root,
             {"application", "settings", "sheet", "print", "screen", "cells", "names", "graphs",
              "links", "fill", "menu", "dialogs", "messages", "help"},
             "the source");
    // Must come before any table is read, or it would wipe out what the source has set.
    defaultSettings(app().settings, app().image);
    // Without a password the stored field is the scrambled blank one.
    storePassword("");
    // The settings and the sheet size lead, as entries and addresses depend on them. The names
    // come before whatever may use one: the print range, range fields, macros and formulas.
    if (auto* t = table(root, "settings")) readSettings(*t);
    if (auto* t = table(root, "sheet")) readSheet(*t);
    if (auto* t = table(root, "application")) readApplication(*t);
    if (auto* t = table(root, "names")) readNames(*t);
    if (auto* t = table(root, "print")) readPrint(*t);
    if (auto* t = table(root, "screen")) readScreen(*t);
    storeFormatSettings(formatSettings_, app().settings, app().image);
    // The same tables are visited a second time for their raw fields, after the number settings
    // have been stored, so that a field is not overwritten by them.
    if (auto* s = table(root, "settings"))
        if (auto* t = table(*s, "fields")) readFields(*t, false);
    if (auto* s = table(root, "sheet"))
        if (auto* t = table(*s, "fields")) readFields(*t, true);
    if (auto* t = table(root, "graphs")) readGraphs(*t);
    if (auto* n = root.get("links")) {
        if (n->is_array())
            readLinks(*n->as_array());
        else
            error(*n, "links is a list ([[links]])");
    }
    if (auto* t = table(root, "cells")) readCells(*t);
    // After the cells, because a fill copies what is already there and reports a clash with a
    // given cell.
    if (auto* n = root.get("fill")) {
        if (n->is_array_of_tables())
            readFills(*n->as_array());
        else
            error(*n, "fill is a list ([[fill]])");
    }
    if (auto* n = root.get("menu")) readMenu(*n);
    if (auto* t = table(root, "dialogs")) readDialogs(*t);
    if (auto* t = table(root, "messages")) readMessages(*t);
    if (auto* n = root.get("help")) readHelp(*n);
    // Each step works on what the one before has made: formulas, then code blocks, then records
    // that count those blocks. The flag is asked again each time because a step can fail itself.
    if (!failed_) compileCells();
    if (!failed_) buildChain();
    if (!failed_) buildRecords();
    if (!failed_) buildResources();
    std::stable_sort(result_.diagnostics.begin(), result_.diagnostics.end(),
                     [](const BuildDiagnostic& a, const BuildDiagnostic& b) {
                         return std::pair(a.line, a.column) < std::pair(b.line, b.column);
                     });
    result_.ok = !failed_;
    return std::move(result_);
}

}  // namespace

// A fresh compiler for each source, so nothing is carried over from one build to the next. The
// options need to live only for the length of this call.
BuildResult buildApplicationSource(std::string_view source, const BuildOptions& options) {
    Compiler compiler(options);
    return compiler.run(source);
}

}  // namespace tarvo
