/*
 * Translates between TOML keys and a GraphSettings block in both directions. Reading goes through
 * KeyReader, which checks one value at a time; a bad value is reported through the error callback
 * and its setting keeps what it held, while the other keys still apply. Writing turns the block
 * into TOML text, then parses that text and reads it back over the reset settings to prove that
 * nothing was lost. Both directions share the name tables, where a name's position is the stored
 * number or array index, so reordering a table changes what existing blocks mean.
 */
#include "compiler/graph_source.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "compiler/app_source_text.h"
#include "store/cell_address.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// The position is the GraphType value: readGraphKeys casts the index to the enum and graphKeysText
// indexes with the number, so "pie" is stored as 5.
constexpr std::array<std::string_view, 8> kTypeNames = {"none",        "line", "bar",  "xy",
                                                        "stacked-bar", "pie",  "hlco", "mixed"};
constexpr std::array<std::string_view, 4> kGridNames = {"none", "horizontal", "vertical", "both"};
// The position is the number kept in seriesFormat. "hidden" stays outside the table because it
// shares the 3 of "both" and differs by a flag bit.
constexpr std::array<std::string_view, 4> kFormatNames = {"neither", "lines", "symbols", "both"};
constexpr std::string_view kHiddenFormat = "hidden";  // both, and left out of a mixed graph
constexpr std::array<std::string_view, 6> kPositionNames = {"centre", "left",  "above",
                                                            "right",  "below", "none"};
constexpr std::array<std::string_view, kGraphSeries> kSeriesKeys = {"a", "b", "c", "d", "e", "f"};
constexpr std::array<std::string_view, kGraphTitles> kTitleKeys = {"title", "subtitle", "x-title",
                                                                   "y-title"};
// Two bits hold 0 to 3, exactly the four entries of kGridNames, which is why the writer can index
// that table without a range check.
constexpr uint8_t kGridBits = 0x03;
// These bits are masked out of the raw "flags" key when a block is written. A bit listed here has
// to come back through a key of its own, otherwise reading the text back loses it.
constexpr uint16_t kNamedFlags = GraphSettings::kFlagHorizontal | GraphSettings::kFlagStacked |
                                 0x0008 | 0x0800 | 0x1000 | 0x2000 | 0x4000 | 0x8000;

// The match is exact and case-sensitive, so "Pie" gives -1 just as an unknown word does.
template <size_t N>
int indexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == name) return int(i);
    return -1;
}

// A range whose two corners coincide is written as one address, B3 rather than B3..B3.
std::string rangeKeyText(const StoredRange& r) {
    if (r.firstColumn == r.lastColumn && r.firstRow == r.lastRow)
        return addressText(r.firstColumn, r.firstRow);
    return rangeText(CellRange{{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}});
}

