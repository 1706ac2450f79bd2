// Custom actions of the station's MSI, kept in the package's Binary table
// and never installed. The first refuses an install, upgrade or removal
// while a station runs from the program's folder, so that no file is
// replaced or removed under a running station; the next two make the
// program's folder the administrators' before any file goes into it; the
// last takes away the station's login that an earlier version left in the
// machine's environment. All run from here, none from the program's
// folder: the installer runs them as SYSTEM.
//
// Refusing rather than closing it: the installer of a managed PC runs as
// SYSTEM in a session of its own, from where it cannot ask an operator's
// window to close, and an operator in the middle of a press would lose it.
//
// A running station holds its lock on the lock file beside its database for
// its whole life; the check asks the station's own lock code
// (app/StationLock.h), which asks without taking it from a station. The
// file is opened as it is and never made: without it no station runs there,
// and a removal must not leave one behind. A lock file that is there but
// cannot be asked counts as held.

#include "app/StationLock.h"
#include "platform/InstalledNames.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"
#include "provision/setup/LegacyLogin.h"
#include "provision/system/ProgramFolderLockWindows.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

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
template <typename Get> std::wstring installerString(Get get)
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

std::string withoutSeparator(std::string path)
{
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    return path;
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

namespace {

// The package's texts for each refusal of the program's folder, in the
// order of FolderRefusal after None (packaging/windows/station.wxs).
const wchar_t* const kFolderMessages[] = {L"FOLDER_ROOT_MESSAGE",   L"FOLDER_LINK_MESSAGE",  L"FOLDER_ABOVE_MESSAGE",
                                          L"FOLDER_OTHERS_MESSAGE", L"FOLDER_STRAY_MESSAGE", L"FOLDER_FAILED_MESSAGE"};
constexpr std::size_t kFolderMessageCount = sizeof kFolderMessages / sizeof *kFolderMessages;

// The rows of a query on the package's own tables, each as its fields' text.
std::vector<std::vector<std::wstring>> rows(MSIHANDLE install, const wchar_t* sql, unsigned fields)
{
    std::vector<std::vector<std::wstring>> found;
    const MSIHANDLE database = MsiGetActiveDatabase(install);
    MSIHANDLE view = 0;
    if (database && MsiDatabaseOpenViewW(database, sql, &view) == ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS) {
        MSIHANDLE record = 0;
        while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
            std::vector<std::wstring> row;
            for (unsigned f = 1; f <= fields; ++f)
                row.push_back(installerString(
                    [&](wchar_t* text, DWORD* size) { return MsiRecordGetStringW(record, f, text, size); }));
            found.push_back(std::move(row));
            MsiCloseHandle(record);
        }
        MsiViewClose(view);
    }
    if (view)
        MsiCloseHandle(view);
    if (database)
        MsiCloseHandle(database);
    return found;
}

bool startsWithCaseless(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() &&
           CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// What the package installs into the program's folder, relative to it,
// from its File and Component tables and the folders' places.
std::vector<std::string> packagedFiles(MSIHANDLE install, const std::wstring& folder)
{
    std::map<std::wstring, std::wstring> directoryOf;
    for (const auto& row : rows(install, L"SELECT `Component`, `Directory_` FROM `Component`", 2))
        directoryOf[row[0]] = row[1];
    std::map<std::wstring, std::wstring> placeOf;
    std::vector<std::string> files;
    for (const auto& row : rows(install, L"SELECT `FileName`, `Component_` FROM `File`", 2)) {
        // "SHORT~1.TXT|long name.txt", or one name.
        const std::wstring name = row[0].substr(row[0].find(L'|') == std::wstring::npos ? 0 : row[0].find(L'|') + 1);
        const std::wstring& directory = directoryOf[row[1]];
        if (!placeOf.count(directory))
            placeOf[directory] = targetPath(install, directory.c_str());
        const std::wstring& place = placeOf[directory];
        if (!startsWithCaseless(place, folder))
            continue;
        files.push_back(utf8Of(place.substr(folder.size()) + name));
    }
    return files;
}

FolderRules rulesFor(std::vector<std::string> packaged, bool contents)
{
    FolderRules rules;
    rules.packaged = std::move(packaged);
    rules.kept = {kStationDatabaseFile, kStationLockFile};
    // The account the action runs as: SYSTEM, deferred and not
    // impersonated; under wine, where one user is every account, that user.
    rules.alsoTrusted = {processAccount()};
    rules.contents = contents;
    return rules;
}

// Says why the folder is refused: in the log, and as the package's own
// message with what was found.
UINT refuseFolder(MSIHANDLE install, const FolderLock& found, const std::vector<std::wstring>& messages,
                  const wchar_t* action)
{
    say(install, INSTALLMESSAGE_INFO, std::wstring(action) + L": refused: " + utf16Of(found.detail));
    const auto kind = static_cast<std::size_t>(found.refusal) - 1;
    const std::wstring message = kind < messages.size() ? messages[kind] : L"";
    say(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONWARNING),
        message + L" (" + utf16Of(found.detail) + L")");
    return ERROR_INSTALL_FAILURE;
}

} // namespace

