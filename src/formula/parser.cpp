/*
 * Compiles formula text into a flat run of code words in a fixed-size buffer, with operands placed
 * before the operators that use them. The scan switches between two states, operand expected and
 * operator expected, and fills a stack of code fragments and a stack of pending operators, open
 * parentheses and function calls. Separators, closing parentheses and operators of lower or equal
 * precedence trigger reductions, which join fragments and recompute how much evaluation stack the
 * joined code needs. A reference stays uncompiled until its surroundings show whether a value or a
 * range is wanted. The first error stops the parse, and the output buffer is filled after
 * everything has succeeded.
 */
#include "formula/parser.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/reporter.h"
#include "values/number_text.h"

namespace tarvo {
namespace {

// --- characters

bool isOperatorChar(char c) {
    switch (c) {
        case '#':
        case '&':
        case '(':
        case ')':
        case '*':
        case '+':
        case '-':
        case '/':
        case '<':
        case '=':
        case '>':
        case '^':
            return true;
        default:
            return false;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only the text is folded to upper case, so `word` must be given in upper case. `at` must not
// exceed text.size(), since the unsigned subtraction would otherwise wrap around.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (upperCase(text[at + i]) != word[i]) return false;
    }
    return true;
}

// --- code fragments

enum class FragmentKind : uint8_t {
    kValue,      // code that leaves one value
    kReference,  // a cell or range reference not yet turned into code
    kIndirect,   // code ending with @@: a value, or a range where one is expected
};

// What a piece of code needs from the value stack while it runs, so that the
// whole formula can be refused before it could overflow the stack.
struct StackNeeds {
    int depth = 0;       // levels, its own result included
    int textPeak = 0;    // string-area bytes at the worst moment
    int resultText = 0;  // string-area bytes its result may hold
};

// While `kind` is kReference, `code` is empty and `needs` is zero; toValue() or toRange() fills
// both in. Code that measures or joins fragments has to convert them first.
struct Fragment {
    FragmentKind kind = FragmentKind::kValue;
    std::vector<uint8_t> code;
    CellRange range;  // kReference
    StackNeeds needs;
    int position = 0;  // where its text started (for errors)
};

// A word takes exactly two bytes. The jump distances in makeChoose(), the size estimate in
// checkCodeSize() and the patching of the last word in toRange() all count on that.
void appendWord(std::vector<uint8_t>& code, uint16_t w) {
    appendLittle(code, w);
}

void appendCode(std::vector<uint8_t>& code, const std::vector<uint8_t>& more) {
    code.insert(code.end(), more.begin(), more.end());
}

// Both columns are handed over before both rows, not corner by corner. With the opcode word in
// front, a range reference costs 8 bytes.
void appendRange(std::vector<uint8_t>& code, const CellRange& r) {
    uint8_t b[6];
    writeRangeOperand(b, {r.first.column, r.last.column, r.first.row, r.last.row});
    code.insert(code.end(), b, b + 6);
}

// Three bytes, so a cell reference with its opcode word costs 5 bytes, the figure checkCodeSize()
// uses for a reference that is still uncompiled.
void appendCell(std::vector<uint8_t>& code, int column, int row) {
    uint8_t b[3];
    writeCellOperand(b, column, row);
    code.insert(code.end(), b, b + 3);
}

// A token written like a cell address or a range of two ("E1", "$IW$1",
// "A0..B2"): when it names no cell of the worksheet, it lies outside it.
// What reads as a range name meant: a letter, then at most 14 letters,
// digits or underscores. Anything else the token holds is a syntax error.
bool nameShaped(std::string_view token) {
    if (token.empty() || token.size() > 15 || !isAsciiLetter(token[0])) return false;
    return std::all_of(token.begin(), token.end(),
                       [](char c) { return isAsciiLetter(c) || isDigit(c) || c == '_'; });
}

// Tests the shape alone, not whether the cell exists. "A0..B2" is split at the first dot, the run
// of dots is skipped, and "A0" and "B2" must each pass as a corner. "ABC1" has three letters and
// fails, so readReference() goes on to treat it as a name. "A1." fails because its second corner
// is empty.
bool addressShaped(std::string_view token) {
    auto corner = [](std::string_view t) {
        size_t i = 0, letters = 0, digits = 0;
        if (i < t.size() && t[i] == '$') ++i;
        for (; i < t.size() && isAsciiLetter(t[i]); ++i) ++letters;
        if (i < t.size() && t[i] == '$') ++i;
        for (; i < t.size() && isDigit(t[i]); ++i) ++digits;
        return letters >= 1 && letters <= 2 && digits >= 1 && digits <= 5 && i == t.size();
    };
    const size_t dot = token.find('.');
    if (dot == std::string_view::npos) return corner(token);
    size_t rest = dot;
    while (rest < token.size() && token[rest] == '.') ++rest;
    return corner(token.substr(0, dot)) && corner(token.substr(rest));
}

// Which range form a range argument takes.
enum class RangeUse : uint8_t { kPlain, kDatabaseInput, kDatabaseCriteria };

// --- operators

struct OperatorEntry {
    Opcode opcode;    // 4 for "(", an operator 8-24, or a function 31-121
    int counter;      // "(" -1; functions: separators still allowed
    int operandBase;  // operand count when a function's arguments began
    int position;     // where it stood in the text
};

// A plain range check, so function opcodes have to stay one unbroken run of numbers with no
// operator or parenthesis code among them.
bool isFunction(Opcode o) {
    return o >= op::kFirstFunction && o <= op::kLastFunction;
}
bool isUnary(Opcode o) {
    return o == op::kNegate || o == op::kNot;
}

int precedence(Opcode o) {
    return operatorPrecedence(o);
}

// The operator to use when the right operand's code is placed first.
Opcode mirrored(Opcode o) {
    switch (o) {
        case op::kLessEqual:
            return op::kGreaterEqual;
        case op::kGreaterEqual:
            return op::kLessEqual;
        case op::kLess:
            return op::kGreater;
        case op::kGreater:
            return op::kLess;
        case op::kSubtract:
            return op::kSubtractReversed;
        case op::kDivide:
            return op::kDivideReversed;
        case op::kPower:
            return op::kPowerReversed;
        // Addition, multiplication, equality, #AND# and the like give the same result in either
        // order and keep their opcode. Concatenation lands here too although its order matters, so
        // reduceTop() must not swap its operands.
        default:
            return o;
    }
}

// Separator budget for functions with a variable number of arguments. closeParen() does not ask
// for it to be used up.
constexpr int kVariableCounter = 32000;

// Good for one run: the position, both stacks and the recorded error are never reset. The text is
// held as a view and the context and options by reference, so all three must outlive the parser.
class Parser {
  public:
    Parser(std::string_view text, FormulaContext& context, const ParseOptions& options)
        : text_(text), context_(context), options_(options) {}

