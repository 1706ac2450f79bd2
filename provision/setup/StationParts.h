#pragma once
// How a station's parts are read: the connection settings, the login files,
// what each login may do, who else may change the program's folder. The
// setup's core reads through these before it changes anything, and the
// check reads through them alone, never changing anything.
#include "db/DbConnection.h"
#include "provision/setup/SetupPlace.h"
#include "provision/system/SecureFile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace provisioning {

// Who else may change the program's folder or what it holds (provision/system/ProgramFolderAccess.h),
// the station's data beside the program passed over: they have promises of
// their own. Nothing where the place names no program folder.
std::vector<std::string> programFolderProblems(const SetupPlace& place);

std::vector<DbSetting> settingsFor(const SetupPlace& place, const std::string& database, const std::string& user,
                                   const std::string& password);
// The first column of every row, as trimmed text.
std::vector<std::string> firstColumn(DbConnection& connection, const std::string& sql,
                                     const std::vector<std::pair<std::string, std::string>>& params = {});
// The whole text of a file the setup reads; absent when there is none.
// Throws SetupFailed when it is there but cannot be read.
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
