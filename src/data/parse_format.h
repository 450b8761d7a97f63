// Data parse: a format line marks, character by character, where each field
// of the text lines below it starts, how far it runs and what it holds (D
// date, T time, V number, L label, S skip; ">" goes on, "*" lies outside
// every field). These are the format line's own rules, apart from the
// worksheet.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// True when `format` (upper case) holds only field letters, ">" and "*",
// and every ">" follows a letter or another ">".
bool validFormatLine(std::string_view format);

// Reads a word as one kind of value; true when it is one.
using WordTest = std::function<bool(std::string_view)>;

struct WordTests {
    WordTest isDate, isTime, isNumber;
};

// The format line made from a text line: blanks become "*", each word a
// field whose letter says what the word reads as (date, time, number, else
// label). Empty for an empty line.
std::string makeFormatLine(std::string_view line, const WordTests& tests);

struct ParseField {
    char kind = 'L';  // 'D', 'T', 'V' or 'L'
    std::string text;
};

// The fields of a data line under a format line, left to right.
std::vector<ParseField> splitDataLine(std::string_view format, std::string_view line);

}  // namespace tarvo
