#include "shell/runtime.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/message_numbers.h"
#include "macro/command_dispatch.h"
#include "macro/forms.h"
#include "macro/macro_engine.h"
#include "macro/menu_system.h"
#include "print/spooler_hand_off.h"
#include "screen/help.h"
#include "screen/mouse_keys.h"
#include "shell/app_save.h"
#include "shell/dos_shell.h"
#include "shell/file_prompt.h"
#include "shell/macro_session.h"
#include "shell/main_loop_session.h"
#include "shell/sealing.h"
#include "shell/session_commands.h"

namespace tarvo {

namespace {

constexpr uint8_t kMessageAttribute = 0x07;

}  // namespace

Runtime::Runtime(HostServices& host)
    : host_(host),
      clock_(host.clock ? std::move(host.clock) : makeSystemClock()),
      files_(host.env, host.hostCurrentDirectory),
      keyboard_(*host.keystrokes),
      mouse_(host.connectMouse ? static_cast<MouseDriver&>(mouseDriver_) : noMouse_, video_) {
    files_.setFollowProcessDirectory(host.followProcessDirectory);
    files_.setFaults(host.fileFaults);
    if (host.connectMouse) host.connectMouse(mouseDriver_);
    keyboard_.setMouse(&mouse_);
    mouse_.setBell([this] { host_.backend->bell(); });
    mouse_.setShiftFlags([this] { return keyboard_.shiftFlags(); });
    keyboard_.setBeforeWait([this] { host_.backend->present(video_); });
    keyboard_.setBeep([this] { host_.backend->bell(); });
    host_.backend->setMonochrome(DisplayState::detect(host.adapter).monochrome);
    stack_.setOverflowHandler([this] { showMessage(kMsgValueStackNotEmpty); });
}

Runtime::~Runtime() {
    // A runtime that goes away without fatalExit (a test, an exception in a
    // program main) still runs its clean-up: no swap file is left behind.
    exitHandlers_.runAll();
    host_.backend->restore();
}

// ---------------------------------------------------------------- messages

void Runtime::showLine(std::string_view text) {
    // A graph a macro left up would hide the message.
    if (commands_) commands_->graphs().hideShown();
    if (!started_ || failing_) failureLines_.emplace_back(text.substr(0, screenColumns));
    int row = video_.rows();
    video_.writeRepeated(videoCell(' ', kMessageAttribute), screenColumns, row, 1);
    video_.writeText(row, 1, kMessageAttribute, text.substr(0, screenColumns));
    video_.setCursorPosition(row, static_cast<int>(std::min<size_t>(text.size(), 79)) + 1);
    waitKey();
}

std::optional<KeyCode> Runtime::waitKey() {
    // Once the session runs, keys come through its key reader: keys typed
    // ahead (and a macro's keys) answer a message as they answer anything.
    auto key = session_ ? session_->keys().readNextKey() : keyboard_.waitForKey();
    // Input that has ended for good (the key script used up, the terminal
    // gone) ends the program as the last key would.
    if (!key && !exiting_) Runtime::fatalExit();
    return key;
}

void Runtime::showMessage(int number, std::string_view detail) {
    std::string text = catalogue_.text(number);
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    showLine(text);
}

void Runtime::showMessageJoined(int number, std::string_view suffix) {
    showLine(catalogue_.text(number) + std::string(suffix));
}

void Runtime::showText(std::string_view text) {
    showLine(text);
}

void Runtime::fatalInternal(std::string_view source, int line) {
    Runtime::fatalMessage(kMsgInternal, std::string(source) + " " + std::to_string(line));
}

void Runtime::fatalMessage(int number, std::string_view detail) {
    // Marked first: input that ends during the message's wait ends the
    // program as this failure, not as a normal end.
    if (!failing_) failureLines_.clear();
    failing_ = true;
    showMessage(number, detail);
    Runtime::fatalExit();
}

void Runtime::fatalExit() {
    const bool failed = failing_ || !started_;
    if (!failed) failureLines_.clear();
    if (!exiting_) {
        exiting_ = true;
        if (host_.atEnd) {
            try {
                host_.atEnd();
            } catch (const ProgramExit&) {
                // A failure inside it ends nothing more than it.
            }
        }
        mouse_.stop();
        video_.showCursor();
        host_.backend->restore();
        exitHandlers_.runAll();
    }
    throw ProgramExit{failed ? 1 : 0};
}

// ---------------------------------------------------------------- start-up

bool Runtime::hasExtension(std::string_view dosName) {
    size_t slash = dosName.find_last_of("\\/:");
    std::string_view last = slash == std::string_view::npos ? dosName : dosName.substr(slash + 1);
    return last.find('.') != std::string_view::npos;
}

std::string Runtime::dataFileNameFor(const std::string& programName, const std::string& given,
                                     const std::string& extension) {
    if (!given.empty()) return hasExtension(given) ? given : given + "." + extension;
    std::string base = programName;
    size_t slash = base.find_last_of("\\:");
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    return base + "." + extension;
}

void Runtime::readEnvironment() {
    // The swap file lives in VMPATH when it is set, else in the current
    // directory; the page manager makes its unique "TSC" name there.
    swapDirectory_ = files_.currentDirectory();
    if (auto vm = host_.env.vmPath(); vm && !vm->empty()) {
        std::string dir = upperCase(*vm);
        std::string probe = dir;
        if (probe.back() != '\\' && probe.back() != '/') probe += '\\';
        auto qualified = files_.qualifyPath(probe + "X");
        if (qualified.ok) swapDirectory_ = qualified.name.substr(0, qualified.name.rfind('\\'));
    }
    if (swapDirectory_.size() == 2) swapDirectory_ += '\\';
    PageManagerConfig config;
    config.noEms = host_.env.emsDisabled();
    config.swapFaults = host_.swapFaults;
    auto hostSwap = files_.toHost(swapDirectory_);
    config.swapDirectory = hostSwap ? *hostSwap : files_.hostCurrentDirectory();
    memory_ = std::make_unique<DosMemory>(DosMemoryConfig::fromEnvironment(
        [this](std::string_view name) { return host_.env.get(std::string(name)); }));
    pages_ = std::make_unique<PageManager>(*memory_, *this, config);
    pages_->pageInit();
    exitHandlers_.add("page manager", [this] { pages_->pageShutdown(); });
    // Children run on the host; the swap drive's free space still decides
    // whether they may.
    ChildLauncher* launcher = host_.childLauncher;
    if (!launcher) {
        hostLauncher_ = makeHostChildLauncher();
        launcher = hostLauncher_.get();
    }
    children_ = std::make_unique<ChildPrograms>(files_, host_.env, *launcher, config.swapDirectory);
    // The terminal goes back to its own modes and screen for the child; the
    // next present takes it again and draws every cell.
    children_->setHandOver([this] { host_.backend->restore(); }, {});
}

void Runtime::usageExit() {
    std::string line = catalogue_.text(kMsgUsageSyntax) + ": " + kRuntimeName + " " +
                       catalogue_.text(kMsgUsageProgram) + " " + catalogue_.text(kMsgUsageData);
    showLine(line);
    Runtime::fatalExit();
}

void Runtime::readCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) usageExit();
    // The names as typed keep the DOS limit; what they become against a
    // deep current directory may be longer.
    auto qualifiedProgram = files_.qualifyPath(arguments[0], DosFiles::kDosNameLimit);
    if (!qualifiedProgram.ok) usageExit();
    programName_ = qualifiedProgram.name;
    if (arguments.size() > 1) {
        auto qualifiedData = files_.qualifyPath(arguments[1], DosFiles::kDosNameLimit);
        if (!qualifiedData.ok) usageExit();
        dataFileName_ = qualifiedData.name;
    }
    if (!hasExtension(programName_)) programName_ += ".OVR";
    if (!files_.fileExists(programName_) && !files_.directoryExists(programName_)) {
        showMessage(kMsgFileNotFound, programName_);
        usageExit();
    }
}

