// DIF files through other spreadsheet programs: what we export opens in
// them with the same values, and what they write imports. Skipped where the
// program is not installed.
#include "interchange/interchange_fixture.h"
#include "support/run_program.h"

namespace tarvo::interchange_test {
namespace {

using tarvo::testing::runCommand;
using tarvo::testing::shellQuote;

bool haveProgram(const std::string& name) {
    return runCommand("command -v " + name + " >/dev/null", "/").status == 0;
}

class DifPeerTest : public InterchangeTest {
  protected:
    // The sample in B2..D3, and below it a fraction, a label with a space
    // and a tiny negative number.
    void sampleSheet() {
        InterchangeTest::sampleSheet();
        h.number(2, 4, 0.1);
        h.label(3, 4, "'x y");
        h.number(4, 4, -2.5e-10);
    }
    // `command` run in the scratch directory with its own home, in the C
    // locale (numbers with a point).
    void convert(const std::string& command) {
        const auto r =
            runCommand("LC_ALL=C HOME=" + shellQuote(work.path()) + " " + command, work.path());
        ASSERT_EQ(r.status, 0) << r.out;
    }
};

TEST_F(DifPeerTest, GnumericOpensAnExportByRowsWithTheSameValues) {
    if (!haveProgram("ssconvert")) GTEST_SKIP() << "ssconvert is not installed";
    sampleSheet();
    answerDif("OUT.DIF", 'C', "B2..D4");
    run(kDifExportCommand);
    convert("ssconvert OUT.DIF out.csv");
    // Gnumeric shows the ERROR indicator as an empty cell.
    EXPECT_EQ(read("out.csv"), "1234.5,\"say \"\"hi\"\"\",\n,-7,#N/A\n0.1,\"x y\",-2.5E-10\n");
}

TEST_F(DifPeerTest, GnumericFilesImportByRows) {
    if (!haveProgram("ssconvert")) GTEST_SKIP() << "ssconvert is not installed";
    work.write("in.csv", "name,1.5,\"he said \"\"hi\"\"\"\n=NA(),=1/0,-3e10\n,x,0.25\n");
    convert("ssconvert -T Gnumeric_dif:dif in.csv IN.DIF");
    pointerAt(2, 5);
    answerDif("IN.DIF", 'C');
    run(kDifImportCommand);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(row(5, 2, 4), (V{"'name", "1.5", "'he said \"hi\""}));
    EXPECT_EQ(row(6, 2, 4), (V{"NA", "ERR", "-3e+10"}));
    // Gnumeric writes an empty cell as an empty text.
    EXPECT_EQ(row(7, 2, 4), (V{"'", "'x", "0.25"}));
}

TEST_F(DifPeerTest, ARoundTripThroughGnumericKeepsTheValues) {
    if (!haveProgram("ssconvert")) GTEST_SKIP() << "ssconvert is not installed";
    sampleSheet();
    h.number(2, 3, 42);  // Gnumeric reads the ERROR indicator as an empty cell
    answerDif("OUT.DIF", 'C', "B2..D4");
    run(kDifExportCommand);
    convert("ssconvert -T Gnumeric_dif:dif OUT.DIF BACK.DIF");
    pointerAt(6, 2);
    answerDif("BACK.DIF", 'C');
    run(kDifImportCommand);
    EXPECT_TRUE(host.messages.empty());
    for (int r = 2; r <= 4; ++r) {
        std::vector<std::string> original = row(r, 2, 4);
        // Empty cells come back as empty texts.
        for (std::string& s : original)
            if (s == "-") s = "'";
        EXPECT_EQ(row(r, 6, 8), original) << r;
    }
}

TEST_F(DifPeerTest, LibreOfficeOpensAnExportByRowsWithTheSameValues) {
    if (!haveProgram("soffice")) GTEST_SKIP() << "soffice is not installed";
    sampleSheet();
    answerDif("OUT.DIF", 'C', "B2..D4");
    run(kDifExportCommand);
    convert("soffice --headless --convert-to csv OUT.DIF >/dev/null");
    // LibreOffice shows the ERROR and NA indicators as their words.
    EXPECT_EQ(read("OUT.csv"), "1234.5,\"say \"\"hi\"\"\",\nERROR,-7,NA\n0.1,x y,-0.00000000025\n");
}

TEST_F(DifPeerTest, LibreOfficeFilesImportByRows) {
    if (!haveProgram("soffice")) GTEST_SKIP() << "soffice is not installed";
    work.write("in.csv", "name,1.5,\"he said \"\"hi\"\"\"\n,x,-3e10\n");
    convert("soffice --headless --convert-to dif in.csv >/dev/null");
    pointerAt(2, 5);
    prompts.files = {name("in.dif")};
    prompts.keyAnswers = {KeyCode('C')};
    run(kDifImportCommand);
    EXPECT_TRUE(host.messages.empty());
    // LibreOffice doubles the quotes inside a text.
    EXPECT_EQ(row(5, 2, 4), (V{"'name", "1.5", "'he said \"hi\""}));
    EXPECT_EQ(row(6, 2, 4), (V{"'", "'x", "-3e+10"}));
}

}  // namespace
}  // namespace tarvo::interchange_test
