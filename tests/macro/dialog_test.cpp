// Dialogs over a headless screen: one example dialog with every control
// kind, edited by scripted keys; the bound variables after OK, CANCEL and
// Escape, the edit line's keys, refused characters and numbers, the
// validation routines with "Invalid input!", and the screen put back.
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "entry/entry_keys.h"
#include "macro/dialog_toolkit.h"
#include "screen/display_fixture.h"

namespace tarvo {
namespace {

// Variables of the example dialog.
enum : uint16_t { kChoice = 1, kFlags = 2, kName = 3, kCount = 4, kList = 5, kCustom = 6 };

struct ExampleDialog {
    MenuTree tree;
    int dialog, name, count, check, inverted, optionA, optionB, custom, list, label, button;

    int add(int parent, uint16_t kind, const char* text, uint16_t binding, int column, int row,
            int width = 0, int height = 0, uint16_t extra = 0, uint16_t action = 0) {
        MenuNode n;
        n.kind = kind;
        n.name = tree.addText(text);
        n.binding = binding;
        n.column = uint8_t(column);
        n.row = uint8_t(row);
        n.width = uint8_t(width);
        n.height = uint8_t(height);
        n.extra = extra;
        n.action = action;
        return tree.append(parent, n);
    }
    ExampleDialog() {
        MenuNode root;
        tree.append(-1, root);
        dialog = add(0, node_kind::kDialog, "Settings", 0, 10, 5, 50, 14);
        name = add(dialog, node_kind::kText, "&Name ", kName, 3, 2, 12, 20, 1);
        count = add(dialog, node_kind::kNumber, "&Many ", kCount, 3, 3, 3, 3, 3);
        check = add(dialog, node_kind::kCheck, "&Bold", kFlags, 3, 4, 3);
        inverted = add(dialog, node_kind::kInvertedCheck, "&Plain", kFlags, 3, 5, 1);
        const int group = add(dialog, node_kind::kOptionGroup, "", kChoice, 25, 2);
        optionA = add(group, node_kind::kOption, "&Left", 0, 26, 3, 1);
        optionB = add(group, node_kind::kOption, "&Right", 0, 26, 4, 2);
        custom = add(dialog, node_kind::kCustom, "", kCustom, 25, 5, 0, 0, 0, 0);
        list = add(dialog, node_kind::kDropDown, "Size ", kList, 3, 7);
        add(list, node_kind::kOption, "&Small", 0, 3, 7, 10);
        add(list, node_kind::kOption, "Lar&ge", 0, 3, 7, 20);
        label = add(dialog, node_kind::kLabel, "Values are kept with OK", 0, 3, 9);
        add(dialog, node_kind::kBox, "", 0, 24, 2, 14, 4);
        button = add(dialog, node_kind::kButton, "&Apply", 1010, 3, 8);
    }
};

class DialogTest : public ::testing::Test {
  protected:
    DialogTest() {
        h.label(1, 1, "Under the dialog");
        h.refresh();
        tables.bind(kName, DialogVariable::ownText(20));
        tables.variable(kList).set(10);
        tables.variable(kChoice).set(1);
        tables.setRoutine(0, [this](int request, MenuTree&, int) {
            if (request == dialog_request::kEdit) return customAnswers.empty() ? 1 : pop();
            return 1;
        });
    }
    int pop() {
        const int v = customAnswers.front();
        customAnswers.erase(customAnswers.begin());
        return v;
    }
    bool edit(std::string_view script) {
        keys.add(script);
        return toolkit.edit(d.tree, d.dialog);
    }
    int word(int index) { return tables.variable(index).get(); }
    std::string text(int index) { return tables.variable(index).getText(); }

    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    WindowTable windows{h.screen};
    DialogTables tables;
    std::vector<int> commands;
    std::vector<int> customAnswers;
    DialogToolkit toolkit{DialogParts{h.screen,
                                      keys.reader,
                                      windows,
                                      tables,
                                      [](int n) { return "Message " + std::to_string(n); },
                                      [this](int n) { commands.push_back(n); },
                                      [this]() -> std::optional<MouseEvent> {
                                          if (clicks.empty()) return std::nullopt;
                                          MouseEvent e = clicks.front();
                                          clicks.erase(clicks.begin());
                                          return e;
                                      },
                                      {}}};
    std::vector<MouseEvent> clicks;
    ExampleDialog d;
};

TEST_F(DialogTest, WithoutButtonsItGetsOkAndCancelWhenEdited) {
    edit("{ESC}");
    int ok = -1, cancel = -1;
    for (int c : d.tree.children(d.dialog)) {
        const MenuNode& n = d.tree.nodes[c];
        if (n.kind == node_kind::kOkCancel) (n.width == 2 ? ok : cancel) = c;
    }
    ASSERT_GE(ok, 0);
    ASSERT_GE(cancel, 0);
    EXPECT_EQ(d.tree.nodes[ok].column, 50 - 21);
    EXPECT_EQ(d.tree.nodes[cancel].column, 50 - 11);
    EXPECT_EQ(d.tree.nodes[ok].row, 14 - 1);
    // A second edit adds none.
    const size_t before = d.tree.children(d.dialog).size();
    edit("{ESC}");
    EXPECT_EQ(d.tree.children(d.dialog).size(), before);
}

TEST_F(DialogTest, EveryControlKindEditsItsVariable) {
    // Name typed, count typed, Bold checked, the Right option, the next
    // size in the list, the Apply button, then OK, each by its hot key.
    EXPECT_TRUE(edit("nAda~m12~brgao"));
    EXPECT_EQ(text(kName), "Ada");
    EXPECT_EQ(word(kCount), 12);
    EXPECT_EQ(word(kFlags), 4);  // bit 3
    EXPECT_EQ(word(kChoice), 2);
    EXPECT_EQ(word(kList), 20);
    EXPECT_EQ(commands, std::vector<int>{1010});
    EXPECT_EQ(windows.openCount(), 0);
}

TEST_F(DialogTest, CancelAndEscapePutTheSavedValuesBack) {
    tables.variable(kName).setText("Old");
    for (const char* leave : {"{ESC}", "c"}) {
        EXPECT_FALSE(edit(std::string("bnNew~r") + leave));
        EXPECT_EQ(word(kFlags), 0) << leave;
        EXPECT_EQ(text(kName), "Old") << leave;
        EXPECT_EQ(word(kChoice), 1) << leave;
    }
}

TEST_F(DialogTest, InvertedCheckBoxShowsTheBitClear) {
    // Bit 1 of the shared variable: shown checked while clear.
    EXPECT_TRUE(edit("po"));
    EXPECT_EQ(word(kFlags), 1);
}

TEST_F(DialogTest, EscapeInATextFieldClearsThenLeavesTheOldValue) {
    tables.variable(kName).setText("Old");
    // One Escape clears the line, Enter keeps the empty text.
    EXPECT_TRUE(edit("n{ESC}~o"));
    EXPECT_EQ(text(kName), "");
    tables.variable(kName).setText("Old");
    // Two Escapes leave the field with the old value.
    EXPECT_TRUE(edit("nXY{ESC}{ESC}o"));
    EXPECT_EQ(text(kName), "Old");
}

TEST_F(DialogTest, TextFieldTakesOnlyItsCharactersAndLength) {
    // File-name characters only: the blank and the asterisk beep.
    EXPECT_TRUE(edit("nA B*C~o"));
    EXPECT_EQ(text(kName), "ABC");
    EXPECT_EQ(h.sound.tones.size(), 2u);
    // Twenty characters at most.
    EXPECT_TRUE(edit("n{HOME}{DEL 3}ABCDEFGHIJKLMNOPQRSTUVWXYZ~o"));
    EXPECT_EQ(text(kName), "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(DialogTest, NumberFieldRefusesWhatIsNoNumber) {
    tables.variable(kCount).set(7);
    // Letters are outside the digits set; an empty entry stores 0.
    EXPECT_TRUE(edit("m{BS}x~o"));
    EXPECT_EQ(word(kCount), 0);
    // Two numbers with a blank between, and 300, do not fit the byte: each
    // is refused with the message box, and the old value stays until a good
    // one comes.
    tables.variable(kCount).set(7);
    EXPECT_TRUE(edit("m{BS}1 2~{ESC}{BS 3}300~{ESC}{BS 3}9~o"));
    EXPECT_EQ(word(kCount), 9);
}

TEST_F(DialogTest, CustomFieldAsksUntilItsRoutineAccepts) {
    customAnswers = {0, 0, 1};
    // Two refusals: "Invalid input!" twice, a key closing each box.
    EXPECT_TRUE(edit("{TAB 6}~xyo"));
    EXPECT_TRUE(customAnswers.empty());
}

TEST_F(DialogTest, OkWaitsForTheDialogsOwnRoutine) {
    d.tree.nodes[d.dialog].action = 1;  // routine entry 4
    int asked = 0;
    tables.setRoutine(4, [&](int request, MenuTree&, int) {
        return request == dialog_request::kEdit ? (++asked >= 2) : 1;
    });
    EXPECT_TRUE(edit("oo"));
    EXPECT_EQ(asked, 2);
}

TEST_F(DialogTest, ScreenWhileEditingAndAfter) {
    const std::string before = dumpScreen(h.video) + dumpAttributes(h.video);
    tables.variable(kName).setText("Ada");
    tables.setRoutine(0, [&](int request, MenuTree&, int) {
        if (request == dialog_request::kEdit)
            testing::expectScreen(h.video, "dialog_editing", 4, 19);
        return 1;
    });
    edit("b{TAB 4}~{ESC}");
    EXPECT_EQ(dumpScreen(h.video) + dumpAttributes(h.video), before);
}

TEST_F(DialogTest, ClicksChooseControlsAndAClickOutsideCancels) {
    // Presses on the Bold check box (dialog column 3, row 4: screen cell
    // 12, 8, 0-based 11, 7), each key 800 taking the next.
    const MouseEvent onBold{mouse_mask::leftPressed, 11, 7, 0};
    const MouseEvent outside{mouse_mask::leftPressed, 1, 1, 0};
    clicks = {onBold};
    keys.reader.ring().push(keys::mouse);
    EXPECT_TRUE(edit("o"));
    EXPECT_EQ(word(kFlags), 4);
    // Bold clicked again, then a press outside the dialog: cancelled, the
    // saved value back.
    clicks = {onBold, outside};
    keys.reader.ring().push(keys::mouse);
    keys.reader.ring().push(keys::mouse);
    EXPECT_FALSE(edit(""));
    EXPECT_EQ(word(kFlags), 4);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(DialogTest, OpenersEditTheirChildrenInADialogOfTheirOwn) {
    enum : uint16_t { kWidth = 7, kDeep = 8 };
    // Extra opens a box of its own below it: Width and Deep, with OK and
    // CANCEL of their own.
    const int extra = d.add(d.dialog, node_kind::kOpener, "&Extra", 0, 30, 8);
    d.add(extra, node_kind::kNumber, "&Width ", kWidth, 2, 2, 3, 3, 3, 2);
    d.add(extra, node_kind::kCheck, "&Deep", kDeep, 2, 3, 1);
    int corner = 0;
    std::string widthLabel;
    tables.setRoutine(5, [&](int request, MenuTree&, int) {
        if (request == dialog_request::kEdit) {
            corner = h.video.character(13, 39);
            widthLabel.clear();
            for (int c = 40; c < 45; ++c) widthLabel += char(h.video.character(14, c));
        }
        return 1;
    });
    struct Case {
        const char* label;
        const char* keys;
        bool ok;
        int width, deep;
    } cases[] = {
        {"OK in both keeps the edits", "ew5~doo", true, 5, 1},
        {"CANCEL in the opened box puts its values back", "ew5~dco", true, 0, 0},
        {"Escape in the dialog puts them back too", "ew5~do{ESC}", false, 0, 0},
        {"its hot keys are not the dialog's", "wo", true, 0, 0},
    };
    for (const Case& c : cases) {
        tables.variable(kWidth).set(0);
        tables.variable(kDeep).set(0);
        EXPECT_EQ(edit(c.keys), c.ok) << c.label;
        EXPECT_EQ(word(kWidth), c.width) << c.label;
        EXPECT_EQ(word(kDeep), c.deep) << c.label;
        EXPECT_EQ(windows.openCount(), 0) << c.label;
    }
    // The box stood just below the opener, its Width field inside it.
    EXPECT_EQ(corner, 218);
    EXPECT_EQ(widthLabel, "Width");
    // The children are not drawn in the dialog itself.
    toolkit.view(d.tree, d.dialog, true);
    EXPECT_EQ(dumpScreen(h.video).find("Width"), std::string::npos);
    toolkit.closeView();

    // An option that opens its children: chosen, it takes its value first;
    // Escape in its box leaves the choice, Escape in the dialog undoes it.
    const int group = d.tree.parentOf(d.optionA);
    const int tint = d.add(group, node_kind::kOptionOpener, "&Tint", 0, 26, 5, 3);
    d.add(tint, node_kind::kNumber, "&Shade ", kWidth, 2, 2, 3, 3, 3);
    tables.variable(kWidth).set(0);
    EXPECT_TRUE(edit("ts7~oo"));
    EXPECT_EQ(word(kChoice), 3);
    EXPECT_EQ(word(kWidth), 7);
    tables.variable(kChoice).set(1);
    EXPECT_TRUE(edit("t{ESC}o"));
    EXPECT_EQ(word(kChoice), 3);
    tables.variable(kChoice).set(1);
    EXPECT_FALSE(edit("t{ESC}{ESC}"));
    EXPECT_EQ(word(kChoice), 1);

    // An opener whose child is a dialog opens that dialog where it stands.
    const int format = d.add(d.dialog, node_kind::kOpener, "&Format", 0, 30, 9);
    const int inner = d.add(format, node_kind::kDialog, "Format", 0, 15, 8, 30, 8);
    d.add(inner, node_kind::kCheck, "&Deep", kDeep, 2, 2, 1);
    tables.variable(kDeep).set(0);
    corner = 0;
    tables.setRoutine(6, [&](int request, MenuTree&, int) {
        if (request == dialog_request::kEdit) corner = h.video.character(8, 15);
        return 1;
    });
    d.tree.nodes[inner].action = 3;  // routine 6, asked by its OK
    EXPECT_TRUE(edit("fdoo"));
    EXPECT_EQ(word(kDeep), 1);
    EXPECT_EQ(corner, 218);

    // Nothing to open: a beep, and the dialog goes on.
    d.add(d.dialog, node_kind::kOpener, "&Zero", 0, 30, 10);
    h.sound.tones.clear();
    EXPECT_TRUE(edit("zo"));
    EXPECT_EQ(h.sound.tones.size(), 1u);
}

TEST_F(DialogTest, ViewShowsMessage400WithoutButtons) {
    toolkit.view(d.tree, d.dialog, true);
    EXPECT_NE(h.row(17).find("Message 400"), std::string::npos) << h.row(17);
    EXPECT_EQ(h.row(17).find("CANCEL"), std::string::npos);
    toolkit.closeView();
    EXPECT_EQ(windows.openCount(), 0);
}

// A custom field's value is saved in as many bytes as its routine reports
// and put back from them on Escape.
TEST_F(DialogTest, CustomFieldValueIsSavedAsItsRoutineSizesIt) {
    int32_t value = 7;
    size_t restoredSize = 0;
    DialogVariable custom;
    // The variable offers more bytes than the routine says the value takes.
    custom.snapshot = [&value] {
        std::vector<uint8_t> bytes(sizeof value + 4, 0xEE);
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    };
    custom.restore = [&](std::span<const uint8_t> bytes) {
        restoredSize = bytes.size();
        if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    };
    tables.bind(kCustom, custom);
    tables.setRoutine(0, [&](int request, MenuTree&, int) {
        if (request == dialog_request::kEdit) value = 70000;
        return request == dialog_request::kSize ? int(sizeof value) : 1;
    });
    EXPECT_FALSE(edit("{TAB 6}~{ESC}"));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(restoredSize, sizeof value);
    EXPECT_TRUE(edit("{TAB 6}~o"));
    EXPECT_EQ(value, 70000);
}

// The save area holds 512 bytes: a text that no longer fits has no way
// back, the fields after it that fit still have theirs.
TEST_F(DialogTest, SaveAreaSkipsWhatDoesNotFitAndKeepsTheRest) {
    DialogVariable big = DialogVariable::ownText(600);
    big.setText(std::string(600, 'b'));
    tables.bind(7, big);
    d.add(d.dialog, node_kind::kText, "&Wide ", 7, 3, 10, 12, 89);
    tables.variable(kName).setText("Old");
    tables.variable(7).setText(std::string(600, 'b'));
    // The wide text's field comes after the others: Old and the flags are
    // restored, the 600 characters are not (they were changed and stay so).
    // Editing the long text does not cut it to the field's 89 either.
    EXPECT_FALSE(edit("bnNew~w{BS}c~{ESC}"));
    EXPECT_EQ(text(kName), "Old");
    EXPECT_EQ(word(kFlags), 0);
    EXPECT_EQ(text(7), std::string(599, 'b') + "c");
}

// A masked text (a password): the field shows a fixed mask when set, the
// line shows X for each character typed, editing starts empty, and CANCEL
// puts the stored bytes back without the text being read.
TEST_F(DialogTest, MaskedTextNeverShowsAndComesBackFromItsBytes) {
    std::string stored = "#k3y";  // as kept: scrambled
    DialogVariable secret;
    secret.kind = DialogVariable::Kind::kText;
    secret.masked = true;
    secret.getText = [&stored] { return stored.empty() ? std::string() : std::string("set"); };
    secret.setText = [&stored](const std::string& s) { stored = "#" + s; };
    secret.snapshot = [&stored] { return std::vector<uint8_t>(stored.begin(), stored.end()); };
    secret.restore = [&stored](std::span<const uint8_t> b) { stored.assign(b.begin(), b.end()); };
    tables.bind(7, secret);
    d.add(d.dialog, node_kind::kText, "&Word ", 7, 3, 10, 12, 20);
    toolkit.view(d.tree, d.dialog, false);
    EXPECT_NE(h.row(14).find("Word [XXXXXXXX"), std::string::npos) << h.row(14);
    EXPECT_EQ(h.row(14).find("set"), std::string::npos) << h.row(14);
    toolkit.closeView();
    EXPECT_FALSE(edit("wnew~c"));
    EXPECT_EQ(stored, "#k3y");
    EXPECT_TRUE(edit("wnew~o"));
    EXPECT_EQ(stored, "#new");
    // What the line shows while typing, seen when the keys run out (they
    // end for good then, so this comes last).
    std::string typing;
    DialogToolkit watched{DialogParts{h.screen,
                                      keys.reader,
                                      windows,
                                      tables,
                                      [](int) { return std::string(); },
                                      {},
                                      {},
                                      [&] { typing = h.row(14); }}};
    keys.add("wab");
    watched.edit(d.tree, d.dialog);
    EXPECT_NE(typing.find("Word [XX"), std::string::npos) << typing;
    EXPECT_EQ(typing.find("ab"), std::string::npos) << typing;
    EXPECT_EQ(stored, "#new");
}

// A number field takes the numbers its variable allows, wider than a byte
// when the setting is.
TEST_F(DialogTest, NumberFieldKeepsToItsVariablesRange) {
    DialogVariable skip = DialogVariable::ownWord();
    skip.numberMinimum = 1;
    skip.numberMaximum = 8192;
    skip.set(1);
    tables.bind(8, skip);
    d.add(d.dialog, node_kind::kNumber, "S&kip ", 8, 3, 11, 5, 5, 3);
    EXPECT_TRUE(edit("k{BS}5000~o"));
    EXPECT_EQ(word(8), 5000);
    // 9000 is past the range and an empty entry (0) below it: each refused,
    // a key closing the box, until 3 comes.
    EXPECT_TRUE(edit("k{BS 4}9000~{ESC}{BS 4}~{ESC}3~o"));
    EXPECT_EQ(word(8), 3);
}

// A shown value longer than the dialog stops at its frame.
TEST_F(DialogTest, ValueLabelStopsAtTheFrame) {
    DialogVariable dir = DialogVariable::ownText();
    dir.setText(std::string(70, 'x'));
    tables.bind(9, dir);
    d.add(d.dialog, node_kind::kValueLabel, "Dir: ", 9, 30, 11);
    toolkit.view(d.tree, d.dialog, false);
    const std::string row = h.row(15);
    // The x's run up to the right frame and no further.
    const size_t frame = row.find("x\u2502");
    ASSERT_NE(frame, std::string::npos) << row;
    EXPECT_EQ(row.find('x', frame + 1), std::string::npos) << row;
    toolkit.closeView();
}

TEST(DialogTables, CharacterSetsAndCheckBits) {
    EXPECT_EQ(dialogCharacterSet(0), "");
    EXPECT_EQ(dialogCharacterSet(3), " 0123456789");
    EXPECT_EQ(dialogCharacterSet(1), dialogCharacterSet(4));
    EXPECT_NE(dialogCharacterSet(2).find('\\'), std::string_view::npos);
    EXPECT_EQ(dialogCharacterSet(9), "");
    EXPECT_EQ(checkBoxBit(0), 1);
    EXPECT_EQ(checkBoxBit(1), 1);
    EXPECT_EQ(checkBoxBit(3), 4);
    EXPECT_EQ(checkBoxBit(15), 1 << 14);
}

TEST(DialogTables, RoutinesByActionField) {
    DialogTables t;
    t.setRoutine(2, [](int, MenuTree&, int) { return 22; });
    t.setRoutine(5, [](int, MenuTree&, int) { return 55; });
    MenuTree tree;
    MenuNode custom;
    custom.kind = node_kind::kCustom;
    custom.action = 2;
    MenuNode field;
    field.kind = node_kind::kCheck;
    field.action = 2;
    ASSERT_TRUE(t.routineFor(custom));
    EXPECT_EQ((*t.routineFor(custom))(0, tree, 0), 22);
    ASSERT_TRUE(t.routineFor(field));
    EXPECT_EQ((*t.routineFor(field))(0, tree, 0), 55);
    field.action = 0;
    EXPECT_FALSE(t.routineFor(field));
}

}  // namespace
}  // namespace tarvo
