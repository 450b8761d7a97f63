// tarvo-calc and tarvo-run load and compute through the same engine: the
// same application and data file give the same cells in both, and a file
// that cannot be loaded is reported in the same words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

class ToolsAgree : public ::testing::Test {
  protected:
    TempDir dir;

    ProgramResult program(const std::string& name, const std::string& args,
                          bool keepStderr = true) {
        return runCommand("VMPATH=" + shellQuote(dir.path()) + " " +
                              shellQuote(std::string(TARVO_BIN_DIR) + "/" + name) + " " + args,
                          dir.path(), keepStderr ? dir / "stderr.txt" : "");
    }
    std::string stderrText() { return dir.read("stderr.txt"); }

    void build(const std::string& cells, const std::string& extra = "") {
        dir.write("app.toml",
                  "[application]\n" + extra + "[sheet]\ncolumns = 8\nrows = 20\n[cells]\n" + cells);
        ASSERT_EQ(program("tarvo-build", "app.toml -o APP.OVR").status, 0) << stderrText();
    }
    // The screen row of worksheet row `row` in tarvo-run's first screen.
    std::vector<std::string> runScreen(const std::string& data = "") {
        auto r = program("tarvo-run", "--headless --dump-screen APP " + data);
        EXPECT_EQ(r.status, 0) << stderrText();
        return lines(r.out);
    }
    static std::string sheetRow(const std::vector<std::string>& screen, int row) {
        // Rows 1-3 are the control panel, row 4 the column border.
        return screen.size() > size_t(4 + row) ? screen[size_t(3 + row)] : "";
    }
};

// A decimal point stored as a control character is no punctuation: both
// programs fall back to the default point.
TEST_F(ToolsAgree, OddNumberSettingsFormatTheSameCellAlike) {
    build("A1 = { entry = \"1234.5\", format = \"F2\" }\n",
          "[settings.fields]\ndecimalPoint = 5\n");
    auto calc = program("tarvo-calc", "--app APP.OVR --format F2 --width 9 +A1");
    ASSERT_EQ(calc.status, 0) << stderrText();
    EXPECT_EQ(calc.out, " 1234.50 \n");
    // Column A starts after the four columns of row numbers.
    EXPECT_EQ(sheetRow(runScreen(), 1).substr(4, 9), " 1234.50 ");
}

// LABEL records going into empty input cells: the cells hold the labels
// with their prefixes, as values, in both programs.
TEST_F(ToolsAgree, LabelsFromADataFileReachEmptyInputCells) {
    build("A1 = { input = true }\nA2 = { input = true }\nB1 = \"+A1\"\n");
    auto record = [](int opcode, const std::string& body) {
        return std::string{char(opcode), '\0', char(body.size()), '\0'} + body;
    };
    auto label = [&](int row, const std::string& text) {
        return record(15, std::string{'\xFF', '\0', '\0', char(row), '\0'} + text + '\0');
    };
    dir.write("LABELS.DAT", record(0, std::string{'\x04', '\x04'}) + label(0, "'hello") +
                                label(1, "^mid") + record(1, ""));

    auto calc = program("tarvo-calc",
                        "--app APP.OVR --data LABELS.DAT +A1 +A2 '@CELL(\"prefix\",A1)' "
                        "'@CELL(\"prefix\",A2)' '@ISSTRING(A2)' +B1");
    ASSERT_EQ(calc.status, 0) << stderrText();
    EXPECT_EQ(calc.out, "hello\nmid\n'\n^\n1\nhello\n");

    auto screen = runScreen("LABELS.DAT");
    EXPECT_EQ(rstrip(sheetRow(screen, 1)), "1   hello    hello");
    EXPECT_EQ(rstrip(sheetRow(screen, 2)), "2      mid");
}

TEST_F(ToolsAgree, AFileThatIsNoApplicationIsReportedInWords) {
    dir.write("BADMAG.OVR", "not an application at all");
    auto calc = program("tarvo-calc", "--app BADMAG.OVR 1");
    EXPECT_EQ(calc.status, 3);
    EXPECT_EQ(calc.out, "");
    const std::string err = stderrText();
    EXPECT_EQ(err.rfind("tarvo-calc: Found Improper Version of C:\\", 0), 0u) << err;
    EXPECT_NE(err.find("\\BADMAG.OVR\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarvo
