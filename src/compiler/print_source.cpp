/*
 * Translates print settings between TOML keys and the stored records, driven both ways by two
 * lists of PrintKey rows, one for [print] and one for [print.defaults]. Reading decodes the stored
 * state into one PrintSettings, lets KeyReader lay the keys it finds over it, and encodes the
 * result once at the end. Writing decodes in the same way and asks valueText for the text of each
 * key. A new setting needs a row in a list; one that fits no KeyKind also needs a case in both
 * readOne and valueText.
 */
#include "compiler/print_source.h"

#include <span>
#include <variant>
#include <vector>

#include "compiler/app_source_text.h"
#include "store/cell_address.h"

namespace tarvo {

namespace {

using Member =
    std::variant<std::string PrintSettings::*, int PrintSettings::*, bool PrintSettings::*,
                 std::string PrinterDefaults::*, int PrinterDefaults::*, bool PrinterDefaults::*>;

// The two overloads let a visitor over Member treat both owners alike: the type of the member
// pointer picks the overload, and a PrinterDefaults member is reached through p.defaults. The
// result is a non-const reference, which is why valueText takes a non-const PrintSettings although
// it only reads.
template <typename T>
T& memberOf(PrintSettings& p, T PrintSettings::*m) {
    return p.*m;
}
template <typename T>
T& memberOf(PrintSettings& p, T PrinterDefaults::*m) {
    return p.defaults.*m;
}

// A value the key may take: how it is written in the source, and what is
// stored for it.
struct Choice {
    // Kept with its TOML quotes, so that texts and numbers stay apart: data-bits = 7 matches the
    // literal 7, while the string "7" is compared with its quotes and matches nothing in
    // kDataBits.
    std::string literal;
    int stored;
};

using ChoiceGet = int (*)(const PrintSettings&);
using ChoiceSet = void (*)(PrintSettings&, int);

// Picks the branch in readOne and in valueText, and with it the fields of PrintKey that count.
enum class KeyKind {
    kMember,         // a text (`high` its longest), a number (`low` to `high`) or a flag
    kChoice,         // one of `choices`
    kBorderColumns,  // "A..B": the border range's columns
    kBorderRows,     // "1..3": its rows
};

// One row of a key list. `member`, `low` and `high` serve kMember only, and `choices`, `get` and
// `set` serve kChoice only; a border key needs just its name, field and kind. `choices` is a view,
// so the vector behind it must live as long as the key, as the constants below do.
struct PrintKey {
    std::string_view name;
    // Must be spelled as in settingsFields() or imageFields(), because printKeysText matches
    // fields by this text. Keys may share a field, as the two border keys do.
    std::string_view field;  // the layout field the setting is kept in; "" for a worksheet text
    KeyKind kind;
    Member member{};
    // For a flag both stay 0 and are not looked at.
    int low = 0, high = 0;
    std::span<const Choice> choices{};
    ChoiceGet get = nullptr;
    ChoiceSet set = nullptr;
};

// The stored number is the position in kPrintPortNames, so reordering that table would change what
// a stored destination means.
std::vector<Choice> portChoices() {
    std::vector<Choice> out;
    for (size_t i = 0; i < kPrintPortNames.size(); ++i)
        out.push_back({"\"" + std::string(kPrintPortNames[i]) + "\"", int(i)});
    return out;
}
// As with the ports, the position is stored and not the speed; the speed itself is only the
// unquoted literal.
std::vector<Choice> baudChoices() {
    std::vector<Choice> out;
    for (size_t i = 0; i < kSerialBaud.size(); ++i)
        out.push_back({std::to_string(kSerialBaud[i]), int(i)});
    return out;
}

const std::vector<Choice> kPorts = portChoices();
const std::vector<Choice> kBauds = baudChoices();
const std::vector<Choice> kParities = {{"\"none\"", serial_code::kParityNone},
                                       {"\"odd\"", serial_code::kParityOdd},
                                       {"\"even\"", serial_code::kParityEven},
                                       {"\"mark\"", serial_code::kParityMark},
                                       {"\"space\"", serial_code::kParitySpace}};
// The stored code is the number of bits less 5: data-bits = 7 stores 2.
const std::vector<Choice> kDataBits = {{"5", 0}, {"6", 1}, {"7", 2}, {"8", 3}};
const std::vector<Choice> kStopBits = {{"1", serial_code::kOneStopBit},
                                       {"2", serial_code::kTwoStopBits}};
const std::vector<Choice> kOrientations = {{"\"none\"", 0},
                                           {"\"portrait\"", spooler_option::kPortrait},
                                           {"\"landscape\"", spooler_option::kLandscape}};
// The sense is reversed: form-feeds = true clears the kNfd bit, and false sets it.
const std::vector<Choice> kFormFeeds = {{"true", 0}, {"false", spooler_option::kNfd}};
// "page" is the other two bits together, so a lookup has to compare the whole masked value and not
// test single bits.
const std::vector<Choice> kFits = {
    {"\"none\"", 0},
    {"\"across\"", spooler_option::kFitHorizontally},
    {"\"down\"", spooler_option::kFitVertically},
    {"\"page\"", spooler_option::kFitHorizontally | spooler_option::kFitVertically}};

// Bits of the spooler option byte as one choice.
template <uint8_t Mask>
int optionBits(const PrintSettings& p) {
    return p.spoolerOptions & Mask;
}
// Replaces the masked bits only, since three keys share this byte. With a Mask of 0x06, options of
// 0x0D and a v of 0x02, the first part leaves 0x09 and the result is 0x0B. Without the & ~Mask, a
// bit once set could not be cleared by choosing another value.
template <uint8_t Mask>
void setOptionBits(PrintSettings& p, int v) {
    p.spoolerOptions = uint8_t((p.spoolerOptions & ~Mask) | (v & Mask));
}
constexpr uint8_t kOrientationBits = spooler_option::kPortrait | spooler_option::kLandscape;
constexpr uint8_t kFitBits = spooler_option::kFitHorizontally | spooler_option::kFitVertically;

using namespace print_limits;

PrintKey member(std::string_view name, std::string_view field, Member m, int low, int high) {
    return {name, field, KeyKind::kMember, m, low, high};
}
PrintKey choice(std::string_view name, std::string_view field, const std::vector<Choice>& choices,
                ChoiceGet get, ChoiceSet set) {
    return {name, field, KeyKind::kChoice, {}, 0, 0, choices, get, set};
}

// The order here is the order in which printKeysText writes its lines and in which KeyReader
// applies and reports values. The five texts with an empty field can be read and written like the
// rest, but have no field name to appear in saidFields.
const std::vector<PrintKey>& printKeys() {
    static const std::vector<PrintKey> keys = {
        member("setup", "", &PrintSettings::setup, 0, kCodeLength),
        member("header", "", &PrintSettings::header, 0, kHeaderLength),
        member("footer", "", &PrintSettings::footer, 0, kHeaderLength),
        member("top-of-page", "", &PrintSettings::topOfPage, 0, kCodeLength),
        member("before-footer", "", &PrintSettings::beforeFooter, 0, kCodeLength),
        member("after-header", "afterHeaderCode", &PrintSettings::afterHeader, 0, kCodeLength),
        member("emphasis-on", "emphasisOnCode", &PrintSettings::emphasisOn, 0, kCodeLength),
        member("emphasis-off", "emphasisOffCode", &PrintSettings::emphasisOff, 0, kCodeLength),
        {"border-columns", "printBorders", KeyKind::kBorderColumns},
        {"border-rows", "printBorders", KeyKind::kBorderRows},
        member("left-margin", "printLeftMargin", &PrintSettings::leftMargin, 0,
               kMaxLeftRightMargin),
        member("right-margin", "printRightMargin", &PrintSettings::rightMargin, 0,
               kMaxLeftRightMargin),
        member("top-margin", "printTopMargin", &PrintSettings::topMargin, 0, kMaxTopBottomMargin),
        member("bottom-margin", "printBottomMargin", &PrintSettings::bottomMargin, 0,
               kMaxTopBottomMargin),
        member("page-length", "printPageLength", &PrintSettings::pageLength, kMinPageLength,
               kMaxPageLength),
        member("column-gap", "printColumnGap", &PrintSettings::columnGap, 0, kMaxColumnGap),
        member("double-spacing", "printDoubleSpacing", &PrintSettings::doubleSpacing, 0, 0),
        member("unformatted", "printUnformatted", &PrintSettings::unformatted, 0, 0),
        choice(
            "destination", "printDestination", kPorts,
            [](const PrintSettings& p) { return p.destination; },
            [](PrintSettings& p, int v) { p.destination = v; }),
        choice(
            "baud", "serialSpeed", kBauds, [](const PrintSettings& p) { return p.serialSpeed; },
            [](PrintSettings& p, int v) { p.serialSpeed = v; }),
        choice(
            "parity", "parityBits", kParities, [](const PrintSettings& p) { return p.parityBits; },
            [](PrintSettings& p, int v) { p.parityBits = v; }),
        choice(
            "data-bits", "dataBitsCode", kDataBits,
            [](const PrintSettings& p) { return p.dataBitsCode; },
            [](PrintSettings& p, int v) { p.dataBitsCode = v; }),
        choice(
            "stop-bits", "stopBitsCode", kStopBits,
            [](const PrintSettings& p) { return p.stopBitsCode; },
            [](PrintSettings& p, int v) { p.stopBitsCode = v; }),
        member("spooler", "useSpooler", &PrintSettings::useSpooler, 0, 0),
        choice("orientation", "spoolerOptions", kOrientations, optionBits<kOrientationBits>,
               setOptionBits<kOrientationBits>),
        choice("form-feeds", "spoolerOptions", kFormFeeds, optionBits<spooler_option::kNfd>,
               setOptionBits<spooler_option::kNfd>),
        choice("fit", "spoolerOptions", kFits, optionBits<kFitBits>, setOptionBits<kFitBits>),
    };
    return keys;
}

// Names such as left-margin and setup recur here with PrinterDefaults members. They do not clash,
// because each list is read against its own table and written to its own string.
const std::vector<PrintKey>& defaultKeys() {
    static const std::vector<PrintKey> keys = {
        member("left-margin", "defaultLeftMargin", &PrinterDefaults::leftMargin, 0,
               kMaxLeftRightMargin),
        member("right-margin", "defaultRightMargin", &PrinterDefaults::rightMargin, 0,
               kMaxLeftRightMargin),
        member("top-margin", "defaultTopMargin", &PrinterDefaults::topMargin, 0,
               kMaxTopBottomMargin),
        member("bottom-margin", "defaultBottomMargin", &PrinterDefaults::bottomMargin, 0,
               kMaxTopBottomMargin),
        member("page-length", "defaultPageLength", &PrinterDefaults::pageLength, kMinPageLength,
               kMaxPageLength),
        member("setup", "defaultSetupString", &PrinterDefaults::setup, 0, kCodeLength),
        member("line-feed", "defaultLineFeed", &PrinterDefaults::lineFeed, 0, 0),
        member("wait-between-pages", "defaultWaitBetweenPages", &PrinterDefaults::waitBetweenPages,
               0, 0),
    };
    return keys;
}

// How a value is written in the source, to be matched with a choice.
std::string literalOf(const toml::node& n) {
    if (n.is_string()) return "\"" + std::string(n.as_string()->get()) + "\"";
    if (n.is_integer()) return std::to_string(n.as_integer()->get());
    if (n.is_boolean()) return n.as_boolean()->get() ? "true" : "false";
    // A float, a date, an array or a table ends here. No choice equals this text, and a string
    // holding a question mark cannot be mistaken for it, as that one comes with quotes.
    return "?";
}

// "A..B" or "A": first and last column; "3..5" or "3": first and last row.
bool parseSpan(std::string_view text, bool columns, int last, int16_t& first, int16_t& end) {
    if (text.empty()) {  // none
        first = end = 0;
        return true;
    }
    // Without dots, substr(0, npos) is the whole text and b repeats a, so "C" is a span of one
    // column. In "A.." b is left empty, and one() refuses it.
    const size_t dots = text.find("..");
    const std::string a(text.substr(0, dots));
    const std::string b(dots == std::string_view::npos ? a : std::string(text.substr(dots + 2)));
    auto one = [&](const std::string& s, int16_t& out) {
        if (s.empty()) return false;
        if (columns) {
            CellAddress at;
            // A lone column is made into a cell of row 1 so that parseAddress can judge it: "C" is
            // tried as "C1". The row limit of 1 turns away an entry that already has a row, as
            // "C2" becomes "C21".
            if (!parseAddress(s + "1", ReferenceLimits{last, 1}, &at)) return false;
            out = int16_t(at.column);
            return true;
        }
        int v = 0;
        for (char c : s) {
            // Testing v before each further digit keeps a long run of digits from overflowing it.
            // With a `last` of 100, "1234" stops at the 4, when v is already 123.
            if (c < '0' || c > '9' || v > last) return false;
            v = v * 10 + (c - '0');
        }
        // The loop tests v only before adding a digit, so the final value still has to be checked.
        // This also refuses a row of 0, which in the stored pair stands for no border.
        if (v < 1 || v > last) return false;
        out = int16_t(v);
        return true;
    };
    // `end` is inclusive, and a reversed span such as "5..3" fails. `first` may already be written
    // when the result is false, so the two may be used only after true.
    return one(a, first) && one(b, end) && first <= end;
}

// Carries the bounds and the error callback through one reading. The callback is held by
// reference, so a reader must not outlive it. A failed check reports and returns before anything
// is written, which leaves that setting as it was and lets the remaining keys be read.
class KeyReader {
  public:
    KeyReader(int lastColumn, int lastRow, const PrintKeyError& error)
        : lastColumn_(lastColumn), lastRow_(lastRow), error_(error) {}

