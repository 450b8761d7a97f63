/*
 * Writes the application file's sections from memory, either in place or by building the whole
 * file anew. The encoders at the top turn menu tree, settings, code and worksheet into the forms
 * the loaders read. Settings are overwritten where they lie, and the menu state is appended first
 * and then moved back if it fits. A full rewrite copies unchanged sections from the old file, adds
 * the new ones in a temporary file, replaces the old file and opens the result again. After these
 * steps the offsets in the OpenApplication describe the file as it now is.
 */
#include "shell/app_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/byte_order.h"
#include "core/reporter.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "shell/app_load_detail.h"
#include "store/cell_store.h"

namespace tarvo {

using namespace appdetail;

// ---------------------------------------------------------------- encoders

std::vector<ResourceRecord> encodeMenuRecords(const MenuTree& tree) {
    // Record i comes from node i, so the links, which are node indices, can be written as they
    // are.
    std::vector<ResourceRecord> out(tree.nodes.size());
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const MenuNode& n = tree.nodes[i];
        uint16_t w[ResourceWord::kCount] = {};
        // The pop-up mark shares a byte with the ring. It is cleared first and then set from
        // `popup`, so an old bit in `ring` has no effect.
        uint8_t ring =
            static_cast<uint8_t>((n.ring & ~kResourcePopUpBit) | (n.popup ? kResourcePopUpBit : 0));
        w[ResourceWord::kKind] = n.kind;
        // The low byte is the state and the high byte the ring: state 1 with ring 2 gives 0x0201.
        // The two words for position and size are packed the same way.
        w[ResourceWord::kStateRing] = static_cast<uint16_t>(n.state | ring << 8);
        w[ResourceWord::kBinding] = n.binding;
        w[ResourceWord::kAction] = n.action;
        w[ResourceWord::kExtra] = n.extra;
        w[ResourceWord::kColumnRow] = static_cast<uint16_t>(n.column | n.row << 8);
        w[ResourceWord::kWidthHeight] = static_cast<uint16_t>(n.width | n.height << 8);
        w[ResourceWord::kName] = static_cast<uint16_t>(n.name);
        // A missing hint and a missing child are both written as 0, although memory uses other
        // marks for them.
        w[ResourceWord::kHint] = n.hint == MenuNode::kNoText ? 0 : static_cast<uint16_t>(n.hint);
        w[ResourceWord::kFirstChild] = n.firstChild < 0 ? 0 : static_cast<uint16_t>(n.firstChild);
        w[ResourceWord::kNextSibling] = static_cast<uint16_t>(n.next);
        w[ResourceWord::kPreviousSibling] = static_cast<uint16_t>(n.previous);
        for (int k = 0; k < ResourceWord::kCount; ++k) storeLittle<uint16_t>(&out[i][2 * k], w[k]);
    }
    return out;
}

// The messages are taken by value and moved into the section; the text pool is copied, so the tree
// stays usable.
ResourceSection resourceSectionOf(const MenuTree& tree, std::vector<CatalogueMessage> messages) {
    return ResourceSection{encodeMenuRecords(tree), tree.textPool, std::move(messages)};
}

std::string menuStateText(const MenuTree& tree) {
    // One byte per record of the file: items added at run time are left out,
    // or the file would no longer load.
    std::string states;
    for (int i = 0; i < tree.savedNodes(); ++i)
        states.push_back(static_cast<char>(tree.nodes[static_cast<size_t>(i)].state));
    return states;
}

// The change is made on a copy. The update switch goes out with its value from loading time, while
// the settings in memory keep the current one.
ApplicationSettings settingsForSaving(const LoadedApplication& loaded) {
    ApplicationSettings copy = loaded.settings;
    copy.set(settings::updateSwitch, loaded.updateSwitchAtLoad);
    return copy;
}

