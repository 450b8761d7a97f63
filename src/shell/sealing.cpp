/*
 * Turns a password into its stored 20-byte form and back, and derives from it the one-byte key
 * that seals worksheet files. Checking an answer does not unscramble anything: the answer is
 * scrambled the same way and the two stored forms are compared. The key takes the other path, from
 * the stored form through the clear text to a sum. No state is kept between calls, so a password
 * has to be read with the table it was scrambled with.
 */
#include "shell/sealing.h"

#include "core/ascii.h"

namespace tarvo {

namespace {

uint8_t upper(uint8_t c) {
    return static_cast<uint8_t>(upperCase(static_cast<char>(c)));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const PasswordTable& defaultPasswordTable() {
    // Any fixed bytes serve; these are ours. Changing them makes every
    // application built before unable to match its password or open its
    // sealed files.
    static constexpr PasswordTable kTable = {0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x48, 0xB6,
                                             0x0D, 0x7F, 0xE2, 0x34, 0xA9, 0x6C, 0x15,
                                             0xD8, 0x83, 0x4B, 0xF0, 0x27, 0x9E};
    return kTable;
}

std::optional<PasswordTable> parsePasswordTable(std::string_view text) {
    PasswordTable table{};
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // A lone last digit or a 21st byte stops here, before table[n++] could write past the
        // array.
        if (i + 1 >= text.size() || n == kPasswordBytes) return std::nullopt;
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        table[n++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    if (n != kPasswordBytes) return std::nullopt;
    return table;
}

std::string formatPasswordTable(const PasswordTable& table) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : table) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

StoredPassword scramblePassword(std::string_view password, const PasswordTable& table) {
    StoredPassword out;
    for (size_t i = 0; i < kPasswordBytes; ++i) {
        // With a table byte of 0x0F, 'a' becomes 'A' (0x41) and is stored as 0x4E; past the end of
        // the password a blank is scrambled instead.
        uint8_t c = i < password.size() ? upper(static_cast<uint8_t>(password[i])) : ' ';
        out[i] = c ^ table[i];
    }
    return out;
}

std::string unscramblePassword(std::span<const uint8_t, kPasswordBytes> stored,
                               const PasswordTable& table) {
    std::string clear(kPasswordBytes, ' ');
    for (size_t i = 0; i < kPasswordBytes; ++i) clear[i] = static_cast<char>(stored[i] ^ table[i]);
    size_t end = clear.find_last_not_of(' ');
    clear.resize(end == std::string::npos ? 0 : end + 1);
    return clear;
}

bool passwordMatches(std::string_view answer, std::span<const uint8_t, kPasswordBytes> stored,
                     const PasswordTable& table) {
    // Scrambling cuts at 20 characters, so without this test a longer answer would match on its
    // first 20 alone.
    if (answer.size() > kPasswordBytes) return false;
    StoredPassword typed = scramblePassword(answer, table);
    for (size_t i = 0; i < kPasswordBytes; ++i) {
        if (typed[i] != stored[i]) return false;
    }
    return true;
}

std::optional<uint8_t> sealingKeyFor(std::string_view password) {
    if (password.empty()) return std::nullopt;
    // An 8-bit running sum; the exchange of the working word's bytes only
    // moves it to the byte the XOR takes.
    uint8_t sum = 0;
    // The sum wraps at 256: "ZZZ" is 3 * 90 = 270, which gives 14. Case counts, so a key worked
    // out from lower-case text differs from that of the upper-cased stored password.
    for (char c : password) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum;
}

std::optional<uint8_t> sealingKey(const ApplicationSettings& app, const PasswordTable& table) {
    auto stored = app.get(settings::sealingPassword);
    return sealingKeyFor(unscramblePassword(
        std::span<const uint8_t, kPasswordBytes>(stored.data(), kPasswordBytes), table));
}

void sealBytes(std::span<uint8_t> bytes, uint8_t key) {
    for (auto& b : bytes) b ^= key;
}

PasswordTable passwordTableSetting(const std::optional<std::string>& value, bool* valid) {
    if (valid) *valid = true;
    // Only an absent value counts as unset. An empty string is a set value without 20 bytes, so it
    // clears `valid`.
    if (!value) return defaultPasswordTable();
    if (auto table = parsePasswordTable(*value)) return *table;
    if (valid) *valid = false;
    return defaultPasswordTable();
}

}  // namespace tarvo
