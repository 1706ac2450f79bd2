// The check's items that read the database: the station's look-up as the
// station makes it, the two logins and their rights, PUBLIC's rights, and
// the scans waiting. Statements that only read, in transactions that commit
// nothing.
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "platform/Text.h"
#include "provision/setup/StationParts.h"
#include "provision/check/StationCheck.h"
#include "provision/setup/ProgramName.h"

#include <cstdio>
#include <memory>

using provisioning::passwordOnFile;

namespace {

// Why an item could not be read, as its state: a server that does not
// answer leaves the item unknown (the server's own item says why).
CheckItem unread(const std::string& name, const DbError& e, const std::string& what)
{
    // These two kinds end as Unknown, so one stopped server or one refused password does not turn
    // each item that reads the database Critical. Any other kind falls through to the last return:
    // Critical, with the error's text after `what`.
    if (e.kind() == DbError::Kind::Unreachable)
        return checkItem(name, CheckState::Unknown, "not checked: the server does not answer");
    if (e.kind() == DbError::Kind::LoginRefused)
        return checkItem(name, CheckState::Unknown, "not checked: the server refuses the login (see the login's line)");
    return checkItem(name, CheckState::Critical, what + ": " + e.what(), std::string("run ") + kSetupProgram);
}

// %g drops trailing zeros, so 24.0 becomes "24 h" and 0.5 becomes "0.5 h". It writes at most six
// significant digits, which fit in the 32 bytes.
std::string hours(double h)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g h", h);
    return text;
}

} // namespace

// Items call this before they open a connection. An empty result means only that it is worth
// trying, not that the server will answer.
std::optional<CheckItem> StationCheck::cannotRead(const std::string& name, bool asStation) const
{
    // Unknown, not Critical: database() reports the missing file as Critical itself, and the items
    // that depend on it only say that they were skipped.
    if (pathKind(place_.database) != PathKind::File)
        return checkItem(name, CheckState::Unknown, "not checked: there is no database");
    // With an administrator's login this passes even without a password on file, because
    // stationReads can fall back on that login. The order of the tests also means that the
    // credentials file is read here only when there is no such login.
    if (asStation && !admin_ && passwordOnFile(place_.credentialsFile, place_.stationUser).empty())
        return checkItem(name, CheckState::Unknown, "not checked: the station has no login (see its line)");
    return std::nullopt;
}

// Returns a connection that is already open, owned by the caller, or throws. `through` is written
// only when the fallback is used, so a caller passes an empty string and can append it to its text
// either way.
std::unique_ptr<DbConnection> StationCheck::stationReads(std::string& through) const
{
    // As the station reads: with its login, through its path. When that
    // login fails (its own line says so), the administrator's still shows
    // whether the rest works.
    auto db = std::make_unique<DbConnection>(
        provisioning::settingsFor(place_, place_.stationDatabase, place_.stationUser,
                                  passwordOnFile(place_.credentialsFile, place_.stationUser)));
    try {
        db->open();
        return db;
    } catch (const DbError& e) {
        // Only a refused login is worth a second try with another one. In the other cases the same
        // error goes on to the calling item, where unread() turns it into a state.
        if (e.kind() != DbError::Kind::LoginRefused || !admin_)
            throw;
    }
    through = " (through the administrator's login: the station's does not work)";
    // The path stays place_.stationDatabase, so only user and password differ from the first
    // attempt and the station's route is still what gets tested. The assignment also destroys the
    // refused connection.
    db = std::make_unique<DbConnection>(
        provisioning::settingsFor(place_, place_.stationDatabase, admin_->user, admin_->password));
    db->open();
    return db;
}

// Runs the station's look-up without reading a row from it: the test is that the statement is
// accepted and starts, so a missing table, column or right shows as a DbError, while having no
// pending scans is just as good.
CheckItem StationCheck::database() const
{
    const std::string name = "database";
    // Tested before cannotRead, which would answer Unknown for the same condition; here the
    // missing database is the finding itself.
    if (pathKind(place_.database) != PathKind::File)
        return checkItem(name, CheckState::Critical, "there is no database " + place_.database,
                         std::string("run ") + kSetupProgram + " (it makes it)");
    if (auto skipped = cannotRead(name, true))
        return *skipped;
    std::string through;
    try {
        const auto db = stationReads(through);
        // The query is built on *db and declared after it, so it is destroyed first, also when
        // open() throws.
        DbQuery query(*db, stationQuery_);
        query.open();
        query.close();
    } catch (const DbError& e) {
        return unread(name, e, "the station cannot read its scans through " + place_.stationDatabase);
    }
    return checkItem(name, CheckState::Ok,
                     place_.database + " opened through " + place_.stationDatabase +
                         ", TSCANSIONI read as the station reads it" + through);
}

