// READY keys the runtime answers itself, in process over the loan example:
// Alt-F3 runs a macro chosen by name, F1 opens the help window.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/video.h"
#include "screen/help.h"
#include "shell/runtime.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;

const std::string kExamples = std::string(TARVO_BIN_DIR) + "/../examples";
constexpr KeyCode kAltF3 = 506;

struct LoanRun {
    explicit LoanRun(std::vector<KeyCode> keys) : keystrokes(keys) {
        for (const char* f : {"LOAN.OVR", "LOAN.WK1", "LOAN.HLP"})
            std::filesystem::copy_file(kExamples + "/" + f, work / f);
        host.env = Environment::fromMap({{"VMPATH", swap.path()}, {"NOEMS", ""}});
        host.hostCurrentDirectory = work.path();
        host.backend = &backend;
        host.keystrokes = &keystrokes;
        Runtime runtime(host);
        try {
            runtime.programStart({"loan"});
        } catch (const ProgramExit&) {
        }
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= 80; ++c) s += char(backend.lastPresented().character(r, c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    TempDir work, swap;
    ScriptedKeystrokes keystrokes;
    HeadlessBackend backend;
    HostServices host;
};

TEST(RuntimeKeys, AltF3OffersTheRangeNames) {
    if (!std::filesystem::exists(kExamples + "/LOAN.OVR")) GTEST_SKIP() << "examples not built";
    LoanRun run({kAltF3});
    // The names in table order, four to a line, on the panel.
    EXPECT_EQ(run.row(2), "Range:");
    EXPECT_EQ(run.row(3).rfind("LOANMENU        PAYMENT         PRINCIPAL       RATE", 0), 0u)
        << run.row(3);
}

TEST(RuntimeKeys, AltF3TypesARangeWhenNoNameIsPicked) {
    if (!std::filesystem::exists(kExamples + "/LOAN.OVR")) GTEST_SKIP() << "examples not built";
    LoanRun run({kAltF3, keys::escape, 'j', '1'});
    EXPECT_EQ(run.row(2), "Range: j1");
}

TEST(RuntimeKeys, AMacroThatCannotStartSaysSo) {
    if (!std::filesystem::exists(kExamples + "/LOAN.OVR")) GTEST_SKIP() << "examples not built";
    LoanRun run({kAltF3, keys::escape, 'z', 'z', '9', keys::enter});
    std::string screen = dumpScreen(run.backend.lastPresented());
    EXPECT_NE(screen.find("Cell is outside the worksheet"), std::string::npos) << screen;
}

TEST(RuntimeKeys, AltF3StartsTheMacroAtTheRangeTyped) {
    if (!std::filesystem::exists(kExamples + "/LOAN.OVR")) GTEST_SKIP() << "examples not built";
    // J3 holds the macro menu's first macro, {GOTO}B3~.
    LoanRun run({kAltF3, keys::escape, 'j', '3', keys::enter});
    EXPECT_EQ(run.row(1).substr(0, 3), "B3:") << run.row(1);
}

TEST(RuntimeKeys, F1OpensTheHelpWindow) {
    if (!std::filesystem::exists(kExamples + "/LOAN.OVR")) GTEST_SKIP() << "examples not built";
    LoanRun run({keys::f1, keys::down, keys::down, keys::enter});
    EXPECT_NE(run.row(4).find("KEYS"), std::string::npos) << run.row(4);
}

// HELPBOX set by a macro typed into an input cell and run with Alt-F3: the
// help window opens at the top row given.
TEST(RuntimeKeys, HelpBoxMovesTheHelpWindow) {
    if (!std::filesystem::exists(kExamples + "/LOAN.OVR")) GTEST_SKIP() << "examples not built";
    std::vector<KeyCode> keys = {keys::f1 + 4};
    for (char c : std::string("B3~'{HELPBOX 6,5}~")) keys.push_back(c == '~' ? keys::enter : c);
    keys.insert(keys.end(), {kAltF3, keys::escape, 'b', '3', keys::enter, keys::f1});
    LoanRun run(keys);
    // Top row 6, five text lines: corners on rows 6 and 12, the page's
    // first line on row 7.
    const std::string screen = dumpScreen(run.backend.lastPresented());
    EXPECT_EQ(run.row(6).find(char(0xDA)), 4u) << screen;
    EXPECT_EQ(run.row(12).find(char(0xC0)), 4u) << screen;
    EXPECT_NE(run.row(7).find("HELP"), std::string::npos) << screen;
}

// A macro that waits in GET shows CMD on the status line (column 32) on the
// screen the user sees meanwhile; its key ends it, and CMD with it. The
// macro is typed into the principal and run with Alt-F3.
TEST(RuntimeKeys, TheStatusLineSaysCmdWhileGetWaits) {
    if (!std::filesystem::exists(kExamples + "/LOAN.OVR")) GTEST_SKIP() << "examples not built";
    std::vector<KeyCode> keys = {keys::f1 + 4};
    for (char c : std::string("B3~'{GET B4}~")) keys.push_back(c == '~' ? keys::enter : c);
    keys.insert(keys.end(), {kAltF3, keys::escape, 'b', '3', keys::enter});
    struct Case {
        std::vector<KeyCode> more;
        bool cmd;
    };
    const Case cases[] = {{{}, true}, {{'x'}, false}};
    for (const Case& c : cases) {
        std::vector<KeyCode> all = keys;
        all.insert(all.end(), c.more.begin(), c.more.end());
        LoanRun run(all);
        const std::string status = run.row(25);
        EXPECT_EQ(status.size() >= 34 && status.compare(31, 3, "CMD") == 0, c.cmd) << status;
    }
}

}  // namespace
}  // namespace tarvo
