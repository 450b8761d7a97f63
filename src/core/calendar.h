// Date and time serials. A date is a whole number of days (serial 1 is
// 1 January 1900, every year divisible by 4 counted as a leap year, 1900
// included, up to 73050 = 31 December 2099); a time is the fraction of a
// day. The date and time display formats split values with the same rules.
// std::nullopt stands for the value ERR.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo {

// A local date and time as the host's clock reports it.
struct DateTime {
    int year = 1980, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

constexpr int32_t kLastDateSerial = 73050;
constexpr const char* kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

struct CalendarDate {
    int year = 0;  // years since 1900, 0..199
    int month = 1;
    int day = 0;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

int daysInMonth(int year, int month);  // year since 1900

// year since 1900 (0..199), month 1..12, day 1..month length.
std::optional<int32_t> dateSerial(int32_t year, int32_t month, int32_t day);

// The value is truncated to a whole number first; outside 0..73050 is ERR.
std::optional<CalendarDate> splitDateSerial(double value);

// hour 0..23, minute 0..59, second 0..59.
std::optional<double> timeFraction(int32_t hour, int32_t minute, int32_t second);

// The fraction of the value in whole seconds, rounded.
TimeOfDay splitTimeFraction(double value);

// Serial of today plus the time of day as a fraction; ERR when the clock
// reads a date outside the serial range.
std::optional<double> serialOfClock(const DateTime& now);

// `dateOrder` 1..4 (month/day/year, day/month/year, day.month.year,
// year-month-day); `currentYear` in years since 1900 serves forms without a
// year.
std::optional<int32_t> dateValue(std::string_view text, int dateOrder, int currentYear);

// `timeStyle` 1..4 (":", ".", ",", or the letters H, M and S).
std::optional<double> timeValue(std::string_view text, int timeStyle);

}  // namespace tarvo
