#include "provision/system/SecureFile.h"

#include "provision/system/AccessListWindows.h"

#include "provision/system/SystemRandom.h"
#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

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
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        fail("cannot ask the service manager for", "the Firebird service's account");
    SC_HANDLE service = OpenServiceW(manager, L"FirebirdServerDefaultInstance", SERVICE_QUERY_CONFIG);
    if (!service) {
        const DWORD code = GetLastError();
        CloseServiceHandle(manager);
        if (code == ERROR_SERVICE_DOES_NOT_EXIST)
            return wellKnownSid(WinLocalSystemSid);
        fail("cannot read the configuration of", "the service FirebirdServerDefaultInstance", code);
    }
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : sizeof(QUERY_SERVICE_CONFIGW));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    const BOOL read = QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed);
    const DWORD code = GetLastError();
    const std::wstring account = read && config->lpServiceStartName ? config->lpServiceStartName : L"";
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!read)
        fail("cannot read the configuration of", "the service FirebirdServerDefaultInstance", code);
    return serviceAccountSid(account);
}

WantedSecurity wantedOf(const Access& access)
{
    const bool named = access.audience == Audience::Operators || access.audience == Audience::Folder;
    const bool server = access.audience == Audience::Server || access.audience == Audience::ServerFolder;
    return wantedSecurity(access.audience, named ? groupSid(access.group) : Sid{},
                          server ? firebirdServerAccount() : Sid{});
}

// The wanted owner and an access list of exactly its entries, in a
// descriptor that protects the list from whatever the folder above would
// pass on.
struct Descriptor {
    WantedSecurity wanted;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR sd{};
    SECURITY_ATTRIBUTES attributes{};

    explicit Descriptor(WantedSecurity want) : wanted(std::move(want))
    {
        DWORD size = sizeof(ACL);
        for (const auto& e : wanted.entries)
            size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(e.sid.size());
        acl.resize(size);
        PACL list = reinterpret_cast<PACL>(acl.data());
        if (!InitializeAcl(list, size, ACL_REVISION))
            fail("cannot build", "an access list");
        for (const auto& e : wanted.entries)
            if (!AddAccessAllowedAce(list, ACL_REVISION, e.mask, const_cast<BYTE*>(e.sid.data())))
                fail("cannot build", "an access list");
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&sd, owner(), FALSE);
        SetSecurityDescriptorDacl(&sd, TRUE, list, FALSE);
        SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes = {sizeof attributes, &sd, FALSE};
    }
    // The descriptor points into the members above.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    PACL list() { return reinterpret_cast<PACL>(acl.data()); }
    PSID owner() { return wanted.owner.data(); }
};

// The descriptor of a path, freed with LocalFree.
struct CurrentDescriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    explicit CurrentDescriptor(const std::string& path)
    {
        const DWORD rc = GetNamedSecurityInfoW(utf16Of(path).c_str(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr, nullptr,
                                               &dacl, nullptr, &sd);
        if (rc != ERROR_SUCCESS)
            fail("cannot read the access list of", path, rc);
    }
    ~CurrentDescriptor() { LocalFree(sd); }
    CurrentDescriptor(const CurrentDescriptor&) = delete;
    CurrentDescriptor& operator=(const CurrentDescriptor&) = delete;

    // Every entry that allows something, by account; a denying or other
    // entry is reported as not allowed (kind false).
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
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
                visit(true, reinterpret_cast<PSID>(&allowed->SidStart), allowed->Mask, header->AceFlags);
            } else {
                visit(false, nullptr, 0, header->AceFlags);
            }
        }
    }
};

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
    if (!current.dacl)
        return true; // no list at all: everyone may do everything
    bool beyond = false;
    current.forEachEntry([&](bool allows, PSID sid, DWORD mask, BYTE) {
        if (!allows || !(mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)))
            return;
        for (const auto& e : entries)
            if (sameSid(sid, e.sid) && (e.mask & FILE_READ_DATA))
                return;
        beyond = true;
    });
    return beyond;
}

void setAccess(const std::string& path, const Access& wanted)
{
    Descriptor descriptor(wantedOf(wanted));
    std::wstring wide = utf16Of(path);
    const DWORD rc = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                               PROTECTED_DACL_SECURITY_INFORMATION,
                                           descriptor.owner(), nullptr, descriptor.list(), nullptr);
    if (rc != ERROR_SUCCESS)
        fail("cannot set the owner and access list of", path, rc);
}

void makeFolder(const std::string& path, const Access& access)
{
    Descriptor descriptor(wantedOf(access));
    if (!CreateDirectoryW(utf16Of(path).c_str(), &descriptor.attributes))
        fail("cannot make the folder", path);
}

bool makeEmptyFile(const std::string& path, const Access& access)
{
    Descriptor descriptor(wantedOf(access));
    const HANDLE file = CreateFileW(utf16Of(path).c_str(), GENERIC_WRITE, 0, &descriptor.attributes, CREATE_NEW,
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
    Descriptor descriptor(wantedOf(access));
    static const char hex[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char c : systemRandomBytes(6)) {
        suffix += hex[c >> 4];
        suffix += hex[c & 15];
    }
    const std::string staged = finalPath + ".new-" + suffix;
    const HANDLE file = CreateFileW(utf16Of(staged).c_str(), GENERIC_WRITE, 0, &descriptor.attributes, CREATE_NEW,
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
    const std::wstring from = utf16Of(staged), to = utf16Of(finalPath);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        const DWORD code = GetLastError();
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || attempt == 40)
            fail("cannot move " + staged + " to", finalPath, code);
        Sleep(100);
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
