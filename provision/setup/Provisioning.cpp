#include "provision/setup/Setup.h"

#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "platform/SmallFile.h"
#include "platform/Text.h"
#include "provision/system/ProgramFolderAccess.h"
#include "provision/system/LocalGroup.h"
#include "provision/setup/LegacyLogin.h"
#include "provision/setup/LoginFileText.h"
#include "provision/setup/Provisioning.h"

#include <algorithm>
#include <cctype>
#include <system_error>

using namespace provisioning;

namespace {

// Names go into DDL, which takes no parameters: only plain upper-case names.
void requirePlainName(const std::string& name)
{
    const bool plain = !name.empty() && name.size() <= 31 && std::isupper(static_cast<unsigned char>(name[0])) &&
                       std::all_of(name.begin(), name.end(),
                                   [](unsigned char c) { return std::isupper(c) || std::isdigit(c) || c == '_'; });
    if (!plain)
        fail("the Firebird user name \"" + name + "\" is not a plain upper-case name");
}

} // namespace

Provisioning::Provisioning(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options,
                           const SetupSay& say, const SetupSay& changed)
    : place_(place), admin_(admin), options_(options), say_(say), changed_(changed),
      adminDb_(settingsFor(place, place.database, admin.user, admin.password))
{
}

void Provisioning::changed(const std::string& text)
{
    report_.changes.push_back(text);
    if (changed_)
        changed_(text);
    say_(text);
}

void Provisioning::bringTo(const std::string& path, const Access& access)
{
    if (accessIs(path, access))
        return;
    const std::string before = describeAccess(path);
    setAccess(path, access);
    if (!accessIs(path, access))
        fail("the rights of " + path + " could not be set: they are " + describeAccess(path) +
             " after setting them to " + audienceText(access));
    changed("set " + path + " to " + audienceText(access) + " (it was " + before + ")");
}

void Provisioning::confirmAccess(const std::string& path, const Access& access)
{
    if (!accessIs(path, access))
        fail(path + " was written with the rights " + describeAccess(path) + " instead of " + audienceText(access));
}

void Provisioning::checkPaths()
{
    requirePlainName(place_.stationUser);
    requirePlainName(place_.readerUser);
    for (const std::string* path : {&place_.dataFolder, &place_.database, &place_.configFolder, &place_.credentialsFile,
                                    &place_.readerCredentialsFile, &place_.lockFile}) {
        if (path->empty())
            continue;
        const PathKind kind = pathKind(*path);
        if (kind == PathKind::Link || kind == PathKind::Other)
            fail(*path + (kind == PathKind::Link ? " is a symbolic link" : " is a special file") +
                 "; the setup keeps the station's data in plain folders and files: put the real folder or file "
                 "there, then run " +
                 kMe + " again");
    }
    for (const std::string* path : {&place_.dataFolder, &place_.configFolder})
        if (!path->empty() && pathKind(*path) == PathKind::File)
            fail(*path + " is not a folder");
    if (pathKind(place_.database) == PathKind::Folder)
        fail(place_.database + " is not a plain file");
    for (const std::string* path : {&place_.credentialsFile, &place_.readerCredentialsFile, &place_.lockFile})
        if (!path->empty() && pathKind(*path) == PathKind::Folder)
            fail(*path + " is a folder, not a file");
    // Where the station reaches the database through a link of the
    // package's, that link must lead to this database and nowhere else.
    if (place_.stationDatabase != place_.database && linkTarget(place_.stationDatabase) != place_.database)
        fail(place_.stationDatabase + " is not the package's link to " + place_.database + ": reinstall the package");
    checkProgramFolder();
}

void Provisioning::checkProgramFolder() { ::checkProgramFolder(place_); }

void Provisioning::ensureFolder(const std::string& path, const Access& access, const std::string& purpose,
                                bool administratorsOwnIt)
{
    if (path.empty())
        return;
    // Never taken over: whoever made it first may still hold it open with
    // an owner's rights (to rewrite its list, to take it back, to replace
    // what it holds), whatever owner and list it is given now. A new one
    // takes its place; what it held stays, under its new name.
    if (administratorsOwnIt && pathKind(path) == PathKind::Folder && ownedByOthers(path)) {
        const std::string before = describeAccess(path);
        const std::string aside = moveAside(path);
        changed("moved " + path + " aside to " + aside + ", since it was someone else's (" + before +
                "), who may still hold it open with an owner's rights; its login files are made anew");
    }
    if (pathKind(path) == PathKind::Missing) {
        makeFolder(path, access);
        confirmAccess(path, access);
        changed("created " + path + " " + purpose);
    } else {
        bringTo(path, access);
    }
}

