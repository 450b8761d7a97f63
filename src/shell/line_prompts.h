// The commands' questions on the control panel, with keys from the key
// reader: texts and numbers on the edit line; ranges through the POINT-mode
// range prompt and file names, replacing and deleting through the file
// prompt when those are given, else typed on the edit line (names qualified
// against the current directory).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "macro/command_dispatch.h"
#include "macro/command_prompts.h"
#include "platform/keyboard.h"

namespace tarvo {

class CellStore;
class ControlPanel;
class DosFiles;
class FilePrompts;
class MenuRunner;
class MenuSystem;
class MenuTree;
class RangePointer;
class KeyReader;
class Reporter;
class Screen;
class WorksheetFiles;
struct FormatSettings;
struct WorksheetView;

struct LinePromptParts {
    KeyReader& keys;
    Screen& screen;
    ControlPanel& panel;
    CellStore& store;
    WorksheetView& view;
    DosFiles& files;
    const FormatSettings& settings;
    Reporter& reporter;  // input that ended for good ends the program
    std::function<std::string(int)> message;
    std::function<void()> beep;
    WorksheetFiles* sheets = nullptr;  // the data file's lock when deleting
    RangePointer* pointing = nullptr;
    FilePrompts* filePrompt = nullptr;
};

class LinePrompts : public CommandPrompts {
  public:
    explicit LinePrompts(LinePromptParts parts);
    ~LinePrompts() override;

    RangeAnswer askRange(const RangeQuestion& question) override;
    using CommandPrompts::askText;
    std::optional<std::string> askText(const TextQuestion& question) override;
    std::optional<std::string> askListedName(int prompt, const std::vector<std::string>& names,
                                             bool allowTyping) override;
    std::optional<int> askNumber(const NumberQuestion& question) override;
    std::optional<std::string> askFileName(int prompt, std::string_view extension,
                                           std::string_view defaultName) override;
    ReplaceChoice confirmReplace(std::string_view dosName) override;
    bool askYes(std::string_view question) override;
    KeyCode askKey(int prompt) override;
    std::optional<std::string> askRangeName(int prompt, bool allowTyping) override;
    void showList(int prompt, const std::vector<std::string>& lines) override;
    bool hasDialog(std::string_view name) override;
    std::optional<int> askDialog(std::string_view name, int under) override;

    // The application's dialogs, found in the menu tree and shown in the
    // menus' windows by a runner of their own (a command asks while the
    // main menu is still running). Without them no dialog is found.
    void setDialogs(MenuSystem* menus, MenuTree* tree);
    bool fileDelete(std::string_view dosName) override;

  private:
    // How a line starts: empty, with an answer offered (typing replaces
    // it), or with a text to edit (typing goes into it).
    enum class LineStart : uint8_t { kEmpty, kOffered, kEditing };
    // Reads a line after `label`, the one place the prompts' lines are
    // edited. `onKey` may take a key before the line does (true: taken; the
    // text it leaves is offered). Nothing on Escape with an empty line, nor
    // on Break.
    std::optional<std::string> readLine(const std::string& label, const std::string& text,
                                        LineStart start, size_t maxLength,
                                        const std::function<bool(KeyCode, std::string&)>& onKey);
    KeyCode nextKey();
    void drawLine(const std::string& text, int cursor);
    void endLine();

    LinePromptParts p_;
    MenuTree* tree_ = nullptr;
    std::unique_ptr<MenuRunner> dialogRunner_;
    std::optional<int> chosen_;  // the command of the dialog item chosen
};

}  // namespace tarvo
