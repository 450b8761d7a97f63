/*
 * Siblings form a closed ring of node indices, and a parent stores just its first child. No link
 * leads upwards, so finding a parent means searching the table. Appending and unlinking rewire the
 * ring and then renumber it from the first child on, while path lookups walk the same rings
 * comparing upper-cased hot keys. An unlinked node keeps its place in the table, so the other
 * indices stay valid.
 */
#include "macro/menu_tree.h"

#include <algorithm>

#include "core/ascii.h"

namespace tarvo {

// The view points into the pool and may dangle after addText, which can move the bytes. The scan
// also stops at the pool's end, in case the last text lacks its NUL.
std::string_view MenuTree::text(uint32_t offset) const {
    if (offset == MenuNode::kNoText || offset >= textPool.size()) return {};
    const char* start = reinterpret_cast<const char*>(textPool.data()) + offset;
    size_t room = textPool.size() - offset;
    size_t n = 0;
    while (n < room && start[n] != '\0') ++n;
    return {start, n};
}

uint32_t MenuTree::addText(std::string_view s) {
    uint32_t offset = static_cast<uint32_t>(textPool.size());
    textPool.insert(textPool.end(), s.begin(), s.end());
    textPool.push_back(0);
    return offset;
}

std::vector<int> MenuTree::children(int node) const {
    std::vector<int> out;
    if (node < 0 || node >= size()) return out;
    int first = nodes[node].firstChild;
    if (first < 0 || first >= size()) return out;
    int at = first;
    // A lone child links to itself and ends the loop after one pass; the size limit ends it when
    // damaged links never lead back to the first child.
    do {
        out.push_back(at);
        at = nodes[at].next;
    } while (at != first && at >= 0 && at < size() && out.size() <= nodes.size());
    return out;
}

int MenuTree::findByName(uint16_t kind, std::string_view wanted) const {
    for (int i = 0; i < size(); ++i) {
        if (nodes[i].kind != kind) continue;
        std::string_view n = name(i);
        if (n.size() == wanted.size() &&
            std::equal(n.begin(), n.end(), wanted.begin(),
                       [&](char a, char b) { return upperCase(a) == upperCase(b); }))
            return i;
    }
    return -1;
}

int MenuTree::parentOf(int node) const {
    for (int p = 0; p < size(); ++p) {
        if (nodes[p].firstChild < 0) continue;
        for (int c : children(p))
            if (c == node) return p;
    }
    return MenuNode::kNone;
}

namespace {

// Ring positions follow the order from the first child on.
void renumberRing(MenuTree& tree, int parent) {
    std::vector<int> ring = tree.children(parent);
    for (size_t i = 0; i < ring.size(); ++i)
        tree.nodes[ring[i]].ring = i == 0 ? 1 : i + 1 == ring.size() ? 3 : 2;
}

}  // namespace

int MenuTree::append(int parent, MenuNode node) {
    const int at = size();
    node.firstChild = MenuNode::kNone;
    node.next = node.previous = at;
    nodes.push_back(node);
    if (parent < 0 || parent >= at) return at;
    // Taken after push_back, which may move the nodes and leave an earlier reference dangling.
    MenuNode& p = nodes[parent];
    if (p.firstChild < 0) {
        p.firstChild = at;
    } else {
        const int first = p.firstChild;
        // The first child's previous link is the last child. With a lone child 4 and new node 7,
        // first and last are both 4, and 4 and 7 end up linked to each other both ways.
        const int last = nodes[first].previous;
        nodes[at].previous = last;
        nodes[at].next = first;
        nodes[last].next = at;
        nodes[first].previous = at;
    }
    renumberRing(*this, parent);
    return at;
}

void MenuTree::unlink(int node) {
    // Looked up before the links change, because the search needs the node still in its ring.
    const int parent = parentOf(node);
    MenuNode& n = nodes[node];
    if (parent >= 0) {
        MenuNode& p = nodes[parent];
        if (n.next == node) {
            p.firstChild = MenuNode::kNone;
        } else {
            if (p.firstChild == node) p.firstChild = n.next;
            nodes[n.previous].next = n.next;
            nodes[n.next].previous = n.previous;
        }
        renumberRing(*this, parent);
    }
    n.next = n.previous = node;
}

int MenuTree::findByPath(std::string_view path) const {
    if (empty() || path.empty()) return MenuNode::kNone;
    int at = kRoot;
    for (char c : path) {
        const char wanted = upperCase(c);
        int found = MenuNode::kNone;
        // On duplicate hot keys the first in ring order wins. The item state is not looked at, so
        // removed items are found too.
        for (int child : children(at)) {
            if (hotKey(child) == wanted) {
                found = child;
                break;
            }
        }
        if (found < 0) return MenuNode::kNone;
        at = found;
    }
    return at;
}

char MenuTree::hotKey(int node) const {
    return hotKeyOf(name(node));
}

ShownName shownName(std::string_view name) {
    ShownName out;
    for (size_t i = 0; i < name.size(); ++i) {
        // "Save &As" becomes "Save As" with hot key position 5. An ampersand at the very end has
        // nothing to mark and is shown.
        if (name[i] == '&' && i + 1 < name.size()) {
            ++i;
            if (name[i] != '&' && out.hotKey < 0) out.hotKey = static_cast<int>(out.text.size());
        }
        out.text += name[i];
    }
    return out;
}

char hotKeyOf(std::string_view name) {
    const ShownName shown = shownName(name);
    if (shown.text.empty()) return 0;
    return upperCase(shown.text[shown.hotKey < 0 ? 0 : static_cast<size_t>(shown.hotKey)]);
}

}  // namespace tarvo
