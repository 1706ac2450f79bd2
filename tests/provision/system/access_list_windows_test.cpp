// The comparison that decides whether a file of the station's has the
// security the setup promises, on descriptors made from text (SDDL): each
// way a descriptor can stray from the wanted one is found and named, and
// only the exact one passes. Wine keeps no access list on a file, but it
// builds and reads descriptors as Windows does.
#include "provision/system/AccessListWindows.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A local group and a domain group of the same name differ only in their
// security id; these two stand for them.
constexpr char kLocalGroup[] = "S-1-5-21-1111-2222-3333-1001";
constexpr char kDomainGroup[] = "S-1-5-21-7777-8888-9999-1001";

Sid sidFromText(const std::string& text)
{
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidA(text.c_str(), &sid)) << text;
    Sid result = sidOf(sid);
    LocalFree(sid);
    return result;
}

// What the setup wants of a login file the operators may read.
WantedSecurity operatorsFile()
{
    return wantedSecurity(Audience::Operators, sidFromText(kLocalGroup), wellKnownSid(WinLocalSystemSid));
}

std::vector<std::string> differencesOf(const std::string& sddl, const WantedSecurity& wanted = operatorsFile())
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
        ADD_FAILURE() << "not a descriptor: " << sddl << " (" << GetLastError() << ")";
        return {"(no descriptor)"};
    }
    auto found = securityDifferences(sd, wanted);
    LocalFree(sd);
    return found;
}

// A descriptor made from text, freed at the end of its scope.
struct Described {
    PSECURITY_DESCRIPTOR sd = nullptr;
    Described() = default;
    Described(Described&& other) noexcept : sd(other.sd) { other.sd = nullptr; }
    Described(const Described&) = delete;
    ~Described() { LocalFree(sd); }
    PSECURITY_DESCRIPTOR get() const { return sd; }
};
Described descriptorOf(const std::string& sddl)
{
    Described d;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &d.sd, nullptr))
        << sddl << " (" << GetLastError() << ")";
    return d;
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

const std::string kSystem = "(A;;FA;;;SY)";
const std::string kAdministrators = "(A;;FA;;;BA)";
const std::string kGroupReads = std::string("(A;;FR;;;") + kLocalGroup + ")";
const std::string kExact = "O:BAD:P" + kSystem + kAdministrators + kGroupReads;

TEST(AccessList, TheWantedDescriptorHasNoDifference)
{
    EXPECT_EQ(joinedLines(differencesOf(kExact)), "");
    // The order of the entries is no difference.
    EXPECT_EQ(joinedLines(differencesOf("O:BAD:P" + kGroupReads + kSystem + kAdministrators)), "");
}

// The reader's login file and the database: the administrators alone; the
// login files' folder: the group may also open it.
TEST(AccessList, EachAudienceWantsItsOwnEntries)
{
    const Sid group = sidFromText(kLocalGroup);
    const std::string administratorsOnly = "O:BAD:P" + kSystem + kAdministrators;
    const std::string folder = "O:BAD:P" + kSystem + kAdministrators + "(A;;FRFX;;;" + kLocalGroup + ")";
    struct Case {
        Audience audience;
        std::string exact;
    };
    const Sid system = wellKnownSid(WinLocalSystemSid);
    for (const Case& c : {Case{Audience::Operators, kExact}, Case{Audience::Administrators, administratorsOnly},
                          Case{Audience::Server, administratorsOnly}, Case{Audience::Folder, folder}}) {
        const WantedSecurity wanted = wantedSecurity(c.audience, group, system);
        EXPECT_EQ(joinedLines(differencesOf(c.exact, wanted)), "") << c.exact;
        for (const std::string& other : {kExact, administratorsOnly, folder})
            if (other != c.exact)
                EXPECT_NE(joinedLines(differencesOf(other, wanted)), "") << other << " passed for " << c.exact;
    }
}

