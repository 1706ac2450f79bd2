/*
 * Brings the database, the login files, the two Firebird users and their rights to the promised
 * state, and changes just what differs, so it can be run again. checkServerReachable and
 * checkAdminLogin test the server without changing anything; provisionStation then does the work
 * through one Provisioning object, whose run fixes the order of the steps. Each step checks the
 * present state, changes it if needed and mostly reads the result back. Changes are said as they
 * happen and gathered in the report; failures of the server or the system are turned into
 * SetupFailed.
 */
#include "provision/StationSetup.h"

#include "db/DbAdmin.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "provision/LocalGroup.h"
#include "provision/MachineEnvironment.h"
#include "provision/SecureFile.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace {

// The server's codes that the setup tells apart; every other failure stops
// it with the server's own words.
constexpr long kWrongLogin = 335544472; // isc_login
constexpr long kUnreachable = 335544721; // isc_network_error
constexpr const char* kMe = "rfid-scan-autobus-setup";

[[noreturn]] void fail(const std::string& text) { throw SetupFailed(text); }

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string upper(std::string text)
{
    // toupper is undefined for negative values, so the characters go through unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Names go into DDL, which takes no parameters: only plain upper-case names.
void requirePlainName(const std::string& name)
{
    // STATION_1 passes; station and 1STATION do not. A name that passes holds no space, quote or
    // semicolon, so it cannot alter the statement it is joined into.
    const bool plain = !name.empty() && name.size() <= 31 && std::isupper(static_cast<unsigned char>(name[0])) &&
                       std::all_of(name.begin(), name.end(), [](unsigned char c) {
                           return std::isupper(c) || std::isdigit(c) || c == '_';
                       });
    if (!plain)
        fail("the Firebird user name \"" + name + "\" is not a plain upper-case name");
}

std::vector<DbSetting> settingsFor(const SetupPlace& place, const std::string& database, const std::string& user,
                                   const std::string& password)
{
    // The server is given as host or host/port: "localhost/3051" splits into localhost and 3051,
    // while "localhost" has no slash, is taken whole and gets port 3050.
    const auto slash = place.server.find('/');
    const std::string host = place.server.substr(0, slash);
    const std::string port = slash == std::string::npos ? "3050" : place.server.substr(slash + 1);
    return {{"Server", host},         {"Database", database}, {"User_Name", user}, {"Password", password},
            {"Protocol", "TCPIP"}, {"Port", port},          {"DriverID", "FB"}};
}

// The first column of every row, as trimmed text.
std::vector<std::string> firstColumn(DbConnection& connection, const std::string& sql,
                                     const std::vector<std::pair<std::string, std::string>>& params = {})
{
    DbQuery query(connection, sql);
    for (const auto& [name, value] : params)
        query.setParam(name, value);
    std::vector<std::string> rows;
    for (query.open(); !query.eof(); query.next())
        rows.push_back(trimmed(query.text(0)));
    return rows;
}

std::string joined(const std::vector<std::string>& items, const char* separator = " ")
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// The statements of a script such as tscansioni.sql: comment lines left
// out, statements ended by ';'.
std::vector<std::string> scriptStatements(const std::string& script)
{
    std::string body;
    std::size_t start = 0;
    while (start < script.size()) {
        auto end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        const std::string line = script.substr(start, end - start);
        // A line is dropped when its first characters after blanks are "--". A comment that
        // follows code on the same line stays in the statement.
        if (trimmed(line).rfind("--", 0) != 0)
            body += line + "\n";
        start = end + 1;
    }
    std::vector<std::string> statements;
    std::size_t from = 0;
    // Splits at every semicolon, so the script must not have one inside a string, a trailing
    // comment or a procedure body. "A; B" gives A, then B, where no further semicolon is found and
    // the loop ends; blank pieces, such as the one after a final semicolon, are left out.
    for (auto semi = body.find(';'); from < body.size(); semi = body.find(';', from)) {
        const std::string statement = trimmed(body.substr(from, semi == std::string::npos ? std::string::npos
                                                                                             : semi - from));
        if (!statement.empty())
            statements.push_back(statement);
        if (semi == std::string::npos)
            break;
        from = semi + 1;
    }
    return statements;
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
    case Audience::Folder:
        return "writable by SYSTEM/root and the Administrators only";
    }
    return {};
}

