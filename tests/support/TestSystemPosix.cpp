#include "support/TestSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

namespace {

// A fixed name under /tmp is one any local user can take first (a link to
// /etc, or a folder of theirs in which they rename the test databases), and
// the suite runs as root; so each process makes a folder no one can
// foresee, opens only to the server's group, and removes it when it ends.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = "/tmp/station-test-db.XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder under /tmp: " + std::string(std::strerror(errno)));
        path_ = pattern;
        owner_ = getpid();
        // Set through a descriptor of the folder just made, so that no name
        // is looked up again between making it and opening it.
        const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const group* server = getgrnam("firebird");
        std::string problem;
        if (fd < 0)
            problem = std::strerror(errno);
        else if (!server)
            problem = "there is no group firebird (is the Firebird 3 server installed?)";
        else if (fchown(fd, static_cast<uid_t>(-1), server->gr_gid) != 0 || fchmod(fd, 0770) != 0)
            problem = std::string(std::strerror(errno)) +
                      " (the tests run as root or as a member of the group firebird, whose server must create the "
                      "scratch databases there)";
        if (fd >= 0)
            close(fd);
        if (!problem.empty()) {
            rmdir(path_.c_str());
            throw std::runtime_error("cannot give the scratch folder " + path_ + " to the Firebird server: " + problem);
        }
    }

    ~ScratchFolder()
    {
        // A forked child (a death test) ends without touching its parent's folder.
        if (getpid() != owner_)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t owner_ = 0;
};

} // namespace

std::string sharedScratchFolder()
{
    static const ScratchFolder folder;
    return folder.path();
}

std::string newPrivateFolder(const std::string& stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
    return pattern;
}

std::string scratchNamePrefix() { return "t" + std::to_string(getpid()) + "_"; }

int processId() { return static_cast<int>(getpid()); }

void removeFile(const std::string& path) { unlink(path.c_str()); }
