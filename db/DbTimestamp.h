#pragma once
#include <string>
#include <string_view>

// A date and time in Firebird's own reckoning, as the layer hands it out:
// whole days counted from 1858-11-17 and the time of day in 1/10000 s.
// Callers turn it into their own date-time type; the layer knows no other.
struct DbTimestamp {
    int date = 0;          // days since 1858-11-17; meaningless when !hasDate
    unsigned time = 0;     // 1/10000 s since midnight
    bool hasDate = true;   // false for a TIME column: a time of day alone
};

// Ticks of DbTimestamp::time in one day.
inline constexpr unsigned kDbTicksPerDay = 86400u * 10000u;

// Reads a date-time held as text, in the form Firebird itself writes:
// "yyyy-mm-dd", optionally followed by " hh:nn", ":ss" and ".f" to ".ffff".
// Every field has its full width, the date is a real one of the years 1 to
// 9999 and the time a real time of day; the text holds nothing else, not
// even blanks. The fraction is kept to the millisecond. Returns false for
// anything else, leaving out untouched.
bool parseTimestamp(std::string_view text, DbTimestamp& out);

// The proleptic Gregorian calendar in Firebird's day numbers, day 0 being
// 1858-11-17, for any year (before 1858 the numbers are negative).
long dbDayOf(long year, unsigned month, unsigned day);
void civilOfDbDay(long dbDay, long& year, unsigned& month, unsigned& day);

// "yyyy-mm-dd hh:nn:ss"; a time of day alone stands on 1858-11-17.
std::string formatTimestamp(const DbTimestamp& value);
