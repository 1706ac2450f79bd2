/*
 * Starts a program with its output and errors on one pipe, reads that pipe until it closes or the
 * time is up, then waits for the child and turns its wait status into a number. A failure before
 * the child runs leaves the outcome at its default, NotStarted, with the reason in problem.
 */
#include "provision/system/CommandOutput.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe()
    {
        for (const int fd : fds)
            if (fd >= 0)
                close(fd);
    }
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

CommandOutput runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    CommandOutput result;
    Pipe out;
    // Close-on-exec keeps both ends out of the child; the copies made below as 1 and 2 do not
    // carry the flag.
    if (pipe2(out.fds, O_CLOEXEC) != 0) {
        result.problem = systemMessage(static_cast<unsigned long>(errno));
        return result;
    }
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, out.fds[1], 2);
    // A group of its own, so that whatever it starts ends with it.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    // The child would otherwise inherit the signals this thread has blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The C locale's words, no pager, the system's own programs first.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C.UTF-8";
    char pager[] = "SYSTEMD_PAGER=";
    char* environment[] = {path, locale, pager, nullptr};
    pid_t child = -1;
    if (const int error = posix_spawn(&child, args[0], &setup.actions, &setup.attributes, args.data(), environment)) {
        result.problem = systemMessage(static_cast<unsigned long>(error));
        return result;
    }
    // While this process held a writing end, the read below would never see the end of the output.
    close(out.fds[1]);
    out.fds[1] = -1;

    const auto deadline = Clock::now() + limit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd ready{out.fds[0], POLLIN, 0};
        // Waits at most a second at a time, which also keeps a long limit within an int; the loop
        // then works out the time left again.
        const int n = poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = read(out.fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Reading goes on after the limit, so that the program does not block on a full pipe. With
        // 100 bytes of room and 300 read, 100 are kept and cut is set.
        const std::size_t room = kCommandOutputLimit - std::min(kCommandOutputLimit, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        result.cut = result.cut || static_cast<std::size_t>(got) > room;
    }
    // Ended by its own id and its group's, which it leads.
    if (timedOut)
        kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (timedOut) {
        result.outcome = CommandOutput::Outcome::TimedOut;
        return result;
    }
    result.outcome = CommandOutput::Outcome::Ended;
    // A program ended by a signal gets 128 and the signal's number, as in a shell: SIGSEGV, 11,
    // gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
