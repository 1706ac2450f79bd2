// The program's folder as the setup finds it: root's, and written by no one
// else, down to each file, and in folders above it that no one else may
// rename it out of, up to the root; the station's data beside the program
// and links below it are passed over. Each way of letting someone else in
// is found and named.
#include "provision/system/ProgramFolderAccess.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string lines(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& p : problems)
        text += p + "\n";
    return text;
}

// A folder laid out as the package lays out its own: a program, a library
// in a folder of its own, the database's link and its lock file.
class CodeFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the setup sets owners of files: run as root";
        root = newPrivateFolder("code-folder");
        fs::create_directory(root / "plugins");
        for (const fs::path& file : {root / "station", root / "plugins" / "libstyle.so", lock()})
            std::ofstream(file) << "x";
        fs::create_symlink("/var/lib/elsewhere/RFID-SCAN-AUTOBUS.FDB", root / "RFID-SCAN-AUTOBUS.FDB");
        for (const fs::path& path : {root, root / "plugins"})
            chmod(path.c_str(), 0755);
        for (const fs::path& path : {root / "station", root / "plugins" / "libstyle.so", lock()})
            chmod(path.c_str(), 0644);
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }
    fs::path lock() const { return root / "RFID-SCAN-AUTOBUS.FDB.lock"; }
    std::vector<std::string> problems() const { return accessProblemsUnder(root.string(), {lock().string()}); }

    fs::path root;
};

TEST_F(CodeFolder, AsThePackageLeavesItHasNoProblem) { EXPECT_EQ(lines(problems()), ""); }

struct Opening {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* path; // under the folder; "" for the folder itself
    const char* says;
};

const Opening kOpenings[] = {
    {"TheFolderWritableByAnyone", [](const fs::path& r) { chmod(r.c_str(), 0757); }, "", "may be written by anyone"},
    {"AFolderInItWritableByItsGroup", [](const fs::path& r) { chmod((r / "plugins").c_str(), 0775); }, "plugins",
     "may be written by its group"},
    {"ALibraryWritableByAnyone", [](const fs::path& r) { chmod((r / "plugins" / "libstyle.so").c_str(), 0646); },
     "plugins/libstyle.so", "may be written by anyone"},
    {"AProgramOfAnotherUser", [](const fs::path& r) { chown((r / "station").c_str(), 65534, 0); }, "station",
     "not root"},
};

class CodeFolderOpening : public CodeFolder, public ::testing::WithParamInterface<Opening> {};

TEST_P(CodeFolderOpening, IsFoundAndNamed)
{
    const Opening& c = GetParam();
    c.make(root);
    const std::string found = lines(problems());
    const std::string path = (std::string(c.path).empty() ? root : root / c.path).string();
    EXPECT_NE(found.find(path + " "), std::string::npos) << found;
    EXPECT_NE(found.find(c.says), std::string::npos) << found;
    // That one, and nothing else.
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 1) << found;
}

INSTANTIATE_TEST_SUITE_P(Folders, CodeFolderOpening, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodeFolder, TheStationsDataAndLinksArePassedOver)
{
    // The lock file is the operators' to open; the link leads to the data.
    chmod(lock().c_str(), 0666);
    EXPECT_EQ(lines(problems()), "");
    // Without the exemption, the lock file would be found.
    EXPECT_NE(lines(accessProblemsUnder(root.string(), {})).find(lock().string()), std::string::npos);
}

// The folders above the program's: one that someone else owns or may write
// into without the sticky bit lets him rename the program's folder away and
// put his own in its place; a link there leads somewhere not looked at.
struct Above {
    const char* name;
    std::function<void(const fs::path& parent)> make;
    const char* says; // empty: nothing is found
};

const Above kAbove[] = {
    {"AsAnAdministratorLeavesIt", [](const fs::path&) {}, ""},
    {"WritableByItsGroup", [](const fs::path& p) { chmod(p.c_str(), 0775); }, "may be written by its group"},
    {"OwnedByAnotherUser", [](const fs::path& p) { chown(p.c_str(), 65534, 0); }, "belongs to"},
    // As /tmp: anyone may make names there, but only an entry's owner may
    // rename it, and the program's folder is root's.
    {"WritableByAnyoneButSticky", [](const fs::path& p) { chmod(p.c_str(), 01777); }, ""},
    {"WritableByAnyone", [](const fs::path& p) { chmod(p.c_str(), 0777); }, "may be written by anyone"},
};

void PrintTo(const Above& a, std::ostream* out) { *out << a.name; }

class CodeFolderAbove : public CodeFolder, public ::testing::WithParamInterface<Above> {};

TEST_P(CodeFolderAbove, IsLookedAtUpToTheRoot)
{
    const Above& c = GetParam();
    // The program's folder two folders below: the nearer one is the case's.
    const fs::path parent = root / "apps", folder = parent / "rfid";
    fs::create_directories(folder);
    for (const fs::path& path : {parent, folder})
        chmod(path.c_str(), 0755);
    c.make(parent);
    const std::string found = lines(accessProblemsUnder(folder.string(), {}));
    if (std::string(c.says).empty()) {
        EXPECT_EQ(found, "");
        return;
    }
    EXPECT_NE(found.find(parent.string() + " "), std::string::npos) << found;
    EXPECT_NE(found.find(c.says), std::string::npos) << found;
    EXPECT_NE(found.find("rename the program's folder away"), std::string::npos) << found;
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 1) << found;
}

INSTANTIATE_TEST_SUITE_P(Folders, CodeFolderAbove, ::testing::ValuesIn(kAbove),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodeFolder, ALinkAboveItIsNamed)
{
    fs::create_directories(root / "real" / "rfid");
    chmod((root / "real").c_str(), 0755);
    chmod((root / "real" / "rfid").c_str(), 0755);
    fs::create_directory_symlink(root / "real", root / "linked");
    const std::string found = lines(accessProblemsUnder((root / "linked" / "rfid").string(), {}));
    EXPECT_NE(found.find((root / "linked").string() + " is a symbolic link"), std::string::npos) << found;
}

TEST(FoldersAbove, AreEachFolderUpToTheRoot)
{
    EXPECT_EQ(foldersAbove("/usr/lib/rfid-scan-autobus"), (std::vector<std::string>{"/usr/lib", "/usr", "/"}));
    EXPECT_EQ(foldersAbove("/usr/lib/rfid-scan-autobus/"), (std::vector<std::string>{"/usr/lib", "/usr", "/"}));
    EXPECT_EQ(foldersAbove("/"), std::vector<std::string>{});
    EXPECT_EQ(foldersAbove("C:\\Program Files\\RFID Scan Autobus"),
              (std::vector<std::string>{"C:\\Program Files", "C:\\"}));
    EXPECT_EQ(foldersAbove("C:\\"), std::vector<std::string>{});
    EXPECT_EQ(foldersAbove("\\\\server\\share\\RFID\\bin"),
              (std::vector<std::string>{"\\\\server\\share\\RFID", "\\\\server\\share"}));
}

} // namespace
