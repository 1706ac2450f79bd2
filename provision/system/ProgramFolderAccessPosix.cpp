#include "provision/system/ProgramFolderAccess.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::vector<std::string> othersMayChange(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {"cannot look at " + path + ": " + std::strerror(errno)};
    std::vector<std::string> problems;
    if (st.st_uid != 0) {
        const passwd* owner = getpwuid(st.st_uid);
        problems.push_back(path + " belongs to " + (owner ? std::string(owner->pw_name) : std::to_string(st.st_uid)) +
                           ", not root");
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        problems.push_back(path + " may be written by " + ((st.st_mode & S_IWOTH) ? "anyone" : "its group"));
    return problems;
}
