/*
 * Asks whether the Administrators group is enabled in the caller's token; a call that fails counts
 * as no.
 */
#include "provision/system/Administrator.h"

#include <windows.h>

bool runningAsAdministrator()
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) ||
        !CheckTokenMembership(nullptr, sid, &member))
        return false;
    return member != FALSE;
}
