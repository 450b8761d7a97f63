// From an application file's parts back to a source: what the compiler
// computes itself (the column index, the format table, the chain) is left
// out and rebuilt; everything else is written as the author would have.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "compiler/app_source.h"
#include "compiler/app_source_text.h"
#include "compiler/graph_source.h"
#include "compiler/print_source.h"
#include "core/byte_order.h"
#include "formula/formula_text.h"
#include "formula/opcodes.h"
#include "store/cell_address.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

std::string hexBytes(std::span<const uint8_t> bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

std::string rangeOf(const StoredRange& r) {
    if (!r.isSet()) return "";
    return rangeText(CellRange{{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}});
}

// Fields the source names elsewhere, or that the compiler computes.
bool settingsFieldElsewhere(std::string_view name) {
    static const std::set<std::string_view> names = {
        "displayChoice",  "sealingPassword",    "worksheetFileOptions",
        "decimalPoint",   "thousandsSeparator", "argumentSeparator",
        "currencySymbol", "currencyPosition",   "negativeParentheses",
        "dateOrder",      "timeStyle",          "zeroDisplay"};
    return names.count(name) != 0;
}
bool imageFieldElsewhere(std::string_view name) {
    static const std::set<std::string_view> names = {
        "nameCount",       "columnIndexPage",  "columnIndexOffset",  "graphCount",
        "lastFormatIndex", "formatAttr",       "formatStyle",        "formatPicture",
        "lastColumn",      "lastRow",          "lastLinkRow",        "codeBlockCount",
        "chainStartBlock", "chainStartOffset", "storeWorkWord",      "columnWidth",
        "hiddenColumns",   "zeroText",         "defaultLabelPrefix", "printRange"};
    return names.count(name) != 0;
}

std::string fieldValue(const FieldInfo& f, const uint8_t* p) {
    switch (f.kind) {
        case FieldKind::kByte:
            return std::to_string(p[0]);
        case FieldKind::kWord:
            return std::to_string(FieldCodec<uint16_t>::load(p));
        case FieldKind::kSignedWord:
            return std::to_string(FieldCodec<int16_t>::load(p));
        case FieldKind::kLongWord:
            return std::to_string(FieldCodec<uint32_t>::load(p));
        case FieldKind::kReal: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", FieldCodec<double>::load(p));
            std::string s = buf;
            if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
            return s;
        }
        case FieldKind::kRange:
            return tomlQuoted(rangeOf(FieldCodec<StoredRange>::load(p)));
        case FieldKind::kFormat: {
            StoredFormat sf = FieldCodec<StoredFormat>::load(p);
            return tomlQuoted(formatCodeOf(FormatEntry{sf.attr, sf.style, sf.picture}));
        }
        case FieldKind::kText: {
            size_t n = 0;
            while (n < f.size && p[n] != 0) ++n;
            return tomlQuoted(std::string_view(reinterpret_cast<const char*>(p), n));
        }
        case FieldKind::kBytes:
            return tomlQuoted(hexBytes({p, f.size}));
    }
    return "0";
}

// The fields whose bytes differ from what the compiler gives by itself.
void writeFields(std::ostream& out, std::span<const FieldInfo> fields, const uint8_t* bytes,
                 const uint8_t* defaults, const std::function<bool(std::string_view)>& elsewhere,
                 const char* header) {
    bool any = false;
    for (const auto& f : fields) {
        if (elsewhere(f.name)) continue;
        size_t size = size_t(f.size) * f.count;
        if (std::equal(bytes + f.offset, bytes + f.offset + size, defaults + f.offset)) continue;
        if (!any) out << "\n[" << header << "]\n";
        any = true;
        out << tomlKey(f.name) << " = ";
        if (f.count > 1) {
            out << "[";
            for (int i = 0; i < f.count; ++i)
                out << (i ? ", " : "") << fieldValue(f, bytes + f.offset + size_t(i) * f.size);
            out << "]\n";
        } else {
            out << fieldValue(f, bytes + f.offset) << "\n";
        }
    }
}

