/*
 * Checks the way from a raw keystroke, a scan code paired with a character, to a key code, and the
 * way back through keystrokeForKey(). The first tests hand keystrokes straight to translate(),
 * with an empty script as the source. The later ones let a script feed waitForInput(), readKey()
 * and waitForKey(). Translation also updates the break state, so the order in which keys are read
 * decides what breakPending() shows.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/key_syntax.h"

namespace tarvo {
namespace {

struct TranslateCase {
    BiosKeystroke keystroke;
    KeyCode code;
    // Goes together with code 0: a refused keystroke gives no key and one beep.
    bool beeps;
};

class Translate : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(Translate, GivesTheKeyCode) {
    ScriptedKeystrokes none;
    Keyboard keyboard(none);
    int beeps = 0;
    keyboard.setBeep([&] { ++beeps; });
    EXPECT_EQ(keyboard.translate(GetParam().keystroke), GetParam().code);
    EXPECT_EQ(beeps, GetParam().beeps ? 1 : 0);
}

// With a character of 0 or 0xE0 the scan code names the key, as a rule by adding 400: 0x3B is 59
// and gives 459. Ctrl-Left, Ctrl-Right and Shift-Tab are mapped separately. With scan code 0 the
// character itself is the key, so 225 passes, but 0xE0 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Translate,
    ::testing::Values(TranslateCase{{0x1E, 'a'}, 'a', false}, TranslateCase{{0x0E, 8}, 8, false},
                      TranslateCase{{0x0F, 9}, 9, false}, TranslateCase{{0x1C, 13}, 13, false},
                      TranslateCase{{0x01, 27}, 27, false},
                      TranslateCase{{0x3B, 0}, 459, false},     // F1
                      TranslateCase{{0x48, 0xE0}, 472, false},  // grey Up
                      TranslateCase{{0x48, 0}, 472, false},     // keypad Up
                      TranslateCase{{0x73, 0}, 415, false},     // Ctrl-Left as Shift-Tab
                      TranslateCase{{0x74, 0xE0}, 9, false},    // Ctrl-Right as Tab
                      TranslateCase{{0x0F, 0}, 415, false},     // Shift-Tab
                      TranslateCase{{0x8C, 0}, 540, false},     // Alt-F12
                      TranslateCase{{0, 225}, 225, false},      // Alt-numpad 225
                      TranslateCase{{0, 0xE0}, 0, true},        // Alt-numpad 224
                      TranslateCase{{0x1E, 1}, 0, true},        // Ctrl-A
                      TranslateCase{{0x1C, 10}, 0, true},       // Ctrl-Enter
                      TranslateCase{{0x2E, 3}, 3, false}));     // Ctrl-C

// The scan code a typed character carries is the key of a US layout that
// types it, shifted or not; control characters come from their keys too.
TEST(Keyboard, CharactersCarryTheirKeysScanCode) {
    struct Case {
        KeyCode character;
        std::uint8_t scanCode;
    };
    const Case cases[] = {
        {'q', 0x10},  {'P', 0x19},  {'a', 0x1E}, {'L', 0x26}, {'z', 0x2C}, {'M', 0x32}, {'1', 0x02},
        {'9', 0x0A},  {'0', 0x0B},  {'!', 0x02}, {')', 0x0B}, {'^', 0x07}, {'-', 0x0C}, {'_', 0x0C},
        {'+', 0x0D},  {'{', 0x1A},  {']', 0x1B}, {':', 0x27}, {'"', 0x28}, {'~', 0x29}, {'`', 0x29},
        {'|', 0x2B},  {'\\', 0x2B}, {'<', 0x33}, {'>', 0x34}, {'?', 0x35}, {' ', 0x39}, {127, 0x0E},
        {8, 0x0E},    {9, 0x0F},    {13, 0x1C},  {10, 0x1C},  {1, 0x1E},  // Ctrl-A
        {0x1C, 0x2B},                                                     // Ctrl-backslash
        {0x1E, 0x07},                                                     // Ctrl-^
        {0x1B, 0x01},                                                     // Escape has its own key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.character));
        BiosKeystroke k = keystrokeForKey(c.character);
        EXPECT_EQ(k.scanCode, c.scanCode);
        EXPECT_EQ(k.character, std::uint8_t(c.character));
    }
    // Scan code 0 is also how a character typed on the Alt-numpad arrives, which lets such
    // characters survive the round trip through translate().
    EXPECT_EQ(keystrokeForKey(KeyCode(0x80)).scanCode, 0);  // no key types it
}

TEST(Keyboard, BreakPendingFollowsTheKeys) {
    ScriptedKeystrokes none;
    Keyboard keyboard(none);
    // Starts from -1, the value pollBreakInterrupt() leaves, to show that translating the break
    // itself turns it into 1. The ordinary 'a' that follows resets it to 0.
    keyboard.setBreakPending(-1);
    EXPECT_EQ(keyboard.translate({0, 0}), 3);  // Ctrl-Break word
    EXPECT_EQ(keyboard.breakPending(), 1);
    EXPECT_EQ(keyboard.translate({0x1E, 'a'}), 'a');
    EXPECT_EQ(keyboard.breakPending(), 0);
    EXPECT_EQ(keyboard.translate({0x2E, 3}), 3);  // Ctrl-C
    EXPECT_EQ(keyboard.breakPending(), 1);
}

TEST(Keyboard, EscapeOffRefusesEscape) {
    ScriptedKeystrokes none;
    Keyboard keyboard(none);
    int beeps = 0;
    keyboard.setBeep([&] { ++beeps; });
    keyboard.setEscapeDisabled(true);
    // Refused like an unknown key, with 0 and a beep. The same keystroke passes again once the
    // switch is off.
    EXPECT_EQ(keyboard.translate({0x01, 27}), 0);
    EXPECT_EQ(beeps, 1);
    keyboard.setEscapeDisabled(false);
    EXPECT_EQ(keyboard.translate({0x01, 27}), 27);
}

TEST(Keyboard, EveryNamedKeyComesBackThroughItsKeystroke) {
    ScriptedKeystrokes none;
    Keyboard keyboard(none);
    for (const KeyNameEntry& entry : keyNameTable()) {
        if (entry.code == keys::bell) continue;  // not a key
        // The break keyword has a code of its own in scripts, but its keystroke reads back as the
        // break key, so these two differ on purpose.
        const KeyCode expected = entry.code == keys::breakKeyword ? keys::breakKey : entry.code;
        EXPECT_EQ(keyboard.translate(keystrokeForKey(entry.code)), expected) << entry.name;
    }
    for (KeyCode c = 32; c < 256; ++c) {
        // 224 is 0xE0, which translate() refuses when it comes with scan code 0.
        if (c == 224) continue;
        EXPECT_EQ(keyboard.translate(keystrokeForKey(c)), c);
    }
    // These codes are 400 plus the scan code, here 59 to 140. The two left out are 0x73 and 0x74,
    // or 115 and 116.
    for (KeyCode k = 459; k <= 540; ++k) {
        if (k == 515 || k == 516) continue;  // Ctrl-Left/Right scan codes read as 415 and 9
        EXPECT_EQ(keyboard.translate(keystrokeForKey(k)), k);
    }
}

TEST(Keyboard, ScriptedKeysThenEndOfInput) {
    const std::vector<KeyCode> script = {'1', 0, 480, 27};
    ScriptedKeystrokes source(script);
    Keyboard keyboard(source);
    int presents = 0, beeps = 0;
    keyboard.setBeforeWait([&] { ++presents; });
    keyboard.setBeep([&] { ++beeps; });
    EXPECT_EQ(keyboard.waitForKey(), KeyCode{'1'});
    EXPECT_EQ(keyboard.waitForKey(), KeyCode{480});  // the refused 0 was skipped with a beep
    EXPECT_EQ(beeps, 1);
    // 27 is still in the script, yet readKey() does not wait and so reports no key. The next
    // waitForKey() delivers it.
    EXPECT_EQ(keyboard.readKey(), 0);  // a script types only when the program waits
    EXPECT_EQ(keyboard.waitForKey(), KeyCode{27});
    EXPECT_EQ(presents, 0);
    EXPECT_EQ(keyboard.waitForKey(), std::nullopt);
    EXPECT_EQ(presents, 1);  // the screen was shown at the wait the keys ran out at
    // The end of input lasts: asking again gives nullopt once more instead of blocking.
    EXPECT_EQ(keyboard.waitForKey(), std::nullopt);
}

TEST(Keyboard, ScriptedBreakRaisesTheInterruptFirst) {
    const std::vector<KeyCode> script = {'a', keys::breakKeyword, 'b'};
    ScriptedKeystrokes source(script);
    Keyboard keyboard(source);
    // Makes 'a' available without taking it, so the poll below finds an ordinary key in front of
    // the break.
    ASSERT_TRUE(keyboard.waitForInput());
    keyboard.pollBreakInterrupt();
    EXPECT_EQ(keyboard.breakPending(), 0);  // the key typed before the break goes first
    EXPECT_EQ(keyboard.readKey(), 'a');
    // Reading 'a' has moved the break to the front, and the poll notices it without a new wait.
    // From here -1 stands for a break raised but not yet read, and 1 for one that has been read.
    keyboard.pollBreakInterrupt();
    EXPECT_EQ(keyboard.breakPending(), -1);  // at "interrupt time", before the key is read
    ASSERT_TRUE(keyboard.waitForInput());
    EXPECT_EQ(keyboard.readKey(), 3);
    EXPECT_EQ(keyboard.breakPending(), 1);
    ASSERT_TRUE(keyboard.waitForInput());
    EXPECT_EQ(keyboard.readKey(), 'b');
    EXPECT_EQ(keyboard.breakPending(), 0);
}

// Unlike readKey(), which leaves 1 behind after a break, waitForKey() hands over the 3 and resets
// the state to 0.
TEST(Keyboard, WaitForKeyClearsBreakPending) {
    const std::vector<KeyCode> script = {keys::breakKeyword};
    ScriptedKeystrokes source(script);
    Keyboard keyboard(source);
    EXPECT_EQ(keyboard.waitForKey(), KeyCode{3});
    EXPECT_EQ(keyboard.breakPending(), 0);
}

}  // namespace
}  // namespace tarvo
