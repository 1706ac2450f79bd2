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

// The time separator that a time format (strftime directives, as the
// locale's T_FMT) puts between the hours and the minutes, when that is one
// printable ASCII character; ':' otherwise. Japanese, Chinese and Korean
// formats put a multi-byte character there ("%H時%M分%S秒"), and one byte of
// it would be a broken character in the scan time and the log.
char timeSeparatorIn(const char* timeFormat);

// The time separator of the regional settings in force now, read at every
// call: on POSIX systems LC_TIME's time format by the rule of
// timeSeparatorIn; on Windows the user's LOCALE_STIME, taken by the same
// rule (one printable ASCII character, ':' otherwise).
char timeSeparator();

// "yyyy-mm-dd hh:nn:ss", both colons standing for timeSeparator().
std::string formatDateTime(TDateTime value);