// Writes column, row and code for each block in the order of the span. That order gives the blocks
// the numbers by which CONTINUE and the chain start name them, so it must agree with those
// operands.
LzwStatus writeCodeSection(ByteSink& sink, DictionaryPages& pages,
                           std::span<const CodeBlockEntry> blocks) {
    LzwWriter writer(pages);
    LzwStatus status = writer.lzwWriteBegin(sink);
    for (const auto& b : blocks) {
        if (status != LzwStatus::kOk) break;
        status = lzwWriteWord(writer, static_cast<uint16_t>(b.column));
        if (status == LzwStatus::kOk) status = lzwWriteWord(writer, static_cast<uint16_t>(b.row));
        if (status == LzwStatus::kOk)
            status = lzwWriteText(
                writer,
                std::string_view(reinterpret_cast<const char*>(b.code.data()), b.code.size()));
    }
    // The end mark is column 0 and row 0xFFFF; readCode stops at the negative row.
    if (status == LzwStatus::kOk) status = lzwWriteWord(writer, 0);
    if (status == LzwStatus::kOk) status = lzwWriteWord(writer, 0xFFFF);
    // The writer is ended even after a failure, but the first error is the one returned.
    LzwStatus ended = writer.lzwWriteEnd();
    return status == LzwStatus::kOk ? ended : status;
}

namespace {

bool isHelpColumn(int column) {
    return column >= kHelpIndexFirstColumn && column <= kHelpIndexLastColumn;
}
bool isCodeColumn(int column) {
    return column >= kCodeBlockColumn && column <= kLastCodeColumn;
}

// Holds the store in its read-only scan for the life of the object, so each early return of
// writeWorksheetSection ends the scan too. The current record is given up before the scan ends.
class ReadOnlyScan {
  public:
    explicit ReadOnlyScan(CellStore& store) : store_(store) { store_.beginReadOnlyScan(); }
    ~ReadOnlyScan() {
        store_.clearCurrent();
        store_.endReadOnlyScan();
    }

  private:
    CellStore& store_;
};

}  // namespace

