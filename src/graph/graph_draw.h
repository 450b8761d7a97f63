// Drawing a graph: the layout in character cells of 8 x 8 pixels (titles on
// rows 1 and 2, the legends on the last one or two rows, the x-axis title
// above them, the y-axis title upright in the first column, the plot area
// between), the axes with their ticks, labels, grid and scale indicators,
// and the data of each graph type. The same drawing goes to the screen's
// raster or to a PIC picture.
//
// What the settings choose that the format leaves open: graphOptions bits
// 0-1 draw a dotted grid (1 across at the y ticks, 2 up at the x points or
// ticks, 3 both); data labels go on the point (position 0), above (1),
// below (2), left (3) or right (4) of it, none for 5; bars take 70 % of
// their point's width, shared by the bars of a group; series A..F draw in
// seriesColour() on a colour screen, else in white with fill patterns 2..7;
// legends are shown for the series drawn; the y indicator stands upright in
// the second column, beside the y-axis title, the x indicator (XY) at the
// right of the x-axis title's row.
//
//   GraphScreen screen = graphScreenFor(display);      // refuse when !screen.canDraw()
//   GraphData data = GraphData::read(settings, cells);
//   GraphPicture picture = drawGraph(settings, data, screen, formats);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_canvas.h"
#include "graph/graph_data.h"
#include "graph/graph_settings.h"
#include "platform/graphics_kit.h"
#include "screen/screen.h"
#include "values/format_settings.h"

namespace tarvo {

// The graphics screen of an adapter and whether it may show colour.
struct GraphScreen {
    GraphicsMode mode = GraphicsMode::kVga;
    bool colourScreen = true;  // a colour adapter in the colour set
    bool canDraw() const { return mode != GraphicsMode::kNone; }
};
GraphScreen graphScreenFor(const DisplayState& display);

struct GraphPicture {
    Raster raster;         // empty when refused
    bool refused = false;  // no graphics on this adapter: beep, the screen stays
    bool beep = false;     // a beep after drawing (a bar graph without series)
};

// Draws onto any canvas; true when the canvas should beep afterwards.
bool drawGraphOn(GraphCanvas& canvas, const GraphSettings& settings, const GraphData& data,
                 bool colour, bool pic, const FormatSettings& formats);

// The graph on the screen of `screen`.
GraphPicture drawGraph(const GraphSettings& settings, const GraphData& data, GraphScreen screen,
                       const FormatSettings& formats);

// The graph as a PIC picture (colour as the graph's colour option says).
std::vector<uint8_t> graphPic(const GraphSettings& settings, const GraphData& data,
                              const FormatSettings& formats, bool* beep = nullptr);

// Writes the PIC picture to the host file `path` through a temporary file
// renamed over it, so a failed write leaves an old file as it was; false
// with the host's reason in `error`.
bool writeGraphPic(const std::string& path, const GraphSettings& settings, const GraphData& data,
                   const FormatSettings& formats, std::string* error, bool* beep = nullptr);

// Colours of the graph by number 1..8 (fill 1 is 15, fill 8 black), and
// the series colours A..F.
int graphColour(int number);
int seriesColour(int series);
// The fill patterns 1..8: 1 solid, 8 empty, hatches between.
const FillPattern& fillPattern(int number);

}  // namespace tarvo
