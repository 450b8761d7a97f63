// Loading an application: the menu and dialog tree with the message
// catalogue, the settings and menu state, the title screen, and the
// worksheet with its compiled formula chain.
//
// Every loader checks what it reads before anything reaches the store or
// the screen depends on it: counts against the data that is really there,
// links and offsets against the tables they point into, positions against
// the record array. A file that fails a check is reported as "Not a valid
// input file" with its name (a host read error with the host's text
// instead) and the loader returns false; ending the program is the
// caller's decision.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_layout.h"
#include "core/message_numbers.h"
#include "formula/evaluator.h"
#include "macro/menu_tree.h"
#include "macro/message_catalogue.h"
#include "shell/app_file.h"
#include "shell/app_sections.h"
#include "shell/lzw.h"
#include "shell/title_screen.h"

namespace tarvo {

class CellStore;
class DosFiles;
class Reporter;
class VideoMemory;

// ------------------------------------------------------------ menu tree

// Decodes the records and text pool of the resource stream into `tree`:
// links checked (indices inside the table, rings closed, no node in two
// child rings, no node its own ancestor), text offsets inside the pool,
// help contexts numbered. False when anything does not hold; `why` names it.
bool decodeMenuTree(std::span<const ResourceRecord> records, std::span<const uint8_t> pool,
                    MenuTree& tree, std::string* why = nullptr);

// ------------------------------------------------------------ compiled code

// The formula chain once its blocks are in the TextArea. Block k of the file
// lies at the start of TextArea page blockPages[k]; CONTINUE operands and
// the chain start name pages from then on.
struct LoadedCode {
    struct Head {
        int16_t column = 0, row = 0;
        CodePosition position;  // the head's code word
    };
    std::vector<uint16_t> blockPages;
    std::vector<uint16_t> blockLengths;
    bool hasChain = false;
    CodePosition chainStart;
    // Every formula head of the chain, sorted by column and row (the first
    // head of a cell when the chain has two).
    std::vector<Head> heads;

    int blockCount() const { return static_cast<int>(blockPages.size()); }
    // Where the formula of a cell starts (its head), if the chain has one.
    std::optional<CodePosition> formulaOf(int column, int row) const;
    // The file's block number of a TextArea page, -1 when it holds no block.
    int blockOfPage(uint16_t page) const;
    void clear() { *this = LoadedCode{}; }
};

// ------------------------------------------------------------ the whole

using WorksheetTexts = std::array<std::string, kWorksheetTextCount>;

// What the loaders read, beside the store and the catalogue.
struct LoadedApplication {
    MenuTree menus;
    ApplicationSettings settings;
    int16_t updateSwitchAtLoad = 0;  // written back by appSaveSettings
    TitleTexts title;
    WorksheetImage image;  // the store's fields also went into the store
    WorksheetTexts texts;
    LoadedCode code;
    // Where the message index lies, from the start of the resource section
    // (the section is copied whole when the file is rewritten), and its counts.
    uint32_t catalogueIndexOffset = 0;
    uint16_t residentMessages = 0, otherMessages = 0;
};

struct AppLoadContext {
    DosFiles& files;  // every read of a section goes through the file view
    OpenApplication& app;
    Reporter& reporter;
    DictionaryPages& dictionaries;
};

// The message file of the catalogue: the application file, opened by name
// for each lookup unless kept open, or the library, open all the time.
class AppMessageFile : public MessageFile {
  public:
    AppMessageFile(DosFiles& files, OpenApplication& app) : files_(files), app_(app) {}
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool readAt(uint64_t position, std::span<uint8_t> out) override;

  private:
    DosFiles& files_;
    OpenApplication& app_;
};

// The menu, dialog and message section: the tree into out.menus, the index
// and resident texts into `catalogue` (other texts read later through
// `messageFile`, which may be null).
bool appLoadResources(AppLoadContext& ctx, LoadedApplication& out, MessageCatalogue& catalogue,
                      MessageFile* messageFile);
// Reads the message index and resident texts again (after the file moved
// its resource section).
bool appReloadCatalogue(AppLoadContext& ctx, const LoadedApplication& loaded,
                        MessageCatalogue& catalogue, MessageFile* messageFile);
// The settings section (the display words cleared, the update switch kept
// aside) and, when there is one, the menu state section applied to `tree`.
bool appLoadSettings(AppLoadContext& ctx, LoadedApplication& out);
// The title section into out.title, drawn on `video`: each row's text in its
// colour, row 25 holding message 5, the loading message where the settings
// place it.
bool appShowTitle(AppLoadContext& ctx, VideoMemory& video, MessageCatalogue& catalogue,
                  LoadedApplication& out);
// The worksheet section and the compiled code section into `store` (which
// must have been initialised) and `out`.
bool appLoadWorksheet(AppLoadContext& ctx, CellStore& store, LoadedApplication& out);

// Draws title lines as appShowTitle does (rows beyond the screen are left).
void drawTitleScreen(VideoMemory& video, const TitleTexts& texts, std::string_view bottomLine,
                     const ApplicationSettings& settings, std::string_view loadingMessage);

// The attribute of lines without a colour of their own.
inline constexpr uint8_t kTitleDefaultAttribute = 0x07;

}  // namespace tarvo