// Immediate, once the folders' places are known: hands the deferred action
// below what it cannot read itself (the folder, the package's files, the
// package's messages), and refuses at once, before an upgrade takes the
// older version away, where the folder could never be the administrators'.
// What an existing folder holds is looked at here only for a new install:
// an upgrade's folder holds the older version's files until then.
extern "C" __declspec(dllexport) UINT __stdcall LockProgramFolderData(MSIHANDLE install)
{
    std::wstring folder = targetPath(install, kFolder);
    if (folder.empty()) {
        say(install, INSTALLMESSAGE_INFO, L"LockProgramFolderData: the program's folder is not known");
        return ERROR_INSTALL_FAILURE;
    }
    if (folder.back() != L'\\')
        folder += L'\\';
    try {
        std::vector<std::wstring> messages;
        for (const wchar_t* name : kFolderMessages)
            messages.push_back(property(install, name));
        const std::vector<std::string> packaged = packagedFiles(install, folder);
        const bool upgrade = !property(install, L"OLDER_STATION_FOUND").empty();
        const FolderLock found = lockProgramFolder(utf8Of(folder), rulesFor(packaged, !upgrade), false);
        if (found.refusal != FolderRefusal::None)
            return refuseFolder(install, found, messages, L"LockProgramFolderData");
        std::wstring data = folder;
        for (const auto& message : messages)
            data += L"\n" + message;
        for (const auto& file : packaged)
            data += L"\n" + utf16Of(file);
        MsiSetPropertyW(install, L"LockProgramFolder", data.c_str());
        return ERROR_SUCCESS;
    } catch (const std::exception& e) {
        say(install, INSTALLMESSAGE_INFO, L"LockProgramFolderData: " + utf16Of(e.what()));
        return ERROR_INSTALL_FAILURE;
    }
}

// Wherever the administrator installs it, the program's folder is changed
// by SYSTEM and the Administrators alone, who own it; the users read and
// run it; nothing comes from the folder above, where a folder of its own
// under C:\ would let every signed-in user put a library beside programs
// that SYSTEM runs here and every operator's station loads. It is made so
// before the installer puts the first file there, so that each file takes
// the same from it as it is written and nobody else has held the folder
// or a file in it open meanwhile; an existing folder is taken only where
// nobody else owns or may change it and it holds nothing but the package's
// files and the station's data, which keep their own lists. Deferred and
// not impersonated: it runs as SYSTEM, with what LockProgramFolderData
// gathered in CustomActionData.
extern "C" __declspec(dllexport) UINT __stdcall LockProgramFolder(MSIHANDLE install)
{
    std::wistringstream data(property(install, L"CustomActionData"));
    std::wstring folder, line;
    std::getline(data, folder);
    std::vector<std::wstring> messages;
    for (std::size_t i = 0; i < kFolderMessageCount && std::getline(data, line); ++i)
        messages.push_back(line);
    std::vector<std::string> packaged;
    while (std::getline(data, line))
        packaged.push_back(utf8Of(line));
    if (folder.empty() || messages.size() != kFolderMessageCount) {
        say(install, INSTALLMESSAGE_INFO, L"LockProgramFolder: the program's folder is not known");
        return ERROR_INSTALL_FAILURE;
    }
    try {
        const FolderLock done = lockProgramFolder(utf8Of(folder), rulesFor(packaged, true), true);
        if (done.refusal != FolderRefusal::None)
            return refuseFolder(install, done, messages, L"LockProgramFolder");
        say(install, INSTALLMESSAGE_INFO,
            L"LockProgramFolder: " + utf16Of(withoutSeparator(utf8Of(folder))) +
                L" is changed by SYSTEM and the Administrators alone, its owner (" +
                (done.made ? L"made so" : L"an existing folder of the package's") + L"; " + utf16Of(done.security) +
                L")");
        return ERROR_SUCCESS;
    } catch (const std::exception& e) {
        say(install, INSTALLMESSAGE_INFO, L"LockProgramFolder: " + utf16Of(e.what()));
        return ERROR_INSTALL_FAILURE;
    }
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
