#include "provision/system/AccessListWindows.h"

#include "platform/SystemMessage.h"
#include "platform/WideText.h"

#include <sddl.h>

#include <cstdio>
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

PSID sidPointer(const Sid& sid) { return const_cast<BYTE*>(sid.data()); }

// Each entry of the list, with its place (from 1), its header and, for an
// allowing or denying one (which share their layout), the entry itself.
template <typename Visit> void forEachEntry(PACL dacl, Visit visit)
{
    ACL_SIZE_INFORMATION info{};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
        return;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        const bool simple = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE;
        visit(i + 1, *header, simple ? static_cast<ACCESS_ALLOWED_ACE*>(ace) : nullptr);
    }
}

} // namespace

Sid wellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    Sid sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
        throw systemError(GetLastError(), "cannot name a well-known account for the access list");
    sid.resize(size);
    return sid;
}

WantedSecurity wantedSecurity(Audience audience, const Sid& group, const Sid& server)
{
    const Sid system = wellKnownSid(WinLocalSystemSid);
    WantedSecurity wanted{wellKnownSid(WinBuiltinAdministratorsSid),
                          {{system, FILE_ALL_ACCESS}, {wellKnownSid(WinBuiltinAdministratorsSid), FILE_ALL_ACCESS}}};
    if (audience == Audience::Operators)
        wanted.entries.push_back({group, FILE_GENERIC_READ});
    else if (audience == Audience::Folder)
        wanted.entries.push_back({group, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE});
    else if ((audience == Audience::Server || audience == Audience::ServerFolder) && !server.empty() &&
             server != system)
        wanted.entries.push_back({server, FILE_GENERIC_READ | FILE_GENERIC_WRITE});
    return wanted;
}

Sid serviceAccountSid(const std::wstring& startName)
{
    if (startName.empty() || _wcsicmp(startName.c_str(), L"LocalSystem") == 0)
        return wellKnownSid(WinLocalSystemSid);
    // ".\name" is an account of this computer.
    std::wstring name = startName;
    if (name.rfind(L".\\", 0) == 0)
        name = computerName() + name.substr(1);
    DWORD error = 0;
    auto found = lookUpAccount(name, error);
    if (!found)
        throw systemError(error, "cannot find the account the Firebird service runs as, " + utf8Of(startName));
    return std::move(found->sid);
}

std::optional<FoundAccount> lookUpAccount(const std::wstring& name, DWORD& error)
{
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use{};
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
    if (found->use != SidTypeAlias) {
        error = ERROR_NO_SUCH_ALIAS;
        return std::nullopt;
    }
    return std::move(found->sid);
}

Sid sidOf(PSID sid)
{
    const auto* bytes = static_cast<const BYTE*>(sid);
    return Sid(bytes, bytes + GetLengthSid(sid));
}

std::string accountText(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return sidString(sid);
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

    std::vector<bool> matched(wanted.entries.size(), false);
    forEachEntry(dacl, [&](DWORD place, const ACE_HEADER& header, const ACCESS_ALLOWED_ACE* entry) {
        if (!entry) {
            found.push_back("entry " + std::to_string(place) + " is of a kind the setup never makes (type " +
                            std::to_string(header.AceType) + ")");
            return;
        }
        const PSID sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&entry->SidStart));
        const std::string who = accountText(sid);
        if (header.AceType == ACCESS_DENIED_ACE_TYPE) {
            found.push_back("an entry denies " + who + " " + rightsText(entry->Mask));
            return;
        }
        if (header.AceFlags & INHERITED_ACE) {
            found.push_back("an entry inherited from the folder above gives " + who + " " + rightsText(entry->Mask));
            return;
        }
        if (header.AceFlags & VALID_INHERIT_FLAGS)
            found.push_back("the entry of " + who + " passes on to what the folder holds");
        bool known = false;
        for (std::size_t w = 0; w < wanted.entries.size() && !known; ++w) {
            if (matched[w] || !EqualSid(sid, sidPointer(wanted.entries[w].sid)))
                continue;
            known = matched[w] = true;
            if (entry->Mask != wanted.entries[w].mask)
                found.push_back(who + " has " + rightsText(entry->Mask) + ", not " +
                                rightsText(wanted.entries[w].mask));
        }
        if (!known)
            found.push_back(who + " has " + rightsText(entry->Mask) + ", and no right is meant for it");
    });
    for (std::size_t w = 0; w < wanted.entries.size(); ++w)
        if (!matched[w])
            found.push_back("no entry gives " + accountText(sidPointer(wanted.entries[w].sid)) + " " +
                            rightsText(wanted.entries[w].mask));
    return found;
}

namespace {

// SYSTEM, the Administrators, and the account that Windows installs its
// own files as.
bool trusted(PSID sid)
{
    static const Sid system = wellKnownSid(WinLocalSystemSid);
    static const Sid administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    static const Sid installer = [] {
        PSID known = nullptr;
        Sid result;
        if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &known)) {
            result = sidOf(known);
            LocalFree(known);
        }
        return result;
    }();
    return EqualSid(sid, sidPointer(system)) || EqualSid(sid, sidPointer(administrators)) ||
           (!installer.empty() && EqualSid(sid, sidPointer(installer)));
}

constexpr DWORD kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

} // namespace

std::vector<std::string> othersMayWrite(PSECURITY_DESCRIPTOR sd)
{
    std::vector<std::string> found;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &ownerDefaulted) || !owner)
        found.push_back("it has no owner");
    else if (!trusted(owner))
        found.push_back("its owner is " + accountText(owner) + ", who may always rewrite its access list");
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) {
        found.push_back("it has no access list, so everyone may change it");
        return found;
    }
    forEachEntry(dacl, [&](DWORD, const ACE_HEADER& header, const ACCESS_ALLOWED_ACE* entry) {
        if (header.AceType != ACCESS_ALLOWED_ACE_TYPE || (header.AceFlags & INHERIT_ONLY_ACE))
            return;
        const PSID sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&entry->SidStart));
        if (!trusted(sid) && (entry->Mask & kChanges))
            found.push_back(accountText(sid) + " may change it (" + rightsText(entry->Mask) +
                            ((header.AceFlags & INHERITED_ACE) ? ", inherited from the folder above)" : ")"));
    });
    return found;
}
