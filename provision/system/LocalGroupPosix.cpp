/*
 * Finds the group in the system's group database and runs groupadd as a child process when it is
 * missing. A new group counts as made only after a clean exit and a second lookup that finds it.
 * The lookups use the C library's shared static storage, so these functions must not run on
 * several threads at once.
 */
#include "provision/system/LocalGroup.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <set>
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
    // posix_spawnp returns its error code instead of setting errno.
    const int rc = posix_spawnp(&child, "groupadd", nullptr, nullptr, argv, environ);
    if (rc != 0)
        throw systemError(rc, "groupadd");
    int status = 0;
    // A signal can interrupt the wait; it is then repeated, so that the child's status is still
    // collected.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw systemError(errno, "groupadd");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !getgrnam(name.c_str()))
        throw systemError(EPERM, "groupadd --system " + name + " failed");
    return true;
}

std::optional<std::size_t> localGroupMembers(const std::string& name)
{
    const group* g = getgrnam(name.c_str());
    if (!g)
        return std::nullopt;
    // Copied now, since later lookups may overwrite what `g` points to.
    const gid_t id = g->gr_gid;
    // A set, so that an account found both ways counts once: ann and bob listed, with bob's own
    // group the same, give 2.
    std::set<std::string> members;
    for (char** member = g->gr_mem; member && *member; ++member)
        members.insert(*member);
    setpwent();
    while (const passwd* user = getpwent())
        if (user->pw_gid == id)
            members.insert(user->pw_name);
    endpwent();
    return members.size();
}