    // Works in two passes. The first walks the table and reports names found neither in `keys` nor
    // in `others`; the second walks `keys`, so a key absent from the table is passed over and its
    // setting stays. Names in `others` are merely kept from being reported, and the caller has to
    // deal with them.
    void read(const toml::table& t, const std::vector<PrintKey>& keys, PrintSettings& p,
              std::string_view where, std::initializer_list<std::string_view> others) {
        for (auto&& [k, v] : t) {
            bool known = false;
            for (auto other : others) known = known || k.str() == other;
            for (const PrintKey& key : keys) known = known || k.str() == key.name;
            if (!known)
                error_(k.source(),
                       "unknown key \"" + std::string(k.str()) + "\" in " + std::string(where));
        }
        for (const PrintKey& key : keys)
            if (const toml::node* n = t.get(key.name)) readOne(*n, key, p);
    }

  private:
    void readOne(const toml::node& n, const PrintKey& key, PrintSettings& p) {
        const std::string name(key.name);
        switch (key.kind) {
            case KeyKind::kMember:
                // The type of the reference that memberOf returns selects the assign overload for
                // a text, a number or a flag.
                std::visit([&](auto m) { assign(n, key, memberOf(p, m)); }, key.member);
                return;
            case KeyKind::kChoice: {
                const std::string literal = literalOf(n);
                for (const Choice& c : key.choices) {
                    if (c.literal == literal) {
                        key.set(p, c.stored);
                        return;
                    }
                }
                // Built from the same choices that were just searched, so the message follows the
                // table: data-bits = 9 reports "data-bits is one of 5, 6, 7, 8".
                std::string list;
                for (const Choice& c : key.choices) list += (list.empty() ? "" : ", ") + c.literal;
                error_(n.source(), name + " is one of " + list);
                return;
            }
            case KeyKind::kBorderColumns:
            case KeyKind::kBorderRows: {
                const bool columns = key.kind == KeyKind::kBorderColumns;
                // Parsed into locals first, so that a span failing halfway does not reach
                // p.borders. An empty string gives 0 and 0, which clears this half of the borders
                // and leaves the other half alone.
                int16_t first = 0, last = 0;
                if (!n.is_string() || !parseSpan(n.as_string()->get(), columns,
                                                 columns ? lastColumn_ : lastRow_, first, last)) {
                    error_(n.source(), name + (columns ? " is columns of the worksheet (\"A..B\")"
                                                       : " is rows of the worksheet (\"1..3\")"));
                    return;
                }
                (columns ? p.borders.firstColumn : p.borders.firstRow) = first;
                (columns ? p.borders.lastColumn : p.borders.lastRow) = last;
                return;
            }
        }
    }

