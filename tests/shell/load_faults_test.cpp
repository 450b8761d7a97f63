// Every host step of a start made to fail in turn: the application file, its
// library, its data file, its linked file and its help file. Each failure is
// got over or told with the message of what failed (the run has no keys, so
// a message that waits for one ends it), never with a crash; the files stay
// as they were, nothing is left behind, and the same start succeeds
// afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "screen/screen.h"
#include "shell/runtime.h"
#include "store/cell_store.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::string bytesText(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// A worksheet file with the range name TOTAL on A1, which holds 42.
std::string linkedFile() {
    std::string f("\x00\x00\x02\x00\x04\x04", 6);                               // BOF
    f += std::string("\x0B\x00\x18\x00", 4) + "TOTAL" + std::string(11, '\0');  // NAME
    f += std::string(8, '\0');                                                  // A1..A1
    f += std::string("\x0D\x00\x07\x00\x7F\x00\x00\x00\x00\x2A\x00", 11);       // INTEGER 42
    f += std::string("\x01\x00\x00\x00", 4);                                    // EOF
    return f;
}

// The application with everything a start reads: a data file, a linked
// file (B2 takes TOTAL of OTHER.WK1) and a help file.
void writeCompiledApplication(TempDir& dir) {
    BuildResult built = buildApplicationSource(R"toml(
[application]
help-file = "APP.HLP"
[sheet]
columns = 8
rows = 40
[[links]]
file = "OTHER.WK1"
name = "TOTAL"
target = "B2"
[cells]
A1 = { entry = "5", input = true }
C1 = "+A1*2"
[[help]]
lines = ["APP HELP", "The one page"]
)toml");
    ASSERT_TRUE(built.ok);
    ByteVector app;
    std::string error;
    ASSERT_TRUE(writeApplication(built.app, app, error)) << error;
    dir.write("APP.OVR", bytesText(app));
    dir.write("APP.HLP", bytesText(built.helpFile));
    dir.write("OTHER.WK1", linkedFile());
    ASSERT_TRUE(writeInitialDataFile(dir / "APP.WK1", 8, 40, {}, error)) << error;
}

// The same kind of start with the menus, messages and settings in a library.
void writeLibraryApplication(TempDir& dir) {
    testing::AppBuilder app;
    app.number(1, 1, 5, CellFlags::kInputCell);
    AppBlockParts parts = app.sections();
    dir.write("SHARED.LIB",
              bytesText(buildLibraryFile(parts.settings, parts.resources, parts.menuState)));
    app.libraryName = "SHARED.LIB";
    dir.write("APP.OVR", app.text());
    std::string error;
    ASSERT_TRUE(writeInitialDataFile(dir / "APP.WK1", 256, 8192, {}, error)) << error;
}

struct StartOutcome {
    int code = -1;
    std::map<int, std::string> catalogue;  // the texts of the messages a start may end with
    std::string line;                      // the last failure line; empty at READY
    std::optional<std::string> linked;     // B2 at the end: "42", "ERR", ...
    int restores = 0;
    bool internalError = false;
};

class LoadFaults : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir swapDir;

    StartOutcome start(FileFaults* faults) {
        HeadlessBackend backend;
        ScriptedKeystrokes keys;
        HostServices host;
        host.env = Environment::fromMap({{"VMPATH", swapDir.path()}, {"NOEMS", ""}});
        host.hostCurrentDirectory = dir.path();
        host.clock = std::make_unique<FixedClock>(DateTime{2026, 12, 22, 10, 30, 15, 50});
        host.backend = &backend;
        host.keystrokes = &keys;
        host.fileFaults = faults;
        StartOutcome out;
        Runtime* running = nullptr;
        host.atEnd = [&] {
            CellStore* store = running->store();
            if (!store || !store->cellLocate(2, 2)) return;
            const CellRecord& r = store->current();
            if (r.state() == CellFlags::kStateErr) {
                out.linked = "ERR";
            } else {
                out.linked = std::to_string(r.kind() == CellFlags::kKindInteger
                                                ? r.integerValue()
                                                : static_cast<int32_t>(r.doubleValue()));
            }
        };
        {
            Runtime runtime(host);
            running = &runtime;
            try {
                runtime.programStart({"app"});
            } catch (const ProgramExit& e) {
                out.code = e.code;
            }
            for (int number : {kMsgCantOpenFile, kMsgDiskError, kMsgNotValidInput})
                out.catalogue[number] = runtime.catalogue().text(number);
            for (const auto& line : runtime.failureLines()) {
                out.line = line;
                if (line.rfind(runtime.catalogue().text(kMsgInternal), 0) == 0)
                    out.internalError = true;
            }
        }
        out.restores = backend.restores();
        return out;
    }
};

TEST_F(LoadFaults, EveryStepOfAStartFailsCleanly) {
    const std::string hostError = std::strerror(EIO);
    const struct {
        const char* what;
        FileFault kind;
        int error;
        // What a start that fails may say (0: the host's text for the
        // error), alone or before ": " and a file's name.
        std::vector<int> messages;
    } faults[] = {
        {"open", FileFault::kOpen, ENOENT, {kMsgCantOpenFile}},
        {"device error", FileFault::kRead, EIO, {kMsgDiskError, 0}},
        {"short read", FileFault::kRead, FileFaults::kShortRead, {}},
    };
    const struct {
        const char* what;
        void (*write)(TempDir&);
        bool linked;
    } applications[] = {
        {"compiled, with links and help", writeCompiledApplication, true},
        {"resources in a library", writeLibraryApplication, false},
    };
    for (const auto& a : applications) {
        SCOPED_TRACE(a.what);
        for (const auto& p : fs::directory_iterator(dir.path())) fs::remove_all(p.path());
        a.write(dir);
        const auto before = dir.contents();
        StartOutcome clean = start(nullptr);
        ASSERT_EQ(clean.code, 0) << clean.line;
        if (a.linked) {
            ASSERT_EQ(clean.linked, "42");
        }
        for (const auto& f : faults) {
            SCOPED_TRACE(f.what);
            int failures = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE("step " + std::to_string(n));
                ASSERT_LT(n, 200) << "the start never got past its faults";
                FileFaults injected;
                injected.failAt(f.kind, n, f.error);
                StartOutcome out = start(&injected);
                EXPECT_FALSE(out.internalError) << out.line;
                EXPECT_GE(out.restores, 1);
                EXPECT_TRUE(fs::is_empty(swapDir.path())) << "a swap file was left";
                EXPECT_EQ(dir.contents(), before);
                if (out.code == 0) {
                    // Got over it: a linked file that could not be read
                    // leaves its cell ERR, never a wrong value.
                    if (a.linked) {
                        EXPECT_TRUE(out.linked == "42" || out.linked == "ERR");
                    }
                } else {
                    ++failures;
                    EXPECT_EQ(out.code, 1);
                    bool known = false;
                    for (int number : f.messages) {
                        const std::string m = number ? out.catalogue[number] : hostError;
                        known = known || out.line.rfind(m + ": ", 0) == 0 || out.line == m;
                    }
                    EXPECT_TRUE(known) << out.line;
                }
                if (injected.count(f.kind) < n) break;
                // The same start goes through once the fault is gone.
                StartOutcome again = start(nullptr);
                EXPECT_EQ(again.code, 0) << again.line;
            }
            // Short reads are read on; the other faults end some starts.
            EXPECT_EQ(failures > 0, !f.messages.empty());
        }
    }
}

}  // namespace
}  // namespace tarvo
