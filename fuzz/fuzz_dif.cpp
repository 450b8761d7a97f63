// DIF files as the import reads them: host bytes to code page 437, the
// header, then every item up to EOD or the first fault.
#include <cmath>

#include "fuzz_input.h"
#include "interchange/dif.h"
#include "interchange/text_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvo;
    fuzz::Input in(data, size);
    const std::string text = hostTextToCp437(in.rest());
    DifReader reader(text);
    if (reader.readHeader() != DifStatus::kOk) return 0;
    DifReader::Item item;
    size_t items = 0;
    while (reader.next(item)) {
        // Every item takes at least two lines of the file.
        fuzz::require(++items <= text.size() / 2 + 1);
        if (item.kind != DifReader::Item::Kind::kValue) continue;
        fuzz::require(item.value.text.size() <= kDifLineLimit);
        if (item.value.kind == DifValue::Kind::kNumber)
            fuzz::require(std::isfinite(item.value.number));
    }
    return 0;
}
