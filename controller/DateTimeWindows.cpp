#include "controller/DateTime.h"

// The clock and the regional settings as Windows gives them.

#include <windows.h>

TDateTime nowLocal()
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return encodeDateTime({local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                           local.wMilliseconds});
}

char timeSeparator()
{
    // Read at every call so that a change of the regional settings while the
    // program runs is taken up. The setting may hold up to three characters;
    // only one printable ASCII character can stand in the scan time.
    wchar_t separator[8] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, separator, 8);
    if (length == 2 && separator[0] >= 0x20 && separator[0] < 0x7F)
        return static_cast<char>(separator[0]);
    return ':';
}
