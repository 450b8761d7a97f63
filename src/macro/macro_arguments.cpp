/*
 * Cuts the text after a macro keyword into arguments in one pass over its characters, using the
 * quote state and the parenthesis depth to tell a separator from plain text. A finished piece
 * loses its type suffix first and its quotes second. Empty text gives no arguments, while a
 * trailing separator adds an empty last one.
 */
#include "macro/macro_arguments.h"

namespace tarvo {

namespace {

char upperOf(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The suffix at the end of `arg`, removed from it.
ArgumentList::Suffix takeSuffix(std::string& arg) {
    const size_t colon = arg.rfind(':');
    if (colon == std::string::npos) return ArgumentList::none;
    const std::string_view tail = std::string_view(arg).substr(colon);
    if (tail.size() < 2) return ArgumentList::none;
    for (auto [word, kind] : {std::pair{std::string_view(":VALUE"), ArgumentList::value},
                              std::pair{std::string_view(":STRING"), ArgumentList::string}}) {
        // The tail may be shorter than the word but not longer: ":v" and ":Val" both give value,
        // ":VALUES" gives none.
        if (tail.size() > word.size()) continue;
        bool match = true;
        for (size_t i = 0; i < tail.size(); ++i) match = match && upperOf(tail[i]) == word[i];
        if (match) {
            arg.resize(colon);
            return kind;
        }
    }
    return ArgumentList::none;
}

}  // namespace

std::string unquoteArgument(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
}

ArgumentList splitArguments(std::string_view text, char separator, int keepQuotes) {
    ArgumentList list;
    if (text.empty()) return list;
    std::string current;
    bool quoted = false;
    int depth = 0;
    auto finish = [&] {
        if (list.count < ArgumentList::kMaxArguments) {
            const size_t i = size_t(list.count);
            // The suffix goes before the quotes do, so a colon inside quotes survives: in "a:s"
            // the tail still ends in a quote and matches neither word.
            list.suffix[i] = takeSuffix(current);
            list.text[i] = list.count == keepQuotes ? current : unquoteArgument(current);
            ++list.count;
        }
        current.clear();
    };
    for (char c : text) {
        if (c == '"') {
            // A doubled quote flips the state twice and so leaves it unchanged.
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth > 0) --depth;
            } else if (depth == 0 && (c == ';' || c == separator)) {
                finish();
                if (list.count == ArgumentList::kMaxArguments) return list;
                continue;
            }
        }
        current += c;
    }
    finish();
    return list;
}

}  // namespace tarvo
