/*
 * Gives files and folders the owner, group and mode that an Audience stands for, compares them
 * with what a path has, and puts new contents in place. wantedOf turns an Access into those
 * values; matches and readableBeyond hold them against an lstat, while setThrough applies them to
 * an open descriptor, so that renaming the path meanwhile cannot turn the change to another file.
 * New content goes through stageFile and then replaceFile, and stagedFilesOf finds what a run that
 * stopped in between left behind. Giving a file to the server's account takes root's rights.
 */
#include "provision/system/SecureFile.h"

#include "platform/SystemMessage.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The default argument is evaluated in the caller, so fail belongs right after the call that
// failed, before anything else can change errno.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error = errno)
{
    throw systemError(static_cast<unsigned long>(error), what + " " + path);
}

// What sets a staged file's name apart from any other beside the file.
constexpr char kStagedMark[] = ".staged-";

struct Wanted {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

gid_t groupId(const std::string& name)
{
    const group* g = getgrnam(name.c_str());
    // getgrnam may leave errno untouched for a name that does not exist, so ENOENT is given
    // outright.
    if (!g)
        throw systemError(ENOENT, "no group " + name);
    return g->gr_gid;
}

passwd serverAccount()
{
    const passwd* fb = getpwnam("firebird");
    if (!fb)
        throw std::runtime_error("there is no user firebird, the Firebird server's own: is the Firebird 3 server "
                                 "(firebird3.0-server) installed?");
    // Copies the structure, but its strings still point into storage that the next lookup may
    // reuse: take only the numeric ids from it.
    return *fb;
}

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
        const passwd fb = serverAccount();
        // Only the group's read bit of this mode counts, in readableBeyond; matches and setThrough
        // go by the mode that the file itself has.
        return {fb.pw_uid, fb.pw_gid, 0660};
    }
    case Audience::ServerFolder: {
        const passwd fb = serverAccount();
        return {fb.pw_uid, fb.pw_gid, 0750};
    }
    }
    return {};
}

bool matches(const struct stat& st, const Access& access)
{
    const Wanted w = wantedOf(access);
    if (st.st_uid != w.owner || st.st_gid != w.group)
        return false;
    // The server's file: its own, and nobody else's; the rest of its mode is
    // the server's business.
    if (access.audience == Audience::Server)
        return (st.st_mode & 07007) == 0;
    // The mask drops the file type but keeps the set-ID and sticky bits, so 02755 does not pass
    // for 0755.
    return (st.st_mode & 07777) == w.mode;
}

struct stat statOf(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        fail("cannot look at", path);
    return st;
}

// The file or folder itself, never what a link names. Non-blocking, so
// that a pipe put in its place cannot hang the setup.
int openItself(const std::string& path)
{
    // Reading is enough here: fchown and fchmod go by the caller's rights over the file, not by
    // how it was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            throw UnsafePath(path + " is a symbolic link");
        fail("cannot open", path);
    }
    return fd;
}

// Owner and mode of an open file, after making sure that it is what the
// setup may change.
void setThrough(int fd, const std::string& path, const Access& wanted)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        fail("cannot look at", path);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw UnsafePath(path + " is neither a plain file nor a folder");
    // Only files are held to one name; a folder ordinarily has a higher link count, from its own
    // "." and its subfolders.
    if (S_ISREG(st.st_mode) && st.st_nlink != 1)
        throw UnsafePath(path + " has other names (hard links): it may be another file");
    const Wanted w = wantedOf(wanted);
    // The server's file keeps its own mode, less the special bits and whatever others may do: 0664
    // becomes 0660, and 0600 stays 0600.
    mode_t mode = w.mode;
    if (wanted.audience == Audience::Server)
        mode = st.st_mode & 07777 & ~static_cast<mode_t>(07007);
    // Owner and group go first. With 0640 set beforehand, the file's old group could read it until
    // the new one was in place; fchown may also clear set-ID bits, so the mode has the last word.
    if (fchown(fd, w.owner, w.group) != 0)
        fail("cannot set the owner of", path);
    if (fchmod(fd, mode) != 0)
        fail("cannot set the mode of", path);
}

// A descriptor closed when its scope ends, however it ends.
struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
};

// "/etc/x.conf" gives "/etc" and "x.conf"; a bare "x.conf" gives "." so that callers can put a
// slash between the parts.
std::pair<std::string, std::string> folderAndName(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

PathKind pathKind(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        // Only a name that is not there counts as missing. A folder that may not be searched, for
        // one, throws, so that it is not mistaken for a free place.
        if (errno == ENOENT)
            return PathKind::Missing;
        fail("cannot look at", path);
    }
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    if (S_ISLNK(st.st_mode))
        return PathKind::Link;
    return PathKind::Other;
}

