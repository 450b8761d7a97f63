// The interchange and parse commands end to end: the loan example run
// headless with key scripts through the default File menu (Import DIF,
// Export DIF, Import text) and the Data menu's Parse, and the files and
// screens they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

class InterchangeEndToEnd : public ExampleRun {
  protected:
    void SetUp() override { install("loan"); }
    // The keys run with the example's protection switched off first: the
    // imports write into cells the example keeps for its formulas.
    std::vector<std::string> run(const std::string& keys) {
        return screenAfter("LOAN", "/WGPD" + keys);
    }
};

TEST_F(InterchangeEndToEnd, ExportDifWritesTheRangeAndImportDifReadsItBack) {
    // File, Export DIF: the name, the range, groups by rows.
    run("/FXOUT~A3..B3~C");
    const std::string dif = work.read("OUT.DIF");
    ASSERT_EQ(dif.rfind("TABLE\r\n0,1\r\n", 0), 0u) << dif;
    EXPECT_NE(dif.find("\"Principal\"\r\n0,1.000000000000000E+04\r\nV\r\n"), std::string::npos)
        << dif;
    // File, Import DIF at A12: the label and the number arrive side by side.
    auto screen = run("{DOWN 11}/FIOUT~C");
    EXPECT_EQ(screen[0].rfind("A12:", 0), 0u) << screen[0];
    EXPECT_NE(sheetRow(screen, 12).find("Principal"), std::string::npos) << sheetRow(screen, 12);
    EXPECT_NE(sheetRow(screen, 12).find("10,000.00"), std::string::npos) << sheetRow(screen, 12);
}

TEST_F(InterchangeEndToEnd, ADamagedDifFileIsReported) {
    std::ofstream(work / "BAD.DIF") << "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n0,5\nX\n";
    auto screen = run("{DOWN 11}/FIBAD~C");
    bool shown = false;
    for (const std::string& row : screen)
        shown |= row.find("The DIF file is damaged") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(InterchangeEndToEnd, ImportTextAsNumbersSpreadsThemOverTheColumns) {
    std::ofstream(work / "NUMS.PRN") << "12  -3.5e2 \"abc\" 7%\r\n";
    // File, Import text, Numbers at I20, then go there to see it.
    auto screen = run("{F5}I20~/FTNNUMS~{F5}I20~");
    EXPECT_EQ(screen[0].rfind("I20: Entered: 12", 0), 0u) << screen[0];
    EXPECT_EQ(sheetRow(screen, 1).substr(0, 51),
              "20           12        -350 abc                0.07")
        << sheetRow(screen, 1);
}

TEST_F(InterchangeEndToEnd, ImportLinesThenParseThemFromTheDataMenu) {
    std::ofstream(work / "IN.PRN") << "Smith    12/05/89  1,234.50\r\nJones    01/02/90      7\r\n";
    // File, Import text, Lines at A20; Data, Parse: a format line over
    // them, the input column A20..A22, the output at I20, Go.
    auto screen = run("{DOWN 19}/FTLIN~/DPCPIA20..A22~OI20~G{F5}I20~");
    EXPECT_EQ(screen[0].rfind("I20: Label: Smith", 0), 0u) << screen[0];
    // 12/05/89 and 1/2/90 are the serials 32847 and 32875.
    EXPECT_EQ(sheetRow(screen, 1).substr(0, 40), "20  Smith             32847      1234.5")
        << sheetRow(screen, 1);
    EXPECT_EQ(sheetRow(screen, 2).substr(0, 40), "21  Jones             32875           7")
        << sheetRow(screen, 2);
    // The format line sits above the lines, which moved down a row.
    screen = run("{DOWN 19}/FTLIN~/DPC");
    EXPECT_EQ(screen[0].rfind("A20: F Label: L>>>>****D>>>>>>>**V>>>>>>>", 0), 0u) << screen[0];
}

}  // namespace
}  // namespace tarvo
