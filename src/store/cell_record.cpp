#include "store/cell_record.h"

namespace tarvo {

namespace {
// Prefix characters by alignment (0x00 .. 0x40 in steps of 0x10).
constexpr char kPrefixes[] = {'\'', '"', '^', '\\', '|'};
}  // namespace

char labelPrefix(uint16_t flags) {
    int a = (flags & CellFlags::kAlignMask) >> 4;
    return a < 5 ? kPrefixes[a] : '\'';
}

int alignmentOfPrefix(char c) {
    for (int i = 0; i < 5; ++i)
        if (kPrefixes[i] == c) return i << 4;
    return -1;
}

}  // namespace tarvo
