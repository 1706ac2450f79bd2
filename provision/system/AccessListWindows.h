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

// The account a service runs as, from the name its configuration gives
// (QueryServiceConfig's lpServiceStartName): LocalSystem, or none, is
// SYSTEM; any other is looked up. Throws std::system_error when it cannot
// be.
Sid serviceAccountSid(const std::wstring& startName);

Sid wellKnownSid(WELL_KNOWN_SID_TYPE type);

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

// Who other than SYSTEM, the Administrators and the installer's own account
// (TrustedInstaller) may change what the descriptor guards: its owner, who
// may always rewrite the access list, and each entry that allows writing,
// deleting or changing the list, a line each. Entries that only pass on to
// what a folder will hold are left to the check of each of those; denying
// entries only take away.
std::vector<std::string> othersMayWrite(PSECURITY_DESCRIPTOR sd);

// An account for messages: its name where the system knows it, with the
// text of its security id, which tells a local group from a domain group
// of the same name.
std::string accountText(PSID sid);
