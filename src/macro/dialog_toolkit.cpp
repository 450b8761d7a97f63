/*
 * Runs dialogs described by menu tree nodes on a text screen: it draws them, moves the focus by
 * key or mouse and edits the variables the nodes are bound to. Nodes hold only indexes;
 * DialogTables turns these into variables and into routines that can draw a field, size it or
 * refuse a value. edit first saves the fields' bytes, then changes go straight into the variables,
 * and cancelling writes the bytes back. Window, frame and focus are members shared by the drawing
 * and editing methods, so a sub-dialog, which runs the same loop recursively, has to have them put
 * aside and restored around it.
 */
#include "macro/dialog_toolkit.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "core/ascii.h"
#include "input/key_reader.h"
#include "platform/video.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

// Palette entries of dialogs.
constexpr int kDialogColour = 5;
constexpr int kFocusColour = 2;
constexpr int kFieldColour = 24;
constexpr int kShadowColour = 21;

constexpr std::uint8_t kFieldPad = 250;  // middle dot
constexpr size_t kMaskShown = 8;
constexpr std::uint8_t kJoinLeft = 195, kJoinRight = 180, kLine = 196;

constexpr std::string_view kFileNameCharacters =
    ".$%&0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_abcdefghijklmnopqrstuvwxyz{}~";
constexpr std::string_view kPathCharacters =
    "#$%&()*-.0123456789:@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_abcdefghijklmnopqrstuvwxyz{}~";
// The blank is allowed here because editField strips blanks around a number before it reads the
// digits.
constexpr std::string_view kDigitCharacters = " 0123456789";

// Depends on the numeric order of the node kinds: those from kOption to kCustom have a value that
// saveValues keeps. A kind inserted between them becomes a field as well.
bool isField(uint16_t kind) {
    return kind >= node_kind::kOption && kind <= node_kind::kCustom;
}

// The children of these kinds belong to the same dialog: drawNode draws them along with their
// parent and collect adds them to its list.
bool isContainer(uint16_t kind) {
    return kind == node_kind::kGroup || kind == node_kind::kOptionGroup ||
           kind == node_kind::kOwnOptions;
}

// Elements that take the focus: the fields, the buttons and items.
bool takesFocus(uint16_t kind) {
    // This too rests on the order of the kinds: whatever is numbered from kValueLabel up is passed
    // over by the focus.
    return kind < node_kind::kValueLabel && kind != node_kind::kDialog && !isContainer(kind);
}

// Low byte first, the order restoreValues reads: 300 becomes 44 and 1, and 44 | 1 << 8 is 300
// again.
void put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// ------------------------------------------------------------------ tables

DialogVariable DialogVariable::ownWord() {
    // Both functions hold the same shared value, so copies of the variable keep working on one
    // number. It is cut to 16 bits on the way in: 65537 is kept as 1 and -1 as 65535.
    auto value = std::make_shared<int>(0);
    DialogVariable v;
    v.kind = Kind::kWord;
    v.get = [value] { return *value; };
    v.set = [value](int x) { *value = x & 0xFFFF; };
    return v;
}

// The text is shared between copies as in ownWord. maxLength is only recorded here; setText itself
// does not cut a longer text.
DialogVariable DialogVariable::ownText(int maxLength) {
    auto value = std::make_shared<std::string>();
    DialogVariable v;
    v.kind = Kind::kText;
    v.maxLength = maxLength;
    v.getText = [value] { return *value; };
    v.setText = [value](const std::string& s) { *value = s; };
    return v;
}

// Gives every index a word of its own, so a node whose variable was not bound can still be read
// and set without touching another one.
DialogTables::DialogTables() {
    for (DialogVariable& v : variables_) v = DialogVariable::ownWord();
}

// An index out of range yields the common none_ instead of failing, so callers need no range check
// but have to test a function before they call it.
DialogVariable& DialogTables::variable(int index) {
    if (index < 0 || index >= kVariables) return none_;
    return variables_[static_cast<size_t>(index)];
}

void DialogTables::bind(int index, DialogVariable variable) {
    if (index >= 0 && index < kVariables)
        variables_[static_cast<size_t>(index)] = std::move(variable);
}

const DialogRoutine* DialogTables::routineFor(const MenuNode& node) const {
    // A custom field uses its action as the entry itself, other nodes use action + 3, and action 0
    // there means no routine. Action 2 is thus entry 2 for a custom field and entry 5 for a check
    // box.
    int entry =
        node.kind == node_kind::kCustom ? node.action : (node.action == 0 ? -1 : node.action + 3);
    if (entry < 0 || entry >= kRoutines || !routines_[static_cast<size_t>(entry)]) return nullptr;
    return &routines_[static_cast<size_t>(entry)];
}

void DialogTables::setRoutine(int entry, DialogRoutine routine) {
    if (entry >= 0 && entry < kRoutines) routines_[static_cast<size_t>(entry)] = std::move(routine);
}

// An empty result sets no restriction: editLine then takes every printable character.
std::string_view dialogCharacterSet(int index) {
    switch (index) {
        case 1:
        case 4:
            return kFileNameCharacters;
        case 2:
            return kPathCharacters;
        case 3:
            return kDigitCharacters;
        default:
            return {};
    }
}

