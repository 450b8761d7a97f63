// Scripted keys for the READY tests: key scripts in macro key syntax fed
// through a real keyboard and key reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "input/key_reader.h"
#include "platform/key_syntax.h"
#include "platform/keyboard.h"

namespace tarvo::ready_test {

inline std::vector<KeyCode> keysOf(std::string_view script) {
    KeySyntaxResult r = parseKeySyntax(script);
    EXPECT_TRUE(r.ok()) << script;
    return r.keys;
}

struct ScriptedKeys {
    ScriptedKeystrokes script;
    Keyboard keyboard{script};
    KeyReader reader{keyboard};
    int beeps = 0;

    ScriptedKeys() {
        reader.setBeep([this] { ++beeps; });
    }
    explicit ScriptedKeys(std::string_view keys) : ScriptedKeys() { add(keys); }
    void add(std::string_view keys) { script.add(keysOf(keys)); }
};

}  // namespace tarvo::ready_test
