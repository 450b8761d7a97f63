/*
 * Keeps graph settings under names and reads worksheet cells for graphs. The use, create and
 * delete calls pass the name through graphNameOf before touching the table, and settings travel as
 * encoded blocks. StoreGraphCells answers from the cell store, locating a cell first and then
 * reading the store's current record.
 */
#include "graph/named_graphs.h"

#include "core/ascii.h"
#include "screen/cell_text.h"
#include "store/cell_record.h"

namespace tarvo {

// An empty result means the name cannot be used; a name that is too long is refused, not cut.
// Upper case makes "sales" and "Sales" the same entry.
std::string graphNameOf(std::string_view name) {
    if (name.empty() || name.size() > kGraphNameLimit) return {};
    return upperCase(name);
}

bool useNamedGraph(GraphNameTable& table, std::string_view name, GraphSettings* current) {
    std::string stored = graphNameOf(name);
    std::array<uint8_t, GraphSettings::kBytes> block{};
    // Decoding waits for a successful lookup, so *current keeps its settings when this returns
    // false.
    if (stored.empty() || !table.suffixOf(stored, block.data())) return false;
    *current = GraphSettings::decode(block);
    return true;
}

bool createNamedGraph(GraphNameTable& table, std::string_view name, const GraphSettings& current) {
    std::string stored = graphNameOf(name);
    if (stored.empty()) return false;
    auto block = current.encoded();
    return table.define(stored, block.data()) > 0;
}

bool deleteNamedGraph(GraphNameTable& table, std::string_view name) {
    std::string stored = graphNameOf(name);
    return !stored.empty() && table.remove(stored);
}

void deleteAllNamedGraphs(GraphNameTable& table) {
    // The names are collected before the first removal, so the walk by row number never runs over
    // a shrinking table.
    for (const std::string& name : namedGraphNames(table)) table.remove(name);
}

std::vector<std::string> namedGraphNames(GraphNameTable& table) {
    std::vector<std::string> names;
    // Table rows count from 1, hence the inclusive bound.
    for (int row = 1; row <= table.count(); ++row) names.push_back(table.nameAt(row));
    return names;
}

GraphCell StoreGraphCells::cell(int column, int row) const {
    GraphCell out;
    // A cell that is not found returns the default GraphCell, as does one in the kStateNoValue
    // state.
    if (!store_.cellLocate(column, row)) return out;
    const CellRecord& r = store_.current();
    if (r.isLabel()) {
        out.kind = GraphCell::Kind::kText;
        out.text = store_.getText();
        return out;
    }
    // The state is tested before the kind, so an error or NA cell is never read as a number.
    switch (r.state()) {
        case CellFlags::kStateErr:
            out.kind = GraphCell::Kind::kError;
            return out;
        case CellFlags::kStateNA:
            out.kind = GraphCell::Kind::kNa;
            return out;
        case CellFlags::kStateNoValue:
            return out;
        default:
            break;
    }
    switch (r.kind()) {
        case CellFlags::kKindString:
            out.kind = GraphCell::Kind::kText;
            out.text = store_.getText();
            break;
        case CellFlags::kKindInteger:
            out.kind = GraphCell::Kind::kNumber;
            out.number = r.integerValue();
            break;
        default:
            out.kind = GraphCell::Kind::kNumber;
            out.number = r.doubleValue();
            break;
    }
    return out;
}

std::string StoreGraphCells::formatted(int column, int row, int width) const {
    return cellDisplayText(store_, column, row, width, windowDefault_, settings_);
}

}  // namespace tarvo
