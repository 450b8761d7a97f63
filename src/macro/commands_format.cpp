// Format commands, label prefixes and alignment, and the cell marks: each
// edits the working format of a cell (or of the window default) and interns
// it into the shared format table.
#include <vector>

#include "macro/worksheet_commands.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {

namespace {

// Turns a command number into an edit of a format entry or of a label's flags, and applies it to a
// window default, to a caller's hook or to each cell of a range. The range walk in formatCells is
// shared: format, alignment and mark commands hand it one change for format entries and one for
// label flags. Formats are edited as copies in the store's working format and then applied to the
// cell, because table entries are shared between cells. The label prefix is separate, a setting
// kept in the worksheet image.
constexpr int kPromptDecimals = 170;
constexpr int kPromptRange = 201;
constexpr uint16_t kDisplayMark = 0x0100;

// These are the numbers whose picture takes a count of decimals; for the others decimals stays 0
// and goes unused.
bool asksDecimals(int number) {
    return (number >= 5000 && number <= 5003) || number == 5006;
}

// Formats that replace the number form start from a clean slate.
bool replacesForm(int number) {
    // The numbers left out, such as 5017 to 5022 and 5024, adjust the form a cell already has, so
    // they must not wipe it.
    return (number >= 5000 && number <= 5016) || number == 5023;
}

// With no decimals the integer picture is chosen in place of one with a decimal point.
uint16_t pointOrWhole(int decimals) {
    return decimals > 0 ? format_picture::kPointAlways : format_picture::kInteger;
}

}  // namespace

// The steps depend on their order: the window default bit goes first, then the old form is wiped,
// and then the switch sets bits that the wipe could otherwise remove. Numbers the switch does not
// know change nothing beyond the default bit.
void applyFormatChange(int number, int decimals, bool underWindowDefault, FormatEntry& f) {
    using namespace format_picture;
    // A cell with a format of its own must stop following the window default. The window default
    // itself is edited with this bit left as it is.
    if (!underWindowDefault) f.style &= uint16_t(~format_style::kWindowDefault);
    if (replacesForm(number)) {
        f.attr &= uint16_t(~format_attr::kHidden);
        // Style bits outside this mask survive a change of form.
        f.style &= uint16_t(~0x3580);
        f.picture = 0;
    }
    const uint16_t d = uint16_t(decimals);
    switch (number) {
        case 5000:
            // Two decimals give 2 | kPointAlways; zero decimals give kInteger alone.
            f.picture = uint16_t(d | pointOrWhole(decimals));
            break;
        case 5001:
            f.picture = uint16_t(d + kScientific);
            break;
        case 5002:
            f.picture = uint16_t(d + 0x8210 + pointOrWhole(decimals));
            break;
        case 5003:
            f.picture = uint16_t(d + 0x8010 + pointOrWhole(decimals));
            break;
        case 5004:
            f.style |= format_style::kGeneral;
            f.picture = kDropZeros;
            break;
        case 5005:
            f.style |= format_style::kBar;
            break;
        case 5006:
            f.picture = uint16_t(d + kPercent + pointOrWhole(decimals));
            break;
        case 5016:
            f.attr |= format_attr::kHidden;
            break;
        case 5017:
        case 5018:
            if (number == 5017)
                f.style |= format_style::kPlusSign;
            else
                f.style &= uint16_t(~format_style::kPlusSign);
            // Both numbers drop the credit/debit and parentheses forms, so 5018 leaves a cell with
            // none of the three sign styles.
            f.picture &= uint16_t(~(kCreditDebit | kParentheses));
            break;
        case 5019:
        case 5020:
            // The two bits are cleared together before one is set, so a cell cannot end up with
            // both, and the plus sign goes as well.
            f.picture &= uint16_t(~(kCreditDebit | kParentheses));
            f.picture |= number == 5019 ? kParentheses : kCreditDebit;
            f.style &= uint16_t(~format_style::kPlusSign);
            break;
        case 5021:
            f.picture |= kPointAlways;
            break;
        case 5022:
            f.picture |= kDropZeros;
            break;
        case 5023:
            f.style |= format_style::kYesNo;
            break;
        case 5024:
            f.picture |= kBlankZero;
            break;
        case 5025:
            // The style is replaced outright, so the cell follows the window default again. Of the
            // attributes just the hidden bit is cleared; alignment and marks stay.
            f.picture = 0;
            f.style = format_style::kWindowDefault;
            f.attr &= uint16_t(~format_attr::kHidden);
            break;
        default:
            // The numbers map to consecutive codes: 5007 gives 1 + kDateTime and 5015 gives 9 +
            // kDateTime.
            if (number >= 5007 && number <= 5015) f.picture = uint16_t((number - 5006) + kDateTime);
            break;
    }
}