class Writer {
  public:
    Writer(const AppContents& app, const BuildOptions& options,
           const std::vector<HelpSourcePage>* help)
        : app_(app),
          options_(options),
          help_(help),
          printKeys_(printKeysText(app.settings, app.image, app.texts)) {
        // What an empty source builds: the baseline the fields are compared to.
        BuildResult empty = buildApplicationSource("", options);
        base_ = std::move(empty.app);
    }

    std::string run() {
        application();
        settings();
        sheet();
        print();
        names();
        graphs();
        links();
        cells();
        menu();
        dialogs();
        messages();
        helpPages();
        return out_.str();
    }

  private:
    void application() {
        out_ << "# Decompiled application source.\n\n[application]\n";
        int last = kTitleLines;
        while (last > 0 && app_.title[size_t(last - 1)].empty()) --last;
        out_ << "title = [";
        for (int i = 0; i < last; ++i)
            out_ << (i ? ",\n  " : "\n  ") << tomlQuoted(app_.title[size_t(i)]);
        out_ << (last ? ",\n]\n" : "]\n");
        out_ << "help-file = " << tomlQuoted(app_.texts[size_t(WorksheetText::kHelpFileName)])
             << "\n";
        out_ << "panel-text = " << tomlQuoted(app_.texts[size_t(WorksheetText::kPanelText)])
             << "\n";
        auto stored = app_.settings.get(settings::sealingPassword);
        out_ << "password = "
             << tomlQuoted(unscramblePassword(
                    std::span<const uint8_t, kPasswordBytes>(stored.data(), kPasswordBytes),
                    options_.passwordTable))
             << "\n";
        uint16_t options = app_.settings.get(settings::worksheetFileOptions);
        out_ << "compress-files = " << ((options & settings::kCompressFiles) ? "true" : "false")
             << "\nseal-files = " << ((options & settings::kSealFiles) ? "true" : "false")
             << "\ndefault-menu = \"none\"\n";
    }

    void settings() {
        const auto& s = app_.settings;
        auto ch = [](uint16_t c) { return tomlQuoted(std::string(1, char(c & 0xFF))); };
        int16_t pos = s.get(settings::currencyPosition);
        const char* position = pos == FormatSettings::kCurrencyBefore  ? "before"
                               : pos == FormatSettings::kCurrencyAfter ? "after"
                                                                       : "none";
        uint16_t zero = s.get(settings::zeroDisplay);
        const char* zeroName = zero == 1 ? "blank" : zero == 2 ? "text" : "off";
        out_ << "\n[settings]\n"
             << "decimal-point = " << ch(s.get(settings::decimalPoint)) << "\n"
             << "thousands-separator = " << ch(s.get(settings::thousandsSeparator)) << "\n"
             << "argument-separator = " << ch(s.get(settings::argumentSeparator)) << "\n"
             << "currency-symbol = " << tomlQuoted(s.text(settings::currencySymbol)) << "\n"
             << "currency-position = \"" << position << "\"\n"
             << "negative-parentheses = "
             << (s.get(settings::negativeParentheses) ? "true" : "false") << "\n"
             << "date-order = " << s.get(settings::dateOrder) << "\n"
             << "time-style = " << s.get(settings::timeStyle) << "\n"
             << "zero-display = \"" << zeroName << "\"\n"
             << "zero-text = " << tomlQuoted(app_.image.text(image::zeroText)) << "\n";
        writeFields(
            out_, settingsFields(), app_.settings.bytes().data(), base_.settings.bytes().data(),
            [this](std::string_view name) {
                return settingsFieldElsewhere(name) || saidInPrint(name);
            },
            "settings.fields");
    }