// A Firebird service run as an account of its own: that account, not
// SYSTEM alone, reads and writes the database.
TEST(AccessList, TheDatabaseIsTheFirebirdServiceAccountsWhereThatIsNotSystem)
{
    const Sid localService = serviceAccountSid(L"NT AUTHORITY\\LocalService");
    EXPECT_EQ(localService, wellKnownSid(WinLocalServiceSid));
    EXPECT_EQ(serviceAccountSid(L"LocalSystem"), wellKnownSid(WinLocalSystemSid));
    EXPECT_EQ(serviceAccountSid(L""), wellKnownSid(WinLocalSystemSid));
    EXPECT_THROW(serviceAccountSid(L"NT AUTHORITY\\nobody-at-all"), std::system_error);

    const WantedSecurity database = wantedSecurity(Audience::Server, {}, localService);
    const std::string administratorsOnly = "O:BAD:P" + kSystem + kAdministrators;
    EXPECT_EQ(joinedLines(differencesOf(administratorsOnly + "(A;;FRFW;;;LS)", database)), "");
    EXPECT_NE(joinedLines(differencesOf(administratorsOnly, database)).find("no entry gives"), std::string::npos);
}

struct Stray {
    const char* name;
    std::string sddl;
    // What the one difference found must say, in part.
    std::vector<std::string> says;
};

const Stray kStrays[] = {
    {"AnExtraEntry", kExact + "(A;;FR;;;AU)", {"S-1-5-11", "no right is meant for it"}},
    {"AnInheritedEntry",
     "O:BAD:P" + kSystem + kAdministrators + "(A;ID;FR;;;" + kLocalGroup + ")",
     {"inherited from the folder above", kLocalGroup, "no entry gives"}},
    {"AWiderRightForTheGroup",
     "O:BAD:P" + kSystem + kAdministrators + "(A;;FRFW;;;" + kLocalGroup + ")",
     {kLocalGroup, "not read"}},
    {"AnotherOwner",
     std::string("O:") + kDomainGroup + "D:P" + kSystem + kAdministrators + kGroupReads,
     {"its owner is", kDomainGroup, "S-1-5-32-544"}},
    {"NoOwner", "D:P" + kSystem + kAdministrators + kGroupReads, {"it has no owner"}},
    {"TheProtectedFlagMissing", "O:BAD:" + kSystem + kAdministrators + kGroupReads, {"not protected"}},
    // A domain group of the group's name: its own security id, which the
    // comparison tells apart (the look-up itself is tried below).
    {"AnEntryForAnotherGroupOfTheName",
     "O:BAD:P" + kSystem + kAdministrators + "(A;;FR;;;" + kDomainGroup + ")",
     {kDomainGroup, "no right is meant for it", "no entry gives", kLocalGroup}},
    {"AnEntryThatDenies", kExact + "(D;;FA;;;AU)", {"denies", "S-1-5-11"}},
    {"AnEntryThatPassesOn", "O:BAD:P" + kSystem + kAdministrators + "(A;OICI;FR;;;" + kLocalGroup + ")", {"passes on"}},
    {"AnEntryMissing", "O:BAD:P" + kSystem + kAdministrators, {"no entry gives", kLocalGroup, "read"}},
    {"NoAccessListAtAll", "O:BA", {"no access list"}},
};

void PrintTo(const Stray& stray, std::ostream* out) { *out << stray.name; }

class AccessListStray : public ::testing::TestWithParam<Stray> {};

