// The menus of the running worksheet: the main menu on "/" and "<" in the
// application's style, its items' commands and macros, and mouse clicks.
#include "core/message_numbers.h"
#include "entry/store_value.h"
#include "macro/command_dispatch.h"
#include "macro/dialog_windows.h"
#include "macro/forms.h"
#include "macro/interactive_ui.h"
#include "macro/macro_engine.h"
#include "macro/menu_system.h"
#include "shell/file_prompt.h"
#include "shell/macro_session.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "values/number_text.h"

namespace tarvo {

namespace {

// The top for the F3 name list while macroUi_ is still null; once that exists, its nameBoxTop() is
// used instead.
constexpr int kNameListTop = 3;
constexpr int kFilePromptMessage = 32;
// Numbers are offered for editing as text laid out in this width, not in the width of their
// column; the padding is stripped afterwards.
constexpr int kOfferedWidth = 80;

}  // namespace

// Needs session_ and engine_ in place. The order matters: menus_ is built first because
// startMacroUi() dereferences it.
void Runtime::startMenus() {
    ReadySession& session = *session_;
    // An existing dispatcher is kept together with its state, whereas menus_ is built anew on each
    // call. The callbacks below hold a reference to the dispatcher object itself, so it has to
    // outlive the menus.
    if (!menuCommands_) menuCommands_ = std::make_unique<CommandDispatch>();
    CommandDispatch& dispatch = *menuCommands_;
    // The parts are given by position, so their order must match the members of MenuSystemParts;
    // each {} leaves its member at an empty default.
    menus_ = std::make_unique<MenuSystem>(MenuSystemParts{
        session.screen(),
        session.panel(),
        session.keys(),
        engine_->store(),
        engine_->loaded().menus,
        [&dispatch](int number) { return dispatch.run(number); },
        [&dispatch] { return dispatch.pendingCommand(); },
        [&session](CellAddress cell) {
            const std::string name = addressText(cell);
            // Gives false when no startMacro handler is set. The handler takes the cell as address
            // text, while the next callback runs the macro at the cell directly.
            return session.commands().startMacro && session.commands().startMacro(name);
        },
        [&session](CellAddress cell) { session.macros().runSynchronously(cell); },
        {},
        [&session] { return session.macroRunning() && session.keys().macroStateFlags() == 0; },
        [this]() -> std::optional<MouseEvent> { return mouse_.currentEvent(); },
        [&session] { session.redrawScreen(); },
        [&session](bool pullDown) {
            // The style is set ahead of layoutWindows() so that the layout is made for the new
            // style.
            session.view().menuStyle = pullDown ? MenuStyle::kPullDown : MenuStyle::kRing;
            session.display().layoutWindows();
            // The windows change width: nothing of the old layout may stay
            // beside them.
            session.screen().clearScreen();
            session.redrawScreen();
        },
        {},
        [this] { fatalExit(); },
        [this](int n) { return catalogue_.text(n); }});
    // The style is read once, at the start; the first screen is drawn after.
    const int style = engine_->loaded().settings.get(settings::menuStyle);
    // A stored value other than kPullDown gives the ring layout in the view, but setStyle() below
    // receives the stored number as it is.
    session.view().menuStyle =
        style == menu_style::kPullDown ? MenuStyle::kPullDown : MenuStyle::kRing;
    menus_->setStyle(style);
    // The painter looks up menus_ at each call and returns false when there is none.
    session.panel().setMenuBarPainter([this] { return menus_ && menus_->drawMenuBar(); });
    // A selector recorded in an earlier menu (a default format, a series)
    // does not carry over into the next one.
    session.commands().menu = [this] {
        // The menus read this same number through their pendingCommand callback, so it must be
        // zero before mainMenu() begins.
        menuCommands_->setPendingCommand(0);
        return menus_->mainMenu();
    };
    // F3 in the range prompt: the range names in a box (names starting
    // with "!" are the application's own and stay hidden).
    session.rangePrompt().setNameChooser([this](std::string_view) {
        std::vector<std::string> names;
        NameTable& table = engine_->store().names();
        // Rows of the name table count from 1, and count() itself is the last one.
        for (int row = 1; row <= table.count(); ++row) {
            std::string n = table.nameAt(row);
            // The test for empty is needed on its own: the first character of an empty string is a
            // null, not "!", so a blank name would otherwise enter the list.
            if (!n.empty() && n[0] != '!') names.push_back(std::move(n));
        }
        // NAMEBOX moves the list too.
        const auto* ui = static_cast<const InteractiveUi*>(macroUi_.get());
        // macroUi_ is read when F3 is pressed, not here, since this chooser is installed before
        // startMacroUi() creates it.
        return menus_->chooseFromList(names, ui ? ui->nameBoxTop() : kNameListTop);
    });
    startMacroUi();
    bindDialogSettings();
}

// Builds forms_ before macroUi_, which is handed both *forms_ and *menus_; menus_ must therefore
// exist already.
void Runtime::startMacroUi() {
    ReadySession& session = *session_;
    ValueStack& stack = engine_->stack();
    CellStore& store = engine_->store();
    forms_ = std::make_unique<Forms>(
        FormParts{session.macros(), session.keys(), store, session.pointer(), session.view(),
                  [&session](KeyCode k) { session.keys().ring().push(k); },
                  [&session] { session.beep(); }, [&session] { session.redrawScreen(); },
                  [&session](int level) { session.state().formLevel = level; },
                  [&session] { return session.panel().currentMode(); }});
    session.commands().formBack = [this] { forms_->formBreak(); };
    // Every answer goes into its cell through the one write with its checks.
    auto storeTop = [&session, &store, &stack](CellAddress cell) {
        // Stores the value on top of the stack, so each caller pushes its value first.
        const int refused = storeCellValue(
            store, stack, cell.column, cell.row, session.macroSession().writeChecks(),
            [&session](int c, int r) { session.macroSession().cellWritten(c, r); });
        // A negative result is turned into the protected-cell message; any other result goes back
        // unchanged.
        return refused < 0 ? kMsgCellProtected : refused;
    };
    macroUi_ = std::make_unique<InteractiveUi>(InteractiveUiParts{
        session.screen(),
        session.panel(),
        session.keys(),
        store,
        session.settings(),
        *menus_,
        *forms_,
        session.rangePrompt(),
        [this](int n) { return catalogue_.text(n); },
        [this, &stack](const std::string& text) {
            // The level is remembered so that the stack can be put back however the evaluation
            // ends. With level 4, typing 2+3 leaves 5 at level 5; the kind becomes kNumber, the
            // value 5, and the reset returns to level 4.
            const int level = stack.level();
            TypedNumber n;
            if (engine_->entries().evaluateOnce(text, stack) < 0 && stack.level() == level + 1) {
                const ValueTag tag = stack.topTag();
                if (tag == ValueTag::kText) {
                    // Text sets only the kind, not the value. ERR, NA and a failed evaluation
                    // leave n as it was constructed.
                    n.kind = TypedNumber::Kind::kText;
                } else if (tag != ValueTag::kErr && tag != ValueTag::kNA) {
                    n.kind = TypedNumber::Kind::kNumber;
                    // The number has to be read before the reset below drops it.
                    n.value = stack.numberAt(stack.level());
                }
            }
            stack.reset(level);
            return n;
        },
        [&session, &stack, storeTop](CellAddress cell, const std::string& text, char prefix) {
            // A prefix of 0 means the session's default label prefix. The prefix becomes the first
            // character of the stored text: '^' with abc gives ^abc.
            stack.pushText(std::string(1, prefix ? prefix : session.state().defaultLabelPrefix) +
                           text);
            return storeTop(cell);
        },
        [&stack, storeTop](CellAddress cell, double value) {
            stack.pushNumber(value);
            return storeTop(cell);
        },
        [&stack, storeTop](CellAddress cell) {
            stack.pushErr();
            return storeTop(cell);
        },
        [this](const std::string& extension,
               const std::string& directory) -> std::optional<std::string> {
            // A missing prompt and an empty name both come back as nullopt, so the caller cannot
            // tell them apart.
            if (!filePrompt_) return std::nullopt;
            std::string name = filePrompt_->fileNamePrompt(kFilePromptMessage, extension, {},
                                                           ChooserStyle::kPanel, directory);
            if (name.empty()) return std::nullopt;
            return name;
        },
        [this](const std::string& name, std::optional<int> command) {
            // Without a file prompt the answer is kCancel, so no replacement is agreed to.
            return filePrompt_ ? filePrompt_->applyReplace(name, command) : ReplaceChoice::kCancel;
        },
        [&session, &store](CellAddress cell) -> std::optional<InteractiveUiParts::Offered> {
            // A successful cellLocate() makes the cell the store's current one, which current()
            // and getText() below rely on.
            if (!store.cellLocate(cell.column, cell.row)) return std::nullopt;
            const CellRecord r = store.current();
            // The special states are handled first, so ERR and NA are offered as the functions
            // that produce them and not as displayed text.
            if (r.state() == CellFlags::kStateErr) return InteractiveUiParts::Offered{"@ERR", 0};
            if (r.state() == CellFlags::kStateNA) return InteractiveUiParts::Offered{"@NA", 0};
            if (r.state() == CellFlags::kStateNoValue) return std::nullopt;
            // A label is offered as its bare text with the prefix beside it; the other offers
            // carry a prefix of 0.
            if (r.isLabel())
                return InteractiveUiParts::Offered{store.getText(), labelPrefix(r.flags)};
            std::string shown =
                session.macroSession().displayText(cell.column, cell.row, kOfferedWidth);
            // Trims the padding on both sides: three blanks, 12.50 and two blanks give first 3 and
            // last 7, so five characters are kept.
            const size_t first = shown.find_first_not_of(' ');
            const size_t last = shown.find_last_not_of(' ');
            // Text of blanks alone offers nothing; this must come before substr(), which throws
            // for a start of npos.
            if (first == std::string::npos) return std::nullopt;
            return InteractiveUiParts::Offered{shown.substr(first, last - first + 1), 0};
        },
        [&session] { session.panel().drawPanel(); },
        [this](int top, int height) {
            if (filePrompt_) filePrompt_->setNameBox(top, height);
        },
        [this] { fatalExit(); },
        [&session](CellAddress cell) { return session.loop().templateOf(cell.column, cell.row); },
        [this, &session, &stack](const EntryTemplate& shape, const std::string& text) {
            // The rules are put together on each call, so a changed default label prefix applies
            // from the next entry.
            return templateValue(shape, text,
                                 EntryRules{session.settings(), session.state().defaultLabelPrefix},
                                 stack, &engine_->entries(), session.currentYear());
        }});
    // The macros get a plain pointer while macroUi_ keeps ownership, so a new InteractiveUi has to
    // be set here again.
    session.macros().setUi(macroUi_.get());
    // EDITBOX places the in-cell edit line's box; it opens in the windows of
    // the menus and dialogs.
    const auto* ui = static_cast<const InteractiveUi*>(macroUi_.get());
    // The box place is asked from ui at each call, so later moves take effect. Both ui and the
    // window table are held by pointer and belong to macroUi_ and menus_.
    session.cellEditView().setBox(
        [ui] {
            return InCellEditView::BoxPlace{ui->editBoxColumn(), ui->editBoxRow()};
        },
        &menus_->windows());
}

// Counts the pages, shows the figures in a window until a key is pressed, and returns kStay on
// every path. Without menus_ there is no window table, so nothing is shown.
MenuResult Runtime::memoryStatus() {
    if (!menus_) return MenuResult::kStay;
    const PageManager& pages = engine_->pages();
    int conventional = 0, expanded = 0, swapped = 0, locked = 0;
    // Page 0 is left out of the counts.
    for (int page = 1; page < PageManager::kPageCount; ++page) {
        const uint8_t flags = pages.pageInfo(PageNumber(page)).flags;
        // Each flag is tested on its own, so a locked page can also count under the kind of memory
        // it is in.
        conventional += (flags & PageManager::kConventional) ? 1 : 0;
        expanded += (flags & PageManager::kEms) ? 1 : 0;
        swapped += (flags & PageManager::kSwap) ? 1 : 0;
        locked += (flags & PageManager::kLocked) ? 1 : 0;
    }
    auto line = [](std::string_view label, int value) {
        std::string text(label);
        std::string number = std::to_string(value);
        // Pads to 40 characters with the number at the right: a 17-character label and 12 get 21
        // blanks. The sizes are compared before subtracting because they are unsigned and would
        // wrap; a line that is too long gets one blank.
        text.append(text.size() + number.size() < 40 ? 40 - text.size() - number.size() : 1, ' ');
        return text + number;
    };
    std::vector<std::string> lines = {
        "Worksheet pages of 16 KB",
        line("  in conventional memory", conventional),
        line("  in expanded memory", expanded),
        line("  in the swap file", swapped),
        line("  locked in place", locked),
        "",
    };
    if (pages.emsAvailable() > 0) {
        lines.push_back(line("Expanded memory pages allocated", pages.emsAllocated()));
        lines.push_back(line("Expanded memory pages in use", pages.emsInUse()));
    } else {
        lines.push_back("No expanded memory");
    }
    if (pages.swapFileOpen()) {
        lines.push_back(line("Swap file slots in use", pages.swapSlotsInUse()));
        lines.push_back(line("Swap file slots in all", pages.swapSlotRoom()));
    } else {
        lines.push_back("No swap file in use");
    }
    WindowTable& windows = menus_->windows();
    constexpr uint8_t kAttribute = 0x70;
    const int window = windows.open(3, 1, 60, 22, kAttribute, 0x08, kAttribute);
    // Window 0 means that none was opened, so there is nothing to write to or close.
    if (window == 0) return MenuResult::kStay;
    windows.writeText(window, 1, 1, kAttribute, catalogue_.text(kMsgMemoryStatus));
    // The title is on row 1 and row 2 stays blank, so lines[0] goes to row 3. At most ten lines
    // are built, which ends at row 12.
    for (size_t i = 0; i < lines.size(); ++i)
        windows.writeText(window, 1, int(i) + 3, kAttribute, lines[i]);
    // Holds the window on the screen until a key comes; closing it must wait for that.
    waitKey();
    windows.close(window);
    return MenuResult::kStay;
}

}  // namespace tarvo
