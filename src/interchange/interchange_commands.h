// The interchange commands: DIF export and import, text import (lines as
// labels, or numbers and quoted texts spread over the columns), and the
// commands that let the user choose a file of a type or from the
// application's list before another command uses it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macro/command_dispatch.h"
#include "macro/worksheet_commands.h"

namespace tarvo {

class DosFiles;
class EntryFormulas;

namespace interchange_msg {
inline constexpr int kWriteIncomplete = 22;
inline constexpr int kChooseFile = 32;
inline constexpr int kUnreadable = 144;
inline constexpr int kDifFile = 154;
inline constexpr int kDifRange = 155;
inline constexpr int kExportOrder = 156;
inline constexpr int kImportOrder = 158;
inline constexpr int kDifDamaged = 160;
inline constexpr int kTextFile = 200;
}  // namespace interchange_msg

inline constexpr int kDifExportCommand = 3000;
inline constexpr int kDifImportCommand = 3001;

// How a list chooser ended.
struct ListChoice {
    enum class Kind { kChosen, kCancelled, kOtherKey };
    Kind kind = Kind::kCancelled;
    std::string name;
};

struct InterchangeParts {
    DosFiles& files;
    // Numbers of a text file are read by the formula parser.
    EntryFormulas& formulas;
    // WAIT mode with the cell pointer removed (true), and back (false).
    std::function<void(bool)> setBusy;
    // The application's data-file extension.
    std::function<std::string()> dataExtension;
    // The file names of the application's link entries, in their order.
    std::function<std::vector<std::string>()> linkFileNames;
    // A list box of names under a catalogue prompt.
    std::function<ListChoice(int prompt, const std::vector<std::string>& names)> chooseFromList;
};

class InterchangeCommands {
  public:
    InterchangeCommands(CommandWorld world, InterchangeParts parts);

    // Puts every handler of these commands into `dispatch`.
    void registerIn(CommandDispatch& dispatch);

    // The name the last file choice gave; empty when none.
    const std::string& chosenFile() const { return chosen_; }

  private:
    MenuResult dif(int number);
    MenuResult exportDif();
    MenuResult importDif();
    MenuResult importText(int number);
    MenuResult chooseFile(int number);
    MenuResult chooseFromLinks();

    // 'R' (Enter) or 'C' after catalogue prompt `prompt`; nothing on Escape
    // or Break. Other keys beep and are read again.
    std::optional<char> askOrder(int prompt);
    // The whole of an existing file as code page 437 text; nothing when it
    // cannot be read (the reason shown).
    std::optional<std::string> readTextFile(const std::string& name);
    // The file written beside its old self and renamed over it; false when
    // it failed (the reason shown).
    bool writeReplacing(const std::string& name, std::string_view bytes);
    // A label of exactly `text` (its first character is not taken as a
    // prefix), or a label entry whose first character may be one.
    int storeLabel(int column, int row, std::string_view text, bool prefixMayAlign);
    int storeNumber(int column, int row, double value);
    void noteChanged(int column, int row);
    char labelPrefix() const;

    CommandWorld w_;
    InterchangeParts p_;
    std::string chosen_;
};

}  // namespace tarvo