TEST_P(AccessListStray, IsFoundAndNamed)
{
    const Stray& c = GetParam();
    const std::string found = joinedLines(differencesOf(c.sddl));
    ASSERT_NE(found, "") << c.sddl << " passed as the wanted descriptor";
    for (const auto& part : c.says)
        EXPECT_NE(found.find(part), std::string::npos) << "no '" << part << "' in:\n" << found;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, AccessListStray, ::testing::ValuesIn(kStrays),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's folder, where the station and the setup load code from:
// only SYSTEM, the Administrators and the installer's account may change it.
struct CodeFolderCase {
    const char* name;
    std::string sddl;
    // What the lines found must say, in part; none: nothing is found.
    std::vector<std::string> says;
};

void PrintTo(const CodeFolderCase& c, std::ostream* out) { *out << c.name; }

const std::string kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

const CodeFolderCase kCodeFolders[] = {
    // As Windows gives Program Files: the users read and run, CREATOR OWNER
    // only passes on to what the folder will hold.
    {"UnderProgramFiles",
     "O:" + kInstaller + "D:PAI(A;;FA;;;" + kInstaller + ")(A;OICIIO;GA;;;" + kInstaller +
         ")(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)"
         "(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
     {}},
    // A folder of its own under C:\, which lets every signed-in user change it.
    {"UnderTheDrivesRoot",
     "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
     "(A;OICIIOID;SDGXGWGR;;;AU)",
     {"S-1-5-11", "may change it", "inherited from the folder above"}},
    {"OwnedByAUser",
     std::string("O:") + kDomainGroup + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
     {"its owner is", kDomainGroup}},
    {"EveryoneInFull", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", {"S-1-1-0", "full control"}},
    {"TheUsersMayDelete", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1300a9;;;BU)", {"S-1-5-32-545"}},
    {"TheUsersMayRewriteTheList",
     "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)(A;;WD;;;BU)",
     {"S-1-5-32-545"}},
    {"NoAccessList", "O:BA", {"no access list"}},
};

class CodeFolderSecurity : public ::testing::TestWithParam<CodeFolderCase> {};

TEST_P(CodeFolderSecurity, LetsNoOneElseChangeIt)
{
    const CodeFolderCase& c = GetParam();
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        << c.sddl << " (" << GetLastError() << ")";
    const std::string found = joinedLines(othersMayWrite(sd));
    LocalFree(sd);
    if (c.says.empty())
        EXPECT_EQ(found, "");
    for (const auto& part : c.says)
        EXPECT_NE(found.find(part), std::string::npos) << "no '" << part << "' in:\n" << found;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, CodeFolderSecurity, ::testing::ValuesIn(kCodeFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's folder as the MSI's action sets it, from the code that
// builds the descriptor it applies: what the package promises (owner the
// Administrators; SYSTEM and the Administrators in full, the users reading
// and running, each passed on to what the folder will hold; nothing from
// above), and what the setup's own check of the folder lets through.
TEST(ProgramFolderSecurity, IsWhatThePackagePromisesAndWhatTheCheckAccepts)
{
    BuiltDescriptor built(programFolderSecurity());
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        built.descriptor(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::wstring sddl = text;
    LocalFree(text);
    EXPECT_EQ(sddl, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    EXPECT_EQ(joinedLines(othersMayWrite(built.descriptor())), "");
    // And the comparison finds the entries that do not pass on, which a
    // file put in the folder would then not take.
    EXPECT_EQ(joinedLines(securityDifferences(built.descriptor(), programFolderSecurity())), "");
    const std::string flat = joinedLines(
        differencesOf("O:BAD:P(A;;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", programFolderSecurity()));
    EXPECT_NE(flat.find("does not pass on"), std::string::npos) << flat;
}

// Entries of the kinds the setup never makes still allow: a conditional
// entry, an object entry, and one of a kind the check does not read, each
// made byte by byte (wine reads no conditional entries from text).
std::vector<BYTE> entryOf(BYTE type, DWORD mask, const Sid& sid, std::size_t extra)
{
    const bool object = type == ACCESS_ALLOWED_OBJECT_ACE_TYPE;
    std::vector<BYTE> ace(sizeof(ACE_HEADER) + sizeof(DWORD) + (object ? sizeof(DWORD) : 0) + sid.size() + extra, 0);
    auto* header = reinterpret_cast<ACE_HEADER*>(ace.data());
    header->AceType = type;
    header->AceSize = static_cast<WORD>(ace.size());
    std::memcpy(ace.data() + sizeof(ACE_HEADER), &mask, sizeof mask);
    // An object entry without object types: its account follows its flags.
    std::memcpy(ace.data() + sizeof(ACE_HEADER) + sizeof(DWORD) + (object ? sizeof(DWORD) : 0), sid.data(), sid.size());
    // A conditional entry's expression: "artx" and a few bytes.
    if (type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
        std::memcpy(ace.data() + ace.size() - extra, "artx", 4);
    return ace;
}

std::string othersWithEntry(const std::vector<BYTE>& ace)
{
    std::vector<BYTE> list(512);
    PACL acl = reinterpret_cast<PACL>(list.data());
    EXPECT_TRUE(InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION_DS));
    const Sid system = wellKnownSid(WinLocalSystemSid), administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_ALL_ACCESS, const_cast<BYTE*>(system.data()));
    AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_ALL_ACCESS, const_cast<BYTE*>(administrators.data()));
    EXPECT_TRUE(AddAce(acl, ACL_REVISION_DS, MAXDWORD, const_cast<BYTE*>(ace.data()), static_cast<DWORD>(ace.size())))
        << GetLastError();
    SECURITY_DESCRIPTOR sd{};
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&sd, const_cast<BYTE*>(administrators.data()), FALSE);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    return joinedLines(othersMayWrite(&sd));
}

TEST(CodeFolderSecurity, AnEntryOfAnotherKindAllowsAsAPlainOneDoes)
{
    const Sid everyone = wellKnownSid(WinWorldSid);
    for (const BYTE type : {BYTE{ACCESS_ALLOWED_CALLBACK_ACE_TYPE}, BYTE{ACCESS_ALLOWED_OBJECT_ACE_TYPE}}) {
        const std::string found = othersWithEntry(entryOf(type, FILE_ALL_ACCESS, everyone, 8));
        EXPECT_NE(found.find("S-1-1-0"), std::string::npos) << "type " << int(type) << ": " << found;
        EXPECT_NE(found.find("through an entry of type " + std::to_string(type)), std::string::npos) << found;
        // One that only reads changes nothing.
        EXPECT_EQ(othersWithEntry(entryOf(type, FILE_GENERIC_READ, everyone, 8)), "") << int(type);
    }
    // A kind whose account is not read here: taken as allowing anyone.
    const std::string unknown = othersWithEntry(entryOf(0x14, FILE_GENERIC_READ, everyone, 0));
    EXPECT_NE(unknown.find("of a kind the check cannot read (type 20)"), std::string::npos) << unknown;
    // A denying one of another kind takes away only.
    EXPECT_EQ(othersWithEntry(entryOf(ACCESS_DENIED_CALLBACK_ACE_TYPE, FILE_ALL_ACCESS, everyone, 8)), "");
}

// The folders above the program's: who may take away or rename what they
// hold. Adding a folder beside the program's is none of that.
struct AboveCase {
    const char* name;
    std::string sddl;
    std::vector<std::string> says; // none: nothing is found
};

void PrintTo(const AboveCase& c, std::ostream* out) { *out << c.name; }

const AboveCase kAbove[] = {
    // C:\ as Windows gives it: the signed-in users may make folders there,
    // and what they make they may change (inherit only).
    {"TheDrivesRoot",
     "O:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;;0x4;;;AU)(A;OICIIO;SDGXGWGR;;;AU)",
     {}},
    {"ProgramFiles",
     "O:" + kInstaller + "D:PAI(A;;FA;;;" + kInstaller + ")(A;OICIIO;GA;;;" + kInstaller +
         ")(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)"
         "(A;OICIIO;GA;;;CO)",
     {}},
    // A folder a user made under C:\: his, and the users' to change.
    {"AUsersFolderUnderTheRoot",
     std::string("O:") + kDomainGroup +
         "D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)",
     {"its owner is", kDomainGroup, "S-1-5-11", "may take away or rename what it holds", "inherited"}},
    {"TheUsersMayDeleteWhatItHolds", "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200e9;;;BU)", {"S-1-5-32-545"}},
    {"EveryoneMayRewriteItsList", "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;WD;;;WD)", {"S-1-1-0"}},
    {"NoAccessList", "O:BA", {"no access list"}},
};

class FolderAbove : public ::testing::TestWithParam<AboveCase> {};

TEST_P(FolderAbove, LetsNoOneElseTakeTheProgramsFolderAway)
{
    const AboveCase& c = GetParam();
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        << c.sddl << " (" << GetLastError() << ")";
    const std::string found = joinedLines(othersMayReplaceWithin(sd));
    // The one that makes it, trusted, changes nothing but the owner's line.
    const std::string trusting = joinedLines(othersMayReplaceWithin(sd, {sidFromText(kDomainGroup)}));
    LocalFree(sd);
    if (c.says.empty())
        EXPECT_EQ(found, "");
    for (const auto& part : c.says)
        EXPECT_NE(found.find(part), std::string::npos) << "no '" << part << "' in:\n" << found;
    EXPECT_EQ(trusting.find("its owner is"), std::string::npos) << trusting;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FolderAbove, ::testing::ValuesIn(kAbove),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccessList, OnlySystemOrTheAdministratorsOwnTheStationsFolders)
{
    for (const char* owner : {"O:SY", "O:BA"})
        EXPECT_TRUE(ownedByAdministrators(descriptorOf(std::string(owner) + "D:P(A;;FA;;;SY)").get())) << owner;
    for (const std::string& owner :
         {std::string("O:BU"), std::string("O:") + kLocalGroup, std::string("O:AN"), std::string()})
        EXPECT_FALSE(ownedByAdministrators(descriptorOf(owner + "D:P(A;;FA;;;SY)").get())) << owner;
}

// The operators' group, looked up as this computer's own through the real
// look-up: an account of another kind of the same name, and a group of
// another domain found by the name alone (BUILTIN's), are never taken.
TEST(LocalGroup, OnlyThisComputersOwnGroupOfTheNameIsTaken)
{
    DWORD error = 0;
    // BUILTIN\Users answers to its name alone, but it is not this
    // computer's group of that name.
    DWORD unqualified = 0;
    ASSERT_TRUE(lookUpAccount(L"Users", unqualified)) << unqualified;
    EXPECT_FALSE(localGroupSid(L"Users", error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NONE_MAPPED));
    // This computer's own account of the name is a user, not a group.
    wchar_t user[256];
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(user, &size));
    ASSERT_TRUE(lookUpAccount(computerName() + L"\\" + user, unqualified)) << unqualified;
    error = 0;
    EXPECT_FALSE(localGroupSid(user, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_SUCH_ALIAS));
    error = 0;
    EXPECT_FALSE(localGroupSid(L"No Such Station Group", error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NONE_MAPPED));
}

// The account a service runs as, through the service manager, on services
// the test makes and removes: as the Firebird service's is read.
TEST(ServiceAccount, IsReadFromTheServicesConfiguration)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (!manager)
        GTEST_SKIP() << "this account may not make services (" << GetLastError() << ")";
    const std::wstring stem = L"StationTestService" + std::to_wstring(GetCurrentProcessId());
    struct Made {
        std::wstring name;
        const wchar_t* account;
        Sid expected;
    };
    std::vector<Made> made{{stem + L"Local", L"NT AUTHORITY\\LocalService", wellKnownSid(WinLocalServiceSid)},
                           {stem + L"System", nullptr, wellKnownSid(WinLocalSystemSid)}};
    for (const auto& m : made) {
        SC_HANDLE service = CreateServiceW(manager, m.name.c_str(), m.name.c_str(), SERVICE_QUERY_CONFIG | DELETE,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                           L"C:\\windows\\system32\\notepad.exe", nullptr, nullptr, nullptr, m.account,
                                           m.account ? L"" : nullptr);
        ASSERT_TRUE(service) << GetLastError();
        CloseServiceHandle(service);
    }
    for (const auto& m : made) {
        const auto account = serviceAccount(m.name);
        ASSERT_TRUE(account.has_value());
        EXPECT_EQ(*account, m.expected);
    }
    EXPECT_FALSE(serviceAccount(stem + L"Absent").has_value());
    for (const auto& m : made) {
        SC_HANDLE service = OpenServiceW(manager, m.name.c_str(), DELETE);
        EXPECT_TRUE(service && DeleteService(service)) << GetLastError();
        if (service)
            CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

} // namespace
