// Data query: an input range read as a database (field names in its first
// row, a record in each row below), a criteria range compiled into one test
// as the database functions compile it, and the commands over the matching
// records: find (FIND mode), extract, unique and delete.
#include <cctype>
#include <cstdlib>

#include "data/data_commands.h"
#include "entry/store_value.h"
#include "formula/evaluator.h"
#include "formula/functions_host.h"
#include "screen/control_panel.h"
#include "store/cell_store.h"
#include "store/value_stack.h"
#include "values/number_text.h"

namespace tarvo {

namespace {

constexpr KeyCode kQueryKey = 465;
constexpr KeyCode kEditKey = 460;
// The four numbers follow one another; repeatQuery accepts whatever lies between kFind and
// kDelete.
constexpr int kFind = 3018, kExtract = 3019, kUnique = 3020, kDelete = 3021;
// Bits a copied cell takes from its source, and the ones it keeps.
constexpr uint16_t kCopiedBits = 0x38FF;
// The complement of kCopiedBits: the two masks cover all 16 bits without overlap, so a change to
// one needs the opposite change to the other.
constexpr uint16_t kKeptBits = 0xC700;
// Bits of a label's low byte that describe its record, not its look.
constexpr uint16_t kLabelRecordBits = CellFlags::kLabelInTextArea | CellFlags::kLabelRun;

StoredRange stored(const CellRange& r) {
    return {r.first.column, r.first.row, r.last.column, r.last.row};
}
CellRange rangeOf(const StoredRange& r) {
    return {{r.firstColumn, r.firstRow}, {r.lastColumn, r.lastRow}};
}
RangeValue valueOf(const CellRange& r) {
    return {uint16_t(r.first.column), uint16_t(r.first.row), uint16_t(r.last.column),
            uint16_t(r.last.row)};
}

// Single cells of the store as the criteria compiler reads them.
class StoreCells : public CellSource {
  public:
    explicit StoreCells(CellStore& store) : store_(store) {}
    // Each call moves the store's current cell. The state is looked at before the kind, so an ERR,
    // NA or empty cell is not read as text or as a number.
    ListItem cellAt(int column, int row) override {
        if (!store_.cellLocate(column, row)) return ListItem::missing();
        const CellRecord& r = store_.current();
        switch (r.state()) {
            case CellFlags::kStateNoValue:
                return ListItem::noValue();
            case CellFlags::kStateErr:
                return ListItem::err();
            case CellFlags::kStateNA:
                return ListItem::na();
            default:
                break;
        }
        switch (r.kind()) {
            case CellFlags::kKindLabel:
            case CellFlags::kKindString:
                return ListItem::label(store_.getText());
            case CellFlags::kKindInteger:
                return ListItem::whole(r.integerValue());
            default:
                return ListItem::of(r.doubleValue());
        }
    }

