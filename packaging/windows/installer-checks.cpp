// Custom actions of the station's MSI, kept in the package's Binary table
// and never installed. The first refuses an install, upgrade or removal
// while a station runs from the program's folder, so that no file is
// replaced or removed under a running station; the second leaves the
// program's folder to the administrators (at its end); the third takes
// away the station's login that an earlier version left in the machine's
// environment. All run from here, none from the program's folder: the
// installer runs them as SYSTEM.
//
// Refusing rather than closing it: the installer of a managed PC runs as
// SYSTEM in a session of its own, from where it cannot ask an operator's
// window to close, and an operator in the middle of a press would lose it.
//
// A running station holds its lock on the lock file beside its database for
// its whole life; the check asks the station's own lock code
// (app/StationLock.h), which tries to take that same lock and lets go of it
// at once. The file is opened as it is and never made: without it no
// station runs there, and a removal must not leave one behind. A lock file
// that is there but cannot be asked counts as held.

#include "app/StationLock.h"
#include "platform/InstalledNames.h"
#include "provision/setup/LegacyLogin.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <string>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <msi.h>
#include <msiquery.h>

namespace {

const wchar_t kFolder[] = L"INSTALLFOLDER";
// The text the package gives for the refusal, so that all its texts are in
// one place (packaging/windows/station.wxs).
const wchar_t kMessage[] = L"STATION_RUNNING_MESSAGE";
const wchar_t kUnknown[] = L"STATION_UNKNOWN_MESSAGE";

// A string of the installer's, through one of its calls that are asked
// twice: once for the length, once for the text.
template <typename Get>
std::wstring installerString(Get get)
{
    wchar_t none[1] = L"";
    DWORD size = 0;
    if (get(none, &size) != ERROR_MORE_DATA)
        return {};
    std::wstring value(++size, L'\0');
    if (get(value.data(), &size) != ERROR_SUCCESS)
        return {};
    value.resize(size);
    return value;
}

std::wstring property(MSIHANDLE install, const wchar_t* name)
{
    return installerString([&](wchar_t* text, DWORD* size) { return MsiGetPropertyW(install, name, text, size); });
}

std::wstring targetPath(MSIHANDLE install, const wchar_t* folder)
{
    return installerString([&](wchar_t* text, DWORD* size) { return MsiGetTargetPathW(install, folder, text, size); });
}

void say(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text)
{
    const MSIHANDLE record = MsiCreateRecord(1);
    MsiRecordSetStringW(record, 0, text.c_str());
    MsiProcessMessage(install, kind, record);
    MsiCloseHandle(record);
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall RefuseWhileStationRuns(MSIHANDLE install)
{
    const std::wstring folder = targetPath(install, kFolder);
    if (folder.empty()) {
        say(install, INSTALLMESSAGE_INFO, L"RefuseWhileStationRuns: the program's folder is not known");
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring path = folder + utf16Of(kStationLockFile);
    std::string problem;
    switch (stationRunning(utf8Of(path), problem)) {
    case StationRunning::No:
        say(install, INSTALLMESSAGE_INFO, L"RefuseWhileStationRuns: no station holds " + path);
        return ERROR_SUCCESS;
    case StationRunning::Yes:
        say(install, INSTALLMESSAGE_INFO, L"RefuseWhileStationRuns: a station holds " + path);
        say(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONWARNING),
            property(install, kMessage));
        return ERROR_INSTALL_FAILURE;
    case StationRunning::CannotTell:
        break;
    }
    // Refused too: the installer runs as whoever started it, and an
    // administrator's filtered token is among those the lock file's access
    // list may turn away; going on could replace files under a running
    // station. Only a lock file that is not there says that none runs.
    say(install, INSTALLMESSAGE_INFO,
        L"RefuseWhileStationRuns: cannot tell whether a station holds " + path + L" (" + utf16Of(problem) + L")");
    say(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONWARNING),
        property(install, kUnknown) + L" (" + path + L": " + utf16Of(problem) + L")");
    return ERROR_INSTALL_FAILURE;
}

// Wherever the administrator installs it, the program's folder is changed
// by SYSTEM and the Administrators alone, who own it; the users read and
// run it; nothing comes from the folder above, where a folder of its own
// under C:\ would let every signed-in user put a library beside programs
// that SYSTEM runs here and every operator's station loads. What the folder
// holds takes the same, but for the files the setup gives lists of their
// own (the database, the lock file), which are protected from it.
// Deferred and not impersonated: it runs as SYSTEM, with the folder in
// CustomActionData.
extern "C" __declspec(dllexport) UINT __stdcall LockProgramFolder(MSIHANDLE install)
{
    const std::wstring folder = property(install, L"CustomActionData");
    if (folder.empty()) {
        say(install, INSTALLMESSAGE_INFO, L"LockProgramFolder: the program's folder is not known");
        return ERROR_INSTALL_FAILURE;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &sd, nullptr)) {
        say(install, INSTALLMESSAGE_INFO, L"LockProgramFolder: " + utf16Of(systemMessage(GetLastError())));
        return ERROR_INSTALL_FAILURE;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorOwner(sd, &owner, &defaulted);
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    std::wstring path = folder;
    const DWORD rc = SetNamedSecurityInfoW(
        path.data(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
        dacl, nullptr);
    LocalFree(sd);
    if (rc != ERROR_SUCCESS) {
        say(install, INSTALLMESSAGE_INFO,
            L"LockProgramFolder: cannot set the owner and access list of " + folder + L": " +
                utf16Of(systemMessage(rc)));
        return ERROR_INSTALL_FAILURE;
    }
    say(install, INSTALLMESSAGE_INFO,
        L"LockProgramFolder: " + folder + L" is changed by SYSTEM and the Administrators alone, its owner");
    return ERROR_SUCCESS;
}

// Deferred and not impersonated, as SYSTEM: the machine's environment is
// the machine's. The same code as the setup's --forget-legacy-login.
extern "C" __declspec(dllexport) UINT __stdcall ForgetLegacyLogin(MSIHANDLE install)
{
    const auto tell = [install](const std::string& text) {
        say(install, INSTALLMESSAGE_INFO, L"ForgetLegacyLogin: " + utf16Of(text));
    };
    try {
        if (!forgetLegacyLogin(SetupPlace{}, tell))
            tell("nothing to change: the machine's environment holds no station login");
        return ERROR_SUCCESS;
    } catch (const std::exception& e) {
        tell(e.what());
        return ERROR_INSTALL_FAILURE;
    }
}
