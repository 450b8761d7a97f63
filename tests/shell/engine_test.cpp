/*
 * Checks how formatSettingsOf turns stored punctuation and date order into usable settings, by
 * storing four values for each table row and comparing the four results.
 */
#include "shell/engine.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The punctuation an application stores, as the engine takes it: a stored
// control character keeps the default, and a point equal to the separator
// gives both defaults.
TEST(FormatSettingsOf, StoredPunctuationAndItsFallbacks) {
    // Fallbacks come before the clash check: a stored point of 5 becomes '.', which then equals
    // the stored separator '.', so the pair ends as '.' and ','. A point equal to the argument
    // separator resets all three marks, which is why the blank in '.', ' ', '.' is lost too. Date
    // orders 1 to 4 are kept; 0 and 9 become 1.
    const struct {
        const char* what;
        uint16_t point, thousands, argument, dateOrder;
        char shownPoint, shownThousands, shownArgument;
        int shownDateOrder;
    } cases[] = {
        {"the defaults", '.', ',', ',', 1, '.', ',', ',', 1},
        {"European", ',', '.', ';', 4, ',', '.', ';', 4},
        {"a control character", 5, ',', 31, 2, '.', ',', ',', 2},
        {"nothing stored", 0, 0, 0, 0, '.', ',', ',', 1},
        {"point and separator alike", ',', ',', ';', 9, '.', ',', ';', 1},
        {"a separator mended to the point", 5, '.', ',', 3, '.', ',', ',', 3},
        {"point and argument separator alike", '.', ' ', '.', 1, '.', ',', ',', 1},
        {"comma point with a comma argument separator", ',', '.', ',', 1, '.', ',', ',', 1},
    };
    for (const auto& c : cases) {
        ApplicationSettings s;
        WorksheetImage image;
        s.set(settings::decimalPoint, c.point);
        s.set(settings::thousandsSeparator, c.thousands);
        s.set(settings::argumentSeparator, c.argument);
        s.set(settings::dateOrder, c.dateOrder);
        FormatSettings f = formatSettingsOf(s, image);
        EXPECT_EQ(f.decimalPoint, c.shownPoint) << c.what;
        EXPECT_EQ(f.thousandsSeparator, c.shownThousands) << c.what;
        EXPECT_EQ(f.argumentSeparator, c.shownArgument) << c.what;
        EXPECT_EQ(f.dateOrder, c.shownDateOrder) << c.what;
    }
}

}  // namespace
}  // namespace tarvo
