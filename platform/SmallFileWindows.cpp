#include "platform/SmallFile.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

namespace {

bool isFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

SmallFile readSmallFile(const std::string& path)
{
    const std::wstring wide = utf16Of(path);
    // Shared for deleting too: the setup may move a new file over this one
    // while it is being read, and must not fail for it.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return SmallFile::notRead(SmallFile::Outcome::Missing, systemMessage(error));
        // A folder in the file's place is refused the same way, but is no
        // matter of who the user is.
        if (error == ERROR_ACCESS_DENIED && isFolder(wide))
            return SmallFile::notRead(SmallFile::Outcome::Failed, "it is a folder");
        if (error == ERROR_ACCESS_DENIED)
            return SmallFile::notRead(SmallFile::Outcome::Denied, systemMessage(error));
        return SmallFile::notRead(SmallFile::Outcome::Failed, systemMessage(error));
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return SmallFile::notRead(SmallFile::Outcome::Failed, "it is not a plain file");
    }
    SmallFile file;
    char buffer[4096];
    DWORD got = 0;
    BOOL ok = FALSE;
    while ((ok = ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) && got > 0) {
        file.text.append(buffer, got);
        if (file.text.size() > kSmallFileLimit) {
            CloseHandle(handle);
            return SmallFile::notRead(SmallFile::Outcome::Failed, "it is larger than 1 MiB");
        }
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(handle);
    if (!ok)
        return SmallFile::notRead(SmallFile::Outcome::Failed, systemMessage(error));
    file.outcome = SmallFile::Outcome::Read;
    return file;
}
