/*
 * Finds the program's folder by cutting the last component off the path that /proc/self/exe links
 * to.
 */
#include "platform/ProgramFolder.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

std::string programFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0)
        throw systemError(errno, "/proc/self/exe");
    // readlink writes no terminating null, so its count sets the length.
    std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}
