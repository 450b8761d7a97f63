// The @function routines as the evaluator calls them: each finds its
// arguments on the stack (argument 1 deepest), applies the operand rules
// (ERR over NA, strings as 0 where a number is expected, a number where a
// string is required is ERR, whole-number arguments truncated and checked
// against 16 bits), computes through the family cores and leaves one result.
#include <cfenv>
#include <cmath>
#include <optional>
#include <string>

#include "core/calendar.h"
#include "formula/evaluator.h"
#include "formula/function_registry.h"
#include "formula/functions_finance.h"
#include "formula/functions_host.h"
#include "formula/functions_lookup.h"
#include "formula/functions_math.h"
#include "formula/functions_text.h"
#include "formula/opcodes.h"
#include "store/cell_address.h"
#include "store/cell_record.h"
#include "store/cell_store.h"
#include "values/number_text.h"

namespace tarvo {

// Gives each @function opcode a routine that moves values between the evaluator's stack and the
// family cores. A routine builds a Call over its arguments, lets ERR or NA pass through it,
// converts the arguments, runs a core and lets the Call replace them with one result. Ranges come
// from the evaluator's registers through rangeOf, and their cells are read through the worksheet's
// visitor. The host supplies clock, random numbers, settings and cell records, and may be absent.
// The database routines go one step further and run the evaluator nested, once per record, on a
// compiled criteria test.
BasicFunctionHost::BasicFunctionHost(const Clock& clock)
    : clock_(clock), random_(randomSeedOf(clock.now())) {}

std::optional<uint16_t> StoreFunctionHost::cellFlags(int column, int row) {
    // currentFlags takes no address: it depends on the position that cellLocate has just set, so
    // the two calls must stay together and in this order.
    if (!store_.cellLocate(column, row)) return std::nullopt;
    return store_.currentFlags();
}

// Combines the hundredths of a second since midnight (01:00:00.00 gives 360000, the last of the
// day 8639999) with a day number shifted up 20 bits. The factor 372 is 12 * 31, so different dates
// get different day numbers. The time needs 24 bits and overlaps the lowest four bits of the
// shifted date, and only the low 12 bits of the day number fit into the 32-bit result.
uint32_t randomSeedOf(const DateTime& t) {
    return uint32_t(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths) ^
           (uint32_t(t.year * 372 + t.month * 31 + t.day) << 20);
}

namespace {

// The exceptions that turn a result into ERR. Inexact is left out because ordinary rounding raises
// it.
constexpr int kAllTraps = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

// A cell of a range as the family cores read it.
ListItem itemOf(const CellContent& c) {
    switch (c.kind) {
        case CellContent::Kind::kBlank:
            return ListItem::missing();
        case CellContent::Kind::kNumber:
            return ListItem::of(c.number);
        // Whole numbers keep their own kind so that Call::item and fnN can push them as integers
        // again instead of as doubles.
        case CellContent::Kind::kWhole:
            return ListItem::whole(c.whole);
        case CellContent::Kind::kText:
            return ListItem::label(std::string(c.text));
        case CellContent::Kind::kErr:
            return ListItem::err();
        case CellContent::Kind::kNA:
            return ListItem::na();
    }
    return ListItem::missing();
}

// Single cells read through the worksheet's range visit.
class WorksheetCells : public CellSource {
  public:
    explicit WorksheetCells(FormulaWorksheet& worksheet) : worksheet_(worksheet) {}
    ListItem cellAt(int column, int row) override {
        // The bounds are tested on the int values, before the casts below: a column of -1 would
        // otherwise wrap to 65535 as a uint16_t.
        if (column < 1 || column > kWorksheetColumns || row < 1 || row > 32767)
            return ListItem::missing();
        // A one-cell range visit stands in for a direct read. If the visit reports no cell, the
        // item keeps its default-constructed state.
        struct One : CellVisitor {
            ListItem item;
            void visit(const CellContent& c) override { item = itemOf(c); }
        } one;
        const RangeValue cell{uint16_t(column), uint16_t(row), uint16_t(column), uint16_t(row)};
        worksheet_.visitRange(cell, one);
        return one.item;
    }

  private:
    FormulaWorksheet& worksheet_;
};

bool isText(ValueTag t) {
    return t == ValueTag::kText;
}
bool isNumeric(ValueTag t) {
    return t == ValueTag::kSmall || t == ValueTag::kLong || t == ValueTag::kDouble ||
           t == ValueTag::kFpu;
}

// One call: the routine's arguments and its result.
class Call {
  public:
    // Stack levels count from 1, so with level 5 and three arguments first_ is 3 and arguments 0,
    // 1, 2 sit at levels 3, 4, 5. The position is fixed here and does not follow later pushes or
    // pops; arguments must therefore be read before drop(). With a count of 0 there is no argument
    // to read.
    Call(Evaluator& ev, int count)
        : ev_(ev), s_(ev.stack()), n_(count), first_(ev.stack().level() - count + 1) {}

