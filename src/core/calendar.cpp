/*
 * Converts between day serials, day fractions and calendar parts, and reads typed dates and times
 * into them. dateValue tries the forms with a month name before the all-number forms; both split
 * the text into parts, read each part and leave the final range check to dateSerial. timeValue
 * parses from left to right and ends in timeFraction in the same way. No state is kept between
 * calls, and text that cannot be read gives std::nullopt.
 */
#include "core/calendar.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/whole_numbers.h"

namespace tarvo {

namespace {

constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A run of decimal digits, capped so that no count of digits overflows; the
// cap lies far outside every accepted range.
std::optional<int> digitsValue(std::string_view s) {
    if (s.empty()) return std::nullopt;
    long v = 0;
    for (char c : s) {
        if (!isDigit(c)) return std::nullopt;
        v = std::min(v * 10 + (c - '0'), 1000000L);
    }
    return static_cast<int>(v);
}

// Month name, three letters, any case: 1..12.
std::optional<int> monthOfName(std::string_view s) {
    if (s.size() != 3) return std::nullopt;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3; ++i)
            same = same && upperCase(s[i]) == upperCase(kMonthNames[3 * m + i]);
        if (same) return m + 1;
    }
    return std::nullopt;
}

// Keeps empty parts, so n separators give n + 1 parts. The parts are views into s and last only as
// long as its text.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string_view::npos ? s.npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

// A four-digit year of the 21st century stands for itself.
int yearArgument(int y) {
    // 2024 becomes 124. Other numbers pass unchanged: 90 already counts from 1900, and 1990 is
    // later refused by dateSerial, whose years end at 199.
    return (y >= 2000 && y <= 2099) ? y - 1900 : y;
}

std::optional<int32_t> dateWithNames(std::string_view text, int currentYear) {
    auto parts = splitOn(text, '-');
    if (parts.size() == 3) {
        auto d = digitsValue(parts[0]);
        auto m = monthOfName(parts[1]);
        auto y = digitsValue(parts[2]);
        if (d && m && y) return dateSerial(yearArgument(*y), *m, *d);
    } else if (parts.size() == 2) {
        auto d = digitsValue(parts[0]);
        auto m = monthOfName(parts[1]);
        // Day and month are tried first, so 15-Mar falls in currentYear. Mar-90 fails that reading
        // and becomes 1 March 1990.
        if (d && m) return dateSerial(currentYear, *m, *d);
        auto m2 = monthOfName(parts[0]);
        auto y = digitsValue(parts[1]);
        if (m2 && y) return dateSerial(yearArgument(*y), *m2, 1);
    }
    return std::nullopt;
}

std::optional<int32_t> dateWithNumbers(std::string_view text, int dateOrder, int currentYear) {
    // Only the separator of the setting is recognised: with order 1, 3/15/90 is 15 March 1990,
    // while 3.15.90 stays a single part and is refused.
    const char sep = dateOrder == 3 ? '.' : dateOrder == 4 ? '-' : '/';
    auto parts = splitOn(text, sep);
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    std::vector<int> n;
    for (auto p : parts) {
        auto v = digitsValue(p);
        if (!v) return std::nullopt;
        n.push_back(*v);
    }
    int year = currentYear, month, day;
    if (n.size() == 3) {
        switch (dateOrder) {
            case 1:
                month = n[0], day = n[1], year = yearArgument(n[2]);
                break;
            case 4:
                year = yearArgument(n[0]), month = n[1], day = n[2];
                break;
            default:
                day = n[0], month = n[1], year = yearArgument(n[2]);
                break;
        }
    } else {
        // Without a year the order follows the short date format of the
        // setting: month first for orders 1 and 4, day first otherwise.
        if (dateOrder == 1 || dateOrder == 4)
            month = n[0], day = n[1];
        else
            day = n[0], month = n[1];
    }
    return dateSerial(year, month, day);
}

}  // namespace

int daysInMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    // Works on years since 1900 because 1900 is itself a multiple of 4: year 100, which is 2000,
    // gets 29 days.
    if (month == 2 && year % 4 == 0) return 29;
    return kMonthLengths[month - 1];
}

