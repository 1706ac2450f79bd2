/*
 * Finds the station's program beside the launcher and starts it as a separate process with the
 * login in its environment block. The launcher does not wait for it: success is an empty text,
 * failure a message for the operator.
 */
#include "app/StationStart.h"

#include "app/StationEnvironment.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

std::string stationProgramBesideLauncher()
{
    const std::wstring folder = programFolderWide();
    // An empty folder must stay an empty result, which the launcher takes as not found.
    return folder.empty() ? std::string() : utf8Of(folder) + "\\station.exe";
}

std::string startStation(const std::string& program, const StationLogin& login)
{
    std::wstring environment = environmentWithLogin(currentEnvironment(), login);
    const std::wstring path = utf16Of(program);
    // Quoted so that a path with spaces stays one argument, and kept apart from path because
    // CreateProcessW may write to this buffer.
    std::wstring commandLine = L"\"" + path + L"\"";
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));

    STARTUPINFOW launcherStart{};
    launcherStart.cb = sizeof launcherStart;
    GetStartupInfoW(&launcherStart);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    // The menu's choice of window (normal, minimised) goes on to the station.
    if (launcherStart.dwFlags & STARTF_USESHOWWINDOW) {
        start.dwFlags = STARTF_USESHOWWINDOW;
        start.wShowWindow = launcherStart.wShowWindow;
    }
    PROCESS_INFORMATION started{};
    // Started in its own folder, not in whatever folder the launcher was.
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), folder.c_str(), &start, &started)) {
        // Read before any other call can replace it.
        const DWORD error = GetLastError();
        // The block holds the password in plain text, so it is wiped on both ways out.
        SecureZeroMemory(environment.data(), environment.size() * sizeof(wchar_t));
        return "Impossibile avviare " + program + ": " + systemMessage(error) + ".";
    }
    SecureZeroMemory(environment.data(), environment.size() * sizeof(wchar_t));
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {};
}
