// What the setup writes into a login file and reads from one, without a
// server: the launcher must read the files the setup writes, and the setup
// must take a login only when it names the user it is for.
#include "app/StationLogin.h"
#include "db/FirebirdClient.h"
#include "provision/setup/AdminLogin.h"
#include "provision/setup/LoginFileText.h"
#include "provision/setup/NewPassword.h"
#include "provision/setup/Setup.h"
#include "provision/setup/StationParts.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <unistd.h>

TEST(CredentialsText, IsReadByTheLauncherAsWritten)
{
    for (const bool forStation : {true, false}) {
        const std::string text = credentialsText(forStation, "RFID_STATION", "Abc123");
        const auto login = parseStationLogin(text);
        ASSERT_TRUE(login) << text;
        EXPECT_EQ(login->user, "RFID_STATION");
        EXPECT_EQ(login->password, "Abc123");
        EXPECT_EQ(passwordIn(text, "RFID_STATION"), "Abc123");
    }
}

struct PasswordCase {
    const char* text;
    const char* user;
    std::optional<std::string> password;
};

class PasswordInFile : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordInFile, OnlyForTheUserItNames)
{
    EXPECT_EQ(passwordIn(GetParam().text, GetParam().user), GetParam().password) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordInFile,
    ::testing::Values(PasswordCase{"ISC_USER=A\nISC_PASSWORD=p1\n", "A", "p1"},
                      PasswordCase{"ISC_USER=A\r\nISC_PASSWORD=p1\r\n", "A", "p1"},
                      PasswordCase{"ISC_USER=B\nISC_PASSWORD=p1\n", "A", std::nullopt},
                      PasswordCase{"ISC_USER=A\nISC_PASSWORD=\n", "A", std::nullopt},
                      PasswordCase{"ISC_USER=A\n", "A", std::nullopt},
                      PasswordCase{"", "A", std::nullopt},
                      // Taken literally: quotes and '=' are part of the password.
                      PasswordCase{"ISC_USER=A\nISC_PASSWORD=\"a=b\"\n", "A", "\"a=b\""}));

struct AdminCase {
    const char* text;
    std::optional<std::pair<std::string, std::string>> login;
};

class AdminLoginFile : public ::testing::TestWithParam<AdminCase> {};

TEST_P(AdminLoginFile, ReadsTheServersOwnForm)
{
    const auto login = adminLoginFromText(GetParam().text);
    ASSERT_EQ(login.has_value(), GetParam().login.has_value()) << GetParam().text;
    if (login) {
        EXPECT_EQ(login->user, GetParam().login->first);
        EXPECT_EQ(login->password, GetParam().login->second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminLoginFile,
    ::testing::Values(AdminCase{"# Firebird generated password for user SYSDBA is:\n\nISC_USER=sysdba\n"
                                "ISC_PASSWORD=\"s3cr3t\"\n",
                                std::pair<std::string, std::string>{"sysdba", "s3cr3t"}},
                      AdminCase{"ISC_PASSWORD=only\n", std::pair<std::string, std::string>{"SYSDBA", "only"}},
                      AdminCase{"ISC_USER=sysdba\n", std::nullopt},
                      AdminCase{"ISC_USER=sysdba\nISC_PASSWORD=\"\"\n", std::nullopt},
                      AdminCase{"$(rm -rf /)\nISC_PASSWORD=$(id)\n", std::pair<std::string, std::string>{
                                                                          "SYSDBA", "$(id)"}}));

TEST(NewPassword, ThirtyTwoLettersAndDigitsEachTimeAnother)
{
    std::set<std::string> seen;
    std::set<char> characters;
    for (int i = 0; i < 200; ++i) {
        const std::string password = newPassword();
        ASSERT_EQ(password.size(), 32u);
        for (char c : password) {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << password;
            characters.insert(c);
        }
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 200u);
    // 6400 draws from 62 characters: a generator stuck on part of the
    // alphabet (a modulo slip, a byte range cut short) leaves some out.
    EXPECT_EQ(characters.size(), 62u);
}

// Without a usable client the setup says that the client is missing, and
// how to install it, before it asks the server anything. In a process of its
// own: a client once loaded stays.
TEST(ClientLibrary, AMissingOneIsSaidAsMissing)
{
    EXPECT_EXIT(
        {
            setFirebirdClientLibrary("/nonexistent/libfbclient.so.2");
            SetupPlace place;
            place.clientHint = "apt-get install libfbclient2";
            try {
                checkClientLibrary(place);
            } catch (const SetupFailed& e) {
                std::cerr << e.what() << std::endl;
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^the Firebird client library is missing or unusable \\(.*/nonexistent/libfbclient.so.2.*\\): "
        "apt-get install libfbclient2, then run rfid-scan-autobus-setup again; nothing was changed\n$");
}
