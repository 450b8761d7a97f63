/*
 * Carries out the menu commands that retrieve, save, extract, combine, erase and hold worksheet
 * files, and the one that resets entries. registerIn ties command numbers to the methods, and some
 * methods take the number to tell variants apart. The file commands ask their questions first and
 * return kStay when the user backs out, before any file or cell is touched; then they act through
 * the worksheet files and let the host update status, values and screen. Holding and releasing
 * share heldApplication_, which remembers whether the application's file was opened here.
 */
#include "shell/file_commands.h"

#include <cerrno>
#include <vector>

#include "core/message_numbers.h"
#include "platform/dos_files.h"
#include "shell/app_file.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

constexpr int kPromptRetrieve = 26;
constexpr int kPromptSave = 20;
constexpr int kPromptSaveNew = 287;
constexpr int kPromptExtractRange = 178;
constexpr int kPromptCombine = 288;
constexpr int kPromptCombineName = 247;
constexpr int kPromptErase = 27;
// Longest source name the user can type for command 1043.
constexpr int kNameMax = 16;

}  // namespace

// Gives the extension without its dot: ".DAT" and "DAT" both give "DAT", while an empty setting or
// a lone "." gives "WK1".
std::string FileCommands::dataExtension() const {
    std::string ext = p_.settings.text(settings::dataFileExtension);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return ext.empty() ? std::string("WK1") : ext;
}

MenuResult FileCommands::retrieve() {
    auto name = p_.prompts.askFileName(kPromptRetrieve, dataExtension(), "");
    if (!name) return MenuResult::kStay;
    p_.image.set(image::combineMode, int16_t(0));
    p_.sheets.sheetRetrieve(*name, p_.options());
    p_.host.statusChanged();
    // What was read differs from the application's own worksheet.
    p_.setChanged(true);
    p_.host.recalculateAfterCommand();
    p_.host.redraw();
    return MenuResult::kEnd;
}

MenuResult FileCommands::save(int number) {
    // 1029 offers the current data file's name and takes the whole worksheet; 1033 starts with no
    // name and asks for a range.
    const bool current = number == 1029;
    auto name =
        current ? p_.prompts.askFileName(kPromptSave, dataExtension(), p_.sheets.currentDataFile())
                : p_.prompts.askFileName(kPromptSaveNew, dataExtension(), "");
    if (!name) return MenuResult::kStay;
    const CellRange whole{{1, 1}, {int16_t(p_.store.lastColumn()), int16_t(p_.store.lastRow())}};
    CellRange range = whole;
    if (!current) {
        RangeQuestion q;
        q.prompt = kPromptExtractRange;
        // The whole worksheet is the offered range, so accepting it unchanged makes an extract
        // equal to a full save.
        q.offered = rangeText(whole);
        const RangeAnswer a = p_.prompts.askRange(q);
        if (!a.chosen()) return MenuResult::kStay;
        range = a.range;
    }
    const ReplaceChoice choice = p_.prompts.confirmReplace(*name);
    if (choice == ReplaceChoice::kCancel) return MenuResult::kStay;
    const SaveScope scope = SaveScope(p_.image.get(image::saveScope));
    // The range decides here, not the command number: 1033 with the whole worksheet chosen also
    // goes through sheetSave.
    const bool ok = range == whole ? p_.sheets.sheetSave(*name, scope, p_.options())
                                   : p_.sheets.sheetExtract(*name, range, scope, p_.options());
    // Only a successful write of the whole worksheet clears the changed mark; after a partial
    // extract there may still be unsaved cells.
    if (ok && range == whole) p_.setChanged(false);
    p_.host.redraw();
    return MenuResult::kEnd;
}

MenuResult FileCommands::combine(int number) {
    std::string source;
    // 1043 asks for a named source and stays in the menu on an empty answer; 1042 passes on an
    // empty source.
    if (number == 1043) {
        auto name = p_.prompts.askText(kPromptCombineName, "", kNameMax);
        if (!name || name->empty()) return MenuResult::kStay;
        source = *name;
    }
    auto file = p_.prompts.askFileName(kPromptCombine, dataExtension(), "");
    if (!file) return MenuResult::kStay;
    // Read before the reset below, which would otherwise turn each combine into a copy.
    const CombineMode mode = CombineMode(p_.image.get(image::combineMode));
    p_.sheets.sheetCombine(*file, source, p_.pointerCell(), mode, p_.options());
    // Each combine goes back to copying.
    p_.image.set(image::combineMode, int16_t(0));
    p_.setChanged(true);
    p_.host.statusChanged();
    p_.host.recalculateAfterCommand();
    p_.host.redraw();
    return MenuResult::kEnd;
}

MenuResult FileCommands::eraseFile(int number) {
    const std::string types[] = {"WK?", "PRN", "PIC", dataExtension()};
    // Commands 1034 to 1037 pick entries 0 to 3, so 1037 takes the application's own extension.
    // Another number would index outside the array; registerIn must keep to this range.
    auto name = p_.prompts.askFileName(kPromptErase, types[number - 1034], "");
    if (!name) return MenuResult::kStay;
    const std::string question =
        p_.host.messageText(kMsgEraseQuestion) + *name + p_.host.messageText(kMsgEraseQuestionEnd);
    if (!p_.prompts.askYes(question)) return MenuResult::kStay;
    return p_.prompts.fileDelete(*name) ? MenuResult::kEnd : MenuResult::kStay;
}

