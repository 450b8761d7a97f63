// The menu and dialog tree between its source form and its records.
#include <algorithm>
#include <map>

#include "compiler/app_source.h"
#include "core/byte_order.h"
#include "macro/menu_tree.h"

namespace tarvo {

namespace {

// Byte offsets within a 24-byte record, from the shared word layout (the
// 8-bit pairs keep their first field in the low byte).
struct F {
    using W = ResourceWord;
    static constexpr size_t kKind = 2 * W::kKind;
    static constexpr size_t kState = 2 * W::kStateRing;
    static constexpr size_t kRingPosition = 2 * W::kStateRing + 1;
    static constexpr uint8_t kPopUpBit = kResourcePopUpBit;
    static constexpr size_t kBinding = 2 * W::kBinding;
    static constexpr size_t kAction = 2 * W::kAction;
    static constexpr size_t kExtra = 2 * W::kExtra;
    static constexpr size_t kColumn = 2 * W::kColumnRow;
    static constexpr size_t kRow = 2 * W::kColumnRow + 1;
    static constexpr size_t kWidth = 2 * W::kWidthHeight;
    static constexpr size_t kHeight = 2 * W::kWidthHeight + 1;
    static constexpr size_t kName = 2 * W::kName;
    static constexpr size_t kHint = 2 * W::kHint;
    static constexpr size_t kFirstChild = 2 * W::kFirstChild;
    static constexpr size_t kNext = 2 * W::kNextSibling;
    static constexpr size_t kPrevious = 2 * W::kPreviousSibling;
};

void put16(ResourceRecord& r, size_t at, uint16_t v) {
    storeLittle(r.data() + at, v);
}
uint16_t get16(const ResourceRecord& r, size_t at) {
    return loadLittle<uint16_t>(r.data() + at);
}

struct Names {
    uint16_t kind;
    const char* name;
};
constexpr Names kKindNames[] = {
    {kNodeSubmenu, "submenu"},
    {kNodeCommand, "command"},
    {kNodeMacro, "macro"},
    {kNodeGroup, "group"},
    {kNodeDialog, "dialog"},
    {kNodeOpener, "opener"},
    {kNodeOptionGroup, "options"},
    {kNodeOwnOptions, "own-options"},
    {kNodeOkCancel, "ok-cancel"},
    {kNodeButton, "button"},
    {kNodeOption, "option"},
    {kNodeOptionOpener, "option-opener"},
    {kNodeCheck, "check"},
    {kNodeInvertedCheck, "inverted-check"},
    {kNodeText, "text"},
    {kNodeTextOnly, "text-only"},
    {kNodeNumber, "number"},
    {kNodeCustom, "custom"},
    {kNodeValueLabel, "value-label"},
    {kNodeLabel, "label"},
    {kNodeDropDown, "drop-down"},
    {kNodeBox, "box"},
    {kNodeSeparator, "separator"},
};

class Layout {
  public:
    explicit Layout(ResourceSection& out) : out_(out) {
        // Offset 0 is the empty text, so that a hint of 0 reads as none.
        out_.textPool.assign(1, 0);
    }

    uint16_t text(const std::string& s) {
        if (s.empty()) return 0;
        auto it = pool_.find(s);
        if (it != pool_.end()) return it->second;
        uint16_t at = static_cast<uint16_t>(out_.textPool.size());
        out_.textPool.insert(out_.textPool.end(), s.begin(), s.end());
        out_.textPool.push_back(0);
        pool_[s] = at;
        return at;
    }

    // Lays out `node` at record `index` (already reserved) and its subtree.
    void place(const ResourceNode& node, size_t index) {
        ResourceRecord& r = out_.records[index];
        put16(r, F::kKind, node.kind);
        r[F::kState] = node.state;
        put16(r, F::kBinding, node.word2);
        put16(r, F::kAction, node.word3);
        put16(r, F::kExtra, node.word4);
        r[F::kColumn] = node.column;
        r[F::kRow] = node.row;
        r[F::kWidth] = node.width;
        r[F::kHeight] = node.height;
        put16(r, F::kName, text(node.name));
        put16(r, F::kHint, text(node.hint));
        if (node.popUp) r[F::kRingPosition] |= F::kPopUpBit;
        placeChildren(node.children, index);
    }

    size_t reserve() {
        out_.records.push_back({});
        return out_.records.size() - 1;
    }

    // Links a ring of sibling records.
    void ring(const std::vector<size_t>& members) {
        const size_t n = members.size();
        for (size_t i = 0; i < n; ++i) {
            ResourceRecord& r = out_.records[members[i]];
            uint8_t pos = i == 0 ? 1 : (i + 1 == n ? 3 : 2);
            r[F::kRingPosition] = static_cast<uint8_t>((r[F::kRingPosition] & F::kPopUpBit) | pos);
            put16(r, F::kNext, static_cast<uint16_t>(members[(i + 1) % n]));
            put16(r, F::kPrevious, static_cast<uint16_t>(members[(i + n - 1) % n]));
        }
    }

