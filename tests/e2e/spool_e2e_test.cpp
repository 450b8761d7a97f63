// tarvo-spool as the hand-off runs it: a data file in the current directory,
// the command tail's switches, and the pages it makes, checked as a PDF
// through pdfinfo and pdftotext and as a print file of text; damaged or
// missing data files refused with their exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/example_apps.h"
#include "support/run_program.h"

namespace tarvo {
namespace {

using testing::runCommand;
using testing::shellQuote;

std::string spool() {
    return shellQuote(std::string(TARVO_BIN_DIR) + "/tarvo-spool");
}

std::string word(int v) {
    return {char(v & 0xFF), char(v >> 8)};
}

// A data file of one column `width` wide holding "Row N" in each of `rows`
// rows, and in a second column `second` wide the text "wide N".
std::string rowsFile(int rows, int width, int second = 30) {
    std::string out = std::string("VRKd\0", 5) + word(1) + word(rows) + word(1) + word(2);
    out += char(width);
    out += char(second);
    for (int column = 1; column <= 2; ++column)
        for (int r = 1; r <= rows; ++r) {
            const std::string text = (column == 1 ? "Row " : "wide ") + std::to_string(r) + "  ";
            out += word(r) + word(column) + 'L' + word(int(text.size())) + text;
        }
    return out + std::string(7, '\0');
}

class SpoolProgramTest : public ::testing::Test {
  protected:
    testing::ProgramResult run(const std::string& arguments, const std::string& env = "") {
        return runCommand("env -u TARVO_LPT1 -u TARVO_LPT2 -u TARVO_COM1 " + env + " " + spool() +
                              " " + arguments,
                          dir.path(), dir / "err");
    }
    std::string errors() const { return dir.read("err"); }
    int pages(const std::string& pdf) {
        auto r = runCommand("pdfinfo " + shellQuote(pdf), dir.path());
        std::smatch m;
        static const std::regex kPages("Pages:\\s+(\\d+)");
        return std::regex_search(r.out, m, kPages) ? std::stoi(m[1]) : -1;
    }
    std::string text(const std::string& pdf, int page = 0) {
        std::string range =
            page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
        return runCommand("pdftotext -layout" + range + " " + shellQuote(pdf) + " -", dir.path())
            .out;
    }
    testing::TempDir dir;
};

TEST_F(SpoolProgramTest, TheFixtureBecomesAOnePagePdf) {
    std::ifstream in(std::string(TARVO_SOURCE_DIR) + "/tests/print/expected/FIXTURE.vrk",
                     std::ios::binary);
    dir.write("SHEET.VRK", std::string(std::istreambuf_iterator<char>(in), {}));
    auto r = run("'C:\\APPS\\SHEET' '/P:OUT.PDF' /PORT");
    ASSERT_EQ(r.status, 0) << errors();
    ASSERT_TRUE(dir.exists("OUT.PDF"));
    EXPECT_EQ(pages(dir / "OUT.PDF"), 1);
    const std::string t = text(dir / "OUT.PDF");
    for (const char* shown :
         {"Name", "Total", "12.50", "Right", "------------", "sum", "ERR", "bar"})
        EXPECT_NE(t.find(shown), std::string::npos) << shown << " in\n" << t;
    EXPECT_TRUE(std::regex_search(t, std::regex("Name +Total"))) << t;
    EXPECT_EQ(t.find("skip"), std::string::npos);
    EXPECT_EQ(t.find("hidden"), std::string::npos);
    // Nothing but the data file, the PDF and the error log.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 3);
}

TEST_F(SpoolProgramTest, OrientationAndFittingDecideThePages) {
    dir.write("BIG.vrk", rowsFile(150, 60, 200));
    struct Case {
        const char* switches;
        int pages;
    };
    // Letter paper, 10-point text: 60 lines and 89 columns a portrait page,
    // 45 lines and 119 columns a landscape one. The columns are 60 and 200
    // wide: two strips, the second cut at the page's edge. Fitted down the
    // page the text shrinks to 4 points, 224 columns: still two strips.
    // Fitted across, it shrinks until every row fits too.
    const Case cases[] = {
        {"/PORT", 6}, {"/LAND", 8},      {"/PORT /HORZ", 1}, {"/PORT /VERT", 2},
        {"", 6},      {"/PORT /FIT", 1}, {"/LAND /FIT", 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "BIG.PDF");
        auto r = run(std::string("BIG /P:BIG.PDF ") + c.switches);
        ASSERT_EQ(r.status, 0) << c.switches << errors();
        EXPECT_EQ(pages(dir / "BIG.PDF"), c.pages) << c.switches;
    }
    // Unfitted, portrait: the first strip's pages, then the second's.
    run("BIG /P:BIG.PDF");
    EXPECT_NE(text(dir / "BIG.PDF", 2).find("Row 61"), std::string::npos);
    EXPECT_EQ(text(dir / "BIG.PDF", 2).find("wide"), std::string::npos);
    EXPECT_NE(text(dir / "BIG.PDF", 4).find("wide 1"), std::string::npos);
    // Fitted to the page, everything is on it.
    run("BIG /P:BIG.PDF /FIT");
    const std::string all = text(dir / "BIG.PDF");
    EXPECT_NE(all.find("Row 150"), std::string::npos);
    EXPECT_NE(all.find("wide 150"), std::string::npos);
}

TEST_F(SpoolProgramTest, PrintFileOfText) {
    dir.write("BIG.vrk", rowsFile(70, 10));
    auto r = run("'C:\\APPS\\BIG' /P:OUT.PRN /HORZ");
    ASSERT_EQ(r.status, 0) << errors();
    const std::string out = dir.read("OUT.PRN");
    // 60 lines, a form feed, 10 lines, a form feed.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\f'), 2);
    EXPECT_EQ(out.substr(0, out.find('\n')), "Row 1     wide 1");
    const std::string second = out.substr(out.find('\f') + 1);
    EXPECT_EQ(second.substr(0, second.find('\n')), "Row 61    wide 61");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 70);