    ValueStack& stack() { return s_; }
    Evaluator& evaluator() { return ev_; }
    // May be null; routines test it before use and either give ERR or fall back to defaults.
    FunctionHost* host() { return ev_.functionHost(); }
    ValueTag tag(int i) const { return s_.tagAt(first_ + i); }
    double number(int i) const { return toDouble(s_, first_ + i); }
    std::optional<int32_t> whole(int i) const { return truncLong(s_, first_ + i); }
    // For arguments that must fit 16 bits: 2.9 becomes 2, while 32768 gives nullopt, which the
    // routines turn into ERR.
    std::optional<int> whole16(int i) const {
        auto t = truncLong(s_, first_ + i);
        if (!t || *t < -32768 || *t > 32767) return std::nullopt;
        return int(*t);
    }
    // Returns a copy, so the text stays usable after the argument has been popped.
    std::string text(int i) const { return std::string(s_.textAt(first_ + i)); }

    // ERR or NA among the arguments: the result is that error.
    bool passedErrors() { return passErrors(s_, n_); }
    // The arguments marked as strings must be strings.
    bool stringsMissing(std::initializer_list<int> which) {
        // True means that ERR has already replaced the arguments and the routine must return at
        // once. Routines call passedErrors first, so that NA in a string's place stays NA instead
        // of becoming ERR here.
        for (int i : which)
            if (!isText(tag(i))) {
                err();
                return true;
            }
        return false;
    }

    // Setting n_ to 0 makes a second drop harmless: a routine may drop its arguments itself and
    // still finish through one of the give methods, which drop again.
    void drop() {
        for (int i = 0; i < n_; ++i) s_.pop();
        n_ = 0;
    }
    void err() { drop(), s_.pushErr(); }
    void na() { drop(), s_.pushNA(); }
    // The arguments go first, so the result lands on the level of argument 1. Infinity and NaN
    // become ERR here, which keeps them off the stack.
    void giveNumber(double x) {
        drop();
        if (std::isfinite(x))
            s_.pushNumber(x);
        else
            s_.pushErr();
    }
    // An empty optional is how the cores report a failed calculation.
    void giveNumber(std::optional<double> x) { x ? giveNumber(*x) : err(); }
    // Picks the narrowest form that holds the value: 7 is pushed as a small, 40000 as a long and
    // 3000000000 as a double.
    void giveWhole(int64_t x) {
        drop();
        if (x >= -32768 && x <= 32767)
            s_.pushSmall(int16_t(x));
        else if (x >= INT32_MIN && x <= INT32_MAX)
            s_.pushLong(int32_t(x));
        else
            s_.pushDouble(double(x));
    }
    // The view must not point into the stack's own text, since the arguments are popped before the
    // push; callers pass strings they hold themselves. Longer text is cut at kFormulaTextLimit,
    // not refused.
    void giveText(std::string_view t) {
        drop();
        s_.pushText(t.substr(0, kFormulaTextLimit));
    }
    void giveTextOrErr(const std::optional<std::string>& t) {
        t ? giveText(std::string_view(*t)) : err();
    }
    void result(const NumberResult& r) {
        switch (r.outcome) {
            case Outcome::kErr:
                err();
                return;
            case Outcome::kNa:
                na();
                return;
            case Outcome::kValue:
                giveNumber(r.value);
                return;
        }
    }
    // Errors are settled before the value is looked at. A whole number keeps its integer form;
    // whatever is neither text nor whole is given through its number field.
    void item(const LookupResult& r) {
        if (r.outcome == Outcome::kErr) return err();
        if (r.outcome == Outcome::kNa) return na();
        if (r.value.kind == ItemKind::kText) return giveText(std::string_view(r.value.text));
        if (r.value.kind == ItemKind::kWhole) return giveWhole(int64_t(r.value.number));
        giveNumber(r.value.number);
    }

