// Worksheet cells for graph tests, and a canvas that records what a graph
// draws instead of rendering it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph_canvas.h"
#include "graph/graph_data.h"

namespace tarvo {

// Cells are keyed by column and row, and setting one again replaces it. The setters return the
// object so that calls can be chained, as in text(7, 1, "low").text(7, 5, "peak").
class FakeGraphCells : public GraphCells {
  public:
    FakeGraphCells& number(int column, int row, double v) {
        cells_[{column, row}] = {GraphCell::Kind::kNumber, v, {}};
        return *this;
    }
    FakeGraphCells& text(int column, int row, std::string t) {
        cells_[{column, row}] = {GraphCell::Kind::kText, 0, std::move(t)};
        return *this;
    }
    FakeGraphCells& error(int column, int row, bool na = false) {
        cells_[{column, row}] = {na ? GraphCell::Kind::kNa : GraphCell::Kind::kError, 0, {}};
        return *this;
    }
    // A column of numbers from `row` down.
    FakeGraphCells& column(int column, int row, std::vector<double> values) {
        // The row moves down with each value: column(2, 1, {120, 180}) fills rows 1 and 2 of
        // column 2.
        for (double v : values) number(column, row++, v);
        return *this;
    }
    GraphCell cell(int column, int row) const override {
        auto it = cells_.find({column, row});
        // Looking up with find keeps this const; a cell that was never set comes back as a default
        // GraphCell and is not added.
        return it == cells_.end() ? GraphCell{} : it->second;
    }
    // Numbers as "#" and the value with two decimals, right-aligned.
    std::string formatted(int column, int row, int width) const override {
        char buffer[64];
        // The width is a minimum, not a limit: 1234.5 in width 10 gets three leading spaces, while
        // a longer number runs past it. A text cell holds the number 0 and so gives "0.00".
        std::snprintf(buffer, sizeof buffer, "%*.2f", width, cell(column, row).number);
        return buffer;
    }

  private:
    std::map<std::pair<int, int>, GraphCell> cells_;
};

struct RecordedText {
    int x, y;
    std::string text;
    TextDirection direction;
    TextAlign align;
    int colour;
};
// The canvas fills these records by position, so the member order must match the braces in its
// drawing methods.
struct RecordedSlice {
    int cx, cy, rx, ry;
    double from, to;
    bool filled;
    int colour;
    FillPattern fill;
};
struct RecordedRectangle {
    int x1, y1, x2, y2;
    bool filled;
    int colour;
    FillPattern fill;
};

// Colour and fill are kept as state, and a shape copies the values in force when it is drawn.
// Later changes do not touch earlier records. Lines are only counted.
class RecordingCanvas : public GraphCanvas {
  public:
    RecordingCanvas(int width, int height, int aspectX = 1, int aspectY = 1)
        : width_(width), height_(height), aspectX_(aspectX), aspectY_(aspectY) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    int aspectX() const override { return aspectX_; }
    int aspectY() const override { return aspectY_; }
    void setColour(int c) override { colour_ = c; }
    void setFillPattern(const FillPattern& p) override { fill_ = p; }
    void line(int, int, int, int) override { ++lines; }
    void rectangle(int x1, int y1, int x2, int y2, bool filled) override {
        rectangles.push_back({x1, y1, x2, y2, filled, colour_, fill_});
    }
    void pieSlice(int cx, int cy, int rx, int ry, double from, double to, bool filled) override {
        slices.push_back({cx, cy, rx, ry, from, to, filled, colour_, fill_});
    }
    // The view is copied into a string because the caller's characters need not outlive the call.
    // The role is not recorded.
    void text(int x, int y, std::string_view t, TextDirection d, TextAlign a, TextRole) override {
        texts.push_back({x, y, std::string(t), d, a, colour_});
    }
    // Gives the first text that matches in full, or null. The pointer goes into the vector, so
    // another text() call can invalidate it.
    const RecordedText* findText(const std::string& t) const {
        for (const auto& r : texts)
            if (r.text == t) return &r;
        return nullptr;
    }

    std::vector<RecordedText> texts;
    std::vector<RecordedSlice> slices;
    std::vector<RecordedRectangle> rectangles;
    int lines = 0;

  private:
    int width_, height_, aspectX_, aspectY_;
    // Shapes drawn before the first setColour or setFillPattern are recorded with colour 15 and a
    // solid fill.
    int colour_ = 15;
    FillPattern fill_ = kSolidFill;
};

}  // namespace tarvo
