#include "shell/file_commands.h"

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
constexpr int kMsgEraseQuestion = 28;
constexpr int kMsgEraseQuestionEnd = 130;
constexpr int kNameMax = 16;

}  // namespace

std::string FileCommands::dataExtension() const {
    std::string ext = p_.settings.text(settings::dataFileExtension);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return ext.empty() ? std::string("WK1") : ext;
}

MenuResult FileCommands::retrieve() {
    auto name = p_.prompts.askFileName(kPromptRetrieve, dataExtension(), "");
    if (!name) return MenuResult::stay;
    p_.image.set(image::combineMode, int16_t(0));
    p_.host.statusChanged();
    p_.sheets.sheetRetrieve(*name, p_.options());
    // What was read differs from the application's own worksheet.
    p_.setChanged(true);
    p_.host.recalculateAfterCommand();
    p_.host.redraw();
    return MenuResult::end;
}

MenuResult FileCommands::save(int number) {
    const bool current = number == 1029;
    auto name =
        current ? p_.prompts.askFileName(kPromptSave, dataExtension(), p_.sheets.currentDataFile())
                : p_.prompts.askFileName(kPromptSaveNew, dataExtension(), "");
    if (!name) return MenuResult::stay;
    const CellRange whole{{1, 1}, {int16_t(p_.store.lastColumn()), int16_t(p_.store.lastRow())}};
    CellRange range = whole;
    if (!current) {
        RangeQuestion q;
        q.prompt = kPromptExtractRange;
        q.offered = rangeText(whole);
        const RangeAnswer a = p_.prompts.askRange(q);
        if (!a.chosen()) return MenuResult::stay;
        range = a.range;
    }
    const ReplaceChoice choice = p_.prompts.confirmReplace(*name);
    if (choice == ReplaceChoice::cancel) return MenuResult::stay;
    const SaveScope scope = SaveScope(p_.image.get(image::saveScope));
    const bool ok = range == whole ? p_.sheets.sheetSave(*name, scope, p_.options())
                                   : p_.sheets.sheetExtract(*name, range, scope, p_.options());
    if (ok && range == whole) p_.setChanged(false);
    p_.host.redraw();
    return MenuResult::end;
}

MenuResult FileCommands::combine(int number) {
    std::string source;
    if (number == 1043) {
        auto name = p_.prompts.askText(kPromptCombineName, "", kNameMax);
        if (!name || name->empty()) return MenuResult::stay;
        source = *name;
    }
    auto file = p_.prompts.askFileName(kPromptCombine, dataExtension(), "");
    if (!file) return MenuResult::stay;
    const CombineMode mode = CombineMode(p_.image.get(image::combineMode));
    p_.sheets.sheetCombine(*file, source, p_.pointerCell(), mode, p_.options());
    // Each combine goes back to copying.
    p_.image.set(image::combineMode, int16_t(0));
    p_.setChanged(true);
    p_.host.statusChanged();
    p_.host.recalculateAfterCommand();
    p_.host.redraw();
    return MenuResult::end;
}

MenuResult FileCommands::eraseFile(int number) {
    const std::string types[] = {"WK?", "PRN", "PIC", dataExtension()};
    auto name = p_.prompts.askFileName(kPromptErase, types[number - 1034], "");
    if (!name) return MenuResult::stay;
    const std::string question =
        p_.host.messageText(kMsgEraseQuestion) + *name + p_.host.messageText(kMsgEraseQuestionEnd);
    if (!p_.prompts.askYes(question)) return MenuResult::stay;
    return p_.prompts.fileDelete(*name) ? MenuResult::end : MenuResult::stay;
}

void FileCommands::registerIn(CommandDispatch& d) {
    d.add(1028, [this](int) { return retrieve(); });
    d.add(1029, [this](int n) { return save(n); });
    d.add(1033, [this](int n) { return save(n); });
    d.add(1042, [this](int n) { return combine(n); });
    d.add(1043, [this](int n) { return combine(n); });
    for (int n = 1034; n <= 1037; ++n) d.add(n, [this](int k) { return eraseFile(k); });
}

}  // namespace tarvo
