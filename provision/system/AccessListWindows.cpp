/*
 * Builds owners and access lists for files and folders, and judges existing descriptors: against
 * an exact wanted list, or by who outside a trusted set may change the object. Accounts travel as
 * Sid byte vectors, found by name, kind, service or process token, gathered in a WantedSecurity
 * and laid out by BuiltDescriptor in the form Windows takes. Both judgements walk the list through
 * forEachEntry, which reduces an entry of any kind to one Entry, and answer with sentences for a
 * person, none when there is nothing to report.
 */
#include "provision/system/AccessListWindows.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

std::string sidString(PSID sid)
{
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "(an account whose id cannot be written)";
    std::string result = utf8Of(text);
    LocalFree(text);
    return result;
}

// Only exact masks get a name, so a mask with one bit more or less never reads as the usual one.
// Reading and writing together, 0x120089 | 0x120116, comes out as "the rights 0x12019f".
std::string rightsText(DWORD mask)
{
    switch (mask) {
    case FILE_ALL_ACCESS:
        return "full control";
    case FILE_GENERIC_READ:
        return "read";
    case FILE_GENERIC_READ | FILE_GENERIC_EXECUTE:
        return "read and open";
    default:
        break;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(mask));
    return std::string("the rights ") + hex;
}

// The Windows calls take a PSID without const. The pointer lasts only as long as the vector and
// its storage.
PSID sidPointer(const Sid& sid) { return const_cast<BYTE*>(sid.data()); }

// One entry of a list, of whatever kind: whether it allows or denies, and
// for the kinds whose layout is known (plain, conditional, object) its
// account and rights.
struct Entry {
    DWORD place; // from 1
    BYTE type;
    BYTE flags;
    DWORD mask;
    PSID sid; // nullptr: a kind whose account is not read
    bool allows;
    bool plain; // the kind the setup itself makes
};

// Where an entry's account lies, by its kind: after the rights for the
// plain and conditional kinds, after the object types for the object ones.
PSID sidOfEntry(const ACE_HEADER& header)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&header);
    // A plain entry has its account at 4 + 4 = 8. An object entry has 4 bytes of flags more, so
    // 12, then 28 with one GUID of 16 bytes and 44 with both; a type that is absent takes no room.
    std::size_t at = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
    switch (header.AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        break;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: {
        if (header.AceSize < at + sizeof(DWORD))
            return nullptr;
        DWORD objectFlags = 0;
        std::memcpy(&objectFlags, bytes + at, sizeof objectFlags);
        at += sizeof(DWORD);
        if (objectFlags & ACE_OBJECT_TYPE_PRESENT)
            at += sizeof(GUID);
        if (objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
            at += sizeof(GUID);
        break;
    }
    default:
        return nullptr;
    }
    // A security id takes at least 8 bytes, and all its own length.
    if (header.AceSize < at + 8)
        return nullptr;
    const PSID sid = const_cast<BYTE*>(bytes + at);
    // IsValidSid comes first, since GetLengthSid means something only for a valid id. The id must
    // also end within its entry, or later reads would run past it.
    if (!IsValidSid(sid) || at + GetLengthSid(sid) > header.AceSize)
        return nullptr;
    return sid;
}

// A kind not listed counts as allowing, so that untrustedChanges reports an unknown kind instead
// of passing it over as a denial.
bool denying(BYTE type)
{
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// Visits in list order. The Entry's sid points into dacl, so a visitor must not keep it longer
// than the descriptor lives.
template <typename Visit> void forEachEntry(PACL dacl, Visit visit)
{
    ACL_SIZE_INFORMATION info{};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
        return;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        const auto& header = *static_cast<const ACE_HEADER*>(ace);
        DWORD mask = 0;
        if (header.AceSize >= sizeof(ACE_HEADER) + sizeof(ACCESS_MASK))
            std::memcpy(&mask, static_cast<const BYTE*>(ace) + sizeof(ACE_HEADER), sizeof mask);
        visit(Entry{i + 1, header.AceType, header.AceFlags, mask, sidOfEntry(header), !denying(header.AceType),
                    header.AceType == ACCESS_ALLOWED_ACE_TYPE || header.AceType == ACCESS_DENIED_ACE_TYPE});
    }
}

