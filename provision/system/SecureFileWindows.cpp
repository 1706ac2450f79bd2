#include "provision/system/SecureFile.h"

#include "provision/system/AccessListWindows.h"

#include "provision/system/InterruptHold.h"
#include "provision/system/SystemRandom.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD code = GetLastError())
{
    throw systemError(code, what + " " + path);
}

Sid groupSid(const std::string& name)
{
    DWORD error = 0;
    auto sid = localGroupSid(utf16Of(name), error);
    if (!sid)
        fail("cannot find the local group", name, error);
    return std::move(*sid);
}

// The account the Firebird server runs as, from its service's
// configuration: not SYSTEM by assumption, since an administrator may run
// the service as an account of its own. Where no Firebird service is
// installed (a server started as an application), SYSTEM.
Sid firebirdServerAccount()
{
    auto account = serviceAccount(L"FirebirdServerDefaultInstance");
    return account ? std::move(*account) : wellKnownSid(WinLocalSystemSid);
}

WantedSecurity wantedOf(const Access& access)
{
    const bool named = access.audience == Audience::Operators || access.audience == Audience::Folder;
    const bool server = access.audience == Audience::Server || access.audience == Audience::ServerFolder;
    return wantedSecurity(access.audience, named ? groupSid(access.group) : Sid{},
                          server ? firebirdServerAccount() : Sid{});
}

// A handle on the file or folder itself, never on what a reparse point
// (a symbolic link, a junction) in its place leads to: what is looked at
// through it is what is changed through it. Shared with every other
// opener, so that a reader holding the file open stops nothing.
class Itself {
public:
    Itself(const std::string& path, DWORD access)
        : handle_(CreateFileW(utf16Of(path).c_str(), access | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            fail("cannot open", path);
        if (!GetFileInformationByHandle(handle_, &info_)) {
            const DWORD code = GetLastError();
            CloseHandle(handle_);
            fail("cannot look at", path, code);
        }
        // Wine opens what a link leads to even so, but names the link one.
        const DWORD attributes = GetFileAttributesW(utf16Of(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            info_.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    ~Itself() { CloseHandle(handle_); }
    Itself(const Itself&) = delete;
    Itself& operator=(const Itself&) = delete;

    HANDLE get() const { return handle_; }
    bool link() const { return info_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT; }
    bool folder() const { return info_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }
    DWORD names() const { return info_.nNumberOfLinks; }

private:
    HANDLE handle_;
    BY_HANDLE_FILE_INFORMATION info_{};
};

// The descriptor of a path, read through a handle on the path itself,
// freed with LocalFree.
struct CurrentDescriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    explicit CurrentDescriptor(const std::string& path)
    {
        const Itself item(path, READ_CONTROL);
        const DWORD rc =
            GetSecurityInfo(item.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd);
        if (rc != ERROR_SUCCESS)
            fail("cannot read the access list of", path, rc);
    }
    ~CurrentDescriptor() { LocalFree(sd); }
    CurrentDescriptor(const CurrentDescriptor&) = delete;
    CurrentDescriptor& operator=(const CurrentDescriptor&) = delete;

    // Every entry, with its kind; the account and rights of the plain
    // kinds (allowing, denying), none for the others.
    template <typename Visit> void forEachEntry(Visit visit) const
    {
        ACL_SIZE_INFORMATION info{};
        if (!dacl || !GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
            return;
        for (DWORD i = 0; i < info.AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace))
                continue;
            const auto* header = static_cast<ACE_HEADER*>(ace);
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
                auto* plain = static_cast<ACCESS_ALLOWED_ACE*>(ace);
                visit(header->AceType, reinterpret_cast<PSID>(&plain->SidStart), plain->Mask, header->AceFlags);
            } else {
                visit(header->AceType, nullptr, 0, header->AceFlags);
            }
        }
    }
};

bool denyingKind(BYTE type)
{
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

bool sameSid(PSID a, const Sid& b) { return EqualSid(a, const_cast<BYTE*>(b.data())) != 0; }

} // namespace

PathKind pathKind(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(utf16Of(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return PathKind::Missing;
        fail("cannot look at", path, code);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return PathKind::Other;
    return PathKind::File;
}

// The database lies beside the program, whose folder is the installer's:
// no link is ever the setup's to follow.
std::optional<std::string> linkTarget(const std::string&) { return std::nullopt; }

std::string describeAccess(const std::string& path)
{
    CurrentDescriptor current(path);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            current.sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &text, nullptr))
        return "(unreadable: " + systemMessage(GetLastError()) + ")";
    std::string result = utf8Of(text);
    LocalFree(text);
    return result;
}

bool accessIs(const std::string& path, const Access& wanted)
{
    const WantedSecurity want = wantedOf(wanted);
    CurrentDescriptor current(path);
    return securityDifferences(current.sd, want).empty();
}

bool readableBeyond(const std::string& path, const Access& wanted)
{
    const auto entries = wantedOf(wanted).entries;
    CurrentDescriptor current(path);
    // No list at all lets everyone do everything; an owner of another's
    // may read it whenever he likes, through a list he rewrites.
    if (!current.dacl || !ownedByAdministrators(current.sd))
        return true;
    bool beyond = false;
    current.forEachEntry([&](BYTE type, PSID sid, DWORD mask, BYTE flags) {
        if ((flags & INHERIT_ONLY_ACE) || denyingKind(type))
            return;
        // A conditional or object entry, or one of a kind not read here,
        // is taken as letting someone read.
        if (!sid) {
            beyond = true;
            return;
        }
        if (!(mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED)))
            return;
        for (const auto& e : entries)
            if (sameSid(sid, e.sid) && (e.mask & FILE_READ_DATA))
                return;
        beyond = true;
    });
    return beyond;
}

