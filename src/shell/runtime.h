// The running program: owns every subsystem and the state the original kept
// in globals. The host side (environment, current directory, clock, screen
// backend, keystroke source) is handed in, so that tests build a runtime over
// a headless platform and two runtimes in one process do not interfere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/reporter.h"
#include "macro/command_dispatch.h"
#include "macro/message_catalogue.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "platform/exit_handlers.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/screen_backend.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "shell/app_file.h"
#include "shell/app_load.h"
#include "shell/engine.h"
#include "shell/worksheet_file.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"

namespace tarvo {

class FilePrompts;
class Help;
class FunctionFileQuestions;
class PanelReplaceQuestion;
class CommandDispatch;
class MenuSystem;
class Forms;
class MacroUi;
class SpoolerHandOff;
class ReadySession;
class Screen;
class SessionCommands;
class Sound;
struct FormatSettings;

struct HostServices {
    Environment env = Environment::fromProcess();
    std::string hostCurrentDirectory;  // empty: it could not be read
    std::unique_ptr<Clock> clock;
    ScreenBackend* backend = nullptr;
    KeystrokeSource* keystrokes = nullptr;
    bool followProcessDirectory = false;  // change the process's own directory too
    // The display adapter the screen works with: its flags, line counts and
    // colour set.
    AdapterKind adapter = AdapterKind::kVga;
    // Hooks the host's mouse reports (a terminal's) to the runtime's mouse
    // driver; without it there is no mouse.
    std::function<void(ReportMouseDriver&)> connectMouse;
    // Starts child programs; none: fork and exec on the host.
    ChildLauncher* childLauncher = nullptr;
    // Runs once when the program ends, while the worksheet is still there
    // (before the screen is given back and the exit handlers run).
    std::function<void()> atEnd;
    // Failures of file work made on purpose (tests); none in production.
    FileFaults* fileFaults = nullptr;
    // The same for the page manager's swap file.
    FileFaults* swapFaults = nullptr;
};

class MouseKeys;

class Runtime : public Reporter {
  public:
    static constexpr const char* kRuntimeName = "RUN";

    explicit Runtime(HostServices& host);
    ~Runtime() override;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The whole start-up sequence. It never returns: the program ends by
    // fatalExit, which throws ProgramExit once the exit handlers have run.
    [[noreturn]] void programStart(const std::vector<std::string>& arguments);

    // Reporter: messages on the message line with a wait for a key.
    void showMessage(int number, std::string_view detail = {}) override;
    void showMessageJoined(int number, std::string_view suffix) override;
    void showText(std::string_view text) override;
    [[noreturn]] void fatalInternal(std::string_view source, int line) override;
    [[noreturn]] void fatalMessage(int number, std::string_view detail = {}) override;
    // Ends with status 0 from the main loop on; before it (a failed start)
    // and after a fatal message, with status 1.
    [[noreturn]] void fatalExit() override;
    // After an end with status 1: the message lines that told the user why,
    // in code page 437, for the host to repeat once its screen is gone.
    const std::vector<std::string>& failureLines() const { return failureLines_; }

    // The data file name rule: the given name with `extension` added when it
    // has none, or else the application's drive, directory and base name with
    // that extension.
    static std::string dataFileNameFor(const std::string& programName, const std::string& given,
                                       const std::string& extension);
    // True when the last component of a DOS name carries an extension.
    static bool hasExtension(std::string_view dosName);

    VideoMemory& video() { return video_; }
    Keyboard& keyboard() { return keyboard_; }
    DosFiles& files() { return files_; }
    ExitHandlers& exitHandlers() { return exitHandlers_; }
    MessageCatalogue& catalogue() { return catalogue_; }
    ValueStack& valueStack() { return stack_; }
    Clock& clock() { return *clock_; }
    PageManager* pageManager() { return pages_.get(); }

    const std::string& startupDirectory() const { return startupDirectory_; }
    const std::string& programName() const { return programName_; }
    const std::string& dataFileName() const { return dataFileName_; }
    const std::string& swapDirectory() const { return swapDirectory_; }
    uint32_t randomSeed() const { return randomSeed_; }
    OpenApplication* application() { return engine_ ? &engine_->application() : nullptr; }
    WorksheetFiles* worksheetFiles() { return engine_ ? &engine_->sheets() : nullptr; }
    // The file name prompt of the start-up, when the data file cannot be read.
    void setDataFileQuestion(std::function<std::optional<std::string>()> ask) {
        askDataFileName_ = std::move(ask);
    }
    // The worksheet and what was loaded with it (after startApplication).
    CellStore* store() { return engine_ ? &engine_->store() : nullptr; }
    LoadedApplication* loaded() { return engine_ ? &engine_->loaded() : nullptr; }
    Engine* engine() { return engine_.get(); }
    // READY mode over the loaded worksheet (while the main loop runs).
    ReadySession* session() { return session_.get(); }
    // The menus of the running worksheet (while the main loop runs).
    MenuSystem* menus() { return menus_.get(); }
    // The built-in commands of the running worksheet (while the main loop
    // runs).
    SessionCommands* commands() { return commands_.get(); }

    // The application's help (its file opened at start).
    Help* help() { return help_.get(); }
    // F1: the help window for a context, the mouse's clicks passed to it.
    void showHelp(int context);

