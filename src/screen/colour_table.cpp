/*
 * Converts between the 32-entry table that drawing code indexes and the packed 34-byte sets that
 * stand back to back in one 102-byte array. Set n starts at byte 34 * n, and the built-in
 * defaults, reading and storing all reach their set by that offset.
 */
#include "screen/colour_table.h"

#include <algorithm>

namespace tarvo {

namespace {

constexpr std::array<std::uint8_t, colour::kEntries> kColourDefaults = {
    0x17, 0x1F, 0x31, 0x3F, 0x07, 0x71, 0x71, 0x31, 0x71, 0x47, 0x74, 0xCF, 0x70, 0x71, 0x1E, 0x1C,
    0x13, 0x3F, 0xCF, 0x70, 0x74, 0x07, 0x07, 0x0E, 0x30, 0x17, 0x3E, 0x1E, 0x07, 0x0E, 0x30, 0x3E};

constexpr std::array<std::uint8_t, colour::kEntries> kMonochromeDefaults = {
    0x05, 0x0F, 0x70, 0x70, 0x07, 0x70, 0x70, 0x70, 0x70, 0x70, 0x74, 0xF0, 0x70, 0x70, 0x8F, 0x0F,
    0x0F, 0x74, 0xF0, 0x70, 0x74, 0x07, 0x17, 0x08, 0x30, 0x18, 0x3E, 0x1E, 0x08, 0x0E, 0x70, 0x08};

}  // namespace

std::array<std::uint8_t, kColourSetBytes> ColourTable::bytes() const {
    // Starting from zeros and copying 32 bytes is what makes the two trailing bytes zero.
    std::array<std::uint8_t, kColourSetBytes> out{};
    std::copy(entries_.begin(), entries_.end(), out.begin());
    return out;
}

void ColourTable::setBytes(std::span<const std::uint8_t, kColourSetBytes> set) {
    std::copy_n(set.begin(), colour::kEntries, entries_.begin());
}

StoredColourSets StoredColourSets::defaults() {
    StoredColourSets sets;
    // Fills 32 of the set's 34 bytes; the other two keep the zeros `sets` began with. kMonochrome,
    // for example, fills bytes 68 to 99.
    auto place = [&](ColourSet set, const std::array<std::uint8_t, colour::kEntries>& values) {
        std::copy(values.begin(), values.end(),
                  sets.bytes_.begin() + static_cast<int>(set) * kColourSetBytes);
    };
    place(ColourSet::kColour, kColourDefaults);
    place(ColourSet::kMonochromeOnColour, kMonochromeDefaults);
    place(ColourSet::kMonochrome, kMonochromeDefaults);
    return sets;
}

StoredColourSets StoredColourSets::fromBytes(std::span<const std::uint8_t, kVidFileBytes> bytes) {
    StoredColourSets sets;
    // Trailing bytes are taken as they come, so two objects whose tables are all equal can still
    // compare unequal.
    std::copy(bytes.begin(), bytes.end(), sets.bytes_.begin());
    return sets;
}

ColourTable StoredColourSets::table(ColourSet set) const {
    ColourTable table;
    table.setBytes(std::span<const std::uint8_t, kColourSetBytes>(
        bytes_.data() + static_cast<int>(set) * kColourSetBytes, kColourSetBytes));
    return table;
}

void StoredColourSets::store(ColourSet set, const ColourTable& table) {
    auto b = table.bytes();
    std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<int>(set) * kColourSetBytes);
}

}  // namespace tarvo
