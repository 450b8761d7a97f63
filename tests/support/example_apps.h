// Applications for end-to-end runs: compiled by the built tarvo-build, run by
// the built tarvo-run headless. Paths are absolute, so nothing depends on the
// directory the test program was started in.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tarvo::testing {

// Compiles the source `source` (a host path, or a name in `dir`) into
// NAME.OVR in `dir`, with the files tarvo-build writes beside it.
inline ProgramResult buildApplication(const std::string& source, const std::string& name,
                                      const std::string& dir) {
    return runCommand(shellQuote(std::string(TARVO_BIN_DIR) + "/tarvo-build") + " " +
                          shellQuote(source) + " -o " + shellQuote(name + ".OVR"),
                      dir);
}

// The example applications (examples/NAME.toml), each compiled once per test
// program into a temporary directory of its own and copied from there into
// the directories of the tests that run it.
class CompiledExamples {
  public:
    static CompiledExamples& shared() {
        static CompiledExamples examples;
        return examples;
    }

    // Copies NAME.OVR (in capitals) and the files made with it (its data
    // file, its help file) into `dir`; status 0, or the failure with what
    // was said.
    ProgramResult install(const std::string& name, const std::string& dir) {
        const ProgramResult& built = compile(name);
        if (built.status != 0) return built;
        ProgramResult copied{0, ""};
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root_ / name, ec)) {
            std::filesystem::copy_file(entry.path(),
                                       std::filesystem::path(dir) / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) break;
        }
        if (ec)
            copied = {1, "cannot copy the example " + name + " into " + dir + ": " + ec.message()};
        return copied;
    }

  private:
    CompiledExamples() = default;

    const ProgramResult& compile(const std::string& name) {
        auto it = built_.find(name);
        if (it != built_.end()) return it->second;
        std::string upper = name;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        root_.mkdir(name);
        ProgramResult r = buildApplication(
            std::string(TARVO_SOURCE_DIR) + "/examples/" + name + ".toml", upper, root_ / name);
        if (r.status == 0 && !std::filesystem::exists(root_ / name + "/" + upper + ".OVR"))
            r = {1, "tarvo-build wrote no " + upper + ".OVR: " + r.out};
        return built_.emplace(name, r).first->second;
    }

    TempDir root_;
    std::map<std::string, ProgramResult> built_;
};

// tarvo-run in `work` with `args` (quoted already), its swap file in `swap`.
inline ProgramResult runTarvo(const TempDir& work, const TempDir& swap, const std::string& args) {
    return runCommand("VMPATH=" + shellQuote(swap.path()) + " " +
                          shellQuote(std::string(TARVO_BIN_DIR) + "/tarvo-run") + " " + args,
                      work.path());
}

// The application `app` in `work` run headless with the keys `keys`; its
// output ends with the last screen.
inline ProgramResult runHeadless(const TempDir& work, const TempDir& swap, const std::string& app,
                                 const std::string& keys) {
    return runTarvo(work, swap, "--headless --dump-screen --keys " + shellQuote(keys) + " " + app);
}

// A test with a working directory of its own and a swap directory for the
// runs in it.
class ExampleRun : public ::testing::Test {
  protected:
    // The example NAME copied into the working directory (a fatal failure
    // when it cannot be compiled).
    void install(const std::string& name) {
        ProgramResult r = CompiledExamples::shared().install(name, work.path());
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // The last screen of a headless run, one string per row (trailing
    // blanks cut); the run must end normally.
    std::vector<std::string> screenAfter(const std::string& app, const std::string& keys) {
        ProgramResult r = runHeadless(work, swap, app, keys);
        EXPECT_EQ(r.status, 0) << r.out;
        return screenRows(r.out);
    }
    // Worksheet row `row` as the screen shows it from the top of the sheet
    // (row 1 on screen row 5).
    static const std::string& sheetRow(const std::vector<std::string>& screen, int row) {
        return screen[size_t(4 + row - 1)];
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    TempDir work, swap;
};

}  // namespace tarvo::testing
