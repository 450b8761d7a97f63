// The built-in commands of the running worksheet: the command dispatch with
// the macro layer's worksheet commands and the shell's file commands, the
// host they work through (the READY session, the worksheet files, the way
// out), and the questions they ask (the edit-line prompts unless fuller
// ones are given).
#pragma once

#include <functional>
#include <memory>

#include "data/data_commands.h"
#include "data/matrix_commands.h"
#include "data/parse_commands.h"
#include "data/rows_commands.h"
#include "graph/graph_commands.h"
#include "interchange/interchange_commands.h"
#include "macro/command_dispatch.h"
#include "macro/worksheet_commands.h"
#include "print/print_commands.h"
#include "shell/file_commands.h"
#include "shell/line_prompts.h"

namespace tarvo {

class DosFiles;
class Engine;
class ScreenBackend;
class FilePrompts;
class ReadySession;

// Writes a whole file through a temporary file beside it and a rename, so
// that a failed write leaves the old file as it was: 0, or the message of
// the failure.
int writeWholeFile(DosFiles& files, const std::string& dosName, const std::vector<uint8_t>& bytes);

struct SessionCommandParts {
    ReadySession& session;
    Engine& engine;
    // The table the menus run commands through.
    CommandDispatch& dispatch;
    // The file name prompt with its chooser; null: file names are typed.
    FilePrompts* filePrompt = nullptr;
    // The DOS shell; unset: the command beeps.
    std::function<void()> dosShell;
    // Where graphs are shown; null: showing one beeps.
    ScreenBackend* backend = nullptr;
};

class SessionCommands : public CommandHost {
  public:
    explicit SessionCommands(SessionCommandParts parts);
    SessionCommands(const SessionCommands&) = delete;
    SessionCommands& operator=(const SessionCommands&) = delete;

    CommandDispatch& dispatch() { return p_.dispatch; }
    WorksheetCommands& worksheet() { return *worksheet_; }
    DataCommands& data() { return *data_; }
    PrintCommands& print() { return *print_; }
    GraphCommands& graphs() { return *graphs_; }
    // Fuller prompts (pointing, the chooser, dialogs) replace the edit-line
    // ones; null goes back to those.
    void setPrompts(CommandPrompts* prompts) { prompts_.target = prompts ? prompts : &lines_; }
    // The questions the commands ask, as they are asked now.
    CommandPrompts& prompts() { return prompts_; }
    // The application's dialogs (quit, search) through the menus.
    void setDialogs(MenuSystem* menus, MenuTree* tree) { lines_.setDialogs(menus, tree); }

    // CommandHost
    void beep() override;
    void showMessage(int number, std::string_view detail = {}) override;
    std::string messageText(int number) override;
    bool macroRunning() const override;
    void noteChanged(int column, int row) override;
    void recalculateAfterCommand() override;
    void setRecalcSetting(int setting) override;
    void setIteration(bool on, int count) override;
    void settingsChanged() override;
    void redraw() override;
    void statusChanged() override;
    std::string currentDirectory() override;
    bool changeDirectory(const std::string& dosName) override;
    void rereadLinks() override;
    bool worksheetChanged() const override;
    void quit() override;
    void dosShell() override;
    void showMatch(int start, int length) override;
    void endMatch() override;
    void queuePendingKey(KeyCode key) override;
    void inputRangeStarted() override;

  private:
    // WAIT mode while a command works (true), and the mode before (false).
    void setBusy(bool busy);
    // A name from a list through the file chooser.
    ListChoice chooseName(int prompt, const std::vector<std::string>& names);
    GraphWindow graphWindow();

    // Forwards every question to the prompts in use.
    struct PromptSwitch : CommandPrompts {
        CommandPrompts* target = nullptr;
        RangeAnswer askRange(const RangeQuestion& q) override { return target->askRange(q); }
        using CommandPrompts::askText;
        std::optional<std::string> askText(const TextQuestion& q) override {
            return target->askText(q);
        }
        std::optional<std::string> askListedName(int p, const std::vector<std::string>& n,
                                                 bool t) override {
            return target->askListedName(p, n, t);
        }
        std::optional<int> askNumber(const NumberQuestion& q) override {
            return target->askNumber(q);
        }
        std::optional<std::string> askFileName(int p, std::string_view e,
                                               std::string_view d) override {
            return target->askFileName(p, e, d);
        }
        ReplaceChoice confirmReplace(std::string_view n) override {
            return target->confirmReplace(n);
        }
        bool askYes(std::string_view q) override { return target->askYes(q); }
        KeyCode askKey(int p) override { return target->askKey(p); }
        std::optional<std::string> askRangeName(int p, bool t) override {
            return target->askRangeName(p, t);
        }
        void showList(int p, const std::vector<std::string>& l) override { target->showList(p, l); }
        bool hasDialog(std::string_view n) override { return target->hasDialog(n); }
        std::optional<int> askDialog(std::string_view n, int u) override {
            return target->askDialog(n, u);
        }
        bool fileDelete(std::string_view n) override { return target->fileDelete(n); }
    };

    SessionCommandParts p_;
    LinePrompts lines_;
    PromptSwitch prompts_;
    std::unique_ptr<WorksheetCommands> worksheet_;
    std::unique_ptr<FileCommands> fileCommands_;
    std::unique_ptr<FindScreen> findScreen_;
    std::unique_ptr<DataCommands> data_;
    std::unique_ptr<InterchangeCommands> interchange_;
    std::unique_ptr<ParseCommands> parse_;
    int modeBeforeBusy_ = 0;
    std::unique_ptr<MatrixCommands> matrix_;
    std::unique_ptr<RowCommands> rows_;
    std::unique_ptr<PrintHost> printHost_;
    std::unique_ptr<PrintCommands> print_;
    std::unique_ptr<GraphCommands> graphs_;
};

}  // namespace tarvo
