// Application files through the runtime's loader: open and trailer, the
// LZW sections (resources, catalogue, settings, title, worksheet, code).
#include "fuzz_input.h"
#include "shell/loader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tarvo::testing::LoaderHarness harness;
    harness.write("APP.OVR", std::vector<uint8_t>(data, data + size));
    try {
        (void)harness.load();
    } catch (const tarvo::ProgramExit&) {
        // A fatal load failure ends the program: a normal outcome here.
    }
    harness.release();
    return 0;
}
