/*
 * Carries out what macro commands ask of the user. Menu and form requests are handed to their own
 * parts, while typed answers are read here by one key loop on the prompt row, shared by the text
 * and password prompts. Ranges and file names come from the pointing part and a file chooser.
 * Answers meant for a cell are stored through callbacks as a label, a number or ERR, and the
 * message number a callback returns becomes the prompt's result. Most callbacks are optional and
 * are tested before use.
 */
#include "macro/interactive_ui.h"

#include <algorithm>

#include "entry/edit_line.h"
#include "input/key_reader.h"
#include "screen/colour_table.h"
#include "screen/control_panel.h"
#include "screen/range_prompt.h"
#include "screen/screen.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

constexpr int kPromptRow = 2;
constexpr size_t kMaxPrompt = 80;

// Leaves no copy of a secret behind in a buffer that is given up.
void wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

}  // namespace

// ------------------------------------------------------------------ menus

MacroMenuChoice InteractiveUi::choiceOf(const MacroMenuResult& r) {
    MacroMenuChoice c;
    // Any outcome other than a choice or Escape is reported as no menu.
    c.outcome = r.outcome == MacroMenuResult::Outcome::kChosen ? MacroMenuChoice::Outcome::kChosen
                : r.outcome == MacroMenuResult::Outcome::kEscape
                    ? MacroMenuChoice::Outcome::kEscape
                    : MacroMenuChoice::Outcome::kNoMenu;
    c.macroCell = r.macroCell;
    c.keep = r.keep;
    return c;
}

MacroMenuChoice InteractiveUi::runMacroMenu(CellAddress at, bool call) {
    return choiceOf(p_.menus.runMacroMenu(at, call));
}

MacroMenuChoice InteractiveUi::reshowMacroMenu(MacroMenuHandle menu) {
    return choiceOf(p_.menus.reshowMacroMenu(menu));
}

void InteractiveUi::releaseMacroMenu(MacroMenuHandle menu) {
    p_.menus.releaseMacroMenu(menu);
}

bool InteractiveUi::appMenu(std::optional<CellRange> range) {
    return p_.menus.appMenu(range);
}

bool InteractiveUi::delMenu(std::optional<CellRange> range) {
    return p_.menus.delMenu(range);
}

bool InteractiveUi::hintTable(std::optional<CellRange> range) {
    return p_.menus.hintTable(range);
}

void InteractiveUi::setMenuStyle(MenuStyle style) {
    // The remembered pop-up position goes along, so that a change of style does not lose it. Every
    // style but pull-down is passed on as the ring menu.
    p_.menus.setStyle(style == MenuStyle::kPullDown ? menu_style::kPullDown : menu_style::kRing,
                      popUpAt_);
}

void InteractiveUi::setPopUpPosition(std::optional<CellAddress> at) {
    // Kept as well as passed on, because setMenuStyle() needs it later.
    popUpAt_ = at;
    p_.menus.setPopUpPosition(at);
}

void InteractiveUi::setNameBox(int top, int height) {
    nameBoxTop_ = top;
    nameBoxHeight_ = height;
    if (p_.nameBoxChanged) p_.nameBoxChanged(top, height);
}

void InteractiveUi::setDialogMode(int mode) {
    p_.menus.setDialogMode(mode);
}

// ------------------------------------------------------------------ forms

bool InteractiveUi::startForm(const FormRequest& request) {
    return p_.forms.startForm(request);
}

bool InteractiveUi::formBreak() {
    return p_.forms.formBreak();
}

void InteractiveUi::endAllForms() {
    p_.forms.endAllForms();
}

bool InteractiveUi::formActive() const {
    return p_.forms.formActive();
}

// ------------------------------------------------------------------ prompts

