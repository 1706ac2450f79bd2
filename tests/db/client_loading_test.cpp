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
#include <sys/wait.h>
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

    ensureFirebirdCredentials(); // read into the settings below, before any TestDatabase would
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

// Exit code of a child in which the client never asked to shut down: this
// client (3.0.11) now and then ends its signal-watching thread as soon as it
// starts, and then ignores signals altogether. Such a process shows nothing
// either way, so the parent runs another.
constexpr int kClientNotListening = 3;

void signalLeavesAttachmentsAlone(int sig)
{
    Checks check;
    // The program's own handler comes first, as the station installs its
    // own before it opens the database; the client chains to it.
    struct sigaction ours = {};
    ours.sa_handler = recordSignal;
    sigemptyset(&ours.sa_mask);
    sigaction(sig, &ours, nullptr);

    TestDatabase db;
    auto conn = db.connection();
    const std::string id = TestDatabase::attachmentIdOf(*conn);
    const auto generation = conn->generation();

    // The client has put its own handler in front: otherwise this would
    // prove nothing.
    struct sigaction now = {};
    sigaction(sig, nullptr, &now);
    check.expect(now.sa_handler != recordSignal, "the client did not catch the signal");

    std::raise(sig);
    check.expect(signalsSeen == 1, "our handler saw " + std::to_string(signalsSeen) + " signals");
    // The client's shutdown runs on a thread of its own and asks first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (firebirdSignalShutdownsRefused() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool asked = firebirdSignalShutdownsRefused() == 1;

    // The same attachment still serves statements.
    std::string after;
    try {
        after = TestDatabase::attachmentIdOf(*conn);
    } catch (const DbError& e) {
        after = e.what();
    }
    check.expect(after == id, "after the signal: " + after);
    check.expect(conn->generation() == generation, "the connection attached again");
    if (asked || !check.failures.str().empty())
        check.finish();
    std::exit(kClientNotListening);
}

class ClientLoading : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ClientLoading, MissingClientIsAnErrorAndTheRightOneThenLoads)
{
    EXPECT_EXIT(missingClientThenTheRightOne(), ::testing::ExitedWithCode(0), "");
}

class ClientSignals : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(ClientSignals, DoNotShutTheAttachmentsDown)
{
    static int status;
    for (int process = 0; process < 8; ++process) {
        // Stays -1 where the death test did not run here: in the child
        // re-executed for a later round, the earlier rounds are skipped.
        status = -1;
        // A child that fails (any exit but 0 or "not listening") shows its
        // output here.
        EXPECT_EXIT(signalLeavesAttachmentsAlone(GetParam()),
                    [](int s) {
                        status = s;
                        return WIFEXITED(s) && (WEXITSTATUS(s) == 0 || WEXITSTATUS(s) == kClientNotListening);
                    },
                    "");
        if (status != -1 && !(WIFEXITED(status) && WEXITSTATUS(status) == kClientNotListening))
            break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client never asked, in 8 processes";
}

INSTANTIATE_TEST_SUITE_P(Signals, ClientSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

} // namespace
