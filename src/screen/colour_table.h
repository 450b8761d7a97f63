// The 32 colour attributes every drawing routine addresses by index, and the
// three stored sets they are chosen from (colour, monochrome on a colour
// adapter, monochrome). A set is 34 bytes: 32 attributes and two zero bytes,
// the form the settings record and VID files keep.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarvo {

// Roles of the table's entries.
namespace colour {
inline constexpr int kNormal = 0;  // worksheet text, cleared areas
inline constexpr int kUnprotected = 1;
inline constexpr int kPointer = 2;
inline constexpr int kPointerUnprotected = 3;
inline constexpr int kHighlight = 4;  // current line of the colour picker
inline constexpr int kPanel = 5;
inline constexpr int kPanelSecond = 6;
inline constexpr int kBorder = 7;
inline constexpr int kStatus = 8;
inline constexpr int kIndicator = 9;
inline constexpr int kWait = 11;  // WAIT indicator and error messages
inline constexpr int kPickerList = 12;
inline constexpr int kEntryMade = 14;
inline constexpr int kFormatMarked = 15;
inline constexpr int kInputMarked = 16;
inline constexpr int kRowTenThousands = 17;
inline constexpr int kOpeningMessage = 18;
inline constexpr int kMouseArrows = 30;
inline constexpr int kEntries = 32;
}  // namespace colour

inline constexpr int kColourSetBytes = 34;
inline constexpr int kVidFileBytes = 3 * kColourSetBytes;

enum class ColourSet : int { kColour = 0, kMonochromeOnColour = 1, kMonochrome = 2 };

class ColourTable {
  public:
    // An index outside 0..31 reads as entry 0.
    std::uint8_t operator[](int index) const {
        return index >= 0 && index < colour::kEntries ? entries_[index] : entries_[0];
    }
    void set(int index, std::uint8_t attribute) {
        if (index >= 0 && index < colour::kEntries) entries_[index] = attribute;
    }
    // The 34-byte form (32 attributes, two zero bytes).
    std::array<std::uint8_t, kColourSetBytes> bytes() const;
    void setBytes(std::span<const std::uint8_t, kColourSetBytes> set);

    friend bool operator==(const ColourTable&, const ColourTable&) = default;

  private:
    std::array<std::uint8_t, colour::kEntries> entries_{};
};

// The three stored sets, one after the other, as a VID file holds them.
class StoredColourSets {
  public:
    // The built-in defaults of all three sets.
    static StoredColourSets defaults();
    static StoredColourSets fromBytes(std::span<const std::uint8_t, kVidFileBytes> bytes);

    ColourTable table(ColourSet set) const;
    // Copies `table` over one stored set (the two trailing bytes stay zero).
    void store(ColourSet set, const ColourTable& table);

    std::span<const std::uint8_t, kVidFileBytes> bytes() const { return bytes_; }

    friend bool operator==(const StoredColourSets&, const StoredColourSets&) = default;

  private:
    std::array<std::uint8_t, kVidFileBytes> bytes_{};
};

}  // namespace tarvo