// One run of the setup. It keeps references to its arguments, so they must outlive it;
// provisionStation builds it as a temporary and runs it at once.
class Provisioning {
public:
    Provisioning(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options,
                 const SetupSay& say)
        : place_(place), admin_(admin), options_(options), say_(say),
          adminDb_(settingsFor(place, place.database, admin.user, admin.password))
    {
    }

    SetupReport run();

private:
    // To be called after a step has succeeded: the text goes to the user at once, so that a later
    // failure does not hide what was already done.
    void changed(const std::string& text)
    {
        report_.changes.push_back(text);
        say_(text);
    }
    // Sets the rights of an existing path when they differ, and says so.
    void bringTo(const std::string& path, const Access& access)
    {
        if (accessIs(path, access))
            return;
        // Taken before the change, since the old rights cannot be read afterwards.
        const std::string before = describeAccess(path);
        setAccess(path, access);
        // Read back because a successful call does not prove that the file system keeps such
        // rights.
        if (!accessIs(path, access))
            fail("the rights of " + path + " could not be set: they are " + describeAccess(path) +
                 " after setting them to " + audienceText(access));
        changed("set " + path + " to " + audienceText(access) + " (it was " + before + ")");
    }

    // Reads back the rights of a file this run wrote.
    static void confirmAccess(const std::string& path, const Access& access)
    {
        // Does not repair as bringTo does: the file was just made with these rights, so a
        // difference means that they do not hold here.
        if (!accessIs(path, access))
            fail(path + " was written with the rights " + describeAccess(path) + " instead of " +
                 audienceText(access));
    }

    void checkPaths();
    void ensureDatabase();
    void checkTableAndOwners();
    bool userExists(const std::string& user);
    bool loginWorks(const std::string& user, const std::string& password);
    void provisionLogin(const std::string& user, const std::string& file, const Access& access, bool rotate,
                        bool forStation);
    std::string grantsOf(const std::string& user);
    void ensureGrants(const std::string& user, const std::string& wanted,
                      const std::vector<std::string>& grantSql, const std::string& description);
    void reportPublic();
    void checkAsClients();

    const SetupPlace& place_;
    const AdminLogin& admin_;
    const SetupOptions& options_;
    const SetupSay& say_;
    DbConnection adminDb_;
    SetupReport report_;
};

// Runs before the first change, so that a bad name or path stops the setup with everything as it
// was. A missing path passes, since later steps either create it or report it.
void Provisioning::checkPaths()
{
    requirePlainName(place_.stationUser);
    requirePlainName(place_.readerUser);
    for (const std::string* path : {&place_.database, &place_.configFolder, &place_.credentialsFile,
                                    &place_.readerCredentialsFile, &place_.lockFile}) {
        // An empty path means that the item is not used, as with the lock file, and is skipped.
        if (!path->empty() && pathKind(*path) == PathKind::Other)
            fail(*path + " is a link or a special file; the setup keeps the station's data in plain folders and "
                         "files: put the real folder or file there, then run " + kMe + " again");
    }
    if (const auto kind = pathKind(place_.database); kind != PathKind::Missing && kind != PathKind::File)
        fail(place_.database + " is not a plain file");
    if (const auto kind = pathKind(place_.configFolder); kind != PathKind::Missing && kind != PathKind::Folder)
        fail(place_.configFolder + " is not a folder");
    for (const std::string* path : {&place_.credentialsFile, &place_.readerCredentialsFile, &place_.lockFile})
        if (!path->empty() && pathKind(*path) == PathKind::Folder)
            fail(*path + " is a folder, not a file");
}

void Provisioning::ensureDatabase()
{
    // An existing database is not given the table script; checkTableAndOwners later verifies that
    // it has the table.
    if (pathKind(place_.database) == PathKind::File) {
        say_("kept the existing database " + place_.database);
    } else {
        // Read before the database is created, so that a missing script leaves no empty database
        // behind.
        const auto schema = readSmallFile(place_.schemaFile);
        if (!schema)
            fail("the reader's table script " + place_.schemaFile + " is missing");
        try {
            adminDb_.createDatabase();
        } catch (const DbError& e) {
            fail("could not create " + place_.database + " through the server on " + place_.server + ": " +
                 e.what());
        }
        try {
            for (const auto& statement : scriptStatements(*schema)) {
                DbQuery query(adminDb_, statement);
                query.execute();
            }
        } catch (const DbError& e) {
            // Made by this run and holding nothing yet: a half-made database
            // would only stop the next run.
            try {
                // A failed drop is swallowed, so that the message below names the error that
                // started it.
                adminDb_.dropDatabase();
            } catch (const DbError&) {
            }
            fail("could not create the reader's table from " + place_.schemaFile + ": " + e.what());
        }
        changed("created the database " + place_.database + " with the reader's table TSCANSIONI");
        // The server resolves the path in its own file system. On another machine, or in a
        // container, the file would not appear here and its rights could not be set.
        if (pathKind(place_.database) != PathKind::File)
            fail("the server created the database, but " + place_.database + " is not a file on this computer");
    }
    bringTo(place_.database, {Audience::Server, place_.group});
    if (!place_.lockFile.empty()) {
        const Access lockAccess{Audience::Operators, place_.group};
        // False means that the file was there already; then its rights are compared and corrected
        // instead of just confirmed.
        if (makeEmptyFile(place_.lockFile, lockAccess)) {
            confirmAccess(place_.lockFile, lockAccess);
            changed("made the station's lock file " + place_.lockFile + " (" + audienceText(lockAccess) + ")");
        } else {
            bringTo(place_.lockFile, lockAccess);
        }
    }
}

