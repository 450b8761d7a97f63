// The texts an application puts in place of the system's own screen lines
// (window titles, bottom lines, panel lines, the mode indicator): twelve
// slots of at most 82 characters, kept as one block of 83-byte records. An
// empty slot is not set. Expand text turns a slot into the line it shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarvo {

namespace slot {
inline constexpr int kWindow1Title = 1;
inline constexpr int kWindow2Title = 2;
inline constexpr int kAltBottom = 3;
inline constexpr int kCtrlBottom = 4;
inline constexpr int kBottom = 5;
inline constexpr int kPanel1 = 7;
inline constexpr int kPanel2 = 8;
inline constexpr int kPanel3 = 9;
inline constexpr int kShiftBottom = 10;
inline constexpr int kIndicator = 11;
}  // namespace slot

class TextSlots {
  public:
    static constexpr int kSlots = 12;  // 0..11; slot 0 and 6 are unused
    static constexpr int kSlotBytes = 83;
    static constexpr int kTextLimit = 82;

    // Texts longer than 82 characters are cut; a slot outside 0..11 is
    // ignored.
    void set(int slot, std::string_view text);
    void clear(int slot) { set(slot, {}); }
    std::string_view text(int slot) const;
    bool isSet(int slot) const { return !text(slot).empty(); }

    std::array<std::uint8_t, kSlots * kSlotBytes>& bytes() { return bytes_; }

  private:
    std::array<std::uint8_t, kSlots * kSlotBytes> bytes_{};
};

// The substitutions of an application line: an enclosing pair of double
// quotes removed, "#" the page number, "@" today's date as DD-Mon-YY, then
// up to three parts split at "|": left-aligned, centred and right-aligned in
// `width`. The result is exactly `width` characters.
std::string expandText(std::string_view text, int width, int pageNumber, const DateTime& today);

}  // namespace tarvo
