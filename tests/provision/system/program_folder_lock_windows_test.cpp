// The program's folder as the MSI's action makes it, wherever the
// administrator puts it: the decisions on their own (a drive's root, what an
// existing folder may hold), then the action's code on real folders under
// wine, which keeps of a descriptor what the file's mode can say (who else
// may read or write) and reports every file as its user's, the account the
// action runs as here, as SYSTEM is on Windows.
#include "provision/system/ProgramFolderLockWindows.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(ProgramFolderPlace, ADrivesOrASharesRootIsTold)
{
    for (const char* root : {"C:\\", "C:", "d:/", "\\\\server\\share", "\\\\server\\share\\", "\\\\?\\C:\\",
                             "\\\\?\\UNC\\server\\share\\", "\\\\?\\Volume{0b1e5c2a-0000-0000-0000-100000000000}\\"})
        EXPECT_TRUE(isDriveRoot(root)) << root;
    for (const char* folder : {"C:\\Program Files\\RFID Scan Autobus", "D:\\RFID", "\\\\server\\share\\RFID",
                               "\\\\?\\C:\\RFID", "C:\\RFID\\"})
        EXPECT_FALSE(isDriveRoot(folder)) << folder;
}

FolderRules stationRules()
{
    FolderRules rules;
    rules.packaged = {"station.exe", "platforms\\qwindows.dll", "licenses\\Qt\\LGPL.txt"};
    rules.kept = {"RFID-SCAN-AUTOBUS.FDB", "RFID-SCAN-AUTOBUS.FDB.lock"};
    rules.alsoTrusted = {processAccount()};
    return rules;
}

TEST(ProgramFolderPlace, AnExistingFolderMayHoldThePackagesFilesAndTheStationsDataAlone)
{
    const FolderRules rules = stationRules();
    // A repair's or an upgrade's folder: the package's files and folders, in
    // any case, and the station's data.
    EXPECT_EQ(strayEntries({"station.exe", "platforms", "platforms\\qwindows.dll", "licenses", "licenses\\Qt",
                            "LICENSES\\qt\\lgpl.TXT", "RFID-SCAN-AUTOBUS.FDB", "rfid-scan-autobus.fdb.lock"},
                           rules),
              std::vector<std::string>{});
    // Anything else, a file in a folder of the package's too.
    const std::vector<std::string> stray{"notes.txt", "platforms\\qminimal.dll", "other", "other\\x.dll",
                                         "RFID-SCAN-AUTOBUS.FDB.old"};
    std::vector<std::string> found = stray;
    found.push_back("station.exe");
    EXPECT_EQ(strayEntries(found, rules), stray);
}

std::string sddlOf(const fs::path& path)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return "(unreadable)";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    LocalFree(sd);
    std::string result = text ? std::string(fs::path(text).string()) : "(unwritable)";
    LocalFree(text);
    return result;
}

// A folder that lets everyone write into it and rename what it holds:
// wine's view of /tmp (Z:\tmp), whose mode lets everyone write, as a
// folder a user made under C:\ does on Windows. Nothing made for the test
// can be so: wine masks a list's rights with the umask.
const fs::path kOpenFolder = "Z:\\tmp";