  private:
    Evaluator& ev_;
    ValueStack& s_;
    int n_;
    int first_;
};

// The range register a range argument set; nullopt when there is none or it
// starts outside the worksheet.
std::optional<RangeValue> rangeOf(const RangeRegister& reg) {
    if (!reg.valid || reg.range.firstColumn < 1 || reg.range.firstRow < 1) return std::nullopt;
    // Refusing reversed corners lets the callers subtract them freely: widths and heights computed
    // as last - first + 1 are at least 1.
    if (reg.range.lastColumn < reg.range.firstColumn || reg.range.lastRow < reg.range.firstRow)
        return std::nullopt;
    return reg.range;
}

// Without a host the default settings apply. They are static because the function returns a
// reference, which must outlive the call.
const FormatSettings& settingsOf(Call& c) {
    static const FormatSettings kDefaults;  // read-only: shared safely
    return c.host() ? c.host()->formatSettings() : kDefaults;
}

// --- mathematical

template <std::optional<double> (*F)(double)>
void unaryMath(Evaluator& ev) {
    // F is a template argument, so each use in the table below becomes a separate plain function
    // of the FormulaFunction type, with no state to carry.
    Call c(ev, 1);
    if (c.passedErrors()) return;
    c.giveNumber(F(c.number(0)));
}

std::optional<double> absoluteOf(double x) {
    return std::fabs(x);
}
// Cuts toward zero, so -2.7 gives -2, not -3. This and the other small wrappers give standard
// functions the signature that unaryMath takes.
std::optional<double> wholePartOf(double x) {
    return std::trunc(x);
}
std::optional<double> sineOf(double x) {
    return finiteOrErr(std::sin(x));
}
std::optional<double> cosineOf(double x) {
    return finiteOrErr(std::cos(x));
}
std::optional<double> tangentOf(double x) {
    return finiteOrErr(std::tan(x));
}
std::optional<double> arcTangentOf(double x) {
    return finiteOrErr(std::atan(x));
}

void fnAtan2(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors()) return;
    c.giveNumber(angleOfPoint(c.number(0), c.number(1)));
}

void fnMod(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors()) return;
    c.giveNumber(moduloOf(c.number(0), c.number(1)));
}

void fnRound(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors()) return;
    // The number of places is truncated before rounding: 2.9 rounds to 2 places.
    auto n = c.whole16(1);
    if (!n) return c.err();
    c.giveNumber(roundTo(c.number(0), *n));
}

void fnRand(Evaluator& ev) {
    Call c(ev, 0);
    // The generator belongs to the host, so its sequence continues from one call to the next;
    // without a host there is nothing to draw from.
    if (!c.host()) return c.err();
    c.giveNumber(c.host()->random().next());
}

template <bool (*Test)(ValueTag)>
void typeTest(Evaluator& ev) {
    Call c(ev, 1);
    // No passedErrors call here, on purpose: it would hand an ERR or NA argument straight through,
    // and the tests for those two values could never answer 1. The tag is read before giveWhole
    // pops the argument.
    const bool yes = Test(c.tag(0));
    c.giveWhole(yes ? 1 : 0);
}
bool isNaTag(ValueTag t) {
    return t == ValueTag::kNA;
}
bool isErrTag(ValueTag t) {
    return t == ValueTag::kErr;
}

// --- special: cells and ranges

void fnIndirect(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    if (!isText(c.tag(0))) return c.err();
    RangeValue r;
    if (!ev.worksheet().parseReference(c.text(0), r)) return c.err();
    // The reference has been parsed into r by now, so the argument can go and the cell's value
    // takes its level. Just the first corner of r is used.
    c.drop();
    ev.worksheet().pushCellValue(ev.stack(), r.firstColumn, r.firstRow);
}

// The string in the first cell of the range. ERR and NA pass through; a number or a blank cell
// gives an empty string. The count is 0 because the range is in a register, not on the stack.
void fnS(Evaluator& ev) {
    Call c(ev, 0);
    auto r = rangeOf(ev.currentRange());
    if (!r) return c.err();
    WorksheetCells cells(ev.worksheet());
    ListItem first = cells.cellAt(r->firstColumn, r->firstRow);
    if (first.kind == ItemKind::kErr) return c.err();
    if (first.kind == ItemKind::kNa) return c.na();
    c.giveText(first.kind == ItemKind::kText ? std::string_view(first.text) : std::string_view());
}

// The counterpart of fnS for numbers: text and blank cells give 0, errors pass through, and whole
// numbers stay integers.
void fnN(Evaluator& ev) {
    Call c(ev, 0);
    auto r = rangeOf(ev.currentRange());
    if (!r) return c.err();
    WorksheetCells cells(ev.worksheet());
    ListItem first = cells.cellAt(r->firstColumn, r->firstRow);
    if (first.kind == ItemKind::kErr) return c.err();
    if (first.kind == ItemKind::kNa) return c.na();
    if (first.kind == ItemKind::kWhole) return c.giveWhole(int64_t(first.number));
    c.giveNumber(first.isNumeric() ? first.number : 0.0);
}