CheckItem StationCheck::pendingLookUp() const
{
    const std::string name = "pending look-up";
    if (auto skipped = cannotRead(name, true))
        return *skipped;
    std::string through;
    try {
        const auto db = stationReads(through);
        DbQuery query(*db, stationQuery_);
        const std::string plan = query.plan();
        // Firebird writes NATURAL in a plan for a table read from start to end without an index.
        // The search covers the whole plan text, so with several tables in the look-up one such
        // read is enough for the warning.
        if (plan.find("NATURAL") != std::string::npos)
            return checkItem(name, CheckState::Warning, "reads every scan of the station's history (" + plan + ")",
                             std::string("run ") + kSetupProgram + " (it adds an index on stato)");
        return checkItem(name, CheckState::Ok, plan);
    } catch (const DbError& e) {
        return unread(name, e, "cannot prepare the station's look-up");
    }
}

// Goes from the file to the server and stops at the first failure: password on file, database
// present, login accepted, rights as wanted. Each step needs the one before it.
CheckItem StationCheck::login(const std::string& name, const std::string& user, const std::string& file,
                              const std::string& wanted, const std::string& description) const
{
    const std::string fix = std::string("run ") + kSetupProgram;
    std::string password;
    try {
        password = passwordOnFile(file, user);
    } catch (const std::exception& e) {
        return checkItem(name, CheckState::Critical, e.what(), fix);
    }
    if (password.empty())
        return checkItem(name, CheckState::Critical, file + " holds no login of " + user,
                         fix + " (it writes the file, with a new password)");
    // asStation is false because the password was found just above, and because the reader's login
    // must not depend on the station's.
    if (auto skipped = cannotRead(name, false))
        return *skipped;
    DbConnection own(provisioning::settingsFor(place_, place_.database, user, password));
    try {
        own.open();
    } catch (const DbError& e) {
        // Handled before unread(), which would make a refused login Unknown and point to the
        // login's line, that is, to this very item.
        if (e.kind() == DbError::Kind::LoginRefused)
            return checkItem(name, CheckState::Critical, "the server refuses the password in " + file,
                             fix + " (it gives " + user + " a new password)");
        return unread(name, e, user + " cannot log in");
    }
    // Its rights as the server keeps them: through the administrator's
    // login, the server's own rights too; else what the login may see of
    // its own.
    std::string rights;
    try {
        if (admin_) {
            DbConnection adminDb(provisioning::settingsFor(place_, place_.database, admin_->user, admin_->password));
            rights = provisioning::rightsOf(adminDb, user, true);
        } else {
            rights = provisioning::rightsOf(own, user, false);
        }
    } catch (const DbError& e) {
        // When it is the administrator's login that is refused here, the item becomes Unknown,
        // although the user's own login has just worked.
        return unread(name, e, "cannot read the rights of " + user);
    }
    // Compared as whole text, so a right too few and a right too many both fail, and so would the
    // same rights in another order: the wanted constants have to be written exactly as rightsOf
    // lists them.
    if (rights != wanted)
        return checkItem(name, CheckState::Critical, user + " holds [" + rights + "] instead of [" + wanted + "]",
                         fix + " (it takes every other right away)");
    return checkItem(name, CheckState::Ok,
                     user + " logs in with the password in " + file + " and may " + description +
                         (admin_ ? ", nothing else" : ", nothing else in this database"));
}

CheckItem StationCheck::stationLogin() const
{
    return login("station's login", place_.stationUser, place_.credentialsFile, provisioning::kStationRights,
                 "read the scans and mark them handled");
}

CheckItem StationCheck::readerLogin() const
{
    return login("reader's login", place_.readerUser, place_.readerCredentialsFile, provisioning::kReaderRights,
                 "add scans");
}