    r = run("'C:\\APPS\\BIG' /P:OUT.PRN /HORZ /NFD");
    ASSERT_EQ(r.status, 0) << errors();
    EXPECT_EQ(dir.read("OUT.PRN").find('\f'), std::string::npos);
}

TEST_F(SpoolProgramTest, PortsGoWhereDirectPrintingGoes) {
    dir.write("BIG.vrk", rowsFile(3, 10));
    auto r = run("BIG /P:LPT2", "TARVO_LPT2=./lpt2.txt");
    ASSERT_EQ(r.status, 0) << errors();
    EXPECT_EQ(dir.read("lpt2.txt"), "Row 1     wide 1\nRow 2     wide 2\nRow 3     wide 3\n\f");
    // A parallel printer that names a PDF file gets a PDF.
    r = run("BIG /P:LPT1: /LAND", "TARVO_LPT1=" + shellQuote(dir / "P.PDF"));
    ASSERT_EQ(r.status, 0) << errors();
    EXPECT_EQ(pages(dir / "P.PDF"), 1);
    r = run("BIG /P:COM1:");
    EXPECT_EQ(r.status, 68);
    EXPECT_NE(errors().find("no printer at COM1"), std::string::npos) << errors();
}

TEST_F(SpoolProgramTest, RefusalsAndTheirExitCodes) {
    struct Case {
        const char* file;  // written as SHEET.vrk; null: none
        const char* arguments;
        int status;
        const char* says;
    };
    const std::string good = rowsFile(3, 9);
    // A few hundred bytes that name every row and column, each 255 wide.
    const std::string huge = std::string("VRKd\0", 5) + word(1) + word(32767) + word(1) +
                             word(256) + std::string(256, '\xFF') + std::string(7, '\0');
    const Case cases[] = {
        {"huge", "SHEET /P:OUT.PDF", 11, "pages; at most 100000 are printed"},
        {"huge", "SHEET /P:OUT.PRN /LAND", 11, "pages; at most 100000 are printed"},
        {nullptr, "SHEET /P:OUT.PDF", 53, "no data file SHEET.vrk"},
        {"VRKx....", "SHEET /P:OUT.PDF", 11, "not a spooler data file"},
        {"cut", "SHEET /P:OUT.PDF", 11, "before its end record"},
        {"good", "SHEET /P:NO/SUCH/DIR/OUT.PDF", 75, "cannot"},
        {"good", "SHEET /P:OUT.PDF /WIDE", 2, "unknown switch /WIDE"},
        {"good", "SHEET", 2, "no port"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "SHEET.vrk");
        if (c.file)
            dir.write("SHEET.vrk", std::string(c.file) == "good"   ? good
                                   : std::string(c.file) == "huge" ? huge
                                   : std::string(c.file) == "cut"  ? good.substr(0, good.size() - 3)
                                                                   : std::string(c.file));
        auto r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_NE(errors().find(c.says), std::string::npos) << errors();
        EXPECT_FALSE(dir.exists("OUT.PDF"));
        EXPECT_FALSE(dir.exists("OUT.PRN"));
    }
    // Nothing half-written is left beside a PDF that could not be made.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("OUT"), std::string::npos) << e.path();
}

// Go in the loan example with the spooler switched on, from the default
// print menu: the runtime writes the data file, runs VRK (the build's link
// to tarvo-spool) found along PATH, and the pages arrive where LPT1 goes.
class SpoolHandOffTest : public SpoolProgramTest {
  protected:
    void SetUp() override {
        testing::ProgramResult installed =
            testing::CompiledExamples::shared().install("loan", dir.path());
        ASSERT_EQ(installed.status, 0) << installed.out;
    }
    // The last screen of a run with `keys`; `path` is PATH, `lpt1` what
    // TARVO_LPT1 names (empty: unset).
    std::vector<std::string> runApp(const std::string& keys, const std::string& path,
                                    const std::string& lpt1) {
        std::string command = "env -u TARVO_LPT1 PATH=" + shellQuote(path);
        if (!lpt1.empty()) command += " TARVO_LPT1=" + shellQuote(lpt1);
        command += " " + shellQuote(std::string(TARVO_BIN_DIR) + "/tarvo-run") +
                   " --headless --dump-screen --keys " + shellQuote(keys) + " LOAN";
        return testing::lines(runCommand(command, dir.path(), dir / "err").out);
    }
    // A data file left in the directory.
    bool dataFileLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (upperCase(e.path().extension().string()) == ".VRK") return true;
        return false;
    }
    static std::string upperCase(std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    const std::string bin = TARVO_BIN_DIR;
    // Print menu: Destination, Spooler, Spooler on; back in the print menu.
    const std::string spoolerOn = "/pdls{ESC}";
};

TEST_F(SpoolHandOffTest, GoPrintsThroughTheSpooler) {
    struct Case {
        // After the spooler is switched on (in the destination menu): keys
        // back to the print menu.
        const char* options;
        int pages;
        const char* size;
    };
    const Case cases[] = {
        {"{ESC}", 2, "612 x 792"},
        // Spooler, options: landscape; options: fitted to the page.
        {"lolob{ESC}{ESC}", 1, "792 x 612"},
        // Landscape, fitted across: the range is narrow, the text keeps its
        // size and the rows take two pages.
        {"lola{ESC}{ESC}", 2, "792 x 612"},
        // Landscape, fitted down.
        {"lolod{ESC}{ESC}", 1, "792 x 612"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "OUT.pdf");
        const std::string keys = std::string("/pdls") + c.options + "g";
        const auto screen = runApp(keys, bin, dir / "OUT.pdf");
        ASSERT_TRUE(dir.exists("OUT.pdf")) << c.options << errors();
        EXPECT_EQ(pages(dir / "OUT.pdf"), c.pages) << c.options;
        auto info = runCommand("pdfinfo OUT.pdf", dir.path()).out;
        EXPECT_NE(info.find(c.size), std::string::npos) << info;
        const std::string t = text(dir / "OUT.pdf");
        EXPECT_NE(t.find("LOAN CALCULATOR"), std::string::npos) << t;
        EXPECT_TRUE(std::regex_search(t, std::regex("Monthly payment +\\$311\\.06"))) << t;
        EXPECT_FALSE(dataFileLeft());
        // The print menu is still open.
        ASSERT_GE(screen.size(), 2u);
        EXPECT_EQ(screen[1].rfind("Go Range Destination", 0), 0u) << screen[1];
    }
}

TEST_F(SpoolHandOffTest, TheSpoolersFailuresAreReported) {
    // No VRK along PATH.
    auto screen = runApp(spoolerOn + "g", "", "");
    std::string all;
    for (const auto& line : screen) all += line + "\n";
    EXPECT_NE(all.find("File not found: vrk.EXE"), std::string::npos) << all;
    EXPECT_FALSE(dataFileLeft());
    // The spooler finds no printer (no TARVO_LPT1 and no lp along PATH): it
    // ends with 68, reported as message 378 with the FMT name.
    screen = runApp(spoolerOn + "g", bin, "");
    all.clear();
    for (const auto& line : screen) all += line + "\n";
    EXPECT_TRUE(std::regex_search(all, std::regex("Printer out of paper: C:\\\\.*\\\\LOAN\\.FMT")))
        << all;
    EXPECT_NE(errors().find("no printer at LPT1"), std::string::npos) << errors();
    EXPECT_FALSE(dataFileLeft());
}

}  // namespace
}  // namespace tarvo
