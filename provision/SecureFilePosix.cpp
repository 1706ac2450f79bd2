/*
 * Turns each audience into an owner, a group and mode bits, and sets or checks exactly those on a
 * path. wantedOf is the common source: setAccess and stageFile apply what it gives, accessIs and
 * readableBeyond compare against it. Paths are examined with lstat, so a link is judged as itself
 * and not as its target. New files and folders start closed to all but their maker and get their
 * final rights afterwards. A file from stageFile belongs to the caller, who passes it to
 * replaceFile or removes it.
 */
#include "provision/SecureFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The default argument reads errno at the call, so nothing that may change errno should run
// between the failing call and this one.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what + " " + path);
}

struct Wanted {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

gid_t groupId(const std::string& name)
{
    const group* g = getgrnam(name.c_str());
    if (!g)
        throw std::system_error(ENOENT, std::generic_category(), "no group " + name);
    return g->gr_gid;
}

// The owner is the effective user, which is root when the setup runs as root. An unknown group or
// a missing firebird account throws here, before the callers change the path's rights.
Wanted wantedOf(const Access& access)
{
    switch (access.audience) {
    case Audience::Operators:
        return {geteuid(), groupId(access.group), 0640};
    case Audience::Administrators:
        return {geteuid(), getegid(), 0600};
    case Audience::Folder:
        return {geteuid(), getegid(), 0755};
    case Audience::Server: {
        const passwd* fb = getpwnam("firebird");
        if (!fb)
            throw std::system_error(ENOENT, std::generic_category(), "no user firebird");
        return {fb->pw_uid, fb->pw_gid, 0660};
    }
    }
    return {};
}

struct stat statOf(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        fail("cannot look at", path);
    return st;
}

} // namespace

PathKind pathKind(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return PathKind::Missing;
        fail("cannot look at", path);
    }
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return PathKind::Other;
}

std::string describeAccess(const std::string& path)
{
    const struct stat st = statOf(path);
    const passwd* user = getpwuid(st.st_uid);
    const group* g = getgrgid(st.st_gid);
    char mode[8];
    // The mask drops the file type bits: a regular file with st_mode 0100640 is shown as 640.
    snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return (user ? std::string(user->pw_name) : std::to_string(st.st_uid)) + ":" +
           (g ? std::string(g->gr_name) : std::to_string(st.st_gid)) + " " + mode;
}

bool accessIs(const std::string& path, const Access& wanted)
{
    const struct stat st = statOf(path);
    const Wanted w = wantedOf(wanted);
    // The owner and group bits may vary here: 0660 and 0600 both give 0 under the mask 07007 and
    // pass, while 0664 leaves 4 and fails.
    if (wanted.audience == Audience::Server) // the server's file: its own, and nobody else's
        return st.st_uid == w.owner && st.st_gid == w.group && (st.st_mode & 07007) == 0;
    return st.st_uid == w.owner && st.st_gid == w.group && (st.st_mode & 07777) == w.mode;
}

bool readableBeyond(const std::string& path, const Access& wanted)
{
    const struct stat st = statOf(path);
    const Wanted w = wantedOf(wanted);
    // An owner can give itself read access whatever the mode says, so a foreign owner counts as a
    // reader. Root is excepted, since it can read the file anyway.
    if (st.st_uid != w.owner && st.st_uid != 0)
        return true;
    if ((st.st_mode & S_IROTH) != 0)
        return true;
    // Group read is accepted just for the wanted group, and just when the audience grants it. With
    // 0640, the operators' group passes for Operators, but for Administrators (0600) any group
    // counts as beyond.
    return (st.st_mode & S_IRGRP) != 0 && !(st.st_gid == w.group && (w.mode & S_IRGRP));
}

void setAccess(const std::string& path, const Access& wanted)
{
    const Wanted w = wantedOf(wanted);
    // The owner and group change before the mode: the other way round, 0640 would for a moment let
    // the file's previous group read it.
    if (lchown(path.c_str(), w.owner, w.group) != 0)
        fail("cannot set the owner of", path);
    mode_t mode = w.mode;
    // Keeps the owner and group bits found and clears the rest, matching the test in accessIs:
    // 0664 becomes 0660, 0644 becomes 0640.
    if (wanted.audience == Audience::Server)
        mode = statOf(path).st_mode & 07777 & ~static_cast<mode_t>(07007);
    if (chmod(path.c_str(), mode) != 0)
        fail("cannot set the mode of", path);
}

void makeFolder(const std::string& path, const Access& access)
{
    if (mkdir(path.c_str(), 0700) != 0)
        fail("cannot make the folder", path);
    setAccess(path, access);
}

bool makeEmptyFile(const std::string& path, const Access& access)
{
    // O_EXCL makes the existence test and the creation one step, so two callers cannot both get
    // true.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        fail("cannot make", path);
    }
    ::close(fd);
    setAccess(path, access);
    return true;
}

std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot read", path);
    }
    std::string text;
    char buffer[4096];
    ssize_t got;
    // The size test bounds the memory used: reading ends once 1 MiB is held, 256 full buffers. An
    // empty file gives an empty string, not an absent one.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20))
        text.append(buffer, static_cast<std::size_t>(got));
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (got < 0)
        fail("cannot read", path, error);
    return text;
}

std::string stageFile(const std::string& finalPath, const std::string& text, const Access& access)
{
    const auto slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : finalPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // The same folder keeps the later rename within one file system: /etc/a/login becomes
    // /etc/a/.login.XXXXXX, and mkstemp overwrites the X's in this string.
    std::string staged = folder + "/." + name + ".XXXXXX";
    const int fd = mkstemp(staged.data()); // 0600, ours alone
    if (fd < 0)
        fail("cannot make a file beside", finalPath);
    try {
        const Wanted w = wantedOf(access);
        if (fchown(fd, w.owner, w.group) != 0 || fchmod(fd, w.mode) != 0)
            fail("cannot set the rights of", staged);
        std::size_t done = 0;
        while (done < text.size()) {
            // write may take fewer bytes than asked, so the loop goes on from what was done.
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail("cannot write", staged);
            }
            done += static_cast<std::size_t>(n);
        }
        // The content must reach the disk before the rename, or a crash could leave the final name
        // on an incomplete file.
        if (fsync(fd) != 0)
            fail("cannot write", staged);
    } catch (...) {
        ::close(fd);
        ::unlink(staged.c_str());
        throw;
    }
    ::close(fd);
    return staged;
}

void replaceFile(const std::string& staged, const std::string& finalPath)
{
    if (rename(staged.c_str(), finalPath.c_str()) != 0)
        fail("cannot move " + staged + " to", finalPath);
}

void removeFileQuietly(const std::string& path) { ::unlink(path.c_str()); }
