// Keystrokes written the way macros write them, for key scripts given on the
// command line or in a file: characters stand for themselves, `~` is Enter,
// `{NAME}` is a named key and `{NAME n}` repeats a key that allows it n times
// (0 to 32000). `{{}` and `{~}` are the characters themselves, `{}` is
// nothing, `{;text}` is a comment. Names are the macro language's key names,
// in any case; a script may also press keys no macro names: {ALT-A} to
// {ALT-Z}, {F1} to {F12}, and {SHIFT-F1}, {CTRL-F1}, {ALT-F1} and so on.
// Line breaks are ignored, so a script file may be split into
// lines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace tarvo {

struct KeyNameEntry {
    std::string_view name;  // upper case
    KeyCode code;
    bool repeatAllowed;
};

// The key names of the macro language, sorted by name in byte order.
std::span<const KeyNameEntry> keyNameTable();

// Finds a key name without regard to case.
const KeyNameEntry* findKeyName(std::string_view name);

struct KeySyntaxError {
    int position = 0;  // 1-based, in characters of the script
    std::string message;
    // "MESSAGE at character N"
    std::string describe() const;
};

struct KeySyntaxResult {
    std::vector<KeyCode> keys;
    std::optional<KeySyntaxError> error;  // keys is empty when set
    bool ok() const { return !error.has_value(); }
};

// `text` is UTF-8; characters are turned into their code page 437 codes.
KeySyntaxResult parseKeySyntax(std::string_view text);

}  // namespace tarvo
