// Application sources (TOML) through tarvo-build's compiler and, when they
// build, through the writer of the application file.
#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvo::fuzz::Input in(data, size);
    std::string source(in.rest());
    tarvo::BuildResult r = tarvo::buildApplicationSource(source);
    if (!r.ok) return 0;
    tarvo::ByteVector bytes;
    std::string error;
    (void)tarvo::writeApplication(r.app, bytes, error);
    return 0;
}