void Runtime::programStart(const std::vector<std::string>& arguments) {
    // Random numbers are seeded from the time of day.
    DateTime now = clock_->now();
    randomSeed_ = static_cast<uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 +
                                        now.hundredths);
    // Device errors are reported through the critical-error handler.
    files_.setReporter(this);
    // Environment: EMS, swap directory, page manager.
    readEnvironment();
    // The start-up directory, restored on the way out.
    if (host_.hostCurrentDirectory.empty()) fatalInternal("INIT", 124);
    startupDirectory_ = files_.currentDirectory();
    // The command line.
    readCommandLine(arguments);
    // The application file, its trailer, header and library.
    if (!engine_)
        engine_ = std::make_unique<Engine>(
            EngineServices{files_, *this, host_.env, *pages_, stack_, catalogue_, *clock_});
    if (!engine_->openApplication(programName_, startupDirectory_)) Runtime::fatalExit();
    startApplication();
    mainLoop();
}

void Runtime::startApplication() {
    Engine& engine = *engine_;
    // The menus, dialogs and messages.
    if (!engine.loadResources()) Runtime::fatalExit();
    // Settings and menu state.
    if (!engine.loadSettings()) Runtime::fatalExit();
    // The title screen stays up while the worksheet loads.
    if (!engine.showTitle(video_)) Runtime::fatalExit();
    host_.backend->present(video_);
    // Worksheet, texts and the formula chain.
    if (!engine.loadWorksheet()) Runtime::fatalExit();
    // The application file stays open for the messages only while the
    // application may be rewritten.
    LoadedApplication& loaded = engine.loaded();
    bool keepOpen = loaded.settings.get(settings::updateSwitch) == 0;
    if (!keepOpen) engine.application().file.close();
    catalogue_.setKeepOpen(keepOpen);
    // The default label prefix is one of the three, else the apostrophe.
    WorksheetImage& image = loaded.image;
    int prefix = image.get(image::defaultLabelPrefix);
    if (prefix != '\'' && prefix != '^' && prefix != '"')
        image.set(image::defaultLabelPrefix, '\'');
    // The view starts at A1.
    image.set(image::pointerColumn, 1);
    image.set(image::pointerRow, 1);
    // The data file's name; from here on the program works in its
    // directory, and the way out goes back to where it started.
    std::string extension = loaded.settings.text(settings::dataFileExtension);
    std::string dataName = dataFileNameFor(programName_, dataFileName_, extension);
    auto qualified = files_.qualifyPath(dataName);
    if (!qualified.ok) fatalInternal("TUIINI2", 808);
    dataFileName_ = qualified.name;
    std::string dataDirectory = dataFileName_.substr(0, dataFileName_.rfind('\\'));
    if (dataDirectory.size() == 2) dataDirectory += '\\';
    if (!files_.changeDirectory(dataDirectory)) fatalInternal("TUIINI2", 817);
    if (!directoryHandlerAdded_)
        exitHandlers_.add("start-up directory",
                          [this] { files_.changeDirectory(startupDirectory_); });
    directoryHandlerAdded_ = true;
    // Help index, data file, linked files.
    loadDataFiles();
    // READY and the first full screen come with the main loop's display.
}

