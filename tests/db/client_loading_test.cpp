// Loading the client library at run time. Each case runs in a child process
// of its own (a death test, re-executing this program for that case alone):
// whether the client is loaded yet, and which signal handlers were there
// when it loaded, are the whole process's and cannot be undone, so a case
// sharing the process with other tests could not start from "not loaded".

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/FirebirdClient.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

// The child's own checks; the parent sees its exit code and its stderr.
struct Checks {
    std::ostringstream failures;
    void expect(bool ok, const std::string& what)
    {
        if (!ok)
            failures << "FAILED: " << what << "\n";
    }
    [[noreturn]] void finish()
    {
        std::cerr << failures.str();
        std::exit(failures.str().empty() ? 0 : 1);
    }
};

// Opens the connection; returns the error's message, "" when it opened.
std::string openError(DbConnection& conn)
{
    try {
        conn.open();
        return {};
    } catch (const DbError& e) {
        return e.what();
    }
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

void missingClientThenTheRightOne()
{
    Checks check;
    check.expect(firebirdClientLibrary() == "libfbclient.so.2", "default name: " + firebirdClientLibrary());

    DbConnection conn(stationDbSettings());
    conn.setSetting("Database", TestDatabase::scratchFolder() + "/never-opened.fdb");

    // Absent, and present but not the Firebird client: the same failure to
    // open, tagged, naming the library; nothing is left half open.
    struct Case {
        const char* library;
        const char* why;
    };
    for (const Case& c : {Case{"libfbclient-absent.so.2", "No such file"},
                          Case{"libm.so.6", "manca la funzione fb_get_master_interface"}}) {
        setFirebirdClientLibrary(c.library);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string error = openError(conn);
            const std::string head = std::string("[Station][DB][Firebird] Impossibile caricare la libreria client "
                                                 "di Firebird \"") + c.library + "\": ";
            check.expect(startsWith(error, head), "message: " + error);
            check.expect(error.find(c.why) != std::string::npos, "cause in: " + error);
            check.expect(!conn.connected(), "connected without a client");
        }
        // A statement meets the same failure when it opens the connection.
        try {
            DbQuery query(conn, "SELECT 1 FROM RDB$DATABASE");
            query.open();
            check.expect(false, "a statement ran without a client");
        } catch (const DbError& e) {
            check.expect(startsWith(e.what(), "[Station][DB][Firebird] Impossibile caricare"), e.what());
        }
    }

    // The same process then loads the right library and works.
    setFirebirdClientLibrary("libfbclient.so.2");
    TestDatabase db;
    conn.setSetting("Database", db.path());
    check.expect(openError(conn).empty(), "open with the client: " + openError(conn));
    check.expect(!TestDatabase::attachmentIdOf(conn).empty(), "a statement with the client");

    // Once loaded, the client stays: a later name changes nothing.
    setFirebirdClientLibrary("libfbclient-absent.so.2");
    DbConnection other(stationDbSettings());
    other.setSetting("Database", db.path());
    check.expect(openError(other).empty(), "a second connection after the name changed: " + openError(other));
    check.finish();
}

volatile std::sig_atomic_t signalsSeen = 0;
void recordSignal(int) { signalsSeen = signalsSeen + 1; }

void signalsLeaveAttachmentsAlone()
{
    Checks check;
    // The program's own handlers come first, as the station installs them
    // before it opens the database; the client chains to them.
    struct sigaction ours = {};
    ours.sa_handler = recordSignal;
    sigemptyset(&ours.sa_mask);
    for (int sig : {SIGINT, SIGTERM})
        sigaction(sig, &ours, nullptr);

    TestDatabase db;
    auto conn = db.connection();
    const std::string id = TestDatabase::attachmentIdOf(*conn);
    const auto generation = conn->generation();

    // The client has put its own handlers in front: otherwise this would
    // prove nothing.
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        check.expect(now.sa_handler != recordSignal, "the client did not catch signal " + std::to_string(sig));
    }

    int raised = 0;
    for (int sig : {SIGTERM, SIGINT}) {
        std::raise(sig);
        ++raised;
        check.expect(signalsSeen == raised, "our handler saw " + std::to_string(signalsSeen) + " signals");
        // The client's shutdown runs on a thread of its own; wait for its
        // question to have been answered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (firebirdSignalShutdownsRefused() < static_cast<std::uint64_t>(raised) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        check.expect(firebirdSignalShutdownsRefused() == static_cast<std::uint64_t>(raised),
                     "refused shutdowns: " + std::to_string(firebirdSignalShutdownsRefused()));

        // The same attachment still serves statements.
        std::string now;
        try {
            now = TestDatabase::attachmentIdOf(*conn);
        } catch (const DbError& e) {
            now = e.what();
        }
        check.expect(now == id, "after signal " + std::to_string(sig) + ": " + now);
        check.expect(conn->generation() == generation, "the connection attached again");
    }
    check.finish();
}

class ClientLoading : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ClientLoading, MissingClientIsAnErrorAndTheRightOneThenLoads)
{
    EXPECT_EXIT(missingClientThenTheRightOne(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ClientLoading, SignalsDoNotShutTheAttachmentsDown)
{
    EXPECT_EXIT(signalsLeaveAttachmentsAlone(), ::testing::ExitedWithCode(0), "");
}

} // namespace
