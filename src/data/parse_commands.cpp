/*
 * Cuts text cells into dates, times, numbers and labels under format lines that are themselves
 * kept in the worksheet. One command derives such a line from the text at the pointer and another
 * edits it; the input and output ranges are kept in the image until parse reads them. parse passes
 * its text lines to splitDataLine and stores the fields one by one. New values go over the value
 * stack into storeCellValue, and result codes above 0 are message numbers to show.
 */
#include "data/parse_commands.h"

#include "core/ascii.h"
#include "core/calendar.h"
#include "data/parse_format.h"
#include "entry/store_value.h"
#include "store/cell_record.h"
#include "store/cell_store.h"
#include "store/value_stack.h"
#include "values/number_text.h"

namespace tarvo {

namespace {

StoredRange stored(const CellRange& r) {
    return {r.first.column, r.first.row, r.last.column, r.last.row};
}

std::string storedText(const StoredRange& r) {
    if (!r.isSet()) return {};
    return rangeText(CellRange{{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}});
}

}  // namespace

ParseCommands::ParseCommands(CommandWorld world, ParseParts parts)
    : w_(world), p_(std::move(parts)) {}

void ParseCommands::registerIn(CommandDispatch& d) {
    d.add(3034, [this](int) { return createFormatLine(); });
    d.add(3035, [this](int) { return editFormatLine(); });
    d.add(3036, [this](int n) { return askParseRange(n); });
    d.add(3037, [this](int n) { return askParseRange(n); });
    d.add(3038, [this](int) { return reset(); });
    d.add(3039, [this](int) { return parse(); });
}

std::optional<std::string> ParseCommands::currentText() {
    const int column = w_.view.pointerColumn, row = w_.view.pointerRow;
    CellStore& store = w_.store;
    if (!store.cellLocate(column, row) || store.current().state() != CellFlags::kStateValue ||
        !(store.current().isLabel() || store.current().isString())) {
        w_.host.beep();
        return std::nullopt;
    }
    std::string text = store.getText();
    const int refused = checkCellWrite(store, column, row, true, w_.checks);
    if (refused != 0) {
        if (refused > 0) w_.host.showMessage(refused);
        return std::nullopt;
    }
    return text;
}

int ParseCommands::storeLabel(int column, int row, const std::string& text) {
    // The whole text is kept: a prefix goes in front of it.
    const uint16_t c = w_.image.get(image::defaultLabelPrefix);
    // Only the quote and the caret are taken over; any other default gives an apostrophe. With '^'
    // as the default, "Oak" is pushed as "^Oak".
    const char prefix = c == '"' || c == '^' ? char(c) : '\'';
    w_.stack.pushText(std::string(1, prefix) + text);
    return storeCellValue(w_.store, w_.stack, column, row, w_.checks,
                          [this](int c2, int r) { noteChanged(c2, r); });
}

int ParseCommands::storeFormatLine(int column, int row, const std::string& format) {
    // The bar is the label prefix of the non-printing alignment by which formatLineAt knows a
    // format line.
    w_.stack.pushText("|" + format);
    return storeCellValue(w_.store, w_.stack, column, row, w_.checks,
                          [this](int c, int r) { noteChanged(c, r); });
}

// Rebuilds the value on the stack and stores it one row down. The source cell is not cleared, so
// the caller has to overwrite it, as createFormatLine does.
int ParseCommands::moveDown(int column, int row) {
    CellStore& store = w_.store;
    ValueStack& s = w_.stack;
    TextStore as = TextStore::kLabel;
    // With nothing to move, the cell below is emptied, so it does not keep a value of its own.
    if (!store.cellLocate(column, row)) {
        return eraseCellValue(store, column, row + 1, w_.checks,
                              [this](int c, int r) { noteChanged(c, r); });
    }
    const CellRecord& r = store.current();
    switch (r.state()) {
        case CellFlags::kStateNoValue:
            return eraseCellValue(store, column, row + 1, w_.checks,
                                  [this](int c, int r2) { noteChanged(c, r2); });
        case CellFlags::kStateErr:
            s.pushErr();
            break;
        case CellFlags::kStateNA:
            s.pushNA();
            break;
        default:
            if (r.isLabel()) {
                // The prefix goes back in front of the text, which keeps the label's alignment.
                s.pushText(std::string(1, labelPrefix(store.currentFlags())) + store.getText());
            } else if (r.isString()) {
                s.pushText(store.getText());
                as = TextStore::kStringValue;
            } else if (r.kind() == CellFlags::kKindInteger) {
                s.pushNumber(r.integerValue());
            } else {
                s.pushNumber(r.doubleValue());
            }
    }
    return storeCellValue(
        store, s, column, row + 1, w_.checks, [this](int c, int r2) { noteChanged(c, r2); }, as);
}

// Makes room for a format line at the pointer by shifting the filled cells down within this one
// column.
MenuResult ParseCommands::createFormatLine() {
    const std::optional<std::string> text = currentText();
    if (!text) return MenuResult::kEscape;
    const FormatSettings& fs = p_.settings;
    const int year = p_.currentYear ? p_.currentYear() : 0;
    const WordTests tests{
        [&](std::string_view w) { return dateValue(w, fs.dateOrder, year).has_value(); },
        [&](std::string_view w) { return timeValue(w, fs.timeStyle).has_value(); },
        [&](std::string_view w) { return valueText(w, fs).has_value(); }};
    const std::string format = makeFormatLine(*text, tests);
    // A line without a word has no field.
    if (format.find_first_not_of('*') == std::string::npos) {
        w_.host.beep();
        return MenuResult::kEscape;
    }
    const int column = w_.view.pointerColumn, row = w_.view.pointerRow;
    CellStore& store = w_.store;
    // The cells down to the first empty one move down a row.
    int stop = row + 1;
    // Each cell that will receive a value passes the write check before the first one moves, so a
    // refusal here leaves the worksheet as it was. With text in rows 5 to 7 and row 8 empty, stop
    // ends at 8. A label or string with empty text also ends the search.
    for (;; ++stop) {
        if (stop > store.lastRow()) {
            w_.host.showMessage(kMsgBadAddress);
            return MenuResult::kEscape;
        }
        const int refused = checkCellWrite(store, column, stop, true, w_.checks);
        if (refused != 0) {
            if (refused > 0) w_.host.showMessage(refused);
            return MenuResult::kEscape;
        }
        if (!store.cellLocate(column, stop)) break;
        const CellRecord& r = store.current();
        if (r.state() == CellFlags::kStateNoValue) break;
        if ((r.isLabel() || r.isString()) && store.getText().empty()) break;
    }
    // The lowest cell goes first, since starting at the top would overwrite values not yet moved:
    // 7 to 8, 6 to 7, then 5 to 6, which frees row 5 for the format line.
    for (int r = stop - 1; r >= row; --r) {
        const int refused = moveDown(column, r);
        if (refused > 0) {
            w_.host.showMessage(refused);
            return MenuResult::kEscape;
        }
    }
    const int refused = storeFormatLine(column, row, format);
    if (refused > 0) w_.host.showMessage(refused);
    w_.host.recalculateAfterCommand();
    return MenuResult::kEscape;
}

MenuResult ParseCommands::editFormatLine() {
    const std::optional<std::string> text = currentText();
    if (!text) return MenuResult::kEscape;
    // The line is edited in place, as the EDIT key edits a cell.
    TextQuestion q;
    q.offered = *text;
    q.editing = true;
    auto answer = w_.prompts.askText(q);
    if (!answer) return MenuResult::kEscape;
    // The answer is stored as typed; validFormatLine judges it when parse reads it.
    const int refused = storeFormatLine(w_.view.pointerColumn, w_.view.pointerRow, *answer);
    if (refused > 0) w_.host.showMessage(refused);
    w_.host.recalculateAfterCommand();
    return MenuResult::kEscape;
}

MenuResult ParseCommands::askParseRange(int number) {
    const bool input = number == 3036;
    const auto field = input ? image::parseInput : image::parseOutput;
    RangeQuestion q;
    q.prompt = input ? parse_msg::kInputColumn : parse_msg::kOutputRange;
    q.offered = storedText(w_.image.get(field));
    const RangeAnswer a = w_.prompts.askRange(q);
    if (a.chosen()) w_.image.set(field, stored(a.range));
    w_.host.recalculateAfterCommand();
    return MenuResult::kStay;
}

MenuResult ParseCommands::reset() {
    w_.image.set(image::parseInput, StoredRange{});
    w_.image.set(image::parseOutput, StoredRange{});
    w_.host.recalculateAfterCommand();
    return MenuResult::kStay;
}

// A string value does not count, only a label of the non-printing alignment; such a cell in the
// input column is read as a format line and not as data. Upper case lets a line typed as "l>>"
// pass validFormatLine.
std::optional<std::string> ParseCommands::formatLineAt(int column, int row) {
    CellStore& store = w_.store;
    if (!store.cellLocate(column, row) || !store.current().isLabel() ||
        (store.currentFlags() & CellFlags::kAlignMask) != CellFlags::kAlignNonPrinting)
        return std::nullopt;
    return upperCase(store.getText());
}

int ParseCommands::storeField(int column, int row, char kind, const std::string& text) {
    const FormatSettings& fs = p_.settings;
    ValueStack& s = w_.stack;
    // Stays false for kind L and for text that does not read as its kind; the field is then stored
    // as a label. Nothing has been pushed in that case, so storeLabel can push its own text.
    bool pushed = false;
    if (kind == 'D') {
        if (auto d = dateValue(text, fs.dateOrder, p_.currentYear ? p_.currentYear() : 0)) {
            s.pushNumber(*d);
            pushed = true;
        }
    } else if (kind == 'T') {
        if (auto t = timeValue(text, fs.timeStyle)) {
            s.pushDouble(*t);
            pushed = true;
        }
    } else if (kind == 'V' && !text.empty()) {
        if (auto v = valueText(text, fs)) {
            pushTextNumber(s, *v);
            pushed = true;
        }
    }
    if (!pushed) return storeLabel(column, row, text);
    return storeCellValue(w_.store, s, column, row, w_.checks,
                          [this](int c, int r) { noteChanged(c, r); });
}

MenuResult ParseCommands::parse() {
    const StoredRange in = w_.image.get(image::parseInput);
    const StoredRange out = w_.image.get(image::parseOutput);
    if (!in.isSet() || !out.isSet()) {
        w_.host.beep();
        return MenuResult::kEnd;
    }
    // Only the first column of the input is read, and only the first cell of the output counts;
    // fields may run past the output's last row and column.
    const int column = in.firstColumn;
    std::optional<std::string> format = formatLineAt(column, in.firstRow);
    if (!format) {
        w_.host.showMessage(parse_msg::kNoFormatLine);
        return MenuResult::kEnd;
    }
    if (!validFormatLine(*format)) {
        w_.host.showMessage(parse_msg::kInvalidFormatLine);
        return MenuResult::kEnd;
    }
    // No return stands between here and the matching call; an invalid line found later leaves the
    // loop by break, so WAIT mode is switched off then too.
    if (p_.setBusy) p_.setBusy(true);
    CellStore& store = w_.store;
    long outRow = out.firstRow;
    int refusal = 0;
    bool invalid = false;
    for (int row = in.firstRow + 1; row <= in.lastRow; ++row) {
        if (auto next = formatLineAt(column, row)) {
            if (!validFormatLine(*next)) {
                invalid = true;
                break;
            }
            format = std::move(next);
            continue;
        }
        if (!store.cellLocate(column, row)) continue;
        const CellRecord& r = store.current();
        if (r.state() != CellFlags::kStateValue || !(r.isLabel() || r.isString())) continue;
        // The fields hold copies of the text, so the writes below may move the store off this
        // record.
        const std::vector<ParseField> fields = splitDataLine(*format, store.getText());
        if (fields.empty()) continue;
        long outColumn = out.firstColumn;
        for (const ParseField& f : fields) {
            int result = kWriteOutside;
            if (outColumn <= store.lastColumn() && outRow <= store.lastRow())
                result = storeField(int(outColumn), int(outRow), f.kind, f.text);
            if (result == kWriteOutside) result = kMsgBadAddress;
            // A refusal does not stop the parse: the remaining fields are still tried, and the
            // last refusal is the one shown.
            if (result > 0) refusal = result;
            ++outColumn;
        }
        // Only lines that gave fields use up a row. With output from row 10, a text line, a number
        // and another text line fill rows 10 and 11 without a gap.
        ++outRow;
    }
    if (p_.setBusy) p_.setBusy(false);
    if (invalid) w_.host.showMessage(parse_msg::kInvalidFormatLine);
    if (refusal) w_.host.showMessage(refusal);
    w_.host.recalculateAfterCommand();
    return MenuResult::kEnd;
}

}  // namespace tarvo
