/*
 * Checks the calendar helpers directly, without going through formulas: date serials, time
 * fractions, and the parsing of typed dates and times. Build and split functions are tested
 * against each other, so a serial made from a year, month and day has to split back into the same
 * parts. Years count from 1900, and input outside the valid range gives an empty optional instead
 * of a clamped value. The parsing tables build their expected serials with dateSerial, so a fault
 * there shows up in the date parsing test as well. Parsing depends on an order or style number
 * that fixes the separators and the sequence of the parts.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/calendar.h"

namespace tarvo {
namespace {

// Year 0 is treated as a leap year, so serial 60 is its 29 February and 1 March is 61. That makes
// year 0 366 days long, which puts 1 January of year 1 at 367. The upper end follows from a leap
// day in every fourth year: 200 * 365 + 50 = 73050 for the last day of year 199. Months and days
// are not carried over, so month 13 or 31 April has no serial.
TEST(FunctionsDate, DateSerialEdges) {
    struct Case {
        int y, m, d;
        std::optional<int32_t> serial;
    } cases[] = {
        {0, 1, 1, 1},
        {0, 2, 29, 60},
        {0, 3, 1, 61},
        {1, 1, 1, 367},
        {1, 2, 29, std::nullopt},
        {4, 2, 29, 1521},
        {199, 12, 31, 73050},
        {200, 1, 1, std::nullopt},
        {-1, 1, 1, std::nullopt},
        {0, 0, 1, std::nullopt},
        {0, 13, 1, std::nullopt},
        {0, 4, 31, std::nullopt},
        {0, 4, 0, std::nullopt},
        {90, 1, 1, 32874},
        {99, 12, 31, 36525},
    };
    // The optionals are compared as a whole, so a refused date has to be empty and not merely hold
    // a different number.
    for (const auto& c : cases)
        EXPECT_EQ(dateSerial(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
}

TEST(FunctionsDate, SplittingRoundTripsEverySerial) {
    // The walk starts at 1 because serial 0 splits into a day 0, which is checked separately
    // below.
    for (int32_t s = 1; s <= kLastDateSerial; ++s) {
        auto d = splitDateSerial(s);
        // ASSERT stops at the first bad serial; going on would dereference an empty optional on
        // the next line.
        ASSERT_TRUE(d) << s;
        ASSERT_EQ(dateSerial(d->year, d->month, d->day), s) << s;
    }
    EXPECT_EQ(splitDateSerial(73050)->year, 199);
    EXPECT_EQ(splitDateSerial(60)->month, 2);
    EXPECT_EQ(splitDateSerial(60)->day, 29);
    // Truncation gives 61, the first of March. Rounding to 62 would still give month 3, but the
    // time of day must not move a date forward.
    EXPECT_EQ(splitDateSerial(61.9)->month, 3);  // truncated first
    EXPECT_EQ(splitDateSerial(73051), std::nullopt);
    EXPECT_EQ(splitDateSerial(-1), std::nullopt);
    // The range has to be tested while the value is still a double, since converting 1e300 to an
    // integer is undefined in C++.
    EXPECT_EQ(splitDateSerial(1e300), std::nullopt);
    auto zero = splitDateSerial(0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->year, 0);
    EXPECT_EQ(zero->month, 1);
    // Serial 0 is valid and reads as day 0 of January in year 0, so a pure time fraction can still
    // be split as a date.
    EXPECT_EQ(zero->day, 0);
}

TEST(FunctionsDate, TimeBuildAndSplit) {
    // Hours run 0 to 23, minutes and seconds 0 to 59. Values past these limits are refused and not
    // carried into the next unit.
    EXPECT_EQ(timeFraction(24, 0, 0), std::nullopt);
    EXPECT_EQ(timeFraction(0, 60, 0), std::nullopt);
    EXPECT_EQ(timeFraction(0, 0, -1), std::nullopt);
    EXPECT_EQ(timeFraction(12, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(*timeFraction(23, 59, 59), 86399.0 / 86400);
    EXPECT_EQ(splitTimeFraction(0.75).hour, 18);
    // The whole days are dropped before splitting: 13:14:15 is 47655 seconds, and adding 36525
    // days must not disturb it.
    auto t = splitTimeFraction(36525 + (13 * 3600 + 14 * 60 + 15) / 86400.0);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 14);
    EXPECT_EQ(t.second, 15);
    // 0.4999999999 of a day is about 43199.99999 seconds. Rounding gives 43200, which is 12:00:00;
    // truncating would give 59 seconds.
    EXPECT_EQ(splitTimeFraction(0.4999999999).second, 0);  // rounded to the second
}

TEST(FunctionsDate, ClockGivesSerialAndFraction) {
    DateTime now{1990, 1, 1, 6, 0, 0, 0};
    // 1 January 1990 is serial 32874, and six hours add a quarter of a day. The clock carries the
    // full year, so 1900 is taken off on the way.
    EXPECT_DOUBLE_EQ(*serialOfClock(now), 32874.25);
    // 2100 becomes year 200, one past the last year that has a serial.
    now.year = 2100;
    EXPECT_EQ(serialOfClock(now), std::nullopt);
}

// The order number picks both the sequence and the separator: 1 is month/day/year, 2 is
// day/month/year, 3 is day.month.year and 4 is year-month-day. Forms with a month name are
// accepted next to orders 1 and 3 alike. A missing year is filled from thisYear, and a missing day
// becomes the first, so mar-96 is 1 March.
TEST(FunctionsDate, DateValueForms) {
    // Counted from 1900 like the years of dateSerial; the texts without a year in the table
    // resolve to 95.
    const int thisYear = 95;
    struct Case {
        const char* text;
        int order;
        std::optional<int32_t> serial;
    } cases[] = {
        {"1-jan-90", 1, *dateSerial(90, 1, 1)},
        {"1-JAN-90", 3, *dateSerial(90, 1, 1)},
        {"29-Feb-2000", 1, *dateSerial(100, 2, 29)},
        {"15-mar", 1, *dateSerial(95, 3, 15)},
        {"mar-96", 1, *dateSerial(96, 3, 1)},
        {"12/31/99", 1, *dateSerial(99, 12, 31)},
        {"12/31", 1, *dateSerial(95, 12, 31)},
        {"31/12/99", 2, *dateSerial(99, 12, 31)},
        {"31/12", 2, *dateSerial(95, 12, 31)},
        {"31.12.99", 3, *dateSerial(99, 12, 31)},
        {"99-12-31", 4, *dateSerial(99, 12, 31)},
        {"2001-02-03", 4, *dateSerial(101, 2, 3)},
        {" 1-jan-90 ", 1, *dateSerial(90, 1, 1)},
        {"31/12/99", 1, std::nullopt},  // month 31
        {"12.31.99", 1, std::nullopt},  // wrong separator for the order
        {"1-jnu-90", 1, std::nullopt},
        {"1-january-90", 1, std::nullopt},
        {"30-feb-90", 1, std::nullopt},
        {"1-jan-1990", 1, std::nullopt},  // only 2000-2099 stand for themselves
        {"1-jan-2100", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"1//90", 1, std::nullopt},
        {"1/2/3/4", 1, std::nullopt},
        {"a/b/c", 1, std::nullopt},
        {"99999999999999999999/1/1", 1, std::nullopt},
        {"-1-jan-90", 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dateValue(c.text, c.order, thisYear), c.serial) << c.text << " order " << c.order;
}

// Style 1 separates with a colon, 2 with a point, 3 with a comma, and 4 uses the letters h, m and
// s. With AM or PM the hour is on the twelve-hour clock: 12:30 AM is 30 / 1440 = 0.0208333, and
// 13:00 PM is refused. Seconds may be left out, minutes may not.
TEST(FunctionsDate, TimeValueStylesAndAmPm) {
    struct Case {
        const char* text;
        int style;
        std::optional<double> value;
    } cases[] = {
        {"12:30 PM", 1, 0.5208333333333334},
        {"12:30 AM", 1, 0.020833333333333332},
        {"12:30pm", 3, 0.5208333333333334},  // AM/PM always uses ":"
        {"1:00 PM", 1, 13 / 24.0},
        {"11:59:59 am", 1, (11 * 3600 + 59 * 60 + 59) / 86400.0},
        {"13:00 PM", 1, std::nullopt},
        {"18:00", 1, 0.75},
        {" 6 : 30 : 15 ", 1, (6 * 3600 + 30 * 60 + 15) / 86400.0},
        {"18.00", 2, 0.75},
        {"18,00,30", 3, (18 * 3600 + 30) / 86400.0},
        {"18:00", 2, std::nullopt},
        {"18h00m", 4, 0.75},
        {"18H00M30S", 4, (18 * 3600 + 30) / 86400.0},
        {"18h00m 30s", 4, (18 * 3600 + 30) / 86400.0},
        {"18h00", 4, std::nullopt},     // the M must follow the minutes
        {"18h00m30", 4, std::nullopt},  // and the S the seconds
        {"7", 1, std::nullopt},
        {"7:", 1, std::nullopt},
        {":30", 1, std::nullopt},
        {"7:30:", 1, std::nullopt},
        {"7:30x", 1, std::nullopt},
        {"24:00", 1, std::nullopt},
        {"7:60", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"PM", 1, std::nullopt},
        {"99999999999999:00", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = timeValue(c.text, c.style);
        // Presence is asserted first, because the tolerant comparison below needs two plain
        // doubles and must not dereference an empty result.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text << " style " << c.style;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace tarvo