// Boxes count from 1: index 1 gives 1, index 3 gives 4, index 15 gives 16384. Indexes outside that
// range fall on the nearest end, so the result is one bit that fits a 16-bit word.
int checkBoxBit(int index) {
    if (index <= 1) return 1;
    if (index > 15) return 1 << 14;
    return 1 << (index - 1);
}

// ------------------------------------------------------------------ edit line

std::optional<std::pair<int, int>> DialogToolkit::leftClick() const {
    // Adds 1 to both event coordinates to match the screen positions used here. The pair is column
    // first, then row, the reverse of placeOf.
    if (!p_.mouseEvent) return std::nullopt;
    std::optional<MouseEvent> e = p_.mouseEvent();
    if (!e || !(e->mask & mouse_mask::leftPressed)) return std::nullopt;
    return std::pair<int, int>{e->column + 1, e->row + 1};
}

// Edits a copy, so text and cursorInOut change only when the line is kept. False means it was left
// by Escape on an empty line, Break, a click outside or the end of input.
bool DialogToolkit::editLine(const EditLineRequest& r, std::string& text, int& cursorInOut) {
    std::string line = text.substr(0, static_cast<size_t>(r.maxLength));
    int cursor = std::clamp(cursorInOut, 0, static_cast<int>(line.size()));
    const int width = std::max(1, r.visibleWidth);
    int offset = 0;
    for (;;) {
        // Scrolls just far enough to keep the cursor in the field. With width 10, offset 0 and
        // cursor 10 the offset becomes 1 and the cursor stands on the field's last position.
        if (cursor < offset) offset = cursor;
        if (cursor >= offset + width) offset = cursor - width + 1;
        std::string shown = line.substr(std::min(line.size(), static_cast<size_t>(offset)),
                                        static_cast<size_t>(width));
        // Masking comes before the padding, so the X characters cover just what was typed and the
        // rest still shows as free.
        if (r.masked) std::fill(shown.begin(), shown.end(), 'X');
        shown.resize(static_cast<size_t>(width), static_cast<char>(kFieldPad));
        p_.screen.writeText(r.row, r.column, r.attribute, shown);
        p_.screen.setCursor(r.row, r.column + cursor - offset);
        p_.screen.showCursor();
        std::optional<KeyCode> read = p_.keys.readNextKey();
        if (!read) {
            inputEnded();
            break;
        }
        const KeyCode key = *read;
        const int size = static_cast<int>(line.size());
        bool done = false, kept = true;
        switch (key) {
            case keys::enter:
                done = true;
                break;
            case keys::escape:
                // The first Escape empties the line and stays in the field; a second one leaves it
                // without keeping anything.
                if (line.empty()) {
                    done = true;
                    kept = false;
                } else {
                    line.clear();
                    cursor = 0;
                }
                break;
            case keys::breakKey:
                done = true;
                kept = false;
                break;
            case keys::mouse: {
                // A click outside the field leaves it as Escape on an empty
                // line does; inside, it places the cursor.
                std::optional<std::pair<int, int>> at = leftClick();
                if (!at) break;
                const bool inside =
                    at->second == r.row && at->first >= r.column && at->first < r.column + width;
                if (!inside) {
                    done = true;
                    kept = false;
                } else {
                    // A click on the padding behind the text puts the cursor at the end of the
                    // line, as it may not go past size.
                    cursor = std::min(size, offset + (at->first - r.column));
                }
                break;
            }
            case keys::backspace:
                if (cursor > 0) line.erase(static_cast<size_t>(--cursor), 1);
                break;
            case keys::del:
                if (cursor < size) line.erase(static_cast<size_t>(cursor), 1);
                break;
            case keys::left:
                if (cursor > 0) --cursor;
                break;
            case keys::right:
                if (cursor < size) ++cursor;
                break;
            case keys::home:
                // Home at the start of the line, like End at its end, finishes the edit and keeps
                // the text.
                if (cursor == 0) done = true;
                cursor = 0;
                break;
            case keys::end:
                if (cursor == size) done = true;
                cursor = size;
                break;
            default: {
                const bool printable = key >= 32 && key <= 126;
                const char c = static_cast<char>(key);
                const bool allowed =
                    printable && (r.allowed.empty() || r.allowed.find(c) != std::string_view::npos);
                // Overwriting needs a character under the cursor; at the end of the line the key
                // inserts instead. A full line can therefore still be overwritten, while an
                // insertion into it beeps.
                const bool overwrite = p_.keys.overwrite() && cursor < size;
                if (!allowed || (!overwrite && size >= r.maxLength)) {
                    p_.screen.errorBeep();
                } else if (overwrite) {
                    line[static_cast<size_t>(cursor++)] = c;
                } else {
                    line.insert(static_cast<size_t>(cursor++), 1, c);
                }
                break;
            }
        }
        if (done) {
            p_.screen.hideCursor();
            if (!kept) return false;
            text = line;
            cursorInOut = cursor;
            return true;
        }
    }
    // Reached only through the break at the end of input, since the other ways out return inside
    // the loop.
    p_.screen.hideCursor();
    return false;
}