MenuResult FileCommands::holdFiles() {
    WorksheetFiles& sheets = p_.sheets;
    if (sheets.dataFileLocked()) {
        p_.host.showMessage(kMsgFilesHeldAlready);
        return MenuResult::kEnd;
    }
    const std::string& name = sheets.currentDataFile();
    // Without a current data file that exists on disk there is nothing to lock.
    if (name.empty() || !p_.files || !p_.files->fileExists(name)) {
        p_.host.showMessage(kMsgFileNotFound, name);
        return MenuResult::kEnd;
    }
    sheets.relockDataFile();
    // Success is read from the lock state, and the error is fetched straight away, before another
    // file call can replace it. The three codes tested mean that someone else has the file; others
    // are reported as a failure to open.
    if (!sheets.dataFileLocked()) {
        const int error = p_.files->lastError();
        const bool inUse = error == EACCES || error == EAGAIN || error == EWOULDBLOCK;
        p_.host.showMessage(inUse ? kMsgFileInUse : kMsgCantOpenFile, name);
    } else if (p_.application && !p_.application->file.isOpen() && !p_.application->name.empty()) {
        p_.application->file = p_.files->open(p_.application->name, OpenMode::kRead);
        // True only when this command opened the file, so that releaseFiles does not close one
        // that was already open.
        heldApplication_ = p_.application->file.isOpen();
    }
    p_.host.statusChanged();
    return MenuResult::kEnd;
}

MenuResult FileCommands::releaseFiles() {
    if (!p_.sheets.dataFileLocked()) {
        p_.host.showMessage(kMsgFileNotHeld);
        return MenuResult::kEnd;
    }
    p_.sheets.releaseDataFile();
    if (heldApplication_ && p_.application) p_.application->file.close();
    heldApplication_ = false;
    p_.host.statusChanged();
    return MenuResult::kEnd;
}

MenuResult FileCommands::resetEntries() {
    RangeQuestion q;
    const RangeAnswer a = p_.prompts.askRange(q);
    if (!a.chosen()) return MenuResult::kStay;
    CellStore& store = p_.store;
    // Without an automaticRecalc callback the worksheet counts as automatic.
    const bool manual = p_.automaticRecalc && !p_.automaticRecalc();
    // The cells are collected first because the range walk and cellLocate both work on the store's
    // current record; changing cells during the walk would disturb it.
    std::vector<CellAddress> cells;
    store.rangeStart(a.range);
    while (store.rangeNextRecord())
        if ((store.currentFlags() & CellFlags::kEntryMade) != 0)
            cells.push_back({int16_t(store.currentColumn()), store.current().row});
    for (CellAddress c : cells) {
        if (!store.cellLocate(c.column, c.row)) continue;
        // Dropping the entry mark lets the cell's formula count again, as ChainFormulas in the
        // engine ignores cells that carry it. With manual recalculation the old entry is also
        // replaced by an integer 0 in the no-value state, since no new result follows by itself.
        uint16_t flags = uint16_t(store.currentFlags() & ~CellFlags::kEntryMade);
        if (manual) {
            // Through an integer record, so that a text is released first.
            flags = uint16_t((flags & ~(CellFlags::kKindMask | CellFlags::kStateMask)) |
                             CellFlags::kKindInteger | CellFlags::kStateNoValue);
            // Asked of the record, since the kind bits in flags already say integer, and before
            // setFlags changes the record too.
            if (store.current().isLabel()) flags &= uint16_t(~CellFlags::kFormatMask);
            store.setFlags(flags);
            store.setInteger(0);
        } else {
            store.setFlags(flags);
        }
        p_.host.noteChanged(c.column, c.row);
    }
    store.clearCurrent();
    // A reset link target takes its linked value again.
    bool linkTarget = false;
    // One reset cell among the link targets is enough to have the links read again; otherwise an
    // ordinary recalculation and redraw do.
    for (const SheetLink& link : p_.sheets.linkEntries(p_.image.get(image::lastLinkRow)))
        for (CellAddress c : cells)
            if (link.target == c) linkTarget = true;
    if (linkTarget) {
        p_.host.rereadLinks();
    } else {
        p_.host.recalculateAfterCommand();
        p_.host.redraw();
    }
    return MenuResult::kEnd;
}

// The handlers keep a pointer to this object, so it must outlive their use by the dispatcher.
void FileCommands::registerIn(CommandDispatch& d) {
    d.add(2001, [this](int) { return holdFiles(); });
    d.add(2002, [this](int) { return releaseFiles(); });
    d.add(2003, [this](int) {
        p_.host.rereadLinks();
        return MenuResult::kEnd;
    });
    d.add(2004, [this](int) { return resetEntries(); });
    d.add(1028, [this](int) { return retrieve(); });
    d.add(1029, [this](int n) { return save(n); });
    d.add(1033, [this](int n) { return save(n); });
    d.add(1042, [this](int n) { return combine(n); });
    d.add(1043, [this](int n) { return combine(n); });
    for (int n = 1034; n <= 1037; ++n) d.add(n, [this](int k) { return eraseFile(k); });
}

}  // namespace tarvo