std::optional<int32_t> dateSerial(int32_t year, int32_t month, int32_t day) {
    if (year < 0 || year > 199 || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    // Each block of four years has 1461 days and starts with its leap year. In that year only
    // dates after February gain a day; the later three add the 366 days of the first year and 365
    // for each one between. 1 March 1900 gives 1 + 59 + 1 = 61, 1 January 1901 gives 1 + 0 + 366 =
    // 367.
    int32_t leapPart = (year % 4 == 0) ? (month > 2 ? 1 : 0) : 365 * (year % 4) + 1;
    return day + kDaysBefore[month - 1] + leapPart + 1461 * (year / 4);
}

std::optional<CalendarDate> splitDateSerial(double value) {
    auto whole = truncateToLong(value);
    if (!whole || *whole < 0 || *whole > kLastDateSerial) return std::nullopt;
    const int32_t b = *whole;
    // The quotient takes off one day for each leap year whose 366th day is reached, so the
    // division by 365 changes year at the right serial. It is -1 for both 366 and 367, giving 364
    // / 365 = 0 and 365 / 365 = 1.
    const int32_t y = (b + (-b - 1095) / 1461 - 1) / 365;
    // (y + 3) / 4 counts the leap years before y. Serial 367 leaves 367 - 365 - 1 = 1, and serial
    // 0 leaves day 0 of January 1900.
    int dayOfYear = b - 365 * y - (y + 3) / 4;
    CalendarDate date;
    date.year = y;
    date.month = 1;
    while (date.month < 12 && dayOfYear > daysInMonth(y, date.month)) {
        dayOfYear -= daysInMonth(y, date.month);
        ++date.month;
    }
    date.day = dayOfYear;
    return date;
}

std::optional<double> timeFraction(int32_t hour, int32_t minute, int32_t second) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

TimeOfDay splitTimeFraction(double value) {
    TimeOfDay t;
    if (!std::isfinite(value)) return t;
    const long s = std::lround((value - std::trunc(value)) * 86400.0);
    t.hour = static_cast<int>(s / 3600);
    t.minute = static_cast<int>((s % 3600) / 60);
    t.second = static_cast<int>(s % 60);
    return t;
}

std::optional<double> serialOfClock(const DateTime& now) {
    auto day = dateSerial(now.year - 1900, now.month, now.day);
    if (!day) return std::nullopt;
    double seconds = now.hour * 3600.0 + now.minute * 60.0 + now.second + now.hundredths / 100.0;
    return *day + seconds / 86400.0;
}

std::optional<int32_t> dateValue(std::string_view text, int dateOrder, int currentYear) {
    text = trimBlanks(text);
    if (text.empty()) return std::nullopt;
    if (auto named = dateWithNames(text, currentYear)) return named;
    // Only the all-number forms depend on the setting; an unknown one is read as month/day/year.
    if (dateOrder < 1 || dateOrder > 4) dateOrder = 1;
    return dateWithNumbers(text, dateOrder, currentYear);
}

std::optional<double> timeValue(std::string_view text, int timeStyle) {
    std::string t;
    for (char c : text) t.push_back(upperCase(c));
    bool am = false, pm = false;
    // A closing AM or PM is cut off and makes the separator a colon, whatever timeStyle says. Both
    // letters must stand at the very end, so 10H30M is not mistaken for one.
    if (t.size() >= 2 && t.back() == 'M' && (t[t.size() - 2] == 'A' || t[t.size() - 2] == 'P')) {
        (t[t.size() - 2] == 'A' ? am : pm) = true;
        t.resize(t.size() - 2);
    }
    const bool letters = timeStyle == 4 && !am && !pm;
    char sep = ':';
    if (!am && !pm) sep = timeStyle == 2 ? '.' : timeStyle == 3 ? ',' : ':';

    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < t.size() && t[pos] == ' ') ++pos;
    };
    auto number = [&]() -> std::optional<int> {
        skipBlanks();
        size_t from = pos;
        while (pos < t.size() && isDigit(t[pos])) ++pos;
        auto v = digitsValue(std::string_view(t).substr(from, pos - from));
        skipBlanks();
        return v;
    };
    auto expect = [&](char c) {
        if (pos < t.size() && t[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };

    auto hours = number();
    if (!hours || !expect(letters ? 'H' : sep)) return std::nullopt;
    auto minutes = number();
    if (!minutes) return std::nullopt;
    int seconds = 0;
    if (letters) {
        if (!expect('M')) return std::nullopt;
        skipBlanks();
        // Seconds are optional, but text after 10H30M must be digits and an S.
        if (pos < t.size()) {
            auto s = number();
            if (!s || !expect('S')) return std::nullopt;
            seconds = *s;
        }
    } else if (expect(sep)) {
        auto s = number();
        if (!s) return std::nullopt;
        seconds = *s;
    }
    if (pos != t.size()) return std::nullopt;

    int h = *hours;
    // 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13. 13 PM becomes 25, which
    // timeFraction refuses.
    if (am && h == 12) h = 0;
    if (pm && h != 12) h += 12;
    return timeFraction(h, *minutes, seconds);
}

}  // namespace tarvo
