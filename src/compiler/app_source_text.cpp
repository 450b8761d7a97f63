#include "compiler/app_source_text.h"

#include <cstdio>

#include "core/cp437.h"

namespace tarvo {

std::optional<std::string> sourceTextToCp437(std::string_view utf8, size_t* badAt) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        auto ch = decodeUtf8(utf8, pos);
        if (!ch) {
            if (badAt) *badAt = start;
            return std::nullopt;
        }
        if (*ch < 0x80) {
            out.push_back(static_cast<char>(*ch));
            continue;
        }
        auto code = unicodeToCp437(*ch);
        if (!code || *code < 0x80) {
            if (badAt) *badAt = start;
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*code));
    }
    return out;
}

std::string cp437ToSourceText(std::string_view cp437) {
    std::string out;
    for (unsigned char c : cp437) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            appendUtf8(out, cp437ToUnicode(c));
    }
    return out;
}

std::string tomlQuoted(std::string_view cp437) {
    std::string out = "\"";
    for (unsigned char c : cp437) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    out += buf;
                } else if (c < 0x80) {
                    out.push_back(static_cast<char>(c));
                } else {
                    appendUtf8(out, cp437ToUnicode(c));
                }
        }
    }
    out += '"';
    return out;
}

std::string tomlKey(std::string_view cp437) {
    bool bare = !cp437.empty();
    for (unsigned char c : cp437) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            bare = false;
    }
    return bare ? std::string(cp437) : tomlQuoted(cp437);
}

}  // namespace tarvo