    void assign(const toml::node& n, const PrintKey& key, std::string& out) {
        if (!n.is_string()) {
            error_(n.source(), std::string(key.name) + " must be a string");
            return;
        }
        // The length is checked after the conversion because code page 437 takes one byte per
        // character: "é" is two bytes in the UTF-8 source but counts as one here.
        auto s = sourceTextToCp437(n.as_string()->get());
        if (!s) {
            error_(n.source(),
                   std::string(key.name) + ": a character has no place in code page 437");
        } else if (s->size() > size_t(key.high)) {
            error_(n.source(), std::string(key.name) + " is longer than " +
                                   std::to_string(key.high) + " characters");
        } else {
            out = *s;
        }
    }
    void assign(const toml::node& n, const PrintKey& key, int& out) {
        // TOML integers have 64 bits, so the range is checked before the cast below. Narrowed
        // first, 4294967297 would become 1 and could pass.
        if (!n.is_integer() || n.as_integer()->get() < key.low ||
            n.as_integer()->get() > key.high) {
            error_(n.source(), std::string(key.name) + " must be a whole number from " +
                                   std::to_string(key.low) + " to " + std::to_string(key.high));
            return;
        }
        out = int(n.as_integer()->get());
    }
    void assign(const toml::node& n, const PrintKey& key, bool& out) {
        // Nothing is converted: the number 1 and the quoted "true" are both errors.
        if (!n.is_boolean()) {
            error_(n.source(), std::string(key.name) + " must be true or false");
            return;
        }
        out = n.as_boolean()->get();
    }

