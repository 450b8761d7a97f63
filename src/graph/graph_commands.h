// The graph commands: the settings of the current graph (type, ranges,
// titles, legends, options, scales and formats), named graphs, showing the
// graph in place of the text screen and saving it as a picture file. The
// current graph's block in the worksheet image is the one record of its
// settings: every command decodes it, changes it and writes it back, so the
// row commands and the application file see what the commands did.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph_data.h"
#include "graph/graph_draw.h"
#include "graph/graph_settings.h"
#include "graph/named_graphs.h"
#include "macro/command_dispatch.h"
#include "macro/worksheet_commands.h"
#include "screen/screen.h"

namespace tarvo {

// Prompts of the graph commands.
namespace graph_msg {
inline constexpr int kXRange = 259;
inline constexpr int kSeriesRange = 291;  // + the series (0 for A)
inline constexpr int kLegend = 260;       // followed by the series letter
inline constexpr int kLegendRange = 249;
inline constexpr int kTitle = 269;  // followed by 1, 2, X or Y
inline constexpr int kSkipFactor = 268;
inline constexpr int kLowEnd = 266;
inline constexpr int kHighEnd = 267;
inline constexpr int kDataLabels = 297;  // + the series
inline constexpr int kLabelGroup = 275;
inline constexpr int kGroupRange = 270;
inline constexpr int kDeleteName = 262;
inline constexpr int kCreateName = 263;
inline constexpr int kViewName = 264;
inline constexpr int kPictureFile = 271;
}  // namespace graph_msg

// What showing a graph needs from the running program.
struct GraphWindow {
    // The adapter and colour set the graph is drawn for.
    std::function<DisplayState()> display;
    // The picture in place of the text screen, and the text screen back as
    // it was (drawn in full).
    std::function<void(const Raster&)> showPicture;
    std::function<void()> endPicture;
    // Waits for a key and consumes it.
    std::function<void()> waitForKey;
    // The mode indicator (WAIT while a picture file is written).
    std::function<int()> mode;
    std::function<void(int)> setMode;
    // Writes a whole file through a temporary one and a rename; 0, or the
    // message of the failure.
    std::function<int(const std::string& dosName, const std::vector<uint8_t>& bytes)> writeFile;
};

// The values the graph settings dialog shows beside the block.
struct GraphDialogValues {
    // Each series' format, 4 for format 3 with the series' flag bit set.
    std::array<int, kGraphSeries> seriesFormat{};
    StoredFormat xAxisFormat, yAxisFormat;
    // The scale ends as typed.
    std::string xLow, xHigh, yLow, yHigh;
};

class GraphCommands {
  public:
    GraphCommands(CommandWorld world, const FormatSettings& formats, GraphWindow window);

    // Puts every handler of these commands into `dispatch`.
    void registerIn(CommandDispatch& dispatch);

    // The current graph (the worksheet image's block) and its replacement.
    GraphSettings current() const;
    void setCurrent(const GraphSettings& settings);

    // F10 and 4000: draws the current graph, shows it, waits for a key and
    // brings the text screen back. False when refused (it beeped).
    bool view();
    // GRAPHON: the named graph (when a name is given) made current and,
    // with `display`, shown until hideShown (GRAPHOFF) while the macro goes
    // on. False when there is no such graph or it cannot be shown.
    bool showWithoutWait(const std::string& name, bool display);
    void hideShown();
    // The current graph drawn for `display` (the raster stays empty when
    // the adapter has no graphics).
    GraphPicture draw(const DisplayState& display);
    // The current graph as a PIC picture.
    std::vector<uint8_t> picture();

    // Named graphs: use copies the named block over the current one.
    bool useNamed(const std::string& name);
    void createNamed(const std::string& name);
    std::vector<std::string> graphNames();

    // The 1025 format commands change the chosen axis's number format.
    void changeAxisFormat(const std::function<void(FormatEntry&)>& change);

    const GraphDialogValues& dialogValues() const { return dialog_; }
    // The scale ends as the settings dialog shows and edits them: the text
    // as typed, else the number set. A text that reads as a number becomes
    // that end; any other leaves the end as it was (false).
    std::string scaleEndText(bool yAxis, bool low) const;
    bool setScaleEndText(bool yAxis, bool low, const std::string& text);
    bool yAxisChosen() const { return yAxis_; }

  private:
    MenuResult run(int number);
    MenuResult setType(int number);
    MenuResult setFlags(int number);
    MenuResult askSeriesRange(int number);
    MenuResult resetCommand(int number);
    MenuResult askLegend(int number);
    MenuResult legendsFromRange();
    MenuResult askTitle(int number);
    MenuResult askSkipFactor();
    MenuResult askDataLabels(int number);
    MenuResult labelGroup(int number);
    MenuResult namedGraph(int number);
    MenuResult groupRanges(int number);
    MenuResult seriesFormat(int number);
    MenuResult scaleCommand(int number);
    MenuResult savePicture();
    MenuResult viewNamed();

    // A range through the POINT prompt, the one set offered.
    std::optional<StoredRange> askRange(int prompt, const StoredRange& offered);
    std::optional<std::string> askName(int prompt, bool allowTyping);
    void refreshDialog(const GraphSettings& s);
    GraphData readData(const GraphSettings& s) const;

    CommandWorld w_;
    const FormatSettings& formats_;
    GraphWindow window_;
    bool yAxis_ = true;  // the axis of the scale and 1025 format commands
    // The series whose data-label range was set last (bits 0..5), and
    // whether that was by a group range.
    unsigned lastLabelSeries_ = 0;
    bool labelsByGroup_ = false;
    StoredRange groupRange_{};       // 5249
    StoredRange labelGroupRange_{};  // 5243
    GraphDialogValues dialog_;
    bool shownWithoutWait_ = false;
};

}  // namespace tarvo
