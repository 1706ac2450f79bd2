/*
 * Opens, checks and reads a file through one descriptor, so the type check and the bytes concern
 * the same file even if the path is replaced meanwhile. Failures are sorted into outcomes, and
 * every exit after a successful open closes the descriptor.
 */
#include "platform/SmallFile.h"

#include "platform/SystemMessage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SmallFile readSmallFile(const std::string& path)
{
    // Non-blocking: a pipe put in the file's place must not hang the reader
    // in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return SmallFile::notRead(SmallFile::Outcome::Missing, systemMessage(error));
        if (error == EACCES || error == EPERM)
            return SmallFile::notRead(SmallFile::Outcome::Denied, systemMessage(error));
        // O_NOFOLLOW makes open() fail with this code when the last component is a link.
        if (error == ELOOP)
            return SmallFile::notRead(SmallFile::Outcome::Failed, "it is a symbolic link");
        return SmallFile::notRead(SmallFile::Outcome::Failed, systemMessage(error));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return SmallFile::notRead(SmallFile::Outcome::Failed, "it is not a plain file");
    }
    SmallFile file;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            // A signal came before any byte was read, so trying again loses nothing.
            if (errno == EINTR)
                continue;
            // Kept before close(), which may overwrite errno.
            const int error = errno;
            ::close(fd);
            return SmallFile::notRead(SmallFile::Outcome::Failed, systemMessage(error));
        }
        file.text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each append, so the text outgrows the limit by one buffer at most: 1048576
        // bytes pass, 1048577 fail.
        if (file.text.size() > kSmallFileLimit) {
            ::close(fd);
            return SmallFile::notRead(SmallFile::Outcome::Failed, "it is larger than 1 MiB");
        }
    }
    ::close(fd);
    file.outcome = SmallFile::Outcome::Read;
    return file;
}