std::optional<std::string> linkTarget(const std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink neither ends the text with a null nor reports that it cut it short, so a full
    // buffer is treated as no answer.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string describeAccess(const std::string& path)
{
    const struct stat st = statOf(path);
    const passwd* user = getpwuid(st.st_uid);
    const group* g = getgrgid(st.st_gid);
    char mode[8];
    snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    // An id without an account is shown as its number, for example "root:1005 640".
    return (user ? std::string(user->pw_name) : std::to_string(st.st_uid)) + ":" +
           (g ? std::string(g->gr_name) : std::to_string(st.st_gid)) + " " + mode;
}

bool accessIs(const std::string& path, const Access& wanted) { return matches(statOf(path), wanted); }

bool readableBeyond(const std::string& path, const Access& wanted)
{
    const struct stat st = statOf(path);
    const Wanted w = wantedOf(wanted);
    // An owner can always give himself the right to read, so the mode does not matter here.
    if (st.st_uid != w.owner && st.st_uid != 0)
        return true;
    if ((st.st_mode & S_IROTH) != 0)
        return true;
    // The group's read bit is fine only for the wanted group, and only where the audience lets a
    // group read: with 0640, another group than the operators' counts as beyond, and for
    // Administrators any group does.
    return (st.st_mode & S_IRGRP) != 0 && !(st.st_gid == w.group && (w.mode & S_IRGRP));
}

bool ownedByOthers(const std::string& path)
{
    const struct stat st = statOf(path);
    return st.st_uid != 0 && st.st_uid != geteuid();
}

std::string moveAside(const std::string& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, ".moved-aside-%Y%m%d-%H%M%S", &local);
    // The first try has the bare time stamp, the following ones "-1" to "-99", for several moves
    // within one second. RENAME_NOREPLACE has the kernel check and rename in one step.
    for (int n = 0;; ++n) {
        const std::string aside = path + stamp + (n ? "-" + std::to_string(n) : std::string());
        // Never over a name that is there.
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST && n < 99)
                continue;
            fail("cannot move aside", path);
        }
        return aside;
    }
}

// The server's folder (/var/lib/rfid-scan-autobus) is its own already.
ServerMayCreateIn::ServerMayCreateIn(const std::string& folder) : folder_(folder) {}
ServerMayCreateIn::~ServerMayCreateIn() = default;

void setAccess(const std::string& path, const Access& wanted)
{
    const Closing file{openItself(path)};
    setThrough(file.fd, path, wanted);
}

void makeFolder(const std::string& path, const Access& access)
{
    // Made closed to everyone else, then opened as far as the audience allows by setAccess. A
    // folder that exists already is a failure here, whereas makeEmptyFile returns false.
    if (mkdir(path.c_str(), 0700) != 0)
        fail("cannot make the folder", path);
    setAccess(path, access);
}

bool makeEmptyFile(const std::string& path, const Access& access)
{
    // O_EXCL refuses any existing name, even a link that leads nowhere, so the rights are only
    // ever set on a file made here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        fail("cannot make", path);
    }
    const Closing file{fd};
    setThrough(fd, path, access);
    return true;
}

std::string stageFile(const std::string& finalPath, const std::string& text, const Access& access)
{
    const auto [folder, name] = folderAndName(finalPath);
    // In the same folder as the final file, because rename works only within one file system.
    // mkstemp overwrites the six X in this very string, which then holds the real name.
    std::string staged = folder + "/." + name + kStagedMark + "XXXXXX";
    const int fd = mkstemp(staged.data()); // 0600, ours alone
    if (fd < 0)
        fail("cannot make a file beside", finalPath);
    const Closing file{fd};
    // Any failure from here on removes the staged file and passes the exception on, so a caller
    // who gets no path has nothing to clean up.
    try {
        setThrough(fd, staged, access);
        std::size_t done = 0;
        // write may take fewer bytes than offered, or be interrupted by a signal before taking
        // any; the loop goes on from done until all are written.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail("cannot write", staged);
            }
            done += static_cast<std::size_t>(n);
        }
        // On the disk before replaceFile renames it: otherwise a crash could leave the final name
        // with contents that were never stored.
        if (fsync(fd) != 0)
            fail("cannot write", staged);
    } catch (...) {
        ::unlink(staged.c_str());
        throw;
    }
    return staged;
}

void replaceFile(const std::string& staged, const std::string& finalPath)
{
    // Replaces an existing file in one step; a link in its place is itself replaced, not followed.
    // When it fails, the staged file stays.
    if (rename(staged.c_str(), finalPath.c_str()) != 0)
        fail("cannot move " + staged + " to", finalPath);
}

void removeFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

void deleteFile(const std::string& path)
{
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail("cannot remove", path);
}

std::vector<std::string> stagedFilesOf(const std::string& finalPath)
{
    // stageFile's names: ".NAME.staged-" and mkstemp's six letters or
    // digits; never an administrator's ".NAME.backup".
    const auto [folder, name] = folderAndName(finalPath);
    const std::string prefix = "." + name + kStagedMark;
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (errno == ENOENT)
            return found;
        fail("cannot list", folder);
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        // For "x.conf" the prefix ".x.conf.staged-" has 15 characters, so only names of exactly 21
        // are looked at further.
        if (entryName.size() != prefix.size() + 6 || entryName.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool plain = true;
        for (std::size_t i = prefix.size(); i < entryName.size(); ++i)
            plain = plain && std::isalnum(static_cast<unsigned char>(entryName[i]));
        if (plain)
            found.push_back(folder + "/" + entryName);
    }
    closedir(dir);
    return found;
}
