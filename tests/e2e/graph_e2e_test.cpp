// Graphs end to end: the sales example's graphs through F10, the menu's
// GRAPHON macros and the PNG options of tarvo-run and tarvo-calc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/png_file.h"
#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

// Draws the sales example's graphs by two routes, the running program driven by keys and the
// calculator given options, and compares the decoded pictures pixel by pixel. Each test starts
// from a freshly installed example, and both programs write into that same work directory, so
// every picture in a test needs its own file name. Refusals are checked by exit status, message
// and, for some, the absence of an output file.
const std::string kBin = TARVO_BIN_DIR;

class SalesGraphs : public ExampleRun {
  protected:
    void SetUp() override { install("sales"); }
    ProgramResult run(const std::string& args) {
        return runTarvo(work, swap, "--headless " + args + " SALES");
    }
    ProgramResult calc(const std::string& args) {
        return runCommand(shellQuote(kBin + "/tarvo-calc") + " --app SALES " + args, work.path());
    }
    // An unreadable file fails the test but still returns an empty raster, so a comparison made
    // afterwards can add a second failure or pass without meaning.
    Raster picture(const std::string& name) {
        Raster r;
        EXPECT_TRUE(readPngFile(work / name, &r)) << name;
        return r;
    }
    // Counts the pixels whose value is not 0; for pixels 0, 3, 0, 1 the result is 2.
    static int coloured(const Raster& r) {
        int n = 0;
        for (uint8_t p : r.pixels) n += p != 0;
        return n;
    }
};

TEST_F(SalesGraphs, F10ShowsTheGraphAndTheSheetComesBack) {
    auto r = run("--keys '{F10}x{DOWN}' --dump-screen --graph-png run.png");
    ASSERT_EQ(r.status, 0) << r.out;
    // The key that ended the graph was used up; the next one moved.
    EXPECT_NE(r.out.find("A2:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("North              120"), std::string::npos) << r.out;
    const Raster shown = picture("run.png");
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 480);
    // A loose bound that only rules out a blank picture: 640 by 480 is 307200 pixels, so 1000 is
    // about a third of one percent.
    EXPECT_GT(coloured(shown), 1000);
    // The same graph from the calculator.
    ASSERT_EQ(calc("--png calc.png").status, 0);
    EXPECT_EQ(picture("calc.png"), shown);
}

TEST_F(SalesGraphs, TheMenuMakesANamedGraphCurrent) {
    // Sales views, Shares: shown until a key, then the sheet again.
    auto r = run("--keys '/vsx' --dump-screen --graph-png run.png");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("SALES BY REGION"), std::string::npos) << r.out;
    ASSERT_EQ(calc("--graph shares --png shares.png").status, 0);
    // Without --graph the calculator draws the graph that is current in the application file; the
    // choice made in the run above does not carry over. The last check needs this second picture,
    // to show that the menu really switched graphs.
    ASSERT_EQ(calc("--png bars.png").status, 0);
    const Raster shares = picture("shares.png");
    EXPECT_EQ(picture("run.png"), shares);
    EXPECT_NE(shares, picture("bars.png"));
}

TEST_F(SalesGraphs, EveryAdapterHasItsGeometryAndMonochromeHasNone) {
    struct Case {
        const char* adapter;
        int width, height;
    };
    for (const Case& c :
         {Case{"ega", 640, 350}, Case{"cga", 640, 200}, Case{"hercules", 720, 348}}) {
        const std::string file = std::string(c.adapter) + ".png";
        // No keys are given here: --graph-png alone is enough to get the picture written. The
        // adapter's name makes the file name, so ega gives ega.png from the program and
        // calc-ega.png from the calculator.
        ASSERT_EQ(run(std::string("--adapter ") + c.adapter + " --graph-png " + file).status, 0);
        const Raster r = picture(file);
        EXPECT_EQ(r.width, c.width) << c.adapter;
        EXPECT_EQ(r.height, c.height) << c.adapter;
        ASSERT_EQ(calc(std::string("--adapter ") + c.adapter + " --png calc-" + file).status, 0);
        EXPECT_EQ(picture("calc-" + file), r) << c.adapter;
    }
    auto mono = run("--adapter mono --graph-png mono.png");
    // The running program ends with status 1 here, while the calculator gives 3 for the same
    // refusal.
    EXPECT_EQ(mono.status, 1);
    EXPECT_NE(mono.out.find("this adapter has no graphics"), std::string::npos) << mono.out;
    EXPECT_FALSE(std::filesystem::exists(work / "mono.png"));
}

TEST_F(SalesGraphs, CalculatorRefusalsAndTheirStatus) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    // Status 2 marks a wrong command line, such as --graph without --png; status 3 marks a
    // well-formed request that could not be carried out.
    const Case cases[] = {
        {"--graph BARS", 2, "--graph needs --png"},
        {"--graph NOPE --png x.png", 3, "no graph named NOPE"},
        {"--adapter mono --png x.png", 3, "this adapter has no graphics"},
        {"--png missing/dir/x.png", 3, "missing/dir/x.png"},
    };
    for (const Case& c : cases) {
        auto r = calc(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
    // calc() adds --app to each command, so this one is run directly to show that --png without an
    // application is refused and leaves no file.
    auto r = runCommand(shellQuote(kBin + "/tarvo-calc") + " --png x.png 1", work.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(work / "x.png"));
}

TEST_F(SalesGraphs, SavedPictureEndsWithItsEndByte) {
    // Sales views, Save picture: the name typed, Enter.
    auto r = run("--keys '/vpSALES~' --dump-screen");
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(work / "SALES.PIC", std::ios::binary);
    const std::string pic((std::istreambuf_iterator<char>(in)), {});
    // The size is asserted first because back() on an empty string is undefined.
    ASSERT_GT(pic.size(), 17u);
    // The length 4 is needed: built from the literal alone, the string would stop at the first
    // zero byte and hold one byte instead of four.
    EXPECT_EQ(pic.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(pic.back(), '\x60');
}

}  // namespace
}  // namespace tarvo
