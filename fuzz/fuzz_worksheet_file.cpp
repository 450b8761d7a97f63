// Worksheet data files through the one reader of retrieve, combine and
// links, in each form: plain, compressed and sealed. The first byte picks
// the use and the form, the second the sealing key; the rest is the file.
#include <memory>

#include "fuzz_input.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/environment.h"
#include "shell/lzw.h"
#include "shell/worksheet_file.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "store/value_stack.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace {

using namespace tarvo;

// Built once and shared by the runs. The member order matters: files is constructed from env and
// dir, so both must be declared before it.
struct Sandbox {
    Sandbox() : files(env, dir.path()) {
        // Gives the DOS spelling of the directory: /tmp/ab1 becomes C:\TMP\AB1.
        dosDir = "C:" + dir.path();
        for (char& c : dosDir) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    }
    testing::TempDir dir;
    testing::TempDir swap;
    Environment env = Environment::fromMap({});
    DosFiles files;
    std::string dosDir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox box;
    fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    const uint8_t key = in.byte();
    // Overwrites the file of the run before, since the directory is kept.
    box.dir.write("DATA.WK1", std::string(in.rest()));
    const std::string name = box.dosDir + "\\DATA.WK1";

    // Reporter, memory, pages and stack are new for each run, so one input cannot influence the
    // next through them.
    testing::RecordingReporter reporter;
    DosMemory memory(DosMemoryConfig{.conventionalKb = 64 * 16, .emsEnabled = false});
    PageManager pages(memory, reporter, PageManagerConfig{true, box.swap.path(), 0});
    pages.pageInit();
    ValueStack stack;
    try {
        // The store and the sheets live inside the try, so they are destroyed before pageShutdown,
        // on a ProgramExit too.
        CellStore store(pages, stack, reporter);
        store.initialize();
        PageManagerDictionaryPages dictionaries(pages);
        WorksheetFiles sheets(store, stack, box.files, reporter, dictionaries);
        SheetFileOptions options;
        // The low two bits pick the use, 4 means compressed and 8 sealed; the upper four bits vary
        // combine and link. For 0x25 that is a combine of a compressed, unsealed file with mode 2
        // % 3 - 1 = 1.
        options.compress = choice & 4;
        if (choice & 8) options.sealKey = key;
        switch (choice % 4) {
            case 0:
                (void)sheets.sheetRetrieve(name, options);
                break;
            case 1:
                (void)sheets.sheetCombine(name, "", CellAddress{2, 3},
                                          CombineMode((choice >> 4) % 3 - 1), options);
                break;
            case 2: {
                std::vector<SheetLink> links(1);
                links[0].row = 100;
                links[0].target = {1, 1};
                // Bit 4 chooses between a named range and an empty range name.
                links[0].rangeName = (choice & 16) ? "TOTAL" : "";
                links[0].fileName = name;
                sheets.sheetLink(links, options);
                break;
            }
            default: {
                std::vector<SheetRecord> records;
                (void)sheets.readRecords(name, options, records);
                break;
            }
        }
        sheets.releaseDataFile();
    } catch (const ProgramExit&) {
        // A fatal failure ends the program: a normal outcome here.
    }
    // Runs after a normal end and after a ProgramExit alike.
    pages.pageShutdown();
    return 0;
}