// Seventeen significant digits bring a double back unchanged, which the read-back in graphKeysText
// relies on: 0.1 becomes 0.10000000000000001. A bare "5" becomes "5.0", and "-0" becomes "-0.0",
// keeping a sign that a TOML integer would drop. The "n" in the search leaves inf and nan as they
// are.
std::string numberKeyText(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    std::string s = text;
    // A TOML float needs a point or an exponent.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Holds a reference to the error callback, not a copy, so the callback must outlive the reader.
// Readers that return a value give nullopt, or -1 from choice, once they have reported a problem,
// and callers test for that before storing.
class KeyReader {
  public:
    KeyReader(int lastColumn, int lastRow, const GraphKeyError& error)
        : lastColumn_(lastColumn), lastRow_(lastRow), error_(error) {}

    std::optional<std::string> text(const toml::node& n, std::string_view what, size_t field) {
        if (!n.is_string()) {
            error_(n.source(), std::string(what) + " is a text");
            return std::nullopt;
        }
        auto s = sourceTextToCp437(n.as_string()->get());
        if (!s) {
            error_(n.source(), std::string(what) + " has a character outside code page 437");
            return std::nullopt;
        }
        // Length is measured after conversion, so in code page bytes and not UTF-8 bytes. One byte
        // of the field is held back: a field of 40 would take 39 characters.
        if (s->size() > field - 1) {
            error_(n.source(),
                   std::string(what) + " has at most " + std::to_string(field - 1) + " characters");
            return std::nullopt;
        }
        return s;
    }
    // The worksheet's last column and row go to the parser as limits, so malformed text and a
    // range it refuses for its size end in the same message.
    std::optional<StoredRange> range(const toml::node& n, std::string_view what) {
        CellRange r;
        if (!n.is_string() ||
            !parseRangeText(n.as_string()->get(), ReferenceLimits{lastColumn_, lastRow_}, &r)) {
            error_(n.source(), std::string(what) + " is a range of the worksheet (\"A1..A5\")");
            return std::nullopt;
        }
        return StoredRange{r.first.column, r.first.row, r.last.column, r.last.row};
    }
    std::optional<bool> flag(const toml::node& n, std::string_view what) {
        if (!n.is_boolean()) {
            error_(n.source(), std::string(what) + " is true or false");
            return std::nullopt;
        }
        return n.as_boolean()->get();
    }
    // Both bounds are inclusive. Callers narrow the result to uint8_t or uint16_t right away, so
    // the bounds they pass must fit the target type.
    std::optional<int64_t> whole(const toml::node& n, std::string_view what, int64_t low,
                                 int64_t high) {
        if (!n.is_integer() || n.as_integer()->get() < low || n.as_integer()->get() > high) {
            error_(n.source(), std::string(what) + " is a whole number from " +
                                   std::to_string(low) + " to " + std::to_string(high));
            return std::nullopt;
        }
        return n.as_integer()->get();
    }
    // Integers are accepted too, so "low = 5" means the same as "low = 5.0".
    std::optional<double> number(const toml::node& n, std::string_view what) {
        if (n.is_integer()) return double(n.as_integer()->get());
        if (n.is_floating_point()) return n.as_floating_point()->get();
        error_(n.source(), std::string(what) + " is a number");
        return std::nullopt;
    }
    // Returns the position in `names`, or N, one past the last entry, when the value equals
    // `extra`. With the four format names, "hidden" therefore gives 4, and a caller that passes
    // `extra` must handle that number before using it as an index or a stored value.
    template <size_t N>
    int choice(const toml::node& n, std::string_view what,
               const std::array<std::string_view, N>& names, std::string_view extra = {}) {
        const int i = n.is_string() ? indexOf(names, n.as_string()->get()) : -1;
        if (i >= 0) return i;
        if (!extra.empty() && n.is_string() && n.as_string()->get() == extra) return int(N);
        std::string list;
        for (auto name : names) list += (list.empty() ? "" : ", ") + std::string(name);
        if (!extra.empty()) list += ", " + std::string(extra);
        error_(n.source(), std::string(what) + " is one of " + list);
        return -1;
    }
    // A table of series letters; `each` gets the series and the value.
    void perSeries(const toml::node& n, std::string_view what,
                   const std::function<void(int, const toml::node&)>& each) {
        if (!n.is_table()) {
            error_(n.source(), std::string(what) + " is a table of series (a to f)");
            return;
        }
        // An unknown letter is reported and skipped, and the remaining series are still applied.
        // Problems with a value itself are left to `each`.
        for (auto&& [k, v] : *n.as_table()) {
            const int series = indexOf(kSeriesKeys, k.str());
            if (series < 0) {
                error_(k.source(), std::string(what) + " has the series a to f");
                continue;
            }
            each(series, v);
        }
    }
    // `out` is replaced as a whole, and only after the code has parsed. The parser's message is
    // appended when there is one; a value that is not a string never reaches the parser and gets
    // the plain sentence.
    void format(const toml::node& n, std::string_view what, StoredFormat& out) {
        FormatEntry e;
        std::string message;
        if (!n.is_string() || !parseFormatCode(n.as_string()->get(), e, message)) {
            error_(n.source(), std::string(what) + " is a format code" +
                                   (message.empty() ? "" : ": " + message));
            return;
        }
        out = {e.attr, e.style, e.picture};
    }
    void scale(const toml::node& n, std::string_view what, GraphSettings& s, bool yAxis) {
        if (!n.is_table()) {
            error_(n.source(), std::string(what) + " is a table (manual, low, high, indicator)");
            return;
        }
        // Both axes keep their manual bit in the one word yScaleMode, so the update sets or clears
        // a single bit and leaves the other axis as it was.
        const uint16_t bit = yAxis ? GraphSettings::kScaleYManual : GraphSettings::kScaleXManual;
        for (auto&& [k, v] : *n.as_table()) {
            const std::string_view key = k.str();
            if (key == "manual") {
                if (auto b = flag(v, "manual"))
                    s.yScaleMode = *b ? s.yScaleMode | bit : s.yScaleMode & ~bit;
            } else if (key == "low" || key == "high") {
                if (auto x = number(v, key)) {
                    // `yAxis` picks the axis and the key picks the end. Each end is stored on its
                    // own, so a table may give just one and the other keeps its value.
                    double& end = yAxis ? (key == "low" ? s.yManualLow : s.yManualHigh)
                                        : (key == "low" ? s.xManualLow : s.xManualHigh);
                    end = *x;
                }
            } else if (key == "indicator") {
                if (auto b = flag(v, "indicator"))
                    (yAxis ? s.yIndicatorShown : s.xIndicatorShown) = *b;
            } else {
                error_(k.source(), std::string(what) + " has manual, low, high and indicator");
            }
        }
    }

  private:
    int lastColumn_, lastRow_;
    const GraphKeyError& error_;
};

}  // namespace

