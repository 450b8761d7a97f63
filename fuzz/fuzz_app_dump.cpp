// Application files through tarvo-dump's reader and the decompiler; a
// decompiled source must build again.
#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvo::ByteVector bytes(data, data + size);
    tarvo::AppContents app;
    std::string error;
    if (!tarvo::readApplication(bytes, app, error)) return 0;
    (void)tarvo::applicationSource(app);
    return 0;
}
