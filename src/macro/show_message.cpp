/*
 * Formats a catalogue message and draws it, with an optional wait for a key. The text is walked
 * once: plain characters are copied, and each '%' is measured by a scanner that also names the
 * argument kind it takes, so snprintf is reached only when placeholder and argument agree. The
 * finished text then sizes the box, or is written as a plain field. What a box covers is saved
 * before drawing and put back after the key.
 */
#include "macro/show_message.h"

#include <algorithm>
#include <cstdio>

#include "input/key_reader.h"
#include "macro/message_catalogue.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

constexpr size_t kShownLength = 80;

// One placeholder from `text` at `at` (on the '%'): its end, and the kind
// of argument it takes ('l' whole number, 'f' real, 's' text, 0 none).
size_t placeholderEnd(std::string_view text, size_t at, char* kind) {
    size_t i = at + 1;
    while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos)
        ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    while (i < text.size() && (text[i] == 'l' || text[i] == 'h')) ++i;
    *kind = 0;
    if (i >= text.size()) return std::string_view::npos;
    switch (text[i]) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
            *kind = 'l';
            break;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            *kind = 'f';
            break;
        case 's':
            *kind = 's';
            break;
        // A '*' width or precision ends up here too, so snprintf is never given a specification
        // that needs a second argument.
        default:
            return std::string_view::npos;
    }
    return i + 1;
}

}  // namespace

std::string formatMessage(std::string_view text, const std::vector<MessageArgument>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        char kind = 0;
        const size_t end = placeholderEnd(text, i, &kind);
        // Only the sign is copied and the scan resumes right after it, so the rest of the
        // placeholder comes out as ordinary text.
        if (end == std::string_view::npos || next >= args.size()) {
            out += text[i++];
            continue;
        }
        // The placeholder without its length letters, then the standard
        // form with a type that matches the argument.
        std::string spec(text.substr(i, end - i));
        const char conversion = spec.back();
        spec.pop_back();
        // Whole numbers are passed as long, so the length is rebuilt to match: "%-5hd" becomes
        // "%-5" here and "%-5ld" in the call.
        spec.erase(std::remove_if(spec.begin() + 1, spec.end(),
                                  [](char c) { return c == 'l' || c == 'h'; }),
                   spec.end());
        const MessageArgument& a = args[next];
        char buffer[160];
        int n = -1;
        if (kind == 'l' && std::holds_alternative<long>(a)) {
            n = std::snprintf(buffer, sizeof buffer, (spec + "l" + conversion).c_str(),
                              std::get<long>(a));
        } else if (kind == 'f' && std::holds_alternative<double>(a)) {
            n = std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(),
                              std::get<double>(a));
        } else if (kind == 's' && std::holds_alternative<std::string>(a)) {
            n = std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(),
                              std::get<std::string>(a).c_str());
        }
        // `next` stays put, so the argument is offered to the following placeholder: "%s %d" with
        // the single number 5 gives "%s 5".
        if (n < 0) {
            out += text[i++];
            continue;
        }
        // snprintf returns the length it wanted, not what fitted: for "%200d" that is 200, and 159
        // characters are taken.
        out.append(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
        ++next;
        i = end;
    }
    if (out.size() > kShownLength) out.resize(kShownLength);
    return out;
}

std::optional<KeyCode> showMessage(Screen& screen, MessageCatalogue& catalogue, KeyReader& keys,
                                   int menuWidth, const ShowMessage& request) {
    const std::string text = formatMessage(catalogue.text(request.number), request.args);
    const uint8_t attr = uint8_t(request.attribute);
    std::vector<std::uint16_t> saved;
    int right = 0;
    if (request.boxed) {
        // A box of three lines around the text, kept on the screen.
        const int width = std::min<int>(int(text.size()) + 4, menuWidth);
        // Moves the box left when it would pass the menu's edge: ten characters at column 75 of 80
        // give width 14, left 67 and right 80.
        const int left = std::clamp(request.column, 1, std::max(1, menuWidth - width + 1));
        const int top = std::clamp(request.row, 1, std::max(1, screen.video().rows() - 2));
        right = left + width - 1;
        if (request.wait) {
            saved.resize(size_t(Screen::savedRectangleWords(left, top, right, top + 2)));
            // An empty `saved` also means nothing to restore, so a failed save must not leave the
            // sized buffer behind.
            if (!screen.saveRectangle(left, top, right, top + 2, saved)) saved.clear();
        }
        // The blank field spans the side columns as well, so it has to come before the frame and
        // the text.
        screen.writeField(top + 1, left, width, attr, {});
        screen.drawBox(left, top, top + 2, width, uint8_t(request.frameAttribute), false);
        screen.writeField(top + 1, left + 2, width - 4, attr, text);
    } else {
        // Column 70 in a menu width of 80 gives 11 cells, 70 to 80; a column past the edge still
        // gives one.
        const int width = std::max(menuWidth - request.column + 1, 1);
        screen.writeField(request.row, request.column, width, attr, text);
    }
    if (!request.wait) return std::nullopt;
    auto key = keys.readNextKey();
    if (!saved.empty()) screen.restoreRectangle(saved);
    return key;
}

}  // namespace tarvo