CheckItem StationCheck::everyone() const
{
    const std::string name = "PUBLIC";
    // Ok here, where cannotRead gives Unknown: leaving out the optional login does not change this
    // item's state by itself.
    if (!admin_)
        return checkItem(name, CheckState::Ok, "not checked: no administrator's login given");
    if (auto skipped = cannotRead(name, false))
        return *skipped;
    DbConnection db(provisioning::settingsFor(place_, place_.database, admin_->user, admin_->password));
    std::vector<std::string> rights, creators;
    try {
        // Each row is a privilege letter and an object, such as S:TSCANSIONI for SELECT. What
        // PUBLIC holds on the server's own RDB$, MON$ and SEC$ objects is left out, since it would
        // otherwise show up on an ordinary database.
        rights = provisioning::firstColumn(db, "SELECT DISTINCT TRIM(RDB$PRIVILEGE) || ':' || TRIM(RDB$RELATION_NAME) "
                                               "FROM RDB$USER_PRIVILEGES WHERE RDB$USER = 'PUBLIC' "
                                               "AND RDB$RELATION_NAME NOT STARTING WITH 'RDB$' "
                                               "AND RDB$RELATION_NAME NOT STARTING WITH 'MON$' "
                                               "AND RDB$RELATION_NAME NOT STARTING WITH 'SEC$'");
        // PUBLIC is in the list beside the two logins because a right granted to it reaches both
        // of them.
        creators = provisioning::firstColumn(db,
                                             "SELECT TRIM(SEC$USER) FROM SEC$DB_CREATORS WHERE SEC$USER IN "
                                             "('PUBLIC', :s, :r)",
                                             {{"s", place_.stationUser}, {"r", place_.readerUser}});
    } catch (const DbError& e) {
        return unread(name, e, "cannot read what PUBLIC holds");
    }
    std::vector<std::string> found;
    if (!rights.empty())
        found.push_back("PUBLIC holds " + joined(rights) + ", which reaches both logins");
    if (!creators.empty())
        found.push_back("may create databases: " + joined(creators));
    if (found.empty())
        return checkItem(name, CheckState::Ok,
                         "no right for every user, and no right to create databases for the two logins");
    return checkItem(name, CheckState::Warning, joined(found, "; "),
                     "revoke them in isql as the administrator, unless they are meant (" + std::string(kSetupProgram) +
                         " takes the two logins' own)");
}

CheckItem StationCheck::pending() const
{
    const std::string name = "pending scans";
    if (auto skipped = cannotRead(name, true))
        return *skipped;
    std::string count, oldest, age;
    try {
        // The note on the login used stays inside this block: unlike database(), this item does
        // not report it.
        std::string through;
        const auto db = stationReads(through);
        // The age by the server's clock, which the reader's times come from.
        DbQuery query(*db, "SELECT COUNT(*), MIN(data_ora), DATEDIFF(SECOND FROM MIN(data_ora) TO LOCALTIMESTAMP) "
                           "FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'");
        // An aggregate without GROUP BY gives one row even when nothing waits, so the columns can
        // be read straight away: the count is then 0 and the other two are null.
        query.open();
        count = query.text(0);
        oldest = query.isNull(1) ? "" : query.text(1);
        age = query.isNull(2) ? "" : query.text(2);
        query.close();
    } catch (const DbError& e) {
        return unread(name, e, "cannot count the scans waiting");
    }
    const double warnSeconds = limits_.pendingWarnHours * 3600, critSeconds = limits_.pendingCriticalHours * 3600;
    // No waiting scan counts as age 0, which is over no positive limit, so an empty queue stays
    // Ok.
    const double ageSeconds = age.empty() ? 0 : std::stod(age);
    CheckItem result =
        checkItem(name, CheckState::Ok, count + " waiting" + (oldest.empty() ? "" : ", the oldest of " + oldest));
    // With limits of 24 and 72 hours, an age of 90000 s is over 86400 but not over 259200:
    // Warning, "(over 24 h)". At 300000 s it is Critical, "(over 72 h)". The critical limit
    // decides first, so equal limits give Critical.
    if (ageSeconds > critSeconds || ageSeconds > warnSeconds) {
        const bool critical = ageSeconds > critSeconds;
        result.state = critical ? CheckState::Critical : CheckState::Warning;
        result.text += " (over " + hours(critical ? limits_.pendingCriticalHours : limits_.pendingWarnHours) + ")";
        result.action = "open the station and press \"Esegui Scansione RFID\"; if that fails, the other items say why";
    }
    result.figures.push_back({"pending", std::stod(count), "", "", ""});
    // The limits go out in whole seconds like the age, with any fraction cut off: 0.5 hours
    // becomes "1800".
    result.figures.push_back({"oldest_pending_age", ageSeconds, "s", std::to_string(static_cast<long>(warnSeconds)),
                              std::to_string(static_cast<long>(critSeconds))});
    return result;
}
