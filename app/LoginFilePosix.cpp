#include "app/LoginFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

LoginFile readLoginFile(const std::string& path)
{
    // Plain system calls: the reason for a failure (errno) is what tells the
    // operator which case they are in.
    LoginFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            file.text.append(buffer, static_cast<std::size_t>(got));
        if (got < 0)
            error = errno;
        ::close(fd);
    }
    if (error == 0)
        file.outcome = LoginFile::Outcome::Read;
    else if (error == EACCES || error == EPERM)
        file.outcome = LoginFile::Outcome::Denied;
    else if (error == ENOENT)
        file.outcome = LoginFile::Outcome::Missing;
    else
        file.reason = std::strerror(error);
    return file;
}

const char* operatorGroup() { return "rfid-station"; }
