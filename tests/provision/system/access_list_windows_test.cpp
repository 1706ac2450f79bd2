// The comparison that decides whether a file of the station's has the
// security the setup promises, on descriptors made from text (SDDL): each
// way a descriptor can stray from the wanted one is found and named, and
// only the exact one passes. Wine keeps no access list on a file, but it
// builds and reads descriptors as Windows does.
#include "provision/system/AccessListWindows.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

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
    {"ADomainGroupOfTheSameName",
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
    // As the MSI leaves it.
    {"LockedByThePackage", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", {}},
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

} // namespace