// SYSTEM, the Administrators, the account that Windows installs its own
// files as, and those the caller adds.
bool trusted(PSID sid, const std::vector<Sid>& alsoTrusted)
{
    static const Sid system = wellKnownSid(WinLocalSystemSid);
    static const Sid administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    static const Sid installer = [] {
        PSID known = nullptr;
        // Stays empty when the text cannot be turned into an id; the test below then skips it, as
        // EqualSid needs a valid one.
        Sid result;
        if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &known)) {
            result = sidOf(known);
            LocalFree(known);
        }
        return result;
    }();
    if (EqualSid(sid, sidPointer(system)) || EqualSid(sid, sidPointer(administrators)) ||
        (!installer.empty() && EqualSid(sid, sidPointer(installer))))
        return true;
    for (const Sid& also : alsoTrusted)
        if (!also.empty() && EqualSid(sid, sidPointer(also)))
            return true;
    return false;
}

// The owner and each allowing entry that gives someone untrusted one of
// `changes`, a line each; entries that only pass on are left out.
std::vector<std::string> untrustedChanges(PSECURITY_DESCRIPTOR sd, DWORD changes, const std::vector<Sid>& alsoTrusted,
                                          const char* may)
{
    std::vector<std::string> found;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &ownerDefaulted) || !owner)
        found.push_back("it has no owner");
    else if (!trusted(owner, alsoTrusted))
        found.push_back("its owner is " + accountText(owner) + ", who may always rewrite its access list");
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // A list that is present but null grants everyone everything, so it is reported like an absent
    // one. An empty list is different: it allows nobody, and the walk below finds nothing.
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) {
        found.push_back("it has no access list, so everyone may change it");
        return found;
    }
    forEachEntry(dacl, [&](const Entry& entry) {
        if (!entry.allows || (entry.flags & INHERIT_ONLY_ACE))
            return;
        const char* inherited = (entry.flags & INHERITED_ACE) ? ", inherited from the folder above" : "";
        if (!entry.sid) {
            // Fail closed: what it allows, and to whom, is not known.
            found.push_back("entry " + std::to_string(entry.place) + " is of a kind the check cannot read (type " +
                            std::to_string(entry.type) + ") and may allow anyone anything");
            return;
        }
        // One shared bit is enough. With kChanges, an account that reads and opens, 0x1200a9,
        // shares none and is passed over; one with 0x1301bf shares FILE_WRITE_DATA and DELETE,
        // among others, and is reported.
        if (trusted(entry.sid, alsoTrusted) || !(entry.mask & changes))
            return;
        const std::string kind = entry.plain ? "" : " through an entry of type " + std::to_string(entry.type);
        found.push_back(accountText(entry.sid) + " " + may + kind + " (" + rightsText(entry.mask) + inherited + ")");
    });
    return found;
}

// The generic bits and MAXIMUM_ALLOWED are tested as they stand, since a mask may hold them
// unmapped. On a folder FILE_WRITE_DATA and FILE_APPEND_DATA mean adding files and subfolders,
// which is why kReplaces leaves them out.
constexpr DWORD kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
// What lets someone take away what a folder holds, or the folder itself,
// or give himself that right.
constexpr DWORD kReplaces = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;

} // namespace

Sid wellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    Sid sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
        throw systemError(GetLastError(), "cannot name a well-known account for the access list");
    // CreateWellKnownSid has put the true length in size. Without the cut, the spare bytes would
    // spoil comparing two Sids as vectors, as wantedSecurity does.
    sid.resize(size);
    return sid;
}

