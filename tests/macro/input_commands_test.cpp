// The input commands as the macro keywords hand them over: GETLABEL and
// GETNUMBER with and without an answer and with GETDEFAULTON, the slash
// forms, GETRANGE by pointing and typing, GETPASSWORD never shown, GETFILE's
// extension, and the file-exists question.
#include <gtest/gtest.h>

#include "entry/entry_keys.h"
#include "macro/fake_macros.h"
#include "macro/interactive_ui.h"
#include "screen/display_fixture.h"
#include "screen/pointer_movement.h"
#include "screen/range_prompt.h"

namespace tarvo {
namespace {

// One write to a cell as the fixture's callbacks record it. A label leaves value at 0, a number
// leaves text empty and an ERR leaves both at their defaults, so the tests need kind to tell an
// empty label from an ERR.
struct Stored {
    std::string kind;  // label, number, err
    std::string text;
    double value = 0;
};

// Runs an InteractiveUi on the display harness with scripted keys, while answers go to callbacks
// that write into the members below. A test adds keys, calls a prompt, which returns when it is
// answered or the keys run out, and then looks at the members or the screen. Members are built in
// the order of their declaration, so h and keys have to stay ahead of the objects that take parts
// of them.
class InputCommandsTest : public ::testing::Test {
  protected:
    InputCommandsTest() {
        h.view.lastRow = 8192;
        h.display.layoutColumns(1);
        h.refresh();
    }
    const CellAddress target{3, 3};
    // Nothing means that no callback has written the cell since the map was last cleared. An empty
    // label is a write and comes back with an empty text, which is how an abandoned prompt is told
    // from an empty answer.
    std::optional<Stored> at(CellAddress c) {
        auto it = cells.find({c.column, c.row});
        if (it == cells.end()) return std::nullopt;
        return it->second;
    }

    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    PointerState pointerState;
    // A macro runs the input commands.
    testing::PromptHost host{h, true};
    PointerMovement move{h.view, pointerState, *h.store, keys.reader, host};
    RangePointer pointing{RangePointerParts{h.screen,
                                            h.panel,
                                            h.view,
                                            h.display,
                                            move,
                                            keys.reader,
                                            *h.store,
                                            h.settings,
                                            [](int n) { return "Message " + std::to_string(n); },
                                            [this] { h.refresh(false); },
                                            {},
                                            {},
                                            {},
                                            {}}};
    MenuTree tree;
    MenuSystem menus{MenuSystemParts{h.screen,
                                     h.panel,
                                     keys.reader,
                                     *h.store,
                                     tree,
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {},
                                     {}}};
    FakeMacros macros;
    Forms forms{FormParts{macros, keys.reader, *h.store, pointerState, h.view, {}, {}, {}, {}, {}}};
    std::map<std::pair<int, int>, Stored> cells;
    std::optional<InteractiveUiParts::Offered> offered;
    std::string shownWhileAsking;
    std::string lineWhenInputEnded;
    // Stays at -1 until the callback for the end of the keys has run. Mode and line are taken at
    // that moment because the prompt puts the old mode back before it returns.
    int modeWhenInputEnded = -1;
    std::vector<std::pair<std::string, std::optional<int>>> replaced;
    // The callbacks reach nameBox, shape and stack, which are declared after ui, through this.
    // That works because they run when a prompt calls them, with the fixture complete; a call from
    // the constructor of ui would come too early.
    InteractiveUi ui{InteractiveUiParts{
        h.screen, h.panel, keys.reader, *h.store, h.settings, menus, forms, pointing,
        [](int n) { return "Message " + std::to_string(n) + ": "; },
        // A stand-in for the formula engine: sums of integers, quoted texts.
        [](const std::string& text) {
            if (!text.empty() && text.front() == '"') return TypedNumber{TypedNumber::Kind::kText};
            double sum = 0;
            // For 2+3 the first pass reads 2 and uses one character, the plus is stepped over, and
            // the second pass reads 3 for a sum of 5. An empty text skips the loop and gives the
            // number 0.
            size_t at = 0;
            while (at < text.size()) {
                size_t used = 0;
                try {
                    // stod throws where no number starts, as at x, and when the value is out of
                    // range; both become an error. When it returns it has used at least one
                    // character, so the loop moves on.
                    sum += std::stod(text.substr(at), &used);
                } catch (...) {
                    return TypedNumber{TypedNumber::Kind::kError};
                }
                at += used;
                if (at < text.size() && text[at] == '+') ++at;
            }
            return TypedNumber{TypedNumber::Kind::kNumber, sum};
        },
        [this](CellAddress c, const std::string& label, char prefix) {
            cells[{c.column, c.row}] =
                Stored{"label", prefix ? std::string(1, prefix) + label : label, 0};
            return 0;
        },
        [this](CellAddress c, double v) {
            cells[{c.column, c.row}] = Stored{"number", "", v};
            return 0;
        },
        [this](CellAddress c) {
            cells[{c.column, c.row}] = Stored{"err", "", 0};
            return 0;
        },
        [this](const std::string& extension, const std::string& directory) {
            return std::optional<std::string>(directory + "\\CHOSEN." + extension);
        },
        [this](const std::string& name, std::optional<int> command) {
            replaced.push_back({name, command});
            // No command at all compares unequal to 1045 and so cancels.
            return command == 1045 ? ReplaceChoice::kReplace : ReplaceChoice::kCancel;
        },
        [this](CellAddress) { return offered; }, [this] { shownWhileAsking = h.row(2); },
        [this](int top, int height) {
            nameBox = {top, height};
        },
        [this] {
            lineWhenInputEnded = h.row(2);
            modeWhenInputEnded = h.panel.currentMode();
        },
        [this](CellAddress) { return shape; },
        [this](const EntryTemplate& t, const std::string& answer) {
            return templateValue(t, answer, EntryRules{h.settings, '\''}, stack, nullptr, 100);
        }}};
    std::pair<int, int> nameBox{0, 0};
    std::optional<EntryTemplate> shape;
    ValueStack stack;

