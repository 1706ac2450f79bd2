// Loaded into the installed setup command by the install test (LD_PRELOAD),
// to act at one exact point of a run, as a local attacker or an impatient
// administrator would, without any hook in the program itself:
//
//   INTERPOSE_GROUP=NAME INTERPOSE_RUN=COMMAND
//       runs COMMAND (through /bin/sh) the first time the setup looks up the
//       group NAME: after it has looked at its paths, before it changes them.
//   INTERPOSE_SIGNAL=INT|TERM|HUP
//       sends the setup that signal the first time it writes to a socket
//       while it holds that signal back: in the middle of the statement
//       that gives the server a new password.
//
// Never installed, never shipped.
#include <dlfcn.h>
#include <grp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> groupDone{false};
std::atomic<bool> signalSent{false};

template <typename Fn> Fn next(const char* name) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name)); }

int wantedSignal()
{
    const char* name = std::getenv("INTERPOSE_SIGNAL");
    if (!name)
        return 0;
    if (std::strcmp(name, "INT") == 0)
        return SIGINT;
    if (std::strcmp(name, "TERM") == 0)
        return SIGTERM;
    if (std::strcmp(name, "HUP") == 0)
        return SIGHUP;
    return 0;
}

void maybeSignal(int fd)
{
    const int signal = wantedSignal();
    if (!signal || signalSent)
        return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return;
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || !sigismember(&blocked, signal))
        return;
    if (!signalSent.exchange(true))
        kill(getpid(), signal);
}

} // namespace

extern "C" {

struct group* getgrnam(const char* name)
{
    static const auto real = next<struct group* (*)(const char*)>("getgrnam");
    const char* wanted = std::getenv("INTERPOSE_GROUP");
    const char* command = std::getenv("INTERPOSE_RUN");
    if (wanted && command && name && std::strcmp(name, wanted) == 0 && !groupDone.exchange(true)) {
        // The command's own programs run without this library.
        unsetenv("LD_PRELOAD");
        if (std::system(command) != 0)
            _exit(99);
    }
    return real(name);
}

ssize_t send(int fd, const void* buffer, size_t length, int flags)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, int)>("send");
    maybeSignal(fd);
    return real(fd, buffer, length, flags);
}

ssize_t sendto(int fd, const void* buffer, size_t length, int flags, const struct sockaddr* to, socklen_t size)
{
    static const auto real =
        next<ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t)>("sendto");
    maybeSignal(fd);
    return real(fd, buffer, length, flags, to, size);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    static const auto real = next<ssize_t (*)(int, const struct msghdr*, int)>("sendmsg");
    maybeSignal(fd);
    return real(fd, message, flags);
}

ssize_t write(int fd, const void* buffer, size_t length)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    maybeSignal(fd);
    return real(fd, buffer, length);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    maybeSignal(fd);
    return real(fd, parts, count);
}

} // extern "C"