    ParseResult run(FormulaBuffer& out);

  private:
    // Each returns false after recording the first error: its position and
    // its kind.
    bool fail(int position, ParseErrorKind kind = ParseErrorKind::kSyntax,
              std::string_view detail = {}) {
        // errorPosition_ doubles as the flag: -1 means no error so far. A later failure while
        // unwinding therefore cannot replace the position or kind of the first one.
        if (errorPosition_ >= 0) return false;
        errorPosition_ = position;
        error_.errorKind = kind;
        error_.errorDetail = detail;
        return false;
    }
    bool failTooComplex(int position) { return fail(position, ParseErrorKind::kTooComplex); }
    // A function given the wrong number of arguments.
    bool failCount(int position, Opcode fn, int expected, bool atLeast = false) {
        // fail() returns false whether or not it recorded anything, so the check is repeated here.
        // Without it the argument count below could be attached to an earlier, unrelated error.
        if (errorPosition_ >= 0) return false;
        fail(position, ParseErrorKind::kArgumentCount, opcodeInfo(fn).name);
        error_.expectedArguments = expected;
        error_.atLeast = atLeast;
        return false;
    }
    ParseResult failed() const {
        ParseResult r = error_;
        r.ok = false;
        r.errorPosition = errorPosition_;
        return r;
    }

    // A semicolon separates arguments whatever the settings say; the context's own separator is
    // accepted beside it.
    bool isSeparator(char c) const { return c == ';' || c == separator_; }
    bool endsToken(char c) const { return isOperatorChar(c) || isSeparator(c); }

    bool readOperand();
    bool readOperator();
    bool readFunction();
    bool readString();
    bool readNumberOrReference();
    bool readReference(size_t start, size_t end);

    bool pushOperand(Fragment f, int position);
    bool pushOperator(Opcode o, int counter, int position);
    bool reduceTop(int position);
    bool reduceOperators(int position, int minimumPrecedence);
    bool separator(int position);
    bool closeParen(int position);
    bool finish();

    bool reduceFunction(const OperatorEntry& fn, int position);
    Fragment makeOrdinary(Opcode fn, std::vector<Fragment>& args, int position, bool* ok);
    Fragment makeList(Opcode fn, std::vector<Fragment>& args);
    Fragment makeChoose(std::vector<Fragment>& args);

    void toValue(Fragment& f) const;
    bool toRange(Fragment& f, RangeUse use) const;
    // Outside criterion parsing the block is ignored and every reference takes the ordinary form.
    bool inBlock(int column, int row) const {
        return options_.criterion && options_.rowRelativeBlock.contains(column, row);
    }
    bool checkLimits(const Fragment& f, int position);
    bool checkCodeSize(int position);