// The worksheet files' part of the start: the data file read in retrieve
// mode (asking for another name when it cannot be read), then the linked
// files. The help index comes with the help work.
void Runtime::loadDataFiles() {
    Engine& engine = *engine_;
    // Saving the current data file stores the worksheet into the application
    // file too, when the application asks for it.
    engine.sheets().setAfterSave([this](const std::string&) {
        Engine& e = *engine_;
        if (e.loaded().settings.get(settings::updateSwitch) != 0) return;
        AppSaveContext ctx{files_, *this, e.dictionaries(), host_.env, startupDirectory_};
        appRewrite(ctx, e.application(), e.store(), e.loaded(), &catalogue_, e.messageFile());
    });
    // The help file, in the data file's directory or along PATH.
    if (!help_) help_ = std::make_unique<Help>(*this);
    help_->openHelp(engine.loaded().texts[size_t(WorksheetText::kHelpFileName)], files_, host_.env);
    while (!engine.retrieveDataFile(dataFileName_)) {
        std::optional<std::string> answer =
            askDataFileName_ ? askDataFileName_() : askDataFileAtStart();
        if (!answer || answer->empty()) Runtime::fatalExit();
        auto qualified = files_.qualifyPath(*answer);
        if (qualified.ok) dataFileName_ = qualified.name;
    }
    engine.readLinkedFiles();
}