  private:
    void placeChildren(const std::vector<ResourceNode>& children, size_t parent) {
        if (children.empty()) return;
        std::vector<size_t> members;
        for (const auto& child : children) {
            size_t at = reserve();
            members.push_back(at);
            place(child, at);
        }
        put16(out_.records[parent], F::kFirstChild, static_cast<uint16_t>(members.front()));
        ring(members);
    }

    ResourceSection& out_;
    std::map<std::string, uint16_t> pool_;
};

class Reader {
  public:
    explicit Reader(const ResourceSection& s) : s_(s), seen_(s.records.size(), false) {}

    bool node(size_t index, ResourceNode& out, int depth) {
        if (index >= s_.records.size() || seen_[index] || depth > 64) return false;
        seen_[index] = true;
        const ResourceRecord& r = s_.records[index];
        out.kind = get16(r, F::kKind);
        out.state = r[F::kState];
        out.popUp = (r[F::kRingPosition] & F::kPopUpBit) != 0;
        out.word2 = get16(r, F::kBinding);
        out.word3 = get16(r, F::kAction);
        out.word4 = get16(r, F::kExtra);
        out.column = r[F::kColumn];
        out.row = r[F::kRow];
        out.width = r[F::kWidth];
        out.height = r[F::kHeight];
        if (!text(get16(r, F::kName), out.name) || !text(get16(r, F::kHint), out.hint))
            return false;
        uint16_t child = get16(r, F::kFirstChild);
        if (child == 0) return true;
        std::vector<size_t> members;
        if (!siblings(child, members)) return false;
        for (size_t m : members) {
            out.children.emplace_back();
            if (!node(m, out.children.back(), depth + 1)) return false;
        }
        return true;
    }

    // The ring starting at `first`, following the next links.
    bool siblings(size_t first, std::vector<size_t>& members) {
        size_t at = first;
        do {
            if (at >= s_.records.size() || members.size() > s_.records.size()) return false;
            members.push_back(at);
            at = get16(s_.records[at], F::kNext);
        } while (at != first);
        return true;
    }

    bool allSeen() const {
        return std::all_of(seen_.begin(), seen_.end(), [](bool b) { return b; });
    }

  private:
    bool text(uint16_t offset, std::string& out) {
        if (offset == 0) return true;
        if (offset >= s_.textPool.size()) return false;
        auto begin = s_.textPool.begin() + offset;
        auto end = std::find(begin, s_.textPool.end(), uint8_t{0});
        out.assign(begin, end);
        return true;
    }

    const ResourceSection& s_;
    std::vector<bool> seen_;
};

}  // namespace

std::optional<std::string_view> nodeKindName(uint16_t kind) {
    for (const auto& k : kKindNames)
        if (k.kind == kind) return k.name;
    return std::nullopt;
}

std::optional<uint16_t> nodeKindByName(std::string_view name) {
    for (const auto& k : kKindNames)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

void layoutResources(const ResourceNode& mainMenu, const std::vector<ResourceNode>& others,
                     ResourceSection& out, std::string& menuState) {
    out.records.clear();
    Layout layout(out);
    std::vector<size_t> top = {layout.reserve()};
    layout.place(mainMenu, top[0]);
    for (const auto& other : others) {
        size_t at = layout.reserve();
        top.push_back(at);
        layout.place(other, at);
    }
    layout.ring(top);
    menuState.clear();
    for (const auto& r : out.records) menuState.push_back(static_cast<char>(r[F::kState]));
}

bool readResourceTree(const ResourceSection& section, ResourceNode& mainMenu,
                      std::vector<ResourceNode>& others) {
    if (section.records.empty()) return false;
    Reader reader(section);
    std::vector<size_t> top;
    if (!reader.siblings(0, top)) return false;
    others.clear();
    for (size_t i = 0; i < top.size(); ++i) {
        ResourceNode n;
        if (!reader.node(top[i], n, 0)) return false;
        if (i == 0)
            mainMenu = std::move(n);
        else
            others.push_back(std::move(n));
    }
    return reader.allSeen();
}

std::vector<std::pair<size_t, size_t>> duplicateHotKeys(const std::vector<ResourceNode>& level) {
    std::vector<std::pair<size_t, size_t>> out;
    std::map<char, size_t> first;
    for (size_t i = 0; i < level.size(); ++i) {
        const ResourceNode& n = level[i];
        if (n.kind != kNodeSubmenu && n.kind != kNodeCommand && n.kind != kNodeMacro) continue;
        const char key = hotKeyOf(n.name);
        if (key == 0) continue;
        auto [at, added] = first.emplace(key, i);
        if (!added) out.emplace_back(at->second, i);
    }
    return out;
}

}  // namespace tarvo
