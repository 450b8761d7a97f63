// A Reporter for unit tests: records every message and turns fatalExit into
// a ProgramExit the test can expect.
#pragma once

#include <string>
#include <vector>

#include "core/reporter.h"

namespace tarvo::testing {

class RecordingReporter : public Reporter {
  public:
    struct Shown {
        int number;
        std::string detail;
    };
    std::vector<Shown> shown;
    int fatalExits = 0;

    void showMessage(int number, std::string_view detail = {}) override {
        shown.push_back({number, std::string(detail)});
    }
    [[noreturn]] void fatalInternal(std::string_view source, int line) override {
        shown.push_back({381, std::string(source) + " " + std::to_string(line)});
        ++fatalExits;
        throw ProgramExit{0};
    }
    [[noreturn]] void fatalExit() override {
        ++fatalExits;
        throw ProgramExit{0};
    }
    int lastNumber() const { return shown.empty() ? 0 : shown.back().number; }
};

}  // namespace tarvo::testing