ServerMayCreateIn::ServerMayCreateIn(const std::string& folder) : folder_(folder)
{
    const Sid server = firebirdServerAccount();
    if (server == wellKnownSid(WinLocalSystemSid))
        return;
    const Itself item(folder, READ_CONTROL | WRITE_DAC);
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    DWORD rc =
        GetSecurityInfo(item.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        fail("cannot read the access list of", folder, rc);
    ACL_SIZE_INFORMATION size{};
    if (!dacl || !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
        LocalFree(sd);
        fail("cannot read the access list of", folder);
    }
    before_.assign(reinterpret_cast<const unsigned char*>(dacl),
                   reinterpret_cast<const unsigned char*>(dacl) + size.AclBytesInUse);
    LocalFree(sd);
    // The same list, and one entry: the server's account may add a file
    // to this folder alone, passing on nothing.
    std::vector<BYTE> grown(before_.size() + sizeof(ACCESS_ALLOWED_ACE) + server.size());
    std::copy(before_.begin(), before_.end(), grown.begin());
    auto* list = reinterpret_cast<PACL>(grown.data());
    list->AclSize = static_cast<WORD>(grown.size());
    if (!AddAccessAllowedAce(list, ACL_REVISION, FILE_ADD_FILE | SYNCHRONIZE, const_cast<BYTE*>(server.data())))
        fail("cannot let the Firebird server's account make the database in", folder);
    rc = SetSecurityInfo(item.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         nullptr, nullptr, list, nullptr);
    if (rc != ERROR_SUCCESS) {
        before_.clear();
        fail("cannot let the Firebird server's account make the database in", folder, rc);
    }
}

ServerMayCreateIn::~ServerMayCreateIn()
{
    if (before_.empty())
        return;
    // Put back as it was; should this fail, the check's files item names
    // the entry that stays.
    try {
        const Itself item(folder_, READ_CONTROL | WRITE_DAC);
        SetSecurityInfo(item.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, reinterpret_cast<PACL>(before_.data()), nullptr);
    } catch (const std::exception&) {
    }
}

bool ownedByOthers(const std::string& path)
{
    CurrentDescriptor current(path);
    return !ownedByAdministrators(current.sd);
}

std::string moveAside(const std::string& path)
{
    const Itself item(path, DELETE);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, ".moved-aside-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    for (int n = 0;; ++n) {
        const std::string aside = path + stamp + (n ? "-" + std::to_string(n) : std::string());
        const std::wstring name = utf16Of(aside);
        // The new name follows the fixed part of the structure.
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = FALSE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
        if (SetFileInformationByHandle(item.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
            return aside;
        const DWORD code = GetLastError();
        if ((code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) || n == 99)
            fail("cannot move aside", path, code);
    }
}

void setAccess(const std::string& path, const Access& wanted)
{
    BuiltDescriptor descriptor(wantedOf(wanted));
    const Itself item(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
    if (item.link())
        throw UnsafePath(path + " is a symbolic link or a junction");
    if (!item.folder() && item.names() != 1)
        throw UnsafePath(path + " has other names (hard links): it may be another file");
    const DWORD rc =
        SetSecurityInfo(item.get(), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        descriptor.owner(), nullptr, descriptor.list(), nullptr);
    if (rc != ERROR_SUCCESS)
        fail("cannot set the owner and access list of", path, rc);
}

void makeFolder(const std::string& path, const Access& access)
{
    BuiltDescriptor descriptor(wantedOf(access));
    if (!CreateDirectoryW(utf16Of(path).c_str(), descriptor.attributes()))
        fail("cannot make the folder", path);
}

bool makeEmptyFile(const std::string& path, const Access& access)
{
    BuiltDescriptor descriptor(wantedOf(access));
    const HANDLE file = CreateFileW(utf16Of(path).c_str(), GENERIC_WRITE, 0, descriptor.attributes(), CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            return false;
        fail("cannot make", path, code);
    }
    CloseHandle(file);
    return true;
}

std::string stageFile(const std::string& finalPath, const std::string& text, const Access& access)
{
    BuiltDescriptor descriptor(wantedOf(access));
    static const char hex[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char c : systemRandomBytes(6)) {
        suffix += hex[c >> 4];
        suffix += hex[c & 15];
    }
    const std::string staged = finalPath + ".new-" + suffix;
    const HANDLE file = CreateFileW(utf16Of(staged).c_str(), GENERIC_WRITE, 0, descriptor.attributes(), CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("cannot make", staged);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(file);
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(utf16Of(staged).c_str());
        fail("cannot write", staged, code);
    }
    return staged;
}

void replaceFile(const std::string& staged, const std::string& finalPath)
{
    // A reader that has the file open without letting it be deleted (an
    // older launcher, an antivirus) holds the move off for a moment: the
    // new password is already the server's, so the move is tried again
    // for a few seconds before it is given up.
    // Where the system has said it will end the program (the console
    // closing meanwhile), the tries stop a second before that, so that the
    // staged file's path is still said.
    const std::wstring from = utf16Of(staged), to = utf16Of(finalPath);
    constexpr auto kPause = std::chrono::milliseconds(100);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        const DWORD code = GetLastError();
        const auto deadline = interruptDeadline();
        const bool late = deadline && std::chrono::steady_clock::now() + kPause + std::chrono::seconds(1) > *deadline;
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || attempt == 40 || late)
            fail("cannot move " + staged + " to", finalPath, code);
        Sleep(static_cast<DWORD>(kPause.count()));
    }
}

void removeFileQuietly(const std::string& path) { DeleteFileW(utf16Of(path).c_str()); }

void deleteFile(const std::string& path)
{
    if (!DeleteFileW(utf16Of(path).c_str())) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND)
            fail("cannot remove", path, code);
    }
}

std::vector<std::string> stagedFilesOf(const std::string& finalPath)
{
    // stageFile's names: the file's own, ".new-" and twelve hexadecimal digits.
    const std::string prefix = finalPath + ".new-";
    const auto slash = finalPath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string(".") : finalPath.substr(0, slash);
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(utf16Of(prefix + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return found;
        fail("cannot list", folder, code);
    }
    do {
        const std::string path = folder + "\\" + utf8Of(entry.cFileName);
        const std::string suffix = path.size() > prefix.size() ? path.substr(prefix.size()) : std::string();
        bool hex = suffix.size() == 12 && path.compare(0, prefix.size(), prefix) == 0;
        for (const char c : suffix)
            hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (hex)
            found.push_back(path);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}
