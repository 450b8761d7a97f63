// Application sources: the text an author writes and keeps under version
// control, compiled into an application file, and the way back from a file
// to a source that builds the same application.
//
// A source is TOML. Its tables: [application] (title screen, help file,
// panel text, password, default menu use), [settings] (the number settings
// by name, plus [settings.fields] for any field of the settings record),
// [sheet] (size, column widths, defaults, recalculation, plus
// [sheet.fields] for any field of the worksheet image), [print] and
// [print.defaults] (every print setting), [cells], [names], [graphs],
// [[links]], [[menu]] (the main menu), [dialogs], [messages] and [[help]]
// (the pages of the help file). The README of the examples folder
// describes every key; examples/loan.toml shows them at work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/app_build.h"
#include "compiler/help_build.h"
#include "shell/sealing.h"

namespace tarvo {

// Kinds of the menu and dialog nodes.
enum NodeKind : uint16_t {
    kNodeSubmenu = 0,
    kNodeCommand = 1,
    kNodeMacro = 2,
    kNodeGroup = 3,
    kNodeDialog = 4,
    kNodeOpener = 5,
    kNodeOptionGroup = 6,
    kNodeOwnOptions = 7,
    kNodeOkCancel = 8,
    kNodeButton = 10,
    kNodeOption = 12,
    kNodeOptionOpener = 13,
    kNodeCheck = 14,
    kNodeInvertedCheck = 15,
    kNodeText = 16,
    kNodeTextOnly = 17,
    kNodeNumber = 18,
    kNodeCustom = 19,
    kNodeValueLabel = 20,
    kNodeLabel = 21,
    kNodeDropDown = 22,
    kNodeBox = 23,
    kNodeSeparator = 24,
};

// The source names of the node kinds ("submenu", "command", ...); nothing
// for a number without a name.
std::optional<std::string_view> nodeKindName(uint16_t kind);
std::optional<uint16_t> nodeKindByName(std::string_view name);

// A menu or dialog node as the source describes it. `word2`, `word3` and
// `word4` are the command (or binding, or macro column), the action and the
// extra word (or help context, or macro row) of the record.
struct ResourceNode {
    uint16_t kind = kNodeSubmenu;
    uint8_t state = 0;
    bool popUp = false;
    uint16_t word2 = 0, word3 = 0, word4 = 0;
    uint8_t column = 0, row = 0, width = 0, height = 0;
    std::string name, hint;
    std::vector<ResourceNode> children;
    int sourceLine = 0, sourceColumn = 0;  // where the source gave it (0: built in)
};

// The items of one menu level whose hot key an earlier item of the level
// has already: (index of the earlier, index of the later) pairs. Only
// items a user opens by letter count (submenus, commands, macros).
std::vector<std::pair<size_t, size_t>> duplicateHotKeys(const std::vector<ResourceNode>& level);

// The tree in file form: record 0 is `mainMenu`, the `others` (dialogs
// looked up by name) are its siblings, every subtree follows its parent
// depth first. The menu state holds each record's state byte.
void layoutResources(const ResourceNode& mainMenu, const std::vector<ResourceNode>& others,
                     ResourceSection& out, std::string& menuState);
// The inverse: false when the records do not form such a tree.
bool readResourceTree(const ResourceSection& section, ResourceNode& mainMenu,
                      std::vector<ResourceNode>& others);

// What the compiler supplies when the source leaves it out.
const std::vector<CatalogueMessage>& defaultMessages();
ResourceNode defaultMainMenu();
// The dialogs the runtime looks up by name: "FER", "RO", "VQ", "RSL".
std::vector<ResourceNode> defaultDialogs();

struct BuildDiagnostic {
    int line = 0;  // 0: no position
    int column = 0;
    std::string message;
    bool warning = false;
};
// "FILE:LINE:COLUMN: message" ("FILE: message" without a position);
// warnings say so after the position.
std::string formatDiagnostic(std::string_view fileName, const BuildDiagnostic& d);

struct BuildOptions {
    PasswordTable passwordTable = defaultPasswordTable();
};

struct BuildResult {
    bool ok = false;
    AppContents app;
    std::vector<BuildDiagnostic> diagnostics;
    // Formulas of the chain, in chain order, as (column, row).
    std::vector<std::pair<int, int>> chainOrder;
    // The help file of the [[help]] pages (empty without any), to be written
    // beside the application under its help file name.
    std::vector<uint8_t> helpFile;
};

// Compiles a source text. Errors leave ok false; warnings do not.
BuildResult buildApplicationSource(std::string_view source, const BuildOptions& options = {});

// A source that builds an application with the same sections.
// With `help`, the pages of the application's help file follow as [[help]].
std::string applicationSource(const AppContents& app, const BuildOptions& options = {},
                              const std::vector<HelpSourcePage>* help = nullptr);

}  // namespace tarvo
