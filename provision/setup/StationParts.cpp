/*
 * Helpers that the provisioning steps share: connection settings, one-column queries, login file
 * reading, and rights rendered as comparable text. None of them changes the database or a file.
 * Database errors pass through to the caller, which adds what it was attempting.
 */
#include "provision/setup/StationParts.h"

#include "db/DbQuery.h"
#include "platform/SmallFile.h"
#include "platform/Text.h"
#include "provision/setup/LoginFileText.h"
#include "provision/setup/Setup.h"
#include "provision/system/ProgramFolderAccess.h"

#include <algorithm>

namespace provisioning {

std::vector<DbSetting> settingsFor(const SetupPlace& place, const std::string& database, const std::string& user,
                                   const std::string& password)
{
    const auto slash = place.server.find('/');
    const std::string host = place.server.substr(0, slash);
    const std::string port = slash == std::string::npos ? "3050" : place.server.substr(slash + 1);
    return {{"Server", host},      {"Database", database}, {"User_Name", user}, {"Password", password},
            {"Protocol", "TCPIP"}, {"Port", port},         {"DriverID", "FB"}};
}

// Values come back as trimmed text, so callers compare a count with {"1"} or {"0"}; a query
// without rows gives an empty vector.
std::vector<std::string> firstColumn(DbConnection& connection, const std::string& sql,
                                     const std::vector<std::pair<std::string, std::string>>& params)
{
    DbQuery query(connection, sql);
    for (const auto& [name, value] : params)
        query.setParam(name, value);
    std::vector<std::string> rows;
    for (query.open(); !query.eof(); query.next())
        rows.push_back(trimmed(query.text(0)));
    return rows;
}

std::optional<std::string> fileText(const std::string& path)
{
    SmallFile file = readSmallFile(path);
    if (file.outcome == SmallFile::Outcome::Missing)
        return std::nullopt;
    // Only a missing file counts as absent. An unreadable one stops the run, or provisionLogin
    // would take it for a file without a password and set a new one.
    if (file.outcome != SmallFile::Outcome::Read)
        throw SetupFailed("cannot read " + path + ": " + file.reason);
    return std::move(file.text);
}

std::string passwordOnFile(const std::string& file, const std::string& user)
{
    const auto text = fileText(file);
    // A missing file and one without a password for this user both give an empty string.
    return text ? passwordIn(*text, user).value_or("") : std::string();
}

std::string audienceText(const Access& access)
{
    switch (access.audience) {
    case Audience::Operators:
        return "readable by SYSTEM/root, the Administrators and " + access.group + " only";
    case Audience::Administrators:
        return "readable by SYSTEM/root and the Administrators only";
    case Audience::Server:
        return "no access for other users";
    case Audience::ServerFolder:
        return "the Firebird server's alone";
    case Audience::Folder:
        return "writable by SYSTEM/root and the Administrators only";
    }
    return {};
}

std::vector<std::string> programFolderProblems(const SetupPlace& place)
{
    if (place.programFolder.empty())
        return {};
    // On Windows these four are two paths, each named twice; on Debian lockFile is empty, and the
    // last entry stands for the lock file beside the link.
    return accessProblemsUnder(
        place.programFolder, {place.database, place.stationDatabase, place.lockFile, place.stationDatabase + ".lock"});
}

std::string rightsOf(DbConnection& connection, const std::string& user, bool onServer)
{
    // One row per right, such as "S:TSCANSIONI::0" for SELECT on the whole table without grant
    // option. Without COALESCE, a null field name would turn the whole concatenated row into null.
    std::string sql = "SELECT TRIM(RDB$PRIVILEGE) || ':' || TRIM(RDB$RELATION_NAME) || ':' || "
                      "COALESCE(TRIM(RDB$FIELD_NAME), '') || ':' || COALESCE(RDB$GRANT_OPTION, 0) "
                      "FROM RDB$USER_PRIVILEGES WHERE RDB$USER = :u AND RDB$USER_TYPE = 8";
    // ensureGrants searches for these two bare words to decide on its extra steps.
    if (onServer)
        sql += " UNION ALL SELECT 'ADMIN' FROM SEC$USERS WHERE SEC$USER_NAME = :u AND SEC$ADMIN "
               "UNION ALL SELECT 'CREATE_DATABASE' FROM SEC$DB_CREATORS WHERE SEC$USER = :u AND SEC$USER_TYPE = 8";
    std::vector<std::string> rows = firstColumn(connection, sql, {{"u", user}});
    // UNION ALL promises no order, and ensureGrants compares the joined text as a whole.
    std::sort(rows.begin(), rows.end());
    return joined(rows);
}

} // namespace provisioning
