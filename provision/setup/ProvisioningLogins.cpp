// The station's and the reader's Firebird logins and the files that hold
// them: made when missing, given a new password when asked or when the file
// holds no working one, rewritten when the file differs from what the setup
// writes, and checked as the station and the reader will use them.
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "provision/system/InterruptHold.h"
#include "provision/setup/LoginFileText.h"
#include "provision/setup/NewPassword.h"
#include "provision/setup/Provisioning.h"

#include <system_error>

using namespace provisioning;

bool Provisioning::userExists(const std::string& user)
{
    try {
        return firstColumn(adminDb_, "SELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME = :u", {{"u", user}}) ==
               std::vector<std::string>{"1"};
    } catch (const DbError& e) {
        fail(std::string("could not read the server's users: ") + e.what());
    }
}

bool Provisioning::loginWorks(const std::string& user, const std::string& password)
{
    DbConnection connection(settingsFor(place_, place_.database, user, password));
    try {
        connection.open();
        return true;
    } catch (const DbError& e) {
        // Only a refused login means that the password on file is not the
        // user's; any other failure is no reason to give it a new one.
        if (e.kind() == DbError::Kind::LoginRefused)
            return false;
        fail("could not check the login of " + user + " on " + place_.database + ": " + e.what());
    }
}

void Provisioning::provisionLogin(const std::string& user, const std::string& file, const Access& access, bool rotate,
                                  bool forStation)
{
    const bool exists = userExists(user);
    const std::optional<std::string> text = fileText(file);
    const std::optional<std::string> onFile = text ? passwordIn(*text, user) : std::nullopt;
    std::string reason;
    if (!exists)
        reason = "created the Firebird user " + user;
    else if (rotate)
        reason = "gave the Firebird user " + user + " a new password";
    else if (!onFile || !loginWorks(user, *onFile))
        reason = "gave the Firebird user " + user + " a new password, since " + file + " did not hold a working one";
    else if (readableBeyond(file, access))
        reason = "gave the Firebird user " + user + " a new password, since " + file + " was open to others (" +
                 describeAccess(file) + ") and its password may have been read";

    if (reason.empty()) {
        if (*text != credentialsText(forStation, user, *onFile)) {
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
    // From here until the file is in place, the staged file may hold the
    // only copy of a password that the server has.
    InterruptHold hold;
    try {
        DbQuery query(adminDb_, verb + " USER " + user + " PASSWORD '" + password + "'");
        query.execute();
    } catch (const DbError& e) {
        // Cut short, the change may still have been committed.
        if (!loginWorks(user, password)) {
            removeFileQuietly(staged);
            hold.release(say_);
            fail("could not " + std::string(exists ? "alter" : "create") + " the Firebird user " + user + ": " +
                 e.what());
        }
    }
    changed(reason);
    try {
        replaceFile(staged, file);
    } catch (const std::system_error& e) {
        const std::string why = user + "'s new password is in " + staged + ", which could not be moved to " + file +
                                " (" + e.what() + "): move it there by hand";
        // An interrupt held meanwhile ends the program at the release: the
        // staged file's path is said first, or it would be known to no one.
        hold.release([&](const std::string& stopped) {
            say_(why);
            say_(stopped);
        });
        fail(why);
    }
    confirmAccess(file, access);
    changed("wrote " + file + " (" + audienceText(access) + ")");
    hold.release(say_);
    if (exists)
        report_.rotated.push_back(user);
}

void Provisioning::checkAsClients()
{
    DbConnection station(settingsFor(place_, place_.stationDatabase, place_.stationUser,
                                     passwordOnFile(place_.credentialsFile, place_.stationUser)));
    try {
        DbQuery query(station, "SELECT COUNT(*) FROM TSCANSIONI");
        query.open();
    } catch (const DbError& e) {
        fail("the station's login cannot read TSCANSIONI through " + place_.stationDatabase + ": " + e.what());
    }
    if (!loginWorks(place_.readerUser, passwordOnFile(place_.readerCredentialsFile, place_.readerUser)))
        fail("the reader's login in " + place_.readerCredentialsFile + " does not work");
}