Sid processAccount()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw systemError(GetLastError(), "cannot read this program's own account");
    DWORD size = 0;
    // This call only asks for the size and is expected to fail. The buffer has to hold more than a
    // TOKEN_USER, because the id that it points to lies behind it.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : sizeof(TOKEN_USER));
    const BOOL read = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    // Taken before CloseHandle, which may change the last error; it is used only when the read
    // failed.
    const DWORD code = GetLastError();
    CloseHandle(token);
    if (!read)
        throw systemError(code, "cannot read this program's own account");
    return sidOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

WantedSecurity wantedSecurity(Audience audience, const Sid& group, const Sid& server)
{
    const Sid system = wellKnownSid(WinLocalSystemSid);
    WantedSecurity wanted{wellKnownSid(WinBuiltinAdministratorsSid),
                          {{system, FILE_ALL_ACCESS}, {wellKnownSid(WinBuiltinAdministratorsSid), FILE_ALL_ACCESS}}};
    // On a folder the execute right is the right to pass through it, so Folder adds it to reading.
    // A server that runs as SYSTEM gets no entry of its own: SYSTEM is in the list already, and
    // securityDifferences would then look for two entries of it.
    if (audience == Audience::Operators)
        wanted.entries.push_back({group, FILE_GENERIC_READ});
    else if (audience == Audience::Folder)
        wanted.entries.push_back({group, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE});
    else if ((audience == Audience::Server || audience == Audience::ServerFolder) && !server.empty() &&
             server != system)
        wanted.entries.push_back({server, FILE_GENERIC_READ | FILE_GENERIC_WRITE});
    return wanted;
}

WantedSecurity programFolderSecurity()
{
    constexpr BYTE passesOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const Sid administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    return {administrators,
            {{wellKnownSid(WinLocalSystemSid), FILE_ALL_ACCESS, passesOn},
             {administrators, FILE_ALL_ACCESS, passesOn},
             {wellKnownSid(WinBuiltinUsersSid), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, passesOn}}};
}

// Sizes the list, fills it, then ties the parts together. The descriptor keeps pointers into acl_
// and wanted_, so neither may be resized or replaced afterwards.
BuiltDescriptor::BuiltDescriptor(WantedSecurity wanted) : wanted_(std::move(wanted))
{
    // ACCESS_ALLOWED_ACE already counts the first DWORD of the id, so that is taken off before the
    // whole id is added. For SYSTEM (12 bytes) and the Administrators (16) this gives 8 + 20 + 24
    // = 52.
    DWORD size = sizeof(ACL);
    for (const auto& e : wanted_.entries)
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(e.sid.size());
    acl_.resize(size);
    if (!InitializeAcl(list(), size, ACL_REVISION))
        throw systemError(GetLastError(), "cannot build an access list");
    for (const auto& e : wanted_.entries)
        if (!AddAccessAllowedAceEx(list(), ACL_REVISION, e.inheritance, e.mask, const_cast<BYTE*>(e.sid.data())))
            throw systemError(GetLastError(), "cannot build an access list");
    InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&sd_, owner(), FALSE);
    SetSecurityDescriptorDacl(&sd_, TRUE, list(), FALSE);
    // Without this bit the folder's inheritable entries could be merged in, and
    // securityDifferences would report the list as not protected.
    SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof attributes_, &sd_, FALSE};
}

Sid serviceAccountSid(const std::wstring& startName)
{
    if (startName.empty() || _wcsicmp(startName.c_str(), L"LocalSystem") == 0)
        return wellKnownSid(WinLocalSystemSid);
    // ".\name" is an account of this computer.
    std::wstring name = startName;
    // Only the dot is replaced: ".\fb" on a computer named PC1 becomes "PC1\fb", since substr(1)
    // keeps the backslash.
    if (name.rfind(L".\\", 0) == 0)
        name = computerName() + name.substr(1);
    DWORD error = 0;
    auto found = lookUpAccount(name, error);
    if (!found)
        throw systemError(error, "cannot find the account the service runs as, " + utf8Of(startName));
    return std::move(found->sid);
}