// The static list keeps its backing array for the life of the program, so the returned reference
// stays valid. A new key belongs here as well as in readGraphKeys and graphKeysText.
const std::initializer_list<std::string_view>& graphKeyNames() {
    static const std::initializer_list<std::string_view> names = {"type",        "x",
                                                                  "a",           "b",
                                                                  "c",           "d",
                                                                  "e",           "f",
                                                                  "data-labels", "title",
                                                                  "subtitle",    "x-title",
                                                                  "y-title",     "legends",
                                                                  "colour",      "grid",
                                                                  "options",     "horizontal",
                                                                  "stacked",     "flags",
                                                                  "formats",     "label-positions",
                                                                  "x-scale",     "y-scale",
                                                                  "skip",        "x-format",
                                                                  "y-format"};
    return names;
}

// A key that is absent leaves its setting as it arrived in `s`, so the caller's starting block
// supplies the defaults. The order of the steps matters where several keys share a word, as with
// "options", "colour" and "grid".
void readGraphKeys(const toml::table& t, int lastColumn, int lastRow, GraphSettings& s,
                   const GraphKeyError& error) {
    KeyReader r(lastColumn, lastRow, error);
    // The raw words first, so that the named bits win over them.
    if (auto* n = t.get("options"))
        if (auto v = r.whole(*n, "options", 0, 255)) s.graphOptions = uint8_t(*v);
    if (auto* n = t.get("flags"))
        if (auto v = r.whole(*n, "flags", 0, 65535)) s.graphFlags = uint16_t(*v);
    if (auto* n = t.get("type"))
        if (int i = r.choice(*n, "type", kTypeNames); i >= 0) s.graphType = GraphType(i);
    if (auto* n = t.get("x"))
        if (auto v = r.range(*n, "x")) s.xRange = *v;
    for (int k = 0; k < kGraphSeries; ++k)
        if (auto* n = t.get(kSeriesKeys[k]))
            if (auto v = r.range(*n, kSeriesKeys[k])) s.seriesRange[k] = *v;
    if (auto* n = t.get("data-labels"))
        r.perSeries(*n, "data-labels", [&](int k, const toml::node& v) {
            if (auto range = r.range(v, "a data-label range")) s.labelRange[k] = *range;
        });
    for (int i = 0; i < kGraphTitles; ++i)
        if (auto* n = t.get(kTitleKeys[i]))
            if (auto v = r.text(*n, kTitleKeys[i], GraphSettings::kTitleField)) s.titles[i] = *v;
    if (auto* n = t.get("legends"))
        r.perSeries(*n, "legends", [&](int k, const toml::node& v) {
            if (auto text = r.text(v, "a legend", GraphSettings::kLegendField))
                s.legends[k] = *text;
        });
    // False clears the bit instead of being ignored, so "colour = false" overrides a bit that the
    // raw "options" word has just set.
    if (auto* n = t.get("colour"))
        if (auto b = r.flag(*n, "colour"))
            s.graphOptions = *b ? s.graphOptions | GraphSettings::kOptionColour
                                : s.graphOptions & ~GraphSettings::kOptionColour;
    // The old grid bits are cleared before the new ones go in. With options at 7, "horizontal"
    // gives (7 & ~3) | 1 = 5 and "none" gives 4.
    if (auto* n = t.get("grid"))
        if (int i = r.choice(*n, "grid", kGridNames); i >= 0)
            s.graphOptions = uint8_t((s.graphOptions & ~kGridBits) | i);
    // An absent key keeps the bit that came from the block or from "flags"; true and false both
    // override it.
    auto flagKey = [&](const char* key, uint16_t bit) {
        if (auto* n = t.get(key))
            if (auto b = r.flag(*n, key))
                s.graphFlags = *b ? s.graphFlags | bit : s.graphFlags & ~bit;
    };
    flagKey("horizontal", GraphSettings::kFlagHorizontal);
    flagKey("stacked", GraphSettings::kFlagStacked);
    if (auto* n = t.get("formats"))
        r.perSeries(*n, "formats", [&](int k, const toml::node& v) {
            const int i = r.choice(v, "a series format", kFormatNames, kHiddenFormat);
            if (i < 0) return;
            // "hidden" arrives as 4 and is stored as 3 plus the series' flag bit. The four
            // ordinary names clear that bit, so "both" also undoes a hidden state set through the
            // raw "flags" word.
            s.seriesFormat[k] = uint16_t(i == int(kFormatNames.size()) ? 3 : i);
            if (i == int(kFormatNames.size()))
                s.graphFlags |= GraphSettings::kSeriesFlag[k];
            else
                s.graphFlags &= ~GraphSettings::kSeriesFlag[k];
        });
    if (auto* n = t.get("label-positions"))
        r.perSeries(*n, "label-positions", [&](int k, const toml::node& v) {
            if (int i = r.choice(v, "a label position", kPositionNames); i >= 0)
                s.labelPosition[k] = uint16_t(i);
        });
    if (auto* n = t.get("x-scale")) r.scale(*n, "x-scale", s, false);
    if (auto* n = t.get("y-scale")) r.scale(*n, "y-scale", s, true);
    // Zero is refused here. A block with a factor outside 1 to 8192 that also differs from the
    // reset value fails the read-back in graphKeysText, which then returns nothing.
    if (auto* n = t.get("skip"))
        if (auto v = r.whole(*n, "skip", 1, 8192)) s.xSkipFactor = uint16_t(*v);
    if (auto* n = t.get("x-format")) r.format(*n, "x-format", s.xAxisFormat);
    if (auto* n = t.get("y-format")) r.format(*n, "y-format", s.yAxisFormat);
}

