/*
 * Puts a command's questions on one panel row and turns the keys read there into texts, numbers,
 * ranges, names or a yes. Typed answers run through readLine, which redraws, reads one key and
 * lets the edit line act on it until Enter, Break or a cancel; single-key questions draw, read and
 * end the line directly. Range and file questions go to the range pointer or the file prompt when
 * one was handed over. A dialog is copied one level at a time into a small menu tree and run by a
 * separate runner, whose callback leaves the chosen number in a member read after the menu
 * returns.
 */
#include "shell/line_prompts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/message_numbers.h"
#include "core/prompt_text.h"
#include "core/reporter.h"
#include "entry/edit_line.h"
#include "input/key_reader.h"
#include "macro/menu_system.h"
#include "macro/menu_tree.h"
#include "platform/dos_files.h"
#include "screen/control_panel.h"
#include "screen/pointer_movement.h"
#include "screen/range_prompt.h"
#include "screen/screen.h"
#include "screen/worksheet_view.h"
#include "shell/file_prompt.h"
#include "shell/runtime.h"
#include "shell/worksheet_file.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

constexpr int kPromptRow = 2;
constexpr int kPanelColour = 5;
constexpr size_t kLineMax = 240;
constexpr size_t kFileNameMax = 64;

// The cast matters: toupper is undefined for a negative char, which is what a byte above 127
// becomes where char is signed.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces only, not tabs. For "  A1 " the first non-space is at 2 and the last at 3, so two
// characters are kept; a text of blanks gives an empty string.
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

LinePrompts::LinePrompts(LinePromptParts parts) : p_(std::move(parts)) {}
LinePrompts::~LinePrompts() = default;

void LinePrompts::setDialogs(MenuSystem* menus, MenuTree* tree) {
    // Without menus the tree is dropped too, so hasDialog answers no. The old runner goes before
    // the early return, so a call with nulls also switches dialogs off.
    tree_ = menus ? tree : nullptr;
    dialogRunner_.reset();
    if (!menus || !tree) return;
    dialogRunner_ =
        std::make_unique<MenuRunner>(MenuParts{.screen = p_.screen,
                                               .panel = p_.panel,
                                               .keys = p_.keys,
                                               .windows = menus->windows(),
                                               .runCommand =
                                                   [this](int number) {
                                                       // Choosing an item runs no command: the number is
                                                       // kept for askDialog and the menu ends. The callback
                                                       // holds this, so the object must stay where it is
                                                       // while the runner exists.
                                                       chosen_ = number;
                                                       return MenuResult::kEnd;
                                                   },
                                               .runDialog = {},
                                               .runMacro = {},
                                               .macroFeeding = {},
                                               .mouseEvent = {},
                                               .refresh = {},
                                               .leftLevel = {},
                                               .highlighted = {},
                                               .editKey = {},
                                               .inputEnded = [this] { p_.reporter.fatalExit(); }});
    dialogRunner_->setLook(menus->runner().look());
}

// Relies on fatalExit not returning: when input has ended the optional is empty and must not be
// dereferenced.
KeyCode LinePrompts::nextKey() {
    std::optional<KeyCode> key = p_.keys.readNextKey();
    if (!key) p_.reporter.fatalExit();
    return *key;
}

// Scrolls the text left just far enough to keep the cursor in view. With 80 columns and the cursor
// at 85 the offset is 6, so the cursor lands in column 80; up to cursor 79 nothing is scrolled.
void LinePrompts::drawLine(const std::string& text, int cursor) {
    Screen& s = p_.screen;
    const int width = std::max(s.geometry().usableColumns, 1);
    const int offset = std::max(0, cursor - width + 1);
    s.writeField(kPromptRow, 1, width, s.colour(kPanelColour),
                 text.substr(std::min<size_t>(size_t(offset), text.size())));
    s.setCursor(kPromptRow, 1 + cursor - offset);
    s.showCursor();
}

// Redraws the panel over the question and hides the cursor. Each way a question ends has to pass
// here, or the prompt would stay on the screen.
void LinePrompts::endLine() {
    p_.panel.drawPanel();
    p_.screen.hideCursor();
}