template <bool Columns>
void rangeSize(Evaluator& ev) {
    Call c(ev, 0);
    auto r = rangeOf(ev.currentRange());
    if (!r) return c.err();
    // Both corners belong to the range, hence the + 1: columns 2 to 4 count as 4 - 2 + 1 = 3.
    c.giveWhole(Columns ? r->lastColumn - r->firstColumn + 1 : r->lastRow - r->firstRow + 1);
}

void fnIndex(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors()) return;
    auto r = rangeOf(ev.currentRange());
    // Argument 1 is the column and argument 2 the row.
    auto column = c.whole16(0), row = c.whole16(1);
    if (!r || !column || !row) return c.err();
    WorksheetCells cells(ev.worksheet());
    c.item(indexInRange(*r, *column, *row, cells));
}

template <LookupDirection Direction>
void lookup(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors()) return;
    auto r = rangeOf(ev.currentRange());
    auto offset = c.whole16(1);
    if (!r || !offset) return c.err();
    LookupKey key;
    // The key's type decides which field of the key is filled. A numeric key keeps its fraction;
    // it is the offset alone that is truncated to 16 bits.
    key.isText = isText(c.tag(0));
    if (key.isText)
        key.text = c.text(0);
    else
        key.number = c.number(0);
    WorksheetCells cells(ev.worksheet());
    c.item(lookupInRange(key, *r, *offset, Direction, cells));
}

// The flags a cell's record would carry, from its content, for a host that
// does not know the records.
std::optional<uint16_t> flagsFromContent(const ListItem& item) {
    switch (item.kind) {
        case ItemKind::kMissing:
            return std::nullopt;
        case ItemKind::kNoValue:
            return CellFlags::kStateNoValue;
        case ItemKind::kNumber:
            return CellFlags::kKindDouble;
        case ItemKind::kWhole:
            return CellFlags::kKindInteger;
        case ItemKind::kText:
            // Content alone cannot tell a label from a computed string, so text is taken for a
            // label, and TYPE answers "l" for it.
            return uint16_t(CellFlags::kKindLabel | CellFlags::kProtected);
        case ItemKind::kErr:
            return CellFlags::kStateErr;
        case ItemKind::kNa:
            return CellFlags::kStateNA;
    }
    return std::nullopt;
}

// A string value a chain formula computed (no entry made) reads as a value.
bool computedString(uint16_t flags) {
    // Both conditions are needed: a string with an entry made counts as a label for TYPE and
    // PREFIX, while a computed one gives TYPE "v" and an empty PREFIX.
    return (flags & CellFlags::kKindMask) == CellFlags::kKindString &&
           !(flags & CellFlags::kEntryMade);
}

void cellAttribute(Call& c, int column, int row) {
    // Upper case makes the attribute's spelling free, so "width" finds WIDTH. The copy is taken
    // first because the branches below pop the argument.
    std::string attribute = textUpper(c.text(0));
    Evaluator& ev = c.evaluator();
    FunctionHost* host = c.host();
    std::optional<uint16_t> flags = host ? host->cellFlags(column, row) : std::nullopt;
    // Reached without a host and also when the host has no record for the cell; the content then
    // decides. If that is missing too, flags stay empty and the cell counts as blank.
    if (!flags) {
        WorksheetCells cells(ev.worksheet());
        flags = flagsFromContent(cells.cellAt(column, row));
    }
    const uint16_t kind = flags ? (*flags & CellFlags::kKindMask) : 0;
    const bool blank = !flags || (*flags & CellFlags::kStateMask) == CellFlags::kStateNoValue;
    // The state must be an ordinary value: a string formula that ended in ERR is not textual and
    // reports "v".
    const bool textual = flags && !blank &&
                         (*flags & CellFlags::kStateMask) == CellFlags::kStateValue &&
                         (kind == CellFlags::kKindLabel || kind == CellFlags::kKindString);

    if (attribute == "CONTENTS") {
        // Dropping first leaves the cell's value, with its own type, as the single result.
        c.drop();
        ev.worksheet().pushCellValue(ev.stack(), column, row);
    } else if (attribute == "TYPE") {
        c.giveText(blank ? "b" : textual && !computedString(*flags) ? "l" : "v");
    } else if (attribute == "PROTECT") {
        // A cell without flags and a label count as protected whatever their bits say; otherwise
        // the protection bit decides.
        c.giveWhole(
            !flags || kind == CellFlags::kKindLabel || (*flags & CellFlags::kProtected) ? 1 : 0);
    } else if (attribute == "WIDTH") {
        if (!host) return c.err();
        c.giveWhole(host->columnWidth(column));
    } else if (attribute == "PREFIX") {
        if (!textual || computedString(*flags)) return c.giveText("");
        // A string value has no alignment bits of its own: it shows as a
        // left-aligned label does.
        char prefix = kind == CellFlags::kKindLabel ? labelPrefix(*flags) : '\'';
        c.giveText(std::string_view(&prefix, 1));
    } else if (attribute == "ADDRESS") {
        // Column 3, row 7 gives $C$7.
        c.giveText("$" + columnLetters(column) + "$" + std::to_string(row));
    } else if (attribute == "ROW") {
        c.giveWhole(row);
    } else if (attribute == "COL") {
        c.giveWhole(column);
    } else if (attribute == "FILENAME") {
        if (!host) return c.err();
        c.giveText(textUpper(host->dataFileName()));
    } else {
        c.err();
    }
}

