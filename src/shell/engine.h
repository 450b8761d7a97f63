// The worksheet engine: the cell store and everything that computes over it
// (evaluator, @functions, recalculation, entries of formulas, worksheet
// files), and the start-up of an application over it. The runtime, the
// formula calculator, the loader tests and the benchmarks all load and
// compute through this one object, so that they cannot drift apart.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_layout.h"
#include "entry/formula_entry.h"
#include "entry/store_value.h"
#include "formula/evaluator.h"
#include "formula/evaluator_cells.h"
#include "formula/function_registry.h"
#include "formula/functions_host.h"
#include "formula/parser.h"
#include "formula/recalc.h"
#include "shell/app_file.h"
#include "shell/app_load.h"
#include "shell/worksheet_file.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {

class Clock;
class DosFiles;
class Environment;
class MessageCatalogue;
class PageManager;
class Reporter;
class ValueStack;
class VideoMemory;

// The worksheet's number punctuation from the settings record and image. A
// stored character below 32 keeps the default, and punctuation that would
// make number texts ambiguous falls back to the defaults.
FormatSettings formatSettingsOf(const ApplicationSettings& settings, const WorksheetImage& image);

// What the engine works with and does not own.
struct EngineServices {
    DosFiles& files;
    Reporter& reporter;
    const Environment& env;
    PageManager& pages;  // initialised
    ValueStack& stack;
    MessageCatalogue& catalogue;
    const Clock& clock;
};

class Engine {
  public:
    explicit Engine(EngineServices services);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The size of a worksheet without an application.
    void setLimits(int lastColumn, int lastRow);

    // The start-up of an application, step by step; each step is false
    // when it failed (its message has been shown).
    bool openApplication(std::string_view dosName, const std::string& startupDirectory);
    bool loadResources();  // menus, dialogs, messages
    bool loadSettings();   // settings and menu state
    bool showTitle(VideoMemory& video);
    // Worksheet, texts and the formula chain; the engine then follows the
    // application's settings.
    bool loadWorksheet();
    // All of it but the title, for the tools.
    bool loadApplication(std::string_view dosName, const std::string& startupDirectory);
    // The data file read in retrieve mode; the linked files follow.
    bool retrieveDataFile(const std::string& dosName);
    void readLinkedFiles();
    // A worksheet loaded whole is computed whole.
    void recalculateAll();

    bool hasApplication() const { return hasApplication_; }
    OpenApplication& application() { return app_; }
    LoadedApplication& loaded() { return *loaded_; }
    const LoadedApplication& loaded() const { return *loaded_; }
    AppMessageFile* messageFile() { return messageFile_.get(); }
    DictionaryPages& dictionaries() { return dictionaries_; }

    CellStore& store() { return store_; }
    ValueStack& stack() { return services_.stack; }
    MessageCatalogue& catalogue() { return services_.catalogue; }
    Reporter& reporter() { return services_.reporter; }
    const Clock& clock() const { return services_.clock; }
    const Environment& env() const { return services_.env; }
    DosFiles& files() { return services_.files; }
    PageManager& pages() { return services_.pages; }
    WorksheetFiles& sheets() { return sheets_; }

    Evaluator& evaluator() { return evaluator_; }
    Recalculation& recalculation() { return recalculation_; }
    FormulaEntryRunner& entries() { return entries_; }
    FormulaContext& formulaContext() { return context_; }

    // The number punctuation; after a change, settingsChanged() lets the
    // parts that keep a copy follow.
    FormatSettings& settings() { return settings_; }
    void settingsChanged() { functionHost_.settings() = settings_; }

    // The application's write checks for entries (none without one).
    WriteChecks writeChecks() const;
    // The label prefix of entries without one of their own.
    char defaultLabelPrefix() const;
    // The application's file form, sealed with the configured password table.
    SheetFileOptions fileOptions() const;

  private:
    class CheckedEntryPath;
    class ChainFormulas;
    void followApplication();
    bool readLinkedCell(std::string_view fileName, std::string_view reference, ValueStack& stack);

    EngineServices services_;
    FormatSettings settings_;
    CellStore store_;
    PageManagerDictionaryPages dictionaries_;
    OpenApplication app_;
    std::unique_ptr<LoadedApplication> loaded_;
    std::unique_ptr<AppMessageFile> messageFile_;
    bool hasApplication_ = false;

    StoreWorksheet sheet_;
    SettingsFormulaContext context_;
    FunctionRegistry registry_;
    StoreFunctionHost functionHost_;
    Evaluator evaluator_;
    FormulaEntryRunner entries_;
    PageCodeBlocks blocks_;
    Recalculation recalculation_;
    WorksheetFiles sheets_;
    std::unique_ptr<CheckedEntryPath> entryPath_;
    std::unique_ptr<ChainFormulas> chainFormulas_;
};

}  // namespace tarvo