    static TextPrompt ask(const char* prompt, bool number = false, bool slashForm = false) {
        TextPrompt r;
        r.prompt = prompt;
        r.number = number;
        r.slashForm = slashForm;
        return r;
    }
    RangePrompt rangeAsk(const char* prompt, bool offerDefault = false) const {
        RangePrompt r;
        r.prompt = prompt;
        r.target = target;
        r.offerDefault = offerDefault;
        return r;
    }
    // The keys go in before the prompt starts, because the call runs the whole dialogue. The
    // request is taken by value, so setting the target leaves the caller's request as it was and a
    // test can use it again.
    PromptResult text(std::string_view script, TextPrompt request) {
        keys.add(script);
        request.target = target;
        return ui.textPrompt(request);
    }
};

// An answer that is no number still counts as answered: a text, a wrong formula and Escape store
// ERR and report kStored. The slash form asks again or abandons instead.
TEST_F(InputCommandsTest, GetNumberStoresTheValueOfTheFormula) {
    struct Case {
        const char* keys;
        const char* kind;
        double value;
    } cases[] = {
        {"2+3~", "number", 5}, {"\"abc\"~", "err", 0}, {"{ESC}", "err", 0}, {"x~", "err", 0}};
    for (const Case& c : cases) {
        // Without this an ERR left by the case before would pass for the answer of the next one.
        cells.clear();
        PromptResult r = text(c.keys, ask("Amount: ", true));
        EXPECT_EQ(r.outcome, PromptOutcome::kStored) << c.keys;
        ASSERT_TRUE(at(target)) << c.keys;
        EXPECT_EQ(at(target)->kind, c.kind) << c.keys;
        EXPECT_EQ(at(target)->value, c.value) << c.keys;
    }
}

TEST_F(InputCommandsTest, GetLabelStoresTheTextOrAnEmptyLabel) {
    text("North~", ask("Region: "));
    EXPECT_EQ(at(target)->text, "North");
    // North is still in the map here, so the empty text found below shows that Escape wrote the
    // cell again.
    text("{ESC}", ask("Region: "));
    ASSERT_TRUE(at(target));
    EXPECT_EQ(at(target)->kind, "label");
    EXPECT_EQ(at(target)->text, "");
}

TEST_F(InputCommandsTest, DefaultOnOffersTheCellAndKeepsItsPrefix) {
    offered = InteractiveUiParts::Offered{"East", '"'};
    TextPrompt request = ask("Region: ");
    request.offerDefault = true;
    // The keys go on behind the offered East, which gives Eastern, and the quote offered with it
    // reaches the label callback as the prefix.
    text("ern~", request);
    EXPECT_EQ(at(target)->text, "\"Eastern");
    // No answer leaves the cell as it was.
    cells.clear();
    EXPECT_EQ(text("{ESC}{ESC}", request).outcome, PromptOutcome::kAbandoned);
    EXPECT_FALSE(at(target));
}

// A shape for the target turns the answer line into a template. In 99-AAA the keys 12 fill the
// digits, the hyphen is passed by itself, Enter beeps because three places are open, and jan with
// a second Enter stores 12-jan after one beep. In 999 the letter a beeps, but Enter is taken with
// two of three places filled and gives 12.
TEST_F(InputCommandsTest, ListedCellIsAnsweredInItsTemplate) {
    struct Case {
        const char* label;
        const char* mask;  // nothing: the yes/no shape a format implies
        bool number;
        const char* keys;
        const char* kind;
        const char* text;
        double value;
        int beeps;
    } cases[] = {
        // Literals are skipped and stored; Enter before the template is
        // filled only beeps, and the answer goes on.
        {"label in a template", "99-AAA", false, "12~jan~", "label", "12-jan", 0, 1},
        {"a refused character", "99-AAA", false, "1x2jan~", "label", "12-jan", 0, 1},
        {"a number in a numeric template", "999", true, "1a2~", "number", "", 12, 1},
        {"yes/no read as 1", nullptr, true, "t~", "number", "", 1, 0},
        {"yes/no read as 0", nullptr, true, "xf~", "number", "", 0, 1},
    };
    for (const Case& c : cases) {
        cells.clear();
        // A null mask picks the template implied by the YN format, where t gives 1 and f gives 0.
        shape = c.mask ? EntryTemplate::fromText(c.mask, h.settings)
                       : EntryTemplate::derivedFrom(testing::formatOf("YN"), h.settings);
        ASSERT_TRUE(shape) << c.label;
        // The harness keeps the tones of earlier cases, so the beeps of this one are the
        // difference.
        const int beepsBefore = static_cast<int>(h.sound.tones.size());
        EXPECT_EQ(text(c.keys, ask("Answer: ", c.number)).outcome, PromptOutcome::kStored)
            << c.label;
        ASSERT_TRUE(at(target)) << c.label;
        EXPECT_EQ(at(target)->kind, c.kind) << c.label;
        EXPECT_EQ(at(target)->text, c.text) << c.label;
        EXPECT_EQ(at(target)->value, c.value) << c.label;
        EXPECT_EQ(static_cast<int>(h.sound.tones.size()) - beepsBefore, c.beeps) << c.label;
    }
    // Escape on an untouched template abandons the prompt as on an empty line.
    cells.clear();
    shape = EntryTemplate::fromText("99", h.settings);
    text("{ESC}", ask("Answer: "));
    EXPECT_EQ(at(target)->text, "");
}

// The first answer is a quoted text, which does not end the prompt; the second, 7, is stored.
// Escape abandons the slash form, where the keyword form would store ERR.
TEST_F(InputCommandsTest, SlashNumberFormAsksAgainForText) {
    TextPrompt request = ask("Count: ", true, true);
    EXPECT_EQ(text("\"no\"~7~", request).outcome, PromptOutcome::kStored);
    EXPECT_EQ(at(target)->value, 7);
    EXPECT_EQ(text("{ESC}", request).outcome, PromptOutcome::kAbandoned);
}

TEST_F(InputCommandsTest, GetRangeStoresTheAddressAsALabel) {
    // Typed in lower case and from the lower corner up; the label comes out in capitals with the
    // upper left corner first.
    keys.add("b5.a1~");
    ui.rangePrompt(rangeAsk(""));
    EXPECT_EQ(at(target)->text, "A1..B5");
    // The period anchors the range at the pointer in A1, and the arrows carry the other corner to
    // B2.
    keys.add(".{DOWN}{RIGHT}~");
    ui.rangePrompt(rangeAsk("Where: "));
    EXPECT_EQ(at(target)->text, "A1..B2");
    keys.add("{ESC}");
    ui.rangePrompt(rangeAsk(""));
    EXPECT_EQ(at(target)->text, "");
    // With GETDEFAULTON the label is offered and Escape keeps the cell.
    offered = InteractiveUiParts::Offered{"C2..D4", '\''};
    cells.clear();
    keys.add("~");
    ui.rangePrompt(rangeAsk("", true));
    // The offered apostrophe is not part of the stored text; had it been passed on as a prefix,
    // the callback would have put it in front.
    EXPECT_EQ(at(target)->text, "C2..D4");
    cells.clear();
    keys.add("{ESC}");
    ui.rangePrompt(rangeAsk("", true));
    EXPECT_FALSE(at(target));
}

TEST_F(InputCommandsTest, PasswordIsMaskedAndCutToTwentyCharacters) {
    keys.add("secret~");
    std::string seen;
    std::optional<std::string> typed = ui.passwordPrompt();
    ASSERT_TRUE(typed);
    EXPECT_EQ(*typed, "secret");
    // The line never showed the text, only its prompt and the mask.
    EXPECT_EQ(h.row(2).find("secret"), std::string::npos);
    // 26 letters are typed and 20 are kept; Enter still accepts the shortened answer.
    keys.add("abcdefghijklmnopqrstuvwxyz~");
    EXPECT_EQ(ui.passwordPrompt()->size(), 20u);
    keys.add("ab{ESC}{ESC}");
    EXPECT_FALSE(ui.passwordPrompt());
}

TEST_F(InputCommandsTest, PasswordLineShowsOnlyTheMask) {
    // The screen as the line waits for the next key, taken when the keys
    // run out.
    keys.add("abc");
    EXPECT_FALSE(ui.passwordPrompt());
    // The prompt with its blank is 13 characters long, and the three X for abc bring the compared
    // part to 16.
    EXPECT_EQ(lineWhenInputEnded.substr(0, 16), "Message 176: XXX");
    // EDIT while the answer is typed, the mode before it once it is over.
    EXPECT_EQ(modeWhenInputEnded, mode::kEdit);
    EXPECT_EQ(h.panel.currentMode(), mode::kReady);
}

TEST_F(InputCommandsTest, NameBoxReachesTheChoosers) {
    // The box has to go two ways: both numbers to the callback, and the top line kept for
    // nameBoxTop.
    ui.setNameBox(5, 10);
    EXPECT_EQ(nameBox, (std::pair<int, int>{5, 10}));
    EXPECT_EQ(ui.nameBoxTop(), 5);
}

TEST_F(InputCommandsTest, GetFileDropsALeadingPeriod) {
    ui.filePrompt(FilePrompt{".WK1", "C:\\DATA", target});
    EXPECT_EQ(at(target)->text, "C:\\DATA\\CHOSEN.WK1");
}

// The popup FER holds one command, and the letter marked by & in its name picks it. Its binding,
// 1045, is what reaches the callback, whose answer becomes the result of the prompt.
TEST_F(InputCommandsTest, FileExistsAsksTheResourceAndAppliesTheChoice) {
    MenuNode root;
    tree.append(-1, root);
    MenuNode fer;
    fer.name = tree.addText("FER");
    fer.popup = 1;
    fer.row = 8;
    const int r = tree.append(-1, fer);
    MenuNode replace;
    replace.kind = node_kind::kCommand;
    replace.name = tree.addText("&Replace");
    replace.binding = 1045;
    tree.append(r, replace);
    keys.add("r");
    EXPECT_EQ(ui.fileExistsPrompt("C:\\OLD.WK1"), ReplaceChoice::kReplace);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].second, 1045);
}

}  // namespace
}  // namespace tarvo
