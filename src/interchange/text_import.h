// Plain text files read into the worksheet: host bytes to code page 437,
// the file cut into lines, and a line cut into numbers and quoted texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// A host text file as code page 437: a file that is valid UTF-8 and holds
// characters beyond ASCII is converted, characters the code page lacks
// becoming "?"; anything else is taken as code page 437 already.
std::string hostTextToCp437(std::string_view bytes);

// The longest line kept in one row; a longer line goes on in the next rows.
inline constexpr size_t kTextLineLimit = 512;

// The lines of a text: a line feed ends a line, a tab becomes blanks up to
// the next multiple of 8, other control characters (carriage return among
// them) are dropped. A last line without characters is not a line.
std::vector<std::string> textImportLines(std::string_view text);

// The length of the number at the start of `rest` (0: none): a sign, digits
// with at most one point, an exponent of at most three digits, a final "%".
size_t numberTokenLength(std::string_view rest);

// One piece of a line read as numbers and quoted texts.
struct TextToken {
    bool number = false;  // `text` is a number's characters, else a label
    std::string text;
};

// Numbers and double-quoted texts from left to right; everything else
// between them is skipped, and a quote that is not closed drops the rest.
std::vector<TextToken> numbersAndTexts(std::string_view line);

}  // namespace tarvo
