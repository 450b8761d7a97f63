// A small in-memory worksheet for the function tests: cells by address.
#pragma once

#include <map>
#include <utility>

#include "formula/functions_values.h"

namespace tarvo {

// Keeps items in a map keyed by column and row; the setters return the object so that calls chain,
// a later set replaces the earlier item, and an address never set reads as missing.
class FakeCells : public CellSource {
  public:
    FakeCells& set(int column, int row, ListItem item) {
        cells_[{column, row}] = std::move(item);
        return *this;
    }
    FakeCells& number(int column, int row, double x) { return set(column, row, ListItem::of(x)); }
    FakeCells& label(int column, int row, std::string s) {
        return set(column, row, ListItem::label(std::move(s)));
    }
    ListItem cellAt(int column, int row) override {
        // Counted before the search, so reads of absent cells count too.
        ++reads;
        auto it = cells_.find({column, row});
        return it == cells_.end() ? ListItem::missing() : it->second;
    }
    int reads = 0;

  private:
    std::map<std::pair<int, int>, ListItem> cells_;
};

}  // namespace tarvo
