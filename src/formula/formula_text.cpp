#include "formula/formula_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "formula/opcodes.h"
#include "store/cell_address.h"

namespace tarvo {
namespace {

// Binding strength of what an item's text ends up as: atoms and calls bind
// tightest; otherwise the precedence of its outermost operator.
constexpr int kAtom = 9;

int precedenceOf(Opcode o) {
    const int p = operatorPrecedence(o);
    return p ? p : kAtom;
}

struct Item {
    enum class Kind : uint8_t { kValue, kRange, kList };
    Kind kind = Kind::kValue;
    std::string text;
    int precedence = kAtom;
    std::vector<std::string> arguments;  // kList
};

std::string cellText(int column, int row) {
    return columnLetters(column) + std::to_string(row);
}

class Decompiler {
  public:
    explicit Decompiler(const FormulaTextOptions& options) : options_(options) {}

    // Turns code[begin, end) into items on `stack`. With `untilEnd` the code
    // must reach END before `end`.
    bool run(std::span<const uint8_t> code, size_t begin, size_t end, bool untilEnd,
             std::vector<Item>& stack, int nesting);

  private:
    bool step(Opcode o, const uint8_t* operand, int length, std::vector<Item>& stack);
    bool choose(std::span<const uint8_t> code, size_t at, int length, size_t end,
                std::vector<Item>& stack, size_t* next, int nesting);
    bool function(Opcode fn, std::vector<Item>& stack);

    std::string number(double x) const;
    Item inlineOperand(const OpcodeInfo& info, const uint8_t* operand, int length) const;

