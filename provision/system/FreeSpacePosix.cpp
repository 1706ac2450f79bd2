/*
 * Asks statvfs about the file system holding the path and works out bytes.
 */
#include "provision/system/FreeSpace.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <sys/statvfs.h>

std::uint64_t freeSpaceAt(const std::string& path)
{
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0)
        throw systemError(static_cast<unsigned long>(errno), "the free space at " + path);
    // f_bavail leaves out blocks reserved for root and counts in f_frsize units: 1000 blocks of
    // 4096 give 4096000 bytes.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}
