#include "provision/SetupHost.h"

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
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) ||
        !CheckTokenMembership(nullptr, sid, &member))
        return false;
    return member != FALSE;
}

std::string programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetModuleFileNameW");
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return utf8Of(path.substr(0, path.find_last_of(L"\\/")));
}

std::string machineDataFolder()
{
    wchar_t* folder = nullptr;
    const HRESULT rc = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
    if (FAILED(rc)) {
        CoTaskMemFree(folder);
        throw std::system_error(static_cast<int>(rc), std::system_category(), "%ProgramData%");
    }
    std::string result = utf8Of(folder);
    CoTaskMemFree(folder);
    return result;
}

char pathSeparator() { return '\\'; }
