// The Windows lock (LockFileEx): usable through a file the station may only
// read, its failures in the system's words, and free again once its holder
// ends however it ends.
#include "StationLockFolder.h"
#include "support/PipedChildWindows.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr char kHolderFlag[] = "--hold-station-lock";

// As the installer ships it: the file exists, and operators may not write
// it. The read-only attribute alone proves nothing under wine run as root,
// which opens it for writing all the same; a handle that lets others only
// read does, since the system then refuses any open that asks to write.
TEST_F(StationLockFile, WorksThroughAFileThatMayOnlyBeRead)
{
    std::ofstream(fs::path(path)).close();
    ASSERT_TRUE(SetFileAttributesW(fs::path(path).c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE reader = CreateFileW(fs::path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    {
        const StationLock first(path);
        EXPECT_EQ(first.state(), StationLock::State::Held) << first.problem();
        EXPECT_EQ(StationLock(path).state(), StationLock::State::TakenByAnother);
    }
    CloseHandle(reader);
}

TEST_F(StationLockFile, ThatCannotBeMadeSaysWhyInTheSystemsWordsThenTheCode)
{
    const StationLock lock((fs::path(folder) / "missing-folder" / "RFID-SCAN-AUTOBUS.FDB.lock").string());
    ASSERT_EQ(lock.state(), StationLock::State::Unavailable);
    EXPECT_TRUE(lock.problem().ends_with(" (errore 3)")) << lock.problem();
    EXPECT_GT(lock.problem().size(), std::string(" (errore 3)").size()) << lock.problem();
}

// What the installer's check refuses on: a lock file that is there but
// cannot be opened (on a PC, an access list that turns the installing user
// away; here a folder in its place, which no file open takes) is no answer,
// in the system's words; only one that is not there says that none runs.
TEST_F(StationLockFile, ThatIsThereButCannotBeOpenedCannotTellWhetherAStationRuns)
{
    ASSERT_TRUE(fs::create_directory(fs::path(path)));
    std::string problem;
    EXPECT_EQ(stationRunning(path, problem), StationRunning::CannotTell);
    EXPECT_TRUE(problem.ends_with(" (errore 5)")) << problem;
    fs::remove(fs::path(path));
    EXPECT_EQ(stationRunning((fs::path(folder) / "missing-folder" / "RFID-SCAN-AUTOBUS.FDB.lock").string(), problem),
              StationRunning::No)
        << problem;
}

// A station that ends without letting go, as in a crash or when the task
// manager ends it: the system frees the lock with the process.
TEST_F(StationLockFile, IsFreeAgainWhenItsHolderIsEndedFromOutside)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    PipedChild holder(self,
                      L"\"" + std::wstring(self) + L"\" " + fs::path(kHolderFlag).wstring() + L" \"" +
                          fs::path(path).wstring() + L"\"",
                      nullptr, false);
    ASSERT_TRUE(holder.started()) << holder.startError();
    // Its one line once it holds the lock (or says it could not).
    EXPECT_EQ(holder.readLine(), "held\n");
    EXPECT_EQ(StationLock(path).state(), StationLock::State::TakenByAnother);

    holder.terminate();
    const StationLock after(path);
    EXPECT_EQ(after.state(), StationLock::State::Held) << after.problem();
}

// Someone asking whether a station runs holds the lock shared, for a
// moment: held so here, for longer, it is no station to another who asks,
// and a station started meanwhile waits it out instead of refusing.
TEST_F(StationLockFile, WhileSomeoneAsksAnotherAskerSeesNoStationAndAStationWaits)
{
    std::ofstream(path).close();
    const HANDLE asker = CreateFileW(fs::path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(asker, INVALID_HANDLE_VALUE) << GetLastError();
    OVERLAPPED at{};
    ASSERT_TRUE(LockFileEx(asker, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) << GetLastError();
    std::string problem;
    EXPECT_EQ(stationRunning(path, problem), StationRunning::No) << problem;
    std::thread done([asker] {
        Sleep(200);
        OVERLAPPED again{};
        UnlockFileEx(asker, 0, 1, 0, &again);
        CloseHandle(asker);
    });
    const StationLock station(path);
    done.join();
    EXPECT_EQ(station.state(), StationLock::State::Held) << station.problem();
}

} // namespace

int main(int argc, char** argv)
{
    // The holder of the last test: takes the lock, says so, and waits to be
    // ended.
    if (argc == 3 && std::string(argv[1]) == kHolderFlag) {
        const StationLock lock(argv[2]);
        const bool held = lock.state() == StationLock::State::Held;
        std::printf(held ? "held\n" : "not held\n");
        std::fflush(stdout);
        if (!held)
            return 1;
        Sleep(INFINITE);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
