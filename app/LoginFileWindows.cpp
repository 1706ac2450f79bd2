/*
 * Reads the login file with the Win32 file calls and sorts the system's error code into the
 * outcomes of LoginFile. One error variable carries the result of the open or of the reads, and it
 * is judged only after the handle is closed.
 */
#include "app/LoginFile.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

namespace {

bool isFolder(const std::string& path)
{
    // A path whose attributes cannot be had counts as no folder, so a refusal there stays Denied.
    const DWORD attributes = GetFileAttributesW(utf16Of(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

LoginFile readLoginFile(const std::string& path)
{
    LoginFile file;
    const HANDLE handle = CreateFileW(utf16Of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (handle != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        BOOL ok;
        // At the end of the file ReadFile succeeds with zero bytes. The loop therefore stops on
        // that or on a failure, and ok tells them apart below.
        while ((ok = ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) && got > 0)
            file.text.append(buffer, got);
        if (!ok)
            error = GetLastError();
        CloseHandle(handle);
    }
    if (error == ERROR_SUCCESS)
        file.outcome = LoginFile::Outcome::Read;
    // A folder in its place is refused the same way, but is no matter of
    // who the user is.
    else if (error == ERROR_ACCESS_DENIED && !isFolder(path))
        file.outcome = LoginFile::Outcome::Denied;
    else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        file.outcome = LoginFile::Outcome::Missing;
    else
        file.reason = systemMessage(error);
    return file;
}

const char* operatorGroup() { return "RFID Station"; }
