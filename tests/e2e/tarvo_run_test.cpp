// tarvo-run end to end: the program as a user starts it, headless, with the
// last screen printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/app_fixture.h"
#include "support/example_apps.h"
#include "support/run_program.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

const std::string kRun = std::string(TARVO_BIN_DIR) + "/tarvo-run";
const std::string kUsage = "Correct Syntax is: RUN ProgramName [DataFileName]";

// A loadable application whose code section lies `codeOffset` bytes into
// the block (a sparse file for the large offsets).
void writeApplication(const std::string& hostPath, uint32_t codeOffset = 28) {
    AppBuilder app;
    app.messages.clear();
    auto sections = app.sections();
    if (codeOffset == 28) {
        std::vector<uint8_t> bytes = app.bytes();
        std::ofstream(hostPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        writeWithCodeAt(hostPath, sections, codeOffset);
    }
}

class TarvoRun : public ::testing::Test {
  protected:
    TempDir work;
    TempDir swap;
    TempDir errors;
    std::string err;  // standard error of the last run

    ProgramResult run(const std::string& args, const std::string& dir = "") {
        std::string errFile = errors / "stderr";
        auto r =
            runCommand("VMPATH=" + shellQuote(swap.path()) + " " + shellQuote(kRun) + " " + args,
                       dir.empty() ? work.path() : dir, errFile);
        std::ifstream in(errFile, std::ios::binary);
        err.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    }
    // The screen's last row that holds anything.
    static std::string messageLine(const std::string& screen) {
        auto rows = lines(screen);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (!rstrip(*it).empty()) return rstrip(*it);
        return "";
    }
    // A failed start: status 1, the screen's message line repeated on
    // standard error as its last line, nothing left behind.
    void expectFailedEnd(const ProgramResult& r) {
        EXPECT_EQ(r.status, 1) << r.out;
        auto errLines = lines(err);
        ASSERT_FALSE(errLines.empty());
        EXPECT_EQ(errLines.back(), "tarvo-run: " + messageLine(r.out));
        EXPECT_TRUE(std::filesystem::is_empty(swap.path())) << "a swap file was left behind";
    }
};

TEST_F(TarvoRun, UsageLineWithoutArguments) {
    auto r = run("--headless --dump-screen");
    expectFailedEnd(r);
    auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 25u);
    for (const auto& row : rows) EXPECT_EQ(row.size(), 80u);
    EXPECT_EQ(rstrip(rows[24]), kUsage);
}

TEST_F(TarvoRun, MissingApplicationThenUsageAfterAKey) {
    // Without a key the message stays up and the program ends on it.
    auto r = run("--headless --dump-screen NOSUCH");
    expectFailedEnd(r);
    std::string line = messageLine(r.out);
    EXPECT_EQ(line.rfind("File not found: C:\\", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 10), "NOSUCH.OVR");
    // Without --dump-screen, standard error alone tells the user.
    r = run("--headless NOSUCH");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(err, "tarvo-run: " + line + "\n");

    r = run("--headless --dump-screen --keys '~' NOSUCH");
    expectFailedEnd(r);
    EXPECT_EQ(messageLine(r.out), kUsage);
    EXPECT_EQ(err, "tarvo-run: " + line + "\ntarvo-run: " + kUsage + "\n");
}

TEST_F(TarvoRun, StartupFailuresShowTheirMessages) {
    work.write("BADMAGIC.OVR", "not an application at all");
    work.write("app.toml", "[sheet]\ncolumns = 4\n");
    writeApplication(work / "BADHDR.OVR", 1000000001);
    writeApplication(work / "GOODHDR.OVR", 1000000000);
    work.write("EMPTY.OVR", "");
    work.mkdir("ADIR.OVR");
    const struct {
        const char* args;
        const char* prefix;
        const char* suffix;
    } cases[] = {
        {"BADMAGIC", "Found Improper Version of C:\\", "\\BADMAGIC.OVR"},
        {"app.toml", "Found Improper Version of C:\\", "\\APP.TOML"},
        {"badhdr.ovr", "Not a valid input file: C:\\", "\\BADHDR.OVR"},
        {"EMPTY", "File seek error: C:\\", "\\EMPTY.OVR"},
        {"ADIR", "Can't open file: C:\\", "\\ADIR.OVR"},
        {"GOODHDR nodir/data", "Directory not found: C:\\", "\\NODIR\\DATA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = run(std::string("--headless --dump-screen ") + c.args);
        expectFailedEnd(r);
        std::string line = messageLine(r.out);
        EXPECT_EQ(line.rfind(c.prefix, 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - std::string(c.suffix).size()), c.suffix);
    }
    auto r = run("--headless --dump-screen --keys '~' GOODHDR nodir/data");
    expectFailedEnd(r);
    EXPECT_EQ(messageLine(r.out), kUsage);
}

TEST_F(TarvoRun, NamesOnTheCommandLineHoldAtMost66Characters) {
    // Neither file exists: a name within the limit is looked up (and not
    // found), a longer one is a wrong command line before any lookup.
    const std::string fits = std::string(62, 'X') + ".OVR";
    const std::string tooLong = std::string(63, 'X') + ".OVR";
    const struct {
        std::string args;
        bool lookedUp;
    } cases[] = {
        {fits, true},
        {tooLong, false},
        {std::string(63, 'X'), true},  // 63 + the default extension is still looked up
        {fits + " " + std::string(63, 'D') + ".DAT", false},
        {fits + " " + std::string(62, 'D') + ".DAT", true},
    };
    for (const auto& c : cases) {
        auto r = run("--headless --dump-screen " + c.args);
        expectFailedEnd(r);
        std::string line = messageLine(r.out);
        if (c.lookedUp)
            EXPECT_EQ(line.rfind("File not found: C:\\", 0), 0u) << c.args << ": " << line;
        else
            EXPECT_EQ(line, kUsage) << c.args;
    }
}

// Damage inside a compressed section is found while its reader is alive;
// the program then ends from inside the read, and must still end cleanly.
TEST_F(TarvoRun, DamageFoundInsideACompressedSectionEndsCleanly) {
    TempDir example;
    ProgramResult installed = CompiledExamples::shared().install("loan", example.path());
    ASSERT_EQ(installed.status, 0) << installed.out;
    const std::string bytes = example.read("LOAN.OVR");
    ASSERT_GT(bytes.size(), 100u);
    for (size_t at : {size_t{60}, size_t{64}, size_t{90}}) {
        std::string damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0xFF);
        work.write("APP.OVR", damaged);
        auto r = run("--headless --dump-screen APP");
        expectFailedEnd(r);
        EXPECT_EQ(r.out.find("terminate"), std::string::npos) << at;
    }
}

