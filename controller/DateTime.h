#pragma once
#include <string>

// The station's date-time: days since 1899-12-30 00:00 local time, the
// fraction being the time of day. Zero doubles as "no value" (a NULL scan
// time) and is carried and formatted like any other value. For days before
// the epoch the integer part is negative while the fraction still counts
// forward from midnight, so -1.25 is 1899-12-29 06:00.
using TDateTime = double;

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

TDateTime encodeDateTime(const DateTimeParts& parts);
DateTimeParts decodeDateTime(TDateTime value);

// Days between 1899-12-30 and 1858-11-17, the day Firebird counts dates from.
inline constexpr int kFirebirdEpochOffset = 15018;

// The current local date and time.
TDateTime nowLocal();

// The time separator of the regional settings in force now (LC_TIME): the
// character that follows the hours in the locale's time format, ':' where
// the locale does not say.
char timeSeparator();

// "yyyy-mm-dd hh:nn:ss", both colons standing for timeSeparator().
std::string formatDateTime(TDateTime value);
