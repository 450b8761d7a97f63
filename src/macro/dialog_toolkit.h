// Dialog boxes: a dialog node of the menu tree shown in a window with its
// controls (buttons, options, check boxes, text and number fields,
// drop-down lists, labels, boxes, separators) and edited by the user. Each
// control is bound by number to a variable of the system, edits it in
// place and may call a validation or action routine, also by number.
// Editing saves the bound variables first: OK keeps the edits, CANCEL or
// Escape puts the saved values back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "macro/dialog_windows.h"
#include "macro/menu_tree.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace tarvo {

class KeyReader;
class Screen;

// A variable a control edits: a 16-bit word, an 8-bit byte or a text.
struct DialogVariable {
    enum class Kind { kNone, kWord, kByte, kText };
    Kind kind = Kind::kNone;
    std::function<int()> get;
    std::function<void(int)> set;
    std::function<std::string()> getText;
    std::function<void(const std::string&)> setText;
    int maxLength = 80;  // texts
    // Number fields: the numbers stored (8 bits unless the setting says
    // otherwise); any other is refused with "Invalid input!".
    int numberMinimum = 0;
    int numberMaximum = 255;
    // A text never shown (a password): the field shows a fixed mask when
    // the text is set and editing starts from an empty line.
    bool masked = false;
    // The bytes the save area keeps, for a value that is neither a word nor
    // a plain text (a custom field's value, a password kept scrambled);
    // always the same size.
    std::function<std::vector<std::uint8_t>()> snapshot;
    std::function<void(std::span<const std::uint8_t>)> restore;

    // A variable of its own storage (tests, and indexes nothing else binds).
    static DialogVariable ownWord();
    static DialogVariable ownText(int maxLength = 80);
};

// Requests to an action routine.
namespace dialog_request {
inline constexpr int kSize = 0;  // bytes of the custom value
inline constexpr int kDraw = 1;
inline constexpr int kEdit = 2;  // edit or validate: nonzero accepts
}  // namespace dialog_request

using DialogRoutine = std::function<int(int request, MenuTree& tree, int node)>;

class DialogTables {
  public:
    static constexpr int kVariables = 190;
    static constexpr int kRoutines = 43;
    static constexpr int kCustomRoutines = 3;  // entries 0-2 serve custom fields directly

    DialogTables();
    DialogVariable& variable(int index);
    void bind(int index, DialogVariable variable);
    // The routine of a node's action field: a custom field's action is the
    // entry itself, any other action n is entry n + 3; none for 0.
    const DialogRoutine* routineFor(const MenuNode& node) const;
    void setRoutine(int entry, DialogRoutine routine);

  private:
    std::array<DialogVariable, kVariables> variables_;
    std::array<DialogRoutine, kRoutines> routines_;
    DialogVariable none_;
};

// The characters a text field takes, by its set index.
std::string_view dialogCharacterSet(int index);
// The bit a check box's width field names.
int checkBoxBit(int index);

struct EditLineRequest {
    int row = 0, column = 0;
    int visibleWidth = 10;
    int maxLength = 89;
    std::string_view allowed;  // empty: every printable character
    bool masked = false;
    std::uint8_t attribute = 0x70;
};

struct DialogParts {
    Screen& screen;
    KeyReader& keys;
    WindowTable& windows;
    DialogTables& tables;
    // The catalogue's texts (message 400 under a viewed dialog).
    std::function<std::string(int)> messages;
    // A command button of a dialog runs its command.
    std::function<void(int number)> runCommand;
    // The mouse event behind key 800.
    std::function<std::optional<MouseEvent>()> mouseEvent;
    // The keyboard's input ended for good: the program ends.
    std::function<void()> inputEnded;
};

class DialogToolkit {
  public:
    static constexpr size_t kSaveArea = 512;
    static constexpr std::string_view kInvalidInput = "Invalid input!";
    static constexpr std::uint8_t kInvalidAttribute = 207;
    static constexpr int kMaxEditLength = 89;
    static constexpr int kViewMessage = 400;

    explicit DialogToolkit(DialogParts parts) : p_(std::move(parts)) {}

    // The toolkit's edit line: true unless the user escaped; `text` and
    // `cursor` are updated only then.
    bool editLine(const EditLineRequest& request, std::string& text, int& cursor);

    // Shows the dialog for viewing (F2 may follow); the window stays open
    // until closeView.
    void view(MenuTree& tree, int dialog, bool withMessage);
    void closeView();
    // Edits the dialog: true when it was left with OK.
    bool edit(MenuTree& tree, int dialog);

    bool editing() const { return editing_; }

    // For the routines of custom fields: the screen cell of a node of the
    // dialog being shown, a field drawn there as the text fields are (the
    // label, then the text between brackets), and the edit line over it
    // (false on Escape).
    std::pair<int, int> placeOf(const MenuTree& tree, int node) const;
    int focusedNode() const { return focus_; }
    void drawTextField(MenuTree& tree, int node, const std::string& text, bool focused);
    bool editTextField(MenuTree& tree, int node, std::string& text, int maxLength);
    // "Invalid input!" in its box until a key.
    void invalidInput();

  private:
    void inputEnded();
    struct Element {
        int node;
        int row, column;  // screen cell of its label
    };
    // A dialog's window on the screen.
    struct Frame {
        int column = 1, row = 1, width = 4, height = 4;
    };
    Frame frameOf(const MenuNode& dialog) const;
    void viewIn(MenuTree& tree, int dialog, bool withMessage, const Frame& frame);
    bool editIn(MenuTree& tree, int dialog, const Frame& frame);
    // An opener (kinds 5 and 13) chosen: its children edited as a dialog of
    // their own over this one (a dialog among them is that dialog).
    void openChildren(MenuTree& tree, int opener);
    void draw(MenuTree& tree, int dialog, int focus, bool editingNow, bool withMessage);
    void drawNode(MenuTree& tree, int node, bool focused);
    // The elements under `parent`; an opener's children only when
    // `intoOpeners` (they belong to the dialog it opens).
    void collect(MenuTree& tree, int parent, std::vector<int>& out, bool intoOpeners) const;
    void ensureButtons(MenuTree& tree, int dialog, int width, int height);
    // The save area (at most kSaveArea bytes) and where each field's value
    // lies in it.
    struct SavedValues {
        struct Place {
            int node;
            size_t offset, size;
        };
        std::vector<std::uint8_t> area;
        std::vector<Place> places;
    };
    SavedValues saveValues(MenuTree& tree, const std::vector<int>& fields);
    void restoreValues(MenuTree& tree, const SavedValues& saved);
    // What Enter does on a field; false when the dialog is to end with
    // `ok` set.
    bool activate(MenuTree& tree, int dialog, int node, bool& ended, bool& ok);
    bool editField(MenuTree& tree, int node);
    EditLineRequest fieldRequest(const MenuTree& tree, int node) const;
    // The save area's bytes of one field, and how many it takes back.
    std::vector<std::uint8_t> fieldBytes(MenuTree& tree, int node);
    int variableOf(MenuTree& tree, int node) const;
    int screenRow(const MenuNode& n) const;
    int screenColumn(const MenuNode& n) const;
    int callRoutine(MenuTree& tree, int node, int request);
    // The 1-based screen cell of a left press behind key 800, if it was one.
    std::optional<std::pair<int, int>> leftClick() const;

    DialogParts p_;
    int window_ = 0;
    int dialog_ = MenuNode::kNone;
    int focus_ = MenuNode::kNone;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool editing_ = false;
};

}  // namespace tarvo