// A name in it that is not there: process ids repeat from one wine run to
// the next.
const fs::path& folderInTheOpenOne()
{
    static const fs::path path = [] {
        for (unsigned n = GetTickCount();; ++n) {
            const fs::path p =
                kOpenFolder / ("RFID-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n));
            if (!fs::exists(p))
                return p;
        }
    }();
    return path;
}

class ProgramFolderLock : public ::testing::Test {
protected:
    void SetUp() override { root = newPrivateFolder("program-folder-lock"); }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST_F(ProgramFolderLock, ANewFolderAndTheOnesMissingAboveItAreMadeLocked)
{
    const fs::path folder = root / "Apps" / "RFID Scan Autobus";
    // Looking makes nothing.
    const FolderLock looked = lockProgramFolder(folder.string(), stationRules(), false);
    EXPECT_EQ(looked.refusal, FolderRefusal::None) << looked.detail;
    EXPECT_FALSE(fs::exists(root / "Apps"));

    const FolderLock done = lockProgramFolder(folder.string(), stationRules(), true);
    ASSERT_EQ(done.refusal, FolderRefusal::None) << done.detail;
    EXPECT_TRUE(done.made);
    ASSERT_TRUE(fs::is_directory(folder));
    // As far as wine keeps it: nobody but the owner and SYSTEM may do
    // anything (on Windows: programFolderSecurity() exactly).
    for (const fs::path& made : {folder, root / "Apps"}) {
        const std::string sddl = sddlOf(made);
        EXPECT_EQ(sddl.find(";WD)"), std::string::npos) << made << ": " << sddl;
        EXPECT_NE(sddl.find("(A;OICI;FA;;;SY)"), std::string::npos) << made << ": " << sddl;
    }
    EXPECT_EQ(done.security.find(";WD)"), std::string::npos) << done.security;
    // A second run finds the package's own folder and takes it again.
    const FolderLock again = lockProgramFolder(folder.string(), stationRules(), true);
    EXPECT_EQ(again.refusal, FolderRefusal::None) << again.detail;
    EXPECT_FALSE(again.made);
}

TEST_F(ProgramFolderLock, AnUpgradesFolderWithTheStationsDataIsTakenAndTheDataKept)
{
    const fs::path folder = root / "RFID Scan Autobus";
    ASSERT_EQ(lockProgramFolder(folder.string(), stationRules(), true).refusal, FolderRefusal::None);
    fs::create_directories(folder / "platforms");
    std::ofstream(folder / "station.exe") << "program";
    std::ofstream(folder / "platforms" / "qwindows.dll") << "plugin";
    std::ofstream(folder / "RFID-SCAN-AUTOBUS.FDB") << "scans";
    const FolderLock done = lockProgramFolder(folder.string(), stationRules(), true);
    EXPECT_EQ(done.refusal, FolderRefusal::None) << done.detail;
    std::ifstream in(folder / "RFID-SCAN-AUTOBUS.FDB");
    std::string scans;
    in >> scans;
    EXPECT_EQ(scans, "scans");
}

struct Refusal {
    const char* name;
    std::function<std::string(const fs::path&)> make; // the folder to give, made ready
    FolderRefusal refusal;
    const char* says;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

const Refusal kRefusals[] = {
    {"ADrivesRoot", [](const fs::path&) { return std::string("C:\\"); }, FolderRefusal::DriveRoot,
     "is the root of a drive"},
    {"AFolderAboveThatAnyoneMayChange", [](const fs::path&) { return folderInTheOpenOne().string(); },
     FolderRefusal::OpenAbove, "S-1-1-0"},
    {"AnExistingFolderThatAnyoneMayChange", [](const fs::path&) { return kOpenFolder.string(); },
     FolderRefusal::OthersMay, "S-1-1-0"},
    {"AnExistingFolderHoldingAnothersFile",
     [](const fs::path& root) {
         fs::create_directory(root / "Existing");
         std::ofstream(root / "Existing" / "notes.txt") << "an administrator's notes";
         return (root / "Existing").string();
     },
     FolderRefusal::Stray, "notes.txt"},
    {"AFileInTheFoldersPlace",
     [](const fs::path& root) {
         std::ofstream(root / "File") << "x";
         return (root / "File").string();
     },
     FolderRefusal::Stray, "is a file"},
};

class ProgramFolderRefusal : public ProgramFolderLock, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ProgramFolderRefusal, IsRefusedWithNothingTouched)
{
    const Refusal& r = GetParam();
    if (!fs::is_directory(kOpenFolder))
        GTEST_SKIP() << "no folder that everyone may change at hand (" << kOpenFolder.string() << ")";
    const std::string folder = r.make(root);
    for (const bool lock : {false, true}) {
        const FolderLock found = lockProgramFolder(folder, stationRules(), lock);
        EXPECT_EQ(found.refusal, r.refusal) << found.detail;
        EXPECT_NE(found.detail.find(r.says), std::string::npos) << found.detail;
    }
    EXPECT_FALSE(fs::exists(folderInTheOpenOne())) << "made under a folder anyone may change";
    if (fs::exists(root / "Existing" / "notes.txt")) {
        std::ifstream in(root / "Existing" / "notes.txt");
        std::string first;
        in >> first;
        EXPECT_EQ(first, "an");
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, ProgramFolderRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the action's own account trusted, every folder above is that
// user's under wine, and refused: the walk up to the root is real.
TEST_F(ProgramFolderLock, EachFolderAboveIsLookedAtUpToTheRoot)
{
    FolderRules untrusting = stationRules();
    untrusting.alsoTrusted.clear();
    const FolderLock found = lockProgramFolder((root / "RFID").string(), untrusting, false);
    if (found.refusal == FolderRefusal::None)
        GTEST_SKIP() << "this system's folders above are the administrators' (a real Windows)";
    EXPECT_EQ(found.refusal, FolderRefusal::OpenAbove) << found.detail;
    EXPECT_NE(found.detail.find(root.string() + ": its owner is"), std::string::npos) << found.detail;
}

} // namespace
