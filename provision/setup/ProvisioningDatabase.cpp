// The scan database: made when missing, its file the server's alone, the
// reader's table in it, and no owner among the two logins.
#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/DbScript.h"
#include "platform/Text.h"
#include "provision/setup/Provisioning.h"

using namespace provisioning;

void Provisioning::runSchema()
{
    const auto schema = fileText(place_.schemaFile);
    if (!schema)
        fail("the reader's table script " + place_.schemaFile + " is missing");
    runScript(adminDb_, *schema);
}

void Provisioning::createDatabase()
{
    try {
        // The server makes the file, as its own account.
        const auto cut = place_.database.find_last_of("/\\");
        const ServerMayCreateIn creating(cut == std::string::npos ? "." : place_.database.substr(0, cut));
        adminDb_.createDatabase();
    } catch (const DbError& e) {
        fail("could not create " + place_.database + " through the server on " + place_.server + ": " + e.what());
    }
    try {
        runSchema();
    } catch (const DbError& e) {
        // Made by this run and holding nothing yet: a half-made database
        // would only stop the next run.
        try {
            adminDb_.dropDatabase();
        } catch (const DbError&) {
        }
        fail("could not create the reader's table from " + place_.schemaFile + ": " + e.what());
    }
    changed("created the database " + place_.database + " with the reader's table TSCANSIONI");
    if (pathKind(place_.database) != PathKind::File)
        fail("the server created the database, but " + place_.database + " is not a file on this computer");
}

void Provisioning::ensureDatabase()
{
    switch (const PathKind kind = pathKind(place_.database)) {
    case PathKind::File:
        say_("kept the existing database " + place_.database);
        break;
    case PathKind::Missing:
        createDatabase();
        break;
    default:
        // Put there after the paths were looked at: never created over,
        // never followed.
        throw UnsafePath(place_.database + (kind == PathKind::Link ? " is a symbolic link" : " is a special file"));
    }
    bringTo(place_.database, {Audience::Server, place_.group});
    if (!place_.lockFile.empty()) {
        const Access lockAccess{Audience::Operators, place_.group};
        if (makeEmptyFile(place_.lockFile, lockAccess)) {
            confirmAccess(place_.lockFile, lockAccess);
            changed("made the station's lock file " + place_.lockFile + " (" + audienceText(lockAccess) + ")");
        } else {
            bringTo(place_.lockFile, lockAccess);
        }
    }
}

void Provisioning::ensureTable()
{
    std::vector<std::string> tables, ownTables, owner;
    try {
        tables = firstColumn(adminDb_, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TSCANSIONI'");
        ownTables = firstColumn(adminDb_, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        owner = firstColumn(adminDb_, "SELECT TRIM(MON$OWNER) FROM MON$DATABASE");
    } catch (const DbError& e) {
        fail("could not open " + place_.database + " through the server on " + place_.server + " as " + admin_.user +
             ": " + e.what());
    }
    if (tables == std::vector<std::string>{"1"})
        return;
    // A database that the administrator's login made and that holds no
    // table or view of its own is the one this setup creates, left so by a
    // run that ended between creating it and its table; the reader's table
    // disturbs nothing in it. Any other database's tables are never changed.
    const bool madeBySetup = ownTables == std::vector<std::string>{"0"} && owner.size() == 1 &&
                             upperCase(owner.front()) == upperCase(admin_.user);
    if (!madeBySetup)
        fail(place_.database +
             " has no table TSCANSIONI; the setup never changes an existing database's tables: "
             "create it with " +
             place_.schemaFile + ", then run " + kMe + " again");
    try {
        runSchema();
    } catch (const DbError& e) {
        fail("could not create the reader's table in " + place_.database + " from " + place_.schemaFile + ": " +
             e.what());
    }
    changed("finished the database " + place_.database +
            ", which held no table (a run ended before making it): created the reader's table TSCANSIONI");
}

void Provisioning::checkOwners()
{
    std::vector<std::string> owners;
    try {
        owners = firstColumn(adminDb_, "SELECT 'database ' || TRIM(MON$OWNER) FROM MON$DATABASE UNION ALL "
                                       "SELECT 'table ' || TRIM(RDB$OWNER_NAME) FROM RDB$RELATIONS "
                                       "WHERE RDB$RELATION_NAME = 'TSCANSIONI'");
    } catch (const DbError& e) {
        fail("could not read the owners of " + place_.database + " and TSCANSIONI: " + e.what());
    }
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

void Provisioning::ensureIndex()
{
    // Any index whose first column is STATO serves the station's look-up
    // of its pending scans, whatever its name.
    const std::string indexes = "SELECT TRIM(i.RDB$INDEX_NAME) FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s "
                                "ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME WHERE i.RDB$RELATION_NAME = 'TSCANSIONI' "
                                "AND s.RDB$FIELD_POSITION = 0 AND TRIM(s.RDB$FIELD_NAME) = 'STATO' "
                                "AND COALESCE(i.RDB$INDEX_INACTIVE, 0) = 0";
    try {
        if (!firstColumn(adminDb_, indexes).empty())
            return;
        // The one change the setup makes to an existing table: it adds no
        // column and changes no row.
        DbQuery create(adminDb_, "CREATE INDEX TSCANSIONI_STATO ON TSCANSIONI (stato)");
        create.execute();
        if (firstColumn(adminDb_, indexes).empty())
            fail("the index TSCANSIONI_STATO on TSCANSIONI (stato) was made but is not there");
    } catch (const DbError& e) {
        fail("could not add an index on TSCANSIONI (stato) to " + place_.database + ": " + e.what());
    }
    changed("added the index TSCANSIONI_STATO on TSCANSIONI (stato), so that looking up the pending scans no "
            "longer reads every handled one");
}