    // The file name prompt over the running session (null before it).
    FilePrompts* filePrompt() { return filePrompt_.get(); }

    // Child programs, with the terminal handed over while they run.
    ChildPrograms& childPrograms() { return *children_; }
    // The DOS shell and the run-a-program command: the terminal handed to
    // the child and taken back, the screen redrawn. runProgram's result.
    int dosShell(std::string_view command, bool runProgram, std::string_view tail = {});
    // The spooler program, run while its window stays on the screen; Esc
    // or Ctrl-Break stops it.
    int runSpooler(std::string_view program, std::string_view tail);
    bool spoolerStopAsked();

  private:
    void readEnvironment();
    void readCommandLine(const std::vector<std::string>& arguments);
    [[noreturn]] void usageExit();
    void startApplication();
    // Reads the data file and the linked files into the worksheet, with the
    // help index: the part of the start that worksheet files own.
    void loadDataFiles();
    [[noreturn]] void mainLoop();
    // The READY session over the loaded application, with what works on it
    // (prompts, commands, menus, the help window), and its end.
    void startSession();
    // Printing through the spooler program from the print commands' Go.
    void startSpooler();
    void endSession();
    // Command 2000: another application chosen with the file prompt and
    // checked; the main loop then starts it in place of this one.
    MenuResult startAnotherApplication();
    // The memory status window: where the worksheet's pages live now.
    MenuResult memoryStatus();
    // Everything of the running application released, the chosen one loaded
    // as at start.
    void restartApplication();
    void runMacroPrompt();
    // The screen cell of the mouse click that came as key 800, if any.
    std::optional<std::pair<int, int>> clickedCell();
    // The mouse and its keys for the worksheet session.
    void startMouse();
    // The application's menus over the session, in its menu style.
    void startMenus();
    // The macro keywords' way to the menus, prompts, dialogs and forms.
    void startMacroUi();
    // Every setting the dialog variable table names bound to where it
    // lives, with the routines of the settings dialogs.
    void bindDialogSettings();
    // A catalogue message in a box (bright white on red) until a key.
    void showBoxedMessage(int number);

    // Draws a text on the message line (the bottom row) and waits for a key.
    void showLine(std::string_view text);
    std::optional<KeyCode> waitKey();

    HostServices& host_;
    std::unique_ptr<Clock> clock_;
    ExitHandlers exitHandlers_;
    DosFiles files_;
    MessageCatalogue catalogue_;
    ValueStack stack_;
    VideoMemory video_;
    Keyboard keyboard_;
    ReportMouseDriver mouseDriver_{video_};
    AbsentMouseDriver noMouse_;
    Mouse mouse_;
    std::unique_ptr<DosMemory> memory_;
    std::unique_ptr<PageManager> pages_;
    std::unique_ptr<Engine> engine_;
    // Asked for another data file name when the data file cannot be read;
    // nothing (or an empty answer) ends the program.
    std::function<std::optional<std::string>()> askDataFileName_;
    std::unique_ptr<Sound> sound_;
    std::unique_ptr<ReadySession> session_;
    std::unique_ptr<SessionCommands> commands_;  // works on the session
    std::unique_ptr<SpoolerHandOff> spooler_;    // Go's hand-off, for the commands
    int spoolerWindow_ = 0;
    std::unique_ptr<MouseKeys> mouseKeys_;  // uses the session's view
    std::unique_ptr<FilePrompts> makeFilePrompt(Screen& screen, const FormatSettings& settings,
                                                std::function<std::optional<KeyCode>()> readKey);
    // The start-up's question for another data file: the file prompt over
    // the title screen, keys straight from the keyboard.
    std::optional<std::string> askDataFileAtStart();

    std::unique_ptr<Help> help_;
    std::unique_ptr<PanelReplaceQuestion> replaceQuestion_;
    std::unique_ptr<FunctionFileQuestions> fileQuestions_;
    // The application's dialog of that name, when it has one: the command
    // of the button chosen (nothing on Escape). False when there is none.
    bool askApplicationDialog(std::string_view name, std::optional<int>& answer);
    std::unique_ptr<FilePrompts> filePrompt_;
    std::unique_ptr<ChildLauncher> hostLauncher_;
    std::unique_ptr<ChildPrograms> children_;
    std::unique_ptr<CommandDispatch> menuCommands_;
    std::unique_ptr<MenuSystem> menus_;  // uses the session
    std::unique_ptr<Forms> forms_;       // uses the session and the engine
    std::unique_ptr<MacroUi> macroUi_;   // the macro keywords' way to the menus

    std::string startupDirectory_;
    std::string programName_;
    std::string dataFileName_;
    std::string swapDirectory_;
    uint32_t randomSeed_ = 0;
    bool exiting_ = false;
    bool mouseBeforeChild_ = false;
    bool restartPending_ = false;
    bool mouseWasPassing_ = false;
    bool directoryHandlerAdded_ = false;
    bool started_ = false;  // the main loop has begun
    bool failing_ = false;  // a fatal message is on its way out
    // Lines shown on the message line during the start-up or for the fatal
    // message: what a failed end reports.
    std::vector<std::string> failureLines_;
};

}  // namespace tarvo
