#pragma once
// Internal to the setup's core: one run that brings a station to its
// promised state, split by what it provisions (Provisioning.cpp: the order
// of it all, the folders and the files, and the checks before it; StationSetupDatabase.cpp: the
// database and its table; StationSetupLogins.cpp: the two logins and their
// files; StationSetupRights.cpp: what each login may do).
#include "db/DbConnection.h"
#include "platform/Text.h"
#include "provision/SecureFile.h"
#include "provision/StationSetup.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace provisioning {

inline constexpr const char* kMe = "rfid-scan-autobus-setup";
// The server's codes that the setup tells apart; every other failure stops
// it with the server's own words.
inline constexpr long kWrongLogin = 335544472;  // isc_login
inline constexpr long kUnreachable = 335544721; // isc_network_error

[[noreturn]] inline void fail(const std::string& text) { throw SetupFailed(text); }

// Who else may change the program's folder or what it holds (CodeFolder.h),
// the station's data beside the program passed over: they have promises of
// their own. Nothing where the place names no program folder.
std::vector<std::string> programFolderProblems(const SetupPlace& place);

std::vector<DbSetting> settingsFor(const SetupPlace& place, const std::string& database, const std::string& user,
                                   const std::string& password);
// The first column of every row, as trimmed text.
std::vector<std::string> firstColumn(DbConnection& connection, const std::string& sql,
                                     const std::vector<std::pair<std::string, std::string>>& params = {});
// The whole text of a file the setup reads; absent when there is none.
std::optional<std::string> fileText(const std::string& path);
// The password in a login file when the file names `user`; empty otherwise.
std::string passwordOnFile(const std::string& file, const std::string& user);
std::string audienceText(const Access& access);

// What each login holds when all is as it should be, as rightsOf reads it.
inline constexpr const char* kStationRights = "S:TSCANSIONI::0 U:TSCANSIONI:STATO:0";
inline constexpr const char* kReaderRights = "I:TSCANSIONI::0";
// Every right of `user`, sorted, one word each ("S:TSCANSIONI::0"): its
// rights in the database and its roles, and with `onServer` (which needs
// the administrator's login) the server's administrator role
// ("ADMIN") and the right to create databases ("CREATE_DATABASE"). Throws
// DbError.
std::string rightsOf(DbConnection& connection, const std::string& user, bool onServer);

} // namespace provisioning

class Provisioning {
public:
    Provisioning(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options, const SetupSay& say);

    SetupReport run();

private:
    void changed(const std::string& text);
    // Sets the rights of an existing path when they differ, and says so.
    void bringTo(const std::string& path, const Access& access);
    // Reads back the rights of a path this run made.
    static void confirmAccess(const std::string& path, const Access& access);

    // StationSetup.cpp
    void checkPaths();
    void checkProgramFolder();
    void ensureFolder(const std::string& path, const Access& access, const std::string& purpose);
    void sweepStagedFiles();

    // StationSetupDatabase.cpp
    void ensureDatabase();
    void createDatabase();
    void runSchema();
    void ensureTable();
    void checkOwners();
    void ensureIndex();

    // StationSetupLogins.cpp
    bool userExists(const std::string& user);
    bool loginWorks(const std::string& user, const std::string& password);
    void provisionLogin(const std::string& user, const std::string& file, const Access& access, bool rotate,
                        bool forStation);
    void checkAsClients();

    // StationSetupRights.cpp
    std::string grantsOf(const std::string& user);
    void ensureGrants(const std::string& user, const std::string& wanted, const std::vector<std::string>& grantSql,
                      const std::string& description);
    void reportPublic();

    const SetupPlace& place_;
    const AdminLogin& admin_;
    const SetupOptions& options_;
    const SetupSay& say_;
    DbConnection adminDb_;
    SetupReport report_;
};