    int lastColumn_, lastRow_;
    const PrintKeyError& error_;
};

// The value of a key as the source writes it; nothing when the key cannot
// say what is stored.
std::optional<std::string> valueText(const PrintKey& key, PrintSettings& p) {
    switch (key.kind) {
        case KeyKind::kMember:
            return std::visit(
                [&](auto m) -> std::optional<std::string> {
                    const auto& v = memberOf(p, m);
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, std::string>) {
                        // The same limit as in assign(), so a longer stored text does not become a
                        // line that reading would refuse.
                        if (v.size() > size_t(key.high)) return std::nullopt;
                        return tomlQuoted(v);
                    } else if constexpr (std::is_same_v<V, bool>) {
                        return std::string(v ? "true" : "false");
                    } else {
                        if (v < key.low || v > key.high) return std::nullopt;
                        return std::to_string(v);
                    }
                },
                key.member);
        case KeyKind::kChoice:
            // The reverse of the lookup in readOne. A stored data-bits code of 2 gives 7; a code
            // of 4 is in no choice and gives nothing.
            for (const Choice& c : key.choices)
                if (c.stored == key.get(p)) return c.literal;
            return std::nullopt;
        case KeyKind::kBorderColumns:
        case KeyKind::kBorderRows: {
            const bool columns = key.kind == KeyKind::kBorderColumns;
            const int first = columns ? p.borders.firstColumn : p.borders.firstRow;
            const int last = columns ? p.borders.lastColumn : p.borders.lastRow;
            if (first == 0 && last == 0) return std::string("\"\"");
            // After the case of no border, a single 0 or a first beyond the last is no span that
            // parseSpan would accept.
            if (first < 1 || first > last) return std::nullopt;
            if (columns && last > kWorksheetColumns) return std::nullopt;
            const std::string a = columns ? columnLetters(first) : std::to_string(first);
            const std::string b = columns ? columnLetters(last) : std::to_string(last);
            // Columns 2 to 4 give "B..D", and rows 3 to 3 give "3", the two forms parseSpan takes.
            return "\"" + (first == last ? a : a + ".." + b) + "\"";
        }
    }
    return std::nullopt;
}

}  // namespace