std::optional<std::string> InteractiveUi::readLine(const std::string& prompt, std::string start,
                                                   int maxLength, bool masked,
                                                   const EntryTemplate* shape) {
    // With a template the start text is not used. The result is empty when the user cancels or the
    // input ends, which callers can tell from an empty answer confirmed with Enter.
    EditLine line;
    if (shape)
        line.beginTemplate(*shape);
    else
        line.begin(std::move(start));
    // EDIT while the answer is typed, as for a cell entry; the caller's mode
    // after.
    const int callerMode = p_.panel.currentMode();
    p_.panel.setMode(mode::kEdit);
    const std::string lead = prompt.substr(0, kMaxPrompt);
    const int usable = p_.screen.geometry().usableColumns;
    std::optional<std::string> answer;
    for (;;) {
        // At least one column, even when the prompt fills the whole row.
        const int room = std::max(1, usable - static_cast<int>(lead.size()));
        // Scrolls the text just far enough to keep the cursor in view. With 80 usable columns and
        // a prompt of 20, room is 60: a cursor at 59 needs no shift, one at 65 gives offset 6 and
        // lands in column 20 + 1 + 65 - 6 = 80.
        const int offset = std::max(0, line.cursor() - room + 1);
        // The limit matters because substr() throws when it starts past the end of the text.
        std::string shown = line.text().substr(std::min<size_t>(offset, line.text().size()));
        // One X for each character, so the length still shows.
        if (masked) std::fill(shown.begin(), shown.end(), 'X');
        p_.screen.writeField(kPromptRow, 1, usable, p_.screen.colour(colour::kPanel), lead + shown);
        wipe(shown);
        p_.screen.setCursor(kPromptRow, static_cast<int>(lead.size()) + 1 + line.cursor() - offset);
        p_.screen.showCursor();
        std::optional<KeyCode> key = p_.keys.readNextKey();
        // No key means that no more will come; waiting on would loop forever, so the owner is told
        // and the prompt ends unanswered.
        if (!key) {
            if (p_.inputEnded) p_.inputEnded();
            break;
        }
        if (*key == keys::enter) {
            // Enter does not accept a template with places still to fill; the user stays in the
            // line.
            if (!line.templateComplete()) {
                p_.screen.errorBeep();
                continue;
            }
            answer = line.text();
            break;
        }
        if (*key == keys::breakKey) break;
        const bool printable = *key >= 32 && *key <= 255;
        // Only keys that would lengthen a full line are refused. With maxLength 10 and 10
        // characters, overwriting at cursor 4 replaces one and passes, while typing at cursor 10
        // beeps. Editing keys are not held back, so a full line can still be shortened.
        if (printable && static_cast<int>(line.text().size()) >= maxLength &&
            !(p_.keys.overwrite() && line.cursor() < static_cast<int>(line.text().size()))) {
            p_.screen.errorBeep();
            continue;
        }
        const EditOutcome outcome = line.handleKey(*key, p_.keys.overwrite(), p_.settings);
        if (outcome == EditOutcome::kCancelled) break;
        if (outcome == EditOutcome::kRefused || outcome == EditOutcome::kNotEdit)
            p_.screen.errorBeep();
    }
    if (masked) {
        // The line's own copy goes too.
        std::string rest = line.text();
        line.replace(std::string(rest.size(), '\0'));
        wipe(rest);
    }
    // Every way out of the loop is a break, so this clearing up runs for answers and cancellations
    // alike. The mode goes back before the redraw, which then sees the caller's mode.
    p_.screen.hideCursor();
    p_.screen.writeField(kPromptRow, 1, usable, p_.screen.colour(colour::kPanel), "");
    p_.panel.setMode(callerMode);
    if (p_.redrawPanel) p_.redrawPanel();
    return answer;
}

// The storing callbacks return 0 for success, otherwise the number of the message to show.
PromptResult InteractiveUi::stored(int message) const {
    if (message == 0) return {};
    return {PromptOutcome::kFailed, message};
}