// ------------------------------------------------------------------ drawing

int DialogToolkit::screenRow(const MenuNode& n) const {
    return top_ + n.row - 1;
}

int DialogToolkit::screenColumn(const MenuNode& n) const {
    return left_ + n.column - 1;
}

// Options inside an option group or a drop-down list share their parent's variable; the option's
// width is the value it stands for. An option elsewhere uses its own binding.
int DialogToolkit::variableOf(MenuTree& tree, int node) const {
    const MenuNode& n = tree.nodes[node];
    if (n.kind == node_kind::kOption || n.kind == node_kind::kOptionOpener) {
        const int parent = tree.parentOf(node);
        if (parent >= 0 && (tree.nodes[parent].kind == node_kind::kOptionGroup ||
                            tree.nodes[parent].kind == node_kind::kDropDown))
            return tree.nodes[parent].binding;
    }
    return n.binding;
}

// A node without a routine answers 1, which callers take as acceptance; 0 in reply to an edit
// request means the value is refused.
int DialogToolkit::callRoutine(MenuTree& tree, int node, int request) {
    const DialogRoutine* routine = p_.tables.routineFor(tree.nodes[node]);
    return routine ? (*routine)(request, tree, node) : 1;
}

std::pair<int, int> DialogToolkit::placeOf(const MenuTree& tree, int node) const {
    const MenuNode& n = tree.nodes[node];
    return {screenRow(n), screenColumn(n)};
}

// The layout is name, bracket, text, bracket. fieldRequest works out the same start of the text
// separately, so a change here has to be made there too, or the line is edited beside its field.
void DialogToolkit::drawTextField(MenuTree& tree, int node, const std::string& shown,
                                  bool focused) {
    const MenuNode& n = tree.nodes[node];
    const std::uint8_t label =
        focused ? p_.screen.colour(kFocusColour) : p_.screen.colour(kDialogColour);
    const std::uint8_t field = p_.screen.colour(kFieldColour);
    const int row = screenRow(n), column = screenColumn(n);
    const ShownName name = shownName(tree.name(node));
    int at = column;
    if (n.kind != node_kind::kTextOnly) {
        p_.screen.writeText(row, column, label, name.text);
        if (name.hotKey >= 0 && !focused)
            p_.screen.fillAttribute(row, column + name.hotKey, 1, p_.screen.colour(20));
        at += static_cast<int>(name.text.size());
    }
    std::string text = shown;
    // Cuts a text longer than the field and fills a shorter one with the pad character, so the
    // closing bracket stays in place.
    text.resize(static_cast<size_t>(std::max<int>(n.width, 1)), static_cast<char>(kFieldPad));
    p_.screen.writeText(row, at, label, "[");
    p_.screen.writeText(row, at + 1, field, text);
    p_.screen.writeText(row, at + 1 + static_cast<int>(text.size()), label, "]");
}

EditLineRequest DialogToolkit::fieldRequest(const MenuTree& tree, int node) const {
    const MenuNode& n = tree.nodes[node];
    const ShownName name = shownName(tree.name(node));
    EditLineRequest r;
    r.row = screenRow(n);
    // Skips the name and the opening bracket: at column 10 with a name of 6 characters the bracket
    // is at 16 and the text starts at 17.
    r.column = screenColumn(n) + 1 +
               (n.kind == node_kind::kTextOnly ? 0 : static_cast<int>(name.text.size()));
    r.visibleWidth = std::max<int>(n.width, 1);
    // For a text field the node's height is the longest text it takes, not a number of rows; 0
    // means no more than its visible width.
    r.maxLength = std::clamp<int>(n.height ? n.height : n.width, 1, kMaxEditLength);
    r.allowed = dialogCharacterSet(n.extra);
    r.attribute = p_.screen.colour(kFocusColour);
    return r;
}

// Edits with the field's place, colour and character set but a length given by the caller. It
// neither stores the result in a variable nor asks the node's routine.
bool DialogToolkit::editTextField(MenuTree& tree, int node, std::string& text, int maxLength) {
    EditLineRequest r = fieldRequest(tree, node);
    r.maxLength = std::clamp(maxLength, 1, kMaxEditLength);
    int cursor = static_cast<int>(text.size());
    return editLine(r, text, cursor);
}

