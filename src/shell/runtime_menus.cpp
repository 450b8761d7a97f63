// The menus of the running worksheet: the main menu on "/" and "<" in the
// application's style, its items' commands and macros, and mouse clicks.
#include "macro/command_dispatch.h"
#include "macro/macro_engine.h"
#include "macro/menu_system.h"
#include "shell/macro_menus.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

constexpr int kNameListTop = 3;

}  // namespace

void Runtime::startMenus() {
    ReadySession& session = *session_;
    if (!menuCommands_) menuCommands_ = std::make_unique<CommandDispatch>();
    CommandDispatch& dispatch = *menuCommands_;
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
            return session.commands().startMacro && session.commands().startMacro(name);
        },
        [&session](CellAddress cell) { session.macros().runSynchronously(cell); },
        {},
        [&session] { return session.macroRunning() && session.keys().macroStateFlags() == 0; },
        [this]() -> std::optional<MouseEvent> { return mouse_.currentEvent(); },
        [&session] { session.redrawScreen(); },
        [&session](bool pullDown) {
            session.view().menuStyle = pullDown ? MenuStyle::pullDown : MenuStyle::ring;
            session.display().layoutWindows();
            session.redrawScreen();
        },
        {},
        [this] { fatalExit(); },
        [this](int n) { return catalogue_.text(n); }});
    // The style is read once, at the start; the first screen is drawn after.
    const int style = engine_->loaded().settings.get(settings::menuStyle);
    session.view().menuStyle =
        style == menu_style::kPullDown ? MenuStyle::pullDown : MenuStyle::ring;
    menus_->setStyle(style);
    session.commands().menu = [this] { return menus_->mainMenu(); };
    // F3 in the range prompt: the range names in a box (names starting
    // with "!" are the application's own and stay hidden).
    session.rangePrompt().setNameChooser([this](std::string_view) {
        std::vector<std::string> names;
        NameTable& table = engine_->store().names();
        for (int row = 1; row <= table.count(); ++row) {
            std::string n = table.nameAt(row);
            if (!n.empty() && n[0] != '!') names.push_back(std::move(n));
        }
        return menus_->chooseFromList(names, kNameListTop);
    });
    macroUi_ = std::make_unique<MenuMacroUi>(*menus_);
    session.macros().setUi(macroUi_.get());
}

}  // namespace tarvo