namespace {
constexpr int kReadOnlyCancel = 1141;  // the RO dialog's cancel button
}  // namespace

std::unique_ptr<FilePrompts> Runtime::makeFilePrompt(
    Screen& screen, const FormatSettings& settings,
    std::function<std::optional<KeyCode>()> readKey) {
    if (!sound_) sound_ = std::make_unique<BellSound>(*host_.backend);
    replaceQuestion_ =
        std::make_unique<PanelReplaceQuestion>(screen, readKey, [&screen] { screen.errorBeep(); });
    // The application's "FER" dialog asks, when it has one and the menus
    // run; else the question on the panel.
    fileQuestions_ = std::make_unique<FunctionFileQuestions>([this](const std::string& name) {
        std::optional<int> answer;
        if (askApplicationDialog("FER", answer)) return answer.value_or(0);
        return replaceQuestion_->replaceOrBackup(name);
    });
    FilePromptParts parts{screen,
                          files_,
                          *this,
                          std::move(readKey),
                          [this](int n) { return catalogue_.text(n); },
                          [this](int m) {
                              if (session_) session_->setMode(m);
                          },
                          [this] { return session_ ? session_->panel().currentMode() : 0; },
                          [&screen] { screen.errorBeep(); },
                          [this] {
                              if (session_) session_->redrawScreen();
                          },
                          settings,
                          engine_ && engine_->loaded().settings.get(settings::menuStyle) != 0,
                          3,
                          18,
                          fileQuestions_.get(),
                          {},
                          [this] { return clickedCell(); },
                          [this](bool on) {
                              if (!mouseKeys_) return;
                              if (on) mouseWasPassing_ = mouseKeys_->passEvents();
                              mouseKeys_->setPassEvents(on || mouseWasPassing_);
                          }};
    // The data file and the application file are held open while they are
    // in use: they are closed before either is deleted or renamed.
    parts.heldFiles.push_back(
        HeldFile{[this] { return engine_ ? engine_->sheets().currentDataFile() : std::string(); },
                 [this] { return engine_ && engine_->sheets().dataFileLocked(); },
                 [this] {
                     if (engine_) engine_->sheets().releaseDataFile();
                 }});
    parts.heldFiles.push_back(HeldFile{[this] { return programName_; },
                                       [this] {
                                           return engine_ && engine_->hasApplication() &&
                                                  engine_->application().file.isOpen();
                                       },
                                       [this] {
                                           if (engine_) engine_->application().file.close();
                                       }});
    return std::make_unique<FilePrompts>(std::move(parts));
}

std::optional<std::string> Runtime::askDataFileAtStart() {
    if (!sound_) sound_ = std::make_unique<BellSound>(*host_.backend);
    Screen screen(video_, *sound_, host_.adapter);
    FormatSettings settings;
    auto prompt = makeFilePrompt(screen, settings, [this] { return waitKey(); });
    std::string name = prompt->fileNamePrompt(
        kMsgDataFilePrompt, engine_->loaded().settings.text(settings::dataFileExtension), {});
    replaceQuestion_.reset();
    return name;
}

