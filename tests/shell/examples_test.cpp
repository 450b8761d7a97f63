// The examples as the compiler builds them: loaded by the runtime's loader,
// written back by the runtime, and started end to end with their title
// screen up while they load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "compiler/app_build.h"
#include "formula/opcodes.h"
#include "shell/loader_harness.h"
#include "shell/main_loop_session.h"
#include "shell/runtime.h"
#include "support/run_program.h"

namespace tarvo {
namespace {

using namespace testing;

const std::string kExamples = std::string(TARVO_BIN_DIR) + "/../examples";
const std::string kRun = std::string(TARVO_BIN_DIR) + "/tarvo-run";

// A file that cannot be opened gives an empty vector, not an error, so callers notice it when they
// parse the bytes.
ByteVector readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the same bytes along two paths: readApplication unpacks them into contents, which serve as
// the expected values, and the harness loads them the way the runtime does. The tests then compare
// the two.
class ExamplesTest : public ::testing::TestWithParam<const char*> {
  protected:
    LoaderHarness h;
    ByteVector bytes;
    AppContents contents;

    void SetUp() override {
        std::string path = kExamples + "/" + GetParam() + ".OVR";
        // Skipping in SetUp also keeps the test body from running, so a tree without built
        // examples reports a skip and not a failure.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "not built: " << path;
        bytes = readBytes(path);
        std::string error;
        ASSERT_TRUE(readApplication(bytes, contents, error)) << error;
        h.write("APP.OVR", bytes);
        ASSERT_TRUE(h.load()) << h.reporter.lastNumber() << " at stage " << h.stage;
    }
};

TEST_P(ExamplesTest, LoadsWhatTheCompilerWrote) {
    CellStore& s = *h.store;
    EXPECT_EQ(s.recordCount(), static_cast<long>(contents.records.size()));
    for (const AppLabel& l : contents.labels) {
        // A label carries the index of its record, so the store is moved to that record before its
        // text is read.
        ASSERT_TRUE(s.selectPosition(RecordPosition::ofIndex(l.index)));
        EXPECT_EQ(s.getText(), l.text) << l.index;
        // A run length of zero means the label states none, and the store's own value is then left
        // unchecked.
        if (l.runLength) {
            EXPECT_EQ(s.current().runLength(), l.runLength);
        }
    }
    const LoadedCode& code = h.loaded->code;
    ASSERT_EQ(code.blockCount(), static_cast<int>(contents.code.size()));
    // The loader's list of formula heads is checked against an independent count, made by stepping
    // through the compiled blocks and counting both kinds of head opcode.
    size_t heads = 0;
    for (const auto& block : contents.code) {
        FormulaWalker walker(std::span<const uint8_t>(block.code));
        CodeStep step;
        while (walker.next(step))
            if (step.opcode == op::kFormulaHead || step.opcode == op::kFormulaHeadInteger) ++heads;
    }
    EXPECT_EQ(code.heads.size(), heads);
    // The chain flag has to agree with the count: an application without formulas has no chain.
    EXPECT_EQ(code.hasChain, heads > 0);
    // Every formula head names a formula cell of the sheet.
    for (const auto& head : code.heads) {
        ASSERT_TRUE(s.cellLocate(head.column, head.row)) << head.column << "," << head.row;
        EXPECT_TRUE(s.currentFlags() & CellFlags::kInputCell);
    }
    EXPECT_EQ(h.loaded->menus.size(), static_cast<int>(contents.resources.records.size()));
    for (const auto& m : contents.resources.messages) {
        // The catalogue is expected to hold at most 80 characters of a message; one of 100 is
        // compared by its first 80.
        std::string text = m.text.substr(0, 80);
        EXPECT_EQ(h.catalogue->text(m.number), text) << m.number;
    }
    EXPECT_EQ(h.loaded->title, contents.title);
    EXPECT_EQ(h.loaded->texts, contents.texts);
}

TEST_P(ExamplesTest, RewriteGivesBackTheSameParts) {
    // The rewrite replaces APP.OVR in the harness directory, so the file read back next is the
    // runtime's own output. It is unpacked again and compared part by part, not as one run of
    // bytes.
    auto ctx = h.saveContext();
    ASSERT_TRUE(appRewrite(ctx, h.app(), *h.store, *h.loaded)) << h.reporter.lastNumber();
    ByteVector again = readBytes(h.dir / "APP.OVR");
    AppContents rewritten;
    std::string error;
    ASSERT_TRUE(readApplication(again, rewritten, error)) << error;
    EXPECT_TRUE(rewritten.records == contents.records);
    EXPECT_TRUE(rewritten.labels == contents.labels);
    EXPECT_TRUE(rewritten.code == contents.code);
    EXPECT_EQ(rewritten.title, contents.title);
    EXPECT_EQ(rewritten.texts, contents.texts);
    EXPECT_EQ(rewritten.menuState, contents.menuState);
    // This form of std::equal takes its length from the rewritten side, so the expected bytes must
    // be at least as many; a shorter rewritten image would not be noticed by it.
    EXPECT_TRUE(std::equal(rewritten.image.bytes().begin(), rewritten.image.bytes().end(),
                           contents.image.bytes().begin()));
    EXPECT_TRUE(std::equal(rewritten.settings.bytes().begin(), rewritten.settings.bytes().end(),
                           contents.settings.bytes().begin()));
    EXPECT_EQ(rewritten.resources.records, contents.resources.records);
    EXPECT_EQ(rewritten.resources.textPool, contents.resources.textPool);
}

// The values are file names without extension, so another built example joins both tests by being
// added here.
INSTANTIATE_TEST_SUITE_P(Built, ExamplesTest, ::testing::Values("LOAN", "STOCK"));

// Started without its data file the program stops at that file with the
// title screen still up (a failed start): the screen shows what the user
// sees while the application loads.
TEST(ExampleStart, TitleScreenWhileLoading) {
    std::string app = kExamples + "/LOAN.OVR";
    if (!std::filesystem::exists(app)) GTEST_SKIP() << "not built: " << app;
    TempDir work, swap;
    // The application is copied without LOAN.WK1, and that absence is what makes the start fail
    // and the exit status 1.
    std::filesystem::copy_file(app, work / "LOAN.OVR");
    auto r = runCommand("VMPATH=" + shellQuote(swap.path()) + " " + shellQuote(kRun) +
                            " --headless --dump-screen LOAN",
                        work.path(), work / "stderr");
    EXPECT_EQ(r.status, 1) << r.out;
    auto rows = lines(r.out);
    // The loop below indexes the first 24 rows, so the size is asserted before it; a short dump
    // then ends the test with the output shown instead of reading past the end.
    ASSERT_GE(rows.size(), 25u) << r.out;
    std::string all;
    for (size_t i = 0; i < 24; ++i) all += rows[i] + "\n";
    EXPECT_NE(all.find("LOAN CALCULATOR"), std::string::npos) << r.out;
    EXPECT_NE(all.find("Loading. Please Wait..."), std::string::npos) << r.out;
    // Even a failed start has to leave no swap file behind.
    EXPECT_TRUE(std::filesystem::is_empty(swap.path()));
}

// In process: the first screen the backend is given is the title screen,
// before the worksheet and its data file are read.
class FirstScreen : public HeadlessBackend {
  public:
    // The count is tested before the base class presents, while it is still zero for the first
    // screen. Later screens go through to the base class and leave the kept text alone.
    void present(const VideoMemory& video) override {
        if (presentCount() == 0) first = dumpScreen(video);
        HeadlessBackend::present(video);
    }
    std::string first;
};

// The loan calculator in a work directory of its own, with the host services
// of a headless run over it.
struct LoanStart {
    // The host keeps pointers to the caller's backend and to this object's keys, so the backend
    // has to outlive the run and a LoanStart must stay where it was built. No keystrokes are
    // scripted, and the clock is fixed so that the run does not depend on the day.
    explicit LoanStart(ScreenBackend& backend) {
        std::filesystem::copy_file(kExamples + "/LOAN.OVR", work / "LOAN.OVR");
        std::filesystem::copy_file(kExamples + "/LOAN.WK1", work / "LOAN.WK1");
        std::filesystem::copy_file(kExamples + "/LOAN.HLP", work / "LOAN.HLP");
        host.env = Environment::fromMap({{"VMPATH", swap.path()}, {"NOEMS", ""}});
        host.hostCurrentDirectory = work.path();
        host.clock = std::make_unique<FixedClock>(DateTime{2026, 12, 22, 10, 30, 15, 50});
        host.backend = &backend;
        host.keystrokes = &keys;
    }
    // Static so that a test can ask before constructing: the constructor's copy_file throws when
    // the source file is missing.
    static bool built() { return std::filesystem::exists(kExamples + "/LOAN.OVR"); }

