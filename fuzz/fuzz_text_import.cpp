// Text files as the import reads them: host bytes to code page 437, the
// lines, each line's numbers and quoted texts, and the data parse of the
// lines under a format line made from the first one.
#include "data/parse_format.h"
#include "fuzz_input.h"
#include "interchange/text_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvo;
    fuzz::Input in(data, size);
    const std::vector<std::string> lines = textImportLines(hostTextToCp437(in.rest()));
    const WordTests tests{
        [](std::string_view w) { return w.size() % 3 == 0; },
        [](std::string_view w) { return w.size() % 5 == 0; },
        [](std::string_view w) { return !w.empty() && w[0] >= '0' && w[0] <= '9'; }};
    const std::string format = lines.empty() ? std::string() : makeFormatLine(lines[0], tests);
    fuzz::require(validFormatLine(format));
    for (const std::string& line : lines) {
        fuzz::require(line.size() <= kTextLineLimit);
        for (char c : line) fuzz::require(static_cast<unsigned char>(c) >= 32);
        size_t taken = 0;
        for (const TextToken& t : numbersAndTexts(line)) taken += t.text.size();
        fuzz::require(taken <= line.size());
        for (size_t at = 0; at < line.size(); ++at)
            fuzz::require(numberTokenLength(std::string_view(line).substr(at)) <= line.size() - at);
        size_t fieldText = 0;
        for (const ParseField& f : splitDataLine(format, line)) fieldText += f.text.size();
        fuzz::require(fieldText <= line.size());
    }
    return 0;
}
