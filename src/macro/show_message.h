// Show message: a catalogue message formatted with printf-style arguments
// and drawn at a screen position, in a box three lines high or as a line
// cleared to the end of the menu width; with a wait, one key is read through
// the key reader and the box closed again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/keyboard.h"

namespace tarvo {

class KeyReader;
class MessageCatalogue;
class Screen;

using MessageArgument = std::variant<long, double, std::string>;

// The placeholders of `text` (%d, %i, %u, %ld, %x, %c, %s, %f, %e, %g with
// flags, width and precision; %% for the sign itself) filled from `args` in
// order. A placeholder without an argument, or one of another kind, is
// left as it stands; the result is cut to 80 characters.
std::string formatMessage(std::string_view text, const std::vector<MessageArgument>& args);

struct ShowMessage {
    int number = 0;
    bool boxed = false;
    int attribute = 0x07;
    int frameAttribute = 0x07;
    int column = 1;
    int row = 1;
    bool wait = false;
    std::vector<MessageArgument> args;
};

// Draws the message; with `wait`, returns the key read (nothing when input
// ended) after putting back what the box covered.
std::optional<KeyCode> showMessage(Screen& screen, MessageCatalogue& catalogue, KeyReader& keys,
                                   int menuWidth, const ShowMessage& request);

}  // namespace tarvo