// The selector recorded before this command decides the target: 1000 edits the current window's
// default, 1025 hands the change to axisFormat_, and otherwise a range is asked for.
MenuResult WorksheetCommands::formatCommand(int number) {
    int decimals = 0;
    if (asksDecimals(number)) {
        // Offers 2 decimals and accepts 0 to 15. Giving up here leaves every format untouched.
        auto d = w_.prompts.askNumber({kPromptDecimals, 2, 0, 15, {}});
        if (!d) return MenuResult::kStay;
        decimals = *d;
    }
    const int selector = w_.dispatch.recordedCommand();
    if (selector == 1000) {
        applyFormatChange(number, decimals, true, w_.view.current().defaultFormat);
        w_.host.redraw();
        return MenuResult::kEnd;
    }
    auto change = [&](FormatEntry& f) { applyFormatChange(number, decimals, false, f); };
    if (selector == 1025) {
        // Without a hook installed there is nothing to format, so the command beeps and still
        // steps back.
        if (!axisFormat_) {
            w_.host.beep();
        } else {
            axisFormat_(change);
        }
        return MenuResult::kEscape;
    }
    auto range = askRange(kPromptRange);
    if (!range) return MenuResult::kStay;
    // A label has no number format; of these only hiding reaches it.
    auto labelChange = [&](uint16_t& flags) {
        // For example, 5016 hides a label, 5000 or 5025 shows it again, and 5017 leaves its flags
        // alone.
        if (number == 5016) flags |= CellFlags::kLabelHidden;
        if (number == 5025 || replacesForm(number)) {
            if (number != 5016) flags &= uint16_t(~CellFlags::kLabelHidden);
        }
    };
    formatCells(*range, change, labelChange, true);
    w_.host.redraw();
    return MenuResult::kEnd;
}

// Non-label cells go through change and labels through labelChange. With createMissing, blank
// cells first get records so that they can hold a format; without it they are passed over.
void WorksheetCommands::formatCells(const CellRange& range,
                                    const std::function<void(FormatEntry&)>& change,
                                    const std::function<void(uint16_t&)>& labelChange,
                                    bool createMissing) {
    CellStore& store = w_.store;
    CellRange r = range;
    // The range is cut to the sheet before any record is created; one that lies wholly outside
    // ends here.
    r.last.column = int16_t(std::min<int>(r.last.column, store.lastColumn()));
    r.last.row = int16_t(std::min<int>(r.last.row, store.lastRow()));
    if (r.first.column > r.last.column || r.first.row > r.last.row) return;
    if (createMissing) {
        // New records need a valid format index, so the plain window default entry is interned
        // first and its index is put into their flags.
        store.workingFormat() = FormatEntry{0, format_style::kWindowDefault, 0};
        const int index = store.internFormat();
        store.createBlock(r.first.column, r.first.row, r.last.column, r.last.row,
                          uint16_t(CellFlags::kProtected | CellFlags::kKindInteger |
                                   CellFlags::kStateNoValue | index));
    }
    // The cells are gathered first: interning a format may collect the
    // table, which walks the store.
    std::vector<CellAddress> cells;
    store.rangeStart(r);
    while (store.rangeNextRecord()) {
        const CellRecord& rec = store.current();
        const int column = store.currentColumn();
        // A run is one record over several rows, so each row it shares with the range is listed: a
        // run of rows 3 to 10 in a range of rows 5 to 7 gives 5, 6 and 7.
        for (int row = std::max<int>(rec.row, r.first.row);
             row <= std::min<int>(rec.lastRow(), r.last.row); ++row)
            cells.push_back({int16_t(column), int16_t(row)});
    }
    for (CellAddress c : cells) {
        // Each cell is looked up again, since edits to earlier cells may have changed the records.
        if (!store.cellLocate(c.column, c.row)) continue;
        if (store.current().isLabel()) {
            uint16_t flags = store.currentFlags();
            const uint16_t before = flags;
            labelChange(flags);
            // Leaving here when nothing changes also spares a run from being split for no reason.
            if (flags == before) continue;
            if (store.current().isRun()) {
                // Only this row changes: it gets a record of its own.
                store.splitRunForValue(c.column, c.row);
                if (!store.cellLocate(c.column, c.row)) continue;
                // The split gave this row another record, so the flags are read afresh and the
                // change is made on those.
                flags = store.currentFlags();
                labelChange(flags);
            }
            store.setFlags(flags);
            continue;
        }
        const int index = store.current().formatIndex();
        // An index beyond the table falls back to the window default, so change has a valid entry
        // to work on.
        FormatEntry entry = index <= store.formats().lastIndex()
                                ? store.formats().entry(index)
                                : FormatEntry{0, format_style::kWindowDefault, 0};
        change(entry);
        store.workingFormat() = entry;
        store.cellLocate(c.column, c.row);
        store.applyFormat();
    }
    store.clearCurrent();
}

