/*
 * Pins down SetParametri, which hands the controller its connection, database file and server
 * address, and then what creating and destroying a controller does to its surroundings. The tests
 * fix the order of the steps: the connection is checked, then the address, both are stored with a
 * first notification, the path is converted and written to the Database setting with a second one,
 * and only then is the database opened. A failure at one step leaves the results of the earlier
 * ones in place, so the tests look at the log, the settings and the controller's private fields
 * after each error.
 */
#include "controller/AutobusController.h"
#include "support/ControllerAccess.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/FirebirdClient.h"
#include "support/NotificationLog.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;
// Logs are compared for equality, so these texts must match the controller's letter for letter.
const std::string kAssigned = "Connessione DB asssegnata a Autobus Controller";
// Follows kAssigned only when a path is given and can be converted.
const std::string kPathUpdated = "Percorso DB Autobus Controller aggiornato";
const std::string kBase = "http://127.0.0.1:8000";

// Runs SetParametri and returns the message of what it raised ("" if none).
std::string errorOf(TAutobusController& c, DbConnection* conn, const std::string& path, const std::string& dominio)
{
    // An exception with an empty message would look like success here, so callers that expect a
    // failure compare with "".
    try {
        c.SetParametri(conn, path, dominio);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(SetParametri, RefusesMissingConnectionBeforeLookingAtTheAddress)
{
    struct Case {
        bool withHandler;
        const char* dominio;
    };
    // The first and third cases have both arguments wrong and must still report the connection,
    // which shows that it is checked first.
    for (const Case& c : {Case{true, ""}, Case{true, kBase.c_str()}, Case{false, ""}}) {
        TAutobusController controller;
        NotificationLog log;
        if (c.withHandler)
            controller.SetOnStateChanged(log.handler());
        EXPECT_EQ(errorOf(controller, nullptr, "/tmp/x.fdb", c.dominio),
                  "TAutobusController.SetParametri: pConn non può essere nil");
        // The handler decides only whether the notification is seen; the exception is raised
        // either way.
        EXPECT_EQ(log.lines, c.withHandler ? Lines{"ERRORE: Connessione non assegnata a Autobus Controller"} : Lines{});
        EXPECT_EQ(AutobusControllerTestAccess::dominio(controller), "");
        EXPECT_FALSE(controller.IsConnected());
    }
}

TEST(SetParametri, RefusesEmptyAddressButKeepsBlanks)
{
    DbConnection conn(stationDbSettings());
    TAutobusController controller;
    NotificationLog log;
    controller.SetOnStateChanged(log.handler());
    EXPECT_EQ(errorOf(controller, &conn, "", ""), "TAutobusController.SetParametri: pDominio non può essere vuoto");
    EXPECT_EQ(log.lines, Lines{"ERRORE: Fornire un dominio"});
    // A refused address also leaves the valid connection unassigned, so the controller is never
    // half configured by this error.
    EXPECT_EQ(AutobusControllerTestAccess::connection(controller), nullptr);

    // Blanks are an address as far as the controller is concerned; the
    // connect then fails on the empty Database setting, after both are set.
    log.lines.clear();
    EXPECT_NE(errorOf(controller, &conn, "", "  "), "");
    EXPECT_EQ(AutobusControllerTestAccess::dominio(controller), "  ");
    // Unlike the refusal above, a failed connect does not undo the assignment.
    EXPECT_EQ(AutobusControllerTestAccess::connection(controller), &conn);
    EXPECT_EQ(log.lines, Lines{kAssigned});
}

TEST(SetParametri, OpensTheDatabaseAndReportsEachStep)
{
    TestDatabase db;
    auto conn = db.connection();
    // Points the setting at a file that does not exist, so the open can succeed only if
    // SetParametri replaces it first.
    conn->setSetting("Database", "/nowhere/left/from/development.fdb");
    TAutobusController controller;
    NotificationLog log;
    controller.SetOnStateChanged(log.handler());
    EXPECT_FALSE(controller.IsConnected());

    controller.SetParametri(conn.get(), db.path(), kBase);

    EXPECT_EQ(log.lines, (Lines{kAssigned, kPathUpdated}));
    EXPECT_TRUE(controller.IsConnected());
    // Set as "Database" and read as "database": setting names are matched without regard to case.
    EXPECT_EQ(conn->setting("database"), db.path());
    EXPECT_EQ(AutobusControllerTestAccess::dominio(controller), kBase);

    // Again with no path: only the first notification, same open attachment.
    const auto generation = conn->generation();
    log.lines.clear();
    // The address is replaced even though the connection stays as it is, and the trailing slash is
    // kept as given.
    controller.SetParametri(conn.get(), "", kBase + "/");
    EXPECT_EQ(log.lines, Lines{kAssigned});
    EXPECT_TRUE(conn->connected());
    // The generation changes when the connection is re-opened, so an equal value proves that the
    // attachment was left alone, which connected() by itself could not show.
    EXPECT_EQ(conn->generation(), generation);
    EXPECT_EQ(AutobusControllerTestAccess::dominio(controller), kBase + "/");

    // Again with another file: the open connection is closed and re-opened there.
    TestDatabase other;
    controller.SetParametri(conn.get(), other.path(), kBase);
    EXPECT_TRUE(controller.IsConnected());
    EXPECT_EQ(conn->setting("Database"), other.path());
    EXPECT_NE(conn->generation(), generation);
}

TEST(SetParametri, ConnectFailureLeavesEverythingSetButClosed)
{
    // Both rounds must end in the same state; only the log may differ.
    for (bool withHandler : {true, false}) {
        const std::string folder = TestDatabase::scratchFolder();
        const auto previous = std::filesystem::current_path();
        // The path passed below is relative, so the working directory decides the expected result.
        std::filesystem::current_path(folder);
        DbConnection conn(stationDbSettings());
        TAutobusController controller;
        NotificationLog log;
        if (withHandler)
            controller.SetOnStateChanged(log.handler());

        bool raisedDbError = false;
        try {
            // Nothing here creates "sub", so the ".." has to be removed from the text of the path
            // without the folder existing.
            controller.SetParametri(&conn, "sub/../missing-file.fdb", kBase);
        } catch (const DbError& e) {
            raisedDbError = true;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(std::string(e.what()).rfind("[Station][DB][Firebird] ", 0), 0u) << e.what();
        }
        // Restored before the checks, so that later tests do not run from the scratch folder.
        std::filesystem::current_path(previous);

        EXPECT_TRUE(raisedDbError);
        // Resolved against the working directory at the call, normalised.
        EXPECT_EQ(conn.setting("Database"), folder + "/missing-file.fdb");
        EXPECT_EQ(log.lines, withHandler ? (Lines{kAssigned, kPathUpdated}) : Lines{});
        EXPECT_FALSE(controller.IsConnected());
        EXPECT_EQ(AutobusControllerTestAccess::connection(controller), &conn);
    }
}

TEST(SetParametri, DatabaseEntryReplacedWhereItStandsOrAppended)
{
    DbConnection mixedCase({{"Server", "127.0.0.1"}, {"dAtAbAsE", "old"}, {"Port", "1"}});
    DbConnection without({{"Server", "127.0.0.1"}, {"Port", "1"}});
    // With port 1 the connect fails after the setting is written, which leaves the list ready for
    // inspection without a server.
    for (DbConnection* conn : {&mixedCase, &without}) {
        TAutobusController controller;
        EXPECT_NE(errorOf(controller, conn, "/tmp/new.fdb", kBase), ""); // port 1: nothing listens
        const auto& s = conn->settings();
        if (conn == &mixedCase) {
            ASSERT_EQ(s.size(), 3u);
            // The entry keeps its place and its own spelling and only the value changes, so the
            // count stays at 3.
            EXPECT_EQ(s[1].name, "dAtAbAsE");
            EXPECT_EQ(s[1].value, "/tmp/new.fdb");
        } else {
            ASSERT_EQ(s.size(), 3u);
            // With no such entry the list grows from 2 to 3, and the new one goes last.
            EXPECT_EQ(s[2].name, "Database");
            EXPECT_EQ(s[2].value, "/tmp/new.fdb");
        }
        EXPECT_EQ(s[0].value, "127.0.0.1");
    }
}

TEST(SetParametri, UnconvertiblePathFailsBeforeTouchingTheConnection)
{
    DbConnection conn(std::vector<DbSetting>{{"Database", "kept"}});
    TAutobusController controller;
    NotificationLog log;
    controller.SetOnStateChanged(log.handler());
    // NAME_MAX - 3 letters plus the 4 of ".fdb" make NAME_MAX + 1, one more than a name may have;
    // where NAME_MAX is 255, that is 252 + 4 = 256.
    const std::string tooLongName = std::string(NAME_MAX - 3, 'n') + ".fdb";
    // A path of blanks is not treated as no path: it goes through the conversion and fails there,
    // whereas an empty one skips that step.
    for (const std::string& path : {std::string("   "), std::string(5000, 'a'),
                                    // each well under the total length, one name too long
                                    "/tmp/" + tooLongName, "/tmp/" + std::string(NAME_MAX + 1, 'd') + "/db.fdb",
                                    "relative/" + tooLongName}) {
        SCOPED_TRACE(path.substr(0, 40));
        log.lines.clear();
        EXPECT_NE(errorOf(controller, &conn, path, kBase), "");
        // The assignment is notified before the path is converted, so this line appears even
        // though the path is refused.
        EXPECT_EQ(log.lines, Lines{kAssigned});
        EXPECT_EQ(conn.setting("Database"), "kept");
        EXPECT_FALSE(conn.connected());
    }
    // The longest name the system takes passes the conversion; only the
    // connect fails (in a folder of the test's own: a name under /tmp could
    // be a database someone put there).
    const std::string longestName = TestDatabase::scratchFolder() + "/" + std::string(NAME_MAX - 4, 'm') + ".fdb";
    log.lines.clear();
    try {
        // Only a DbError is accepted; an exception of another type would escape and fail the test,
        // so a refusal by the conversion is not mistaken for a failed connect.
        controller.SetParametri(&conn, longestName, kBase);
        ADD_FAILURE() << "a missing database opened";
    } catch (const DbError&) {
    }
    EXPECT_EQ(log.lines, (Lines{kAssigned, kPathUpdated}));
    EXPECT_EQ(conn.setting("Database"), longestName);
}

// Run in a child process of its own (a death test re-executing this program
// for the case alone): only there is the client library not loaded yet.
void missingClientIsAFailedConnect()
{
    // The parent sees only how this process ends, so failures are collected as text and turned
    // into an exit code at the end.
    std::ostringstream failures;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            failures << "FAILED: " << what << "\n";
    };
    ensureFirebirdCredentials(); // read into the settings below, before any TestDatabase would
    // Has to come before the first connect, because that is when the client library is loaded.
    setFirebirdClientLibrary("libfbclient-absent.so.2");
    DbConnection conn(stationDbSettings());
    TAutobusController controller;
    NotificationLog log;
    controller.SetOnStateChanged(log.handler());
    const std::string path = TestDatabase::scratchFolder() + "/station.fdb";

    // The layer's error comes through unchanged, after both notifications,
    // with everything set and the connection closed.
    std::string raised;
    try {
        controller.SetParametri(&conn, path, kBase);
    } catch (const DbError& e) {
        raised = e.what();
    }
    expect(raised == "[Station][DB][Firebird] Impossibile caricare la libreria client di Firebird "
                     "\"libfbclient-absent.so.2\": libfbclient-absent.so.2: cannot open shared object file: "
                     "No such file or directory",
           "raised: " + raised);
    expect(log.lines == Lines{kAssigned, kPathUpdated}, "notifications");
    expect(!controller.IsConnected(), "connected");
    expect(conn.setting("Database") == path, "Database: " + conn.setting("Database"));

    // A later read, with the client in place, opens the connection itself.
    setFirebirdClientLibrary("libfbclient.so.2");
    TestDatabase db;
    db.addScan("CARD-A");
    // The same connection and controller are used again, so the earlier failure to load must not
    // be remembered.
    controller.SetParametri(&conn, db.path(), kBase);
    expect(controller.IsConnected(), "connected once the client is there");
    // Closed behind the controller's back: the read below has to open the connection again by
    // itself to find the one scan added above.
    conn.close();
    try {
        expect(controller.RiceviScansioni().size() == 1, "one pending scan");
    } catch (const std::exception& e) {
        expect(false, e.what());
    }
    std::cerr << failures.str();
    // Zero only when no expectation failed; the messages have already gone to the error stream.
    std::exit(failures.str().empty() ? 0 : 1);
}

TEST(SetParametri, MissingClientLibraryIsAFailedConnect)
{
    // The "fast" style merely forks, and the child would inherit a client library loaded by an
    // earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(missingClientIsAFailedConnect(), ::testing::ExitedWithCode(0), "");
}

TEST(ControllerLifetime, DestroyLeavesConnectionAndHandlerAlone)
{
    TestDatabase db;
    auto conn = db.connection();
    NotificationLog log;
    // Held by pointer so that destruction happens between clearing the log and the checks.
    auto* controller = new TAutobusController;
    controller->SetOnStateChanged(log.handler());
    controller->SetParametri(conn.get(), "", kBase);
    log.lines.clear();
    delete controller;
    // The controller only borrows the connection; its owner still finds it open.
    EXPECT_TRUE(conn->connected());
    EXPECT_TRUE(log.lines.empty());
}

TEST(ControllerLifetime, ProcessWideInstanceExistsBeforeMain)
{
    // Stops the test on null, since the next line dereferences the pointer. The other tests here
    // configure controllers of their own, so this one has had no connection assigned.
    ASSERT_NE(AutobusController, nullptr);
    EXPECT_FALSE(AutobusController->IsConnected());
}

} // namespace