std::optional<std::string> LinePrompts::readLine(
    const std::string& label, const std::string& text, LineStart start, size_t maxLength,
    const std::function<bool(KeyCode, std::string&)>& onKey) {
    EditLine line;
    if (start == LineStart::kOffered)
        line.offer(text);
    else
        line.begin(start == LineStart::kEditing ? text : std::string());
    // The edit line knows nothing of the label, so the label's length is added to its cursor each
    // time the line is drawn.
    const std::string head = promptLead(label);
    for (;;) {
        drawLine(head + line.text(), int(head.size()) + line.cursor());
        const KeyCode key = nextKey();
        // Enter and Break are tested ahead of onKey and the edit line, so neither can take them.
        // An offer that was not touched is returned as the answer.
        if (key == keys::enter) {
            endLine();
            return line.text();
        }
        if (key == keys::breakKey) {
            endLine();
            return std::nullopt;
        }
        if (onKey) {
            // The callback works on a copy. If it declines the key, its changes are dropped and
            // the edit line gets the key; if it takes it, the new text becomes an offer that the
            // next typed character replaces.
            std::string changed = line.text();
            if (onKey(key, changed)) {
                line.offer(std::move(changed));
                continue;
            }
        }
        // A typed key replaces an offer, so only a line being typed is full.
        const bool printable = key >= 32 && key <= 255;
        // Keys below 32 or above 255 still pass when the line is full, so it can be edited and
        // shortened. A text that starts out longer than maxLength is not cut, it just takes no
        // more characters.
        if (printable && !line.offered() && line.text().size() >= maxLength) {
            p_.beep();
            continue;
        }
        const EditOutcome out = line.handleKey(key, false, p_.settings);
        if (out == EditOutcome::kCancelled) {
            endLine();
            return std::nullopt;
        }
        // A key the line has no use for only beeps; the question stays open.
        if (out == EditOutcome::kRefused || out == EditOutcome::kNotEdit) p_.beep();
    }
}

RangeAnswer LinePrompts::askRange(const RangeQuestion& q) {
    // Handed back untouched when the typed line is cancelled, so the default status of a
    // RangeAnswer has to stand for that.
    RangeAnswer answer;
    if (p_.pointing) {
        // No offer is passed as an empty optional rather than as an empty text. The view points
        // into q, which outlives the call.
        std::optional<std::string_view> offered;
        if (!q.offered.empty()) offered = q.offered;
        const PointedRange r =
            p_.pointing->rangePrompt(p_.message(q.prompt), offered, q.anchored, q.keepHighlight);
        answer.range = r.range;
        answer.status = r.result == RangePromptResult::kChosen      ? RangeStatus::kChosen
                        : r.result == RangePromptResult::kCancelled ? RangeStatus::kCancelled
                                                                    : RangeStatus::kNotReference;
        return answer;
    }
    const std::string pointerCell = addressText(p_.view.pointerColumn, p_.view.pointerRow);
    // With nothing offered, the cell under the pointer is, so Enter alone answers with the current
    // cell.
    const std::string offered = q.offered.empty() ? pointerCell : q.offered;
    auto text = readLine(p_.message(q.prompt), offered, LineStart::kOffered, kLineMax, {});
    if (!text) return answer;  // cancelled
    std::string typed = trimmed(*text);
    // A blanked line counts as accepting the offer, not as cancelling.
    if (typed.empty()) typed = offered;
    // One leading dollar sign is dropped before either lookup, so "$A$1" is parsed as "A$1".
    if (!typed.empty() && typed[0] == '$') typed.erase(0, 1);
    // Addresses may lie beyond the worksheet here; the command decides.
    if (parseRangeText(typed, ReferenceLimits{kWorksheetColumns, 32767}, &answer.range) ||
        p_.store.nameRange(upper(typed), &answer.range)) {
        // The address form is tried first, so a text that reads both as an address and as a range
        // name is taken as the address. Names are looked up in capitals.
        answer.status = RangeStatus::kChosen;
    } else {
        answer.status = RangeStatus::kNotReference;
    }
    return answer;
}

// The label is built from an optional prefix message (number 0 means none), the prompt and the
// suffix. The answer comes back as typed, blanks included, unlike the name questions, which trim
// it.
std::optional<std::string> LinePrompts::askText(const TextQuestion& q) {
    const std::string label =
        (q.prefix ? p_.message(q.prefix) : std::string()) + p_.message(q.prompt) + q.suffix;
    // An empty offer starts an empty line even when editing was asked for.
    const LineStart start = q.offered.empty() ? LineStart::kEmpty
                            : q.editing       ? LineStart::kEditing
                                              : LineStart::kOffered;
    // A negative limit becomes 0 before the cast; as a size_t it would turn into a huge one.
    return readLine(label, q.offered, start, size_t(std::max(q.maxLength, 0)), {});
}

namespace {
// A number prompt with its limits, "Left margin (0-240)", before the
// colon the line adds.
std::string withRange(std::string prompt, int low, int high) {
    // Trailing blanks and colons are skipped so the limits come before the colon: "Width: " with 1
    // and 240 gives "Width (1-240)".
    size_t end = prompt.size();
    while (end > 0 && (prompt[end - 1] == ' ' || prompt[end - 1] == ':')) --end;
    return prompt.substr(0, end) + " (" + std::to_string(low) + "-" + std::to_string(high) + ")";
}
}  // namespace

