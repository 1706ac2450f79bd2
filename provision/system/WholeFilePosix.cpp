/*
 * Writes the text to a staged file in the target's own folder, then syncs it and renames it over
 * the target. Once the staged file is open, each failing step goes through one lambda that removes
 * it and builds the exception to throw.
 */
#include "provision/system/WholeFile.h"

#include "platform/SystemMessage.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

void writeWholeFile(const std::string& path, const std::string& text, WholeFileReaders readers)
{
    const std::string staged = path + "." + std::to_string(getpid()) + ".tmp";
    const mode_t mode = readers == WholeFileReaders::Everyone ? 0644 : 0600;
    // Left by a run of the same id that was killed, it is ours to replace;
    // a link there is never followed.
    unlink(staged.c_str());
    // O_EXCL makes the open fail if the name has come back since the unlink, so the file written
    // is one made here.
    Descriptor file{open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (file.fd < 0)
        throw systemError(static_cast<unsigned long>(errno), "cannot write " + staged);
    const auto failed = [&](const std::string& what) {
        // Kept before unlink, which may set errno itself.
        const int error = errno;
        unlink(staged.c_str());
        return systemError(static_cast<unsigned long>(error), what);
    };
    // The mode exactly, whatever the caller's umask.
    if (fchmod(file.fd, mode) != 0)
        throw failed("cannot set the mode of " + staged);
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = write(file.fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failed("cannot write " + staged);
        // A write may be partial; the next one starts where it stopped.
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, or a crash could leave the final name on a file whose data never
    // reached the disk.
    if (fsync(file.fd) != 0)
        throw failed("cannot write " + staged);
    if (rename(staged.c_str(), path.c_str()) != 0)
        throw failed("cannot put " + staged + " in the place of " + path);
}
