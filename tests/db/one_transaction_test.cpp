// Several statements as one change: a failure leaves nothing of them, not
// even a lock, and the connection goes on serving.

#include "db/DbAdmin.h"
#include "db/DbError.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

TEST(DbOneTransaction, AFailureLeavesNothingOfTheEarlierStatementsNorTheirLock)
{
    TestDatabase db;
    const std::string id = db.addScan("C1");
    auto conn = db.connection();
    const std::string update = "UPDATE TSCANSIONI SET stato = 'GESTITA' WHERE id = " + id;
    EXPECT_THROW(executeInOneTransaction(*conn, {update, "INSERT INTO NO_SUCH_TABLE VALUES (1)"}), DbError);
    EXPECT_EQ(db.stateOf(id), "DA_GESTIRE");
    // Another attachment changes the row at once, without waiting: the
    // failed change holds no lock on it.
    db.exec("UPDATE TSCANSIONI SET stato = 'INVIATA' WHERE id = " + id);
    EXPECT_EQ(db.stateOf(id), "INVIATA");

    ASSERT_TRUE(conn->connected());
    executeInOneTransaction(*conn, {update});
    EXPECT_EQ(db.stateOf(id), "GESTITA");
}

} // namespace
