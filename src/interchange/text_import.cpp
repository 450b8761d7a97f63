/*
 * Turns the bytes of a text file into pieces for worksheet cells. hostTextToCp437 settles the
 * character set, so that textImportLines can count one byte as one character against its limit.
 * numbersAndTexts splits a line by asking numberTokenLength at each position it reaches. No state
 * is kept between calls.
 */
#include "interchange/text_import.h"

#include <optional>

#include "core/cp437.h"

namespace tarvo {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string hostTextToCp437(std::string_view bytes) {
    // A byte-order mark only says the file is UTF-8; it is no character.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    std::string_view body = bytes;
    if (body.substr(0, kMark.size()) == kMark) body.remove_prefix(kMark.size());
    // The sizes differ only when a mark was removed, so a marked file is converted even if the
    // rest is plain ASCII, and the mark is not handed on.
    bool beyondAscii = body.size() != bytes.size();
    for (size_t pos = 0; pos < body.size();) {
        const unsigned char c = static_cast<unsigned char>(body[pos]);
        if (c < 0x80) {
            ++pos;
            continue;
        }
        beyondAscii = true;
        // One malformed sequence means the file is not UTF-8, so the input goes back whole, with
        // any leading mark.
        if (!decodeUtf8(body, pos)) return std::string(bytes);
    }
    if (!beyondAscii) return std::string(bytes);
    std::string out;
    out.reserve(body.size());
    for (size_t pos = 0; pos < body.size();) {
        const std::optional<char32_t> ch = decodeUtf8(body, pos);
        const std::optional<uint8_t> code = ch ? unicodeToCp437(*ch) : std::nullopt;
        out += code ? char(*code) : '?';
    }
    return out;
}

std::vector<std::string> textImportLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            continue;
        }
        if (c == '\t') {
            do {
                // The limit is a multiple of 8, so a tab can meet a full line only on its first
                // blank: at 512 characters the row is stored and the next one starts with 8
                // blanks.
                if (line.size() == kTextLineLimit) {
                    lines.push_back(std::move(line));
                    line.clear();
                }
                line += ' ';
            } while (line.size() % 8 != 0);
            continue;
        }
        if (c < 32) continue;
        // The cut waits for a further character, so exactly 512 characters and a line feed give
        // one row, with no empty row after it.
        if (line.size() == kTextLineLimit) {
            lines.push_back(std::move(line));
            line.clear();
        }
        line += ch;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

size_t numberTokenLength(std::string_view rest) {
    size_t i = 0;
    const size_t n = rest.size();
    if (i < n && (rest[i] == '+' || rest[i] == '-')) ++i;
    bool point = false;
    const size_t mantissa = i;
    while (i < n) {
        if (isDigit(rest[i])) {
            ++i;
        } else if (rest[i] == '.' && !point) {
            // A leading point needs a digit after it.
            if (i == mantissa && (i + 1 >= n || !isDigit(rest[i + 1]))) break;
            point = true;
            ++i;
        } else {
            break;
        }
    }
    // An exponent: not first, not the last character, and followed by a
    // sign or a digit.
    if (i > mantissa && i + 1 < n && (rest[i] == 'E' || rest[i] == 'e') &&
        (rest[i + 1] == '+' || rest[i + 1] == '-' || isDigit(rest[i + 1]))) {
        size_t j = i + 1;
        if (rest[j] == '+' || rest[j] == '-') ++j;
        int digits = 0;
        while (j < n && isDigit(rest[j])) {
            // A fourth exponent digit rejects the whole token, not just the exponent: "1E123" has
            // length 5, "1E1234" gives 0.
            if (++digits > 3) return 0;
            ++j;
        }
        i = j;
    }
    if (i > mantissa && i < n && rest[i] == '%') ++i;
    return i;
}

std::vector<TextToken> numbersAndTexts(std::string_view line) {
    std::vector<TextToken> tokens;
    size_t pos = 0;
    while (pos < line.size()) {
        // Numbers are tried first and need no separator before them: A12,"x" gives the number 12,
        // then the label x.
        const size_t length = numberTokenLength(line.substr(pos));
        if (length > 0) {
            tokens.push_back({true, std::string(line.substr(pos, length))});
            pos += length;
            continue;
        }
        if (line[pos] == '"') {
            const size_t close = line.find('"', pos + 1);
            if (close == std::string_view::npos) break;
            tokens.push_back({false, std::string(line.substr(pos + 1, close - pos - 1))});
            pos = close + 1;
            continue;
        }
        ++pos;
    }
    return tokens;
}

}  // namespace tarvo
