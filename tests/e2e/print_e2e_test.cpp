// Printing through the print menu of a running application: the example
// applications' print ranges printed to print files under several settings
// (margins, borders, header and footer codes, strips, page breaks, hidden
// columns, unformatted) and compared with the expected files in prints/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/key_syntax.h"
#include "platform/video.h"
#include "shell/runtime.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::TempDir;

const std::string kExamples = std::string(TARVO_BIN_DIR) + "/../examples";
const std::string kExpected = std::string(TARVO_SOURCE_DIR) + "/tests/e2e/prints/";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Keeps every screen presented, so that a message shown while printing
// can be found afterwards.
class RecordingBackend : public HeadlessBackend {
  public:
    void present(const VideoMemory& video) override {
        screens += dumpScreen(video);
        HeadlessBackend::present(video);
    }
    std::string screens;
};

// One application run with a fixed date and the given keys; `env` adds to
// the environment (printers and ports).
struct PrintRun {
    PrintRun(const std::string& app, const std::string& script,
             std::map<std::string, std::string> env = {}) {
        for (const auto& f : std::filesystem::directory_iterator(kExamples))
            if (f.path().stem() == app)
                std::filesystem::copy_file(f.path(), work / f.path().filename());
        KeySyntaxResult parsed = parseKeySyntax(script);
        EXPECT_TRUE(parsed.ok()) << script;
        keystrokes.add(parsed.keys);
        env["VMPATH"] = swap.path();
        env["NOEMS"] = "";
        if (!env.count("PATH")) env["PATH"] = "";
        host.env = Environment::fromMap(env);
        host.hostCurrentDirectory = work.path();
        host.clock = std::make_unique<FixedClock>(DateTime{2026, 3, 5, 9, 0, 0, 0});
        host.backend = &backend;
        host.keystrokes = &keystrokes;
        Runtime runtime(host);
        try {
            runtime.programStart({app});
        } catch (const ProgramExit&) {
        }
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= 80; ++c) s += char(backend.lastPresented().character(r, c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string file(const std::string& name) const {
        return readFile(std::filesystem::path(work.path()) / name);
    }
    bool showed(const std::string& text) const {
        return backend.screens.find(text) != std::string::npos;
    }
    std::string path(const std::string& name) const {
        return (std::filesystem::path(work.path()) / name).string();
    }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(std::filesystem::path(work.path()) / name);
    }

    TempDir work, swap;
    ScriptedKeystrokes keystrokes;
    RecordingBackend backend;
    HostServices host;
};

bool examplesBuilt() {
    return std::filesystem::exists(kExamples + "/LOAN.OVR");
}

struct PrintCase {
    const char* name;  // the expected file: prints/NAME.prn
    const char* app;
    const char* keys;  // ends with the print file OUT.PRN written and closed
};

// Print menu keys: g go, r range, d destination (f file), o options, p page,
// q quit. Options: h header, f footer, m margins (l r t b n), o borders
// (c r b), s setup, p page length, r format (f u), c column gap, i spacing,
// d codes.
const PrintCase kCases[] = {
    // Two pages of 66 lines with the application's own header.
    {"loan-default", "LOAN", "/pdfOUT~gpq"},
    // 30-line pages, the table's heading row as border row, the header's
    // three parts with the page and the date, a footer, no top margin and
    // a right margin that splits the columns into two strips, with column
    // A repeated at the left of the second.
    {"loan-layout", "LOAN",
     "/poh{ESC}\"Loan|Page #|@\"~fPrinted @~mt{ESC}0~mb{ESC}1~mr{ESC}60~ml{ESC}2~p{ESC}30~"
     "obA11~{ESC}rB12..E24~dfOUT~gpq"},
    // Unformatted: no margins, header, footer or page breaks; double spacing
    // and a column gap.
    {"loan-unformatted", "LOAN", "/poruidc{ESC}2~{ESC}rA1..E14~dfOUT~gq"},
    // A hidden column, a label spilling into empty cells, and a page break
    // forced by a row whose first cell holds |:: (the row is not printed).
    {"stock-breaks", "STOCK",
     "{DOWN 12}|::~{DOWN}A label longer than its column~{HOME}/wchC1~"
     "/prA1..D14~op{ESC}25~mt{ESC}1~mb{ESC}1~{ESC}dfOUT~gpq"},
};

class PrintFiles : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintFiles, MatchTheExpectedPages) {
    if (!examplesBuilt()) GTEST_SKIP() << "examples not built";
    const PrintCase& c = GetParam();
    PrintRun run(c.app, c.keys);
    ASSERT_TRUE(run.exists("OUT.PRN")) << run.row(1) << "\n" << run.row(2);
    const std::string expected = readFile(kExpected + c.name + ".prn");
    const std::string printed = run.file("OUT.PRN");
    if (printed != expected) {
        std::ofstream(std::filesystem::path(::testing::TempDir()) / (std::string(c.name) + ".prn"),
                      std::ios::binary)
            << printed;
    }
    EXPECT_EQ(printed, expected) << c.name;
    // Printing leaves the pointer where it was.
    EXPECT_EQ(run.row(1).substr(0, 3), "A1:") << run.row(1);
}

