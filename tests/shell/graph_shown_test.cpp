// A graph a macro shows with GRAPHON stays up while the macro goes on and
// while GET reads a key unseen; it goes with GRAPHOFF, at the macro's end,
// before any key is read for the user to see (READY mode, a prompt) and
// before an error message. In process over a built application, with a key
// source that notes at every key whether the graph is up when it is typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/video.h"
#include "shell/runtime.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kBin = TARVO_BIN_DIR;

constexpr const char* kSource = R"(
[sheet]
columns = 8
rows = 30

[names]
"\\A" = "H1"
"\\B" = "H3"
"\\C" = "H5"
"\\D" = "H7"
"\\E" = "H9"
"\\F" = "H11"
"\\G" = "H13"

[cells]
B1 = 1
B2 = 3
B3 = 2
H1 = "{GRAPHON UPS}"
H3 = "{GRAPHON UPS}{GET H20}{GET H21}"
H5 = "{GRAPHON UPS}{GETLABEL \"Name: \",H20}"
H7 = "{GRAPHON UPS}{GRAPHOFF}{GET H20}"
H9 = "{GRAPHON UPS}{NOWHERE}"
H11 = "{GRAPHON UPS,\"NODISPLAY\"}{GET H20}"
H13 = "{GRAPHON UPS}{GRAPHON DOWNS}{GET H20}"

[graphs.UPS]
type = "line"
a = "B1..B3"

[graphs.DOWNS]
type = "bar"
a = "B1..B3"
)";

// Alt+letter key codes (400 + the letter's scan code).
constexpr KeyCode kAltA = 430, kAltB = 448, kAltC = 446, kAltD = 432, kAltE = 418, kAltF = 433,
                  kAltG = 434;

// The script's keys, each noting whether a picture is up as it is typed.
class WatchedKeys : public KeystrokeSource {
  public:
    WatchedKeys(std::vector<KeyCode> keys, const HeadlessBackend& backend)
        : script_(keys), backend_(backend) {}
    bool keystrokeWaiting() override { return false; }
    bool inputEnded() const override { return script_.inputEnded(); }
    bool takeBreakInterrupt() override { return script_.takeBreakInterrupt(); }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override {
        if (!script_.inputEnded()) shownAtKey.push_back(backend_.pictureShown());
        return script_.readKeystroke(present);
    }

    std::vector<bool> shownAtKey;

  private:
    ScriptedKeystrokes script_;
    const HeadlessBackend& backend_;
};

class GraphShown : public ::testing::Test {
  protected:
    GraphShown() {
        std::ofstream(work / "shown.toml") << kSource;
        auto r =
            runCommand(shellQuote(kBin + "/tarvo-build") + " shown.toml -o SHOWN.OVR", work.path());
        EXPECT_EQ(r.status, 0) << r.out;
    }
    // Runs the keys; what was up at each key, and the last screen.
    struct Run {
        std::vector<bool> shownAtKey;
        bool shownAtEnd = false;
        int pictures = 0;
        std::string screen;
    };
    Run run(std::vector<KeyCode> keys) {
        HeadlessBackend backend;
        WatchedKeys watched(std::move(keys), backend);
        HostServices host;
        host.env = Environment::fromMap({{"VMPATH", swap.path()}, {"NOEMS", ""}});
        host.hostCurrentDirectory = work.path();
        host.backend = &backend;
        host.keystrokes = &watched;
        {
            Runtime runtime(host);
            try {
                runtime.programStart({"shown"});
            } catch (const ProgramExit&) {
            }
        }
        return {watched.shownAtKey, backend.pictureShown(), backend.pictureCount(),
                dumpScreen(backend.lastPresented())};
    }

    TempDir work, swap;
};

TEST_F(GraphShown, EachWayAGraphGoesOrStays) {
    struct Case {
        const char* what;
        std::vector<KeyCode> keys;
        std::vector<bool> shownAtKey;
        int pictures;
    };
    const Case cases[] = {
        {"the macro ends: READY keys see the sheet",
         {kAltA, 'x', keys::enter},
         {false, false, false},
         1},
        {"GET reads unseen: the graph stays until the macro ends",
         {kAltB, 'a', 'b', 'c'},
         {false, true, true, false},
         1},
        {"a prompt: the graph goes before it asks",
         {kAltC, 'j', keys::enter},
         {false, false, false},
         1},
        {"GRAPHOFF", {kAltD, 'a'}, {false, false}, 1},
        {"an error message is seen", {kAltE, keys::escape, 'x'}, {false, false, false}, 1},
        {"NODISPLAY only makes the graph current", {kAltF, 'a'}, {false, false}, 0},
        {"a second GRAPHON replaces the first", {kAltG, 'a', 'b'}, {false, true, false}, 2},
    };
    for (const Case& c : cases) {
        const Run r = run(c.keys);
        EXPECT_EQ(r.shownAtKey, c.shownAtKey) << c.what;
        EXPECT_EQ(r.pictures, c.pictures) << c.what;
        EXPECT_FALSE(r.shownAtEnd) << c.what;
    }
}

}  // namespace
}  // namespace tarvo
