#include "formula/formula_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "formula/opcodes.h"
#include "store/cell_address.h"
#include "values/number_text.h"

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
    // The text starts with a prefix operator (#NOT#, -, + or a negative
    // number) that governs all of it.
    bool prefix = false;
    // The lowest precedence of a prefix operator whose operand reaches the
    // end of the text: an operator written after the text that binds
    // tighter would be taken into that operand.
    int open = kAtom;
    std::vector<std::string> arguments;  // kList
    // The value stack the item's code needs, counted as the parser counts
    // it when it decides which operand's code comes first; -1 for code the
    // parser does not make (fused forms), where no order may be changed.
    int depth = -1;
};

Item itemOf(Item::Kind kind, std::string text) {
    Item item;
    item.kind = kind;
    item.text = std::move(text);
    return item;
}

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
    std::string reference(const CellRange& range) const;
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

// Parentheses only where the parser would group otherwise. A prefix
// operator after a binary one needs none: the parser applies it first to
// whatever follows. What follows it later must not bind tighter, though.
Item binary(Opcode o, const Item& left, const Item& right) {
    const int p = precedenceOf(o);
    const bool wrapLeft = left.precedence < p || left.open < p;
    const bool wrapRight = !right.prefix && right.precedence <= p;
    Item r;
    r.text = wrap(left, wrapLeft) + opcodeInfo(o).name + wrap(right, wrapRight);
    r.precedence = p;
    r.open = wrapRight ? kAtom : right.open;
    return r;
}

// The operator the parser uses when it places the right operand's code
// first, for the operators where that is an operator of its own.
std::optional<Opcode> mirrorOf(Opcode o) {
    switch (o) {
        case op::kAdd:
        case op::kMultiply:
        case op::kEqual:
        case op::kNotEqual:
        case op::kAnd:
        case op::kOr:
            return o;
        case op::kLess:
            return op::kGreater;
        case op::kGreater:
            return op::kLess;
        case op::kLessEqual:
            return op::kGreaterEqual;
        case op::kGreaterEqual:
            return op::kLessEqual;
        default:
            return std::nullopt;
    }
}

// Two operands in the order of their code. The parser puts the deeper one's
// code first, so when `below` is the deeper one the text may name the
// operands either way round; the shorter text wins.
Item binaryInCodeOrder(Opcode o, const Item& below, const Item& top) {
    Item r = binary(o, below, top);
    const auto mirror = mirrorOf(o);
    if (mirror && below.depth >= 0 && top.depth >= 0 && below.depth > top.depth) {
        Item other = binary(*mirror, top, below);
        if (other.text.size() < r.text.size()) r = std::move(other);
    }
    r.depth = below.depth < 0 || top.depth < 0 ? -1 : std::max(below.depth, 1 + top.depth);
    return r;
}

Item unary(Opcode o, const Item& operand) {
    const int p = precedenceOf(o);
    const bool wrapOperand = !operand.prefix && operand.precedence < p;
    Item r;
    r.text = std::string(o == op::kNot      ? "#NOT#"
                         : o == op::kNegate ? "-"
                                            : "+") +
             wrap(operand, wrapOperand);
    r.precedence = p;
    r.prefix = true;
    r.open = std::min(p, wrapOperand ? kAtom : operand.open);
    r.depth = operand.depth;
    return r;
}

// A negative number reads as negation applied to its digits.
void markNegative(Item& item) {
    item.precedence = item.open = precedenceOf(op::kNegate);
    item.prefix = true;
}

std::string Decompiler::reference(const CellRange& range) const {
    std::string text = cellText(range.first.column, range.first.row);
    if (range.first.column != range.last.column || range.first.row != range.last.row)
        text += ".." + cellText(range.last.column, range.last.row);
    if (!options_.rangeName) return text;
    std::string name = options_.rangeName(range);
    // Only a name the parser reads as one token, and never one that could
    // read as a number.
    const bool usable = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                        std::all_of(name.begin(), name.end(), [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                        });
    return usable && name.size() < text.size() ? name : text;
}