void DialogToolkit::drawNode(MenuTree& tree, int node, bool focused) {
    const MenuNode& n = tree.nodes[node];
    // In another state the node draws nothing, and for a container that goes for its children as
    // well.
    if (n.state != item_state::kShown && n.state != item_state::kFixed) return;
    const std::uint8_t normal = p_.screen.colour(kDialogColour);
    const std::uint8_t label = focused ? p_.screen.colour(kFocusColour) : normal;
    const std::uint8_t field = p_.screen.colour(kFieldColour);
    const int row = screenRow(n), column = screenColumn(n);
    const ShownName name = shownName(tree.name(node));
    auto writeLabel = [&](int at, const std::string& text) {
        // Nothing passes the dialog's right frame (a long directory, a
        // value the dialog was not laid out for).
        const int room = left_ + width_ - 1 - at;
        if (room <= 0) return;
        p_.screen.writeText(row, at, label, text.substr(0, static_cast<size_t>(room)));
        const int hot =
            at + (static_cast<int>(text.size()) - static_cast<int>(name.text.size())) + name.hotKey;
        if (name.hotKey >= 0 && !focused && hot < at + room)
            p_.screen.fillAttribute(row, hot, 1, p_.screen.colour(20));
    };
    DialogVariable& var = p_.tables.variable(variableOf(tree, node));
    auto value = [&] { return var.get ? var.get() : 0; };
    switch (n.kind) {
        case node_kind::kOkCancel:
            p_.screen.writeText(row, column, label,
                                n.width == 2 ? MenuTree::kOkText : MenuTree::kCancelText);
            break;
        case node_kind::kOption:
        case node_kind::kOptionOpener:
            // The mark is set when the variable equals the option's width, so at most the options
            // with that one value show as chosen.
            writeLabel(column, std::string(value() == n.width ? "(*) " : "( ) ") + name.text);
            break;
        case node_kind::kCheck:
        case node_kind::kInvertedCheck: {
            // For check boxes the width is the number of a bit in the variable; several boxes can
            // share one word. The inverted kind shows its mark while the bit is clear.
            const bool set = (value() & checkBoxBit(n.width)) != 0;
            const bool shown = n.kind == node_kind::kCheck ? set : !set;
            writeLabel(column, std::string(shown ? "[X] " : "[ ] ") + name.text);
            break;
        }
        case node_kind::kText:
        case node_kind::kTextOnly:
        case node_kind::kNumber: {
            std::string text;
            if (n.kind == node_kind::kNumber)
                text = std::to_string(value());
            else if (var.getText)
                text = var.getText();
            // A masked text shows only that it is set, never its length.
            if (var.masked && !text.empty()) text = std::string(kMaskShown, 'X');
            drawTextField(tree, node, text, focused);
            break;
        }
        case node_kind::kCustom:
            callRoutine(tree, node, dialog_request::kDraw);
            break;
        case node_kind::kValueLabel:
            writeLabel(column, name.text + (var.getText ? var.getText() : std::string()));
            break;
        case node_kind::kDropDown: {
            std::string chosen;
            // The list shows the name of the child whose width equals the value; a value without
            // such a child leaves the brackets empty.
            for (int c : tree.children(node))
                if (tree.nodes[c].width == value()) chosen = shownName(tree.name(c)).text;
            writeLabel(column, name.text);
            p_.screen.writeText(row, column + static_cast<int>(name.text.size()), field,
                                "[" + chosen + "]");
            break;
        }
        case node_kind::kBox:
        case node_kind::kGroup:
            WindowTable::drawFrame(p_.screen, column, row, n.width, n.height, normal);
            if (!name.text.empty()) p_.screen.writeText(row, column + 1, normal, name.text);
            break;
        case node_kind::kSeparator: {
            // Runs across the full dialog whatever the node's column is, replacing the frame
            // characters at both ends by joining ones.
            VideoMemory& v = p_.screen.video();
            v.setCell(row, left_, videoCell(kJoinLeft, normal));
            p_.screen.writeRepeated(videoCell(kLine, normal), width_ - 2, row, left_ + 1);
            v.setCell(row, left_ + width_ - 1, videoCell(kJoinRight, normal));
            break;
        }
        default:
            writeLabel(column, name.text);
            break;
    }
    // An opener's children are drawn when it opens them.
    if (isContainer(n.kind)) {
        // Children are compared with the member focus_, as the focus is not handed down; draw has
        // to set it before it draws the first node.
        for (int c : tree.children(node)) drawNode(tree, c, c == focus_);
    }
}

void DialogToolkit::draw(MenuTree& tree, int dialog, int focus, bool editingNow, bool withMessage) {
    focus_ = focus;
    const std::uint8_t normal = p_.screen.colour(kDialogColour);
    // Blanks the inside but not the frame, so text that was longer at the last drawing leaves
    // nothing behind.
    for (int r = 1; r < height_ - 1; ++r)
        p_.screen.writeRepeated(videoCell(' ', normal), width_ - 2, top_ + r, left_ + 1);
    for (int c : tree.children(dialog)) {
        const uint16_t kind = tree.nodes[c].kind;
        // The buttons are drawn only while the dialog is edited.
        if (kind == node_kind::kOkCancel && !editingNow) continue;
        drawNode(tree, c, c == focus);
    }
    // The separator above the hint line, joined to the frame.
    const int separator = top_ + height_ - 3;
    if (height_ >= 4) {
        VideoMemory& v = p_.screen.video();
        v.setCell(separator, left_, videoCell(kJoinLeft, normal));
        p_.screen.writeRepeated(videoCell(kLine, normal), width_ - 2, separator, left_ + 1);
        v.setCell(separator, left_ + width_ - 1, videoCell(kJoinRight, normal));
        if (!editingNow && withMessage && p_.messages)
            p_.screen.writeField(separator + 1, left_ + 1, width_ - 2, normal,
                                 p_.messages(kViewMessage));
    }
    if (focus >= 0) {
        const MenuNode& f = tree.nodes[focus];
        p_.screen.setCursor(screenRow(f), screenColumn(f));
    }
}

