// Named graphs and the worksheet's cells as a graph reads them.
//
// Named graphs live in the store's GraphNameTable, each the 466-byte
// settings block under its name. Names are kept in upper case (ASCII
// letters), at most kGraphNameLimit characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_data.h"
#include "graph/graph_settings.h"
#include "store/cell_store.h"
#include "store/format_table.h"
#include "values/format_settings.h"

namespace tarvo {

inline constexpr size_t kGraphNameLimit = 15;

// The name as stored, or empty when it is empty or too long.
std::string graphNameOf(std::string_view name);

// Copies the named block over `current`; false when there is no such graph.
bool useNamedGraph(GraphNameTable& table, std::string_view name, GraphSettings* current);
// Stores `current` under the name, replacing a graph of that name; false for
// a name that is empty or too long (nothing stored). A full table ends the
// program through the store's error.
bool createNamedGraph(GraphNameTable& table, std::string_view name, const GraphSettings& current);
// False when there is no such graph.
bool deleteNamedGraph(GraphNameTable& table, std::string_view name);
void deleteAllNamedGraphs(GraphNameTable& table);
// The names in their sorted order.
std::vector<std::string> namedGraphNames(GraphNameTable& table);

// The cells of a store: labels and string values as text, numbers, ERR and
// NA; formatted numbers in the cell's own format (or the window's default).
class StoreGraphCells : public GraphCells {
  public:
    StoreGraphCells(CellStore& store, const FormatEntry& windowDefault,
                    const FormatSettings& settings)
        : store_(store), windowDefault_(windowDefault), settings_(settings) {}
    GraphCell cell(int column, int row) const override;
    std::string formatted(int column, int row, int width) const override;

  private:
    CellStore& store_;
    FormatEntry windowDefault_;
    const FormatSettings& settings_;
};

}  // namespace tarvo
