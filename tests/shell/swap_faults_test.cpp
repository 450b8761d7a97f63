// The swap file failing at every step of a start, an entry with its
// recalculation and a save, in a memory so small that the worksheet lives
// in the swap file: the program says it is out of memory and ends cleanly
// (no swap file, no temporary file, the terminal given back), and the data
// file is the old one or the whole new one.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "platform/key_syntax.h"
#include "screen/screen.h"
#include "shell/runtime.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Input cells and a formula per row: more pages than the memory holds.
std::string sheetSource() {
    std::string s = "[sheet]\ncolumns = 12\nrows = 2000\n\n[cells]\n";
    for (int row = 1; row <= 1000; ++row) {
        for (char column = 'A'; column <= 'F'; ++column)
            s += column + std::to_string(row) + " = { entry = \"" +
                 std::to_string(row * 10 + column) + "\", input = true }\n";
        s += "G" + std::to_string(row) + " = \"+A" + std::to_string(row) + "+B" +
             std::to_string(row) + "*2\"\n";
    }
    return s;
}

struct RunOutcome {
    int code = -1;
    std::string line;  // the last failure line
    int restores = 0;
};

class SwapFaults : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir swapDir;

    void SetUp() override {
        BuildResult built = buildApplicationSource(sheetSource());
        ASSERT_TRUE(built.ok);
        ByteVector app;
        std::string error;
        ASSERT_TRUE(writeApplication(built.app, app, error)) << error;
        dir.write("APP.OVR", std::string(app.begin(), app.end()));
        ASSERT_TRUE(writeInitialDataFile(dir / "APP.WK1", 12, 2000, {}, error)) << error;
    }

    // Starts, enters a value (the formulas follow), saves the data file over
    // the old one, and ends when the keys run out.
    RunOutcome run(std::map<std::string, std::string> memory, FileFaults* faults) {
        HeadlessBackend backend;
        auto parsed = parseKeySyntax("{HOME}4711~/FS~R");
        EXPECT_TRUE(parsed.ok());
        ScriptedKeystrokes keys(parsed.keys);
        HostServices host;
        memory["VMPATH"] = swapDir.path();
        host.env = Environment::fromMap(memory);
        host.hostCurrentDirectory = dir.path();
        host.clock = std::make_unique<FixedClock>(DateTime{2026, 12, 22, 10, 30, 15, 50});
        host.backend = &backend;
        host.keystrokes = &keys;
        host.swapFaults = faults;
        RunOutcome out;
        {
            Runtime runtime(host);
            try {
                runtime.programStart({"app"});
            } catch (const ProgramExit& e) {
                out.code = e.code;
            }
            if (!runtime.failureLines().empty()) out.line = runtime.failureLines().back();
        }
        out.restores = backend.restores();
        return out;
    }
};

TEST_F(SwapFaults, EveryStepEndsCleanlyWithItsMessage) {
    const std::string outOfMemory = "Out of memory. Press [Enter] and save your data";
    const struct {
        const char* what;
        std::map<std::string, std::string> memory;
    } memories[] = {
        {"conventional memory only", {{"NOEMS", ""}, {"TARVO_CONVENTIONAL_KB", "112"}}},
        {"a little EMS", {{"TARVO_CONVENTIONAL_KB", "112"}, {"TARVO_EMS_KB", "32"}}},
    };
    const struct {
        const char* what;
        FileFault kind;
        int error;
        int times;
    } faults[] = {
        {"the file cannot be made", FileFault::kOpen, EACCES, 1},
        {"a page cannot be written", FileFault::kWrite, EIO, 1},
        {"the disk is full from then on", FileFault::kWrite, ENOSPC, FileFaults::kFromThenOn},
        {"a page cannot be read", FileFault::kRead, EIO, 1},
    };
    const auto old = dir.contents();
    for (const auto& m : memories) {
        SCOPED_TRACE(m.what);
        // What the run leaves when nothing fails; the swap file was used.
        FileFaults counted;
        RunOutcome clean = run(m.memory, &counted);
        ASSERT_EQ(clean.code, 0) << clean.line;
        ASSERT_GT(counted.count(FileFault::kWrite), 0) << "the run never swapped";
        ASSERT_GT(counted.count(FileFault::kRead), 0) << "the run never swapped";
        const auto saved = dir.contents();
        ASSERT_NE(saved, old);
        for (const auto& f : faults) {
            SCOPED_TRACE(f.what);
            const int operations = counted.count(f.kind);
            for (int n = 1; n <= operations; ++n) {
                SCOPED_TRACE("step " + std::to_string(n));
                for (const auto& [name, bytes] : old) dir.write(name, bytes);
                FileFaults injected;
                injected.failAt(f.kind, n, f.error, f.times);
                RunOutcome out = run(m.memory, &injected);
                EXPECT_EQ(out.code, 1);
                EXPECT_EQ(out.line, outOfMemory);
                EXPECT_GE(out.restores, 1);
                EXPECT_TRUE(fs::is_empty(swapDir.path())) << "a swap file was left";
                // The old files or the whole new ones, and nothing beside them.
                auto now = dir.contents();
                ASSERT_EQ(now.size(), old.size());
                for (const auto& [name, bytes] : now) {
                    ASSERT_TRUE(old.count(name)) << name;
                    EXPECT_TRUE(bytes == old.at(name) || bytes == saved.at(name)) << name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvo
