// The kind of a failure, by which callers tell failures apart, as the real
// server gives each: a refused login, a port where nothing answers, an
// attachment that the server ended, and an SQL error. After each, the
// connection holds an attachment only where the server still serves it.

#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "support/ScriptedPeer.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// Turns the kind into a word, so that a failed comparison prints names. Without a default, a value
// that no case lists ends at "?", and two such values would compare equal: a new kind needs its
// case here.
const char* kindName(DbError::Kind kind)
{
    switch (kind) {
    case DbError::Kind::Other:
        return "Other";
    case DbError::Kind::LoginRefused:
        return "LoginRefused";
    case DbError::Kind::Unreachable:
        return "Unreachable";
    case DbError::Kind::ConnectionLost:
        return "ConnectionLost";
    }
    return "?";
}

std::string user(const DbConnection& conn) { return conn.setting("User_Name"); }
std::string serverAt(const std::string& port) { return "127.0.0.1/" + port; }

// One row of the table below. googletest finds PrintTo through the argument's type and so shows
// the case's name rather than its raw bytes.
struct KindCase {
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    // Fails on the connection, which points at the test's database.
    std::function<void(TestDatabase&, DbConnection&)> fail;
    DbError::Kind kind;
    // Checked once the failure has been caught: false where no attachment was made or the server
    // ended it, true where only the statement was refused.
    bool connectedAfter;
};

// The service manager cases take at most settings from the connection and never open it, so their
// false relies on db.connection() handing it over unopened.
const KindCase kCases[] = {
    {"WrongPassword",
     [](TestDatabase&, DbConnection& conn) {
         conn.setSetting("Password", "not-the-password");
         conn.open();
     },
     DbError::Kind::LoginRefused, false},
    {"WrongPasswordAtTheServiceManager",
     [](TestDatabase&, DbConnection& conn) { checkServerLogin(serverAt("3050"), user(conn), "not-the-password"); },
     DbError::Kind::LoginRefused, false},
    // The setup's question whether a server answers at all.
    {"EmptyLoginAtTheServiceManager", [](TestDatabase&, DbConnection&) { checkServerLogin(serverAt("3050"), "", ""); },
     DbError::Kind::LoginRefused, false},
    {"ClosedPort",
     [](TestDatabase&, DbConnection& conn) {
         conn.setSetting("Port", std::to_string(unusedLoopbackPort()));
         conn.open();
     },
     DbError::Kind::Unreachable, false},
    {"ClosedPortAtTheServiceManager",
     [](TestDatabase&, DbConnection& conn) {
         checkServerLogin(serverAt(std::to_string(unusedLoopbackPort())), user(conn), conn.setting("Password"));
     },
     DbError::Kind::Unreachable, false},
    {"AttachmentEndedUnderAQuery",
     [](TestDatabase& db, DbConnection& conn) {
         // Asking for the id runs a statement, which opens the connection, so there is an
         // attachment to end before the query below uses it.
         db.killAttachment(TestDatabase::attachmentIdOf(conn));
         DbQuery query(conn, "SELECT COUNT(*) FROM TSCANSIONI");
         query.open();
     },
     DbError::Kind::ConnectionLost, false},
    {"AttachmentEndedUnderOneChange",
     [](TestDatabase& db, DbConnection& conn) {
         db.killAttachment(TestDatabase::attachmentIdOf(conn));
         executeInOneTransaction(conn, {"DELETE FROM TSCANSIONI"});
     },
     DbError::Kind::ConnectionLost, false},
    {"UnknownColumn",
     [](TestDatabase&, DbConnection& conn) {
         DbQuery query(conn, "SELECT no_such_column FROM TSCANSIONI");
         query.open();
     },
     DbError::Kind::Other, true},
    {"UnknownTableInOneChange",
     [](TestDatabase&, DbConnection& conn) { executeInOneTransaction(conn, {"DELETE FROM NO_SUCH_TABLE"}); },
     DbError::Kind::Other, true},
};

class DbErrorKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DbErrorKinds, AsTheServerGivesThem)
{
    const KindCase& c = GetParam();
    TestDatabase db;
    auto conn = db.connection();
    try {
        c.fail(db, *conn);
        // FAIL returns from the test at once, so the check after the catch is skipped when nothing
        // was thrown.
        FAIL() << "nothing failed";
    } catch (const DbError& e) {
        EXPECT_STREQ(kindName(e.kind()), kindName(c.kind)) << e.what();
        // Searching backwards from position 0 can match only at the start: 0 means that the
        // message begins with the tag, and a tag further in gives npos.
        EXPECT_EQ(std::string(e.what()).rfind("[Station][DB][Firebird] ", 0), 0u) << e.what();
    }
    EXPECT_EQ(conn->connected(), c.connectedAfter);
}

// The suffix becomes part of the test's name, as in
// Failures/DbErrorKinds.AsTheServerGivesThem/ClosedPort, so each case's name must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Failures, DbErrorKinds, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