  private:
    CellStore& store_;
};

// Only a to z are changed; other letters are compared as they stand.
std::string upperText(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

}  // namespace

MenuResult DataCommands::queryRange(int number) {
    const auto field = number == 3015   ? image::queryInput
                       : number == 3016 ? image::queryCriteria
                                        : image::queryOutput;
    const int prompt = number == 3015   ? data_msg::kQueryInput
                       : number == 3016 ? data_msg::kQueryCriteria
                                        : data_msg::kQueryOutput;
    auto r = askRange(prompt, w_.image.get(field));
    if (r) w_.image.set(field, stored(*r));
    return MenuResult::kStay;
}

// lastQuery stays, so repeating a query after this reaches prepareQuery, which beeps for the unset
// ranges.
MenuResult DataCommands::queryReset() {
    w_.image.set(image::queryInput, StoredRange{});
    w_.image.set(image::queryCriteria, StoredRange{});
    w_.image.set(image::queryOutput, StoredRange{});
    return MenuResult::kStay;
}

// Compiles the criteria once into query_.code, which testRecord then runs for each record tried.
// query_ is filled only after everything has succeeded; a failure beeps and leaves it alone.
bool DataCommands::prepareQuery(bool needOutput) {
    const StoredRange input = w_.image.get(image::queryInput);
    const StoredRange criteria = w_.image.get(image::queryCriteria);
    if (!input.isSet() || !criteria.isSet() ||
        (needOutput && !w_.image.get(image::queryOutput).isSet())) {
        w_.host.beep();
        return false;
    }
    StoreCells cells(w_.store);
    FunctionHost* fh = e_.evaluator.functionHost();
    const FormatSettings* settings = e_.numberSettings;
    CriteriaSources sources{cells, fh ? fh->criterionFormulas() : nullptr,
                            [settings](std::string_view t) -> std::optional<double> {
                                // Criterion text is read by the number settings if there are any,
                                // else by strtod, which has to use up the whole text: "12" gives
                                // 12, "12a" gives nothing.
                                if (settings) {
                                    auto n = valueText(t, *settings);
                                    return n ? std::optional<double>(n->value) : std::nullopt;
                                }
                                const std::string s(t);
                                char* end = nullptr;
                                const double v = std::strtod(s.c_str(), &end);
                                if (s.empty() || *end != 0) return std::nullopt;
                                return v;
                            }};
    auto code = compileCriteria(valueOf(rangeOf(input)), valueOf(rangeOf(criteria)), sources);
    if (!code) {
        w_.host.beep();
        return false;
    }
    query_.active = true;
    query_.input = rangeOf(input);
    query_.code = std::move(*code);
    // Stands before the first record, so the first search downwards begins with record 0.
    query_.record = -1;
    query_.direction = 1;
    return true;
}

// Runs the compiled criteria with the evaluator pointed at one record, counted from 0. The
// evaluator's offset and the stack level are put back afterwards, so tests can alternate with the
// copying of cells, which uses the same stack.
bool DataCommands::testRecord(int offset) {
    ValueStack& s = w_.stack;
    Evaluator& ev = e_.evaluator;
    const int before = s.level();
    const int savedOffset = ev.recordOffset();
    ev.setRecordOffset(offset);
    ev.evaluateNested(query_.code);
    ev.setRecordOffset(savedOffset);
    bool match = false;
    // A match is exactly one new value, a whole number other than 0. A result of another type, or
    // more or fewer values, counts as no match.
    if (s.level() == before + 1) {
        match = (s.topTag() == ValueTag::kSmall && s.smallAt(s.level()) != 0) ||
                (s.topTag() == ValueTag::kLong && s.longAt(s.level()) != 0);
    }
    s.reset(before);
    return match;
}

MenuResult DataCommands::queryRun(int number) {
    // Noted before the ranges are checked, so a query that fails there can be repeated once they
    // are set.
    w_.image.set(image::lastQuery, number);
    if (!prepareQuery(number == kExtract || number == kUnique)) return MenuResult::kStay;
    MenuResult result;
    switch (number) {
        case kFind:
            result = queryFind();
            break;
        case kDelete:
            result = queryDelete();
            break;
        default:
            result = queryExtract(number == kUnique);
            break;
    }
    // Ends the run, after which findMove refuses every key.
    query_ = QueryRun{};
    return result;
}

void DataCommands::repeatQuery() {
    const int last = w_.image.get(image::lastQuery);
    if (last < kFind || last > kDelete) {
        w_.host.beep();
        return;
    }
    w_.dispatch.run(last);
}

// --- find

bool DataCommands::findMove(KeyCode key) {
    // Returns false when the key leads nowhere; pointer and highlight then stay, and the caller
    // decides whether to beep. Up and down look for the next match from the current record, home
    // and end take the first and last record whether it matches or not, and left and right move
    // only the pointer's column, within the input range.
    if (!query_.active) return false;
    const CellRange& in = query_.input;
    RecordVisit visit(valueOf(in));
    const int count = visit.recordCount();
    int record = query_.record;
    switch (key) {
        case keys::down:
        case keys::up: {
            const int step = key == keys::down ? 1 : -1;
            query_.direction = step;
            auto found = visit.nextMatch(record, step, [this](int k) { return testRecord(k); });
            if (!found) return false;
            record = *found;
            break;
        }
        case keys::home:
            if (count == 0) return false;
            record = 0;
            break;
        case keys::end:
            if (count == 0) return false;
            record = count - 1;
            break;
        case keys::left:
            if (w_.view.pointerColumn <= in.first.column) return false;
            --w_.view.pointerColumn;
            break;
        case keys::right:
            if (w_.view.pointerColumn >= in.last.column) return false;
            ++w_.view.pointerColumn;
            break;
        default:
            return false;
    }
    // Left and right arrive here with the record unchanged. It is 0 or more by then, since
    // queryFind reads keys only after a first match.
    query_.record = record;
    const int16_t row = int16_t(visit.rowOfRecord(record));
    w_.view.pointerRow = row;
    if (find_) {
        find_->setHighlight(CellRange{{in.first.column, row}, {in.last.column, row}});
        w_.movement.scrollToPointer();
        find_->redraw();
    }
    return true;
}

// Goes to the first match, then serves keys until one ends the search. queryRun has to prepare
// query_ beforehand, as findMove depends on it.
MenuResult DataCommands::queryFind() {
    if (!find_) {
        w_.host.beep();
        return MenuResult::kStay;
    }
    const int savedMode = find_->mode();
    // The pointer starts on the first field name and stays there if no record matches.
    w_.view.pointerColumn = query_.input.first.column;
    w_.view.pointerRow = query_.input.first.row;
    find_->setMode(mode::kFind);
    // Each way out after the mode change passes through here, so the highlight and FIND mode do
    // not outlive the search.
    auto finish = [&](MenuResult r) {
        find_->setHighlight(std::nullopt);
        find_->setMode(savedMode);
        w_.movement.scrollToPointer();
        find_->redraw();
        return r;
    };
    if (!findMove(keys::down)) return finish(MenuResult::kStay);
    for (;;) {
        const std::optional<KeyCode> next = find_->readKey();
        if (!next) return finish(MenuResult::kStay);
        const KeyCode key = *next;
        if (key == keys::escape || key == keys::enter || key == keys::breakKey)
            return finish(MenuResult::kStay);
        // This key ends with kEnd, while the other ways out give kStay.
        if (key == kQueryKey) return finish(MenuResult::kEnd);
        if (key == keys::up || key == keys::down || key == keys::home || key == keys::end ||
            key == keys::left || key == keys::right) {
            if (!findMove(key)) w_.host.beep();
            continue;
        }
        // The edit key or a typed character is handed on to start an entry. A blank is 32 and so
        // falls through to the beep. FIND mode is set again afterwards because the search goes on.
        if (key == kEditKey || (key >= 33 && key <= 255)) {
            find_->startEntry(key);
            find_->setMode(mode::kFind);
            find_->redraw();
            continue;
        }
        w_.host.beep();
    }
}

// --- extract, unique, delete

namespace {

// Writes the source cell into the destination as the query copies: the
// value (a label with its alignment), then the source's state, protection
// and format or label look; the destination keeps its own marks and kind.
int copyQueryCell(CellStore& store, ValueStack& stack, const WriteChecks& checks,
                  const CellChanged& changed, CellAddress from, CellAddress to) {
    // An absent source empties the destination, which would otherwise keep the value of the record
    // that stood there.
    if (!store.cellLocate(from.column, from.row))
        return eraseCellValue(store, to.column, to.row, checks, changed);
    // The source's flags are taken now, because the store is moved to the destination further
    // down.
    const uint16_t source = store.current().flags;
    const bool label = store.current().isLabel();
    TextStore as = TextStore::kStringValue;
    if (label) {
        store.pushLabelWithPrefix();
        as = TextStore::kLabel;
    } else {
        store.pushCellValue();
    }
    const int result = storeCellValue(store, stack, to.column, to.row, checks, changed, as);
    if (result != 0 || !store.cellLocate(to.column, to.row)) return result;
    // Read after the write, so the kept bits belong to the value just stored.
    const uint16_t own = store.currentFlags();
    uint16_t copied = source & kCopiedBits;
    if (label) copied = uint16_t((copied & ~kLabelRecordBits) | (own & kLabelRecordBits));
    // With source flags 0x1234 and own flags 0x4567, a cell that is no label ends as 0x5534:
    // 0x1034 copied and 0x4500 kept.
    store.setFlags(uint16_t((own & kKeptBits) | copied));
    return 0;
}

enum class UniqueKind { kBlank, kErr, kNa, kText, kNumber };

// What a cell counts as when extracted rows are compared. Text has to agree exactly, so "Oak" and
// "OAK" differ, unlike in the matching of field names; two blanks, two ERR or two NA are alike.
struct UniqueCell {
    UniqueKind kind = UniqueKind::kBlank;
    double number = 0;
    std::string text;
    bool operator==(const UniqueCell& o) const {
        if (kind != o.kind) return false;
        if (kind == UniqueKind::kText) return text == o.text;
        if (kind == UniqueKind::kNumber) return number == o.number;
        return true;
    }
};

// Labels and strings give the same kind, and integers are compared as doubles, so the way a value
// is stored makes no difference. A missing cell is as blank as one without a value.
UniqueCell uniqueCell(CellStore& store, int column, int row) {
    UniqueCell u;
    if (!store.cellLocate(column, row)) return u;
    const CellRecord& r = store.current();
    if (r.state() == CellFlags::kStateNoValue) return u;
    if (r.state() == CellFlags::kStateErr) return {UniqueKind::kErr, 0, {}};
    if (r.state() == CellFlags::kStateNA) return {UniqueKind::kNa, 0, {}};
    if (r.isLabel() || r.isString()) return {UniqueKind::kText, 0, store.getText()};
    return {UniqueKind::kNumber,
            r.kind() == CellFlags::kKindInteger ? double(r.integerValue()) : r.doubleValue(),
            {}};
}

}  // namespace

// Empties the output body, pairs its names with those of the input, then copies the matching
// records in order. A refusal that has a message stops it at once, and what was written so far
// stays.
MenuResult DataCommands::queryExtract(bool unique) {
    CellStore& store = w_.store;
    CellRange out = rangeOf(w_.image.get(image::queryOutput));
    // An output of the names row alone is stretched to the worksheet's last row, so the cells
    // below the names are emptied all the way down.
    if (out.rowCount() == 1) out.last.row = int16_t(store.lastRow());
    const CellRange& in = query_.input;
    auto changed = [this](int c, int r) { noteChanged(c, r); };

    // The output below its names is emptied first.
    if (out.last.row > out.first.row) {
        const CellRange body{{out.first.column, int16_t(out.first.row + 1)}, out.last};
        // The cells are listed first and erased afterwards, so the walk over the records is
        // finished before any of them changes. A record can span rows: one over rows 3 to 9 adds
        // 5, 6 and 7 to a body of rows 5 to 7.
        std::vector<CellAddress> cells;
        store.rangeStart(body);
        while (store.rangeNextRecord())
            for (int r = std::max<int>(store.currentRow(), body.first.row);
                 r <= std::min<int>(store.current().lastRow(), body.last.row); ++r)
                cells.push_back({int16_t(store.currentColumn()), int16_t(r)});
        for (CellAddress a : cells) {
            const int result = eraseCellValue(store, a.column, a.row, w_.checks, changed);
            if (result > 0) {
                w_.host.showMessage(result);
                w_.host.redraw();
                return MenuResult::kStay;
            }
        }
    }

    // Output column -> input column, by field name regardless of case.
    std::vector<int> source(size_t(out.columnCount()), 0);
    // An entry left at 0 has no partner, and its output column stays empty. One input column can
    // fill several output columns; if two input names are alike, the one further right wins.
    for (int ic = in.first.column; ic <= in.last.column; ++ic) {
        if (!store.cellLocate(ic, in.first.row)) continue;
        if (!store.current().isLabel() && !store.current().isString()) continue;
        const std::string name = upperText(store.getText());
        for (int oc = out.first.column; oc <= out.last.column; ++oc) {
            if (!store.cellLocate(oc, out.first.row)) continue;
            if (!store.current().isLabel() && !store.current().isString()) continue;
            if (upperText(store.getText()) == name) source[size_t(oc - out.first.column)] = ic;
        }
    }

    RecordVisit visit(valueOf(in));
    auto test = [this](int k) { return testRecord(k); };
    int n = 0;
    for (auto k = visit.nextMatch(-1, 1, test); k; k = visit.nextMatch(*k, 1, test)) {
        ++n;
        const int row = out.first.row + n;
        if (row > out.last.row) {
            w_.host.showMessage(data_msg::kOutputFull);
            break;
        }
        const int recordRow = visit.rowOfRecord(*k);
        for (int oc = out.first.column; oc <= out.last.column; ++oc) {
            const int ic = source[size_t(oc - out.first.column)];
            if (ic == 0) continue;
            const int result =
                copyQueryCell(store, w_.stack, w_.checks, changed,
                              {int16_t(ic), int16_t(recordRow)}, {int16_t(oc), int16_t(row)});
            if (result > 0) {
                w_.host.showMessage(result);
                w_.host.redraw();
                return MenuResult::kStay;
            }
        }
        if (!unique) continue;
        // The new row is compared as written, so records that differ only in fields not extracted
        // count as the same. With names in row 10 and records Oak, Elm, Oak, the third goes to row
        // 13, equals row 11 and is erased; n drops from 3 to 2 and the next record uses row 13
        // again.
        for (int earlier = out.first.row + 1; earlier < row; ++earlier) {
            bool same = true;
            for (int oc = out.first.column; oc <= out.last.column && same; ++oc)
                same = uniqueCell(store, oc, earlier) == uniqueCell(store, oc, row);
            if (!same) continue;
            for (int oc = out.first.column; oc <= out.last.column; ++oc)
                eraseCellValue(store, oc, row, w_.checks, changed);
            --n;
            break;
        }
    }
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kStay;
}

// Closes the gaps inside the input's columns only; cells beside the range do not move. All records
// are tested before the first cell is moved, because the criteria read the records in place and a
// shifted one would be tested as another.
MenuResult DataCommands::queryDelete() {
    CellStore& store = w_.store;
    const CellRange& in = query_.input;
    RecordVisit visit(valueOf(in));
    auto test = [this](int k) { return testRecord(k); };
    std::vector<bool> matched(size_t(visit.recordCount()), false);
    int deleted = 0;
    for (auto k = visit.nextMatch(-1, 1, test); k; k = visit.nextMatch(*k, 1, test)) {
        matched[size_t(*k)] = true;
        ++deleted;
    }
    if (deleted == 0) return MenuResult::kStay;
    auto changed = [this](int c, int r) { noteChanged(c, r); };
    // Rows already moved stay moved, which is why a refusal still recalculates and redraws.
    auto fail = [&](int result) {
        if (result > 0) w_.host.showMessage(result);
        w_.host.recalculateAfterCommand();
        w_.host.redraw();
        return MenuResult::kEscape;
    };
    int removed = 0;
    for (int k = 0; k < visit.recordCount(); ++k) {
        if (matched[size_t(k)]) {
            ++removed;
            continue;
        }
        // Records above the first match are already in place.
        if (removed == 0) continue;
        // A kept record moves up by the number of matches above it. With records in rows 2 to 6
        // and matches in rows 3 and 5, row 4 goes to 3 and row 6 to 4. Working downwards, a
        // destination row has been copied or dropped before it is overwritten.
        const int16_t from = int16_t(visit.rowOfRecord(k)), to = int16_t(from - removed);
        for (int c = in.first.column; c <= in.last.column; ++c) {
            const int result = copyQueryCell(store, w_.stack, w_.checks, changed,
                                             {int16_t(c), from}, {int16_t(c), to});
            if (result != 0) return fail(result);
        }
    }
    // The last rows, as many as were deleted, still hold old contents after the shift; in the
    // example these are rows 5 and 6.
    for (int r = in.last.row - deleted + 1; r <= in.last.row; ++r)
        for (int c = in.first.column; c <= in.last.column; ++c) {
            const int result = eraseCellValue(store, c, r, w_.checks, changed);
            if (result != 0) return fail(result);
        }
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    return MenuResult::kEscape;
}

}  // namespace tarvo
