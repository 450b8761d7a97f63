/*
 * Keeps a copy of each presented screen and a count, without drawing anything.
 */
#include "platform/screen_backend.h"

namespace tarvo {

void HeadlessBackend::present(const VideoMemory& video) {
    shown_ = video;
    ++presents_;
}

std::unique_ptr<HeadlessBackend> makeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

}  // namespace tarvo