// The chooser gets the list and the typing flag. On the typed path neither is used and the name is
// returned without being looked up, so the caller has to cope with one that is not listed. An
// empty name and a cancel both give nothing.
std::optional<std::string> LinePrompts::askListedName(int prompt,
                                                      const std::vector<std::string>& names,
                                                      bool allowTyping) {
    if (p_.filePrompt) {
        std::string name = upper(p_.filePrompt->nameChooser(prompt, names, allowTyping));
        if (name.empty()) return std::nullopt;
        return name;
    }
    auto text = readLine(p_.message(prompt), "", LineStart::kEmpty, 240, {});
    if (!text) return std::nullopt;
    std::string name = upper(trimmed(*text));
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<int> LinePrompts::askNumber(const NumberQuestion& q) {
    std::string label = (q.prefix ? p_.message(q.prefix) : std::string()) + p_.message(q.prompt);
    if (q.showRange) label = withRange(label, q.low, q.high);
    // clamp needs low <= high, so the question must never come with crossed limits. The offer
    // outlives each pass of the loop, which is how a rejected entry is asked again.
    int offered = std::clamp(q.offered, q.low, q.high);
    for (;;) {
        // Takes movement keys only when there is a preview to show. Left goes down by one and
        // every other movement key goes up by one, counted from the last offer and not from what
        // was typed: with 9 offered and 12 typed, a step right gives 10. At a limit the number
        // stays and the preview is called again.
        auto step = [&](KeyCode key, std::string& text) {
            if (!q.preview || !PointerMovement::isMovementKey(key)) return false;
            offered = std::clamp(offered + (key == keys::left ? -1 : 1), q.low, q.high);
            text = std::to_string(offered);
            q.preview(offered);
            return true;
        };
        auto text = readLine(label, std::to_string(offered), LineStart::kOffered, 6, step);
        if (!text) return std::nullopt;
        const std::string t = trimmed(*text);
        char* end = nullptr;
        const long value = std::strtol(t.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
        // refused. An empty text needs its own test, since end then points at the terminator just
        // as after a good number.
        if (t.empty() || *end != '\0') {
            p_.beep();
            continue;
        }
        if (value < q.low || value > q.high) {
            // Out of range: the nearer bound is offered again.
            p_.beep();
            // With limits 1 to 72, typing 100 offers 72 and typing 0 offers 1.
            offered = value < q.low ? q.low : q.high;
            continue;
        }
        return int(value);
    }
}

// The file prompt's name is returned as it comes. A typed one is trimmed, falls back to the
// default when blank, gets the extension and is then qualified, in that order, so the path is
// built from the finished name.
std::optional<std::string> LinePrompts::askFileName(int prompt, std::string_view extension,
                                                    std::string_view defaultName) {
    if (p_.filePrompt) {
        std::string name = p_.filePrompt->fileNamePrompt(prompt, extension, defaultName);
        if (name.empty()) return std::nullopt;
        return name;
    }
    auto text = readLine(p_.message(prompt), std::string(defaultName), LineStart::kOffered,
                         kFileNameMax, {});
    if (!text) return std::nullopt;
    std::string name(trimmed(*text));
    if (name.empty()) name = std::string(defaultName);
    if (name.empty()) return std::nullopt;
    // The dot is added here, so the extension is to be passed without one. A name that already has
    // an extension keeps it.
    if (!Runtime::hasExtension(name) && !extension.empty())
        name = spellLike(name, name + "." + std::string(extension));
    QualifyResult q = p_.files.qualifyPath(name);
    // A name that cannot be qualified looks like a cancel to the caller; no message is shown.
    if (!q.ok) return std::nullopt;
    return q.name;
}

// Existence is tested first, so nobody is asked about a file that is not there and kAbsent lets
// the caller simply write.
ReplaceChoice LinePrompts::confirmReplace(std::string_view dosName) {
    if (!p_.files.fileExists(dosName)) return ReplaceChoice::kAbsent;
    if (p_.filePrompt) return p_.filePrompt->confirmReplace(std::string(dosName));
    // Without the application's dialog: the name and a Y to write over it.
    return askYes(std::string(dosName) + "?") ? ReplaceChoice::kReplace : ReplaceChoice::kCancel;
}

// One key decides, without Enter. Anything but Y or y counts as no, Break included.
bool LinePrompts::askYes(std::string_view question) {
    const std::string text(question);
    drawLine(text, int(text.size()));
    const KeyCode key = nextKey();
    endLine();
    return key == 'Y' || key == 'y';
}

// The key is returned raw, Break too, so the caller has to test for it.
KeyCode LinePrompts::askKey(int prompt) {
    const std::string text = p_.message(prompt);
    drawLine(text, int(text.size()));
    const KeyCode key = nextKey();
    endLine();
    return key;
}

std::optional<std::string> LinePrompts::askRangeName(int prompt, bool allowTyping) {
    if (p_.filePrompt) {
        std::vector<std::string> names;
        NameTable& table = p_.store.names();
        // Table rows count from 1 up to and including count(). Empty rows and names starting with
        // an exclamation mark are left out of the list; a typed name is not held to that.
        for (int row = 1; row <= table.count(); ++row) {
            std::string n = table.nameAt(row);
            if (!n.empty() && n[0] != '!') names.push_back(std::move(n));
        }
        std::string name = upper(p_.filePrompt->nameChooser(prompt, names, allowTyping));
        if (name.empty()) return std::nullopt;
        return name;
    }
    auto text = readLine(p_.message(prompt), "", LineStart::kEmpty, 16, {});
    if (!text) return std::nullopt;
    std::string name = upper(trimmed(*text));
    if (name.empty()) return std::nullopt;
    return name;
}

void LinePrompts::showList(int prompt, const std::vector<std::string>& lines) {
    // One line at a time: Down and Up walk, any other key ends.
    size_t at = 0;
    for (;;) {
        const std::string text =
            promptLead(p_.message(prompt)) + (lines.empty() ? std::string() : lines[at]);
        drawLine(text, int(text.size()));
        const KeyCode key = nextKey();
        // Written as at + 1 < size because size() - 1 would wrap round for an empty list. Down on
        // the last line and Up on the first just redraw it.
        if (key == keys::down && at + 1 < lines.size()) {
            ++at;
        } else if (key == keys::up && at > 0) {
            --at;
        } else if (key != keys::down && key != keys::up) {
            break;
        }
    }
    endLine();
}

bool LinePrompts::hasDialog(std::string_view name) {
    return dialogRunner_ && tree_ && tree_->findByName(node_kind::kSubmenu, name) >= 0;
}

// Nothing is returned for an unknown dialog, for an under value without a usable level, and for a
// menu left without a choice; the caller cannot tell these apart.
std::optional<int> LinePrompts::askDialog(std::string_view name, int under) {
    if (!hasDialog(name)) return std::nullopt;
    const int dialog = tree_->findByName(node_kind::kSubmenu, name);
    int level = dialog;
    if (under != 0) {
        level = MenuNode::kNone;
        // Looks only at direct children for the one bound to under. The loop does not stop at a
        // match, so the last one wins.
        for (int child : tree_->children(dialog))
            if (tree_->nodes[size_t(child)].binding == under) level = child;
        if (level == MenuNode::kNone || tree_->children(level).empty()) return std::nullopt;
    }
    // One level of the dialog, as items that only answer: a choice must not
    // open the level below it nor run its command here.
    MenuTree one;
    // The copied node still holds positions in the original tree. Its child link is cleared and
    // its name and hint are added to the new tree's own text, or they would point at the wrong
    // entries.
    MenuNode root = tree_->nodes[size_t(dialog)];
    root.firstChild = MenuNode::kNone;
    root.name = one.addText(tree_->name(dialog));
    root.hint = root.hint == MenuNode::kNoText ? root.hint : one.addText(tree_->hint(dialog));
    // The root goes in first and so becomes node 0, the parent the items are appended to below and
    // the node the menu is run from.
    one.append(MenuNode::kNone, root);
    for (int child : tree_->children(level)) {
        MenuNode item = tree_->nodes[size_t(child)];
        // As a command without children an item ends the menu through runCommand, even if it opens
        // a submenu in the real tree.
        item.kind = node_kind::kCommand;
        item.firstChild = MenuNode::kNone;
        item.name = one.addText(tree_->name(child));
        item.hint = item.hint == MenuNode::kNoText ? item.hint : one.addText(tree_->hint(child));
        one.append(0, item);
    }
    // Cleared before the run, or leaving the menu without a choice would return the previous
    // dialog's answer.
    chosen_.reset();
    dialogRunner_->runMenu(one, 0);
    return chosen_;
}

bool LinePrompts::fileDelete(std::string_view dosName) {
    if (p_.filePrompt) return p_.filePrompt->fileDelete(std::string(dosName));
    WorksheetFiles* sheets = p_.sheets;
    // The current data file is recognised by its exact spelling, so dosName must be written the
    // way currentDataFile gives it. Without worksheet files there is no lock to respect.
    const bool dataFile = sheets && sheets->currentDataFile() == dosName;
    if (dataFile && !sheets->dataFileLocked()) {
        p_.reporter.showMessage(kMsgFileNotHeld, dosName);
        return false;
    }
    // The lock is given up before the file is removed. If removing then fails, it is not taken
    // again.
    if (dataFile) sheets->releaseDataFile();
    if (!p_.files.remove(dosName)) {
        // errno must be read right after the failed remove, before another library call can change
        // it.
        p_.reporter.showText(std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace tarvo