PromptResult InteractiveUi::textPrompt(const TextPrompt& request) {
    // The slash form never offers the cell's present content.
    const bool offer = request.offerDefault && !request.slashForm;
    std::optional<InteractiveUiParts::Offered> offered;
    if (offer && p_.defaultText) offered = p_.defaultText(request.target);
    // A cell the template table lists is answered in its template.
    const std::optional<EntryTemplate> shape =
        p_.templateFor ? p_.templateFor(request.target) : std::nullopt;
    // Comes round again only for an answer that was refused; the line then starts from the offered
    // text, not from the refused one.
    for (;;) {
        std::optional<std::string> answer =
            readLine(request.prompt, offered ? offered->text : std::string(), kLineLength, false,
                     shape ? &*shape : nullptr);
        if (!answer) {
            // With a default on offer, or in the slash form, giving up leaves the cell untouched.
            // Otherwise the cell is still written: ERR for a number, an empty label for text.
            if (offer || request.slashForm) return {PromptOutcome::kAbandoned, 0};
            if (request.number) return stored(p_.storeErr(request.target));
            return stored(p_.storeLabel(request.target, std::string(), 0));
        }
        // A label keeps the prefix of the text that was offered, or gets 0 when there was none.
        if (!request.number)
            return stored(p_.storeLabel(request.target, *answer, offered ? offered->prefix : 0));
        if (shape && p_.readTemplate) {
            // The template reads the answer (a date as its serial number); an
            // answer it cannot read is asked for again.
            const std::optional<EntryValue> v = p_.readTemplate(*shape, *answer);
            if (!v) {
                p_.screen.errorBeep();
                continue;
            }
            // A value that is not a number falls through, and the same answer is evaluated as
            // typed.
            if (v->isNumber()) return stored(p_.storeNumber(request.target, v->number));
        }
        const TypedNumber n = p_.evaluate ? p_.evaluate(*answer) : TypedNumber{};
        if (n.kind == TypedNumber::Kind::kNumber)
            return stored(p_.storeNumber(request.target, n.value));
        if (n.kind == TypedNumber::Kind::kText && request.slashForm) {
            // /XN wants a number: the answer is asked for again.
            p_.screen.errorBeep();
            continue;
        }
        // Text in answer to an ordinary number prompt ends here, as does a result of any other
        // kind in either form.
        return stored(p_.storeErr(request.target));
    }
}

PromptResult InteractiveUi::rangePrompt(const RangePrompt& request) {
    // A request without a prompt of its own gets the standard one, if a message source is set.
    const std::string prompt =
        request.prompt.empty() && p_.messages ? p_.messages(kRangePrompt) : request.prompt;
    std::optional<std::string> offer;
    if (request.offerDefault && p_.defaultText) {
        std::optional<InteractiveUiParts::Offered> o = p_.defaultText(request.target);
        // Content without a label prefix is not offered, and the prompt then starts without a
        // default.
        if (o && o->prefix) offer = o->text;
    }
    std::optional<std::string_view> offered;
    // This is a view into offer, which therefore has to live until the pointing part has returned.
    if (offer) offered = *offer;
    const PointedRange answer = p_.pointing.rangePrompt(prompt, offered, false);
    if (answer.chosen()) return stored(p_.storeLabel(request.target, rangeText(answer.range), 0));
    // Giving up keeps the cell when a default was asked for and counts as success; otherwise the
    // cell becomes an empty label.
    if (request.offerDefault) return {};
    return stored(p_.storeLabel(request.target, std::string(), 0));
}

PromptResult InteractiveUi::filePrompt(const FilePrompt& request) {
    if (!p_.chooseFile) return {};
    std::string extension = request.extension;
    // The chooser gets the extension without its dot and at most three characters long: ".TXT"
    // becomes "TXT", "BACKUP" becomes "BAC".
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    std::optional<std::string> name =
        p_.chooseFile(extension.substr(0, 3), request.directory.substr(0, 64));
    // No file chosen leaves the target cell as it was and is not reported as a failure.
    if (!name) return {};
    return stored(p_.storeLabel(request.target, *name, 0));
}

// The answer goes back to the caller and is not stored in a cell; it is empty when the user gave
// up.
std::optional<std::string> InteractiveUi::passwordPrompt() {
    const std::string prompt = p_.messages ? p_.messages(kPasswordPrompt) : std::string();
    return readLine(prompt, std::string(), kPasswordLength, true);
}

ReplaceChoice InteractiveUi::fileExistsPrompt(const std::string& dosName) {
    // The question is put first, and its answer, an empty one included, goes on to the callback
    // that acts on it. Without that callback the result is to cancel, so no file is replaced.
    const std::optional<int> command = p_.menus.askResource("FER");
    if (!p_.applyReplace) return ReplaceChoice::kCancel;
    return p_.applyReplace(dosName, command);
}

void InteractiveUi::setEditBox(int column, int row) {
    // Only remembered here; unlike setNameBox(), no callback is told of the change.
    editBoxColumn_ = column;
    editBoxRow_ = row;
}

}  // namespace tarvo