void Provisioning::checkTableAndOwners()
{
    std::vector<std::string> tables, owners;
    try {
        // COUNT gives one row whether or not the table exists, so the result is "1" or "0" and not
        // an empty list.
        tables = firstColumn(adminDb_,
                             "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TSCANSIONI'");
        // The prefix tells the two kinds of owner apart in one list: "database SYSDBA" and "table
        // SYSDBA" are compared below as whole strings.
        owners = firstColumn(adminDb_, "SELECT 'database ' || TRIM(MON$OWNER) FROM MON$DATABASE UNION ALL "
                                       "SELECT 'table ' || TRIM(RDB$OWNER_NAME) FROM RDB$RELATIONS "
                                       "WHERE RDB$RELATION_NAME = 'TSCANSIONI'");
    } catch (const DbError& e) {
        fail("could not open " + place_.database + " through the server on " + place_.server + " as " +
             admin_.user + ": " + e.what());
    }
    if (tables != std::vector<std::string>{"1"})
        fail(place_.database + " has no table TSCANSIONI; the setup never changes an existing database's tables: "
                               "create it with " + place_.schemaFile + ", then run " + kMe + " again");
    // An owner bypasses every grant, and owners cannot be changed.
    for (const std::string* user : {&place_.stationUser, &place_.readerUser}) {
        for (const auto& owner : owners) {
            if (owner == "database " + *user)
                fail("the Firebird user " + *user + " owns " + place_.database +
                     ", which lets it bypass every grant; move the data to a database that the administrator owns");
            if (owner == "table " + *user)
                fail("the Firebird user " + *user +
                     " owns the table TSCANSIONI, which lets it bypass every grant; recreate the table as the "
                     "administrator");
        }
    }
}

bool Provisioning::userExists(const std::string& user)
{
    try {
        // The name is compared exactly as the server stores it, which works because checkPaths has
        // already insisted on upper case.
        return firstColumn(adminDb_, "SELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME = :u", {{"u", user}}) ==
               std::vector<std::string>{"1"};
    } catch (const DbError& e) {
        fail(std::string("could not read the server's users: ") + e.what());
    }
}

bool Provisioning::loginWorks(const std::string& user, const std::string& password)
{
    // A connection of its own, so the administrator's stays untouched by the trial.
    DbConnection connection(settingsFor(place_, place_.database, user, password));
    try {
        connection.open();
        return true;
    } catch (const DbError& e) {
        // Only a refused login means that the password on file is not the
        // user's; any other failure is no reason to give it a new one.
        if (e.gdsCode() == kWrongLogin)
            return false;
        fail("could not check the login of " + user + ": " + e.what());
    }
}

