// The lock that keeps a second station off a database, on every system:
// taken once, refused while held, free again once its holder lets go.
#include "StationLockFolder.h"

#include <filesystem>
#include <memory>

namespace {

TEST_F(StationLockFile, IsMadeOnFirstUseHeldOnceAndFreeAgainWhenLetGo)
{
    auto first = std::make_unique<StationLock>(path);
    ASSERT_EQ(first->state(), StationLock::State::Held) << first->problem();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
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

TEST_F(StationLockFile, ThatCannotBeMadeIsUnavailableAndSaysWhy)
{
    const StationLock lock(folder + "/missing-folder/RFID-SCAN-AUTOBUS.FDB.lock");
    EXPECT_EQ(lock.state(), StationLock::State::Unavailable);
    EXPECT_FALSE(lock.problem().empty());
}

TEST_F(StationLockFile, IsSeenHeldByOneWhoIsNoStationWithoutBeingMadeOrTaken)
{
    std::string problem;
    EXPECT_EQ(stationRunning(path, problem), StationRunning::No) << problem;
    EXPECT_FALSE(std::filesystem::exists(path)) << "asking made the file";
    {
        const StationLock station(path);
        ASSERT_EQ(station.state(), StationLock::State::Held) << station.problem();
        EXPECT_EQ(stationRunning(path, problem), StationRunning::Yes) << problem;
        // Asking took nothing from the station.
        EXPECT_EQ(StationLock(path).state(), StationLock::State::TakenByAnother);
    }
    EXPECT_EQ(stationRunning(path, problem), StationRunning::No) << problem;
    // Asking let go at once: a station starts after it.
    EXPECT_EQ(StationLock(path).state(), StationLock::State::Held);
}

} // namespace
