/*
 * Answers the setup's questions about its Windows host: whether it runs elevated, where the
 * program and the machine's shared data lie, and how folder names are separated.
 */
#include "provision/SetupHost.h"

#include "platform/ProgramFolder.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>
#include <shlobj.h>

#include <system_error>

bool runningAsAdministrator()
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    // A null token means the caller's own. Membership counts only when enabled, so an
    // administrator's unelevated prompt gives false, as does a failure of either call.
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) ||
        !CheckTokenMembership(nullptr, sid, &member))
        return false;
    return member != FALSE;
}

std::string programFolder()
{
    const std::wstring folder = thisProgramFolder();
    if (folder.empty())
        throw systemError(GetLastError(), "GetModuleFileNameW");
    return utf8Of(folder);
}

std::string machineDataFolder()
{
    wchar_t* folder = nullptr;
    const HRESULT rc = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
    if (FAILED(rc)) {
        CoTaskMemFree(folder);
        throw systemError(rc, "%ProgramData%");
    }
    // Converted to a string of our own first, since the next line frees the shell's buffer.
    std::string result = utf8Of(folder);
    CoTaskMemFree(folder);
    return result;
}

char pathSeparator() { return '\\'; }