INSTANTIATE_TEST_SUITE_P(Examples, PrintFiles, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

// A printer that TARVO_LPT1 names by its path gets the setup string, the
// emphasis codes around the unprotected cells and the line feeds the
// printer defaults ask for.
TEST(PrintToPrinter, CodesGoToThePrinter) {
    if (!examplesBuilt()) GTEST_SKIP() << "examples not built";
    TempDir spool;
    const std::string printer = (std::filesystem::path(spool.path()) / "lpt1.out").string();
    PrintRun run("STOCK", "/pfoos\\027E~doON~dfOFF~{ESC}rA3..D5~gq", {{"TARVO_LPT1", printer}});
    EXPECT_EQ(readFile(printer),
              "\x1b"
              "E\r\n\r\n\r\n\r\n\r\n"
              "    Item                Quantity  Unit price         Value\r\n"
              "    Bolts, 10 mm        ON    1200        0.05 OFF        60.00\r\n"
              "    Nuts, 10 mm         ON    1500        0.03 OFF        45.00\r\n");
}

// Go's checks and the destinations that cannot be used: each is its
// message, and nothing is printed.
TEST(PrintToPrinter, RefusalsAndMissingDestinations) {
    if (!examplesBuilt()) GTEST_SKIP() << "examples not built";
    const struct {
        const char* keys;
        const char* message;
        bool lpt1File;  // TARVO_LPT1 names a file (else: no lp along PATH)
    } cases[] = {
        // Keys from the print menu, the range set.
        // 2 + 2 + 6 lines of margins leave no room on a page of 10.
        {"op{ESC}10~{ESC}g", "Margins too large for the page length", true},
        {"crg", "No print range is set", true},
        {"g", "Printer or print file error", false},
        {"dt2{ESC}g", "No serial port: 1", true},
        {"dt4{ESC}g", "No serial port: 2", true},
        // The file prompt's own check.
        {"dfNODIR\\OUT~", "Directory does not exist", true},
    };
    for (const auto& c : cases) {
        TempDir spool;
        const std::string printer = (std::filesystem::path(spool.path()) / "lpt1.out").string();
        std::map<std::string, std::string> env;
        if (c.lpt1File) env["TARVO_LPT1"] = printer;
        PrintRun run("STOCK", std::string("/prA1..D11~") + c.keys, env);
        EXPECT_TRUE(run.showed(c.message)) << c.keys;
        EXPECT_FALSE(std::filesystem::exists(printer)) << c.keys;
        for (const auto& f : std::filesystem::directory_iterator(run.work.path()))
            EXPECT_NE(f.path().extension(), ".PRN") << c.keys;
    }
}

// Wait between pages: message 233 after each page, Enter goes on (other
// keys beep); input that ends there stops the print.
TEST(PrintToPrinter, WaitBetweenPages) {
    if (!examplesBuilt()) GTEST_SKIP() << "examples not built";
    PrintRun both("LOAN", "/pfwdfOUT~gx~px~q");
    EXPECT_TRUE(both.showed("Insert the next page and press a key"));
    EXPECT_EQ(both.file("OUT.PRN"), readFile(kExpected + "loan-default.prn"));
    EXPECT_GT(both.backend.bells(), 1);

    PrintRun stopped("LOAN", "/pfwdfOUT~g");
    EXPECT_TRUE(stopped.showed("Insert the next page and press a key"));

    // On, then off again: the pages run through.
    PrintRun off("LOAN", "/pfwfadfOUT~gpq");
    EXPECT_FALSE(off.showed("Insert the next page and press a key"));
    EXPECT_EQ(off.file("OUT.PRN"), readFile(kExpected + "loan-default.prn"));
}

}  // namespace
}  // namespace tarvo