void Runtime::startMouse() {
    ReadySession& session = *session_;
    mouseKeys_ = std::make_unique<MouseKeys>(
        mouse_, keyboard_, session.view(), session.panel().settings(), *clock_,
        MouseKeyContext{[&session] { return session.panel().currentMode(); },
                        [&session] { return session.rangePrompt().anchored(); },
                        [&session] { session.rangePrompt().dropAnchor(); },
                        [&session] { session.beep(); }});
    session.keys().setMouseKeys(mouseKeys_.get());
    const ApplicationSettings& s = engine_->loaded().settings;
    session.panel().settings().mouseArrows = s.get(settings::mouseArrows) != 0;
    // A delay of -1 leaves the mouse off; any other starts it.
    mouseKeys_->setRepeatDelay(s.get(settings::mouseRepeatDelay));
    session.view().mousePresent = mouse_.present();
}

std::optional<std::pair<int, int>> Runtime::clickedCell() {
    if (!session_) return std::nullopt;
    const MouseEvent& e = session_->keys().ring().poppedEvent();
    if (!(e.mask & mouse_mask::leftPressed)) return std::nullopt;
    // The driver counts 8 virtual pixels per column, the character height
    // per row.
    return std::pair<int, int>(e.row / mouse_.characterHeight() + 1, e.column / 8 + 1);
}

void Runtime::showHelp(int context) {
    if (!help_) return;
    // The window takes the mouse's clicks itself while it is open.
    const bool passing = mouseKeys_ && mouseKeys_->passEvents();
    if (mouseKeys_) mouseKeys_->setPassEvents(true);
    help_->showHelp(context);
    if (mouseKeys_) mouseKeys_->setPassEvents(passing);
}

int Runtime::dosShell(std::string_view command, bool runProgram, std::string_view tail) {
    ReadySession* session = session_.get();
    DosShellParts parts{*children_,
                        files_,
                        *this,
                        [this](int n) { return catalogue_.text(n); },
                        kRuntimeName,
                        [session] { return session ? session->panel().currentMode() : 0; },
                        [session](int m) {
                            if (session) session->setMode(m);
                        },
                        [this] {
                            mouseBeforeChild_ = mouse_.present();
                            mouse_.stop();
                        },
                        [this] {
                            if (mouseBeforeChild_) mouse_.start();
                        },
                        [session] {
                            if (session) session->redrawScreen();
                        }};
    return tarvo::dosShell(parts, command, runProgram, tail);
}

int Runtime::runSpooler(std::string_view program, std::string_view tail) {
    // The spooler needs no terminal: the screen stays with its window, and
    // the keyboard is watched for the key that stops it. The swap drive is
    // checked as for any program that runs.
    keyboard_.present();
    constexpr int kSwapToFile = -1;
    const int result =
        children_->runQuietly(program, kSwapToFile, tail, [this] { return spoolerStopAsked(); });
    keyboard_.clearBreakPending();
    return result;
}

bool Runtime::spoolerStopAsked() {
    keyboard_.pollBreakInterrupt();
    if (keyboard_.breakPending() < 0) return true;
    // Keys typed meanwhile: Esc stops the spooler; the others mean nothing
    // while it works.
    for (;;) {
        const KeyCode key = keyboard_.readKey();
        if (key == keys::none) return false;
        if (key == keys::escape || key == keys::breakKey) return true;
        if (key != keys::mouse && session_) session_->beep();
    }
}