void fnCell(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    auto r = rangeOf(ev.currentRange());
    if (!r) return c.err();
    cellAttribute(c, r->firstColumn, r->firstRow);
}

void fnCellPointer(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    if (!c.host()) return c.err();
    CellAddress at = c.host()->cellPointer();
    // An address with a coordinate below 1 is not a worksheet cell, so it gives ERR before any
    // cell is read.
    if (at.column < 1 || at.row < 1) return c.err();
    cellAttribute(c, at.column, at.row);
}

// --- text

void fnLength(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    // The length is the number of bytes in the stored text.
    c.giveWhole(int64_t(c.text(0).size()));
}

void fnMid(Evaluator& ev) {
    Call c(ev, 3);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    auto start = c.whole16(1), count = c.whole16(2);
    if (!start || !count) return c.err();
    // The core finishes on copies of the arguments before giveTextOrErr pops them; the other text
    // routines rely on the same order.
    c.giveTextOrErr(textMid(c.text(0), *start, *count));
}

template <bool Left>
void leftOrRight(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    auto count = c.whole16(1);
    if (!count) return c.err();
    c.giveTextOrErr(Left ? textLeft(c.text(0), *count) : textRight(c.text(0), *count));
}

void fnChar(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    auto code = c.whole16(0);
    if (!code) return c.err();
    c.giveTextOrErr(textChar(*code));
}

void fnCode(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    auto code = textCode(c.text(0));
    if (!code) return c.err();
    c.giveWhole(*code);
}

void fnFind(Evaluator& ev) {
    Call c(ev, 3);
    if (c.passedErrors() || c.stringsMissing({0, 1})) return;
    auto start = c.whole16(2);
    if (!start) return c.err();
    auto at = textFind(c.text(0), c.text(1), *start);
    if (!at) return c.err();
    c.giveWhole(*at);
}

void fnReplace(Evaluator& ev) {
    Call c(ev, 4);
    // Positions count from 0: the first and fourth arguments are strings, the two between them
    // numbers.
    if (c.passedErrors() || c.stringsMissing({0, 3})) return;
    auto start = c.whole16(1), count = c.whole16(2);
    if (!start || !count) return c.err();
    c.giveTextOrErr(textReplace(c.text(0), *start, *count, c.text(3)));
}

void fnRepeat(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    auto count = c.whole16(1);
    if (!count) return c.err();
    c.giveTextOrErr(textRepeat(c.text(0), *count));
}

template <std::string (*F)(std::string_view)>
void textChange(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    c.giveText(F(c.text(0)));
}

void fnExact(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors() || c.stringsMissing({0, 1})) return;
    c.giveWhole(textExact(c.text(0), c.text(1)) ? 1 : 0);
}

void fnValue(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    // After the error check, what remains here besides text is a number, and that is refused as
    // well.
    if (!isText(c.tag(0))) return c.err();
    auto n = valueText(c.text(0), settingsOf(c));
    if (!n) return c.err();
    c.drop();
    pushTextNumber(ev.stack(), *n);
}

