#include "macro/message_catalogue.h"

#include <algorithm>

#include "store/value_stack.h"

namespace tarvo {

namespace {

struct NumberedText {
    int number;
    std::string_view text;
};

constexpr NumberedText kBuiltIn[] = {
    {34, "Correct Syntax is"},
    {35, "ProgramName"},
    {43, "Invalid Password"},
    {104, "Can't open "},
    {105, "Found Improper Version of "},
    {123, " Loading. Please Wait... "},
    {161, "[DataFileName]"},
    {261, "Out of memory. Press [Enter] and save your data"},
    {350, "All VM buffers are locked"},
    {351, "All EMS buffers are locked"},
    {353, "Unexpected EMM error"},
    {354, "Out of memory"},
    {364, "File not found"},
    {370, "Not enough conventional memory for virtual buffers"},
    {375, "Not a valid input file"},
    {382, "Can't open file"},
    {383, "File seek error"},
    {410, "Not enough disk space"},
};

constexpr NumberedText kFallback[] = {
    {1, "Internal error: work stack in use"},
    {374, "Drive not ready"},
    {378, "Printer out of paper"},
    {379, "Disk error"},
    {380, "Disk is write-protected"},
    {381, "Internal error"},
    {385, "Directory not found"},
    {386, "File is in use (sharing violation)"},
    {388, "Invalid directory name"},
};

template <size_t N>
std::optional<std::string_view> find(const NumberedText (&table)[N], int number) {
    for (const auto& entry : table)
        if (entry.number == number) return entry.text;
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> MessageCatalogue::builtIn(int number) {
    return find(kBuiltIn, number);
}

std::optional<std::string_view> MessageCatalogue::fallback(int number) {
    return find(kFallback, number);
}

bool MessageCatalogue::lookupLoaded(int, std::string&) { return false; }

bool MessageCatalogue::getMessage(int number, std::string& out) {
    out.clear();
    if (auto text = builtIn(number)) {
        out.assign(*text);
        return true;
    }
    if (lookupLoaded(number, out)) {
        if (out.size() > kTextLength) out.resize(kTextLength);
        return true;
    }
    if (auto text = fallback(number)) {
        out.assign(*text);
        return true;
    }
    return false;
}

std::string MessageCatalogue::text(int number) {
    std::string out;
    getMessage(number, out);
    return out;
}

void MessageCatalogue::pushMessage(ValueStack& stack, int number) {
    stack.pushText(std::string_view(text(number)));
}

}  // namespace tarvo