    const FormulaTextOptions& options_;
};

std::string quoted(std::string_view s) {
    std::string t = "\"";
    for (char c : s) {
        t += c;
        if (c == '"') t += '"';
    }
    return t + "\"";
}

bool pop(std::vector<Item>& stack, Item::Kind kind, Item* out) {
    if (stack.empty() || stack.back().kind != kind) return false;
    *out = std::move(stack.back());
    stack.pop_back();
    return true;
}

std::string wrap(const Item& item, bool parenthesise) {
    return parenthesise ? "(" + item.text + ")" : item.text;
}

Item binary(Opcode o, const Item& left, const Item& right) {
    const int p = precedenceOf(o);
    Item r;
    r.text =
        wrap(left, left.precedence < p) + opcodeInfo(o).name + wrap(right, right.precedence <= p);
    r.precedence = p;
    return r;
}

Item unary(Opcode o, const Item& operand) {
    const int p = precedenceOf(o);
    Item r;
    r.text = std::string(o == op::kNot      ? "#NOT#"
                         : o == op::kNegate ? "-"
                                            : "+") +
             wrap(operand, operand.precedence < p);
    r.precedence = p;
    return r;
}

std::string Decompiler::number(double x) const {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
    std::string s(buf, end);
    for (char& c : s) {
        if (c == '.') c = options_.decimalPoint;
    }
    return s;
}

Item Decompiler::inlineOperand(const OpcodeInfo& info, const uint8_t* operand, int length) const {
    Item item;
    switch (info.operand) {
        case OperandKind::kReal: {
            double x = readDouble(operand);
            item.text = number(x);
            if (!std::isfinite(x)) item.text.clear();
            if (x < 0) item.precedence = precedenceOf(op::kNegate);
            break;
        }
        case OperandKind::kInt16:
            item.text = std::to_string(readInt16(operand));
            if (readInt16(operand) < 0) item.precedence = precedenceOf(op::kNegate);
            break;
        case OperandKind::kInt32:
            item.text = std::to_string(readInt32(operand));
            if (readInt32(operand) < 0) item.precedence = precedenceOf(op::kNegate);
            break;
        case OperandKind::kString:
            item.text = quoted(
                std::string_view(reinterpret_cast<const char*>(operand + 2), size_t(length - 2)));
            break;
        case OperandKind::kCell: {
            CellOperand c = readCellOperand(operand);
            if (c.row >= 1) item.text = cellText(c.column, c.row);
            break;
        }
        default:
            break;
    }
    return item;  // an empty text: nothing a formula can say
}

bool Decompiler::run(std::span<const uint8_t> code, size_t begin, size_t end, bool untilEnd,
                     std::vector<Item>& stack, int nesting) {
    if (nesting > 200) return false;
    size_t pos = begin;
    while (pos < end) {
        if (end - pos < 2) return false;
        const Opcode o = readWord(code.data() + pos);
        const uint8_t* operand = code.data() + pos + 2;
        const int length = operandLength(o, operand, end - pos - 2);
        if (length < 0) return false;
        if (o == op::kEnd) return nesting == 0;
        if (o == op::kFnChoose) {
            size_t next = 0;
            if (!choose(code, pos, length, end, stack, &next, nesting)) return false;
            pos = next;
            continue;
        }
        if (!step(o, operand, length, stack)) return false;
        pos += 2 + size_t(length);
    }
    return !untilEnd;
}

bool Decompiler::step(Opcode o, const uint8_t* operand, int length, std::vector<Item>& stack) {
    const OpcodeInfo& info = opcodeInfo(o);
    if (!info.defined || o == op::kSpill || o == op::kCloseParen) return true;
    if (info.form & kFormRecordPosition) return false;

    switch (o) {
        case op::kReal:
        case op::kInt:
        case op::kLong:
        case op::kStr:
        case op::kCell:
        case op::kCellRowRelative:
        case op::kCellForm256:
        case op::kCellForm265: {
            Item item = inlineOperand(info, operand, length);
            if (item.text.empty() && o != op::kStr) return false;
            stack.push_back(std::move(item));
            return true;
        }
        case op::kDeletedCell:
            stack.push_back({Item::Kind::kValue, "@ERR", kAtom, {}});
            return true;
        case op::kRange:
        case op::kDatabaseInputRange:
        case op::kDatabaseCriteriaRange:
        case op::kRangeRowRelative:
        case op::kDatabaseInputRangeRowRelative:
        case op::kDatabaseCriteriaRangeRowRelative: {
            RangeOperand r = readRangeOperand(operand);
            if (r.firstRow < 1 || r.lastRow < 1) return false;
            Item item;
            item.kind = Item::Kind::kRange;
            item.text = cellText(r.firstColumn, r.firstRow);
            if (r.firstColumn != r.lastColumn || r.firstRow != r.lastRow)
                item.text += ".." + cellText(r.lastColumn, r.lastRow);
            stack.push_back(std::move(item));
            return true;
        }
        case op::kIndirectRange:
        case op::kIndirectInputRange:
        case op::kIndirectCriteriaRange: {
            Item x;
            if (!pop(stack, Item::Kind::kValue, &x)) return false;
            stack.push_back({Item::Kind::kRange, "@@(" + x.text + ")", kAtom, {}});
            return true;
        }
        case op::kListStart:
        case op::kListStartMax:
        case op::kListStartMin:
            stack.push_back({Item::Kind::kList, {}, kAtom, {}});
            return true;
        default:
            break;
    }
    if (o >= op::kAccumulateCellSum && o <= op::kAccumulateValueVar) {
        Item arg;
        if (o <= op::kAccumulateCellVar) {
            arg = inlineOperand(info, operand, length);
            if (arg.text.empty()) return false;
        } else if (!pop(stack,
                        o <= op::kAccumulateRangeVar ? Item::Kind::kRange : Item::Kind::kValue,
                        &arg)) {
            return false;
        }
        if (stack.empty() || stack.back().kind != Item::Kind::kList) return false;
        stack.back().arguments.push_back(arg.text);
        return true;
    }
    if (o >= op::kFirstFunction && o <= op::kLastFunction) return function(o, stack);

    // Operators and their variants.
    const Opcode base = info.base;
    if (base == kNoOpcode) return false;
    if (base >= op::kFirstFunction) {  // @ATAN2, @MOD, @ROUND with their arguments exchanged
        if (stack.size() < 2) return false;
        std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
        return function(base, stack);
    }
    if (base < op::kNegate || base > op::kConcat) return false;
    const bool isUnary = base == op::kNegate || base == op::kNot || base == op::kUnaryPlus;
    if (isUnary) {
        Item x;
        if (info.form & kFormInlineRight) {
            x = inlineOperand(info, operand, length);
            if (x.text.empty()) return false;
        } else if (!pop(stack, Item::Kind::kValue, &x)) {
            return false;
        }
        stack.push_back(unary(base, x));
        return true;
    }
    Item left, right;
    if (info.form & (kFormInlineRight | kFormInlineLeft)) {
        Item constant = inlineOperand(info, operand, length);
        if (constant.text.empty() && info.operand != OperandKind::kString) return false;
        Item top;
        if (!pop(stack, Item::Kind::kValue, &top)) return false;
        left = (info.form & kFormInlineLeft) ? constant : top;
        right = (info.form & kFormInlineLeft) ? top : constant;
    } else {
        Item top, below;
        if (!pop(stack, Item::Kind::kValue, &top) || !pop(stack, Item::Kind::kValue, &below))
            return false;
        const bool reversed = info.form & kFormReversed;
        left = reversed ? top : below;
        right = reversed ? below : top;
    }
    stack.push_back(binary(base, left, right));
    return true;
}

bool Decompiler::function(Opcode fn, std::vector<Item>& stack) {
    const OpcodeInfo& info = opcodeInfo(fn);
    std::vector<std::string> args;
    if (info.argumentCount == kVariableArguments) {
        if (fn == op::kFnApp) return false;
        Item list;
        if (!pop(stack, Item::Kind::kList, &list) || list.arguments.empty()) return false;
        args = std::move(list.arguments);
    } else {
        // Code order of the arguments, as the parser lays them out, and which
        // are ranges: textOrder[i] is the code position of text argument i.
        std::vector<int> textOrder;
        std::vector<bool> isRange(info.argumentCount, false);
        switch (fn) {
            case op::kFnVlookup:
            case op::kFnHlookup:
                textOrder = {0, 2, 1};
                isRange[2] = true;
                break;
            case op::kFnNpv:
            case op::kFnIrr:
            case op::kFnCell:
                textOrder = {0, 1};
                isRange[1] = true;
                break;
            case op::kFnIndex:
                textOrder = {2, 0, 1};
                isRange[2] = true;
                break;
            case op::kFnCols:
            case op::kFnRows:
            case op::kFnS:
            case op::kFnN:
                textOrder = {0};
                isRange[0] = true;
                break;
            default:
                if (fn >= op::kFnDsum && fn <= op::kFnDstd) {
                    textOrder = {1, 0, 2};
                    isRange[1] = isRange[2] = true;
                } else {
                    for (int i = 0; i < info.argumentCount; ++i) textOrder.push_back(i);
                }
        }
        const int n = info.argumentCount;
        if (int(stack.size()) < n) return false;
        std::vector<Item> inCode(stack.end() - n, stack.end());
        stack.resize(stack.size() - n);
        for (int i = 0; i < n; ++i) {
            Item::Kind want = isRange[i] ? Item::Kind::kRange : Item::Kind::kValue;
            if (inCode[i].kind != want) return false;
        }
        for (int i : textOrder) args.push_back(inCode[i].text);
    }
    Item r;
    r.text = info.name;
    if (!args.empty()) {
        r.text += '(';
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) r.text += options_.argumentSeparator;
            r.text += args[i];
        }
        r.text += ')';
    }
    // @@ leaves a value where a value is wanted; its range use comes as 304-306.
    stack.push_back(std::move(r));
    return true;
}

