#include "window/QuitSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is read by the event loop, [1] written by the handler; both never block.
int gSignalPair[2] = {-1, -1};

extern "C" void onQuitSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pair already holds enough bytes to wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPair[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void installQuitSignals()
{
    if (gSignalPair[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gSignalPair) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls of the press (database, HTTP) carry on where they were.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "sigaction");
}

void watchQuitSignals(QObject* owner, std::function<void()> onSignal, std::function<void()>)
{
    auto* notifier = new QSocketNotifier(gSignalPair[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onSignal = std::move(onSignal)] {
        char bytes[64];
        while (::read(gSignalPair[0], bytes, sizeof bytes) > 0) {
        }
        onSignal();
    });
}
