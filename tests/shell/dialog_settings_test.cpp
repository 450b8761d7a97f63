// The settings a dialog edits, seen inside the running program: the
// application password is stored scrambled (and put back scrambled on
// CANCEL), and the macro switches a dialog sets are the ones the session
// works with.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/video.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "shell/sealing.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;

// The letter after each & is the key that picks that entry: h opens the dialog from the menu, i
// and b flip the two switches, and s enters the password field. The tests type these letters, so
// moving a mark here means changing their key strings too.
constexpr const char* kSource = R"TOML(
[application]
password = "old"

[cells]
A1 = "Switches"

[[menu]]
name = "Switc&hes"
kind = "dialog"
column = 10
row = 4
width = 50
height = 12

[[menu.items]]
name = "&In-cell editing"
kind = "check"
binding = "in-cell-editing"
column = 3
row = 2
width = 1

[[menu.items]]
name = "&Break off"
kind = "check"
binding = "break-off"
column = 3
row = 3
width = 1

[[menu.items]]
name = "Pa&ssword "
kind = "text"
binding = "password"
column = 3
row = 5
width = 20
height = 20
)TOML";

struct Seen {
    StoredPassword password{};
    bool inCell = false, breakOff = false;
};

// Compiles the source into an application in a scratch directory, runs it in this process on the
// scripted keys, and returns the settings as they stood when the program ended.
Seen runKeys(const std::string& typed) {
    TempDir work, swap;
    work.write("sw.toml", kSource);
    testing::ProgramResult built = testing::runCommand(
        testing::shellQuote(std::string(TARVO_BIN_DIR) + "/tarvo-build") + " sw.toml -o SW.OVR",
        work.path());
    EXPECT_EQ(built.status, 0) << built.out;
    // A tilde stands for Enter and the escape character for Esc; other characters are typed as
    // they are. "/hsnew~o" thus becomes eight keys: slash, h, s, n, e, w, Enter, o.
    std::vector<KeyCode> codes;
    for (char c : typed)
        codes.push_back(c == '~' ? keys::enter : c == '\x1B' ? keys::escape : KeyCode(c));
    ScriptedKeystrokes keystrokes(codes);
    HeadlessBackend backend;
    HostServices host;
    host.env = Environment::fromMap({{"VMPATH", swap.path()}, {"NOEMS", ""}});
    host.hostCurrentDirectory = work.path();
    host.backend = &backend;
    host.keystrokes = &keystrokes;
    Seen seen;
    Runtime* running = nullptr;
    // The values are taken from inside the program through this hook. It is set before the Runtime
    // exists, so it reaches it through a pointer that has to be filled in before programStart;
    // otherwise the hook would follow a null pointer.
    host.atEnd = [&] {
        const auto stored = running->loaded()->settings.get(settings::sealingPassword);
        std::copy(stored.begin(), stored.end(), seen.password.begin());
        seen.inCell = running->session()->state().inCellEditing;
        seen.breakOff = running->session()->keys().breakOff();
    };
    Runtime runtime(host);
    running = &runtime;
    try {
        runtime.programStart({"sw"});
    } catch (const ProgramExit&) {
    }
    // Nothing on the screen ever showed the password typed.
    EXPECT_EQ(dumpScreen(backend.lastPresented()).find("new"), std::string::npos);
    return seen;
}

TEST(DialogSettings, PasswordIsStoredScrambledAndCancelPutsTheOldOneBack) {
    const PasswordTable& table = defaultPasswordTable();
    // The key after Enter decides the outcome: o accepts the dialog and keeps "new", while c or
    // Esc brings "old" back. In a C++ literal a hex escape swallows any hex digits that follow, so
    // "\x1Bo" works but "\x1Bc" would not be Esc and c.
    struct Case {
        const char* keys;
        const char* password;
    } cases[] = {
        {"/hsnew~o", "new"},
        {"/hsnew~c", "old"},
        {"/hsnew~\x1B", "old"},
        // Escape on the empty line leaves the field with the password kept.
        {"/hs\x1Bo", "old"},
    };
    for (const Case& c : cases) {
        const Seen seen = runKeys(c.keys);
        EXPECT_EQ(seen.password, scramblePassword(c.password, table)) << c.keys;
    }
}

TEST(DialogSettings, MacroSwitchesSetInADialogAreTheSessions) {
    // Opening the dialog without touching a switch shows that both start off, so the true values
    // below can come from nothing but the keys i and b.
    const Seen off = runKeys("/h");
    EXPECT_FALSE(off.inCell);
    EXPECT_FALSE(off.breakOff);
    const Seen on = runKeys("/hibo");
    EXPECT_TRUE(on.inCell);
    EXPECT_TRUE(on.breakOff);
    const Seen cancelled = runKeys("/hib\x1B");
    EXPECT_FALSE(cancelled.inCell);
    EXPECT_FALSE(cancelled.breakOff);
}

}  // namespace
}  // namespace tarvo
