// The check's run where others may change the program's folder: the
// Firebird client, which is looked for there first, is never loaded, the
// files item says why, and the items that would need the client are not
// asked. Each test is a process of its own (ctest), so whether the client
// is loaded is this test's doing alone.
#include "provision/check/StationCheckRun.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

bool clientLoaded() { return dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD) != nullptr; }

struct CheckRun {
    int status;
    std::string report;
};

CheckRun checkWithProgramIn(const fs::path& folder)
{
    SetupPlace place;
    place.programFolder = folder.string();
    place.server = "127.0.0.1/9"; // nothing answers there: the run stays short
    place.database = (folder / "RFID-SCAN-AUTOBUS.FDB").string();
    place.stationDatabase = place.database;
    std::ostringstream out;
    const int status = runStationCheck(place, std::nullopt, "SELECT 1 FROM RDB$DATABASE", {}, {}, out);
    return {status, out.str()};
}

class CheckOfTheProgramsFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = newPrivateFolder("check-program-folder");
        chmod(folder.c_str(), 0755);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(CheckOfTheProgramsFolder, OpenToOthersTheClientIsNeverLoaded)
{
    chmod(folder.c_str(), 0777);
    ASSERT_FALSE(clientLoaded()) << "the client was loaded before the check ran";
    const CheckRun run = checkWithProgramIn(folder);
    EXPECT_FALSE(clientLoaded()) << run.report;
    EXPECT_EQ(run.status, 2) << run.report;
    EXPECT_NE(run.report.find("\nCRITICAL files: others than the administrators may change what the station loads: " +
                              folder.string() + " may be written by anyone"),
              std::string::npos)
        << run.report;
    EXPECT_NE(run.report.find("\nUNKNOWN  client library: not loaded: "), std::string::npos) << run.report;
    for (const char* item : {"server", "database", "station's login", "reader's login", "PUBLIC", "pending scans"})
        EXPECT_NE(
            run.report.find(std::string("\nUNKNOWN  ") + item + ": not checked: the Firebird client is not loaded"),
            std::string::npos)
            << item << " in:\n"
            << run.report;
    // The first line names the folder's item, the worst.
    EXPECT_EQ(run.report.rfind("RFID STATION CRITICAL - files: ", 0), 0u) << run.report;
}

// The same folder as the package leaves it: the client is looked for, and
// so loaded where it is installed, which shows that the test can tell.
TEST_F(CheckOfTheProgramsFolder, AsThePackageLeavesItTheClientIsLoaded)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the setup sets owners of files: run as root";
    const CheckRun run = checkWithProgramIn(folder);
    EXPECT_EQ(run.report.find("not loaded"), std::string::npos) << run.report;
    if (run.report.find("OK       client library: ") == std::string::npos)
        GTEST_SKIP() << "no Firebird client on this machine: " << run.report;
    EXPECT_TRUE(clientLoaded()) << run.report;
}

} // namespace