// Works from the reset settings: what equals them is mostly left unsaid, and the read-back at the
// end starts from the same base. Values with no name return nullopt early, before they can index a
// name table; other losses are caught by the final comparison.
std::optional<std::string> graphKeysText(const GraphSettings& s) {
    const GraphSettings base = GraphSettings::resetSettings();
    std::ostringstream out;
    // The raw words carry only the bits no key names.
    const int otherOptions = s.graphOptions & ~(kGridBits | GraphSettings::kOptionColour);
    // When this line is written it replaces the whole word on reading, so the colour and grid bits
    // start at zero there and their own keys put them back.
    if (otherOptions != (base.graphOptions & ~(kGridBits | GraphSettings::kOptionColour)))
        out << "options = " << otherOptions << "\n";
    const int otherFlags = s.graphFlags & ~kNamedFlags;
    if (otherFlags != (base.graphFlags & ~kNamedFlags)) out << "flags = " << otherFlags << "\n";
    const int type = int(s.graphType);
    // The number may come from a raw block, so it is checked before it indexes kTypeNames.
    if (type < 0 || type >= int(kTypeNames.size())) return std::nullopt;
    if (s.graphType != base.graphType) out << "type = \"" << kTypeNames[size_t(type)] << "\"\n";
    if (s.xRange.isSet()) out << "x = \"" << rangeKeyText(s.xRange) << "\"\n";
    for (int k = 0; k < kGraphSeries; ++k)
        if (s.seriesRange[k].isSet())
            out << kSeriesKeys[k] << " = \"" << rangeKeyText(s.seriesRange[k]) << "\"\n";
    for (int i = 0; i < kGraphTitles; ++i)
        if (!s.titles[i].empty()) out << kTitleKeys[i] << " = " << tomlQuoted(s.titles[i]) << "\n";
    // Builds one inline table such as legends = { a = "North", c = "South" }. `value` returns
    // finished TOML text for a series, or an empty string to leave that series out; when none is
    // left, the key is not written.
    auto seriesTable = [&](const char* key, auto value) {
        std::string items;
        for (int k = 0; k < kGraphSeries; ++k) {
            std::string v = value(k);
            if (!v.empty())
                items += (items.empty() ? "" : ", ") + std::string(kSeriesKeys[k]) + " = " + v;
        }
        if (!items.empty()) out << key << " = { " << items << " }\n";
    };
    seriesTable("data-labels", [&](int k) {
        return s.labelRange[k].isSet() ? "\"" + rangeKeyText(s.labelRange[k]) + "\"" : "";
    });
    seriesTable("legends", [&](int k) {
        return s.legends[k].empty() ? std::string() : tomlQuoted(s.legends[k]);
    });
    // Colour, grid, horizontal and stacked are written only when set. If the reset settings had
    // such a bit and the block did not, the text would not say so, and the comparison at the end
    // decides.
    if ((s.graphOptions & GraphSettings::kOptionColour) != 0) out << "colour = true\n";
    if ((s.graphOptions & kGridBits) != 0)
        out << "grid = \"" << kGridNames[s.graphOptions & kGridBits] << "\"\n";
    if (s.horizontal()) out << "horizontal = true\n";
    if (s.stacked()) out << "stacked = true\n";
    // An empty string from the lambda already means "leave this series out", so a format that has
    // no name is signalled through this variable instead.
    bool formatsSayable = true;
    seriesTable("formats", [&](int k) -> std::string {
        const bool flagged = (s.graphFlags & GraphSettings::kSeriesFlag[k]) != 0;
        // A flagged series must hold 3, because "hidden" reads back as 3 plus the flag. Flagged
        // with 1, it would come back changed, so the block is given up.
        if (s.seriesFormat[k] > 3 || (flagged && s.seriesFormat[k] != 3)) {
            formatsSayable = false;
            return {};
        }
        // Written even when the number equals the reset value, since the flag bits are masked out
        // of "flags" and this word is what restores them.
        if (flagged) return "\"" + std::string(kHiddenFormat) + "\"";
        if (s.seriesFormat[k] == base.seriesFormat[k]) return {};
        return "\"" + std::string(kFormatNames[s.seriesFormat[k]]) + "\"";
    });
    if (!formatsSayable) return std::nullopt;
    // Checked ahead of the table below, whose lambda indexes kPositionNames directly; the valid
    // numbers are 0 to 5.
    for (uint16_t p : s.labelPosition)
        if (p >= kPositionNames.size()) return std::nullopt;
    seriesTable("label-positions", [&](int k) -> std::string {
        if (s.labelPosition[k] == base.labelPosition[k]) return {};
        return "\"" + std::string(kPositionNames[s.labelPosition[k]]) + "\"";
    });
    // Mirrors KeyReader::scale. The limits are compared with zero and not with the reset block,
    // and the sign test keeps -0.0, which compares equal to 0 but is a different bit pattern.
    auto scale = [&](const char* key, bool yAxis) {
        const uint16_t bit = yAxis ? GraphSettings::kScaleYManual : GraphSettings::kScaleXManual;
        const double low = yAxis ? s.yManualLow : s.xManualLow;
        const double high = yAxis ? s.yManualHigh : s.xManualHigh;
        const uint16_t shown = yAxis ? s.yIndicatorShown : s.xIndicatorShown;
        const uint16_t baseShown = yAxis ? base.yIndicatorShown : base.xIndicatorShown;
        std::string items;
        auto add = [&](const std::string& item) { items += (items.empty() ? "" : ", ") + item; };
        if (s.yScaleMode & bit) add("manual = true");
        if (low != 0 || std::signbit(low)) add("low = " + numberKeyText(low));
        if (high != 0 || std::signbit(high)) add("high = " + numberKeyText(high));
        if (shown != baseShown) add(std::string("indicator = ") + (shown ? "true" : "false"));
        if (!items.empty()) out << key << " = { " << items << " }\n";
    };
    scale("x-scale", false);
    scale("y-scale", true);
    if (s.xSkipFactor != base.xSkipFactor) out << "skip = " << s.xSkipFactor << "\n";
    // The three parts of a format are compared and written together, as the reader replaces them
    // together.
    auto format = [&](const char* key, const StoredFormat& f, const StoredFormat& b) {
        if (f == b) return;
        out << key << " = " << tomlQuoted(formatCodeOf(FormatEntry{f.attr, f.style, f.picture}))
            << "\n";
    };
    format("x-format", s.xAxisFormat, base.xAxisFormat);
    format("y-format", s.yAxisFormat, base.yAxisFormat);

    // Said exactly only when the keys read back to the same block.
    const std::string text = out.str();
    toml::table parsed;
    // Text that TOML cannot parse counts as a block the keys cannot express, so the exception ends
    // here as nullopt.
    try {
        parsed = toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    GraphSettings back = base;
    bool failed = false;
    // No worksheet limits reach this function, so fixed bounds are used. The message is dropped;
    // that an error occurred at all is enough to reject the text.
    readGraphKeys(parsed, 256, 32767, back,
                  [&](const toml::source_region&, std::string) { failed = true; });
    // Comparing the encoded blocks covers what the earlier checks do not test one by one, such as
    // a title or format code that reads back differently.
    if (failed || back.encoded() != s.encoded()) return std::nullopt;
    return text;
}

}  // namespace tarvo