    void sheet() {
        const auto& im = app_.image;
        char prefix = char(im.get(image::defaultLabelPrefix) & 0xFF);
        if (prefix != '^' && prefix != '"') prefix = '\'';
        out_ << "\n[sheet]\ncolumns = " << im.get(image::lastColumn)
             << "\nrows = " << im.get(image::lastRow)
             << "\nlabel-prefix = " << tomlQuoted(std::string(1, prefix)) << "\n";
        std::string widths;
        for (int c = 1; c <= kWorksheetColumns; ++c) {
            int w = im.get(image::columnWidth, c - 1);
            if (w)
                widths +=
                    (widths.empty() ? "" : ", ") + columnLetters(c) + " = " + std::to_string(w);
        }
        out_ << "widths = { " << widths << (widths.empty() ? "}\n" : " }\n");
        std::string hidden;
        for (int c = 1; c <= kWorksheetColumns; ++c) {
            int word = (c - 1) / 8, bit = (c - 1) % 8;
            if (im.get(image::hiddenColumns, word) & (1u << bit))
                hidden += (hidden.empty() ? "" : ", ") + tomlQuoted(columnLetters(c));
        }
        out_ << "hidden = [" << hidden << "]\n";
        // A current graph that is one of the named graphs is said there.
        std::vector<uint8_t> bytes(app_.image.bytes().begin(), app_.image.bytes().end());
        if (!currentGraphName().empty()) {
            const auto f = image::graphSettings;
            std::copy_n(base_.image.bytes().data() + f.offset, f.size, bytes.data() + f.offset);
        }
        writeFields(
            out_, imageFields(), bytes.data(), base_.image.bytes().data(),
            [this](std::string_view name) {
                return imageFieldElsewhere(name) || saidInPrint(name);
            },
            "sheet.fields");
    }

    // The print settings the [print] keys say are not said again as fields.
    bool saidInPrint(std::string_view name) const {
        return printKeys_.saidFields.count(std::string(name)) != 0;
    }

    void print() {
        out_ << "\n[print]\n";
        std::string r = rangeOf(app_.image.get(image::printRange));
        if (!r.empty()) out_ << "range = " << tomlQuoted(r) << "\n";
        out_ << printKeys_.print << "\n[print.defaults]\n" << printKeys_.defaults;
    }

    // Labels of one pseudo-column, in row order.
    std::vector<std::string> columnLabels(int column) {
        std::vector<std::string> texts;
        for (long i = app_.columnStart(column); i < app_.columnEnd(column); ++i)
            if (const AppLabel* l = app_.labelAt(i)) texts.push_back(l->text);
        return texts;
    }

    // The range names as stored: name and range.
    std::vector<std::pair<std::string, StoredRange>> storedNames() {
        std::vector<std::pair<std::string, StoredRange>> out;
        for (const auto& t : columnLabels(PseudoColumn::kNames)) {
            if (t.size() < 7) continue;
            const auto* p = reinterpret_cast<const uint8_t*>(t.data() + t.size() - 6);
            StoredRange r{int16_t(p[0] + 1), loadLittle<int16_t>(p + 2), int16_t(p[1] + 1),
                          loadLittle<int16_t>(p + 4)};
            out.emplace_back(t.substr(0, t.size() - 6), r);
        }
        return out;
    }

    void names() {
        out_ << "\n[names]\n";
        for (const auto& [name, r] : storedNames())
            out_ << tomlKey(name) << " = " << tomlQuoted(rangeOf(r)) << "\n";
    }

    // The shortest name of each named range, for the formulas' texts.
    using RangeKey = std::tuple<int, int, int, int>;
    std::map<RangeKey, std::string> shortestNames() {
        std::map<RangeKey, std::string> out;
        for (const auto& [name, r] : storedNames()) {
            if (!r.isSet()) continue;
            RangeKey key{r.firstColumn, r.firstRow, r.lastColumn, r.lastRow};
            auto it = out.find(key);
            if (it == out.end() || name.size() < it->second.size()) out[key] = name;
        }
        return out;
    }

