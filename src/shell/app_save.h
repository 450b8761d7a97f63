// Writing application files: the section encoders (shared by the runtime's
// write-back and the compiler, so that both agree on every byte), the
// assembly of a whole file, and the write-back of a running application.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/app_layout.h"
#include "core/byte_stream.h"
#include "core/message_numbers.h"
#include "shell/app_file.h"
#include "shell/app_load.h"
#include "shell/app_sections.h"
#include "shell/lzw.h"

namespace tarvo {

class CellStore;
class DosFiles;
class Environment;
class Reporter;

// ------------------------------------------------------------ section encoders

// The tree as 24-byte file records (links as indices, texts as pool
// offsets), and as the resource section's parts with `messages`.
std::vector<ResourceRecord> encodeMenuRecords(const MenuTree& tree);
ResourceSection resourceSectionOf(const MenuTree& tree, std::vector<CatalogueMessage> messages);
// The menu state: the state byte of every node, in record order.
std::string menuStateText(const MenuTree& tree);
// The settings record as it is written back: the update switch as it was
// when the application was loaded.
ApplicationSettings settingsForSaving(const LoadedApplication& loaded);

struct CodeBlockEntry {
    int16_t column = kCodeBlockColumn;
    int16_t row = 1;
    std::vector<uint8_t> code;  // CONTINUE operands and the chain start name blocks by index
};
// The compiled code section: the blocks in order, then the end entry.
LzwStatus writeCodeSection(ByteSink& sink, DictionaryPages& pages,
                           std::span<const CodeBlockEntry> blocks);

// The worksheet section from the store. `image` supplies the fields other
// than the store's own; with `code` (a loaded application) the chain start
// and block count are put back in the file's numbering, without it they are
// written as `image` holds them. The help columns are left out as if empty.
// Runs as a read-only scan of the store.
LzwStatus writeWorksheetSection(ByteSink& sink, DictionaryPages& pages, CellStore& store,
                                const WorksheetImage& image, const WorksheetTexts& texts,
                                const LoadedCode* code);

// ------------------------------------------------------------ write-back

struct AppSaveContext {
    DosFiles& files;
    Reporter& reporter;
    DictionaryPages& dictionaries;
    const Environment& env;
    std::string startupDirectory;  // where a library is looked for when reopening
};

// Writes the settings section in place in the file holding the resources.
bool appSaveSettings(AppSaveContext& ctx, OpenApplication& app, const LoadedApplication& loaded);
// Writes the menu state section (where it was, or where the trailer was),
// the trailer after it, cuts the file there and notes the new offset.
bool appSaveMenuState(AppSaveContext& ctx, OpenApplication& app, const MenuTree& tree);
// Stores the current worksheet into the application file. The new file is
// written beside the old one and renamed over it only when every write
// succeeded, so a failure leaves the old file as it was; `app` is then
// reopened on the new file, and the catalogue (when given) reads its index
// from the section's new place. With the resources in a library, the
// settings and menu state are written to the library afterwards.
bool appRewrite(AppSaveContext& ctx, OpenApplication& app, CellStore& store,
                const LoadedApplication& loaded, MessageCatalogue* catalogue = nullptr,
                MessageFile* messageFile = nullptr);

}  // namespace tarvo
