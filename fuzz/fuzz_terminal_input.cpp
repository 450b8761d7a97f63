// The bytes a terminal sends, decoded into keystrokes, mouse reports and the
// Scroll Lock toggle; fed in pieces as a terminal delivers them. The same
// bytes as the answer to the graphics query: what is not the answer is kept.
#include "fuzz_input.h"
#include "platform/terminal.h"
#include "platform/terminal_pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvo::fuzz::Input in(data, size);
    tarvo::TerminalInputDecoder decoder;
    const uint8_t piece = in.byte() % 16 + 1;
    std::string_view bytes = in.rest();
    for (size_t at = 0; at < bytes.size(); at += piece) {
        decoder.feed(bytes.substr(at, piece));
        while (decoder.next(false)) {
        }
    }
    // Once the input is idle everything pending comes out.
    while (decoder.next(true)) {
    }
    tarvo::fuzz::require(!decoder.pending());
    const tarvo::PictureReply reply = tarvo::parsePictureReply(bytes);
    tarvo::fuzz::require(reply.other.size() <= bytes.size());
    tarvo::fuzz::require(!reply.complete || bytes.find("\x1b[?") != std::string_view::npos);
    return 0;
}
