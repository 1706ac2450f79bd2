// The POSIX lock (flock) through the file as the package ships it.
#include "StationLockFolder.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The file exists and the operator may only read it and its folder. Run as
// root, the check runs in a child that has become an unprivileged user,
// since root may write anywhere.
TEST_F(StationLockFile, WorksThroughAFileThatMayOnlyBeRead)
{
    std::ofstream(path).close();
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The folder is the caller's alone: the unprivileged user needs to pass.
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

// Someone asking whether a station runs holds the lock shared, for a
// moment: held so here, for longer, it is no station to another who asks,
// and a station started meanwhile waits it out instead of refusing.
TEST_F(StationLockFile, WhileSomeoneAsksAnotherAskerSeesNoStationAndAStationWaits)
{
    std::ofstream(path).close();
    const int asker = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(asker, 0);
    ASSERT_EQ(flock(asker, LOCK_SH | LOCK_NB), 0);
    std::string problem;
    EXPECT_EQ(stationRunning(path, problem), StationRunning::No) << problem;
    std::thread done([asker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(asker);
    });
    const StationLock station(path);
    done.join();
    EXPECT_EQ(station.state(), StationLock::State::Held) << station.problem();
}

} // namespace
