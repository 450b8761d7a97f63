// Graph settings blocks as an application file brings them, over cells made
// from the rest of the input: read, scaled and drawn on each screen and as a
// PIC picture. Whatever the block says, drawing ends, and a picture has its
// screen's size.
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "graph/graph_draw.h"

namespace {

class InputCells : public tarvo::GraphCells {
  public:
    explicit InputCells(tarvo::fuzz::Input& in) {
        // Nine bytes a cell (a kind, a double) over 12 columns, from A1 on.
        for (int i = 0; i < 400; ++i) {
            uint8_t kind = in.byte();
            uint8_t bytes[8];
            for (uint8_t& b : bytes) b = in.byte();
            double v;
            std::memcpy(&v, bytes, 8);
            tarvo::GraphCell c;
            c.kind = static_cast<tarvo::GraphCell::Kind>(kind % 5);
            c.number = v;
            if (c.kind == tarvo::GraphCell::Kind::kText)
                c.text.assign(reinterpret_cast<const char*>(bytes), bytes[0] % 9);
            cells_[{1 + i % 12, 1 + i / 12}] = c;
        }
    }
    tarvo::GraphCell cell(int column, int row) const override {
        auto it = cells_.find({column, row});
        return it == cells_.end() ? tarvo::GraphCell{} : it->second;
    }
    std::string formatted(int column, int row, int width) const override {
        return std::string(static_cast<size_t>(width), '#') +
               std::to_string(cell(column, row).number);
    }

  private:
    std::map<std::pair<int, int>, tarvo::GraphCell> cells_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvo::fuzz::Input in(data, size);
    std::vector<uint8_t> block(tarvo::GraphSettings::kBytes);
    for (uint8_t& b : block) b = in.byte();
    tarvo::GraphSettings settings = tarvo::GraphSettings::decode(block);
    tarvo::fuzz::require(settings.encoded().size() == tarvo::GraphSettings::kBytes);
    const uint8_t screen = in.byte();
    InputCells cells(in);
    tarvo::GraphData graph = tarvo::GraphData::read(settings, cells);
    const tarvo::GraphicsMode modes[] = {tarvo::GraphicsMode::kVga, tarvo::GraphicsMode::kEga,
                                         tarvo::GraphicsMode::kCga, tarvo::GraphicsMode::kHercules};
    tarvo::GraphScreen target{modes[screen % 4], (screen & 4) != 0};
    tarvo::GraphPicture picture =
        tarvo::drawGraph(settings, graph, target, tarvo::FormatSettings{});
    tarvo::GraphicsGeometry g = tarvo::graphicsGeometry(target.mode);
    tarvo::fuzz::require(picture.raster.width == g.width && picture.raster.height == g.height);
    std::vector<uint8_t> pic = tarvo::graphPic(settings, graph, tarvo::FormatSettings{});
    tarvo::fuzz::require(!pic.empty() && pic.back() == 0x60);
    return 0;
}
