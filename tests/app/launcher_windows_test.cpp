// The Windows launcher's side: the station's login reaches the station's
// environment and nothing else's, and the login file is read the way the
// operator's cases need.
#include "app/StationEnvironment.h"
#include "app/StationLogin.h"
#include "app/StationStart.h"
#include "platform/InstalledNames.h"
#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Splits an environment block, a run of NUL-terminated entries, at its NULs and stops at the empty
// entry that closes it. Each entry must have its NUL: without one, find gives npos, and npos + 1
// is 0, which would start over.
std::vector<std::wstring> entriesOf(const std::wstring& block)
{
    std::vector<std::wstring> entries;
    for (std::size_t at = 0; at < block.size() && block[at] != L'\0'; at = block.find(L'\0', at) + 1)
        entries.push_back(block.substr(at, block.find(L'\0', at) - at));
    return entries;
}

TEST(StationEnvironment, CarriesTheFilesLoginInPlaceOfAnyOtherAndKeepsTheRest)
{
    // UTF-8 bytes for à, ö and €, plus a space and an '=' inside the password: the block must
    // carry them as wide characters and unsplit.
    const StationLogin login{"RFID_STATION", "p\xC3\xA0ss=w\xC3\xB6rd \xE2\x82\xAC"};
    // The old login's names come in other letter cases, since Windows ignores case in them.
    // ISC_PASSWORD_HINT only begins like a login name and must survive, as must the drive entry
    // whose name itself starts with '='.
    const std::wstring block =
        environmentWithLogin({L"=C:=C:\\Utenti", L"Path=C:\\Windows", L"isc_user=SYSDBA", L"ISC_Password=masterkey",
                              L"ALLUSERSPROFILE=C:\\ProgramData", L"ISC_PASSWORD_HINT=kept"},
                             login);
    // Ended by an empty entry; sorted by name regardless of case.
    ASSERT_GE(block.size(), 2u);
    // One NUL ends the last entry, the other ends the block.
    EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0'));
    EXPECT_EQ(entriesOf(block),
              (std::vector<std::wstring>{L"=C:=C:\\Utenti", L"ALLUSERSPROFILE=C:\\ProgramData",
                                         L"ISC_PASSWORD=p\u00E0ss=w\u00F6rd \u20AC", L"ISC_PASSWORD_HINT=kept",
                                         L"ISC_USER=RFID_STATION", L"Path=C:\\Windows"}));
}

// Gives each test a folder of its own, where login_recorder.exe, copied from beside the test
// program, stands in as station.exe. The process id in the folder's name keeps simultaneous runs
// apart.
class LauncherStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("launcher-" + std::to_string(GetCurrentProcessId()));
        // Process ids are reused, so a folder left by an interrupted run may have this very name.
        fs::remove_all(folder);
        fs::create_directories(folder);
        wchar_t self[MAX_PATH] = {};
        const fs::path program(std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH)));
        fs::copy_file(program.parent_path() / "login_recorder.exe", folder / "station.exe");
    }
    void TearDown() override
    {
        // A null value deletes the variable, so the ISC_USER one test sets doesn't reach the next
        // in the same process.
        SetEnvironmentVariableW(L"ISC_USER", nullptr);
        // Windows won't delete a program that is still running, and the recorder may not have
        // exited yet; failing to clean up must not fail the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(LauncherStart, TheStationAloneGetsTheLoginAndStartsInItsOwnFolder)
{
    // What an earlier version left in the environment, inherited by the launcher.
    SetEnvironmentVariableW(L"ISC_USER", L"SYSDBA");
    const auto passwordBefore = environmentVariable("ISC_PASSWORD");
    const StationLogin login{"RFID_STATION", "p\xC3\xA0ss w\xC3\xB6rd"};
    const fs::path station = folder / "station.exe";
    // Any handle of the launcher's that could be inherited (the login
    // file's, another program's that started it) stays with the launcher.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    SetEnvironmentVariableW(L"STATION_TEST_INHERITABLE_HANDLE",
                            std::to_wstring(reinterpret_cast<std::uintptr_t>(event)).c_str());
    const std::string started = startStation(station.string(), login);
    SetEnvironmentVariableW(L"STATION_TEST_INHERITABLE_HANDLE", nullptr);
    ASSERT_EQ(started, "");

    // The recorder writes its file whole once it has read its environment.
    const fs::path seen = folder / "seen.txt";
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(seen) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(seen)) << "the station was not started";
    std::ostringstream text;
    text << std::ifstream(seen, std::ios::binary).rdbuf();
    EXPECT_EQ(text.str(), "ISC_USER=RFID_STATION\nISC_PASSWORD=p\xC3\xA0ss w\xC3\xB6rd\nworking=" + folder.string() +
                              "\ninherited=no\n");
    CloseHandle(event);
    // The launcher's own environment is as it was.
    EXPECT_EQ(environmentVariable("ISC_USER"), std::optional<std::string>("SYSDBA"));
    // Compared without printing: under the Windows run it is the server
    // administrator's password.
    EXPECT_TRUE(environmentVariable("ISC_PASSWORD") == passwordBefore) << "the launcher changed its own ISC_PASSWORD";
}