void Provisioning::sweepStagedFiles()
{
    // Files staged by a run that ended before putting them in place. The
    // password in one is either unknown to the server, and the file goes,
    // or the server's: the one a run gave the user and could not move into
    // place, telling the administrator to move it by hand. That one is put
    // in place now, as it was meant to be. Only one setup runs at a time,
    // so none of them is in use.
    const std::pair<const std::string*, const std::string*> logins[] = {
        {&place_.credentialsFile, &place_.stationUser}, {&place_.readerCredentialsFile, &place_.readerUser}};
    for (const auto& [file, user] : logins)
        for (const auto& staged : stagedFilesOf(*file)) {
            const auto text = fileText(staged);
            const auto password = text ? passwordIn(*text, *user) : std::nullopt;
            if (password && userExists(*user) && loginWorks(*user, *password)) {
                replaceFile(staged, *file);
                changed("put " + staged + " in place as " + *file + ": it holds " + *user +
                        "'s password, which a run gave the user and could not move there");
                continue;
            }
            deleteFile(staged);
            changed("removed " + staged + ", left by a run that did not finish");
        }
}

SetupReport Provisioning::run()
{
    checkPaths();
    if (ensureLocalGroup(place_.group))
        changed("created the group " + place_.group);
    // The server, not this command, creates and opens the database file.
    ensureFolder(place_.dataFolder, {Audience::ServerFolder, place_.group}, "for the Firebird server");
    // Appended, not inserted before: GCC 12 warns falsely (-Wrestrict) on
    // a literal put before a temporary string at -O3.
    std::string folderRights = "(";
    folderRights += audienceText({Audience::Folder, place_.group}) + ")";
    ensureFolder(place_.configFolder, {Audience::Folder, place_.group}, folderRights, true);
    ensureDatabase();
    ensureTable();
    checkOwners();
    ensureIndex();
    // Once the database is there to try a staged password on.
    sweepStagedFiles();

    provisionLogin(place_.stationUser, place_.credentialsFile, {Audience::Operators, place_.group},
                   options_.rotateStation, true);
    provisionLogin(place_.readerUser, place_.readerCredentialsFile, {Audience::Administrators, place_.group},
                   options_.rotateReader, false);

    const std::string s = place_.stationUser, r = place_.readerUser;
    ensureGrants(s, kStationRights,
                 {"GRANT SELECT ON TSCANSIONI TO USER " + s, "GRANT UPDATE (STATO) ON TSCANSIONI TO USER " + s},
                 "SELECT on TSCANSIONI and UPDATE of its column STATO");
    // The identity column needs no right of its own: the engine draws the ids.
    ensureGrants(r, kReaderRights, {"GRANT INSERT ON TSCANSIONI TO USER " + r}, "INSERT on TSCANSIONI");
    reportPublic();
    checkAsClients();
    if (auto forgotten = forgetLegacyLogin(place_, say_)) {
        report_.changes.push_back(*forgotten);
        if (changed_)
            changed_(*forgotten);
    }
    return report_;
}

void checkProgramFolder(const SetupPlace& place)
{
    const auto problems = programFolderProblems(place);
    if (!problems.empty())
        fail("others than the administrators may change what the station and " + std::string(kMe) + " load from " +
             place.programFolder + ": " + accessProblemsSummary(problems) + "; " + place.programFolderHint +
             ", then run " + kMe + " again; nothing was changed");
}

void checkClientLibrary(const SetupPlace& place)
{
    if (const auto problem = clientLibraryProblem())
        fail("the Firebird client library is missing or unusable (" + *problem + "): " + place.clientHint +
             ", then run " + kMe + " again; nothing was changed");
}

void checkServerReachable(const SetupPlace& place)
{
    // An empty login: a server that answers refuses it, and only when
    // nothing answers is the failure a network one.
    try {
        checkServerLogin(place.server, "", "");
    } catch (const DbError& e) {
        if (e.kind() == DbError::Kind::Unreachable)
            fail("the Firebird server is not running on " + place.server + ": start it (" + place.serverStartHint +
                 "), then run " + kMe + " again; nothing was changed");
        if (e.kind() == DbError::Kind::LoginRefused)
            return;
        fail("could not reach the Firebird server on " + place.server + ": " + e.what() + "; nothing was changed");
    }
}

void checkAdminLogin(const SetupPlace& place, const AdminLogin& admin)
{
    try {
        checkServerLogin(place.server, admin.user, admin.password);
    } catch (const DbError& e) {
        fail("the Firebird server refuses the administrator's login " + admin.user + " (from " + admin.source +
             "): " + e.what() + "; nothing was changed");
    }
}

SetupReport provisionStation(const SetupPlace& place, const AdminLogin& admin, const SetupOptions& options,
                             const SetupSay& say, const SetupSay& changed)
{
    try {
        return Provisioning(place, admin, options, say, changed).run();
    } catch (const SetupFailed&) {
        throw;
    } catch (const UnsafePath& e) {
        throw SetupFailed(std::string(e.what()) + "; put the real folder or file there, then run " + kMe + " again");
    } catch (const std::exception& e) {
        // The system's side (files, rights, the group): its own words.
        throw SetupFailed(e.what());
    }
}