// The shortest text of a number that reads back as exactly that number. The
// shortest digits come from the library; where the point and the exponent
// go is ours: "1E9" is shorter than "1000000000", ".5" than "0.5", "1E-7"
// than "1e-07". Every candidate is read back the way the parser reads it.
std::string Decompiler::number(double x) const {
    const bool negative = std::signbit(x);
    const double magnitude = std::fabs(x);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(end - buf));
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;  // of the first digit
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int n = int(digits.size());
    const std::string point(1, options_.decimalPoint);

    std::vector<std::string> candidates;
    if (exponent >= n - 1) {
        candidates.push_back(digits + std::string(size_t(exponent - n + 1), '0'));
    } else if (exponent >= 0) {
        candidates.push_back(digits.substr(0, size_t(exponent) + 1) + point +
                             digits.substr(size_t(exponent) + 1));
    } else {
        candidates.push_back(point + std::string(size_t(-exponent - 1), '0') + digits);
    }
    if (exponent - n + 1 != 0)
        candidates.push_back(digits + "E" + std::to_string(exponent - n + 1));
    if (n > 1)
        candidates.push_back(digits.substr(0, 1) + point + digits.substr(1) + "E" +
                             std::to_string(exponent));
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });

    FormatSettings settings;
    settings.decimalPoint = options_.decimalPoint;
    settings.thousandsSeparator = options_.decimalPoint == ',' ? '.' : ',';
    for (const std::string& text : candidates) {
        std::optional<TextNumber> back = valueText(text, settings);
        if (back && back->value == magnitude) return negative ? "-" + text : text;
    }
    // The library's own form reads back in any case that matters.
    auto [end2, ec2] = std::to_chars(buf, buf + sizeof buf, x);
    std::string s(buf, end2);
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
            if (x < 0) markNegative(item);
            break;
        }
        case OperandKind::kInt16:
            item.text = number(readInt16(operand));
            if (readInt16(operand) < 0) markNegative(item);
            break;
        case OperandKind::kInt32:
            item.text = number(readInt32(operand));
            if (readInt32(operand) < 0) markNegative(item);
            break;
        case OperandKind::kString:
            item.text = quoted(
                std::string_view(reinterpret_cast<const char*>(operand + 2), size_t(length - 2)));
            break;
        case OperandKind::kCell: {
            CellOperand c = readCellOperand(operand);
            if (c.row >= 1)
                item.text = reference(CellRange::single({int16_t(c.column), int16_t(c.row)}));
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
            item.depth = 1;
            stack.push_back(std::move(item));
            return true;
        }
        case op::kDeletedCell:
            stack.push_back(itemOf(Item::Kind::kValue, "@ERR"));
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
            item.depth = 0;
            item.text = reference({{int16_t(r.firstColumn), int16_t(r.firstRow)},
                                   {int16_t(r.lastColumn), int16_t(r.lastRow)}});
            stack.push_back(std::move(item));
            return true;
        }
        case op::kIndirectRange:
        case op::kIndirectInputRange:
        case op::kIndirectCriteriaRange: {
            Item x;
            if (!pop(stack, Item::Kind::kValue, &x)) return false;
            stack.push_back(itemOf(Item::Kind::kRange, "@@(" + x.text + ")"));
            return true;
        }
        case op::kListStart:
        case op::kListStartMax:
        case op::kListStartMin:
            stack.push_back(itemOf(Item::Kind::kList, {}));
            stack.back().depth = 1;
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
        Item& list = stack.back();
        list.arguments.push_back(arg.text);
        // Each argument goes into the accumulator before the next runs.
        const int argDepth = o <= op::kAccumulateCellVar ? -1 : arg.depth;
        list.depth = list.depth < 0 || argDepth < 0 ? -1 : std::max(list.depth, argDepth);
        return true;
    }
    if (o >= op::kFirstFunction && o <= op::kLastFunction) return function(o, stack);

    // Operators and their variants.
    const Opcode base = info.base;
    if (base == kNoOpcode) return false;
    if (base >= op::kFirstFunction) {  // @ATAN2, @MOD, @ROUND with their arguments exchanged
        if (stack.size() < 2) return false;
        std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
        if (!function(base, stack)) return false;
        stack.back().depth = -1;
        return true;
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
        Item r = unary(base, x);
        if (info.form & kFormInlineRight) r.depth = -1;
        stack.push_back(std::move(r));
        return true;
    }
    if (!(info.form & (kFormInlineRight | kFormInlineLeft | kFormReversed))) {
        Item top, below;
        if (!pop(stack, Item::Kind::kValue, &top) || !pop(stack, Item::Kind::kValue, &below))
            return false;
        stack.push_back(binaryInCodeOrder(base, below, top));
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
    Item r = binary(base, left, right);
    // The parser's own reversed forms: the right operand was the deeper.
    if (!(info.form & (kFormInlineRight | kFormInlineLeft)) && left.depth >= 0 && right.depth >= 0)
        r.depth = std::max(right.depth, 1 + left.depth);
    stack.push_back(std::move(r));
    return true;
}

bool Decompiler::function(Opcode fn, std::vector<Item>& stack) {
    const OpcodeInfo& info = opcodeInfo(fn);
    std::vector<std::string> args;
    int depth = -1;
    if (info.argumentCount == kVariableArguments) {
        if (fn == op::kFnApp) return false;
        Item list;
        if (!pop(stack, Item::Kind::kList, &list) || list.arguments.empty()) return false;
        args = std::move(list.arguments);
        depth = list.depth;
    } else {
        // Code order of the arguments, as the parser lays them out, and which
        // are ranges: textOrder[i] is the code position of text argument i.
        std::vector<int> textOrder(info.argumentCount);
        std::vector<bool> isRange(info.argumentCount, false);
        for (int i = 0; i < info.argumentCount; ++i) {
            const int written =
                i < int(info.layout.codeOrder.size()) ? info.layout.codeOrder[i] : i;
            if (written >= info.argumentCount) return false;
            textOrder[written] = i;
            isRange[i] = i < int(info.layout.codeOrder.size()) && info.layout.isRange(i);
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
        // The arguments run one after another; each value stays.
        depth = 1;
        int level = 0;
        for (int i = 0; i < n && depth >= 0; ++i) {
            if (inCode[i].depth < 0) depth = -1;
            depth = depth < 0 ? -1 : std::max(depth, level + inCode[i].depth);
            if (!isRange[i]) ++level;
        }
    }
    Item r;
    r.depth = depth;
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
    stack.push_back(itemOf(Item::Kind::kValue, text + ")"));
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
    if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '"')
        text = "+" + text;
    return text;
}

}  // namespace tarvo
