// The lock that keeps a second station off a database, on every system:
// taken once, refused while held, free again once its holder lets go, and
// never refused to a station because someone was asking whether one runs.
#include "StationLockFolder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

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

// A station started while --check (or the installer) asks whether one runs:
// the asking takes the lock for a moment, which the station must not take
// for another station's. Here the asking goes on without a pause while
// stations start, one after another, on the same file, for 0.4 s.
TEST_F(StationLockFile, AStationStartedWhileSomeoneAsksIsNotRefused)
{
    std::ofstream(path).close();
    std::atomic<bool> done{false};
    std::atomic<long> asked{0}, seenRunning{0};
    std::thread asking([&] {
        std::string problem;
        while (!done) {
            if (stationRunning(path, problem) == StationRunning::Yes)
                ++seenRunning;
            ++asked;
        }
    });
    // The asking under way before the first station starts.
    while (asked < 100)
        std::this_thread::yield();
    const long askedBefore = asked;
    // For a while, not a number of starts: each start is over sooner than
    // the asking thread may be given the processor.
    int refused = 0, starts = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until || starts < 300) {
        const StationLock station(path);
        refused += station.state() != StationLock::State::Held;
        // While it runs, the asking sees it, and a second station is refused.
        if (station.state() == StationLock::State::Held && starts % 100 == 0) {
            const long before = seenRunning;
            while (seenRunning == before)
                std::this_thread::yield();
            EXPECT_EQ(StationLock(path).state(), StationLock::State::TakenByAnother);
        }
        ++starts;
    }
    const long askedMeanwhile = asked - askedBefore;
    done = true;
    asking.join();
    EXPECT_EQ(refused, 0) << "of " << starts << " stations started while asked " << askedMeanwhile << " times";
    EXPECT_GT(askedMeanwhile, starts) << "the asking did not run beside the starts";
}

} // namespace