TEST_F(LauncherStart, AStationThatCannotBeStartedIsSaidWithTheSystemsReason)
{
    const std::string missing = (folder / "assente.exe").string();
    const std::string problem = startStation(missing, StationLogin{"u", "p"});
    // Only the start and end are compared, because the system's reason between them depends on the
    // language of Windows. Error 2 is its code for a file not found.
    EXPECT_EQ(problem.rfind("Impossibile avviare " + missing + ": ", 0), 0u) << problem;
    EXPECT_TRUE(problem.ends_with(" (errore 2).")) << problem;
}

TEST_F(LauncherStart, TheLoginFileIsReadOrItsAbsenceOrOddityTold)
{
    const std::string credentials = (folder / "credentials").string();
    // Binary mode keeps the CRLF endings exactly as written; the carriage return must not end up
    // in the user or the password.
    std::ofstream(credentials, std::ios::binary) << "ISC_USER=RFID_STATION\r\nISC_PASSWORD=segreta\r\n";
    const auto read = readStationLogin(credentials);
    ASSERT_TRUE(read.login) << read.problem;
    EXPECT_EQ(read.login->user, "RFID_STATION");
    EXPECT_EQ(read.login->password, "segreta");

    // The folder is missing as well as the file, which Windows reports with a different code than
    // a missing file alone; both have to read as not yet configured.
    const std::string absent = (folder / "non-configurata" / "credentials").string();
    const auto missing = readStationLogin(absent);
    EXPECT_FALSE(missing.login);
    EXPECT_EQ(missing.problem, "La stazione non è ancora configurata su questo computer: manca il file " + absent +
                                   ".\n\nL'amministratore deve eseguire rfid-scan-autobus-setup.");

    // The system refuses a folder as it refuses a user outside the group;
    // only the latter is told to join it.
    const auto folderInstead = readStationLogin(folder.string());
    EXPECT_FALSE(folderInstead.login);
    EXPECT_EQ(folderInstead.problem.rfind("Impossibile leggere " + folder.string() + ": ", 0), 0u)
        << folderInstead.problem;
}

TEST(LauncherPlaces, TheLoginFileIsInProgramDataAndTheStationBesideTheLauncher)
{
    wchar_t data[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(stationLoginFile(),
              fs::path(std::wstring(data, length)).string() + "\\RFID Scan Autobus\\credentials");
    wchar_t self[MAX_PATH] = {};
    const fs::path program(std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH)));
    EXPECT_EQ(stationProgramBesideLauncher(), (program.parent_path() / "station.exe").string());
}

} // namespace
