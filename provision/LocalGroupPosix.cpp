/*
 * Looks the group up and, only when it is missing, runs groupadd, waits for it and looks again, so
 * that true means the group can be found.
 */
#include "provision/LocalGroup.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>

extern char** environ;

bool ensureLocalGroup(const std::string& name)
{
    if (getgrnam(name.c_str()))
        return false;
    // groupadd keeps /etc/group and /etc/gshadow consistent and locked;
    // the name goes as one argument, never through a shell.
    std::string program = "groupadd";
    std::string system = "--system";
    std::string group = name;
    char* argv[] = {program.data(), system.data(), group.data(), nullptr};
    pid_t child = 0;
    const int rc = posix_spawnp(&child, "groupadd", nullptr, nullptr, argv, environ);
    // posix_spawnp returns the error code itself instead of relying on errno.
    if (rc != 0)
        throw systemError(rc, "groupadd");
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw systemError(errno, "groupadd");
    // An exit status is not an errno value, so the error carries EPERM whatever the cause.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !getgrnam(name.c_str()))
        throw systemError(EPERM, "groupadd --system " + name + " failed");
    return true;
}
