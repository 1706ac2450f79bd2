/*
 * Judges access by the owner and the mode bits that lstat reports, and walks the folder tree by
 * recursion. Anything not owned by root, or writable by group or others, is reported, with an
 * exception for sticky folders above the program. A path that cannot be examined yields a message
 * instead of passing silently.
 */
#include "provision/system/ProgramFolderAccess.h"

#include "platform/SystemMessage.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

std::string ownerName(uid_t uid)
{
    const passwd* owner = getpwuid(uid);
    // A user id without an account, as left by a deleted user, is shown as its number.
    return owner ? std::string(owner->pw_name) : std::to_string(uid);
}

// Visits each entry before going into it. An error does not stop the walk: the rest is still
// visited, and the last error met is returned. Each level keeps its folder open while those below
// are walked, so depth costs file descriptors.
std::string walk(const std::string& folder, const std::function<void(const std::string&, bool)>& visit)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return folder + ": " + systemMessage(static_cast<unsigned long>(errno));
    std::string error;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Following these would recurse without end or climb out of the folder.
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat describes a link itself, so a link to a folder is never S_ISDIR and never entered;
        // this rules out loops through links.
        if (lstat(path.c_str(), &st) != 0) {
            error = path + ": " + systemMessage(static_cast<unsigned long>(errno));
            continue;
        }
        visit(path, S_ISLNK(st.st_mode));
        if (S_ISDIR(st.st_mode))
            if (auto below = walk(path, visit); !below.empty())
                error = below;
    }
    closedir(dir);
    return error;
}

} // namespace

std::vector<std::string> othersMayChange(const std::string& path)
{
    struct stat st {};
    // On Linux a link's own mode reads 0777 and would count as writable by anyone, hence the
    // caller's skipping of links below the folder.
    if (lstat(path.c_str(), &st) != 0)
        return {"cannot look at " + path + ": " + systemMessage(static_cast<unsigned long>(errno))};
    std::vector<std::string> problems;
    // An owner can give himself write access whatever the mode says, so even 0555 is reported when
    // the owner is not root.
    if (st.st_uid != 0)
        problems.push_back(path + " belongs to " + ownerName(st.st_uid) + ", not root");
    // One line covers both bits: 0775 names the group, 0777 only "anyone".
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        problems.push_back(path + " may be written by " + ((st.st_mode & S_IWOTH) ? "anyone" : "its group"));
    return problems;
}

// Stricter than othersMayChange about links, milder about sticky folders: root's folder with mode
// 1777 passes, with 0777 it is reported.
std::vector<std::string> othersMayReplaceIn(const std::string& folder)
{
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return {"cannot look at " + folder + ": " + systemMessage(static_cast<unsigned long>(errno))};
    if (S_ISLNK(st.st_mode))
        return {folder + " is a symbolic link: what it leads to is not what was looked at"};
    std::vector<std::string> problems;
    if (st.st_uid != 0)
        problems.push_back(folder + " belongs to " + ownerName(st.st_uid) +
                           ", not root, who may rename the program's folder away");
    // In a sticky folder (/tmp) only an entry's owner may rename it, and
    // the entries on the way to the program are root's, or named above.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        problems.push_back(folder + " may be written by " + ((st.st_mode & S_IWOTH) ? "anyone" : "its group") +
                           ", who may rename the program's folder away");
    return problems;
}

std::string walkBelow(const std::string& folder, const std::function<void(const std::string&, bool)>& visit)
{
    return walk(folder, visit);
}

// Compared byte by byte, so an exempt path must be spelled as walk() builds it: the folder as
// given, "/" and the name.
bool samePath(const std::string& a, const std::string& b) { return a == b; }
