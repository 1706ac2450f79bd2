/*
 * Checks how a login is parsed from text and how it is read from a file. A table of texts goes
 * straight through parseStationLogin, with no file involved. The other tests put a file in a
 * scratch folder made for each test, set its mode, and look at what readStationLogin returns: the
 * login, or a problem text matched by fragments of its wording. Whether the test runs as root
 * decides how the refused read is staged, since file modes do not stop root.
 */
#include "app/StationLogin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct ParseCase {
    const char* name;
    // A std::string built with an explicit length can hold a NUL: the NulInPassword case counts 28
    // bytes, 11 for the user line and 17 for the password line.
    std::string text;
    bool valid;
    // Compared only when the case is valid; refused cases leave both values empty.
    std::string user;
    std::string password;
};

// Names the case in failure reports instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseStationLogin : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseStationLogin, ReadsOnlyWhatTheProvisioningCommandWrites)
{
    const auto& c = GetParam();
    const auto login = parseStationLogin(c.text);
    // Stops here on a mismatch, so the login is never dereferenced when there is none.
    ASSERT_EQ(login.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(login->user, c.user);
        EXPECT_EQ(login->password, c.password);
    }
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStationLogin,
    testing::Values(
        ParseCase{"AsWritten", "# written by rfid-scan-autobus-setup\nISC_USER=RFID_STATION\nISC_PASSWORD=Ab3xY9\n",
                  true, "RFID_STATION", "Ab3xY9"},
        ParseCase{"NoFinalNewlineAndCrLf", "ISC_PASSWORD=pw\r\n\r\nISC_USER=u", true, "u", "pw"},
        // A value is data: shell syntax, quotes, blanks and further "=" stay.
        ParseCase{"ShellSyntaxIsLiteral", "ISC_USER=u\nISC_PASSWORD=$(touch /tmp/x) \"a=b\" `id`;\n", true, "u",
                  "$(touch /tmp/x) \"a=b\" `id`;"},
        ParseCase{"OtherNamesIgnored", "HOST=x\nISC_USER=u\nISC_PASSWORD=p\n", true, "u", "p"},
        ParseCase{"PasswordMissing", "ISC_USER=u\n", false, "", ""},
        ParseCase{"UserEmpty", "ISC_USER=\nISC_PASSWORD=p\n", false, "", ""},
        ParseCase{"NameGivenTwice", "ISC_USER=u\nISC_PASSWORD=p\nISC_PASSWORD=q\n", false, "", ""},
        ParseCase{"LineWithoutEquals", "ISC_USER=u\nexport ISC_PASSWORD\nISC_PASSWORD=p\n", false, "", ""},
        ParseCase{"NoName", "=x\nISC_USER=u\nISC_PASSWORD=p\n", false, "", ""},
        // A blank before the name makes it another name, not ISC_USER.
        ParseCase{"IndentedName", " ISC_USER=u\nISC_PASSWORD=p\n", false, "", ""},
        // The station's environment would get the password cut at the NUL.
        ParseCase{"NulInPassword", std::string("ISC_USER=u\nISC_PASSWORD=p\0q\n", 28), false, "", ""},
        ParseCase{"Empty", "", false, "", ""}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

class ReadStationLogin : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/station-login-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text, fs::perms mode)
    {
        const auto path = dir / name;
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode may forbid writing.
        std::ofstream(path) << text;
        fs::permissions(path, mode);
        return path.string();
    }

    fs::path dir;
};

TEST_F(ReadStationLogin, GivesTheLoginOfAReadableFile)
{
    const auto result = readStationLogin(write("credentials", "ISC_USER=u\nISC_PASSWORD=p\n", fs::perms::owner_read));
    ASSERT_TRUE(result.login);
    EXPECT_EQ(result.login->user, "u");
    EXPECT_EQ(result.login->password, "p");
    EXPECT_EQ(result.problem, "");
}

TEST_F(ReadStationLogin, AMissingFileAsksForTheProvisioningCommand)
{
    const auto path = (dir / "credentials").string();
    const auto result = readStationLogin(path);
    EXPECT_FALSE(result.login);
    EXPECT_NE(result.problem.find("non è ancora configurata"), std::string::npos) << result.problem;
    EXPECT_NE(result.problem.find(path), std::string::npos) << result.problem;
    EXPECT_NE(result.problem.find("rfid-scan-autobus-setup"), std::string::npos) << result.problem;
}

TEST_F(ReadStationLogin, AMalformedFileSaysSoAndNamesTheFile)
{
    const auto path = write("credentials", "ISC_USER=u\n", fs::perms::owner_read);
    const auto result = readStationLogin(path);
    EXPECT_FALSE(result.login);
    EXPECT_NE(result.problem.find("non contiene un accesso valido"), std::string::npos) << result.problem;
    EXPECT_NE(result.problem.find(path), std::string::npos) << result.problem;
}

TEST_F(ReadStationLogin, AnUnreadablePathGivesTheSystemsReason)
{
    // A folder opens but cannot be read as a file.
    const auto result = readStationLogin(dir.string());
    EXPECT_FALSE(result.login);
    // Only the start is fixed; what follows the colon is the system's own wording.
    EXPECT_EQ(result.problem.rfind("Impossibile leggere " + dir.string() + ": ", 0), 0u) << result.problem;
}

// Someone outside the group: the file exists, but the system refuses it.
// As root the refusal needs another user, so a child process becomes
// nobody and reports back through its exit code.
TEST_F(ReadStationLogin, SomeoneOutsideTheGroupIsToldToJoinIt)
{
    const auto path = write("credentials", "ISC_USER=u\nISC_PASSWORD=p\n", fs::perms::owner_read | fs::perms::owner_write);
    auto check = [&] {
        const auto result = readStationLogin(path);
        return !result.login && result.problem.find("gruppo rfid-station") != std::string::npos;
    };
    if (geteuid() != 0) {
        // Without root, the owner loses access too once every permission bit is gone.
        fs::permissions(path, fs::perms::none);
        EXPECT_TRUE(check());
        return;
    }
    // mkdtemp makes the folder for its owner alone. Others may now pass through it, so that the
    // file's own mode is what refuses the child.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        // The user id changes last, because dropping the groups still needs root.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(2);
        // _exit keeps the child from returning into the test runner or running the parent's exit
        // handlers.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody; 1: wrong or no message";
}

} // namespace
