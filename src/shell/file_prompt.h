// The one prompt through which every command asks for a file name: a
// default name to accept, a name to type, and a chooser listing the
// matching files and the subdirectories four to a line, through which the
// user walks the directory tree. Before a file is written over, the
// application is asked whether to replace it or keep it as a backup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_numbers.h"
#include "macro/command_prompts.h"
#include "platform/keyboard.h"
#include "values/format_settings.h"

namespace tarvo {

class DosFiles;
class Reporter;
class Screen;

inline constexpr int kReplaceAnswer = 1045;
inline constexpr int kBackupAnswer = 1046;

enum class ChooserStyle : uint8_t { kPanel, kFull };

// The answers of the application's file dialogs.
class FileQuestions {
  public:
    virtual ~FileQuestions() = default;
    // The file exists: kReplaceAnswer, kBackupAnswer, anything else cancels.
    virtual int replaceOrBackup(const std::string& name) = 0;
};

// The question asked through a function (the application's dialog).
class FunctionFileQuestions : public FileQuestions {
  public:
    explicit FunctionFileQuestions(std::function<int(const std::string&)> ask)
        : ask_(std::move(ask)) {}
    int replaceOrBackup(const std::string& name) override { return ask_ ? ask_(name) : 0; }

  private:
    std::function<int(const std::string&)> ask_;
};

// The question on the control panel, for applications whose own dialog
// cannot be shown: the name on the prompt line, the three choices below it,
// chosen with the arrows and Enter or by their first letters.
class PanelReplaceQuestion : public FileQuestions {
  public:
    PanelReplaceQuestion(Screen& screen, std::function<std::optional<KeyCode>()> readKey,
                         std::function<void()> beep)
        : screen_(screen), readKey_(std::move(readKey)), beep_(std::move(beep)) {}
    int replaceOrBackup(const std::string& name) override;

  private:
    Screen& screen_;
    std::function<std::optional<KeyCode>()> readKey_;
    std::function<void()> beep_;
};

// The files the runtime keeps open: they are closed before they are deleted
// or renamed; one that is not held (it was opened read-only) is refused.
struct HeldFile {
    std::function<std::string()> name;  // the full DOS name; empty: none
    std::function<bool()> held;
    std::function<void()> close;
};

struct FilePromptParts {
    Screen& screen;
    DosFiles& files;
    Reporter& reporter;
    // Keys from the key reader; nothing when the input has ended.
    std::function<std::optional<KeyCode>()> readKey;
    std::function<std::string(int number)> messageText;
    std::function<void(int mode)> setMode;
    // The mode in force when a prompt starts; it is put back when it ends.
    std::function<int()> mode;
    std::function<void()> beep;
    // Draws the panel and the windows again after the chooser's box.
    std::function<void()> redraw;
    const FormatSettings& settings;
    // The application's menu style is the pull-down one: F3 beeps in the
    // chooser, and the name chooser starts in the full style.
    bool menuStyleSetting = false;
    int boxTop = 3;  // NAMEBOX
    int boxHeight = 18;
    FileQuestions* questions = nullptr;
    std::vector<HeldFile> heldFiles;
    // The cell (screen row, column) a mouse click (key 800) was on, and the
    // switch that hands clicks to the chooser while it runs.
    std::function<std::optional<std::pair<int, int>>()> clickedCell;
    std::function<void(bool)> passMouse;
};

// One entry of a chooser: what it shows and what choosing it gives.
struct ChooserEntry {
    std::string shown;  // a directory ends in a backslash
    bool directory = false;
};

// The entries of `dosDirectory` matching `pattern` (DOS wildcards, no regard
// to case): the files sorted by name, then every subdirectory (with ".\" and
// "..\" below the root), each as its name and a backslash.
std::vector<ChooserEntry> listDirectory(DosFiles& files, const std::string& dosDirectory,
                                        std::string_view pattern);
// DOS wildcard matching of one name against a pattern, each split at its
// last dot: "*" takes the rest of its part, "?" one character or none.
bool matchesPattern(std::string_view name, std::string_view pattern);
// `name` with its extension (if any) replaced by `extension`.
std::string withExtension(std::string_view name, std::string_view extension);

class FilePrompts {
  public:
    explicit FilePrompts(FilePromptParts parts) : p_(std::move(parts)) {}

    // The full name asked for, or empty when the user cancelled (or the
    // name could not be qualified; the reason has been shown).
    // The list starts in `directory` (the current one when empty).
    std::string fileNamePrompt(int promptMessage, std::string_view defaultExtension,
                               std::string_view defaultName,
                               ChooserStyle style = ChooserStyle::kPanel,
                               std::string_view directory = {});

    // Result of the chooser: kChosen (the entry's text in `chosen`),
    // kCancelled, or the key that ended it.
    static constexpr int kChosen = 0;
    static constexpr int kCancelled = -1;
    int fileChooser(int promptMessage, ChooserStyle& style, const std::vector<std::string>& entries,
                    std::string& chosen, bool allowBackspace, std::string_view header = {});

    // Whether the file may now be written: absent, replace (nothing is
    // deleted: the writer puts its finished file in the old one's place),
    // backup (the old file now has the extension BAK), or cancel (also when
    // the backup could not be made or the file is held read-only).
    ReplaceChoice confirmReplace(const std::string& name);
    // What the answer of the question about an existing file does: the
    // replace and backup answers carried out as confirmReplace does, any
    // other answer (or none) cancels.
    ReplaceChoice applyReplace(const std::string& name, std::optional<int> answer);
    // Deletes a file, closing it first when the runtime holds it open;
    // false (with the message shown) when it could not be deleted.
    bool fileDelete(const std::string& name);
    // The range-name or graph-name chooser: a name, or empty. With no names,
    // `allowTyping` decides between typing one and nothing.
    std::string nameChooser(int promptMessage, const std::vector<std::string>& names,
                            bool allowTyping);

    // NAMEBOX: where the full chooser's box goes and how many lines it shows.
    void setNameBox(int top, int height) {
        p_.boxTop = top;
        p_.boxHeight = height;
    }

    // Opening with a prompt: a file that must exist, for reading.
    std::string promptExisting(int promptMessage, std::string_view extension,
                               std::string_view defaultName);
    // A file to write: the prompt, then confirmReplace.
    std::string promptForWriting(int promptMessage, std::string_view extension,
                                 std::string_view defaultName);

  private:
    std::string askFileName(int promptMessage, std::string_view defaultExtension,
                            std::string_view defaultName, ChooserStyle style,
                            std::string_view directory);
    std::optional<std::string> typeName(int promptMessage, std::string start,
                                        std::string_view extension, std::string* chooserPattern);
    std::string runChooser(int promptMessage, std::string pattern, ChooserStyle style,
                           std::string* typedStart);
    void drawPrompt(int promptMessage, std::string_view text, int cursor);
    void drawChooser(ChooserStyle style, const std::vector<std::string>& entries, int current,
                     int& firstLine, std::string_view header);
    // The entry shown at a screen cell, -1 for none.
    int entryAt(int row, int column, int count) const;
    const HeldFile* heldFor(const std::string& name);
    bool releaseHeld(const std::string& name);
    std::optional<KeyCode> key();

    FilePromptParts p_;
    // Where the chooser's lines were drawn last.
    struct Shown {
        int firstRow = 0, firstColumn = 0, firstLine = 0, lines = 0;
    } shown_;
};

}  // namespace tarvo