void fnString(Evaluator& ev) {
    Call c(ev, 2);
    if (c.passedErrors()) return;
    auto decimals = c.whole16(1);
    if (!decimals || *decimals < 0 || *decimals > 15) return c.err();
    const FormatSettings& settings = settingsOf(c);
    std::string digits;
    const ValueTag t = c.tag(0);
    // Integers are written out directly; other arguments go through generalText, where a string
    // counts as 0.
    if (t == ValueTag::kSmall || t == ValueTag::kLong)
        digits = std::to_string(*c.whole(0));
    else
        digits = generalText(c.number(0), settings);
    // The number of decimals is combined with the flag kPointAlways, so 2 becomes kPointAlways |
    // 2. Zero decimals use the integer picture instead.
    const uint16_t picture = *decimals == 0 ? format_picture::kInteger
                                            : uint16_t(*decimals | format_picture::kPointAlways);
    constexpr int kField = 40;
    std::string field = formatNumber(digits, 0, picture, kField, 0, settings);
    // formatNumber is given a field of 40 characters, so its leading spaces are stripped. A field
    // of nothing but spaces would give an empty string.
    size_t lead = field.find_first_not_of(' ');
    c.giveText(lead == std::string::npos ? std::string() : field.substr(lead));
}

// --- date and time

void fnDate(Evaluator& ev) {
    Call c(ev, 3);
    if (c.passedErrors()) return;
    // Full 32-bit values are accepted here, unlike the 16-bit counts of the text routines;
    // dateSerial decides which dates exist, and an empty answer gives ERR.
    auto y = c.whole(0), m = c.whole(1), d = c.whole(2);
    if (!y || !m || !d) return c.err();
    auto serial = dateSerial(*y, *m, *d);
    if (!serial) return c.err();
    c.giveWhole(*serial);
}

template <int Part>
void datePart(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    auto date = splitDateSerial(c.number(0));
    if (!date) return c.err();
    // Part 0 is the day, 1 the month and 2 the year; the table at the end relies on this
    // numbering. timePart numbers hour, minute and second in the same way.
    c.giveWhole(Part == 0 ? date->day : Part == 1 ? date->month : date->year);
}

void fnTime(Evaluator& ev) {
    Call c(ev, 3);
    if (c.passedErrors()) return;
    auto h = c.whole(0), m = c.whole(1), s = c.whole(2);
    if (!h || !m || !s) return c.err();
    c.giveNumber(timeFraction(*h, *m, *s));
}

template <int Part>
void timePart(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    TimeOfDay t = splitTimeFraction(c.number(0));
    c.giveWhole(Part == 0 ? t.hour : Part == 1 ? t.minute : t.second);
}

void fnNow(Evaluator& ev) {
    Call c(ev, 0);
    if (!c.host()) return c.err();
    c.giveNumber(serialOfClock(c.host()->now()));
}

void fnDateValue(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    // Years are counted from 1900, so a clock in 1991 passes 91. Without a host the year passed is
    // 0.
    const int year = c.host() ? c.host()->now().year - 1900 : 0;
    auto serial = dateValue(c.text(0), settingsOf(c).dateOrder, year);
    if (!serial) return c.err();
    c.giveWhole(*serial);
}

void fnTimeValue(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors() || c.stringsMissing({0})) return;
    c.giveNumber(timeValue(c.text(0), settingsOf(c).timeStyle));
}

// --- financial

template <std::optional<double> (*F)(double, double, double)>
void finance3(Evaluator& ev) {
    Call c(ev, 3);
    if (c.passedErrors()) return;
    c.giveNumber(F(c.number(0), c.number(1), c.number(2)));
}

template <std::optional<double> (*F)(double, double, double, double)>
void finance4(Evaluator& ev) {
    Call c(ev, 4);
    if (c.passedErrors()) return;
    c.giveNumber(F(c.number(0), c.number(1), c.number(2), c.number(3)));
}

// The cells of the current range in range order, blank cells left out.
CashFlowList cashFlowsOf(Evaluator& ev, const RangeValue& r) {
    struct Collect : CellVisitor {
        const RangeValue& r;
        CashFlowList list;
        explicit Collect(const RangeValue& range) : r(range) {}
        void visit(const CellContent& c) override {
            if (c.kind == CellContent::Kind::kText || c.kind == CellContent::Kind::kBlank)
                return;  // counts as 0 in its place
            const uint64_t height = uint64_t(r.lastRow) - r.firstRow + 1;
            // The index runs down each column before moving to the next. In B2..C4 the height is
            // 3, so B2 is 0 and C3 is (3 - 2) * 3 + (3 - 2) = 4. Skipped cells leave gaps in the
            // indexes, which keeps the later flows in their periods.
            list.add(uint64_t(c.column - r.firstColumn) * height + uint64_t(c.row - r.firstRow),
                     itemOf(c));
        }
    } collect(r);
    // The count covers every place of the range, filled or not: B2..C4 gives 2 * 3 = 6 even when a
    // single cell holds a number. It cannot be taken from the visited cells.
    collect.list.count =
        (uint64_t(r.lastColumn) - r.firstColumn + 1) * (uint64_t(r.lastRow) - r.firstRow + 1);
    ev.worksheet().visitRange(r, collect);
    // The list is a member of a local object, which a plain return would copy; the move hands it
    // over.
    return std::move(collect.list);
}

