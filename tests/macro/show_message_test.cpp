// Show message: printf-style placeholders filled from the arguments, and
// the message drawn boxed or as a line, with the wait for a key that puts
// back what the box covered.
#include "macro/show_message.h"

#include <gtest/gtest.h>

#include "input/key_reader.h"
#include "macro/message_catalogue.h"
#include "screen/screen.h"
#include "screen/sound.h"

namespace tarvo {
namespace {

// Arguments are matched to placeholders in order. Integers are passed as long, whatever the
// placeholder's size.
struct FormatCase {
    const char* text;
    std::vector<MessageArgument> args;
    std::string expected;
};

class FormatCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCases, FillsThePlaceholders) {
    EXPECT_EQ(formatMessage(GetParam().text, GetParam().args), GetParam().expected);
}

// A placeholder with no argument, or one of the wrong kind, stays in the text as written, while %%
// needs no argument. A string is cut at 80 characters, so 100 give 80.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, FormatCases,
    ::testing::Values(
        FormatCase{"Row %d of %d", {long(3), long(10)}, "Row 3 of 10"},
        FormatCase{"File %s: %ld bytes",
                   {std::string("A.TXT"), long(1234567)},
                   "File A.TXT: 1234567 bytes"},
        FormatCase{"[%5d|%-4s|%.2f]", {long(42), std::string("ab"), 3.14159}, "[   42|ab  |3.14]"},
        FormatCase{"100%% sure", {}, "100% sure"}, FormatCase{"missing %d", {}, "missing %d"},
        FormatCase{"wrong kind %d", {std::string("x")}, "wrong kind %d"},
        FormatCase{"%c%c", {long('O'), long('K')}, "OK"},
        FormatCase{"%s", {std::string(100, 'x')}, std::string(80, 'x')}));

TEST(ShowMessage, ABoxWithAWaitComesOffAgain) {
    VideoMemory video;
    RecordingSound sound;
    Screen screen(video, sound, AdapterKind::kVga, 25);
    screen.writeField(6, 1, 80, 0x07, "underneath");
    // The single key must survive the first call, which does not wait, to be returned by the
    // second.
    const std::vector<KeyCode> script = {'x'};
    ScriptedKeystrokes source(script);
    Keyboard keyboard(source);
    KeyReader keys(keyboard);
    MessageCatalogue catalogue;
    ShowMessage request;
    request.number = 364;  // "File not found", built in
    request.boxed = true;
    request.column = 5;
    request.row = 5;
    request.wait = true;
    request.wait = false;
    // Without a wait the box stays on the screen. Its text is looked for in row 6, one below the
    // row requested.
    showMessage(screen, catalogue, keys, 80, request);
    std::string shown;
    for (int c = 1; c <= 80; ++c) shown += char(video.character(6, c));
    EXPECT_NE(shown.find("File not found"), std::string::npos) << shown;
    // Restores the row the first box overwrote, so the second call has known text to save and put
    // back.
    screen.writeField(6, 1, 80, 0x07, "underneath");
    request.wait = true;
    auto key = showMessage(screen, catalogue, keys, 80, request);
    EXPECT_EQ(key, KeyCode('x'));
    std::string after;
    // Ten columns hold the whole word. The box starts at column 5, so it covered part of them.
    for (int c = 1; c <= 10; ++c) after += char(video.character(6, c));
    EXPECT_EQ(after, "underneath");
}

TEST(ShowMessage, ALineIsClearedToTheMenuWidth) {
    VideoMemory video;
    RecordingSound sound;
    Screen screen(video, sound, AdapterKind::kVga, 25);
    // Filling the row with marks shows which columns the call wrote and which it left alone.
    screen.writeField(3, 1, 80, 0x07, std::string(80, '#'));
    ScriptedKeystrokes source;
    Keyboard keyboard(source);
    KeyReader keys(keyboard);
    MessageCatalogue catalogue;
    ShowMessage request;
    request.number = 364;
    request.column = 10;
    request.row = 3;
    // Without a wait no key is read, so the result is empty.
    EXPECT_FALSE(showMessage(screen, catalogue, keys, 72, request).has_value());
    std::string row;
    for (int c = 1; c <= 80; ++c) row += char(video.character(3, c));
    // The message takes columns 10 to 23, blanks run to the menu width of 72 (72 - 9 - 14 = 49 of
    // them), and columns 73 to 80 keep their marks.
    EXPECT_EQ(row, std::string(9, '#') + "File not found" + std::string(72 - 9 - 14, ' ') +
                       std::string(8, '#'));
}

}  // namespace
}  // namespace tarvo
