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
#include <ibase.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <iostream>
#include <sstream>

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
        std::exit(code());
    }
    // After a signal the client's own thread may still be asking whether to
    // shut down, and the exit handlers that tear the client down under it
    // leave it on a destroyed mutex: now and then a crash or a hang at the
    // very end, on a loaded machine. The station ends this way after a
    // signal too. What the handlers would remove, the caller removes first.
    [[noreturn]] void finishWithoutTeardown()
    {
        std::cerr << failures.str() << std::flush;
        std::fflush(nullptr);
        std::_Exit(code());
    }
    int code() const { return failures.str().empty() ? 0 : 1; }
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

// What the client does on SIGINT or SIGTERM, from a thread of its own: it
// asks whoever registered for it whether it may shut every attachment down,
// giving the signal as the reason, and goes ahead unless one refuses. That
// thread cannot be relied on here (this client, 3.0.11, now and then ends it
// as soon as it starts and then ignores the signals), so the question is put
// the way the thread puts it. Returns the client's answer: 0 when it shut down.
int askShutdownForASignal()
{
    void* client = dlopen(firebirdClientLibrary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* shutdown = client ? dlsym(client, "fb_shutdown") : nullptr;
    if (!shutdown)
        return 0;
    using ShutdownFn = int (*)(unsigned int, const int);
    return reinterpret_cast<ShutdownFn>(shutdown)(0, fb_shutrsn_signal);
}

void signalLeavesAttachmentsAlone(int sig)
{
    Checks check;
    // The program's own handler comes first, as the station installs its
    // own before it opens the database; the client chains to it.
    struct sigaction ours = {};
    ours.sa_handler = recordSignal;
    sigemptyset(&ours.sa_mask);
    sigaction(sig, &ours, nullptr);

    {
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
        check.expect(askShutdownForASignal() != 0, "the client was let shut its attachments down");
        check.expect(firebirdSignalShutdownsRefused() >= 1, "no shutdown was refused");

        // The same attachment still serves statements.
        std::string after;
        try {
            after = TestDatabase::attachmentIdOf(*conn);
        } catch (const DbError& e) {
            after = e.what();
        }
        check.expect(after == id, "after the signal: " + after);
        check.expect(conn->generation() == generation, "the connection attached again");
    }
    // What the exit handlers would have removed: the test's own database
    // went with its scope above, and this process's scratch folder goes here.
    std::error_code ignored;
    std::filesystem::remove_all(TestDatabase::scratchFolder(), ignored);
    check.finishWithoutTeardown();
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
    EXPECT_EXIT(signalLeavesAttachmentsAlone(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ClientSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

} // namespace