    // The named graphs: readable keys where they say the block exactly,
    // else its bytes.
    void graphs() {
        const size_t n = image::kGraphSettingsBytes;
        const std::string current = currentGraphName();
        for (const auto& t : columnLabels(PseudoColumn::kGraphNames)) {
            if (t.size() <= n) continue;
            const std::string name = t.substr(0, t.size() - n);
            const auto* block = reinterpret_cast<const uint8_t*>(t.data() + t.size() - n);
            out_ << "\n[graphs." << tomlKey(name) << "]\n";
            if (name == current) out_ << "current = true\n";
            if (auto keys = graphKeysText(GraphSettings::decode({block, n})))
                out_ << *keys;
            else
                out_ << "settings = " << tomlQuoted(hexBytes({block, n})) << "\n";
        }
    }

    // The first named graph whose block is the current graph's; empty when
    // the current block is none of them (or all zeros, as never set).
    std::string currentGraphName() {
        const size_t n = image::kGraphSettingsBytes;
        const auto f = image::graphSettings;
        const uint8_t* current = app_.image.bytes().data() + f.offset;
        if (std::all_of(current, current + n, [](uint8_t b) { return b == 0; })) return {};
        for (const auto& t : columnLabels(PseudoColumn::kGraphNames)) {
            if (t.size() <= n) continue;
            if (std::equal(current, current + n,
                           reinterpret_cast<const uint8_t*>(t.data() + t.size() - n)))
                return t.substr(0, t.size() - n);
        }
        return {};
    }

    void links() {
        for (long i = app_.columnStart(kLinkColumn); i < app_.columnEnd(kLinkColumn); ++i) {
            if (app_.records[size_t(i)].row < kFirstLinkRow) continue;
            const AppLabel* l = app_.labelAt(i);
            if (!l || l->text.size() < 10) continue;
            const auto* p = reinterpret_cast<const uint8_t*>(l->text.data());
            const size_t m = loadLittle<uint16_t>(p + l->text.size() - 2);
            if (8 + m + 2 > l->text.size()) continue;
            std::string name = l->text.substr(8, l->text.size() - 10 - m);
            std::string file = l->text.substr(l->text.size() - 2 - m, m);
            int column = loadLittle<uint16_t>(p + 4), row = loadLittle<uint16_t>(p + 6);
            out_ << "\n[[links]]\nfile = " << tomlQuoted(file) << "\nname = " << tomlQuoted(name)
                 << "\ntarget = \"" << addressText(column, row) << "\"\n";
        }
    }

    // The chain's formulas by cell: the code from the head on.
    std::map<std::pair<int, int>, std::pair<ByteVector, bool>> chainFormulas() {
        std::map<std::pair<int, int>, std::pair<ByteVector, bool>> out;
        for (size_t b = 0; b < app_.code.size(); ++b) {
            const ByteVector& code = app_.code[b].code;
            size_t at = 0;
            while (at + 2 <= code.size()) {
                Opcode op = readWord(code.data() + at);
                if (op != kFormulaHeadOp && op != op::kFormulaHeadInteger) break;
                if (at + 7 > code.size()) break;
                int column = code[at + 2] + 1;
                int row = readInt16(code.data() + at + 3);
                uint16_t word = readWord(code.data() + at + 5);
                size_t length = 7 + ((word & kHeadSingleReference) ? 3 : (word & kHeadLengthMask));
                if (at + length > code.size()) break;
                out[{column, row}] = {
                    ByteVector(code.begin() + long(at), code.begin() + long(at + length)),
                    op == op::kFormulaHeadInteger};
                at += length;
            }
        }
        return out;
    }
    static constexpr Opcode kFormulaHeadOp = op::kFormulaHead;