TEST_F(TarvoRun, AcceptsTheLargestHeaderOffset) {
    writeApplication(work / "GOODHDR.OVR", 1000000000);
    // Accepted: the start goes on as far as the (missing) data file.
    auto r = run("--headless --dump-screen GOODHDR");
    expectFailedEnd(r);
    EXPECT_EQ(messageLine(r.out).rfind("File does not exist: ", 0), 0u) << messageLine(r.out);
}

TEST_F(TarvoRun, StartsFromADeepDirectory) {
    std::string deep = std::string(60, 'a') + "/" + std::string(60, 'b');
    work.mkdir(deep);
    auto r = run("--headless --dump-screen NOSUCH", work / deep);
    expectFailedEnd(r);
    std::string line = messageLine(r.out);
    EXPECT_NE(line.find("File not found: C:\\"), std::string::npos) << line;
}

TEST_F(TarvoRun, OptionErrorsAndInformation) {
    const struct {
        const char* args;
        int status;
        const char* contains;
    } cases[] = {
        {"--bogus", 2, "unknown option"},
        {"--adapter plasma X", 2, "unknown adapter"},
        {"--keys", 2, "--keys needs"},
        {"--headless --keys '{NOSUCHKEY}' X", 2, "keys:"},
        {"--keys-file /nonexistent/keys X", 2, "cannot read key file"},
        {"--help", 0, "usage: tarvo-run"},
        {"--help", 0, "exit status: 0 on a normal end, 1 when"},
        {"--version", 0, "tarvo-run "},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE((r.out + err).find(c.contains), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(TarvoRun, KeysFromAFile) {
    work.write("keys.txt", "~\n");
    auto r = run("--headless --dump-screen --keys-file keys.txt NOSUCH");
    expectFailedEnd(r);
    EXPECT_EQ(messageLine(r.out), kUsage);
}

TEST_F(TarvoRun, WithoutATerminalItSaysSo) {
    auto r = run("NOSUCH");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
}

// Keys that run out while a prompt opened from the menu waits: the dump is
// the screen the user sees then (the prompt and its list on the panel), not
// what the way out puts back afterwards.
TEST_F(TarvoRun, KeysEndingInsideAPromptDumpThePrompt) {
    auto installed = CompiledExamples::shared().install("loan", work.path());
    ASSERT_EQ(installed.status, 0) << installed.out;
    const struct {
        const char* keys;
        const char* prompt;  // panel line 2
        const char* list;    // panel line 3, or "" when none
    } cases[] = {
        {"/FR", "File to retrieve: C:\\", "LOAN.WK1"},
        {"/RND", "Range name to delete:", "LOANMENU        PAYMENT         PRINCIPAL"},
        {"/FP{RIGHT}", "Application to start: C:\\", ""},
        {"/WGRI", "Iteration count (1-50): 1", ""},
    };
    for (const auto& c : cases) {
        auto r = run(std::string("--headless --dump-screen --keys '") + c.keys + "' LOAN");
        EXPECT_EQ(r.status, 0) << c.keys << "\n" << r.out;
        auto rows = screenRows(r.out);
        EXPECT_EQ(rows[1].rfind(c.prompt, 0), 0u) << c.keys << "\n" << r.out;
        EXPECT_NE(rows[2].find(c.list), std::string::npos) << c.keys << "\n" << r.out;
    }
}

}  // namespace
}  // namespace tarvo
