/*
 * Carries out the menu commands that exchange worksheet cells with DIF and plain text files.
 * Imports read the whole file into memory, parse it and store cells from the pointer onward,
 * passing each value through the value stack to storeCellValue. Export builds the complete DIF
 * text first and then replaces the target file in one step. The file choice commands leave a name
 * in chosen_, which a later text import may offer as its default. Both imports end with a
 * recalculation and a redraw, even after a failure partway.
 */
#include "interchange/interchange_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "entry/entry.h"
#include "entry/store_value.h"
#include "interchange/dif.h"
#include "interchange/text_import.h"
#include "platform/dos_files.h"
#include "store/cell_record.h"
#include "store/cell_store.h"
#include "store/value_stack.h"
#include "values/format_settings.h"
#include "values/number_text.h"

namespace tarvo {

namespace msg = interchange_msg;

InterchangeCommands::InterchangeCommands(CommandWorld world, InterchangeParts parts)
    : w_(world), p_(std::move(parts)) {}

// The handlers capture this object, so it must outlive the use of the dispatch table.
void InterchangeCommands::registerIn(CommandDispatch& dispatch) {
    // One handler: the export number exports, any other routed here imports.
    for (int n : {kDifExportCommand, kDifImportCommand})
        dispatch.add(n, [this](int k) { return dif(k); });
    for (int n = 5073; n <= 5076; ++n) dispatch.add(n, [this](int k) { return chooseFile(k); });
    dispatch.add(5077, [this](int) { return chooseFromLinks(); });
    for (int n : {5078, 5079}) dispatch.add(n, [this](int k) { return importText(k); });
}

MenuResult InterchangeCommands::dif(int number) {
    return number == kDifExportCommand ? exportDif() : importDif();
}

// Enter counts as R, the default. Other keys beep and ask again; Escape and break give no answer,
// which callers treat as leaving the command.
std::optional<char> InterchangeCommands::askOrder(int prompt) {
    for (;;) {
        const KeyCode key = w_.prompts.askKey(prompt);
        if (key == 'R' || key == keys::enter) return 'R';
        if (key == 'C') return 'C';
        if (key == keys::escape || key == keys::breakKey) return std::nullopt;
        w_.host.beep();
    }
}

void InterchangeCommands::noteChanged(int column, int row) {
    w_.host.noteChanged(column, row);
}

// Any setting other than a double quote or a caret falls back to the apostrophe, so the result is
// a usable prefix even when the stored byte is something else.
char InterchangeCommands::labelPrefix() const {
    const uint16_t c = w_.image.get(image::defaultLabelPrefix);
    return c == '"' || c == '^' ? char(c) : '\'';
}

// With prefixMayAlign, a text that begins with an alignment prefix keeps it as its own; otherwise
// the default prefix goes in front. With the default ' and text ^Total, true stores ^Total centred
// and false stores '^Total, showing the caret. The empty test must come before text[0] is read; an
// empty text becomes a label of the prefix alone.
int InterchangeCommands::storeLabel(int column, int row, std::string_view text,
                                    bool prefixMayAlign) {
    std::string label;
    if (!prefixMayAlign || text.empty() || alignmentOfPrefix(text[0]) < 0) label += labelPrefix();
    label.append(text);
    w_.stack.pushText(label);
    return storeCellValue(w_.store, w_.stack, column, row, w_.checks,
                          [this](int c, int r) { noteChanged(c, r); });
}

// The value travels on the stack, where storeCellValue picks it up. The result is 0, a message
// number above 0 or kWriteOutside, and callers must check it.
int InterchangeCommands::storeNumber(int column, int row, double value) {
    w_.stack.pushNumber(value);
    return storeCellValue(w_.store, w_.stack, column, row, w_.checks,
                          [this](int c, int r) { noteChanged(c, r); });
}

// ------------------------------------------------------------------ files

std::optional<std::string> InterchangeCommands::readTextFile(const std::string& name) {
    DosFiles& files = p_.files;
    // The flag is cleared first so that the tests below reflect this read and not an earlier file
    // operation.
    files.clearCriticalError();
    if (!files.fileExists(name)) {
        w_.host.showMessage(kMsgFileDoesNotExist, name);
        return std::nullopt;
    }
    DosFile f = files.open(name, OpenMode::kRead, Share::kDenyNone);
    if (!f.isOpen()) {
        // The general message is shown only when the critical error flag stayed clear. The same
        // rule holds for the read error below.
        if (!files.criticalErrorFlag()) w_.host.showMessage(kMsgCantOpenFile, name);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    // Reads in blocks until a read returns 0, the end of the file. A negative count drops what was
    // read so far, so callers never get part of a file.
    for (;;) {
        const long n = files.read(f, buffer, sizeof buffer);
        if (n < 0) {
            files.noteHostError(files.lastError());
            if (!files.criticalErrorFlag()) w_.host.showMessage(msg::kUnreadable, name);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
    }
    // Converted once the file is complete, so a character split between two blocks is still whole
    // here.
    return hostTextToCp437(bytes);
}

// Writes to a temporary file and renames it over the target, so the old file stays intact until
// the new one is complete. Failures are shown to the user here; the result tells just whether the
// file was replaced.
bool InterchangeCommands::writeReplacing(const std::string& name, std::string_view bytes) {
    DosFiles& files = p_.files;
    files.clearCriticalError();
    const std::optional<std::string> host = files.toHost(name);
    if (!host) {
        w_.host.showMessage(kMsgCantOpenFile, name);
        return false;
    }
    // The temporary file has to be in the target's own directory, because rename cannot move a
    // file between file systems. For a target directly under the root the cut leaves an empty
    // string, hence the "/".
    std::string directory = host->substr(0, host->rfind('/'));
    if (directory.empty()) directory = "/";
    std::string temporary = directory + "/.tarvo-dif-XXXXXX";
    // mkstemp replaces the X's in place, so temporary then holds the real name for the rename or
    // the unlink.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        files.noteHostError(errno);
        if (!files.criticalErrorFlag()) w_.host.showMessage(kMsgCantOpenFile, name);
        return false;
    }
    // mkstemp creates the file readable by its owner alone. It takes over the mode of the file
    // being replaced, or 0644 when there is none.
    struct stat old {};
    ::fchmod(fd, ::stat(host->c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    int error = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write may be interrupted or take fewer bytes than asked; the loop goes on from done. A
        // write of 0 bytes counts as an I/O error, which keeps the loop from running forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    // The data is forced to disk before the rename, so that a crash does not leave the target name
    // on an incomplete file. The first error is kept, and close runs in either case to release the
    // descriptor.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.c_str(), host->c_str()) != 0) error = errno;
    if (!error) return true;
    ::unlink(temporary.c_str());
    files.noteHostError(error);
    // Running out of space, quota or file size gets its own message before the general one about
    // the incomplete write.
    if (!files.criticalErrorFlag() && (error == ENOSPC || error == EDQUOT || error == EFBIG))
        w_.host.showMessage(kMsgNotEnoughDiskSpace, name);
    w_.host.showMessage(msg::kWriteIncomplete, name);
    return false;
}

// -------------------------------------------------------------------- DIF

namespace {

// A cell as DIF writes it, with the general text of a number.
DifValue difValueAt(CellStore& store, int column, int row, std::string& digits) {
    // Cleared on each call, because the caller reuses one string for all cells; it stays empty
    // unless the cell is a number.
    digits.clear();
    // A cell that is not in the store is written as empty, the same as one without a value.
    if (!store.cellLocate(column, row)) return {};
    const CellRecord& r = store.current();
    switch (r.state()) {
        case CellFlags::kStateNoValue:
            return {};
        case CellFlags::kStateErr:
            return {DifValue::Kind::kErr, {}, 0};
        case CellFlags::kStateNA:
            return {DifValue::Kind::kNa, {}, 0};
        default:
            break;
    }
    if (r.isLabel() || r.isString()) return DifValue::ofText(store.getText());
    static const FormatSettings plain{};
    // Integer cells take their digits directly; other numbers go through generalText with default
    // settings, so the user's own number format does not reach the file.
    if (r.kind() == CellFlags::kKindInteger) {
        digits = std::to_string(r.integerValue());
        return DifValue::ofNumber(r.integerValue());
    }
    digits = generalText(r.doubleValue(), plain);
    return DifValue::ofNumber(r.doubleValue());
}

}  // namespace

MenuResult InterchangeCommands::exportDif() {
    auto name = w_.prompts.askFileName(msg::kDifFile, "DIF", "");
    if (!name) return MenuResult::kStay;
    RangeQuestion q;
    q.prompt = msg::kDifRange;
    const RangeAnswer range = w_.prompts.askRange(q);
    if (!range.chosen()) return MenuResult::kStay;
    const std::optional<char> order = askOrder(msg::kExportOrder);
    if (!order) return MenuResult::kStay;
    // Asked last, so that nothing is replaced for a command left with Escape.
    if (w_.prompts.confirmReplace(*name) == ReplaceChoice::kCancel) return MenuResult::kStay;

    const CellRange& r = range.range;
    const int columns = r.last.column - r.first.column + 1;
    const int rows = r.last.row - r.first.row + 1;
    // R makes each column a group and C makes each row one. For a range of 3 columns and 5 rows, R
    // writes 3 vectors, 5 tuples and 3 groups of 5 entries; C writes 5 vectors, 3 tuples and 5
    // groups of 3.
    const bool byColumns = *order == 'R';
    if (p_.setBusy) p_.setBusy(true);
    DifWriter out;
    out.header(byColumns ? columns : rows, byColumns ? rows : columns);
    const int groups = byColumns ? columns : rows;
    const int entries = byColumns ? rows : columns;
    std::string digits;
    // The scan brackets the loop that reads the cells and is closed before anything is written to
    // disk.
    w_.store.beginReadOnlyScan();
    for (int g = 0; g < groups; ++g) {
        out.beginGroup();
        for (int e = 0; e < entries; ++e) {
            // The group number moves along one axis and the entry number along the other;
            // byColumns decides which is which.
            const int column = r.first.column + (byColumns ? g : e);
            const int row = r.first.row + (byColumns ? e : g);
            const DifValue value = difValueAt(w_.store, column, row, digits);
            out.entry(value, digits);
        }
    }
    w_.store.endReadOnlyScan();
    out.end();
    writeReplacing(*name, out.text());
    if (p_.setBusy) p_.setBusy(false);
    w_.host.redraw();
    return MenuResult::kEnd;
}

MenuResult InterchangeCommands::importDif() {
    auto name = w_.prompts.askFileName(msg::kDifFile, "DIF", "");
    if (!name) return MenuResult::kStay;
    const std::optional<std::string> text = readTextFile(*name);
    if (!text) return MenuResult::kStay;
    // The reader keeps a view into text, which therefore has to live until the loop below is done.
    DifReader reader(*text);
    const DifStatus header = reader.readHeader();
    if (header != DifStatus::kOk) {
        w_.host.showMessage(header == DifStatus::kUnreadable ? msg::kUnreadable : msg::kDifDamaged,
                            *name);
        return MenuResult::kStay;
    }
    const std::optional<char> order = askOrder(msg::kImportOrder);
    if (!order) {
        w_.host.redraw();
        return MenuResult::kStay;
    }
    const bool byColumns = *order == 'R';
    if (p_.setBusy) p_.setBusy(true);
    // The cell pointer is the upper left corner of the import. The group markers alone steer the
    // position; the header's counts are not used.
    const int startColumn = w_.view.pointerColumn, startRow = w_.view.pointerRow;
    // Positions run on past the worksheet's edge; such cells are refused.
    long column = startColumn, row = startRow;
    long groups = 0;
    int failure = 0;
    DifReader::Item item;
    while (reader.next(item)) {
        if (item.kind == DifReader::Item::Kind::kGroupStart) {
            // The first group starts at the pointer itself, so the position moves from the second
            // marker on. With R and the pointer at B3, the second group starts at C3; with C it
            // starts at B4.
            if (groups++ > 0) {
                if (byColumns) {
                    ++column;
                    row = startRow;
                } else {
                    ++row;
                    column = startColumn;
                }
            }
            continue;
        }
        // This result stands when the position is past the edge. The check comes before the casts
        // to int, so no outside position reaches the store.
        int result = kWriteOutside;
        if (column <= w_.store.lastColumn() && row <= w_.store.lastRow()) {
            const DifValue& v = item.value;
            switch (v.kind) {
                case DifValue::Kind::kNumber:
                    result = storeNumber(int(column), int(row), v.number);
                    break;
                case DifValue::Kind::kErr:
                    w_.stack.pushErr();
                    result = storeCellValue(w_.store, w_.stack, int(column), int(row), w_.checks,
                                            [this](int c, int r) { noteChanged(c, r); });
                    break;
                case DifValue::Kind::kNa:
                    w_.stack.pushNA();
                    result = storeCellValue(w_.store, w_.stack, int(column), int(row), w_.checks,
                                            [this](int c, int r) { noteChanged(c, r); });
                    break;
                case DifValue::Kind::kText:
                case DifValue::Kind::kEmpty:
                    result = storeLabel(int(column), int(row), v.text, false);
                    break;
            }
        }
        if (result == kWriteOutside) result = kMsgBadAddress;
        // A refused cell does not stop a DIF import; later values are still stored, and the last
        // failure is the one reported.
        if (result > 0) failure = result;
        // The position advances after a refused value too, which keeps the following values in
        // their proper places.
        if (byColumns)
            ++row;
        else
            ++column;
    }
    if (p_.setBusy) p_.setBusy(false);
    // Damage found partway is reported, but the cells stored before it stay in the worksheet.
    if (reader.status() != DifStatus::kOk) w_.host.showMessage(msg::kDifDamaged, *name);
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    if (failure) w_.host.showMessage(failure);
    return MenuResult::kEnd;
}

// ------------------------------------------------------------ text import

MenuResult InterchangeCommands::importText(int number) {
    const bool asLabels = number == 5078;
    // A name picked earlier is offered only if it is a .PRN file with something before the
    // extension.
    const bool offerChosen = chosen_.size() > 4 && chosen_.ends_with(".PRN");
    auto name = w_.prompts.askFileName(msg::kTextFile, "PRN", offerChosen ? chosen_ : "");
    if (!name) return MenuResult::kStay;
    const std::optional<std::string> text = readTextFile(*name);
    if (!text) return MenuResult::kStay;
    if (p_.setBusy) p_.setBusy(true);
    const std::vector<std::string> lines = textImportLines(*text);
    const int startColumn = w_.view.pointerColumn;
    long row = w_.view.pointerRow;
    int failure = 0;
    for (const std::string& line : lines) {
        // An empty line stores nothing but still uses up a row, so the spacing of the text is
        // kept.
        if (!line.empty()) {
            if (row > w_.store.lastRow()) {
                failure = kMsgBadAddress;
                break;
            }
            if (asLabels) {
                // The line goes whole into one cell and may bring its own alignment prefix.
                failure = storeLabel(startColumn, int(row), line, true);
            } else {
                long column = startColumn;
                // Tokens go into neighbouring cells: a number, a text and a number with the
                // pointer in column C fill C, D and E.
                for (const TextToken& t : numbersAndTexts(line)) {
                    if (column > w_.store.lastColumn()) {
                        failure = kMsgBadAddress;
                        break;
                    }
                    if (t.number) {
                        ValueStack& s = w_.stack;
                        const int before = s.level();
                        // A result of 0 or more is an evaluation failure. Success must also leave
                        // exactly one new value on the stack; otherwise the level is put back, so
                        // nothing stays behind for later commands.
                        if (p_.formulas.evaluateOnce(t.text, s) >= 0 || s.level() != before + 1) {
                            s.reset(before);
                            failure = msg::kUnreadable;
                            break;
                        }
                        failure = storeCellValue(w_.store, s, int(column), int(row), w_.checks,
                                                 [this](int c, int r) { noteChanged(c, r); });
                    } else {
                        failure = storeLabel(int(column), int(row), t.text, false);
                    }
                    // This leaves just the token loop; the test after it ends the import. Unlike
                    // the DIF import, the first failure stops everything, and cells already stored
                    // remain.
                    if (failure != 0) break;
                    ++column;
                }
            }
            if (failure == kWriteOutside) failure = kMsgBadAddress;
            if (failure != 0) break;
        }
        ++row;
    }
    if (p_.setBusy) p_.setBusy(false);
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
    // The file name goes with the message only when a number in the file could not be evaluated;
    // other failures concern the worksheet.
    if (failure > 0) w_.host.showMessage(failure, failure == msg::kUnreadable ? *name : "");
    return MenuResult::kEnd;
}

// ------------------------------------------------------------ file choice

MenuResult InterchangeCommands::chooseFile(int number) {
    std::string type;
    switch (number) {
        case 5073:
            type = "WK?";
            break;
        case 5074:
            type = "PRN";
            break;
        case 5075:
            type = "PIC";
            break;
        default:
            // Number 5076 arrives here: the extension comes from the host when it supplies one,
            // otherwise WK1.
            type = p_.dataExtension ? p_.dataExtension() : std::string("WK1");
            break;
    }
    auto name = w_.prompts.askFileName(msg::kChooseFile, type, "");
    // Cancelling leaves the earlier choice in chosen_ unchanged.
    if (!name) return MenuResult::kEscape;
    chosen_ = *name;
    return MenuResult::kEnd;
}

MenuResult InterchangeCommands::chooseFromLinks() {
    std::vector<std::string> names;
    if (p_.linkFileNames) {
        // Compares each name with the last one kept, so repeats are dropped when they stand next
        // to each other.
        for (std::string& n : p_.linkFileNames())
            if (names.empty() || names.back() != n) names.push_back(std::move(n));
    }
    if (names.empty() || !p_.chooseFromList) {
        w_.host.beep();
        return MenuResult::kEscape;
    }
    // Anything but a choice or a cancel beeps and shows the list again.
    for (;;) {
        ListChoice c = p_.chooseFromList(msg::kChooseFile, names);
        if (c.kind == ListChoice::Kind::kChosen) {
            chosen_ = std::move(c.name);
            return MenuResult::kEnd;
        }
        if (c.kind == ListChoice::Kind::kCancelled) return MenuResult::kEscape;
        w_.host.beep();
    }
}

}  // namespace tarvo
