// The tree of menu and dialog nodes: the main menu loaded from the
// application file with the dialogs beside it, and the menus macros build
// from cells. Links are indices into the node table, texts offsets into
// the tree's text pool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Kinds of nodes as the resources number them.
namespace node_kind {
inline constexpr uint16_t kSubmenu = 0;
inline constexpr uint16_t kCommand = 1;
inline constexpr uint16_t kMacro = 2;
inline constexpr uint16_t kGroup = 3;
inline constexpr uint16_t kDialog = 4;
inline constexpr uint16_t kOpener = 5;
inline constexpr uint16_t kOptionGroup = 6;
inline constexpr uint16_t kOwnOptions = 7;
inline constexpr uint16_t kOkCancel = 8;
inline constexpr uint16_t kButton = 10;
inline constexpr uint16_t kOption = 12;
inline constexpr uint16_t kOptionOpener = 13;
inline constexpr uint16_t kCheck = 14;
inline constexpr uint16_t kInvertedCheck = 15;
inline constexpr uint16_t kText = 16;
inline constexpr uint16_t kTextOnly = 17;
inline constexpr uint16_t kNumber = 18;
inline constexpr uint16_t kCustom = 19;
inline constexpr uint16_t kValueLabel = 20;
inline constexpr uint16_t kLabel = 21;
inline constexpr uint16_t kDropDown = 22;
inline constexpr uint16_t kBox = 23;
inline constexpr uint16_t kSeparator = 24;
}  // namespace node_kind

// Visibility states of an item.
namespace item_state {
inline constexpr uint8_t kShown = 0;
inline constexpr uint8_t kRemoved = 1;    // DELMENU
inline constexpr uint8_t kMacroOnly = 2;  // shown while a macro feeds keys
inline constexpr uint8_t kNever = 3;
inline constexpr uint8_t kFixed = 4;
}  // namespace item_state

// One node of the menu and dialog tree. Links are indices into the tree's
// node table, texts offsets into its text pool.
struct MenuNode {
    static constexpr uint32_t kNoText = 0xFFFFFFFF;
    static constexpr int kNone = -1;

    uint16_t kind = 0;
    uint8_t state = 0;  // 0 shown, 1 removed, 2 macro only, 3 never, 4 fixed
    uint8_t ring = 0;   // 1 first, 2 inside, 3 last of its sibling ring
    uint16_t binding = 0;
    uint16_t action = 0;
    uint16_t extra = 0;  // menu items of kinds 0 and 1: the help context
    uint8_t column = 0, row = 0, width = 0, height = 0;
    uint8_t popup = 0;        // set at run time only
    uint32_t name = 0;        // offset of the name in the pool
    uint32_t hint = kNoText;  // offset of the hint, kNoText when it has none
    int firstChild = kNone;
    int next = 0, previous = 0;
};

class MenuTree {
  public:
    static constexpr std::string_view kOkText = "   OK   ";
    static constexpr std::string_view kCancelText = " CANCEL ";

    std::vector<MenuNode> nodes;
    std::vector<uint8_t> textPool;
    // Nodes that came from the application file; the ones added at run time
    // (APPMENU items) follow them and are never saved. 0: every node.
    int loadedNodes = 0;

    bool empty() const { return nodes.empty(); }
    int size() const { return static_cast<int>(nodes.size()); }
    // The root of the main menu.
    static constexpr int kRoot = 0;
    // The NUL-terminated text at `offset` (empty for kNoText or an offset
    // outside the pool).
    std::string_view text(uint32_t offset) const;
    std::string_view name(int node) const { return text(nodes[node].name); }
    std::string_view hint(int node) const { return text(nodes[node].hint); }
    // Adds a text to the pool (items made at run time) and returns its offset.
    uint32_t addText(std::string_view text);
    // The children of a node in ring order, starting at its first child.
    std::vector<int> children(int node) const;
    // The first node whose name equals `name` without regard to case, among
    // all nodes of `kind`; -1 when there is none.
    int findByName(uint16_t kind, std::string_view name) const;
    void clear() {
        nodes.clear();
        textPool.clear();
        loadedNodes = 0;
    }
    // How many nodes the application file holds records for.
    int savedNodes() const { return loadedNodes > 0 ? loadedNodes : size(); }

    // The parent of a node, or -1 for a top-level node.
    int parentOf(int node) const;
    // Appends a new node as the last child of `parent` (or, with -1, as a
    // lone root) and returns its index.
    int append(int parent, MenuNode node);
    // Takes a node out of its parent's ring (it stays in the table, unreached).
    void unlink(int node);
    // The item named by a menu path: one hot key per level from the main
    // menu's root down; -1 when a level has no such item.
    int findByPath(std::string_view path) const;
    // The hot key of an item, upper-cased: the character after its
    // ampersand, or its first character.
    char hotKey(int node) const;
};

// An item name as shown: ampersands taken out ("&&" shows one), with the
// position of the hot key in the shown text (-1 when it has none).
struct ShownName {
    std::string text;
    int hotKey = -1;
};
ShownName shownName(std::string_view name);
// The hot key of a name (see MenuTree::hotKey); 0 for an empty name.
char hotKeyOf(std::string_view name);

}  // namespace tarvo