std::optional<Sid> serviceAccount(const std::wstring& name)
{
    const std::string shown = "the service " + utf8Of(name);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        throw systemError(GetLastError(), "cannot ask the service manager about " + shown);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG);
    if (!service) {
        const DWORD code = GetLastError();
        CloseServiceHandle(manager);
        // A service that does not exist is an answer, not a failure; any other code throws.
        if (code == ERROR_SERVICE_DOES_NOT_EXIST)
            return std::nullopt;
        throw systemError(code, "cannot read the configuration of " + shown);
    }
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : sizeof(QUERY_SERVICE_CONFIGW));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    const BOOL read = QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed);
    const DWORD code = GetLastError();
    // Copied out of the buffer, where the structure's strings lie. A missing name becomes empty,
    // which serviceAccountSid takes as SYSTEM; after a failed read the throw below comes before
    // that.
    const std::wstring account = read && config->lpServiceStartName ? config->lpServiceStartName : L"";
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!read)
        throw systemError(code, "cannot read the configuration of " + shown);
    return serviceAccountSid(account);
}

std::optional<FoundAccount> lookUpAccount(const std::wstring& name, DWORD& error)
{
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use{};
    // Asks for the two sizes only. The domain is not wanted, but the second call needs room for it
    // to succeed. Should a size stay 0, the buffer still gets one element, and the second call
    // gives the error.
    LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    Sid sid(sidSize ? sidSize : 1);
    std::wstring domain(domainSize ? domainSize : 1, L'\0');
    if (!LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use)) {
        error = GetLastError();
        return std::nullopt;
    }
    sid.resize(sidSize);
    return FoundAccount{std::move(sid), use};
}

std::wstring computerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // The size goes in as the room with the ending null and comes back as the length without it.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

std::optional<Sid> localGroupSid(const std::wstring& name, DWORD& error)
{
    const std::wstring computer = computerName();
    if (computer.empty()) {
        error = GetLastError();
        return std::nullopt;
    }
    auto found = lookUpAccount(computer + L"\\" + name, error);
    if (!found)
        return std::nullopt;
    // Windows calls a local group an alias. A user or other account of that name ends in the same
    // error as a missing group.
    if (found->use != SidTypeAlias) {
        error = ERROR_NO_SUCH_ALIAS;
        return std::nullopt;
    }
    return std::move(found->sid);
}

Sid sidOf(PSID sid)
{
    const auto* bytes = static_cast<const BYTE*>(sid);
    // The id tells its own length, 8 bytes and 4 for each part after the authority, so it must be
    // valid: S-1-5-18 takes 12 bytes, S-1-5-32-544 takes 16.
    return Sid(bytes, bytes + GetLengthSid(sid));
}

std::string accountText(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return sidString(sid);
    // Some well-known accounts, such as Everyone, have no domain and are shown without a
    // backslash.
    const std::string qualified = domainSize ? utf8Of(domain) + "\\" + utf8Of(name) : utf8Of(name);
    return qualified + " (" + sidString(sid) + ")";
}

