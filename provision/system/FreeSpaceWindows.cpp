/*
 * Asks Windows for the free bytes at a path.
 */
#include "provision/system/FreeSpace.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>

std::uint64_t freeSpaceAt(const std::string& path)
{
    ULARGE_INTEGER available{};
    // This figure respects the calling user's quota, so it can be less than the disk's whole free
    // space.
    if (!GetDiskFreeSpaceExW(utf16Of(path).c_str(), &available, nullptr, nullptr))
        throw systemError(GetLastError(), "the free space at " + path);
    return available.QuadPart;
}