    std::string entryOf(const ByteVector& formula) {
        // A constant is written as its number so it reads back the same way.
        const uint8_t* code = formula.data() + 7;
        size_t length = formula.size() - 7;
        FormulaTextOptions options;
        options.argumentSeparator = char(app_.settings.get(settings::argumentSeparator));
        options.decimalPoint = char(app_.settings.get(settings::decimalPoint));
        if (options.argumentSeparator == 0) options.argumentSeparator = ',';
        if (options.decimalPoint == 0) options.decimalPoint = '.';
        if (!namesByRange_) namesByRange_ = shortestNames();
        options.rangeName = [this](const CellRange& r) {
            auto it = namesByRange_->find({r.first.column, r.first.row, r.last.column, r.last.row});
            return it == namesByRange_->end() ? std::string() : it->second;
        };
        if (length >= 2) {
            Opcode op = readWord(code);
            if ((op == op::kInt && length == 4) || (op == op::kLong && length == 6) ||
                (op == op::kReal && length == 10)) {
                ByteVector withEnd(code, code + length);
                appendLittle<uint16_t>(withEnd, op::kEnd);
                if (auto t = formulaText(withEnd, options)) return *t;
            }
        }
        if (auto t = formulaText(formula, options)) return *t;
        return "";
    }

    void cells() {
        out_ << "\n[cells]\n";
        auto formulas = chainFormulas();
        // Row by row reads more naturally than the store's column order.
        std::map<std::pair<int, int>, std::string> lines;
        for (int column = 1; column <= kWorksheetColumns; ++column) {
            for (long i = app_.columnStart(column); i < app_.columnEnd(column); ++i) {
                const AppRecord& r = app_.records[size_t(i)];
                if ((r.flags & CellFlags::kKindMask) == CellFlags::kKindLabel) {
                    const AppLabel* l = app_.labelAt(i);
                    std::string text = l ? l->text : "";
                    std::string entry = std::string(1, labelPrefix(r.flags)) + text;
                    std::string extra;
                    if (!(r.flags & CellFlags::kProtected)) extra += ", protected = false";
                    if (r.flags & CellFlags::kLabelHidden) extra += ", format = \"H\"";
                    int rows = (r.flags & CellFlags::kRunMask) == CellFlags::kRunMask && l
                                   ? std::max<int>(1, l->runLength)
                                   : 1;
                    for (int k = 0; k < rows; ++k) {
                        std::string line = addressText(column, r.row + k) + " = ";
                        line += extra.empty() ? tomlQuoted(entry)
                                              : "{ entry = " + tomlQuoted(entry) + extra + " }";
                        lines[{r.row + k, column}] = line;
                    }
                    continue;
                }
                int index = r.flags & CellFlags::kFormatMask;
                FormatEntry f{app_.image.get(image::formatAttr, index),
                              app_.image.get(image::formatStyle, index),
                              app_.image.get(image::formatPicture, index)};
                std::string parts;
                auto it = formulas.find({column, r.row});
                if (it != formulas.end()) {
                    std::string entry = entryOf(it->second.first);
                    if (entry.empty()) {
                        // Code no formula text can say (the compiler never makes it).
                        lines[{r.row, column}] =
                            "# " + addressText(column, r.row) + ": a formula that has no text form";
                        continue;
                    }
                    parts += "entry = " + tomlQuoted(entry);
                }
                uint16_t input = f.attr & 0x6400;
                bool isInput = false;
                if (input == 0x2400 || input == 0x4400 || input == 0x6400) {
                    f.attr &= uint16_t(~0x6400);
                    isInput = true;
                    parts += std::string(parts.empty() ? "" : ", ") + "input = " +
                             (input == 0x2400   ? "true"
                              : input == 0x4400 ? "\"underline\""
                                                : "\"dots\"");
                }
                if (!(f == FormatEntry{0, format_style::kWindowDefault, 0}))
                    parts += std::string(parts.empty() ? "" : ", ") +
                             "format = " + tomlQuoted(formatCodeOf(f));
                bool isProtected = (r.flags & CellFlags::kProtected) != 0;
                if (isProtected == isInput)
                    parts += std::string(parts.empty() ? "" : ", ") +
                             "protected = " + (isProtected ? "true" : "false");
                if (it != formulas.end() && it->second.second) parts += ", integer = true";
                lines[{r.row, column}] = addressText(column, r.row) + " = { " + parts + " }";
            }
        }
        for (auto& [key, line] : lines) out_ << line << "\n";
    }