std::vector<std::string> securityDifferences(PSECURITY_DESCRIPTOR sd, const WantedSecurity& wanted)
{
    std::vector<std::string> found;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &ownerDefaulted) || !owner)
        found.push_back("it has no owner; its owner must be " + accountText(sidPointer(wanted.owner)));
    else if (!EqualSid(owner, sidPointer(wanted.owner)))
        found.push_back("its owner is " + accountText(owner) + ", not " + accountText(sidPointer(wanted.owner)) +
                        ", and an owner may always rewrite its access list");

    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) {
        found.push_back("it has no access list, so everyone may do everything");
        return found;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(sd, &control, &revision) || !(control & SE_DACL_PROTECTED))
        found.push_back("its access list is not protected: it takes on the entries of the folder above");

    // Each wanted entry answers for one found entry only. A second entry for the same account is
    // reported as one that is not meant, even with the same rights, and whatever is still unmarked
    // at the end is reported as missing.
    std::vector<bool> matched(wanted.entries.size(), false);
    forEachEntry(dacl, [&](const Entry& entry) {
        if (!entry.plain) {
            found.push_back("entry " + std::to_string(entry.place) + " is of a kind the setup never makes (type " +
                            std::to_string(entry.type) + ")" +
                            (entry.sid ? std::string(", for ") + accountText(entry.sid) : std::string()));
            return;
        }
        const std::string who = accountText(entry.sid);
        if (!entry.allows) {
            found.push_back("an entry denies " + who + " " + rightsText(entry.mask));
            return;
        }
        // Entries of other kinds, denials and inherited ones return before the matching. A wanted
        // right that comes only by inheritance therefore gives two lines: one here and one for the
        // missing entry below.
        if (entry.flags & INHERITED_ACE) {
            found.push_back("an entry inherited from the folder above gives " + who + " " + rightsText(entry.mask));
            return;
        }
        bool known = false;
        for (std::size_t w = 0; w < wanted.entries.size() && !known; ++w) {
            if (matched[w] || !EqualSid(entry.sid, sidPointer(wanted.entries[w].sid)))
                continue;
            // Matched by account alone, so wrong rights give one line with both masks, not one for
            // a surplus entry and one for a missing one.
            known = matched[w] = true;
            if (entry.mask != wanted.entries[w].mask)
                found.push_back(who + " has " + rightsText(entry.mask) + ", not " + rightsText(wanted.entries[w].mask));
            // The mask takes in the inherit-only flag too. Where 1 + 2 = 3 is wanted, an entry
            // with 3 + 8 = 11 is reported, as it would not hold for the folder itself.
            const BYTE inheritance = entry.flags & VALID_INHERIT_FLAGS;
            if (inheritance != wanted.entries[w].inheritance)
                found.push_back(wanted.entries[w].inheritance
                                    ? "the entry of " + who + " does not pass on to what the folder holds as it should"
                                    : "the entry of " + who + " passes on to what the folder holds");
        }
        if (!known) {
            found.push_back(who + " has " + rightsText(entry.mask) + ", and no right is meant for it");
            if (entry.flags & VALID_INHERIT_FLAGS)
                found.push_back("the entry of " + who + " passes on to what the folder holds");
        }
    });
    for (std::size_t w = 0; w < wanted.entries.size(); ++w)
        if (!matched[w])
            found.push_back("no entry gives " + accountText(sidPointer(wanted.entries[w].sid)) + " " +
                            rightsText(wanted.entries[w].mask));
    return found;
}

std::vector<std::string> othersMayWrite(PSECURITY_DESCRIPTOR sd, const std::vector<Sid>& alsoTrusted)
{
    return untrustedChanges(sd, kChanges, alsoTrusted, "may change it");
}

// An account that may only add files to the folder, FILE_WRITE_DATA, is reported by othersMayWrite
// but not here.
std::vector<std::string> othersMayReplaceWithin(PSECURITY_DESCRIPTOR sd, const std::vector<Sid>& alsoTrusted)
{
    return untrustedChanges(sd, kReplaces, alsoTrusted, "may take away or rename what it holds");
}

bool ownedByAdministrators(PSECURITY_DESCRIPTOR sd)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner)
        return false;
    // The temporary Sids live until the whole expression is done, so the pointers into them hold
    // while EqualSid reads.
    return EqualSid(owner, sidPointer(wellKnownSid(WinLocalSystemSid))) ||
           EqualSid(owner, sidPointer(wellKnownSid(WinBuiltinAdministratorsSid)));
}