    std::string_view text_;
    FormulaContext& context_;
    const ParseOptions& options_;
    char separator_ = ',';
    char decimalPoint_ = '.';
    size_t pos_ = 0;
    // The scanner's state. Pushing an operand clears it; pushing an operator or passing a
    // separator sets it. A closing parenthesis leaves it false, because the group or call just
    // ended is itself an operand.
    bool expectOperand_ = true;
    int errorPosition_ = -1;
    ParseResult error_;
    std::vector<OperatorEntry> operators_;
    std::vector<Fragment> operands_;
};

ParseResult Parser::run(FormulaBuffer& out) {
    separator_ = context_.argumentSeparator();
    decimalPoint_ = context_.decimalPoint();
    // The length stays 0 until the final copy, so a failed parse hands back an empty formula and
    // leaves the bytes untouched.
    out.length = 0;
    Fragment result;
    // Empty text compiles to the integer constant 0, giving three words, or 6 bytes, once END is
    // added.
    if (text_.empty()) {
        appendWord(result.code, op::kInt);
        appendWord(result.code, 0);
    } else {
        // Each successful step consumes at least one character, which is what guarantees that the
        // loop ends.
        while (pos_ < text_.size()) {
            bool ok = expectOperand_ ? readOperand() : readOperator();
            if (!ok) return failed();
        }
        if (!finish()) return failed();
        result = std::move(operands_.back());
        toValue(result);
    }
    appendWord(result.code, op::kEnd);
    // This is the exact size, END included, and it must be checked before the copy into the fixed
    // buffer.
    if (result.code.size() > size_t(kFormulaBufferSize)) {
        failTooComplex(int(text_.size()));
        return failed();
    }
    std::copy(result.code.begin(), result.code.end(), out.bytes.begin());
    out.length = int(result.code.size());
    ParseResult done;
    done.ok = true;
    return done;
}

// --- the operand-expected state

bool Parser::readOperand() {
    const int at = int(pos_);
    const char c = text_[pos_];
    if (c == '@') return readFunction();
    if (c == '"') return readString();
    // An argument may not be left out: in @SUM(A1,,B1) the second separator arrives while an
    // operand is still expected and is refused here.
    if (isSeparator(c)) return fail(at);
    if (!isOperatorChar(c)) return readNumberOrReference();
    switch (c) {
        // A leading plus produces no code and leaves the state unchanged, so further signs may
        // follow, as in "+-5".
        case '+':
            ++pos_;
            return true;
        // A prefix operator has no left operand, so nothing is reduced before it is pushed. It
        // waits on the stack until a later operator, separator, parenthesis or the end of the text
        // reduces it.
        case '-':
            ++pos_;
            return pushOperator(op::kNegate, 0, at);
        case '(':
            ++pos_;
            // An open parenthesis is kept on the operator stack under the opcode kCloseParen.
            // reduceOperators() stops at it and closeParen() takes it off.
            return pushOperator(op::kCloseParen, -1, at);
        case '#':
            if (startsWithNoCase(text_, pos_, "#NOT#")) {
                pos_ += 5;
                return pushOperator(op::kNot, 0, at);
            }
            return fail(at);
        // A closing parenthesis ends up here as well, so "()" and a call with an empty argument
        // list such as "@SUM()" are refused before any reduction is tried.
        default:
            return fail(at);
    }
}

bool Parser::readFunction() {
    const int at = int(pos_);
    size_t end = pos_ + 1;
    // A name never holds a separator: stopping there keeps "@PI" usable
    // before one, as in @IF(A1,@PI,0).
    while (end < text_.size() && !endsToken(text_[end])) ++end;
    Opcode fn = findFunction(text_.substr(pos_, end - pos_));
    // @APP stands for a function of the application; nothing typed makes one.
    if (fn == kNoOpcode || fn == op::kFnApp) {
        if (end == pos_ + 1) return fail(at);  // "@" alone
        std::string name(text_.substr(pos_, end - pos_));
        for (char& ch : name) ch = upperCase(ch);
        return fail(at, ParseErrorKind::kUnknownFunction, name);
    }
    pos_ = end;
    const uint8_t count = opcodeInfo(fn).argumentCount;
    const bool paren = pos_ < text_.size() && text_[pos_] == '(';
    // A function without arguments is a complete operand: one word that leaves one value. It must
    // be written bare, so "@PI()" is refused at its parenthesis.
    if (count == 0) {
        if (paren) return failCount(int(pos_), fn, 0);
        Fragment f;
        appendWord(f.code, fn);
        f.needs = {1, 0, 0};
        f.position = at;
        return pushOperand(std::move(f), at);
    }
    // The parenthesis must follow the name directly; the error points to the place where it should
    // stand.
    if (!paren) return fail(int(pos_));
    ++pos_;
    // Counts separators, not arguments: a function of three arguments may take two. separator()
    // counts down and refuses one too many, and closeParen() refuses a count that has not reached
    // 0.
    int counter = count == kVariableArguments ? kVariableCounter : count - 1;
    return pushOperator(fn, counter, at);
}

bool Parser::readString() {
    const int at = int(pos_);
    std::string s;
    size_t i = pos_ + 1;
    for (;;) {
        if (i >= text_.size()) return fail(at);
        // A doubled quote stands for one quote inside the text, so "a""b" yields the three
        // characters a"b. A single quote ends the string; running out of text first is an error at
        // the opening quote.
        if (text_[i] == '"') {
            if (i + 1 < text_.size() && text_[i + 1] == '"') {
                s += '"';
                i += 2;
                continue;
            }
            break;
        }
        s += text_[i++];
    }
    pos_ = i + 1;
    // Checked before the length is narrowed to 16 bits for the length word.
    if (s.size() > size_t(kFormulaBufferSize)) return failTooComplex(at);
    Fragment f;
    appendWord(f.code, op::kStr);
    appendWord(f.code, uint16_t(s.size()));
    f.code.insert(f.code.end(), s.begin(), s.end());
    // The code carries the whole string, but the stack need is counted at no more than
    // kTextValueLimit bytes, the most a text value is reckoned to hold.
    const int kept = std::min<int>(int(s.size()), kTextValueLimit);
    f.needs = {1, kept, kept};
    f.position = at;
    return pushOperand(std::move(f), at);
}

bool Parser::readNumberOrReference() {
    const size_t start = pos_;
    const char c = text_[pos_];
    size_t end = pos_;
    if (isDigit(c) || c == decimalPoint_) {
        while (end < text_.size()) {
            char ch = text_[end];
            // A sign right after E or D belongs to the exponent, so "1E-3" is scanned as one token
            // while "1-3" stops at the minus.
            if ((ch == '+' || ch == '-') && end > start) {
                char before = upperCase(text_[end - 1]);
                if (before == 'E' || before == 'D') {
                    ++end;
                    continue;
                }
            }
            if (endsToken(ch)) break;
            ++end;
        }
        double value = 0;
        // Infinities and NaN are turned away here, so they never reach the code as constants.
        if (context_.readNumber(text_.substr(start, end - start), &value) && std::isfinite(value)) {
            Fragment f;
            f.position = int(start);
            f.needs = {1, 0, 0};
            // Picks the shortest form that holds the value exactly: 5 becomes kInt (4 bytes with
            // its opcode), 40000 becomes kLong (6 bytes), and 0.5 or 1E10 becomes kReal (10
            // bytes). The range tests also have to come before the casts, because converting a
            // double that does not fit an integer type is undefined.
            if (value == std::trunc(value) && value >= -32768 && value <= 32767) {
                appendWord(f.code, op::kInt);
                appendWord(f.code, uint16_t(int16_t(value)));
            } else if (value == std::trunc(value) && value >= -2147483648.0 &&
                       value <= 2147483647.0) {
                appendWord(f.code, op::kLong);
                uint8_t b[4];
                writeInt32(b, int32_t(value));
                f.code.insert(f.code.end(), b, b + 4);
            } else {
                appendWord(f.code, op::kReal);
                uint8_t b[8];
                writeDouble(b, value);
                f.code.insert(f.code.end(), b, b + 8);
            }
            pos_ = end;
            return pushOperand(std::move(f), int(start));
        }
        // Not a number: it may still be a reference, as any other token.
    }
    // The scan starts over because the number scan may have run past a sign. If "1E+B2" is not
    // accepted as a number, the token tried as a reference is just "1E".
    end = start;
    while (end < text_.size() && !endsToken(text_[end])) ++end;
    return readReference(start, end);
}

bool Parser::readReference(size_t start, size_t end) {
    std::string_view token = text_.substr(start, end - start);
    CellRange range;
    bool found = parseRangeText(token, context_.referenceLimits(), &range);
    // Addresses are tried before names, so a range name that also reads as a valid address can
    // never be reached. Names are looked up in upper case.
    if (!found) {
        std::string name(token);
        for (char& ch : name) ch = upperCase(ch);
        found = context_.findRangeName(name, &range);
    }
    if (!found) {
        // `messages` may be null. This is the one error the parser also announces directly; the
        // others are reported through the result alone.
        if (options_.messages) options_.messages->showMessage(10);
        const std::string shown = upperCase(token);
        // The address test has to come before the name test: a token such as "E99999" has the
        // shape of both, and would otherwise be reported as an unknown name.
        if (addressShaped(token)) {
            const ReferenceLimits limits = context_.referenceLimits();
            fail(int(start), ParseErrorKind::kOutsideWorksheet, shown);
            error_.lastColumn = limits.lastColumn;
            error_.lastRow = limits.lastRow;
            return false;
        }
        if (nameShaped(token)) return fail(int(start), ParseErrorKind::kUnknownName, shown);
        // The cursor goes to the first character that cannot be part of an
        // address, or to the token when every character could.
        size_t i = 0;
        // Once refused, "AB_1.2" puts the cursor on the underscore, at index 2. In "A1.B" every
        // character could belong to an address, so the cursor goes to the start of the token.
        while (i < token.size() &&
               (isAsciiLetter(token[i]) || isDigit(token[i]) || token[i] == '$' || token[i] == '.'))
            ++i;
        return fail(int(start + (i < token.size() ? i : 0)));
    }
    Fragment f;
    // No code is written yet, because the same text may become a cell value or a range operand.
    // "A1" is a value in "A1+1" but a range when it is a whole argument of a list function.
    f.kind = FragmentKind::kReference;
    f.range = range;
    f.position = int(start);
    pos_ = end;
    return pushOperand(std::move(f), int(start));
}

// --- the operator-expected state

bool Parser::readOperator() {
    const int at = int(pos_);
    const char c = text_[pos_];
    if (isSeparator(c)) {
        ++pos_;
        return separator(at);
    }
    if (c == ')') {
        ++pos_;
        return closeParen(at);
    }
    Opcode o = kNoOpcode;
    size_t length = 1;
    // A NUL stands in for the character after the end, so the two-character operators can be
    // tested without reading past the text.
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    switch (c) {
        case '+':
            o = op::kAdd;
            break;
        case '-':
            o = op::kSubtract;
            break;
        case '*':
            o = op::kMultiply;
            break;
        case '/':
            o = op::kDivide;
            break;
        case '^':
            o = op::kPower;
            break;
        // Only "<=" and ">=" are read as pairs. In "=<" the equals sign is taken alone, and the
        // "<" then fails as an operand.
        case '=':
            o = op::kEqual;
            break;
        case '&':
            o = op::kConcat;
            break;
        case '<':
            if (next == '>') {
                o = op::kNotEqual;
                length = 2;
            } else if (next == '=') {
                o = op::kLessEqual;
                length = 2;
            } else {
                o = op::kLess;
            }
            break;
        case '>':
            if (next == '=') {
                o = op::kGreaterEqual;
                length = 2;
            } else {
                o = op::kGreater;
            }
            break;
        case '#':
            if (startsWithNoCase(text_, pos_, "#AND#")) {
                o = op::kAnd;
                length = 5;
            } else if (startsWithNoCase(text_, pos_, "#OR#")) {
                o = op::kOr;
                length = 4;
            }
            break;
        default:
            break;
    }
    // Two operands in a row stop here: in "(1)(2)" the second "(" arrives where an operator is
    // expected.
    if (o == kNoOpcode) return fail(at);
    // Pending operators that bind as tightly or tighter are finished before the new one is pushed.
    // Equal precedence counts, so operators group to the left: "8-3-2" becomes (8-3)-2, and
    // "2^3^2" becomes (2^3)^2.
    if (!reduceOperators(at, precedence(o))) return false;
    pos_ += length;
    expectOperand_ = true;
    return pushOperator(o, 0, at);
}

// --- stacks

bool Parser::pushOperand(Fragment f, int position) {
    if (int(operands_.size()) >= kParserOperands) return failTooComplex(position);
    operands_.push_back(std::move(f));
    expectOperand_ = false;
    return checkCodeSize(position);
}

bool Parser::pushOperator(Opcode o, int counter, int position) {
    if (int(operators_.size()) >= kParserWorkingLevels) return failTooComplex(position);
    // The current operand count is stored so that a function can later find its arguments. In
    // "2+@MAX(5,7)" one operand is waiting when @MAX is pushed, so its base is 1 and its arguments
    // are entries 1 and 2.
    operators_.push_back({o, counter, int(operands_.size()), position});
    expectOperand_ = true;
    return true;
}

// Reduces operators (never "(" or a function) while the top one binds at
// least as tightly as `minimumPrecedence`; 0 reduces them all.
bool Parser::reduceOperators(int position, int minimumPrecedence) {
    while (!operators_.empty()) {
        Opcode top = operators_.back().opcode;
        // Parentheses and calls fence off what stands before them. In "2*(3+4)" the closing
        // parenthesis reduces the plus and stops here, leaving the multiplication for later. This
        // test must come before the precedence comparison.
        if (top == op::kCloseParen || isFunction(top)) break;
        if (precedence(top) < minimumPrecedence) break;
        if (!reduceTop(position)) return false;
    }
    return true;
}

bool Parser::reduceTop(int position) {
    const Opcode o = operators_.back().opcode;
    operators_.pop_back();
    Fragment result;
    if (isUnary(o)) {
        if (operands_.empty()) return fail(position);
        result = std::move(operands_.back());
        operands_.pop_back();
        toValue(result);
        appendWord(result.code, o);
        // The result replaces the operand in its stack level and is not text, so depth and peak
        // stay as they were.
        result.needs.resultText = 0;
    } else {
        if (operands_.size() < 2) return fail(position);
        Fragment right = std::move(operands_.back());
        operands_.pop_back();
        Fragment left = std::move(operands_.back());
        operands_.pop_back();
        // Both sides must be converted before their depths are compared, since an uncompiled
        // reference still shows a depth of 0.
        toValue(left);
        toValue(right);
        Opcode code = o;
        Fragment* first = &left;
        Fragment* second = &right;
        // The deeper operand runs first, because the first result occupies one level while the
        // second is worked out. For "2-(3*4)" the right side needs 2 levels and the left 1:
        // running 3*4 first needs max(2, 1+1) = 2 levels, while the written order would need
        // max(1, 1+2) = 3. The mirrored opcode makes up for the swap.
        if (o != op::kConcat && right.needs.depth > left.needs.depth) {
            code = mirrored(o);
            std::swap(first, second);
        }
        result.position = left.position;
        result.code = std::move(first->code);
        appendCode(result.code, second->code);
        // The flag is looked up for the opcode actually emitted, which after a swap is the
        // mirrored one.
        if (opcodeInfo(code).flags & kFlagSpillBefore) appendWord(result.code, op::kSpill);
        appendWord(result.code, code);
        // `first` and `second` follow the order of execution, not of the text. The first result,
        // with its text, is still on the stack while the second operand runs, hence the added
        // level and the added text bytes.
        result.needs.depth = std::max(first->needs.depth, 1 + second->needs.depth);
        result.needs.textPeak =
            std::max(first->needs.textPeak, first->needs.resultText + second->needs.textPeak);
        result.needs.resultText =
            o == op::kConcat
                ? std::min(kTextValueLimit, left.needs.resultText + right.needs.resultText)
                : 0;
    }
    if (!checkLimits(result, position)) return false;
    operands_.push_back(std::move(result));
    return checkCodeSize(position);
}

bool Parser::separator(int position) {
    // Finishes the argument just read, leaving it as one operand above the function's base. It
    // also has to run first so that the top of the operator stack is the enclosing call or
    // parenthesis.
    if (!reduceOperators(position, 0)) return false;
    if (operators_.empty()) return fail(position);
    OperatorEntry& top = operators_.back();
    // A separator directly inside plain parentheses, as in "(1,2)", is an error.
    if (!isFunction(top.opcode)) return fail(position);
    if (top.counter <= 0)
        return failCount(position, top.opcode, opcodeInfo(top.opcode).argumentCount);
    --top.counter;
    expectOperand_ = true;
    return true;
}

bool Parser::closeParen(int position) {
    if (!reduceOperators(position, 0)) return false;
    if (operators_.empty()) return fail(position);
    // A copy, because the entry is popped before reduceFunction() uses it.
    OperatorEntry top = operators_.back();
    // Plain parentheses leave no code and do not convert what they enclose, so "(A1..B2)" can
    // still serve as a range argument.
    if (top.opcode == op::kCloseParen) {
        operators_.pop_back();
        return true;
    }
    const uint8_t count = opcodeInfo(top.opcode).argumentCount;
    if (count != kVariableArguments && top.counter > 0)
        return failCount(position, top.opcode, count);
    operators_.pop_back();
    return reduceFunction(top, position);
}

bool Parser::finish() {
    const int end = int(text_.size());
    // The text broke off after an operator, a separator or an opening parenthesis, as in "1+".
    if (expectOperand_) return fail(end);
    if (!reduceOperators(end, 0)) return false;
    // Whatever survives a full reduction is an unclosed parenthesis or call.
    if (!operators_.empty()) return fail(end);
    if (operands_.size() != 1) return fail(end);
    Fragment& f = operands_.back();
    // A formula that is a single reference has gone through no reduction, so it receives its code
    // here and its limits are checked for the first time below.
    toValue(f);
    return checkLimits(f, end) && checkCodeSize(end);
}

// --- conversions of references

void Parser::toValue(Fragment& f) const {
    // The code already ends with @@, which leaves a value, so only the kind changes. After that
    // the fragment can no longer be turned into a range.
    if (f.kind == FragmentKind::kIndirect) {
        f.kind = FragmentKind::kValue;
        return;
    }
    if (f.kind != FragmentKind::kReference) return;
    // A range used where a value is wanted stands for its first corner: "A1..B5" is read as A1.
    const CellAddress& a = f.range.first;
    appendWord(f.code, inBlock(a.column, a.row) ? op::kCellRowRelative : op::kCell);
    appendCell(f.code, a.column, a.row);
    f.kind = FragmentKind::kValue;
    // What the cell will hold is unknown at this point, so room for the longest text is assumed.
    f.needs = {1, kTextValueLimit, kTextValueLimit};
}

bool Parser::toRange(Fragment& f, RangeUse use) const {
    static constexpr Opcode kIndirectForms[] = {op::kIndirectRange, op::kIndirectInputRange,
                                                op::kIndirectCriteriaRange};
    static constexpr Opcode kPlainForms[] = {op::kRange, op::kDatabaseInputRange,
                                             op::kDatabaseCriteriaRange};
    static constexpr Opcode kRowForms[] = {op::kRangeRowRelative,
                                           op::kDatabaseInputRangeRowRelative,
                                           op::kDatabaseCriteriaRangeRowRelative};
    // `use` indexes the three tables above, so their entries must stay in the order of RangeUse.
    const int u = int(use);
    // makeOrdinary() appends the function word last, so the final two bytes of such a fragment are
    // the @@ opcode. Replacing them in place keeps the code length unchanged.
    if (f.kind == FragmentKind::kIndirect) {
        // The trailing @@ word becomes the indirect-range word.
        writeWord(f.code.data() + f.code.size() - 2, kIndirectForms[u]);
        f.kind = FragmentKind::kValue;
        // The text @@ read is taken off again: nothing stays on the stack.
        f.needs.resultText = 0;
        return true;
    }
    // A computed value cannot become a range. The fragment is left as it was and the caller
    // decides what to report.
    if (f.kind != FragmentKind::kReference) return false;
    const CellRange& r = f.range;
    const bool relative =
        inBlock(r.first.column, r.first.row) && inBlock(r.last.column, r.last.row);
    appendWord(f.code, relative ? kRowForms[u] : kPlainForms[u]);
    appendRange(f.code, r);
    f.kind = FragmentKind::kValue;
    // A range operand is part of the code and puts nothing on the value stack.
    f.needs = {0, 0, 0};
    return true;
}

// --- functions

// Arguments evaluated one after another, each leaving its value (or, for a
// range argument, nothing) on the stack.
struct Sequence {
    std::vector<uint8_t> code;
    StackNeeds needs;
    int level = 0;  // values left so far
    int text = 0;   // their texts

