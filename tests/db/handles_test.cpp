// What the server still holds for a connection once its statements are
// gone, whichever way each one ended: every handle of the client is let go
// of, on success and on failure alike. A leaked statement or transaction
// shows on the server's monitoring tables, where the client's own memory
// pools hide it from a leak checker.

#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// Runs it, expecting a DbError.
template <class Run> void failing(Run run)
{
    try {
        run();
        ADD_FAILURE() << "nothing failed";
    } catch (const DbError&) {
    }
}

struct UseCase {
    friend void PrintTo(const UseCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::function<void(DbConnection&)> use;
};

const UseCase kUses[] = {
    {"Executed", [](DbConnection& c) { DbQuery(c, "UPDATE T SET id = id").execute(); }},
    {"FailedWhileRunning", [](DbConnection& c) { failing([&] { DbQuery(c, "UPDATE T SET id = 1 / 0").execute(); }); }},
    {"FailedToPrepare",
     [](DbConnection& c) { failing([&] { DbQuery(c, "UPDATE NO_SUCH_TABLE SET id = 1").execute(); }); }},
    // Refused by the layer itself, after its transaction started.
    {"OpenedWithoutRows", [](DbConnection& c) { failing([&] { DbQuery(c, "UPDATE T SET id = id").open(); }); }},
    {"ReadToTheEnd",
     [](DbConnection& c) {
         DbQuery read(c, "SELECT id, b FROM T");
         for (read.open(); !read.eof(); read.next())
             read.text("b");
     }},
    {"LeftInTheMiddleOfARead",
     [](DbConnection& c) {
         DbQuery read(c, "SELECT id, b FROM T ORDER BY id");
         read.open();
         read.text("b");
     }},
    // One row and no cursor; its blob is read in a transaction of its own.
    {"ReturnedARowWithABlob",
     [](DbConnection& c) {
         DbQuery insert(c, "INSERT INTO T (id, b) VALUES (3, 'z') RETURNING b");
         insert.open();
         insert.text("b");
     }},
    {"Planned", [](DbConnection& c) { DbQuery(c, "SELECT id FROM T WHERE id = 1").plan(); }},
    {"OneChange",
     [](DbConnection& c) {
         executeInOneTransaction(c, {"UPDATE T SET id = id", "DELETE FROM T WHERE id = 9"});
     }},
    {"OneChangeFailed",
     [](DbConnection& c) {
         failing([&] { executeInOneTransaction(c, {"UPDATE T SET id = id", "UPDATE T SET id = 1 / 0"}); });
     }},
};

class DbHandles : public ::testing::TestWithParam<UseCase> {};

TEST_P(DbHandles, NoneStaysOnTheServerOnceTheStatementIsGone)
{
    TestDatabase db("CREATE TABLE T (id INTEGER, b BLOB SUB_TYPE TEXT)");
    db.exec("INSERT INTO T (id, b) VALUES (1, 'x')");
    db.exec("INSERT INTO T (id, b) VALUES (2, 'y')");
    auto conn = db.connection();
    const std::string id = TestDatabase::attachmentIdOf(*conn);
    auto held = [&](const std::string& table) {
        return db.rows("SELECT COUNT(*) FROM " + table + " WHERE MON$ATTACHMENT_ID = " + id).at(0).at(0);
    };

    GetParam().use(*conn);
    ASSERT_TRUE(conn->connected());
    EXPECT_EQ(held("MON$STATEMENTS"), "0");
    EXPECT_EQ(held("MON$TRANSACTIONS"), "0");

    conn->close();
    EXPECT_EQ(held("MON$ATTACHMENTS"), "0");
}

INSTANTIATE_TEST_SUITE_P(Uses, DbHandles, ::testing::ValuesIn(kUses),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
