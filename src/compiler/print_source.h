// The readable keys of the [print] table and its [print.defaults] table:
// every print setting (margins, page length, borders, texts and printer
// codes, spacing, destination and serial line, the spooler switch and
// options, the printer defaults), read onto the settings record, the
// worksheet image and texts, and written back from them. The print range
// is the compiler's own key (it may be a range name).
#pragma once

#include <toml++/toml.h>

#include <functional>
#include <set>
#include <string>

#include "print/print_settings.h"

namespace tarvo {

using PrintKeyError = std::function<void(const toml::source_region&, std::string)>;

// Applies the keys of `t` (and of its `defaults` table) over the settings
// kept in `settings`, `image` and `texts`; `lastColumn` and `lastRow` bound
// the borders. A bad value or an unknown key goes to `error` and changes
// nothing. The key `range` is left to the caller.
void readPrintKeys(const toml::table& t, int lastColumn, int lastRow, ApplicationSettings& settings,
                   WorksheetImage& image, PrintTexts& texts, const PrintKeyError& error);

struct PrintKeysText {
    std::string print;     // the lines of [print]
    std::string defaults;  // the lines of [print.defaults]
    // The fields of the settings record and the image that these lines say
    // exactly; any other print field is for the raw field tables to say.
    std::set<std::string> saidFields;
};
PrintKeysText printKeysText(const ApplicationSettings& settings, const WorksheetImage& image,
                            const PrintTexts& texts);

}  // namespace tarvo
