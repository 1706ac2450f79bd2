#include "controller/DateTime.h"

// The clock and the regional settings as the C library gives them.

#include <ctime>
#include <langinfo.h>

TDateTime nowLocal()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return encodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000)});
}

char timeSeparator()
{
    // Read at every call so that a change of the regional settings while the
    // program runs is taken up.
    return timeSeparatorIn(nl_langinfo(T_FMT));
}
