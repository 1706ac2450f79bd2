/*
 * Checks whether a program folder can be the administrators' alone and, when asked, makes and
 * locks it. lockProgramFolder resolves the path, refuses roots, looks at the folders above from
 * the nearest up and then at the folder itself; only when all of that has passed does it create
 * anything or set a list. Opened serves both the looking and the locking and owns the handle and
 * the descriptor, so a descriptor pointer is good only while its Opened lives. isDriveRoot and
 * strayEntries decide from strings alone.
 */
#include "provision/system/ProgramFolderLockWindows.h"

#include "platform/SystemMessage.h"
#include "platform/Text.h"
#include "platform/WideText.h"
#include "provision/system/ProgramFolderAccess.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cwchar>

namespace {

// An ordinal comparison does not depend on the user's language, so the same two names compare
// alike on each machine.
bool sameName(const std::string& a, const std::string& b)
{
    const std::wstring x = utf16Of(a), y = utf16Of(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\x\\" loses both separators and becomes "C:\x", while "C:\" stays whole: a bare "C:" would
// mean the current folder of that drive. A lone "\" stays too.
std::string withoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

// The path as the system resolves it ("C:\x\..\y" is "C:\y"), without a
// trailing separator but at a root.
std::string fullPath(const std::string& path)
{
    const std::wstring wide = utf16Of(path);
    // Asked with no buffer, the call returns the size with the terminator; the second call returns
    // the length without it. For "C:\y" that is 5 and then 4.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return withoutTrailingSeparator(path);
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // A length that is not below the size means that the path did not fit after all, as when the
    // current folder changed between the two calls. The text is then emptied and the path is used
    // as given.
    full.resize(length < needed ? length : 0);
    return withoutTrailingSeparator(full.empty() ? path : utf8Of(full));
}

std::string sddlOf(PSECURITY_DESCRIPTOR sd)
{
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        return "(unreadable: " + systemMessage(GetLastError()) + ")";
    std::string result = utf8Of(text);
    LocalFree(text);
    return result;
}

// A handle on the path itself, never on what a reparse point there leads
// to, with what it is.
class Opened {
public:
    // The caller's access comes on top of the reading rights: 0 is enough for looking, WRITE_DAC
    // and WRITE_OWNER are needed for locking. Nothing is thrown; the caller has to ask open()
    // before relying on link() or folder().
    Opened(const std::string& path, DWORD access)
        : handle_(CreateFileW(utf16Of(path).c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))
    {
        if (handle_ == INVALID_HANDLE_VALUE) {
            error_ = GetLastError();
            return;
        }
        if (!GetFileInformationByHandle(handle_, &info_))
            error_ = GetLastError();
        // Wine opens what a link leads to even so, but names the link one.
        const DWORD attributes = GetFileAttributesW(utf16Of(path).c_str());
        // Merged into info_, so that link() has a single place to look whichever of the two calls
        // noticed the reparse point.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            info_.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    ~Opened()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        LocalFree(sd_);
    }
    // The destructor closes the handle and frees the descriptor, so a copy would release both a
    // second time.
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    // Also false when the handle is valid but its attributes could not be read, and after
    // security() has failed.
    bool open() const { return handle_ != INVALID_HANDLE_VALUE && error_ == ERROR_SUCCESS; }
    DWORD error() const { return error_; }
    HANDLE get() const { return handle_; }
    bool link() const { return info_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT; }
    bool folder() const { return info_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }
    // Its descriptor, read anew; nullptr with error() set when it cannot be.
    PSECURITY_DESCRIPTOR security()
    {
        // Frees what an earlier call returned, so that older pointer ends here. The caller neither
        // frees the result nor keeps it beyond this object.
        LocalFree(sd_);
        sd_ = nullptr;
        const DWORD rc =
            GetSecurityInfo(handle_, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &sd_);
        if (rc != ERROR_SUCCESS) {
            error_ = rc;
            sd_ = nullptr;
        }
        return sd_;
    }

private:
    HANDLE handle_;
    DWORD error_ = ERROR_SUCCESS;
    BY_HANDLE_FILE_INFORMATION info_{};
    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// Leaves made and security at their defaults, so a refusal carries nothing but its reason and
// detail.
FolderLock refused(FolderRefusal why, std::string detail)
{
    FolderLock result;
    result.refusal = why;
    result.detail = std::move(detail);
    return result;
}

// Windows gives the second code when a folder on the way is missing, the first when only the last
// name is; both mean that nothing is there.
bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Everything under the folder, relative to it; links are given as they
// are, never followed.
std::vector<std::string> contentsOf(const std::string& folder, std::string& error)
{
    std::vector<std::string> found;
    // Cuts off the folder and one separator: below "C:\App", "C:\App\a\b.dll" becomes "a\b.dll".
    // The folder must therefore come without a trailing separator, as fullPath leaves it for
    // anything but a root. After an error the list may be incomplete, so look at error first.
    error = walkBelow(folder, [&](const std::string& path, bool) { found.push_back(path.substr(folder.size() + 1)); });
    return found;
}

} // namespace

// Works on the spelling: prefix off, trailing separators off, then the form of what is left.
// "\\?\C:\" ends as "C:" and is a root. "\\server\share" has one separator after the leading two
// and is a root; "\\server\share\x" has two and is not. An empty path is not a root.
bool isDriveRoot(const std::string& path)
{
    std::wstring p = utf16Of(path);
    // The longest prefix has to come first, since "\\?\UNC\server\share" begins with "\\?\" as
    // well and would be left as "UNC\server\share", which matches none of the forms below.
    for (const wchar_t* prefix : {L"\\\\?\\UNC\\", L"\\\\?\\", L"\\\\.\\"})
        if (p.rfind(prefix, 0) == 0) {
            p = (std::wstring(prefix) == L"\\\\?\\UNC\\" ? L"\\\\" : L"") + p.substr(std::wcslen(prefix));
            break;
        }
    while (!p.empty() && separator(p.back()))
        p.pop_back();
    if (p.size() == 2 && p[1] == L':')
        return true;
    // "\\server\share", or a volume's own name.
    if (p.rfind(L"\\\\", 0) == 0)
        return std::count_if(p.begin() + 2, p.end(), separator) <= 1;
    // "\\?\Volume{...}\" has lost its prefix and last separator by now. With no separator left it
    // is the volume itself; with one, a folder on it.
    if (p.rfind(L"Volume{", 0) == 0)
        return std::count_if(p.begin(), p.end(), separator) == 0;
    return false;
}

std::vector<std::string> strayEntries(const std::vector<std::string>& found, const FolderRules& rules)
{
    // The package's folders: every folder on the way to one of its files.
    std::vector<std::string> folders;
    // Each separator ends one folder: "a\b\c.dll" gives "a" and "a\b". Duplicates do no harm, as
    // the list is only searched. Only packaged files bring their folders along; a kept name stands
    // for itself alone.
    for (const auto& file : rules.packaged)
        for (auto cut = file.find_first_of("\\/"); cut != std::string::npos; cut = file.find_first_of("\\/", cut + 1))
            folders.push_back(file.substr(0, cut));
    // Both sides are copied and brought to backslashes, so that "platforms/qwindows.dll" matches
    // "platforms\qwindows.dll". Whole names are compared, not beginnings.
    const auto among = [](const std::vector<std::string>& names, std::string name) {
        std::replace(name.begin(), name.end(), '/', '\\');
        return std::any_of(names.begin(), names.end(), [&](std::string n) {
            std::replace(n.begin(), n.end(), '/', '\\');
            return sameName(n, name);
        });
    };
    std::vector<std::string> stray;
    for (const auto& entry : found)
        if (!among(rules.packaged, entry) && !among(rules.kept, entry) && !among(folders, entry))
            stray.push_back(entry);
    return stray;
}

FolderLock lockProgramFolder(const std::string& given, const FolderRules& rules, bool lock)
{
    const std::string folder = fullPath(given);
    if (isDriveRoot(folder))
        return refused(FolderRefusal::DriveRoot, folder + " is the root of a drive or share");
    {
        // A volume may be mounted in an ordinary folder, which isDriveRoot cannot tell from the
        // spelling. The system names the mount point above a path: for a volume mounted at
        // "C:\mnt" the folder "C:\mnt" gets itself back and is refused, while "C:\mnt\App" gets
        // "C:\mnt\" and goes on.
        const std::wstring wide = utf16Of(folder);
        wchar_t volume[MAX_PATH + 1] = {};
        if (GetVolumePathNameW(wide.c_str(), volume, MAX_PATH) &&
            sameName(withoutTrailingSeparator(utf8Of(volume)), folder))
            return refused(FolderRefusal::DriveRoot, folder + " is the root of a volume");
    }

    // The folders above, the nearest first: those that are not there yet
    // are made as the folder itself is; every one that is there is looked at
    // up to the root.
    std::vector<std::string> toMake;
    // Gathered over all the folders above, so that one refusal names every open one; a link or a
    // failed read ends the search at once.
    std::vector<std::string> problems;
    // Going upwards, missing folders can only come before the first one that exists. With only
    // "C:\" there, "C:\a\b\App" puts "C:\a\b" and then "C:\a" into toMake. One missing above an
    // existing one contradicts that and is a failure.
    bool existingSeen = false;
    for (const auto& above : foldersAbove(folder)) {
        Opened item(above, 0);
        if (!item.open()) {
            if (missing(item.error()) && !existingSeen) {
                toMake.push_back(above);
                continue;
            }
            return refused(FolderRefusal::Failed, "cannot look at " + above + ": " + systemMessage(item.error()));
        }
        existingSeen = true;
        // A drive's root is no link to anywhere, though wine shows its
        // drives so.
        if (item.link() && !isDriveRoot(above))
            return refused(FolderRefusal::Link, above + " is a link or a junction");
        PSECURITY_DESCRIPTOR sd = item.security();
        if (!sd)
            return refused(FolderRefusal::Failed,
                           "cannot read the access list of " + above + ": " + systemMessage(item.error()));
        for (const auto& why : othersMayReplaceWithin(sd, rules.alsoTrusted))
            problems.push_back(above + ": " + why);
    }
    if (!problems.empty())
        return refused(FolderRefusal::OpenAbove, accessProblemsSummary(problems));

    // The folder itself, when it is there already.
    FolderLock result;
    {
        // In a scope of its own, so that this handle is closed before the folder is opened again
        // with the rights to change it.
        Opened item(folder, 0);
        if (item.open()) {
            if (item.link())
                return refused(FolderRefusal::Link, folder + " is a link or a junction");
            if (!item.folder())
                return refused(FolderRefusal::Stray, folder + " is a file, not a folder");
            PSECURITY_DESCRIPTOR sd = item.security();
            if (!sd)
                return refused(FolderRefusal::Failed,
                               "cannot read the access list of " + folder + ": " + systemMessage(item.error()));
            // Comes before the contents: while others may write, a listing says nothing about what
            // the folder will hold a moment later.
            const auto others = othersMayWrite(sd, rules.alsoTrusted);
            if (!others.empty())
                return refused(FolderRefusal::OthersMay, folder + ": " + accessProblemsSummary(others));
            std::string error;
            const auto stray =
                !rules.contents ? std::vector<std::string>{} : strayEntries(contentsOf(folder, error), rules);
            // Checked before stray, because a walk that broke off may have missed entries and an
            // empty stray would then prove nothing.
            if (!error.empty())
                return refused(FolderRefusal::Failed, "cannot look through " + folder + ": " + error);
            if (!stray.empty())
                return refused(FolderRefusal::Stray,
                               folder + " holds what the package does not install: " + accessProblemsSummary(stray));
        } else if (!missing(item.error())) {
            return refused(FolderRefusal::Failed, "cannot look at " + folder + ": " + systemMessage(item.error()));
        } else {
            // Set from the look alone: with lock false it says that the folder is not there yet,
            // not that it was made.
            result.made = true;
        }
    }
    if (!lock)
        return result;

    // Made with its security, so that it is never, even for a moment, open
    // to what the folder above passes on.
    BuiltDescriptor descriptor(programFolderSecurity());
    // Taken from the back, since CreateDirectoryW makes one level at a time: "C:\a" has to be
    // there before "C:\a\b".
    for (auto above = toMake.rbegin(); above != toMake.rend(); ++above)
        if (!CreateDirectoryW(utf16Of(*above).c_str(), descriptor.attributes()) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return refused(FolderRefusal::Failed, "cannot make " + *above + ": " + systemMessage(GetLastError()));
    if (result.made && !CreateDirectoryW(utf16Of(folder).c_str(), descriptor.attributes())) {
        // Made by someone else since it was looked at: refused, not taken.
        const DWORD code = GetLastError();
        return refused(code == ERROR_ALREADY_EXISTS ? FolderRefusal::OthersMay : FolderRefusal::Failed,
                       code == ERROR_ALREADY_EXISTS ? folder + " was made by someone else meanwhile"
                                                    : "cannot make " + folder + ": " + systemMessage(code));
    }
    Opened item(folder, WRITE_DAC | WRITE_OWNER);
    if (!item.open())
        return refused(FolderRefusal::Failed, "cannot open " + folder + ": " + systemMessage(item.error()));
    // Looked at again through the new handle, because the first one is closed and the path may
    // lead to something else by now.
    if (item.link() || !item.folder())
        return refused(FolderRefusal::Link, folder + " is no longer a plain folder");
    // Through the handle: set on the folder alone, never carried down to
    // what an existing folder holds (the station's data keep their lists).
    const DWORD rc =
        SetSecurityInfo(item.get(), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        descriptor.owner(), nullptr, descriptor.list(), nullptr);
    if (rc != ERROR_SUCCESS)
        return refused(FolderRefusal::Failed,
                       "cannot set the owner and access list of " + folder + ": " + systemMessage(rc));
    // Read back from the system and not taken from descriptor, so that the text shows what was
    // really stored. A failure here is only put into the text: the lock is already set.
    PSECURITY_DESCRIPTOR now = item.security();
    result.security = now ? sddlOf(now) : "(unreadable: " + systemMessage(item.error()) + ")";
    return result;
}