// Keeps the password on file if it is still good, or else sets a new one. An empty reason means
// keep; otherwise the reason is the text reported once the server has accepted the new password.
void Provisioning::provisionLogin(const std::string& user, const std::string& file, const Access& access,
                                  bool rotate, bool forStation)
{
    const bool exists = userExists(user);
    const std::optional<std::string> text = readSmallFile(file);
    const std::optional<std::string> onFile = text ? passwordIn(*text, user) : std::nullopt;
    std::string reason;
    // The order of the tests matters. An exposed password is replaced even if it works, so
    // exposure comes before the login trial. The file's rights are looked at only when it was
    // read, since asking for those of a missing file throws. The trial comes last, when a password
    // is known to be there. With an existing user, no rotation and no file, the fourth test gives
    // the reason.
    if (!exists)
        reason = "created the Firebird user " + user;
    else if (rotate)
        reason = "gave the Firebird user " + user + " a new password";
    else if (text && readableBeyond(file, access))
        reason = "gave the Firebird user " + user + " a new password, since " + file +
                 " could be read by others (" + describeAccess(file) + ")";
    else if (!onFile)
        reason = "gave the Firebird user " + user + " a new password, since " + file + " did not hold it";
    else if (!loginWorks(user, *onFile))
        reason = "gave the Firebird user " + user + " a new password, since " + file +
                 " did not hold a working one";

    if (reason.empty()) {
        // Both values are present here: without text there is no onFile, and without onFile a
        // reason would have been set.
        if (*text != credentialsText(forStation, user, *onFile)) {
            // Goes through a staged file too, so a failure midway leaves the old file, with its
            // working password, in place.
            replaceFile(stageFile(file, credentialsText(forStation, user, *onFile), access), file);
            confirmAccess(file, access);
            changed("rewrote " + file + ", which differed from what " + kMe + " writes (same password)");
        } else {
            bringTo(file, access);
        }
        return;
    }
    // The new file first, then the password, then the file into place: at
    // no moment does the file hold a password that the server no longer
    // takes, unless the last step fails, and then the new file is named.
    const std::string password = newPassword();
    const std::string staged = stageFile(file, credentialsText(forStation, user, password), access);
    const std::string verb = exists ? "ALTER" : "CREATE";
    try {
        // The statement takes no parameters, so the password is joined in between quotes;
        // newPassword must therefore return text without a single quote.
        DbQuery query(adminDb_, verb + " USER " + user + " PASSWORD '" + password + "'");
        query.execute();
    } catch (const DbError& e) {
        // The server refused the change, so the old file still holds what it held before and the
        // new one is of no use.
        removeFileQuietly(staged);
        fail("could not " + std::string(exists ? "alter" : "create") + " the Firebird user " + user + ": " +
             e.what());
    }
    // Said before the file is moved, because the password has changed on the server even if the
    // move fails.
    changed(reason);
    try {
        // From here on the staged file is the one place that holds the new password, so a failure
        // names it and does not delete it.
        replaceFile(staged, file);
    } catch (const std::system_error& e) {
        fail(user + "'s new password is in " + staged + ", which could not be moved to " + file + " (" + e.what() +
             "): move it there by hand");
    }
    confirmAccess(file, access);
    changed("wrote " + file + " (" + audienceText(access) + ")");
    // A user created by this run had no earlier password, so it is not listed as rotated.
    if (exists)
        report_.rotated.push_back(user);
}

// Describes all direct rights of a user as one line that can be compared with ==. Each grant reads
// privilege:object:column:grant option, so UPDATE on one column is "U:TSCANSIONI:STATO:0", and
// SELECT on the whole table, with an empty column, is "S:TSCANSIONI::0". The administrator role
// and the right to create databases add the words ADMIN and CREATE_DATABASE. No rights give an
// empty string.
std::string Provisioning::grantsOf(const std::string& user)
{
    std::vector<std::string> rows;
    try {
        rows = firstColumn(adminDb_,
                           "SELECT TRIM(RDB$PRIVILEGE) || ':' || TRIM(RDB$RELATION_NAME) || ':' || "
                           "COALESCE(TRIM(RDB$FIELD_NAME), '') || ':' || COALESCE(RDB$GRANT_OPTION, 0) "
                           "FROM RDB$USER_PRIVILEGES WHERE RDB$USER = :u AND RDB$USER_TYPE = 8 "
                           "UNION ALL SELECT 'ADMIN' FROM SEC$USERS WHERE SEC$USER_NAME = :u AND SEC$ADMIN "
                           "UNION ALL SELECT 'CREATE_DATABASE' FROM SEC$DB_CREATORS "
                           "WHERE SEC$USER = :u AND SEC$USER_TYPE = 8",
                           {{"u", user}});
    } catch (const DbError& e) {
        fail("could not read the rights of " + user + ": " + e.what());
    }
    // The server promises no order, so sorting makes equal sets of rights give equal text.
    std::sort(rows.begin(), rows.end());
    return joined(rows);
}

