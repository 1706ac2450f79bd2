#pragma once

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