void fnNpv(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    auto r = rangeOf(ev.currentRange());
    if (!r) return c.err();
    c.result(netPresentValue(c.number(0), cashFlowsOf(ev, *r)));
}

// Room in the string area above the last text, less the 12 bytes kept free.
size_t freeTextBytes(const ValueStack& s) {
    int end = 0;
    // Looks at all levels, since the text that ends highest need not belong to the top one. A text
    // of 10 bytes starting at 20 ends at 30 and leaves kAreaSize - 42 bytes.
    for (int lvl = 1; lvl <= s.level(); ++lvl)
        if (s.tagAt(lvl) == ValueTag::kText) end = std::max(end, s.startAt(lvl) + s.lengthAt(lvl));
    const int room = ValueStack::kAreaSize - end - 12;
    // A negative room must become 0 before the cast, or it would turn into a huge size_t.
    return room > 0 ? size_t(room) : 0;
}

void fnIrr(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    auto r = rangeOf(ev.currentRange());
    if (!r) return c.err();
    // The free room is measured while the guess is still on the stack, because result() drops it
    // only after internalRate has returned.
    c.result(internalRate(c.number(0), cashFlowsOf(ev, *r), freeTextBytes(ev.stack())));
}

// --- database

class HostFormulas : public CriterionFormulas {
  public:
    // Either the host or its formula source may be null. formulaOf then answers with an empty
    // span, and compileCriteria works from the cell's value instead.
    explicit HostFormulas(FunctionHost* host)
        : inner_(host ? host->criterionFormulas() : nullptr) {}
    std::span<const uint8_t> formulaOf(int column, int row) override {
        return inner_ ? inner_->formulaOf(column, row) : std::span<const uint8_t>();
    }

  private:
    CriterionFormulas* inner_;
};

template <ListStatistic Statistic>
void database(Evaluator& ev) {
    Call c(ev, 1);
    if (c.passedErrors()) return;
    auto offset = c.whole16(0);
    // rangeOf returns copies, so criterion formulas that set the range registers during the nested
    // runs cannot change the ranges used here.
    auto input = rangeOf(ev.databaseInputRange());
    auto criteria = rangeOf(ev.databaseCriteriaRange());
    if (!offset || !input || !criteria) return c.err();

    WorksheetCells cells(ev.worksheet());
    HostFormulas formulas(c.host());
    const FormatSettings& settings = settingsOf(c);
    // The members are given in the order CriteriaSources declares them. The reader is the
    // conversion fnValue uses, so a criterion label 42 tests a numeric field for the number 42.
    CriteriaSources sources{cells, &formulas, [&settings](std::string_view t) {
                                auto n = valueText(t, settings);
                                return n ? std::optional<double>(n->value) : std::nullopt;
                            }};
    // Compiled once for the whole call; only the record offset changes between the runs of the
    // test.
    auto code = compileCriteria(*input, *criteria, sources);
    if (!code) return c.err();

    ValueStack& s = ev.stack();
    // Saved because a criterion formula may itself contain a database function: the inner call
    // must put back the offset that the outer test is still using.
    const int savedOffset = ev.recordOffset();
    RecordTest test = [&](int k) {
        // The argument is still on the stack, so this level includes it, and the cleanup below
        // stops short of it.
        const int before = s.level();
        ev.setRecordOffset(k);
        ev.evaluateNested(*code);
        bool match = false;
        // A match takes exactly one new value that is a non-zero small or long. ERR, NA, text and
        // doubles count as no match, and whatever the run left is popped so the next record starts
        // at the same level.
        if (s.level() == before + 1) {
            match = (s.topTag() == ValueTag::kSmall && s.smallAt(s.level()) != 0) ||
                    (s.topTag() == ValueTag::kLong && s.longAt(s.level()) != 0);
        }
        while (s.level() > before) s.pop();
        return match;
    };
    // A negative field offset, or one beyond the input's width, is refused in databaseStatistic
    // before any record is tested.
    NumberResult result = databaseStatistic(Statistic, *input, *offset, cells, test);
    ev.setRecordOffset(savedOffset);
    // A criterion that failed for some record must not spoil the result.
    std::feclearexcept(kAllTraps);
    c.result(result);
}

}  // namespace

