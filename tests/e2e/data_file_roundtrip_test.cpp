// An application's worksheet through save and retrieve in every file form:
// entries made with tarvo-calc, saved, read back by tarvo-calc and by the
// runtime at start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;
using namespace std::literals;

struct Form {
    const char* name;
    const char* application;  // lines of the [application] table
    std::string_view magic;   // how the saved file starts
};

class DataFileRoundTrip : public ::testing::TestWithParam<Form> {
  protected:
    TempDir dir;

    ProgramResult program(const std::string& name, const std::vector<std::string>& args) {
        std::string command = shellQuote(std::string(TARVO_BIN_DIR) + "/" + name);
        for (const auto& a : args) command += " " + shellQuote(a);
        return runCommand(command, dir.path(), dir / "stderr.txt");
    }
    std::string bytes(const std::string& rel) {
        std::ifstream in(dir / rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_P(DataFileRoundTrip, EveryValueComesBack) {
    dir.write("app.toml", std::string("[application]\n") + GetParam().application + R"TOML(
[sheet]
columns = 8
rows = 40

[cells]
A1 = { entry = "1", input = true }
A2 = { entry = "2", input = true }
A3 = { entry = "3", input = true }
A4 = { entry = "4", input = true }
B1 = "+A1*2"
B2 = "@IF(A2>100,@ERR,A2)"
)TOML");
    ASSERT_EQ(program("tarvo-build", {"app.toml", "-o", dir / "APP.OVR"}).status, 0);
    // Entries of every kind: a whole number, a fraction, a label, ERR, NA.
    auto saved =
        program("tarvo-calc", {"--app", "APP.OVR", "--set", "A1=32768", "--set", "A2=2.5", "--set",
                               "A3=@ERR", "--set", "A4=@NA", "--save", dir / "X.DAT"});
    ASSERT_EQ(saved.status, 0) << bytes("stderr.txt");
    EXPECT_EQ(bytes("X.DAT").substr(0, 4), GetParam().magic);

    auto read = program("tarvo-calc", {"--app", "APP.OVR", "--data", dir / "X.DAT", "+A1", "+A2",
                                       "@ISERR(A3)", "@ISNA(A4)", "+B1"});
    ASSERT_EQ(read.status, 0) << bytes("stderr.txt");
    EXPECT_EQ(read.out, "32768\n2.5\n1\n1\n65536\n");

    // The runtime reads the same file at start.
    auto run = runCommand(shellQuote(std::string(TARVO_BIN_DIR) + "/tarvo-run") +
                              " --headless --dump-screen APP X.DAT",
                          dir.path());
    EXPECT_EQ(run.status, 0);
    auto rows = lines(run.out);
    ASSERT_GE(rows.size(), 8u) << run.out;
    EXPECT_NE(rows[4].find("32768"), std::string::npos) << run.out;
    EXPECT_NE(rows[5].find("2.5"), std::string::npos) << run.out;
    EXPECT_NE(rows[6].find("ERR"), std::string::npos) << run.out;
    EXPECT_NE(rows[7].find("NA"), std::string::npos) << run.out;
}

// The password table is a setting shared by the compiler and the programs
// that read sealed files: with another table the files still round-trip, and
// a program running with the default table cannot read them.
TEST(DataFilePasswordTable, SealedFilesFollowTheConfiguredTable) {
    TempDir dir;
    const std::string table = "0102030405060708090A0B0C0D0E0F1011121314";
    dir.write("app.toml",
              "[application]\npassword = \"secret\"\nseal-files = true\n"
              "[cells]\nA1 = { entry = \"1\", input = true }\n");
    auto run = [&](const std::string& env, const std::string& program, const std::string& args) {
        return runCommand(
            env + " " + shellQuote(std::string(TARVO_BIN_DIR) + "/" + program) + " " + args,
            dir.path(), dir / "stderr.txt");
    };
    std::string withTable = "TARVO_PASSWORD_TABLE=" + table;
    ASSERT_EQ(run(withTable, "tarvo-build", "app.toml -o APP.OVR").status, 0);
    ASSERT_EQ(run(withTable, "tarvo-calc", "--app APP.OVR --set A1=77 --save X.DAT").status, 0);
    auto same = run(withTable, "tarvo-calc", "--app APP.OVR --data X.DAT +A1");
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "77\n");
    auto other = run("", "tarvo-calc", "--app APP.OVR --data X.DAT +A1");
    EXPECT_NE(other.status, 0);
    EXPECT_EQ(run("TARVO_PASSWORD_TABLE=xyz", "tarvo-build", "app.toml -o B.OVR").status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DataFileRoundTrip,
    ::testing::Values(
        Form{"plain", "", "\x00\x00\x02\x00"sv},
        Form{"compressed", "compress-files = true\n", "ssIP"},
        Form{"sealed", "password = \"secret\"\nseal-files = true\n", "\xCC\x00\x73\x00"sv},
        Form{"compressed_sealed",
             "password = \"secret\"\nseal-files = true\ncompress-files = true\n", "ssIP"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
