#pragma once
// What the setup wants of a file's security on Windows (an owner and a
// protected access list of exact entries), and the comparison of a
// descriptor with it, apart from reading or applying one: the comparison is
// what decides, and it can be tried on descriptors made from text (SDDL),
// which wine keeps where it keeps no access list on a file.
#include "provision/system/SecureFile.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

using Sid = std::vector<BYTE>;

struct AllowedEntry {
    Sid sid;
    DWORD mask;
    // How the entry passes on to what a folder holds (OBJECT_INHERIT_ACE,
    // CONTAINER_INHERIT_ACE); none for a file's.
    BYTE inheritance = 0;
};

struct WantedSecurity {
    Sid owner;
    std::vector<AllowedEntry> entries;
};

// What the setup wants for each audience (provision/SecureFile.h): owned by
// the Administrators, whatever account made the file, since an owner may
// rewrite the access list at any time; SYSTEM and the Administrators in
// full; the operators' group (its security id) reading where it may; the
// account the Firebird server runs as reading and writing the database
// and its folder, where that is not SYSTEM.
WantedSecurity wantedSecurity(Audience audience, const Sid& group, const Sid& server);

// The program's folder as the MSI leaves it, wherever it is installed:
// owned by the Administrators, SYSTEM and the Administrators in full, the
// users reading and running; every entry passes on to what the folder will
// hold, so that each file the installer puts there takes the same. Nothing
// comes from the folder above.
WantedSecurity programFolderSecurity();

// A descriptor of exactly the wanted owner and entries, its list protected
// from whatever the folder above would pass on: what the setup and the MSI
// give a new file or folder, or set on one.
class BuiltDescriptor {
public:
    explicit BuiltDescriptor(WantedSecurity wanted);
    // The descriptor points into the members.
    BuiltDescriptor(const BuiltDescriptor&) = delete;
    BuiltDescriptor& operator=(const BuiltDescriptor&) = delete;

    PSECURITY_DESCRIPTOR descriptor() { return &sd_; }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    PACL list() { return reinterpret_cast<PACL>(acl_.data()); }
    PSID owner() { return wanted_.owner.data(); }

private:
    WantedSecurity wanted_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// The account a service runs as, from the name its configuration gives
// (QueryServiceConfig's lpServiceStartName): LocalSystem, or none, is
// SYSTEM; any other is looked up. Throws std::system_error when it cannot
// be.
Sid serviceAccountSid(const std::wstring& startName);
// The account the service of that name runs as, from its configuration
// through the service manager; none when there is no such service. Throws
// std::system_error when the manager cannot say.
std::optional<Sid> serviceAccount(const std::wstring& service);

Sid wellKnownSid(WELL_KNOWN_SID_TYPE type);
// The account this process runs as (its token's user).
Sid processAccount();

// An account looked up by name, and what kind of account it is; none, with
// the system's code in `error`, when the name finds none.
struct FoundAccount {
    Sid sid;
    SID_NAME_USE use;
};
std::optional<FoundAccount> lookUpAccount(const std::wstring& name, DWORD& error);
// This computer's name, which qualifies its own accounts; empty if unknown.
std::wstring computerName();
// This computer's own group of that name (COMPUTERNAME\name, a local
// alias), never a domain group of the same name, which an unqualified name
// may find first; none, with the system's code in `error`, when there is
// no such local group.
std::optional<Sid> localGroupSid(const std::wstring& name, DWORD& error);
Sid sidOf(PSID sid);

// What differs between the descriptor and the wanted security, a sentence
// each, naming the account and the rights; empty when the descriptor has
// that owner and a protected list of exactly those entries, none inherited.
std::vector<std::string> securityDifferences(PSECURITY_DESCRIPTOR sd, const WantedSecurity& wanted);

// Who other than SYSTEM, the Administrators, the installer's own account
// (TrustedInstaller) and `alsoTrusted` may change what the descriptor
// guards: its owner, who may always rewrite the access list, and each entry
// that allows writing, deleting or changing the list, a line each, of
// whatever kind (a conditional or an object entry allows as a plain one
// does, and one the check cannot read counts as allowing all). Entries that
// only pass on to what a folder will hold are left to the check of each of
// those; denying entries only take away.
std::vector<std::string> othersMayWrite(PSECURITY_DESCRIPTOR sd, const std::vector<Sid>& alsoTrusted = {});

// The same for a folder above the program's: who else may take away or
// rename what it holds, the folder itself, or its list (its owner, and
// entries that allow deleting, deleting what it holds, or changing the list
// or the owner). Adding a file or a folder beside the program's is no such
// change.
std::vector<std::string> othersMayReplaceWithin(PSECURITY_DESCRIPTOR sd, const std::vector<Sid>& alsoTrusted = {});

// Whether the descriptor's owner is SYSTEM or the Administrators: one whose
// owner is anyone else was that one's, who may still hold it open with
// every right an owner has.
bool ownedByAdministrators(PSECURITY_DESCRIPTOR sd);

// An account for messages: its name where the system knows it, with the
// text of its security id, which tells a local group from a domain group
// of the same name.
std::string accountText(PSID sid);
