/*
 * Polls an exclusive flock on the named file until it is taken, refused or out of time; a failure
 * is recorded for the caller to look up, not thrown.
 */
#include "provision/system/SetupLock.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

SetupLock::SetupLock(const std::string& name, std::chrono::milliseconds wait)
{
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem_ = "cannot open " + name + ": " + systemMessage(static_cast<unsigned long>(errno));
        return;
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle_ = fd;
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            problem_ = "cannot lock " + name + ": " + systemMessage(static_cast<unsigned long>(errno));
            break;
        }
        // The clock is read only after a try, so a wait of zero still makes one.
        if (std::chrono::steady_clock::now() >= until) {
            busy_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
}

SetupLock::~SetupLock()
{
    // Closing lets the lock go; the file stays, since unlinking it could let two runs lock
    // different files under one name.
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}
