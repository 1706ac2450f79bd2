#include "provision/system/InterruptHold.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>

namespace {

// SIGPIPE too: "--rotate-password | head -1" closes the pipe after the
// first line, and the next line said would end the setup there.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t kCount = sizeof kSignals / sizeof *kSignals;
std::atomic<int> arrived{0};
struct sigaction before[kCount];

// For a signal that reaches another thread (the database client may have
// its own): kept for release(), like the ones this thread holds blocked.
void note(int signal)
{
    int none = 0;
    arrived.compare_exchange_strong(none, signal);
}

sigset_t held()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals)
        sigaddset(&set, s);
    return set;
}

const char* nameOf(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGPIPE:
        return "SIGPIPE";
    default:
        return "SIGHUP";
    }
}

} // namespace

InterruptHold::InterruptHold()
{
    arrived = 0;
    struct sigaction noting {};
    noting.sa_handler = note;
    noting.sa_flags = SA_RESTART;
    sigemptyset(&noting.sa_mask);
    for (std::size_t i = 0; i < kCount; ++i)
        sigaction(kSignals[i], &noting, &before[i]);
    // Blocked in this thread as well, so that the calls it makes to the
    // server meanwhile are not cut short by them.
    const sigset_t set = held();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptHold::~InterruptHold()
{
    if (held_)
        release([](const std::string&) {});
}

void InterruptHold::release(const std::function<void(const std::string&)>& say)
{
    held_ = false;
    sigset_t pending;
    sigpending(&pending);
    int signal = arrived.load();
    for (const int s : kSignals)
        if (!signal && sigismember(&pending, s))
            signal = s;
    for (std::size_t i = 0; i < kCount; ++i)
        sigaction(kSignals[i], signal ? nullptr : &before[i], nullptr);
    if (signal) {
        say(std::string("stopped by ") + nameOf(signal) + " once the new password was in place");
        // Ended the way the signal ends a program, as the caller expects of it.
        for (const int s : kSignals)
            std::signal(s, SIG_DFL);
    }
    const sigset_t set = held();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    if (signal)
        raise(signal);
}

std::optional<std::chrono::steady_clock::time_point> interruptDeadline() { return std::nullopt; }

void endOnInterrupt()
{
    for (const int s : kSignals)
        std::signal(s, SIG_DFL);
}