void readPrintKeys(const toml::table& t, int lastColumn, int lastRow, ApplicationSettings& settings,
                   WorksheetImage& image, PrintTexts& texts, const PrintKeyError& error) {
    // Starting from what is stored, and not from blank settings, is what lets keys missing from
    // the source keep their present values.
    PrintSettings p = decodePrintSettings(settings, image, texts);
    KeyReader reader(lastColumn, lastRow, error);
    reader.read(t, printKeys(), p, "[print]", {"range", "defaults"});
    // Both tables write into the same p, so the one encode below must come after both. If
    // `defaults` is not a table, that is reported and the keys of [print] still take effect.
    if (const toml::node* d = t.get("defaults")) {
        if (const toml::table* dt = d->as_table())
            reader.read(*dt, defaultKeys(), p, "[print.defaults]", {});
        else
            error(d->source(), "defaults must be a table");
    }
    encodePrintSettings(p, settings, image, texts);
}

PrintKeysText printKeysText(const ApplicationSettings& settings, const WorksheetImage& image,
                            const PrintTexts& texts) {
    PrintSettings p = decodePrintSettings(settings, image, texts);
    // A field the keys cannot say exactly: what they give back differs from
    // what is stored (a flag of 5, a high byte in the spooler options).
    ApplicationSettings s2 = settings;
    // The encode goes onto copies, so the caller's records stay as they are and can be compared
    // with the result field by field.
    WorksheetImage im2 = image;
    PrintTexts t2 = texts;
    encodePrintSettings(p, s2, im2, t2);
    std::set<std::string> unsaid;
    auto differs = [](std::span<const FieldInfo> fields, const uint8_t* a, const uint8_t* b,
                      std::set<std::string>& out) {
        // An array is compared as a whole, size times count bytes from its offset, so one
        // differing byte marks the entire field.
        for (const FieldInfo& f : fields) {
            const size_t size = size_t(f.size) * f.count;
            if (!std::equal(a + f.offset, a + f.offset + size, b + f.offset)) out.insert(f.name);
        }
    };
    differs(settingsFields(), settings.bytes().data(), s2.bytes().data(), unsaid);
    differs(imageFields(), image.bytes().data(), im2.bytes().data(), unsaid);
    // The option keys work on one byte, while this mask looks at the byte above it. A stored
    // 0x0105 gives 0x0100 here, and the field is marked whatever the comparison found.
    if (settings.get(settings::spoolerOptions) & 0xFF00) unsaid.insert("spoolerOptions");

    PrintKeysText out;
    std::set<std::string> fields;
    auto write = [&](const std::vector<PrintKey>& keys, std::string& lines) {
        for (const PrintKey& key : keys) {
            const auto value = valueText(key, p);
            if (!value) {
                // The line is dropped and its field marked, even if another key of the same field
                // can be written.
                unsaid.insert(std::string(key.field));
                continue;
            }
            lines += std::string(key.name) + " = " + *value + "\n";
            if (!key.field.empty()) fields.insert(std::string(key.field));
        }
    };
    write(printKeys(), out.print);
    write(defaultKeys(), out.defaults);
    // Done only after both lists are written, because one key may have added a field that a later
    // key marks as unsaid. With good border columns but border rows stored as 5 to 3,
    // border-columns is still written, yet printBorders is not reported as said.
    for (const std::string& f : fields)
        if (!unsaid.count(f)) out.saidFields.insert(f);
    return out;
}

}  // namespace tarvo
