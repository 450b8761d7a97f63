/*
 * Carries out the graph menu's numbered commands and shows or saves the resulting graph. A command
 * that changes settings decodes a copy from the image with current(), edits it and writes it back
 * with setCurrent(), so a cancelled question leaves the image as it was. Choices that later
 * commands depend on, such as the axis, the group ranges and the series last labelled, live in the
 * object instead, beside the dialog's copy of the formats and typed scale ends. Drawing decodes
 * the settings and reads the cells afresh, then hands the result to the window's callbacks, which
 * may be unset.
 */
#include "graph/graph_commands.h"

#include <algorithm>
#include <cstdio>

#include "core/ascii.h"
#include "core/message_numbers.h"
#include "store/cell_address.h"
#include "store/cell_store.h"
#include "values/number_text.h"

namespace tarvo {

namespace {

constexpr int kModeWait = 1;
constexpr char kSeriesLetters[] = "ABCDEF";
constexpr const char* kTitleSuffix[] = {"1", "2", "X", "Y"};

std::string storedRangeText(const StoredRange& r) {
    // An unset range gives an empty text, so a question about it offers nothing; a single cell is
    // written as one address instead of a range.
    if (!r.isSet()) return {};
    if (r.firstColumn == r.lastColumn && r.firstRow == r.lastRow)
        return addressText(r.firstColumn, r.firstRow);
    return rangeText(CellRange{{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}});
}

StoredRange stored(const CellRange& r) {
    return {r.first.column, r.first.row, r.last.column, r.last.row};
}

std::string numberText(double x) {
    char text[40];
    // Fifteen significant digits hide binary rounding: 0.1 is shown as 0.1, not as
    // 0.100000000000000006.
    std::snprintf(text, sizeof text, "%.15g", x);
    return text;
}

// The series a series-format command acts on, from the selector recorded
// before it: 1018 all six, 1019-1024 one of them.
unsigned selectedSeries(int selector) {
    if (selector == 1018) return 0x3F;
    // One bit per series, the first in bit 0: 1021 gives 1 << 2 = 4. The result 0 means that no
    // series was selected, and seriesFormat() then refuses.
    if (selector >= 1019 && selector <= 1024) return 1u << (selector - 1019);
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ commands

GraphCommands::GraphCommands(CommandWorld world, const FormatSettings& formats, GraphWindow window)
    : w_(world), formats_(formats), window_(std::move(window)) {
    // The dialog's copy is filled at once, so it matches the image before the first command runs.
    refreshDialog(current());
}

void GraphCommands::registerIn(CommandDispatch& dispatch) {
    // The handlers capture this, so the object must live as long as the dispatch may call them.
    for (int n = 5174; n <= 5273; ++n) dispatch.add(n, [this](int number) { return run(number); });
    dispatch.add(1026, [this](int) { return savePicture(); });
    dispatch.add(1027, [this](int) { return viewNamed(); });
    dispatch.add(4000, [this](int) {
        view();
        return MenuResult::kStay;
    });
}

GraphSettings GraphCommands::current() const {
    return GraphSettings::fromImage(w_.image);
}

void GraphCommands::setCurrent(const GraphSettings& settings) {
    // Writes the whole settings record. Of two copies edited side by side, the one stored last
    // would undo the other's changes, so take the copy, edit it and store it without another store
    // in between.
    settings.toImage(w_.image);
}

MenuResult GraphCommands::run(int n) {
    // Changes no settings; it only brings the dialog's copy up to date with the image.
    if (n == 5174) {
        refreshDialog(current());
        return MenuResult::kStay;
    }
    if (n >= 5175 && n <= 5181) return setType(n);
    if (n >= 5182 && n <= 5199) return setFlags(n);
    if (n >= 5200 && n <= 5206) return askSeriesRange(n);
    if (n >= 5207 && n <= 5216) return resetCommand(n);
    if (n >= 5217 && n <= 5222) return askLegend(n);
    if (n == 5223) return legendsFromRange();
    if (n >= 5224 && n <= 5227) return askTitle(n);
    if (n >= 5228 && n <= 5231) {
        GraphSettings s = current();
        static constexpr uint8_t kGrid[] = {1, 2, 3, 0};
        // The grid lives in the low two bits: 0x1C keeps bits 2 to 4 and the table supplies the
        // rest. 5230 sets both grid bits (3), 5231 clears them.
        s.graphOptions = uint8_t((s.graphOptions & 0x1C) | kGrid[n - 5228]);
        s.spareOptionByte = 0;
        setCurrent(s);
        return MenuResult::kEscape;
    }
    if (n == 5232 || n == 5233) {
        // Remembered for the scale and axis format commands that follow, which act on the Y axis
        // if this is set and on the X axis otherwise.
        yAxis_ = n == 5232;
        return MenuResult::kEscape;
    }
    if (n == 5234) return askSkipFactor();
    if (n == 5235 || n == 5236) {
        GraphSettings s = current();
        if (n == 5235)
            s.graphOptions |= GraphSettings::kOptionColour;
        else
            s.graphOptions &= uint8_t(~GraphSettings::kOptionColour);
        setCurrent(s);
        return MenuResult::kStay;
    }
    if (n >= 5237 && n <= 5242) return askDataLabels(n);
    if (n >= 5243 && n <= 5245) return labelGroup(n);
    if (n >= 5246 && n <= 5248) return namedGraph(n);
    if (n >= 5249 && n <= 5251) return groupRanges(n);
    if (n >= 5252 && n <= 5256) return seriesFormat(n);
    if (n >= 5257 && n <= 5262) return scaleCommand(n);
    if (n >= 5263 && n <= 5266) {
        GraphSettings s = current();
        static constexpr uint8_t kBits[] = {0x08, 0x10, 0x18, 0x18};
        // The bits add up: 5263 and then 5264 leave 0x08 | 0x10 = 0x18, the same as 5265 alone.
        // Only 5266 clears them, so the table's last entry is not reached.
        if (n == 5266)
            s.graphOptions &= uint8_t(~0x18);
        else
            s.graphOptions |= kBits[n - 5263];
        setCurrent(s);
        return MenuResult::kEscape;
    }
    if (n >= 5267 && n <= 5272) {
        GraphSettings s = current();
        // The position goes to the series whose label ranges were set last, by askDataLabels() or
        // labelGroup(); 5269 stores position 2 for each of them. With no such series nothing
        // changes.
        for (int k = 0; k < kGraphSeries; ++k)
            if (lastLabelSeries_ & (1u << k)) s.labelPosition[k] = uint16_t(n - 5267);
        setCurrent(s);
        // After a group assignment the menu goes back two levels instead of one.
        return labelsByGroup_ ? MenuResult::kEscapeTwice : MenuResult::kEscape;
    }
    if (n == 5273) return w_.dispatch.run(5093);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::setType(int n) {
    GraphSettings s = current();
    // The type is the offset from 5174, so 5175 to 5181 give types 1 to 7.
    s.graphType = GraphType(n - 5174);
    setCurrent(s);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::setFlags(int n) {
    struct FlagCommand {
        int number;
        uint16_t bits;
        bool set;
        MenuResult result;
    };
    // Each row sets or clears its bits and names the menu's next step. 5189 to 5192 each add one
    // bit of the group 0x00F0 and leave the other three alone, while 5188 clears and 5193 sets the
    // whole group.
    static constexpr FlagCommand kFlags[] = {
        {5182, 0x0001, false, MenuResult::kStay},
        {5183, 0x0001, true, MenuResult::kStay},
        {5184, 0x0002, true, MenuResult::kEscape},
        {5185, 0x0002, false, MenuResult::kEscape},
        {5186, 0x0004, true, MenuResult::kEscape},
        {5187, 0x0004, false, MenuResult::kEscape},
        {5188, 0x00F0, false, MenuResult::kStay},
        {5189, 0x0010, true, MenuResult::kStay},
        {5190, 0x0020, true, MenuResult::kStay},
        {5191, 0x0040, true, MenuResult::kStay},
        {5192, 0x0080, true, MenuResult::kStay},
        {5193, 0x00F0, true, MenuResult::kStay},
        {5194, 0x0200, true, MenuResult::kEscapeTwice},
        {5195, 0x0200, false, MenuResult::kEscapeTwice},
        {5196, 0x0400, false, MenuResult::kEscapeTwice},
        {5197, 0x0400, true, MenuResult::kEscapeTwice},
        {5198, 0x0100, false, MenuResult::kEscape},
        {5199, 0x0100, true, MenuResult::kEscape},
    };
    for (const FlagCommand& f : kFlags) {
        if (f.number != n) continue;
        GraphSettings s = current();
        if (f.set)
            s.graphFlags |= f.bits;
        else
            s.graphFlags &= uint16_t(~f.bits);
        setCurrent(s);
        return f.result;
    }
    return MenuResult::kEscape;
}

// Returns nothing only when the user cancels. Any other answer without a range beeps and repeats
// the question with the same range offered.
std::optional<StoredRange> GraphCommands::askRange(int prompt, const StoredRange& offered) {
    RangeQuestion q;
    q.prompt = prompt;
    q.offered = storedRangeText(offered);
    for (;;) {
        RangeAnswer a = w_.prompts.askRange(q);
        if (a.status == RangeStatus::kCancelled) return std::nullopt;
        if (a.chosen()) return stored(a.range);
        w_.host.beep();  // not a reference: asked again
    }
}

MenuResult GraphCommands::askSeriesRange(int n) {
    GraphSettings s = current();
    // The reference points into the local copy, so the image changes only at setCurrent(), after
    // an answer. 5203 selects seriesRange[2].
    StoredRange& target = n == 5200 ? s.xRange : s.seriesRange[n - 5201];
    auto r =
        askRange(n == 5200 ? graph_msg::kXRange : graph_msg::kSeriesRange + (n - 5201), target);
    if (!r) return MenuResult::kStay;
    target = *r;
    setCurrent(s);
    return MenuResult::kStay;
}

MenuResult GraphCommands::resetCommand(int n) {
    GraphSettings s = current();
    const GraphSettings fresh = GraphSettings::resetSettings();
    switch (n) {
        case 5207:
            s = fresh;
            setCurrent(s);
            // The object's own state goes too: with no series marked, a later label position
            // command changes nothing.
            lastLabelSeries_ = 0;
            labelsByGroup_ = false;
            dialog_ = {};
            refreshDialog(s);
            return MenuResult::kEscape;
        case 5208:
            // Resetting the X range also takes back what describes that axis: its format, skip
            // factor and title.
            s.xRange = {};
            s.xAxisFormat = fresh.xAxisFormat;
            s.xSkipFactor = fresh.xSkipFactor;
            s.titles[int(GraphTitle::kXAxis)].clear();
            break;
        case 5215:
            s.xRange = {};
            s.seriesRange = {};
            s.labelRange = {};
            break;
        case 5216:
            // Only the options are reset here; the graph type, flags, ranges, series formats and
            // skip factor keep their values.
            s.legends = fresh.legends;
            s.titles = fresh.titles;
            s.graphOptions = fresh.graphOptions;
            s.spareOptionByte = fresh.spareOptionByte;
            s.yScaleMode = fresh.yScaleMode;
            s.xManualLow = fresh.xManualLow;
            s.xManualHigh = fresh.xManualHigh;
            s.yManualLow = fresh.yManualLow;
            s.yManualHigh = fresh.yManualHigh;
            s.xIndicatorShown = fresh.xIndicatorShown;
            s.yIndicatorShown = fresh.yIndicatorShown;
            s.xAxisFormat = fresh.xAxisFormat;
            s.yAxisFormat = fresh.yAxisFormat;
            // Once the typed texts are empty, scaleEndText() falls back to the stored numbers just
            // reset.
            dialog_.xLow = dialog_.xHigh = dialog_.yLow = dialog_.yHigh = "";
            break;
        default:  // 5209-5214: one series with its data labels
            // The series index is the offset from 5209, so 5211 clears series 2 and its labels.
            s.seriesRange[n - 5209] = {};
            s.labelRange[n - 5209] = {};
            break;
    }
    setCurrent(s);
    refreshDialog(s);
    return MenuResult::kStay;
}

MenuResult GraphCommands::askLegend(int n) {
    const int k = n - 5217;
    GraphSettings s = current();
    TextQuestion q;
    q.prompt = graph_msg::kLegend;
    q.suffix = std::string(1, kSeriesLetters[k]);
    q.offered = s.legends[k];
    q.maxLength = int(GraphSettings::kLegendField - 1);
    auto text = w_.prompts.askText(q);
    if (!text) return MenuResult::kStay;
    // Cut again here, so a legend stays one character shorter than its field whatever length the
    // prompt returns.
    s.legends[k] = text->substr(0, GraphSettings::kLegendField - 1);
    setCurrent(s);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::legendsFromRange() {
    auto r = askRange(graph_msg::kLegendRange, {});
    if (!r) return MenuResult::kStay;
    GraphSettings s = current();
    const auto cells = rangeCells(*r);
    // A backslash before the address marks the legend as a cell reference instead of literal text.
    // One cell serves one series: three cells set the first three legends and leave the others as
    // they are, and cells past the sixth are ignored.
    for (size_t k = 0; k < cells.size() && k < size_t(kGraphSeries); ++k)
        s.legends[k] = "\\" + addressText(cells[k].first, cells[k].second);
    setCurrent(s);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::askTitle(int n) {
    // The offset picks both the title and its letter in the prompt: 5226 gives index 2, the X
    // title.
    const int t = n - 5224;
    GraphSettings s = current();
    TextQuestion q;
    q.prompt = graph_msg::kTitle;
    q.suffix = kTitleSuffix[t];
    q.offered = s.titles[t];
    q.maxLength = int(GraphSettings::kTitleField - 1);
    auto text = w_.prompts.askText(q);
    if (!text) return MenuResult::kStay;
    s.titles[t] = text->substr(0, GraphSettings::kTitleField - 1);
    setCurrent(s);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::askSkipFactor() {
    GraphSettings s = current();
    auto v = w_.prompts.askNumber(
        {graph_msg::kSkipFactor, std::max<int>(s.xSkipFactor, 1), 1, 8192, {}});
    if (!v) return MenuResult::kStay;
    s.xSkipFactor = uint16_t(*v);
    setCurrent(s);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::askDataLabels(int n) {
    const int k = n - 5237;
    GraphSettings s = current();
    auto r = askRange(graph_msg::kDataLabels + k, s.labelRange[k]);
    if (!r) return MenuResult::kStay;
    s.labelRange[k] = *r;
    setCurrent(s);
    // Marks this series for the label position command that follows. A cancelled question returns
    // earlier and keeps the previous mark.
    lastLabelSeries_ = 1u << k;
    labelsByGroup_ = false;
    return MenuResult::kStay;
}

MenuResult GraphCommands::labelGroup(int n) {
    // 5243 only records the block of cells; 5244 then deals it out by rows and 5245 by columns.
    // Without a recorded block those two beep.
    if (n == 5243) {
        auto r = askRange(graph_msg::kLabelGroup, labelGroupRange_);
        if (r) labelGroupRange_ = *r;
        return MenuResult::kStay;
    }
    if (!labelGroupRange_.isSet()) {
        w_.host.beep();
        return MenuResult::kStay;
    }
    GraphSettings s = current();
    const StoredRange g = labelGroupRange_;
    const bool byRows = n == 5244;
    const int count = byRows ? g.lastRow - g.firstRow + 1 : g.lastColumn - g.firstColumn + 1;
    lastLabelSeries_ = 0;
    // One row or column per series, six at most. Rows 3 to 5 taken by rows give three series and
    // the mask 1 | 2 | 4 = 7; label ranges of further series stay as they were.
    for (int k = 0; k < count && k < kGraphSeries; ++k) {
        s.labelRange[k] = byRows ? StoredRange{g.firstColumn, int16_t(g.firstRow + k), g.lastColumn,
                                               int16_t(g.firstRow + k)}
                                 : StoredRange{int16_t(g.firstColumn + k), g.firstRow,
                                               int16_t(g.firstColumn + k), g.lastRow};
        lastLabelSeries_ |= 1u << k;
    }
    labelsByGroup_ = true;
    setCurrent(s);
    return MenuResult::kEscape;
}

std::vector<std::string> GraphCommands::graphNames() {
    return namedGraphNames(w_.store.graphNames());
}

std::optional<std::string> GraphCommands::askName(int prompt, bool allowTyping) {
    for (;;) {
        auto name = w_.prompts.askListedName(prompt, graphNames(), allowTyping);
        if (!name) return std::nullopt;
        // An empty result means the name can't be used. The list of names is read again on each
        // round.
        std::string stored = graphNameOf(*name);
        if (!stored.empty()) return stored;
        w_.host.beep();  // empty or longer than a name may be: asked again
    }
}

void GraphCommands::createNamed(const std::string& name) {
    createNamedGraph(w_.store.graphNames(), name, current());
}

bool GraphCommands::useNamed(const std::string& name) {
    GraphSettings s;
    // The settings become current only if the name was found; on failure the image and dialog stay
    // untouched.
    if (!useNamedGraph(w_.store.graphNames(), name, &s)) return false;
    setCurrent(s);
    refreshDialog(s);
    return true;
}

MenuResult GraphCommands::namedGraph(int n) {
    GraphNameTable& table = w_.store.graphNames();
    // Deletes every named graph without asking; the other two commands ask for one name first.
    if (n == 5248) {
        deleteAllNamedGraphs(table);
        return MenuResult::kEscape;
    }
    // Only creating accepts a typed name; deleting is limited to the names listed.
    auto name = askName(n == 5246 ? graph_msg::kCreateName : graph_msg::kDeleteName, n == 5246);
    if (!name) return MenuResult::kStay;
    if (n == 5246)
        createNamed(*name);
    else if (!deleteNamedGraph(table, *name))
        w_.host.beep();
    return MenuResult::kEscape;
}

MenuResult GraphCommands::groupRanges(int n) {
    if (n == 5249) {
        auto r = askRange(graph_msg::kGroupRange, groupRange_);
        if (r) groupRange_ = *r;
        return MenuResult::kStay;
    }
    if (!groupRange_.isSet()) {
        w_.host.beep();
        return MenuResult::kStay;
    }
    GraphSettings s = current();
    // All series are cleared first, so a block with fewer slices leaves no ranges from an earlier
    // graph behind.
    s.seriesRange = {};
    const StoredRange g = groupRange_;
    const bool byColumns = n == 5250;
    auto slice = [&](int i) {
        return byColumns ? StoredRange{int16_t(g.firstColumn + i), g.firstRow,
                                       int16_t(g.firstColumn + i), g.lastRow}
                         : StoredRange{g.firstColumn, int16_t(g.firstRow + i), g.lastColumn,
                                       int16_t(g.firstRow + i)};
    };
    const int count = byColumns ? g.lastColumn - g.firstColumn + 1 : g.lastRow - g.firstRow + 1;
    // The first slice becomes the X range and the next ones the series, six at most. Columns B to
    // E taken by columns give X = B and three series C, D and E; a block of one slice sets X
    // alone.
    s.xRange = slice(0);
    for (int i = 1; i < count && i <= kGraphSeries; ++i) s.seriesRange[i - 1] = slice(i);
    setCurrent(s);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::seriesFormat(int n) {
    // The series come from the command recorded before this one, so the selector must run first.
    const unsigned series = selectedSeries(w_.dispatch.recordedCommand());
    if (series == 0) {
        w_.host.beep();
        return MenuResult::kStay;
    }
    GraphSettings s = current();
    for (int k = 0; k < kGraphSeries; ++k) {
        if (!(series & (1u << k))) continue;
        // 5255 and 5256 both store format 3, and the series' flag tells them apart. The formats 0
        // to 2 clear the flag as well.
        s.seriesFormat[k] = uint16_t(n == 5256 ? 3 : n - 5252);
        if (n == 5256)
            s.graphFlags |= GraphSettings::kSeriesFlag[k];
        else
            s.graphFlags &= uint16_t(~GraphSettings::kSeriesFlag[k]);
    }
    setCurrent(s);
    refreshDialog(s);
    return MenuResult::kEscape;
}

MenuResult GraphCommands::scaleCommand(int n) {
    GraphSettings s = current();
    // The X and Y manual bits share yScaleMode, so masking with one leaves the other axis as it
    // was.
    const uint16_t manualBit = yAxis_ ? GraphSettings::kScaleYManual : GraphSettings::kScaleXManual;
    switch (n) {
        case 5257:
            s.yScaleMode &= uint16_t(~manualBit);
            break;
        case 5258:
            s.yScaleMode |= manualBit;
            break;
        case 5259:
        case 5260: {
            const bool low = n == 5259;
            double& end = yAxis_ ? (low ? s.yManualLow : s.yManualHigh)
                                 : (low ? s.xManualLow : s.xManualHigh);
            std::string& shown = yAxis_ ? (low ? dialog_.yLow : dialog_.yHigh)
                                        : (low ? dialog_.xLow : dialog_.xHigh);
            // The text as last typed is preferred to the stored number, so the user sees their own
            // notation again.
            std::string offered = shown.empty() ? numberText(end) : shown;
            for (;;) {
                auto text =
                    w_.prompts.askText(low ? graph_msg::kLowEnd : graph_msg::kHighEnd, offered, 40);
                // Leaving here is harmless to the image and dialog: both references are written
                // only once a text has proved to be a number.
                if (!text) return MenuResult::kStay;
                auto number = valueText(*text, formats_);
                if (number) {
                    end = number->value;
                    shown = *text;
                    break;
                }
                w_.host.beep();
                // The rejected text is offered again so that it can be corrected instead of
                // retyped.
                offered = *text;
            }
            break;
        }
        case 5261:
        case 5262: {
            uint16_t& shown = yAxis_ ? s.yIndicatorShown : s.xIndicatorShown;
            shown = n == 5261 ? 1 : 0;
            // Stored here because these two commands go back a menu level, while the others fall
            // through and stay.
            setCurrent(s);
            return MenuResult::kEscape;
        }
    }
    setCurrent(s);
    return MenuResult::kStay;
}

std::string GraphCommands::scaleEndText(bool yAxis, bool low) const {
    const std::string& shown =
        yAxis ? (low ? dialog_.yLow : dialog_.yHigh) : (low ? dialog_.xLow : dialog_.xHigh);
    if (!shown.empty()) return shown;
    const GraphSettings s = current();
    return numberText(yAxis ? (low ? s.yManualLow : s.yManualHigh)
                            : (low ? s.xManualLow : s.xManualHigh));
}

bool GraphCommands::setScaleEndText(bool yAxis, bool low, const std::string& text) {
    // The text is checked before anything changes, so false means that number and text are both as
    // before. The axis comes from the arguments, not from yAxis_.
    auto number = valueText(text, formats_);
    if (!number) return false;
    GraphSettings s = current();
    (yAxis ? (low ? s.yManualLow : s.yManualHigh) : (low ? s.xManualLow : s.xManualHigh)) =
        number->value;
    (yAxis ? (low ? dialog_.yLow : dialog_.yHigh) : (low ? dialog_.xLow : dialog_.xHigh)) = text;
    setCurrent(s);
    return true;
}

void GraphCommands::changeAxisFormat(const std::function<void(FormatEntry&)>& change) {
    // The copy is taken before the callback and stored after it, so settings the callback itself
    // stored in the image would be overwritten.
    GraphSettings s = current();
    StoredFormat& f = yAxis_ ? s.yAxisFormat : s.xAxisFormat;
    FormatEntry e{f.attr, f.style, f.picture};
    change(e);
    f = {e.attr, e.style, e.picture};
    setCurrent(s);
    refreshDialog(s);
}

void GraphCommands::refreshDialog(const GraphSettings& s) {
    for (int k = 0; k < kGraphSeries; ++k) {
        const bool flagged = (s.graphFlags & GraphSettings::kSeriesFlag[k]) != 0;
        // The dialog has a fifth format for what the settings hold as 3 plus a flag: 5256 is shown
        // as 4 and 5255 as 3. With formats other than 3 the flag is ignored.
        dialog_.seriesFormat[k] = s.seriesFormat[k] == 3 && flagged ? 4 : s.seriesFormat[k];
    }
    dialog_.xAxisFormat = s.xAxisFormat;
    dialog_.yAxisFormat = s.yAxisFormat;
}

GraphData GraphCommands::readData(const GraphSettings& s) const {
    StoreGraphCells cells(w_.store, w_.view.current().defaultFormat, formats_);
    return GraphData::read(s, cells);
}

GraphPicture GraphCommands::draw(const DisplayState& display) {
    const GraphSettings s = current();
    return drawGraph(s, readData(s), graphScreenFor(display), formats_);
}

std::vector<uint8_t> GraphCommands::picture() {
    // Reads settings and cells just as draw() does, but needs no display state, as the picture has
    // its own fixed size.
    const GraphSettings s = current();
    return graphPic(s, readData(s), formats_);
}

bool GraphCommands::view() {
    // A picture left up by showWithoutWait() is ended first, so each showPicture() here is matched
    // by its own endPicture().
    hideShown();
    GraphPicture p = draw(window_.display ? window_.display() : DisplayState{});
    if (p.refused || !window_.showPicture) {
        w_.host.beep();
        return false;
    }
    window_.showPicture(p.raster);
    if (p.beep) w_.host.beep();
    if (window_.waitForKey) window_.waitForKey();
    if (window_.endPicture) window_.endPicture();
    return true;
}

bool GraphCommands::showWithoutWait(const std::string& name, bool display) {
    // An empty name keeps the current settings. With display false the call only makes the named
    // graph current.
    if (!name.empty() && !useNamed(name)) return false;
    if (!display) return true;
    GraphPicture p = draw(window_.display ? window_.display() : DisplayState{});
    if (p.refused || !window_.showPicture) return false;
    window_.showPicture(p.raster);
    // The picture stays up after the return; hideShown() ends it later.
    shownWithoutWait_ = true;
    return true;
}

void GraphCommands::hideShown() {
    if (!shownWithoutWait_) return;
    // Cleared before the callback, so a nested or repeated call does nothing.
    shownWithoutWait_ = false;
    if (window_.endPicture) window_.endPicture();
}

MenuResult GraphCommands::viewNamed() {
    auto name = askName(graph_msg::kViewName, false);
    if (!name) return MenuResult::kEscape;
    // The chosen graph replaces the current settings and remains current after the viewing.
    if (!useNamed(*name)) {
        w_.host.beep();
        return MenuResult::kEscape;
    }
    view();
    return MenuResult::kEscape;
}

MenuResult GraphCommands::savePicture() {
    auto name = w_.prompts.askFileName(graph_msg::kPictureFile, "PIC", "");
    if (!name) return MenuResult::kStay;
    if (w_.prompts.confirmReplace(*name) == ReplaceChoice::kCancel) return MenuResult::kStay;
    const int before = window_.mode ? window_.mode() : 0;
    // The wait mode covers building and writing the picture; the former mode is back before a
    // failure message appears.
    if (window_.setMode) window_.setMode(kModeWait);
    const std::vector<uint8_t> bytes = picture();
    // Without a write callback the command reports that the file can't be opened; 0 means success.
    const int failure = window_.writeFile ? window_.writeFile(*name, bytes) : kMsgCantOpenFile;
    if (window_.setMode) window_.setMode(before);
    if (failure != 0) w_.host.showMessage(failure, *name);
    return MenuResult::kStay;
}

}  // namespace tarvo
