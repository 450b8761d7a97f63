// The application password and the sealing key of worksheet files.
//
// The application file keeps its password scrambled: each of its 20 bytes
// (the password blank-padded) XORed with the byte at the same place of a
// 20-byte table. The table is a setting shared by the compiler, which
// scrambles, and the runtime, which unscrambles; both take the default below
// unless configured otherwise, and an application only opens with the table
// it was built with.
//
// A sealed worksheet file XORs its record bytes with a one-byte key: the
// running 8-bit sum of the password's characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_layout.h"

namespace tarvo {

inline constexpr size_t kPasswordBytes = 20;
static_assert(kPasswordBytes == settings::sealingPassword.size);

using PasswordTable = std::array<uint8_t, kPasswordBytes>;
using StoredPassword = std::array<uint8_t, kPasswordBytes>;

// The table every program uses unless it is configured with another one.
const PasswordTable& defaultPasswordTable();
// A table written as 40 hexadecimal digits (blanks allowed between bytes);
// nothing when the text is not exactly 20 bytes of hexadecimal.
std::optional<PasswordTable> parsePasswordTable(std::string_view text);
std::string formatPasswordTable(const PasswordTable& table);
// The table a program runs with: TARVO_PASSWORD_TABLE (40 hexadecimal digits)
// when it is set, else the default. `valid` tells whether a set value could
// be read; an unreadable one falls back to the default.
PasswordTable passwordTableSetting(const std::optional<std::string>& value, bool* valid = nullptr);
inline constexpr const char* kPasswordTableVariable = "TARVO_PASSWORD_TABLE";

// The stored form of a password: upper-cased (a-z), blank-padded to 20 bytes
// (longer ones are cut), scrambled. Upper case, so that an answer typed in
// either case matches.
StoredPassword scramblePassword(std::string_view password, const PasswordTable& table);
// The clear password of a stored one, trailing blanks removed.
std::string unscramblePassword(std::span<const uint8_t, kPasswordBytes> stored,
                               const PasswordTable& table);
// Whether a typed answer is the stored password (compared in upper case).
bool passwordMatches(std::string_view answer, std::span<const uint8_t, kPasswordBytes> stored,
                     const PasswordTable& table);

// The sealing key of a clear password; nothing when it is empty (files are
// then not sealed).
std::optional<uint8_t> sealingKeyFor(std::string_view password);
// The sealing key of the application: from its stored password.
std::optional<uint8_t> sealingKey(const ApplicationSettings& app, const PasswordTable& table);

// Seals or unseals bytes in place (the same operation).
void sealBytes(std::span<uint8_t> bytes, uint8_t key);

}  // namespace tarvo