// Writes the three streams in the order WorksheetLoader reads them, as if the help columns had no
// records. The column index, the record stream and the label positions must all leave out the same
// records, or labels would be attached to the wrong cells on loading.
LzwStatus writeWorksheetSection(ByteSink& sink, DictionaryPages& pages, CellStore& store,
                                const WorksheetImage& image, const WorksheetTexts& texts,
                                const LoadedCode* code) {
    ReadOnlyScan scan(store);
    const ColumnIndex& index = store.columnIndex();
    // The work is done on a copy, so the caller's image keeps its own values. The index entries
    // and code fields are set after saveImage, so that the file's values are the ones that stay.
    WorksheetImage out = image;
    store.saveImage(out);
    // Positions as they will be without the help columns.
    const long helpFirst = index.start(kHelpIndexFirstColumn).index();
    const long helpRecords = index.start(kHelpIndexLastColumn + 1).index() - helpFirst;
    // With helpFirst 100 and helpRecords 20, index 90 stays 90, 110 inside the gap becomes 100,
    // and 130 behind it becomes 110.
    auto filePosition = [&](long i) {
        return RecordPosition::ofIndex(i <= helpFirst ? i
                                                      : i - std::min(helpRecords, i - helpFirst));
    };
    // The start of the first help column does not move, so the correction begins one entry later.
    // It runs through the end entry, which gives the loader its record count.
    for (int e = kHelpIndexFirstColumn + 1; e <= ColumnIndex::kEndEntry; ++e) {
        RecordPosition p = filePosition(index.start(e).index());
        out.set(image::columnIndexPage, e, p.page);
        out.set(image::columnIndexOffset, e, p.offset);
    }
    if (code) {
        out.set(image::codeBlockCount, static_cast<uint32_t>(code->blockCount()));
        // In memory the chain start names a TextArea page; the file needs the block number. No
        // chain, or a page that holds no block, is written as 0. Without `code` these fields stay
        // as the image has them.
        int block = code->hasChain ? code->blockOfPage(code->chainStart.block) : 0;
        out.set(image::chainStartBlock, block < 0 ? 0 : block);
        out.set(image::chainStartOffset, code->hasChain ? code->chainStart.offset : 0);
    }

    const long total = index.totalRecords();
    LzwStatus status;
    {  // Stream 1: the image and its texts.
        LzwWriter writer(pages);
        status = writer.lzwWriteBegin(sink);
        if (status == LzwStatus::kOk) status = writer.lzwWrite(out.bytes());
        for (const auto& t : texts) {
            if (status == LzwStatus::kOk) status = lzwWriteText(writer, t);
        }
        // The stream is ended after a failed write as well, and an earlier error takes precedence
        // over one from ending it. The other two streams follow the same rule.
        LzwStatus ended = writer.lzwWriteEnd();
        if (status == LzwStatus::kOk) status = ended;
        if (status != LzwStatus::kOk) return status;
    }
    {  // Stream 2: flags and row of every record.
        LzwWriter writer(pages);
        status = writer.lzwWriteBegin(sink);
        std::vector<uint8_t> chunk;
        // Columns go out in index order with the help columns skipped, so the n-th entry written
        // is the record that filePosition gives the index n.
        for (int c = 0; c < ColumnIndex::kEndEntry && status == LzwStatus::kOk; ++c) {
            if (isHelpColumn(c)) continue;
            for (long i = index.start(c).index(); i < index.end(c).index(); ++i) {
                store.selectPosition(RecordPosition::ofIndex(i));
                const CellRecord& r = store.current();
                uint8_t entry[kRecordEntryBytes];
                // The loader removes the same bits, so they survive neither saving nor loading.
                storeLittle<uint16_t>(entry,
                                      static_cast<uint16_t>(r.flags & ~kRecordFlagsNotSaved));
                storeLittle<uint16_t>(entry + 2, static_cast<uint16_t>(r.row));
                chunk.insert(chunk.end(), entry, entry + sizeof entry);
                if (chunk.size() >= 16384) {
                    status = writer.lzwWrite(chunk);
                    chunk.clear();
                    // This leaves the inner loop only; the status test in the outer loop then
                    // stops the columns.
                    if (status != LzwStatus::kOk) break;
                }
            }
        }
        if (status == LzwStatus::kOk) status = writer.lzwWrite(chunk);
        LzwStatus ended = writer.lzwWriteEnd();
        if (status == LzwStatus::kOk) status = ended;
        if (status != LzwStatus::kOk) return status;
    }
    {  // Stream 3: the label texts by position.
        LzwWriter writer(pages);
        status = writer.lzwWriteBegin(sink);
        std::string text;
        for (int c = 0; c < ColumnIndex::kEndEntry && status == LzwStatus::kOk; ++c) {
            // Texts in the code columns belong to the code section, and readLabels refuses a label
            // entry that points there.
            if (isHelpColumn(c) || isCodeColumn(c)) continue;
            for (long i = index.start(c).index(); i < index.end(c).index(); ++i) {
                store.selectPosition(RecordPosition::ofIndex(i));
                if (!store.current().isLabel()) continue;
                // Everything needed from the record is copied out before the first word is
                // written, so nothing depends on the record while the stream is at work.
                bool run = store.current().isRun();
                int runLength = store.current().runLength();
                text = store.getText();
                RecordPosition p = filePosition(i);
                status = lzwWriteWord(writer, p.page);
                if (status == LzwStatus::kOk) status = lzwWriteWord(writer, p.offset);
                // The length word is written for runs alone. The loader decides by the run flag of
                // stream 2 whether to expect it, so both must come from the same record.
                if (status == LzwStatus::kOk && run)
                    status = lzwWriteWord(writer, static_cast<uint16_t>(runLength));
                if (status == LzwStatus::kOk) status = lzwWriteText(writer, text);
                if (status != LzwStatus::kOk) break;
            }
        }
        // The loader recognises the end by the offset word; the page word is there to complete the
        // pair.
        if (status == LzwStatus::kOk) status = lzwWriteWord(writer, 0xFFFF);
        if (status == LzwStatus::kOk) status = lzwWriteWord(writer, 0xFFFF);
        LzwStatus ended = writer.lzwWriteEnd();
        if (status == LzwStatus::kOk) status = ended;
    }
    (void)total;
    return status;
}

