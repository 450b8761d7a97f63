// The File menu's commands over the worksheet files: retrieve, save, save a
// range under a new name, combine (a whole file or a named range) and erase
// a file. They live here because the worksheet files do; they go into the
// same dispatch table as the macro layer's commands.
#pragma once

#include <functional>
#include <string>

#include "core/app_layout.h"
#include "core/message_numbers.h"
#include "macro/command_dispatch.h"
#include "macro/command_prompts.h"
#include "macro/worksheet_commands.h"
#include "shell/app_file.h"
#include "shell/worksheet_file.h"

namespace tarvo {

class CellStore;

struct FileCommandParts {
    WorksheetFiles& sheets;
    CellStore& store;
    ApplicationSettings& settings;
    WorksheetImage& image;
    CommandPrompts& prompts;
    CommandHost& host;
    std::function<SheetFileOptions()> options;
    std::function<CellAddress()> pointerCell;
    // The worksheet now agrees with its file (false) or differs (true).
    std::function<void(bool)> setChanged;
    DosFiles* files = nullptr;
    // The application, whose file is held open beside the data file.
    OpenApplication* application = nullptr;
    // Recalculation is automatic (else entries wait for CALC).
    std::function<bool()> automaticRecalc;
};

class FileCommands {
  public:
    explicit FileCommands(FileCommandParts parts) : p_(std::move(parts)) {}
    void registerIn(CommandDispatch& dispatch);

    // The data files' extension of the application ("WK1" when none is set).
    std::string dataExtension() const;

  private:
    MenuResult retrieve();
    MenuResult save(int number);
    MenuResult combine(int number);
    MenuResult eraseFile(int number);
    MenuResult holdFiles();
    MenuResult releaseFiles();
    MenuResult resetEntries();

    FileCommandParts p_;
    bool heldApplication_ = false;  // opened by holding the files
};

}  // namespace tarvo
