#include "app/StationLock.h"

#include <cerrno>
#include <cstring>

#include "platform/SystemMessage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

StationLock::StationLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            state_ = State::TakenByAnother;
        else
            problem_ = std::strerror(error);
        return;
    }
    handle_ = fd;
    state_ = State::Held;
}

StationLock::~StationLock()
{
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
    StationRunning running = StationRunning::No;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        running = errno == EWOULDBLOCK ? StationRunning::Yes : StationRunning::CannotTell;
        if (running == StationRunning::CannotTell)
            problem = systemMessage(static_cast<unsigned long>(errno));
    }
    ::close(fd); // and with it the lock, if it was taken
    return running;
}