    // Adds one argument on top of the values already waiting. Three arguments of depths 1, 1 and 3
    // need max(0+1, 1+1, 2+3) = 5 levels. An indirect range leaves no value but still counts
    // towards the peak, since its text has to be worked out first.
    void add(Fragment& f, bool leavesValue) {
        appendCode(code, f.code);
        needs.depth = std::max(needs.depth, level + f.needs.depth);
        needs.textPeak = std::max(needs.textPeak, text + f.needs.textPeak);
        if (leavesValue) {
            ++level;
            text += f.needs.resultText;
        }
    }
};

bool Parser::reduceFunction(const OperatorEntry& fn, int position) {
    // Everything above the stored base belongs to this call. The fragments are moved out and the
    // resize drops their emptied shells, so operands of the surrounding expression stay where they
    // are.
    std::vector<Fragment> args(std::make_move_iterator(operands_.begin() + fn.operandBase),
                               std::make_move_iterator(operands_.end()));
    operands_.resize(fn.operandBase);
    if (args.empty()) return fail(position);
    Fragment result;
    bool ok = true;
    if (opcodeInfo(fn.opcode).attributes & kAttrListFunction) {
        result = makeList(fn.opcode, args);
    } else if (fn.opcode == op::kFnChoose) {
        // One argument selects and at least one more must be there to be chosen. The separator
        // budget sets no lower bound, so this is checked here.
        if (args.size() < 2) return failCount(position, fn.opcode, 2, true);
        result = makeChoose(args);
    } else {
        result = makeOrdinary(fn.opcode, args, position, &ok);
        if (!ok) return false;
    }
    result.position = fn.position;
    if (!checkLimits(result, position)) return false;
    operands_.push_back(std::move(result));
    expectOperand_ = false;
    return checkCodeSize(position);
}

Fragment Parser::makeOrdinary(Opcode fn, std::vector<Fragment>& args, int position, bool* ok) {
    // Argument order in the code, and which arguments are ranges.
    struct Slot {
        int argument;
        bool range;
        RangeUse use;
    };
    const OpcodeInfo& info = opcodeInfo(fn);
    const bool database = info.attributes & kAttrDatabaseFunction;
    std::vector<Slot> order;
    for (int i = 0; i < int(args.size()); ++i) {
        // `i` counts places in the code, and codeOrder[i] names the argument that goes there. With
        // an order of {1, 0} the second argument's code would come first. The range flag and
        // database role are those of place i. Arguments beyond the table are appended as values in
        // the order written.
        if (i >= int(info.layout.codeOrder.size())) {
            order.push_back({i, false, RangeUse::kPlain});
            continue;
        }
        const bool range = info.layout.isRange(i);
        RangeUse use = RangeUse::kPlain;
        if (range && database)
            use = i == 1 ? RangeUse::kDatabaseInput : RangeUse::kDatabaseCriteria;
        order.push_back({info.layout.codeOrder[i], range, use});
    }
    Fragment result;
    for (const Slot& s : order) {
        if (s.argument >= int(args.size())) {  // cannot happen: counts were checked
            *ok = fail(position);
            return result;
        }
    }
    const uint8_t flags = info.flags;
    Sequence seq;
    for (const Slot& s : order) {
        Fragment& a = args[s.argument];
        if (s.range) {
            // A computed argument such as A1+1 in a range place is refused here, with the error at
            // the closing parenthesis.
            if (!toRange(a, s.use)) {
                *ok = fail(position);
                return result;
            }
        } else {
            toValue(a);
        }
        if (flags & kFlagSpillBeforeEachArgument) appendWord(seq.code, op::kSpill);
        seq.add(a, !s.range);
    }
    if (flags & kFlagSpillBefore) appendWord(seq.code, op::kSpill);
    appendWord(seq.code, fn);
    result.code = std::move(seq.code);
    result.needs = seq.needs;
    // A function whose arguments are all plain ranges adds up to depth 0, yet its own result takes
    // a level.
    result.needs.depth = std::max(result.needs.depth, 1);
    // The result is one of the two later arguments, so the longer text is reserved: 10 and 40
    // bytes give 40. The needs are read after the loop because conversion sets them for
    // references.
    if (fn == op::kFnIf) {
        result.needs.resultText = std::max(args[1].needs.resultText, args[2].needs.resultText);
    } else {
        result.needs.resultText = (info.attributes & kAttrMayGiveText) ? kTextValueLimit : 0;
    }
    // A function can produce text from arguments that hold none, so the peak must cover at least
    // its own result.
    result.needs.textPeak = std::max(result.needs.textPeak, result.needs.resultText);
    // Keeps the choice open: an enclosing function may still have toRange() rewrite the trailing
    // @@ word.
    if (fn == op::kFnIndirect) result.kind = FragmentKind::kIndirect;
    return result;
}

// Each argument's code is followed by the word that adds it to the accumulator, and the function
// word comes last. The arguments A1,2 give the start word, range A1, rangeWord, the constant 2,
// rangeWord + 5, then the function.
Fragment Parser::makeList(Opcode fn, std::vector<Fragment>& args) {
    // Accumulate words for a range argument; the value forms follow five on.
    Opcode rangeWord = op::kAccumulateRangeSum;
    Opcode start = op::kListStart;
    switch (fn) {
        case op::kFnCount:
            rangeWord = op::kAccumulateRangeCount;
            break;
        case op::kFnMax:
            rangeWord = op::kAccumulateRangeMax;
            start = op::kListStartMax;
            break;
        case op::kFnMin:
            rangeWord = op::kAccumulateRangeMin;
            start = op::kListStartMin;
            break;
        case op::kFnVar:
        case op::kFnStd:
            rangeWord = op::kAccumulateRangeVar;
            break;
        default:
            break;
    }
    Fragment result;
    appendWord(result.code, start);
    for (Fragment& a : args) {
        // The kind is read before conversion, since both conversions reset it to kValue. Bare
        // references, single cells included, and @@ are accumulated as ranges; for these kinds
        // toRange() cannot fail.
        const bool range = a.kind != FragmentKind::kValue;
        if (range) {
            toRange(a, RangeUse::kPlain);
        } else {
            toValue(a);
        }
        appendCode(result.code, a.code);
        appendWord(result.code, range ? rangeWord : Opcode(rangeWord + 5));
        // Each argument is taken into the accumulator before the next runs.
        result.needs.depth = std::max(result.needs.depth, a.needs.depth);
        result.needs.textPeak = std::max(result.needs.textPeak, a.needs.textPeak);
    }
    appendWord(result.code, fn);
    result.needs.depth = std::max(result.needs.depth, 1);
    result.needs.resultText = 0;
    return result;
}

// Lays the code out as selector, kFnChoose, the number of choices, one offset for each choice, the
// size of the choice area, then the choices. Each choice but the last is followed by a jump to the
// end of the area.
Fragment Parser::makeChoose(std::vector<Fragment>& args) {
    Fragment& selector = args[0];
    toValue(selector);
    const int n = int(args.size()) - 1;
    Fragment result;
    result.code = std::move(selector.code);
    appendWord(result.code, op::kFnChoose);
    appendWord(result.code, uint16_t(n));
    result.needs = selector.needs;
    std::vector<int> offsets;
    int offset = 0;
    for (int k = 1; k <= n; ++k) {
        // Conversion must come before measuring: a reference has no code until then, and all later
        // offsets would be off.
        toValue(args[k]);
        offsets.push_back(offset);
        // Offsets count from the start of the choice area. The 4 extra bytes are the jump opcode
        // and its distance.
        offset += int(args[k].code.size()) + (k < n ? 4 : 0);
    }
    const int area = offset;
    for (int o : offsets) appendWord(result.code, uint16_t(o));
    appendWord(result.code, uint16_t(area));
    int resultText = 0;
    for (int k = 1; k <= n; ++k) {
        Fragment& c = args[k];
        appendCode(result.code, c.code);
        if (k < n) {
            appendWord(result.code, op::kJumpForward);
            // The distance counts from the end of the jump itself. With two small integer choices
            // of 4 bytes each, the offsets are 0 and 8 and the area is 12, so the jump after the
            // first is 12 - (0 + 4 + 4) = 4, just past the second choice.
            appendWord(result.code, uint16_t(area - (offsets[k - 1] + int(c.code.size()) + 4)));
        }
        // The selector is taken off before the chosen argument runs.
        result.needs.depth = std::max(result.needs.depth, c.needs.depth);
        result.needs.textPeak = std::max(result.needs.textPeak, c.needs.textPeak);
        // Any choice may be taken, so the result reserves the longest text among them.
        resultText = std::max(resultText, c.needs.resultText);
    }
    result.needs.resultText = resultText;
    return result;
}

// --- limits

bool Parser::checkLimits(const Fragment& f, int position) {
    // Reaching a limit exactly is allowed. Operands are not checked when pushed, but in the
    // reduction that uses them or in finish().
    if (f.needs.depth > kEvaluationLevels || f.needs.textPeak > kEvaluationTextArea)
        return failTooComplex(position);
    return true;
}

// All fragments end up in one piece of code with END after it: once they no
// longer fit the buffer together, the formula cannot compile.
bool Parser::checkCodeSize(int position) {
    // A lower bound, since pending operators have no code yet; run() makes the exact check. For
    // "1+A1" before the plus is reduced it gives 2 for END, 4 for the constant and 5 for the cell,
    // 11 in all.
    size_t total = 2;
    for (const Fragment& f : operands_) {
        total += f.code.size();
        if (f.kind == FragmentKind::kReference) total += 5;  // its CELL at the least
    }
    if (total > size_t(kFormulaBufferSize)) return failTooComplex(position);
    return true;
}

}  // namespace

// Meant for a failed result: kNone falls through to the same "syntax error" as kSyntax. The other
// kinds rely on the detail, count or limits that the parser stored with the error.
std::string describeParseError(const ParseResult& result) {
    switch (result.errorKind) {
        case ParseErrorKind::kNone:
        case ParseErrorKind::kSyntax:
            break;
        case ParseErrorKind::kOutsideWorksheet:
            return result.errorDetail + " is not a cell of the worksheet (A1.." +
                   addressText(result.lastColumn, result.lastRow) + ")";
        case ParseErrorKind::kUnknownFunction:
            return "unknown function " + result.errorDetail;
        case ParseErrorKind::kUnknownName:
            return "unknown range name " + result.errorDetail;
        case ParseErrorKind::kArgumentCount: {
            // The count is the number the function requires, not the number found. For a call of
            // @CHOOSE with a single argument the text ends in "takes at least 2 arguments".
            const int n = result.expectedArguments;
            std::string count = n == 0   ? "no arguments"
                                : n == 1 ? "1 argument"
                                         : std::to_string(n) + " arguments";
            return result.errorDetail + " takes " + (result.atLeast ? "at least " : "") + count;
        }
        case ParseErrorKind::kTooComplex:
            return "formula too long or too complex";
    }
    return "syntax error";
}

bool SettingsFormulaContext::findRangeName(std::string_view upperCaseName, CellRange* range) {
    // `names_` may be unset; then no name is ever found, and the parser reports the token as
    // unknown or malformed.
    return names_ && names_(upperCaseName, range);
}

bool SettingsFormulaContext::readNumber(std::string_view token, double* value) {
    std::optional<TextNumber> n = valueText(token, settings_);
    // `value` is written on success alone; on failure the caller's variable keeps what it held.
    if (!n) return false;
    *value = n->value;
    return true;
}

ParseResult parseFormula(std::string_view text, FormulaContext& context, FormulaBuffer& out,
                         const ParseOptions& options) {
    // A new parser for each formula, since its state cannot be reused.
    Parser parser(text, context, options);
    return parser.run(out);
}

// Compiles like any other formula, except that cells inside `block`, and ranges with both corners
// inside it, get the row-relative opcodes.
ParseResult parseCriterion(std::string_view text, FormulaContext& context, CellRange block,
                           FormulaBuffer& out) {
    ParseOptions options;
    options.criterion = true;
    options.rowRelativeBlock = block;
    return parseFormula(text, context, out, options);
}

}  // namespace tarvo