namespace {

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    storeLittle<uint32_t>(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

// ---------------------------------------------------------------- write-back

namespace {

// An error number of 0 is shown as EIO, because a failed write is a host failure even when no
// cause was recorded. hostFailure, used for reading, takes 0 for a damaged file instead.
bool hostWriteFailure(Reporter& reporter, int error, const std::string& name) {
    reporter.showText(std::string(std::strerror(error ? error : EIO)) + ": " + name);
    return false;
}

// The file to write the resources into: the library (open for writing all
// along) or the application file, opened for writing for the occasion.
struct ResourceTarget {
    // Keeps the application file open for as long as the target lives. `file` may point at this
    // member, so a ResourceTarget must stay where it is once opened.
    DosFile own;
    DosFile* file = nullptr;
};
bool openResourceTarget(AppSaveContext& ctx, OpenApplication& app, ResourceTarget& t) {
    if (app.resourcesInLibrary) {
        t.file = &app.library;
    } else {
        t.own = ctx.files.open(app.name, OpenMode::kReadWrite);
        t.file = &t.own;
    }
    if (t.file->isOpen()) return true;
    // No message is added here when the critical error flag is set.
    if (!ctx.files.criticalErrorFlag())
        ctx.reporter.showMessage(kMsgCantOpenFile, resourceFileName(app));
    return false;
}

// The closing bytes of a resource file whose last section ends at `end`:
// the library's magic, or the application's trailer (whose block length
// keeps the block where it starts).
std::vector<uint8_t> trailerFor(bool library, uint64_t end, uint64_t blockStart) {
    std::vector<uint8_t> out;
    // The length counts one more than the bytes from the block's start to `end`: a start of 1000
    // and an end of 5000 give 4001. appRewrite uses the same rule.
    if (!library) appendLe32(out, static_cast<uint32_t>(end - blockStart + 1));
    appendLe32(out, library ? kLibraryTrailerMagic : kAppTrailerMagic);
    return out;
}

}  // namespace

bool appSaveSettings(AppSaveContext& ctx, OpenApplication& app, const LoadedApplication& loaded) {
    ResourceTarget target;
    if (!openResourceTarget(ctx, app, target)) return false;
    ByteVector section = encodeSettingsSection(settingsForSaving(loaded));
    // The section is written over the old one and nothing behind it moves, so its encoded length
    // must stay what it was.
    if (!ctx.files.writeAt(*target.file, section.data(), section.size(),
                           static_cast<uint64_t>(app.resourceBase) + app.settingsOffset))
        return hostWriteFailure(ctx.reporter, ctx.files.lastError(), resourceFileName(app));
    return true;
}

bool appSaveMenuState(AppSaveContext& ctx, OpenApplication& app, const MenuTree& tree) {
    ResourceTarget target;
    if (!openResourceTarget(ctx, app, target)) return false;
    const bool library = app.resourcesInLibrary;
    const std::string& name = resourceFileName(app);
    struct stat st {};
    // The length comes from the file itself, not from `app`, since the old trailer is located by
    // counting back from the end.
    if (::fstat(target.file->fd(), &st) != 0) return hostWriteFailure(ctx.reporter, errno, name);
    ByteVector section;
    // Encoding comes before the first write, so a failure here leaves the file untouched.
    if (!encodeMenuStateSection(menuStateText(tree), ctx.dictionaries, section)) {
        ctx.reporter.showMessage(kMsgOutOfMemory);
        return false;
    }
    const uint64_t base = static_cast<uint64_t>(app.resourceBase);
    const uint64_t blockStart = static_cast<uint64_t>(app.blockStart);
    const uint64_t oldLength = static_cast<uint64_t>(st.st_size);
    const uint64_t trailerSize = library ? 4 : kAppTrailerSize;
    // This is where the header keeps the menu state offset: byte 8 of a library, or byte 8 of the
    // application's block, which is slot 2 of the header in appRewrite.
    const uint64_t headerAt = library ? 8 : blockStart + 8;
    // Where the section belongs: over the old one, or in the old trailer's
    // place.
    const uint64_t home =
        app.menuStateOffset != 0 ? base + app.menuStateOffset : oldLength - trailerSize;
    const uint64_t tailLength = section.size() + trailerSize;
    DosFile& file = *target.file;

    // Puts the section and a trailer at `at` and makes the header name it.
    // Until the header is written the file reads as before: the old section
    // is untouched and the new trailer keeps the block where it was.
    auto placeAt = [&](uint64_t at) {
        // Section and trailer are joined into one write. The header is written only if that
        // succeeds, and it holds the offset from the resource base, not from the start of the
        // file.
        std::vector<uint8_t> tail(section.begin(), section.end());
        auto trailer = trailerFor(library, at + section.size(), blockStart);
        tail.insert(tail.end(), trailer.begin(), trailer.end());
        uint8_t offsetBytes[4];
        storeLittle<uint32_t>(offsetBytes, static_cast<uint32_t>(at - base));
        return ctx.files.writeAt(file, tail.data(), tail.size(), at) &&
               ctx.files.writeAt(file, offsetBytes, sizeof offsetBytes, headerAt);
    };
    // Brings the fields in memory into line with what is now on disk. It is called after a
    // successful step only, so a later failure leaves `app` describing the last good copy.
    auto placed = [&](uint64_t at, uint64_t length) {
        const auto offset = static_cast<uint32_t>(at - base);
        app.menuStateOffset = offset;
        if (!library) {
            app.header.menuStateOffset = offset;
            app.fileLength = static_cast<long long>(length);
        }
    };

    // First after the end of the file, so that a failure anywhere leaves the
    // old file as it was (cut back to its length).
    const uint64_t spare = oldLength;
    if (!placeAt(spare)) {
        // The error is fetched before truncate, which is another file operation and could change
        // it.
        const int error = ctx.files.lastError();
        ctx.files.truncate(file, oldLength);
        return hostWriteFailure(ctx.reporter, error, name);
    }
    placed(spare, spare + tailLength);
    // Then back in its place, where it fits there, and the file cut after it.
    // The new state is saved by now: a failure from here on leaves a longer
    // file that reads the same.
    if (home + tailLength <= spare && placeAt(home)) {
        // Until the cut succeeds, the file still reaches to the end of the spare copy.
        placed(home, spare + tailLength);
        if (ctx.files.truncate(file, home + tailLength)) placed(home, home + tailLength);
    }
    return true;
}

namespace {

// Copies [from, from + count) of `in` to the sink.
bool copyRange(DosFiles& files, DosFile& in, uint64_t from, uint64_t count, ByteSink& sink,
               int& error) {
    DosFileSource source(files, in, from);
    std::vector<uint8_t> piece(2048);
    while (count > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(count, piece.size()));
        size_t got = source.read(std::span<uint8_t>(piece.data(), want));
        if (got != want) {
            // A short read without an error number means the file ended too soon; it is passed on
            // as EIO.
            error = source.error() ? source.error() : EIO;
            return false;
        }
        // On a failed write `error` is left alone, and the caller asks the sink for the cause.
        if (!sink.write(std::span<const uint8_t>(piece.data(), want))) return false;
        count -= want;
    }
    return true;
}

}  // namespace

bool appRewrite(AppSaveContext& ctx, OpenApplication& app, CellStore& store,
                const LoadedApplication& loaded, MessageCatalogue* catalogue,
                MessageFile* messageFile) {
    AppOpenContext openCtx{ctx.files, ctx.reporter, ctx.env, ctx.startupDirectory};
    // The file is opened a second time into `old`, so the offsets used for copying are the ones on
    // disk and `app` stays as it is until the new file is in place.
    OpenApplication old;
    if (!appOpen(openCtx, app.name, old)) return false;
    const AppBlockHeader& h = old.header;
    const uint64_t blockStart = static_cast<uint64_t>(old.blockStart);
    const uint64_t trailerAt = static_cast<uint64_t>(old.fileLength) - kAppTrailerSize;
    const bool library = old.resourcesInLibrary;
    // The sections copied as they stand must lie where the block order puts
    // them: code and title before the worksheet, the resources after it.
    uint64_t resourceEnd =
        h.menuStateOffset > h.resourceOffset ? h.menuStateOffset : trailerAt - blockStart;
    // With a library, the application's own resource section is just a name behind a length word:
    // a length of 12 makes 14 bytes to copy.
    uint64_t nameLength = 0;
    if (library) {
        uint8_t len[2];
        DosFileSource at(ctx.files, old.file, blockStart + h.resourceOffset);
        if (at.read(len) != 2) return damaged(ctx.reporter, old.name);
        nameLength = 2 + loadLittle<uint16_t>(len);
        resourceEnd = h.resourceOffset + nameLength;
    }
    // The order tested here is what keeps the later subtractions from wrapping and each copied
    // range in front of the trailer.
    if (!(h.codeOffset >= kAppHeaderSize && h.codeOffset <= h.titleOffset &&
          h.titleOffset <= h.worksheetOffset && blockStart + h.worksheetOffset <= trailerAt &&
          h.resourceOffset > h.worksheetOffset && h.resourceOffset < resourceEnd &&
          blockStart + resourceEnd <= trailerAt))
        return damaged(ctx.reporter, old.name);

    auto hostName = ctx.files.toHost(old.name);
    if (!hostName) return damaged(ctx.reporter, old.name);
    std::filesystem::path target(*hostName);
    TemporaryFile temp(ctx.files);
    // The temporary file is made in the target's own directory, since a rename works only within
    // one file system.
    if (!temp.create(target.parent_path().string(), "TV")) {
        ctx.reporter.showMessage(kMsgCantOpenFile, old.name);
        return false;
    }
    struct stat st {};
    // The new file takes over the permission bits of the old one; the rewrite goes on even if they
    // cannot be read or set.
    if (::fstat(old.file.fd(), &st) == 0) ::fchmod(temp.file().fd(), st.st_mode & 07777);

    int error = 0;
    // The slots are the offsets of settings, resources, menu state, code, title and worksheet,
    // then the reserved word. With a library, slots 0 and 2 stay 0, as those sections are not in
    // this file.
    uint32_t header[7] = {};
    for (int i = 0; i < 7; ++i) header[i] = 0;
    // Everything before the worksheet is copied byte for byte, so these three offsets stay valid.
    header[3] = h.codeOffset;
    header[4] = h.titleOffset;
    header[5] = h.worksheetOffset;
    header[6] = h.reserved;
    bool ok;
    {
        DosFileSink sink(ctx.files, temp.file());
        // Gives the sink's position as an offset from the block start. It must be taken just
        // before a section is written, because the worksheet may have changed in length and moved
        // all that follows.
        auto here = [&] { return static_cast<uint32_t>(sink.position() - blockStart); };
        // The front, the header (written again at the end), code and title.
        ok = copyRange(ctx.files, old.file, 0, blockStart + h.worksheetOffset, sink, error);
        ok = ok && writeWorksheetSection(sink, ctx.dictionaries, store, loaded.image, loaded.texts,
                                         &loaded.code) == LzwStatus::kOk;
        if (library) {
            header[1] = here();
            ok = ok && copyRange(ctx.files, old.file, blockStart + h.resourceOffset, nameLength,
                                 sink, error);
        } else {
            header[0] = here();
            ok = ok && sink.write(encodeSettingsSection(settingsForSaving(loaded)));
            header[1] = here();
            // The copy stops at the old menu state or, if none lies behind the resources, at the
            // trailer; the current menu state is written afresh behind it.
            ok = ok && copyRange(ctx.files, old.file, blockStart + h.resourceOffset,
                                 resourceEnd - h.resourceOffset, sink, error);
            header[2] = here();
            ByteVector state;
            ok = ok &&
                 encodeMenuStateSection(menuStateText(loaded.menus), ctx.dictionaries, state) &&
                 sink.write(state);
        }
        uint8_t trailer[kAppTrailerSize];
        storeLittle<uint32_t>(trailer, here() + 1);
        storeLittle<uint32_t>(trailer + 4, kAppTrailerMagic);
        ok = ok && sink.write(trailer);
        uint8_t headerBytes[kAppHeaderSize];
        for (int i = 0; i < 7; ++i) storeLittle<uint32_t>(headerBytes + 4 * i, header[i]);
        // The header goes last because its offsets are known only now; it replaces the old one
        // that was copied with the front. The flush brings out late write errors while the old
        // file is still in place.
        ok = ok && sink.seek(blockStart) && sink.write(headerBytes) && sink.flush();
        // A read error noted by copyRange is kept; otherwise the sink is asked.
        if (!ok && error == 0) error = sink.error();
    }
    // The target is replaced only after every write has succeeded, so an earlier failure leaves it
    // as it was.
    ok = ok && temp.replace(target.string(), error);
    if (!ok) {
        ctx.reporter.showMessage(kMsgRewriteFailed, std::strerror(error ? error : EIO));
        return false;
    }
    // Lets go of the replaced file before its name is opened again.
    old = OpenApplication{};
    // appOpen starts by clearing its target: hand it a copy of the name.
    const std::string name = app.name;
    // If this open fails, the new file is already in place but `app` no longer describes an open
    // application.
    if (!appOpen(openCtx, name, app)) return false;
    if (library) {
        // Settings and menu state live in the library and are saved there separately. The messages
        // stay where they were, so the catalogue need not be read again.
        return appSaveSettings(ctx, app, loaded) && appSaveMenuState(ctx, app, loaded.menus);
    }
    if (catalogue) {
        AppLoadContext loadCtx{ctx.files, app, ctx.reporter, ctx.dictionaries};
        // The resource section may have moved with the worksheet's new length, so the catalogue
        // reads its index again through the offsets now in `app`.
        return appReloadCatalogue(loadCtx, loaded, *catalogue, messageFile);
    }
    return true;
}

}  // namespace tarvo