// Makes the user's rights exactly `wanted`, which has to be in the sorted form that grantsOf
// returns, or the comparisons fail although the rights are right. Extra rights count as a
// difference just as missing ones do.
void Provisioning::ensureGrants(const std::string& user, const std::string& wanted,
                                const std::vector<std::string>& grantSql, const std::string& description)
{
    std::string grants = grantsOf(user);
    if (grants == wanted)
        return;
    // Taking away and giving in one transaction: no moment with the rights
    // half set, and a failure leaves the rights as they were.
    std::vector<std::string> statements;
    // REVOKE ALL ON ALL takes roles and the right to create databases too;
    // the server's administrator role is the security database's own.
    if (!grants.empty())
        statements.push_back("REVOKE ALL ON ALL FROM USER " + user);
    // The blanks around both texts make this match the whole word: a grant on a table called ADMIN
    // reads "S:ADMIN::0" and is not taken for the role.
    if ((" " + grants + " ").find(" ADMIN ") != std::string::npos)
        statements.push_back("ALTER USER " + user + " REVOKE ADMIN ROLE");
    // The grants follow the revokes; placed before them, they would be taken away again.
    statements.insert(statements.end(), grantSql.begin(), grantSql.end());
    try {
        executeInOneTransaction(adminDb_, statements);
    } catch (const DbError& e) {
        fail("could not set the rights of " + user + ": " + e.what());
    }
    // Read again from the server, since a revoke can succeed and still leave rights that another
    // user granted.
    grants = grantsOf(user);
    if (grants != wanted)
        fail("after setting its rights, " + user + " holds [" + grants + "] instead of [" + wanted +
             "]; some right could not be taken away (granted by someone this login cannot revoke for?)");
    changed("granted " + user + " " + description + ", and nothing else");
}

void Provisioning::reportPublic()
{
    std::vector<std::string> objects, roles;
    try {
        // Privilege M is membership in a role, where the relation name holds the role's name, so
        // it is left out here and read by the second query. The system tables are left out by
        // their prefixes.
        objects = firstColumn(adminDb_, "SELECT DISTINCT TRIM(RDB$RELATION_NAME) FROM RDB$USER_PRIVILEGES "
                                        "WHERE RDB$USER = 'PUBLIC' AND RDB$PRIVILEGE <> 'M' "
                                        "AND RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
                                        "AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' "
                                        "AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$'");
        roles = firstColumn(adminDb_, "SELECT DISTINCT TRIM(RDB$RELATION_NAME) FROM RDB$USER_PRIVILEGES "
                                      "WHERE RDB$USER = 'PUBLIC' AND RDB$PRIVILEGE = 'M'");
    } catch (const DbError& e) {
        fail(std::string("could not read what PUBLIC is granted: ") + e.what());
    }
    // Rights given to everyone reach both logins too; they are other users'
    // rights as well, so they are named, not taken.
    if (!objects.empty())
        say_("warning: PUBLIC (every user, the station's and the reader's too) holds rights on: " + joined(objects));
    if (!roles.empty())
        say_("warning: PUBLIC (every user, the station's and the reader's too) holds the role(s): " + joined(roles));
}

// Tries both logins with the passwords read back from the files, so it tests what was really
// written and not what this run holds in memory.
void Provisioning::checkAsClients()
{
    const auto readPassword = [](const std::string& file, const std::string& user) {
        const auto text = readSmallFile(file);
        // A missing file or password becomes an empty password, so it shows up below as a failed
        // login with its own message.
        return text ? passwordIn(*text, user).value_or("") : std::string();
    };
    // Connects through stationDatabase and not through database, so a wrong value there is found
    // now.
    DbConnection station(settingsFor(place_, place_.stationDatabase, place_.stationUser,
                                     readPassword(place_.credentialsFile, place_.stationUser)));
    try {
        // The count needs the SELECT right, so this proves the grant as well as the login.
        DbQuery query(station, "SELECT COUNT(*) FROM TSCANSIONI");
        query.open();
    } catch (const DbError& e) {
        fail("the station's login cannot read TSCANSIONI through " + place_.stationDatabase + ": " + e.what());
    }
    // Only the login is tried for the reader: testing its INSERT right would mean adding a row to
    // the table.
    if (!loginWorks(place_.readerUser, readPassword(place_.readerCredentialsFile, place_.readerUser)))
        fail("the reader's login in " + place_.readerCredentialsFile + " does not work");
}

