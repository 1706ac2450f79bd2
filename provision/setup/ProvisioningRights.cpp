// What each login may do: exactly its rights in the database, no role, no
// administrator's role on the server and no right to create databases;
// whatever else it had been given goes, in one transaction, and the result
// is read back.
#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "platform/Text.h"
#include "provision/setup/Provisioning.h"

#include <algorithm>

using namespace provisioning;

std::string Provisioning::grantsOf(const std::string& user)
{
    try {
        return rightsOf(adminDb_, user, true);
    } catch (const DbError& e) {
        fail("could not read the rights of " + user + ": " + e.what());
    }
}

void Provisioning::ensureGrants(const std::string& user, const std::string& wanted,
                                const std::vector<std::string>& grantSql, const std::string& description)
{
    std::string grants = grantsOf(user);
    if (grants == wanted)
        return;
    // Taking away and giving in one transaction: no moment with the rights
    // half set, and a failure leaves the rights as they were.
    std::vector<std::string> statements;
    const auto holds = [&grants](const char* right) {
        return (" " + grants + " ").find(std::string(" ") + right + " ") != std::string::npos;
    };
    // A right to create databases lets the login make a database of its own
    // on this server, whatever its grants here: worth a line of its own.
    const bool createdDatabases = holds("CREATE_DATABASE");
    // REVOKE ALL ON ALL takes roles and the right to create databases too;
    // the server's administrator role is the security database's own.
    if (!grants.empty())
        statements.push_back("REVOKE ALL ON ALL FROM USER " + user);
    if (holds("ADMIN"))
        statements.push_back("ALTER USER " + user + " REVOKE ADMIN ROLE");
    statements.insert(statements.end(), grantSql.begin(), grantSql.end());
    try {
        executeInOneTransaction(adminDb_, statements);
    } catch (const DbError& e) {
        fail("could not set the rights of " + user + ": " + e.what());
    }
    grants = grantsOf(user);
    if (grants != wanted)
        fail("after setting its rights, " + user + " holds [" + grants + "] instead of [" + wanted +
             "]; some right could not be taken away (granted by someone this login cannot revoke for?)");
    if (createdDatabases)
        changed("took from " + user + " the right to create databases");
    changed("granted " + user + " " + description + ", and nothing else");
}

void Provisioning::reportPublic()
{
    std::vector<std::string> objects, roles;
    try {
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
        say_("warning: PUBLIC (every user, the station's and the reader's too) holds the roles: " + joined(roles));
}
