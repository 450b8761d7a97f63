// Starting another application from the File menu: the file prompt asks for
// it, a name that does not work leaves the running one as it was, and the
// chosen one starts in the same process from its own data file.
#include <gtest/gtest.h>

#include "support/example_apps.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

class RestartRun : public ExampleRun {
  protected:
    void SetUp() override {
        install("loan");
        install("stock");
    }
    ProgramResult run(const std::string& keys) { return runHeadless(work, swap, "LOAN", keys); }
};

TEST_F(RestartRun, AnotherApplicationStartsInPlaceOfThisOne) {
    const struct {
        const char* keys;
        const char* shown;
        const char* notShown;
    } cases[] = {
        {"/FPstock~", "STOCK ON HAND", "LOAN CALCULATOR"},
        // The change made before is gone with the old application: LOAN
        // starts again from its data file.
        {"{DOWN 2}{RIGHT}20000~/FPstock~/FPloan~", "$10,000.00", "STOCK ON HAND"},
        {"/FPnope~", "File not found: C:\\", "STOCK ON HAND"},
        {"/FP{ESC}{DOWN}", "A2:", "STOCK ON HAND"},
    };
    work.write("BAD.OVR", "not an application");
    for (const auto& c : cases) {
        auto r = run(c.keys);
        EXPECT_EQ(r.status, 0) << c.keys;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.keys << "\n" << r.out;
        EXPECT_EQ(r.out.find(c.notShown), std::string::npos) << c.keys << "\n" << r.out;
    }
    // The damaged file's message over the application still running.
    auto r = run("/FPbad~");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Found Improper Version of C:\\"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Principal          $10,000.00"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tarvo
