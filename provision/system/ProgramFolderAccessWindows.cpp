/*
 * Tells who besides the accounts taken as the administrators' own may change a path or replace
 * what a folder holds, and also walks trees and compares paths. Both questions go through look,
 * which fills a Looked with the descriptor, the link flag or a problem. The answers keep one
 * order: a problem first, then a link, and only then the verdict on the descriptor. A failed look
 * comes back as an entry, so that an empty list cannot stand for a path that was never read.
 */
#include "provision/system/ProgramFolderAccess.h"

#include "provision/system/AccessListWindows.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>
#include <aclapi.h>

namespace {

// The descriptor of the path itself, never of what a reparse point in its
// place leads to; with whether it is one.
struct Looked {
    // Allocated by GetSecurityInfo and owned here. LocalFree accepts null, so a failed look needs
    // no case of its own; pass a Looked by reference, as two copies would free the same block.
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool link = false;
    std::string problem; // why it could not be read; empty when it was
    ~Looked() { LocalFree(sd); }
};

void look(const std::string& path, Looked& looked)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW opens no folder. Sharing everything keeps the
    // look from getting in the way of programs that have the path open.
    const HANDLE item = CreateFileW(utf16Of(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (item == INVALID_HANDLE_VALUE) {
        looked.problem = "cannot open " + path + ": " + systemMessage(GetLastError());
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(item, &info))
        looked.problem = "cannot look at " + path + ": " + systemMessage(GetLastError());
    // Wine opens what a link leads to even so, but names the link one.
    const DWORD attributes = GetFileAttributesW(utf16Of(path).c_str());
    looked.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                  (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    // After a failed attribute query rc stays ERROR_SUCCESS, so that the first problem is not
    // written over and the handle is still closed below.
    const DWORD rc = looked.problem.empty()
                         ? GetSecurityInfo(item, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                                           nullptr, nullptr, nullptr, nullptr, &looked.sd)
                         : ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        looked.problem = "cannot read the access list of " + path + ": " + systemMessage(rc);
    CloseHandle(item);
}

std::vector<std::string> prefixed(const std::string& path, const std::vector<std::string>& found)
{
    std::vector<std::string> problems;
    for (const auto& why : found)
        problems.push_back(path + ": " + why);
    return problems;
}

// Depth first, a folder before what it holds. A failure below does not stop the siblings from
// being visited; of several errors only the last one set is returned.
std::string walk(const std::string& folder, const std::function<void(const std::string&, bool)>& visit)
{
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        FindFirstFileExW(utf16Of(folder + "\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return folder + ": " + systemMessage(GetLastError());
    std::string error;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::string path = folder + "\\" + utf8Of(name);
        const bool link = entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        visit(path, link);
        // A link is reported but not entered: a junction to a folder above would otherwise make
        // the walk go round without end.
        if (!link && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            if (auto below = walk(path, visit); !below.empty())
                error = below;
    } while (FindNextFileW(search, &entry));
    // Read before FindClose, which may set an error of its own. ERROR_NO_MORE_FILES is the
    // ordinary end of the listing.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES)
        error = folder + ": " + systemMessage(code);
    return error;
}

} // namespace

std::vector<std::string> othersMayChange(const std::string& path)
{
    Looked looked;
    look(path, looked);
    if (!looked.problem.empty())
        return {looked.problem};
    if (looked.link)
        return {path + " is a link or a junction: what it leads to is not what was looked at"};
    return prefixed(path, othersMayWrite(looked.sd));
}

std::vector<std::string> othersMayReplaceIn(const std::string& folder)
{
    Looked looked;
    look(folder, looked);
    if (!looked.problem.empty())
        return {looked.problem};
    // A drive's root is no link to anywhere, though wine shows its drives
    // so ("C:\", "Z:\").
    const bool root = folder.size() == 3 && folder[1] == ':';
    if (looked.link && !root)
        return {folder + " is a link or a junction: what it leads to is not what was looked at"};
    return prefixed(folder, othersMayReplaceWithin(looked.sd));
}

std::string walkBelow(const std::string& folder, const std::function<void(const std::string&, bool)>& visit)
{
    return walk(folder, visit);
}

// Compares the spelling alone, without case and without resolving anything: "C:\App" equals
// "c:\APP", but not "C:\App\" or "C:/App".
bool samePath(const std::string& a, const std::string& b)
{
    const std::wstring x = utf16Of(a), y = utf16Of(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}
