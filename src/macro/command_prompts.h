// The questions the built-in commands ask the user. Commands only know this
// interface; the runtime fills it with the real prompts (the POINT-mode range
// prompt, the entry line with a catalogue prompt, the file name prompt with
// its chooser, the replace-or-backup dialog, the application's dialogs), and
// tests fill it with scripted answers. Every question reads its keys through
// the key reader, so a running macro can answer it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "store/cell_address.h"

namespace tarvo {

// How the range prompt ended.
enum class RangeStatus {
    kChosen,        // `range` holds the range, first corner upper left
    kCancelled,     // Escape or Break (the pending command has been cleared)
    kNotReference,  // the typed text is neither an address, a range nor a name
};

struct RangeAnswer {
    RangeStatus status = RangeStatus::kCancelled;
    CellRange range{};
    bool chosen() const { return status == RangeStatus::kChosen; }
};

struct RangeQuestion {
    int prompt = 201;      // catalogue message shown before the range
    std::string offered;   // a range text or name offered; empty: none
    bool anchored = true;  // start anchored at the pointer (or at the offer)
    bool keepHighlight = false;
};

struct NumberQuestion {
    int prompt = 0;
    int offered = 0;  // offered as a text answer is (see TextQuestion)
    int low = 0;
    int high = 0;
    // When set, Left lowers and any other movement key raises the offered
    // number by one, and this is called with every new offer so that the
    // screen shows it at once (column widths).
    std::function<void(int)> preview;
    // A catalogue message shown before the prompt (0: none).
    int prefix = 0;
    // The prompt ends with the allowed range: "(low-high)".
    bool showRange = false;
};

struct TextQuestion {
    int prompt = 0;
    // A catalogue message shown before the prompt (0: none).
    int prefix = 0;
    // Shown right after the prompt's text (a series letter, a title's number).
    std::string suffix;
    // The answer offered: Enter takes it, typing replaces it, an edit key
    // (Backspace, the arrows, Home, End) edits it, Escape empties the line.
    std::string offered;
    int maxLength = 240;
    // The line opens on `offered` as the text being edited: typing goes
    // into it (a format line), as the EDIT key opens a cell.
    bool editing = false;
};

// The answer of the replace-or-backup question for a file to be written.
enum class ReplaceChoice {
    kAbsent,   // no such file: write it
    kReplace,  // write over it (the writer replaces the old file only once
               // the new one is complete, so nothing is deleted beforehand)
    kBackup,   // the old file has been renamed to the same name with .BAK
    kCancel,   // do not write (also when the backup could not be made)
};

class CommandPrompts {
  public:
    virtual ~CommandPrompts() = default;

    // The POINT-mode range prompt.
    virtual RangeAnswer askRange(const RangeQuestion& question) = 0;

    // A text on the entry line. Nothing on Escape.
    virtual std::optional<std::string> askText(const TextQuestion& question) = 0;
    // The plain case: catalogue prompt `prompt`, `offered`, `maxLength`.
    std::optional<std::string> askText(int prompt, std::string_view offered, int maxLength) {
        TextQuestion q;
        q.prompt = prompt;
        q.offered = offered;
        q.maxLength = maxLength;
        return askText(q);
    }

    // A name chosen from `names` (a chooser where the prompts have one) or,
    // with `allowTyping`, typed; upper-cased. Nothing on Escape.
    virtual std::optional<std::string> askListedName(int prompt,
                                                     const std::vector<std::string>& names,
                                                     bool allowTyping) {
        (void)names;
        (void)allowTyping;
        return askText(prompt, "", 240);
    }

    // A whole number on the entry line. An answer outside low..high beeps
    // and offers the nearer bound again; nothing on Escape.
    virtual std::optional<int> askNumber(const NumberQuestion& question) = 0;

    // The file name prompt: `defaultName` offered (empty: the chooser opens
    // at once on *.`extension`), the extension added when the typed name has
    // none. The full DOS name, or nothing when cancelled.
    virtual std::optional<std::string> askFileName(int prompt, std::string_view extension,
                                                   std::string_view defaultName) = 0;

    // Asked before a file is written: nothing to ask when it does not exist,
    // else the application's replace-or-backup dialog.
    virtual ReplaceChoice confirmReplace(std::string_view dosName) = 0;

    // Shows `question` on the panel and reads one key: true only for Y.
    virtual bool askYes(std::string_view question) = 0;
    // Shows catalogue prompt `prompt` on the panel and reads one key.
    virtual KeyCode askKey(int prompt) = 0;

    // The range-name chooser with catalogue prompt `prompt`; with
    // `allowTyping` a printable key starts typing a name (upper-cased).
    // Nothing when left with Escape.
    virtual std::optional<std::string> askRangeName(int prompt, bool allowTyping) = 0;

    // A list box of lines under catalogue prompt `prompt`, until a key.
    virtual void showList(int prompt, const std::vector<std::string>& lines) = 0;

    // Whether the application has the dialog resource `name`.
    virtual bool hasDialog(std::string_view name) = 0;
    // Shows the items of the application's dialog resource `name` (with
    // `under` nonzero: the items under its item of that command number) and
    // returns the command number of the one chosen, without running it;
    // nothing on Escape or when there is no such dialog or item.
    virtual std::optional<int> askDialog(std::string_view name, int under = 0) = 0;

    // Deletes a file for a command: a file the runtime holds open is closed
    // first; the current data file opened read-only is refused with message
    // 51. False (the reason shown) when nothing was deleted.
    virtual bool fileDelete(std::string_view dosName) = 0;
};

}  // namespace tarvo
