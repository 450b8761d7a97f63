/*
 * Loads the parts of an opened application: the menu tree, the message catalogue, the settings
 * with saved menu states, and the title screen. Each loader places a source at a base plus an
 * offset from OpenApplication, decodes from it and reports its own failures. Resources must be
 * loaded before settings, because the menu states are matched against the nodes of the tree. The
 * title needs both, since it takes texts from the catalogue and the place of the loading message
 * from the settings. Menu links are checked thoroughly once, so that later walks along them are
 * sure to end.
 */
#include "shell/app_load.h"

#include <algorithm>
#include <cerrno>

#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/byte_stream.h"
#include "platform/dos_files.h"
#include "platform/video.h"
#include "shell/app_load_detail.h"

namespace tarvo {

using namespace appdetail;

// ---------------------------------------------------------------- menu tree

namespace {

// Always returns false, so a check can store its reason and leave in one statement; callers that
// want no reason pass null.
bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool decodeMenuTree(std::span<const ResourceRecord> records, std::span<const uint8_t> pool,
                    MenuTree& tree, std::string* why) {
    // The tree is emptied first and filled only after the last check, so a failure leaves an empty
    // tree and never half of one.
    tree.clear();
    if (records.empty()) return fail(why, "no records");
    const int n = static_cast<int>(records.size());
    std::vector<MenuNode> nodes(n);
    uint16_t helpContext = 1;
    for (int i = 0; i < n; ++i) {
        uint16_t w[ResourceWord::kCount];
        for (int k = 0; k < ResourceWord::kCount; ++k)
            w[k] = loadLittle<uint16_t>(&records[i][2 * k]);
        MenuNode& node = nodes[i];
        node.kind = w[ResourceWord::kKind];
        // One word carries two bytes: the state is the low one and the ring the high one. For
        // 0x0201 the state is 1 and the ring byte is 2, before the pop-up bit is split from it.
        node.state = static_cast<uint8_t>(w[ResourceWord::kStateRing]);
        uint8_t ring = static_cast<uint8_t>(w[ResourceWord::kStateRing] >> 8);
        node.ring = static_cast<uint8_t>(ring & ~kResourcePopUpBit);
        node.popup = (ring & kResourcePopUpBit) ? 1 : 0;
        node.binding = w[ResourceWord::kBinding];
        node.action = w[ResourceWord::kAction];
        node.extra = w[ResourceWord::kExtra];
        node.column = static_cast<uint8_t>(w[ResourceWord::kColumnRow]);
        node.row = static_cast<uint8_t>(w[ResourceWord::kColumnRow] >> 8);
        node.width = static_cast<uint8_t>(w[ResourceWord::kWidthHeight]);
        node.height = static_cast<uint8_t>(w[ResourceWord::kWidthHeight] >> 8);
        // An offset at the pool's end is an empty text; beyond it, damage.
        if (w[ResourceWord::kName] > pool.size()) return fail(why, "name outside the text pool");
        node.name = w[ResourceWord::kName];
        if (w[ResourceWord::kHint] > pool.size()) return fail(why, "hint outside the text pool");
        // A hint offset of 0 means no hint, while a name offset of 0 is an ordinary place at the
        // start of the pool.
        node.hint = w[ResourceWord::kHint] == 0 ? MenuNode::kNoText : w[ResourceWord::kHint];
        uint16_t child = w[ResourceWord::kFirstChild];
        uint16_t next = w[ResourceWord::kNextSibling];
        uint16_t previous = w[ResourceWord::kPreviousSibling];
        // Links are record indexes, and with n records the highest valid one is n - 1. This must
        // hold before the loops below use the links as indexes.
        if (child >= n || next >= n || previous >= n) return fail(why, "link outside the table");
        // Record 0 cannot be a child, so 0 is free to mean no submenu. In the sibling links 0 does
        // mean record 0, and a node alone in its ring links to itself.
        node.firstChild = child == 0 ? MenuNode::kNone : child;
        node.next = next;
        node.previous = previous;
        // Nodes of these kinds are numbered 1, 2, 3 and so on in record order, replacing the extra
        // word just read. Other kinds keep theirs and use up no number.
        if (node.kind < kHelpNumberedKinds) node.extra = helpContext++;
    }
    // Siblings form closed rings: each node is the previous of its next.
    // With that, next is a permutation and every walk along it comes back.
    for (int i = 0; i < n; ++i) {
        // Three siblings 0, 1, 2 have next links 1, 2, 0 and previous links 2, 0, 1. Two nodes
        // cannot share a next, because its single previous link would have to name both.
        if (nodes[nodes[i].next].previous != i) return fail(why, "sibling ring not closed");
    }
    // Each ring hangs below at most one parent.
    std::vector<int> parent(n, MenuNode::kNone);
    for (int p = 0; p < n; ++p) {
        int first = nodes[p].firstChild;
        if (first == MenuNode::kNone) continue;
        int at = first;
        do {
            // A node that already has a parent is reached from a second menu, and meeting p means
            // that a menu lists itself among its own items. The walk ends because the ring is
            // known to be closed.
            if (parent[at] != MenuNode::kNone || at == p) return fail(why, "node in two menus");
            parent[at] = p;
            at = nodes[at].next;
        } while (at != first);
    }
    // And no node is its own ancestor: walk up from each node, marking the
    // nodes whose ancestry is known to end.
    std::vector<uint8_t> mark(n, 0);  // 0 unknown, 1 on the current walk, 2 ends
    std::vector<int> walk;
    for (int i = 0; i < n; ++i) {
        walk.clear();
        int at = i;
        // The walk stops at a root or at a node marked earlier, so each node is walked only once
        // over the whole loop.
        while (at != MenuNode::kNone && mark[at] == 0) {
            mark[at] = 1;
            walk.push_back(at);
            at = parent[at];
        }
        // Meeting a 1 means the walk has come back to itself. If node 1 has child 2 and node 2 has
        // child 1, the walk from 1 goes to 2 and then finds 1 marked.
        if (at != MenuNode::kNone && mark[at] == 1) return fail(why, "menu inside itself");
        // The walk ended at a root or at a node known to lead to one, so the same now holds for
        // all nodes on it.
        for (int w : walk) mark[w] = 2;
    }
    tree.nodes = std::move(nodes);
    tree.textPool.assign(pool.begin(), pool.end());
    tree.loadedNodes = tree.size();
    return true;
}

// ---------------------------------------------------------------- code

std::optional<CodePosition> LoadedCode::formulaOf(int column, int row) const {
    auto key = [](int c, int r) { return std::pair<int, int>(c, r); };
    // The binary search needs the heads sorted by column and then by row, so that column 2 row 10
    // comes before column 3 row 1.
    auto it = std::lower_bound(
        heads.begin(), heads.end(), key(column, row),
        [&](const Head& h, std::pair<int, int> k) { return key(h.column, h.row) < k; });
    // The search gives the first head not below the wanted cell, which may belong to another cell,
    // so both parts are compared again.
    if (it == heads.end() || it->column != column || it->row != row) return std::nullopt;
    return it->position;
}

int LoadedCode::blockOfPage(uint16_t page) const {
    // The blocks are searched in order, so the first match wins; -1 means that no block has this
    // page.
    for (int k = 0; k < blockCount(); ++k) {
        if (blockPages[k] == page) return k;
    }
    return -1;
}

// ---------------------------------------------------------------- message file

bool AppMessageFile::open() {
    // A library is never reopened here, only tested. The application file may have been closed by
    // close() and is then opened again by name.
    if (app_.resourcesInLibrary) return app_.library.isOpen();
    if (!app_.file.isOpen()) app_.file = files_.open(app_.name, OpenMode::kRead);
    return app_.file.isOpen();
}

void AppMessageFile::close() {
    // The library stays open for the whole run.
    if (!app_.resourcesInLibrary) app_.file.close();
}

bool AppMessageFile::isOpen() const {
    return app_.resourcesInLibrary ? app_.library.isOpen() : app_.file.isOpen();
}

bool AppMessageFile::readAt(uint64_t position, std::span<uint8_t> out) {
    DosFile& file = resourceFile(app_);
    if (!file.isOpen()) return false;
    size_t done = 0;
    // A read may give fewer bytes than asked, so it goes on from where the last one ended. False
    // means an error or the end of the file, and the buffer may then be partly filled.
    while (done < out.size()) {
        long got = files_.readAt(file, out.data() + done, out.size() - done, position + done);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// ---------------------------------------------------------------- resources

bool appLoadResources(AppLoadContext& ctx, LoadedApplication& out, MessageCatalogue& catalogue,
                      MessageFile* messageFile) {
    OpenApplication& app = ctx.app;
    MenuTree& tree = out.menus;
    const std::string& name = resourceFileName(app);
    // For an application file with its block at 5000 and a resource offset of 300 this is 5300;
    // for a library the base is 0 and the offset stands alone.
    const uint64_t sectionStart = static_cast<uint64_t>(app.resourceBase) + app.resourceOffset;
    DosFileSource source(ctx.files, resourceFile(app), sectionStart);

    ResourceCounts counts;
    std::vector<ResourceRecord> records;
    ByteVector pool;
    SectionStatus status = decodeResourceTree(source, ctx.dictionaries, counts, records, pool);
    if (status != SectionStatus::kOk) return sectionFailure(ctx.reporter, status, source, name);
    // The counts must be stored before the catalogue is loaded, because appReloadCatalogue reads
    // them from the loaded application.
    out.residentMessages = counts.messageTexts;
    out.otherMessages = counts.messageRefs;
    if (!decodeMenuTree(records, pool, tree)) return damaged(ctx.reporter, name);
    // The message index follows the stream, not compressed.
    out.catalogueIndexOffset = static_cast<uint32_t>(source.position() - sectionStart);
    if (!appReloadCatalogue(ctx, out, catalogue, messageFile)) {
        // Without its messages the tree is of no use, so it is dropped and the caller sees no
        // menus from a failed load.
        tree.clear();
        return false;
    }
    return true;
}

bool appReloadCatalogue(AppLoadContext& ctx, const LoadedApplication& loaded,
                        MessageCatalogue& catalogue, MessageFile* messageFile) {
    OpenApplication& app = ctx.app;
    const std::string& name = resourceFileName(app);
    // This adds the three parts back together: base, section and index offset. It relies on an
    // earlier appLoadResources having set the index offset and both counts.
    const uint64_t at =
        static_cast<uint64_t>(app.resourceBase) + app.resourceOffset + loaded.catalogueIndexOffset;
    DosFileSource source(ctx.files, resourceFile(app), at);
    auto status = catalogue.loadCatalogue(source, at, loaded.residentMessages, loaded.otherMessages,
                                          messageFile, app.resourcesInLibrary);
    if (status == MessageCatalogue::LoadStatus::kOk) return true;
    // An index that breaks off is reported with the error of the source; all other failures count
    // as damage to the file.
    return status == MessageCatalogue::LoadStatus::kTruncated
               ? hostFailure(ctx.reporter, source.error(), name)
               : damaged(ctx.reporter, name);
}

// ---------------------------------------------------------------- settings

bool appLoadSettings(AppLoadContext& ctx, LoadedApplication& out) {
    OpenApplication& app = ctx.app;
    const std::string& name = resourceFileName(app);
    DosFileSource source(ctx.files, resourceFile(app),
                         static_cast<uint64_t>(app.resourceBase) + app.settingsOffset);
    SectionStatus status = decodeSettingsSection(source, out.settings);
    if (status != SectionStatus::kOk) return sectionFailure(ctx.reporter, status, source, name);
    // The update switch is written back as it was at load, whatever
    // SAVEOVRON and SAVEOVROFF did meanwhile.
    out.updateSwitchAtLoad = out.settings.get(settings::updateSwitch);

    // Without saved states the nodes keep the states that came with their records.
    if (app.menuStateOffset == 0) return true;
    DosFileSource stateSource(ctx.files, resourceFile(app),
                              static_cast<uint64_t>(app.resourceBase) + app.menuStateOffset);
    std::string states;
    status = decodeMenuStateSection(stateSource, ctx.dictionaries, states);
    if (status != SectionStatus::kOk)
        return sectionFailure(ctx.reporter, status, stateSource, name);
    // One state byte per record of the tree loaded with the resources.
    if (states.size() != out.menus.nodes.size()) return damaged(ctx.reporter, name);
    for (size_t i = 0; i < states.size(); ++i)
        out.menus.nodes[i].state = static_cast<uint8_t>(states[i]);
    return true;
}

// ---------------------------------------------------------------- title

void drawTitleScreen(VideoMemory& video, const TitleTexts& texts, std::string_view bottomLine,
                     const ApplicationSettings& settings, std::string_view loadingMessage) {
    auto lines = titleScreenLines(texts, bottomLine);
    // The loop stops at the shorter of the title and the screen, so a screen with fewer rows shows
    // only the upper lines.
    for (int row = 1; row <= kTitleLines && row <= video.rows(); ++row) {
        const TitleLine& line = lines[row - 1];
        // The whole row is blanked first, since the text may be shorter than the row and would
        // leave old characters behind it.
        video.writeRepeated(videoCell(' ', kTitleDefaultAttribute), screenColumns, row, 1);
        std::string_view text = line.text;
        if (text.size() > screenColumns) text = text.substr(0, screenColumns);
        video.writeText(row, 1, line.attribute.value_or(kTitleDefaultAttribute), text);
    }
    int column = settings.get(settings::loadingMessageColumn);
    int row = settings.get(settings::loadingMessageRow);
    // A place outside the title or the screen means that no loading message is drawn; the title
    // itself is already complete.
    if (column < 1 || column > screenColumns || row < 1 || row > kTitleLines || row > video.rows())
        return;
    // An attribute of 0 would draw black on black: such a file set none.
    uint8_t attribute = static_cast<uint8_t>(settings.get(settings::loadingMessageAttribute));
    if (attribute == 0) attribute = kTitleDefaultAttribute;
    std::string_view text = loadingMessage;
    // The starting column counts too: on a screen of 80 columns, a message at column 75 has room
    // for 80 - 75 + 1 = 6 characters.
    size_t room = static_cast<size_t>(screenColumns - column + 1);
    if (text.size() > room) text = text.substr(0, room);
    video.writeText(row, column, attribute, text);
}

bool appShowTitle(AppLoadContext& ctx, VideoMemory& video, MessageCatalogue& catalogue,
                  LoadedApplication& out) {
    OpenApplication& app = ctx.app;
    // The title is read from the application file at its block, even when the resources are in a
    // library, so this file must be open here.
    DosFileSource source(ctx.files, app.file,
                         static_cast<uint64_t>(app.blockStart) + app.header.titleOffset);
    LzwStatus status = readTitleTexts(source, ctx.dictionaries, out.title);
    if (status != LzwStatus::kOk) return streamFailure(ctx.reporter, status, source, app.name);
    drawTitleScreen(video, out.title, catalogue.text(kMsgTitleBottomLine), out.settings,
                    catalogue.text(kMsgLoading));
    return true;
}

}  // namespace tarvo
