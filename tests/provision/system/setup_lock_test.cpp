// One setup at a time: the lock between runs, as the command takes it.
#include "provision/system/SetupLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Each test gets a new folder of its own, so no lock file left by another can affect it.
class SetupLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/setup-lock-test.XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        folder_ = folder;
        path_ = folder_ + "/setup.lock";
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the lock file goes first; unlink removes a link
        // itself, not its target.
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    std::string folder_, path_;
};

TEST_F(SetupLockTest, ASecondRunWaitsAMomentThenIsRefused)
{
    const SetupLock first(path_, 0ms);
    ASSERT_TRUE(first.held()) << first.problem();
    // Both locks live in one process here, so the lock must also exclude a second holder within
    // the same process.
    const SetupLock second(path_, 300ms);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.busy());
}

TEST_F(SetupLockTest, ASecondRunGetsTheLockOnceTheFirstEnds)
{
    // The first run is another process, which ends while the second waits.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        const SetupLock lock(path_, 0ms);
        const char held = lock.held() ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        std::this_thread::sleep_for(200ms);
        // _exit runs no destructors, so the lock has to come free through the end of the process
        // alone.
        _exit(0);
    }
    char held = 0;
    // Blocks until the child has tried for the lock, so the second attempt cannot come first.
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    const SetupLock second(path_, 10s);
    EXPECT_TRUE(second.held()) << second.problem();
    int status = 0;
    waitpid(first, &status, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(SetupLockTest, ALinkInTheLocksPlaceIsNotFollowed)
{
    const std::string target = folder_ + "/target";
    // The target does not exist: an open that followed the link and created the file would make it
    // appear.
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    const SetupLock lock(path_, 0ms);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.busy());
    EXPECT_NE(lock.problem().find("cannot open " + path_), std::string::npos) << lock.problem();
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";
}

} // namespace
