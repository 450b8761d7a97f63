// Key scripts in the macro key syntax (--keys, --keys-file).
#include "fuzz_input.h"
#include "platform/key_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvo::fuzz::Input in(data, size);
    tarvo::KeySyntaxResult r = tarvo::parseKeySyntax(in.rest());
    if (r.error) {
        tarvo::fuzz::require(r.keys.empty());
        (void)r.error->describe();
    }
    return 0;
}