// The order carries dependencies: the group must exist before rights can name it, the folder
// before files are staged in it, the database and its table before the checks and grants on them,
// and the users before their grants.
SetupReport Provisioning::run()
{
    checkPaths();
    if (ensureLocalGroup(place_.group))
        changed("created the group " + place_.group);
    const Access folder{Audience::Folder, place_.group};
    if (pathKind(place_.configFolder) == PathKind::Missing) {
        makeFolder(place_.configFolder, folder);
        confirmAccess(place_.configFolder, folder);
        changed("created " + place_.configFolder + " (" + audienceText(folder) + ")");
    } else {
        bringTo(place_.configFolder, folder);
    }
    ensureDatabase();
    // Comes before the logins are made, so that an unsuitable database stops the run with no
    // password changed.
    checkTableAndOwners();

    provisionLogin(place_.stationUser, place_.credentialsFile, {Audience::Operators, place_.group},
                   options_.rotateStation, true);
    provisionLogin(place_.readerUser, place_.readerCredentialsFile, {Audience::Administrators, place_.group},
                   options_.rotateReader, false);

    const std::string s = place_.stationUser, r = place_.readerUser;
    // The wanted text is in sorted order, S before U, as grantsOf gives it. The final 0 means
    // without the right to pass the grant on.
    ensureGrants(s, "S:TSCANSIONI::0 U:TSCANSIONI:STATO:0",
                 {"GRANT SELECT ON TSCANSIONI TO USER " + s, "GRANT UPDATE (STATO) ON TSCANSIONI TO USER " + s},
                 "SELECT on TSCANSIONI and UPDATE of its column STATO");
    // The identity column needs no right of its own: the engine draws the ids.
    ensureGrants(r, "I:TSCANSIONI::0", {"GRANT INSERT ON TSCANSIONI TO USER " + r}, "INSERT on TSCANSIONI");
    reportPublic();
    checkAsClients();
    // Last, so that the old login is removed only after both new ones were seen to work. The text
    // goes straight into the report because forgetLegacyLogin has already said it; changed would
    // say it twice.
    if (auto forgotten = forgetLegacyLogin(place_, say_))
        report_.changes.push_back(*forgotten);
    return report_;
}

} // namespace

void checkServerReachable(const SetupPlace& place)
{
    // An empty login: a server that answers refuses it, and only when
    // nothing answers is the failure a network one.
    try {
        checkServerLogin(place.server, "", "");
    } catch (const DbError& e) {
        if (e.gdsCode() == kUnreachable)
            fail("the Firebird server is not running on " + place.server + ": start it, then run " + kMe +
                 " again; nothing was changed");
        // A refused login is the expected answer and proves that a server is there; any other
        // error is reported.
        if (e.gdsCode() == kWrongLogin)
            return;
        fail("could not reach the Firebird server on " + place.server + ": " + e.what() + "; nothing was changed");
    }
}

void checkAdminLogin(const SetupPlace& place, const AdminLogin& admin)
{
    try {
        // Every server error ends here, a network failure included; the server's own text in the
        // message tells them apart.
        checkServerLogin(place.server, admin.user, admin.password);
    } catch (const DbError& e) {
        fail("the Firebird server refuses the administrator's login " + admin.user + " (from " + admin.source +
             "): " + e.what() + "; nothing was changed");
    }
}

SetupReport provisionStation(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options,
                             const SetupSay& say)
{
    try {
        return Provisioning(place, admin, options, say).run();
    } catch (const std::system_error& e) {
        // The system's side (files, rights, the group): its own words.
        throw SetupFailed(e.what());
    }
}

std::optional<std::string> forgetLegacyLogin(const SetupPlace& place, const SetupSay& say)
{
    std::optional<std::string> user;
    try {
        // ISC_USER alone decides: when it is not set, nothing is removed and nothing is said.
        user = machineEnvironmentVariable("ISC_USER");
        if (!user)
            return std::nullopt;
        // Trimmed and put in upper case to compare with stationUser, so " station " matches
        // STATION. Another user's login is reported and left alone.
        if (upper(trimmed(*user)) != place.stationUser) {
            say("left the machine's ISC_USER (" + *user + ") and ISC_PASSWORD as they are: they are not the "
                "station's login");
            return std::nullopt;
        }
        // The password first: a variable left behind alone logs nobody in.
        removeMachineEnvironmentVariable("ISC_PASSWORD");
        // Removed last, so that a failure in between leaves the name there and the next run still
        // recognises the login and tries again.
        removeMachineEnvironmentVariable("ISC_USER");
    } catch (const std::system_error& e) {
        throw SetupFailed(std::string("could not remove the station's login from the machine's environment: ") +
                          e.what());
    }
    std::string change = "removed the station's login (" + *user +
                         ") from the machine's environment, where every local account could read it";
    say(change);
    return change;
}
