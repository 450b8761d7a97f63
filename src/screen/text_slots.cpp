/*
 * Holds replacement screen lines in fixed-size, zero-padded records within one byte block, and
 * builds the character line that such a text shows. The two halves share no state: a caller reads
 * a record as a view and passes it to the expansion together with width, page number and date.
 * That view points into the block, so storing a new text in the same slot changes what it shows.
 */
#include "screen/text_slots.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

void TextSlots::set(int slot, std::string_view text) {
    if (slot < 0 || slot >= kSlots) return;
    std::uint8_t* p = bytes_.data() + slot * kSlotBytes;
    // Zeroing the whole record removes the tail of a longer earlier text and leaves the 83rd byte
    // as a terminator.
    std::memset(p, 0, kSlotBytes);
    const size_t n = std::min<size_t>(text.size(), kTextLimit);
    // A NUL inside the text would end the slot early; keep what precedes it.
    const size_t nul = text.substr(0, n).find('\0');
    const size_t kept = nul == std::string_view::npos ? n : nul;
    if (kept > 0) std::memcpy(p, text.data(), kept);
}

std::string_view TextSlots::text(int slot) const {
    if (slot < 0 || slot >= kSlots) return {};
    const char* p = reinterpret_cast<const char*>(bytes_.data() + slot * kSlotBytes);
    return std::string_view(p, strnlen(p, kTextLimit));
}

namespace {

constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

void appendTwoDigits(std::string& out, int n) {
    out += static_cast<char>('0' + (n / 10) % 10);
    out += static_cast<char>('0' + n % 10);
}

std::string dateText(const DateTime& d) {
    std::string out;
    appendTwoDigits(out, d.day);
    out += '-';
    if (d.month >= 1 && d.month <= 12) out.append(kMonths + 3 * (d.month - 1), 3);
    out += '-';
    // Years of the 1900s get two digits and others four: 1987 ends in "-87", 2024 in "-2024".
    if (d.year < 1900 || d.year > 1999) appendTwoDigits(out, (d.year / 100) % 100);
    appendTwoDigits(out, d.year % 100);
    return out;
}

}  // namespace

std::string expandText(std::string_view text, int width, int pageNumber, const DateTime& today) {
    if (width <= 0) return {};
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    std::string expanded;
    const std::string page = std::to_string(pageNumber);
    for (char c : text) {
        if (c == '#') {
            expanded += page;
        } else if (c == '@') {
            expanded += dateText(today);
        } else {
            expanded += c;
        }
    }
    // Splitting follows substitution and stops after two bars, so a third "|" stays in the last
    // part as text.
    std::string_view parts[3];
    int count = 0;
    std::string_view rest = expanded;
    while (count < 2) {
        const size_t bar = rest.find('|');
        if (bar == std::string_view::npos) break;
        parts[count++] = rest.substr(0, bar);
        rest.remove_prefix(bar + 1);
    }
    parts[count++] = rest;

    std::string line(static_cast<size_t>(width), ' ');
    auto place = [&](int at, std::string_view part) {
        for (size_t i = 0; i < part.size(); ++i) {
            const int column = at + static_cast<int>(i);
            if (column >= 0 && column < width) line[static_cast<size_t>(column)] = part[i];
        }
    };
    place(0, parts[0]);
    if (count >= 2) {
        // The middle part is centred, but never over the first.
        const int first = static_cast<int>(parts[0].size());
        const int length = static_cast<int>(parts[1].size());
        // At width 80 a middle part of 10 starts at 40 - 5 = 35, or at 50 after a first part of
        // 50.
        const int at = std::max(width / 2 - length / 2, first);
        place(at, parts[1]);
        if (count == 3) {
            const int end = at + length;
            const int third = static_cast<int>(parts[2].size());
            place(std::max(width - third, end), parts[2]);
        }
    }
    return line;
}

}  // namespace tarvo
