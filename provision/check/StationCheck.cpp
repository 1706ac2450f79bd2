// The check's items that need no database: the client library, the server's
// answer, the files and folders, the operators' group and the free space.
#include "provision/check/StationCheck.h"

#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "platform/Text.h"
#include "provision/system/ProgramFolderAccess.h"
#include "provision/system/FreeSpace.h"
#include "provision/system/LocalGroup.h"
#include "provision/setup/StationParts.h"
#include "provision/system/SecureFile.h"
#include "provision/setup/ProgramName.h"

#include <algorithm>
#include <cstdio>

using provisioning::passwordOnFile;

StationCheck::StationCheck(SetupPlace place, CheckLimits limits, std::optional<AdminLogin> admin,
                           std::string stationQuery)
    : place_(std::move(place)), limits_(limits), admin_(std::move(admin)), stationQuery_(std::move(stationQuery))
{
}

// The library's own problem, when there is one, becomes the item's text; otherwise its description
// is shown.
CheckItem StationCheck::clientLibrary() const
{
    if (const auto problem = clientLibraryProblem())
        return checkItem("client library", CheckState::Critical, "missing or unusable: " + *problem, place_.clientHint);
    return checkItem("client library", CheckState::Ok, clientLibraryDescription());
}

// Works in two stages. An attempt to log in shows whether a server answers at all, and only then
// are real logins tried to learn its version. The second stage cannot make the item worse: without
// a working login the answer alone still counts as OK.
CheckItem StationCheck::server() const
{
    const std::string name = "server";
    try {
        checkServerLogin(place_.server, "", "");
    } catch (const DbError& e) {
        // Nothing answered, so the advice is to start the server. Kinds other than this and a
        // refused login mean that something answered but is in trouble, and there the server's log
        // is the place to look.
        if (e.kind() == DbError::Kind::Unreachable)
            return checkItem(name, CheckState::Critical, "the Firebird server does not answer on " + place_.server,
                             "start it (" + place_.serverStartHint + ")");
        // A refused login passes as a success here: a server has to be running to refuse one.
        if (e.kind() != DbError::Kind::LoginRefused)
            return checkItem(name, CheckState::Critical, "the Firebird server on " + place_.server + ": " + e.what(),
                             "read the server's log (firebird.log)");
    }
    // The version, through whichever login works.
    std::vector<std::pair<std::string, std::string>> logins{
        {place_.stationUser, passwordOnFile(place_.credentialsFile, place_.stationUser)}};
    // The administrator's login comes second, so it is used only when the station's own did not
    // yield a version.
    if (admin_)
        logins.emplace_back(admin_->user, admin_->password);
    for (const auto& [user, password] : logins) {
        // A login that fails, or a query that does, leads on to the next login rather than to a
        // worse state.
        try {
            DbConnection db(provisioning::settingsFor(place_, place_.database, user, password));
            const auto version =
                provisioning::firstColumn(db, "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
            if (!version.empty())
                return checkItem(name, CheckState::Ok, "Firebird " + version.front() + " answers on " + place_.server);
        } catch (const std::exception&) {
        }
    }
    return checkItem(name, CheckState::Ok,
                     "a Firebird server answers on " + place_.server + " (its version needs a login that works)");
}

// Compares each path of the layout with the access the setup gives it and gathers every deviation,
// so that one run names them all. The program's folder is looked at separately and reported first,
// because its remedy is a different one.
CheckItem StationCheck::files() const
{
    const std::string name = "files";
    // Points into place_, which outlives this call, so no path is copied.
    struct Promise {
        const std::string* path;
        Access access;
    };
    // The same group goes with each path, while the audience differs: the operators may read the
    // station's login file, but the reader's is for the administrators.
    std::vector<Promise> promises{{&place_.dataFolder, {Audience::ServerFolder, place_.group}},
                                  {&place_.database, {Audience::Server, place_.group}},
                                  {&place_.configFolder, {Audience::Folder, place_.group}},
                                  {&place_.credentialsFile, {Audience::Operators, place_.group}},
                                  {&place_.readerCredentialsFile, {Audience::Administrators, place_.group}},
                                  {&place_.lockFile, {Audience::Operators, place_.group}}};
    std::vector<std::string> wrong;
    std::size_t looked = 0;
    try {
        for (const auto& p : promises) {
            // An empty path means that this layout has no such file or folder of its own, as the
            // data folder on Windows; it is neither checked nor counted in the total.
            if (p.path->empty())
                continue;
            ++looked;
            // The kind is settled before the rights are compared: a missing path has none to
            // compare, and a link or special file is reported for what it is.
            switch (pathKind(*p.path)) {
            case PathKind::Missing:
                wrong.push_back(*p.path + " is missing");
                break;
            case PathKind::Link:
            case PathKind::Other:
                wrong.push_back(*p.path + " is a link or a special file");
                break;
            default:
                if (!accessIs(*p.path, p.access))
                    wrong.push_back(*p.path + " is " + describeAccess(*p.path) + ", not " +
                                    provisioning::audienceText(p.access));
            }
        }
    } catch (const std::exception& e) {
        // Rights that cannot be read leave the question open, so the item is UNKNOWN, and
        // deviations found before that are not listed.
        return checkItem(name, CheckState::Unknown, e.what());
    }
    // The program's own folder is the package's, which the setup only
    // checks: what is wrong there is put right by installing again.
    if (const auto open = provisioning::programFolderProblems(place_); !open.empty())
        return checkItem(name, CheckState::Critical,
                         "others than the administrators may change what the station loads: " +
                             accessProblemsSummary(open) + (wrong.empty() ? "" : "; " + joined(wrong, "; ")),
                         place_.programFolderHint + ", then run " + std::string(kSetupProgram));
    // Reached only when the program's folder showed no problem; the text mentions that folder only
    // if the layout names one, since an empty name means it was not checked.
    if (wrong.empty())
        return checkItem(
            name, CheckState::Ok,
            std::to_string(looked) + " files and folders as the setup leaves them" +
                (place_.programFolder.empty() ? "" : ", and the program's folder the administrators' alone"));
    return checkItem(name, CheckState::Critical, joined(wrong, "; "),
                     std::string("run ") + kSetupProgram + " (it sets them back)");
}

// Tells three cases apart: no group at all is CRITICAL and the setup can make it, an empty group
// is a WARNING that the administrator settles by adding someone, and any member makes it OK.
CheckItem StationCheck::group() const
{
    const std::string name = "operators";
    try {
        const auto members = localGroupMembers(place_.group);
        // An absent count means that there is no group, which is not the same as a count of zero.
        if (!members)
            return checkItem(name, CheckState::Critical, "there is no group " + place_.group,
                             std::string("run ") + kSetupProgram + " (it makes it)");
        if (*members == 0)
            return checkItem(name, CheckState::Warning,
                             "nobody is in the group " + place_.group + ": no one can start the station",
                             place_.operatorsHint);
        return checkItem(name, CheckState::Ok,
                         "the group " + place_.group + " has " + std::to_string(*members) + " member(s)");
    } catch (const std::exception& e) {
        return checkItem(name, CheckState::Unknown, e.what());
    }
}

// Measures the disk by a folder rather than by the database file, so it can give a figure before
// the database exists.
CheckItem StationCheck::space() const
{
    const std::string name = "free space";
    // The database's folder, or the nearest folder above it that exists.
    std::string folder = place_.database;
    // Each turn cuts the last name off, the first one the file's own: /var/lib/a/b.fdb gives
    // /var/lib/a and, if that is missing, /var/lib. Keeping at least one character turns "/b.fdb"
    // into "/" instead of an empty path, and the loop stops there.
    do
        folder = folder.substr(0, std::max<std::size_t>(folder.find_last_of("/\\"), 1));
    while (folder.size() > 1 && pathKind(folder) == PathKind::Missing);
    try {
        const std::uint64_t free = freeSpaceAt(folder);
        char megabytes[32];
        // Megabytes of a million bytes, for the reader only; the comparison below uses the exact
        // count.
        std::snprintf(megabytes, sizeof megabytes, "%.0f MB", static_cast<double>(free) / 1e6);
        CheckItem result =
            checkItem(name, CheckState::Ok, std::string(megabytes) + " free where the database lies (" + folder + ")");
        // With the default limit of 1073741824 bytes, 1000000000 free bytes read "1000 MB" and
        // give a WARNING. Exactly the limit is still OK. This item has no CRITICAL level.
        if (free < limits_.spaceWarnBytes) {
            result.state = CheckState::Warning;
            result.action = "free some space on that disk: the reader cannot write scans on a full one";
        }
        // The figure goes out in either state. The colon after the limit makes it a range that
        // warns below the number, where a bare number would warn above it.
        result.figures.push_back(
            {"free_space", static_cast<double>(free), "B", std::to_string(limits_.spaceWarnBytes) + ":", ""});
        return result;
    } catch (const std::exception& e) {
        return checkItem(name, CheckState::Unknown, e.what());
    }
}