// The number picks the prefix: 5027 the apostrophe, 5028 the double quote, 5029 the caret. The
// table has no entry for other numbers.
MenuResult WorksheetCommands::labelPrefix(int number) {
    static constexpr char kPrefixes[] = {'\'', '"', '^'};
    w_.image.set(image::defaultLabelPrefix, uint16_t(kPrefixes[number - 5027]));
    w_.host.settingsChanged();
    return MenuResult::kEnd;
}

// Whatever else the image holds, zero included, reads as the apostrophe, so callers get one of the
// three prefixes.
char WorksheetCommands::defaultLabelPrefix() const {
    const uint16_t c = w_.image.get(image::defaultLabelPrefix);
    return c == '"' || c == '^' ? char(c) : '\'';
}

// 5080 aligns left, 5081 right and 5082 centre. Labels are handled through their flags in
// formatCells, string values in a second pass through their formats.
MenuResult WorksheetCommands::labelAlignment(int number) {
    static constexpr uint16_t kAlign[] = {CellFlags::kAlignLeft, CellFlags::kAlignRight,
                                          CellFlags::kAlignCentre};
    const uint16_t align = kAlign[number - 5080];
    auto range = askRange(kPromptRange);
    if (!range) return MenuResult::kStay;
    // String values take the alignment through their format; numbers keep
    // theirs.
    CellStore& store = w_.store;
    // The string cells are listed before formatCells runs, because that call moves the store's
    // current cell.
    std::vector<CellAddress> strings;
    store.rangeStart(*range);
    while (store.rangeNextRecord())
        if (store.current().isString())
            strings.push_back({int16_t(store.currentColumn()), store.current().row});
    formatCells(
        *range, [](FormatEntry&) {},
        [&](uint16_t& flags) { flags = uint16_t((flags & ~CellFlags::kAlignMask) | align); },
        false);
    for (CellAddress c : strings) {
        if (!store.cellLocate(c.column, c.row)) continue;
        const int index = store.current().formatIndex();
        FormatEntry entry = index <= store.formats().lastIndex()
                                ? store.formats().entry(index)
                                : FormatEntry{0, format_style::kWindowDefault, 0};
        // The same align value is used in label flags and in format attributes; here it replaces
        // the old alignment bits and keeps the other attributes.
        entry.attr = uint16_t((entry.attr & ~format_attr::kAlignMask) | align);
        store.workingFormat() = entry;
        store.cellLocate(c.column, c.row);
        store.applyFormat();
    }
    store.clearCurrent();
    w_.host.redraw();
    return MenuResult::kEnd;
}

// 5098 and 5099 switch the display mark on and off in cells that have records. 5100 to 5103 set
// the placeholder bits and create records for blank cells too.
MenuResult WorksheetCommands::markCommand(int number) {
    auto range = askRange(kPromptRange);
    if (!range) return MenuResult::kStay;
    if (number == 5098 || number == 5099) {
        const bool on = number == 5098;
        formatCells(
            *range,
            [on](FormatEntry& f) {
                f.attr = on ? uint16_t(f.attr | kDisplayMark) : uint16_t(f.attr & ~kDisplayMark);
            },
            [on](uint16_t& flags) {
                flags = on ? uint16_t(flags | CellFlags::kLabelDisplayBit)
                           : uint16_t(flags & ~CellFlags::kLabelDisplayBit);
            },
            false);
        w_.host.redraw();
        return MenuResult::kEscape;
    }
    static constexpr uint16_t kPlaceholder[] = {0, 0x2000, 0x6000, 0x4000};
    // 5100 gives 0, which clears the placeholder bits; 5101 to 5103 give the other three values.
    const uint16_t bits = kPlaceholder[number - 5100];
    // Input cells and labels keep what they have.
    CellStore& store = w_.store;
    std::vector<CellAddress> skipped;
    store.rangeStart(*range);
    while (store.rangeNextRecord())
        if ((store.currentFlags() & CellFlags::kInputCell) != 0 || store.current().isLabel())
            skipped.push_back({int16_t(store.currentColumn()), store.current().row});
    std::vector<std::pair<CellAddress, uint16_t>> keep;
    for (CellAddress c : skipped)
        if (store.cellLocate(c.column, c.row) && !store.current().isLabel())
            keep.push_back({c, store.currentFlags()});
    formatCells(
        *range,
        [bits](FormatEntry& f) {
            // The old placeholder bits are cleared first, so one setting replaces another instead
            // of mixing with it.
            f.attr = uint16_t((f.attr & ~format_attr::kPlaceholderMask) | bits);
        },
        [](uint16_t&) {}, true);
    for (auto& [c, flags] : keep) {
        if (!store.cellLocate(c.column, c.row)) continue;
        store.setFlags(flags);
    }
    store.clearCurrent();
    w_.host.redraw();
    return MenuResult::kEnd;
}

}  // namespace tarvo
