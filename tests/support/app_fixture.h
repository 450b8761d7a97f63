// Small application files for tests, written with the same section encoders
// the runtime uses to write back: a worksheet in a store of its own, menus,
// messages, settings, a title and compiled code blocks.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_memory.h"
#include "shell/app_save.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "support/recording_reporter.h"

namespace tarvo::testing {

class AppBuilder {
  public:
    AppBuilder() {
        memory_ = std::make_unique<DosMemory>(
            DosMemoryConfig{.conventionalKb = 256 * 16, .emsEnabled = false});
        pages_ = std::make_unique<PageManager>(
            *memory_, reporter_,
            PageManagerConfig{true, std::filesystem::temp_directory_path(), 0});
        pages_->pageInit();
        store_ = std::make_unique<CellStore>(*pages_, stack_, reporter_);
        store_->initialize();
        store_->setLimits(256, 8192);
        // One root with no items, its own ring.
        menus.nodes.push_back(MenuNode{});
        menus.addText("");
        settings.setText(settings::dataFileExtension, "WK1");
        messages.push_back({5, "Press any key to go on", true});
        image.set(image::defaultLabelPrefix, '\'');
    }
    ~AppBuilder() {
        store_.reset();
        pages_->pageShutdown();
    }
    AppBuilder(const AppBuilder&) = delete;
    AppBuilder& operator=(const AppBuilder&) = delete;

    CellStore& store() { return *store_; }

    void number(int column, int row, double value, uint16_t flags = 0) {
        store_->ensureCell(column, row, flags);
        store_->setFlags(static_cast<uint16_t>(flags & ~CellFlags::kKindMask));
        store_->setDouble(value);
    }
    void label(int column, int row, const std::string& text, uint16_t flags = 0) {
        store_->ensureCell(column, row, CellFlags::kKindLabel | flags);
        store_->setFlags(CellFlags::kKindLabel | flags);
        store_->setText(text);
    }
    // A compiled code block; its record is made at (537, index + 1).
    int codeBlock(std::vector<uint8_t> code) {
        int k = static_cast<int>(code_.size());
        uint16_t flags =
            CellFlags::kKindLabel | CellFlags::kLabelInTextArea | CellFlags::kProtected;
        store_->createBlock(kCodeBlockColumn, k + 1, kCodeBlockColumn, k + 1, flags);
        code_.push_back(
            {static_cast<int16_t>(kCodeBlockColumn), static_cast<int16_t>(k + 1), std::move(code)});
        image.set(image::codeBlockCount, static_cast<uint32_t>(code_.size()));
        return k;
    }
    std::vector<CodeBlockEntry>& codeEntries() { return code_; }
    // Adds a node below `parent` (appended to its ring) and returns it.
    int menuItem(int parent, uint16_t kind, const std::string& name, const std::string& hint = "") {
        MenuNode n;
        n.kind = kind;
        n.name = menus.addText(name);
        n.hint = hint.empty() ? MenuNode::kNoText : menus.addText(hint);
        int at = menus.size();
        MenuNode& p = menus.nodes[parent];
        if (p.firstChild < 0) {
            p.firstChild = at;
            n.next = n.previous = at;
        } else {
            int first = p.firstChild;
            int last = menus.nodes[first].previous;
            n.next = first;
            n.previous = last;
            menus.nodes[last].next = at;
            menus.nodes[first].previous = at;
        }
        menus.nodes.push_back(n);
        return at;
    }

    AppBlockParts sections() {
        AppBlockParts s;
        HeapDictionaryPages dict;
        MemorySink code, title, worksheet;
        writeCodeSection(code, dict, code_);
        writeTitleTexts(title, dict, this->title);
        writeWorksheetSection(worksheet, dict, *store_, image, texts, nullptr);
        std::string error;
        encodeResourceSection(resourceSectionOf(menus, messages), dict, s.resources, error);
        if (withMenuState) encodeMenuStateSection(menuStateText(menus), dict, s.menuState);
        s.code = code.bytes();
        s.title = title.bytes();
        s.worksheet = worksheet.bytes();
        s.settings = settings;
        s.libraryName = libraryName;
        return s;
    }
    std::vector<uint8_t> bytes(std::vector<uint8_t> front = {}) {
        std::string error;
        appendApplicationBlock(front, sections(), error);
        return front;
    }
    std::string text() {
        auto b = bytes();
        return std::string(b.begin(), b.end());
    }

    ApplicationSettings settings;
    TitleTexts title;
    WorksheetImage image;
    WorksheetTexts texts;
    MenuTree menus;
    std::vector<CatalogueMessage> messages;
    std::string libraryName;
    bool withMenuState = true;

  private:
    RecordingReporter reporter_;
    ValueStack stack_;
    std::unique_ptr<DosMemory> memory_;
    std::unique_ptr<PageManager> pages_;
    std::unique_ptr<CellStore> store_;
    std::vector<CodeBlockEntry> code_;
};

inline std::string asText(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// The smallest application that loads: an empty worksheet, a root menu, no
// messages (so the title screen's bottom row stays blank), no code.
inline std::string minimalApplication() {
    AppBuilder app;
    app.messages.clear();
    return app.text();
}

// Writes `sections` with the code section `codeOffset` bytes after the block
// start and the other sections right after the header, so that a large
// offset leaves a hole in the file (sparse on the host) instead of bytes.
inline void writeWithCodeAt(const std::string& hostPath, const AppBlockParts& s,
                            uint32_t codeOffset) {
    std::vector<uint8_t> block(kAppHeaderSize, 0);
    auto here = [&] { return static_cast<uint32_t>(block.size()); };
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto add = [&](const std::vector<uint8_t>& b) {
        block.insert(block.end(), b.begin(), b.end());
    };
    put(16, here());
    add(s.title);
    put(20, here());
    add(s.worksheet);
    put(0, here());
    add(encodeSettingsSection(s.settings));
    put(4, here());
    add(s.resources);
    put(8, s.menuState.empty() ? 0 : here());
    add(s.menuState);
    put(12, codeOffset);
    std::vector<uint8_t> tail = s.code;
    uint32_t trailerAt = codeOffset + static_cast<uint32_t>(tail.size());
    for (uint32_t v : {trailerAt + 1, kAppTrailerMagic})
        for (int i = 0; i < 4; ++i) tail.push_back(static_cast<uint8_t>(v >> (8 * i)));
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
    out.seekp(codeOffset);
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
}

}  // namespace tarvo::testing