void Runtime::startSession() {
    if (!sound_) sound_ = std::make_unique<BellSound>(*host_.backend);
    session_ = std::make_unique<ReadySession>(
        SessionParts{video_, keyboard_, *engine_, *sound_, host_.adapter});
    startMouse();
    ReadySession& session = *session_;
    filePrompt_ = makeFilePrompt(session.screen(), session.settings(),
                                 [&session] { return session.keys().readNextKey(); });
    if (!menuCommands_) menuCommands_ = std::make_unique<CommandDispatch>();
    commands_ = std::make_unique<SessionCommands>(
        SessionCommandParts{session, *engine_, *menuCommands_, filePrompt_.get(),
                            [this] { dosShell({}, false); }, host_.backend});
    startSpooler();
    menuCommands_->add(kRestartCommand, [this](int) { return startAnotherApplication(); });
    // Update: the settings as they are now become the application's own, in
    // its file (or its library) in place.
    menuCommands_->add(kMemoryStatusCommand, [this](int) { return memoryStatus(); });
    menuCommands_->add(kUpdateSettingsCommand, [this](int) {
        Engine& e = *engine_;
        AppSaveContext ctx{files_, *this, e.dictionaries(), host_.env, startupDirectory_};
        appSaveSettings(ctx, e.application(), e.loaded());
        return MenuResult::kStay;
    });
    // A data file in use elsewhere: the application's "RO" dialog offers it
    // read-only; Escape (or its cancel button) cancels the retrieve.
    engine_->sheets().setReadOnlyQuestion([this](const std::string&) {
        std::optional<int> answer;
        if (!askApplicationDialog("RO", answer)) return true;
        return answer.has_value() && *answer != kReadOnlyCancel;
    });
    session.commands().restart = [this] { restartPending_ = true; };
    session.commands().runMacroPrompt = [this] { runMacroPrompt(); };
    startMenus();
    commands_->setDialogs(menus_.get(), &engine_->loaded().menus);
    Help::Window window;
    window.screen = &session.screen();
    window.readKey = [&session] { return session.keys().readNextKey(); };
    window.clickedCell = [this] { return clickedCell(); };
    window.beep = [&session] { session.beep(); };
    window.redraw = [&session] { session.redrawScreen(); };
    window.unfreeze = [&session] { session.view().displayFrozen = false; };
    help_->setWindow(std::move(window));
    session.keys().setHelp([this, &session](int context) {
        showHelp(context != 0 ? context : session.macroSession().helpTableContext());
    });
    session.macroSession().setHooks(SessionMacros::Hooks{
        [this](const std::string& command) { dosShell(command, false); },
        [this](const std::string& typed) {
            const PasswordTable table = passwordTableSetting(host_.env.get(kPasswordTableVariable));
            const auto stored = engine_->loaded().settings.get(settings::sealingPassword);
            return tarvo::passwordMatches(
                typed, std::span<const uint8_t, kPasswordBytes>(stored.data(), kPasswordBytes),
                table);
        },
        [this](int context) { showHelp(context); }, [this] { return dataFileName_; },
        [this](const std::string& name, bool display) {
            return commands_->graphs().showWithoutWait(name, display);
        },
        [this] {
            if (commands_) commands_->graphs().hideShown();
        },
        [this](int top, int height) {
            if (help_) help_->setBox(top, height);
        }});
    session_->drawFirstScreen();
    session_->macros().startStartupMacros();
}

// What works on the session goes first, the session last; the command
// table goes too, so that no handler of the old application stays in it.
void Runtime::startSpooler() {
    ReadySession& session = *session_;
    spooler_ = std::make_unique<SpoolerHandOff>(SpoolerHandOffParts{
        engine_->store(), session.view(), engine_->settings(), files_,
        [this] { return programName_; }, [this] { return startupDirectory_; },
        [this](std::string_view program, std::string_view tail) {
            return runSpooler(program, tail);
        },
        [this, &session](bool shown) {
            if (!menus_) return;
            if (!shown) {
                if (spoolerWindow_) menus_->windows().close(spoolerWindow_);
                spoolerWindow_ = 0;
                return;
            }
            spoolerWindow_ = openSpoolerWindow(menus_->windows(), session.screen(),
                                               catalogue_.text(kMsgSpoolerRunning),
                                               catalogue_.text(kMsgSpoolerStopHint));
        },
        [this](int message, std::string_view detail) { commands_->showMessage(message, detail); },
        [&session] { return session.panel().currentMode(); },
        [&session](int mode) { session.setMode(mode); }});
    commands_->print().hooks().spoolerHandOff = [this](const PrintSettings& settings) {
        return spooler_ ? static_cast<int>(spooler_->go(spoolJobOf(settings)))
                        : static_cast<int>(MenuResult::kStay);
    };
}

