// The Windows side of the controller's system calls: the regional time
// separator, read at each use, and full paths through the wide-character
// functions, with the system's limits.

#include "controller/AutobusController.h"
#include "controller/DateTime.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/NotificationLog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Sets the user's time separator for one test and puts the regional
// settings back as they were afterwards.
class RegionalTimeSeparator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, savedFormat_, 80), 0);
        ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, savedSeparator_, 4), 0);
    }
    void TearDown() override
    {
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, savedFormat_);
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, savedSeparator_);
    }
    static void setSeparator(const wchar_t* separator)
    {
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, separator)) << GetLastError();
    }

private:
    wchar_t savedFormat_[80] = {};
    wchar_t savedSeparator_[4] = {};
};

TEST_F(RegionalTimeSeparator, ScanTimeTakesTheSettingInForceAtEachUse)
{
    const TDateTime scan = encodeDateTime({2025, 3, 4, 9, 5, 7, 0});
    setSeparator(L".");
    EXPECT_EQ(timeSeparator(), '.');
    EXPECT_EQ(formatDateTime(scan), "2025-03-04 09.05.07");
    // Changed while the program runs: the next text follows.
    setSeparator(L":");
    EXPECT_EQ(formatDateTime(scan), "2025-03-04 09:05:07");
}

TEST_F(RegionalTimeSeparator, OnlyOnePrintableAsciiCharacterIsTaken)
{
    const struct {
        const wchar_t* setting;
        char taken;
    } cases[] = {{L"-", '-'}, {L"/", '/'}, {L"..", ':'}, {L"\u00B7", ':'}, {L"\u6642", ':'}};
    for (const auto& c : cases) {
        setSeparator(c.setting);
        EXPECT_EQ(timeSeparator(), c.taken) << static_cast<unsigned>(c.setting[0]);
    }
}

TEST(LocalClock, IsTheSystemsLocalTime)
{
    // Read on both sides of the call, so that the minute it falls in is known.
    SYSTEMTIME before{}, after{};
    GetLocalTime(&before);
    const DateTimeParts now = decodeDateTime(nowLocal());
    GetLocalTime(&after);
    EXPECT_TRUE((now.year == before.wYear && now.month == before.wMonth && now.day == before.wDay &&
                 now.hour == before.wHour && now.minute == before.wMinute) ||
                (now.year == after.wYear && now.month == after.wMonth && now.day == after.wDay &&
                 now.hour == after.wHour && now.minute == after.wMinute));
}

// What SetParametri puts into the connection's Database setting, or the
// error it raised before touching it. No Firebird client is loaded, so the
// open that follows a good path fails, and that is all that happens.
struct PathOutcome {
    std::string setting;
    std::string error;
};

PathOutcome setPath(const std::string& path)
{
    DbConnection conn(std::vector<DbSetting>{{"Database", "kept"}});
    TAutobusController controller;
    try {
        controller.SetParametri(&conn, path, "http://127.0.0.1:8000");
    } catch (const DbError&) {
        return {conn.setting("Database"), {}};
    } catch (const std::exception& e) {
        return {conn.setting("Database"), e.what()};
    }
    return {conn.setting("Database"), "opened"};
}

TEST(FullPathWindows, IsTheSystemsAbsoluteFormInUtf8)
{
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"C:/Stazione/dati/../RFID-SCAN-AUTOBUS.FDB", "C:\\Stazione\\RFID-SCAN-AUTOBUS.FDB"},
        {"C:\\Stazione\\.\\RFID-SCAN-AUTOBUS.FDB", "C:\\Stazione\\RFID-SCAN-AUTOBUS.FDB"},
        // Outside any one code page: only the wide functions keep it.
        {"C:\\Citt\xC3\xA0\\\xD0\xBC\xD0\xB8\xD1\x80\\\xE6\x97\xA5.fdb",
         "C:\\Citt\xC3\xA0\\\xD0\xBC\xD0\xB8\xD1\x80\\\xE6\x97\xA5.fdb"},
    };
    for (const auto& c : cases) {
        const PathOutcome outcome = setPath(c.given);
        EXPECT_EQ(outcome.error, "") << c.given;
        EXPECT_EQ(outcome.setting, c.expected) << c.given;
    }
}

TEST(FullPathWindows, RelativePathIsTakenFromTheWorkingFolder)
{
    const auto saved = std::filesystem::current_path();
    const auto folder = std::filesystem::temp_directory_path();
    std::filesystem::current_path(folder);
    const PathOutcome outcome = setPath("dati\\db.fdb");
    std::filesystem::current_path(saved);
    EXPECT_EQ(outcome.setting, (folder / "dati" / "db.fdb").lexically_normal().string());
}

TEST(FullPathWindows, NamesAndPathsTheSystemCannotOpenAreRefusedBeforeTheConnectionIsTouched)
{
    const std::string longestName(251, 'm');  // with ".fdb", the 255 characters a name may have
    const std::string paths[] = {
        "C:\\" + longestName + "x.fdb",                          // a name of 256
        "C:\\" + std::string(256, 'd') + "\\db.fdb",             // a folder's name of 256
        "C:\\" + std::string(200, 'a') + "\\" + std::string(60, 'b') + ".fdb",  // 268 in all
        "C:\\invalid\xFF" "utf8.fdb",
    };
    for (const std::string& path : paths) {
        const PathOutcome outcome = setPath(path);
        EXPECT_NE(outcome.error, "") << path.substr(0, 40);
        EXPECT_EQ(outcome.setting, "kept") << path.substr(0, 40);
    }
    const PathOutcome longest = setPath("C:\\" + longestName + ".fdb");
    EXPECT_EQ(longest.error, "");
    EXPECT_EQ(longest.setting, "C:\\" + longestName + ".fdb");
}

// What CreateFileW would refuse for its name alone, refused before the
// setting is touched, with the system's own reason and its code.
TEST(FullPathWindows, CharactersNoFileNameMayHoldAreRefusedWithTheSystemsReason)
{
    const struct {
        std::string path;
        const char* code;
    } cases[] = {
        {"C:\\dati\\a<b.fdb", "123"}, {"C:\\dati\\a>b.fdb", "123"},  {"C:\\dati\\\"db\".fdb", "123"},
        {"C:\\dati|x\\db.fdb", "123"}, {"C:\\dati\\db?.fdb", "123"}, {"C:\\dati\\*.fdb", "123"},
        {"C:\\dati\\a\x01.fdb", "123"}, {"C:\\dati\\a\tb.fdb", "123"}, {"C:\\dati\\\x1F.fdb", "123"},
        {"C:\\invalid\xFF" "utf8.fdb", "1113"},
    };
    for (const auto& c : cases) {
        const PathOutcome outcome = setPath(c.path);
        EXPECT_EQ(outcome.setting, "kept") << c.path;
        const std::string head = "Percorso non valido: \"" + c.path + "\": ";
        EXPECT_EQ(outcome.error.rfind(head, 0), 0u) << outcome.error;
        const std::string tail = std::string(" (errore ") + c.code + ")";
        EXPECT_TRUE(outcome.error.ends_with(tail)) << outcome.error;
        // The system's words stand between the two.
        EXPECT_GT(outcome.error.size(), head.size() + tail.size()) << outcome.error;
    }
}

} // namespace