    void node(const ResourceNode& n, const std::string& path) {
        out_ << "\n[[" << path << "]]\n";
        nodeFields(n);
        for (const auto& c : n.children) node(c, path + ".items");
    }

    void nodeFields(const ResourceNode& n) {
        out_ << "name = " << tomlQuoted(n.name) << "\n";
        if (!n.hint.empty()) out_ << "hint = " << tomlQuoted(n.hint) << "\n";
        if (auto k = nodeKindName(n.kind))
            out_ << "kind = \"" << *k << "\"\n";
        else
            out_ << "kind = " << n.kind << "\n";
        if (n.kind == kNodeMacro && n.word2 >= 1 && n.word2 <= kWorksheetColumns && n.word4 >= 1 &&
            n.word4 <= 32767) {
            out_ << "macro = \"" << addressText(n.word2, n.word4) << "\"\n";
        } else {
            if (n.word2)
                out_ << ((n.kind == kNodeCommand || n.kind == kNodeButton) ? "command" : "binding")
                     << " = " << n.word2 << "\n";
            if (n.word4) out_ << "extra = " << n.word4 << "\n";
        }
        if (n.word3) out_ << "action = " << n.word3 << "\n";
        if (n.state) out_ << "state = " << int(n.state) << "\n";
        if (n.column) out_ << "column = " << int(n.column) << "\n";
        if (n.row) out_ << "row = " << int(n.row) << "\n";
        if (n.width) out_ << "width = " << int(n.width) << "\n";
        if (n.height) out_ << "height = " << int(n.height) << "\n";
        if (n.popUp) out_ << "popup = true\n";
    }

    void menu() {
        ResourceNode root;
        if (!readResourceTree(app_.resources, root, others_)) return;
        for (const auto& c : root.children) node(c, "menu");
    }

    void dialogs() {
        for (const auto& d : others_) {
            std::string path = "dialogs." + tomlKey(d.name);
            out_ << "\n[" << path << "]\n";
            nodeFields(d);
            for (const auto& c : d.children) node(c, path + ".items");
        }
    }

    void messages() {
        out_ << "\n[messages]\n";
        for (const auto& m : app_.resources.messages) {
            out_ << m.number << " = ";
            if (m.resident)
                out_ << "{ text = " << tomlQuoted(m.text) << ", resident = true }\n";
            else
                out_ << tomlQuoted(m.text) << "\n";
        }
    }

    // One [[help]] table a page; a line with a link as a table.
    void helpPages() {
        if (!help_) return;
        for (const HelpSourcePage& page : *help_) {
            out_ << "\n[[help]]\nlines = [";
            for (const HelpSourceLine& line : page) {
                out_ << "\n  ";
                if (line.link != 0)
                    out_ << "{ text = " << tomlQuoted(line.text) << ", link = " << line.link
                         << " },";
                else
                    out_ << tomlQuoted(line.text) << ",";
            }
            out_ << (page.empty() ? "]\n" : "\n]\n");
        }
    }

    const AppContents& app_;
    std::optional<std::map<RangeKey, std::string>> namesByRange_;
    const BuildOptions& options_;
    const std::vector<HelpSourcePage>* help_;
    PrintKeysText printKeys_;
    AppContents base_;
    std::vector<ResourceNode> others_;
    std::ostringstream out_;
};

}  // namespace

std::string applicationSource(const AppContents& app, const BuildOptions& options,
                              const std::vector<HelpSourcePage>* help) {
    Writer writer(app, options, help);
    return writer.run();
}

}  // namespace tarvo
