#include "formula/functions_database.h"

#include <cmath>
#include <string>

#include "core/ascii.h"
#include "formula/opcodes.h"

namespace tarvo {

namespace {

bool startsInWorksheet(const RangeValue& r) {
    return r.firstColumn >= 1 && r.firstRow >= 1;
}

// The rows of the input that hold records; criterion references into them
// follow the record being tested. The field-name row stays fixed.
RangeValue recordBlock(const RangeValue& input) {
    return {input.firstColumn, uint16_t(input.firstRow + 1), input.lastColumn, input.lastRow};
}

bool inside(const RangeValue& r, int column, int row) {
    return column >= r.firstColumn && column <= r.lastColumn && row >= r.firstRow &&
           row <= r.lastRow;
}

// The row-relative form of a reference opcode, or the opcode itself.
Opcode rowRelativeForm(Opcode o) {
    if (o == op::kCell || o == op::kCellForm256 || o == op::kCellForm265)
        return op::kCellRowRelative;
    if (o >= op::kCellOperatorBase + op::kNegate && o <= op::kCellOperatorBase + op::kConcat &&
        o != op::kCellOperatorBase + op::kUnaryPlus)
        return o - op::kCellOperatorBase + op::kCellRowRelativeOperatorBase;
    switch (o) {
        case op::kSubtractReversedCell:
            return op::kSubtractReversedCellRowRelative;
        case op::kDivideReversedCell:
            return op::kDivideReversedCellRowRelative;
        case op::kPowerReversedCell:
            return op::kPowerReversedCellRowRelative;
        case op::kRange:
            return op::kRangeRowRelative;
        case op::kDatabaseInputRange:
            return op::kDatabaseInputRangeRowRelative;
        case op::kDatabaseCriteriaRange:
            return op::kDatabaseCriteriaRangeRowRelative;
        default:
            return o;
    }
}

class CodeWriter {
  public:
    void word(uint16_t w) {
        uint8_t b[2];
        writeWord(b, w);
        bytes.insert(bytes.end(), b, b + 2);
    }
    void cell(Opcode opcode, int column, int row) {
        word(opcode);
        uint8_t b[3];
        writeCellOperand(b, column, row);
        bytes.insert(bytes.end(), b, b + 3);
    }
    void number(double x) {
        if (x == std::trunc(x) && x >= -32768 && x <= 32767) {
            word(op::kInt);
            word(static_cast<uint16_t>(static_cast<int16_t>(x)));
        } else if (x == std::trunc(x) && x >= -2147483648.0 && x <= 2147483647.0) {
            word(op::kLong);
            uint8_t b[4];
            writeInt32(b, static_cast<int32_t>(x));
            bytes.insert(bytes.end(), b, b + 4);
        } else {
            word(op::kReal);
            uint8_t b[8];
            writeDouble(b, x);
            bytes.insert(bytes.end(), b, b + 8);
        }
    }
    void text(std::string_view s) {
        word(op::kStr);
        word(static_cast<uint16_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // A link with its distance word still open; returns where to patch.
    size_t link(Opcode opcode) {
        word(opcode);
        word(0);
        return bytes.size();
    }
    // Makes the link whose operand ends at `end` reach the current end.
    bool patch(size_t end) {
        size_t distance = bytes.size() - end;
        if (distance > 0xFFFF) return false;
        writeWord(&bytes[end - 2], static_cast<uint16_t>(distance));
        return true;
    }

    std::vector<uint8_t> bytes;
};

// The criterion a label makes when the field's first record is not a label:
// see the rule in compileCell.
enum class LabelTest { kTextMatch, kNumberEquality };

}  // namespace

bool fieldNamesEqual(const ListItem& a, const ListItem& b) {
    if (a.kind == ItemKind::kText && b.kind == ItemKind::kText) {
        if (a.text.size() != b.text.size()) return false;
        for (size_t i = 0; i < a.text.size(); ++i)
            if (upperCase(a.text[i]) != upperCase(b.text[i])) return false;
        return true;
    }
    auto numeric = [](const ListItem& x) { return x.isNumeric() ? x.number : 0.0; };
    return numeric(a) == numeric(b);
}

bool textPatternMatches(std::string_view field, std::string_view pattern) {
    if (field.empty() || pattern.empty()) return false;
    bool invert = false;
    if (pattern.front() == '~') {
        invert = true;
        pattern.remove_prefix(1);
    }
    bool match = true;
    size_t i = 0;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == '*') break;  // the rest of the field matches
        if (i >= field.size() || (pattern[i] != '?' && pattern[i] != upperCase(field[i]))) {
            match = false;
            break;
        }
    }
    if (match && i == pattern.size() && i != field.size()) match = false;
    return match != invert;
}

std::optional<std::vector<uint8_t>> rowRelativeCopy(std::span<const uint8_t> code,
                                                    const RangeValue& records) {
    std::vector<uint8_t> out;
    FormulaWalker walker(code);
    CodeStep step;
    bool ended = false;
    while (walker.next(step)) {
        const Opcode o = step.opcode;
        if (o == op::kEnd || o == op::kChainEnd || o == op::kFormulaHead ||
            o == op::kFormulaHeadInteger || o == op::kFormulaHeadAtRecord ||
            o == op::kFormulaHeadIntegerAtRecord) {
            ended = true;
            break;
        }
        Opcode copied = o;
        const OperandKind kind = opcodeInfo(o).operand;
        if (kind == OperandKind::kCell) {
            CellOperand c = readCellOperand(step.operand);
            if (inside(records, c.column, c.row)) copied = rowRelativeForm(o);
        } else if (kind == OperandKind::kRange && rowRelativeForm(o) != o) {
            RangeOperand r = readRangeOperand(step.operand);
            if (r.lastRow > 0 && inside(records, r.firstColumn, r.firstRow) &&
                inside(records, r.lastColumn, r.lastRow))
                copied = rowRelativeForm(o);
        }
        uint8_t w[2];
        writeWord(w, copied);
        out.insert(out.end(), w, w + 2);
        out.insert(out.end(), step.operand, step.operand + step.operandLength);
    }
    // Code that runs off its end without END is damaged.
    if (!ended || walker.faulted()) return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> compileCriteria(const RangeValue& input,
                                                    const RangeValue& criteria,
                                                    const CriteriaSources& sources) {
    if (!startsInWorksheet(input) || !startsInWorksheet(criteria)) return std::nullopt;
    CellSource& cells = sources.cells;
    const int firstRecordRow = input.firstRow + 1;

    // The input column of a criterion's field: the leftmost field name equal
    // to the criterion's. A blank field name names no field.
    auto fieldColumn = [&](int criteriaColumn) -> std::optional<int> {
        ListItem name = cells.cellAt(criteriaColumn, criteria.firstRow);
        if (name.isBlank()) return std::nullopt;
        for (int c = input.firstColumn; c <= input.lastColumn; ++c) {
            ListItem field = cells.cellAt(c, input.firstRow);
            if (!field.isBlank() && fieldNamesEqual(name, field)) return c;
        }
        return std::nullopt;
    };

    CodeWriter code;
    std::vector<size_t> rowLinks;  // "or" links, all reaching the end
    bool any = false;
    for (int row = criteria.firstRow + 1; row <= criteria.lastRow; ++row) {
        std::vector<size_t> cellLinks;  // "and" links, reaching this row's end
        bool rowHasCriteria = false;
        for (int column = criteria.firstColumn; column <= criteria.lastColumn; ++column) {
            std::span<const uint8_t> formula;
            if (sources.formulas) formula = sources.formulas->formulaOf(column, row);
            ListItem criterion = cells.cellAt(column, row);
            if (formula.empty() && criterion.isBlank()) continue;

            if (rowHasCriteria)
                cellLinks.push_back(code.link(op::kCriteriaAnd));
            else if (any)
                rowLinks.push_back(code.link(op::kCriteriaOr));
            rowHasCriteria = any = true;

            if (!formula.empty()) {
                auto copy = rowRelativeCopy(formula, recordBlock(input));
                if (!copy || copy->empty()) return std::nullopt;
                code.bytes.insert(code.bytes.end(), copy->begin(), copy->end());
                continue;
            }
            auto field = fieldColumn(column);
            if (!field) return std::nullopt;
            code.cell(op::kCellRowRelative, *field, firstRecordRow);
            if (criterion.isNumeric()) {
                code.number(criterion.number);
                code.word(op::kEqual);
            } else if (criterion.kind == ItemKind::kText) {
                // A label criterion is a text pattern when the field's first
                // record holds a label or nothing readable. When it holds a
                // number (or ERR / NA), a label that reads as a number - a
                // value typed with a label prefix - tests the field for that
                // number; any other label stays a text pattern, which matches
                // the records whose field is text.
                ListItem sample = cells.cellAt(*field, firstRecordRow);
                std::optional<double> asNumber;
                if (sample.kind != ItemKind::kText && !sample.isBlank() && sources.readNumber)
                    asNumber = sources.readNumber(criterion.text);
                if (asNumber) {
                    code.number(*asNumber);
                    code.word(op::kEqual);
                } else {
                    std::string pattern = criterion.text;
                    for (char& ch : pattern) ch = upperCase(ch);
                    code.text(pattern);
                    code.word(op::kTextMatch);
                }
            } else {
                // An ERR or NA criterion value: the test is that value, which
                // matches no record.
                code.word(criterion.kind == ItemKind::kNa ? op::kFnNa : op::kFnErr);
            }
        }
        if (!rowHasCriteria) {
            // The "or" link opened before this row (if any) has nothing to
            // guard: it was never written, since links open with a criterion.
            continue;
        }
        for (size_t end : cellLinks)
            if (!code.patch(end)) return std::nullopt;
    }
    if (!any) {
        code.word(op::kInt);
        code.word(1);
    }
    for (size_t end : rowLinks)
        if (!code.patch(end)) return std::nullopt;
    // The last criterion's value becomes a truth value as the linked ones do.
    code.word(op::kCriteriaTruth);
    code.word(op::kEnd);
    if (code.bytes.size() > 0xFFFF) return std::nullopt;
    return std::move(code.bytes);
}

std::optional<int> RecordVisit::nextMatch(int offset, int step, const RecordTest& test) const {
    const int n = recordCount();
    if (step != 1 && step != -1) return std::nullopt;
    for (int k = offset + step; k >= 0 && k < n; k += step)
        if (test(k)) return k;
    return std::nullopt;
}

void RecordVisit::forEachMatch(const RecordTest& test,
                               const std::function<void(int offset)>& visit) const {
    const int n = recordCount();
    for (int k = 0; k < n; ++k)
        if (test(k)) visit(k);
}

NumberResult databaseStatistic(ListStatistic statistic, const RangeValue& input, int fieldOffset,
                               CellSource& cells, const RecordTest& test) {
    if (!startsInWorksheet(input) || fieldOffset < 0 ||
        fieldOffset > input.lastColumn - input.firstColumn)
        return NumberResult::err();
    ListAccumulator accumulator(statistic);
    RecordVisit visit(input);
    visit.forEachMatch(test, [&](int k) {
        accumulator.addCell(cells.cellAt(input.firstColumn + fieldOffset, visit.rowOfRecord(k)));
    });
    return accumulator.result();
}

}  // namespace tarvo
