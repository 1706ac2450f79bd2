// The scratch folder where the server makes the tests' databases. The suite
// runs as root on machines with other users; a folder under /tmp that a
// local user can foresee, enter or change would let them turn the suite
// against the machine (a link where the folder should be) or against the
// server (the test databases swapped for others it can reach).

#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const kChildVariable = "STATION_SCRATCH_CHILD_REPORT";

TEST(ScratchFolder, IsANewFolderOfThisUserOpenToTheServersGroupOnly)
{
    const std::string folder = TestDatabase::scratchFolder();
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "not a folder (a link?)";
    EXPECT_EQ(st.st_uid, geteuid());
    const group* server = getgrnam("firebird");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(st.st_gid, server->gr_gid);
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), "/tmp");
    EXPECT_NE(folder, "/tmp/station-test-db") << "a name anyone can take first";
    EXPECT_EQ(TestDatabase::scratchFolder(), folder) << "one folder for the whole process";
}

// Run only by the next test, in a process of its own: leaves a file of its
// own in its folder and writes the folder's path where the parent said.
TEST(ScratchFolder, DISABLED_ChildReportsItsFolder)
{
    const char* report = std::getenv(kChildVariable);
    ASSERT_NE(report, nullptr);
    const std::string folder = TestDatabase::scratchFolder();
    std::ofstream(folder + "/left-behind") << "x";
    std::ofstream(report) << folder;
}

TEST(ScratchFolder, EachProcessHasItsOwnAndRemovesItAtTheEnd)
{
    const std::string mine = TestDatabase::scratchFolder();
    const std::string report = mine + "/child-report";
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=ScratchFolder.DISABLED_ChildReportsItsFolder";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* const argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + report);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (int run = 0; run < 2; ++run) {
        std::filesystem::remove(report);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                dup2(quiet, 1);
            execve(self.c_str(), argv, envp.data());
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        std::string theirs;
        std::getline(std::ifstream(report), theirs);
        ASSERT_FALSE(theirs.empty());
        EXPECT_NE(theirs, mine);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(theirs)))
            << theirs << " outlived its process";
    }
}

// What a local user outside the server's group tries against a running
// suite: look for the databases, rename one to put a link or a database of
// their choosing in its place, or add a file the tests would open.
TEST(ScratchFolder, AnotherUserCannotSeeRenameOrPlantDatabases)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user; the suite runs as root in CI";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const group* server = getgrnam("firebird");
    ASSERT_NE(server, nullptr);
    for (char** member = server->gr_mem; *member; ++member)
        ASSERT_STRNE(*member, "nobody") << "nobody is in the group firebird here";
    ASSERT_NE(nobody->pw_gid, server->gr_gid);

    TestDatabase db;
    const std::string folder = TestDatabase::scratchFolder();
    const std::string planted = folder + "/planted.fdb";
    const std::string moved = db.path() + ".moved";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after fork in a threaded process.
        std::array<int, 4> errors{};
        const gid_t groups[] = {nobody->pw_gid};
        if (setgroups(1, groups) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        errors[0] = access(folder.c_str(), R_OK) == 0 ? 0 : errno;
        errors[1] = rename(db.path().c_str(), moved.c_str()) == 0 ? 0 : errno;
        errors[2] = symlink("/etc", planted.c_str()) == 0 ? 0 : errno;
        const int fd = open(planted.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0666);
        errors[3] = fd >= 0 ? 0 : errno;
        if (write(pipeFds[1], errors.data(), sizeof errors) != static_cast<ssize_t>(sizeof errors))
            _exit(3);
        _exit(0);
    }
    close(pipeFds[1]);
    std::array<int, 4> errors{};
    const ssize_t got = read(pipeFds[0], errors.data(), sizeof errors);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof errors));
    EXPECT_EQ(errors[0], EACCES) << "nobody may list the folder";
    EXPECT_EQ(errors[1], EACCES) << "nobody may rename a test database";
    EXPECT_EQ(errors[2], EACCES) << "nobody may plant a link";
    EXPECT_EQ(errors[3], EACCES) << "nobody may plant a file";
    EXPECT_TRUE(std::filesystem::is_regular_file(db.path()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(planted)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(moved)));
}

} // namespace
