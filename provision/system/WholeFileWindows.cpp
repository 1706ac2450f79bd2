/*
 * Writes the text to a staged file beside the target, flushes and closes it, then moves it over
 * the target in one call. The readers argument is not used here, since access comes from the
 * folder.
 */
#include "provision/system/WholeFile.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <algorithm>

#include <windows.h>

namespace {

struct Handle {
    HANDLE handle;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

} // namespace

// The file takes the access list of its folder: the collector's folder
// (windows_exporter's) grants what its collector needs, and a report for
// the administrators goes where only they read.
void writeWholeFile(const std::string& path, const std::string& text, WholeFileReaders)
{
    const std::string staged = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    const std::wstring wideStaged = utf16Of(staged);
    // A leftover of the same name would make CREATE_NEW fail.
    DeleteFileW(wideStaged.c_str());
    // The error code comes in as an argument, so it is read before DeleteFileW can change it.
    const auto failed = [&](DWORD error, const std::string& what) {
        DeleteFileW(wideStaged.c_str());
        return systemError(error, what);
    };
    {
        // Opened without sharing, so the handle must be closed before the move; the inner block
        // ends for that.
        Handle file{CreateFileW(wideStaged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
        if (file.handle == INVALID_HANDLE_VALUE)
            throw systemError(GetLastError(), "cannot write " + staged);
        for (std::size_t done = 0; done < text.size();) {
            DWORD written = 0;
            // WriteFile takes a 32-bit length, so the text goes in pieces of at most 1048576
            // bytes: 2500000 bytes make two full pieces and one of 402848.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
            if (!WriteFile(file.handle, text.data() + done, chunk, &written, nullptr))
                throw failed(GetLastError(), "cannot write " + staged);
            done += written;
        }
        if (!FlushFileBuffers(file.handle))
            throw failed(GetLastError(), "cannot write " + staged);
    }
    // Write-through makes the call return only once the move is on the disk.
    if (!MoveFileExW(wideStaged.c_str(), utf16Of(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw failed(GetLastError(), "cannot put " + staged + " in the place of " + path);
}
