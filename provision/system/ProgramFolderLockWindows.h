#pragma once
// The program's folder as the MSI makes it (packaging/windows/
// installer-checks.cpp), before any file goes into it: made with the
// Administrators as its owner and a protected list (programFolderSecurity),
// on a handle that follows no reparse point, and refused, with nothing
// touched, where that would not leave it the administrators' alone. The
// decisions apart from the system's calls (isDriveRoot, strayEntries) are
// tried on their own; the rest under wine as far as it keeps descriptors.
#include "provision/system/AccessListWindows.h"

#include <string>
#include <vector>

enum class FolderRefusal {
    None,
    DriveRoot, // the root of a drive or share: the list would be over everything on it
    Link,      // a reparse point (a link, a junction) in the folder's place or above it
    OpenAbove, // someone else may take away or rename what a folder above holds
    OthersMay, // an existing folder that someone else owns or may change
    Stray,     // an existing folder holding what the package does not install
    Failed,    // the system's own failure to make, open or lock it
};

struct FolderLock {
    FolderRefusal refusal = FolderRefusal::None;
    std::string detail;   // what was found, with the paths and accounts
    bool made = false;    // the folder is new
    std::string security; // its descriptor read back once locked (SDDL)
};

struct FolderRules {
    // What the package installs there, relative to the folder ("a.dll",
    // "platforms\\qwindows.dll"); the folders on the way are the package's
    // too.
    std::vector<std::string> packaged;
    // What the station keeps beside the program and an upgrade keeps as it
    // is (the database and its lock file), relative to the folder.
    std::vector<std::string> kept;
    // Trusted beside SYSTEM, the Administrators and TrustedInstaller: the
    // account the installer's action runs as (SYSTEM on Windows).
    std::vector<Sid> alsoTrusted;
    // Whether what an existing folder holds is looked at: not before an
    // upgrade has taken the older version's files away.
    bool contents = true;
};

// Looks, and with `lock` makes the folder (and any missing folder above
// it, the same way) and gives it the program folder's security through a
// handle on the folder itself. Refuses before any change where the folder
// is a drive's root, a reparse point lies in its place or above it,
// someone else may change a folder above it, or an existing folder is
// someone else's or holds what the package does not install.
FolderLock lockProgramFolder(const std::string& folder, const FolderRules& rules, bool lock);

// Whether the path names the root of a drive or of a share ("C:\", "D:",
// "\\server\share", "\\?\C:\"); a mounted volume is told by the system.
bool isDriveRoot(const std::string& path);

// What of `found` (paths relative to the folder, folders among them) is
// neither packaged nor kept, nor a folder on the way to a packaged file;
// names compared as Windows compares them, without regard to case.
std::vector<std::string> strayEntries(const std::vector<std::string>& found, const FolderRules& rules);
