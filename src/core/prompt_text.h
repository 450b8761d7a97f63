// A prompt as the control panel shows it before the answer.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// The prompt, a colon and a blank. Catalogue prompts often end with the
// colon (and a blank) already; those get only the blank.
inline std::string promptLead(std::string_view prompt) {
    std::string text(prompt);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return text;
    if (text.back() == ':') return text + " ";
    return text + ": ";
}

}  // namespace tarvo