    TempDir work, swap;
    ScriptedKeystrokes keys;
    HostServices host;
};

TEST(ExampleStart, TheTitleIsPresentedFirst) {
    if (!LoanStart::built()) GTEST_SKIP() << "the examples are not built";
    FirstScreen backend;
    LoanStart start(backend);
    HostServices& host = start.host;
    {
        Runtime runtime(host);
        // The program leaves by throwing ProgramExit. The Runtime outlives the throw, so what it
        // loaded can still be examined after the catch.
        try {
            runtime.programStart({"loan"});
        } catch (const ProgramExit&) {
        }
        ASSERT_NE(runtime.loaded(), nullptr);
        EXPECT_TRUE(runtime.loaded()->code.hasChain);
    }
    EXPECT_NE(backend.first.find("LOAN CALCULATOR"), std::string::npos) << backend.first;
    EXPECT_NE(backend.first.find("Loading. Please Wait..."), std::string::npos);
}

// The adapter the host names is the one the worksheet's screen works with:
// its flags, the line counts it allows, and the colour set it starts in.
TEST(ExampleStart, TheAdapterReachesTheScreen) {
    if (!LoanStart::built()) GTEST_SKIP() << "the examples are not built";
    // The two line columns are the answers setLineCount gives when asked for 43 and then 50. EGA
    // answers 43 and 0, VGA grants both, and the other three answer 25 each time. Hercules counts
    // as monochrome as well, so both of its flags are true.
    const struct {
        AdapterKind kind;
        bool monochrome, hercules;
        int lines43, lines50;
        ColourSet set;
    } cases[] = {
        {AdapterKind::kVga, false, false, 43, 50, ColourSet::kColour},
        {AdapterKind::kEga, false, false, 43, 0, ColourSet::kColour},
        {AdapterKind::kCga, false, false, 25, 25, ColourSet::kColour},
        {AdapterKind::kMonochrome, true, false, 25, 25, ColourSet::kMonochrome},
        {AdapterKind::kHercules, true, true, 25, 25, ColourSet::kMonochrome},
    };
    for (const auto& c : cases) {
        // A scoped enum has no stream output of its own, so the number is what a failing row
        // prints.
        const int code = int(c.kind);
        HeadlessBackend backend;
        LoanStart start(backend);
        start.host.adapter = c.kind;
        Runtime runtime(start.host);
        try {
            runtime.programStart({"loan"});
        } catch (const ProgramExit&) {
        }
        ASSERT_NE(runtime.session(), nullptr) << code;
        Screen& screen = runtime.session()->screen();
        EXPECT_EQ(screen.state().adapter, c.kind) << code;
        EXPECT_EQ(screen.state().monochrome, c.monochrome) << code;
        EXPECT_EQ(screen.state().hercules, c.hercules) << code;
        EXPECT_EQ(backend.monochrome(), c.monochrome) << code;
        // The active colours are compared with a whole stored set, which shows that the adapter
        // picked the set and not just the flag.
        EXPECT_EQ(screen.colours(), screen.storedSets().table(c.set)) << code;
        EXPECT_EQ(screen.setLineCount(43), c.lines43) << code;
        EXPECT_EQ(screen.setLineCount(50), c.lines50) << code;
    }
}

}  // namespace
}  // namespace tarvo
