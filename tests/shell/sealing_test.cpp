/*
 * Checks how a password is stored with an application and turned into the one-byte key that seals
 * file bytes. Storing upper-cases the password, pads it with blanks and XORs it with a table.
 * Reading it back, comparing an answer and deriving the key must use that same table, so a second
 * table stands beside the default one to show that a mismatch fails.
 */
#include "shell/sealing.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The twenty entries rise by 7 from 0x30 to 0xB5 (48 + 7 * 19 = 181), so none overflows a byte.
// PasswordTableSetting spells out the same values in hex; change both together.
PasswordTable otherTable() {
    PasswordTable t;
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(0x30 + 7 * i);
    return t;
}

TEST(SealingTest, StoredPasswordIsScrambledBlankPaddedAndUpperCase) {
    const auto& table = defaultPasswordTable();
    StoredPassword stored = scramblePassword("secret", table);
    for (size_t i = 0; i < kPasswordBytes; ++i) {
        uint8_t clear = i < 6 ? static_cast<uint8_t>("SECRET"[i]) : ' ';
        EXPECT_EQ(stored[i], clear ^ table[i]) << i;
    }
    EXPECT_EQ(unscramblePassword(stored, table), "SECRET");
    // With another table the stored bytes differ and do not read back.
    StoredPassword other = scramblePassword("secret", otherTable());
    EXPECT_NE(other, stored);
    EXPECT_NE(unscramblePassword(other, table), "SECRET");
    EXPECT_EQ(unscramblePassword(other, otherTable()), "SECRET");
}

TEST(SealingTest, AnswersMatchInEitherCase) {
    const auto& table = defaultPasswordTable();
    StoredPassword stored = scramblePassword("OPEN SESAME", table);
    // Trailing blanks merge with the padding and match. The last answer has its x beyond the
    // twenty table bytes, so cutting an answer to the field length before comparing would wrongly
    // accept it.
    struct Case {
        const char* answer;
        bool matches;
    } cases[] = {
        {"open sesame", true},
        {"OPEN SESAME", true},
        {"Open Sesame   ", true},
        {"open", false},
        {"", false},
        {"open sesame!", false},
        {"open sesame                 x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passwordMatches(c.answer, stored, table), c.matches) << c.answer;
    }
    EXPECT_FALSE(passwordMatches("open sesame", stored, otherTable()));
}

TEST(SealingTest, KeyIsTheRunningByteSumOfThePassword) {
    // No password means no key, which differs from a key of 0. Twenty Z's sum to 1800, or 0x708,
    // and leave 0x08.
    struct Case {
        std::string password;
        std::optional<uint8_t> key;
    } cases[] = {
        {"", std::nullopt},
        {"A", 0x41},
        {"AB", 0x83},
        {"\xFF\xFF", 0xFE},  // the sum wraps at 8 bits
        {std::string(20, 'Z'), static_cast<uint8_t>(20 * 'Z')},
    };
    for (const auto& c : cases) EXPECT_EQ(sealingKeyFor(c.password), c.key) << c.password;
}

TEST(SealingTest, ApplicationKeyComesFromItsStoredPassword) {
    ApplicationSettings app;
    // A view into the settings: copying into it changes what sealingKey reads.
    auto field = app.span(settings::sealingPassword);
    // No password: blanks only, once unscrambled.
    StoredPassword none = scramblePassword("", defaultPasswordTable());
    std::copy(none.begin(), none.end(), field.begin());
    EXPECT_EQ(sealingKey(app, defaultPasswordTable()), std::nullopt);

    StoredPassword stored = scramblePassword("ledger", otherTable());
    std::copy(stored.begin(), stored.end(), field.begin());
    EXPECT_EQ(sealingKey(app, otherTable()), sealingKeyFor("LEDGER"));
    EXPECT_NE(sealingKey(app, defaultPasswordTable()), sealingKeyFor("LEDGER"));
}

TEST(SealingTest, PasswordTableSetting) {
    const auto& table = defaultPasswordTable();
    EXPECT_EQ(parsePasswordTable(formatPasswordTable(table)), table);
    auto spaced = parsePasswordTable("30 37 3e 45 4c 53 5a 61 68 6f 76 7d 84 8b 92 99 a0 a7 ae b5");
    EXPECT_EQ(spaced, otherTable());
    // Too short, too long by one byte, not hex, and a blank that splits the two digits of a byte.
    const std::string bad[] = {"", "00", std::string(42, '0'), "zz" + std::string(38, '0'),
                               "0 " + std::string(39, '0')};
    for (const auto& text : bad) EXPECT_EQ(parsePasswordTable(text), std::nullopt) << text;
}

TEST(SealingTest, SealingTwiceGivesTheBytesBack) {
    std::vector<uint8_t> bytes = {0x00, 0x10, 0xFF, 0x7A};
    auto original = bytes;
    // Sealing is an XOR with the key: 0xFF ^ 0x83 is 0x7C.
    sealBytes(bytes, 0x83);
    EXPECT_EQ(bytes[0], 0x83);
    EXPECT_EQ(bytes[2], 0x7C);
    sealBytes(bytes, 0x83);
    EXPECT_EQ(bytes, original);
}

}  // namespace
}  // namespace tarvo