// Lists the nodes depth first, in tree order, which becomes the order in which Tab visits them. An
// opener is listed itself in both cases; intoOpeners only decides about its children.
void DialogToolkit::collect(MenuTree& tree, int parent, std::vector<int>& out,
                            bool intoOpeners) const {
    for (int c : tree.children(parent)) {
        out.push_back(c);
        // The options of a drop-down list take the focus in its place.
        const uint16_t kind = tree.nodes[c].kind;
        const bool opener = kind == node_kind::kOpener || kind == node_kind::kOptionOpener;
        if (isContainer(kind) || kind == node_kind::kDropDown || (opener && intoOpeners))
            collect(tree, c, out, intoOpeners);
    }
}

// The buttons are added to the tree for good, so a later edit finds them and adds no second pair.
// One existing button of either sort is enough to leave the dialog as it is.
void DialogToolkit::ensureButtons(MenuTree& tree, int dialog, int width, int height) {
    for (int c : tree.children(dialog))
        if (tree.nodes[c].kind == node_kind::kOkCancel) return;
    auto button = [&](int value, int column) {
        MenuNode b;
        b.kind = node_kind::kOkCancel;
        b.width = static_cast<uint8_t>(value);
        b.column = static_cast<uint8_t>(std::max(2, column));
        b.row = static_cast<uint8_t>(height - 1);
        b.name = tree.addText(value == 2 ? "&OK" : "&Cancel");
        tree.append(dialog, b);
    };
    // In a dialog 40 wide OK starts at column 19 and CANCEL at 29. The value is 2 for OK and 1 for
    // CANCEL, which activate reads from the width.
    button(2, width - 21);
    button(1, width - 11);
}

// ------------------------------------------------------------------ save area

std::vector<std::uint8_t> DialogToolkit::fieldBytes(MenuTree& tree, int node) {
    DialogVariable& var = p_.tables.variable(variableOf(tree, node));
    std::vector<std::uint8_t> bytes;
    if (tree.nodes[node].kind == node_kind::kCustom) {
        // As many bytes as the field's routine says its value takes.
        const int size = std::clamp(callRoutine(tree, node, dialog_request::kSize), 0,
                                    static_cast<int>(kSaveArea));
        if (var.snapshot) bytes = var.snapshot();
        bytes.resize(static_cast<size_t>(size), 0);
    } else if (var.snapshot) {
        bytes = var.snapshot();
    } else if (var.kind == DialogVariable::Kind::kText) {
        const std::string s = var.getText ? var.getText() : std::string();
        bytes.assign(s.begin(), s.end());
        bytes.push_back(0);
    } else {
        put16(bytes, var.get ? var.get() : 0);
    }
    return bytes;
}

// Options of one group have one variable, so it is saved once for each of them and later written
// back as often with the same value.
DialogToolkit::SavedValues DialogToolkit::saveValues(MenuTree& tree,
                                                     const std::vector<int>& fields) {
    SavedValues saved;
    for (int node : fields) {
        if (!isField(tree.nodes[node].kind)) continue;
        std::vector<std::uint8_t> bytes = fieldBytes(tree, node);
        // A field whose value does not fit the area any more is edited
        // without a way back; the fields after it that fit still have one.
        if (saved.area.size() + bytes.size() > kSaveArea) continue;
        // Each place notes its offset, so a field that was left out does not shift the ones behind
        // it.
        saved.places.push_back({node, saved.area.size(), bytes.size()});
        saved.area.insert(saved.area.end(), bytes.begin(), bytes.end());
    }
    return saved;
}

void DialogToolkit::restoreValues(MenuTree& tree, const SavedValues& saved) {
    for (const SavedValues::Place& place : saved.places) {
        const std::span<const std::uint8_t> bytes(saved.area.data() + place.offset, place.size);
        const MenuNode& n = tree.nodes[place.node];
        DialogVariable& var = p_.tables.variable(variableOf(tree, place.node));
        // A custom field without a restore function is left as it is, since its bytes have a form
        // known only to its routine.
        if (n.kind == node_kind::kCustom || var.snapshot) {
            if (var.restore) var.restore(bytes);
        } else if (var.kind == DialogVariable::Kind::kText) {
            // The last byte is the zero added by fieldBytes and is not part of the text.
            if (var.setText && !bytes.empty())
                var.setText(std::string(bytes.begin(), bytes.end() - 1));
        } else if (bytes.size() == 2) {
            if (var.set) var.set(bytes[0] | bytes[1] << 8);
        }
    }
}

// ------------------------------------------------------------------ editing

void DialogToolkit::inputEnded() {
    // The program ends with the dialog still on the screen.
    if (p_.inputEnded) p_.inputEnded();
}

