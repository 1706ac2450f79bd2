#include "controller/DateTime.h"

#include "db/DbTimestamp.h"

#include <cmath>
#include <cstdio>

TDateTime encodeDateTime(const DateTimeParts& p)
{
    // The calendar is the database layer's, counted from its own day zero.
    const double days = static_cast<double>(
        dbDayOf(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kFirebirdEpochOffset);
    const double time = (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.millisecond) / 86400000.0;
    return days >= 0 ? days + time : days - time;
}

DateTimeParts decodeDateTime(TDateTime value)
{
    double whole = std::trunc(value);
    long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
    if (ms >= 86400000) { // rounding reached the next midnight
        ms -= 86400000;
        whole += value < 0 ? -1 : 1;
    }
    DateTimeParts p;
    long year = 0;
    unsigned month = 0, day = 0;
    civilOfDbDay(static_cast<long>(whole) + kFirebirdEpochOffset, year, month, day);
    p.year = static_cast<int>(year);
    p.month = static_cast<int>(month);
    p.day = static_cast<int>(day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

char timeSeparatorIn(const char* timeFormat)
{
    for (const char* c = timeFormat; c && *c; ++c) {
        if (c[0] != '%')
            continue;
        if (c[1] == 'E' || c[1] == 'O')
            ++c; // a modifier (alternative era or digits) of the directive after it
        if (c[1] == 'T' || c[1] == 'R' || c[1] == 'r')
            return ':';
        if (c[1] == 'H' || c[1] == 'I' || c[1] == 'k' || c[1] == 'l') {
            // Everything up to the next directive stands between the hours
            // and the minutes.
            const char* separator = c + 2;
            const char* end = separator;
            while (*end && *end != '%')
                ++end;
            const bool oneAscii = end - separator == 1 && *separator >= 0x20 && *separator < 0x7F;
            return oneAscii ? *separator : ':';
        }
        if (c[1] == '%')
            ++c; // a literal percent sign, not a directive
    }
    return ':';
}

std::string formatDateTime(TDateTime value)
{
    const DateTimeParts p = decodeDateTime(value);
    const char sep = timeSeparator();
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d%c%02d%c%02d", p.year, p.month, p.day, p.hour, sep,
                  p.minute, sep, p.second);
    return buffer;
}
