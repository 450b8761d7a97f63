// Small fixtures for formula tests: a builder for compiled code and a
// worksheet held in a map, so evaluator tests need neither parser nor store.
// The worksheet is the one of every formula test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formula/evaluator.h"
#include "store/cell_address.h"
#include "store/value_stack.h"

namespace tarvo::testing {

// Compiled code, written word by word.
class Code {
  public:
    // Opcodes go into the code as 16-bit words. Like the other writers it returns the object, so a
    // formula is written as one chain from left to right.
    Code& op(int opcode) { return word(uint16_t(opcode)); }
    // Low byte first whatever the host's byte order: 0x1234 becomes 34 12.
    Code& word(uint16_t w) {
        bytes_.push_back(uint8_t(w));
        bytes_.push_back(uint8_t(w >> 8));
        return *this;
    }
    Code& byte(uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    Code& i32(int32_t n) {
        // Shifting the unsigned form gives the two's complement bytes of a negative number, so -2
        // is written as FE FF FF FF.
        uint32_t u = uint32_t(n);
        for (int i = 0; i < 4; ++i) byte(uint8_t(u >> (8 * i)));
        return *this;
    }
    Code& f64(double x) {
        uint64_t u;
        // Copies the bit pattern, since a conversion would change the value. The shifts below then
        // write it low byte first.
        std::memcpy(&u, &x, 8);
        for (int i = 0; i < 8; ++i) byte(uint8_t(u >> (8 * i)));
        return *this;
    }
    // A 16-bit length followed by the bytes, with no terminator: "AB" becomes 02 00 41 42.
    Code& text(std::string_view s) {
        word(uint16_t(s.size()));
        for (char c : s) byte(uint8_t(c));
        return *this;
    }
    // The column is stored from 0 in one byte and the row from 1 in a word, so column 2, row 3
    // becomes 01 03 00. Column 256 is the last that fits.
    Code& cellOperand(int column, int row) { return byte(uint8_t(column - 1)).word(uint16_t(row)); }
    // Both columns come before both rows, unlike the order of the arguments: (1, 1, 2, 2) becomes
    // 00 01 01 00 02 00.
    Code& rangeOperand(int c1, int r1, int c2, int r2) {
        return byte(uint8_t(c1 - 1)).byte(uint8_t(c2 - 1)).word(uint16_t(r1)).word(uint16_t(r2));
    }

    // The named operations.
    Code& integer(int n) { return op(5).word(uint16_t(n)); }
    // For values beyond the 16 bits that integer() keeps; 70000 would come out there as 4464.
    Code& longer(int32_t n) { return op(7).i32(n); }
    Code& real(double x) { return op(0).f64(x); }
    Code& str(std::string_view s) { return op(6).text(s); }
    Code& cell(int column, int row) { return op(1).cellOperand(column, row); }
    Code& range(int c1, int r1, int c2, int r2) { return op(2).rangeOperand(c1, r1, c2, r2); }
    // Nothing adds this word by itself, so a test that wants closed code has to call it last.
    Code& end() { return op(508); }

    // Copies the bytes as they are, including an end word if the other piece has one.
    Code& append(const Code& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }
    size_t size() const { return bytes_.size(); }
    // A view of the vector's own storage. Take it once the code is complete, because a later write
    // may move the bytes, and keep this object alive while the view is in use.
    std::span<const uint8_t> span() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// A worksheet in a map. Labels may stand for a run of rows.
class MapWorksheet : public FormulaWorksheet {
  public:
    // `kind` decides which of number, whole and text counts; the others keep their defaults.
    // `rows` is the length of the run downwards from the row in the map key.
    struct Cell {
        CellContent::Kind kind = CellContent::Kind::kBlank;
        double number = 0;
        int32_t whole = 0;
        std::string text;
        int rows = 1;
    };

    MapWorksheet& number(int c, int r, double x) {
        return put(c, r, {CellContent::Kind::kNumber, x, 0, {}, 1});
    }
    MapWorksheet& whole(int c, int r, int32_t n) {
        return put(c, r, {CellContent::Kind::kWhole, 0, n, {}, 1});
    }
    // With `rows` 3 at row 5, one entry stands for rows 5 to 7. No other cell should be put inside
    // the run, since find() looks only at the nearest entry at or above a row.
    MapWorksheet& label(int c, int r, std::string s, int rows = 1) {
        return put(c, r, {CellContent::Kind::kText, 0, 0, std::move(s), rows});
    }
    MapWorksheet& err(int c, int r) { return put(c, r, {CellContent::Kind::kErr, 0, 0, {}, 1}); }
    MapWorksheet& na(int c, int r) { return put(c, r, {CellContent::Kind::kNA, 0, 0, {}, 1}); }
    // A record that exists for its format only.
    MapWorksheet& blank(int c, int r) { return put(c, r, {}); }
    MapWorksheet& name(std::string n, RangeValue r) {
        names[std::move(n)] = r;
        return *this;
    }

    // Keys sort by column, then row, so the entry before upper_bound is the last one at or before
    // (c, r). It may belong to an earlier column or end too soon, hence both checks. A label in
    // rows 5 to 7 is found for row 7 but not for row 8.
    const Cell* find(int c, int r) const {
        auto it = cells.upper_bound({c, r});
        if (it == cells.begin()) return nullptr;
        --it;
        if (it->first.first != c || r >= it->first.second + it->second.rows) return nullptr;
        return &it->second;
    }

    void pushCellValue(ValueStack& s, int c, int r) override {
        // Counted before the lookup, so reading a cell that is not there counts too. Such a cell
        // gives a small 0, just like a blank record.
        ++reads;
        const Cell* cell = find(c, r);
        if (!cell) {
            s.pushSmall(0);
            return;
        }
        switch (cell->kind) {
            case CellContent::Kind::kBlank:
                s.pushSmall(0);
                break;
            case CellContent::Kind::kNumber:
                s.pushDouble(cell->number);
                break;
            case CellContent::Kind::kWhole:
                s.pushLong(cell->whole);
                break;
            case CellContent::Kind::kText:
                s.pushText(std::string_view(cell->text));
                break;
            case CellContent::Kind::kErr:
                s.pushErr();
                break;
            case CellContent::Kind::kNA:
                s.pushNA();
                break;
        }
    }
    void visitRange(const RangeValue& r, CellVisitor& v) override {
        ++rangeVisits;
        // Goes through the cells column by column with rows ascending. Blank records are visited,
        // but positions without a record are not, and `reads` stays unchanged.
        for (const auto& [key, cell] : cells) {
            auto [c, row] = key;
            if (c < r.firstColumn || c > r.lastColumn) continue;
            // Cuts a run to the rows inside the range: a label in rows 5 to 7 against rows 6 to 20
            // is reported once, at row 6 with 2 rows.
            int first = std::max<int>(row, r.firstRow);
            int last = std::min<int>(row + cell.rows - 1, r.lastRow);
            if (first > last) continue;
            CellContent content;
            content.kind = cell.kind;
            content.number = cell.number;
            content.whole = cell.whole;
            content.text = cell.text;
            content.column = c;
            content.row = first;
            content.rows = last - first + 1;
            v.visit(content);
        }
    }
    // Reads the entry without popping it. Small and long values are both kept as whole numbers, so
    // a stored small comes back from pushCellValue as a long. Tags without a case of their own,
    // such as a range, are stored as ERR.
    void storeValue(int c, int r, const ValueStack& s, int level) override {
        Cell cell;
        switch (s.tagAt(level)) {
            case ValueTag::kSmall:
                cell = {CellContent::Kind::kWhole, 0, s.smallAt(level), {}, 1};
                break;
            case ValueTag::kLong:
                cell = {CellContent::Kind::kWhole, 0, s.longAt(level), {}, 1};
                break;
            case ValueTag::kDouble:
                cell = {CellContent::Kind::kNumber, s.doubleAt(level), 0, {}, 1};
                break;
            case ValueTag::kText:
                cell = {CellContent::Kind::kText, 0, 0, std::string(s.textAt(level)), 1};
                break;
            case ValueTag::kNA:
                cell.kind = CellContent::Kind::kNA;
                break;
            default:
                cell.kind = CellContent::Kind::kErr;
                break;
        }
        put(c, r, cell);
    }
    // `lastRow` when set, else the last row that holds a cell.
    int lastRowInUse() override {
        // `lastRow` starts at 8192, so the cells are searched only after a test has set it to 0 or
        // less. An empty map then gives row 1.
        if (lastRow > 0) return lastRow;
        int last = 1;
        for (const auto& [at, c] : cells) last = std::max(last, at.second + c.rows - 1);
        return last;
    }
    bool parseReference(std::string_view text, RangeValue& range) override {
        // Names are tried first, so a name spelled like an address wins over the address. The
        // match is exact, including case.
        auto it = names.find(std::string(text));
        if (it != names.end()) {
            range = it->second;
            return true;
        }
        CellRange r;
        // `range` is left untouched when the text is neither a name nor a reference within 256
        // columns and 8192 rows.
        if (!parseRangeText(text, ReferenceLimits{256, 8192, false}, &r)) return false;
        range = {uint16_t(r.first.column), uint16_t(r.first.row), uint16_t(r.last.column),
                 uint16_t(r.last.row)};
        return true;
    }

    std::map<std::pair<int, int>, Cell> cells;
    std::map<std::string, RangeValue> names;
    int lastRow = 8192;
    int reads = 0;
    int rangeVisits = 0;

  private:
    // Replaces the whole entry at this key, so the text and run length of an earlier cell do not
    // survive.
    MapWorksheet& put(int c, int r, Cell cell) {
        cells[{c, r}] = std::move(cell);
        return *this;
    }
};

// The top entry as kind and value: "S:1" (16-bit), "L:32768", "D:3.5",
// "T:abc", "ERR", "NA", "R:A1..B2" as column and row numbers.
inline std::string describeTop(const ValueStack& s) {
    if (s.level() == 0) return "(empty)";
    // Levels count from 1, so the level count is also the number of the top entry. That is why the
    // empty stack is handled first.
    int t = s.level();
    char buf[64];
    switch (s.tagAt(t)) {
        case ValueTag::kSmall:
            return "S:" + std::to_string(s.smallAt(t));
        case ValueTag::kLong:
            return "L:" + std::to_string(s.longAt(t));
        case ValueTag::kDouble:
            // Fifteen digits hide rounding in the last bits, so 0.1 + 0.2 reads "D:0.3".
            std::snprintf(buf, sizeof buf, "D:%.15g", s.doubleAt(t));
            return buf;
        case ValueTag::kText:
            return "T:" + std::string(s.textAt(t));
        case ValueTag::kNA:
            return "NA";
        case ValueTag::kErr:
            return "ERR";
        case ValueTag::kRange: {
            RangeValue r = s.rangeAt(t);
            // Column before row in each corner, so A1..B2 gives "R:1,1..2,2".
            std::snprintf(buf, sizeof buf, "R:%d,%d..%d,%d", r.firstColumn, r.firstRow,
                          r.lastColumn, r.lastRow);
            return buf;
        }
        default:
            return "?";
    }
}

}  // namespace tarvo::testing
