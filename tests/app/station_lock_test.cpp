// The lock that keeps a second station off a database: taken once, refused
// while held, free again once its holder lets go, and usable through a file
// the station may only read.
#include "app/StationLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class StationLockFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "station-lock-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = stationLockPath(folder + "/RFID-SCAN-AUTOBUS.FDB");
    }
    void TearDown() override
    {
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }

    std::string folder;
    std::string path;
};

TEST_F(StationLockFile, IsMadeOnFirstUseHeldOnceAndFreeAgainWhenLetGo)
{
    auto first = std::make_unique<StationLock>(path);
    ASSERT_EQ(first->state(), StationLock::State::Held) << first->problem();
    EXPECT_TRUE(fs::is_regular_file(path));
    {
        // Another open of the same file, as a second station's would be.
        const StationLock second(path);
        EXPECT_EQ(second.state(), StationLock::State::TakenByAnother);
    }
    // A refused attempt must not have taken the first one's lock away.
    EXPECT_EQ(StationLock(path).state(), StationLock::State::TakenByAnother);

    first.reset();
    const StationLock after(path);
    EXPECT_EQ(after.state(), StationLock::State::Held) << after.problem();
}

// As the package ships it: the file exists and the operator may only read
// it and its folder. Run as root, the check runs in a child that has become
// an unprivileged user, since root may write anywhere.
TEST_F(StationLockFile, WorksThroughAFileThatMayOnlyBeRead)
{
    std::ofstream(path).close();
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const StationLock first(path);
        if (first.state() != StationLock::State::Held)
            _exit(1);
        _exit(StationLock(path).state() == StationLock::State::TakenByAnother ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not taken, 2: taken twice, 3: could not drop root";
}

TEST_F(StationLockFile, ThatCannotBeMadeIsUnavailableAndSaysWhy)
{
    const StationLock lock(folder + "/missing-folder/RFID-SCAN-AUTOBUS.FDB.lock");
    EXPECT_EQ(lock.state(), StationLock::State::Unavailable);
    EXPECT_FALSE(lock.problem().empty());
}

} // namespace
