// Numbered messages. A few texts are built into the program because they are
// needed before or without an application; all others come from the
// application's resource file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class ValueStack;

class MessageCatalogue {
public:
    static constexpr int kTextLength = 80;

    // The texts the program always answers itself.
    static std::optional<std::string_view> builtIn(int number);
    // Texts for messages the runtime may show before an application's own
    // catalogue is there (device errors, start-up checks). An application
    // that defines these numbers overrides them.
    static std::optional<std::string_view> fallback(int number);

    // Copies the text of message `number` (at most 80 characters) into
    // `out`; false when the number is unknown (then `out` is empty).
    bool getMessage(int number, std::string& out);
    // The text, or an empty text for an unknown number.
    std::string text(int number);
    // The text onto the value stack as a string (empty when unknown).
    void pushMessage(ValueStack& stack, int number);

private:
    // Lookup in the application's catalogue; filled in when one is loaded.
    bool lookupLoaded(int number, std::string& out);
};

}  // namespace tarvo
