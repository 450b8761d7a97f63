/*
 * Feeds raw terminal bytes to the decoder and checks the events that come out. The table tests
 * send each event on through the keyboard and compare the final key codes, while the later tests
 * look at the events themselves. Some of those hand the bytes over in pieces, because a sequence
 * can be split between reads. The argument of next() says whether the wait for more bytes is over:
 * false leaves an unfinished sequence held, true forces a decision on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace tarvo {
namespace {

// Calls next(true) until it gives nothing, so a trailing lone escape comes out as a key instead of
// being held.
std::vector<TerminalEvent> decodeAll(std::string_view bytes) {
    TerminalInputDecoder decoder;
    decoder.feed(bytes);
    std::vector<TerminalEvent> events;
    while (auto event = decoder.next(true)) events.push_back(*event);
    // Catches bytes left stuck in the decoder, which the list of events alone would not show.
    EXPECT_FALSE(decoder.pending());
    return events;
}

// What the keyboard makes of the bytes, refusals as 0.
std::vector<KeyCode> keyCodes(std::string_view bytes) {
    // Keystrokes are handed straight to translate(), so the keyboard's own source can stay empty.
    ScriptedKeystrokes none;
    Keyboard keyboard(none);
    std::vector<KeyCode> codes;
    for (const TerminalEvent& event : decodeAll(bytes)) {
        // Mouse and scroll lock events are dropped here, so a table case cannot see them; they
        // have tests of their own below.
        if (event.kind == TerminalEvent::Kind::kKeystroke) {
            codes.push_back(keyboard.translate(event.keystroke));
        }
    }
    return codes;
}

struct KeyCase {
    const char* name;
    // Holds a zero byte only when built with an explicit length, as the ctrl-space case does; a
    // plain literal would end at it.
    std::string bytes;
    std::vector<KeyCode> codes;
};

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, DecodeToTheKeyCodes) {
    EXPECT_EQ(keyCodes(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Many codes are 400 plus the scan code: Up is 400 + 0x48 = 472. Ctrl-Left and Ctrl-Right instead
// share 415 and 9 with shift-tab and tab. The modifier parameter is 1 plus a sum of shift 1, alt 2
// and ctrl 4, so 8 is all three and gives the alt code, and 6 is ctrl with shift and gives the
// ctrl code. A hex digit right after \x1B would join the escape, hence the split literal before
// "a" and the digits written as \x31.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalKeys,
    ::testing::Values(
        KeyCase{"text", "a1/ ~", {'a', '1', '/', ' ', '~'}},
        KeyCase{"utf-8 to code page 437", "\xC3\xA9\xE2\x94\x80", {130, 196}},
        KeyCase{"no code page 437 form", "\xE2\x82\xAC", {0}},
        KeyCase{"alpha is the refused 224", "\xCE\xB1", {0}},
        KeyCase{"invalid utf-8", "\xFFx", {0, 'x'}},
        KeyCase{"enter, tab, backspace", "\r\t\x7F\x08", {13, 9, 8, 8}},
        KeyCase{"ctrl-c is break", "\x03", {3}},
        KeyCase{"other control keys refused", "\x01\x0A\x1A", {0, 0, 0}},
        KeyCase{"escape alone", "\x1B", {27}}, KeyCase{"escape twice", "\x1B\x1B", {27, 27}},
        KeyCase{"arrows", "\x1B[A\x1B[B\x1B[D\x1B[C", {472, 480, 475, 477}},
        KeyCase{"application cursor keys", "\x1BOA\x1BOB\x1BOD\x1BOC", {472, 480, 475, 477}},
        KeyCase{"shift-arrows are arrows", "\x1B[1;2A\x1B[1;2D", {472, 475}},
        KeyCase{"ctrl-left and ctrl-right", "\x1B[1;5D\x1B[1;5C", {415, 9}},
        KeyCase{"ctrl-up and ctrl-down", "\x1B[1;5A\x1B[1;5B", {400 + 0x8D, 400 + 0x91}},
        KeyCase{"alt-arrows", "\x1B[1;3A\x1B[1;3B", {400 + 0x98, 400 + 0xA0}},
        KeyCase{"home and end",
                "\x1B[H\x1B[F\x1BOH\x1BOF\x1B[1~\x1B[4~\x1B[7~\x1B[8~",
                {471, 479, 471, 479, 471, 479, 471, 479}},
        KeyCase{"ctrl-home, ctrl-end", "\x1B[1;5H\x1B[1;5F", {519, 517}},
        KeyCase{"ins, del, pgup, pgdn", "\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {482, 483, 473, 481}},
        KeyCase{"ctrl-pgup, ctrl-pgdn", "\x1B[5;5~\x1B[6;5~", {532, 518}},
        KeyCase{"f1-f4", "\x1BOP\x1BOQ\x1BOR\x1BOS", {459, 460, 461, 462}},
        KeyCase{"f1-f4 other forms",
                "\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[[A\x1B[[E",
                {459, 460, 461, 462, 459, 463}},
        KeyCase{"f5-f12",
                "\x1B[15~\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~\x1B[23~\x1B[24~",
                {463, 464, 465, 466, 467, 468, 533, 534}},
        KeyCase{"shift-f-keys",
                "\x1B[1;2P\x1B[15;2~\x1B[21;2~\x1B[23;2~\x1B[24;2~",
                {484, 488, 493, 535, 536}},
        KeyCase{"ctrl-f-keys", "\x1B[1;5P\x1B[21;5~\x1B[23;5~\x1B[24;5~", {494, 503, 537, 538}},
        KeyCase{"alt-f-keys", "\x1B[1;3P\x1B[21;3~\x1B[23;3~\x1B[24;3~", {504, 513, 539, 540}},
        KeyCase{"alt wins over ctrl and shift", "\x1B[1;8P\x1B[15;6~", {504, 498}},
        KeyCase{"shift-tab", "\x1B[Z", {415}},
        KeyCase{"alt-letters",
                "\x1Bq\x1Bp\x1B"
                "a\x1Bl\x1Bz\x1Bm\x1BQ",
                {416, 425, 430, 438, 444, 450, 416}},
        KeyCase{"alt-digits, minus, equals",
                "\x1B\x31\x1B\x39\x1B\x30\x1B-\x1B=",
                {520, 528, 529, 530, 531}},
        KeyCase{"escape then a character no alt key gives", "\x1B!", {27, '!'}},
        KeyCase{"keypad enter and digits", "\x1BOM\x1BOp\x1BOy", {13, '0', '9'}},
        KeyCase{"unknown sequences vanish", "\x1B[200~x\x1B[I\x1B[?1;2c", {'x'}},
        KeyCase{
            "a broken sequence is escape", std::string("\x1B[1;\x01", 5), {27, '[', '1', ';', 0}},
        KeyCase{"ctrl-space", std::string(1, '\0'), {403}},
        KeyCase{"ss3 with a modifier", "\x1BO5D\x1BO2P", {415, 484}},
        // Endless digits must neither overflow nor turn into a modifier.
        KeyCase{"ss3 with a huge parameter", "\x1BO99999999999999999999Ax", {472, 'x'}},
        KeyCase{"csi with a huge parameter", "\x1B[1;99999999999999999999Ax", {472, 'x'}}));

// Ctrl-Left arrives in four pieces, and each unfinished prefix must give no event and lose no
// byte.
TEST(TerminalInput, LoneEscapeWaitsForTheTimeout) {
    TerminalInputDecoder decoder;
    decoder.feed("\x1B");
    EXPECT_EQ(decoder.next(false), std::nullopt);
    EXPECT_TRUE(decoder.pending());
    decoder.feed("[");
    EXPECT_EQ(decoder.next(false), std::nullopt);  // could be any sequence yet
    decoder.feed("1;5");
    EXPECT_EQ(decoder.next(false), std::nullopt);
    decoder.feed("Dx");
    auto event = decoder.next(false);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->keystroke, (BiosKeystroke{0x73, 0xE0}));  // Ctrl-Left
    // The x came in the same feed as the final D and must survive as a keystroke of its own.
    EXPECT_EQ(decoder.next(false)->keystroke.character, 'x');

    decoder.feed("\x1B");
    EXPECT_EQ(decoder.next(false), std::nullopt);
    // Only the expired wait turns the held byte into the Escape key, scan code 0x01 with character
    // 0x1B.
    EXPECT_EQ(decoder.next(true)->keystroke, (BiosKeystroke{0x01, 0x1B}));
    EXPECT_FALSE(decoder.pending());
}

// E2 96 91 is U+2591, the light shade, which is 176 in code page 437; the first two bytes alone
// must not be taken as invalid.
TEST(TerminalInput, SplitUtf8WaitsForItsRest) {
    TerminalInputDecoder decoder;
    decoder.feed("\xE2\x96");
    EXPECT_EQ(decoder.next(false), std::nullopt);
    decoder.feed("\x91");
    EXPECT_EQ(decoder.next(false)->keystroke.character, 176);
}

// The fields are button, column and row, passed on counting from 1 as sent; a final M is a press
// and a small m a release.
TEST(TerminalInput, MouseReports) {
    const auto events = decodeAll("\x1B[<0;12;5M\x1B[<0;12;5m\x1B[<2;80;25M");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, TerminalEvent::Kind::kMouse);
    EXPECT_EQ(events[0].mouse, (TerminalMouseReport{0, 12, 5, true}));
    EXPECT_EQ(events[1].mouse, (TerminalMouseReport{0, 12, 5, false}));
    EXPECT_EQ(events[2].mouse, (TerminalMouseReport{2, 80, 25, true}));
}

// Byte 0x13 must give one toggle event and no keystroke beside it.
TEST(TerminalInput, CtrlSTogglesScrollLock) {
    const auto events = decodeAll("\x13");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TerminalEvent::Kind::kScrollLockToggle);
}

// The E0 in the character byte marks the grey keys; the scan codes 0x48 and 0x8D are those behind
// 472 and 541 in the table.
TEST(TerminalInput, GreyCursorBlockArrivesWithE0) {
    const auto events = decodeAll("\x1B[A\x1B[1;5A");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keystroke, (BiosKeystroke{0x48, 0xE0}));
    EXPECT_EQ(events[1].keystroke, (BiosKeystroke{0x8D, 0xE0}));
}

}  // namespace
}  // namespace tarvo
