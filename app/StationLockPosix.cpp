#include "app/StationLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/SystemMessage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How long a starting station waits for someone who asks whether one runs:
// the asking holds the lock for the time of one system call.
constexpr int kAskedAttempts = 100;
constexpr std::chrono::milliseconds kAskedPause{10};

} // namespace

StationLock::StationLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    // A station holds the lock exclusively; one who only asks whether a
    // station runs holds it shared, for a moment. Refused the exclusive
    // lock, a station that can share it has met one who asks, and tries
    // again; one that cannot has met another station.
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int error = errno;
        const bool asked = error == EWOULDBLOCK && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        if (asked)
            ::flock(fd, LOCK_UN);
        if (!asked || attempt == kAskedAttempts) {
            ::close(fd);
            if (error == EWOULDBLOCK)
                state_ = State::TakenByAnother;
            else
                problem_ = std::strerror(error);
            return;
        }
        std::this_thread::sleep_for(kAskedPause);
    }
    handle_ = fd;
    state_ = State::Held;
}

StationLock::~StationLock()
{
    // handle_ stays -1 unless the lock was taken.
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

StationRunning stationRunning(const std::string& path, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return StationRunning::No;
        problem = systemMessage(static_cast<unsigned long>(errno));
        return StationRunning::CannotTell;
    }
    // Shared: a station starting now is kept out only for this moment, and
    // knows it.
    StationRunning running = StationRunning::No;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        running = errno == EWOULDBLOCK ? StationRunning::Yes : StationRunning::CannotTell;
        if (running == StationRunning::CannotTell)
            problem = systemMessage(static_cast<unsigned long>(errno));
    }
    ::close(fd); // and with it the lock, if it was taken
    return running;
}