void registerFormulaFunctions(FunctionRegistry& registry) {
    struct Entry {
        Opcode opcode;
        FormulaFunction routine;
    };
    // One entry per opcode. The order has no effect as long as no opcode appears twice; if one
    // did, the later entry would win. Template arguments select the variant where routines share
    // their code, and each core must match the signature its template expects.
    static const Entry kRoutines[] = {
        {op::kFnAbs, unaryMath<absoluteOf>},
        {op::kFnInt, unaryMath<wholePartOf>},
        {op::kFnSqrt, unaryMath<squareRoot>},
        {op::kFnLog, unaryMath<commonLog>},
        {op::kFnLn, unaryMath<naturalLog>},
        {op::kFnSin, unaryMath<sineOf>},
        {op::kFnCos, unaryMath<cosineOf>},
        {op::kFnTan, unaryMath<tangentOf>},
        {op::kFnAtan2, fnAtan2},
        {op::kFnAtan, unaryMath<arcTangentOf>},
        {op::kFnAsin, unaryMath<arcSine>},
        {op::kFnAcos, unaryMath<arcCosine>},
        {op::kFnExp, unaryMath<exponential>},
        {op::kFnMod, fnMod},
        {op::kFnIsNa, typeTest<isNaTag>},
        {op::kFnIsErr, typeTest<isErrTag>},
        {op::kFnRand, fnRand},
        {op::kFnDate, fnDate},
        {op::kFnNow, fnNow},
        {op::kFnPmt, finance3<payment>},
        {op::kFnPv, finance3<presentValue>},
        {op::kFnFv, finance3<futureValue>},
        {op::kFnDay, datePart<0>},
        {op::kFnMonth, datePart<1>},
        {op::kFnYear, datePart<2>},
        {op::kFnRound, fnRound},
        {op::kFnTime, fnTime},
        {op::kFnHour, timePart<0>},
        {op::kFnMinute, timePart<1>},
        {op::kFnSecond, timePart<2>},
        {op::kFnIsNumber, typeTest<isNumeric>},
        {op::kFnIsString, typeTest<isText>},
        {op::kFnLength, fnLength},
        {op::kFnValue, fnValue},
        {op::kFnString, fnString},
        {op::kFnMid, fnMid},
        {op::kFnChar, fnChar},
        {op::kFnCode, fnCode},
        {op::kFnFind, fnFind},
        {op::kFnDateValue, fnDateValue},
        {op::kFnTimeValue, fnTimeValue},
        {op::kFnCellPointer, fnCellPointer},
        {op::kFnVlookup, lookup<LookupDirection::kVertical>},
        {op::kFnNpv, fnNpv},
        {op::kFnIrr, fnIrr},
        {op::kFnHlookup, lookup<LookupDirection::kHorizontal>},
        {op::kFnDsum, database<ListStatistic::kSum>},
        {op::kFnDavg, database<ListStatistic::kAverage>},
        {op::kFnDcount, database<ListStatistic::kCount>},
        {op::kFnDmin, database<ListStatistic::kMinimum>},
        {op::kFnDmax, database<ListStatistic::kMaximum>},
        {op::kFnDvar, database<ListStatistic::kVariance>},
        {op::kFnDstd, database<ListStatistic::kDeviation>},
        {op::kFnIndex, fnIndex},
        {op::kFnCols, rangeSize<true>},
        {op::kFnRows, rangeSize<false>},
        {op::kFnRepeat, fnRepeat},
        {op::kFnUpper, textChange<textUpper>},
        {op::kFnLower, textChange<textLower>},
        {op::kFnLeft, leftOrRight<true>},
        {op::kFnRight, leftOrRight<false>},
        {op::kFnReplace, fnReplace},
        {op::kFnProper, textChange<textProper>},
        {op::kFnCell, fnCell},
        {op::kFnTrim, textChange<textTrim>},
        {op::kFnClean, textChange<textClean>},
        {op::kFnS, fnS},
        {op::kFnN, fnN},
        {op::kFnExact, fnExact},
        {op::kFnIndirect, fnIndirect},
        {op::kFnRate, finance3<ratePerPeriod>},
        {op::kFnTerm, finance3<termOfPayments>},
        {op::kFnCterm, finance3<compoundingTerm>},
        {op::kFnSln, finance3<straightLine>},
        {op::kFnSyd, finance4<sumOfYearsDigits>},
        {op::kFnDdb, finance4<doubleDeclining>},
    };
    // Entries replace what the registry already holds for these opcodes, so a caller with its own
    // routine for one of them must add it afterwards.
    for (const Entry& e : kRoutines) registry.add(e.opcode, e.routine);
}

}  // namespace tarvo