bool Decompiler::choose(std::span<const uint8_t> code, size_t at, int length, size_t end,
                        std::vector<Item>& stack, size_t* next, int nesting) {
    Item selector;
    if (!pop(stack, Item::Kind::kValue, &selector)) return false;
    const uint8_t* p = code.data() + at + 2;
    const int n = readWord(p);
    if (n < 1 || length != 2 * (n + 2)) return false;
    std::vector<int> offsets(size_t(n) + 1);
    for (int k = 0; k <= n; ++k) offsets[k] = readWord(p + 2 + 2 * k);
    const size_t area = at + 2 + size_t(length);
    const int size = offsets[n];
    if (area + size_t(size) > end || offsets[0] != 0) return false;
    std::string text = "@CHOOSE(" + selector.text;
    for (int k = 0; k < n; ++k) {
        const int from = offsets[k];
        const int to = k + 1 < n ? offsets[k + 1] - 4 : size;
        if (to < from || to > size) return false;
        if (k + 1 < n && readWord(code.data() + area + size_t(to)) != op::kJumpForward)
            return false;
        std::vector<Item> choice;
        if (!run(code, area + size_t(from), area + size_t(to), false, choice, nesting + 1) ||
            choice.size() != 1 || choice[0].kind != Item::Kind::kValue)
            return false;
        text += options_.argumentSeparator;
        text += choice[0].text;
    }
    stack.push_back({Item::Kind::kValue, text + ")", kAtom, {}});
    *next = area + size_t(size);
    return true;
}

bool isHead(Opcode o) {
    return o == op::kFormulaHead || o == op::kFormulaHeadInteger || o == op::kFormulaHeadAtRecord ||
           o == op::kFormulaHeadIntegerAtRecord;
}

}  // namespace

std::optional<std::string> formulaText(std::span<const uint8_t> code,
                                       const FormulaTextOptions& options) {
    Decompiler d(options);
    std::vector<Item> stack;
    size_t begin = 0;
    size_t end = code.size();
    bool untilEnd = true;
    if (code.size() >= 2 && isHead(readWord(code.data()))) {
        if (code.size() < 7) return std::nullopt;
        const uint16_t word = readWord(code.data() + 5);
        if (word & kHeadSingleReference) {
            if ((word & kHeadReferenceAtRecord) || code.size() < 10) return std::nullopt;
            CellOperand c = readCellOperand(code.data() + 7);
            if (c.row < 1) return std::nullopt;
            return "+" + cellText(c.column, c.row);
        }
        begin = 7;
        end = std::min(code.size(), begin + (word & kHeadLengthMask));
        untilEnd = false;
    }
    if (!d.run(code, begin, end, untilEnd, stack, 0)) return std::nullopt;
    if (stack.size() != 1 || stack[0].kind != Item::Kind::kValue) return std::nullopt;
    std::string text = stack[0].text;
    const char first = text.empty() ? '\0' : text[0];
    if ((first >= 'A' && first <= 'Z') || first == '"') text = "+" + text;
    return text;
}

}  // namespace tarvo
