/*
 * Takes a named mutex with a single timed wait and keeps the handle only when the mutex is owned;
 * a failure is recorded, not thrown.
 */
#include "provision/system/SetupLock.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

SetupLock::SetupLock(const std::string& name, std::chrono::milliseconds wait)
{
    // Not owned at creation: the name may already exist, so ownership comes only from the wait.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, utf16Of(name).c_str());
    if (!mutex) {
        problem_ = "cannot open " + name + ": " + systemMessage(GetLastError());
        return;
    }
    const DWORD rc = WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()));
    // Abandoned: a run that ended without letting go, which is as good as free.
    if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) {
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
        held_ = true;
        return;
    }
    busy_ = rc == WAIT_TIMEOUT;
    if (!busy_)
        problem_ = "cannot take " + name + ": " + systemMessage(GetLastError());
    CloseHandle(mutex);
}

SetupLock::~SetupLock()
{
    if (held_) {
        const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
        // A mutex belongs to the thread that waited for it, so this must run on that same thread.
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}
