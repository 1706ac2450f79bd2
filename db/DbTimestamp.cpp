/*
 * Converts between text, civil dates and Firebird day numbers. parseTimestamp walks the text once
 * with a single position that digits and literal move on, checks the fields against the calendar
 * and hands the date to dbDayOf. formatTimestamp goes the other way through civilOfDbDay, which
 * undoes dbDayOf's arithmetic.
 */
#include "db/DbTimestamp.h"

#include <cstdio>

namespace {

unsigned daysInMonth(long year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12 or the index leaves the table; parseTimestamp tests that before it
    // calls.
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads exactly `width` digits at `pos` and moves past them.
bool digits(std::string_view s, std::size_t& pos, std::size_t width, unsigned& value)
{
    // pos never passes the end of s, so this unsigned subtraction cannot wrap.
    if (s.size() - pos < width)
        return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += width;
    return true;
}

bool literal(std::string_view s, std::size_t& pos, char c)
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

// Proleptic Gregorian day numbers (H. Hinnant's civil-day algorithms),
// shifted so that day 0 is 1858-11-17.
long dbDayOf(long y, unsigned m, unsigned d)
{
    constexpr long kUnixToFirebird = 40587; // 1970-01-01 is Firebird day 40587
    // The year is counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted to round down: -1 gives era -1
    // and yoe 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1858-11-17, era is 4, yoe 258 and doy 261, so doe is 94493 and 584388 + 94493 - 719468 +
    // 40587 gives 0.
    return era * 146097 + static_cast<long>(doe) - 719468 + kUnixToFirebird;
}

void civilOfDbDay(long z, long& y, unsigned& m, unsigned& d)
{
    constexpr long kUnixToFirebird = 40587;
    z += 719468 - kUnixToFirebird;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365, or the last day of a leap year would count
    // as the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 8 is November and 10 is January.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long>(yoe) + era * 400 + (m <= 2);
}

bool parseTimestamp(std::string_view s, DbTimestamp& out)
{
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ticks = 0;
    if (!digits(s, pos, 4, year) || !literal(s, pos, '-') || !digits(s, pos, 2, month) || !literal(s, pos, '-') ||
        !digits(s, pos, 2, day))
        return false;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    if (pos < s.size()) {
        if (!literal(s, pos, ' ') || !digits(s, pos, 2, hour) || !literal(s, pos, ':') || !digits(s, pos, 2, minute))
            return false;
        if (pos < s.size()) {
            if (!literal(s, pos, ':') || !digits(s, pos, 2, second))
                return false;
            if (pos < s.size()) {
                if (!literal(s, pos, '.'))
                    return false;
                const std::size_t first = pos;
                unsigned scale = 1000;
                // The first digit is worth 1000 ticks, so ".5" gives 5000. A fifth digit stays
                // unread and fails the end test below.
                for (; pos < s.size() && pos - first < 4 && s[pos] >= '0' && s[pos] <= '9'; ++pos, scale /= 10)
                    ticks += static_cast<unsigned>(s[pos] - '0') * scale;
                if (pos == first || pos != s.size())
                    return false;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return false;
    }
    out.date = static_cast<int>(dbDayOf(year, month, day));
    // Whole division clears the last digit: ".1239" is stored as 1230 ticks.
    out.time = ((hour * 60 + minute) * 60 + second) * 10000 + ticks / 10 * 10;
    out.hasDate = true;
    return true;
}

std::string formatTimestamp(const DbTimestamp& value)
{
    long year = 1858;
    unsigned month = 11, day = 17;
    if (value.hasDate)
        civilOfDbDay(value.date, year, month, day);
    // The fraction is dropped, not rounded, so 23:59:59.999 never shows as 24:00:00.
    const unsigned seconds = value.time / 10000;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04ld-%02u-%02u %02u:%02u:%02u", year, month, day, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buffer;
}
