#include "app/StationLock.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <string>

#include <windows.h>

namespace {

// How long a starting station waits for someone who asks whether one runs:
// the asking holds the lock for the time of one system call.
constexpr int kAskedAttempts = 100;
constexpr DWORD kAskedPauseMs = 10;

} // namespace

StationLock::StationLock(const std::string& path)
{
    // Reading only, and shared, so that every operator can open the file;
    // the lock, not the sharing mode, keeps a second station out.
    const HANDLE file = CreateFileW(utf16Of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem_ = systemMessage(GetLastError());
        return;
    }
    // A station holds the lock exclusively; one who only asks whether a
    // station runs holds it shared, for a moment. Refused the exclusive
    // lock, a station that can share it has met one who asks, and tries
    // again; one that cannot has met another station.
    for (int attempt = 0;; ++attempt) {
        OVERLAPPED at{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            break;
        const DWORD error = GetLastError();
        OVERLAPPED shared{};
        const bool asked =
            error == ERROR_LOCK_VIOLATION && LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &shared);
        if (asked)
            UnlockFileEx(file, 0, 1, 0, &shared);
        if (!asked || attempt == kAskedAttempts) {
            CloseHandle(file);
            if (error == ERROR_LOCK_VIOLATION)
                state_ = State::TakenByAnother;
            else
                problem_ = systemMessage(error);
            return;
        }
        Sleep(kAskedPauseMs);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    state_ = State::Held;
}

StationLock::~StationLock()
{
    if (state_ != State::Held)
        return;
    const auto file = reinterpret_cast<HANDLE>(handle_);
    // Closing alone lets go of the lock only some time later.
    OVERLAPPED at{};
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
}

StationRunning stationRunning(const std::string& path, std::string& problem)
{
    // Shared for deleting too: an uninstall may be removing the folder.
    const HANDLE file =
        CreateFileW(utf16Of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return StationRunning::No;
        problem = systemMessage(error);
        return StationRunning::CannotTell;
    }
    // Shared: a station starting now is kept out only for this moment, and
    // knows it.
    OVERLAPPED at{};
    StationRunning running = StationRunning::No;
    if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        UnlockFileEx(file, 0, 1, 0, &at);
    } else {
        const DWORD error = GetLastError();
        running = error == ERROR_LOCK_VIOLATION ? StationRunning::Yes : StationRunning::CannotTell;
        if (running == StationRunning::CannotTell)
            problem = systemMessage(error);
    }
    CloseHandle(file);
    return running;
}
