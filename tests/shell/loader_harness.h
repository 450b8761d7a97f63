// Loads application files the way the runtime does, over a DOS file view of
// a temporary directory, a real page manager and a cell store; and writes
// raw sections for the damaged-file cases.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "platform/video.h"
#include "shell/app_load.h"
#include "shell/app_save.h"
#include "shell/engine.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "support/app_fixture.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo::testing {

class LoaderHarness {
  public:
    LoaderHarness() : files(env, dir.path()) {
        dosDir = "C:" + dir.path();
        for (char& c : dosDir) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    }
    ~LoaderHarness() { release(); }

    std::string dosName(const std::string& file) const { return dosDir + "\\" + file; }

    void write(const std::string& file, const std::vector<uint8_t>& bytes) {
        dir.write(file, asText(bytes));
    }

    // Opens and loads every section through the engine, as the runtime
    // does; false at the first step that fails. `stage` tells how far it got
    // (1 open, 2 resources, 3 settings, 4 title, 6 all).
    bool load(const std::string& file = "APP.OVR") {
        release();
        reporter.shown.clear();
        memory = std::make_unique<DosMemory>(
            DosMemoryConfig{.conventionalKb = 64 * 16, .emsEnabled = false});
        pages = std::make_unique<PageManager>(*memory, reporter,
                                              PageManagerConfig{true, swap.path(), 0});
        pages->pageInit();
        catalogue = std::make_unique<MessageCatalogue>();
        engine = std::make_unique<Engine>(
            EngineServices{files, reporter, env, *pages, stack, *catalogue, clock});
        store = &engine->store();
        loaded = &engine->loaded();
        stage = 0;
        if (!engine->openApplication(dosName(file), dosDir)) return false;
        stage = 1;
        if (!engine->loadResources()) return false;
        loaded = &engine->loaded();
        stage = 2;
        if (!engine->loadSettings()) return false;
        stage = 3;
        if (!engine->showTitle(video)) return false;
        stage = 4;
        if (!engine->loadWorksheet()) return false;
        stage = 6;
        return true;
    }

    OpenApplication& app() { return engine->application(); }
    AppMessageFile* messageFile() { return engine->messageFile(); }

    AppSaveContext saveContext() {
        return AppSaveContext{files, reporter, engine->dictionaries(), env, dosDir};
    }

    std::string rowText(int row) const {
        std::string s;
        for (int c = 1; c <= video.columns(); ++c) s += static_cast<char>(video.character(row, c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    void release() {
        store = nullptr;
        loaded = nullptr;
        engine.reset();
        catalogue.reset();
        if (pages) pages->pageShutdown();
        pages.reset();
        memory.reset();
    }

    TempDir dir;
    TempDir swap;
    Environment env = Environment::fromMap({});
    DosFiles files;
    std::string dosDir;
    RecordingReporter reporter;
    FixedClock clock{DateTime{}};
    ValueStack stack;
    VideoMemory video;
    std::unique_ptr<DosMemory> memory;
    std::unique_ptr<PageManager> pages;
    std::unique_ptr<MessageCatalogue> catalogue;
    std::unique_ptr<Engine> engine;
    // The engine's worksheet and what was loaded with it.
    CellStore* store = nullptr;
    LoadedApplication* loaded = nullptr;
    int stage = 0;
};

// A stream written by the real writer from pieces.
class StreamBytes {
  public:
    StreamBytes& bytes(const std::vector<uint8_t>& b) {
        data_.insert(data_.end(), b.begin(), b.end());
        return *this;
    }
    StreamBytes& word(uint16_t w) {
        data_.push_back(static_cast<uint8_t>(w));
        data_.push_back(static_cast<uint8_t>(w >> 8));
        return *this;
    }
    StreamBytes& text(const std::string& s) {
        word(static_cast<uint16_t>(s.size()));
        data_.insert(data_.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t> compressed() const {
        HeapDictionaryPages dict;
        MemorySink sink;
        LzwWriter writer(dict);
        writer.lzwWriteBegin(sink);
        writer.lzwWrite(data_);
        writer.lzwWriteEnd();
        return sink.bytes();
    }

  private:
    std::vector<uint8_t> data_;
};

// Codes packed by hand, most significant bit first at the given widths,
// padded to whole 8-byte blocks: for streams the writer would never make.
inline std::vector<uint8_t> packedCodes(const std::vector<std::pair<unsigned, int>>& codes) {
    std::vector<uint8_t> out;
    uint64_t bits = 0;
    int count = 0;
    for (auto [code, width] : codes) {
        bits = bits << width | code;
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
            count -= 8;
        }
    }
    if (count > 0) out.push_back(static_cast<uint8_t>(bits << (8 - count)));
    while (out.size() % 8 != 0) out.push_back(out.size() % 8 == 7 ? 0xFF : 0x55);
    return out;
}

}  // namespace tarvo::testing