void Runtime::endSession() {
    if (help_) help_->setWindow({});
    spooler_.reset();
    commands_.reset();
    if (session_) {
        session_->macros().setUi(nullptr);
        session_->cellEditView().setBox({}, nullptr);
    }
    macroUi_.reset();
    forms_.reset();
    menus_.reset();
    menuCommands_.reset();
    filePrompt_.reset();
    fileQuestions_.reset();
    replaceQuestion_.reset();
    mouseKeys_.reset();
    session_.reset();
}

// Alt-F3: a range name picked from the list, or a range typed when there
// are none or none was picked; the macro at its top-left cell starts.
// Through the commands' dialog runner: it works while the menu that ran the
// command is still open.
bool Runtime::askApplicationDialog(std::string_view name, std::optional<int>& answer) {
    if (!commands_ || !commands_->prompts().hasDialog(name)) return false;
    answer = commands_->prompts().askDialog(name);
    if (session_) session_->redrawScreen();
    return true;
}

void Runtime::runMacroPrompt() {
    ReadySession& session = *session_;
    NameTable& table = engine_->store().names();
    std::vector<std::string> names;
    for (int row = 1; row <= table.count(); ++row) names.push_back(table.nameAt(row));
    std::string chosen = filePrompt_->nameChooser(kMsgMacroRangePrompt, names, true);
    if (chosen.empty() && !names.empty())
        chosen = filePrompt_->nameChooser(kMsgMacroRangePrompt, {}, true);
    session.redrawScreen();
    if (chosen.empty()) return;
    const bool started = session.commands().startMacro && session.commands().startMacro(chosen);
    if (!started) session.showError(kMsgBadAddress);
}

void Runtime::mainLoop() {
    // From here on the start has succeeded: an end is a normal one unless
    // a fatal message brings it.
    started_ = true;
    failureLines_.clear();
    startSession();
    for (;;) {
        session_->mainTurn();
        if (restartPending_) restartApplication();
    }
}

MenuResult Runtime::startAnotherApplication() {
    // Anything but a successful check leaves this application running.
    menuCommands_->setPendingCommand(0);
    std::string name = filePrompt_->fileNamePrompt(kMsgApplicationPrompt, "OVR", programName_);
    if (name.empty()) return MenuResult::kEnd;
    if (!files_.fileExists(name)) {
        showMessage(kMsgFileNotFound, name);
        return MenuResult::kEnd;
    }
    const std::string previous = programName_;
    programName_ = name;
    if (!engine_->openApplication(programName_, startupDirectory_)) {
        programName_ = previous;
        if (!engine_->openApplication(programName_, startupDirectory_)) Runtime::fatalExit();
        return MenuResult::kEnd;
    }
    // The new application finds its own data file, from where the program
    // was started.
    engine_->sheets().releaseDataFile();
    dataFileName_.clear();
    files_.changeDirectory(startupDirectory_);
    menuCommands_->setPendingCommand(kRestartCommand);
    return MenuResult::kEnd;
}

void Runtime::restartApplication() {
    restartPending_ = false;
    // Keys typed ahead belong to the user, not to the old application.
    std::vector<KeyCode> typedAhead;
    while (auto key = session_->keys().ring().pop()) typedAhead.push_back(*key);
    endSession();
    // The old worksheet, its menus, messages and files go with its engine;
    // the new one starts from an empty store.
    catalogue_.freeCatalogue();
    engine_.reset();
    engine_ = std::make_unique<Engine>(
        EngineServices{files_, *this, host_.env, *pages_, stack_, catalogue_, *clock_});
    if (!engine_->openApplication(programName_, startupDirectory_)) Runtime::fatalExit();
    startApplication();
    startSession();
    for (KeyCode key : typedAhead) session_->keys().ring().push(key);
}

}  // namespace tarvo