// Waits for one key, whichever it is. If the box could not be opened the key is still awaited, but
// there is nothing to close.
void DialogToolkit::invalidInput() {
    const int box =
        openMessageBox(p_.windows, p_.screen, kInvalidInput, kInvalidAttribute, kInvalidAttribute);
    if (!p_.keys.readNextKey()) inputEnded();
    if (box) p_.windows.close(box);
}

// Stays in the field until a value is accepted, which gives true, or the line is left, which gives
// false with the variable unchanged.
bool DialogToolkit::editField(MenuTree& tree, int node) {
    const MenuNode& n = tree.nodes[node];
    DialogVariable& var = p_.tables.variable(variableOf(tree, node));
    EditLineRequest r = fieldRequest(tree, node);
    r.masked = var.masked;
    const bool number = n.kind == node_kind::kNumber;
    // Limits below 0 are raised to 0, and a maximum below the minimum becomes the minimum, so at
    // least one value can be entered.
    const int smallest = std::max(0, var.numberMinimum);
    const int largest = std::max(smallest, var.numberMaximum);
    // A masked text is typed anew: what is stored is never put on the line.
    std::string text = number        ? std::to_string(var.get ? var.get() : 0)
                       : var.masked  ? std::string()
                       : var.getText ? var.getText()
                                     : std::string();
    // A text longer than the field takes (set by a command or a source) is
    // edited whole rather than cut.
    if (!number && !var.masked) r.maxLength = std::max(r.maxLength, static_cast<int>(text.size()));
    // The characters are overwritten before clear, because clear alone sets the length to 0 and
    // need not touch them.
    auto wipe = [](std::string& s) {
        std::fill(s.begin(), s.end(), '\0');
        s.clear();
    };
    for (;;) {
        int cursor = static_cast<int>(text.size());
        std::string edited = text;
        if (var.masked) wipe(text);
        if (!editLine(r, edited, cursor)) {
            if (var.masked) wipe(edited);
            return false;
        }
        if (number) {
            // Blanks around the digits are allowed; anything else, or a value
            // past the field's size, is refused rather than stored as 0.
            const size_t first = edited.find_first_not_of(' ');
            const size_t last = edited.find_last_not_of(' ');
            int value = 0;
            bool ok = true;
            // An empty or blank line counts as 0 and then has to pass the limits. " 12 " gives 12;
            // "1 2" is refused because reading stops at the blank, before the end of the digits.
            if (first != std::string::npos) {
                const std::string digits = edited.substr(first, last - first + 1);
                auto [end, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                ok = ec == std::errc() && end == digits.data() + digits.size();
            }
            ok = ok && value >= smallest && value <= largest;
            if (!ok) {
                invalidInput();
                text = edited;
                continue;
            }
            // The new value is stored before the routine is asked, so the routine finds it in the
            // variable. If it answers 0, the old value goes back and the question is repeated.
            const int before = var.get ? var.get() : 0;
            if (var.set) var.set(value);
            if (callRoutine(tree, node, dialog_request::kEdit)) return true;
            if (var.set) var.set(before);
        } else {
            // A masked text's old value goes back through the save area's
            // bytes, so that it is never read in the clear.
            const std::vector<std::uint8_t> kept =
                var.snapshot ? var.snapshot() : std::vector<std::uint8_t>();
            const std::string before = !var.masked && var.getText ? var.getText() : std::string();
            if (var.setText) var.setText(edited);
            if (callRoutine(tree, node, dialog_request::kEdit)) {
                if (var.masked) wipe(edited);
                return true;
            }
            // kept is written back only if it came from a snapshot; otherwise the text read before
            // the change is set again.
            if (var.restore && var.snapshot)
                var.restore(kept);
            else if (var.setText)
                var.setText(before);
        }
        invalidInput();
        // The refused text is offered again, so it can be corrected instead of typed anew.
        text = edited;
        if (var.masked) wipe(edited);
    }
}

// Carries out what Enter, Space, a click or a hot key means for the node. The result is true on
// every path; whether the dialog is over is told through ended and ok.
bool DialogToolkit::activate(MenuTree& tree, int dialog, int node, bool& ended, bool& ok) {
    MenuNode& n = tree.nodes[node];
    DialogVariable& var = p_.tables.variable(variableOf(tree, node));
    switch (n.kind) {
        case node_kind::kOkCancel:
            ended = true;
            ok = n.width == 2;
            // The dialog node's own routine has a say before OK closes the dialog: when it answers
            // 0 the loop goes on.
            if (ok && !callRoutine(tree, dialog, dialog_request::kEdit)) ended = false;
            return true;
        case node_kind::kOption:
            if (var.set) var.set(n.width);
            break;
        case node_kind::kOptionOpener:
            if (var.set) var.set(n.width);
            // The choice is stored and the routine told before the children open, so their dialog
            // already works with the new option.
            callRoutine(tree, node, dialog_request::kEdit);
            openChildren(tree, node);
            return true;
        case node_kind::kOpener:
            openChildren(tree, node);
            return true;
        case node_kind::kCheck:
        case node_kind::kInvertedCheck:
            // Turns over this box's bit and keeps the others in the word: 5 with box 3 becomes 5 ^
            // 4, which is 1.
            if (var.set && var.get) var.set(var.get() ^ checkBoxBit(n.width));
            break;
        case node_kind::kText:
        case node_kind::kTextOnly:
        case node_kind::kNumber:
            editField(tree, node);
            return true;
        // Asks the routine again after each refusal. Without a routine callRoutine gives 1 and the
        // loop ends at once.
        case node_kind::kCustom:
            while (callRoutine(tree, node, dialog_request::kEdit) == 0) invalidInput();
            return true;
        case node_kind::kButton:
        case node_kind::kCommand:
            // For these two kinds the binding is a command number and not the index of a variable.
            if (p_.runCommand) p_.runCommand(n.binding);
            return true;
        default:
            p_.screen.errorBeep();
            return true;
    }
    // Options and check boxes tell their routine after the change, and its answer is ignored.
    callRoutine(tree, node, dialog_request::kEdit);
    return true;
}

// Raises positions to 1 and sizes to 4, so a node with zeros there still gives a frame with an
// inside.
DialogToolkit::Frame DialogToolkit::frameOf(const MenuNode& d) const {
    return Frame{std::max<int>(d.column, 1), std::max<int>(d.row, 1), std::max<int>(d.width, 4),
                 std::max<int>(d.height, 4)};
}

void DialogToolkit::view(MenuTree& tree, int dialog, bool withMessage) {
    viewIn(tree, dialog, withMessage, frameOf(tree.nodes[dialog]));
}

// Closes the window shown before and opens the new one. If that fails window_ stays 0, which
// editIn takes as the sign to give up.
void DialogToolkit::viewIn(MenuTree& tree, int dialog, bool withMessage, const Frame& frame) {
    closeView();
    left_ = frame.column;
    top_ = frame.row;
    width_ = frame.width;
    height_ = frame.height;
    window_ = p_.windows.open(left_, top_, width_, height_, p_.screen.colour(kDialogColour),
                              p_.screen.colour(kShadowColour), p_.screen.colour(kDialogColour));
    if (!window_) return;
    dialog_ = dialog;
    draw(tree, dialog, MenuNode::kNone, false, withMessage);
}

// May be called with nothing open, as window_ is 0 then and the closing is skipped.
void DialogToolkit::closeView() {
    if (window_) p_.windows.close(window_);
    window_ = 0;
    dialog_ = MenuNode::kNone;
}

// Edits an opener's children in a window of their own. The first shown child that is a dialog
// brings its own frame and the other children are then not used; without one, a box is measured
// around them.
void DialogToolkit::openChildren(MenuTree& tree, int opener) {
    std::vector<int> shown;
    for (int c : tree.children(opener)) {
        const uint8_t state = tree.nodes[c].state;
        if (state == item_state::kShown || state == item_state::kFixed) shown.push_back(c);
    }
    if (shown.empty()) {
        // An option with nothing to open is only an option.
        if (tree.nodes[opener].kind == node_kind::kOpener) p_.screen.errorBeep();
        return;
    }
    int sub = opener;
    Frame frame;
    auto dialogChild = std::find_if(shown.begin(), shown.end(), [&](int c) {
        return tree.nodes[c].kind == node_kind::kDialog;
    });
    if (dialogChild != shown.end()) {
        sub = *dialogChild;
        frame = frameOf(tree.nodes[sub]);
    } else {
        // The children's own box, just below the opener, as large as they
        // need and room for OK and CANCEL.
        int width = 24, lastRow = 1;
        for (int c : shown) {
            const MenuNode& n = tree.nodes[c];
            if (n.kind == node_kind::kOkCancel) continue;  // placed by the size
            const bool field = n.kind >= node_kind::kText && n.kind <= node_kind::kNumber;
            // The 4 is room for a mark such as "[X] ", and a field adds its width and two
            // brackets. A name of 8 at column 3 with a field of 10 makes 24, and the box 28 wide.
            const int drawn = static_cast<int>(shownName(tree.name(c)).text.size()) + 4 +
                              (field ? n.width + 2 : 0);
            width = std::max(width, n.column + drawn + 1);
            lastRow = std::max<int>(lastRow, n.row);
        }
        const int columns = p_.screen.geometry().screenColumns, rows = p_.screen.video().rows();
        frame.width = std::min(width, columns);
        // The 3 lines behind the last child are the separator, the buttons and the lower frame.
        frame.height = std::min(lastRow + 3, rows - 1);
        const MenuNode& o = tree.nodes[opener];
        // Moves the box left if it would pass the screen edge: 28 wide on 80 columns, it starts at
        // column 53 at most.
        frame.column = std::clamp(screenColumn(o), 1, columns - frame.width + 1);
        frame.row = std::clamp(screenRow(o) + 1, 1, std::max(1, rows - frame.height));
    }
    // This dialog stays open under the new one and is taken up again after.
    const int window = window_, dialog = dialog_, focus = focus_;
    const int left = left_, top = top_, width = width_, height = height_;
    // editIn begins with closeView, which would close the outer dialog's window if its handle were
    // still here.
    window_ = 0;
    editIn(tree, sub, frame);
    window_ = window;
    dialog_ = dialog;
    focus_ = focus;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // The inner editIn has set this to false on its way out, while the outer dialog is still being
    // edited.
    editing_ = true;
}

// An index outside the tree gives false, the same answer as a cancelled dialog.
bool DialogToolkit::edit(MenuTree& tree, int dialog) {
    if (dialog < 0 || dialog >= tree.size()) return false;
    return editIn(tree, dialog, frameOf(tree.nodes[dialog]));
}

bool DialogToolkit::editIn(MenuTree& tree, int dialog, const Frame& frame) {
    closeView();
    // Has to come before the nodes are collected, or newly added buttons would be missing from the
    // focus order.
    ensureButtons(tree, dialog, frame.width, frame.height);
    std::vector<int> all;
    // This list reaches into the openers, so cancelling here also undoes what was confirmed in a
    // sub-dialog. The next one stops at them, because their children get the focus in their own
    // loop.
    collect(tree, dialog, all, true);
    const SavedValues saved = saveValues(tree, all);
    std::vector<int> mine;
    collect(tree, dialog, mine, false);
    std::vector<int> focusable;
    for (int node : mine) {
        const MenuNode& n = tree.nodes[node];
        if (takesFocus(n.kind) && (n.state == item_state::kShown || n.state == item_state::kFixed))
            focusable.push_back(node);
    }
    viewIn(tree, dialog, false, frame);
    // No value has been changed yet, so there is nothing to restore.
    if (!window_) {
        p_.screen.errorBeep();
        return false;
    }
    editing_ = true;
    size_t focus = 0;
    bool ended = false, ok = false;
    const int count = static_cast<int>(focusable.size());
    while (!ended) {
        // Draws the whole dialog anew before each key, since the last action may have changed
        // other fields or left a sub-dialog's window over it.
        draw(tree, dialog, count ? focusable[focus] : MenuNode::kNone, true, false);
        std::optional<KeyCode> read = p_.keys.readNextKey();
        if (!read) {
            inputEnded();
            break;
        }
        const KeyCode key = *read;
        // Adding count before the remainder keeps the sum from going negative: with 5 nodes, one
        // step back from 0 is (0 - 1 + 5) % 5 = 4.
        auto step = [&](int by) {
            if (count) focus = static_cast<size_t>((static_cast<int>(focus) + by + count) % count);
        };
        switch (key) {
            case keys::tab:
            case keys::down:
            case keys::right:
                step(1);
                break;
            case keys::shiftTab:
            case keys::up:
            case keys::left:
                step(-1);
                break;
            case keys::home:
                focus = 0;
                break;
            case keys::end:
                if (count) focus = static_cast<size_t>(count - 1);
                break;
            case keys::enter:
            case ' ':
                // In a dialog without a node to focus Enter does nothing; Escape, Break or a click
                // outside still ends it.
                if (count) activate(tree, dialog, focusable[focus], ended, ok);
                break;
            case keys::escape:
            case keys::breakKey:
                ended = true;
                ok = false;
                break;
            case keys::mouse: {
                std::optional<std::pair<int, int>> at = leftClick();
                if (!at) break;
                const auto [column, row] = *at;
                // Leaving the dialog with the mouse cancels it.
                if (column < left_ || column >= left_ + width_ || row < top_ ||
                    row >= top_ + height_) {
                    ended = true;
                    ok = false;
                    break;
                }
                for (size_t i = 0; i < focusable.size(); ++i) {
                    const MenuNode& n = tree.nodes[focusable[i]];
                    // The clickable part is the name and 4 columns for a mark, but at least 8
                    // columns for the OK and CANCEL buttons.
                    const int w = std::max<int>(
                        static_cast<int>(shownName(tree.name(focusable[i])).text.size()) + 4,
                        n.kind == node_kind::kOkCancel ? 8 : 1);
                    if (row == screenRow(n) && column >= screenColumn(n) &&
                        column < screenColumn(n) + w) {
                        focus = i;
                        activate(tree, dialog, focusable[i], ended, ok);
                        break;
                    }
                }
                break;
            }
            default: {
                // Keys outside 33 to 126 give 0, which matches no node. The test on shownName lets
                // only nodes with a marked letter in their name answer, and the first one in focus
                // order wins.
                const char wanted = key > 32 && key < 127 ? upperCase(static_cast<char>(key)) : 0;
                auto it = std::find_if(focusable.begin(), focusable.end(), [&](int n) {
                    return wanted && shownName(tree.name(n)).hotKey >= 0 &&
                           tree.hotKey(n) == wanted;
                });
                if (it == focusable.end()) {
                    p_.screen.errorBeep();
                    break;
                }
                // The focus moves first, so the next drawing shows it on the node the key has just
                // activated.
                focus = static_cast<size_t>(it - focusable.begin());
                activate(tree, dialog, *it, ended, ok);
                break;
            }
        }
    }
    // Values were changed in place during the loop, so leaving without OK has to write the saved
    // bytes back.
    if (!ok) restoreValues(tree, saved);
    editing_ = false;
    closeView();
    return ok;
}

}  // namespace tarvo
